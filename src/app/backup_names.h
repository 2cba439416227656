// A backup as a player reads it: when it was made, in local time, and the
// folder it lies in, rather than its long stamped file name.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace murkova {

// The moment in a backup's name ("...<YYYYMMDD-HHMMSS>.bak", UTC),
// or nothing for a name of another shape.
std::optional<QDateTime> backupTime(const QString& backupPath);

// "2026/12/13 12:15:00" in the local time zone.
QString localTimeText(const QDateTime& utc);

// Two lines: when it was made and where it lies; the whole path where the
// name carries no time.
QString describeBackup(const QString& backupPath);

// A copy the restore dialog never lists (a mix of two writes, kept only to
// be looked at): the player finds it by its file name, so that comes first.
QString describeKeptFile(const QString& path);

}  // namespace murkova
