#include "app/icon.h"

#include <QString>

// Outside any namespace, as Qt's macro requires; the resources live in a
// static library, which the linker would otherwise leave out.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace murkova {

QIcon editorIcon() {
    initIconResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/murkova-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace murkova
