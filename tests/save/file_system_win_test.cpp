// The Windows file layer on a real Windows file system: the game's own handles
// beside the editor's, Japanese names, paths longer than MAX_PATH and names
// that are devices rather than files.
#include "save_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>

namespace murkova::test {
namespace {

// A handle as the game holds its save: `share` is what it lets others do.
class GameHandle {
public:
    GameHandle(const std::string& path, DWORD share)
        : m_h(CreateFileW(pathOf(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~GameHandle() {
        if (isOpen()) CloseHandle(m_h);
    }
    GameHandle(const GameHandle&) = delete;
    GameHandle& operator=(const GameHandle&) = delete;

    bool isOpen() const { return m_h != INVALID_HANDLE_VALUE; }

    // What the game reads through its own handle, from the start.
    std::vector<uint8_t> read(size_t size) const {
        std::vector<uint8_t> out(size);
        OVERLAPPED at{};
        DWORD got = 0;
        if (!ReadFile(m_h, out.data(), static_cast<DWORD>(size), &got, &at)) got = 0;
        out.resize(got);
        return out;
    }

private:
    HANDLE m_h;
};

const std::vector<uint8_t> kOld(3000, 0x11);
const std::vector<uint8_t> kNew(3000, 0x22);

Status overwrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    OpenFile file;
    if (Status st = OpenFile::open(FileSystem::system(), path, file); !st) return st;
    if (Status st = file.writeWhole(bytes.data(), bytes.size(), true); !st) return st;
    return file.close();
}

// ---- sharing the file with the game -------------------------------------------

TEST(WindowsFiles, TheEditorWorksBesideTheGameOnlyWhereTheGameAllowsIt) {
    struct Case {
        const char* why;
        DWORD gameShares;
        bool editorMay;
    };
    const Case cases[] = {
        {"the game lets others read and write", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"the game lets others read only", FILE_SHARE_READ, false},
        {"the game holds it alone", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string path = dir.file("S1.QVX");
        writeFile(path, kOld);
        {
            GameHandle game(path, c.gameShares);
            ASSERT_TRUE(game.isOpen());
            std::vector<uint8_t> got{9};
            const Status read = readWholeFile(FileSystem::system(), path, got);
            const Status wrote = overwrite(path, kNew);
            EXPECT_EQ(read.ok, c.editorMay) << read.reason;
            EXPECT_EQ(wrote.ok, c.editorMay) << wrote.reason;
            if (c.editorMay) {
                EXPECT_EQ(got, kOld);
                EXPECT_EQ(game.read(kNew.size()), kNew);  // the game sees the new bytes at once
            } else {
                EXPECT_NE(read.reason.find("ほかのプログラムが使用中です"), std::string::npos) << read.reason;
                EXPECT_NE(wrote.reason.find("ほかのプログラムが使用中です"), std::string::npos) << wrote.reason;
                EXPECT_EQ(got, std::vector<uint8_t>{9});
            }
        }
        EXPECT_EQ(readFile(path), c.editorMay ? kNew : kOld);
    }
}

TEST(WindowsFiles, TheEditorHoldsNoHandleBetweenCommands) {
    TempDir dir;
    TempDir data;
    const std::string path = dir.file("S1.QVX");
    writeFile(path, ImageBuilder().plausible().bytes());
    Editor editor;
    editor.setDataFolder(data.path().string());

    ASSERT_TRUE(editor.open(path).ok);
    EXPECT_TRUE(GameHandle(path, 0).isOpen());  // the game may take it for itself
    editor.form().userEdited(tag::Level, "44");
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok) << saved.reason;
    EXPECT_TRUE(GameHandle(path, 0).isOpen());

    // While the editor's handle is open, the game still opens the file the
    // way it shares it, but cannot shut the editor out.
    OpenFile file;
    ASSERT_TRUE(OpenFile::open(FileSystem::system(), path, file).ok);
    EXPECT_TRUE(GameHandle(path, FILE_SHARE_READ | FILE_SHARE_WRITE).isOpen());
    EXPECT_FALSE(GameHandle(path, 0).isOpen());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_TRUE(file.close().ok);
    EXPECT_TRUE(GameHandle(path, 0).isOpen());
}

// ---- Japanese names -------------------------------------------------------------

TEST(WindowsFiles, AJapaneseSaveInAJapaneseFolderOpensSavesAndIsBackedUp) {
    TempDir dir;
    const std::string folder = dir.file("むるかの");
    const std::string data = dir.file("設定");
    ASSERT_TRUE(fs::create_directory(pathOf(folder)));
    const std::string path = folder + "\\むるかのS1.QVX";
    const ImageBuilder original = ImageBuilder().plausible();
    writeFile(path, original.bytes());

    Editor editor;
    editor.setDataFolder(data);
    const Status opened = editor.open(path);
    ASSERT_TRUE(opened.ok) << opened.reason;
    EXPECT_EQ(editor.folder(), folder + "\\");
    EXPECT_EQ(editor.saveName(), "むるかのS1.QVX");
    editor.form().userEdited(tag::Level, "44");
    const WriteResult saved = editor.save(false);
    ASSERT_TRUE(saved.ok) << saved.reason;

    // The name on the disk is the Japanese one, not a code-page rendering.
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(pathOf(folder))) names.push_back(e.path().filename().wstring());
    EXPECT_EQ(names, std::vector<std::wstring>{L"むるかのS1.QVX"});
    const std::vector<uint8_t> now = readFile(path);
    const uint64_t level = original.slotAt(0, 0);
    EXPECT_EQ(now.at(level) | (now.at(level + 1) << 8), 44);

    // The backup sits under the Japanese data folder and holds the old bytes.
    ASSERT_FALSE(saved.backupPath.empty());
    EXPECT_EQ(saved.backupPath.rfind(data, 0), 0u) << saved.backupPath;
    EXPECT_NE(saved.backupPath.find("むるかのS1.QVX."), std::string::npos) << saved.backupPath;
    ASSERT_TRUE(editor.settleBackups().ok);  // made right after the Save, from the journal
    EXPECT_EQ(readFile(saved.backupPath), original.bytes());
}

// ---- MAX_PATH -------------------------------------------------------------------

TEST(WindowsFiles, APathLongerThanMaxPathIsRefusedNotCut) {
    TempDir dir;
    const std::string folder = dir.file(std::string(100, 'f'));
    ASSERT_TRUE(fs::create_directory(pathOf(folder)));
    const std::string longPath = folder + "\\" + std::string(MAX_PATH, 's') + ".QVX";
    // The file a cut-off path would name, which must stay untouched.
    const std::string cut = longPath.substr(0, MAX_PATH - 1);
    writeFile(cut, kOld);

    std::vector<uint8_t> got{9};
    const Status read = readWholeFile(FileSystem::system(), longPath, got);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.reason.find("ファイル名が長すぎます"), std::string::npos) << read.reason;
    EXPECT_EQ(got, std::vector<uint8_t>{9});

    TempDir data;
    Editor editor;
    editor.setDataFolder(data.path().string());
    const std::string save = dir.file("S1.QVX");
    writeFile(save, ImageBuilder().plausible().bytes());
    ASSERT_TRUE(editor.open(save).ok);
    const WriteResult wrote = editor.writeSave(longPath, false);
    EXPECT_FALSE(wrote.ok);
    EXPECT_NE(wrote.reason.find("ファイル名が長すぎます"), std::string::npos) << wrote.reason;

    FileSystem& sys = FileSystem::system();
    errno = 0;
    EXPECT_EQ(sys.open(longPath, OpenMode::CreateNew), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_FALSE(sys.createFolders(longPath));
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_FALSE(sys.remove(longPath));
    EXPECT_EQ(errno, ENAMETOOLONG);

    EXPECT_EQ(readFile(cut), kOld);
    std::vector<std::string> names;
    ASSERT_TRUE(sys.listFolder(folder, names));
    EXPECT_EQ(names.size(), 1u);  // nothing was created beside the cut-off name

    // The limit counts UTF-16 units, not UTF-8 bytes: 90 kana are 270 bytes
    // but 90 units, and the path is well within it.
    std::string kana;
    for (int i = 0; i < 90; ++i) kana += "む";
    const std::string japanese = dir.file(kana + ".QVX");
    writeFile(japanese, kOld);
    EXPECT_TRUE(readWholeFile(sys, japanese, got).ok);
    EXPECT_EQ(got, kOld);
}

// ---- what cannot be written, and what opens like a file but is none ---------------

TEST(WindowsFiles, ReadOnlyFilesDevicesAndFoldersAreRefused) {
    TempDir dir;
    fs::create_directory(pathOf(dir.file("folder.QVX")));
    const std::string readOnly = dir.file("むるかのS2.QVX");
    writeFile(readOnly, kOld);
    ASSERT_TRUE(SetFileAttributesW(pathOf(readOnly).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {readOnly, "読み取り専用のファイルです"},  // the attribute, as Explorer sets it
        {"NUL", "普通のファイルではありません"},
        {dir.file("folder.QVX"), "フォルダーです"},
        {dir.file("a?b.QVX"), "ファイルが見つかりません"},
        {std::string("S1\xFF.QVX"), "システムエラー"},  // not UTF-8: refused, never guessed at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> got{9};
        const Status st = readWholeFile(FileSystem::system(), c.path, got);
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.reason.find(c.reason), std::string::npos) << st.reason;
        EXPECT_EQ(got, std::vector<uint8_t>{9});
    }
    EXPECT_FALSE(overwrite(readOnly, kNew).ok);
    EXPECT_EQ(readFile(readOnly), kOld);
}

}  // namespace
}  // namespace murkova::test
