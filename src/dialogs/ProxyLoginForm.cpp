/*
 * Asks modally for the user name and password a network proxy wants. Ask builds the form on its
 * own stack, fills in the host line, the error line and the user field, sets the focus, and runs
 * the modal loop. Notify stores the answer and closes with 1. Any other close result gives a
 * default Answer, whose given is false.
 */
#include "dialogs/ProxyLoginForm.h"

#include "ui/EditUI.h"
#include "ui/LabelUI.h"

CProxyLoginForm::Answer CProxyLoginForm::Ask(const WindowHandle& parent, const QString& proxyHost,
                                             const QString& user, bool again)
{
    CProxyLoginForm form;
    form.Create(parent, QStringLiteral("登录网络代理"), WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    if (form.m_host != nullptr) {
        // At most the first 128 characters of the host go into the sentence.
        form.m_host->SetText(QStringLiteral("学校的网络代理 %1 需要用户名和密码，登录后才能打开考试服务。")
                                 .arg(proxyHost.left(128)));
    }
    if (form.m_error != nullptr) {
        form.m_error->SetText(again ? kRefusedAgain : QString());
    }
    if (form.m_user != nullptr) {
        form.m_user->SetText(user);
        form.m_user->SetFocus();
    }
    // On a retry with a known user, focus moves on from the user field to the password field.
    if (again && form.m_password != nullptr && !user.isEmpty()) {
        form.m_password->SetFocus();
    }
    form.CenterWindow();
    // Any close code other than 1, including 0 from the cancel button, is treated as a cancel.
    if (form.ShowModal() != 1) {
        return {};
    }
    return form.m_answer;
}

void CProxyLoginForm::InitWindow()
{
    m_user = FindControl<CEditUI>(QStringLiteral("proxy_edit_user"));
    m_password = FindControl<CEditUI>(QStringLiteral("proxy_edit_pwd"));
    m_host = FindControl<CLabelUI>(QStringLiteral("proxy_lab_host"));
    m_error = FindControl<CLabelUI>(QStringLiteral("proxy_lab_error"));
}

void CProxyLoginForm::Notify(TNotifyUI& msg)
{
    if (msg.sType != QLatin1String("click") || msg.pSender == nullptr) {
        return;
    }
    if (msg.pSender->GetName() == QLatin1String("proxy_btn_cancel")) {
        Close(0);
    } else if (msg.pSender->GetName() == QLatin1String("proxy_btn_ok")) {
        // A user name that is empty or only spaces keeps the form open with a prompt; an empty
        // password is accepted.
        if (m_user != nullptr && m_user->GetText().trimmed().isEmpty()) {
            if (m_error != nullptr) {
                m_error->SetText(QStringLiteral("请输入用户名。"));
            }
            m_user->SetFocus();
            return;
        }
        // Taken now: the controls go with the window.
        m_answer = {.given = true,
                    .user = m_user != nullptr ? m_user->GetText().trimmed() : QString(),
                    .password = m_password != nullptr ? m_password->GetText() : QString()};
        Close(1);
    }
}
