// Start-up with real processes of the program. One running copy per user: a
// second start ends at once with code 0 and leaves the first running; once
// the first is killed outright, or whatever a lock file left behind holds, a
// new start runs and holds the guard in its turn. With no screen at all the
// program says why in one line and ends with an error code, not an abort.
#include "app/application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class InstanceTest : public QObject {
    Q_OBJECT

private:
    // Every limit is a base times the factor the build sets for slower
    // builds (the sanitizers); the machines are busy besides.
    static int room(int ms) { return ms * std::max(1, qEnvironmentVariableIntValue("MURKOVA_TEST_TIME_FACTOR")); }

    QTemporaryDir m_home;

    QString runtimeDir() const { return m_home.filePath(QStringLiteral("run")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    void start(QProcess& p) const {
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Qt's own option still works; the program ignores other options.
        p.start(QStringLiteral(MURKOVA_EXE),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--ignored-option")});
        QVERIFY(p.waitForStarted(room(30000)));
    }

    QString lockPath() const { return QDir(runtimeDir()).filePath(QStringLiteral("AppMutex.lock")); }

    // The lock file names its holder's process id on its first line.
    qint64 holder() const {
        QFile f(lockPath());
        if (!f.open(QIODevice::ReadOnly)) return -1;
        bool ok = false;
        const qint64 pid = f.readLine().trimmed().toLongLong(&ok);
        return ok ? pid : -1;
    }

    void waitUntilHolding(QProcess& p) const {
        QTRY_COMPARE_WITH_TIMEOUT(holder(), p.processId(), room(20000));
        QCOMPARE(p.state(), QProcess::Running);
    }

    void secondStartEndsQuietly() const {
        QProcess second;
        start(second);
        QVERIFY2(second.waitForFinished(room(20000)), "a second copy must end by itself");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
    }

    static void stop(QProcess& p) {
        p.terminate();
        if (!p.waitForFinished(room(20000))) p.kill();
        p.waitForFinished(room(20000));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QVERIFY(QDir().mkpath(runtimeDir()));
        QVERIFY(QFile::setPermissions(runtimeDir(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    void oneCopyAtATime() {
        QProcess first;
        start(first);
        waitUntilHolding(first);
        secondStartEndsQuietly();
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();  // SIGKILL: no chance to clean up
        QVERIFY(first.waitForFinished(room(20000)));
        QVERIFY2(QFileInfo::exists(lockPath()), "the dead copy leaves its lock file behind");

        QProcess next;
        start(next);
        waitUntilHolding(next);
        secondStartEndsQuietly();  // proves `next` holds the guard now
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
    }

    // Whatever a lock file holds when no copy runs, the next start runs, and
    // then blocks a second one as ever.
    void leftLockFileDoesNotStopTheStart_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbled") << QByteArray("\xff\xfe\x00 not a lock\n\n\n", 16);
        QTest::newRow("a number only") << QByteArray("1\n");
        // A live process that is not the editor, written the way a lock file
        // names its holder: its id, the program, the host.
        QTest::newRow("a live stranger's id") << QByteArray::number(QCoreApplication::applicationPid()) +
                                                     "\nmurkova\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    }
    void leftLockFileDoesNotStopTheStart() {
        QFETCH(QByteArray, content);
        {
            QFile f(lockPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(content), content.size());
        }
        QProcess first;
        start(first);
        waitUntilHolding(first);
        secondStartEndsQuietly();
        QCOMPARE(first.state(), QProcess::Running);
        stop(first);
    }

    // No screen: one line in Japanese, the English one after it only for a
    // user of another language, and an error code rather than Qt's abort.
    void noScreenEndsWithOneLine_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no display, Japanese user") << "ja_JP.UTF-8" << QString() << 1 << "DISPLAY";
        QTest::newRow("no display, other user") << "C.UTF-8" << QString() << 2 << "DISPLAY";
        QTest::newRow("display that is not there") << "ja_JP.UTF-8"
                                                   << ":93" << 1 << ":93";
    }
    void noScreenEndsWithOneLine() {
        QFETCH(QString, lang);
        QFETCH(QString, display);
        QFETCH(int, lines);
        QFETCH(QString, reason);
        QProcessEnvironment env = environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), lang);
        if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MURKOVA_EXE), {});
        QVERIFY(p.waitForFinished(room(20000)));
        const QStringList said =
            QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), murkova::kNoScreenExitCode);
        QCOMPARE(said.size(), lines);
        QVERIFY2(said.front().startsWith(QStringLiteral("むるかのリンテ パラメータエディタを起動できません: ")),
                 qPrintable(said.front()));
        QVERIFY2(said.front().contains(reason), qPrintable(said.front()));
        if (lines == 2)
            QVERIFY2(said.back().startsWith(QStringLiteral("murkova cannot start: ")), qPrintable(said.back()));
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "instance_test.moc"
