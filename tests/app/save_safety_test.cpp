// What the player sees when a save is at risk: the question before Save
// writes over a file the game changed, the messages of a save that failed
// (and what became of the file), the question at start after a save a crash
// cut short, and message boxes wide enough for their reasons. Real files in a
// temporary folder; a failing file system only where the real one cannot fail
// on demand.
#include "app_fixture.h"

#include "app/data_folder.h"

#include "save/file_system.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <set>

using namespace murkova;
using namespace murkova::test;

namespace {

// The real calls; writes to the game's files (*.QVX) fail while `failing`
// says so, with ENOSPC after `after` bytes, and after `then` bytes once one
// has failed. `failing` sees how many writes have failed so far.
class FullDiskFs : public FileSystem {
public:
    std::function<bool(int failedSoFar)> failing = [](int) { return false; };
    uint64_t after = 4096;
    uint64_t then = 4096;

    int open(const std::string& path, OpenMode mode) override {
        const int h = FileSystem::open(path, mode);
        if (h >= 0) {
            if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".QVX") == 0) {
                m_game.insert(h);
            } else {
                m_game.erase(h);
            }
        }
        return h;
    }
    int64_t write(int h, const void* buf, size_t count, uint64_t offset) override {
        if (m_game.count(h) != 0 && failing(m_failed)) {
            if (offset >= after) {
                ++m_failed;
                after = then;
                errno = ENOSPC;
                return -1;
            }
            count = std::min<size_t>(count, after - offset);
        }
        return FileSystem::write(h, buf, count, offset);
    }

private:
    std::set<int> m_game;
    int m_failed = 0;
};

// The real calls, except that the game seems to keep every file open: no
// lease is had, at once.
class HeldOpenFs : public FileSystem {
public:
    bool holdOthersOff(int /*handle*/) override {
        errno = EAGAIN;
        return false;
    }
    uint32_t heldOpenWaitMs() override { return 0; }
};

// The real calls, except that another program seems to write the first
// `span` bytes of a game file (*.QVX) while the editor's write of it is on
// its way to the disk: right before that write's flush.
class GameWritesMidSaveFs : public FileSystem {
public:
    static constexpr size_t kSpan = 16;
    int open(const std::string& path, OpenMode mode) override {
        const int h = FileSystem::open(path, mode);
        if (h >= 0 && mode == OpenMode::ReadWriteExisting && path.size() >= 4 &&
            path.compare(path.size() - 4, 4, ".QVX") == 0)
            m_game = h;
        return h;
    }
    int64_t write(int h, const void* buf, size_t count, uint64_t offset) override {
        if (h == m_game) m_wrote = true;
        return FileSystem::write(h, buf, count, offset);
    }
    bool flush(int h) override {
        if (h == m_game && m_wrote && !m_done) {
            m_done = true;
            const std::vector<uint8_t> theirs(kSpan, 0xEE);
            FileSystem::write(h, theirs.data(), theirs.size(), 0);
        }
        return FileSystem::flush(h);
    }

private:
    int m_game = -1;
    bool m_wrote = false;
    bool m_done = false;
};

QByteArray bytesOf(const std::vector<uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size())};
}

}  // namespace

class SaveSafetyTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;
    QString m_file;
    QString m_data;

    QAction* action(const char* name) const { return m_ui->find<QAction>(QString::fromLatin1(name)); }
    QString text(const char* edit) const { return m_ui->find<QLineEdit>(QString::fromLatin1(edit))->text(); }
    Editor& editor() const { return m_ui->window->editor(); }

    std::unique_ptr<WindowUnderTest> makeWindow() const {
        auto ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        ui->window->editor().setDataFolder(QFile::encodeName(m_data).toStdString());
        return ui;
    }
    void show(WindowUnderTest& ui) const {
        ui.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
        QCoreApplication::processEvents();  // the start-up check
    }
    // Opens the save and makes an edit that Save will write.
    void openAndEdit() {
        m_ui->dialogs->openAnswers.push_back(m_file);
        action("KO1")->trigger();
        QVERIFY(m_ui->dialogs->messages.empty());
        auto* level = m_ui->find<QLineEdit>(QStringLiteral("MaskEdit1"));
        level->selectAll();
        QTest::keyClicks(level, QStringLiteral("42"));
        QCOMPARE(editor().form().edit(1).text, std::string("42"));
        QVERIFY(action("K1")->isEnabled());
    }
    static void tear(FullDiskFs& disk) {
        disk.failing = [](int) { return true; };
        disk.after = 1024;
        disk.then = 0;
    }
    QStringList backups() const {
        return QDir(m_data + QStringLiteral("/backups")).entryList({QStringLiteral("*.bak")}, QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        m_data = m_dir.filePath(QStringLiteral("data"));
        QDir(m_data).removeRecursively();
        QFile::remove(m_file);
        QVERIFY(SaveBytes().writeTo(m_file));
        m_ui = makeWindow();
        show(*m_ui);
    }
    void cleanup() { m_ui.reset(); }

    // The game saves again while the editor holds the file; each way it
    // saves, each answer.
    void guardAsksBeforeWritingOverTheGamesSave_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        const char* hows[] = {"in place", "by rename", "longer", "shorter"};
        const char* answers[] = {"reopen", "overwrite", "cancel"};
        for (const char* how : hows) {
            for (int a = 0; a < 3; ++a) QTest::addRow("%s, %s", how, answers[a]) << QString::fromLatin1(how) << a;
        }
    }
    void guardAsksBeforeWritingOverTheGamesSave() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        openAndEdit();
        SaveBytes game;
        game.param(0, 0, 77);  // the protagonist's level
        if (how == QLatin1String("by rename")) {
            const QString fresh = m_file + QStringLiteral(".new");
            QVERIFY(game.writeTo(fresh));
            QFile::remove(m_file);
            QVERIFY(QFile::rename(fresh, m_file));
        } else {
            QVERIFY(game.writeTo(m_file));
            QFile f(m_file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (how == QLatin1String("longer")) {
                f.seek(f.size());
                f.write(QByteArray(500, 'x'));
            }
            if (how == QLatin1String("shorter")) QVERIFY(f.resize(f.size() - 100));
        }
        const QByteArray gameFile = readAll(m_file);

        m_ui->dialogs->askAnswers.push_back(answer);
        action("K1")->trigger();
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
        const Dialogs::Question& q = m_ui->dialogs->asked.front();
        QCOMPARE(q.caption, QStringLiteral("確認"));
        QVERIFY(q.text.contains(QStringLiteral("「むるかのS1.QVX」")));
        QVERIFY(q.text.contains(QStringLiteral("ほかのプログラム（ゲームなど）")));
        QCOMPARE(q.buttons, (QStringList{QStringLiteral("開き直す(&R)"), QStringLiteral("上書きする(&O)"),
                                         QStringLiteral("キャンセル")}));
        QCOMPARE(q.defaultButton, 2);
        QCOMPARE(q.escapeButton, 2);

        switch (answer) {
        case 0:  // reopen: the edits are dropped, the game's save is shown
            QCOMPARE(readAll(m_file), gameFile);
            QCOMPARE(text("MaskEdit1"), QStringLiteral("77"));
            QVERIFY(backups().isEmpty());
            break;
        case 1: {  // overwrite: in place, never shorter, the game's save backed up
            const QByteArray out = readAll(m_file);
            const QByteArray image = bytesOf(editor().image().bytes());
            QVERIFY(out.startsWith(image));
            QCOMPARE(out.size(), std::max(image.size(), gameFile.size()));
            QCOMPARE(text("MaskEdit1"), QStringLiteral("42"));
            QCOMPARE(backups().size(), 1);
            QCOMPARE(readAll(m_data + QStringLiteral("/backups/") + backups().front()), gameFile);
            QVERIFY(!action("K1")->isEnabled());
            break;
        }
        default:  // cancel: nothing at all
            QCOMPARE(readAll(m_file), gameFile);
            QCOMPARE(text("MaskEdit1"), QStringLiteral("42"));
            QVERIFY(backups().isEmpty());
            QVERIFY(action("K1")->isEnabled());
        }
        QVERIFY(m_ui->dialogs->messages.empty());
    }

    // A save that did not happen, or did not finish, is never shown as one
    // that could not open the file; the reason says why and what became of it.
    void failedSaveSaysWhatBecameOfTheFile_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("says");
        QTest::newRow("disk full once: restored")
            << "once" << QStringLiteral("ファイルはバックアップから元に戻しました。");
        QTest::newRow("disk full for good: not restored")
            << "always" << QStringLiteral("ファイルを元に戻せませんでした。");
        QTest::newRow("no backup possible: untouched") << "no backup" << QStringLiteral("ファイルは変更していません。");
    }
    void failedSaveSaysWhatBecameOfTheFile() {
        QFETCH(QString, fault);
        QFETCH(QString, says);
        FullDiskFs disk;
        editor().setFileSystem(disk);
        openAndEdit();
        const QByteArray old = readAll(m_file);
        if (fault == QLatin1String("once")) disk.failing = [](int failed) { return failed == 0; };
        // The edit (the level at 2316) is not yet written when the disk
        // fills, and putting the old bytes back fails at once: torn.
        if (fault == QLatin1String("always")) tear(disk);
        if (fault == QLatin1String("no backup")) {
            QVERIFY(SaveBytes().writeTo(m_dir.filePath(QStringLiteral("plain"))));
            editor().setDataFolder(QFile::encodeName(m_dir.filePath(QStringLiteral("plain/data"))).toStdString());
        }

        action("K1")->trigger();
        QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
        const FakeDialogs::Message& m = m_ui->dialogs->messages.front();
        QCOMPARE(m.kind, QStringLiteral("warn"));
        QCOMPARE(m.caption, QStringLiteral("エラー"));
        QCOMPARE(m.text, QStringLiteral("保存できませんでした"));
        QVERIFY2(m.reason.contains(says), qPrintable(m.reason));
        QVERIFY(action("K1")->isEnabled());
        if (fault == QLatin1String("once")) {
            QVERIFY2(m.reason.contains(QStringLiteral("ディスクの空き容量が足りません")), qPrintable(m.reason));
            QCOMPARE(readAll(m_file), old);
            // The disk has room again: Save writes the edit.
            m_ui->dialogs->messages.clear();
            action("K1")->trigger();
            QVERIFY(m_ui->dialogs->messages.empty());
            QCOMPARE(readAll(m_file), bytesOf(editor().image().bytes()));
            QVERIFY(!action("K1")->isEnabled());
        }
        if (fault == QLatin1String("always")) {
            QVERIFY2(m.reason.contains(QDir::toNativeSeparators(m_data)),
                     qPrintable(m.reason));  // where the old bytes are
            QCOMPARE(backups().size(), 1);
        }
        if (fault == QLatin1String("no backup")) QCOMPARE(readAll(m_file), old);
    }

    // The game wrote the head of the file while the edit (far from the head)
    // was being written: neither save is in the file. The message says so,
    // names both backups, and the edits stay unsaved.
    void aSaveMixedWithTheGamesWriteIsNamedSo() {
        GameWritesMidSaveFs game;
        editor().setFileSystem(game);
        openAndEdit();
        const QByteArray old = readAll(m_file);
        action("K1")->trigger();
        QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
        const FakeDialogs::Message& m = m_ui->dialogs->messages.front();
        QCOMPARE(m.text, QStringLiteral("保存できませんでした"));
        QVERIFY2(m.reason.contains(QStringLiteral("混ざった")), qPrintable(m.reason));
        QVERIFY2(!m.reason.contains(QStringLiteral("そのまま残しました")), qPrintable(m.reason));
        QVERIFY2(m.reason.contains(QStringLiteral("バックアップから復元")), qPrintable(m.reason));
        QVERIFY(action("K1")->isEnabled());

        const QByteArray mix = readAll(m_file);
        QCOMPARE(mix.left(GameWritesMidSaveFs::kSpan), QByteArray(GameWritesMidSaveFs::kSpan, '\xEE'));
        QVERIFY(mix.mid(GameWritesMidSaveFs::kSpan) != old.mid(GameWritesMidSaveFs::kSpan));  // the edit is in it
        // The bytes from before the Save can be gone back to; the mix is kept
        // beside them, named in the message, and never offered as a save.
        QCOMPARE(backups().size(), 1);
        QCOMPARE(readAll(m_data + QStringLiteral("/backups/") + backups().front()), old);
        const QStringList torn =
            QDir(m_data + QStringLiteral("/backups")).entryList({QStringLiteral("*.torn")}, QDir::Files, QDir::Name);
        QCOMPARE(torn.size(), 1);
        QCOMPARE(readAll(m_data + QStringLiteral("/backups/") + torn.front()), mix);
        QVERIFY2(m.reason.contains(torn.front()), qPrintable(m.reason));
    }

    void failedCgPassHasItsOwnMessage() {
        FullDiskFs disk;
        disk.after = 0;
        disk.failing = [](int failed) { return failed == 0; };
        editor().setFileSystem(disk);
        const QString system = m_dir.filePath(QStringLiteral("むるかのSZ.QVX"));
        QVERIFY(SaveBytes().writeTo(system));
        const QByteArray old = readAll(system);
        m_ui->dialogs->openAnswers.push_back(system);
        action("KONN1")->trigger();
        QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
        const FakeDialogs::Message& m = m_ui->dialogs->messages.front();
        QCOMPARE(m.text, QStringLiteral("書き換えられませんでした"));
        QVERIFY2(m.reason.contains(QStringLiteral("ファイルはバックアップから元に戻しました。")), qPrintable(m.reason));
        QCOMPARE(readAll(system), old);
    }

    // The game keeps the file open: Save and the CG pass ask, キャンセル
    // first; only 上書きする writes, after backing the file up.
    void aFileTheGameKeepsOpenIsWrittenOnlyWhenThePlayerSaysSo_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        for (const char* command : {"K1", "KONN1"}) {
            QTest::addRow("%s, overwrite", command) << QString::fromLatin1(command) << 0;
            QTest::addRow("%s, cancel", command) << QString::fromLatin1(command) << 1;
        }
    }
    void aFileTheGameKeepsOpenIsWrittenOnlyWhenThePlayerSaysSo() {
        QFETCH(QString, command);
        QFETCH(int, answer);
        HeldOpenFs held;
        editor().setFileSystem(held);
        QString file = m_file;
        if (command == QLatin1String("K1")) {
            openAndEdit();
        } else {
            file = m_dir.filePath(QStringLiteral("むるかのSZ.QVX"));
            QVERIFY(SaveBytes().writeTo(file));
            m_ui->dialogs->openAnswers.push_back(file);
        }
        const QByteArray old = readAll(file);
        m_ui->dialogs->askAnswers.push_back(answer);
        action(command.toLatin1().constData())->trigger();
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
        const Dialogs::Question& q = m_ui->dialogs->asked.front();
        QVERIFY2(q.text.contains(QStringLiteral("開いたまま")), qPrintable(q.text));
        QVERIFY2(q.detail.contains(QStringLiteral("ゲームで先に保存")), qPrintable(q.detail));
        QCOMPARE(q.buttons, (QStringList{QStringLiteral("上書きする(&O)"), QStringLiteral("キャンセル")}));
        QCOMPARE(q.defaultButton, 1);
        QCOMPARE(q.escapeButton, 1);
        if (answer == 0) {
            QVERIFY(readAll(file) != old);
            QCOMPARE(backups().size(), 1);
            QCOMPARE(readAll(m_data + QStringLiteral("/backups/") + backups().front()), old);
        } else {
            QCOMPARE(readAll(file), old);
            QVERIFY(backups().isEmpty());
            QVERIFY(m_ui->dialogs->messages.empty());
        }
    }

    // A save a crash cut short: the next start offers the backup, once.
    void startOffersToRestoreATornSave_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << 0;
        QTest::newRow("no") << 1;
    }
    void startOffersToRestoreATornSave() {
        QFETCH(int, answer);
        FullDiskFs disk;
        tear(disk);
        editor().setFileSystem(disk);
        openAndEdit();
        const QByteArray old = readAll(m_file);
        action("K1")->trigger();
        const QByteArray torn = readAll(m_file);
        QVERIFY(torn != old);
        m_ui.reset();

        m_ui = makeWindow();
        m_ui->dialogs->askAnswers.push_back(answer);
        show(*m_ui);
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
        const Dialogs::Question& q = m_ui->dialogs->asked.front();
        QVERIFY(q.text.contains(QStringLiteral("「むるかのS1.QVX」への保存が途中で終わっています")));
        QVERIFY(q.detail.contains(m_file));
        QCOMPARE(q.buttons, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
        if (answer == 0) {
            QCOMPARE(readAll(m_file), old);
            QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
            QCOMPARE(m_ui->dialogs->messages.front().text, QStringLiteral("元に戻しました"));
        } else {
            QCOMPARE(readAll(m_file), torn);
            QVERIFY(m_ui->dialogs->messages.empty());
        }
        // Asked once either way.
        m_ui = makeWindow();
        show(*m_ui);
        QVERIFY(m_ui->dialogs->asked.empty());
    }

    // A save a crash cut short, and the game saved after it: nothing is
    // offered, the game's save stays, and the status bar says why.
    void startLeavesTheGamesLaterSaveAlone() {
        FullDiskFs disk;
        tear(disk);
        editor().setFileSystem(disk);
        openAndEdit();
        action("K1")->trigger();
        m_ui.reset();
        SaveBytes game;
        game.u8(3000, 0x5A);  // a byte neither the old nor the new save has
        QVERIFY(game.writeTo(m_file));
        const QByteArray saved = readAll(m_file);

        m_ui = makeWindow();
        show(*m_ui);
        QTRY_VERIFY(!m_ui->window->statusBar()->currentMessage().isEmpty());
        QVERIFY(m_ui->dialogs->asked.empty());
        QVERIFY2(m_ui->window->statusBar()->currentMessage().contains(QStringLiteral(
                     "「むるかのS1.QVX」への保存のあとで、ほかのプログラム（ゲームなど）が保存したため")),
                 qPrintable(m_ui->window->statusBar()->currentMessage()));
        QCOMPARE(readAll(m_file), saved);
        QVERIFY(!QFile::exists(m_data + QStringLiteral("/backups/write-record")));
    }

    // The folder follows the platform's rule for the user's data; the names
    // lent for the look-up go back (the lock file and the title use them).
    void dataFolderIsTheUsersOwn() {
        const QString application = QCoreApplication::applicationName();
        const QString organization = QCoreApplication::organizationName();
#ifdef Q_OS_WIN
        // %APPDATA%, where the README sends a player for the backups.
        const QString base = qEnvironmentVariable("APPDATA");
#else
        const QString base = qEnvironmentVariable("XDG_DATA_HOME");
#endif
        QVERIFY(!base.isEmpty());
        QCOMPARE(userDataFolder(), QDir::toNativeSeparators(base + QStringLiteral("/Orvane/MURKOVA")));
        QCOMPARE(QCoreApplication::applicationName(), application);
        QCOMPARE(QCoreApplication::organizationName(), organization);
        QCOMPARE(m_ui->window->windowTitle(), QStringLiteral("むるかのリンテ パラメータエディタ"));
    }

    // A long reason, or a long question, reads as lines, not as a narrow
    // column: at the width the box gives them, both texts are no taller than
    // their unbroken lines. A plain box wraps the same texts.
    void messageBoxIsAsWideAsItsTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a failed save")
            << QStringLiteral("保存できませんでした")
            << QStringLiteral(
                   "「むるかのS1.QVX」への書き込みが途中で失敗しました（5,213 バイトのうち4,096 "
                   "バイトを書いたところ）\nファイルはバックアップから元に戻しました。");
        QTest::newRow("the guard's question")
            << QStringLiteral(
                   "「むるかのS1.QVX」は、開いたあとにほかのプログラム（ゲームなど）によって書き換えられています。")
            << QStringLiteral("キャンセル: 何もしません。");
    }
    void messageBoxIsAsWideAsItsTexts() {
        QFETCH(QString, text);
        QFETCH(QString, detail);
        const auto unbroken = [](QLabel* label) { return label->heightForWidth(100000); };
        const auto shown = [](QLabel* label) { return label->heightForWidth(label->width()); };

        const std::unique_ptr<QMessageBox> box =
            makeMessageBox(QMessageBox::Warning, QStringLiteral("エラー"), text, detail, nullptr);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        auto* main = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* reason = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(main && reason);
        QCOMPARE(shown(main), unbroken(main));
        QCOMPARE(shown(reason), unbroken(reason));

        QMessageBox plain(QMessageBox::Warning, QStringLiteral("エラー"), text);
        plain.setInformativeText(detail);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        auto* plainMain = plain.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* plainReason = plain.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(shown(plainMain) > unbroken(plainMain) || shown(plainReason) > unbroken(plainReason));
    }
};

MURKOVA_APP_TEST_MAIN(SaveSafetyTest)
#include "save_safety_test.moc"
