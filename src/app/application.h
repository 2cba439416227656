// The application object and the single-instance guard.
#pragma once

#include <QApplication>
#include <QLockFile>

#include <functional>
#include <memory>

namespace murkova {

// Qt does not let an exception cross its event loop, so every event goes
// through notify() here: an error escaping any handler is shown once and the
// editor goes on.
class MurkovaApplication : public QApplication {
    Q_OBJECT
public:
    MurkovaApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error in the application's own box (its title as caption,
    // error icon, OK). Tests replace the box with a recorder.
    using ErrorDisplay = std::function<void(const QString& message)>;
    static void setErrorDisplay(ErrorDisplay display);
    static void showError(const QString& message);
};

// One running copy per user: a lock file named after "AppMutex" in the user's
// runtime folder. The kernel drops the lock however the holder ends, and the
// next start takes over a lock whose owner is gone.
class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another copy holds the guard. A guard that cannot be created
    // at all (no writable folder) lets this copy run unguarded.
    bool acquire();

    static QString lockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};

}  // namespace murkova
