/*
 * Runs the password-reset window: a number, an SMS code and a new password typed twice. Sending
 * and validating the code are set up in the CSmsCodeForm base through the six request strings, and
 * the reset relies on the ticket held in m_ticket. OnResetClick checks the fields locally, then
 * posts the signed save request with that ticket. OnReply acts only on that request's reply: on
 * success it updates a remembered password, tells the owner and closes; otherwise it shows the
 * refusal or a connection message and enables the button again.
 */
#include "account/ForgetPwdForm.h"

#include "account/AccountRequest.h"
#include "account/OrvaEditPasswd.h"
#include "diag/Log.h"
#include "environment/Environment.h"
#include "messages/WindowMessages.h"
#include "service/HttpReply.h"
#include "service/OrvaManager.h"
#include "service/ReplyReader.h"
#include "settings/ConfigService.h"
#include "ui/ButtonUI.h"
#include "ui/LabelUI.h"

namespace {

constexpr const char* kResetKind = "ReSetPasswd";

// It lives at file scope, so its value outlives any one window. It starts at the base's full
// countdown, and RemainingSeconds reads it.
int g_remainingSeconds = CSmsCodeForm::kCountdownSeconds;

} // namespace

// The base is given the kind, log name and path of the validate request, then the same three for
// the send-code request.
CForgetPwdForm::CForgetPwdForm()
    : CSmsCodeForm(g_remainingSeconds,
                   {"ForgetPwdValidateMobile", "CForgetPwdForm::OnPostForgetPwdValidateMobileCallback",
                    "pc/reset-pwd/validate-mobile", "ForgetPwdGetSmsCode",
                    "CForgetPwdForm::OnPostForgetPwdGetSmsCodeCallback", "pc/reset-pwd/send-m-code"})
{
}

int CForgetPwdForm::RemainingSeconds()
{
    return g_remainingSeconds;
}

void CForgetPwdForm::InitWindow()
{
    m_number = FindControl<COrvaEditPasswd>(QStringLiteral("forget_pwd_edit_user_name"));
    m_code = FindControl<COrvaEditPasswd>(QStringLiteral("forget_edit_sms_code"));
    m_password = FindControl<COrvaEditPasswd>(QStringLiteral("forget_pwd_edit_pwd"));
    m_confirm = FindControl<COrvaEditPasswd>(QStringLiteral("forget_pwd_edit_pwd_confirm"));
    m_codeButton = FindControl<CButtonUI>(QStringLiteral("forget_pwd_btn_sms_code"));
    m_reset = FindControl<CButtonUI>(QStringLiteral("forget_pwd_btn_reset"));
    m_numberTip = FindControl<CLabelUI>(QStringLiteral("forget_pwd_lab_tip_err_account"));
    m_codeTip = FindControl<CLabelUI>(QStringLiteral("forget_lab_tip_err_sms_code"));
    m_passwordTip = FindControl<CLabelUI>(QStringLiteral("forget_pwd_lab_tip_err_msg"));
    m_confirmTip = FindControl<CLabelUI>(QStringLiteral("forget_pwd_lab_tip_err_msg_confirm"));
    // Pairing each label with its field lets Show mark the right border and lets ClearForEdit find
    // a label from an edit's name.
    m_tips = FieldTips{
        {m_numberTip, m_number}, {m_codeTip, m_code}, {m_passwordTip, m_password}, {m_confirmTip, m_confirm}};
    // Both buttons start disabled; the textchanged handling in Notify sets them again later.
    for (CButtonUI* button : {m_codeButton, m_reset}) {
        if (button != nullptr) {
            button->SetEnabled(false);
        }
    }
    PrepareField(m_number, QStringLiteral("forget_user_name"), true);
    PrepareField(m_password, QStringLiteral("forget_pwd"), false);
    PrepareField(m_confirm, QStringLiteral("forget_pwd_confirm"), false);
    PrepareField(m_code, QStringLiteral("forget_sms_code"), true);
    FillPresetNumber();
}

void CForgetPwdForm::Notify(TNotifyUI& msg)
{
    if (msg.pSender == nullptr) {
        return;
    }
    const QString name = msg.pSender->GetName();
    if (msg.sType == QLatin1String("click")) {
        // Every way out of the window closes it with code 1; the register and login routes first
        // post a message to the owner.
        if (name == QLatin1String("forget_pwd_btn_close")) {
            Close(1);
        } else if (name == QLatin1String("forget_pwd_btn_register")) {
            PostUserMessage<WM_USER_SHOW_REGISTER>(m_owner);
            Close(1);
        } else if (name == QLatin1String("forget_pwd_btn_login")) {
            PostUserMessage<WM_USER_SHOW_LOGIN>(m_owner);
            Close(1);
        } else if (name == QLatin1String("forget_pwd_btn_sms_code")) {
            // An earlier ticket stays until a validate reply brings a new one.
            OnSmsCodeClick(false);
        } else if (name == QLatin1String("forget_pwd_btn_reset")) {
            OnResetClick();
        }
        return;
    }
    // Text changes are acted on only when all four fields were found, because the button rule
    // below reads all four.
    if (msg.sType != QLatin1String("textchanged") || m_number == nullptr || m_code == nullptr ||
        m_password == nullptr || m_confirm == nullptr) {
        return;
    }
    // Only the four inner edits count; textchanged from any other control is ignored.
    if (name == m_code->GetEditName() || name == m_number->GetEditName() ||
        name == m_password->GetEditName() || name == m_confirm->GetEditName()) {
        m_tips.ClearForEdit(name);
        ApplyCodeButtonRule();
        if (m_reset != nullptr) {
            // Reset needs all four fields to be non-empty; length and match checks wait until the
            // click.
            m_reset->SetEnabled(!m_number->GetText().isEmpty() && !m_code->GetText().isEmpty() &&
                                !m_password->GetText().isEmpty() && !m_confirm->GetText().isEmpty());
        }
    }
}

void CForgetPwdForm::OnResetClick()
{
    if (m_code == nullptr || m_password == nullptr || m_confirm == nullptr) {
        return;
    }
    m_tips.Clear();
    // Both submitted values are cleared first, so a failed check leaves no value from an earlier
    // try for OnReply to save.
    m_submittedCode.clear();
    m_submittedPassword.clear();
    const QString code = m_code->GetText();
    // Only the length is checked here: exactly 6 UTF-16 units.
    if (code.size() != 6) {
        m_tips.Show(m_codeTip, QStringLiteral("验证码为6位数字"));
        return;
    }
    const QString password = m_password->GetText();
    // Allowed lengths run from 6 to 20 units. For example, 5 stops at this check and 21 stops at
    // the next one.
    if (password.size() < 6) {
        m_tips.Show(m_passwordTip, QStringLiteral("请填写一个6位以上的密码"));
        return;
    }
    if (password.size() > 20) {
        m_tips.Show(m_passwordTip, QStringLiteral("请填写一个6位以上20位以下的密码"));
        return;
    }
    // The character check runs on the UTF-8 form of the password.
    if (!COrvaManager::IsAlphaNumeric(Utf8(password))) {
        m_tips.Show(m_confirmTip, QStringLiteral("密码只能由数字和字母构成"));
        return;
    }
    // The confirmation is compared only after the password itself has passed every check.
    if (m_confirm->GetText() != password) {
        m_tips.Show(m_confirmTip, QStringLiteral("请输入相同的密码"));
        return;
    }
    // Kept as UTF-8, so the save request and, on success, the remembered-password update use the
    // same text.
    m_submittedCode = Utf8(code);
    m_submittedPassword = Utf8(password);
    // Disabled while the save request is out; OnReply enables it again unless the reset succeeded.
    if (m_reset != nullptr) {
        m_reset->SetEnabled(false);
    }
    // repwd repeats pwd because the confirm field has already been checked against it.
    PostAccountRequest(
        GetHWND(), {kResetKind, "CForgetPwdForm::OnPostReSetPasswdCallback",
                    GetEnvironmentSettings().offcieDomain + "pc/reset-pwd/save-m-pwd",
                    COrvaManager::SignParamList({"smsCode=" + m_submittedCode, "pwd=" + m_submittedPassword,
                                                 "repwd=" + m_submittedPassword, "ticket=" + m_ticket})});
}

void CForgetPwdForm::OnReply(const HttpReply& reply)
{
    // Replies of any other kind are ignored here.
    if (reply.kind != kResetKind) {
        return;
    }
    const StateReply state = ReplyReader::ReadStateReply(reply.responseCode, reply.reply);
    if (state.outcome == ReplyOutcome::Success) {
        // A remembered password would sign in with the old one from now on.
        if (CConfigService::Instance().UpdatePassword(ProvenNumber(),
                                                      QString::fromStdString(m_submittedPassword))) {
            // This is logged only when UpdatePassword returns true; the owner is told of the reset
            // either way.
            LOG_INFO << "the remembered password of the reset account is the new one";
        }
        PostUserMessage<WM_USER_RESET_PWD_OK>(m_owner);
        Close(1);
        return;
    }
    // Refused carries the service's state and text for ShowRefusal; every other failed outcome
    // gets the fixed connection message.
    if (state.outcome == ReplyOutcome::Refused) {
        ShowRefusal(state.state, state.stateInfo, m_confirmTip);
    } else {
        m_tips.Show(m_confirmTip, QStringLiteral("远程连接异常"));
    }
    // The button comes back only on failure; on success the window has already closed.
    if (m_reset != nullptr) {
        m_reset->SetEnabled(true);
    }
}
