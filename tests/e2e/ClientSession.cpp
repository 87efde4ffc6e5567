/*
 * Drives one end-to-end session of the client: a copy of the built executable in its own
 * application folder with the shipped pieces linked, a log configuration pointing every service at
 * the test's addresses, and a sealed environment. Every process it starts leads its own process
 * group, dies with the test process, and carries a mark with the test's pid and a per-session
 * number. The destructor kills those groups and then, through /proc, every marked process that
 * left them. Windows are found, measured, clicked and typed into with xdotool, and screenshots are
 * taken with import.
 */
#include "ClientSession.h"
#include "SealedDesktop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

using TestSupport::WaitFor;
using namespace std::chrono_literals;

// An empty string stands for any failure: a timeout, a crash or a nonzero exit. A tool that times
// out is killed and reaped first.
QString RunTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Posts a form-encoded body and returns the reply body. The wait is at most 10 s, after which
// whatever has been read so far, possibly nothing, comes back. The reply is a child of the local
// manager and is deleted with it.
QByteArray Post(const std::string& address, const QByteArray& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(address)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = network.post(request, body);
    reply->setParent(&network);
    WaitFor([&] { return reply->isFinished(); }, 10s);
    return reply->readAll();
}

bool WaitForTheSubjects(DevToolsClient& page, std::chrono::milliseconds timeout)
{
    // True once the page shows exactly four elements carrying a data-subject attribute.
    return WaitFor(
        [&] {
            return page.Evaluate(QStringLiteral("document.querySelectorAll('[data-subject]').length"))
                       .toInt() == 4;
        },
        timeout);
}

namespace {

// The environment variable that marks a session's processes: "<test process id>:<session>".
constexpr const char* kMarkName = "EXAMORA_E2E_SESSION";

// The processes whose environment holds kMarkName with a value starting with prefix.
QList<qint64> ProcessesMarked(const QByteArray& prefix)
{
    // The mark is matched as a prefix. "pid:" finds every session of this test process, while a
    // full mark such as "pid:3;" finds one session; the trailing ';' keeps session 3 from matching
    // session 31.
    const QByteArray wanted = QByteArray(kMarkName) + '=' + prefix;
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        // The test process itself is skipped, as is any process that ended or whose environment
        // cannot be read.
        if (!number || pid == ::getpid() || !environ.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The environment file holds NUL-separated "NAME=value" entries.
        for (const QByteArray& variable : environ.readAll().split('\0')) {
            if (variable.startsWith(wanted)) {
                found << pid;
                break;
            }
        }
    }
    return found;
}

} // namespace

QList<qint64> ClientSession::ProcessesLeft()
{
    return ProcessesMarked(QByteArray::number(::getpid()) + ':');
}

ClientSession::ClientSession(const std::string& serviceBase, const QString& imUrl)
    : m_devTools(DevToolsClient::FreePort())
    , m_process(std::make_unique<QProcess>())
{
    // Counts sessions across the whole test process, so each session gets a mark of its own.
    static int sessions = 0;
    m_mark = QByteArray::number(::getpid()) + ':' + QByteArray::number(++sessions) + ';';
    const QString build = QStringLiteral(EXAMORA_APP_DIR "/");
    // The executable is copied into the session's folder, while the shipped pieces are symbolic
    // links into the build.
    EXPECT_TRUE(QFile::copy(build + "Examora", m_app.File("Examora")));
    for (const char* shipped : {"skin", "resources", "libnim.so", "libexamora-audio.so"}) {
        EXPECT_TRUE(QFile::link(build + shipped, m_app.File(shipped))) << shipped;
    }
    m_base = QString::fromStdString(serviceBase);
    m_imUrl = imUrl;
    // serviceBase must end in '/' for this to form the version address.
    SetUpdateUrl(serviceBase + "client/version");
}

void ClientSession::SetUpdateUrl(const std::string& address)
{
    // The whole file is rewritten each time, so every call repeats the service and IM addresses
    // beside the new update address.
    m_app.Write("OrvaLogConf.ini",
                QStringLiteral("[global]\ndefault_loglevel=6\nisUseProcessID=0\nenvIndex=0\n"
                               "[offcieDomain]\nlocal=%1\n[homePageUrl]\nlocal=%1\n"
                               "[tikuDomain]\nlocal=%1\n[imServer]\nlocal=%2\n[updateUrl]\nlocal=%3\n")
                    .arg(m_base, m_imUrl, QString::fromStdString(address))
                    .toUtf8());
}

ClientSession::~ClientSession()
{
    // A negative pid sends the signal to the whole process group that each started process leads.
    for (const qint64 group : m_groups) {
        ::kill(static_cast<pid_t>(-group), SIGKILL);
    }
    EXPECT_TRUE(EndMarked()) << "processes of the client's are left";
    // Reaps the main process once its group has been killed.
    if (Running()) {
        m_process->waitForFinished(5000);
    }
}

void ClientSession::Lead(QProcess& process)
{
    // Runs in the child before exec. setpgid makes the child lead a group of its own, so its
    // descendants can be killed together, and PR_SET_PDEATHSIG kills it when its parent dies.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

bool ClientSession::EndMarked() const
{
    // What left the process groups: a client that an installer started in a session of its own.
    return WaitFor(
        [&] {
            // Each round kills whatever is still marked, and the wait succeeds only on a round
            // that finds nothing, within 10 s.
            const QList<qint64> left = ProcessesMarked(m_mark);
            for (const qint64 pid : left) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
            return left.isEmpty();
        },
        10s);
}

void ClientSession::RemoveImLibrary()
{
    EXPECT_TRUE(QFile::remove(m_app.File("libnim.so")));
}

void ClientSession::SetHideOnClose()
{
    QDir().mkpath(m_home.File("config/Examora"));
    m_home.Write("config/Examora/registry.ini", "[SOFTWARE\\Orva\\Examora\\OrvaWinHide]\nWinHide=1\n");
}

QProcessEnvironment ClientSession::Environment() const
{
    // No session bus: the client keeps its accounts in its file, far from the developer's keyring.
    QProcessEnvironment environment = TestSupport::SealedEnvironment(m_home.Path());
    environment.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(m_devTools.Port()));
    // The QtWebEngine sandbox is turned off when running as root.
    if (getuid() == 0) {
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // SDL's disk driver writes the client's audio output to AudioFile() instead of a device.
    environment.insert("SDL_AUDIODRIVER", "disk");
    environment.insert("SDL_DISKAUDIOFILE", AudioFile());
    // The platform plugin is left to the client's own choice within the sealed environment.
    environment.remove("QT_QPA_PLATFORM");
    // Extra variables go in after the defaults and may override them; the mark goes in last, so
    // none of them can replace it.
    environment.insert(m_extraEnvironment);
    environment.insert(kMarkName, QString::fromLatin1(m_mark));
    return environment;
}

void ClientSession::Start()
{
    m_process->setProcessEnvironment(Environment());
    Lead(*m_process);
    m_process->start(m_app.File("Examora"), {});
    ASSERT_TRUE(m_process->waitForStarted(10000));
    // The child's pid is also its process group id, because of setpgid(0, 0) in Lead.
    m_groups << m_process->processId();
}

std::optional<int> ClientSession::StartAgainAndWait(int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(Environment());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Lead(second);
    second.start(m_app.File("Examora"), {});
    // The group is recorded before the wait, so the destructor also kills anything this second
    // start leaves behind.
    m_groups << second.processId();
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished();
        return std::nullopt;
    }
    // nullopt after a timeout or a crash; otherwise the exit code.
    return second.exitStatus() == QProcess::NormalExit ? std::optional<int>(second.exitCode()) : std::nullopt;
}

int ClientSession::WaitForExit(int timeoutMs)
{
    // -1 after a timeout or a crash.
    if (!WaitFor([&] { return !Running(); }, std::chrono::milliseconds(timeoutMs))) {
        return -1;
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

QStringList ClientSession::VisibleWindows(const QString& titlePattern)
{
    // Only windows owned by the main client process count.
    const QString pid = QString::number(m_process->processId());
    QStringList found;
    for (const QString& window : RunTool("xdotool", {"search", "--onlyvisible", "--name", titlePattern})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (RunTool("xdotool", {"getwindowpid", window}) == pid) {
            found << window;
        }
    }
    return found;
}

QStringList ClientSession::Windows(const QString& title)
{
    // Anchored, so the title must match whole, not as a part.
    return VisibleWindows(QLatin1Char('^') + title + QLatin1Char('$'));
}

QStringList ClientSession::WindowsOfSize(int width, int height)
{
    QStringList found;
    // ".*" matches every visible window of the client.
    for (const QString& window : VisibleWindows(QStringLiteral(".*"))) {
        const QRect geometry = Geometry(window);
        if (geometry.width() == width && geometry.height() == height) {
            found << window;
        }
    }
    return found;
}

QRect ClientSession::Geometry(const QString& window)
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines.
    QRect rect;
    for (const QString& line :
         RunTool("xdotool", {"getwindowgeometry", "--shell", window}).split(QLatin1Char('\n'))) {
        // A line without '=' gives a name that matches none below, and its value is 0.
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (name == QLatin1String("X")) {
            // moveLeft keeps the width and setWidth keeps the left edge, so the order of the lines
            // does not matter.
            rect.moveLeft(value);
        } else if (name == QLatin1String("Y")) {
            rect.moveTop(value);
        } else if (name == QLatin1String("WIDTH")) {
            rect.setWidth(value);
        } else if (name == QLatin1String("HEIGHT")) {
            rect.setHeight(value);
        }
    }
    return rect;
}

void ClientSession::Click(int x, int y, int button)
{
    // --sync: the pointer is there (and the window under it has seen it) before the click.
    RunTool("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y)});
    // Button numbers are X buttons; 1 is the left one.
    RunTool("xdotool", {"click", QString::number(button)});
}

void ClientSession::Type(const QString& text)
{
    // Waits 20 ms between keystrokes.
    RunTool("xdotool", {"type", "--delay", "20", text});
}

QImage ClientSession::Screenshot(const QString& name)
{
    QDir().mkpath(QStringLiteral(EXAMORA_GALLERY_DIR));
    const QString file = QStringLiteral(EXAMORA_GALLERY_DIR "/") + name + ".png";
    // Captures the whole root window with a 20 s limit; the image is read back from the file that
    // was written.
    RunTool("import", {"-window", "root", file}, 20000);
    return QImage(file);
}

bool ClientSession::SignInThroughTheLoginWindow(const QString& mobile, const QString& password)
{
    QStringList login;
    // The assignment keeps the last list found, so the geometry below uses the window that was
    // seen.
    if (!WaitFor([&] { return !(login = Windows(QStringLiteral("用户登录"))).isEmpty(); }, 15s)) {
        return false;
    }
    // The layout's fields and button, from the window's top-left corner.
    const QRect window = Geometry(login.first());
    // At x + 200 from the window's corner: the mobile field at 145, the password field at 199 and
    // the sign-in button at 295.
    Click(window.x() + 200, window.y() + 145);
    Type(mobile);
    Click(window.x() + 200, window.y() + 199);
    Type(password);
    Click(window.x() + 200, window.y() + 295);
    // Signing in counts as done when the login window goes away within 30 s.
    return WaitFor([&] { return Windows(QStringLiteral("用户登录")).isEmpty(); }, 30s);
}

QString ClientSession::LogText() const
{
    // The log is read from the session's application folder.
    return QString::fromUtf8(m_app.Read("Log/Servdesk.log"));
}
