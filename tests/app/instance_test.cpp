// One running copy per user, with real processes of the program: a second
// start ends at once with code 0 and leaves the first running; once the first
// is killed outright, a new start runs and holds the guard in its turn.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class InstanceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;

    QString runtimeDir() const { return m_home.filePath(QStringLiteral("run")); }

    void start(QProcess& p) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Qt's own option still works; the program ignores anything else.
        p.start(QStringLiteral(MURKOVA_EXE),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("ignored-argument")});
        QVERIFY(p.waitForStarted());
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
        QTRY_COMPARE_WITH_TIMEOUT(holder(), p.processId(), 20000);
        QCOMPARE(p.state(), QProcess::Running);
    }

    void secondStartEndsQuietly() const {
        QProcess second;
        start(second);
        QVERIFY2(second.waitForFinished(20000), "a second copy must end by itself");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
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
        QVERIFY(first.waitForFinished(20000));
        QVERIFY2(QFileInfo::exists(lockPath()), "the dead copy leaves its lock file behind");

        QProcess next;
        start(next);
        waitUntilHolding(next);
        secondStartEndsQuietly();  // proves `next` holds the guard now
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        if (!next.waitForFinished(20000)) next.kill();
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "instance_test.moc"
