#include "app/icon.h"

#include <QImage>
#include <QPixmap>
#include <QString>

// Outside any namespace, as Qt's macro requires; the resources live in a
// static library, which the linker would otherwise leave out.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace murkova {

QIcon editorIcon() {
    initIconResources();
    // Each picture is read as what it is, a PNG: a file handed to QIcon by
    // name makes the image reader ask every format it knows, which loads the
    // other formats' plugins and their libraries at start-up.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage image(QStringLiteral(":/icons/murkova-%1.png").arg(size), "PNG");
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace murkova
