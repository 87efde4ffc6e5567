#include "app/RemoteControl.h"
#include "app/SingleInstance.h"
#include "audio/AudioModule.h"
#include "diag/CrashHandler.h"
#include "diag/Log.h"
#include "dialogs/MessageBoxTip.h"
#include "environment/Environment.h"
#include "mainwnd/ImSession.h"
#include "mainwnd/MainForm.h"
#include "mainwnd/UpdateExamora.h"
#include "mainwnd/WebEngineSetup.h"
#include "mainwnd/WkeWebkitUI.h"
#include "platform/AppFolder.h"
#include "platform/DesktopId.h"
#include "platform/SignalPipe.h"
#include "service/HttpTransport.h"
#include "settings/ConfigService.h"
#include "ui/ControlFactory.h"
#include "ui/DefaultTextStyle.h"
#include "ui/PaintManagerUI.h"
#include "ui/StartupNotice.h"
#include "update/PendingDecision.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// How long a restart after a crash waits for the crashed process to let go of the log. It is
// usually gone within milliseconds; one stuck while dying costs this run its first lines, not
// its start.
constexpr std::chrono::milliseconds kCrashedRunPatience{5000};

// Qt ends the process when it cannot reach a display; say why first, where a user and the log
// will see it.
bool HasDisplay()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return true;
    }
    LOG_ERROR << "no display to show the client on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    std::fprintf(stderr,
                 "Examora: no display to show the client on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return false;
}

// The end of the process: the log is flushed and the process leaves without running static
// destructors, which the IM library's thread could still be using.
[[noreturn]] void EndProcess()
{
    Log::Flush();
    std::fflush(nullptr);
    _exit(0);
}

// The report path of a start by the crash handler ("/AppCrash" and the path), empty otherwise.
QString CrashReportOfRestart(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "/AppCrash") != 0) {
        return {};
    }
    return QString::fromLocal8Bit(argv[2]);
}

// After a restart by the crash handler the user hears once what happened and where the report is,
// over the first window, as soon as the loop runs.
void TellOfTheCrash(const QString& report)
{
    LOG_WARN << "restarted after a crash; report:[" << report << "]";
    QTimer::singleShot(0, [report] {
        const CMainForm* main = CMainForm::Current();
        static_cast<void>(CMessageBoxTip::Show(
            main != nullptr ? main->GetHWND() : WindowHandle(),
            QStringLiteral("Examora 上次意外关闭了，很抱歉。\n错误报告已保存在：\n%1").arg(report),
            QStringLiteral("确定")));
    });
}

// A start by an installer that failed ("/UpdateFailed"): the version that is there goes on.
bool StartedAfterAFailedUpdate(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], "/UpdateFailed") == 0;
}

// The user hears once, over the first window.
void TellOverTheFirstWindow(const QString& text)
{
    QTimer::singleShot(0, [text] {
        const CMainForm* main = CMainForm::Current();
        static_cast<void>(CMessageBoxTip::Show(main != nullptr ? main->GetHWND() : WindowHandle(), text,
                                               QStringLiteral("确定")));
    });
}

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) end the client the way the tray's quit does:
// the IM logout with its time limit, the audio stopped, exit code 0.
void QuitOnTerminationSignals()
{
    const int fd = SignalPipe::Install();
    if (fd < 0) {
        LOG_WARN << "no pipe for termination signals; they end the client at once";
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [fd] {
        const int number = SignalPipe::Drain(fd);
        if (number == 0) {
            return;
        }
        LOG_INFO << "signal " << number << ": quitting";
        if (CMainForm* main = CMainForm::Current()) {
            main->RequestClose(true, false);
        } else {
            QCoreApplication::exit(0);
        }
    });
}

// What the version check decided, acted on: the main window without a newer version; with one, the
// package manager's words for a package install or the update window for a per-user install, which
// opens the main window itself when the installed version goes on. A decision that comes after the
// main window opened acts the same way over it.
void ActOnTheVersion(const UpdateCheck::Decision& decision, const std::function<void()>& openMain)
{
    if (decision.showMainWindow) {
        openMain();
    } else if (AppFolder::IsSystemInstall()) {
        // A package install belongs to the package manager: the client never overwrites it.
        LOG_INFO << "version " << decision.target.version
                 << " is out; this system install is updated by its package";
        openMain();
        TellOverTheFirstWindow(
            QStringLiteral("发现新版本 V%1，请用系统的软件管理器更新，或到官网下载最新版本")
                .arg(QString::fromStdString(decision.target.version)));
    } else {
        ShowUpdateWnd(decision.target.downloadUrl, decision.target.installerPath, decision.target.version,
                      openMain);
    }
}

// The first window, by the update address's answer within UpdateCheck::kDecisionDeadline; without
// an address or an answer in time, the main window. An answer after that is acted on when it comes.
// The pending check is returned so that its late answer can be let go before the loop's end.
std::shared_ptr<UpdateCheck::PendingDecision> OpenTheFirstWindow(const std::string& updateUrl,
                                                                 const std::function<void()>& openMain)
{
    if (updateUrl.empty()) {
        openMain();
        return nullptr;
    }
    std::shared_ptr<UpdateCheck::PendingDecision> pending = UpdateCheck::StartVersionCheck(updateUrl);
    if (const std::optional<UpdateCheck::Decision> decision =
            pending->WaitFor(UpdateCheck::kDecisionDeadline)) {
        ActOnTheVersion(*decision, openMain);
        return nullptr;
    }
    LOG_WARN << "the version check did not answer in " << UpdateCheck::kDecisionDeadline.count()
             << " ms; the main window opens and the answer is acted on when it comes";
    openMain();
    pending->WhenLate([openMain](const UpdateCheck::Decision& decision) {
        QMetaObject::invokeMethod(
            qApp,
            [decision, openMain] {
                LOG_INFO << "the version check answered late"
                         << (decision.showMainWindow ? "; no update" : "; an update is due");
                ActOnTheVersion(decision, openMain);
            },
            Qt::QueuedConnection);
    });
    return pending;
}

#ifdef EXAMORA_TEST_HOOKS
// Test builds only, never a release build: EXAMORA_TEST_CRASH=always makes the client crash for
// real a moment after every start (a crash at a chosen moment is a SIGSEGV sent by the test).
void ArmTestCrash()
{
    if (qgetenv("EXAMORA_TEST_CRASH") == "always") {
        QTimer::singleShot(1000, [] { std::raise(SIGSEGV); });
    }
}
#endif

// The client on its application object, from the libraries to the end of the message loop. The
// object goes before the process does: only then does the web engine write out what it keeps
// (cookies among them).
void RunClient(int& argc, char** argv, bool singleFileLog)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows' Wayland app id: the desktop entry's name, so that docks and task switchers show
    // the entry's icon and can pin it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QuitOnTerminationSignals();
    if (!InstallCrashHandler()) {
        LOG_WARN << "crash handler not fully installed";
    }
    curl_global_init(CURL_GLOBAL_ALL);
    if (!InitHttpTransport()) {
        LOG_ERROR << "the HTTP transport did not start";
    }
    static_cast<void>(ImSession::StartLibrary());
    GetDefaultTextStyle() = DefaultTextStyle{};
    if (!InitWebEngine()) {
        return;
    }
    CPaintManagerUI::SetInstance(nullptr);
    CPaintManagerUI::SetResourcePath(GetExeDir() + QStringLiteral("skin"));
    CControlFactory::GetInstance()->RegistControl(QStringLiteral("CWkeWebkitUI"), &CreateWkeWebkitUI);
    // The sound check's choices hold for every playback, the listening questions' among them.
    AudioModule::SetVolume(CConfigService::Instance().GetSoundVolume());
    AudioModule::SetOutputDevice(CConfigService::Instance().GetSoundDevice().toStdString());

    // A later start is answered from here on, while this one still starts: it hands over and
    // leaves, and the window it asks for comes when it is there.
    if (singleFileLog) {
        static_cast<void>(StartInstanceListener([](const SingleInstance::Activation& activation) {
            using Kind = SingleInstance::Activation::Kind;
            if (activation.kind == Kind::XdgActivation && QGuiApplication::platformName() == u"wayland") {
                // A Wayland window takes the focus only with a token from the launcher: Qt's shell
                // integration uses (and clears) this one for the window's next activation.
                qputenv("XDG_ACTIVATION_TOKEN", activation.token);
            }
            LOG_INFO << "a later start asks for the window"
                     << (activation.kind == Kind::None ? "" : ", with the launcher's token");
            CMainForm* current = CMainForm::Current();
            if (current != nullptr) {
                current->ShowFromTray();
            }
            if (activation.kind == Kind::StartupId) {
                // X11: the launch is complete (the launcher's busy cursor ends) and the window is
                // activated as of the launch's time.
                static_cast<void>(StartupNotice::CompleteAndActivate(
                    current != nullptr ? current->GetWidget() : nullptr, activation.token));
            }
        }));
    }
    // The main window, owned here: opened now, or by the update window once the installed version
    // goes on. The version check decides which comes first; nothing is shown while it runs.
    std::unique_ptr<CMainForm> mainWindow;
    const auto openMain = [&mainWindow] {
        if (mainWindow == nullptr) {
            mainWindow = ShowMainWnd();
        }
    };
    const std::shared_ptr<UpdateCheck::PendingDecision> lateVersion =
        OpenTheFirstWindow(GetEnvironmentSettings().updateUrl, openMain);
    if (StartedAfterAFailedUpdate(argc, argv)) {
        TellOverTheFirstWindow(QStringLiteral("升级失败，请到官网下载最新版本"));
    }
    if (const QString report = CrashReportOfRestart(argc, argv); !report.isEmpty()) {
        TellOfTheCrash(report);
    }
#ifdef EXAMORA_TEST_HOOKS
    ArmTestCrash();
#endif
    LOG_INFO << "start-up done, version " << GetFileVersionString();
    CPaintManagerUI::MessageLoop();
    LOG_INFO << "leaving";
    if (lateVersion != nullptr) {
        lateVersion->Abandon();
    }
    AudioModule::Shutdown();
    FinishUpdateDownload();
    mainWindow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseClientWebProfile();
}

} // namespace

// The start-up sequence, in the order the client has always used: log and environment, the
// single-instance rule, the crash handler, the libraries, the toolkit, the main window, the loop.
// The one argument read is that of a restart after a crash; the exit code is 0.
int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The crash handler starts this run while the crashed process is still ending and holds the log.
    const bool singleFileLog = InitOrvaPLog(
        CrashReportOfRestart(argc, argv).isEmpty() ? std::chrono::milliseconds{0} : kCrashedRunPatience);
    if (StartedAfterAFailedUpdate(argc, argv)) {
        LOG_WARN << "started by an installer that failed; this version goes on";
    }
#ifndef EXAMORA_TEST_HOOKS
    if (RemoteControl::Strip(argc, argv)) {
        LOG_WARN << "remote control of the web engine was asked for; release builds do not allow it";
    }
#endif
    // A later start hands over to the running client without needing a display of its own.
    if (singleFileLog) {
        switch (CheckSingleInstance()) {
        case SingleInstance::Outcome::Start:
            break;
        case SingleInstance::Outcome::Handed:
            EndProcess();
        case SingleInstance::Outcome::Blocked:
            std::fprintf(stderr, "Examora: another Examora of this user is running but does not answer; "
                                 "end it or wait for it, then start again\n");
            Log::Flush();
            _exit(1);
        }
    }
    if (!HasDisplay()) {
        EndProcess();
    }
    RunClient(argc, argv, singleFileLog);
    EndProcess();
}
