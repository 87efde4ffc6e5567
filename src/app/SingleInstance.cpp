#include "app/SingleInstance.h"

#include "diag/Log.h"
#include "platform/InstanceLock.h"
#include "platform/PeerCredentials.h"
#include "platform/XdgPaths.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 3000;
constexpr unsigned long kRetryMs = 200;
const QByteArray kRaiseRequest = "raise\n";
const QByteArray kRaiseAnswer = "ok\n";

SingleInstance& ProcessInstance()
{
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
    if (!PeerCredentials::IsThisUser(socket.socketDescriptor())) {
        LOG_WARN << "the instance socket belongs to another user; not talking to it";
        return false;
    }
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kAnswerTimeoutMs);
    while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerTimeoutMs)) { }
    return socket.readLine(64) == kRaiseAnswer;
}

bool SingleInstance::Listen(std::function<void()> raiseWindow)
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
                                     if (socket->bytesAvailable() > 64) {
                                         socket->abort();
                                     }
                                     return;
                                 }
                                 if (socket->readLine(64) == kRaiseRequest) {
                                     raise();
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

bool StartInstanceListener(std::function<void()> raiseWindow)
{
    return ProcessInstance().Listen(std::move(raiseWindow));
}
