#include "app/window_look.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPolygon>
#include <QProxyStyle>
#include <QStringList>

namespace murkova {

namespace {

// Two habits of the native controls the editor was laid out for, which the
// default style here lacks: a drop-down list opens with its set number of
// rows rather than every entry at once, and a greyed menu entry can still be
// highlighted, so that its hint shows in the status bar. And a menu bar with
// the native one's narrow titles: five of them share 380 pixels, where the
// style's roomy padding would push the last behind an overflow arrow.
class EditorStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_MenuBarItemSpacing) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // The title's text with 3 pixels beside it and 2 above and below.
        if (type == CT_MenuBarItem && !size.isEmpty()) return size + QSize(6, 4);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    // The menu bar asks for its overflow arrow while it is built. The
    // style's own is a set of PNG files that Qt's image reader opens only
    // after loading every image plugin (GIF, ICO, JPEG, libjpeg); the arrow
    // is drawn here instead. (The titles fit: it is never shown.)
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        QPixmap arrow(8, 8);
        arrow.fill(Qt::transparent);
        QPainter painter(&arrow);
        painter.setPen(QPen(Qt::black, 1));
        for (const int x : {1, 4}) {
            if (icon == SP_ToolBarHorizontalExtensionButton) {
                painter.drawPolyline(QPolygon({{x, 1}, {x + 3, 4}, {x, 7}}));
            } else {
                painter.drawPolyline(QPolygon({{1, x}, {4, x + 3}, {7, x}}));
            }
        }
        return QIcon(arrow);
    }
};

}  // namespace

QFont fontOf(layout_ui::Font kind) {
    using layout_ui::Font;
    static const QStringList mincho = {QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho")};
    static const QStringList gothic = {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")};
    QFont font;
    font.setFamilies(kind == Font::Window || kind == Font::Mincho13 ? mincho : gothic);
    font.setPixelSize(kind == Font::Window || kind == Font::Gothic12 ? 12 : 13);
    font.setUnderline(kind == Font::Gothic13Underline);
    return font;
}

QStyle* editorStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new EditorStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

}  // namespace murkova
