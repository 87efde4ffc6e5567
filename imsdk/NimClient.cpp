// libnim.so: signs in to the IM service over WebSocket, keeps the link alive, signs in again by
// itself after a drop, and reports everything through the registered C callbacks, on its own thread.
//
// An exam may run on a failing network, so nothing here waits without a limit: a handshake that
// gets no answer is given up and retried, a link that has gone quiet is taken for dead after a few
// ping intervals, and the retries come quickly (growing, with jitter, to a few seconds) and at once
// when the network changes or the client has just reached the service another way.

#include "NimFrame.h"
#include "nim_client.h"
#include "platform/JsonReader.h"
#include "platform/RetryPolicy.h"
#include "platform/SignalStack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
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

// The timings of a session, from the global configuration.
struct Timings
{
    int pingIntervalMs = 2500;
    // Pings in a row without a word from the service before the link counts as dead.
    int silentPings = 4;
    int firstRetryMs = 1000;
    int maxRetryMs = 5000;
    // From opening the link to the sign-in's result.
    int handshakeMs = 10000;
    // How the waits grow while the service stays gone.
    RetryPolicy backOff;
};

// The IM session, living on the library's thread.
class Session final : public QObject
{
public:
    Session(QString server, Timings timings)
        : m_server(std::move(server))
        , m_timings(timings)
        , m_retryMs(timings.firstRetryMs)
    {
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

    // A sign-in that waits for its next try tries now (the network is back, or the client has
    // just reached the service), and the waits start short again.
    void RetryNow()
    {
        if (m_reconnecting && m_state == State::Connecting && Retry()->isActive()) {
            Retry()->stop();
            m_retryMs = m_timings.firstRetryMs;
            Connect();
        }
    }

    void Login(const QString& appKey, const QString& account, const QString& token, const QString& proxy,
               Callback callback)
    {
        CancelPendingLogin();
        // A logout still waiting for the service ends here: the new link replaces the old one.
        SettleLogout();
        // Through the proxy the client chose for the IM address, or directly: never what Qt alone
        // would pick.
        const QUrl proxyAddress(proxy);
        Socket()->setProxy(proxyAddress.host().isEmpty()
                               ? QNetworkProxy(QNetworkProxy::NoProxy)
                               : QNetworkProxy(QNetworkProxy::HttpProxy, proxyAddress.host(),
                                               static_cast<quint16>(proxyAddress.port(8080)),
                                               proxyAddress.userName(QUrl::FullyDecoded),
                                               proxyAddress.password(QUrl::FullyDecoded)));
        m_appKey = appKey;
        m_account = account;
        m_token = token;
        m_loginCallback = callback;
        m_reconnecting = false;
        m_retryMs = m_timings.firstRetryMs;
        Connect();
    }

    void Logout(Callback callback)
    {
        CancelPendingLogin();
        Retry()->stop();
        m_reconnecting = false;
        if (m_state != State::Online) {
            Close(State::Idle);
            Call(callback, {{"err_code", 200}});
            return;
        }
        m_state = State::LoggingOut;
        m_logoutCallback = callback;
        Send({{"type", "logout"}});
        // A service that does not answer does not hold the logout.
        QTimer::singleShot(3000, this, [this] {
            if (m_state == State::LoggingOut) {
                Socket()->abort();
            }
        });
    }

private:
    static constexpr int kCancelled = 1000;
    static constexpr int kNoAnswer = 408;
    // The service's refusal code, for a sign-in that a kick-out ended before its result.
    static constexpr int kKickedDuringLogin = 403;

    enum class State
    {
        Idle,
        Connecting,
        Online,
        LoggingOut,
        Kicked
    };

    // A login still waiting for its result gets one, so its caller is never left waiting.
    void CancelPendingLogin()
    {
        if (m_state == State::Connecting && !m_reconnecting) {
            ReportLogin(kCancelled, 3);
            m_state = State::Idle;
        }
    }

    QWebSocket* Socket()
    {
        if (m_socket == nullptr) {
            m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            connect(m_socket, &QWebSocket::connected, this, [this] {
                Send({{"type", "login"}, {"app_key", m_appKey}, {"account", m_account}, {"token", m_token}});
            });
            connect(m_socket, &QWebSocket::connected, this, [this] { ReportLogin(200, 2); });
            connect(m_socket, &QWebSocket::textMessageReceived, this, &Session::OnFrame);
            connect(m_socket, &QWebSocket::disconnected, this, &Session::OnDisconnected);
        }
        return m_socket;
    }

    QTimer* Retry()
    {
        if (m_retry == nullptr) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            connect(m_retry, &QTimer::timeout, this, &Session::Connect);
        }
        return m_retry;
    }

    QTimer* Ping()
    {
        if (m_ping == nullptr) {
            m_ping = new QTimer(this);
            connect(m_ping, &QTimer::timeout, this, [this] {
                // Pings unanswered in a row: the link is dead even if nobody closed it (a half-open
                // link, a frozen service).
                if (m_awaitingPongs >= m_timings.silentPings) {
                    Socket()->abort();
                    return;
                }
                ++m_awaitingPongs;
                Send({{"type", "ping"}});
            });
        }
        return m_ping;
    }

    // The limit of a handshake: a service that accepts the link but never answers the sign-in, or
    // a connection that never completes.
    QTimer* Handshake()
    {
        if (m_handshake == nullptr) {
            m_handshake = new QTimer(this);
            m_handshake->setSingleShot(true);
            connect(m_handshake, &QTimer::timeout, this, [this] {
                if (m_state != State::Connecting) {
                    return;
                }
                if (m_reconnecting) {
                    m_state = State::Idle;
                    Socket()->abort();
                    m_state = State::Connecting;
                    ScheduleRetry();
                } else {
                    Close(State::Idle, kNoAnswer);
                }
            });
        }
        return m_handshake;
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

    void Connect()
    {
        // An old link goes quietly before the new one is opened.
        m_state = State::Idle;
        Ping()->stop();
        Socket()->abort();
        m_state = State::Connecting;
        if (!m_reconnecting) {
            ReportLogin(200, 1);
        }
        Handshake()->start(m_timings.handshakeMs);
        Socket()->open(QUrl(m_server));
    }

    void Send(const QJsonObject& frame) { Socket()->sendTextMessage(QString::fromUtf8(Json(frame))); }

    // The caller's login callback hears its steps and then one result; after the result it is
    // forgotten, so nothing the service sends later (a repeated or late result) can reach it.
    void ReportLogin(int code, int step)
    {
        if (m_reconnecting) {
            return;
        }
        const Callback callback = step >= 3 ? std::exchange(m_loginCallback, Callback{}) : m_loginCallback;
        Call(callback, LoginResult(code, step, false, false));
    }

    // Ends the link. Whatever still waits for an end gets one, whatever ended the link: a login its
    // final result (loginCode), a logout its end.
    void Close(State next, int loginCode = kCancelled)
    {
        m_state = next;
        Ping()->stop();
        Handshake()->stop();
        if (m_socket != nullptr) {
            m_socket->abort();
        }
        if (m_loginCallback.function != nullptr && !m_reconnecting) {
            ReportLogin(loginCode, 3);
        }
        SettleLogout();
    }

    void SettleLogout()
    {
        const Callback done = std::exchange(m_logoutCallback, Callback{});
        Call(done, {{"err_code", 200}});
    }

    void OnFrame(const QString& text)
    {
        const NimFrame frame = ReadNimFrame(text.toStdString());
        // Whatever the service says shows that the link is alive.
        m_awaitingPongs = 0;
        switch (frame.type) {
        case NimFrame::Type::LoginResult:
            OnLoginResult(frame.code);
            break;
        case NimFrame::Type::Pong:
            break;
        case NimFrame::Type::Message:
        case NimFrame::Type::Messages: {
            const TalkCallback receive =
                Copy(frame.type == NimFrame::Type::Message ? &Registered::receive : &Registered::receiveMany);
            if (receive.function != nullptr) {
                receive.function(frame.payload.c_str(), "", receive.user);
            }
            break;
        }
        case NimFrame::Type::Kickout:
            // A sign-in still waiting for its result is refused by the kick-out.
            Close(State::Kicked, kKickedDuringLogin);
            Call(Copy(&Registered::kickout),
                 {{"client_type", frame.clientType}, {"reason_code", frame.reasonCode}});
            break;
        case NimFrame::Type::LogoutResult:
            if (m_state == State::LoggingOut) {
                FinishLogout();
            }
            break;
        case NimFrame::Type::Unknown:
            break;
        }
    }

    void OnLoginResult(int code)
    {
        // Only a sign-in waiting on the link has a result to hear; any other is a repeat or a stray.
        if (m_state != State::Connecting) {
            return;
        }
        Handshake()->stop();
        const bool relogin = m_reconnecting;
        m_reconnecting = false;
        if (code == 200) {
            m_state = State::Online;
            m_retryMs = m_timings.firstRetryMs;
            m_awaitingPongs = 0;
            Ping()->start(m_timings.pingIntervalMs);
            if (relogin) {
                Call(Copy(&Registered::relogin), LoginResult(200, 3, true, false));
            } else {
                ReportLogin(200, 3);
            }
            return;
        }
        if (relogin) {
            Close(State::Idle);
            Call(Copy(&Registered::relogin), LoginResult(code, 3, true, false));
        } else {
            Close(State::Idle, code);
        }
    }

    void FinishLogout() { Close(State::Idle); }

    void OnDisconnected()
    {
        switch (m_state) {
        case State::LoggingOut:
            FinishLogout();
            break;
        case State::Online:
            Close(State::Connecting);
            Call(Copy(&Registered::disconnect), {{"err_code", 200}});
            ScheduleRetry();
            break;
        case State::Connecting:
            if (m_reconnecting) {
                ScheduleRetry();
            } else {
                Close(State::Idle, kNoAnswer);
            }
            break;
        case State::Idle:
        case State::Kicked:
            break;
        }
    }

    // The next try after a wait that doubles up to the limit, each drawn between half and all of
    // it: the clients of a class that lost the service together do not come back in lock-step.
    // While the service stays gone the waits grow further (RetryPolicy), so that a class of
    // hundreds does not hold back a service that is coming back.
    void ScheduleRetry()
    {
        if (!m_reconnecting) {
            m_goneSince.start();
        }
        m_reconnecting = true;
        Handshake()->stop();
        const int base =
            m_retryMs / 2 + static_cast<int>(QRandomGenerator::global()->bounded(m_retryMs / 2 + 1));
        const auto wait =
            m_timings.backOff.Wait(RetryPolicy::Ms(base), RetryPolicy::Ms(m_goneSince.elapsed()),
                                   QRandomGenerator::global()->generateDouble());
        Retry()->start(static_cast<int>(wait.count()));
        m_retryMs = std::min(m_retryMs * 2, m_timings.maxRetryMs);
    }

    QString m_server;
    Timings m_timings;
    int m_retryMs;
    // Since when the automatic sign-in has been failing.
    QElapsedTimer m_goneSince;
    QString m_appKey;
    QString m_account;
    QString m_token;
    Callback m_loginCallback;
    Callback m_logoutCallback;
    State m_state = State::Idle;
    bool m_reconnecting = false;
    int m_awaitingPongs = 0;
    QWebSocket* m_socket = nullptr;
    QTimer* m_retry = nullptr;
    QTimer* m_ping = nullptr;
    QTimer* m_handshake = nullptr;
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
    Timings timings;
    const auto setting = [&global](const char* name, int fallback, int least) {
        return std::max(JsonReader::IntOf(global, name, fallback), least);
    };
    timings.pingIntervalMs = setting("ping_interval_ms", timings.pingIntervalMs, 10);
    timings.firstRetryMs = setting("relogin_first_delay_ms", timings.firstRetryMs, 10);
    timings.maxRetryMs =
        std::max(setting("relogin_max_delay_ms", timings.maxRetryMs, 10), timings.firstRetryMs);
    timings.handshakeMs = setting("handshake_timeout_ms", timings.handshakeMs, 10);
    timings.backOff.backOffAfter = RetryPolicy::Ms(
        setting("relogin_backoff_after_ms", static_cast<int>(timings.backOff.backOffAfter.count()), 0));
    timings.backOff.longAfter = RetryPolicy::Ms(
        std::max(setting("relogin_long_after_ms", static_cast<int>(timings.backOff.longAfter.count()), 1),
                 static_cast<int>(timings.backOff.backOffAfter.count()) + 1));
    timings.backOff.longWait = RetryPolicy::Ms(
        setting("relogin_long_wait_ms", static_cast<int>(timings.backOff.longWait.count()), 10));
    auto* session = new Session(server, timings);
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
    if (!OnLibraryThread([=](Session* session) { session->Login(key, name, secret, proxy, callback); })) {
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
