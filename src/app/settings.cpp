#include "app/settings.h"

#include <QSettings>

#include <limits>
#include <optional>

namespace murkova {

namespace {

// A stored 32-bit number, whether the store kept it signed or unsigned. The
// text route refuses what does not fit (QVariant::toInt would wrap).
std::optional<qint64> storedNumber(const QSettings& store, const QString& key) {
    const QVariant v = store.value(key);
    if (!v.isValid() || !v.canConvert<QString>()) return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<quint32>::max()) return std::nullopt;
    return n;
}

// The registry buffer held 255 bytes with the closing 0: a longer folder was
// never read whole, so it counts as missing.
constexpr int kFolderBytes = 254;

}  // namespace

std::unique_ptr<QSettings> openUserSettings() {
    return std::make_unique<QSettings>(QStringLiteral("Orvane"), QStringLiteral("MURKOVA"));
}

Preferences readPreferences(QSettings& store) {
    Preferences prefs;
    if (auto n = storedNumber(store, settings_key::kFontSize)) prefs.smallFont = *n == 1;
    if (auto n = storedNumber(store, settings_key::kItemCheck)) prefs.itemCheck = *n != 0;
    const QVariant folder = store.value(settings_key::kFolder);
    if (folder.isValid() && folder.typeId() == QMetaType::QString) {
        const QString text = folder.toString();
        if (text.toUtf8().size() <= kFolderBytes) prefs.folder = text;
    }
    return prefs;
}

void writePreferences(QSettings& store, const Preferences& prefs) {
    // Only what differs from the store is written, and the file or the
    // registry is touched only then: a close that changed nothing writes
    // nothing. Genuine ints: the registry then holds them as DWORDs.
    bool changed = false;
    const auto put = [&](const QString& key, const QVariant& value) {
        const QVariant stored = store.value(key);
        if (stored.isValid() && stored.toString() == value.toString() &&
            (value.typeId() != QMetaType::QString || stored.typeId() == QMetaType::QString))
            return;
        store.setValue(key, value);
        changed = true;
    };
    put(settings_key::kFontSize, int{prefs.smallFont ? 1 : 0});
    put(settings_key::kItemCheck, int{prefs.itemCheck ? 1 : 0});
    put(settings_key::kFolder, prefs.folder);
    if (changed) store.sync();
}

}  // namespace murkova
