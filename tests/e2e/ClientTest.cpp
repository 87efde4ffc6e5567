// The real client from an application folder of its own, on the real local service, under the X
// display the test runs on: the page driven over DevTools, the windows with xdotool, a picture of
// the screen at each step (build/gallery/e2e-*.png).
#include "ClientSession.h"
#include "ForwardProxy.h"
#include "LocalServiceProcess.h"
#include "LoopbackHttpServer.h"
#include "PrivateBus.h"
#include "ScreenReaderProbe.h"
#include "SealedDesktop.h"
#include "TestSupport.h"

#include "service/OrvaManager.h"
#include "service/ReplyReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <unistd.h>

using ScreenReaderProbe::Dump;
using TestSupport::TempFolder;
using TestSupport::WaitFor;
using namespace std::chrono_literals;

namespace {

const QString kDemoMobile = QString::fromLatin1(LocalServiceProcess::kDemoMobile);
const QString kDemoPassword = QString::fromLatin1(LocalServiceProcess::kDemoPassword);
// The tip box's size and its "yes" button, from its layout.
constexpr int kTipWidth = 380;
constexpr int kTipHeight = 188;
const QPoint kTipYes(308, 148);

// Every file below folder whose bytes match pattern, with what matched.
QStringList FilesHolding(const QString& folder, const QRegularExpression& pattern)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString content = QString::fromLatin1(file.readAll());
        if (const QRegularExpressionMatch match = pattern.match(content); match.hasMatch()) {
            found << file.fileName() + ": " + match.captured();
        }
    }
    return found;
}

// The run's password, the request signatures (a digest over the password, which a word list
// reverses) and the service's tickets are in no file of the client's application folder or home
// (the runs log at the most verbose level).
void ExpectNoSecretsWritten(const ClientSession& client)
{
    ASSERT_TRUE(client.LogText().contains(QStringLiteral("VERB")));
    const QRegularExpression secrets(
        QStringLiteral("%1|(TGT|FLOW)-[0-9a-f]{32}|signature=[0-9a-fA-F]{8}").arg(kDemoPassword));
    EXPECT_EQ(FilesHolding(client.AppFile(""), secrets), QStringList());
    EXPECT_EQ(FilesHolding(client.HomeFile(""), secrets), QStringList());
}

// The names of the root window's properties, as xprop lists them (a value's further lines are
// indented).
QStringList RootProperties()
{
    QStringList names;
    static const QRegularExpression nameEnd(QStringLiteral("[(:]"));
    for (const QString& line : RunTool("xprop", {"-root"}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype end = line.indexOf(nameEnd);
        if (end > 0 && !line.front().isSpace()) {
            names << line.left(end);
        }
    }
    return names;
}

// Whether a window manager has taken the display (openbox removes this list when it ends).
bool AWindowManagerRuns()
{
    return RunTool("xprop", {"-root", "_NET_SUPPORTED"}).contains(QLatin1String("_NET_ACTIVE_WINDOW"));
}

// openbox, with a home of its own, managing the display while it lives, for a case about what a
// desktop's window manager does. The display outlives it with the root as it was before: openbox
// leaves its desktop properties behind, and the display is not reset between cases.
class WindowManager
{
public:
    WindowManager()
        : m_rootBefore(RootProperties())
    {
        m_process.setProcessEnvironment(TestSupport::SealedEnvironment(m_home.Path()));
        m_process.start(QStringLiteral("openbox"), {"--sm-disable"});
        m_running = m_process.waitForStarted(5000) && WaitFor(AWindowManagerRuns, 10s);
    }
    ~WindowManager()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
        for (const QString& name : RootProperties()) {
            if (!m_rootBefore.contains(name)) {
                RunTool("xprop", {"-root", "-remove", name});
            }
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // Whether openbox runs and has taken the display (it is part of the test setup).
    [[nodiscard]] bool Running() const { return m_running; }

private:
    QStringList m_rootBefore;
    TempFolder m_home;
    QProcess m_process;
    bool m_running = false;
};

// Runs the AT-SPI probe on the bus.
QList<QJsonObject> Probe(const PrivateBus& bus, const QStringList& arguments)
{
    QProcess probe;
    probe.setProcessEnvironment(bus.Environment());
    return ScreenReaderProbe::Run(probe, arguments);
}

// The first reported object that has the key.
QJsonValue Reported(const QList<QJsonObject>& reported, const QString& key)
{
    for (const QJsonObject& object : reported) {
        if (object.contains(key)) {
            return object.value(key);
        }
    }
    return {};
}

// The local service under the service's own names, which only the test's proxy resolves (to
// loopback): a connection that does not go through the proxy finds no host at all.
struct NamedService
{
    std::string base;
    QString im;
    std::string update;
};

NamedService UnderItsNames(const LocalServiceProcess& service)
{
    const QString port = QString::number(QUrl(QString::fromStdString(service.BaseUrl())).port());
    const QString imPort = QString::number(QUrl(service.ImUrl()).port());
    return {QStringLiteral("http://tiku.orva.example:%1/").arg(port).toStdString(),
            QStringLiteral("ws://im.orva.example:%1/").arg(imPort),
            QStringLiteral("http://www.orva.example:%1/client/version").arg(port).toStdString()};
}

// Whether one of the proxy's lines from the first'th on starts with prefix.
bool Carried(const ForwardProxy& proxy, const std::string& prefix, std::size_t first)
{
    const std::vector<std::string> lines = proxy.Carried();
    return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
                       lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

// A subject's sign-in from client's page: the login window, then the subject's papers.
void SignInFromThePageOf(ClientSession& client)
{
    client.Evaluate(QStringLiteral("orvaDoLogin(1, '初级会计实务')"));
    ASSERT_TRUE(client.SignInThroughTheLoginWindow(kDemoMobile, kDemoPassword));
    ASSERT_TRUE(client.WaitForPage([](const QString& url) {
        return url.contains(QLatin1String("Simulation/Exampaper/31?subId=1&")) &&
               !url.contains(QLatin1String("userId=0"));
    })) << client.PageUrl().toStdString();
}

// A student's morning on the service under its names: the home page, the sign-in, a listening
// question; then every channel is expected among what the proxy carried from its first'th line on.
void SitAListeningQuestionThroughTheProxy(ClientSession& client, const NamedService& named,
                                          const ForwardProxy& proxy, std::size_t first)
{
    ASSERT_TRUE(client.WaitForPage([&](const QString& url) {
        return url == QString::fromStdString(named.base) + QStringLiteral("Simulation/Subjects/31");
    })) << client.PageUrl().toStdString()
        << "\n"
        << client.LogText().right(4000).toStdString();
    ASSERT_TRUE(WaitForTheSubjects(client.DevTools(), 20s));
    ASSERT_NO_FATAL_FAILURE(SignInFromThePageOf(client));
    client.Evaluate(QStringLiteral("playAudio(location.origin + '/Simulation/media/listening-1.wav', true)"));
    EXPECT_TRUE(WaitFor([&] { return client.Evaluate(QStringLiteral("isPlayAudio()")).toBool(); }, 20s));
    EXPECT_TRUE(Carried(proxy, "GET " + named.base + "Simulation/Subjects/31", first)) << "the page";
    EXPECT_TRUE(Carried(proxy, "POST " + named.base, first)) << "the sign-in";
    EXPECT_TRUE(Carried(proxy, "CONNECT " + QUrl(named.im).authority().toStdString(), first))
        << "the IM link";
    EXPECT_TRUE(Carried(proxy, "GET " + named.base + "Simulation/media/listening-1.wav", first))
        << "the audio";
}

class ClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under xvfb-run";
        ASSERT_TRUE(m_service.Start(m_data.File("service.db"))) << m_service.Output().toStdString();
        m_client = std::make_unique<ClientSession>(m_service.BaseUrl(), m_service.ImUrl());
    }

    [[nodiscard]] QString Base() const { return QString::fromStdString(m_service.BaseUrl()); }

    // Starts the client and waits for its home page.
    void StartOnTheHomePage()
    {
        m_client->Start();
        ASSERT_TRUE(m_client->WaitForPage([&](const QString& url) {
            return url == Base() + QStringLiteral("Simulation/Subjects/31");
        })) << m_client->PageUrl().toStdString();
        ASSERT_TRUE(WaitFor([&] { return !m_client->Windows(QStringLiteral("Examora")).isEmpty(); }, 10s));
        ASSERT_TRUE(WaitForTheSubjects(m_client->DevTools(), 10s));
    }

    // A subject's sign-in from the page: the login window, then the subject's papers.
    void SignInFromThePage() { SignInFromThePageOf(*m_client); }

    // Confirms the tip box on screen and expects the client to end with 0.
    // The paper of the open subject, and its listening question through the client's player.
    void OpenThePaperAndPlayItsListening()
    {
        m_client->Evaluate(QStringLiteral("document.querySelector('[data-paper]').click()"));
        ASSERT_TRUE(m_client->WaitForPage(
            [](const QString& url) { return url.contains(QLatin1String("/Client/Exam/")); }));
        m_client->Evaluate(
            QStringLiteral("playAudio(location.origin + '/Simulation/media/listening-1.wav', true)"));
        ASSERT_TRUE(
            WaitFor([&] { return m_client->Evaluate(QStringLiteral("isPlayAudio()")).toBool(); }, 15s));
    }
    void ConfirmTheTipAndExpectTheEnd(const QString& picture)
    {
        QStringList tip;
        ASSERT_TRUE(
            WaitFor([&] { return !(tip = m_client->WindowsOfSize(kTipWidth, kTipHeight)).isEmpty(); }, 20s));
        ClientSession::Screenshot(picture);
        const QRect box = ClientSession::Geometry(tip.first());
        ClientSession::Click(box.x() + kTipYes.x(), box.y() + kTipYes.y());
        EXPECT_EQ(m_client->WaitForExit(15000), 0);
    }

    TempFolder m_data;
    LocalServiceProcess m_service;
    std::unique_ptr<ClientSession> m_client;
};

TEST_F(ClientTest, SignInFromThePageThenSitAListeningPaperThenTheServiceSignsUsOut)
{
    StartOnTheHomePage();
    ClientSession::Screenshot(QStringLiteral("e2e-home"));
    EXPECT_EQ(
        m_client->Evaluate(QStringLiteral("document.querySelectorAll('[data-subject]').length")).toInt(), 4);

    SignInFromThePage();
    ClientSession::Screenshot(QStringLiteral("e2e-papers"));
    // Signed in, a subject opens at once, with no login window.
    m_client->Evaluate(QStringLiteral("orvaDoLogin(2, '经济法基础')"));
    ASSERT_TRUE(
        m_client->WaitForPage([](const QString& url) { return url.contains(QLatin1String("subId=2&")); }));
    EXPECT_TRUE(m_client->Windows(QStringLiteral("用户登录")).isEmpty());

    ASSERT_NO_FATAL_FAILURE(OpenThePaperAndPlayItsListening());
    ClientSession::Screenshot(QStringLiteral("e2e-exam-playing"));
    m_client->Evaluate(QStringLiteral("playAudio('', false)"));
    EXPECT_TRUE(WaitFor([&] { return !m_client->Evaluate(QStringLiteral("isPlayAudio()")).toBool(); }, 10s));
    EXPECT_GT(QFile(m_client->AudioFile()).size(), 0);

    // The service ends this session: the user is told, and the client ends.
    const QByteArray answer = Post(m_service.BaseUrl() + "admin/notice",
                                   "mobile=" + kDemoMobile.toUtf8() + "&res=logout&msg=" +
                                       QUrl::toPercentEncoding(QStringLiteral("您的账号已在管理端退出")));
    ASSERT_TRUE(answer.contains("\"notices\":1")) << answer.toStdString();
    ConfirmTheTipAndExpectTheEnd(QStringLiteral("e2e-logout-notice"));
    EXPECT_TRUE(m_client->LogText().contains(QStringLiteral("msgDecode[您的账号已在管理端退出]")));
    ExpectNoSecretsWritten(*m_client);
}

// What a screen reader's user does, over AT-SPI from outside the process on a bus of the test's
// own: the subject cards of the page are in the tree under the main window and one is picked with
// Tab and Enter; the login window shows its controls with their roles, names and states; a sign-in
// by the reader's actions alone, whose error message arrives as inserted text, ends on the paper;
// from there keys alone open the settings, close them and quit.
TEST_F(ClientTest, AScreenReaderUserSignsInReachesThePaperOpensTheSettingsAndQuits)
{
    PrivateBus bus(m_data.File("bus-home"));
    ASSERT_FALSE(bus.Address().isEmpty());
    // No window manager here, as in a kiosk session: the client itself gives the main window the
    // keyboard back when the login window and the settings close.
    m_client->SetEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    m_client->SetEnv(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    StartOnTheHomePage();

    const QList<QJsonObject> home = Probe(bus, {"cards", "初级会计实务", "初级会计实务", "经济法基础"});
    EXPECT_EQ(Reported(home, "cards").toArray(), QJsonArray({"初级会计实务", "经济法基础"}));
    ASSERT_TRUE(Reported(home, "pressed").toString().contains(QStringLiteral("初级会计实务")));
    ASSERT_TRUE(WaitFor([&] { return !m_client->Windows(QStringLiteral("用户登录")).isEmpty(); }, 20s))
        << "the card's action opens the login window: " << Dump(home);

    const QList<QJsonObject> login = Probe(bus, {"login", "1380000", kDemoMobile, kDemoPassword});
    ASSERT_FALSE(Reported(login, "error").isString()) << Dump(login);
    QStringList tree;
    for (const QJsonValue node : Reported(login, "tree").toArray()) {
        const QJsonObject object = node.toObject();
        const QStringList states = object.value("states").toVariant().toStringList();
        tree << object.value("role").toString() + ":" + object.value("name").toString() +
                    (states.contains("checked") ? ":checked" : "");
    }
    for (const char* expected :
         {"text:请输入手机号", "password text:请输入密码", "check box:记住密码", "check box:自动登录",
          "push button:登 录", "push button:注册账号", "push button:忘记密码？"}) {
        EXPECT_TRUE(tree.contains(QString::fromUtf8(expected)))
            << expected << " in " << tree.join(", ").toStdString();
    }
    EXPECT_TRUE(Reported(login, "sign_in_enabled").toBool())
        << "text set by the reader counts as typing" << Dump(login);
    EXPECT_TRUE(Reported(login, "inserted")
                    .toVariant()
                    .toStringList()
                    .contains(QStringLiteral("您填写的手机号格式错误")))
        << QJsonDocument(Reported(login, "inserted").toArray()).toJson().toStdString();
    // What the reader heard of the password field is bullets, never the password.
    EXPECT_FALSE(Dump(login).find(kDemoPassword.toStdString()) != std::string::npos) << Dump(login);
    ASSERT_TRUE(m_client->WaitForPage([](const QString& url) {
        return url.contains(QLatin1String("Simulation/Exampaper/31?subId=1&")) &&
               !url.contains(QLatin1String("userId=0"));
    })) << m_client->PageUrl().toStdString();

    // Still with keys alone: the settings from the title bar's menu, Escape, then quitting.
    const QList<QJsonObject> keys = Probe(bus, {"settings-quit"});
    ASSERT_FALSE(Reported(keys, "error").isString()) << Dump(keys);
    EXPECT_TRUE(Reported(keys, "settings").toVariant().toStringList().contains(QStringLiteral("播放测试音")))
        << Dump(keys);
    EXPECT_TRUE(Reported(keys, "settings_closed").toBool()) << Dump(keys);
    ASSERT_TRUE(Reported(keys, "quit").toBool()) << Dump(keys);
    EXPECT_EQ(m_client->WaitForExit(20000), 0);
}

TEST_F(ClientTest, AChangeOfUserSignsInAgainAndASignInElsewhereKicksThisClientOut)
{
    StartOnTheHomePage();
    SignInFromThePage();

    // The settings button's menu, now with the change of user.
    const QRect frame = ClientSession::Geometry(m_client->Windows(QStringLiteral("Examora")).first());
    ClientSession::Click(frame.right() + 1 - 143, frame.top() + 24);
    QStringList menu;
    ASSERT_TRUE(WaitFor([&] { return !(menu = m_client->WindowsOfSize(148, 186)).isEmpty(); }, 10s));
    const QImage screen = ClientSession::Screenshot(QStringLiteral("e2e-change-menu"));
    const QRect menuFrame = ClientSession::Geometry(menu.first());
    // No compositor runs here: the rounded menu is cut to its shape, so its corner shows the title
    // bar behind it, not black.
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(qGray(screen.pixel(menuFrame.topLeft())), 200) << "a black corner";
    EXPECT_GT(qGray(screen.pixel(menuFrame.topRight())), 200) << "a black corner";
    // Under the signed-in number, the first entry: the change of user.
    ClientSession::Click(menuFrame.left() + 74, menuFrame.top() + 5 + 32 + 18);
    // The login window comes up over the home page; closing it leaves the user signed out.
    QStringList login;
    ASSERT_TRUE(
        WaitFor([&] { return !(login = m_client->Windows(QStringLiteral("用户登录"))).isEmpty(); }, 10s));
    // It belongs to the main window: a window manager keeps it above.
    EXPECT_TRUE(
        RunTool("xprop", {"-id", login.first(), "WM_TRANSIENT_FOR"}).contains(QLatin1String("window id")));
    EXPECT_TRUE(m_client->WaitForPage(
        [&](const QString& url) { return url.endsWith(QLatin1String("/Subjects/31")); }));
    const QRect loginFrame = ClientSession::Geometry(login.first());
    ClientSession::Click(loginFrame.left() + 400 - 24, loginFrame.top() + 23);
    ASSERT_TRUE(WaitFor([&] { return m_client->Windows(QStringLiteral("用户登录")).isEmpty(); }, 10s));
    SignInFromThePage();

    // The same account signs in on another machine: the sign-on API, then the IM service.
    const std::string body = COrvaManager::SignParamList(
        {"m=" + kDemoMobile.toStdString(), "p=" + kDemoPassword.toStdString(), "source=tpc"});
    const LoginReply elsewhere = ReplyReader::ReadLoginReply(
        200, Post(m_service.BaseUrl() + "pc/pc-lg", QByteArray::fromStdString(body)).toStdString());
    ASSERT_EQ(elsewhere.outcome, ReplyOutcome::Success);
    const auto other = m_service.SignInElsewhere(elsewhere);
    ASSERT_NE(other, nullptr);
    ConfirmTheTipAndExpectTheEnd(QStringLiteral("e2e-kicked-out"));
    EXPECT_TRUE(m_client->LogText().contains(QStringLiteral("Nim 被踢.")));
    ExpectNoSecretsWritten(*m_client);
}

// Two places of one account: the older one is suspended (a closed laptop) while its link drops, the
// student signs in on the newer one, and when the older one wakes its automatic sign-in is refused:
// it ends its sign-in with its tip, and the newer place stays signed in.
TEST_F(ClientTest, AnOlderPlaceThatComesBackNeverSignsOutTheNewerOne)
{
    StartOnTheHomePage();
    SignInFromThePage();
    const auto older = static_cast<pid_t>(m_client->Process().processId());
    ASSERT_GT(older, 0);
    ASSERT_EQ(::kill(older, SIGSTOP), 0);
    static_cast<void>(Post(m_service.BaseUrl() + "admin/drop", "mobile=" + kDemoMobile.toUtf8()));

    ClientSession newer(m_service.BaseUrl(), m_service.ImUrl());
    newer.Start();
    ASSERT_TRUE(newer.WaitForPage(
        [&](const QString& url) { return url == Base() + QStringLiteral("Simulation/Subjects/31"); }));
    ASSERT_TRUE(WaitForTheSubjects(newer.DevTools(), 10s));
    ASSERT_NO_FATAL_FAILURE(SignInFromThePageOf(newer));

    ASSERT_EQ(::kill(older, SIGCONT), 0);
    ConfirmTheTipAndExpectTheEnd(QStringLiteral("e2e-older-place"));
    EXPECT_TRUE(m_client->LogText().contains(QStringLiteral("the account signed in elsewhere since")));
    WaitFor([] { return false; }, 3s);
    EXPECT_TRUE(newer.Running());
    EXPECT_TRUE(newer.WindowsOfSize(kTipWidth, kTipHeight).isEmpty()) << "the newer place was told something";
    EXPECT_FALSE(newer.LogText().contains(QStringLiteral("Nim 被踢.")));
}

// The service comes back without the session (a restart that lost them): the student stays on the
// paper with what they did on it, reads why, and signs in again over it. Cancelled, the login window
// leaves them there signed out; signed in, the page is as it was and the IM channel is back.
TEST_F(ClientTest, ASessionTheServiceLostKeepsThePaperAndAsksForASignInOverIt)
{
    StartOnTheHomePage();
    SignInFromThePage();
    const auto openThePaper = [&] {
        m_client->Evaluate(QStringLiteral("document.querySelector('[data-paper]').click()"));
        ASSERT_TRUE(m_client->WaitForPage(
            [](const QString& url) { return url.contains(QLatin1String("/Client/Exam/")); }));
        // What the student did on the paper lives in the page alone: a reload would lose it.
        m_client->Evaluate(QStringLiteral("window.studentAnswer = 'B'"));
    };
    // An IM outage after which the service no longer knows the session: the tip, then the login
    // window over the paper.
    const auto loseTheSession = [&](const QString& picture) {
        static_cast<void>(
            Post(m_service.BaseUrl() + "admin/im-outage", "ms=1500&mobile=" + kDemoMobile.toUtf8()));
        QStringList tip;
        ASSERT_TRUE(
            WaitFor([&] { return !(tip = m_client->WindowsOfSize(kTipWidth, kTipHeight)).isEmpty(); }, 30s));
        ClientSession::Screenshot(picture);
        const QRect box = ClientSession::Geometry(tip.first());
        ClientSession::Click(box.x() + kTipYes.x(), box.y() + kTipYes.y());
        ASSERT_TRUE(WaitFor([&] { return !m_client->Windows(QStringLiteral("用户登录")).isEmpty(); }, 10s));
    };
    const auto expectThePaperAsItWas = [&](const QString& paper) {
        EXPECT_EQ(m_client->PageUrl(), paper);
        EXPECT_EQ(m_client->Evaluate(QStringLiteral("window.studentAnswer")).toString(), QStringLiteral("B"))
            << "the page was reloaded";
    };

    ASSERT_NO_FATAL_FAILURE(openThePaper());
    QString paper = m_client->PageUrl();
    ASSERT_NO_FATAL_FAILURE(loseTheSession(QStringLiteral("e2e-session-lost")));
    const QRect loginFrame = ClientSession::Geometry(m_client->Windows(QStringLiteral("用户登录")).first());
    ClientSession::Click(loginFrame.left() + 400 - 24, loginFrame.top() + 23);
    ASSERT_TRUE(WaitFor([&] { return m_client->Windows(QStringLiteral("用户登录")).isEmpty(); }, 10s));
    ClientSession::Screenshot(QStringLiteral("e2e-session-lost-signed-out"));
    expectThePaperAsItWas(paper);
    EXPECT_TRUE(m_client->LogText().contains(QStringLiteral("the sign-in has ended, the page stays")));
    EXPECT_FALSE(m_client->Windows(QStringLiteral("Examora")).isEmpty());

    // Signed in again from the page's subjects, on a paper again; lost again, and signed in over it.
    m_client->Evaluate(QStringLiteral("location.href = location.origin + '/Simulation/Subjects/31'"));
    ASSERT_TRUE(m_client->WaitForPage(
        [&](const QString& url) { return url == Base() + QStringLiteral("Simulation/Subjects/31"); }));
    ASSERT_TRUE(WaitForTheSubjects(m_client->DevTools(), 10s));
    SignInFromThePage();
    ASSERT_NO_FATAL_FAILURE(openThePaper());
    paper = m_client->PageUrl();
    ASSERT_NO_FATAL_FAILURE(loseTheSession(QStringLiteral("e2e-session-lost-again")));
    ASSERT_TRUE(m_client->SignInThroughTheLoginWindow(kDemoMobile, kDemoPassword));
    expectThePaperAsItWas(paper);

    // The IM channel is back with the new sign-in (the login window closes once it is): the
    // service's notice for this sign-in arrives.
    const QByteArray answer = Post(m_service.BaseUrl() + "admin/notice",
                                   "mobile=" + kDemoMobile.toUtf8() + "&res=logout&msg=" +
                                       QUrl::toPercentEncoding(QStringLiteral("您的账号已在管理端退出")));
    ASSERT_TRUE(answer.contains("\"notices\":1")) << answer.toStdString();
    ConfirmTheTipAndExpectTheEnd(QStringLiteral("e2e-session-lost-notice"));
}

TEST_F(ClientTest, ASignalAfterAudioEndsTheClientAsTheTraysQuitAndNoSecretIsWrittenAnywhere)
{
    StartOnTheHomePage();
    SignInFromThePage();
    ASSERT_NO_FATAL_FAILURE(OpenThePaperAndPlayItsListening());

    // The desktop's logout (or kill) after the audio device has been opened.
    ASSERT_EQ(::kill(static_cast<pid_t>(m_client->Process().processId()), SIGTERM), 0);
    EXPECT_EQ(m_client->WaitForExit(5000), 0);
    const QString log = m_client->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("signal 15: quitting")));
    EXPECT_FALSE(log.contains(QStringLiteral("the IM logout did not answer")));

    ExpectNoSecretsWritten(*m_client);
}

TEST_F(ClientTest, TheErrorPageComesUpWithoutTheServiceAndGoesWhenItAnswers)
{
    // A client whose question bank is at an address where nothing answers yet.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    ClientSession client(QStringLiteral("http://127.0.0.1:%1/").arg(port).toStdString(), m_service.ImUrl());
    client.Start();
    ASSERT_TRUE(
        client.WaitForPage([](const QString& url) { return url.contains(QLatin1String("error.html")); }));
    EXPECT_TRUE(client.Evaluate(QStringLiteral("document.body.innerText"))
                    .toString()
                    .contains(QStringLiteral("无法连接到考试服务")));
    ClientSession::Screenshot(QStringLiteral("e2e-error-page"));

    LocalServiceProcess late;
    ASSERT_TRUE(late.Start(m_data.File("late.db"), {"--http-port", QString::number(port)}))
        << late.Output().toStdString();
    EXPECT_TRUE(client.WaitForPage(
        [](const QString& url) { return url.endsWith(QLatin1String("/Simulation/Subjects/31")); }, 30000))
        << client.PageUrl().toStdString();
    EXPECT_TRUE(WaitForTheSubjects(client.DevTools(), 10s));
}

TEST_F(ClientTest, ASilentVersionServerHidesNothingAndItsLateAnswerIsActedOnOverThePage)
{
    // The version address holds its answer (a firewall that drops it, a captive portal), then
    // announces a newer version whose installer never comes.
    LoopbackHttpServer update([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.target == "/client/version") {
            response.delayMs = 8000;
            const auto host = request.headers.find("host");
            response.body = "9.0.0.0#http://" + (host != request.headers.end() ? host->second : "") +
                            "/ExamoraUpdate.run";
        } else {
            response.delayMs = 120000;
        }
        return response;
    });
    m_client->SetUpdateUrl(update.Url("client/version"));
    m_client->Start();
    // A second start while the first one still starts (it holds the lock and waits for the
    // version) hands over to it and leaves.
    ASSERT_TRUE(WaitFor([&] { return !update.Requests().empty(); }, 30s));
    EXPECT_EQ(m_client->StartAgainAndWait(30000), std::optional<int>(0));
    ASSERT_TRUE(m_client->WaitForPage([&](const QString& url) {
        return url == Base() + QStringLiteral("Simulation/Subjects/31");
    })) << m_client->PageUrl().toStdString();
    EXPECT_TRUE(m_client->LogText().contains(QStringLiteral("the version check did not answer in 2500 ms")));

    // The answer comes: the update window opens over the page, which stays as it is.
    QStringList window;
    ASSERT_TRUE(WaitFor(
        [&] { return !(window = m_client->Windows(QStringLiteral("Examora--升级"))).isEmpty(); }, 30s));
    ClientSession::Screenshot(QStringLiteral("e2e-late-update"));
    EXPECT_FALSE(m_client->Windows(QStringLiteral("Examora")).isEmpty());
    EXPECT_EQ(m_client->PageUrl(), Base() + QStringLiteral("Simulation/Subjects/31"));
    EXPECT_TRUE(
        m_client->LogText().contains(QStringLiteral("the version check answered late; an update is due")));
    EXPECT_EQ(update.Requests().front().target, "/client/version");
}

// A school's network: the service is reached only through the proxy, named by the environment, by
// GNOME's settings or by a PAC file that GNOME's settings name. The version check, the page, the
// sign-in, the IM channel and the listening audio all go through it.
TEST_F(ClientTest, EveryChannelGoesThroughTheSchoolsProxyHoweverTheDesktopNamesIt)
{
    ForwardProxy proxy;
    const NamedService named = UnderItsNames(m_service);
    const QString port = QString::number(proxy.Port());
    LoopbackHttpServer pac([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.contentType = "application/x-ns-proxy-autoconfig";
        response.body = "function FindProxyForURL(url, host) {\n"
                        "  if (dnsDomainIs(host, '.orva.example')) return 'PROXY 127.0.0.1:" +
                        port.toStdString() + "';\n  return 'DIRECT';\n}\n";
        return response;
    });
    struct Row
    {
        const char* name;
        QStringList gsettings; // each "schema key value"
        bool fromEnvironment;
    };
    const Row rows[] = {
        {"the environment", {}, true},
        {"GNOME's manual settings",
         {"org.gnome.system.proxy mode manual", "org.gnome.system.proxy ignore-hosts []",
          "org.gnome.system.proxy.http host 127.0.0.1", "org.gnome.system.proxy.http port " + port,
          "org.gnome.system.proxy.https host 127.0.0.1", "org.gnome.system.proxy.https port " + port},
         false},
        {"a PAC file",
         {"org.gnome.system.proxy mode auto",
          "org.gnome.system.proxy autoconfig-url " + QString::fromStdString(pac.Url("proxy.pac"))},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t first = proxy.Carried().size();
        ClientSession client(named.base, named.im);
        client.SetUpdateUrl(named.update);
        std::unique_ptr<PrivateBus> bus;
        if (row.fromEnvironment) {
            client.SetEnv(QStringLiteral("http_proxy"), QString::fromStdString(proxy.Address()));
        } else {
            // GNOME's settings in a dconf of the client's own home, on a bus of the test's own.
            bus = std::make_unique<PrivateBus>(client.HomeFile(""));
            ASSERT_FALSE(bus->Address().isEmpty());
            QProcessEnvironment gnome = bus->Environment();
            gnome.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
            for (const QString& setting : row.gsettings) {
                QProcess gsettings;
                gsettings.setProcessEnvironment(gnome);
                gsettings.start(QStringLiteral("gsettings"),
                                QStringList{QStringLiteral("set")} + setting.split(' '));
                ASSERT_TRUE(gsettings.waitForFinished(20000) && gsettings.exitCode() == 0)
                    << setting.toStdString() << ": " << gsettings.readAllStandardError().toStdString();
            }
            for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"}) {
                client.SetEnv(QLatin1String(name), gnome.value(QLatin1String(name)));
            }
            client.SetEnv(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
            client.SetEnv(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome"));
        }
        client.Start();
        SitAListeningQuestionThroughTheProxy(client, named, proxy, first);
        EXPECT_TRUE(Carried(proxy, "GET " + named.update, first)) << "the version check";
    }
}

// Answers the proxy's login window on screen: the fields and the button from its layout.
bool LogInToTheProxy(ClientSession& client, const QString& user, const QString& password)
{
    QStringList window;
    if (!WaitFor([&] { return !(window = client.Windows(QStringLiteral("登录网络代理"))).isEmpty(); }, 30s)) {
        return false;
    }
    const QRect box = ClientSession::Geometry(window.first());
    for (const auto& [y, text] : {std::pair{123, user}, std::pair{165, password}}) {
        ClientSession::Click(box.x() + 200, box.y() + y);
        RunTool("xdotool", {"key", "ctrl+a", "BackSpace"});
        ClientSession::Type(text);
    }
    ClientSession::Screenshot(QStringLiteral("e2e-proxy-login"));
    ClientSession::Click(box.x() + 328, box.y() + 264);
    return WaitFor([&] { return !client.Windows(QStringLiteral("登录网络代理")).contains(window.first()); },
                   20s);
}

// A proxy that wants a login: the student is asked once (and again after a wrong answer), and the
// login then serves every channel; it never reaches the log.
TEST_F(ClientTest, AProxyThatWantsALoginAsksTheStudentAndEveryChannelUsesTheAnswer)
{
    ForwardProxy proxy("student", "s3cret-pass");
    const NamedService named = UnderItsNames(m_service);
    ClientSession client(named.base, named.im);
    client.SetUpdateUrl(named.update);
    client.SetEnv(QStringLiteral("http_proxy"), QString::fromStdString(proxy.Address()));
    client.Start();
    ASSERT_TRUE(LogInToTheProxy(client, QStringLiteral("student"), QStringLiteral("wrong")));
    ASSERT_TRUE(LogInToTheProxy(client, QStringLiteral("student"), QStringLiteral("s3cret-pass")));
    SitAListeningQuestionThroughTheProxy(client, named, proxy, 0);
    EXPECT_GE(proxy.Refused(), 2) << "the first request and the wrong answer";
    EXPECT_TRUE(client.LogText().contains(QStringLiteral("refused the login; asking again")));
    EXPECT_EQ(FilesHolding(client.AppFile(""), QRegularExpression(QStringLiteral("s3cret-pass"))),
              QStringList());
}

TEST_F(ClientTest, CloseKeepsItInTheTrayASecondStartBringsItBackAndTheTrayMenuQuits)
{
    // A notification area on the test's display.
    QProcess tray;
    const auto startTray = [&tray] {
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "32", "--SetDockType", "false"});
        ASSERT_TRUE(tray.waitForStarted(5000)) << "trayer is part of the test setup";
        ASSERT_TRUE(WaitFor(
            [] {
                return !RunTool("xdotool", {"search", "--onlyvisible", "--class", "trayer"}).isEmpty();
            },
            10s))
            << "trayer " << (tray.state() == QProcess::Running ? "runs" : "ended") << ": "
            << tray.readAllStandardError().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(startTray());

    m_client->SetHideOnClose();
    StartOnTheHomePage();
    // The panel restarts: the new notification area announces itself and the client adds its
    // icon there (the rest of the case clicks that icon).
    tray.kill();
    tray.waitForFinished();
    ASSERT_NO_FATAL_FAILURE(startTray());
    EXPECT_TRUE(WaitFor(
        [&] { return m_client->LogText().contains(QStringLiteral("the notification area is back")); }, 10s));
    const QString window = m_client->Windows(QStringLiteral("Examora")).first();
    const QRect frame = ClientSession::Geometry(window);
    // The title bar's close button.
    ClientSession::Click(frame.right() - 23, frame.top() + 24);
    ASSERT_TRUE(WaitFor([&] { return m_client->Windows(QStringLiteral("Examora")).isEmpty(); }, 10s));
    // It still runs, and says so in a balloon by its icon.
    EXPECT_TRUE(WaitFor([&] { return !m_client->Windows(QStringLiteral(".*")).isEmpty(); }, 10s));
    EXPECT_TRUE(m_client->Running());
    ClientSession::Screenshot(QStringLiteral("e2e-hidden-in-tray"));

    // A second start brings the hidden window back and leaves.
    EXPECT_EQ(m_client->StartAgainAndWait(20000), std::optional<int>(0));
    EXPECT_TRUE(WaitFor([&] { return !m_client->Windows(QStringLiteral("Examora")).isEmpty(); }, 10s));

    // Hidden again, the tray's menu ends it.
    ClientSession::Click(frame.right() - 23, frame.top() + 24);
    ASSERT_TRUE(WaitFor([&] { return m_client->Windows(QStringLiteral("Examora")).isEmpty(); }, 10s));
    const QString trayWindow =
        RunTool("xdotool", {"search", "--onlyvisible", "--class", "trayer"}).section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(trayWindow.isEmpty());
    const QRect area = ClientSession::Geometry(trayWindow);
    ClientSession::Click(area.left() + area.height() / 2, area.top() + area.height() / 2, 3);
    QStringList menu;
    // Now and then (about one run in ten of this binary, never when the case runs alone) the first
    // right-click opens no menu: as a student would, the case clicks once more, and says so.
    if (!WaitFor([&] { return !(menu = m_client->WindowsOfSize(148, 118)).isEmpty(); }, 5s)) {
        ClientSession::Screenshot(QStringLiteral("e2e-tray-menu-missed"));
        std::cout << "the first right-click on the tray icon opened no menu ("
                  << (m_client->LogText().contains(QStringLiteral("tray menu at "))
                          ? "the client heard it and opened one, which went"
                          : "the client did not hear it")
                  << "); clicking again\n";
        ClientSession::Click(area.left() + area.height() / 2, area.top() + area.height() / 2, 3);
    }
    if (!WaitFor([&] { return !(menu = m_client->WindowsOfSize(148, 118)).isEmpty(); }, 10s)) {
        ClientSession::Screenshot(QStringLiteral("e2e-tray-menu-missing"));
        FAIL() << "no tray menu (see e2e-tray-menu-missing.png); visible windows: "
               << RunTool("xdotool", {"search", "--onlyvisible", "--name", ".*"}).toStdString()
               << "; the client's log: " << m_client->LogText().right(3000).toStdString();
    }
    ClientSession::Screenshot(QStringLiteral("e2e-tray-menu"));
    const QRect menuFrame = ClientSession::Geometry(menu.first());
    // The panel is at the top of the screen here: the menu opens below the icon, whole.
    EXPECT_GE(menuFrame.top(), area.top());
    EXPECT_LE(menuFrame.right(), 1399);
    ClientSession::Click(menuFrame.left() + 74, menuFrame.top() + 5 + 36 * 2 + 18);
    EXPECT_EQ(m_client->WaitForExit(15000), 0);
    tray.kill();
    tray.waitForFinished();
}

// The client windows of the display from bottom to top, as the window manager stacks them (X
// window ids in decimal, as xdotool gives them).
QStringList StackingOrder()
{
    QStringList order;
    const QString list =
        RunTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).section(QLatin1Char('#'), 1);
    for (const QString& id : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong value = id.trimmed().toULongLong(&ok, 16);
        if (ok) {
            order << QString::number(value);
        }
    }
    return order;
}

// Whether window is stacked above other.
bool Above(const QString& window, const QString& other)
{
    const QStringList order = StackingOrder();
    return order.contains(window) && order.indexOf(window) > order.indexOf(other);
}

TEST_F(ClientTest, UnderAWindowManagerEachDialogStaysAboveTheMainWindowItBlocks)
{
    const WindowManager wm;
    ASSERT_TRUE(wm.Running());

    StartOnTheHomePage();
    const QString main = m_client->Windows(QStringLiteral("Examora")).first();
    struct Case
    {
        int menuEntry; // in the settings menu of a signed-out client
        QString title;
    };
    for (const Case& dialog : {Case{1, QStringLiteral("系统设置")}, Case{2, QStringLiteral("关于Examora")},
                               Case{0, QStringLiteral("用户登录")}}) {
        SCOPED_TRACE(dialog.title.toStdString());
        const QRect frame = ClientSession::Geometry(main);
        ClientSession::Click(frame.right() + 1 - 143, frame.top() + 24);
        QStringList menu;
        ASSERT_TRUE(WaitFor([&] { return !(menu = m_client->WindowsOfSize(148, 154)).isEmpty(); }, 10s));
        const QRect menuFrame = ClientSession::Geometry(menu.first());
        ClientSession::Click(menuFrame.left() + 74, menuFrame.top() + 5 + 36 * dialog.menuEntry + 18);
        QStringList opened;
        ASSERT_TRUE(WaitFor([&] { return !(opened = m_client->Windows(dialog.title)).isEmpty(); }, 10s));
        const QString modal = opened.first();
        ASSERT_TRUE(WaitFor([&] { return Above(modal, main); }, 5s));

        // A click on the blocked main window (its close button, even) leaves the dialog in front
        // and the client running.
        ClientSession::Click(frame.left() + 40, frame.bottom() - 40);
        ClientSession::Click(frame.right() - 23, frame.top() + 24);
        QThread::msleep(300);
        EXPECT_TRUE(Above(modal, main)) << StackingOrder().join(' ').toStdString();
        EXPECT_TRUE(m_client->Running());
        EXPECT_FALSE(m_client->Windows(QStringLiteral("Examora")).isEmpty());
        ClientSession::Screenshot(QStringLiteral("e2e-dialog-in-front"));

        // A second start brings the dialog forward, not the main window under it.
        EXPECT_EQ(m_client->StartAgainAndWait(20000), std::optional<int>(0));
        EXPECT_TRUE(WaitFor([&] { return Above(modal, main); }, 5s))
            << StackingOrder().join(' ').toStdString();
        // The window manager activates it once the raise is handled: in a moment on a busy machine.
        QString active;
        EXPECT_TRUE(WaitFor([&] { return (active = RunTool("xdotool", {"getactivewindow"})) == modal; }, 5s))
            << active.toStdString() << " is active, not " << modal.toStdString();

        // The window manager's close (Alt+F4) closes it as its own close button would.
        RunTool("xdotool", {"windowactivate", "--sync", modal});
        RunTool("xdotool", {"key", "alt+F4"});
        ASSERT_TRUE(WaitFor([&] { return m_client->Windows(dialog.title).isEmpty(); }, 10s));
    }
}

TEST_F(ClientTest, CookiesOutliveAQuitAndARestart)
{
    StartOnTheHomePage();
    m_client->Evaluate(QStringLiteral("document.cookie = 'remembered=yes; max-age=86400; path=/'"));
    const QRect frame = ClientSession::Geometry(m_client->Windows(QStringLiteral("Examora")).first());
    ClientSession::Click(frame.right() - 23, frame.top() + 24);
    ASSERT_EQ(m_client->WaitForExit(15000), 0);
    StartOnTheHomePage();
    EXPECT_TRUE(m_client->Evaluate(QStringLiteral("document.cookie"))
                    .toString()
                    .contains(QStringLiteral("remembered=yes")));
}

// A system install (the package's folder, marked so) writes nothing beside itself: settings, accounts
// and logs go to the user's state folder, which starts from the shipped settings; a folder without
// the mark (a per-user install) keeps everything as before, as the other cases show.
TEST_F(ClientTest, ASystemInstallWritesOnlyInTheUsersStateFolder)
{
    QFile mark(m_client->AppFile("system-install"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    StartOnTheHomePage();
    const QString state = m_client->HomeFile("state/Examora/");
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(state + "Log/Servdesk.log"); }, 10s));
    QFile copy(state + "OrvaLogConf.ini");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile shipped(m_client->AppFile("OrvaLogConf.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), shipped.readAll());
    EXPECT_EQ(QFileInfo(state).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    const QRect frame = ClientSession::Geometry(m_client->Windows(QStringLiteral("Examora")).first());
    ClientSession::Click(frame.right() - 23, frame.top() + 24);
    ASSERT_EQ(m_client->WaitForExit(15000), 0);
    const QStringList beside = QDir(m_client->AppFile("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(beside, QStringList({"Examora", "libexamora-audio.so", "libnim.so", "OrvaLogConf.ini",
                                   "resources", "skin", "system-install"}));
}

TEST_F(ClientTest, WithoutTheImLibraryTheClientRunsAndStillQuits)
{
    m_client->RemoveImLibrary();
    StartOnTheHomePage();
    const QRect frame = ClientSession::Geometry(m_client->Windows(QStringLiteral("Examora")).first());
    // The close button, without the hide-on-close preference: the IM logout never answers.
    ClientSession::Click(frame.right() - 23, frame.top() + 24);
    EXPECT_EQ(m_client->WaitForExit(10000), 0);
    EXPECT_TRUE(m_client->LogText().contains(QStringLiteral("the IM logout did not answer")));
}

// The crash reports in the client's dump folder, oldest first.
QStringList CrashReports(const ClientSession& client)
{
    return QDir(client.AppFile("dump")).entryList({"*.dmp"}, QDir::Files, QDir::Time | QDir::Reversed);
}

// The processes of this client's executable (a client restarted by the crash handler is no child
// of the test).
QStringList ClientProcesses(const ClientSession& client)
{
    return RunTool("pgrep", {"-f", "^" + client.AppFile("Examora")}).split('\n', Qt::SkipEmptyParts);
}

// Visible windows of any process with exactly that size.
QStringList AnyWindowsOfSize(int width, int height)
{
    QStringList found;
    for (const QString& window :
         RunTool("xdotool", {"search", "--onlyvisible", "--name", ".*"}).split('\n', Qt::SkipEmptyParts)) {
        const QRect geometry = ClientSession::Geometry(window);
        if (geometry.width() == width && geometry.height() == height) {
            found << window;
        }
    }
    return found;
}

TEST_F(ClientTest, AfterACrashTheClientComesBackAndSaysOnceWhereTheReportIs)
{
    StartOnTheHomePage();
    // A fault once the page is there: the same handler as a fault inside, at a moment the test
    // chooses (a timer inside could fire before a slow start has reached the page).
    RunTool("pkill", {"-SEGV", "-f", "^" + m_client->AppFile("Examora")});
    EXPECT_EQ(m_client->WaitForExit(20000), -1) << "the client did not crash";
    ASSERT_TRUE(WaitFor([&] { return CrashReports(*m_client).size() == 1; }, 20s));
    const QString report = m_client->AppFile("dump/" + CrashReports(*m_client).first());

    // The new process says what happened, over its main window.
    QStringList tip;
    ASSERT_TRUE(WaitFor([&] { return !(tip = AnyWindowsOfSize(kTipWidth, kTipHeight)).isEmpty(); }, 30s))
        << "processes: " << ClientProcesses(*m_client).join(' ').toStdString() << "\n"
        << m_client->LogText().right(3000).toStdString();
    QThread::msleep(1500); // painted, with the page behind it
    ClientSession::Screenshot(QStringLiteral("e2e-crash-notice"));
    EXPECT_TRUE(m_client->LogText().contains("restarted after a crash; report:[" + report + "]"))
        << m_client->LogText().right(2000).toStdString();
    const QRect box = ClientSession::Geometry(tip.first());
    ClientSession::Click(box.x() + kTipYes.x(), box.y() + kTipYes.y());
    EXPECT_TRUE(WaitFor([&] { return AnyWindowsOfSize(kTipWidth, kTipHeight).isEmpty(); }, 10s));
    // It goes on as a client: once, no second crash, its main window there.
    QThread::sleep(2);
    EXPECT_EQ(CrashReports(*m_client).size(), 1);
    EXPECT_EQ(ClientProcesses(*m_client).size(), 1);
    EXPECT_FALSE(RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Examora$"}).isEmpty());
    RunTool("pkill", {"-KILL", "-f", "^" + m_client->AppFile("Examora")});
}

TEST_F(ClientTest, AClientThatCrashesAtEveryStartStopsAfterTheThirdCrash)
{
    m_client->SetEnv("EXAMORA_TEST_CRASH", "always");
    m_client->Start();
    ASSERT_TRUE(WaitFor([&] { return CrashReports(*m_client).size() >= 3; }, 60s))
        << CrashReports(*m_client).join(' ').toStdString();
    // Nothing comes after the third crash: no process, no further report.
    EXPECT_TRUE(WaitFor([&] { return ClientProcesses(*m_client).isEmpty(); }, 20s));
    QThread::sleep(3);
    EXPECT_TRUE(ClientProcesses(*m_client).isEmpty());
    const QStringList reports = CrashReports(*m_client);
    ASSERT_EQ(reports.size(), 3) << reports.join(' ').toStdString();
    QFile last(m_client->AppFile("dump/" + reports.last()));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_TRUE(last.readAll().contains("restart: no, the third crash within a minute"));
    RunTool("pkill", {"-KILL", "-f", "^" + m_client->AppFile("Examora")});
}

TEST(ClientUpdate, AnInstalledClientUpdatesItselfAndComesBackWithTheUsersAccounts)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under xvfb-run";
    TempFolder home;
    const QString target = home.File("apps/Examora");
    QProcessEnvironment environment = TestSupport::SealedEnvironment(home.Path());
    environment.insert("TMPDIR", home.Path());
    environment.insert("QTWEBENGINE_REMOTE_DEBUGGING",
                       QStringLiteral("127.0.0.1:%1").arg(DevToolsClient::FreePort()));
    if (getuid() == 0) {
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    // The installed client, and a service that offers this build's installer as a newer version.
    QProcess install;
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral(EXAMORA_INSTALLER), {"--", target, "--no-start"});
    ASSERT_TRUE(install.waitForFinished(60000) && install.exitCode() == 0);
    const QString before = QFileInfo(target).symLinkTarget();
    TempFolder data;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString httpPort = QString::number(probe.serverPort());
    probe.close();
    auto offering = std::make_unique<LocalServiceProcess>();
    ASSERT_TRUE(
        offering->Start(data.File("service.db"), {"--http-port", httpPort, "--update-version", "9.0.0.0",
                                                  "--update-file", QStringLiteral(EXAMORA_INSTALLER)}))
        << offering->Output().toStdString();
    const QString base = QString::fromStdString(offering->BaseUrl());
    const QString im = offering->ImUrl();
    home.Write(
        "apps/Examora/OrvaLogConf.ini",
        QStringLiteral(
            "[global]\ndefault_loglevel=6\nenvIndex=0\n[offcieDomain]\nlocal=%1\n[homePageUrl]\n"
            "local=%1\n[tikuDomain]\nlocal=%1\n[imServer]\nlocal=%2\n[updateUrl]\nlocal=%1client/version\n")
            .arg(base, im)
            .toUtf8());
    const QByteArray accounts = "[Main]\nCurrentUser=User_0\n[User_0]\nUserName=13800000000\n";
    home.Write("apps/Examora/orva.ini", accounts);

    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(target + "/Examora", {});
    QStringList update;
    ASSERT_TRUE(WaitFor(
        [&] {
            update = RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Examora--升级$"})
                         .split('\n', Qt::SkipEmptyParts);
            return !update.isEmpty() || client.state() == QProcess::NotRunning;
        },
        20s));
    ClientSession::Screenshot(QStringLiteral("e2e-update-window"));
    // Downloaded, verified and started, the installer ends the old client.
    ASSERT_TRUE(WaitFor([&] { return client.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0)
        << client.readAllStandardError().right(3000).toStdString()
        << RunTool("sh", {"-c", "cat " + target + "/dump/*.dmp | head -60"}).toStdString();
    // From now on the service offers nothing newer, so the new version stays.
    offering.reset();
    LocalServiceProcess plain;
    ASSERT_TRUE(plain.Start(data.File("service.db"), {"--http-port", httpPort}));

    // The new version comes up from the installed folder, the user's accounts intact.
    QStringList main;
    ASSERT_TRUE(WaitFor(
        [&] {
            main = RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Examora$"})
                       .split('\n', Qt::SkipEmptyParts);
            return !main.isEmpty();
        },
        60s))
        << home.Read("apps/Examora/Log/Servdesk.log").right(3000).toStdString() << "\n-- earlier:\n"
        << home.Read("apps/Examora/Log/Servdesk.1.log").right(2000).toStdString();
    const QString pid = RunTool("xdotool", {"getwindowpid", main.first()});
    const QString after = QFileInfo(target).symLinkTarget();
    EXPECT_NE(after, before);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(), after + "/Examora");
    EXPECT_EQ(home.Read("apps/Examora/orva.ini"), accounts);
    EXPECT_TRUE(home.Exists("data/applications/io.examora.Examora.desktop"));
    // The new client started before the service was back: the picture waits for its page's retry
    // (every 2 s) and first frame.
    WaitFor([] { return false; }, 12s);
    ClientSession::Screenshot(QStringLiteral("e2e-updated"));
    ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
}

TEST_F(ClientTest, AWebEngineThatCannotStartSaysSoAndEnds)
{
    m_client->SetEnv(QStringLiteral("QTWEBENGINE_PROCESS_PATH"),
                     QStringLiteral("/nonexistent/QtWebEngineProcess"));
    m_client->Start();
    QStringList box;
    ASSERT_TRUE(WaitFor([&] { return !(box = m_client->Windows(QStringLiteral("错误"))).isEmpty(); }, 20s))
        << "running: " << m_client->Running() << "\n"
        << m_client->Process().readAllStandardError().toStdString() << m_client->LogText().toStdString();
    ClientSession::Screenshot(QStringLiteral("e2e-engine-missing"));
    // The key goes to the focused box as a real key press and release. Aimed at the window
    // (key --window), xdotool ends with an error once the press has closed the box, before the
    // release, and the display keeps Return held down: every later box on it closes at once.
    RunTool("xdotool", {"windowfocus", "--sync", box.first()});
    RunTool("xdotool", {"key", "Return"});
    EXPECT_EQ(m_client->WaitForExit(15000), 0);
    EXPECT_TRUE(m_client->Process().readAllStandardError().contains("the web engine cannot start"));
    const QString log = m_client->LogText();
    const QString line = log.mid(log.indexOf(QStringLiteral("the web engine cannot start")) - 80, 200);
    EXPECT_TRUE(line.contains(QStringLiteral("ERROR")) && line.contains(QStringLiteral("/nonexistent/")))
        << log.toStdString();
}

// After the last case, nothing that any case started still runs: the client, its engine's
// processes, a client restarted after a crash or started by the installer.
class NoClientLeft : public ::testing::Environment
{
public:
    void TearDown() override
    {
        QStringList left;
        for (const qint64 pid : ClientSession::ProcessesLeft()) {
            left << QString::number(pid) + QLatin1Char(' ') +
                        QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        }
        EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
    }
};
[[maybe_unused]] const auto* const kNoClientLeft = ::testing::AddGlobalTestEnvironment(new NoClientLeft);

} // namespace
