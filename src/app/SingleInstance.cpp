/*
 * Keeps one client per user. Check loops on the lock: it starts when the lock is acquired or
 * unusable, and otherwise asks the holder over the local socket to raise its window, retrying
 * every 200 ms until patience runs out. The holder later calls Listen, which works only after
 * Check acquired the lock. Listen answers each same-user connection that sends one valid request
 * line by calling raiseWindow and replying "ok". The request carries the launcher's token from the
 * environment when one passes IsToken, and both free functions share one lazily built instance on
 * the default paths.
 */
#include "app/SingleInstance.h"

#include "diag/Log.h"
#include "platform/InstanceLock.h"
#include "platform/PeerCredentials.h"
#include "platform/XdgPaths.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 3000;
constexpr unsigned long kRetryMs = 200;
// A request is one line: "raise", or "raise xdg-activation TOKEN" / "raise startup-id ID".
const QByteArray kRaise = "raise";
const QByteArray kXdgActivation = "xdg-activation";
const QByteArray kStartupId = "startup-id";
const QByteArray kRaiseAnswer = "ok\n";
// Room for "raise", the kind and the spaces, plus the longest token: "raise xdg-activation " is 21
// bytes, well within the 64.
constexpr qint64 kMaxRequest = 64 + SingleInstance::kMaxToken;

using Activation = SingleInstance::Activation;

// A token goes over as it is: printable ASCII without spaces, not too long.
bool IsToken(const QByteArray& token)
{
    // Bytes from space down and from 0x7f up fail whether char is signed or not, so a token can
    // neither split the request nor carry non-ASCII.
    return !token.isEmpty() && token.size() <= SingleInstance::kMaxToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// What this start hands over: the launcher's token from its environment, when it is one.
QByteArray RaiseRequest()
{
    // The Wayland token is tried first; a variable that is unset or fails IsToken moves on to the
    // next, and with neither the request is the bare word.
    for (const auto& [variable, kind] :
         {std::pair{"XDG_ACTIVATION_TOKEN", kXdgActivation}, std::pair{"DESKTOP_STARTUP_ID", kStartupId}}) {
        const QByteArray token = qgetenv(variable);
        if (IsToken(token)) {
            return kRaise + ' ' + kind + ' ' + token + '\n';
        }
    }
    return kRaise + '\n';
}

// The request a later start sent; nothing for a line that is no request.
std::optional<Activation> ReadRequest(QByteArray line)
{
    if (!line.endsWith('\n')) {
        return std::nullopt;
    }
    line.chop(1);
    const QList<QByteArray> words = line.split(' ');
    if (words.value(0) != kRaise) {
        return std::nullopt;
    }
    if (words.size() == 1) {
        return Activation{};
    }
    // The request must be exactly three words: a double space adds an empty word and fails, as
    // does an invalid token.
    if (words.size() != 3 || !IsToken(words[2])) {
        return std::nullopt;
    }
    if (words[1] == kXdgActivation) {
        return Activation{Activation::Kind::XdgActivation, words[2]};
    }
    if (words[1] == kStartupId) {
        return Activation{Activation::Kind::StartupId, words[2]};
    }
    return std::nullopt;
}

SingleInstance& ProcessInstance()
{
    // Built on first use and kept for the process, so Check and Listen act on the same lock.
    static SingleInstance instance(InstanceLock::DefaultPath(), SingleInstance::DefaultServerPath());
    return instance;
}

} // namespace

QString SingleInstance::DefaultServerPath()
{
    const QString folder = XdgPaths::PrivateRuntimeDir();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Examora.sock");
}

SingleInstance::SingleInstance(const QString& lockPath, QString serverPath,
                               std::chrono::milliseconds patience)
    : m_lock(std::make_unique<InstanceLock>(lockPath))
    , m_serverPath(std::move(serverPath))
    , m_patience(patience)
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::Check()
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        switch (m_lock->TryAcquire()) {
        case InstanceLock::Result::Acquired:
            // Listen checks this flag, so only the lock's holder serves the socket.
            m_holdsLock = true;
            return Outcome::Start;
        case InstanceLock::Result::Unavailable:
            LOG_WARN << "lock file unusable, starting without the single-instance rule:[" << m_lock->Path()
                     << "]";
            return Outcome::Start;
        case InstanceLock::Result::HeldByAnother:
            break;
        }
        if (AskToRaise()) {
            LOG_INFO << "brought the running instance forward; leaving";
            return Outcome::Handed;
        }
        // The first instance may still be starting (no window yet), or may just have ended: try the
        // lock again until it answers or our patience runs out.
        if (waited.elapsed() >= m_patience.count()) {
            LOG_WARN << "another instance holds the lock and does not answer; leaving";
            return Outcome::Blocked;
        }
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::AskToRaise() const
{
    if (m_serverPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return false;
    }
    // The peer is checked before any bytes go out, so a server run by another user gets no
    // request.
    if (!PeerCredentials::IsThisUser(socket.socketDescriptor())) {
        LOG_WARN << "the instance socket belongs to another user; not talking to it";
        return false;
    }
    socket.write(RaiseRequest());
    socket.waitForBytesWritten(kAnswerTimeoutMs);
    // Waits until a full line arrives or a wait times out; a silent holder costs up to the answer
    // timeout for each empty wait.
    while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerTimeoutMs)) { }
    // Anything but exactly "ok\n" counts as no answer, so Check goes on retrying.
    return socket.readLine(64) == kRaiseAnswer;
}

bool SingleInstance::Listen(std::function<void(const Activation&)> raiseWindow)
{
    if (!m_holdsLock || m_serverPath.isEmpty()) {
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would make listen() fail; we hold the lock and the
    // folder is ours alone, so no live instance owns it.
    QLocalServer::removeServer(m_serverPath);
    if (!m_server->listen(m_serverPath)) {
        LOG_ERROR << "cannot listen for later starts:[" << m_server->errorString() << "]";
        m_server.reset();
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [server = m_server.get(), raise = std::move(raiseWindow)] {
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             // Each accepted socket deletes itself once disconnected; a rejected
                             // one is deleted directly below.
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             if (!PeerCredentials::IsThisUser(socket->socketDescriptor())) {
                                 LOG_WARN << "a process of another user reached the instance socket; "
                                             "ignored";
                                 socket->abort();
                                 socket->deleteLater();
                                 continue;
                             }
                             QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, raise] {
                                 if (!socket->canReadLine()) {
                                     // A request is one short line; more without a line end is noise.
                                     if (socket->bytesAvailable() > kMaxRequest) {
                                         socket->abort();
                                     }
                                     return;
                                 }
                                 // raiseWindow runs before the answer is written, so the asking
                                 // start leaves only once this instance has acted; an invalid
                                 // request gets no answer and is simply disconnected.
                                 if (const auto activation = ReadRequest(socket->readLine(kMaxRequest + 1))) {
                                     raise(*activation);
                                     socket->write(kRaiseAnswer);
                                     socket->flush();
                                 }
                                 socket->disconnectFromServer();
                             });
                         }
                     });
    return true;
}

SingleInstance::Outcome CheckSingleInstance()
{
    return ProcessInstance().Check();
}

bool StartInstanceListener(std::function<void(const SingleInstance::Activation&)> raiseWindow)
{
    return ProcessInstance().Listen(std::move(raiseWindow));
}
