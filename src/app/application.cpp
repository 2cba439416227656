#include "app/application.h"

#include "app/texts.h"

#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

#include <exception>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace murkova {

namespace {

MurkovaApplication::ErrorDisplay& errorDisplay() {
    static MurkovaApplication::ErrorDisplay display;
    return display;
}

}  // namespace

MurkovaApplication::MurkovaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool MurkovaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("unknown error"));
    }
    return false;
}

void MurkovaApplication::setErrorDisplay(ErrorDisplay display) { errorDisplay() = std::move(display); }

void MurkovaApplication::showError(const QString& message) {
    if (errorDisplay()) {
        errorDisplay()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, text::kAppTitle, message, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    if (m_lock) m_lock->unlock();
}

QString SingleInstance::lockPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty() && QDir(folder).exists()) return QDir(folder).filePath(QStringLiteral("AppMutex.lock"));
        // The shared temporary folder: the user's id keeps the guard per user.
#ifdef Q_OS_UNIX
    const QString user = QString::number(::getuid());
#else
    const QString user = QDir::home().dirName();
#endif
    return QDir(QDir::tempPath()).filePath(QStringLiteral("AppMutex-%1.lock").arg(user));
}

bool SingleInstance::acquire() {
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A live holder's lock never goes stale by age; a dead holder's does at once.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) return true;
    const bool heldElsewhere = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    return !heldElsewhere;
}

}  // namespace murkova
