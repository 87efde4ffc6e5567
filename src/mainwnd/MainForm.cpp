#include "mainwnd/MainForm.h"

#include "account/ForgetPwdForm.h"
#include "account/LoginForm.h"
#include "account/RegisterForm.h"
#include "audio/AudioModule.h"
#include "diag/Log.h"
#include "dialogs/AboutWnd.h"
#include "dialogs/MessageBoxTip.h"
#include "dialogs/ShowMessageForm.h"
#include "dialogs/SoundCheck.h"
#include "dialogs/SystemSetForm.h"
#include "environment/Deployment.h"
#include "environment/Environment.h"
#include "mainwnd/PageBridge.h"
#include "mainwnd/TrayBackend.h"
#include "mainwnd/TrayIcon.h"
#include "mainwnd/WindowPlacement.h"
#include "mainwnd/WkeWebkitUI.h"
#include "messages/PageRequest.h"
#include "messages/WindowMessages.h"
#include "service/OrvaManager.h"
#include "settings/ConfigService.h"
#include "ui/ButtonUI.h"
#include "ui/MenuCommand.h"
#include "ui/MenuWnd.h"
#include "ui/PaintManagerUI.h"
#include "ui/ResizeBorder.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// How long a request for a window whose loop is still unwinding waits before it asks again.
constexpr int kChildRetryMs = 20;

const QString kUserAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 11_0 like Mac OS X) AppleWebKit/604.1.38 (KHTML, like Gecko) "
    "Version/11.0 Mobile/15A372 Safari/604.1");
const QString kConfirmCaption = QStringLiteral("确定");

CMainForm* g_current = nullptr;

void BringForward(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    if (widget->isMinimized()) {
        widget->showNormal();
    }
    widget->show();
    widget->raise();
    widget->activateWindow();
}

} // namespace

CMainForm::CMainForm() = default;

CMainForm::~CMainForm()
{
    if (g_current == this) {
        g_current = nullptr;
    }
    // The tray outlives the window: its mouse must not reach a window that is gone.
    TrayIcon::Get().ForgetDelegate(this);
}

CMainForm* CMainForm::Current()
{
    return g_current;
}

void CMainForm::InitWindow()
{
    g_current = this;
    m_home = FindControl<CButtonUI>(QStringLiteral("main_btn_home"));
    m_refresh = FindControl<CButtonUI>(QStringLiteral("main_btn_refresh"));
    m_set = FindControl<CButtonUI>(QStringLiteral("main_btn_set"));
    m_min = FindControl<CButtonUI>(QStringLiteral("main_btn_min"));
    m_max = FindControl<CButtonUI>(QStringLiteral("main_btn_max"));
    m_restore = FindControl<CButtonUI>(QStringLiteral("main_btn_restore"));
    m_close = FindControl<CButtonUI>(QStringLiteral("main_btn_close"));
    m_browser = FindControl<CWkeWebkitUI>(QStringLiteral("mainBrowser"));
    m_channelLost = FindControl<CControlUI>(QStringLiteral("main_lbl_channel"));

    GetWidget()->setMinimumSize(kMinWidth, kMinHeight);
    new ResizeBorder(GetWidget());
    WindowPlacement::WatchScreens(GetWidget());

    if (m_browser != nullptr) {
        m_browser->SetNotifyWindow(GetHWND());
        m_browser->SetUserAgent(kUserAgent);
        const QString base = QString::fromStdString(GetEnvironmentSettings().homePageUrl);
        m_browser->SetBaseUrl(base);
        m_browser->Navigate(base + QStringLiteral("Simulation/Subjects/31"));
        // The page is where the student works: keys (Tab through the page, Space and the arrows
        // to scroll) and a screen reader start there, the title bar's buttons stay in the Tab
        // order, and no focus ring marks a button nobody chose.
        m_browser->SetFocus();
        // No repaint timer (TIMER_ID_WEBVIEW): Qt WebEngine paints the page itself whenever it
        // changes, so its WM_USER_WEBVIEW_REPAINT would have nothing to do but wake the client
        // five times a second.
    }

    TrayIcon& tray = TrayIcon::Get();
    tray.CreateTrayWindow(this);
    tray.SetIconAndTip(QIcon(CPaintManagerUI::GetResourcePath() + QStringLiteral("Examora.png")),
                       QStringLiteral("Examora"));
    SetIcon(101);
    m_im.Listen(GetHWND());
}

void CMainForm::ShowChannelLost(bool lost)
{
    m_channelIsLost = lost;
    ShowStatusLine();
}

void CMainForm::ChannelBack()
{
    // The service answers again: an error page waiting out its countdown tries now.
    if (m_browser != nullptr) {
        m_browser->RetryNow();
    }
}

void CMainForm::ShowStatusLine()
{
    if (m_channelLost == nullptr) {
        return;
    }
    m_channelLost->SetText(m_signedOut ? QStringLiteral("登录已结束，您已退出登录")
                                       : QStringLiteral("与服务器的连接已断开，正在重新连接…"));
    m_channelLost->SetVisible(m_signedOut || m_channelIsLost);
}

void CMainForm::EndSession(const QString& why)
{
    CMessageBoxTip::Show(GetHWND(), why, kConfirmCaption);
    QuitNow();
}

void CMainForm::SessionLost(const QString& why)
{
    // The page stays as it is (what the student entered is kept); only the sign-in is gone.
    m_signedOut = true;
    m_userId = 0;
    if (m_browser != nullptr) {
        m_browser->SetUserId(0);
    }
    ShowStatusLine();
    CMessageBoxTip::Show(GetHWND(), why, kConfirmCaption);
    if (!m_quitting) {
        PostUserMessage<WM_USER_SHOW_LOGIN>(GetHWND());
    }
}

template <typename Window, typename Prepare, typename SetUp>
bool CMainForm::RunChild(Child<Window>& child, const QString& title, uint32_t style, uint32_t exStyle,
                         UINT retryMessage, Prepare prepare, SetUp setUp)
{
    if (child.running) {
        if (child.window != nullptr && child.window->GetHWND().IsWindow()) {
            BringForward(child.window->GetWidget());
        } else if (retryMessage != 0) {
            const WindowHandle self = GetHWND();
            QTimer::singleShot(kChildRetryMs, [self, retryMessage] { PostMessage(self, retryMessage); });
        }
        return false;
    }
    // Marked before anything can run a loop (creation loads the window, and its set-up may wait): a
    // second request handled inside must not replace the window under its own feet.
    child.running = true;
    child.window = std::make_unique<Window>();
    // The windows that ask the main window for others get it as their owner.
    if constexpr (requires(Window & window) { window.SetOwner(WindowHandle()); }) {
        child.window->SetOwner(GetHWND());
    }
    setUp(*child.window);
    child.window->Create(GetHWND(), title, style, exStyle);
    prepare(*child.window);
    child.window->CenterWindow();
    child.window->ShowModal();
    child.running = false;
    return true;
}

std::int64_t CMainForm::ShowLoginForm()
{
    if (!RunChild(
            m_login, QStringLiteral("用户登录"), WS_APP_STYLE, WS_EX_APP_STYLE, WM_USER_SHOW_LOGIN,
            [](CLoginForm&) {},
            [this](CLoginForm& form) {
                form.SetPresetNumber(std::exchange(m_nextLoginNumber, QString()));
                // The login window uses the switch up when it opens; a change of user holds for
                // every login window until the student has signed in by hand (through the reset
                // or the registration window, or a page's sign-in).
                if (m_changingUser) {
                    CConfigService::Instance().SetRelogin(QStringLiteral("1"));
                }
            })) {
        return 0;
    }
    if (m_login.window->UserId() > 0 && std::exchange(m_changingUser, false)) {
        CConfigService::Instance().SetRelogin(QStringLiteral("0"));
    }
    if (m_login.window->UserId() > 0) {
        m_signedInNumber = m_login.window->SignedInNumber();
        m_im.SetTicket(m_login.window->Ticket());
        m_signedOut = false;
        ShowStatusLine();
    }
    return m_login.window->UserId();
}

QString CMainForm::NumberTypedInLogin()
{
    // Asked while the login window closes (its message may come before its loop has ended).
    return m_login.window != nullptr ? m_login.window->TakeTypedNumber() : QString();
}

void CMainForm::ShowRegisterForm()
{
    RunChild(
        m_register, QStringLiteral("注册账号"), WS_APP_STYLE, WS_EX_APP_STYLE, WM_USER_SHOW_REGISTER,
        [](CRegisterForm&) {},
        [number = NumberTypedInLogin()](CRegisterForm& form) { form.SetPresetNumber(number); });
}

void CMainForm::ShowResetPwdForm()
{
    RunChild(
        m_resetPwd, QStringLiteral("忘记密码"), WS_APP_STYLE, WS_EX_APP_STYLE, WM_USER_SHOW_RESET_PWD,
        [](CForgetPwdForm&) {},
        [number = NumberTypedInLogin()](CForgetPwdForm& form) { form.SetPresetNumber(number); });
}

void CMainForm::ShowMessageForm(UINT message)
{
    const QString title =
        message == WM_USER_REGISTER_OK ? QStringLiteral("注册成功") : QStringLiteral("重置成功");
    RunChild(m_message, title, WS_APP_STYLE, WS_EX_APP_STYLE, message,
             [title](CShowMessageForm& form) { form.SetNotice(title, title, true); });
}

void CMainForm::ShowSystemSettings()
{
    if (RunChild(m_settings, QStringLiteral("系统设置"), WS_TOOL_STYLE, WS_EX_WINDOWEDGE, 0,
                 [](CSystemSetForm&) {})) {
        m_settings.window.reset();
    }
}

void CMainForm::ShowAbout()
{
    if (RunChild(m_about, QStringLiteral("关于Examora"), WS_TOOL_STYLE, WS_EX_WINDOWEDGE, 0,
                 [](CAboutWnd& about) { about.SetVersion(GetFileVersionString()); })) {
        m_about.window.reset();
    }
}

void CMainForm::Notify(TNotifyUI& msg)
{
    if (msg.sType != QLatin1String("click") || msg.pSender == nullptr) {
        return;
    }
    const QString name = msg.pSender->GetName();
    if (name == QLatin1String("main_btn_refresh")) {
        // A reload clears the answers and restarts the exam's timer.
        if (!MayLeaveThePage(Leave::Refresh)) {
            return;
        }
        if (m_browser != nullptr) {
            m_browser->Reload();
        }
        AudioModule::Stop();
        if (m_browser != nullptr) {
            m_browser->RefreshAudioState();
        }
    } else if (name == QLatin1String("main_btn_set")) {
        PopupSettingsMenu();
    } else if (name == QLatin1String("main_btn_min")) {
        SendMessage(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE);
    } else if (name == QLatin1String("main_btn_max")) {
        SendMessage(GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE);
        m_max->SetVisible(false);
        m_restore->SetVisible(true);
    } else if (name == QLatin1String("main_btn_restore")) {
        SendMessage(GetHWND(), WM_SYSCOMMAND, SC_RESTORE);
        m_max->SetVisible(true);
        m_restore->SetVisible(false);
    } else if (name == QLatin1String("main_btn_close")) {
        RequestClose(false);
    } else if (name == QLatin1String("main_btn_home")) {
        OnHomeClick();
    } else if (name == QLatin1String("lgoin_menu_login")) {
        PostUserMessage<WM_USER_SHOW_LOGIN>(GetHWND());
    } else if (name == QLatin1String("lgoin_menu_sysset") ||
               name == QLatin1String("change_main_menu_sysset")) {
        ShowSystemSettings();
    } else if (name == QLatin1String("lgoin_main_menu_aboutus") ||
               name == QLatin1String("change_main_menu_aboutus")) {
        ShowAbout();
    } else if (name == QLatin1String("lgoin_main_menu_quit") ||
               name == QLatin1String("change_main_menu_quit")) {
        RequestClose(true);
    } else if (name == QLatin1String("change_main_menu_change")) {
        ChangeUser();
    }
}

LRESULT CMainForm::MessageHandler(UINT, WPARAM, LPARAM, bool&)
{
    // The page has every key: Escape and Enter belong to it here.
    return 0;
}

bool CMainForm::MayLeaveThePage(Leave how)
{
    if (m_browser == nullptr || !m_browser->GetCurrentUrl().contains(QLatin1String("Client"))) {
        return true;
    }
    QString question;
    QString yes;
    switch (how) {
    case Leave::Home:
        question = QStringLiteral("离开此页面，返回首页?");
        yes = QStringLiteral("离开");
        break;
    case Leave::Refresh:
        question = QStringLiteral("刷新此页面?");
        yes = QStringLiteral("刷新");
        break;
    case Leave::ChangeUser:
        question = QStringLiteral("切换账号?");
        yes = QStringLiteral("切换");
        break;
    case Leave::Quit:
        question = QStringLiteral("退出 Examora?");
        yes = QStringLiteral("退出");
        break;
    }
    return CMessageBoxTip::Show(GetHWND(), question + QStringLiteral("\n系统不会保存您所做的答案"), yes) == 1;
}

void CMainForm::OnHomeClick()
{
    if (m_browser == nullptr || !MayLeaveThePage(Leave::Home)) {
        return;
    }
    AudioModule::Stop();
    m_browser->RefreshAudioState();
    m_browser->GoHome();
}

void CMainForm::ChangeUser()
{
    if (!MayLeaveThePage(Leave::ChangeUser)) {
        return;
    }
    m_changingUser = true;
    if (!CConfigService::Instance().SetRelogin(QStringLiteral("1"))) {
        // Held for this run all the same (the remembered account does not sign in by itself); the
        // log says why it was not saved.
        static_cast<void>(CMessageBoxTip::Show(
            GetHWND(),
            QStringLiteral("账号切换未能保存（磁盘已满或无法写入），本次运行中上一个账号不会自动登录"),
            kConfirmCaption));
    }
    if (m_browser != nullptr) {
        m_browser->GoHome();
        m_browser->SetUserId(0);
    }
    ImSession::Logout(ImSession::LogoutReason::ChangeUser, [] { LOG_VERB << "change user logout"; });
    PostUserMessage<WM_USER_SHOW_LOGIN>(GetHWND());
}

void CMainForm::PopupSettingsMenu()
{
    if (m_settingsMenu != nullptr) {
        m_settingsMenu->Close(0);
        m_settingsMenu = nullptr;
    }
    if (m_set == nullptr) {
        return;
    }
    QWidget* button = m_set->GetWidget();
    const QPoint anchor = button->mapToGlobal(QPoint(button->width() / 2 - 58, button->height() - 6));
    const QString layout =
        m_userId > 0 ? QStringLiteral("MainFormMenuChange.xml") : QStringLiteral("MainFormMenuLogin.xml");
    m_settingsMenu = CMenuWnd::Show(this, layout, anchor);
    // Who is signed in, without showing the whole number to whoever looks at the screen.
    if (CControlUI* account = m_settingsMenu->FindControl(QStringLiteral("change_main_menu_account"))) {
        account->SetText(QString::fromStdString(COrvaManager::MaskedMobile(m_signedInNumber.toStdString())));
    }
    QObject::connect(m_settingsMenu->GetWidget(), &QObject::destroyed, GetWidget(),
                     [this, menu = m_settingsMenu] {
                         if (m_settingsMenu == menu) {
                             m_settingsMenu = nullptr;
                         }
                         // The menu had the pointer: the button heard no leave and would stay lit.
                         if (m_set != nullptr) {
                             CPaintManagerUI::EndStaleHover(m_set->GetWidget());
                         }
                     });
}

void CMainForm::ShowTrayMenu(int x, int y)
{
    if (m_trayMenu != nullptr) {
        m_trayMenu->Close(0);
        m_trayMenu = nullptr;
    }
    const QPoint point(x, y);
    m_trayMenu = CMenuWnd::Show(this, QStringLiteral("TrayIconMenu.xml"), point);
    QWidget* widget = m_trayMenu->GetWidget();
    const QScreen* screen = QGuiApplication::screenAt(point);
    const QRect desktop =
        screen != nullptr ? screen->geometry() : QGuiApplication::primaryScreen()->virtualGeometry();
    widget->move(ScreenFit::PopupAt(point, widget->size(), desktop));
    QObject::connect(widget, &QObject::destroyed, GetWidget(), [this, menu = m_trayMenu] {
        if (m_trayMenu == menu) {
            m_trayMenu = nullptr;
        }
    });
}

void CMainForm::ForwardBlockingModal()
{
    // The modal window comes forward instead of hiding behind this one, which would look frozen.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != GetWidget()) {
        BringForward(modal);
    }
}

void CMainForm::OnLeftButtonUp()
{
    ShowFromTray();
}

void CMainForm::OnLeftDoubleClick()
{
    ShowFromTray();
}

void CMainForm::OnRightButtonUp()
{
    const QPoint cursor = QCursor::pos();
    LOG_DEBUG << "tray menu at " << cursor.x() << "," << cursor.y();
    ShowTrayMenu(cursor.x(), cursor.y());
}

void CMainForm::ShowFromTray()
{
    QWidget* widget = GetWidget();
    if (widget == nullptr) {
        return;
    }
    BringForward(widget);
    // The screens may have changed since it was hidden.
    ScreenFit::KeepOnScreen(widget);
    ForwardBlockingModal();
    if (m_restore != nullptr && m_restore->IsVisible()) {
        SendMessage(GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE);
    }
}

void CMainForm::CloseChildren()
{
    const auto close = [](auto& child) {
        if (child.window != nullptr && child.window->GetHWND().IsWindow()) {
            PostMessage(child.window->GetHWND(), WM_CLOSE);
        }
    };
    close(m_login);
    close(m_register);
    close(m_resetPwd);
    close(m_settings);
    close(m_about);
}

void CMainForm::RequestClose(bool force, bool confirm)
{
    if (!force && CConfigService::Instance().IsWinHide(CConfigService::kWinHideKey)) {
        // Without a notification area a hidden window could not be reached again.
        const TrayBackend* tray = TrayIcon::Get().Backend();
        if (tray == nullptr || !tray->IsAvailable()) {
            LOG_INFO << "no notification area to hide in; minimising instead";
            SendMessage(GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE);
            return;
        }
        ShowWindow(false);
        // Once a run: a window that vanished looks like a client that ended.
        if (!std::exchange(m_toldHiddenInTray, true)) {
            TrayIcon::Get().ShowBalloon(QStringLiteral("Examora 仍在运行，点击此处的图标可重新打开窗口"));
        }
        return;
    }
    // Quitting loses the answers of an exam page: the student decides (the session does not wait).
    if (!m_quitting && confirm && !MayLeaveThePage(Leave::Quit)) {
        return;
    }
    if (!m_quitting) {
        SavePlacement();
    }
    ShowWindow(false);
    if (m_quitting) {
        return;
    }
    m_quitting = true;
    CloseChildren();
    TrayIcon::Get().RemoveIcon();
    AudioModule::Stop();
    // The process ends when the IM logout is done, or after a short wait when the library is
    // missing or does not answer.
    m_logoutWait = std::make_unique<QTimer>();
    m_logoutWait->setSingleShot(true);
    QObject::connect(m_logoutWait.get(), &QTimer::timeout, [] {
        LOG_WARN << "the IM logout did not answer; leaving without it";
        QCoreApplication::exit(0);
    });
    m_logoutWait->start(kLogoutWaitMs);
    ImSession::Logout(ImSession::LogoutReason::Exit, [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
}

void CMainForm::QuitNow()
{
    if (!m_quitting) {
        SavePlacement();
    }
    m_quitting = true;
    ShowWindow(false);
    TrayIcon::Get().RemoveIcon();
    AudioModule::Stop();
    QCoreApplication::exit(0);
}

void CMainForm::OnPageLogin(std::unique_ptr<PageRequest> request)
{
    const std::int64_t userId = ShowLoginForm();
    if (userId <= 0) {
        return;
    }
    m_userId = userId;
    if (m_browser != nullptr) {
        m_browser->SetUserId(userId);
        m_browser->LoadUrl(PageBridge::ExamPaperUrl(m_browser->GetBaseUrl(), request->subjectId,
                                                    QString::fromStdString(request->subjectName), userId));
    }
}

LRESULT CMainForm::HandleMessage(WindowMessage& message)
{
    switch (message.message) {
    case WM_CLOSE:
        RequestClose(false);
        return 0;
    case WM_ACTIVATE:
        // Clicked while a modal window blocks it.
        if ((message.wParam & 0xFFFF) != WA_INACTIVE) {
            ForwardBlockingModal();
        }
        break;
    case WM_MAIN_IM_EVENT:
        if (const auto event = TakeRecord<WM_MAIN_IM_EVENT>(message)) {
            event->run(m_im);
        }
        return 0;
    case WM_MENU_COMMAND:
        if (const auto command = TakeRecord<WM_MENU_COMMAND>(message)) {
            if (command->name == QLatin1String("menu_try_home")) {
                ShowFromTray();
            } else if (command->name == QLatin1String("menu_try_syset")) {
                ShowFromTray();
                if (m_settings.window == nullptr) {
                    ShowSystemSettings();
                }
            } else if (command->name == QLatin1String("menu_try_out")) {
                RequestClose(true);
            }
        }
        break;
    case WM_USER_LOGIN:
        if (auto request = TakeRecord<WM_USER_LOGIN>(message)) {
            OnPageLogin(std::move(request));
        } else {
            LOG_ERROR << "WM_USER_LOGIN Failed. param is NULL";
        }
        break;
    case WM_USER_REGISTER_OK:
    case WM_USER_RESET_PWD_OK:
        // The login window that follows opens on the number just registered or reset.
        if (message.message == WM_USER_REGISTER_OK && m_register.window != nullptr) {
            m_nextLoginNumber = m_register.window->ProvenNumber();
        } else if (message.message == WM_USER_RESET_PWD_OK && m_resetPwd.window != nullptr) {
            m_nextLoginNumber = m_resetPwd.window->ProvenNumber();
        }
        ShowMessageForm(message.message);
        break;
    case WM_USER_SHOW_LOGIN:
        if (const std::int64_t userId = ShowLoginForm(); userId > 0) {
            m_userId = userId;
            if (m_browser != nullptr) {
                m_browser->SetUserId(userId);
            }
        }
        break;
    case WM_USER_SHOW_REGISTER:
        ShowRegisterForm();
        break;
    case WM_USER_SHOW_RESET_PWD:
        ShowResetPwdForm();
        break;
    case WM_USER_NO_SOUND: {
        const IAudioPlayer* player = AudioModule::LoadedPlayer();
        const std::string reason = player != nullptr ? player->DeviceError() : std::string();
        LOG_WARN << "the listening audio has no device to play on: " << reason;
        static_cast<void>(
            CMessageBoxTip::Show(GetHWND(), SoundCheck::DeviceProblem(reason), QStringLiteral("确定")));
        break;
    }
    case WM_USER_OPEN_HOMEPAGE:
        COrvaManager::SafeOpenUrl(QString::fromLatin1(Deployment::kHomePage), 0);
        break;
    case WM_USER_OPEN_URL:
        if (const auto request = TakeRecord<WM_USER_OPEN_URL>(message)) {
            COrvaManager::SafeOpenUrl(QString::fromStdString(request->pageUrl), 0);
        }
        break;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(message);
}

void CMainForm::PlaceOnScreen()
{
    m_startMaximized = WindowPlacement::Restore(GetWidget(), QSize(kMinWidth, kMinHeight));
}

void CMainForm::SavePlacement()
{
    WindowPlacement::Save(GetWidget());
}

std::unique_ptr<CMainForm> ShowMainWnd()
{
    auto form = std::make_unique<CMainForm>();
    form->Create(WindowHandle(), QStringLiteral("Examora"), WS_APP_STYLE, WS_EX_APP_STYLE);
    form->CenterWindow();
    form->PlaceOnScreen();
    form->ShowWindow(true, true);
    if (form->StartsMaximized()) {
        SendMessage(form->GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE);
    }
    return form;
}
