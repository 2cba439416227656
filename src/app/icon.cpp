#include "app/icon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QtEndian>

#include <cstdlib>

// Outside any namespace, as Qt's macro requires; the resources live in a
// static library, which the linker would otherwise leave out.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace murkova {

namespace {

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The icon's own PNGs (8-bit RGBA, not interlaced) are decoded here rather
// than through QImageReader, which asks every image plugin it can find
// before its own PNG reader and so loads the GIF, ICO and JPEG plugins and
// their libraries at every start. Anything else gives a null image.
QImage decodeIconPng(const QByteArray& file) {
    static const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!file.startsWith(kSignature)) return {};
    quint32 width = 0;
    quint32 height = 0;
    QByteArray compressed;
    for (qsizetype at = kSignature.size(); at + 12 <= file.size();) {
        const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
        if (length > static_cast<quint64>(file.size() - at - 12)) return {};
        const QByteArray type = file.mid(at + 4, 4);
        const char* data = file.constData() + at + 8;
        if (type == "IHDR") {
            // Depth 8, colour type 6 (RGBA), deflate, filter 0, no interlace.
            if (length != 13 || data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return {};
            width = qFromBigEndian<quint32>(data);
            height = qFromBigEndian<quint32>(data + 4);
        } else if (type == "IDAT") {
            compressed.append(data, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + static_cast<qsizetype>(length);
    }
    if (width == 0 || height == 0 || width > 1024 || height > 1024) return {};
    const qsizetype stride = 4 * static_cast<qsizetype>(width);
    const qsizetype rows = static_cast<qsizetype>(height);
    // qUncompress takes the length it expects in four bytes before a zlib
    // stream, which is what the IDAT chunks hold.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>((stride + 1) * rows), sized.data());
    const QByteArray raw = qUncompress(sized + compressed);
    if (raw.size() != (stride + 1) * rows) return {};

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    const uchar* previous = nullptr;
    for (qsizetype y = 0; y < rows; ++y) {
        const auto* line = reinterpret_cast<const uchar*>(raw.constData()) + y * (stride + 1);
        uchar* out = image.scanLine(static_cast<int>(y));
        for (qsizetype i = 0; i < stride; ++i) {
            const int a = i >= 4 ? out[i - 4] : 0;
            const int b = previous ? previous[i] : 0;
            const int c = previous && i >= 4 ? previous[i - 4] : 0;
            int x = line[1 + i];
            switch (line[0]) {
            case 0:
                break;
            case 1:
                x += a;
                break;
            case 2:
                x += b;
                break;
            case 3:
                x += (a + b) / 2;
                break;
            case 4:
                x += paeth(a, b, c);
                break;
            default:
                return {};
            }
            out[i] = static_cast<uchar>(x);
        }
        previous = out;
    }
    return image;
}

}  // namespace

QImage iconImage(const QString& path) {
    QFile file(path);
    QImage image = file.open(QIODevice::ReadOnly) ? decodeIconPng(file.readAll()) : QImage();
    // A picture of another kind still shows, at the plugins' cost.
    return image.isNull() ? QImage(path) : image;
}

QIcon editorIcon() {
    initIconResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage image = iconImage(QStringLiteral(":/icons/murkova-%1.png").arg(size));
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace murkova
