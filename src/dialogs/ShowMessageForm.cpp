/*
 * Shows the outcome notice and counts it down. InitWindow writes the full count, and SetNotice
 * fills in the texts and starts the timer. Each WM_USER_COUNTDOWN_TICK takes one from
 * g_remainingSeconds and redraws the red line. At zero the timer is stopped, the count is reset,
 * WM_USER_SHOW_LOGIN goes to the owner after a success, and the form closes with 1. The close
 * button and Escape stop the timer and close with 0.
 */
#include "dialogs/ShowMessageForm.h"

#include "messages/WindowMessages.h"
#include "ui/LabelUI.h"

namespace {

int g_remainingSeconds = CShowMessageForm::kCountdownSeconds;

QString CountdownLine(int seconds)
{
    // For 3 this gives "<c #FF0000>3s</c>后自动关闭页面"; the label has to show HTML for the colour tag
    // to apply.
    return QStringLiteral("<c #FF0000>%1s</c>后自动关闭页面").arg(seconds);
}

} // namespace

int CShowMessageForm::RemainingSeconds()
{
    return g_remainingSeconds;
}

void CShowMessageForm::InitWindow()
{
    m_title = FindControl<CLabelUI>(QStringLiteral("show_msg_lab_title"));
    m_image = FindControl(QStringLiteral("show_msg_image"));
    m_tip = FindControl<CLabelUI>(QStringLiteral("show_msg_lab_tip"));
    m_countdown = FindControl<CLabelUI>(QStringLiteral("show_msg_lab_tip_count_down"));
    if (m_countdown != nullptr) {
        m_countdown->SetShowHtml(true);
        m_countdown->SetText(CountdownLine(kCountdownSeconds));
    }
}

void CShowMessageForm::SetNotice(const QString& title, const QString& tip, bool success)
{
    m_success = success;
    // The texts are set only when all four controls were found, but the timer starts either way.
    if (m_title != nullptr && m_image != nullptr && m_tip != nullptr && m_countdown != nullptr) {
        m_title->SetText(title);
        m_image->SetAttribute(QStringLiteral("bkimage"), success ? QStringLiteral("show_msg_succeed.png")
                                                                 : QStringLiteral("show_msg_failed.png"));
        m_tip->SetAttribute(QStringLiteral("textcolor"),
                            success ? QStringLiteral("#FF4285F4") : QStringLiteral("#FFFF0000"));
        m_tip->SetText(tip);
    }
    // SetOwner must come before the countdown ends, or the login request goes to an empty handle.
    SetTimer(TIMER_ID_COUNTDOWN, kCountdownPeriodMs, &CountdownTimerProc);
}

LRESULT CShowMessageForm::HandleMessage(WindowMessage& message)
{
    if (message.message == WM_USER_COUNTDOWN_TICK) {
        // Starting from 3, the first two ticks show 2 and 1, and the third reaches 0 and closes
        // the form.
        --g_remainingSeconds;
        if (g_remainingSeconds <= 0) {
            KillTimer(TIMER_ID_COUNTDOWN);
            g_remainingSeconds = kCountdownSeconds;
            if (m_success) {
                PostUserMessage<WM_USER_SHOW_LOGIN>(m_owner);
            }
            Close(1);
        } else if (m_countdown != nullptr) {
            m_countdown->SetShowHtml(true);
            m_countdown->SetText(CountdownLine(g_remainingSeconds));
        }
    }
    // Every message, the tick included, still goes on to the base window.
    return WindowImplBase::HandleMessage(message);
}

void CShowMessageForm::Notify(TNotifyUI& msg)
{
    if (msg.sType == QLatin1String("click") && msg.pSender != nullptr &&
        msg.pSender->GetName() == QLatin1String("show_msg_btn_close")) {
        // Stopping the timer here leaves the count where it stood; only a countdown that runs out
        // sets it back.
        KillTimer(TIMER_ID_COUNTDOWN);
        Close(0);
    }
}

void CShowMessageForm::OnEscape()
{
    KillTimer(TIMER_ID_COUNTDOWN);
    Close(0);
}
