// The Windows file layer's table of open handles, shared by its plain calls
// (file_system_win.cpp) and the hold that keeps other programs off a file
// during a write (file_system_win_hold.cpp). Windows builds only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace murkova::winfiles {

// A request for an oplock the system has granted and not yet given back:
// the request stays out until the oplock breaks or is given up, and the
// system writes its answer into these fields then, so they live on the heap
// and outlive the request.
struct Oplock {
    Oplock() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        request.hEvent = event;
        answer.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
        answer.StructureLength = sizeof answer;
    }
    ~Oplock() {
        if (event != nullptr) CloseHandle(event);
    }
    Oplock(const Oplock&) = delete;
    Oplock& operator=(const Oplock&) = delete;

    HANDLE event;
    OVERLAPPED request{};
    REQUEST_OPLOCK_OUTPUT_BUFFER answer{};
};

// Open handles, indexed by the int the seam uses, with what the hold needs
// to know of each. The core runs on one thread; the lock only keeps the
// table sound if that ever changes.
class HandleTable {
public:
    struct Entry {
        HANDLE h = INVALID_HANDLE_VALUE;
        bool overlapped = false;  // opened so that it can hold an oplock
        std::unique_ptr<Oplock> oplock;
    };

    int add(HANDLE h, bool overlapped) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].h == INVALID_HANDLE_VALUE) {
                m_entries[i] = Entry{h, overlapped, nullptr};
                return static_cast<int>(i);
            }
        }
        m_entries.push_back(Entry{h, overlapped, nullptr});
        return static_cast<int>(m_entries.size() - 1);
    }
    HANDLE get(int handle) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* e = find(handle);
        return e != nullptr ? e->h : INVALID_HANDLE_VALUE;
    }
    bool overlapped(int handle) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* e = find(handle);
        return e != nullptr && e->overlapped;
    }
    bool holding(int handle) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* e = find(handle);
        return e != nullptr && e->oplock != nullptr;
    }
    void hold(int handle, std::unique_ptr<Oplock> oplock) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (Entry* e = find(handle)) e->oplock = std::move(oplock);
    }
    std::unique_ptr<Oplock> takeOplock(int handle) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(handle);
        return e != nullptr ? std::move(e->oplock) : nullptr;
    }
    HANDLE take(int handle) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(handle);
        if (e == nullptr) return INVALID_HANDLE_VALUE;
        HANDLE h = e->h;
        *e = Entry{};
        return h;
    }

private:
    Entry* find(int handle) {
        if (handle < 0 || static_cast<size_t>(handle) >= m_entries.size()) return nullptr;
        Entry& e = m_entries[static_cast<size_t>(handle)];
        return e.h != INVALID_HANDLE_VALUE ? &e : nullptr;
    }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

inline HandleTable& handles() {
    static HandleTable table;
    return table;
}

}  // namespace murkova::winfiles
