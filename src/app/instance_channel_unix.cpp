// The channel on Linux: a local socket named "channel" in the guard's folder,
// which only the user may enter. The running copy listens without blocking,
// watched by the event loop; a later start, which has no event loop, waits on
// its socket directly. One message a connection, answered with one line.
#include "app/instance_channel.h"

#include "app/single_instance.h"
#include "app/start_log.h"
#include "app/texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace murkova {

namespace {

const QByteArray kTaken = QByteArrayLiteral("TAKEN\n");
const QString kSocketName = QStringLiteral("channel");
// A message whose line has not ended by then was never going to.
constexpr int kReadTimeoutMs = 10000;
// How often a later start looks again at a copy that is still starting.
constexpr int kRetryMs = 50;

// Closes a descriptor at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The socket's address. A path longer than an address holds (a deep
// temporary folder) is reached through the folder's open descriptor, which
// names the same folder in a few bytes; `folderFd` stays open while the
// address is in use.
bool addressIn(const QString& folder, Descriptor& folderFd, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    QByteArray path = QFile::encodeName(QDir(folder).filePath(kSocketName));
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        folderFd.reset(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.get() < 0) return false;
        path = "/proc/self/fd/" + QByteArray::number(folderFd.get()) + '/' + QFile::encodeName(kSocketName);
    }
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Only the user's own processes may talk to each other here. The private
// folder already keeps others out; the peer's id is checked all the same, so
// that a folder made reachable by mistake opens nothing.
bool peerIsUser(int fd) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid();
}

// One later start's connection, in the running copy: read until its line
// ends, then answered and closed.
class Peer : public QObject {
public:
    Peer(int fd, InstanceChannel* channel) : QObject(channel), m_fd(fd), m_channel(channel) {
        m_notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Peer::read);
        // A peer that says nothing is let go.
        QTimer::singleShot(kReadTimeoutMs, this, &QObject::deleteLater);
    }
    ~Peer() override {
        m_notifier->setEnabled(false);
        ::close(m_fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

private:
    void read() {
        char chunk[4096];
        while (true) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) return finish();  // gone before its line ended
            m_buffer.append(chunk, n);
            if (m_buffer.contains('\n') || m_buffer.size() > kMaxMessageBytes) break;
        }
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            if (m_buffer.size() > kMaxMessageBytes) finish();
            return;
        }
        // Exactly one message per connection: whatever follows it is not
        // read.
        if (m_channel->deliver(m_buffer.left(end + 1))) {
            [[maybe_unused]] const ssize_t sent = ::send(m_fd, kTaken.constData(), kTaken.size(), MSG_NOSIGNAL);
        }
        finish();
    }
    void finish() {
        m_notifier->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    InstanceChannel* m_channel;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
};

// Waits for `events` on `fd` for at most `ms`; false on time out or error.
bool waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

enum class Attempt { NotListening, Taken, Dropped, NoAnswer };

// One connection to the running copy: the message sent, the answer read.
Attempt tryOnce(const QString& folder, const QByteArray& message, int noAnswerMs) {
    Descriptor folderFd;
    sockaddr_un address{};
    if (!addressIn(folder, folderFd, address)) return Attempt::NotListening;
    // Never blocks: a full queue is a refusal like any other.
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Attempt::NotListening;
    int connected = 0;
    do {
        connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    // No socket yet, one a killed copy left behind, or a full queue: the
    // holder is still starting, or gone.
    if (connected != 0) return Attempt::NotListening;
    if (!peerIsUser(fd.get())) return Attempt::NoAnswer;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return static_cast<int>(std::max<qint64>(0, noAnswerMs - clock.elapsed())); };
    for (qsizetype done = 0; done < message.size();) {
        if (!waitFor(fd.get(), POLLOUT, left())) return Attempt::NoAnswer;
        const ssize_t n = ::send(fd.get(), message.constData() + done, message.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Attempt::Dropped;
        done += n;
    }
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() <= kTaken.size()) {
        if (!waitFor(fd.get(), POLLIN, left())) return Attempt::NoAnswer;
        char chunk[64];
        const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, n);
    }
    return answer == kTaken ? Attempt::Taken : Attempt::Dropped;
}

}  // namespace

InstanceChannel::~InstanceChannel() {
    if (m_fd < 0) return;
    m_notifier->setEnabled(false);
    ::close(m_fd);
    // This copy still holds the guard: the socket is its own.
    ::unlink(QFile::encodeName(m_socketPath).constData());
}

bool InstanceChannel::listen(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString path = QDir(folder).filePath(kSocketName);
    Descriptor folderFd;
    sockaddr_un address{};
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // A socket left by a copy that was killed: this copy holds the guard, so
    // nobody else is listening there.
    ::unlink(QFile::encodeName(path).constData());
    if (fd.get() < 0 || !addressIn(folder, folderFd, address) ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) {
        writeStartLog(text::kNoChannel.arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    m_fd = fd.release();
    m_socketPath = path;
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceChannel::acceptPeers);
    return true;
}

void InstanceChannel::acceptPeers() {
    while (true) {
        const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none left
        }
        if (!peerIsUser(peer)) {
            ::close(peer);
            continue;
        }
        new Peer(peer, this);
    }
}

InstanceChannel::Handed InstanceChannel::handOver(const QString& folder, const std::optional<QString>& path,
                                                  int noAnswerMs) {
    const QByteArray message = encode(path);
    if (folder.isEmpty() || message.size() > kMaxMessageBytes) return Handed::NoAnswer;
    // Time counts only once the running copy listens: before, it is still
    // starting, and is waited for as long as it lives.
    QElapsedTimer sinceListening;
    while (true) {
        const Attempt attempt = tryOnce(folder, message, noAnswerMs);
        if (attempt == Attempt::Taken) return Handed::Taken;
        if (attempt == Attempt::NoAnswer) return Handed::NoAnswer;
        if (attempt == Attempt::Dropped) {
            // Closed without an answer: a copy on its way out, or one that
            // did not like the message.
            if (!sinceListening.isValid()) sinceListening.start();
            if (sinceListening.elapsed() >= noAnswerMs) return Handed::NoAnswer;
        }
        // The system drops the lock with its holder, however it ended.
        if (!SingleInstance::isHeld(folder)) return Handed::HolderGone;
        if (SingleInstance::holderHasNoChannel(folder)) return Handed::NoAnswer;
        ::usleep(kRetryMs * 1000);
    }
}

}  // namespace murkova
