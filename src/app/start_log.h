// Why a start ended early, kept where it can be found afterwards.
#pragma once

#include <QString>

namespace murkova {

// The log of starts that ended early: "murkova.log" in the user's data folder;
// empty where the system names no such folder.
QString startLogPath();

// Leaves one reason in the log, stamped with the time (UTC) and the process
// id. On Windows it goes to the debugger's channel too: a window program has
// no terminal there. The log starts over once it passes a few KiB. Never
// throws; a log that cannot be written is passed by.
void writeStartLog(const QString& reason) noexcept;

// A start that ends before its window: the reason on stderr and in the log.
void noteEarlyExit(const QString& reason) noexcept;

}  // namespace murkova
