/*
 * Runs the IM library from nim::SDKInstance against an in-process ImServer. One server and one
 * library initialisation serve the whole suite. Each test gets a fresh ImRecorder that starts
 * logins and collects, under its mutex, what the library reports: login steps, messages, batches,
 * kick-outs, disconnects, relogins and logouts. The server's sign-in rule decides each login's
 * code, and its hooks (ScriptLogin, SendRawFrame, Drop, DropAll, SetAnswerPings, SetAnswerLogouts)
 * let tests feed the library repeated, reordered, missing or malformed frames. TearDown logs out
 * after every test, and the final ImResults test feeds texts straight to the parse functions
 * without any connection.
 */
#include "HostileJson.h"
#include "ImRecorder.h"
#include "ImServer.h"
#include "TestSupport.h"
#include "im/SDKInstance.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace std::chrono_literals;
using TestSupport::WaitFor;

namespace {

// The key the server's rule compares against; it goes to the library in its config and to every
// login, and a login with any other key gets 302.
constexpr const char* kAppKey = "5d094867085ce5e3dd0fd76f3bff8e69";

// One service and one library for the whole binary: the library is initialised once per process.
class ImClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Accounts starting with "banned" get 403 whatever their token. Otherwise 200 needs both
        // the right key and the token "good-" + account, and anything else gets 302. For example,
        // "alice" with "stolen" gives 302.
        s_server = new ImServer([](const QString& appKey, const QString& account, const QString& token) {
            if (account.startsWith("banned")) {
                return 403;
            }
            return appKey == kAppKey && token == "good-" + account ? 200 : 302;
        });
        ASSERT_TRUE(s_server->Listen());
        // Short ping and relogin intervals keep the dropped-link and sign-in-again tests within
        // their waits.
        const QJsonObject config{{"app_key", kAppKey},
                                 {"server_address", s_server->Url()},
                                 {"global_config", QJsonObject{{"ping_interval_ms", 200},
                                                               {"relogin_first_delay_ms", 100},
                                                               {"handshake_timeout_ms", 3000}}}};
        ASSERT_TRUE(
            nim::SDKInstance::Get().Init(EXAMORA_APP_DIR "/", "Examora",
                                         QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString()));
    }
    // Only the server is deleted; the library initialised in SetUpTestSuite is left as it is.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Logging out after every test means the next test starts with no live session.
    void TearDown() override { Logout(); }

    bool Login(const std::string& account, const std::string& token)
    {
        return m_seen.StartLogin(kAppKey, account, token);
    }
    [[nodiscard]] int FinalLoginCode() { return m_seen.FinalLoginCode(); }
    // The only check on the recorder's logout is that its result is not -1.
    void Logout() { EXPECT_NE(m_seen.Logout(3), -1); }

    // inline static, so the same server is shared by every test of the suite.
    static inline ImServer* s_server = nullptr;
    ImRecorder m_seen;
};

TEST_F(ImClientTest, LoginReportsItsStepsAndTheServicesVerdict)
{
    struct Case
    {
        const char* account;
        const char* token;
        int code;
    };
    for (const Case& row : {Case{"alice", "good-alice", 200}, Case{"alice", "stolen", 302},
                            Case{"banned-bob", "good-banned-bob", 403}}) {
        SCOPED_TRACE(row.account);
        {
            // Library callbacks append to logins on another thread, hence the lock around the
            // clear.
            const std::lock_guard lock(m_seen.mutex);
            m_seen.logins.clear();
        }
        ASSERT_TRUE(Login(row.account, row.token));
        EXPECT_EQ(FinalLoginCode(), row.code);
        const std::lock_guard lock(m_seen.mutex);
        // Each login gives three reports: steps 1 and 2, then the final result.
        ASSERT_EQ(m_seen.logins.size(), 3U);
        EXPECT_EQ(m_seen.logins[0].login_step_, 1);
        EXPECT_EQ(m_seen.logins[1].login_step_, 2);
    }
    // By the end, none of alice's logins leaves a session open on the server.
    EXPECT_TRUE(WaitFor([&] { return s_server->LiveSessions("alice") == 0; }));
}

TEST_F(ImClientTest, EmptyCredentialsAreRefusedWithoutACall)
{
    // An empty key, account or token each makes Login return false at once, with no callback
    // passed.
    EXPECT_FALSE(nim::SDKInstance::Get().Login("", "alice", "good-alice", {}));
    EXPECT_FALSE(nim::SDKInstance::Get().Login(kAppKey, "", "good-alice", {}));
    EXPECT_FALSE(nim::SDKInstance::Get().Login(kAppKey, "alice", "", {}));
}

TEST_F(ImClientTest, MessagesArriveOneByOneAndQueuedOnesAsABatch)
{
    // Sent before carol signs in, so the server holds both and delivers them together, in order,
    // as one batch.
    s_server->SendText("carol", "queued one");
    s_server->SendText("carol", "queued two");
    ASSERT_TRUE(Login("carol", "good-carol"));
    ASSERT_EQ(FinalLoginCode(), 200);
    ASSERT_TRUE(m_seen.Until([&] { return !m_seen.batches.empty(); }));
    EXPECT_EQ(m_seen.batches.front(), (std::vector<std::string>{"queued one", "queued two"}));
    // The percent-encoded text must arrive exactly as sent, not decoded.
    s_server->SendText("carol", "%7B%22res%22%3A%22uppwd%22%7D");
    ASSERT_TRUE(m_seen.Until([&] { return !m_seen.messages.empty(); }));
    EXPECT_EQ(m_seen.messages.front(), "%7B%22res%22%3A%22uppwd%22%7D");
}

TEST_F(ImClientTest, GarbageFromTheServiceIsIgnored)
{
    ASSERT_TRUE(Login("hana", "good-hana"));
    ASSERT_EQ(FinalLoginCode(), 200);
    // Non-JSON, a non-object, wrongly typed msg and msgs fields, a kick-out without its fields, a
    // numeric type and an empty frame.
    for (const char* frame :
         {"not json at all", "[1,2,3]", R"({"type":"msg","msg":"not an object"})",
          R"({"type":"msgs","msgs":{}})", R"({"type":"kickout"})", R"({"type":42})", ""}) {
        s_server->SendRawFrame("hana", QString::fromUtf8(frame));
    }
    for (const auto& row : HostileJson::Texts()) {
        // Megabyte frames take long enough under the sanitizers to starve this suite's 200 ms pings
        // (the service runs on this thread), which ends the link; the readers get them in the unit
        // tests of JsonReader and the IM results.
        if (row.text.size() > 256 * 1024) {
            continue;
        }
        s_server->SendRawFrame("hana", QString::fromStdString(row.text));
        // The same garbage inside a frame the library acts on.
        s_server->SendRawFrame("hana", QString::fromStdString(R"({"type":"msg","msg":)" + row.text + "}"));
        // Lets the server, which runs on this thread, send its queued frames and answer pings
        // between rounds.
        QCoreApplication::processEvents();
    }
    // A normal message after the garbage shows the link still carries messages.
    s_server->SendText("hana", "still here");
    ASSERT_TRUE(m_seen.Until([&] {
        return std::find(m_seen.messages.begin(), m_seen.messages.end(), "still here") !=
               m_seen.messages.end();
    }));
    const std::lock_guard lock(m_seen.mutex);
    EXPECT_TRUE(m_seen.kickouts.empty());
    // No garbage frame, not even the bare {"type":"kickout"}, counts as a kick-out or a
    // disconnect.
    EXPECT_EQ(m_seen.disconnects, 0);
}

// A service that repeats, reorders or strays in its sign-in answers: the caller hears its steps
// and exactly one result, and later results reach nobody (they once reached a freed callable).
TEST_F(ImClientTest, RepeatedAndReorderedLoginResultsReachTheCallerOnce)
{
    const QString ok = R"({"type":"login_result","code":200})";
    const QString refused = R"({"type":"login_result","code":302})";
    struct Case
    {
        const char* name;
        QStringList frames;
        int code;
    };
    // The first result decides the outcome: repeated 200s give 200, a leading 302 gives 302, and
    // stray logout and pong frames are skipped.
    const Case cases[] = {
        {"repeated", {ok, ok, refused, ok}, 200},
        {"refusal first", {refused, ok}, 302},
        {"strays first", {R"({"type":"logout_result"})", R"({"type":"pong"})", ok, ok}, 200},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The server answers ivan's next sign-in with exactly these frames.
        s_server->ScriptLogin("ivan", row.frames);
        ASSERT_TRUE(Login("ivan", "good-ivan"));
        EXPECT_EQ(FinalLoginCode(), row.code);
        // Late answers, after the result.
        s_server->SendRawFrame("ivan", ok);
        s_server->SendRawFrame("ivan", refused);
        s_server->SendText("ivan", QString("after ") + row.name, false);
        // Only a signed-in session receives the message; after a refusal the test waits 200 ms
        // instead.
        if (row.code == 200) {
            ASSERT_TRUE(m_seen.Until([&] { return !m_seen.messages.empty(); }));
        } else {
            std::this_thread::sleep_for(200ms);
        }
        {
            const std::lock_guard lock(m_seen.mutex);
            // Still three: the late results added no report and started no relogin.
            EXPECT_EQ(m_seen.logins.size(), 3U);
            EXPECT_TRUE(m_seen.relogins.empty());
            m_seen.messages.clear();
        }
        Logout();
    }
}

TEST_F(ImClientTest, ASecondLoginCancelsTheFirstAndEachHearsOneResult)
{
    std::mutex mutex;
    std::vector<int> first;
    std::vector<int> second;
    // Builds a callback that keeps only the codes of step-3 reports, one vector per login.
    const auto recorder = [&](std::vector<int>& finals) {
        return [&](const nim::LoginRes& result) {
            const std::lock_guard lock(mutex);
            if (result.login_step_ == 3) {
                finals.push_back(result.res_code_);
            }
        };
    };
    auto& sdk = nim::SDKInstance::Get();
    ASSERT_TRUE(sdk.Login(kAppKey, "judy", "good-judy", recorder(first)));
    // Started straight after the first, while the first is still under way.
    ASSERT_TRUE(sdk.Login(kAppKey, "judy", "good-judy", recorder(second)));
    ASSERT_TRUE(WaitFor([&] {
        const std::lock_guard lock(mutex);
        return !second.empty();
    }));
    // Gives a late second result for the first login time to arrive before the vectors are
    // compared.
    std::this_thread::sleep_for(200ms);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(first, std::vector<int>{1000});
    EXPECT_EQ(second, std::vector<int>{200});
}

TEST_F(ImClientTest, EveryLoginGetsOneResultAndEveryLogoutOneEndWhateverTheServiceSends)
{
    const QString kick = R"({"type":"kickout","client_type":1,"reason_code":1})";
    auto& sdk = nim::SDKInstance::Get();
    std::atomic<int> ends{0};
    // Counts logout completions; each logout below must add exactly one.
    const auto countEnd = [&](int) { ++ends; };

    // A kick-out before the login's result refuses the login.
    s_server->ScriptLogin("kate", {kick});
    ASSERT_TRUE(Login("kate", "good-kate"));
    EXPECT_EQ(FinalLoginCode(), 403);

    // A kick-out while the exit logout waits for a service that does not answer logouts.
    ASSERT_TRUE(Login("lucy", "good-lucy"));
    ASSERT_EQ(FinalLoginCode(), 200);
    // The server stops answering logouts, so the logout below stays pending.
    s_server->SetAnswerLogouts(false);
    int heard = s_server->LogoutsHeard();
    sdk.Logout(3, countEnd);
    // Waits until the server has heard the logout, so the kick-out arrives while it is pending.
    ASSERT_TRUE(WaitFor([&] { return s_server->LogoutsHeard() > heard; }));
    s_server->SendRawFrame("lucy", kick);
    EXPECT_TRUE(WaitFor([&] { return ends == 1; }, 2s));

    // A new login while a logout waits: the logout ends, the login gets its result.
    ASSERT_TRUE(Login("mona", "good-mona"));
    ASSERT_EQ(FinalLoginCode(), 200);
    heard = s_server->LogoutsHeard();
    sdk.Logout(3, countEnd);
    ASSERT_TRUE(WaitFor([&] { return s_server->LogoutsHeard() > heard; }));
    // A login started while the logout is pending must both get its own result and end that
    // logout.
    ASSERT_TRUE(Login("mona", "good-mona"));
    EXPECT_EQ(FinalLoginCode(), 200);
    EXPECT_TRUE(WaitFor([&] { return ends == 2; }, 2s));

    // Nothing ends twice, also once the library's own limit for a silent logout (3 s) has passed.
    s_server->SetAnswerLogouts(true);
    // 3500 ms covers the library's 3 s limit for a silent logout, so a late second end would show
    // up here.
    EXPECT_FALSE(WaitFor([&] { return ends > 2; }, 3500ms));
    EXPECT_EQ(ends, 2);
    const std::lock_guard lock(m_seen.mutex);
    EXPECT_EQ(std::count_if(m_seen.logins.begin(), m_seen.logins.end(),
                            [](const nim::LoginRes& result) { return result.login_step_ == 3; }),
              1);
}

// The service reads what clients send with the same care: garbage first, then a real sign-in.
TEST_F(ImClientTest, TheServiceSurvivesGarbageFromAClient)
{
    QWebSocket client;
    QStringList answers;
    QObject::connect(&client, &QWebSocket::textMessageReceived,
                     [&](const QString& frame) { answers << frame; });
    client.open(QUrl(s_server->Url()));
    ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // Each hostile text is sent bare and again as the account of a login frame.
    for (const auto& row : HostileJson::Texts()) {
        client.sendTextMessage(QString::fromStdString(row.text));
        client.sendTextMessage(QString::fromStdString(R"({"type":"login","account":)" + row.text + "}"));
    }
    client.sendTextMessage(
        QString(R"({"type":"login","app_key":"%1","account":"kate","token":"good-kate"})").arg(kAppKey));
    // Compared as exact text, so the server must answer in this compact form with keys in this
    // order.
    EXPECT_TRUE(WaitFor([&] { return answers.contains(R"({"code":200,"type":"login_result"})"); }));
}

TEST_F(ImClientTest, ASignInElsewhereKicksThisSessionWithReasonOne)
{
    ASSERT_TRUE(Login("dave", "good-dave"));
    ASSERT_EQ(FinalLoginCode(), 200);
    QWebSocket elsewhere;
    elsewhere.open(QUrl(s_server->Url()));
    ASSERT_TRUE(WaitFor([&] { return elsewhere.state() == QAbstractSocket::ConnectedState; }));
    // A second client signs in as dave while the library's session is live.
    elsewhere.sendTextMessage(
        R"({"type":"login","app_key":"5d1e8a9c3f7b40e2a6c4d0b9e8f71a23","account":"dave","token":"good-dave"})");
    ASSERT_TRUE(m_seen.Until([&] { return !m_seen.kickouts.empty(); }));
    EXPECT_EQ(m_seen.kickouts.front().kick_reason_, 1);
    // One live session remains: the newcomer's, after the library's was kicked.
    EXPECT_TRUE(WaitFor([&] { return s_server->LiveSessions("dave") == 1; }));
    // 300 ms is longer than the 100 ms relogin delay and the 200 ms ping interval, so an automatic
    // sign-in would have shown up by now.
    std::this_thread::sleep_for(300ms);
    const std::lock_guard lock(m_seen.mutex);
    EXPECT_TRUE(m_seen.relogins.empty()) << "a kicked session does not come back by itself";
}

TEST_F(ImClientTest, ADroppedLinkIsReportedAndSignedInAgainByItself)
{
    ASSERT_TRUE(Login("frank", "good-frank"));
    ASSERT_EQ(FinalLoginCode(), 200);
    // Closes every link, including the library's.
    s_server->DropAll();
    ASSERT_TRUE(m_seen.Until([&] { return m_seen.disconnects == 1; }));
    ASSERT_TRUE(m_seen.Until([&] { return !m_seen.relogins.empty(); }));
    EXPECT_EQ(m_seen.relogins.front().res_code_, 200);
    // The relogin report carries the relogin_ flag, unlike a caller's own login.
    EXPECT_TRUE(m_seen.relogins.front().relogin_);
    EXPECT_TRUE(WaitFor([&] { return s_server->LiveSessions("frank") == 1; }));

    // A service that stops answering pings is a dead link too.
    s_server->SetAnswerPings(false);
    EXPECT_TRUE(m_seen.Until([&] { return m_seen.disconnects == 2; }));
    s_server->SetAnswerPings(true);
    EXPECT_TRUE(m_seen.Until([&] { return m_seen.relogins.size() >= 2; }));
}

// A service that takes the link but never answers the sign-in holds nobody: the library gives the
// try up and tries again.
TEST_F(ImClientTest, AnAutomaticSignInWithoutAnAnswerIsGivenUpAndTriedAgain)
{
    ASSERT_TRUE(Login("olga", "good-olga"));
    ASSERT_EQ(FinalLoginCode(), 200);
    // An empty script means olga's next sign-in gets no answer; dropping the link then starts the
    // automatic sign-in that meets it.
    s_server->ScriptLogin("olga", {});
    s_server->Drop("olga");
    ASSERT_TRUE(m_seen.Until([&] { return !m_seen.relogins.empty(); }));
    const std::lock_guard lock(m_seen.mutex);
    EXPECT_EQ(m_seen.relogins.front().res_code_, 200);
    // The abandoned attempt is not counted as another disconnect; only the drop is.
    EXPECT_EQ(m_seen.disconnects, 1);
}

TEST_F(ImClientTest, LogoutEndsTheSession)
{
    ASSERT_TRUE(Login("gina", "good-gina"));
    ASSERT_EQ(FinalLoginCode(), 200);
    ASSERT_TRUE(WaitFor([&] { return s_server->LiveSessions("gina") == 1; }));
    Logout();
    // The recorder keeps the code of each logout; the latest must be 200.
    EXPECT_EQ(m_seen.logouts.back(), 200);
    EXPECT_TRUE(WaitFor([&] { return s_server->LiveSessions("gina") == 0; }));
}

TEST_F(ImClientTest, UtilitiesAndMissingFunctions)
{
    const std::string first = nim::SDKInstance::Get().GetUuid();
    // 36 characters is the length of the hyphenated text form of a UUID; two calls must differ.
    EXPECT_EQ(first.size(), 36U);
    EXPECT_NE(first, nim::SDKInstance::Get().GetUuid());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(nim::SDKInstance::Get().Function("nim_client_fly_to_the_moon"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "function [ nim_client_fly_to_the_moon ] not found \n");
}

TEST(ImResults, BrokenResultsGiveDefaults)
{
    // Every hostile text yields defaults: no 200 login, no kick reason, no sender and no batch.
    for (const auto& row : HostileJson::Texts()) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(nim::ParseLoginRes(row.text.c_str()).res_code_, 200);
        EXPECT_EQ(nim::ParseKickoutRes(row.text.c_str()).kick_reason_, 0);
        EXPECT_EQ(nim::ParseMessage(row.text.c_str()).sender_accid_, "");
        EXPECT_TRUE(nim::ParseMessages(row.text.c_str()).empty());
        (void)nim::ParseLogoutCode(row.text.c_str());
    }
    EXPECT_EQ(nim::ParseLogoutCode("not json"), 200);
    EXPECT_EQ(nim::ParseLogoutCode(R"({"err_code":500})"), 500);
    EXPECT_EQ(nim::ParseLoginRes("{").res_code_, 0);
    // A code given as the string "200" is not read as the number 200.
    EXPECT_EQ(nim::ParseLoginRes(R"({"err_code":"200","login_step":3})").res_code_, 0)
        << "a code that is text is not 200";
    EXPECT_EQ(nim::ParseKickoutRes(R"({"client_type":1,"reason_code":1})").kick_reason_, 1);
    EXPECT_TRUE(nim::ParseMessages(R"({"msg_body":"x"})").empty());
    // A null pointer is accepted and gives a message with empty content.
    EXPECT_EQ(nim::ParseMessage(nullptr).content_, "");
}

} // namespace
