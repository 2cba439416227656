// A nearly full copy-on-write disk, made for real: a btrfs file system on a
// loop device. An in-place write there allocates anew, so a save that fits
// its old place can still fail half-way; Save must refuse before the first
// byte and leave the file as it was. Needs root, mkfs.btrfs and loop
// devices; where any is missing the test says so and is skipped.
#include "save/safe_write.h"
#include "save_fixtures.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace murkova::test {
namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The loop-mounted file system, unmounted however the test ends.
class LoopMount {
public:
    LoopMount(const std::string& image, const std::string& at) : m_at(at) {
        m_mounted = run("mount -o loop '" + image + "' '" + at + "'");
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;
    ~LoopMount() {
        if (m_mounted) run("umount '" + m_at + "'");
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_at;
    bool m_mounted = false;
};

uint64_t available(const std::string& path) {
    struct statvfs st {};
    return ::statvfs(path.c_str(), &st) == 0 ? uint64_t{st.f_bavail} * st.f_frsize : 0;
}

// Data and metadata in one pool (as mkfs makes small disks), and apart.
class FullDisk : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Btrfs, FullDisk, ::testing::Values("--mixed", ""));

TEST_P(FullDisk, ANearlyFullCopyOnWriteDiskIsRefusedBeforeTheFirstByte) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: not root, so no loop device can be mounted here";
    if (!run("command -v mkfs.btrfs"))
        GTEST_SKIP() << "SKIPPED LOUDLY: mkfs.btrfs is missing (btrfs-progs; scripts/deps.sh installs it)";
    TempDir dir;
    const std::string image = dir.file("disk.img");
    const std::string at = dir.file("disk");
    fs::create_directories(at);
    if (!run("truncate -s 256M '" + image + "'") ||
        !run("mkfs.btrfs -q " + std::string(GetParam()) + " '" + image + "'"))
        GTEST_SKIP() << "SKIPPED LOUDLY: cannot make a btrfs file system in " << image;
    LoopMount mount(image, at);
    if (!mount.mounted()) GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a loop device here (no privilege or no btrfs)";

    // A save of 64 KiB, well over the size a full disk tore.
    Layout l;
    l.size = 64 * 1024;
    ImageBuilder b(l, 9);
    b.plausible();
    const std::string save = at + "/S.QVX";
    writeFile(save, b.bytes());
    ASSERT_TRUE(run("sync"));

    // Fill the disk until a write fails, then give back half the margin (a
    // file set aside first: on a full btrfs even shortening a file fails).
    writeFile(at + "/spare", std::vector<uint8_t>(kRoomMargin / 2, 's'));
    {
        std::ofstream out(at + "/filler", std::ios::binary);
        const std::vector<char> chunk(64 * 1024, 'f');
        while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && out.flush()) {}
    }
    run("sync");
    fs::remove(at + "/spare");
    run("sync");
    const uint64_t left = available(at);
    ASSERT_LT(left, b.bytes().size() + kRoomMargin) << "the disk did not fill";

    TempDir data;
    Editor editor;
    editor.setDataFolder(data.path().string());
    ASSERT_TRUE(editor.open(save).ok);
    editor.form().userEdited(tag::Floor, "9");
    const WriteResult r = editor.save(false);
    EXPECT_EQ(r.kind, WriteResult::Kind::NotWritten) << r.reason;
    EXPECT_NE(r.reason.find("空き容量が足りません"), std::string::npos) << r.reason;
    EXPECT_EQ(readFile(save), b.bytes());
    EXPECT_TRUE(editor.form().saveEnabled());
    std::printf("btrfs with %llu bytes left: %s\n", static_cast<unsigned long long>(left), r.reason.c_str());
}

}  // namespace
}  // namespace murkova::test

#endif  // _WIN32
