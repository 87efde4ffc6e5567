// What ends the IM session: a notice for this session's ticket and a sign-in elsewhere, once, and
// nothing while the client is already on its way out.
#include "mainwnd/ImSession.h"
#include "im/NimTypes.h"
#include "service/OrvaManager.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class RecordingHost final : public ImSession::Host
{
public:
    void EndSession(const QString& why) override { ended << why; }
    [[nodiscard]] bool Quitting() const override { return quitting; }

    QStringList ended;
    bool quitting = false;
};

nim::IMMessage Notice(const std::string& json)
{
    return nim::IMMessage{COrvaManager::UrlEncode(json), "", ""};
}

TEST(ImSessionTest, OnlyThisSessionsNoticeOrASignInElsewhereEndsIt)
{
    struct Case
    {
        const char* name;
        std::string ticket; // of the completed sign-in
        bool quitting;
        nim::IMMessage message;
        nim::KickoutRes kickout; // reason 0: none
        QStringList ended;
    };
    const std::string ours = R"({"res":"logout","msg":"已退出","logoutTicket":"TGT-1"})";
    const Case cases[] = {
        {"a notice for this session", "TGT-1", false, Notice(ours), {}, {QStringLiteral("已退出")}},
        {"a notice for another session", "TGT-2", false, Notice(ours), {}, {}},
        {"a notice before any sign-in",
         "",
         false,
         Notice(R"({"res":"logout","msg":"x","logoutTicket":""})"),
         {},
         {}},
        {"not a notice", "TGT-1", false, nim::IMMessage{"a=1&b=2", "", ""}, {}, {}},
        {"a notice while quitting", "TGT-1", true, Notice(ours), {}, {}},
        {"a sign-in elsewhere", "", false, {}, {1, 1}, {QStringLiteral("您的账号在异地登录,被迫下线!")}},
        {"another kick-out reason", "TGT-1", false, {}, {1, 2}, {}},
        {"a sign-in elsewhere while quitting", "", true, {}, {1, 1}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingHost host;
        host.quitting = test.quitting;
        ImSession session(host);
        session.SetTicket(test.ticket);
        if (test.kickout.kick_reason_ != 0) {
            session.OnKickout(test.kickout);
        } else {
            session.OnReceive(test.message);
        }
        EXPECT_EQ(host.ended, test.ended);
    }
}

} // namespace
