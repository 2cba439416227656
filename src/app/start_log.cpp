#include "app/start_log.h"

#include "app/data_folder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace murkova {

namespace {

// Enough for the last few dozen early ends; the log never grows past it.
constexpr qint64 kLogLimit = qint64{64} * 1024;

}  // namespace

QString startLogPath() {
    const QString folder = userDataFolder();
    return folder.isEmpty() ? folder : QDir(folder).filePath(QStringLiteral("murkova.log"));
}

void writeStartLog(const QString& reason) noexcept {
    try {
        // One record a start: the lines after the first are indented.
        QString body = reason.trimmed();
        body.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        const QString line = QStringLiteral("%1 pid %2: %3\n")
                                 .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(body);
#ifdef Q_OS_WIN
        ::OutputDebugStringW(reinterpret_cast<const wchar_t*>(line.utf16()));
#endif
        const QString path = startLogPath();
        if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) return;
        QFile log(path);
        const QIODevice::OpenMode mode =
            QFileInfo(path).size() > kLogLimit ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append;
        if (log.open(mode)) log.write(line.toUtf8());
    } catch (...) {
        // The reason is lost; the program ends as it would have.
    }
}

void noteEarlyExit(const QString& reason) noexcept {
    try {
        const QByteArray line = reason.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
    } catch (...) {}
    writeStartLog(reason);
}

}  // namespace murkova
