// libnim.so: signs in to the IM service over WebSocket, keeps the link alive, signs in again by
// itself after a drop, and reports everything through the registered C callbacks, on its own thread.
//
// An exam may run on a failing network, so nothing here waits without a limit: a handshake that
// gets no answer is given up and retried, a link that has gone quiet is taken for dead after a few
// ping intervals, and the retries come quickly (growing, with jitter, to a few seconds) and at once
// when the network changes or the client has just reached the service another way.

#include "NimFrame.h"
#include "NimSession.h"
#include "NimTimings.h"
#include "nim_client.h"
#include "platform/JsonReader.h"
#include "platform/SignalStack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <csignal>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

struct Callback
{
    nim_json_transport_cb_func function = nullptr;
    const void* user = nullptr;
};

struct TalkCallback
{
    nim_talk_receive_cb_func function = nullptr;
    const void* user = nullptr;
};

// The callbacks registered for later events; set from any thread, read on the library's.
struct Registered
{
    std::mutex mutex;
    Callback disconnect;
    Callback kickout;
    Callback relogin;
    TalkCallback receive;
    TalkCallback receiveMany;
};

Registered& Callbacks()
{
    static Registered registered;
    return registered;
}

template <typename T>
T Copy(T Registered::*member)
{
    const std::lock_guard lock(Callbacks().mutex);
    return Callbacks().*member;
}

template <typename T>
void Store(T Registered::*member, T callback)
{
    const std::lock_guard lock(Callbacks().mutex);
    Callbacks().*member = callback;
}

QByteArray Json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void Call(const Callback& callback, const QJsonObject& result)
{
    if (callback.function != nullptr) {
        callback.function(Json(result).constData(), callback.user);
    }
}

QJsonObject LoginResult(int code, int step, bool relogin, bool retrying)
{
    return {{"err_code", code}, {"login_step", step}, {"relogin", relogin}, {"retrying", retrying}};
}

// The IM session on the library's thread: NimSession's rules on a WebSocket, Qt's timers and the
// machine's network events, and the registered callbacks for what it reports.
class Session final : public QObject, private NimSession::Port
{
public:
    Session(QString server, const NimTimings& timings)
        : m_server(std::move(server))
        , m_session(timings, *this)
    {
        for (const auto which : {Timer::Handshake, Timer::Ping, Timer::Retry, Timer::LogoutAnswer}) {
            // Children, so that they move to the library's thread with the session.
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this, which] { m_session.Handle(Event::Fired(which)); });
            m_timers.at(static_cast<std::size_t>(which)) = timer;
        }
        m_clock.start();
        WatchNetwork();
    }

    ~Session() override
    {
        if (m_netlink >= 0) {
            ::close(m_netlink);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void RetryNow() { m_session.Handle(Event::Of(Event::Kind::RetryNow)); }

    void Login(NimSession::Credentials credentials, Callback callback)
    {
        m_session.Handle(Event::Login(std::move(credentials), [callback](int code, int step) {
            Call(callback, LoginResult(code, step, false, false));
        }));
    }

    void Logout(Callback callback)
    {
        m_session.Handle(Event::Logout([callback] { Call(callback, {{"err_code", 200}}); }));
    }

private:
    using Event = NimSession::Event;
    using Timer = NimSession::Timer;

    QTimer& TimerOf(Timer which) { return *m_timers.at(static_cast<std::size_t>(which)); }

    QWebSocket* Socket()
    {
        if (m_socket == nullptr) {
            m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            connect(m_socket, &QWebSocket::connected, this,
                    [this] { m_session.Handle(Event::Of(Event::Kind::Connected)); });
            connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                m_session.Handle(Event::Frame(ReadNimFrame(text.toStdString())));
            });
            connect(m_socket, &QWebSocket::disconnected, this, [this] {
                if (!m_aborting) {
                    m_session.Handle(Event::Of(Event::Kind::Dropped));
                }
            });
        }
        return m_socket;
    }

    // The session's port.
    void Open(const QString& proxy) override
    {
        Abort();
        // Through the proxy the client chose for the IM address, or directly: never what Qt alone
        // would pick.
        const QUrl proxyAddress(proxy);
        Socket()->setProxy(proxyAddress.host().isEmpty()
                               ? QNetworkProxy(QNetworkProxy::NoProxy)
                               : QNetworkProxy(QNetworkProxy::HttpProxy, proxyAddress.host(),
                                               static_cast<quint16>(proxyAddress.port(8080)),
                                               proxyAddress.userName(QUrl::FullyDecoded),
                                               proxyAddress.password(QUrl::FullyDecoded)));
        const QUrl server(m_server);
        if (server.scheme() == u"wss") {
            TrustTheNamedStore();
        }
        Socket()->open(server);
    }

    void Send(const QByteArray& frame) override { Socket()->sendTextMessage(QString::fromUtf8(frame)); }

    // QWebSocket reports its own abort as a disconnection, at once: the session, which asked for
    // it, is not told.
    void Abort() override
    {
        if (m_socket != nullptr) {
            m_aborting = true;
            m_socket->abort();
            m_aborting = false;
        }
    }

    // A wss link trusts the store the environment names (SSL_CERT_FILE, a school's own authority
    // among the system's), as the client's libcurl and FFmpeg do; Qt alone reads only the system's
    // folders. Read once, at the first such link and on this thread, never at the client's start.
    void TrustTheNamedStore()
    {
        if (std::exchange(m_storeRead, true)) {
            return;
        }
        const QString file = qEnvironmentVariable("SSL_CERT_FILE");
        const QList<QSslCertificate> authorities =
            file.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(file);
        if (!authorities.isEmpty()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setCaCertificates(authorities);
            Socket()->setSslConfiguration(configuration);
        }
    }

    void Start(Timer which, int ms) override { TimerOf(which).start(ms); }
    void Stop(Timer which) override { TimerOf(which).stop(); }
    std::int64_t NowMs() override { return m_clock.elapsed(); }
    double Random() override { return QRandomGenerator::global()->generateDouble(); }

    void Disconnected() override { Call(Copy(&Registered::disconnect), {{"err_code", 200}}); }

    void KickedOut(int clientType, int reasonCode) override
    {
        Call(Copy(&Registered::kickout), {{"client_type", clientType}, {"reason_code", reasonCode}});
    }

    void Relogin(int code) override { Call(Copy(&Registered::relogin), LoginResult(code, 3, true, false)); }

    void Received(NimFrame::Type type, const std::string& payload) override
    {
        const TalkCallback receive =
            Copy(type == NimFrame::Type::Message ? &Registered::receive : &Registered::receiveMany);
        if (receive.function != nullptr) {
            receive.function(payload.c_str(), "", receive.user);
        }
    }

    // Link and address changes of the machine's network (netlink), so that a sign-in waiting for
    // its next try goes at once when the network comes back. Without netlink the waits alone do.
    void WatchNetwork()
    {
        m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_netlink < 0) {
            return;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(m_netlink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_netlink);
            m_netlink = -1;
            return;
        }
        auto* notifier = new QSocketNotifier(m_netlink, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            // Only the kernel sends on this socket; what it says is not read, only that it spoke.
            std::array<char, 8192> buffer{};
            while (::recv(m_netlink, buffer.data(), buffer.size(), 0) > 0) { }
            RetryNow();
        });
    }

    QString m_server;
    std::array<QTimer*, 4> m_timers{};
    NimSession m_session;
    QElapsedTimer m_clock;
    QWebSocket* m_socket = nullptr;
    bool m_aborting = false;
    bool m_storeRead = false;
    int m_netlink = -1;
};

// The library's thread and its session; made by the first successful initialisation and kept
// until the process ends.
struct Library
{
    QThread* thread = nullptr;
    QPointer<Session> session;
};

std::mutex g_libraryMutex;
Library* g_library = nullptr;

Session* TheSession()
{
    const std::lock_guard lock(g_libraryMutex);
    return g_library != nullptr ? g_library->session.data() : nullptr;
}

template <typename Work>
bool OnLibraryThread(Work work)
{
    Session* session = TheSession();
    if (session == nullptr) {
        return false;
    }
    return QMetaObject::invokeMethod(
        session, [session, work] { work(session); }, Qt::QueuedConnection);
}

QString Text(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

extern "C" {

bool nim_client_init(const char* /*app_data_dir*/, const char* /*app_install_dir*/,
                     const char* json_extension)
{
    const Json::Value config =
        JsonReader::Parse(json_extension != nullptr ? json_extension : "").value_or(Json::Value());
    const QString server = QString::fromStdString(JsonReader::TextOf(config, "server_address"));
    if (JsonReader::TextOf(config, "app_key").empty() || !QUrl(server).isValid() || server.isEmpty()) {
        return false;
    }
    const Json::Value& global = JsonReader::MemberOf(config, "global_config");
    const std::lock_guard lock(g_libraryMutex);
    if (g_library != nullptr) {
        return true;
    }
    g_library = new Library;
    g_library->thread = new QThread;
    g_library->thread->setObjectName(QStringLiteral("nim"));
    // An alternate signal stack of the thread's own, so that the client's crash handler can report
    // a stack overflow here too.
    QObject::connect(
        g_library->thread, &QThread::started, g_library->thread, [] { thread_local const SignalStack stack; },
        Qt::DirectConnection);
    auto* session = new Session(server, NimTimings::FromConfig(global));
    session->moveToThread(g_library->thread);
    g_library->session = session;
    g_library->thread->start();
    return true;
}

void nim_client_login(const char* app_key, const char* account, const char* token, const char* json_extension,
                      nim_json_transport_cb_func cb, const void* user_data)
{
    const Callback callback{cb, user_data};
    const QString key = Text(app_key);
    const QString name = Text(account);
    const QString secret = Text(token);
    const Json::Value extension =
        JsonReader::Parse(json_extension != nullptr ? json_extension : "").value_or(Json::Value());
    const QString proxy = QString::fromStdString(JsonReader::TextOf(extension, "proxy"));
    if (!OnLibraryThread([=](Session* session) { session->Login({key, name, secret, proxy}, callback); })) {
        Call(callback, LoginResult(1000, 3, false, false));
    }
}

void nim_client_logout(int /*logout_type*/, const char* /*json_extension*/, nim_json_transport_cb_func cb,
                       const void* user_data)
{
    const Callback callback{cb, user_data};
    if (!OnLibraryThread([=](Session* session) { session->Logout(callback); })) {
        Call(callback, {{"err_code", 200}});
    }
}

void nim_client_relogin_now(void)
{
    OnLibraryThread([](Session* session) { session->RetryNow(); });
}

void nim_client_reg_disconnect_cb(const char*, nim_json_transport_cb_func cb, const void* user_data)
{
    Store(&Registered::disconnect, Callback{cb, user_data});
}

void nim_client_reg_kickout_cb(const char*, nim_json_transport_cb_func cb, const void* user_data)
{
    Store(&Registered::kickout, Callback{cb, user_data});
}

void nim_client_reg_auto_relogin_cb(const char*, nim_json_transport_cb_func cb, const void* user_data)
{
    Store(&Registered::relogin, Callback{cb, user_data});
}

void nim_talk_reg_receive_cb(const char*, nim_talk_receive_cb_func cb, const void* user_data)
{
    Store(&Registered::receive, TalkCallback{cb, user_data});
}

void nim_talk_reg_receive_msgs_cb(const char*, nim_talk_receive_cb_func cb, const void* user_data)
{
    Store(&Registered::receiveMany, TalkCallback{cb, user_data});
}

char* nim_tool_get_uuid(void)
{
    return strdup(QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8().constData());
}

void nim_global_free_buf(void* data)
{
    std::free(data);
}

} // extern "C"
