/*
 * Builds the user-name field: after the base's logo and edit comes one hidden button. A click on
 * that button posts WM_USER_SHOW_USER_LIST to m_owner, and the saved-account popup is opened
 * wherever that message is handled.
 */
#include "account/OrvaEditUserName.h"

#include "messages/WindowMessages.h"
#include "ui/ButtonUI.h"
#include "ui/EditUI.h"

namespace {

// The button's child index: it comes after the logo (0) and the edit (1).
constexpr std::size_t kCombo = 2;

} // namespace

COrvaEditUserName::COrvaEditUserName()
    : COrvaEditField(QStringLiteral("login_username_logo"), QStringLiteral("login_edit_username"))
    , m_combo(new CButtonUI)
{
    m_combo->SetFixedWidth(13);
    m_combo->SetPadding(QMargins(15, 0, 20, 0));
    // Hidden until ShowComboButton(true).
    m_combo->SetVisible(false);
    AddChild(m_combo, QStringLiteral("login_btn_com"));
    // An icon only: a screen reader needs its name.
    m_combo->SetAttribute(QStringLiteral("accname"), QStringLiteral("选择已保存的账号"));
    // Tab goes on to the password field, not to the list button.
    m_combo->GetWidget()->setFocusPolicy(Qt::NoFocus);
}

void COrvaEditUserName::SetText(const QString& text)
{
    GetEdit()->SetText(text);
}

void COrvaEditUserName::ShowComboButton(bool show)
{
    m_combo->SetVisible(show);
}

bool COrvaEditUserName::ForwardAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("combnormalimage")) {
        m_combo->SetAttribute(QStringLiteral("normalimage"), value);
    } else if (name == QLatin1String("combhotimage")) {
        m_combo->SetAttribute(QStringLiteral("hotimage"), value);
    } else {
        return false;
    }
    return true;
}

void COrvaEditUserName::OnChildNotify(TNotifyUI& msg, std::size_t child)
{
    if (msg.sType == QLatin1String("click") && child == kCombo) {
        // Only posts the message; this field opens no popup itself.
        PostUserMessage<WM_USER_SHOW_USER_LIST>(m_owner);
    }
}
