// The client on a Wayland desktop with no X server at all: sway's headless backend, run as an
// ordinary user (sway refuses root; as root the test runs sway and the client as nobody).
#include "ClientSession.h"
#include "DevToolsClient.h"
#include "LocalServiceProcess.h"
#include "ScreenReaderProbe.h"
#include "SealedDesktop.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <iostream>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::TempFolder;
using TestSupport::WaitFor;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kAppId = "io.examora.Examora";

// Gives a folder and everything in it to the desktop's user.
void GiveAway(const QString& path)
{
    if (::getuid() != 0) {
        return;
    }
    EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0) << path.toStdString();
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        for (const QString& name :
             QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            GiveAway(path + QLatin1Char('/') + name);
        }
    }
}

// Each process in a group of its own that dies with the test, as the desktop's user.
void Prepare(QProcess& process)
{
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getuid() == 0) {
            const bool dropped =
                ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
            if (!dropped) {
                ::_exit(126);
            }
        }
    });
}

void EndGroup(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(-process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
}

class WaylandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                               QStringLiteral("/platforms/libqwayland-generic.so");
        if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("swaymsg")).isEmpty() || !QFile::exists(plugin)) {
            GTEST_SKIP() << "no Wayland desktop to test on: install sway and qt6-wayland";
        }
        m_runtime = m_root.File("runtime");
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(m_runtime).constData(), 0700), 0);
        // A small output at a fractional scale: 683 x 400 logical pixels; swaybar is the tray's
        // StatusNotifier host.
        m_root.Write("sway.conf",
                     "output HEADLESS-1 resolution 1024x600 scale 1.5\nfocus_on_window_activation focus\n"
                     "bar {\n  tray_output *\n}\n");
        // Closing the window hides it in the tray.
        m_root.Write("home/config/Examora/registry.ini",
                     "[SOFTWARE\\Orva\\Examora\\OrvaWinHide]\nWinHide=1\n");
        MakeAppFolder();
        GiveAway(m_root.Path());

        // A session bus of the test's own, for the tray.
        m_bus.setProcessEnvironment(Environment());
        Prepare(m_bus);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=unix:path=") + m_runtime + QStringLiteral("/bus")});
        ASSERT_TRUE(m_bus.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(m_runtime + QStringLiteral("/bus")); }, 10s));

        QProcessEnvironment environment = Environment();
        environment.insert("WLR_BACKENDS", "headless");
        environment.insert("WLR_RENDERER", "pixman");
        environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        m_sway.setProcessEnvironment(environment);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        Prepare(m_sway);
        m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), m_root.File("sway.conf")});
        if (!WaitFor([&] { return Ready(); }, 20s)) {
            const QByteArray said = m_sway.readAll();
            GTEST_SKIP() << "sway does not start here: " << said.right(2000).toStdString();
        }
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_client, &m_sway, &m_bus}) {
            EndGroup(*process);
        }
    }

    // The app folder the client runs from, on the local service.
    void MakeAppFolder()
    {
        ASSERT_TRUE(m_service.Start(m_root.File("service.db")));
        const QString build = QStringLiteral(EXAMORA_APP_DIR "/");
        ASSERT_TRUE(QDir().mkpath(m_root.File("app")));
        ASSERT_TRUE(QFile::copy(build + "Examora", m_root.File("app/Examora")));
        for (const char* shipped : {"skin", "resources", "libnim.so", "libexamora-audio.so"}) {
            ASSERT_TRUE(QFile::link(build + shipped, m_root.File(QStringLiteral("app/") + shipped)))
                << shipped;
        }
        const QString base = QString::fromStdString(m_service.BaseUrl());
        m_root.Write("app/OrvaLogConf.ini",
                     QStringLiteral("[global]\ndefault_loglevel=6\nisUseProcessID=0\nenvIndex=0\n"
                                    "[offcieDomain]\nlocal=%1\n[homePageUrl]\nlocal=%1\n"
                                    "[tikuDomain]\nlocal=%1\n[imServer]\nlocal=%2\n"
                                    "[updateUrl]\nlocal=%1client/version\n")
                         .arg(base, m_service.ImUrl())
                         .toUtf8());
    }

    // A Wayland session's environment and nothing of X: the client must come up natively.
    [[nodiscard]] QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = TestSupport::SealedEnvironment(m_root.File("home"));
        for (const char* x : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}) {
            environment.remove(QLatin1String(x));
        }
        environment.insert("XDG_RUNTIME_DIR", m_runtime);
        environment.insert("XDG_SESSION_TYPE", "wayland");
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           QStringLiteral("unix:path=") + m_runtime + QStringLiteral("/bus"));
        if (!m_display.isEmpty()) {
            environment.insert("WAYLAND_DISPLAY", m_display);
        }
        return environment;
    }

    // True once sway's display socket and its control socket are there.
    bool Ready()
    {
        const QStringList entries = QDir(m_runtime).entryList(QDir::System | QDir::Files);
        for (const QString& name : entries) {
            if (name.startsWith(QLatin1String("wayland-")) && !name.endsWith(QLatin1String(".lock"))) {
                m_display = name;
            } else if (name.startsWith(QLatin1String("sway-ipc."))) {
                m_control = m_runtime + QLatin1Char('/') + name;
            }
        }
        return !m_display.isEmpty() && !m_control.isEmpty() && Ask("get_version").has_value();
    }

    // A tool's standard output, run as the desktop's user; nothing when it fails.
    std::optional<QByteArray> Run(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& extra = {})
    {
        QProcess tool;
        QProcessEnvironment environment = Environment();
        environment.insert(extra);
        tool.setProcessEnvironment(environment);
        Prepare(tool);
        tool.start(program, arguments);
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
            tool.exitCode() != 0) {
            EndGroup(tool);
            return std::nullopt;
        }
        return tool.readAllStandardOutput();
    }

    // The StatusNotifierItems the tray host knows, as the watcher lists them.
    QStringList TrayItems()
    {
        const auto listed = Run(QStringLiteral("dbus-send"),
                                {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                                 QStringLiteral("--dest=org.kde.StatusNotifierWatcher"),
                                 QStringLiteral("/StatusNotifierWatcher"),
                                 QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                 QStringLiteral("string:org.kde.StatusNotifierWatcher"),
                                 QStringLiteral("string:RegisteredStatusNotifierItems")});
        if (!listed) {
            return {};
        }
        QStringList items = QString::fromUtf8(*listed).simplified().split(u' ', Qt::SkipEmptyParts);
        items.removeIf([](const QString& word) { return !word.contains(u'/') && !word.startsWith(u':'); });
        return items;
    }

    // A sway command, as the desktop's user; true when sway took it.
    bool Sway(const QString& command)
    {
        QProcessEnvironment control;
        control.insert("SWAYSOCK", m_control);
        return Run(QStringLiteral("swaymsg"), {command}, control).has_value();
    }

    // swaymsg -t what, as the desktop's user; its JSON answer.
    std::optional<QJsonDocument> Ask(const char* what)
    {
        QProcess message;
        QProcessEnvironment environment = Environment();
        environment.insert("SWAYSOCK", m_control);
        message.setProcessEnvironment(environment);
        Prepare(message);
        message.start(QStringLiteral("swaymsg"),
                      {QStringLiteral("-r"), QStringLiteral("-t"), QString::fromLatin1(what)});
        if (!message.waitForFinished(10000) || message.exitCode() != 0) {
            EndGroup(message);
            return std::nullopt;
        }
        QJsonParseError error{};
        const QJsonDocument answer = QJsonDocument::fromJson(message.readAllStandardOutput(), &error);
        return error.error == QJsonParseError::NoError ? std::optional(answer) : std::nullopt;
    }

    // The windows sway shows with that app id (their nodes: "rect" the place sway gives each,
    // "geometry" the size of the client's own surface).
    std::vector<QJsonObject> Windows(const QString& appId)
    {
        std::vector<QJsonObject> found;
        const auto tree = Ask("get_tree");
        if (!tree) {
            return found;
        }
        std::vector<QJsonObject> open = {tree->object()};
        while (!open.empty()) {
            const QJsonObject node = open.back();
            open.pop_back();
            if (node.value(QLatin1String("app_id")).toString() == appId) {
                found.push_back(node);
            }
            for (const char* children : {"nodes", "floating_nodes"}) {
                for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
                    open.push_back(child.toObject());
                }
            }
        }
        return found;
    }

    // The screen reader's probe, as the desktop's user on the test's bus (the accessibility bus
    // starts on it when asked for).
    QList<QJsonObject> Probe(const QStringList& arguments)
    {
        QProcess probe;
        probe.setProcessEnvironment(Environment());
        Prepare(probe);
        return ScreenReaderProbe::Run(probe, arguments);
    }

    [[nodiscard]] QByteArray Log() const { return m_root.Read("app/Log/Servdesk.log"); }

    void StartClient(QProcess& client, const QProcessEnvironment& extra = {}) const
    {
        QProcessEnvironment environment = Environment();
        if (::getuid() == 0) {
            environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        environment.insert(extra);
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        Prepare(client);
        client.start(m_root.File("app/Examora"), {});
    }

    TempFolder m_root;
    LocalServiceProcess m_service;
    QString m_runtime;
    QString m_display;
    QString m_control;
    QProcess m_sway;
    QProcess m_bus;
    QProcess m_client;
};

// Started on a Wayland session, the client runs on Wayland itself (there is no X server to fall
// back to), its window carries the desktop entry's id as its app id and fits a small output at a
// fractional scale, its home page loads; a second start hands over and leaves with 0; SIGTERM ends
// it with 0.
TEST_F(WaylandTest, TheClientRunsNativelyUnderItsDesktopIdAndHandsOverASecondStart)
{
    // The client's Wayland requests go to its output: the activation below is seen there.
    QProcessEnvironment debug;
    debug.insert("WAYLAND_DEBUG", "client");
    StartClient(m_client, debug);
    ASSERT_TRUE(m_client.waitForStarted(10000));
    std::vector<QJsonObject> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = Windows(QString::fromLatin1(kAppId))).empty(); }, 60s))
        << "no window with the app id " << kAppId;
    EXPECT_TRUE(WaitFor(
        [&] { return Log().contains("page loaded:[" + QByteArray(m_service.BaseUrl().c_str())); }, 60s))
        << Log().right(3000).toStdString();

    const auto outputs = Ask("get_outputs");
    ASSERT_TRUE(outputs && !outputs->array().isEmpty());
    const QJsonObject screen = outputs->array().first().toObject().value(QLatin1String("rect")).toObject();
    EXPECT_NEAR(screen.value(QLatin1String("width")).toInt(), 1024 / 1.5, 1) << "the output is scaled";
    // Sway tiles the main window beside its bar and sizes its content; the client's surface (its
    // layout's minimum is larger than this output) comes to that size, though the client cannot
    // know where the bar is. The size is the one the client last gave its first window's surface.
    QByteArray said;
    const auto surfaceSize = [&said] {
        const QRegularExpressionMatch toplevel =
            QRegularExpression(QStringLiteral("xdg_surface@(\\d+)\\.get_toplevel"))
                .match(QString::fromUtf8(said));
        QSize size;
        if (toplevel.hasMatch()) {
            QRegularExpressionMatchIterator sizes =
                QRegularExpression(
                    QStringLiteral("xdg_surface@%1\\.set_window_geometry\\(-?\\d+, -?\\d+, (\\d+), (\\d+)\\)")
                        .arg(toplevel.captured(1)))
                    .globalMatch(QString::fromUtf8(said));
            while (sizes.hasNext()) {
                const QRegularExpressionMatch match = sizes.next();
                size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
            }
        }
        return size;
    };
    QSize content;
    EXPECT_TRUE(WaitFor(
        [&] {
            said += m_client.readAll();
            windows = Windows(QString::fromLatin1(kAppId));
            if (windows.size() != 1) {
                return false;
            }
            const QJsonObject place = windows.front().value(QLatin1String("window_rect")).toObject();
            content = QSize(place.value(QLatin1String("width")).toInt(),
                            place.value(QLatin1String("height")).toInt());
            return !content.isEmpty() && surfaceSize() == content;
        },
        10s))
        << "the surface is " << surfaceSize().width() << "x" << surfaceSize().height() << ", its place "
        << content.width() << "x" << content.height();
    for (const QJsonObject& node : windows) {
        const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
        const int x = rect.value(QLatin1String("x")).toInt();
        const int y = rect.value(QLatin1String("y")).toInt();
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + rect.value(QLatin1String("width")).toInt(),
                  screen.value(QLatin1String("width")).toInt());
        EXPECT_LE(y + rect.value(QLatin1String("height")).toInt(),
                  screen.value(QLatin1String("height")).toInt());
    }

    // The student is on another workspace when a launcher starts the client again. A second
    // start hands its launcher's token over and leaves with 0; the running window asks the
    // compositor for the focus with that token, and gets it only with a token the compositor
    // issued (it gives the focus on activation here).
    const auto secondStart = [&](const QString& token) {
        QProcess second;
        QProcessEnvironment launcher;
        launcher.insert("XDG_ACTIVATION_TOKEN", token);
        StartClient(second, launcher);
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not leave";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        EXPECT_EQ(m_client.state(), QProcess::Running);
        EXPECT_TRUE(WaitFor(
            [&] {
                said += m_client.readAll();
                return said.contains(".activate(\"" + token.toUtf8() + "\", wl_surface@");
            },
            20s))
            << "no activation with the launcher's token " << token.toStdString();
    };
    const auto focused = [&] {
        const std::vector<QJsonObject> shown = Windows(QString::fromLatin1(kAppId));
        return shown.size() == 1 && shown.front().value(QLatin1String("focused")).toBool();
    };
    ASSERT_TRUE(Sway(QStringLiteral("workspace 2")));
    ASSERT_TRUE(WaitFor([&] { return !focused(); }, 10s));
    secondStart(QStringLiteral("examora-launcher-token-1"));
    EXPECT_FALSE(focused()) << "a token the compositor never issued gave the focus";
#ifdef EXAMORA_ACTIVATION_TOKEN
    const auto issued = Run(QStringLiteral(EXAMORA_ACTIVATION_TOKEN), {QString::fromLatin1(kAppId)});
    ASSERT_TRUE(issued.has_value()) << "sway issued no activation token";
    secondStart(QString::fromUtf8(issued->trimmed()));
    EXPECT_TRUE(WaitFor(focused, 20s)) << "the compositor's token did not bring the window forward";
#else
    std::cout << "no launcher's token from the compositor: install wayland-protocols\n";
#endif

    ::kill(static_cast<pid_t>(m_client.processId()), SIGTERM);
    ASSERT_TRUE(m_client.waitForFinished(30000));
    EXPECT_EQ(m_client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_client.exitCode(), 0);
}

// The tray icon registers with the desktop's StatusNotifier host; closing the window hides it
// there (the client keeps running), and activating the item shows the window again.
TEST_F(WaylandTest, TheTrayItemRegistersAndItsActivationShowsTheHiddenWindow)
{
    StartClient(m_client);
    ASSERT_TRUE(m_client.waitForStarted(10000));
    const QString appId = QString::fromLatin1(kAppId);
    ASSERT_TRUE(WaitFor([&] { return !Windows(appId).empty(); }, 60s)) << "no window";
    QStringList items;
    if (!WaitFor([&] { return !(items = TrayItems()).isEmpty(); }, 30s)) {
        GTEST_SKIP() << "swaybar gave no StatusNotifier host here";
    }
    ASSERT_EQ(items.size(), 1) << items.join(u' ').toStdString();

    // The panel restarts (sway starts its bar anew on a reload): the new StatusNotifier watcher
    // announces itself on the bus, the client adds its item there again.
    ASSERT_TRUE(Sway(QStringLiteral("reload")));
    EXPECT_TRUE(WaitFor([&] { return Log().contains("the notification area is back"); }, 20s));
    ASSERT_TRUE(WaitFor([&] { return (items = TrayItems()).size() == 1; }, 20s))
        << "the item is not back: " << items.join(u' ').toStdString();

    ASSERT_TRUE(Sway(QStringLiteral("[app_id=\"%1\"] kill").arg(appId)));
    ASSERT_TRUE(WaitFor([&] { return Windows(appId).empty(); }, 20s)) << "the window did not hide";
    EXPECT_EQ(m_client.state(), QProcess::Running) << "closing hides, it does not quit";

    // The watcher names the item by its bus name, with or without its object path.
    QString service = items.first();
    QString path = QStringLiteral("/StatusNotifierItem");
    if (const qsizetype slash = service.indexOf(u'/'); slash > 0) {
        path = service.mid(slash);
        service = service.left(slash);
    }
    ASSERT_TRUE(
        Run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--type=method_call"),
             QStringLiteral("--dest=") + service, path, QStringLiteral("org.kde.StatusNotifierItem.Activate"),
             QStringLiteral("int32:0"), QStringLiteral("int32:0")}));
    EXPECT_TRUE(WaitFor([&] { return !Windows(appId).empty(); }, 20s))
        << "the tray did not bring the window back";
}

// A student's exam on Wayland: the subject's sign-in from the page brings the login window up
// over the main window, where a screen reader's actions sign in (nothing can type into another
// program's window on Wayland); the paper opens and its listening question plays; the service's
// sign-out notice comes up and its confirmation ends the client with 0.
TEST_F(WaylandTest, ASignInThenAListeningPaperThenTheSignOutNoticeEndsTheClient)
{
    DevToolsClient page(DevToolsClient::FreePort());
    QProcessEnvironment extra;
    extra.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(page.Port()));
    extra.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    extra.insert("SDL_AUDIODRIVER", "disk");
    const QString audio = m_root.File("home/audio.raw");
    extra.insert("SDL_DISKAUDIOFILE", audio);
    StartClient(m_client, extra);
    ASSERT_TRUE(m_client.waitForStarted(10000));
    const QString base = QString::fromStdString(m_service.BaseUrl());
    ASSERT_TRUE(
        page.WaitForPage([&](const QString& url) { return url == base + "Simulation/Subjects/31"; }, 60000))
        << page.PageUrl().toStdString();
    ASSERT_TRUE(WaitForTheSubjects(page, 20s));

    page.Evaluate(QStringLiteral("orvaDoLogin(1, '初级会计实务')"));
    const QString appId = QString::fromLatin1(kAppId);
    const auto login = [&] {
        for (const QJsonObject& node : Windows(appId)) {
            if (node.value(QLatin1String("name")).toString() == QStringLiteral("用户登录")) {
                return std::optional(node);
            }
        }
        return std::optional<QJsonObject>();
    };
    std::optional<QJsonObject> window;
    ASSERT_TRUE(WaitFor([&] { return (window = login()).has_value(); }, 20s)) << "no login window";
    // A dialog floats over the main window with its top-left corner on the output (its fixed
    // layout is 4 px taller than this output, and is never squeezed).
    EXPECT_EQ(window->value(QLatin1String("type")).toString(), QStringLiteral("floating_con"));
    const QJsonObject rect = window->value(QLatin1String("rect")).toObject();
    EXPECT_GE(rect.value(QLatin1String("x")).toInt(), 0);
    EXPECT_GE(rect.value(QLatin1String("y")).toInt(), 0);
    EXPECT_LE(rect.value(QLatin1String("x")).toInt() + rect.value(QLatin1String("width")).toInt(), 683);

    const QString mobile = QString::fromLatin1(LocalServiceProcess::kDemoMobile);
    const QList<QJsonObject> signIn = Probe({QStringLiteral("login"), QStringLiteral("1380000"), mobile,
                                             QString::fromLatin1(LocalServiceProcess::kDemoPassword)});
    ASSERT_TRUE(page.WaitForPage([](const QString& url) {
        return url.contains(QLatin1String("Simulation/Exampaper/31?subId=1&")) &&
               !url.contains(QLatin1String("userId=0"));
    })) << page.PageUrl().toStdString()
        << " " << signIn.size();
    EXPECT_TRUE(WaitFor([&] { return !login().has_value(); }, 10s)) << "the login window stayed";

    page.Evaluate(QStringLiteral("document.querySelector('[data-paper]').click()"));
    ASSERT_TRUE(
        page.WaitForPage([](const QString& url) { return url.contains(QLatin1String("/Client/Exam/")); }));
    page.Evaluate(QStringLiteral("playAudio(location.origin + '/Simulation/media/listening-1.wav', true)"));
    EXPECT_TRUE(WaitFor([&] { return page.Evaluate(QStringLiteral("isPlayAudio()")).toBool(); }, 15s));
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(audio).size() > 0; }, 15s)) << "nothing was played";

    const QByteArray answer = Post(m_service.BaseUrl() + "admin/notice",
                                   "mobile=" + mobile.toUtf8() + "&res=logout&msg=" +
                                       QUrl::toPercentEncoding(QStringLiteral("您的账号已在管理端退出")));
    ASSERT_TRUE(answer.contains("\"notices\":1")) << answer.toStdString();
    const QList<QJsonObject> confirmed = Probe({QStringLiteral("press"), QStringLiteral("确定")});
    ASSERT_FALSE(confirmed.isEmpty() || confirmed.first().contains(QLatin1String("error")))
        << ScreenReaderProbe::Dump(confirmed);
    ASSERT_TRUE(m_client.waitForFinished(20000)) << "the notice's confirmation did not end the client";
    EXPECT_EQ(m_client.exitStatus(), QProcess::NormalExit) << m_client.readAll().right(4000).toStdString();
    EXPECT_EQ(m_client.exitCode(), 0);
    EXPECT_TRUE(Log().contains("msgDecode[您的账号已在管理端退出]"));
}

} // namespace
