#pragma once

#include "account/FieldTips.h"
#include "settings/SavedUser.h"
#include "ui/WindowImplBase.h"

#include <cstdint>
#include <string>
#include <utility>

class CButtonUI;
class CLabelUI;
class COptionUI;
class COrvaEditPasswd;
class COrvaEditUserName;
struct HttpReply;
namespace nim {
struct LoginRes;
}

// The modal sign-in window. A sign-in takes three steps, each started by the reply to the one
// before: the signed sign-in request (ticket and IM credentials), the user-config request (the
// user id), then the IM sign-in. When the IM sign-in succeeds the account is remembered, the
// window closes with code 1; the caller reads UserId(), greater than 0 only after a completed
// sign-in, and Ticket(). The sign-in button stays disabled while any step is on its way, and
// replies of an earlier try are dropped. It also pre-fills the last account
// (the password once the keyring has answered, which never holds up the window), signs in by
// itself when that account asked for it, and leads to registration and password reset.
class CLoginForm final : public WindowImplBase
{
public:
    // An IM sign-in that has given no result by then counts as refused.
    static constexpr int kImLoginTimeoutMs = 20000;

    CLoginForm();
    ~CLoginForm() override;

    // The window that receives WM_USER_SHOW_REGISTER and WM_USER_SHOW_RESET_PWD; before Create.
    void SetOwner(const WindowHandle& owner) { m_owner = owner; }
    [[nodiscard]] std::int64_t UserId() const { return m_userId; }
    // The sign-on ticket of the completed sign-in (with UserId); empty before.
    [[nodiscard]] const std::string& Ticket() const { return m_signedInTicket; }
    // The number of the completed sign-in (with UserId); empty before.
    [[nodiscard]] const QString& SignedInNumber() const { return m_signedInNumber; }
    // Opens on this number instead of the last account, and never signs in by itself (after a
    // registration or a password reset); before Create.
    void SetPresetNumber(const QString& number) { m_presetNumber = number; }
    // The number field's text when the student went on to registration or reset, once.
    [[nodiscard]] QString TakeTypedNumber() { return std::exchange(m_typedNumber, QString()); }
    // Fills the fields and boxes from a remembered account (the dropdown's choice); sends nothing.
    void FillAccount(const SavedUser& user);
    // The login window object last constructed; null once it is gone. (The dropdown is handed
    // FillAccount when it is made; this name and FillAccount are the system's own.)
    [[nodiscard]] static CLoginForm* CurrentLoginForm();

    void Notify(TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

protected:
    [[nodiscard]] QString GetLayoutFile() const override { return QStringLiteral("LoginForm.xml"); }
    [[nodiscard]] QString GetWindowClassName() const override { return QStringLiteral("CLoginForm"); }
    void InitWindow() override;
    LRESULT HandleMessage(WindowMessage& message) override;
    CControlUI* CreateControl(const QString& className) override;

private:
    struct SignInCredentials
    {
        std::string ticket{};
        std::string account{};
        std::string appKey{};
        std::string token{};
    };

    void OnLoginClick();
    void PostLogin(const std::string& userName, const std::string& password);
    void PostGetUserConfig(const std::string& ticket);
    void NimLogin(const std::string& appKey, const std::string& account, const std::string& token,
                  bool isRelogin);
    // On the IM thread; attempt tells the window which of its IM sign-ins answered.
    static void OnNimLoginCallback(const nim::LoginRes& result, const WindowHandle& window, bool isRelogin,
                                   int attempt);
    void OnLoginReply(const HttpReply& reply);
    void OnUserConfigReply(const HttpReply& reply);
    void OnImLoginOk();
    void OnImLoginFailed();
    // Pre-fills the preset number or the last account; signs in by itself when allowed and the
    // account asks for it.
    void FillFirstAccount(bool allowAutoLogin);
    void SignInAutomatically(const SavedUser& user);
    void OnKeyringReady();
    // Ends the try in progress: the button follows the fields again.
    void EndAttempt();
    // The button is enabled when no try is in progress and both fields hold text.
    void ApplyLoginRule();
    void EnableLogin(bool enable);

    WindowHandle m_owner;
    COrvaEditUserName* m_userName = nullptr;
    COrvaEditPasswd* m_password = nullptr;
    CButtonUI* m_login = nullptr;
    CLabelUI* m_accountTip = nullptr;
    CLabelUI* m_generalTip = nullptr;
    COptionUI* m_remember = nullptr;
    COptionUI* m_autoLogin = nullptr;
    std::string m_heldUserName;
    std::string m_heldPassword;
    SignInCredentials m_credentials;
    FieldTips m_tips;
    std::string m_signedInTicket;
    std::int64_t m_userId = 0;        // set once the IM sign-in has succeeded
    std::int64_t m_pendingUserId = 0; // from the user-config reply of the try in progress
    // Counts tries, so that a late reply or IM result of an earlier one does not act on a later one.
    int m_attempt = 0;
    bool m_signingIn = false;
    bool m_imPending = false;
    // The account pre-filled while its password was still in the keyring, and whether it asked to
    // sign in by itself; both end when the keyring answers or the student edits a field.
    QString m_awaitedNumber;
    bool m_autoLoginAwaited = false;
    QString m_presetNumber;
    QString m_signingNumber; // of the try in progress
    QString m_signedInNumber;
    QString m_typedNumber;
};
