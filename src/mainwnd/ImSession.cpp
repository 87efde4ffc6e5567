#include "mainwnd/ImSession.h"

#include "diag/Log.h"
#include "environment/Environment.h"
#include "im/NimTypes.h"
#include "im/SDKInstance.h"
#include "mainwnd/TrayIcon.h"
#include "messages/WindowMessages.h"
#include "platform/JsonReader.h"
#include "service/ServerNotice.h"

#include <json/json.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The kick-out reason of the same account signing in on another machine.
constexpr int kKickedElsewhere = 1;
// The IM service's answer to an automatic sign-in of a session that a later sign-in of the account
// ended: this place is the older one.
constexpr int kSupersededElsewhere = 417;
// Why the signed-in place ended, when the service ended it another way than by a sign-in elsewhere.
constexpr auto kSignInEnded = u"您的登录已结束,请重新登录!";

std::string ImConfiguration()
{
    const EnvironmentSettings& environment = GetEnvironmentSettings();
    Json::Value global(Json::objectValue);
    global["sdk_log_level"] = 5;
    global["preload_attach"] = true;
    global["preload_image_quality"] = -1;
    global["sync_session_ack"] = true;
    global["login_retry_max_times"] = 0;
    global["caching_markread_time"] = 1000;
    global["caching_markread_count"] = 10;
    global["db_encrypt_key"] = "";
    global["preload_image_resize"] = "";
    Json::Value config(Json::objectValue);
    config["app_key"] = environment.imAppKey;
    config["server_address"] = environment.imServer;
    config["global_config"] = global;
    return JsonReader::Compact(config);
}

} // namespace

ImSession::ImSession(Host& host, int outageNoticeMs)
    : m_host(host)
{
    m_outageNotice.setSingleShot(true);
    m_outageNotice.setInterval(outageNoticeMs);
    QObject::connect(&m_outageNotice, &QTimer::timeout, [this] {
        if (m_host.Quitting()) {
            return;
        }
        m_outageShown = true;
        m_host.ShowChannelLost(true);
        TrayIcon::Get().ShowBalloon(QStringLiteral("您已断线"));
    });
}

bool ImSession::StartLibrary()
{
    if (!nim::SDKInstance::Get().Init(std::string(), "Examora", ImConfiguration())) {
        LOG_ERROR << "the IM library did not start; the client runs without the IM channel";
        return false;
    }
    return true;
}

void ImSession::Listen(const WindowHandle& window)
{
    const auto handOver = [window](std::function<void(ImSession&)> run) {
        PostUserMessage<WM_MAIN_IM_EVENT>(window, std::make_unique<ImEvent>(ImEvent{std::move(run)}));
    };
    nim::SDKInstance& im = nim::SDKInstance::Get();
    im.RegAutoReloginCb([handOver](const nim::LoginRes& result) {
        handOver([result](ImSession& session) { session.OnRelogin(result); });
    });
    im.RegKickoutCb([handOver](const nim::KickoutRes& kickout) {
        handOver([kickout](ImSession& session) { session.OnKickout(kickout); });
    });
    im.RegDisconnectCb([handOver] { handOver([](ImSession& session) { session.OnDisconnect(); }); });
    im.RegReceiveCb([handOver](const nim::IMMessage& message) {
        handOver([message](ImSession& session) { session.OnReceive(message); });
    });
    im.RegReceiveMessagesCb([handOver](const std::vector<nim::IMMessage>& messages) {
        handOver([messages](ImSession& session) {
            LOG_VERB << "IM receive Messages: size:[" << messages.size() << "]";
            for (const nim::IMMessage& message : messages) {
                session.OnReceive(message);
            }
        });
    });
}

void ImSession::Logout(LogoutReason reason, std::function<void()> done)
{
    nim::SDKInstance::Get().Logout(static_cast<int>(reason), [done = std::move(done)](int) { done(); });
}

void ImSession::OnRelogin(const nim::LoginRes& result)
{
    m_outageNotice.stop();
    if (std::exchange(m_outageShown, false)) {
        m_host.ShowChannelLost(false);
    }
    if (result.res_code_ == kSupersededElsewhere) {
        // The account signed in elsewhere meanwhile: that place is the one that stays.
        LOG_WARN << "the IM service refused the automatic sign-in: the account signed in elsewhere since";
        End(QString::fromUtf16(kSignInEnded));
        return;
    }
    if (result.res_code_ != 200) {
        // The service came back without this sign-in (a restart that lost its sessions, say): the
        // library has stopped. The student keeps the paper and signs in again over it.
        LOG_WARN << "the IM service refused the automatic sign-in (code " << result.res_code_
                 << "); the sign-in has ended, the page stays";
        if (!m_host.Quitting()) {
            m_host.SessionLost(QString::fromUtf16(kSignInEnded));
        }
        return;
    }
    LOG_VERB << "Nim 恢复通讯.";
    LOG_INFO << "the IM channel is back";
    m_host.ChannelBack();
    if (result.relogin_) {
        TrayIcon::Get().ShowBalloon(QStringLiteral("恢复通讯"));
    }
}

void ImSession::OnKickout(const nim::KickoutRes& kickout)
{
    LOG_VERB << "Nim 被踢.";
    // Every kick-out ends the library's session for good: a client that stayed would sit on the
    // paper, signed in, without the channel.
    End(kickout.kick_reason_ == kKickedElsewhere ? QStringLiteral("您的账号在异地登录,被迫下线!")
                                                 : QString::fromUtf16(kSignInEnded));
}

void ImSession::OnDisconnect()
{
    LOG_VERB << "Nim 您已断线.";
    // Also in a release's log (INFO): when the channel left and came back.
    LOG_INFO << "the IM channel is lost; signing in again";
    if (!m_outageNotice.isActive() && !m_outageShown) {
        m_outageNotice.start();
    }
}

void ImSession::End(const QString& why)
{
    m_outageNotice.stop();
    if (m_host.Quitting()) {
        return;
    }
    m_host.EndSession(why);
}

void ImSession::OnReceive(const nim::IMMessage& message)
{
    const std::optional<ServerNotice> notice = ReadServerNotice(message.content_);
    if (!notice || m_ticket.empty() || notice->ticket != m_ticket || m_host.Quitting()) {
        return;
    }
    End(QString::fromStdString(notice->text));
}
