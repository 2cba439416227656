// The floors for the editor's start-up, timed the same way as the editor (the
// wall clock printed once the first frame is painted, then quit).
//
// Without arguments: a bare main window with one Japanese label. With
// --both-fonts a second label draws in the serif font too, as the editor's
// layout does; the editor pays for loading both.
//
// With --content: the least any window showing the editor's content pays.
// Its menu bar with the editor's five titles, font and style, its status bar,
// and every caption from the editor's own tables painted in its font at its
// place by one widget: no box, arrow, button or list. What the editor costs
// above this is its controls; what this costs above the bare window is the
// text and menus the editor must show.
#include "app/first_paint_probe.h"
#include "app/layout.h"
#include "app/texts.h"
#include "app/window_look.h"
#include "rules/pair_table.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>

namespace {

using murkova::fontOf;
using murkova::layout_ui::Font;

QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

class Captions : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (const murkova::PairSpec& pair : murkova::kPairTable) {
            const auto& at = murkova::layout_ui::placeOfTag(pair.tag);
            draw(painter, at.caption.empty() ? pair.caption : at.caption, at.captionX, at.captionY, at.captionFont);
        }
        for (const auto& label : murkova::layout_ui::kLoneLabels) {
            draw(painter, label.text, label.x, label.y, label.font);
        }
    }

private:
    static void draw(QPainter& painter, std::string_view text, int x, int y, Font font) {
        if (text.empty() || x < 0) return;
        painter.setFont(fontOf(font));
        painter.drawText(QRect(x, y, 200, 30), Qt::AlignLeft | Qt::AlignTop, utf8(text));
    }
};

void buildContent(QMainWindow& window) {
    QApplication::setStyle(murkova::editorStyle());
    QApplication::setFont(fontOf(Font::Gothic12));
    window.setFont(fontOf(Font::Window));
    QMenuBar* bar = window.menuBar();
    bar->setNativeMenuBar(false);
    bar->setFont(fontOf(Font::Gothic12));
    for (const QString& title :
         {murkova::text::kFileMenu, murkova::text::kSizeMenu, murkova::text::kCgMenu, murkova::text::kOptionsMenu}) {
        bar->addMenu(title)->setFont(bar->font());
    }
    bar->addAction(murkova::text::kAboutTitle);
    window.setCentralWidget(new Captions(&window));
    window.statusBar()->setFixedHeight(murkova::layout_ui::kStatusBarHeight);
}

void buildBare(QMainWindow& window) {
    window.setFont(fontOf(Font::Window));
    auto* label = new QLabel(murkova::text::kAppTitle, &window);
    label->setFont(fontOf(Font::Gothic13));
    window.setCentralWidget(label);
    if (QCoreApplication::arguments().contains(QStringLiteral("--both-fonts"))) {
        auto* serif = new QLabel(QStringLiteral("日時"), label);  // in the window's serif font
        serif->setFont(fontOf(Font::Window));
        serif->move(8, 40);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    if (QCoreApplication::arguments().contains(QStringLiteral("--content"))) {
        buildContent(window);
    } else {
        buildBare(window);
    }
    window.setFixedSize(390, 318);
    // Behind the editor's own switch, so that a floor can be looked at too.
    murkova::FirstPaintProbe probe;
    if (qEnvironmentVariableIsSet("MURKOVA_BENCH_FIRST_PAINT")) window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
