// The floor for the editor's start-up: a bare main window with one Japanese
// label, timed the same way (the wall clock printed once the first frame is
// painted, then quit). With --both-fonts a second label draws in the serif
// font too, as the editor's layout does; the editor pays for loading both.
#include "app/first_paint_probe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho")});
    font.setPixelSize(12);
    window.setFont(font);
    auto* label = new QLabel(QStringLiteral("むるかのリンテ パラメータエディタ"), &window);
    QFont gothic;
    gothic.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    gothic.setPixelSize(13);
    label->setFont(gothic);
    window.setCentralWidget(label);
    if (QCoreApplication::arguments().contains(QStringLiteral("--both-fonts"))) {
        auto* serif = new QLabel(QStringLiteral("日時"), label);  // in the window's serif font
        serif->setFont(font);
        serif->move(8, 40);
    }
    window.setFixedSize(390, 318);
    murkova::FirstPaintProbe probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
