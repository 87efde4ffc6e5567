/*
 * Implements the SMS-code half shared by the registration and reset windows. A click checks the
 * number and posts a signed validate request. Its reply reaches OnCodeStepReply through
 * HandleMessage, which stores the ticket and posts the send request. The send reply starts a
 * window timer whose ticks count down the caller-owned counter and relabel the code button until
 * it reaches zero. Replies of any other kind go to the subclass's OnReply, and FieldTips shows
 * each message under its field.
 */
#include "account/SmsCodeForm.h"

#include "account/AccountEditFactory.h"
#include "account/AccountRequest.h"
#include "account/OrvaEditPasswd.h"
#include "environment/Environment.h"
#include "messages/WindowMessages.h"
#include "service/HttpReply.h"
#include "service/OrvaManager.h"
#include "service/ReplyReader.h"
#include "ui/ButtonUI.h"
#include "ui/EditUI.h"
#include "ui/LabelUI.h"

// remainingSeconds is held by reference, so the counter must outlive the form; it is reset to
// kCountdownSeconds only when it reaches zero, so a later countdown continues from whatever value
// it holds.
CSmsCodeForm::CSmsCodeForm(int& remainingSeconds, CodeRequests requests)
    : m_remainingSeconds(remainingSeconds)
    , m_requests(requests)
{
}

CControlUI* CSmsCodeForm::CreateControl(const QString& className)
{
    return CreateAccountEdit(className, GetPaintManager());
}

std::string CSmsCodeForm::Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void CSmsCodeForm::PrepareField(COrvaEditPasswd* field, const QString& prefix, bool plain)
{
    if (field == nullptr) {
        return;
    }
    field->SetChildNamePrefix(prefix);
    if (plain) {
        field->SetViewButtonEnabled(false);
        field->SetPasswordMode(false);
    }
}

void CSmsCodeForm::FillPresetNumber()
{
    if (m_number != nullptr && !m_presetNumber.isEmpty()) {
        m_number->SetText(m_presetNumber);
    }
    ApplyCodeButtonRule();
    // Typing goes to the number, or to the code once the number is there.
    COrvaEditPasswd* first = m_number != nullptr && m_number->GetText().isEmpty() ? m_number : m_code;
    if (first != nullptr) {
        first->GetEdit()->SetFocus();
    }
}

LRESULT CSmsCodeForm::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    // Neither key submits, closes the window or reaches a control.
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        bHandled = true;
    }
    return 0;
}

void CSmsCodeForm::ApplyCodeButtonRule()
{
    if (m_codeButton == nullptr || m_number == nullptr) {
        return;
    }
    // An empty number always disables the button; a non-empty one enables it only while no
    // countdown runs, leaving the countdown's disabled state alone.
    if (m_number->GetText().isEmpty()) {
        m_codeButton->SetEnabled(false);
    } else if (m_countdownIdle) {
        m_codeButton->SetEnabled(true);
    }
}

void CSmsCodeForm::OnSmsCodeClick(bool clearTicket)
{
    m_tips.Clear();
    if (clearTicket) {
        m_ticket.clear();
    }
    m_capturedNumber =
        m_number != nullptr ? COrvaManager::TrimSpaces(Utf8(m_number->GetText())) : std::string();
    if (m_capturedNumber.empty()) {
        m_tips.Show(m_numberTip, QStringLiteral("请输入手机号"));
        return;
    }
    // The trimmed number must be exactly 11 characters, all digits: a 10-digit number or one with
    // a dash gets the format message and no request.
    if (m_capturedNumber.size() != 11 || !COrvaManager::IsNumber(m_capturedNumber)) {
        m_tips.Show(m_numberTip, QStringLiteral("您填写的手机号格式错误"));
        return;
    }
    // Stays disabled until the code step's reply: a failure re-enables it, and a success hands it
    // to the countdown.
    if (m_codeButton != nullptr) {
        m_codeButton->SetEnabled(false);
    }
    PostAccountRequest(GetHWND(), {m_requests.validateKind, m_requests.validateCompletion,
                                   GetEnvironmentSettings().offcieDomain + m_requests.validatePath,
                                   COrvaManager::SignQueryString("mobile=" + m_capturedNumber)});
}

LRESULT CSmsCodeForm::HandleMessage(WindowMessage& message)
{
    if (message.message == WM_USER_HTTP_REPLY) {
        if (const auto reply = TakeRecord<WM_USER_HTTP_REPLY>(message)) {
            // The two code-step kinds are told apart by the tags the form gave its own requests;
            // every other reply is the subclass's.
            if (reply->kind == m_requests.validateKind) {
                OnCodeStepReply(*reply, true);
            } else if (reply->kind == m_requests.sendKind) {
                OnCodeStepReply(*reply, false);
            } else {
                OnReply(*reply);
            }
        }
    } else if (message.message == WM_USER_COUNTDOWN_TICK) {
        OnCountdownTick();
    }
    return WindowImplBase::HandleMessage(message);
}

void CSmsCodeForm::OnCodeStepReply(const HttpReply& reply, bool validated)
{
    const StateReply state = ReplyReader::ReadStateReply(reply.responseCode, reply.reply);
    if (state.outcome != ReplyOutcome::Success) {
        if (state.outcome == ReplyOutcome::Refused) {
            ShowRefusal(state.state, state.stateInfo, m_codeTip);
        } else {
            m_tips.Show(m_codeTip, QStringLiteral("验证码发送失败，请稍后再试"));
        }
        if (m_codeButton != nullptr) {
            m_codeButton->SetEnabled(true);
        }
        return;
    }
    if (validated) {
        // The validate step's resInfo is the ticket; the send request is signed over it, so it can
        // only be posted after this reply.
        m_ticket = state.resInfo;
        PostAccountRequest(GetHWND(), {m_requests.sendKind, m_requests.sendCompletion,
                                       GetEnvironmentSettings().offcieDomain + m_requests.sendPath,
                                       COrvaManager::SignQueryString("source=tpc&ticket=" + m_ticket)});
        return;
    }
    // Clearing the idle flag stops ApplyCodeButtonRule from re-enabling the button while the timer
    // runs.
    m_countdownIdle = false;
    SetTimer(TIMER_ID_COUNTDOWN, kCountdownPeriodMs, &CountdownTimerProc);
    // The code is on its way: typing goes to its field.
    if (m_code != nullptr) {
        m_code->GetEdit()->SetFocus();
        m_code->GetEdit()->SelectAll();
    }
}

void CSmsCodeForm::OnCountdownTick()
{
    --m_remainingSeconds;
    // Starting from 60, the first tick shows "59s" and the sixtieth reaches zero, which stops the
    // timer, restores 60 and offers the resend.
    if (m_remainingSeconds <= 0) {
        m_countdownIdle = true;
        KillTimer(TIMER_ID_COUNTDOWN);
        m_remainingSeconds = kCountdownSeconds;
        if (m_codeButton != nullptr) {
            m_codeButton->SetEnabled(true);
            m_codeButton->SetText(QStringLiteral("重新发送"));
        }
    } else if (m_codeButton != nullptr) {
        m_codeButton->SetEnabled(false);
        m_codeButton->SetText(QString::number(m_remainingSeconds) + QLatin1Char('s'));
    }
}

void CSmsCodeForm::ShowRefusal(int state, const QString& stateInfo, CLabelUI* general)
{
    QString text = stateInfo;
    // The state code and server text go to GetStateMessage, whose field picks the label: the
    // number's, the code's, or the caller's general one.
    const MessageField field = COrvaManager::GetStateMessage(state, text);
    m_tips.Show(field == MessageField::Account ? m_numberTip
                : field == MessageField::Code  ? m_codeTip
                                               : general,
                text);
}
