#pragma once

#include "mainwnd/ImSession.h"
#include "mainwnd/TrayIconDelegate.h"
#include "ui/WindowImplBase.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class CAboutWnd;
class CButtonUI;
class CForgetPwdForm;
class CLoginForm;
class CMenuWnd;
class CRegisterForm;
class CShowMessageForm;
class CSystemSetForm;
class CWkeWebkitUI;
class QTimer;
struct PageRequest;

// The client's one long-lived window: its own title bar, the exam pages in the web view, the
// openers of every other window, the page bridge's requests, the tray icon, and the host of the
// IM session. A close hides it in the notification area (when the user chose so) or ends the
// client after the IM logout; a forced logout ends it at once.
class CMainForm final : public WindowImplBase, public TrayIconDelegate, private ImSession::Host
{
public:
    static constexpr int kMinWidth = 960;
    static constexpr int kMinHeight = 600;
    // How long the quit path waits for the IM logout before it ends the process anyway.
    static constexpr int kLogoutWaitMs = 3000;

    CMainForm();
    ~CMainForm() override;

    // The opened main window of the process (for the single-instance rule); null before.
    [[nodiscard]] static CMainForm* Current();

    void Notify(TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // The user id of the sign-in (0 when cancelled or refused).
    std::int64_t ShowLoginForm();
    void ShowRegisterForm();
    void ShowResetPwdForm();
    void ShowMessageForm(UINT message);
    void ShowSystemSettings();
    void ShowAbout();
    // Hides the window; then, unless the user keeps the client in the notification area (and
    // force is false), closes the other windows and ends the client after the IM logout. On an
    // exam page it asks first, unless confirm is false (the session is ending).
    void RequestClose(bool force, bool confirm = true);
    void ShowFromTray();
    // Before the first show: the size and place of the last run (or the layout's, centred), fitted
    // to the screen; maximised when it was, or when even the minimum size does not fit.
    void PlaceOnScreen();
    [[nodiscard]] bool StartsMaximized() const { return m_startMaximized; }
    // Keeps the normal geometry and maximised state for the next run (done when the client quits).
    void SavePlacement();
    void ShowTrayMenu(int x, int y);
    // Ends the client at once (forced logouts).
    void QuitNow();

    // One click, as Linux desktops activate their tray icons, or a double click.
    void OnLeftButtonUp() override;
    void OnLeftDoubleClick() override;
    void OnRightButtonUp() override;

    [[nodiscard]] CWkeWebkitUI* WebView() const { return m_browser; }
    [[nodiscard]] std::int64_t UserId() const { return m_userId; }
    [[nodiscard]] CMenuWnd* SettingsMenu() const { return m_settingsMenu; }
    [[nodiscard]] CMenuWnd* TrayMenu() const { return m_trayMenu; }
    [[nodiscard]] CLoginForm* LoginForm() const { return m_login.window.get(); }
    [[nodiscard]] CForgetPwdForm* ResetPwdForm() const { return m_resetPwd.window.get(); }

    [[nodiscard]] ImSession& Im() { return m_im; }

protected:
    [[nodiscard]] QString GetLayoutFile() const override { return QStringLiteral("MainForm.xml"); }
    [[nodiscard]] QString GetWindowClassName() const override { return QStringLiteral("CMainForm"); }
    void InitWindow() override;
    LRESULT HandleMessage(WindowMessage& message) override;

private:
    // A kind of child window: its object, and whether its modal loop is running (then the object
    // must not be replaced, whatever happened to its native window).
    template <typename Window>
    struct Child
    {
        std::unique_ptr<Window> window;
        bool running = false;
    };

    struct NoSetUp
    {
        template <typename Window>
        void operator()(Window& /*window*/) const
        {
        }
    };
    // Opens a child window modally by the openers' shared rule: setUp before its creation, prepare
    // after it. While one of that kind is being created or is running, brings it forward instead
    // (or, when it has no native window then, asks again a little later) and answers false: a
    // window whose creation or modal loop is on the stack is never replaced.
    template <typename Window, typename Prepare, typename SetUp = NoSetUp>
    bool RunChild(Child<Window>& child, const QString& title, uint32_t style, uint32_t exStyle,
                  UINT retryMessage, Prepare prepare, SetUp setUp = {});
    // The number the student typed in the login window that led to registration or reset.
    [[nodiscard]] QString NumberTypedInLogin();
    // Brings the modal window that blocks this one (when one does) forward.
    void ForwardBlockingModal();
    // What leaves the page, each asked in its own words.
    enum class Leave
    {
        Home,
        Refresh,
        ChangeUser,
        Quit,
    };
    // True when nothing is lost by leaving the page, or the student agreed to lose an exam's answers.
    bool MayLeaveThePage(Leave how);
    void EndSession(const QString& why) override;
    void SessionLost(const QString& why) override;
    [[nodiscard]] bool Quitting() const override { return m_quitting; }
    void ShowChannelLost(bool lost) override;
    void ChannelBack() override;
    // The title bar's line: signed out (the session was lost), else the lost channel, else none.
    void ShowStatusLine();
    void OnPageLogin(std::unique_ptr<PageRequest> request);
    void OnHomeClick();
    void ChangeUser();
    void PopupSettingsMenu();
    void CloseChildren();

    CButtonUI* m_home = nullptr;
    CButtonUI* m_refresh = nullptr;
    CButtonUI* m_set = nullptr;
    CButtonUI* m_min = nullptr;
    CButtonUI* m_max = nullptr;
    CButtonUI* m_restore = nullptr;
    CButtonUI* m_close = nullptr;
    CWkeWebkitUI* m_browser = nullptr;
    CControlUI* m_channelLost = nullptr;

    Child<CLoginForm> m_login;
    Child<CRegisterForm> m_register;
    Child<CForgetPwdForm> m_resetPwd;
    Child<CShowMessageForm> m_message;
    Child<CSystemSetForm> m_settings;
    Child<CAboutWnd> m_about;

    CMenuWnd* m_settingsMenu = nullptr;
    CMenuWnd* m_trayMenu = nullptr;
    std::unique_ptr<QTimer> m_logoutWait;
    std::int64_t m_userId = 0;
    // The number the next login window opens on: the one just registered or reset.
    QString m_nextLoginNumber;
    // The number of the last completed sign-in, for the settings menu.
    QString m_signedInNumber;
    bool m_quitting = false;
    bool m_startMaximized = false;
    bool m_toldHiddenInTray = false;
    // The student asked to change user and has not signed in since.
    bool m_changingUser = false;
    // The IM channel has been lost for a while.
    bool m_channelIsLost = false;
    // The service lost the session and the student has not signed in since.
    bool m_signedOut = false;
    ImSession m_im{*this};
};

// Creates, places and shows the main window ("Examora"), the process's one, for its one owner.
[[nodiscard]] std::unique_ptr<CMainForm> ShowMainWnd();
