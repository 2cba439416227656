// The file layer and the folder rule.
#include "save_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace murkova::test {
namespace {

// ---- the folder rule --------------------------------------

TEST(SplitPath, FolderKeepsItsFinalSeparator) {
    struct Case {
        const char* path;
        bool found;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/a/b/S1.QVX", true, "/a/b/", "S1.QVX"},
        {"/S1.QVX", true, "/", "S1.QVX"},
        {"a/S1.QVX", true, "a/", "S1.QVX"},
        {"//x", true, "//", "x"},
        {"/a/b/", true, "/a/", "b/"},  // the last byte is never looked at
        {"a/", false, "old/", "old.QVX"},
        {"/", false, "old/", "old.QVX"},
        {"S1.QVX", false, "old/", "old.QVX"},
        {"", false, "old/", "old.QVX"},
        {"x", false, "old/", "old.QVX"},
#ifdef _WIN32
        {"D:\\a\\b\\S1.QVX", true, "D:\\a\\b\\", "S1.QVX"},
        {"D:\\a/b.QVX", true, "D:\\a/", "b.QVX"},
#else
        {"D:\\a\\b\\S1.QVX", false, "old/", "old.QVX"},  // a backslash is a name byte here
#endif
        {"/\x83\x5C/\x96\xDE.QVX", true, "/\x83\x5C/", "\x96\xDE.QVX"},  // Shift-JIS bytes pass through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string folder = "old/";
        std::string name = "old.QVX";
        EXPECT_EQ(splitPath(c.path, folder, name), c.found);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
    }
}

// ---- opening -----------------------------------------------------------------

TEST(OpenFile, RefusesWhatCannotBeReadAndWritten) {
    TempDir dir;
    writeFile(dir.file("readonly.QVX"), {1, 2, 3});
    chmod(dir.file("readonly.QVX").c_str(), 0444);
    writeFile(dir.file("noperm.QVX"), {1, 2, 3});
    chmod(dir.file("noperm.QVX").c_str(), 0000);
    fs::create_directory(dir.file("folder.QVX"));
#ifndef _WIN32
    mkfifo(dir.file("fifo.QVX").c_str(), 0666);
#endif

    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("missing.QVX"), "ファイルが見つかりません"},
        {dir.file("folder.QVX"), "フォルダーです"},
        {dir.file("readonly.QVX"), "読み取り専用"},
        {dir.file("noperm.QVX"), ""},  // EACCES as a user, "読み取り専用" as root: refused either way
#ifndef _WIN32
        {dir.file("fifo.QVX"), "普通のファイルではありません"},
#endif
        {dir.file("missing/inside.QVX"), "ファイルが見つかりません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes{9};
        const Status st = readWholeFile(FileSystem::system(), c.path, bytes);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
        EXPECT_NE(st.reason.find(fileNameOf(c.path)), std::string::npos) << st.reason;
        EXPECT_EQ(bytes, std::vector<uint8_t>{9});
    }
    EXPECT_FALSE(fs::exists(dir.file("missing.QVX")));  // nothing is ever created
}

TEST(OpenFile, ReadsTheWholeFile) {
    TempDir dir;
    std::vector<uint8_t> content(70000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    writeFile(dir.file("a.QVX"), content);
    std::vector<uint8_t> got;
    ASSERT_TRUE(readWholeFile(FileSystem::system(), dir.file("a.QVX"), got).ok);
    EXPECT_EQ(got, content);
    writeFile(dir.file("empty.QVX"), {});
    ASSERT_TRUE(readWholeFile(FileSystem::system(), dir.file("empty.QVX"), got).ok);
    EXPECT_TRUE(got.empty());
}

TEST(OpenFile, AShortReadIsAnError) {
    TempDir dir;
    writeFile(dir.file("a.QVX"), std::vector<uint8_t>(5000, 1));
    FaultyFs faulty;
    faulty.readLimit = 3000;
    std::vector<uint8_t> got{7};
    const Status st = readWholeFile(faulty, dir.file("a.QVX"), got);
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.reason.find("5,000 バイトのうち 3,000 バイトしか読めません"), std::string::npos) << st.reason;
    EXPECT_EQ(got, std::vector<uint8_t>{7});
}

// ---- writing -------------------------------------------------------------------

struct WriteCase {
    const char* why;
    void (*arrange)(FaultyFs&);
    bool ok;
    const char* reason;
};

const WriteCase kWriteCases[] = {
    {"plain", [](FaultyFs&) {}, true, ""},
    {"partial writes are continued", [](FaultyFs& f) { f.writeChunk = 1000; }, true, ""},
    {"EINTR is retried",
     [](FaultyFs& f) {
         f.eintrBeforeEachWrite = 2;
         f.writeChunk = 4096;
     },
     true, ""},
    {"a write that fails part-way",
     [](FaultyFs& f) {
         f.failWriteAfter = 3000;
         f.writeChunk = 1000;
     },
     false, "10,000 バイトのうち3,000 バイトを書いたところ）: ディスクの空き容量が足りません"},
    {"a write that fails at once", [](FaultyFs& f) { f.failWriteAfter = 0; }, false,
     "10,000 バイトのうち0 バイトを書いたところ"},
    {"a write that makes no progress", [](FaultyFs& f) { f.zeroWrite = true; }, false, "書き込みが進みません"},
    {"a failed flush", [](FaultyFs& f) { f.failFsync = true; }, false, "ディスクに書き出せません"},
    {"a read-back that differs", [](FaultyFs& f) { f.corruptReadBack = true; }, false,
     "書いた内容と 0 バイト目から違っています"},
    {"a read-back that comes up short", [](FaultyFs& f) { f.readLimit = 5000; }, false,
     "10,000 バイトのうち5,000 バイトしか読み戻せません"},
};

TEST(OpenFile, WritesEveryByteOrSaysWhyNot) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string path = dir.file("t.QVX");
        writeFile(path, std::vector<uint8_t>(10000, 0xEE));
        std::vector<uint8_t> image(10000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
        FaultyFs faulty;
        c.arrange(faulty);
        OpenFile file;
        ASSERT_TRUE(OpenFile::open(faulty, path, file).ok);
        Status st = file.writeWhole(image.data(), image.size(), true);
        if (st.ok) st = file.close();
        EXPECT_EQ(st.ok, c.ok) << st.reason;
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
        if (c.ok) {
            EXPECT_EQ(readFile(path), image);
            EXPECT_EQ(faulty.fsyncs, 1);
        }
        EXPECT_EQ(fs::file_size(path), 10000u);  // never shortened
    }
}

TEST(OpenFile, NeverShortensAndGrowsAShorterFile) {
    TempDir dir;
    const std::vector<uint8_t> image(3000, 0x11);
    std::vector<uint8_t> longer(5000, 0x22);
    writeFile(dir.file("long.QVX"), longer);
    writeFile(dir.file("short.QVX"), std::vector<uint8_t>(100, 0x33));
    for (const char* name : {"long.QVX", "short.QVX"}) {
        OpenFile file;
        ASSERT_TRUE(OpenFile::open(FileSystem::system(), dir.file(name), file).ok);
        ASSERT_TRUE(file.writeWhole(image.data(), image.size(), false).ok);
        ASSERT_TRUE(file.close().ok);
    }
    std::vector<uint8_t> expectLong = image;
    expectLong.insert(expectLong.end(), longer.begin() + 3000, longer.end());
    EXPECT_EQ(readFile(dir.file("long.QVX")), expectLong);
    EXPECT_EQ(readFile(dir.file("short.QVX")), image);
}

TEST(OpenFile, WithoutFlushSkipsOnlyTheFlush) {
    TempDir dir;
    writeFile(dir.file("a.QVX"), std::vector<uint8_t>(10, 0));
    FaultyFs faulty;
    OpenFile file;
    ASSERT_TRUE(OpenFile::open(faulty, dir.file("a.QVX"), file).ok);
    const std::vector<uint8_t> image(10, 5);
    ASSERT_TRUE(file.writeWhole(image.data(), image.size(), false).ok);
    EXPECT_EQ(faulty.fsyncs, 0);
}

}  // namespace
}  // namespace murkova::test
