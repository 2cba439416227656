#include "app/application.h"

#include "app/dialogs.h"
#include "app/start_log.h"
#include "app/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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

// A window program on Windows has no terminal: what stops it before its
// window is said in a box of the system's own, which needs no Qt.
void showSystemBox([[maybe_unused]] const QString& text) {
#ifdef Q_OS_WIN
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                  reinterpret_cast<const wchar_t*>(text::kAppTitle.utf16()), MB_OK | MB_ICONERROR);
#endif
}

[[noreturn]] void endWithoutScreen(const QString& fatal) {
    const StartState& state = *startState;
    const QString reason = reasonForNoScreen(state, true);
    QByteArray out = (text::kCannotStart + reason).toUtf8() + '\n';
    if (!state.japaneseUser) out += (text::kCannotStartEn + reasonForNoScreen(state, false)).toUtf8() + '\n';
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
    // Qt's own lines are what tells one failure from another afterwards.
    QString logged = text::kCannotStart + reason;
    for (const HeldMessage& m : state.held) logged += QLatin1Char('\n') + m.text.trimmed();
    writeStartLog(logged + QLatin1Char('\n') + fatal.trimmed());
    showSystemBox(text::kCannotStart + QLatin1Char('\n') + reason);
    // Nothing was set up that needs an orderly end, and what Qt holds halfway
    // through its start is not built to be torn down.
    std::_Exit(kNoScreenExitCode);
}

void holdWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) endWithoutScreen(text);
    startState->held.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

// After the start Qt ends the process itself on a fatal error; its reason is
// left in the log first.
QtMessageHandler qtHandler = nullptr;

void logFatal(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) writeStartLog(text::kQtFatal + text);
    if (qtHandler) qtHandler(type, context, text);
}

#ifdef Q_OS_WIN
// The folders Qt looks for its platform plugin in, as it will look; none
// where a qt.conf beside the program tells Qt where to look (it is read only
// once Qt has started).
QStringList platformFolders() {
    QStringList folders;
    if (const QString given = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !given.isEmpty()) folders << given;
    for (const QString& p : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        folders << QDir(p).filePath(QStringLiteral("platforms"));
    std::wstring exe(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n > 0 && n < exe.size()) {
        const QDir beside = QFileInfo(QString::fromWCharArray(exe.data(), static_cast<qsizetype>(n))).dir();
        if (beside.exists(QStringLiteral("qt.conf"))) return {};
        folders << beside.filePath(QStringLiteral("platforms"));
    }
    folders << QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).filePath(QStringLiteral("platforms"));
    return folders;
}
#endif

}  // namespace

std::optional<QString> missingPlatformPlugin(const QString& platform, const QStringList& folders) {
    // "windows:fontengine=freetype" names the plugin "windows".
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
#ifdef Q_OS_WIN
    const QString file = QStringLiteral("q%1.dll").arg(name);
#else
    const QString file = QStringLiteral("libq%1.so").arg(name);
#endif
    QStringList looked;
    for (const QString& folder : folders) {
        if (QFileInfo(QDir(folder).filePath(file)).isFile()) return std::nullopt;
        looked << QDir::toNativeSeparators(folder);
    }
    return text::kMissingPlugin.arg(QDir::toNativeSeparators(QStringLiteral("platforms/") + file),
                                    looked.join(QStringLiteral(", ")));
}

std::unique_ptr<MurkovaApplication> startApplication(int& argc, char** argv) {
#ifdef Q_OS_WIN
    // Qt would say in English that no platform plugin could be initialised;
    // a player who copied the program without its folders reads what is
    // missing instead. Another platform asked for by option is Qt's to find.
    bool platformOption = false;
    for (int i = 1; i < argc; ++i) {
        platformOption |= qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0;
    }
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("windows"));
    const QStringList folders = platformOption ? QStringList() : platformFolders();
    if (!folders.isEmpty()) {
        if (const std::optional<QString> missing = missingPlatformPlugin(platform, folders)) {
            noteEarlyExit(text::kCannotStart + *missing);
            showSystemBox(text::kCannotStart + QLatin1Char('\n') + *missing + QStringLiteral("\n\n") +
                          text::kUnpackWhole);
            std::_Exit(kNoScreenExitCode);
        }
    }
#endif
    StartState state;
    state.japaneseUser = QLocale::system().language() == QLocale::Japanese;
    state.platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        state.platformChosen |= qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0;
    }
    startState = &state;
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileStarting);
    auto app = std::make_unique<MurkovaApplication>(argc, argv);
    qtHandler = previous;
    qInstallMessageHandler(logFatal);
    startState = nullptr;
    for (const HeldMessage& m : state.held) {
        qt_message_output(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
    }
    return app;
}

bool installQtTranslations(QCoreApplication& app) {
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Where Qt was built to look, then beside the program (a Windows folder
    // carries its translations with it).
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        // qtbase holds every text this program shows; "qt" is the catalogue
        // that names it, as deployment tools lay it out.
        for (const QString& name : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
            auto* translator = new QTranslator(&app);
            if (translator->load(japanese, name, QStringLiteral("_"), folder)) {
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

QString MurkovaApplication::currentErrorText() {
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
    return text::kUnexpectedError + QLatin1Char('\n') + reason;
}

void MurkovaApplication::showCurrentError() noexcept {
    try {
        showError(currentErrorText());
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
