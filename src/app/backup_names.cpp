#include "app/backup_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

namespace murkova {

std::optional<QDateTime> backupTime(const QString& backupPath) {
    static const QRegularExpression stamp(QStringLiteral(R"(\.(\d{8})-(\d{6})(-\d{6})?\.(bak|torn)$)"));
    const QRegularExpressionMatch m = stamp.match(QFileInfo(backupPath).fileName());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(m.captured(2), QStringLiteral("HHmmss"));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

QString localTimeText(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString describeBackup(const QString& backupPath) {
    const std::optional<QDateTime> made = backupTime(backupPath);
    if (!made) return backupPath;
    const QString folder = QDir::toNativeSeparators(QFileInfo(backupPath).absolutePath());
    return QStringLiteral("%1 に作ったバックアップ\n（フォルダー: %2）").arg(localTimeText(*made), folder);
}

QString describeKeptFile(const QString& path) {
    const QFileInfo info(path);
    return QStringLiteral("%1\n（フォルダー: %2）").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

}  // namespace murkova
