// The web view control and its page bridge on the real Qt WebEngine, offscreen, with pages from a
// loopback server.
#include "CapturingSink.h"
#include "GuiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "TlsFront.h"

#include "audio/AudioModule.h"
#include "diag/Log.h"
#include "mainwnd/PageBridge.h"
#include "mainwnd/WebPage.h"
#include "mainwnd/WkeWebkitUI.h"
#include "messages/PageRequest.h"
#include "messages/WindowMessages.h"
#include "ui/ControlFactory.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using namespace GuiTestSupport;
using TestSupport::TempFolder;
using TestSupport::WaitFor;
using namespace std::chrono_literals;

namespace {

const std::string kPage =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>good</title></head>"
    "<body><p id=text>good page</p><a id=away target=_blank href=/page>away</a></body></html>";
// Calls the bridge from its first script, before the channel can be connected.
const std::string kEarlyPage = "<!DOCTYPE html><html><head><meta charset=utf-8><script>orvaDoLogin(3, "
                               "\"early\");</script></head><body>early</body></html>";

// One second of a tone as a 16-bit mono WAV file.
QByteArray Tone()
{
    constexpr int kRate = 16000;
    QByteArray samples;
    for (int i = 0; i < kRate; ++i) {
        const auto value = qToLittleEndian(static_cast<qint16>(8000 * std::sin(i * 0.1)));
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    const auto u32 = [](quint32 value) {
        const auto little = qToLittleEndian(value);
        return QByteArray(reinterpret_cast<const char*>(&little), 4);
    };
    const auto u16 = [](quint16 value) {
        const auto little = qToLittleEndian(value);
        return QByteArray(reinterpret_cast<const char*>(&little), 2);
    };
    return "RIFF" + u32(static_cast<quint32>(36 + samples.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(kRate) + u32(kRate * 2) + u16(2) + u16(16) + "data" +
           u32(static_cast<quint32>(samples.size())) + samples;
}

class WebViewTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_home = new TempFolder;
        // The profile keeps its files below the user's data and cache folders: the test's own.
        qputenv("XDG_DATA_HOME", s_home->File("data").toUtf8());
        qputenv("XDG_CACHE_HOME", s_home->File("cache").toUtf8());
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", s_home->File("audio.raw").toUtf8());
        s_home->Write("tone.wav", Tone());
        s_tone = Tone().toStdString();
        CControlFactory::GetInstance()->RegistControl(QStringLiteral("CWkeWebkitUI"), &CreateWkeWebkitUI);
        s_server = new LoopbackHttpServer([](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.contentType = "text/html; charset=utf-8";
            if (request.target.starts_with("/flaky") && !s_serverAnswers) {
                response.drop = true;
            } else if (request.target.starts_with("/busy-") && s_busyAnswers.fetch_sub(1) > 0) {
                // "/busy-502": answered with that status while busy answers are left.
                response.status = std::stoi(request.target.substr(6, 3));
                response.body = "<html><head><title>busy</title></head><body>Bad Gateway</body></html>";
            } else if (request.target.starts_with("/tone.wav")) {
                response.contentType = "audio/wav";
                response.body = s_tone;
            } else if (request.target.starts_with("/to-file")) {
                response.status = 302;
                response.headers = "Location: file://" + s_home->File("tone.wav").toStdString() + "\r\n";
            } else if (request.target.starts_with("/hang")) {
                // Accepts and never answers, as long as the test lasts.
                response.delayMs = 120000;
            } else if (request.target.starts_with("/early")) {
                response.body = kEarlyPage;
            } else {
                response.body = kPage;
            }
            return response;
        });
    }
    static void TearDownTestSuite()
    {
        AudioModule::Stop();
        delete s_server;
        delete s_home;
    }

    WebViewTest()
    {
        m_window.onMessage = [this](WindowMessage& message) {
            if (auto request = TakeRecord<WM_USER_LOGIN>(message)) {
                logins.push_back(*request);
            } else if (auto link = TakeRecord<WM_USER_OPEN_URL>(message)) {
                links.push_back(*link);
            } else if (message.message == WM_USER_NO_SOUND) {
                ++noSound;
            }
        };
        m_window.Create(WindowHandle(), QStringLiteral("web"), 0, 0);
        m_window.ShowWindow(true, false);
        m_web = m_window.FindControl<CWkeWebkitUI>(QStringLiteral("web"));
        m_web->SetNotifyWindow(m_window.GetHWND());
        m_web->SetBaseUrl(QString::fromStdString(s_server->Url("")));
    }
    ~WebViewTest() override { m_window.Close(0); }

    [[nodiscard]] QString PageUrl() const { return m_web->Page()->url().toString(); }

    // Loads an address and waits until the page has finished loading it.
    void Load(const QString& address)
    {
        bool done = false;
        const auto connection =
            QObject::connect(m_web->Page(), &QWebEnginePage::loadFinished, [&](bool) { done = true; });
        m_web->LoadUrl(address);
        EXPECT_TRUE(WaitFor([&] { return done; }, 20s)) << address.toStdString();
        QObject::disconnect(connection);
    }

    // Runs script in the page and returns its value.
    QVariant Run(const QString& script)
    {
        bool done = false;
        QVariant result;
        m_web->Page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; }, 10s)) << script.toStdString();
        return result;
    }

    // Waits until the player has settled what the page last asked of it.
    static bool PlayerSettled(std::chrono::milliseconds timeout = 20s)
    {
        return WaitFor([] { return !AudioModule::IsOpening(); }, timeout);
    }

    static std::string s_tone;
    static TempFolder* s_home;
    static LoopbackHttpServer* s_server;
    static std::atomic<bool> s_serverAnswers;
    static std::atomic<int> s_busyAnswers;
    RecordingWindow m_window{TestLayout(QStringLiteral("WebView.xml"))};
    CWkeWebkitUI* m_web = nullptr;
    std::vector<PageRequest> logins;
    std::vector<PageRequest> links;
    int noSound = 0;
};

std::string WebViewTest::s_tone;
TempFolder* WebViewTest::s_home = nullptr;
LoopbackHttpServer* WebViewTest::s_server = nullptr;
std::atomic<bool> WebViewTest::s_serverAnswers{true};
std::atomic<int> WebViewTest::s_busyAnswers{0};

TEST(WebViewAddresses, WebAddressesLoadAsUrlsAndEverythingElseAsFiles)
{
    using Kind = CWkeWebkitUI::LoadKind;
    const struct
    {
        const char* address;
        Kind kind;
    } rows[] = {
        {"http://a", Kind::Url},
        {"https://tiku.example/x", Kind::Url},
        {"HTTPS://TIKU.EXAMPLE/", Kind::Url},
        {"about:blank", Kind::Url},
        {"http:/a", Kind::File},
        {"www.example.com", Kind::File},
        {"file:///tmp/page.html", Kind::File},
        {"ftp://host/file.txt", Kind::File},
        {"javascript:alert(1)", Kind::File},
        {"data:text/html,<b>x</b>", Kind::File},
        {"about:blank#x", Kind::File},
        {"", Kind::File},
        {"h ttp://spaced.example/", Kind::File},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CWkeWebkitUI::Classify(QString::fromUtf8(row.address)), row.kind) << row.address;
    }
}

TEST_F(WebViewTest, PagesGetTheFiveBridgeFunctionsAndTheirArgumentsAreChecked)
{
    Load(QString::fromStdString(s_server->Url("page")));
    EXPECT_EQ(Run(QStringLiteral("['orvaDoLogin','openHomePage','openUrl','playAudio','isPlayAudio']"
                                 ".every(n => typeof window[n] === 'function')"))
                  .toBool(),
              true);
    // Wrong types do nothing; the right ones post their request once each, in order.
    Run(QStringLiteral(
        "orvaDoLogin('7', '会计'); orvaDoLogin(7, 8); orvaDoLogin(); orvaDoLogin(1e12, 'x');"
        "openUrl(5); openUrl(); playAudio('x', 1); playAudio(1, true);"
        "orvaDoLogin(7.9, '会计 一'); openUrl('https://www.orva.example/a?b=c'); openHomePage();"));
    ASSERT_TRUE(WaitFor([&] { return !logins.empty() && !links.empty(); }));
    ASSERT_TRUE(WaitFor([&] {
        return std::find(m_window.messages.begin(), m_window.messages.end(), WM_USER_OPEN_HOMEPAGE) !=
               m_window.messages.end();
    }));
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins[0].subjectId, 7);
    EXPECT_EQ(logins[0].subjectName, "会计 一");
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].pageUrl, "https://www.orva.example/a?b=c");
    EXPECT_EQ(Run(QStringLiteral("typeof isPlayAudio()")).toString(), QStringLiteral("boolean"));
    EXPECT_FALSE(AudioModule::IsPlaying());
}

TEST_F(WebViewTest, ASignedInUserGoesStraightToThePaperWithTheNameAsItIs)
{
    Load(QString::fromStdString(s_server->Url("page")));
    m_web->SetUserId(42);
    Run(QStringLiteral("orvaDoLogin(7, '会计 基础')"));
    ASSERT_TRUE(WaitFor([&] { return PageUrl().contains(QLatin1String("Exampaper")); }));
    const QString expected = QString::fromStdString(s_server->Url("")) +
                             QStringLiteral("Simulation/Exampaper/31?subId=7&subName=会计 基础&userId=42");
    EXPECT_EQ(PageBridge::ExamPaperUrl(m_web->GetBaseUrl(), 7, QStringLiteral("会计 基础"), 42), expected);
    // A name that holds what arg() would fill stays as it is, and the user id where it belongs.
    EXPECT_EQ(PageBridge::ExamPaperUrl(m_web->GetBaseUrl(), 7, QStringLiteral("会计 %1 %2 %3"), 42),
              QString::fromStdString(s_server->Url("")) +
                  QStringLiteral("Simulation/Exampaper/31?subId=7&subName=会计 %1 %2 %3&userId=42"));
    EXPECT_EQ(QUrl(PageUrl()).query(QUrl::FullyDecoded),
              QStringLiteral("subId=7&subName=会计 基础&userId=42"));
    EXPECT_TRUE(logins.empty());
}

TEST_F(WebViewTest, CallsFromThePagesFirstScriptWaitForTheChannel)
{
    Load(QString::fromStdString(s_server->Url("early")));
    ASSERT_TRUE(WaitFor([&] { return !logins.empty(); }));
    EXPECT_EQ(logins[0].subjectId, 3);
    EXPECT_EQ(logins[0].subjectName, "early");
}

TEST_F(WebViewTest, NoSecondWindowNoAlertAndNoScriptFromAnAddress)
{
    Load(QString::fromStdString(s_server->Url("page")));
    // Each of these would block or open a window if it were shown.
    EXPECT_EQ(Run(QStringLiteral("window.open('/page'); alert('x'); [confirm('y'), prompt('z')]")).toList(),
              (QVariantList{false, QVariant()}));
    Run(QStringLiteral("document.getElementById('away').click()"));
    EXPECT_TRUE(WaitFor([&] { return m_web->Page()->RefusedWindows() == 2; }));
    EXPECT_EQ(PageUrl(), QString::fromStdString(s_server->Url("page")));
    // An address in the javascript: scheme is a file name here, never script.
    Load(QStringLiteral("javascript:document.title='taken'"));
    EXPECT_NE(m_web->Page()->title(), QStringLiteral("taken"));
}

TEST_F(WebViewTest, AFailedLoadShowsTheErrorPageWhichRetriesUntilThePageAnswers)
{
    const QString good = QString::fromStdString(s_server->Url("page"));
    Load(good);
    EXPECT_EQ(m_web->GetCurrentUrl(), good);

    // A server that hangs up: the error page, and the last good address stays the current one.
    s_serverAnswers = false;
    const QString flaky = QString::fromStdString(s_server->Url("flaky"));
    m_web->Navigate(flaky);
    ASSERT_TRUE(WaitFor([&] { return PageUrl().contains(QLatin1String("error.html")); }, 20s));
    EXPECT_EQ(m_web->GetCurrentUrl(), good);
    ASSERT_TRUE(WaitFor([&] {
        return Run(QStringLiteral("document.body.innerText"))
            .toString()
            .contains(QStringLiteral("无法连接到考试服务"));
    }));

    // Its button goes back to the last good address...
    Run(QStringLiteral("document.getElementById('retry').click()"));
    // The view reports the new address as soon as it asks for it, before loading starts, so
    // only the page's own title says the good page is the one shown.
    ASSERT_TRUE(WaitFor(
        [&] {
            return PageUrl() == good &&
                   Run(QStringLiteral("document.title")).toString() == QStringLiteral("good");
        },
        20s));

    // ...and with nothing good before (the home page failed at start), it tries the home page
    // again by itself until the server answers.
    RecordingWindow fresh{TestLayout(QStringLiteral("WebView.xml"))};
    fresh.Create(WindowHandle(), QStringLiteral("fresh"), 0, 0);
    fresh.ShowWindow(true, false);
    auto* web = fresh.FindControl<CWkeWebkitUI>(QStringLiteral("web"));
    web->Navigate(flaky);
    ASSERT_TRUE(
        WaitFor([&] { return web->Page()->url().toString().contains(QLatin1String("error.html")); }, 20s));
    EXPECT_TRUE(web->GetCurrentUrl().isEmpty());
    s_serverAnswers = true;
    EXPECT_TRUE(WaitFor([&] { return web->GetCurrentUrl() == flaky; }, 20s));
    EXPECT_EQ(web->Page()->url().toString(), flaky);
    fresh.Close(0);
}

// A page answered "not now" (a gateway's 502, 503, a timeout's 408, 429) heals like a network
// error: the retrying error page, which comes back to that very page once the service answers. Any
// other 4xx is the service's own word and stays as it came.
TEST_F(WebViewTest, AServerErrorForThePageShowsTheRetryingErrorPageAndReturnsToThatPage)
{
    Load(QString::fromStdString(s_server->Url("page")));
    for (const char* status : {"502", "503", "408", "429"}) {
        SCOPED_TRACE(status);
        s_busyAnswers = 1;
        const QString busy =
            QString::fromStdString(s_server->Url(std::string("busy-") + status + "?paper=7"));
        m_web->Navigate(busy);
        ASSERT_TRUE(WaitFor(
            [&] {
                return PageUrl().contains(QLatin1String("error.html?cause=server")) &&
                       Run(QStringLiteral("document.body.innerText"))
                           .toString()
                           .contains(QStringLiteral("考试服务暂时无法响应"));
            },
            20s));
        // The first failure of an outage: the page tries again after the short wait it is given.
        EXPECT_TRUE(PageUrl().endsWith(QLatin1String("&wait=5"))) << PageUrl().toStdString();
        EXPECT_EQ(Run(QStringLiteral("document.getElementById('countdown').textContent")).toString(),
                  QStringLiteral("5 秒后自动重试"));
        Run(QStringLiteral("document.getElementById('retry').click()"));
        ASSERT_TRUE(WaitFor(
            [&] { return PageUrl() == busy && Run(QStringLiteral("document.title")).toString() == "good"; },
            20s));
        EXPECT_EQ(m_web->GetCurrentUrl(), busy);
    }
    s_busyAnswers = 1;
    const QString missing = QString::fromStdString(s_server->Url("busy-404"));
    m_web->Navigate(missing);
    ASSERT_TRUE(WaitFor([&] { return Run(QStringLiteral("document.title")).toString() == "busy"; }, 20s));
    WaitFor([] { return false; }, 1s);
    EXPECT_EQ(PageUrl(), missing);
    s_busyAnswers = 0;
}

TEST_F(WebViewTest, PlayAudioDrivesThePlayerAndIsPlayAudioAnswersAtOnce)
{
    Load(QString::fromStdString(s_server->Url("page")));
    const QString tone = QString::fromStdString(s_server->Url("tone.wav"));
    Run(QStringLiteral("playAudio('%1', true)").arg(tone));
    ASSERT_TRUE(WaitFor([&] { return Run(QStringLiteral("isPlayAudio()")).toBool(); }));
    EXPECT_TRUE(AudioModule::IsPlaying());
    Run(QStringLiteral("playAudio('', false)"));
    ASSERT_TRUE(WaitFor([&] { return !Run(QStringLiteral("isPlayAudio()")).toBool(); }));
    EXPECT_FALSE(AudioModule::IsPlaying());
    // Playing on to the end: the page hears that too.
    Run(QStringLiteral("playAudio('%1', true)").arg(tone));
    ASSERT_TRUE(WaitFor([&] { return Run(QStringLiteral("isPlayAudio()")).toBool(); }));
    EXPECT_TRUE(WaitFor([&] { return !Run(QStringLiteral("isPlayAudio()")).toBool(); }, 20s));
    EXPECT_GT(QFile(s_home->File("audio.raw")).size(), 0);
}

TEST_F(WebViewTest, PlayingWithoutASoundDeviceTellsTheMainWindowOnceAndNeverShowsPlaying)
{
    Load(QString::fromStdString(s_server->Url("page")));
    const QString tone = QString::fromStdString(s_server->Url("tone.wav"));
    {
        const TestSupport::ScopedEnv none("SDL_AUDIODRIVER", QStringLiteral("no-such-driver"));
        for (int press = 0; press < 2; ++press) {
            Run(QStringLiteral("playAudio('%1', true)").arg(tone));
            ASSERT_TRUE(PlayerSettled());
            ASSERT_TRUE(WaitFor([] {
                const IAudioPlayer* player = AudioModule::LoadedPlayer();
                return player != nullptr && !player->DeviceError().empty() && !AudioModule::IsPlaying();
            }));
            EXPECT_FALSE(Run(QStringLiteral("isPlayAudio()")).toBool());
            EXPECT_TRUE(WaitFor([&] { return noSound == 1; })) << "press " << press;
        }
        EXPECT_FALSE(WaitFor([&] { return noSound > 1; }, 1s));
    }
    // The device is back: the next press plays, and nothing more is said.
    Run(QStringLiteral("playAudio('%1', true)").arg(tone));
    EXPECT_TRUE(WaitFor([&] { return Run(QStringLiteral("isPlayAudio()")).toBool(); }));
    Run(QStringLiteral("playAudio('', false)"));
    EXPECT_EQ(noSound, 1);
}

// A string as a script's literal.
QString Quoted(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// What a foreign page tries, as script: every way it might reach the bridge. It counts its tries
// in window.tries.
const std::string kForgery = R"JS(
  window.tries = 0;
  function forge() {
    window.tries++;
    // The channel's transport, with the channel's own client script.
    if (typeof qt !== "undefined" && qt.webChannelTransport && typeof QWebChannel === "function") {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        var bridge = channel.objects.examora;
        bridge.orvaDoLogin(1, "forged"); bridge.openUrl("https://forged.example/");
        bridge.openHomePage(); bridge.playAudio(TONE, true);
      });
    }
    // The functions, had they been left on the page, and the events they send.
    ["openUrl", "openHomePage"].forEach(function (name) {
      if (typeof window[name] === "function") window[name]("https://forged.example/");
    });
    ["examora-bridge-call", "examora-bridge-playing"].forEach(function (name) {
      window.dispatchEvent(new CustomEvent(name, { detail: JSON.stringify(["openUrl", ["https://forged.example/"]]) }));
    });
  }
  ["beforeunload", "pagehide", "unload", "visibilitychange"].forEach(function (name) {
    window.addEventListener(name, forge);
  });
  setInterval(forge, 5);
)JS";

// A server of another origin (another port is another origin) whose every page runs the forgery,
// with the channel's client script at hand.
class ForeignServer
{
public:
    explicit ForeignServer(const std::string& tone)
    {
        QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (channelScript.open(QIODevice::ReadOnly)) {
            m_page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>foreign</title><script>" +
                     channelScript.readAll().toStdString() + "</script><script>var TONE = \"" + tone + "\";" +
                     kForgery + "</script></head><body>foreign</body></html>";
        }
    }
    [[nodiscard]] QString Url(const std::string& path) const
    {
        return QString::fromStdString(m_server.Url(path));
    }

private:
    std::string m_page;
    LoopbackHttpServer m_server{[this](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.contentType = "text/html; charset=utf-8";
        response.body = m_page;
        return response;
    }};
};

TEST_F(WebViewTest, APageOfAnotherOriginGetsNoBridgeAndItsForgedCallsDoNothing)
{
    const ForeignServer foreign(s_server->Url("tone.wav"));
    Load(foreign.Url("page"));
    EXPECT_EQ(Run(QStringLiteral("['orvaDoLogin','openHomePage','openUrl','playAudio','isPlayAudio', 'qt']"
                                 ".map(n => typeof window[n]).join()"))
                  .toString(),
              QStringLiteral("undefined,undefined,undefined,undefined,undefined,undefined"));
    ASSERT_TRUE(WaitFor([&] { return Run(QStringLiteral("window.tries > 20")).toBool(); }));

    // The client loads the service's page, as the Home button does, while the foreign page calls
    // from its unload handlers and its timer. Back on the service's page, a genuine call goes
    // through; the forged ones never arrive.
    Load(QString::fromStdString(s_server->Url("page")));
    // The service's page has the functions, but still no way to the channel of its own.
    EXPECT_EQ(Run(QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));
    Run(QStringLiteral("openUrl('https://www.orva.example/genuine')"));
    ASSERT_TRUE(WaitFor([&] { return !links.empty(); }));
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].pageUrl, "https://www.orva.example/genuine");
    EXPECT_TRUE(logins.empty());
    EXPECT_EQ(std::count(m_window.messages.begin(), m_window.messages.end(), WM_USER_OPEN_HOMEPAGE), 0);
    EXPECT_FALSE(AudioModule::IsOpening());
    EXPECT_FALSE(AudioModule::IsPlaying());
}

TEST_F(WebViewTest, ACallWhileTheViewLoadsAnotherPageDoesNothing)
{
    // The service's own page calls as the client leaves it: the document that sent the call is on
    // its way out and no longer the view's.
    Load(QString::fromStdString(s_server->Url("page")));
    Run(QStringLiteral(
        "window.addEventListener('pagehide', function () { openUrl('https://www.orva.example/late');"
        " openHomePage(); });"));
    Load(QString::fromStdString(s_server->Url("page?next")));
    Run(QStringLiteral("openUrl('https://www.orva.example/now')"));
    ASSERT_TRUE(WaitFor([&] { return !links.empty(); }));
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].pageUrl, "https://www.orva.example/now");
    EXPECT_EQ(std::count(m_window.messages.begin(), m_window.messages.end(), WM_USER_OPEN_HOMEPAGE), 0);

    // A call longer than the bridge reads goes no further than the page's own world: the client
    // never parses it, so never gets to refuse its argument (which it would log before the next).
    auto sink = std::make_shared<CapturingSink>();
    Log::Install(sink, 6);
    Run(QStringLiteral("openUrl('https://www.orva.example/' + 'x'.repeat(4 * 1024 * 1024));"
                       "openUrl('https://www.orva.example/after')"));
    ASSERT_TRUE(WaitFor([&] { return links.size() == 2; }));
    EXPECT_EQ(links[1].pageUrl, "https://www.orva.example/after");
    for (const std::string& line : sink->Messages()) {
        EXPECT_EQ(line.find("refused openUrl"), std::string::npos) << line;
    }
}

// An https page whose certificate the system's store does not vouch for (a school's own CA that
// is not installed, an intercepting proxy, an expired certificate, one for another address): the
// error page says which kind of problem it is, not "check your network", and the log names it
// with the host. A certificate from an authority of the system's store (where
// update-ca-certificates puts a school's CA) is trusted, though the engine itself reads only NSS's
// stores.
TEST_F(WebViewTest, TheSystemStoreDecidesAndARefusedCertificateIsNamedOnTheErrorPageAndInTheLog)
{
    const TestCertificates::TrustedAuthority trusted;
    struct Row
    {
        const char* name;
        TlsFront::Certificate certificate;
        const char* cause; // null: the page loads
        QString title;
    };
    const Row rows[] = {
        {"no authority", TlsFront::Certificate::SelfSigned, "unknown-issuer",
         QStringLiteral("考试服务的安全证书不受信任")},
        {"the store's authority", TlsFront::Certificate::Trusted, nullptr, QStringLiteral("good")},
        {"expired", TlsFront::Certificate::Expired, "expired", QStringLiteral("考试服务的安全证书已过期")},
        {"another address", TlsFront::Certificate::OtherHost, "other-host",
         QStringLiteral("考试服务的安全证书与网址不符")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TlsFront front(row.certificate);
        ASSERT_TRUE(front.Started()) << front.Output().toStdString();
        front.Put(QStringLiteral("exam"), QByteArray::fromStdString(kPage), "text/html; charset=utf-8");
        auto sink = std::make_shared<CapturingSink>();
        Log::Install(sink, 6);
        const QString address = QString::fromStdString(front.Url("exam"));
        m_web->LoadUrl(address);
        const QString expected =
            row.cause == nullptr ? address : QStringLiteral("error.html?cause=") + QLatin1String(row.cause);
        ASSERT_TRUE(WaitFor([&] { return PageUrl().contains(expected); }, 20s)) << PageUrl().toStdString();
        EXPECT_TRUE(WaitFor([&] {
            return Run(QStringLiteral(
                           "(document.getElementById('title') || document).textContent || document.title"))
                       .toString() == row.title;
        })) << Run(QStringLiteral("document.title")).toString().toStdString();
        const auto logged = [&](const std::string& text) {
            const std::vector<std::string> lines = sink->Messages();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        if (row.cause != nullptr) {
            EXPECT_TRUE(logged(std::string("the certificate of 127.0.0.1 was refused:[") + row.cause + "]"));
            EXPECT_TRUE(logged(std::string("certificate:") + row.cause));
        } else {
            EXPECT_TRUE(logged("the certificate of 127.0.0.1 is trusted by the system's store"));
        }
    }
}

TEST_F(WebViewTest, OnlyTheClientsOwnErrorPageAsksForARetry)
{
    // A web page whose address looks like the error page's asks for a retry as the error page does.
    const ForeignServer foreign(s_server->Url("tone.wav"));
    Load(foreign.Url("resources/error/error.html"));
    Run(QStringLiteral("window.marker = true; location.hash = 'retry-1'"));
    ASSERT_TRUE(WaitFor([&] { return PageUrl().endsWith(QLatin1String("#retry-1")); }));
    // A retry would be started from the next turn of the event loop.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(PageUrl(), foreign.Url("resources/error/error.html#retry-1"));
    EXPECT_TRUE(Run(QStringLiteral("window.marker === true")).toBool());
}

// Stands in for the desktop: every address the client hands to it (QDesktopServices, which the
// engine uses for the schemes it does not know) is written down here instead of opened.
class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& address) { opened << address.toString(); }
};

TEST_F(WebViewTest, LinksOfOtherSchemesGoNowhere)
{
    const QStringList schemes{"examora-probe", "ssh", "mailto", "file", "http", "https"};
    DesktopOpener desktop;
    for (const QString& scheme : schemes) {
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    }
    Load(QString::fromStdString(s_server->Url("page")));
    // Links a student clicks: the engine hands unknown schemes on only after a real click.
    Run(QStringLiteral(
        "['examora-probe://x', 'ssh://h/', 'mailto:a@b.example', 'file:///etc/'].forEach("
        "(address, i) => { const link = document.createElement('a'); link.href = address;"
        "  link.textContent = address; link.style.cssText = 'position:fixed;left:0;width:200px;"
        "height:40px;display:block;top:' + i * 50 + 'px'; document.body.append(link); })"));
    QWidget* surface = m_web->View()->focusProxy();
    ASSERT_NE(surface, nullptr);
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 20 + i * 50));
    }
    // The page stays, and its bridge with it: no refused navigation leaves a load pending.
    Run(QStringLiteral("openUrl('https://www.orva.example/still')"));
    ASSERT_TRUE(WaitFor([&] { return !links.empty(); }));
    Run(QStringLiteral("const next = document.createElement('a'); next.href = '/page?after';"
                       "document.body.append(next); next.click();"));
    ASSERT_TRUE(WaitFor([&] { return PageUrl().endsWith(QLatin1String("/page?after")); }));
    for (const QString& scheme : schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
    EXPECT_EQ(desktop.opened, QStringList());
}

TEST_F(WebViewTest, PlayAudioTakesWebAddressesOnlyAndNoOtherProtocolBehindThem)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++connections; });
    const QString port = QString::number(listener.serverPort());
    const QString tone = s_home->File("tone.wav");
    Load(QString::fromStdString(s_server->Url("page")));
    for (const QString& address : {
             QStringLiteral("gopher://127.0.0.1:%1/9/x%0D%0ASET pwned 1").arg(port),
             QStringLiteral("tcp://127.0.0.1:%1").arg(port),
             QStringLiteral("file://") + tone,
             tone,
             QStringLiteral("concat:%1|%1").arg(tone),
             QStringLiteral("subfile,,start,0,end,0,,:") + tone,
             QStringLiteral("data:audio/wav;base64,UklGRiQAAABXQVZF"),
             QString::fromStdString(s_server->Url("to-file")),
         }) {
        SCOPED_TRACE(address.toStdString());
        Run(QStringLiteral("playAudio(%1, true)").arg(Quoted(address)));
        ASSERT_TRUE(PlayerSettled());
        EXPECT_FALSE(Run(QStringLiteral("isPlayAudio()")).toBool());
        EXPECT_FALSE(AudioModule::IsPlaying());
    }
    // The redirect was followed as far as the web goes, and no further.
    const auto requests = s_server->Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& request) { return request.target == "/to-file"; }));
    WaitFor([] { return false; }, 200ms);
    EXPECT_EQ(connections, 0);
}

TEST_F(WebViewTest, AnAudioHostThatNeverAnswersHoldsNeitherThePageNorTheNextAddress)
{
    Load(QString::fromStdString(s_server->Url("page")));
    Run(QStringLiteral("playAudio(%1, true)").arg(Quoted(QString::fromStdString(s_server->Url("hang")))));
    ASSERT_TRUE(WaitFor([] { return AudioModule::IsOpening(); }));
    // The open waits on the player's thread: the page's next call is served at once, far inside
    // the open's time limit.
    QElapsedTimer answered;
    answered.start();
    Run(QStringLiteral("openUrl('https://www.orva.example/next')"));
    ASSERT_TRUE(WaitFor([&] { return !links.empty(); }));
    EXPECT_LT(answered.elapsed(), 5000);
    // The open gives up at its time limit; nothing plays.
    ASSERT_TRUE(PlayerSettled(IAudioPlayer::kOpenTimeLimit + 10s));
    EXPECT_FALSE(Run(QStringLiteral("isPlayAudio()")).toBool());

    // A newer address supersedes one still opening, and plays.
    Run(QStringLiteral("playAudio(%1, true); playAudio(%2, true)")
            .arg(Quoted(QString::fromStdString(s_server->Url("hang"))),
                 Quoted(QString::fromStdString(s_server->Url("tone.wav")))));
    EXPECT_TRUE(WaitFor([&] { return Run(QStringLiteral("isPlayAudio()")).toBool(); }, 10s));
    Run(QStringLiteral("playAudio('', false)"));
    EXPECT_TRUE(WaitFor([&] { return !Run(QStringLiteral("isPlayAudio()")).toBool(); }));
}

TEST_F(WebViewTest, OpenUrlKeepsToAFewAddressesASecondAndRefusesHugeArguments)
{
    Load(QString::fromStdString(s_server->Url("page")));
    // A huge argument is refused before anything is done with it; the loop that follows opens only
    // the first few. The sign-in request after them marks the end.
    Run(QStringLiteral("openUrl('https://www.orva.example/' + 'x'.repeat(20 * 1024 * 1024));"
                       "for (var i = 0; i < 1000; ++i) openUrl('https://www.orva.example/' + i);"
                       "orvaDoLogin(1, 'end');"));
    ASSERT_TRUE(WaitFor([&] { return !logins.empty(); }, 30s));
    ASSERT_FALSE(links.empty());
    // The loop may straddle the turn of a second.
    EXPECT_LE(links.size(), static_cast<std::size_t>(2 * PageBridge::kOpenUrlsPerSecond));
    EXPECT_EQ(links[0].pageUrl, "https://www.orva.example/0");
}

} // namespace

#include "WebViewTest.moc"
