// The application object and the single-instance guard.
#pragma once

#include <QApplication>
#include <QLockFile>

#include <exception>
#include <functional>
#include <memory>

namespace murkova {

// An error escaping a handler is shown in one box and the editor goes on.
// Qt's own frames are not built to be unwound (an exception crossing them
// leaks what they hold), so the window's commands catch at their own edge with
// runHandler(); notify() is the net for anything else.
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

// Runs one command handler; an error is shown as above and goes no further.
template <typename F>
void runHandler(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        MurkovaApplication::showError(QString::fromUtf8(e.what()));
    } catch (...) {
        MurkovaApplication::showError(QStringLiteral("unknown error"));
    }
}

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
