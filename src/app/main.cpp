// The program's entry: one running copy per user, the application object and
// the main window; exit code 0 on every path but a start with no screen. An
// end before the window leaves its reason in the start log.
#include "app/after_first_frame.h"
#include "app/application.h"
#include "app/first_paint_probe.h"
#include "app/icon.h"
#include "app/instance_channel.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/start_log.h"
#include "app/texts.h"

#include <QTimer>

#include <exception>
#include <memory>

int main(int argc, char** argv) {
    // The name the desktop knows the program by (its window class).
    QCoreApplication::setApplicationName(QStringLiteral("murkova"));
    murkova::quietRuntimeFolderWarning();
    murkova::SingleInstance guard;
    // A later start hands its file to the copy that runs, and ends; where
    // that copy is gone before it took the file (killed, crashed), this start
    // runs in its place.
    while (!guard.acquire()) {
        if (murkova::handToRunningCopy(guard.folder(), argc, argv) != murkova::InstanceChannel::Handed::HolderGone)
            return 0;
    }

    // Qt takes its own options (-platform and the like) out of argv here.
    const std::unique_ptr<murkova::MurkovaApplication> app = murkova::startApplication(argc, argv);
    murkova::installQtTranslations(*app);
    // Every window of the program, message boxes and dialogs included; its
    // largest sizes come after the first frame (see firstFrameIcon).
    const QIcon icon = murkova::editorIcon();
    QApplication::setWindowIcon(murkova::firstFrameIcon(icon));
    try {
        murkova::TMURKAN window;
        new murkova::AfterFirstFrame(&window, [icon] { QApplication::setWindowIcon(icon); });
        murkova::FirstPaintProbe probe;
        if (qEnvironmentVariableIsSet("MURKOVA_BENCH_FIRST_PAINT")) window.installEventFilter(&probe);
        window.show();
        murkova::InstanceChannel channel;
        QObject::connect(&channel, &murkova::InstanceChannel::received, &window,
                         [&window](const std::optional<QString>& path) { window.takeHandedFile(path); });
        // Listening starts with the event loop: a later start that finds the
        // channel open is answered soon, and one that comes earlier waits
        // for the copy that is still starting.
        QTimer::singleShot(0, &channel, [&channel, &guard] {
            if (!channel.listen(guard.folder())) guard.noteNoChannel();
        });
        if (const std::optional<QString> path = murkova::saveFromArguments(QCoreApplication::arguments())) {
            window.openAtStart(*path);
        }
        murkova::MurkovaApplication::exec();
    } catch (...) {
        murkova::MurkovaApplication::showCurrentError();
        try {
            murkova::writeStartLog(murkova::text::kEndedByError + murkova::MurkovaApplication::currentErrorText());
        } catch (...) {}
    }
    return 0;
}
