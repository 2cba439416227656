// The program's entry: one running copy per user, the application object and
// the main window; exit code 0 on every path.
#include "app/application.h"
#include "app/first_paint_probe.h"
#include "app/main_window.h"

#include <exception>

int main(int argc, char** argv) {
    // The lock file records this name to tell a live owner from a reused PID.
    QCoreApplication::setApplicationName(QStringLiteral("murkova"));
    murkova::SingleInstance guard;
    if (!guard.acquire()) return 0;

    // Qt takes its own options (-platform and the like); the rest is ignored.
    murkova::MurkovaApplication app(argc, argv);
    try {
        murkova::TMURKAN window;
        murkova::FirstPaintProbe probe;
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
