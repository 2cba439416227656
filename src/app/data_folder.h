// The per-user data folder the core keeps backups and the write record in.
#pragma once

#include <QString>

namespace murkova {

// Linux: ~/.local/share/Orvane/MURKOVA (following XDG_DATA_HOME);
// Windows: %APPDATA%\Orvane\MURKOVA. Native separators; empty if the system
// names no such place.
QString userDataFolder();

}  // namespace murkova
