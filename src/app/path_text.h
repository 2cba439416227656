// Texts and paths between Qt and the core.
#pragma once

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace murkova {

inline QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Paths and folders travel to the core as UTF-8, which the core's Windows
// file layer turns into UTF-16; elsewhere they are the file system's own
// bytes (UTF-8 too where Qt knows no other).
#ifdef Q_OS_WIN
inline std::string toBytes(const QString& path) { return path.toUtf8().toStdString(); }
inline QString fromBytes(const std::string& bytes) { return utf8(bytes); }
#else
inline std::string toBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
inline QString fromBytes(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
#endif

}  // namespace murkova
