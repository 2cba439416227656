// The window's commands driven through its menus, buttons and pair widgets,
// with scripted dialogs: what the menu offers, how Save's state follows opens,
// edits, writes and character switches, what a refused file leaves behind,
// the CG pass's borrowed dialog, a save named on the command line or dropped
// on the window, the About text, the item dialog, and an error escaping a
// handler.
#include "app_fixture.h"

#include "app/item_menu.h"
#include "app/pair_widgets.h"
#include "app/texts.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <new>
#include <stdexcept>

using namespace murkova;
using namespace murkova::test;

namespace {

const QString kTitle = QStringLiteral("むるかのリンテ パラメータエディタ");
const QString kSaveFilter = QStringLiteral("セーブデータ (むるかのS?.QVX)");

void clickArrow(QWidget* spinner, int direction) {
    QTest::mouseClick(spinner, Qt::LeftButton, {}, QPoint(spinner->width() / 2, direction > 0 ? 4 : 16));
}

// The user picks entry `index` from the character list with the keyboard.
void pickCharacter(QComboBox* combo, int index) {
    combo->setFocus();
    if (combo->currentIndex() < 0) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
}

}  // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;
    QString m_fileA;
    QString m_fileB;

    QAction* action(const char* name) const { return m_ui->find<QAction>(QString::fromLatin1(name)); }
    QString text(const char* edit) const { return m_ui->find<QLineEdit>(QString::fromLatin1(edit))->text(); }
    QComboBox* combo() const { return m_ui->find<QComboBox>(QStringLiteral("ComboBox")); }

    void openA() {
        m_ui->dialogs->openAnswers.push_back(m_fileA);
        action("KO1")->trigger();
        QVERIFY(m_ui->dialogs->messages.empty());
    }

    // The one box of a file that cannot be used: the program's warning with
    // the concrete reason beneath it.
    void verifyOneOpenError() const {
        QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
        const FakeDialogs::Message& m = m_ui->dialogs->messages.front();
        QCOMPARE(m.kind, QStringLiteral("warn"));
        QCOMPARE(m.caption, QStringLiteral("エラー"));
        QCOMPARE(m.text, QStringLiteral("ファイルが開けません"));
        QVERIFY2(!m.reason.isEmpty(), "the concrete reason goes beneath the message");
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_fileA = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        m_fileB = m_dir.filePath(QStringLiteral("むるかのS2.QVX"));
        QFile::remove(m_fileA);
        QFile::remove(m_fileB);
        QVERIFY(SaveBytes().writeTo(m_fileA));
        QVERIFY(SaveBytes().param(0, 0, 50).writeTo(m_fileB));
        QFile::remove(m_dir.filePath(QStringLiteral("settings.ini")));
        m_ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_ui->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_ui->window.get()));
    }
    void cleanup() {
        m_ui.reset();
        MurkovaApplication::setErrorDisplay({});
    }

    void menuEntries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("check");  // -1 no check mark, else its state
        QTest::addColumn<QString>("keys");
        auto row = [](const char* name, const char* caption, const char* tip, bool enabled, bool visible, int check,
                      const char* keys = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption) << QString::fromUtf8(tip)
                                << enabled << visible << check << QString::fromLatin1(keys);
        };
        row("F1", "ファイル(&F)", "", true, true, -1);
        row("KU1", "元に戻す(&U)", "直前の変更を取り消します", false, true, -1, "Ctrl+Z");
        row("KY1", "やり直し(&Y)", "取り消した変更をやり直します", false, true, -1, "Ctrl+Y; Ctrl+Shift+Z");
        row("KO1", "開く(&O)...", "セーブデータファイルを開きます", true, true, -1);
        row("K1", "上書き保存(&S)", "現在のデータを上書き保存します", false, true, -1);
        row("KS1", "名前を付けて保存(&A)...", "現在のデータに名前を付けて保存します", false, true, -1);
        row("KR1", "バックアップから復元(&R)...", "保存前のデータに戻します", false, true, -1);
        row("KX1", "終了(&X)", "プログラムを終了します", true, true, -1);
        row("KS2", "サイズ(&W)", "画面プロパティでのフォントサイズを指定します", true, true, -1);
        row("SmallFont", "Small Font(&S)", "フォントサイズが小さいフォントの時に指定します", true, true, 1);
        row("LargeFont", "Large Font(&L)", "フォントサイズが大きいフォントの時に指定します", true, true, 0);
        row("KM1", "ＣＧもーどﾞ(&M)", "ＣＧもーどの指定をします", true, true, -1);
        row("KONN1", "オールON(&N)...", "すべてのＣＧを見られるようにします", true, true, -1);
        row("KC1", "クリア(&C)...", "データをクリアします", true, false, -1);
        row("KO2", "オプション(&O)", "オプションの設定", true, true, -1);
        row("ItemCheck", "アイテムチェック(&C)", "セーブ時に所持アイテムを調べた状態にします", true, true, 1);
        row("SkillCheck", "スキルチェック解除(&S)", "スキル合計の上限を解除します", true, false, 1);
        row("KA1", "バージョン(&A)...", "", true, true, -1);
    }
    void menuEntries() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QFETCH(int, check);
        QFETCH(QString, keys);
        QAction* a = m_ui->find<QAction>(name);
        QVERIFY2(a, qPrintable(name));
        QCOMPARE(a->text(), caption);
        QCOMPARE(a->statusTip(), tip);
        QCOMPARE(a->isVisible(), visible);
        if (visible) QCOMPARE(a->isEnabled(), enabled);  // Qt disables what it hides
        QCOMPARE(a->isCheckable(), check >= 0);
        if (check >= 0) QCOMPARE(a->isChecked(), check == 1);
        QCOMPARE(QKeySequence::listToString(a->shortcuts(), QKeySequence::PortableText), keys);
    }

    void menuOrder() {
        QStringList titles;
        for (QAction* a : m_ui->window->menuBar()->actions()) titles << a->objectName();
        QCOMPARE(titles, QStringList({"F1", "KS2", "KM1", "KO2", "KA1"}));
        QStringList file;
        for (QAction* a : m_ui->find<QMenu>(QStringLiteral("F1"))->actions()) file << a->objectName();
        QCOMPARE(file, QStringList({"KU1", "KY1", "N2", "KO1", "K1", "KS1", "KR1", "N1", "KX1"}));
    }

    // The status bar shows the hint of the highlighted entry while the menu
    // is open and nothing once it closes.
    void statusBarFollowsTheMenu() {
        TMURKAN* w = m_ui->window.get();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
        auto* file = m_ui->find<QMenu>(QStringLiteral("F1"));
        QTRY_VERIFY(file->isVisible());
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("直前の変更を取り消します"));
        QTest::keyClick(file, Qt::Key_Down);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("取り消した変更をやり直します"));
        QTest::keyClick(file, Qt::Key_Down);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("セーブデータファイルを開きます"));
        // Greyed entries are highlighted on the way and show their hints.
        QVERIFY(!action("K1")->isEnabled());
        QTest::keyClick(file, Qt::Key_Down);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("現在のデータを上書き保存します"));
        QTest::keyClick(file, Qt::Key_Down);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("現在のデータに名前を付けて保存します"));
        QTest::keyClick(file, Qt::Key_Return);  // a greyed entry does nothing
        QVERIFY(file->isVisible());
        QVERIFY(m_ui->dialogs->saveSeen.empty());
        QTest::keyClick(file, Qt::Key_Down);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("保存前のデータに戻します"));
        QTest::keyClick(file, Qt::Key_Down);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("プログラムを終了します"));
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_VERIFY(!file->isVisible());
        QTRY_COMPARE(w->statusBar()->currentMessage(), QString());
    }

    // A title's hint shows while its menu is open, not when the mouse only
    // rests on the title.
    void aTitlesHintNeedsItsMenuOpen() {
        TMURKAN* w = m_ui->window.get();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QMenuBar* bar = w->menuBar();
        QAction* size = action("KS2");
        const QPoint title = bar->actionGeometry(size).center();
        QMouseEvent rest(QEvent::MouseMove, title, bar->mapToGlobal(title), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &rest);
        QCOMPARE(bar->activeAction(), size);
        QTest::qWait(50);
        QCOMPARE(w->statusBar()->currentMessage(), QString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, title);
        QTRY_VERIFY(size->menu()->isVisible());
        QTRY_COMPARE(w->statusBar()->currentMessage(), QStringLiteral("画面プロパティでのフォントサイズを指定します"));
        QTest::keyClick(size->menu(), Qt::Key_Escape);
        QTRY_VERIFY(!size->menu()->isVisible());
        QTest::keyClick(bar, Qt::Key_Escape);
    }

    // The character list drops down with five rows and a scroll bar, not
    // all twelve at once.
    void characterListShowsFiveRows() {
        TMURKAN* w = m_ui->window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        combo()->showPopup();
        QAbstractItemView* view = combo()->view();
        QTRY_VERIFY(view->isVisible());
        const int row = view->sizeHintForRow(0);
        QVERIFY(row > 0);
        const int rows = view->viewport()->height() / row;
        combo()->hidePopup();
        QCOMPARE(rows, 5);
    }

    void beforeAnyOpenPickingACharacterChangesNothing() {
        pickCharacter(combo(), 3);
        QCOMPARE(combo()->currentIndex(), 3);  // the list shows the pick
        QVERIFY(!action("K1")->isEnabled());
        QVERIFY(!action("KS1")->isEnabled());
        QCOMPARE(text("MaskEdit1"), QString());
        QCOMPARE(m_ui->window->windowTitle(), kTitle);
    }

    // Open enables both; a write disables Save; a click, a typed change and a
    // switch to a character with other values enable it again.
    void saveStateFollowsTheEdits() {
        openA();
        QVERIFY(action("K1")->isEnabled());
        QVERIFY(action("KS1")->isEnabled());
        QCOMPARE(m_ui->window->windowTitle(), kTitle + QLatin1Char(' ') + m_fileA);
        QCOMPARE(combo()->currentIndex(), 0);
        QCOMPARE(text("MaskEdit1"), QStringLiteral("10"));
        QCOMPARE(text("MaskEdit9"), QStringLiteral("100"));

        action("K1")->trigger();
        QVERIFY(m_ui->dialogs->messages.empty());
        QVERIFY(!action("K1")->isEnabled());

        // A click writes the new value into the edit box and hands it the focus.
        m_ui->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_ui->window.get()));
        clickArrow(m_ui->find<QWidget>(QStringLiteral("UpDown9")), +1);
        QCOMPARE(text("MaskEdit9"), QStringLiteral("101"));
        QCOMPARE(QApplication::focusWidget(), m_ui->find<QWidget>(QStringLiteral("MaskEdit9")));
        QVERIFY(action("K1")->isEnabled());

        action("K1")->trigger();
        QVERIFY(!action("K1")->isEnabled());
        QCOMPARE(readAll(m_fileA).at(SaveBytes::C + 16 + 40 * 30), char(101));

        // Typing goes through the core, and the box shows what it decided.
        auto* skill = m_ui->find<QLineEdit>(QStringLiteral("MaskEdit5"));
        skill->setFocus();
        skill->selectAll();
        QTest::keyClicks(skill, QStringLiteral("12"));
        QCOMPARE(skill->text(), QString::fromStdString(m_ui->window->editor().form().edit(5).text));
        QCOMPARE(skill->text(), QStringLiteral("9"));
        QVERIFY(action("K1")->isEnabled());

        action("K1")->trigger();
        QVERIFY(!action("K1")->isEnabled());
        pickCharacter(combo(), 3);
        QCOMPARE(text("MaskEdit1"), QStringLiteral("13"));
        QVERIFY(action("K1")->isEnabled());
    }

    // The EXP pair, its cap and both captions show only for the protagonist.
    void experienceControls_data() {
        QTest::addColumn<int>("character");
        QTest::addColumn<bool>("shown");
        QTest::newRow("protagonist") << 0 << true;
        QTest::newRow("companion") << 4 << false;
        QTest::newRow("last member") << 11 << false;
    }
    void experienceControls() {
        QFETCH(int, character);
        QFETCH(bool, shown);
        const QStringList names = {"Label26", "MaskEdit26", "UpDown26", "Label026", "MaskEdit026"};
        for (const QString& n : names) QVERIFY(m_ui->find<QWidget>(n)->isVisibleTo(m_ui->window.get()));
        openA();
        pickCharacter(combo(), character);
        for (const QString& n : names) QCOMPARE(m_ui->find<QWidget>(n)->isVisibleTo(m_ui->window.get()), shown);
        QCOMPARE(text("MaskEdit1"), QString::number(10 + character));
        pickCharacter(combo(), 0);
        for (const QString& n : names) QVERIFY(m_ui->find<QWidget>(n)->isVisibleTo(m_ui->window.get()));
    }

    // A file that cannot be opened or is refused shows the error with its
    // reason and leaves the loaded save, its caption and Save's state alone.
    void refusedOpenLeavesTheSave_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("too short for its header") << "short";
        QTest::newRow("section outside the file") << "outside";
        QTest::newRow("read-only") << "readonly";
    }
    void refusedOpenLeavesTheSave() {
        QFETCH(QString, kind);
        const QString bad = m_dir.filePath(QStringLiteral("むるかのS9.QVX"));
        QFile::remove(bad);
        if (kind == QLatin1String("short")) QVERIFY(SaveBytes().truncate(2000).writeTo(bad));
        // A save's own header points at no CG section (all zeros around a
        // pointer that fits would make it the system save's shape).
        if (kind == QLatin1String("outside")) QVERIFY(SaveBytes().u32(2180, 4000).u32(2240, 0xFFFFFF00u).writeTo(bad));
        if (kind == QLatin1String("readonly")) {
            QVERIFY(SaveBytes().writeTo(bad));
            QVERIFY(QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        openA();
        action("K1")->trigger();
        const QByteArray before = readAll(bad);

        m_ui->dialogs->openAnswers.push_back(bad);
        action("KO1")->trigger();

        verifyOneOpenError();
        QCOMPARE(m_ui->window->windowTitle(), kTitle + QLatin1Char(' ') + m_fileA);
        QCOMPARE(text("MaskEdit1"), QStringLiteral("10"));
        QVERIFY(!action("K1")->isEnabled());
        QVERIFY(action("KS1")->isEnabled());
        QCOMPARE(readAll(bad), before);
        QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A save named on the command line, or dropped anywhere on the window
    // (an edit box included), opens as through Open: its values shown, or
    // the open error with the window as it was and still working.
    void openFromOutside_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("good");
        QTest::newRow("command line, good save") << "arguments" << true;
        QTest::newRow("command line, broken save") << "arguments" << false;
        QTest::newRow("dropped on an edit box, good save") << "MaskEdit1" << true;
        QTest::newRow("dropped on a caption, good save") << "Label1" << true;
        QTest::newRow("dropped on the status bar, broken save") << "StatusBar" << false;
    }
    void openFromOutside() {
        QFETCH(QString, way);
        QFETCH(bool, good);
        const QString broken = m_dir.filePath(QStringLiteral("むるかのS9.QVX"));
        QVERIFY(SaveBytes().truncate(2000).writeTo(broken));
        const QString target = good ? m_fileB : broken;
        TMURKAN* w = m_ui->window.get();

        if (way == QLatin1String("arguments")) {
            // As the program's start hands it over: a relative name among
            // options and further names, which are ignored.
            const QString cwd = QDir::currentPath();
            QDir::setCurrent(m_dir.path());
            const std::optional<QString> path = saveFromArguments(
                {QStringLiteral("murkova"), QStringLiteral("--option"), QFileInfo(target).fileName(), m_fileA});
            QDir::setCurrent(cwd);
            QCOMPARE(path, std::optional<QString>(QDir::toNativeSeparators(target)));
            w->openFile(*path);
        } else {
            // Where Qt delivers a drag: the widget under the pointer, or the
            // nearest of its parents that takes drops.
            auto* over = m_ui->find<QWidget>(way);
            const QPoint at = over->mapTo(w, over->rect().center());
            QWidget* receiver = w->childAt(at);
            while (receiver && !receiver->acceptDrops() && !receiver->isWindow()) receiver = receiver->parentWidget();
            QVERIFY(receiver);
            const QPoint local = receiver->mapFrom(w, at);

            QMimeData text;
            text.setText(target);
            QDragEnterEvent plain(local, Qt::CopyAction, &text, Qt::LeftButton, {});
            QCoreApplication::sendEvent(receiver, &plain);
            QVERIFY2(!plain.isAccepted(), "only files are taken");

            // The source proposes a move (Shift held): the save must stay
            // where it is, so the window takes a copy.
            QMimeData files;
            files.setUrls({QUrl::fromLocalFile(target), QUrl::fromLocalFile(m_fileA)});
            const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(local, offered, &files, Qt::LeftButton, Qt::ShiftModifier);
            QCOMPARE(enter.proposedAction(), Qt::MoveAction);
            QCoreApplication::sendEvent(receiver, &enter);
            QVERIFY(enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QDropEvent drop(local, offered, &files, Qt::LeftButton, Qt::ShiftModifier);
            QCoreApplication::sendEvent(receiver, &drop);
            QVERIFY(drop.isAccepted());
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
            QTRY_VERIFY(good ? w->editor().loaded() : !m_ui->dialogs->messages.empty());
        }

        if (good) {
            QVERIFY(m_ui->dialogs->messages.empty());
            QCOMPARE(w->windowTitle(), kTitle + QLatin1Char(' ') + QDir::toNativeSeparators(m_fileB));
            QCOMPARE(text("MaskEdit1"), QStringLiteral("50"));
            QCOMPARE(text("MaskEdit9"), QStringLiteral("100"));
            QVERIFY(action("K1")->isEnabled());
            // Save and the next Open follow it.
            QCOMPARE(m_ui->window->openDialogState().fileName, QDir::toNativeSeparators(m_fileB));
        } else {
            verifyOneOpenError();
            QCOMPARE(w->windowTitle(), kTitle);
            QVERIFY(!action("KS1")->isEnabled());
            m_ui->dialogs->messages.clear();
            openA();
            QCOMPARE(text("MaskEdit1"), QStringLiteral("10"));
        }
    }

    // The save named on the command line waits while the start asks
    // something (a modal box up as the window shows) and opens after the
    // answer, never under the question.
    void saveFromTheCommandLineWaitsForAQuestion() {
        TMURKAN* w = m_ui->window.get();
        QMessageBox question(QMessageBox::Question, kTitle, QStringLiteral("？"), QMessageBox::Ok, w);
        bool loadedWhileAsked = true;
        QTimer::singleShot(0, &question, [&] { question.exec(); });
        QTimer::singleShot(400, &question, [&] {
            loadedWhileAsked = w->editor().loaded() || !m_ui->dialogs->messages.empty();
            question.accept();
        });
        w->openAtStart(m_fileB);
        QTRY_VERIFY(w->editor().loaded());
        QVERIFY(!loadedWhileAsked);
        QCOMPARE(text("MaskEdit1"), QStringLiteral("50"));
    }

    void saveAsOffersTheCurrentNameAndFolder() {
        openA();
        m_ui->dialogs->saveAnswers.push_back(m_fileB);
        action("KS1")->trigger();
        QVERIFY(m_ui->dialogs->messages.empty());
        const FileDialogState& seen = m_ui->dialogs->saveSeen.front();
        QCOMPARE(seen.filter, kSaveFilter);
        QCOMPARE(seen.fileName, QStringLiteral("むるかのS1.QVX"));
        QCOMPARE(QDir(seen.folder), QDir(m_dir.path()));
        QVERIFY(!action("K1")->isEnabled());
        const auto& image = m_ui->window->editor().image().bytes();
        QCOMPARE(readAll(m_fileB), QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
        QCOMPARE(m_ui->window->windowTitle(), kTitle + QLatin1Char(' ') + m_fileA);
    }

    void saveAsToANewNameCreatesNothing() {
        openA();
        const QString fresh = m_dir.filePath(QStringLiteral("むるかのS7.QVX"));
        m_ui->dialogs->saveAnswers.push_back(fresh);
        action("KS1")->trigger();
        verifyOneOpenError();
        QVERIFY(!QFile::exists(fresh));
        QVERIFY(action("K1")->isEnabled());
    }

    // The CG pass borrows the open dialog with its own filter and name and
    // gives them back however it ends.
    void cgPassRestoresTheOpenDialog_data() {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("refused") << "refused";
        QTest::newRow("rewritten") << "rewritten";
        QTest::newRow("error thrown") << "throw";
    }
    void cgPassRestoresTheOpenDialog() {
        QFETCH(QString, outcome);
        openA();
        const FileDialogState before = m_ui->window->openDialogState();
        QCOMPARE(before.filter, kSaveFilter);
        QCOMPARE(before.fileName, m_fileA);

        const QString system = m_dir.filePath(QStringLiteral("むるかのSZ.QVX"));
        QVERIFY(SaveBytes().truncate(outcome == QLatin1String("refused") ? 2200 : SaveBytes::kSize).writeTo(system));
        const QByteArray systemBefore = readAll(system);
        if (outcome == QLatin1String("throw")) {
            m_ui->dialogs->duringOpen = [] { throw std::runtime_error("dialog failed"); };
        } else if (outcome != QLatin1String("cancel")) {
            m_ui->dialogs->openAnswers.push_back(system);
        }
        if (outcome == QLatin1String("throw")) {
            // Straight to the handler: the error is meant to pass through it.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_ui->window->KONN1Click());
        } else {
            action("KONN1")->trigger();
        }

        const FileDialogState& seen = m_ui->dialogs->openSeen.back();
        QCOMPARE(seen.filter, QStringLiteral("システムデータ (むるかのSZ.QVX)"));
        QCOMPARE(seen.fileName, QStringLiteral("むるかのSZ.QVX"));
        QCOMPARE(seen.caption, QStringLiteral("システムデータを開く（ＣＧモード）"));
        QCOMPARE(m_ui->window->openDialogState().filter, before.filter);
        QCOMPARE(m_ui->window->openDialogState().fileName, before.fileName);
        QCOMPARE(m_ui->window->openDialogState().caption, before.caption);

        const auto& messages = m_ui->dialogs->messages;
        if (outcome == QLatin1String("rewritten")) {
            QCOMPARE(messages.size(), size_t(1));
            QCOMPARE(messages.front().kind, QStringLiteral("info"));
            QCOMPARE(messages.front().caption, QStringLiteral("むるかのリンテ"));
            QCOMPARE(messages.front().text, QStringLiteral("書き換えました"));
            QCOMPARE(readAll(system).at(SaveBytes::S + 273), char(1));
        } else if (outcome == QLatin1String("refused")) {
            verifyOneOpenError();
            QCOMPARE(readAll(system), systemBefore);
        } else {
            QVERIFY(messages.empty());
            QCOMPARE(readAll(system), systemBefore);
        }
        // The save, its pairs and Save's state are not the pass's business.
        QVERIFY(action("K1")->isEnabled());
        QCOMPARE(text("MaskEdit1"), QStringLiteral("10"));
    }

    // The name, version and maker with their blanks and line breaks, then the
    // licences (the program's and Qt's) and where their texts and the
    // notices are on this system.
    void aboutBoxNamesTheLicences() {
        action("KA1")->trigger();
        QCOMPARE(m_ui->dialogs->messages.size(), size_t(1));
        const FakeDialogs::Message& m = m_ui->dialogs->messages.front();
        QCOMPARE(m.kind, QStringLiteral("info"));
        QCOMPARE(m.caption, kTitle);
#ifdef Q_OS_WIN
        const QString notices = QStringLiteral("THIRD-PARTY-NOTICES.txt\n（プログラムと同じフォルダーにあります）");
#else
        const QString notices = QStringLiteral("/usr/share/doc/murkova");
#endif
        QCOMPARE(m.text, QStringLiteral("むるかのリンテ パラメータエディタ\n  Version 1.0.0\n  2026 Orvane\n\n"
                                        "GPL-3.0-or-later のフリーソフトウェアです。\n"
                                        "Qt 6 を LGPL-3.0 のもとで使っています。\nライセンスと告知: ") +
                             notices);
    }

    void itemCheckTogglesAndTwiceIsNoChange() {
        QAction* check = action("ItemCheck");
        check->trigger();
        QVERIFY(!check->isChecked());
        check->trigger();
        QVERIFY(check->isChecked());
    }

    // The buttons with no handler do nothing; OK closes with result 1 and
    // the dialog is gone once the handler returns.
    void itemDialog() {
        int result = -1;
        bool addAndDeleteLeftItOpen = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<TItemMenu*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->size(), QSize(329, 175));
            QCOMPARE(dialog->windowTitle(), kTitle);
            connect(dialog, &QDialog::finished, this, [&](int r) { result = r; });
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ListBox"));
            QCOMPARE(list->geometry(), QRect(0, 0, 217, 175));
            QVERIFY(dialog->findChild<QComboBox*>(QStringLiteral("ComboBox"))->isEditable());
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
            addAndDeleteLeftItOpen = dialog->isVisible() && list->count() == 0;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OK_Btn")), Qt::LeftButton);
        });
        m_ui->window->Button3Click();
        QVERIFY(addAndDeleteLeftItOpen);
        QCOMPARE(result, 1);
        QVERIFY(!m_ui->window->findChild<TItemMenu*>());
        QVERIFY(m_ui->dialogs->messages.empty());
    }

    // An error escaping a command is shown in the application's box, and the
    // editor goes on with its state as it was.
    void errorInAHandlerIsShownAndTheEditorGoesOn() {
        QStringList shown;
        MurkovaApplication::setErrorDisplay([&](const QString& message) { shown << message; });
        openA();
        m_ui->dialogs->duringOpen = [] { throw std::runtime_error("the dialog broke"); };

        TMURKAN* w = m_ui->window.get();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
        auto* file = m_ui->find<QMenu>(QStringLiteral("F1"));
        QTRY_VERIFY(file->isVisible());
        QTest::keyClick(file, Qt::Key_O);

        QTRY_COMPARE(shown, QStringList{text::kUnexpectedError + QStringLiteral("\nthe dialog broke")});
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), kTitle + QLatin1Char(' ') + m_fileA);

        m_ui->dialogs->duringOpen = nullptr;
        m_ui->dialogs->openAnswers.push_back(m_fileB);
        action("KO1")->trigger();
        QCOMPARE(text("MaskEdit1"), QStringLiteral("50"));
    }

    // Any other event handler that throws is caught where every event passes,
    // and what the player reads is Japanese whatever was thrown.
    void errorInAnyEventHandlerIsShown_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("an error with its own text") << 0 << QStringLiteral("event handler broke");
        QTest::newRow("out of memory") << 1 << text::kOutOfMemory;
        QTest::newRow("not an error object") << 2 << text::kUnknownError;
    }
    void errorInAnyEventHandlerIsShown() {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        struct Thrower : QObject {
            int kind = 0;
            bool event(QEvent*) override {
                if (kind == 0) throw std::runtime_error("event handler broke");
                if (kind == 1) throw std::bad_alloc();
                throw 42;
            }
        } thrower;
        thrower.kind = kind;
        QStringList shown;
        MurkovaApplication::setErrorDisplay([&](const QString& message) { shown << message; });
        QEvent event(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));
        QCOMPARE(shown, QStringList{text::kUnexpectedError + QLatin1Char('\n') + reason});
    }

    // Exit drops the image and closes the window, which stores the settings.
    void exitReleasesTheImageAndStoresTheSettings() {
        openA();
        action("LargeFont")->trigger();
        action("ItemCheck")->trigger();
        action("KX1")->trigger();
        QVERIFY(!m_ui->window->isVisible());
        QVERIFY(m_ui->window->editor().image().empty());
        QSettings stored(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("FontSize")).toString(), QStringLiteral("0"));
        QCOMPARE(stored.value(QStringLiteral("ItemCheck")).toString(), QStringLiteral("0"));
        QCOMPARE(QDir(stored.value(QStringLiteral("Folder")).toString()), QDir(m_dir.path()));
    }
};

MURKOVA_APP_TEST_MAIN(CommandsTest)
#include "commands_test.moc"
