// The application object.
#pragma once

#include <QApplication>

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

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
    // Call only inside a catch block: shows the error being handled, in
    // Japanese, with its reason beneath.
    static void showCurrentError() noexcept;
    // Call only inside a catch block: the error being handled, as shown.
    static QString currentErrorText();
};

// Runs one command handler; an error is shown as above and goes no further.
template <typename F>
void runHandler(F&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        MurkovaApplication::showCurrentError();
    }
}

// Builds the application object. Where Qt can reach no screen it would print
// its own English lines and abort; instead the user reads one line in Japanese
// (and the same in English where their language is not Japanese) and the
// process ends with kNoScreenExitCode.
// On Windows, where a window program has no terminal, the reason is shown in
// a system message box as well, and a folder without Qt's platform plugin is
// named before Qt starts. Either way the reason is left in the start log.
inline constexpr int kNoScreenExitCode = 1;
std::unique_ptr<MurkovaApplication> startApplication(int& argc, char** argv);

// The reason to show when none of `folders` holds the plugin of `platform`
// (a QT_QPA_PLATFORM value) under the system's file name for it.
std::optional<QString> missingPlatformPlugin(const QString& platform, const QStringList& folders);

// Qt's own words (file dialogs, their prompts, the buttons of message boxes,
// the edit boxes' context menu) in Japanese whatever the system's language:
// the program has no other, and an English "Yes" under a Japanese question
// reads as a fault. False when Qt's Japanese catalogue was not found.
bool installQtTranslations(QCoreApplication& app);

// The save named on a command line whose Qt options are already taken out:
// the first argument that is not an option, as an absolute path. The rest is
// ignored.
std::optional<QString> saveFromArguments(const QStringList& arguments);

}  // namespace murkova
