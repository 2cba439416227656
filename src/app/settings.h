// The three per-user values the editor keeps between runs. Every key name and
// default is written here once; reading checks each value on its own, so one
// missing or malformed value takes its default and leaves the others alone.
#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace murkova {

namespace settings_key {
inline const QString kFontSize = QStringLiteral("FontSize");
inline const QString kItemCheck = QStringLiteral("ItemCheck");
inline const QString kFolder = QStringLiteral("Folder");
}  // namespace settings_key

struct Preferences {
    bool smallFont = true;
    bool itemCheck = true;
    QString folder = QStringLiteral("C:Quorrinむるかの\\");
};

// The per-user store: "Software\Orvane\MURKOVA" in the registry on Windows,
// Orvane/MURKOVA.conf under the user's configuration folder elsewhere.
std::unique_ptr<QSettings> openUserSettings();

Preferences readPreferences(QSettings& store);
void writePreferences(QSettings& store, const Preferences& prefs);

}  // namespace murkova
