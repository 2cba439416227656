// A stand-in for the game in the tests: a process of its own that saves its
// bytes over the save file, in place (opened for writing, never shortened) or
// by rename (a new file put in its place), either at once or when a file
// whose name holds a given part appears in a given folder; or that holds the
// file open a while before it saves in place; or that saves in two pieces,
// the first at once and the rest when the name appears (a buffered write).
//
//   game_stand_in <inplace|rename> <save> <bytes> [<folder> <name part>]
//   game_stand_in hold <save> <bytes> <open after, us> <hold, us>
//   game_stand_in twochunk <save> <bytes> <first piece, bytes> <folder> <name part>
//
// It writes one byte to its standard output once it waits (hold: before it
// opens; twochunk: once the first piece is in) and exits 0 once its save is
// on the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

bool writeAll(int fd, const std::vector<char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return ::fsync(fd) == 0;
}

bool writeRange(int fd, const std::vector<char>& bytes, size_t from, size_t to) {
    while (from < to) {
        const ssize_t put = ::pwrite(fd, bytes.data() + from, to - from, static_cast<off_t>(from));
        if (put <= 0) return false;
        from += static_cast<size_t>(put);
    }
    return true;
}

bool appeared(const std::string& folder, const std::string& part) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().filename().string().find(part) != std::string::npos) return true;
    }
    return false;
}

// Watching as closely as a process can without a notification API: the
// moment the name is there, it returns.
bool waitFor(const std::string& folder, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!appeared(folder, part)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

bool sayReady() {
    const char ready = 'r';
    return ::write(STDOUT_FILENO, &ready, 1) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool fits = mode == "hold" ? argc == 6 : mode == "twochunk" ? argc == 7 : argc == 4 || argc == 6;
    if (!fits) {
        std::fprintf(stderr,
                     "usage: game_stand_in <inplace|rename> <save> <bytes> [<folder> <name part>]\n"
                     "       game_stand_in hold <save> <bytes> <open after, us> <hold, us>\n"
                     "       game_stand_in twochunk <save> <bytes> <first piece> <folder> <name part>\n");
        return 2;
    }
    const std::string save = argv[2];
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return 3;

    if (mode == "hold") {
        if (!sayReady()) return 4;
        std::this_thread::sleep_for(std::chrono::microseconds(std::stoll(argv[4])));
        const int fd = ::open(save.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 6;
        std::this_thread::sleep_for(std::chrono::microseconds(std::stoll(argv[5])));
        const bool ok = writeAll(fd, bytes);
        return ::close(fd) == 0 && ok ? 0 : 7;
    }
    if (mode == "twochunk") {
        const int fd = ::open(save.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 6;
        const size_t first = std::min(bytes.size(), static_cast<size_t>(std::stoull(argv[4])));
        if (!writeRange(fd, bytes, 0, first) || !sayReady()) return 7;
        if (!waitFor(argv[5], argv[6])) return 5;
        const bool ok = writeRange(fd, bytes, first, bytes.size()) && ::fsync(fd) == 0;
        return ::close(fd) == 0 && ok ? 0 : 7;
    }

    if (!sayReady()) return 4;
    if (argc == 6 && !waitFor(argv[4], argv[5])) return 5;

    if (mode == "inplace") {
        const int fd = ::open(save.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return 6;
        const bool ok = writeAll(fd, bytes);
        return ::close(fd) == 0 && ok ? 0 : 7;
    }
    if (mode == "rename") {
        const std::string next = save + ".game-tmp";
        const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return 6;
        const bool ok = writeAll(fd, bytes);
        if (::close(fd) != 0 || !ok) return 7;
        return ::rename(next.c_str(), save.c_str()) == 0 ? 0 : 8;
    }
    return 2;
}
