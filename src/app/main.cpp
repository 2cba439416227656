// The program's entry: one running copy per user, the application object and
// the main window; exit code 0 on every path.
#include "app/application.h"
#include "app/main_window.h"

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

// For the start-up benchmark only: print the wall clock once the window's first
// frame is painted, then quit. Out of the user's way behind an environment
// variable.
class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After this paint pass has been flushed to the screen.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("first-paint-ns %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The lock file records this name to tell a live owner from a reused PID.
    QCoreApplication::setApplicationName(QStringLiteral("murkova"));
    murkova::SingleInstance guard;
    if (!guard.acquire()) return 0;

    // Qt takes its own options (-platform and the like); the rest is ignored.
    murkova::MurkovaApplication app(argc, argv);
    try {
        murkova::TMURKAN window;
        FirstPaintProbe probe;
        if (qEnvironmentVariableIsSet("MURKOVA_BENCH_FIRST_PAINT")) window.installEventFilter(&probe);
        window.show();
        murkova::MurkovaApplication::exec();
    } catch (const std::exception& e) {
        murkova::MurkovaApplication::showError(QString::fromUtf8(e.what()));
    } catch (...) {
        murkova::MurkovaApplication::showError(QStringLiteral("unknown error"));
    }
    return 0;
}
