#include "save/guard.h"

#include "save/file_io.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace murkova {

namespace {

// Short enough that a game closing its file is noticed within a frame or
// two, long enough not to spin.
constexpr auto kPoll = std::chrono::milliseconds(10);

}  // namespace

WriteGuard::WriteGuard(FileSystem& fs, int handle, bool waitForOthers) : m_fs(fs), m_handle(handle) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(fs.heldOpenWaitMs());
    for (;;) {
        if (m_fs.holdOthersOff(m_handle)) {
            m_state = State::Held;
            return;
        }
        if (errno != EAGAIN) return;  // no hold on this system: Unguarded
        if (!waitForOthers) return;   // the player's choice
        if (Clock::now() >= deadline) {
            m_state = State::HeldOpen;
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

void WriteGuard::release() {
    if (m_state == State::Held) m_fs.letOthersIn(m_handle);
    if (m_state != State::HeldOpen) m_state = State::Unguarded;
}

std::string heldOpenReason(const std::string& target) {
    return "「" + fileNameOf(target) +
           "」は、ほかのプログラム（ゲームなど）が開いたままのため、何も書き込んでいません。"
           "ゲームで先に保存するかゲームを閉じてから、もう一度お試しください";
}

}  // namespace murkova
