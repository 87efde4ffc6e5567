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
#include <vector>

namespace {

// The kick-out reason of the same account signing in on another machine.
constexpr int kKickedElsewhere = 1;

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

ImSession::ImSession(Host& host)
    : m_host(host)
{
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
    LOG_VERB << "Nim 恢复通讯.";
    if (result.res_code_ == 200 && result.relogin_) {
        TrayIcon::Get().ShowBalloon(QStringLiteral("恢复通讯"));
    }
}

void ImSession::OnKickout(const nim::KickoutRes& kickout)
{
    LOG_VERB << "Nim 被踢.";
    if (kickout.kick_reason_ != kKickedElsewhere || m_host.Quitting()) {
        return;
    }
    m_host.EndSession(QStringLiteral("您的账号在异地登录,被迫下线!"));
}

void ImSession::OnDisconnect()
{
    LOG_VERB << "Nim 您已断线.";
    TrayIcon::Get().ShowBalloon(QStringLiteral("您已断线"));
}

void ImSession::OnReceive(const nim::IMMessage& message)
{
    const std::optional<ServerNotice> notice = ReadServerNotice(message.content_);
    if (!notice || m_ticket.empty() || notice->ticket != m_ticket || m_host.Quitting()) {
        return;
    }
    m_host.EndSession(QString::fromStdString(notice->text));
}
