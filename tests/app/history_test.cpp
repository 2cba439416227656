// Undo, redo and the question before edits are dropped, driven through the
// window's keys, boxes and menu with scripted answers.
#include "app_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

using namespace murkova;
using namespace murkova::test;

class HistoryTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;
    QString m_file;

    QAction* action(const char* name) const { return m_ui->find<QAction>(QString::fromLatin1(name)); }
    QLineEdit* box(const char* name) const { return m_ui->find<QLineEdit>(QString::fromLatin1(name)); }
    QComboBox* combo() const { return m_ui->find<QComboBox>(QStringLiteral("ComboBox")); }

    // Selects the box's text and types over it, key by key.
    void typeInto(const char* name, const QString& keys) {
        QLineEdit* edit = box(name);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, keys);
    }
    void keyInBox(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(box(name), key, modifiers);
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        QFile::remove(m_file);
        // The protagonist at level 60 with 3000 EXP.
        QVERIFY(SaveBytes().param(0, 0, 60).param(0, 13, 3000).writeTo(m_file));
        m_ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_ui->window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_ui->window.get()));
        m_ui->window->openFile(m_file);
        QVERIFY(m_ui->window->editor().loaded());
        QVERIFY(!action("KU1")->isEnabled());
        QVERIFY(!action("KY1")->isEnabled());
    }
    void cleanup() { m_ui.reset(); }

    // Typing 50 over the level passes through 5 and keeps EXP; Ctrl+Z in
    // the box takes the whole typing back, Ctrl+Y and Ctrl+Shift+Z put it
    // back; Save's state follows.
    void typingIsOneStepAndCtrlZTakesItBack() {
        typeInto("MaskEdit1", QStringLiteral("50"));
        QCOMPARE(box("MaskEdit1")->text(), QStringLiteral("50"));
        QCOMPARE(box("MaskEdit26")->text(), QStringLiteral("3000"));
        QVERIFY(action("KU1")->isEnabled());
        QVERIFY(m_ui->window->hasUnsavedChanges());

        keyInBox("MaskEdit1", Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box("MaskEdit1")->text(), QStringLiteral("60"));
        QCOMPARE(box("MaskEdit26")->text(), QStringLiteral("3000"));
        QCOMPARE(box("MaskEdit026")->text(), QStringLiteral("5490"));
        QVERIFY(!action("KU1")->isEnabled());
        QVERIFY(action("KY1")->isEnabled());
        QVERIFY(action("K1")->isEnabled());  // as right after the open
        QVERIFY(!m_ui->window->hasUnsavedChanges());

        keyInBox("MaskEdit1", Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(box("MaskEdit1")->text(), QStringLiteral("50"));
        action("K1")->trigger();
        QVERIFY(!action("K1")->isEnabled());
        keyInBox("MaskEdit1", Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(action("K1")->isEnabled());
        keyInBox("MaskEdit1", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(box("MaskEdit1")->text(), QStringLiteral("50"));
        QVERIFY(!action("K1")->isEnabled());  // the point the file holds
    }

    // A paste of full-width digits reads as the number and is a step of its
    // own; an undo of a character's step shows that character again.
    void pasteAndCharacters() {
        QApplication::clipboard()->setText(QStringLiteral("１２３"));
        box("MaskEdit24")->setFocus();
        box("MaskEdit24")->selectAll();
        keyInBox("MaskEdit24", Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box("MaskEdit24")->text(), QStringLiteral("123"));

        typeInto("MaskEdit9", QStringLiteral("7"));
        m_ui->window->ComboBoxChange(3);
        QCOMPARE(combo()->currentIndex(), 3);
        action("KU1")->trigger();  // strength 7 on the protagonist
        QCOMPARE(combo()->currentIndex(), 0);
        QCOMPARE(box("MaskEdit9")->text(), QStringLiteral("100"));
        QCOMPARE(box("MaskEdit24")->text(), QStringLiteral("123"));
        action("KU1")->trigger();  // the paste alone
        QCOMPARE(box("MaskEdit24")->text(), QStringLiteral("1234"));
    }

    // A box's context menu offers the window's undo and redo, not its own.
    void contextMenuOffersTheWindowsHistory() {
        typeInto("MaskEdit9", QStringLiteral("7"));
        QStringList seen;
        QTimer::singleShot(0, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) seen << (a->objectName().isEmpty() ? a->text() : a->objectName());
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), box("MaskEdit9")->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(box("MaskEdit9"), &event);
        QVERIFY2(seen.size() > 4, qPrintable(seen.join(QLatin1Char('|'))));
        QCOMPARE(seen.mid(0, 2), (QStringList{"KU1", "KY1"}));
        QCOMPARE(seen.count(QStringLiteral("KU1")), 1);
    }

    // Exit with edits asks: Cancel keeps the window and the edits, "do not
    // save" closes without writing.
    void exitAsksBeforeDroppingEdits() {
        typeInto("MaskEdit9", QStringLiteral("7"));
        const QByteArray before = readAll(m_file);
        m_ui->dialogs->askAnswers = {2};
        action("KX1")->trigger();
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
        const Dialogs::Question& q = m_ui->dialogs->asked.front();
        QCOMPARE(q.text, QStringLiteral("「むるかのS1.QVX」の変更は保存されていません。"));
        QCOMPARE(q.detail, QStringLiteral("終了する前に、変更を保存しますか？"));
        QCOMPARE(q.buttons, (QStringList{"保存する(&S)", "保存しない(&N)", "キャンセル"}));
        QCOMPARE(q.defaultButton, 2);
        QVERIFY(m_ui->window->isVisible());
        QCOMPARE(box("MaskEdit9")->text(), QStringLiteral("7"));

        m_ui->dialogs->askAnswers = {1};
        m_ui->window->close();  // the close button
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(2));
        QVERIFY(!m_ui->window->isVisible());
        QCOMPARE(readAll(m_file), before);
    }

    // "Do not save" for an Open whose dialog is then cancelled drops
    // nothing: Exit still asks.
    void anAnswerHoldsForItsCommandOnly() {
        typeInto("MaskEdit9", QStringLiteral("7"));
        m_ui->dialogs->askAnswers = {1};
        m_ui->dialogs->openAnswers = {std::nullopt};
        action("KO1")->trigger();
        QCOMPARE(box("MaskEdit9")->text(), QStringLiteral("7"));
        action("KX1")->trigger();
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(2));
        QVERIFY(m_ui->window->isVisible());  // answered Cancel
    }

    // "Save" writes first and goes on only once written; Open asks the same.
    void saveThenOpen() {
        typeInto("MaskEdit9", QStringLiteral("7"));
        m_ui->dialogs->askAnswers = {0};
        m_ui->dialogs->openAnswers = {std::nullopt};
        action("KO1")->trigger();
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
        QCOMPARE(m_ui->dialogs->openSeen.size(), size_t(1));
        QVERIFY(!m_ui->window->hasUnsavedChanges());
        QVERIFY(!action("K1")->isEnabled());
        QVERIFY(readAll(m_file) != QByteArray());
        // Nothing left to lose: no question.
        action("KX1")->trigger();
        QCOMPARE(m_ui->dialogs->asked.size(), size_t(1));
        QVERIFY(!m_ui->window->isVisible());
    }
};

MURKOVA_APP_TEST_MAIN(HistoryTest)
#include "history_test.moc"
