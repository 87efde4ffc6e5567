// What ends the IM session: a notice for this session's ticket, any kick-out and an automatic
// sign-in refused after a sign-in elsewhere, once; what asks for a sign-in over the page: an
// automatic sign-in the service no longer knows; nothing while the client is already on its way
// out; and a lost channel is shown only when it stays lost.
#include "mainwnd/ImSession.h"
#include "TestSupport.h"
#include "im/NimTypes.h"
#include "service/OrvaManager.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingHost final : public ImSession::Host
{
public:
    void EndSession(const QString& why) override { ended << why; }
    void SessionLost(const QString& why) override { asked << why; }
    [[nodiscard]] bool Quitting() const override { return quitting; }
    void ShowChannelLost(bool lost) override { shown.push_back(lost); }
    void ChannelBack() override { ++back; }

    QStringList ended;
    QStringList asked; // sign-ins asked for over the page
    std::vector<bool> shown;
    int back = 0;
    bool quitting = false;
};

nim::LoginRes Relogin(int code)
{
    nim::LoginRes result;
    result.res_code_ = code;
    result.login_step_ = 3;
    result.relogin_ = true;
    return result;
}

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
        int relogin = 0; // the code of an automatic sign-in instead, 0: none
        QStringList lost = {};
    };
    const QString signInEnded = QStringLiteral("您的登录已结束,请重新登录!");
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
        {"another kick-out reason", "TGT-1", false, {}, {1, 2}, {signInEnded}},
        {"a sign-in elsewhere while quitting", "", true, {}, {1, 1}, {}},
        {"a restored channel", "TGT-1", false, {}, {}, {}, 200},
        {"an automatic sign-in the service does not know", "TGT-1", false, {}, {}, {}, 302, {signInEnded}},
        {"an automatic sign-in of a blocked account", "TGT-1", false, {}, {}, {}, 403, {signInEnded}},
        {"an automatic sign-in after a sign-in elsewhere", "TGT-1", false, {}, {}, {signInEnded}, 417},
        {"a refused automatic sign-in while quitting", "TGT-1", true, {}, {}, {}, 302},
        {"an older place's sign-in while quitting", "TGT-1", true, {}, {}, {}, 417},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingHost host;
        host.quitting = test.quitting;
        ImSession session(host);
        session.SetTicket(test.ticket);
        if (test.relogin != 0) {
            session.OnRelogin(Relogin(test.relogin));
        } else if (test.kickout.kick_reason_ != 0) {
            session.OnKickout(test.kickout);
        } else {
            session.OnReceive(test.message);
        }
        EXPECT_EQ(host.ended, test.ended);
        EXPECT_EQ(host.asked, test.lost);
    }
}

TEST(ImSessionTest, OnlyALostChannelThatStaysLostIsShown)
{
    RecordingHost host;
    ImSession session(host, 100);
    // Back before anyone needed to know.
    session.OnDisconnect();
    session.OnRelogin(Relogin(200));
    QTest::qWait(300);
    EXPECT_TRUE(host.shown.empty());

    // Lost for longer: shown once, however often the tries fail, and taken away when it is back.
    session.OnDisconnect();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !host.shown.empty(); }));
    session.OnDisconnect();
    QTest::qWait(300);
    EXPECT_EQ(host.shown, std::vector<bool>{true});
    session.OnRelogin(Relogin(200));
    EXPECT_EQ(host.shown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.ended.isEmpty());
    EXPECT_EQ(host.back, 2) << "each return of the channel is told";
}

} // namespace
