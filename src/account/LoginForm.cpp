/*
 * Runs the sign-in window: pre-fill, the three-step sign-in and the remembered-account dropdown. A
 * click or an automatic sign-in goes through PostLogin, which raises m_attempt and sets
 * m_signingIn. HandleMessage checks each HTTP reply and IM result against that attempt before
 * OnLoginReply, OnUserConfigReply, OnImLoginOk or OnImLoginFailed runs. Every failure ends in
 * EndAttempt, which hands the button back to the field rule; success saves the account and closes.
 * The keyring's answer arrives as WM_USER_KEYRING_READY and may finish a pre-fill that
 * FillFirstAccount started.
 */
#include "account/LoginForm.h"

#include "account/AccountEditFactory.h"
#include "account/AccountRequest.h"
#include "account/LognComboxWnd.h"
#include "account/OrvaEditPasswd.h"
#include "account/OrvaEditUserName.h"
#include "account/ServiceProblem.h"
#include "diag/Log.h"
#include "diag/LogMask.h"
#include "environment/Environment.h"
#include "im/SDKInstance.h"
#include "messages/WindowMessages.h"
#include "service/HttpReply.h"
#include "service/OrvaManager.h"
#include "service/ReplyReader.h"
#include "settings/ConfigService.h"
#include "ui/ButtonUI.h"
#include "ui/EditUI.h"
#include "ui/LabelUI.h"
#include "ui/OptionUI.h"

#include <utility>

namespace {

constexpr const char* kLoginKind = "login";
constexpr const char* kUserConfigKind = "GetUserConfigByTicket";

// Each constructor sets it, and the destructor clears it only while it still points at that
// object. This way a newer window stays registered when an older one is destroyed.
CLoginForm* g_currentLoginForm = nullptr;

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString Utf16(const std::string& text)
{
    // The explicit size keeps any embedded zero bytes instead of stopping at the first one.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CLoginForm::CLoginForm()
{
    g_currentLoginForm = this;
}

CLoginForm::~CLoginForm()
{
    if (g_currentLoginForm == this) {
        g_currentLoginForm = nullptr;
    }
}

CLoginForm* CLoginForm::CurrentLoginForm()
{
    return g_currentLoginForm;
}

// Returns whatever CreateAccountEdit builds for the class name given by the layout.
CControlUI* CLoginForm::CreateControl(const QString& className)
{
    return CreateAccountEdit(className, GetPaintManager());
}

void CLoginForm::InitWindow()
{
    m_userName = FindControl<COrvaEditUserName>(QStringLiteral("login_edit_user_name"));
    m_password = FindControl<COrvaEditPasswd>(QStringLiteral("login_edit_pwd"));
    m_login = FindControl<CButtonUI>(QStringLiteral("login_btn_login"));
    m_accountTip = FindControl<CLabelUI>(QStringLiteral("login_lab_tip_err_account"));
    m_generalTip = FindControl<CLabelUI>(QStringLiteral("login_lab_tip_err_msg"));
    m_remember = FindControl<COptionUI>(QStringLiteral("login_opn_chk_rember"));
    m_autoLogin = FindControl<COptionUI>(QStringLiteral("login_opn_chk_autologin"));
    // The password's label also serves as the general label. A message shown through m_tips there
    // marks the password field; ShowNotice does not.
    m_tips = FieldTips{{m_accountTip, m_userName}, {m_generalTip, m_password}};
    // If any of these four controls is missing, the window opens with no keyring fetch, pre-fill
    // or focus choice.
    if (m_userName == nullptr || m_password == nullptr || m_remember == nullptr || m_autoLogin == nullptr) {
        return;
    }
    m_userName->SetOwnerWindow(GetHWND());
    // The keyring answers on its own thread; the window opens from the file at once and fills a
    // password kept in the keyring when it arrives.
    const WindowHandle window = GetHWND();
    (void)CConfigService::Instance().FetchKeyring(
        [window] { PostUserMessage<WM_USER_KEYRING_READY>(window); });
    // Signing in by itself is allowed only when no preset number was given.
    FillFirstAccount(m_presetNumber.isEmpty());
    // Typing goes where it is needed first: the number, the password, else the button.
    if (m_userName->GetText().isEmpty()) {
        m_userName->GetEdit()->SetFocus();
    } else if (m_password->GetText().isEmpty()) {
        m_password->GetEdit()->SetFocus();
    } else if (m_login != nullptr) {
        m_login->SetFocus();
    }
}

void CLoginForm::FillFirstAccount(bool allowAutoLogin)
{
    CConfigService& config = CConfigService::Instance();
    const QList<SavedUser> users = config.LoadUsers();
    // The dropdown button appears whenever any account is remembered, preset number or not.
    if (!users.isEmpty()) {
        m_userName->ShowComboButton(true);
    }
    SavedUser first;
    if (!m_presetNumber.isEmpty()) {
        // A number just registered or reset: its remembered password when it has one, else none.
        first.userName = m_presetNumber;
        // The loop runs to the end, so if the same number appeared twice the later entry would
        // win.
        for (const SavedUser& user : users) {
            if (user.userName == m_presetNumber) {
                first = user;
            }
        }
    } else if (!users.isEmpty()) {
        first = users.front();
    }
    // When there is no preset and no remembered account, the fields stay empty.
    if (first.userName.isEmpty()) {
        return;
    }
    m_userName->SetText(first.userName);
    // An account without a remembered password fills in only the number.
    if (!first.isRememberPwd) {
        ApplyLoginRule();
        return;
    }
    m_password->SetText(first.userPwd);
    m_remember->Selected(true, false);
    m_autoLogin->Selected(first.isAutoLogin, false);
    ApplyLoginRule();
    bool signInNow = allowAutoLogin && first.isAutoLogin;
    // IsRelogin is checked only when a sign-in would happen, and it is reset to 0 at once, so a
    // switch of accounts suppresses exactly one automatic sign-in.
    if (signInNow && config.IsRelogin()) {
        // The user has just asked to switch accounts: fill in, but do not sign in.
        config.SetRelogin(QStringLiteral("0"));
        signInNow = false;
    }
    if (first.userPwd.isEmpty()) {
        // No store has answered with a password yet: wait for the keyring, never sign in without one.
        m_awaitedNumber = first.userName;
        m_autoLoginAwaited = signInNow;
        return;
    }
    if (signInNow) {
        SignInAutomatically(first);
    }
}

void CLoginForm::SignInAutomatically(const SavedUser& user)
{
    // The held user name and password stay empty: the remembered account is not rewritten.
    m_credentials = {.ticket = Utf8(user.userTicket),
                     .account = Utf8(user.account),
                     .appKey = Utf8(user.appkey),
                     .token = Utf8(user.token)};
    // PostLogin trims spaces from the saved number and password before sending them.
    PostLogin(Utf8(user.userName), Utf8(user.userPwd));
}

void CLoginForm::OnKeyringReady()
{
    // Both awaited values are taken and reset first, so the keyring's answer is used at most once,
    // whichever branch follows.
    const QString awaited = std::exchange(m_awaitedNumber, QString());
    const bool signInNow = std::exchange(m_autoLoginAwaited, false);
    // Only a pre-fill the student has left alone is completed.
    if (awaited.isEmpty() || m_signingIn || m_userName == nullptr || m_password == nullptr ||
        m_userName->GetText() != awaited || !m_password->GetText().isEmpty()) {
        return;
    }
    // Uses the first entry for that number that has a remembered, non-empty password; if none has
    // one, the password field stays empty.
    for (const SavedUser& user : CConfigService::Instance().LoadUsers()) {
        if (user.userName != awaited || !user.isRememberPwd || user.userPwd.isEmpty()) {
            continue;
        }
        m_password->SetText(user.userPwd);
        ApplyLoginRule();
        if (signInNow) {
            SignInAutomatically(user);
        }
        return;
    }
    LOG_INFO << "no password is kept for the remembered account; it does not sign in by itself";
}

void CLoginForm::Notify(TNotifyUI& msg)
{
    if (msg.pSender == nullptr) {
        return;
    }
    const QString name = msg.pSender->GetName();
    if (msg.sType == QLatin1String("click")) {
        if (name == QLatin1String("login_btn_close")) {
            Close(1);
        } else if (name == QLatin1String("login_btn_regedit")) {
            // Kept for TakeTypedNumber, so the owner can carry the number into the next window.
            m_typedNumber = m_userName != nullptr ? m_userName->GetText() : QString();
            PostUserMessage<WM_USER_SHOW_REGISTER>(m_owner);
            Close(1);
        } else if (name == QLatin1String("login_btn_forget_pwd")) {
            m_typedNumber = m_userName != nullptr ? m_userName->GetText() : QString();
            PostUserMessage<WM_USER_SHOW_RESET_PWD>(m_owner);
            Close(1);
        } else if (name == QLatin1String("login_btn_login")) {
            OnLoginClick();
        }
    } else if (msg.sType == QLatin1String("textchanged") && m_userName != nullptr && m_password != nullptr &&
               (name == m_userName->GetEditName() || name == m_password->GetEditName())) {
        // Editing either field clears its own message and reapplies the button rule.
        m_tips.ClearForEdit(name);
        ApplyLoginRule();
    }
}

LRESULT CLoginForm::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    // Neither key signs in, closes the window or reaches a control.
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        bHandled = true;
    }
    // The remembered accounts open from the number field as a combo box's list does: Alt+Down or
    // F4 (Alt+F4 stays the window manager's).
    const bool alt = (lParam & KF_ALTDOWN_LPARAM) != 0;
    // For example, Down with Alt held, or F4 without Alt, opens the list, but only while the
    // number's inner edit has focus.
    if (uMsg == WM_KEYDOWN && ((wParam == VK_DOWN && alt) || (wParam == VK_F4 && !alt)) &&
        m_userName != nullptr && m_userName->GetEdit()->IsFocused()) {
        bHandled = true;
        // Posted to the window itself, so the popup is built in HandleMessage after this key
        // message has been handled.
        PostUserMessage<WM_USER_SHOW_USER_LIST>(GetHWND());
    }
    // The result is 0 for every message; only bHandled says whether it was taken.
    return 0;
}

void CLoginForm::OnLoginClick()
{
    // Clicks during a try in progress are ignored.
    if (m_userName == nullptr || m_password == nullptr || m_signingIn) {
        return;
    }
    m_tips.Clear();
    // Credentials from an earlier try, or from a pre-filled account, are dropped.
    m_credentials = {};
    const QString number = m_userName->GetText();
    const QString password = m_password->GetText();
    // The number as typed: 11 units that read as a number (spaces go only when it is sent).
    if (number.isEmpty() || number.size() != 11 || !COrvaManager::IsNumber(Utf8(number))) {
        m_tips.Show(m_accountTip, QStringLiteral("您填写的手机号格式错误"));
        return;
    }
    if (password.isEmpty()) {
        m_tips.Show(m_generalTip, QStringLiteral("账号或密码输入错误"));
        return;
    }
    EnableLogin(false);
    // Held untrimmed, so OnImLoginOk saves the number and password exactly as typed.
    m_heldUserName = Utf8(number);
    m_heldPassword = Utf8(password);
    PostLogin(m_heldUserName, m_heldPassword);
}

void CLoginForm::PostLogin(const std::string& userName, const std::string& password)
{
    m_signingIn = true;
    // Each try raises the counter and forgets the last try's user id. The request carries the
    // counter, so HandleMessage can drop replies of older tries.
    ++m_attempt;
    m_pendingUserId = 0;
    EnableLogin(false);
    const std::string name = COrvaManager::TrimSpaces(userName);
    const std::string secret = COrvaManager::TrimSpaces(password);
    // The trimmed number is what SignedInNumber reports if this try completes.
    m_signingNumber = Utf16(name);
    // The extra arguments mean: a 20-second timeout, POST, no extra headers, and the current
    // attempt.
    PostAccountRequest(GetHWND(), {kLoginKind,
                                   "CLoginForm::OnPostLoginCallback",
                                   GetEnvironmentSettings().offcieDomain + "pc/pc-lg",
                                   COrvaManager::SignParamList({"m=" + name, "p=" + secret, "source=tpc"}),
                                   20000,
                                   true,
                                   {},
                                   m_attempt});
}

void CLoginForm::PostGetUserConfig(const std::string& ticket)
{
    // The ticket goes in the query string with an empty body, as a non-POST request with a
    // 10-second timeout. It carries the same attempt as the sign-in that produced the ticket.
    PostAccountRequest(GetHWND(), {kUserConfigKind,
                                   "CLoginForm::OnPostGetUserConfigCallback",
                                   GetEnvironmentSettings().offcieDomain + "uc/validate-user?d_t=" + ticket,
                                   "",
                                   10000,
                                   false,
                                   {},
                                   m_attempt});
}

void CLoginForm::NimLogin(const std::string& appKey, const std::string& account, const std::string& token,
                          bool isRelogin)
{
    // Copied into the callback, which runs on the IM thread and reaches the window only through
    // messages.
    const int attempt = m_attempt;
    const WindowHandle window = GetHWND();
    const bool started = nim::SDKInstance::Get().Login(
        appKey, account, token, [window, isRelogin, attempt](const nim::LoginRes& result) {
            OnNimLoginCallback(result, window, isRelogin, attempt);
        });
    LOG_VERB << "appKey:[" << appKey << "]";
    LOG_VERB << "_account:[" << account << "]";
    LOG_VERB << "_token:[" << LogMask::Secret(token) << "]";
    LOG_VERB << "isRelogin:[" << (isRelogin ? 1 : 0) << "]";
    // A sign-in the library refused to start, or that never answers, is a failed one.
    m_imPending = true;
    if (!started) {
        PostUserMessage<WM_USER_IM_LOGIN_FAILED>(window, static_cast<WPARAM>(attempt));
        return;
    }
    // If no result arrives, WM_TIMER ends the sign-in after kImLoginTimeoutMs.
    SetTimer(TIMER_ID_IM_LOGIN, kImLoginTimeoutMs);
}

void CLoginForm::OnNimLoginCallback(const nim::LoginRes& result, const WindowHandle& window, bool isRelogin,
                                    int attempt)
{
    // Success needs code 200 at step 3. Codes 302 and 403 fail at any step. Any other code fails
    // only at step 3; results of earlier steps are ignored.
    if (result.res_code_ == 200 && result.login_step_ == 3) {
        LOG_VERB << (isRelogin ? "Nim ReLogin Succeed." : "Nim Login Succeed.");
        SendUserMessage<WM_USER_IM_LOGIN_OK>(window, static_cast<WPARAM>(attempt));
    } else if (result.res_code_ == 302 || result.res_code_ == 403) {
        LOG_VERB << "Nim Login Failed.";
        PostUserMessage<WM_USER_IM_LOGIN_FAILED>(window, static_cast<WPARAM>(attempt));
    } else if (result.login_step_ == 3) {
        // Any other final result (no connection, cancelled) would leave the window waiting until
        // its time limit: it is a failure now.
        LOG_VERB << "Nim Login Failed. code:[" << result.res_code_ << "]";
        PostUserMessage<WM_USER_IM_LOGIN_FAILED>(window, static_cast<WPARAM>(attempt));
    }
}

LRESULT CLoginForm::HandleMessage(WindowMessage& message)
{
    switch (message.message) {
    case WM_USER_HTTP_REPLY:
        // A reply of an earlier try (or after the try ended) is dropped.
        if (const auto reply = TakeRecord<WM_USER_HTTP_REPLY>(message);
            reply != nullptr && m_signingIn && reply->attempt == m_attempt) {
            if (reply->kind == kLoginKind) {
                OnLoginReply(*reply);
            } else if (reply->kind == kUserConfigKind) {
                OnUserConfigReply(*reply);
            }
        }
        break;
    case WM_USER_IM_LOGIN_OK:
    case WM_USER_IM_LOGIN_FAILED:
        // Only the result of the IM sign-in now waited for; a late one after the time limit is
        // dropped.
        if (m_imPending && message.wParam == static_cast<WPARAM>(m_attempt)) {
            m_imPending = false;
            // The timer is killed together with the result, so it cannot later end a try that has
            // already finished.
            KillTimer(TIMER_ID_IM_LOGIN);
            if (message.message == WM_USER_IM_LOGIN_OK) {
                OnImLoginOk();
            } else {
                OnImLoginFailed();
            }
        }
        break;
    case WM_USER_KEYRING_READY:
        OnKeyringReady();
        break;
    case WM_USER_SHOW_USER_LIST:
        // Nothing opens when no account is remembered.
        if (m_userName != nullptr && !CConfigService::Instance().LoadUsers().isEmpty()) {
            // The popup deletes itself when it closes.
            // The popup is a child of this window and ends with it at the latest.
            (new CLognComboxWnd([this](const SavedUser& user) {
                FillAccount(user);
            }))->ShowUnder(GetHWND(), m_userName);
        }
        break;
    case WM_TIMER:
        if (message.wParam == TIMER_ID_IM_LOGIN) {
            // The timer is killed as soon as it fires. It fails the try only if the IM result is
            // still awaited.
            KillTimer(TIMER_ID_IM_LOGIN);
            if (m_imPending) {
                m_imPending = false;
                LOG_WARN << "the IM sign-in gave no result in " << kImLoginTimeoutMs << " ms";
                OnImLoginFailed();
            }
        }
        break;
    default:
        break;
    }
    // Every message, handled here or not, still goes on to the base class.
    return WindowImplBase::HandleMessage(message);
}

void CLoginForm::OnLoginReply(const HttpReply& reply)
{
    const LoginReply login = ReplyReader::ReadLoginReply(reply.responseCode, reply.reply);
    switch (login.outcome) {
    case ReplyOutcome::TransportFailure:
        // The service, not the password: no field is marked.
        FieldTips::ShowNotice(m_generalTip, ServiceProblem::Text(reply.url));
        EndAttempt();
        return;
    case ReplyOutcome::ParseFailure:
        // A reply that cannot be read shows empty text in the general label, which marks only the
        // password field.
        m_tips.Show(m_generalTip, QString());
        EndAttempt();
        return;
    case ReplyOutcome::Refused: {
        QString text = login.message;
        // GetStateMessage may rewrite the text and chooses the field: Account selects the number's
        // label, anything else the general one.
        const MessageField field = COrvaManager::GetStateMessage(login.status, text);
        m_tips.Show(field == MessageField::Account ? m_accountTip : m_generalTip, text);
        EndAttempt();
        return;
    }
    case ReplyOutcome::Success:
        // Credentials from the reply replace any pre-filled ones, and the try stays open for the
        // config step.
        m_credentials = {
            .ticket = login.ticket, .account = login.account, .appKey = login.appKey, .token = login.token};
        PostGetUserConfig(login.ticket);
        return;
    }
}

void CLoginForm::OnUserConfigReply(const HttpReply& reply)
{
    const UserConfigReply config = ReplyReader::ReadUserConfigReply(reply.responseCode, reply.reply);
    if (config.outcome == ReplyOutcome::TransportFailure) {
        FieldTips::ShowNotice(m_generalTip, ServiceProblem::Text(reply.url));
        EndAttempt();
        return;
    }
    // A reply without a usable user id is no sign-in either.
    if (config.outcome != ReplyOutcome::Success || config.id <= 0) {
        m_tips.Show(m_generalTip, QStringLiteral("登录失败"));
        EndAttempt();
        return;
    }
    // Held until the IM sign-in succeeds; until then UserId stays 0.
    m_pendingUserId = config.id;
    // false marks a first sign-in rather than a relogin; in the callback this changes only the log
    // line.
    NimLogin(m_credentials.appKey, m_credentials.account, m_credentials.token, false);
}

void CLoginForm::OnImLoginOk()
{
    // The pending id and number become the window's result only here.
    m_userId = m_pendingUserId;
    m_signedInNumber = m_signingNumber;
    m_signingIn = false;
    EnableLogin(true);
    m_signedInTicket = m_credentials.ticket;
    // The saved entry holds the number and password as typed and the IM credentials of this try.
    // The two boxes decide whether the password is remembered and whether the next opening signs
    // in by itself.
    CConfigService::Instance().SaveUser({.userName = Utf16(m_heldUserName),
                                         .userPwd = Utf16(m_heldPassword),
                                         .userTicket = Utf16(m_credentials.ticket),
                                         .appkey = Utf16(m_credentials.appKey),
                                         .account = Utf16(m_credentials.account),
                                         .token = Utf16(m_credentials.token),
                                         .isRememberPwd = m_remember != nullptr && m_remember->IsSelected(),
                                         .isAutoLogin = m_autoLogin != nullptr && m_autoLogin->IsSelected()});
    Close(1);
}

void CLoginForm::OnImLoginFailed()
{
    // EndAttempt also clears m_imPending, so a late IM result is dropped.
    EndAttempt();
    FieldTips::ShowNotice(m_generalTip, ServiceProblem::kImSignInFailed);
}

void CLoginForm::FillAccount(const SavedUser& user)
{
    // An empty name from the dropdown changes nothing.
    if (user.userName.isEmpty() || m_userName == nullptr || m_password == nullptr) {
        return;
    }
    m_userName->SetText(user.userName);
    m_password->SetText(user.userPwd);
    if (m_remember != nullptr) {
        m_remember->Selected(user.isRememberPwd, false);
    }
    if (m_autoLogin != nullptr) {
        m_autoLogin->Selected(user.isAutoLogin, false);
    }
    // Enabled first: a disabled button takes no focus, which then stayed in the number field.
    ApplyLoginRule();
    if (m_login != nullptr && m_login->IsEnabled()) {
        m_login->SetFocus();
    }
}

void CLoginForm::EndAttempt()
{
    // m_attempt stays as it is; a late reply of the ended try is still dropped, because
    // HandleMessage requires m_signingIn.
    m_signingIn = false;
    m_imPending = false;
    ApplyLoginRule();
}

void CLoginForm::ApplyLoginRule()
{
    EnableLogin(!m_signingIn && m_userName != nullptr && m_password != nullptr &&
                !m_userName->GetText().isEmpty() && !m_password->GetText().isEmpty());
}

void CLoginForm::EnableLogin(bool enable)
{
    if (m_login != nullptr) {
        m_login->SetEnabled(enable);
    }
}
