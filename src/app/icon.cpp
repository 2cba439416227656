#include "app/icon.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstdlib>
#include <utility>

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

namespace {

constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// The icon's pictures are decoded when a size is first asked for, not all at
// the start: a window icon on Windows takes two sizes, the offscreen
// platform none. What has been decoded is kept in a plain icon, which gives
// every size, mode and state as an icon holding all the pictures would: it
// picks from them by the same rule (the smallest picture at least as large
// as asked for, else the largest), and the one that rule picks is decoded
// first.
class LazyIconEngine : public QIconEngine {
public:
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded(size).actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded(size).pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
        for (const int side : kIconSizes) sizes << QSize(side, side);
        return sizes;
    }
    QString key() const override { return QStringLiteral("murkova"); }
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }
    bool isNull() override { return false; }

private:
    const QIcon& loaded(const QSize& size) {
        const qint64 asked = static_cast<qint64>(size.width()) * size.height();
        size_t pick = kIconSizes.size() - 1;
        for (size_t i = 0; i < kIconSizes.size(); ++i) {
            if (static_cast<qint64>(kIconSizes[i]) * kIconSizes[i] >= asked) {
                pick = i;
                break;
            }
        }
        if (!m_tried[pick]) {
            m_tried[pick] = true;
            const QImage image = iconImage(QStringLiteral(":/icons/murkova-%1.png").arg(kIconSizes[pick]));
            if (!image.isNull()) m_icon.addPixmap(QPixmap::fromImage(image));
        }
        return m_icon;
    }

    QIcon m_icon;
    std::array<bool, kIconSizes.size()> m_tried{};
};

// An icon that lists only its sizes up to a bound and draws as the icon it
// wraps.
class SizesUpTo : public QIconEngine {
public:
    SizesUpTo(QIcon icon, int largest) : m_icon(std::move(icon)), m_largest(largest) {}

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_icon.actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_icon.pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes = m_icon.availableSizes(mode, state);
        sizes.removeIf([this](const QSize& s) { return s.width() > m_largest || s.height() > m_largest; });
        return sizes;
    }
    QString key() const override { return QStringLiteral("murkova-first-frame"); }
    QIconEngine* clone() const override { return new SizesUpTo(*this); }
    bool isNull() override { return m_icon.isNull(); }

private:
    QIcon m_icon;
    int m_largest;
};

}  // namespace

QIcon editorIcon() {
    initIconResources();
    return QIcon(new LazyIconEngine);
}

QIcon firstFrameIcon(const QIcon& icon) { return QIcon(new SizesUpTo(icon, 64)); }

}  // namespace murkova
