// Start-up with real processes of the program. One running copy per user,
// whatever XDG_RUNTIME_DIR says: a second start hands its file to the first,
// whose window opens it, and ends with code 0 saying nothing, leaving the
// first running; once the first is killed outright, or whatever a lock file
// left behind holds, a new start runs and holds the guard in its turn. A
// copy still starting is waited for as long as it holds the guard; starts
// racing each other meet in one copy; a deep temporary folder and a
// temporary place someone else prepared change nothing of that. Where the
// holder does not answer, the later start says so in Japanese. With no
// screen at all the program says why in one line and ends with an error
// code, not an abort.
#include "app/application.h"
#include "app/instance_channel.h"
#include "app/single_instance.h"
#include "app_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class InstanceTest : public QObject {
    Q_OBJECT

private:
    // Every limit is a base times the factor the build sets for slower
    // builds (the sanitizers); the machines are busy besides.
    static int room(int ms) { return ms * std::max(1, qEnvironmentVariableIntValue("MURKOVA_TEST_TIME_FACTOR")); }

    QTemporaryDir m_home;

    QString runtimeDir() const { return m_home.filePath(QStringLiteral("run")); }
    // The guard's place follows the temporary folder, which each test has
    // to itself, so that no editor the user runs meanwhile gets involved.
    QString tempDir() const { return m_home.filePath(m_tempName); }
    QString m_tempName = QStringLiteral("tmp");
    QString privateDir() const { return QDir(tempDir()).filePath(QStringLiteral("murkova-%1").arg(::getuid())); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("TMPDIR"), tempDir());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    void start(QProcess& p, const QStringList& files = {}) const {
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Qt's own option still works; the program ignores other options.
        p.start(QStringLiteral(MURKOVA_EXE), QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                         QStringLiteral("--ignored-option")} +
                                                 files);
        QVERIFY(p.waitForStarted(room(30000)));
    }

    // Holds the guard as a copy that is still starting would: the lock
    // taken, nobody listening yet. A lock of this process is seen by the
    // program's own processes.
    class HeldLock {
    public:
        explicit HeldLock(const QString& path)
            : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            m_held = m_fd >= 0 && ::fcntl(m_fd, F_SETLK, &lock) == 0;
        }
        ~HeldLock() { release(); }
        HeldLock(const HeldLock&) = delete;
        HeldLock& operator=(const HeldLock&) = delete;
        bool held() const { return m_held; }
        void release() {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
        }

    private:
        int m_fd;
        bool m_held = false;
    };

    QString lockPath() const { return QDir(privateDir()).filePath(QStringLiteral("AppMutex.lock")); }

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

    // Ends with 0 and says nothing: the running copy took its message.
    void secondStartEndsQuietly() const {
        QProcess second;
        start(second);
        second.setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY2(second.waitForFinished(room(20000)), "a second copy must end by itself");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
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
        QVERIFY(QDir().mkpath(privateDir()));
        QVERIFY(QFile::setPermissions(privateDir(),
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

    // The guard is the user's, not the session's: a start without
    // XDG_RUNTIME_DIR (a "su -" shell) or with another one still finds the
    // running copy, and Qt's English warning about the folder stays away.
    void oneCopyWhateverTheRuntimeFolder() {
        QProcess first;
        start(first);
        waitUntilHolding(first);
        const QString other = m_home.filePath(QStringLiteral("run2"));
        QVERIFY(QDir().mkpath(other));
        for (const QString& runtime : {QString(), other}) {
            QProcessEnvironment env = environment();
            if (runtime.isEmpty()) {
                env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            } else {
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            }
            QProcess second;
            second.setProcessEnvironment(env);
            second.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
            QVERIFY2(second.waitForFinished(20000), "a second copy must end by itself");
            QCOMPARE(second.exitCode(), 0);
            const QString said = QString::fromUtf8(second.readAllStandardError());
            QVERIFY2(!said.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(said));
            QCOMPARE(first.state(), QProcess::Running);
        }
        stop(first);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess alone;
        alone.setProcessEnvironment(env);
        alone.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(alone.waitForStarted());
        waitUntilHolding(alone);
        stop(alone);
        const QString said = QString::fromUtf8(alone.readAllStandardError());
        QVERIFY2(!said.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(said));
    }

    // A holder that listens but never answers (a copy hung after its
    // start): the later start waits its time for an answer, says so in
    // Japanese and ends with 0.
    void aHolderThatDoesNotAnswer() {
        const HeldLock lock(lockPath());
        QVERIFY(lock.held());
        // This process runs no event loop while it waits below: the channel
        // takes connections and never reads them.
        murkova::InstanceChannel channel;
        QVERIFY(channel.listen(privateDir()));
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("MURKOVA_TEST_NO_ANSWER_MS"), QString::number(room(1000)));
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                   m_home.filePath(QStringLiteral("むるかのS1.QVX"))});
        QVERIFY2(second.waitForFinished(room(30000)), "the later start must give up by itself");
        QCOMPARE(second.exitCode(), 0);
        const QString said = QString::fromUtf8(second.readAllStandardError()).trimmed();
        QCOMPARE(said, QStringLiteral("むるかのリンテ パラメータエディタはすでに起動していますが、応答がありません。"
                                      "起動中のウィンドウを使ってください。"));
    }

    // A copy still starting (the guard held, nobody listening yet) is waited
    // for as long as it lives, past the time an answer may take: once it
    // listens, the later start's file arrives. A holder that goes away
    // leaves the guard to the start that waits, which then runs itself.
    void aLaterStartWaitsForACopyStillStarting() {
        const int noAnswer = room(1000);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("MURKOVA_TEST_NO_ANSWER_MS"), QString::number(noAnswer));
        const QString file = m_home.filePath(QStringLiteral("むるかのS1.QVX"));
        {
            const HeldLock lock(lockPath());
            QVERIFY(lock.held());
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen"), file});
            QVERIFY(later.waitForStarted(room(30000)));
            // Longer than any answer may take: the later start must still
            // be waiting for the copy that has not started listening.
            QTest::qWait(2 * noAnswer);
            QCOMPARE(later.state(), QProcess::Running);
            murkova::InstanceChannel channel;
            std::optional<QString> received;
            connect(&channel, &murkova::InstanceChannel::received, this,
                    [&received](const std::optional<QString>& path) { received = path; });
            QVERIFY(channel.listen(privateDir()));
            QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), room(20000));
            QCOMPARE(*received, file);
            // The event loop above may have seen it end already.
            QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, room(20000));
            QCOMPARE(later.exitCode(), 0);
            QCOMPARE(later.readAllStandardError(), QByteArray());
        }
        HeldLock lock(lockPath());
        QVERIFY(lock.held());
        QProcess next;
        start(next, {file});
        QTest::qWait(noAnswer);
        QCOMPARE(next.state(), QProcess::Running);
        lock.release();  // the holder is gone, as if killed
        waitUntilHolding(next);
        secondStartEndsQuietly();
        stop(next);
    }

    // A running copy whose channel cannot be opened (here its name is taken
    // by a folder) says so in the start log, and a later start is told at
    // once that it gets no answer instead of waiting for it.
    void aCopyWithoutAChannel() {
        const QString taken = QDir(privateDir()).filePath(QStringLiteral("channel"));
        QFile::remove(taken);  // the socket a copy ended by a signal left
        QVERIFY(QDir().mkpath(QDir(taken).filePath(QStringLiteral("inside"))));
        const QString log = m_home.filePath(QStringLiteral("data/Orvane/MURKOVA/murkova.log"));
        const qint64 logged = QFileInfo(log).size();
        QProcess first;
        start(first);
        waitUntilHolding(first);
        QProcess later;
        later.setProcessEnvironment(environment());
        later.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY2(later.waitForFinished(room(20000)), "the later start must not wait for a channel that never opens");
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(QString::fromUtf8(later.readAllStandardError()).contains(QStringLiteral("応答がありません")));
        QCOMPARE(first.state(), QProcess::Running);
        stop(first);
        QVERIFY(QDir(taken).removeRecursively());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        f.seek(logged);
        const QString said = QString::fromUtf8(f.readAll());
        QVERIFY2(said.contains(QStringLiteral("窓口を開けません")), qPrintable(said));
    }

    // A copy that has just taken the guard has not yet put its id over what
    // the copy before it left, a "no channel" note included: a later start
    // that read that note as the new holder's gave up on a copy that was
    // about to listen. The note counts only under the holder's own id. The
    // guard is held by a child process here: the system shows no process
    // its own locks.
    void aNoChannelNoteCountsOnlyUnderTheHoldersId_data() {
        QTest::addColumn<bool>("holdersId");
        QTest::addColumn<bool>("noted");
        QTest::addColumn<bool>("noChannel");
        QTest::newRow("the holder's own note") << true << true << true;
        QTest::newRow("an earlier copy's note") << false << true << false;
        QTest::newRow("the holder's id alone") << true << false << false;
    }

    void aNoChannelNoteCountsOnlyUnderTheHoldersId() {
        QFETCH(bool, holdersId);
        QFETCH(bool, noted);
        QFETCH(bool, noChannel);
        const QByteArray path = QFile::encodeName(lockPath());
        int ready[2];
        int done[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(done) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only what is safe between fork and exit.
            ::close(ready[0]);
            ::close(done[1]);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            char held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
            [[maybe_unused]] ssize_t n = ::write(ready[1], &held, 1);
            n = ::read(done[0], &held, 1);  // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char held = 0;
        const bool told = ::read(ready[0], &held, 1) == 1;
        ::close(ready[0]);
        const qint64 id = holdersId ? child : QCoreApplication::applicationPid();
        QFile lockFile(lockPath());
        const bool written = lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                             lockFile.write(QByteArray::number(id) + '\n' + (noted ? "no channel\n" : "")) > 0;
        lockFile.close();
        const bool seen = murkova::SingleInstance::holderHasNoChannel(privateDir());
        ::close(done[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(told && held == 1);
        QVERIFY(written);
        QCOMPARE(seen, noChannel);
    }

    // Two files opened at once from a file manager start copies within
    // milliseconds of each other: one runs, and the others hand it their
    // files and end, quietly.
    void startsRacingEachOtherMeetInOneCopy() {
        constexpr int kStarts = 3;
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < kStarts; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            QProcess& p = *starts.back();
            p.setProcessEnvironment(environment());
            p.start(QStringLiteral(MURKOVA_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                  m_home.filePath(QStringLiteral("むるかのS%1.QVX").arg(i + 1))});
        }
        for (const auto& p : starts) QVERIFY(p->waitForStarted(room(30000)));
        const auto ended = [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](const auto& p) { return p->state() == QProcess::NotRunning; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(ended(), kStarts - 1, room(30000));
        for (const auto& p : starts) {
            if (p->state() != QProcess::NotRunning) {
                waitUntilHolding(*p);
                continue;
            }
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(p->readAllStandardError(), QByteArray());
        }
        secondStartEndsQuietly();
        QCOMPARE(ended(), kStarts - 1);
        for (const auto& p : starts) {
            if (p->state() != QProcess::NotRunning) stop(*p);
        }
    }

    // A temporary folder deeper than a socket's address can name: the
    // channel is reached all the same, and the second start says nothing.
    void aDeepTemporaryFolder() {
        m_tempName = QStringLiteral("tmp/") + QString(100, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(tempDir()));
        QProcess first;
        start(first);
        waitUntilHolding(first);
        secondStartEndsQuietly();
        QCOMPARE(first.state(), QProcess::Running);
        stop(first);
        m_tempName = QStringLiteral("tmp");
    }

    // Someone else may take the temporary place's name first. What is there
    // is refused as it is, and both starts agree on the private folder in
    // the data folder instead: one copy still, and the start log says why.
    void aTemporaryPlaceThatIsNotPrivate_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a folder others may enter") << "0777";
        QTest::newRow("a link to a private folder") << "link";
        QTest::newRow("a file") << "file";
        QTest::newRow("another user's folder") << "other user";
    }
    void aTemporaryPlaceThatIsNotPrivate() {
        QFETCH(QString, what);
        if (what == QLatin1String("other user") && ::geteuid() != 0)
            QSKIP("SKIPPED LOUDLY: giving a folder to another user needs root");
        m_tempName = QStringLiteral("tmp-") + what.left(4);
        QVERIFY(QDir().mkpath(tempDir()));
        const QByteArray place = QFile::encodeName(privateDir());
        const QString target = m_home.filePath(QStringLiteral("elsewhere-") + what.left(4));
        if (what == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(target));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), place.constData()), 0);
        } else if (what == QLatin1String("file")) {
            QFile f(privateDir());
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QCOMPARE(::mkdir(place.constData(), 0700), 0);
            QCOMPARE(::chmod(place.constData(), 0777), 0);
            if (what == QLatin1String("other user")) QCOMPARE(::chown(place.constData(), 65534, 65534), 0);
        }
        const QString fallback = m_home.filePath(QStringLiteral("data/Orvane/MURKOVA/instance"));
        const QString log = m_home.filePath(QStringLiteral("data/Orvane/MURKOVA/murkova.log"));
        const qint64 logged = QFileInfo(log).size();

        QProcess first;
        start(first);
        const auto holderIn = [](const QString& folder) {
            QFile f(QDir(folder).filePath(QStringLiteral("AppMutex.lock")));
            return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : qint64{-1};
        };
        QTRY_COMPARE_WITH_TIMEOUT(holderIn(fallback), first.processId(), room(20000));
        secondStartEndsQuietly();
        QCOMPARE(first.state(), QProcess::Running);
        stop(first);

        QFileInfo info(fallback);
        QVERIFY(info.isDir());
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        f.seek(logged);
        const QString said = QString::fromUtf8(f.readAll());
        QVERIFY2(said.contains(QStringLiteral("自分専用のフォルダではないため")) && said.contains(fallback),
                 qPrintable(said));
        // What was found is left as it was: nothing put in the link's
        // folder, the open folder still open.
        if (what == QLatin1String("link")) QVERIFY(QDir(target).isEmpty());
        if (what == QLatin1String("0777"))
            QCOMPARE(QFileInfo(privateDir()).permissions() & QFileDevice::WriteOther, QFileDevice::WriteOther);
        m_tempName = QStringLiteral("tmp");
    }

    // On a real X server: a second start with a save opens it in the first
    // window (its caption names the file) and ends with 0; one with no file
    // leaves the window as it is. Then, with no window manager, a box closed
    // gives the keyboard back to the window.
    void aSecondStartOpensItsFileInTheFirstWindow() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty()) QSKIP("needs Xvfb and xdotool");
        // A display number is not yet a server that answers: another server
        // stopping on the machine can take the socket away from under a new
        // one (see the loop below).
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const auto xdo = [&](const QStringList& arguments) {
            QProcess run;
            run.setProcessEnvironment(env);
            run.start(xdotool, arguments);
            run.waitForFinished(20000);
            return run.exitCode() == 0 ? QString::fromUtf8(run.readAllStandardOutput()).trimmed() : QString();
        };
        const auto windowWith = [&](const QString& name) {
            return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name})
                .section(QLatin1Char('\n'), 0, 0);
        };
        const auto save = [&](const QString& name) {
            const QString path = m_home.filePath(name);
            murkova::test::SaveBytes().writeTo(path);
            return path;
        };
        const QString first = save(QStringLiteral("むるかのS1.QVX"));
        const QString second = save(QStringLiteral("むるかのS2.QVX"));

        // Even a server that answered can lose its socket to another one
        // stopping (the socket's name is freed and taken anew), and the copy
        // then ends at once with no screen: that is the machine, not the
        // start under test, so the copy is started again on a new server.
        QProcess server;
        QProcess running;
        running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (server.state() != QProcess::NotRunning) stop(server);
            server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
            QVERIFY(server.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() == QProcess::NotRunning, 20000);
            env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed()));
            if (server.state() != QProcess::Running || xdo({QStringLiteral("getdisplaygeometry")}).isEmpty()) continue;
            running.setProcessEnvironment(env);
            running.start(QStringLiteral(MURKOVA_EXE), {first});
            QVERIFY(running.waitForStarted());
            // A copy that ended (no screen after all) is seen here, not
            // after the whole wait.
            QTRY_VERIFY_WITH_TIMEOUT(
                running.state() != QProcess::Running || !windowWith(QStringLiteral("S1\\.QVX$")).isEmpty(), 30000);
            if (running.state() == QProcess::Running) break;
            running.waitForFinished(room(20000));
        }
        QVERIFY2(running.state() == QProcess::Running, "no X server of the test's own kept the first copy");

        for (const QStringList& arguments : {QStringList{second}, QStringList{}}) {
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(QStringLiteral(MURKOVA_EXE), arguments);
            QVERIFY2(later.waitForFinished(30000), "the later start must end by itself");
            QCOMPARE(later.exitStatus(), QProcess::NormalExit);
            QCOMPARE(later.exitCode(), 0);
            QCOMPARE(later.readAllStandardError(), QByteArray());
            QTRY_VERIFY_WITH_TIMEOUT(!windowWith(QStringLiteral("S2\\.QVX$")).isEmpty(), 30000);
            QCOMPARE(running.state(), QProcess::Running);
        }

        // With no window manager, the keyboard comes back to the window when
        // a box closes: the version box, opened and closed with keys.
        const QString window = windowWith(QStringLiteral("S2\\.QVX$"));
        const QString box = QStringLiteral("^むるかのリンテ パラメータエディタ$");
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QTRY_COMPARE_WITH_TIMEOUT(xdo({QStringLiteral("getwindowfocus")}), window, 20000);
        xdo({QStringLiteral("key"), QStringLiteral("alt+a")});
        QTRY_VERIFY_WITH_TIMEOUT(!windowWith(box).isEmpty(), 30000);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(windowWith(box).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(xdo({QStringLiteral("getwindowfocus")}), window, 20000);
        stop(running);
        server.terminate();
        server.waitForFinished(20000);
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
