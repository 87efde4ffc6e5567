#include "mainwnd/UpdateExamora.h"

#include "diag/Log.h"
#include "dialogs/MessageBoxWnd.h"
#include "messages/WindowMessages.h"
#include "platform/PrivateFolder.h"
#include "platform/ScriptRun.h"
#include "ui/LabelUI.h"
#include "ui/ProgressUI.h"
#include "update/InstallerDownload.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

namespace {

// The download's thread; joined before the application object goes. Never destroyed: a thread
// still joinable when static objects go would end the process with std::terminate.
std::thread& g_download = *new std::thread;
// Set when the user closes the window: the download stops soon after.
std::atomic<bool>& g_cancel = *new std::atomic<bool>(false);

// The failure of an update, as the user sees it: the box over the update window, then the
// installed version's main window.
void ShowFailure(const WindowHandle& parent)
{
    CMessageBoxWnd::Show(parent, QStringLiteral("升级失败，请到官网下载最新版本"), 4, QStringLiteral("确定"),
                         false);
}

} // namespace

void FinishUpdateDownload()
{
    if (g_download.joinable()) {
        // It may be waiting in SendMessage for this thread: release it rather than wait forever.
        const CrossThreadSendsRefused refused;
        g_download.join();
    }
}

CUpdateExamora::CUpdateExamora(std::string downloadUrl, std::string installerPath, std::string version,
                               std::function<void()> openMain)
    : m_downloadUrl(std::move(downloadUrl))
    , m_installerPath(std::move(installerPath))
    , m_version(std::move(version))
    , m_openMain(std::move(openMain))
{
}

void CUpdateExamora::InitWindow()
{
    // No task bar entry, above the other windows.
    GetWidget()->setWindowFlag(Qt::Tool, true);
    GetWidget()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_progress = FindControl<CProgressUI>(QStringLiteral("pro_gress"));
    m_value = FindControl<CLabelUI>(QStringLiteral("lab_value"));
    // The thread reaches the window only through its handle: a window gone before the download
    // ends gets nothing.
    FinishUpdateDownload();
    g_cancel = false;
    g_download = std::thread([window = GetHWND(), url = m_downloadUrl, path = m_installerPath,
                              version = m_version] {
        const InstallerDownload::Outcome outcome = InstallerDownload::Run(
            url, path, version,
            [window](int percent) { SendMessage(window, WM_UPDATE_PROGRESS, static_cast<WPARAM>(percent)); },
            &g_cancel);
        if (outcome == InstallerDownload::Outcome::Cancelled) {
            return;
        }
        if (outcome == InstallerDownload::Outcome::TransferFailed) {
            SendMessage(window, WM_UPDATE_FAILED);
        } else {
            SendMessage(window, WM_UPDATE_DONE,
                        outcome == InstallerDownload::Outcome::Installed ? kInstalled : kRejected);
        }
    });
}

LRESULT CUpdateExamora::HandleMessage(WindowMessage& message)
{
    switch (message.message) {
    case WM_UPDATE_PROGRESS: {
        const int percent = static_cast<int>(message.wParam);
        if (m_progress != nullptr) {
            m_progress->SetValue(percent);
        }
        if (m_value != nullptr) {
            m_value->SetText(QStringLiteral("%1%").arg(percent));
        }
        break;
    }
    case WM_CLOSE:
        // Closed by the user (the window manager's close, Alt+F4): the download stops, and the
        // installed version goes on.
        if (!m_finished) {
            m_finished = true;
            g_cancel = true;
            LOG_INFO << "the update window was closed; the download stops";
            QTimer::singleShot(0, m_openMain);
        }
        break;
    case WM_UPDATE_FAILED:
        // The installed version goes on.
        m_finished = true;
        Close(1);
        m_openMain();
        break;
    case WM_UPDATE_DONE: {
        m_finished = true;
        const QString installer = QString::fromStdString(m_installerPath);
        const QString folder = QFileInfo(installer).absolutePath();
        // The installer unpacks in our own folder, not in a shared or noexec $TMPDIR.
        const QString unpack = folder + QStringLiteral("/tmp");
        if (message.wParam == kInstalled && PrivateFolder::Ensure(unpack)) {
            LOG_INFO << "starting the installer:[" << installer << "]";
            const ScriptRun::Start start = ScriptRun::Watch(installer, unpack, kHandoverWatch);
            if (start != ScriptRun::Start::Failed) {
                QCoreApplication::exit(0);
                break;
            }
            LOG_ERROR << "the installer did not run:[" << installer << "]";
        }
        // Not a genuine installer, or one that does not run: the user hears so, the version is not
        // offered again at once, and the installed version goes on.
        UpdateCheck::RememberFailedVersion(m_installerPath, m_version);
        ShowFailure(GetHWND());
        Close(1);
        m_openMain();
        break;
    }
    default:
        break;
    }
    return WindowImplBase::HandleMessage(message);
}

void ShowUpdateWnd(const std::string& downloadUrl, const std::string& installerPath,
                   const std::string& version, std::function<void()> openMain)
{
    if (downloadUrl.empty() || installerPath.empty()) {
        openMain();
        return;
    }
    auto* window = new CUpdateExamora(downloadUrl, installerPath, version, std::move(openMain));
    window->Create(WindowHandle(), QStringLiteral("Examora--升级"), WS_APP_STYLE, WS_EX_APP_STYLE);
    window->CenterWindow();
    window->ShowWindow(true, true);
}
