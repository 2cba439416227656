// What the user sees, measured in the fonts and style the window really uses:
// every edit box shows its widest value whole, the client area below the menu
// bar has the layout's size in both modes with the status bar along its
// bottom, and the character list's rows have room for their text. The same
// binary runs offscreen and, from the real-window test, in an X server; it
// leaves a picture of an opened save in the build folder.
#include "app_fixture.h"

#include "app/pair_widgets.h"
#include "rules/pair_table.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>

using namespace murkova;
using namespace murkova::test;

namespace {

constexpr QSize kSmallClient(380, 277);
constexpr QSize kLargeClient(485, 369);
constexpr int kStatusBarHeight = 16;

// Text is black; the frames are mid-grey. Any visible stroke of a glyph, with
// its anti-aliased edge, is lighter still.
constexpr int kGlyphCore = 128;
constexpr int kAnyStroke = 200;

// `area` of a widget in the pixels of its picture (twice as many at 2x).
QRect inPicture(const QRect& area, const QImage& picture) {
    const qreal ratio = picture.devicePixelRatio();
    return {QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
            QSize(qRound(area.width() * ratio), qRound(area.height() * ratio))};
}

// First and last column, and first and last row, holding pixels darker than
// `ink` within `area` of the picture (in its own pixels); an empty rectangle
// when there are none.
QRect inkBounds(const QImage& picture, const QRect& area, int ink = kGlyphCore) {
    int left = INT_MAX;
    int right = -1;
    int top = INT_MAX;
    int bottom = -1;
    const QRect r = area & picture.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (qGray(picture.pixel(x, y)) >= ink) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The ink of `text` drawn on its own, with nothing to cut it, at the given
// device pixel ratio.
QRect freeInk(const QString& text, const QFont& font, qreal ratio) {
    QImage picture(qRound(200 * ratio), qRound(60 * ratio), QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(20, 40, text);
    }
    return inkBounds(picture, picture.rect());
}

QRect textArea(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
}

int digitCount(int value) { return static_cast<int>(QString::number(value).size()); }

// The widest digit of the box's font, as many times as the box can hold
// characters: what the user may type, or the longest value the rules leave
// in it, whichever is longer.
QString widestText(const PairSpec& pair, const QFont& font) {
    int chars = pair.maxLength;
    switch (pair.tag) {
    case tag::Money:
        chars = std::max(chars, digitCount(65535));
        break;
    case tag::Exp:  // up to one below the cap of level 99
    case tag::ExpCap:
        chars = std::max(chars, digitCount(14850));
        break;
    default:
        chars = std::max(chars, digitCount(pair.max));
        break;
    }
    const QFontMetrics metrics(font);
    QChar widest = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c) {
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest)) widest = QLatin1Char(c);
    }
    return QString(chars, widest);
}

}  // namespace

class LookTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<WindowUnderTest> m_ui;

    TMURKAN* window() const { return m_ui->window.get(); }
    void setMode(bool large) {
        m_ui->find<QAction>(large ? QStringLiteral("LargeFont") : QStringLiteral("SmallFont"))->trigger();
    }

    // The box shows `text` whole: the ink inside its frame is exactly the ink
    // of the text drawn freely, and it starts at the left.
    static void verifyShownWhole(PairEdit* edit, const QString& text) {
        edit->clearFocus();  // no cursor in the picture
        edit->showText(text);
        const QImage picture = edit->grab().toImage();
        const QRect area = inPicture(textArea(edit), picture);
        const QRect shown = inkBounds(picture, area);
        const QRect free = freeInk(text, edit->font(), picture.devicePixelRatio());
        const QByteArray what = edit->objectName().toUtf8() + " showing " + text.toUtf8() + ", text area " +
                                QByteArray::number(area.width()) + " px";
        QVERIFY2(!shown.isEmpty(), what.constData());
        QVERIFY2(shown.width() == free.width(), (what + ": " + QByteArray::number(shown.width()) + " of " +
                                                 QByteArray::number(free.width()) + " px of ink shown")
                                                    .constData());
        QVERIFY2(shown.left() - area.left() <= 3 * picture.devicePixelRatio(),
                 (what + ": not at the left").constData());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_ui = std::make_unique<WindowUnderTest>(m_dir.filePath(QStringLiteral("settings.ini")));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }
    void cleanupTestCase() { m_ui.reset(); }

    // Every pair from the pair table, in both size modes: its widest text is
    // narrower than the box's text area and drawn whole from the left.
    void widestValueShownWhole_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("large");
        for (bool large : {false, true}) {
            for (size_t i = 0; i < kPairTable.size(); ++i) {
                const QByteArray name =
                    QByteArray(kPairTable[i].editName.data(), static_cast<qsizetype>(kPairTable[i].editName.size())) +
                    (large ? " large" : " small");
                QTest::newRow(name.constData()) << static_cast<int>(i) << large;
            }
        }
    }
    void widestValueShownWhole() {
        QFETCH(int, index);
        QFETCH(bool, large);
        setMode(large);
        const PairSpec& pair = kPairTable[static_cast<size_t>(index)];
        auto* edit = m_ui->find<PairEdit>(QString::fromUtf8(pair.editName.data(), pair.editName.size()));
        QVERIFY(edit);
        const QString widest = widestText(pair, edit->font());
        QVERIFY(edit->alignment() & Qt::AlignLeft);
        const int needed = edit->fontMetrics().horizontalAdvance(widest) + 1;  // and the cursor after it
        QVERIFY2(
            needed <= textArea(edit).width(),
            qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(widest).arg(needed).arg(textArea(edit).width())));
        verifyShownWhole(edit, widest);
        edit->showText(QString());
    }

    // The values the issue was seen with, in the boxes that hold them.
    void knownValuesShownWhole_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("money") << "MaskEdit24"
                               << "65535";
        QTest::newRow("EXP cap") << "MaskEdit026"
                                 << "14850";
        QTest::newRow("EXP") << "MaskEdit26"
                             << "14849";
        QTest::newRow("HP") << "MaskEdit2"
                            << "999";
        QTest::newRow("strength") << "MaskEdit9"
                                  << "320";
        QTest::newRow("unit") << "MaskEdit25"
                              << "100";
        QTest::newRow("day") << "MaskEdit28"
                             << "28";
    }
    void knownValuesShownWhole() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        setMode(false);
        auto* edit = m_ui->find<PairEdit>(name);
        QVERIFY(edit);
        verifyShownWhole(edit, text);
        edit->showText(QString());
    }

    // Below the menu bar: the layout's client area, the controls' area above
    // the status bar, and nothing else; the menu's five titles fit its width.
    void clientArea_data() {
        QTest::addColumn<bool>("large");
        QTest::addColumn<QSize>("client");
        QTest::newRow("small") << false << kSmallClient;
        QTest::newRow("large") << true << kLargeClient;
    }
    void clientArea() {
        QFETCH(bool, large);
        QFETCH(QSize, client);
        setMode(large);
        TMURKAN* w = window();
        QTRY_COMPARE(w->windowHandle()->geometry().size(), w->size());  // the platform window agrees
        const int menu = w->menuBar()->height();
        QVERIFY(menu > 0);
        QCOMPARE(w->size(), QSize(client.width(), menu + client.height()));
        QCOMPARE(w->minimumSize(), w->size());
        QCOMPARE(w->maximumSize(), w->size());
        QCOMPARE(w->menuBar()->geometry(), QRect(0, 0, client.width(), menu));
        const int barTop = client.height() - kStatusBarHeight;  // y 261 in the small mode
        QCOMPARE(w->centralWidget()->geometry(), QRect(0, menu, client.width(), barTop));
        QCOMPARE(w->statusBar()->geometry(), QRect(0, menu + barTop, client.width(), kStatusBarHeight));
        QCOMPARE(w->statusBar()->y() - w->centralWidget()->y(), barTop);
        if (!large) QCOMPARE(barTop, 261);
        // Five titles in a row: none pushed behind the overflow arrow.
        for (auto* more : w->menuBar()->findChildren<QToolButton*>()) QVERIFY(!more->isVisible());
        QCOMPARE(w->menuBar()->actionGeometry(w->menuBar()->actions().last()).bottom(), menu - 1);
    }

    // Each row of the dropped-down list leaves a line of background above
    // and below its text.
    void characterListRowsFitTheirText() {
        setMode(false);
        auto* combo = m_ui->find<QComboBox>(QStringLiteral("ComboBox"));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QTRY_VERIFY(view->isVisible());
        const QImage image = view->viewport()->grab().toImage();
        int rowsSeen = 0;
        for (int row = 0; row < combo->count(); ++row) {
            const QRect logical = view->visualRect(view->model()->index(row, 0));
            if (!view->viewport()->rect().contains(logical)) continue;
            const QRect rect = inPicture(logical, image);
            if (row == combo->currentIndex() || row == view->currentIndex().row()) continue;  // highlighted
            ++rowsSeen;
            const QRect ink = inkBounds(image, rect, kAnyStroke);
            const QByteArray what = combo->itemText(row).toUtf8() + ": ink rows " + QByteArray::number(ink.top()) +
                                    ".." + QByteArray::number(ink.bottom()) + " in row " +
                                    QByteArray::number(rect.top()) + ".." + QByteArray::number(rect.bottom());
            QVERIFY2(!ink.isEmpty(), what.constData());
            QVERIFY2(ink.top() > rect.top() && ink.bottom() < rect.bottom(), what.constData());
        }
        combo->hidePopup();
        QVERIFY(rowsSeen >= 4);
    }

    // A save with the widest values opened, as the user sees it, kept as a
    // picture in the build folder, one per size mode and platform.
    void pictureOfAnOpenedSave() {
        const QString path = m_dir.filePath(QStringLiteral("むるかのS1.QVX"));
        SaveBytes save;
        save.u16(SaveBytes::S + 816, 65535).u8(SaveBytes::S + 594, 12).u8(SaveBytes::S + 596, 28);
        for (int p = 0; p < 40; ++p) save.param(0, p, 999);  // the rules clamp what is out of range
        QVERIFY(save.writeTo(path));
        m_ui->dialogs->openAnswers.push_back(path);
        window()->KO1Click();
        QVERIFY(m_ui->dialogs->messages.empty());
        QCOMPARE(m_ui->find<QLineEdit>(QStringLiteral("MaskEdit026"))->text(), QStringLiteral("14850"));
        QCOMPARE(m_ui->find<QLineEdit>(QStringLiteral("MaskEdit24"))->text(), QStringLiteral("65535"));
        for (bool large : {false, true}) {
            setMode(large);
            QTest::qWait(100);
            // In an X server, what the server really shows; offscreen, what
            // the window paints.
            const QPixmap shot = QGuiApplication::platformName() == QLatin1String("xcb")
                                     ? window()->screen()->grabWindow(window()->winId())
                                     : window()->grab();
            QVERIFY(!shot.isNull());
            const QString name = QStringLiteral("%1/look_%2_%3%4.png")
                                     .arg(QStringLiteral(MURKOVA_PICTURE_DIR), QGuiApplication::platformName(),
                                          large ? QStringLiteral("large") : QStringLiteral("small"),
                                          window()->devicePixelRatio() > 1 ? QStringLiteral("_2x") : QString());
            QVERIFY(shot.save(name));
            qInfo("picture: %s", qPrintable(name));
        }
        setMode(false);
    }
};

MURKOVA_APP_TEST_MAIN(LookTest)
#include "look_test.moc"
