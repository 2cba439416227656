// A stand-in for the game in the tests: a process of its own that saves its
// bytes over the save file, in place (opened for writing, never shortened) or
// by rename (a new file put in its place), either at once or when a file
// whose name holds a given part appears in a given folder.
//
//   game_stand_in <inplace|rename> <save> <bytes> [<folder> <name part>]
//
// It writes one byte to its standard output once it waits (so that the test
// knows it is watching) and exits 0 once its save is on the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool appeared(const std::string& folder, const std::string& part) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().filename().string().find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: game_stand_in <inplace|rename> <save> <bytes> [<folder> <name part>]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string save = argv[2];
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return 3;

    const char ready = 'r';
    if (::write(STDOUT_FILENO, &ready, 1) != 1) return 4;
    if (argc == 6) {
        // Watching as closely as a process can without a notification API:
        // the moment the name is there, the save begins.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!appeared(argv[4], argv[5])) {
            if (std::chrono::steady_clock::now() > deadline) return 5;
            std::this_thread::yield();
        }
    }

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
