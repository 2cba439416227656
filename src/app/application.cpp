#include "app/application.h"

#include "app/dialogs.h"
#include "app/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

namespace murkova {

namespace {

MurkovaApplication::ErrorDisplay& errorDisplay() {
    static MurkovaApplication::ErrorDisplay display;
    return display;
}

// What Qt says while it looks for a screen is held back: on success it is
// passed on as it would have been, and on failure the user reads one line of
// ours instead of Qt's English ones.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

struct StartState {
    std::vector<HeldMessage> held;
    bool japaneseUser = false;
    bool platformChosen = false;
};

StartState* startState = nullptr;

QString reasonForNoScreen(const StartState& state, bool japanese) {
    const QString display = qEnvironmentVariable("DISPLAY");
    const bool noDisplay = display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    bool connectFailed = false;
    for (const HeldMessage& m : state.held) connectFailed |= m.text.contains(QLatin1String("connect to display"));
    if (noDisplay && (connectFailed || !state.platformChosen)) {
        return japanese ? text::kNoDisplayVariable : text::kNoDisplayVariableEn;
    }
    if (connectFailed) return (japanese ? text::kCannotConnect : text::kCannotConnectEn).arg(display);
    return japanese ? text::kNoPlatform : text::kNoPlatformEn;
}

[[noreturn]] void endWithoutScreen() {
    const StartState& state = *startState;
    QByteArray out = (text::kCannotStart + reasonForNoScreen(state, true)).toUtf8() + '\n';
    if (!state.japaneseUser) out += (text::kCannotStartEn + reasonForNoScreen(state, false)).toUtf8() + '\n';
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
    // Nothing was set up that needs an orderly end, and what Qt holds halfway
    // through its start is not built to be torn down.
    std::_Exit(kNoScreenExitCode);
}

void holdWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) endWithoutScreen();
    startState->held.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace

std::unique_ptr<MurkovaApplication> startApplication(int& argc, char** argv) {
    StartState state;
    state.japaneseUser = QLocale::system().language() == QLocale::Japanese;
    state.platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        state.platformChosen |= qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0;
    }
    startState = &state;
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileStarting);
    auto app = std::make_unique<MurkovaApplication>(argc, argv);
    qInstallMessageHandler(previous);
    startState = nullptr;
    for (const HeldMessage& m : state.held) {
        qt_message_output(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
    }
    return app;
}

bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    // Where Qt was built to look, then beside the program (a Windows folder
    // carries its translations with it).
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        // qtbase holds every text this program shows; "qt" is the catalogue
        // that names it, as deployment tools lay it out.
        for (const QString& name : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
            auto* translator = new QTranslator(&app);
            if (translator->load(locale, name, QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator);
                return true;
            }
            delete translator;
        }
    }
    return false;
}

std::optional<QString> saveFromArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        return QDir::toNativeSeparators(QFileInfo(argument).absoluteFilePath());
    }
    return std::nullopt;
}

MurkovaApplication::MurkovaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool MurkovaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentError();
    }
    return false;
}

void MurkovaApplication::showCurrentError() noexcept {
    try {
        QString reason;
        try {
            throw;
        } catch (const std::bad_alloc&) {
            reason = text::kOutOfMemory;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            reason = text::kUnknownError;
        }
        showError(text::kUnexpectedError + QLatin1Char('\n') + reason);
    } catch (...) {
        // Nothing is left to show it with; the editor goes on.
    }
}

void MurkovaApplication::setErrorDisplay(ErrorDisplay display) { errorDisplay() = std::move(display); }

void MurkovaApplication::showError(const QString& message) {
    if (errorDisplay()) {
        errorDisplay()(message);
        return;
    }
    QWidget* parent = QApplication::activeWindow();
    const std::unique_ptr<QMessageBox> box =
        makeMessageBox(QMessageBox::Critical, text::kAppTitle, message, QString(), parent);
    box->setStandardButtons(QMessageBox::Ok);
    box->exec();
    giveFocusBack(parent);
}

}  // namespace murkova
