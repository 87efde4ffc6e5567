#include "ImServer.h"

#include "platform/JsonReader.h"

#include <algorithm>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Each frame goes out as one compact JSON text message.
void Send(QWebSocket* socket, const QJsonObject& frame)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Every message gets a fresh UUID as its id, "system" as sender and the current time in
// milliseconds since the epoch.
QJsonObject Message(const QString& body)
{
    return {{"msg_body", body},
            {"client_msg_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"from_account", "system"},
            {"time", QDateTime::currentMSecsSinceEpoch()}};
}

} // namespace

ImServer::ImServer(LoginCheck check, QObject* parent)
    : ImServer(std::move(check), false, parent)
{
}

// The delegated constructor has already made the server in secure mode, so only the certificate
// and key are left to set.
ImServer::ImServer(LoginCheck check, const QSslConfiguration& tls, QObject* parent)
    : ImServer(std::move(check), true, parent)
{
    SetTls(tls);
}

void ImServer::SetTls(const QSslConfiguration& tls)
{
    m_server->setSslConfiguration(tls);
}

// The QWebSocketServer is a child of this object. The single-shot refusal timer listens again on
// m_port, the port Listen stored, so a service first bound to port 0 comes back on the same port.
ImServer::ImServer(LoginCheck check, bool secure, QObject* parent)
    : QObject(parent)
    , m_check(std::move(check))
    , m_server(new QWebSocketServer(QStringLiteral("Examora IM"),
                                    secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode,
                                    this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &ImServer::OnConnection);
    m_refusal.setSingleShot(true);
    connect(&m_refusal, &QTimer::timeout, this, [this] {
        if (!m_server->listen(QHostAddress::LocalHost, m_port)) {
            qWarning("the IM service cannot listen on its port %u again", unsigned{m_port});
        }
    });
}

ImServer::~ImServer()
{
    // Aborts the child sockets before QObject deletes them.
    DropAll();
}

bool ImServer::Listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        return false;
    }
    // The port actually bound is kept, so after Listen(0) Port and Url give the chosen one.
    m_port = m_server->serverPort();
    return true;
}

quint16 ImServer::Port() const
{
    return m_port;
}

void ImServer::Refuse(int ms)
{
    // Listening stops first, so no new connection comes in while the live ones are dropped. A
    // negative ms counts as 0: the service listens again on the next timer turn.
    m_server->close();
    DropAll();
    m_refusal.start(std::max(ms, 0));
}

void ImServer::Close()
{
    // Stopping the timer keeps an outage started by Refuse from reopening the port after this
    // call.
    m_refusal.stop();
    m_server->close();
    DropAll();
}

QString ImServer::Url() const
{
    return QStringLiteral("%1://127.0.0.1:%2/")
        .arg(m_server->secureMode() == QWebSocketServer::SecureMode ? QStringLiteral("wss")
                                                                    : QStringLiteral("ws"))
        .arg(Port());
}

void ImServer::OnConnection()
{
    // Takes every pending connection in one go. Parenting each socket to this object lets DropAll
    // find it with findChildren.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& frame) { OnFrame(socket, frame); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { OnGone(socket); });
    }
}

void ImServer::OnFrame(QWebSocket* socket, const QString& frame)
{
    // An unparseable frame becomes an empty value; a frame whose type is none of ping, login or
    // logout is ignored.
    const Json::Value message = JsonReader::Parse(frame.toStdString()).value_or(Json::Value());
    const auto text = [&message](const char* key) {
        return QString::fromStdString(JsonReader::TextOf(message, key));
    };
    const QString type = text("type");
    if (type == QLatin1String("ping")) {
        if (m_answerPings) {
            Send(socket, {{"type", "pong"}});
        }
    } else if (type == QLatin1String("login")) {
        const QString account = text("account");
        // A scripted sign-in skips the check, but the socket is still mapped to the account, so
        // SendText, Kick and Drop reach it. take consumes the script, so only one sign-in is
        // scripted; ImChannel::IgnoreNextLogin arms an empty list, which sends nothing back.
        if (m_scripts.contains(account)) {
            m_accountOf.insert(socket, account);
            for (const QString& scripted : m_scripts.take(account)) {
                socket->sendTextMessage(scripted);
            }
            return;
        }
        const int code = m_check(text("app_key"), account, text("token"));
        // A refused sign-in gets only its code; the socket stays unmapped, so it receives no
        // messages.
        if (code != 200) {
            Send(socket, {{"type", "login_result"}, {"code", code}});
            return;
        }
        // One signed-in place per account: the older session goes.
        for (auto it = m_accountOf.begin(); it != m_accountOf.end(); ++it) {
            if (it.value() == account && it.key() != socket) {
                Send(it.key(), {{"type", "kickout"}, {"client_type", 1}, {"reason_code", 1}});
                // The entry is cleared rather than removed, which keeps the iterator valid; a
                // cleared entry matches no account, and OnGone removes it once the socket
                // disconnects.
                it.value().clear();
                it.key()->close();
            }
        }
        // The new socket is mapped only after the loop, and the loop skips it as well, so a socket
        // that signs in again is not kicked.
        m_accountOf.insert(socket, account);
        Send(socket, {{"type", "login_result"}, {"code", 200}});
        // Queued messages are taken, so they go out once, as one batch after the login result.
        const QStringList queued = m_queued.take(account);
        if (!queued.isEmpty()) {
            QJsonArray batch;
            for (const QString& body : queued) {
                batch.append(Message(body));
            }
            Send(socket, {{"type", "msgs"}, {"msgs", batch}});
        }
    } else if (type == QLatin1String("logout")) {
        // Counted before the answer is decided, so LogoutsHeard includes unanswered logouts.
        ++m_logoutsHeard;
        if (m_answerLogouts) {
            // The mapping goes before the close, so the closing socket gets no further messages
            // for the account.
            m_accountOf.remove(socket);
            Send(socket, {{"type", "logout_result"}, {"code", 200}});
            socket->close();
        }
    }
}

void ImServer::OnGone(QWebSocket* socket)
{
    m_accountOf.remove(socket);
    // deleteLater, not delete: this runs from the socket's own disconnected signal.
    socket->deleteLater();
}

void ImServer::SendText(const QString& account, const QString& body, bool queueWhenAbsent)
{
    bool delivered = false;
    // Every mapped socket of the account gets the message, and queuing happens only when none did.
    for (auto it = m_accountOf.cbegin(); it != m_accountOf.cend(); ++it) {
        if (it.value() == account) {
            Send(it.key(), {{"type", "msg"}, {"msg", Message(body)}});
            delivered = true;
        }
    }
    if (!delivered && queueWhenAbsent) {
        m_queued[account].append(body);
    }
}

void ImServer::Kick(const QString& account, int reasonCode)
{
    for (auto it = m_accountOf.begin(); it != m_accountOf.end(); ++it) {
        if (it.value() == account) {
            Send(it.key(), {{"type", "kickout"}, {"client_type", 1}, {"reason_code", reasonCode}});
            // The same steps as the kick in OnFrame, with the caller's reason code in place of 1.
            it.value().clear();
            it.key()->close();
        }
    }
}

void ImServer::Drop(const QString& account)
{
    // The sockets are collected first, because the loop removes entries from the hash it would
    // otherwise be walking.
    const QList<QWebSocket*> sockets = m_accountOf.keys(account);
    for (QWebSocket* socket : sockets) {
        m_accountOf.remove(socket);
        // abort closes without a WebSocket close handshake, unlike Kick's close().
        socket->abort();
    }
}

void ImServer::DropAll()
{
    // Clearing the map and then aborting every child socket also drops connections that never
    // signed in.
    m_accountOf.clear();
    for (QWebSocket* socket : findChildren<QWebSocket*>()) {
        socket->abort();
    }
}

void ImServer::SendRawFrame(const QString& account, const QString& frame)
{
    for (auto it = m_accountOf.cbegin(); it != m_accountOf.cend(); ++it) {
        if (it.value() == account) {
            // The frame goes out unwrapped, exactly as given.
            it.key()->sendTextMessage(frame);
        }
    }
}

void ImServer::ScriptLogin(const QString& account, const QStringList& frames)
{
    // Replaces any script already armed for the account.
    m_scripts.insert(account, frames);
}

int ImServer::LiveSessions(const QString& account) const
{
    int count = 0;
    for (auto it = m_accountOf.cbegin(); it != m_accountOf.cend(); ++it) {
        // Cleared entries of kicked sockets no longer equal the account, so they are not counted.
        count += it.value() == account ? 1 : 0;
    }
    return count;
}
