/*
 * Drives a local service process through the client's own HTTP transport, signing helpers, reply
 * readers and IM library, checking sign-in, registration, password reset, IM session rules,
 * outages, the admin controls, injected faults, the version check and the question-bank pages.
 * SetUpTestSuite starts one service, one transport and one IM SDK instance that every test shares,
 * and each test's ImRecorder logs out in TearDown. Call turns one asynchronous HttpRequest into a
 * blocking Answer; SignIn, Step and SmsCode build on it and hand the result to ReplyReader. The
 * admin endpoints read codes and tracking records and steer the service with notices, blocks,
 * drops, outages and faults. A few tests start a short-lived service of their own with other
 * options.
 */
#include "ImRecorder.h"
#include "LocalServiceProcess.h"
#include "TestSupport.h"
#include "environment/Environment.h"
#include "im/SDKInstance.h"
#include "service/HttpTransport.h"
#include "service/OrvaManager.h"
#include "service/ReplyReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace std::chrono_literals;
using TestSupport::TempFolder;
using TestSupport::WaitFor;

namespace {

// Aliases for the account the service process provides, used by tests that need an account without
// registering one first.
constexpr const char* kDemoMobile = LocalServiceProcess::kDemoMobile;
constexpr const char* kDemoPassword = LocalServiceProcess::kDemoPassword;

// The outcome of one request as the transport's callback reports it; the late-answer test shows
// status 0 when no HTTP answer arrived in time, and Call itself uses -1 when the callback never
// fired.
struct Answer
{
    bool ok = false;
    int status = 0;
    std::string body;
};

// One request through the client's transport, waited for.
Answer Call(const std::string& address, const std::string& body = {}, bool post = false,
            int timeoutMs = 10000, const std::vector<std::pair<std::string, std::string>>& headers = {})
{
    // The promise is shared with the callback by copy, so it stays alive if the callback fires
    // after Call has stopped waiting at its 30-second limit.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    HttpRequest request(address, body.data(), body.size(),
                        [promise](bool ok, int status, const std::string& reply) {
                            promise->set_value({ok, status, reply});
                        });
    for (const auto& [name, value] : headers) {
        request.AddHeader(name, value);
    }
    // Each request carries its own timeout; the fault test passes 300 ms so that the transport
    // gives up on a reply held back for 1500 ms.
    request.SetTimeout(timeoutMs);
    if (post) {
        request.SetMethodAsPost();
    }
    // Post() sends every request; only SetMethodAsPost above makes it a POST, so GET calls such as
    // admin/sms and the page fetches also go through here.
    request.Post();
    // This wait is longer than the default 10-second transport timeout, so the transport's own
    // failure normally answers first; reaching it means the callback never ran at all.
    if (future.wait_for(30s) != std::future_status::ready) {
        return {false, -1, "no completion"};
    }
    return future.get();
}

// Text that is not a JSON object gives an empty object, so the value() lookups in the tests yield
// empty strings or the given defaults instead of failing.
QJsonObject Json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A registration tracking record as the client builds it: the signed record, Base64, wrapped.
std::string TrackBody(const std::string& action, std::int64_t mobile, bool tamper = false)
{
    // The fields here mirror the query string below one for one, because the signature is taken
    // over that query and not over the JSON.
    QJsonObject record{{"skuCode", 31},
                       {"appType", 999},
                       {"platform", 997},
                       {"channel", "nomal"},
                       {"scene", "other"},
                       {"position", "r_fztkzc_otherregister"},
                       {"action", QString::fromStdString(action)},
                       {"deviceId", "OrvaExamora_0a1b2c3d4e5f"},
                       {"serialNumber", "OrvaExamora_uuid"},
                       {"userId", "-1"},
                       {"idfaOrImei", "-1"},
                       {"debug", false},
                       {"mobile", static_cast<qint64>(mobile)},
                       {"wx", "-1"},
                       {"cplanner", "-1"}};
    // The query repeats each field of the record as name=value, with mobile first; with tamper
    // set, an extra "x" goes into the signed text so the signature no longer matches the record.
    const std::string query =
        "mobile=" + std::to_string(mobile) +
        "&wx=-1&cplanner=-1&skuCode=31&appType=999&platform=997&channel=nomal&scene=other"
        "&position=r_fztkzc_otherregister&action=" +
        action +
        "&deviceId=OrvaExamora_0a1b2c3d4e5f&serialNumber=OrvaExamora_uuid&userId=-1"
        "&idfaOrImei=-1&debug=false";
    // The registration test shows the service answering 400 to a record signed this way with
    // tamper set.
    record["signature"] = QString::fromStdString(COrvaManager::MakeSignature(query + (tamper ? "x" : "")));
    // Compact JSON, then Base64, then wrapped as the only member of {"track": ...}; this wrapped
    // string is both the body of track/v1/register and the params value of the final registration
    // step.
    const QByteArray encoded = QJsonDocument(record).toJson(QJsonDocument::Compact).toBase64();
    return QJsonDocument(QJsonObject{{"track", QString::fromLatin1(encoded)}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// One service process, one transport and one IM library for the whole binary, as in the client.
class LocalServiceTest : public ::testing::Test
{
protected:
    // Runs once for the whole binary; the installer is a script that exits before reaching its
    // 40000 '#' characters, so it only pads the download that the version test compares byte for
    // byte.
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_installer = s_folder->File("ExamoraUpdate.run");
        QByteArray installer = "#!/bin/sh\necho installing Examora\nexit 0\n";
        installer += QByteArray(40000, '#') + "\n";
        s_folder->Write("ExamoraUpdate.run", installer);
        // The update version and file given here are what the version-check test reads back from
        // client/version and client/download.
        s_service = new LocalServiceProcess;
        ASSERT_TRUE(
            s_service->Start(s_folder->File("service.db"), {"--update-version", "9.1.0.0", "--update-file",
                                                            s_installer, "--sms-interval", "30"}))
            << s_service->Output().toStdString();
        // The transport starts only once the service is listening and is shut down in
        // TearDownTestSuite before the service is deleted.
        ASSERT_TRUE(InitHttpTransport());
        // Points the IM library at the service's IM address; the short ping interval and first
        // relogin delay let disconnects and automatic sign-ins show up within the outage tests'
        // waits.
        const QJsonObject config{
            {"app_key", QString::fromStdString(CompiledInEnvironmentSettings().imAppKey)},
            {"server_address", s_service->ImUrl()},
            {"global_config", QJsonObject{{"ping_interval_ms", 300}, {"relogin_first_delay_ms", 100}}}};
        ASSERT_TRUE(
            nim::SDKInstance::Get().Init(EXAMORA_APP_DIR "/", "Examora",
                                         QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString()));
    }
    // Order matters: the transport is shut down first, then the service process, then the folder
    // holding its database and installer.
    static void TearDownTestSuite()
    {
        ShutdownHttpTransport();
        delete s_service;
        delete s_folder;
    }

    // Logging out with type 3 after every test keeps one test's IM session out of the next;
    // BothLogoutTypesEndTheSession checks that type 3 and type 1 both succeed.
    void TearDown() override { m_im.Logout(3); }

    static std::string Url(const std::string& path) { return s_service->BaseUrl() + path; }

    // Signs the mobile, password and source as a parameter list, posts it to pc/pc-lg and lets
    // ReadLoginReply turn the status and body into an outcome, ticket and IM credentials.
    static LoginReply SignIn(const std::string& mobile, const std::string& password)
    {
        const Answer answer =
            Call(Url("pc/pc-lg"), COrvaManager::SignParamList({"m=" + mobile, "p=" + password, "source=tpc"}),
                 true);
        return ReplyReader::ReadLoginReply(answer.status, answer.body);
    }
    // Always a POST; ReadStateReply splits the answer into outcome, state, stateInfo and resInfo.
    static StateReply Step(const std::string& path, const std::string& body)
    {
        const Answer answer = Call(Url(path), body, true);
        return ReplyReader::ReadStateReply(answer.status, answer.body);
    }
    // Reads the newest code the service sent to the number from admin/sms; it is empty when no
    // code exists or the answer is not JSON.
    static std::string SmsCode(const std::string& mobile)
    {
        return Json(Call(Url("admin/sms?mobile=" + mobile)).body).value("code").toString().toStdString();
    }
    // Validates the number and sends a code on the flow ("register" or "reset-pwd"): the ticket.
    static std::string StartFlow(const std::string& flow, const std::string& mobile)
    {
        const StateReply validated =
            Step("pc/" + flow + "/validate-mobile", COrvaManager::SignQueryString("mobile=" + mobile));
        EXPECT_EQ(validated.outcome, ReplyOutcome::Success) << validated.stateInfo.toStdString();
        const StateReply sent = Step("pc/" + flow + "/send-m-code",
                                     COrvaManager::SignQueryString("source=tpc&ticket=" + validated.resInfo));
        EXPECT_EQ(sent.outcome, ReplyOutcome::Success) << sent.stateInfo.toStdString();
        return validated.resInfo;
    }
    // The code must be read after send-m-code and before the save; the params value carries the
    // finishing "rfinish" tracking record that the registration test later finds in admin/tracks.
    static void Register(const std::string& mobile, const std::string& password)
    {
        const std::string ticket = StartFlow("register", mobile);
        const StateReply saved = Step(
            "pc/register/validate-code-save",
            COrvaManager::SignParamList({"smsCode=" + SmsCode(mobile), "pwd=" + password, "ticket=" + ticket,
                                         "params=" + TrackBody("rfinish", std::stoll(mobile))}));
        ASSERT_EQ(saved.outcome, ReplyOutcome::Success) << saved.stateInfo.toStdString();
    }

    // Returns the final login code; 200 is success, and the refusal tests expect 302 and 403 here.
    int ImLogin(const LoginReply& signIn)
    {
        EXPECT_TRUE(m_im.StartLogin(signIn.appKey, signIn.account, signIn.token));
        return m_im.FinalLoginCode();
    }

    // Raw pointers owned by the suite, created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline TempFolder* s_folder = nullptr;
    static inline LocalServiceProcess* s_service = nullptr;
    static inline QString s_installer;
    ImRecorder m_im;
};

// Sign-in, ticket validation, IM login and then refusals each come back with their own status.
TEST_F(LocalServiceTest, SignInGivesATicketTheUserIdAndAWorkingImLogin)
{
    const LoginReply signIn = SignIn(kDemoMobile, kDemoPassword);
    ASSERT_EQ(signIn.outcome, ReplyOutcome::Success);
    EXPECT_EQ(signIn.appKey, CompiledInEnvironmentSettings().imAppKey);
    EXPECT_FALSE(signIn.ticket.empty());
    EXPECT_FALSE(signIn.token.empty());

    // The ticket is checked by passing it as d_t to uc/validate-user, which answers with the
    // user's configuration, including a positive id.
    const Answer config = Call(Url("uc/validate-user?d_t=" + signIn.ticket));
    const UserConfigReply user = ReplyReader::ReadUserConfigReply(config.status, config.body);
    ASSERT_EQ(user.outcome, ReplyOutcome::Success);
    EXPECT_GT(user.id, 0);
    EXPECT_EQ(ImLogin(signIn), 200);

    // Refusals carry the codes the client's message table knows.
    struct Case
    {
        std::string mobile, password;
        int status;
    };
    // The rows cover a wrong password, an unknown number and an empty password, each with the HTTP
    // status the refusal carries.
    for (const Case& row : {Case{kDemoMobile, "wrong-password", 401}, Case{"13999999999", "whatever1", 301},
                            Case{kDemoMobile, "", 400}}) {
        SCOPED_TRACE(row.mobile + "/" + row.password);
        const LoginReply refused = SignIn(row.mobile, row.password);
        EXPECT_EQ(refused.outcome, ReplyOutcome::Refused);
        EXPECT_EQ(refused.status, row.status);
    }
    // A ticket the service never issued gets 401, and the body still carries a message to show.
    const Answer stale = Call(Url("uc/validate-user?d_t=TGT-not-a-ticket"));
    EXPECT_EQ(stale.status, 401);
    EXPECT_FALSE(Json(stale.body).value("message").toString().isEmpty());
}

// Registration runs validate-mobile, send-m-code and validate-code-save in order on one ticket,
// after the refusals each step can give.
TEST_F(LocalServiceTest, RegistrationTakesThreeStepsAndStoresItsTrackingRecords)
{
    const std::string mobile = "13700000001";
    struct Case
    {
        std::string mobile;
        int state;
    };
    // Rows: a ten-digit number, an eleven-digit number that starts with 2, and the number already
    // taken by the demo account.
    for (const Case& row : {Case{"1370000000", 201}, Case{"23700000001", 201}, Case{kDemoMobile, 305}}) {
        SCOPED_TRACE(row.mobile);
        EXPECT_EQ(
            Step("pc/register/validate-mobile", COrvaManager::SignQueryString("mobile=" + row.mobile)).state,
            row.state);
    }
    // A ticket the service did not issue is refused at the code step with 400.
    EXPECT_EQ(
        Step("pc/register/send-m-code", COrvaManager::SignQueryString("source=tpc&ticket=FLOW-forged")).state,
        400);

    const std::string ticket = StartFlow("register", mobile);
    const std::string code = SmsCode(mobile);
    // The code is six characters long and the service also prints it to its output, which the
    // WaitFor checks.
    ASSERT_EQ(code.size(), 6U);
    EXPECT_TRUE(WaitFor([&] { return s_service->Output().contains(QString::fromStdString(code)); }));
    // A second send-m-code on the same ticket right after the first is refused with 416.
    EXPECT_EQ(
        Step("pc/register/send-m-code", COrvaManager::SignQueryString("source=tpc&ticket=" + ticket)).state,
        416);

    const auto save = [&](const std::string& smsCode, const std::string& password) {
        return Step("pc/register/validate-code-save",
                    COrvaManager::SignParamList({"smsCode=" + smsCode, "pwd=" + password, "ticket=" + ticket,
                                                 "params=" + TrackBody("rfinish", std::stoll(mobile))}));
    };
    // Picks a six-digit code sure to differ from the real one: "000000", or "111111" if the real
    // code happens to be "000000".
    const std::string wrongCode = code == "000000" ? "111111" : "000000";
    // A wrong code (209) and a password with a space (400) are refused without ending the flow, so
    // the third save with the same ticket still succeeds.
    EXPECT_EQ(save(wrongCode, "secret123").state, 209);
    EXPECT_EQ(save(code, "bad pass").state, 400);
    const StateReply saved = save(code, "secret123");
    ASSERT_EQ(saved.outcome, ReplyOutcome::Success) << saved.stateInfo.toStdString();
    // Once the account exists the ticket is spent, so an identical save is refused.
    EXPECT_EQ(save(code, "secret123").state, 400) << "a flow ends with its account";
    EXPECT_EQ(SignIn(mobile, "secret123").outcome, ReplyOutcome::Success);

    // The window's opening record, and the finishing one that rode along with the last step.
    const Answer tracked = Call(Url("track/v1/register"), TrackBody("register", -1), true, 10000,
                                {{"Content-Type", "application/json"}, {"charset", "utf-8"}});
    // The tracking endpoint answers HTTP 200 with code 0 in its JSON body when it takes the
    // record.
    EXPECT_EQ(tracked.status, 200);
    EXPECT_EQ(Json(tracked.body).value("code").toInt(-1), 0);
    // Fetches the stored records for one action as a JSON array; last() is the newest, so records
    // left by earlier tests do not disturb the checks.
    const auto records = [](const std::string& action) {
        return QJsonDocument::fromJson(
                   QByteArray::fromStdString(Call(Url("admin/tracks?action=" + action)).body))
            .array();
    };
    ASSERT_FALSE(records("register").isEmpty());
    EXPECT_EQ(records("register").last().toObject().value("mobile").toInteger(), -1);
    ASSERT_FALSE(records("rfinish").isEmpty());
    EXPECT_EQ(records("rfinish").last().toObject().value("mobile").toInteger(), std::stoll(mobile));

    // Three bodies the endpoint refuses with 400 and a msg: a record with a broken signature, a
    // track value that is not Base64, and a body that is not JSON.
    for (const std::string& bad :
         {TrackBody("register", -1, true), std::string(R"({"track":"%%%"})"), std::string("not json")}) {
        SCOPED_TRACE(bad);
        const Answer refused = Call(Url("track/v1/register"), bad, true);
        EXPECT_EQ(refused.status, 400);
        EXPECT_FALSE(Json(refused.body).value("msg").toString().isEmpty());
    }
}

// Resetting the password ends the old ticket and sends the live IM session a notice naming it.
TEST_F(LocalServiceTest, PasswordResetEndsTheOldSessionsAndTellsTheLiveOne)
{
    const std::string mobile = "13700000002";
    Register(mobile, "before123");
    const LoginReply signIn = SignIn(mobile, "before123");
    ASSERT_EQ(signIn.outcome, ReplyOutcome::Success);
    ASSERT_EQ(ImLogin(signIn), 200);

    // The reset flow refuses a number with no account, with state 402.
    EXPECT_EQ(Step("pc/reset-pwd/validate-mobile", COrvaManager::SignQueryString("mobile=13799999999")).state,
              402);
    const std::string ticket = StartFlow("reset-pwd", mobile);
    // Each save reads the current code afresh, and the ticket from StartFlow stays valid after a
    // refused save.
    const auto save = [&](const std::string& password, const std::string& again) {
        return Step("pc/reset-pwd/save-m-pwd",
                    COrvaManager::SignParamList({"smsCode=" + SmsCode(mobile), "pwd=" + password,
                                                 "repwd=" + again, "ticket=" + ticket}));
    };
    // Password and repeated password differ only in case, and the service refuses that with 400.
    EXPECT_EQ(save("after123", "After123").state, 400);
    const StateReply saved = save("after123", "after123");
    ASSERT_EQ(saved.outcome, ReplyOutcome::Success) << saved.stateInfo.toStdString();

    // Waits until the recorder has logged at least one IM message; its lists are filled on the
    // library's side, so reads happen under the recorder's mutex.
    ASSERT_TRUE(m_im.Until([&] { return !m_im.messages.empty(); }));
    {
        const std::lock_guard lock(m_im.mutex);
        // The message is URL-encoded JSON, and its msg field is URL-encoded once more, hence the
        // second UrlDecode.
        const QJsonObject decoded = Json(COrvaManager::UrlDecode(m_im.messages.front()));
        EXPECT_EQ(decoded.value("res").toString(), "uppwd");
        EXPECT_EQ(decoded.value("logoutTicket").toString().toStdString(), signIn.ticket);
        EXPECT_FALSE(COrvaManager::UrlDecode(decoded.value("msg").toString().toStdString()).empty());
    }
    // After the reset the old password gets 401 and the ticket of the earlier sign-in no longer
    // validates.
    EXPECT_EQ(SignIn(mobile, "before123").status, 401);
    EXPECT_EQ(SignIn(mobile, "after123").outcome, ReplyOutcome::Success);
    EXPECT_EQ(Call(Url("uc/validate-user?d_t=" + signIn.ticket)).status, 401);
}

TEST_F(LocalServiceTest, ExpiredCodesAreRefused)
{
    // A separate service with a code lifetime of 0 and its own database; it cannot use StartFlow
    // or Step, which are tied to the shared service's address.
    LocalServiceProcess quick;
    TempFolder folder;
    ASSERT_TRUE(quick.Start(folder.File("quick.db"), {"--sms-lifetime", "0"}))
        << quick.Output().toStdString();
    const std::string base = quick.BaseUrl();
    const std::string mobile = "13700000003";
    const auto step = [&](const std::string& path, const std::string& body) {
        const Answer answer = Call(base + path, body, true);
        return ReplyReader::ReadStateReply(answer.status, answer.body);
    };
    const std::string ticket =
        step("pc/register/validate-mobile", COrvaManager::SignQueryString("mobile=" + mobile)).resInfo;
    // A successful send here answers state 0, and validate-code-save then sees the code already
    // expired and answers 207.
    ASSERT_EQ(
        step("pc/register/send-m-code", COrvaManager::SignQueryString("source=tpc&ticket=" + ticket)).state,
        0);
    const std::string code =
        Json(Call(base + "admin/sms?mobile=" + mobile).body).value("code").toString().toStdString();
    EXPECT_EQ(step("pc/register/validate-code-save",
                   COrvaManager::SignParamList({"smsCode=" + code, "pwd=secret123", "ticket=" + ticket}))
                  .state,
              207);
}

// Checks forged IM tokens, blocked accounts, queued notices, live notices, dropped links and a
// sign-in from a second place.
TEST_F(LocalServiceTest, ImSessionsFollowTheServiceRules)
{
    const std::string mobile = "13700000004";
    Register(mobile, "imuser123");
    const LoginReply signIn = SignIn(mobile, "imuser123");
    ASSERT_EQ(signIn.outcome, ReplyOutcome::Success);

    // Same account and app key with a made-up token: the IM login is refused with 302.
    LoginReply forged = signIn;
    forged.token = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(ImLogin(forged), 302);
    // A blocked account gets 403 on IM login; unblocking before the next step matters, or the
    // batch login below would fail too.
    ASSERT_EQ(Call(Url("admin/block"), "mobile=" + mobile + "&blocked=1", true).status, 200);
    EXPECT_EQ(ImLogin(signIn), 403);
    ASSERT_EQ(Call(Url("admin/block"), "mobile=" + mobile + "&blocked=0", true).status, 200);

    // Notices queued while the account is away arrive as one batch, in order.
    for (const char* text : {"one", "two", "three"}) {
        // Notices posted while no session exists are queued by the service.
        ASSERT_EQ(Call(Url("admin/notice"), "mobile=" + mobile + "&body=" + text, true).status, 200);
    }
    ASSERT_EQ(ImLogin(signIn), 200);
    ASSERT_TRUE(m_im.Until([&] { return !m_im.batches.empty(); }));
    // The three queued notices arrive as one batch, in the order they were posted.
    EXPECT_EQ(m_im.batches.front(), (std::vector<std::string>{"one", "two", "three"}));

    // A notice to a live session names the session's ticket.
    ASSERT_EQ(Call(Url("admin/notice"), "mobile=" + mobile + "&res=logout&msg=bye", true).status, 200);
    // A live session gets the notice as one message whose logoutTicket is the ticket of its
    // sign-in.
    ASSERT_TRUE(m_im.Until([&] { return !m_im.messages.empty(); }));
    {
        const std::lock_guard lock(m_im.mutex);
        const QJsonObject notice = Json(COrvaManager::UrlDecode(m_im.messages.front()));
        EXPECT_EQ(notice.value("res").toString(), "logout");
        EXPECT_EQ(notice.value("logoutTicket").toString().toStdString(), signIn.ticket);
    }

    // A dropped link is reported and signed in again by the library.
    ASSERT_EQ(Call(Url("admin/drop"), "mobile=" + mobile, true).status, 200);
    // admin/drop cuts the link; the library reports the disconnect and signs in again on its own,
    // answering 200.
    ASSERT_TRUE(m_im.Until([&] { return m_im.disconnects >= 1 && !m_im.relogins.empty(); }));
    EXPECT_EQ(m_im.relogins.front().res_code_, 200);

    // A sign-in elsewhere kicks this session with reason 1.
    const LoginReply elsewhere = SignIn(mobile, "imuser123");
    // SignInElsewhere opens a second IM connection with the new sign-in's credentials and gives it
    // back as a socket, or nullptr on failure; this session is then kicked with reason 1.
    const auto other = s_service->SignInElsewhere(elsewhere);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(m_im.Until([&] { return !m_im.kickouts.empty(); }));
    EXPECT_EQ(m_im.kickouts.front().kick_reason_, 1);
}

// An outage of the IM port ends in an automatic sign-in; one after which the service no longer
// knows the session ends in a refused one, after which the library stays off.
TEST_F(LocalServiceTest, AnImOutageEndsInAnAutomaticSignInOrItsRefusal)
{
    // Two outages on the same session: a general one the service remembers the session through,
    // then one that also makes it forget this mobile's session.
    const std::string mobile = "13700000014";
    Register(mobile, "outage123");
    ASSERT_EQ(ImLogin(SignIn(mobile, "outage123")), 200);
    // A 1500 ms outage of the IM port: one disconnect, then an automatic sign-in that succeeds.
    ASSERT_EQ(Call(Url("admin/im-outage"), "ms=1500", true).status, 200);
    ASSERT_TRUE(m_im.Until([&] { return m_im.disconnects == 1 && !m_im.relogins.empty(); }));
    EXPECT_EQ(m_im.relogins.front().res_code_, 200);

    // With mobile given, the service no longer knows the session, so the second automatic sign-in
    // is refused with 302.
    ASSERT_EQ(Call(Url("admin/im-outage"), "ms=500&mobile=" + mobile, true).status, 200);
    ASSERT_TRUE(m_im.Until([&] { return m_im.relogins.size() == 2; }));
    EXPECT_EQ(m_im.relogins.back().res_code_, 302);
    // A WaitFor whose condition is never true serves as a fixed 1500 ms pause, long enough for any
    // retry to show.
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    // The lock is held to the end of the test, covering both reads of the recorder and the
    // requests after them.
    const std::lock_guard lock(m_im.mutex);
    EXPECT_EQ(m_im.relogins.size(), 2U) << "a refused sign-in is not tried again";
    EXPECT_EQ(m_im.disconnects, 2);

    // Refused outage requests: no arguments, a negative length, one above 600000, a non-number,
    // and a number with no account.
    for (const char* bad : {"", "ms=-1", "ms=600001", "ms=x", "ms=10&mobile=13799999999"}) {
        EXPECT_EQ(Call(Url("admin/im-outage"), bad, true).status, 400) << bad;
    }
}

// One place per account, the newest: a place that was away while the account signed in elsewhere
// comes back to a refused automatic sign-in (417, not the 302 of a session the service lost), and
// the newer place is never signed out by it.
TEST_F(LocalServiceTest, ANewSignInEndsTheOlderPlacesWhichCannotComeBack)
{
    // The older place loses its link in an outage, the newer place signs in meanwhile, and the
    // older place's automatic sign-in must fail.
    const std::string mobile = "13700000024";
    Register(mobile, "places123");
    const LoginReply older = SignIn(mobile, "places123");
    ASSERT_EQ(ImLogin(older), 200);
    // Only the disconnect is awaited here, so the newer sign-in happens while the older place is
    // still away.
    ASSERT_EQ(Call(Url("admin/im-outage"), "ms=1500", true).status, 200);
    ASSERT_TRUE(m_im.Until([&] { return m_im.disconnects == 1; }));

    // The newer place signs in while the older one is away; the older one comes back to a refusal.
    const LoginReply newer = SignIn(mobile, "places123");
    ASSERT_EQ(newer.outcome, ReplyOutcome::Success);
    // The newer sign-in ends the older ticket at once.
    EXPECT_EQ(Call(Url("uc/validate-user?d_t=" + older.ticket)).status, 401) << "the older ticket ended";
    ASSERT_TRUE(m_im.Until([&] { return !m_im.relogins.empty(); }));
    // The older place's automatic sign-in is refused with 417.
    EXPECT_EQ(m_im.relogins.front().res_code_, 417);

    // The newer place's channel, and nothing from the older one comes after it.
    const auto other = s_service->SignInElsewhere(newer);
    ASSERT_NE(other, nullptr);
    QStringList frames;
    // Records every frame the newer place's socket receives during the 1500 ms pause, so that a
    // kick sent to it would show.
    QObject::connect(other.get(), &QWebSocket::textMessageReceived,
                     [&](const QString& frame) { frames << frame; });
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));
    // The newer place stays connected and none of its frames mentions a kick.
    EXPECT_EQ(other->state(), QAbstractSocket::ConnectedState);
    for (const QString& frame : frames) {
        EXPECT_FALSE(frame.contains("kick")) << frame.toStdString();
    }
    const std::lock_guard lock(m_im.mutex);
    EXPECT_EQ(m_im.relogins.size(), 1U) << "a refused sign-in is not tried again";
}

// SIGTERM ends the service at once, even while a delayed answer is pending, and frees its ports.
TEST_F(LocalServiceTest, TheServiceEndsPromptlyAndFreesItsPorts)
{
    // Uses its own service so that stopping it leaves the shared one running.
    TempFolder folder;
    LocalServiceProcess service;
    ASSERT_TRUE(service.Start(folder.File("stop.db"))) << service.Output().toStdString();
    const QUrl http(QString::fromStdString(service.BaseUrl()));
    const QUrl im(service.ImUrl());
    // Arms a 120-second delay on /health so a request can be held inside the service while it is
    // told to stop.
    ASSERT_EQ(Call(service.BaseUrl() + "admin/fault", "path=/health&delay_ms=120000", true).status, 200);
    // A raw socket sends the held request, so no transport call is left waiting on it.
    QTcpSocket pending;
    pending.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(http.port()));
    ASSERT_TRUE(pending.waitForConnected(5000));
    pending.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(pending.waitForBytesWritten(5000));
    // Time for the request to reach its delay (were it slower, the stop would only be easier).
    WaitFor([] { return false; }, std::chrono::milliseconds(500));
    // Stop reports whether the process ended promptly after SIGTERM while the request was held.
    EXPECT_TRUE(service.Stop()) << "SIGTERM waited for the delayed answer";

    // A new service binding the same HTTP and IM ports and database shows the first one released
    // them.
    LocalServiceProcess again;
    EXPECT_TRUE(again.Start(folder.File("stop.db"), {"--http-port", QString::number(http.port()), "--im-port",
                                                     QString::number(im.port())}))
        << again.Output().toStdString();
}

TEST_F(LocalServiceTest, BothLogoutTypesEndTheSession)
{
    const LoginReply signIn = SignIn(kDemoMobile, kDemoPassword);
    // Each pass signs in to IM and logs out with one type; each must answer 200.
    for (const int type : {1, 3}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(ImLogin(signIn), 200);
        EXPECT_EQ(m_im.Logout(type), 200);
    }
}

TEST_F(LocalServiceTest, TheAdminControlsAnswerNoOtherHostAndNoForeignPage)
{
    // "127.0.0.1:<port>", as the base address names it.
    const std::string& base = s_service->BaseUrl();
    const std::string own = base.substr(7, base.size() - 8);
    const std::string notice = "mobile=" + std::string(kDemoMobile) + "&body=probe";
    struct Case
    {
        const char* what;
        std::string path;
        bool post;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    // Admin requests under a foreign Host, or with a foreign, "null" or other-port Origin, get
    // 403; requests with no Origin, the admin page's own origin, or localhost on the same port are
    // served, and health answers under any Host.
    for (const Case& row : {
             Case{"a rebinding page's host", "admin/sms?mobile=1", false, {{"Host", "evil.example:80"}}, 403},
             Case{"the admin page under a foreign host", "admin", false, {{"Host", "evil.example"}}, 403},
             Case{"a foreign page's no-cors post",
                  "admin/notice",
                  true,
                  {{"Origin", "http://evil.example"}},
                  403},
             Case{"a sandboxed page's post", "admin/fault", true, {{"Origin", "null"}}, 403},
             Case{"a post from another port", "admin/notice", true, {{"Origin", "http://127.0.0.1:1"}}, 403},
             Case{"curl", "admin/notice", true, {}, 200},
             Case{"the admin page's own post", "admin/notice", true, {{"Origin", "http://" + own}}, 200},
             Case{
                 "localhost", "admin/notice", true, {{"Host", "localhost" + own.substr(own.find(':'))}}, 200},
             Case{"a page may still read the exam site", "health", false, {{"Host", "evil.example"}}, 200},
         }) {
        // Posts to admin/fault would arm a 500 on sign-in, while other posts send a harmless
        // notice to the demo account.
        const bool fault = row.path == "admin/fault";
        const Answer answer =
            Call(Url(row.path), row.post ? (fault ? "path=/pc/pc-lg&status=500" : notice) : "", row.post,
                 10000, row.headers);
        EXPECT_EQ(answer.status, row.status) << row.what;
    }
    // The refused fault was never armed.
    EXPECT_EQ(SignIn(kDemoMobile, kDemoPassword).outcome, ReplyOutcome::Success);
}

TEST_F(LocalServiceTest, FaultsAndBadRequestsGetClearAnswersAndTheServiceGoesOn)
{
    // The ASSERT inside the lambda only leaves the lambda, so a failed arm is recorded but the
    // test goes on.
    const auto arm = [](const std::string& query) {
        ASSERT_EQ(Call(Url("admin/fault"), query, true).status, 200) << query;
    };
    const std::string login = COrvaManager::SignParamList({"m=13800000000", "p=examora123", "source=tpc"});

    // A reply held back 1500 ms against a 300 ms timeout arrives as a failure with status 0.
    arm("path=/pc/pc-lg&delay_ms=1500");
    const Answer late = Call(Url("pc/pc-lg"), login, true, 300);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.status, 0) << "no answer came in time";

    // A 503 with a body is still read as TransportFailure, not as a refusal.
    arm("path=/pc/pc-lg&status=503");
    const Answer unavailable = Call(Url("pc/pc-lg"), login, true);
    EXPECT_EQ(unavailable.status, 503);
    EXPECT_FALSE(unavailable.body.empty());
    EXPECT_EQ(ReplyReader::ReadLoginReply(unavailable.status, unavailable.body).outcome,
              ReplyOutcome::TransportFailure);

    // A 200 whose body is malformed is read as ParseFailure.
    arm("path=/pc/pc-lg&body=malformed");
    EXPECT_EQ(ReplyReader::ReadLoginReply(200, Call(Url("pc/pc-lg"), login, true).body).outcome,
              ReplyOutcome::ParseFailure);
    // count=2 makes the fault answer twice with an empty 200 body; the sign-in after that shows
    // every armed fault was used up.
    arm("path=/pc/pc-lg&body=empty&count=2");
    for (int i = 0; i < 2; ++i) {
        const Answer empty = Call(Url("pc/pc-lg"), login, true);
        EXPECT_EQ(empty.status, 200);
        EXPECT_TRUE(empty.body.empty());
    }
    EXPECT_EQ(SignIn(kDemoMobile, kDemoPassword).outcome, ReplyOutcome::Success) << "faults are used up";
    // A status that is not a number is refused and arms nothing.
    EXPECT_EQ(Call(Url("admin/fault"), "path=/pc/pc-lg&status=abc", true).status, 400);

    // Requests the service refuses, each with a body that says why.
    struct Case
    {
        const char* what;
        std::string path;
        std::string body;
        int status;
    };
    // Swaps the password inside the signed body, so the signature no longer matches and the
    // service refuses it with 403.
    std::string tampered = login;
    tampered.replace(tampered.find("examora123"), 10, "examora124");
    // Each refusal carries a JSON body; the oversized row sends 100 KiB and is refused with 413.
    for (const Case& row : {Case{"unknown path", "pc/nothing-here", "", 404},
                            Case{"unsigned", "pc/pc-lg", "m=13800000000&p=examora123&source=tpc", 403},
                            Case{"tampered", "pc/pc-lg", tampered, 403},
                            Case{"unsigned step", "pc/register/validate-mobile", "mobile=13700000009", 403},
                            Case{"oversized", "pc/pc-lg", std::string(100 * 1024, 'a'), 413}}) {
        SCOPED_TRACE(row.what);
        const Answer refused = Call(Url(row.path), row.body, true);
        EXPECT_EQ(refused.status, row.status);
        EXPECT_FALSE(Json(refused.body).isEmpty()) << refused.body;
    }

    // Garbage on the socket, and a client that goes away mid-request.
    QTcpSocket garbage;
    // Sends bytes that are not HTTP, then a POST announcing 1000 body bytes but sending three, and
    // aborts; health must still answer "ok" afterwards.
    garbage.connectToHost("127.0.0.1",
                          static_cast<quint16>(QUrl(QString::fromStdString(s_service->BaseUrl())).port()));
    ASSERT_TRUE(garbage.waitForConnected(5000));
    const char notHttp[] = "\x16\x03\x01 not http at all\r\n\r\n";
    garbage.write(notHttp, sizeof notHttp - 1);
    garbage.write("POST /pc/pc-lg HTTP/1.1\r\nContent-Length: 1000\r\n\r\nm=1");
    garbage.flush();
    garbage.waitForReadyRead(2000);
    garbage.abort();
    EXPECT_EQ(Call(Url("health")).body, "ok");
}

TEST_F(LocalServiceTest, TransportFailuresArriveAsFailures)
{
    // Listening and closing at once yields a local port with nothing listening, so the connection
    // is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const Answer refused = Call("http://127.0.0.1:" + std::to_string(port) + "/pc/pc-lg", "m=1", true);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.status, 200);
}

TEST_F(LocalServiceTest, VersionCheckPointsAtAnInstallerThatDownloadsWithItsLength)
{
    // Sent with the headers the client uses, "Methord" spelled as it stands; the answer is the
    // version and the download address joined by '#'.
    const Answer version = Call(
        Url("client/version"), {}, false, 10000,
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Methord", "get"}, {"charset", "utf-8"}});
    ASSERT_EQ(version.status, 200);
    const std::size_t hash = version.body.find('#');
    ASSERT_NE(hash, std::string::npos);
    EXPECT_EQ(version.body.substr(0, hash), "9.1.0.0");
    const std::string download = version.body.substr(hash + 1);
    EXPECT_TRUE(download.ends_with("/client/download/ExamoraUpdate.run")) << download;

    QFile installer(s_installer);
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    const QByteArray expected = installer.readAll();
    std::string received;
    // The download goes through curl directly so its announced Content-Length can be compared with
    // the installer's size.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, download.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // The unary plus turns the capture-free lambda into a plain function pointer, which curl's C
    // interface needs.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* target) {
            static_cast<std::string*>(target)->append(data, size * count);
            return size * count;
        });
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_off_t length = -1;
    // length stays -1 when the answer announced no length, which then fails the comparison below.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(curl);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(QByteArray::fromStdString(received), expected);
}

TEST_F(LocalServiceTest, QuestionBankPagesUseTheBridgeAndStandAlone)
{
    struct Case
    {
        std::string path;
        std::vector<const char*> mentions;
    };
    // Each page must mention the names listed for it: the subjects page its login bridge and
    // site.js, the paper page its exam links, the exam page its audio calls, and site.js its
    // bridge helpers.
    for (const Case& row :
         {Case{"Simulation/Subjects/31", {"orvaDoLogin", "site.js"}},
          Case{"Simulation/Exampaper/31?subId=1&subName=%E4%BC%9A%E8%AE%A1&userId=42",
               {"/Simulation/Client/Exam/"}},
          Case{"Simulation/Client/Exam/101?subId=1&userId=42", {"playAudio", "isPlayAudio", "new Audio"}},
          Case{"Simulation/assets/site.js", {"openUrl", "openHomePage", "hasBridge"}}}) {
        SCOPED_TRACE(row.path);
        const Answer page = Call(Url(row.path));
        ASSERT_EQ(page.status, 200);
        for (const char* mention : row.mentions) {
            EXPECT_NE(page.body.find(mention), std::string::npos) << mention;
        }
    }
    // Every subject in bank.json names a listening audio number, and each matching .wav must be
    // served and start with "RIFF".
    const QJsonArray subjects =
        Json(Call(Url("Simulation/assets/bank.json")).body).value("subjects").toArray();
    ASSERT_FALSE(subjects.isEmpty());
    for (const auto& subject : subjects) {
        const int audio = subject.toObject().value("listening").toObject().value("audio").toInt();
        const Answer wav = Call(Url("Simulation/media/listening-" + std::to_string(audio) + ".wav"));
        ASSERT_EQ(wav.status, 200);
        EXPECT_TRUE(wav.body.starts_with("RIFF"));
    }
    // A missing asset gets 404.
    EXPECT_EQ(Call(Url("Simulation/assets/nothing.js")).status, 404);
}

} // namespace
