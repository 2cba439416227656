// Starts that end before the window leave their reason behind: in the start
// log in the user's data folder (found through the program's own look-up),
// and on stderr. A copy that finds the guard held, by the editor or by any
// process holding its name, ends with 0 at once; a folder without Qt's
// platform plugin is named before Qt starts.
#include "app/application.h"
#include "app/instance_channel.h"
#include "app/single_instance.h"
#include "app/start_log.h"
#include "app/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace murkova;

namespace {

// Real processes on a busy machine, or under Wine: room for a slow start.
constexpr int kStartTimeout = 60000;

// What the log gained since `before` bytes.
QString logSince(qint64 before) {
    QFile f(startLogPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(before);
    return QString::fromUtf8(f.readAll());
}

qint64 logSize() { return QFileInfo(startLogPath()).size(); }

// Holds the guard's name as another process would: on Windows any process
// holding a mutex called "AppMutex", elsewhere the editor's own lock file,
// with the channel open but never answered (this process runs no event loop
// meanwhile).
class HeldGuard {
public:
    HeldGuard() {
#ifdef Q_OS_WIN
        m_mutex = ::CreateMutexW(nullptr, FALSE, L"AppMutex");
#else
        m_guard = std::make_unique<SingleInstance>();
        m_guard->acquire();
        m_channel.listen(m_guard->folder());
#endif
    }
    ~HeldGuard() {
#ifdef Q_OS_WIN
        if (m_mutex) ::CloseHandle(m_mutex);
#endif
    }
    HeldGuard(const HeldGuard&) = delete;
    HeldGuard& operator=(const HeldGuard&) = delete;

private:
#ifdef Q_OS_WIN
    HANDLE m_mutex = nullptr;
#else
    std::unique_ptr<SingleInstance> m_guard;
    InstanceChannel m_channel;
#endif
};

void startEditor(QProcess& p) {
    p.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
}

}  // namespace

class EarlyExitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!startLogPath().isEmpty(), "the system names a data folder");
        // The editors started here wait this long for an answer, not the
        // player's full time.
        qputenv("MURKOVA_TEST_NO_ANSWER_MS", "2000");
    }

    // The plugin is found in any of the folders Qt looks in; where none holds
    // it, the reason names the file and every folder looked in.
    void platformPluginNamedWhenMissing_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("folders");  // "+" marks the one holding the plugin
        QTest::addColumn<bool>("missing");
        QTest::newRow("beside the program") << "windows" << QStringList{"given", "+beside"} << false;
        QTest::newRow("first folder") << "offscreen" << QStringList{"+given", "beside"} << false;
        QTest::newRow("none holds it") << "windows" << QStringList{"given", "beside"} << true;
        QTest::newRow("folder that does not exist") << "windows" << QStringList{"gone"} << true;
        QTest::newRow("options after the name") << "windows:fontengine=freetype" << QStringList{"+beside"} << false;
        QTest::newRow("another plugin only") << "offscreen" << QStringList{"beside"} << true;
    }
    void platformPluginNamedWhenMissing() {
        QFETCH(QString, platform);
        QFETCH(QStringList, folders);
        QFETCH(bool, missing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = platform.section(QLatin1Char(':'), 0, 0);
#ifdef Q_OS_WIN
        const QString file = QStringLiteral("q%1.dll").arg(name);
        const QString other = QStringLiteral("qminimal.dll");
#else
        const QString file = QStringLiteral("libq%1.so").arg(name);
        const QString other = QStringLiteral("libqminimal.so");
#endif
        QStringList paths;
        for (QString folder : folders) {
            const bool holds = folder.startsWith(QLatin1Char('+'));
            if (holds) folder.remove(0, 1);
            paths << dir.filePath(folder + QStringLiteral("/platforms"));
            if (folder == QLatin1String("gone")) continue;
            QVERIFY(QDir().mkpath(paths.back()));
            QFile plugin(QDir(paths.back()).filePath(holds ? file : other));
            QVERIFY(plugin.open(QIODevice::WriteOnly));
        }

        const std::optional<QString> reason = missingPlatformPlugin(platform, paths);

        QCOMPARE(reason.has_value(), missing);
        if (!reason) return;
        QVERIFY2(reason->contains(QDir::toNativeSeparators(QStringLiteral("platforms/") + file)), qPrintable(*reason));
        for (const QString& path : paths)
            QVERIFY2(reason->contains(QDir::toNativeSeparators(path)), qPrintable(*reason));
    }

    // The guard held by another process that does not answer on the
    // channel: the start ends with 0, shows nothing, and says why in the log
    // and on stderr.
    void heldGuardEndsTheStartWithItsReason() {
        const qint64 before = logSize();
        QProcess p;
        {
            const HeldGuard held;
            startEditor(p);
            QVERIFY2(p.waitForFinished(kStartTimeout), "the start must end by itself while the guard is held");
        }
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(logSince(before).contains(text::kNoAnswer), qPrintable(logSince(before)));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(text::kNoAnswer));
    }

#ifdef Q_OS_WIN
    // Once nothing holds "AppMutex" a start runs and holds it in its turn,
    // until it ends.
    void editorHoldsTheNamedMutex() {
        QProcess first;
        startEditor(first);
        QVERIFY(first.waitForStarted(kStartTimeout));
        const auto mutexExists = [] {
            HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, L"AppMutex");
            if (h) ::CloseHandle(h);
            return h != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(mutexExists(), kStartTimeout);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        startEditor(second);
        QVERIFY2(second.waitForFinished(kStartTimeout), "a second copy must end by itself");
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(kStartTimeout));
        QTRY_VERIFY_WITH_TIMEOUT(!mutexExists(), kStartTimeout);
    }
#else
    // No screen: the reason the terminal shows is in the log too, with Qt's
    // own lines beneath it to tell one failure from another.
    void noScreenLeavesItsReasonInTheLog() {
        const qint64 before = logSize();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MURKOVA_EXE), {});
        QVERIFY(p.waitForFinished(kStartTimeout));
        QCOMPARE(p.exitCode(), kNoScreenExitCode);
        const QString logged = logSince(before);
        QVERIFY2(logged.contains(text::kCannotStart + text::kNoDisplayVariable), qPrintable(logged));
        QVERIFY2(logged.count(QLatin1Char('\n')) > 1, qPrintable(logged));
    }
#endif
};

QTEST_GUILESS_MAIN(EarlyExitTest)
#include "early_exit_test.moc"
