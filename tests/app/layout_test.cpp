// The main window as the user sees it before any file is open: every control
// where the layout puts it, the fonts, the keyboard path, and the two halves
// of a pair on their own (typing limit, arrow clicks).
#include "app_fixture.h"

#include "app/item_menu.h"
#include "app/pair_widgets.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

using namespace murkova;
using namespace murkova::test;

// Builds one main window on a settings file in a temporary directory, then compares its controls,
// looked up by object name, with tables of expected values. Qt Test calls initTestCase first, then
// the tests in declared order, once per row where a matching _data function exists, and
// cleanupTestCase last. The window tests share that one window, so focus left by one reaches the
// next, and those that send it keys set the focus themselves. typingLimit and spinnerSteps build a
// PairEdit and an UpDown of their own and leave the window alone.
class LayoutTest : public QObject {
    Q_OBJECT

private:
    // Declared before m_ui because members are destroyed in reverse order: the directory holding
    // the settings path then outlives the window that was given that path.
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so they may use m_ui without
    // testing it for null.
    void initTestCase() {
        // Creating the directory can fail, so this is checked before a path is built from it.
        QVERIFY(m_dir.isValid());
        m_ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        m_ui->window->show();
        // show() returns before the window system has put the window on screen; the focus and key
        // tests further down need it there.
        QVERIFY(QTest::qWaitForWindowExposed(m_ui->window.get()));
    }
    // Destroys the window during the test run instead of leaving it to the destructor of the test
    // object. If initTestCase stopped early, m_ui is null and reset() does nothing.
    void cleanupTestCase() { m_ui.reset(); }

    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("visible");
        // The name serves twice, as row tag and as object name to look up, so a failed row reports
        // the control it is about. Rows are visible unless the last argument says otherwise.
        auto row = [](const char* name, int x, int y, int w, int h, bool visible = true) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h) << visible;
        };
        // Edit boxes and spinners are 20 high; edits 25 wide, spinners 16,
        // unless the row says otherwise.
        row("MaskEdit1", 32, 0, 25, 20);
        // The edit box covers x 32 to 56 and the spinner starts at 56, so the pair shares one
        // pixel column. This row is also one pixel lower and wider than the other spinners, and is
        // meant to match exactly as written.
        row("UpDown1", 56, 1, 17, 20);
        row("MaskEdit5", 172, 0, 25, 20);
        row("UpDown5", 196, 0, 16, 20);
        row("MaskEdit9", 252, 0, 25, 20);
        row("UpDown9", 276, 0, 16, 20);
        row("MaskEdit13", 332, 0, 25, 20);
        row("UpDown13", 356, 0, 16, 20);
        row("MaskEdit2", 32, 22, 25, 20);
        row("UpDown2", 56, 22, 16, 20);
        row("MaskEdit02", 92, 22, 25, 20);
        row("UpDown02", 116, 22, 16, 20);
        row("MaskEdit6", 172, 22, 25, 20);
        row("UpDown6", 196, 22, 16, 20);
        row("MaskEdit10", 252, 22, 25, 20);
        row("UpDown10", 276, 22, 16, 20);
        // One pixel right of the other boxes in this column, which start at 332, while its spinner
        // stays at 356; the overlap is therefore two pixels here (333 + 25 = 358).
        row("MaskEdit14", 333, 22, 25, 20);
        row("UpDown14", 356, 22, 16, 20);
        row("MaskEdit3", 32, 44, 25, 20);
        row("UpDown3", 56, 44, 16, 20);
        row("MaskEdit03", 92, 44, 25, 20);
        row("UpDown03", 116, 44, 16, 20);
        row("MaskEdit7", 172, 44, 25, 20);
        row("UpDown7", 196, 44, 16, 20);
        row("MaskEdit11", 252, 44, 25, 20);
        row("UpDown11", 276, 44, 16, 20);
        row("MaskEdit15", 332, 44, 25, 20);
        row("UpDown15", 356, 44, 16, 20);
        row("MaskEdit4", 32, 66, 25, 20);
        row("UpDown4", 56, 66, 16, 20);
        row("MaskEdit04", 92, 66, 25, 20);
        row("UpDown04", 116, 66, 16, 20);
        row("MaskEdit8", 172, 66, 25, 20);
        row("UpDown8", 196, 66, 16, 20);
        row("MaskEdit12", 252, 66, 25, 20);
        row("UpDown12", 276, 66, 16, 20);
        row("MaskEdit16", 332, 66, 25, 20);
        row("UpDown16", 356, 66, 16, 20);
        row("MaskEdit17", 60, 88, 25, 20);
        row("UpDown17", 84, 88, 16, 20);
        row("MaskEdit18", 60, 108, 25, 20);
        row("UpDown18", 84, 108, 16, 20);
        row("MaskEdit19", 164, 90, 25, 20);
        row("UpDown19", 188, 90, 16, 20);
        row("MaskEdit20", 164, 110, 25, 20);
        row("UpDown20", 188, 110, 16, 20);
        // The boxes of 21 to 23 are 17 wide but keep the one-pixel overlap: 224 + 17 = 241, with
        // the spinner at 240.
        row("MaskEdit21", 224, 88, 17, 20);
        row("UpDown21", 240, 88, 16, 20);
        row("MaskEdit22", 280, 88, 17, 20);
        row("UpDown22", 296, 88, 16, 20);
        row("MaskEdit23", 340, 88, 17, 20);
        row("UpDown23", 356, 88, 16, 20);
        row("MaskEdit27", 48, 140, 21, 20);
        row("UpDown27", 68, 140, 16, 20);
        row("MaskEdit28", 104, 140, 21, 20);
        row("UpDown28", 124, 140, 16, 20);
        row("MaskEdit29", 260, 140, 21, 20);
        row("UpDown29", 280, 140, 16, 20);
        row("MaskEdit30", 316, 140, 21, 20);
        row("UpDown30", 336, 140, 16, 20);
        row("MaskEdit24", 48, 164, 53, 20);
        row("MaskEdit25", 176, 164, 25, 20);
        // This pair touches without overlapping: 176 + 25 = 201.
        row("UpDown25", 201, 164, 16, 20);
        row("MaskEdit26", 260, 164, 37, 20);
        row("UpDown26", 296, 164, 16, 20);
        row("MaskEdit026", 331, 164, 37, 20);
        row("MaskEdit31", 84, 194, 25, 20);
        row("UpDown31", 108, 194, 16, 20);
        row("MaskEdit32", 206, 194, 25, 20);
        row("UpDown32", 230, 194, 16, 20);
        row("MaskEdit33", 330, 194, 25, 20);
        row("UpDown33", 354, 194, 16, 20);
        row("MaskEdit34", 84, 214, 25, 20);
        row("UpDown34", 108, 214, 16, 20);
        row("MaskEdit35", 206, 214, 25, 20);
        row("UpDown35", 230, 214, 16, 20);
        row("MaskEdit36", 330, 214, 25, 20);
        row("UpDown36", 354, 214, 16, 20);
        row("MaskEdit37", 84, 236, 25, 20);
        row("UpDown37", 108, 236, 16, 20);
        row("MaskEdit38", 330, 236, 25, 20);
        row("UpDown38", 354, 236, 16, 20);
        row("Button1", 216, 111, 40, 20);
        row("ComboBox", 268, 110, 105, 20);
        row("Button2", 132, 238, 53, 19);
        // The two Shape rows are one pixel high and lie in the gaps between rows of controls: y
        // 136 is above the boxes at 140, and y 189 falls between those ending at 184 and those
        // starting at 194.
        row("Shape2", 6, 136, 363, 1);
        row("Shape1", 6, 189, 363, 1);
        row("Label1", 8, 4, 22, 16);  // "ＬＶ" has a size of its own
        // Never shown.
        row("Button3", 193, 238, 53, 19, false);
        // The null rectangle tells geometry() to skip the position check, so these two rows only
        // require that the control exists and is hidden.
        QTest::newRow("UpDown24") << QStringLiteral("UpDown24") << QRect() << false;
        QTest::newRow("UpDown026") << QStringLiteral("UpDown026") << QRect() << false;
    }
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(bool, visible);
        auto* w = m_ui->find<QWidget>(name);
        QVERIFY2(w, qPrintable(name));
        // isVisibleTo asks whether the control would show whenever the window does, so the answer
        // does not depend on the window being on screen at that moment.
        QCOMPARE(w->isVisibleTo(m_ui->window.get()), visible);
        // geometry() is relative to the parent widget, so the numbers in the table are in the
        // parent's coordinates.
        if (!rect.isNull()) QCOMPARE(w->geometry(), rect);
    }

    // The caption labels sit 4 below their row and carry the fonts of the
    // layout; the Japanese fonts of this platform back up the Windows ones.
    void fonts_data() {
        // The values of a row must follow the order of these columns. Plain string literals become
        // QString by being read as UTF-8, so this source has to stay in that encoding for the
        // Japanese texts to match.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("underline");
        const QString mincho = QStringLiteral("ＭＳ Ｐ明朝");
        const QString gothic = QStringLiteral("ＭＳ Ｐゴシック");
        QTest::newRow("level") << "Label1"
                               << "ＬＶ" << QPoint(8, 4) << gothic << 13 << false;
        QTest::newRow("accuracy is serif") << "Label14"
                                           << "命中" << QPoint(300, 26) << mincho << 13 << false;
        QTest::newRow("slash uses the window font") << "Label02"
                                                    << "／" << QPoint(76, 26) << mincho << 12 << false;
        QTest::newRow("light column top") << "LabelLight"
                                          << "明" << QPoint(6, 90) << mincho << 12 << false;
        // The three labels of the dark column step down by 14 pixels (90, 104, 118), and the last
        // one changes to the serif face, so each has a row of its own.
        QTest::newRow("dark column top") << "LabelDark"
                                         << "暗" << QPoint(110, 90) << gothic << 12 << false;
        QTest::newRow("dark column middle") << "LabelDarkYo"
                                            << "要" << QPoint(110, 104) << gothic << 12 << false;
        QTest::newRow("dark column bottom") << "LabelDarkSo"
                                            << "素" << QPoint(110, 118) << mincho << 12 << false;
        QTest::newRow("silver") << "Label18"
                                << "銀色" << QPoint(28, 114) << gothic << 13 << false;
        QTest::newRow("month") << "Label27"
                               << "月" << QPoint(88, 144) << mincho << 12 << false;
        QTest::newRow("afternoon") << "LabelPm"
                                   << "午後" << QPoint(232, 144) << mincho << 12 << false;
        QTest::newRow("weekday starts empty") << "Label09"
                                              << "" << QPoint(164, 144) << mincho << 12 << false;
        QTest::newRow("unit") << "Label25"
                              << "単位(x0.1)" << QPoint(108, 168) << gothic << 13 << false;
        QTest::newRow("experience") << "Label26"
                                    << "ＥＸＰ" << QPoint(228, 168) << gothic << 13 << false;
        QTest::newRow("floor is underlined") << "Label38"
                                             << "[到達階数]" << QPoint(256, 240) << gothic << 13 << true;
        QTest::newRow("item 7") << "Label37"
                                << "帰還の羽" << QPoint(8, 240) << gothic << 13 << false;
    }
    void fonts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QPoint, topLeft);
        QFETCH(QString, family);
        QFETCH(int, pixels);
        QFETCH(bool, underline);
        auto* label = m_ui->find<QLabel>(name);
        QVERIFY2(label, qPrintable(name));
        QCOMPARE(label->text(), text);
        QCOMPARE(label->pos(), topLeft);
        const QFont font = label->font();
        // families() returns the names asked for, not the font the system ends up using, so this
        // passes or fails alike whether or not those fonts are installed. value(0) gives an empty
        // string when the list is empty, which then fails the comparison.
        QCOMPARE(font.families().value(0), family);
        QVERIFY(font.families().contains(QStringLiteral("IPAPGothic")) ||
                font.families().contains(QStringLiteral("IPAPMincho")));
        // pixelSize() is -1 for a font whose size was set in points, so this also requires the
        // layout to size its fonts in pixels.
        QCOMPARE(font.pixelSize(), pixels);
        QCOMPARE(font.underline(), underline);
    }

    void statusBarAlongTheBottom() {
        auto* bar = m_ui->window->statusBar();
        QCOMPARE(bar->height(), 16);
        QCOMPARE(bar->width(), m_ui->window->width());
        // QRect::bottom() is the last row inside the rectangle, hence the - 1. In a window 300
        // high, a bar 16 high starts at 284 and its bottom is 299.
        QCOMPARE(bar->geometry().bottom(), m_ui->window->height() - 1);
        QVERIFY(bar->currentMessage().isEmpty());
    }

    void characterListStartsWithNothingSelected() {
        auto* combo = m_ui->find<QComboBox>(QStringLiteral("ComboBox"));
        QCOMPARE(combo->count(), 12);
        // A QComboBox normally moves to item 0 when its first item is added, so -1 cannot be taken
        // for granted once the list is filled.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->itemText(0), QStringLiteral("主人公"));
        QCOMPARE(combo->itemText(11), QStringLiteral("？？？"));
        QCOMPARE(combo->maxVisibleItems(), 5);
        QVERIFY(!combo->isEditable());
    }

    // Tab walks the edit boxes in the layout's order (the colours go down the
    // left column before the right one), then the two buttons, and wraps.
    void tabOrder() {
        // The list has 45 entries for 44 controls: MaskEdit1 ends it again to prove the wrap.
        // MaskEdit19 comes before MaskEdit18, so focus goes across from x 60 to x 164 and back for
        // the next row. The spinners and MaskEdit026 are absent, so Tab has to pass over them.
        const QStringList expected = {
            "MaskEdit1",  "MaskEdit2",  "MaskEdit02", "MaskEdit3",  "MaskEdit03", "MaskEdit4",  "MaskEdit04",
            "MaskEdit5",  "MaskEdit6",  "MaskEdit7",  "MaskEdit8",  "MaskEdit9",  "MaskEdit10", "MaskEdit11",
            "MaskEdit12", "MaskEdit13", "MaskEdit14", "MaskEdit15", "MaskEdit16", "MaskEdit17", "MaskEdit19",
            "MaskEdit18", "MaskEdit20", "MaskEdit21", "MaskEdit22", "MaskEdit23", "ComboBox",   "MaskEdit27",
            "MaskEdit28", "MaskEdit29", "MaskEdit30", "MaskEdit24", "MaskEdit25", "MaskEdit26", "MaskEdit31",
            "MaskEdit32", "MaskEdit33", "MaskEdit34", "MaskEdit35", "MaskEdit36", "MaskEdit37", "MaskEdit38",
            "Button1",    "Button2",    "MaskEdit1"};
        TMURKAN* w = m_ui->window.get();
        w->activateWindow();
        // focusWidget() is null while no window of the application is active, and the lines below
        // dereference it, so activation must be complete first.
        QVERIFY(QTest::qWaitForWindowActive(w));
        m_ui->find<QWidget>(QStringLiteral("MaskEdit1"))->setFocus();
        QStringList walked = {QApplication::focusWidget()->objectName()};
        for (int i = 1; i < expected.size(); ++i) {
            // The key goes to whatever has the focus now, not to the expected control, so the walk
            // records the real chain. Comparing it whole afterwards lets QCOMPARE report the first
            // position that differs.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, expected);
    }

    // Enter (either key) presses the focused push button, in the window and
    // in the item dialog; Space still does; Enter elsewhere presses nothing.
    void enterPressesTheFocusedButton_data() {
        // The window and the dialog both have a Button1 and a Button2, so the name alone does not
        // identify a button; this column picks the parent to search.
        QTest::addColumn<QString>("where");  // "window" or "dialog"
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::newRow("Auto, Return") << "window"
                                      << "Button1" << int(Qt::Key_Return);
        QTest::newRow("Auto, keypad Enter") << "window"
                                            << "Button1" << int(Qt::Key_Enter);
        QTest::newRow("Full, Return") << "window"
                                      << "Button2" << int(Qt::Key_Return);
        QTest::newRow("Full, Space") << "window"
                                     << "Button2" << int(Qt::Key_Space);
        QTest::newRow("add, Return") << "dialog"
                                     << "Button1" << int(Qt::Key_Return);
        QTest::newRow("delete, keypad Enter") << "dialog"
                                              << "Button2" << int(Qt::Key_Enter);
        QTest::newRow("OK, Return") << "dialog"
                                    << "OK_Btn" << int(Qt::Key_Return);
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(int, key);
        // The counts start at -1, a value no spy returns. A failed check inside press leaves only
        // the lambda, and the counts it did not reach then fail the comparisons at the end as
        // well.
        int clicks = -1;
        int clicksFromAnotherControl = -1;
        int result = -1;
        // Presses the key on the named button of `top`, then Enter on a
        // control that is no button.
        auto press = [&](QWidget* top, QWidget* other) {
            auto* button = top->findChild<QPushButton*>(name);
            QVERIFY(button);
            QSignalSpy clicked(button, &QPushButton::clicked);
            button->setFocus();
            // Focus may arrive a little after setFocus(), so this polls instead of checking once.
            QTRY_VERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key(key));
            clicks = static_cast<int>(clicked.count());
            // Cleared after the first count is saved, so that the second count holds nothing but
            // clicks caused by Enter on the other control.
            clicked.clear();
            // Pressing OK has already closed the dialog by now, and its list is hidden with it.
            // The second key press is then left out and the second count is 0.
            if (other->isVisible()) {
                other->setFocus();
                QTest::keyClick(other, Qt::Key_Return);
            }
            clicksFromAnotherControl = static_cast<int>(clicked.count());
        };
        if (where == QLatin1String("window")) {
            TMURKAN* w = m_ui->window.get();
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            press(w, m_ui->find<QWidget>(QStringLiteral("MaskEdit1")));
        } else {
            TItemMenu dialog(m_ui->window.get());
            // exec() blocks until the dialog ends, so the key presses are queued beforehand and
            // run inside the dialog's own event loop.
            QTimer::singleShot(0, &dialog, [&] {
                press(&dialog, dialog.findChild<QListWidget*>());
                // Ends the dialog for the buttons that leave it open; otherwise exec() would not
                // return. After OK it must be skipped, since done(0) would replace the result 1
                // before exec() hands it back.
                if (dialog.isVisible()) dialog.done(0);
            });
            result = dialog.exec();
        }
        QCOMPARE(clicks, 1);
        QCOMPARE(clicksFromAnotherControl, 0);
        // OK alone ends the dialog, with result 1.
        if (where == QLatin1String("dialog")) QCOMPARE(result, name == QLatin1String("OK_Btn") ? 1 : 0);
    }

    // F10 opens the menu bar's first menu from wherever the focus is; Escape
    // closes it again.
    void f10OpensTheMenuBar_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("edit box") << "MaskEdit1";
        QTest::newRow("character list") << "ComboBox";
        QTest::newRow("push button") << "Button1";
    }
    void f10OpensTheMenuBar() {
        QFETCH(QString, focus);
        TMURKAN* w = m_ui->window.get();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* widget = m_ui->find<QWidget>(focus);
        widget->setFocus();
        // A popup left open by an earlier row could satisfy the check below without F10 having
        // done anything.
        QVERIFY(!QApplication::activePopupWidget());
        QTest::keyClick(widget, Qt::Key_F10);
        auto* file = m_ui->find<QMenu>(QStringLiteral("F1"));
        QTRY_COMPARE(QApplication::activePopupWidget(), file);
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_VERIFY(!file->isVisible());
        // The bar keeps the keyboard until a second Escape.
        QTest::keyClick(w->menuBar(), Qt::Key_Escape);
    }

    // The typing limit cuts only what the user types: text the program writes
    // stays whole, and a long text can still be shortened.
    void typingLimit_data() {
        // A maxLength of 0 means no limit, as the "no limit" row shows.
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("typed");  // '<' is Backspace, '*' selects all, '#' pastes the rest
        QTest::addColumn<QString>("expected");
        QTest::newRow("three digits") << 3 << ""
                                      << "12345"
                                      << "123";
        QTest::newRow("one digit") << 1 << ""
                                   << "55"
                                   << "5";
        QTest::newRow("no limit") << 0 << ""
                                  << "1234567"
                                  << "1234567";
        QTest::newRow("code writes past the limit") << 3 << "123456"
                                                    << ""
                                                    << "123456";
        QTest::newRow("typing onto a long text is refused") << 3 << "123456"
                                                            << "7"
                                                            << "123456";
        // Two Backspaces take six characters to four, still above the limit of 3: deleting must
        // not trigger a cut to the limit.
        QTest::newRow("a long text can be shortened") << 3 << "123456"
                                                      << "<<"
                                                      << "1234";
        // Backspace leaves "12345", and the 9 is refused because five characters are already more
        // than 3.
        QTest::newRow("but not lengthened again") << 3 << "123456"
                                                  << "<9"
                                                  << "12345";
        QTest::newRow("typing over all of it") << 3 << "123456"
                                               << "*7"
                                               << "7";
        QTest::newRow("a paste keeps what fits") << 3 << ""
                                                 << "#12345"
                                                 << "123";
        QTest::newRow("a paste after typed text") << 3 << ""
                                                  << "1#2345"
                                                  << "123";
        QTest::newRow("a paste into a full box") << 3 << ""
                                                 << "123#45"
                                                 << "123";
        // The selected "12" is replaced, so its room counts as free: all 3 places are open and
        // "4567" gives "456", not "4".
        QTest::newRow("a paste over a selection") << 3 << ""
                                                  << "12*#4567"
                                                  << "456";
        // The pasted text begins with the very characters it replaces. The outcome must still be
        // the first three of "1289", so the limit cannot be worked out merely from what the old
        // and new texts have in common at the start.
        QTest::newRow("a paste over a selection that starts alike") << 3 << ""
                                                                    << "12*#1289"
                                                                    << "128";
        QTest::newRow("a paste onto a long text is refused") << 3 << "123456"
                                                             << "#7"
                                                             << "123456";
    }
    void typingLimit() {
        QFETCH(int, maxLength);
        QFETCH(QString, written);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        PairEdit edit(maxLength);
        QSignalSpy edited(&edit, &QLineEdit::textEdited);
        edit.showText(written);
        QCOMPARE(edited.count(), 0);  // a program write is not typing
        // Puts the cursor behind the text with nothing selected, so that keys append and Backspace
        // removes the last character.
        edit.end(false);
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const QChar c = typed[i];
            if (c == QLatin1Char('#')) {
                // Everything after '#' goes in as one insertion, replacing a selection if there is
                // one, and the loop stops because no characters remain to be typed.
                edit.insert(typed.mid(i + 1));  // what a paste does
                break;
            }
            if (c == QLatin1Char('<')) {
                QTest::keyClick(&edit, Qt::Key_Backspace);
            } else if (c == QLatin1Char('*')) {
                edit.selectAll();
            } else {
                QTest::keyClick(&edit, c.toLatin1());
            }
        }
        QCOMPARE(edit.text(), expected);
        // Only the last signal counts: typing "12345" with a limit of 3 must end with "123"
        // reported. Rows whose text ends as it began are left out, because they may have emitted
        // nothing and last() needs a non-empty list.
        if (expected != written) QCOMPARE(edited.last().at(0).toString(), expected);  // the core hears the result
        // With input methods off, text comes in as plain key events and not as composed text.
        QVERIFY(!edit.testAttribute(Qt::WA_InputMethodEnabled));
    }

    // Only a click on an arrow (and the repeats while it is held) is a step,
    // and each is exactly one; keys and the wheel do nothing.
    void spinnerSteps() {
        UpDown spinner;
        spinner.setGeometry(0, 0, 16, 20);
        spinner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spinner));
        QSignalSpy clicks(&spinner, &UpDown::clicked);

        // The spinner is 20 high, so y 4 lands on the upper arrow and y 16 on the lower one. The
        // third click holds Ctrl, which can make a stock Qt spin box move by ten; here it must
        // still give 1.
        QTest::mouseClick(&spinner, Qt::LeftButton, {}, QPoint(8, 4));
        QTest::mouseClick(&spinner, Qt::LeftButton, {}, QPoint(8, 16));
        QTest::mouseClick(&spinner, Qt::LeftButton, Qt::ControlModifier, QPoint(8, 4));
        // Checked before the signals are read, so that at(2) is in range.
        QCOMPARE(clicks.count(), 3);
        QCOMPARE(clicks.at(0).at(0).toInt(), 1);
        QCOMPARE(clicks.at(1).at(0).toInt(), -1);
        QCOMPARE(clicks.at(2).at(0).toInt(), 1);

        clicks.clear();
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) QTest::keyClick(&spinner, key);
        // An angle delta of 120 is one notch of an ordinary wheel. sendEvent delivers it before
        // returning, so the count can be checked at once.
        QWheelEvent wheel(QPointF(8, 10), spinner.mapToGlobal(QPointF(8, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&spinner, &wheel);
        QCOMPARE(clicks.count(), 0);

        // A right-click opens no menu of steps (one would be closed at once
        // here rather than wait for a user).
        bool menuShown = false;
        // Queued before the event is sent, because a menu run with its own event loop would hold
        // up sendEvent. The timer then fires inside that loop and closes the menu.
        QTimer::singleShot(0, [&menuShown] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(8, 10), spinner.mapToGlobal(QPoint(8, 10)));
        QApplication::sendEvent(&spinner, &menu);
        // With no menu open, this wait is what lets the timer run. It has to happen before
        // menuShown is read, and before that variable, captured by reference, goes out of scope.
        QTest::qWait(20);
        QVERIFY(!menuShown);
        QCOMPARE(clicks.count(), 0);

        // Held down, the arrow repeats on its own, one step at a time.
        QTest::mousePress(&spinner, Qt::LeftButton, {}, QPoint(8, 4));
        // How many repeats arrive depends on timing, so the test waits for at least three instead
        // of an exact number, for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(clicks.count() >= 3, 5000);
        // Releasing stops the repeats before the loop below goes through the recorded signals;
        // every one must carry 1, so holding the arrow longer may not enlarge the step.
        QTest::mouseRelease(&spinner, Qt::LeftButton, {}, QPoint(8, 4));
        for (const auto& click : clicks) QCOMPARE(click.at(0).toInt(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so its moc output has to be
// included below, after the class is complete.
MURKOVA_APP_TEST_MAIN(LayoutTest)
#include "layout_test.moc"
