// One running copy per user.
#pragma once

#include <QString>

#include <cstdint>

namespace murkova {

// Windows: the named mutex "AppMutex", held for the whole run; a copy that
// finds it ends. Elsewhere a guard named after it: an exclusive lock on a file
// in a folder of the user's own, named after the user's id, held open for the
// whole run. Either belongs to the open handle, so the system drops it however
// the holder ends, crash and kill included. What the file holds (the holder's
// process id, for people and tests) never decides anything: an empty or
// garbled file left behind is just a file.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False only when another copy holds the guard. A guard that cannot be
    // taken for any other reason (no writable folder, a file that is not
    // ours) lets this copy run unguarded rather than never.
    bool acquire();

    // The lock file (Windows: the mutex's name); empty where no guard can be
    // had.
    static QString lockPath();
#ifndef Q_OS_WIN
    // <temporary folder>/murkova-<uid>, mode 0700 and owned by the user, or
    // empty where such a folder cannot be had. The running copy's channel
    // lives there too.
    static QString privateFolder();
#endif

private:
    // A file descriptor, or a Windows HANDLE; -1 is "none" for both.
    std::intptr_t m_native = -1;
};

// Keeps Qt's English warning about a missing XDG_RUNTIME_DIR off the
// terminal; every other message goes on as before.
void quietRuntimeFolderWarning();

}  // namespace murkova
