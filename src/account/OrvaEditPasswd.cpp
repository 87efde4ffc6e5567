/*
 * Builds the password field: after the base's logo and edit come a show-password button and a
 * clear button. Both buttons stay hidden until there is text, and the show button appears only
 * when allowed. The layout supplies two images for the show button, kept so ToggleMasking can swap
 * them as it flips between masked and plain text.
 */
#include "account/OrvaEditPasswd.h"

#include "ui/ButtonUI.h"
#include "ui/EditUI.h"
#include "ui/PaintManagerUI.h"

namespace {

// Child indices follow the order in which children are added: the base adds the logo and the edit,
// then this constructor adds the view and clear buttons.
enum Child : std::size_t
{
    kLogo,
    kEdit,
    kView,
    kClear
};

} // namespace

COrvaEditPasswd::COrvaEditPasswd()
    : COrvaEditField(QStringLiteral("login_label_logo"), QStringLiteral("login_edit_passwd"))
    , m_view(new CButtonUI)
    , m_clear(new CButtonUI)
{
    m_view->SetFixedWidth(20);
    // The view and clear buttons start hidden and appear with text.
    m_view->SetVisible(false);
    m_clear->SetFixedWidth(13);
    m_clear->SetPadding(QMargins(15, 0, 20, 0));
    m_clear->SetVisible(false);
    AddChild(m_view, QStringLiteral("login_btn_view_passwd"));
    AddChild(m_clear, QStringLiteral("login_btn_clear_passwd"));
    // Icons only: a screen reader needs their names.
    m_view->SetAttribute(QStringLiteral("accname"), QStringLiteral("显示密码"));
    m_clear->SetAttribute(QStringLiteral("accname"), QStringLiteral("清除密码"));
    // Tab goes from field to field: the pointer's buttons inside one are not stops.
    for (CButtonUI* button : {m_view, m_clear}) {
        button->GetWidget()->setFocusPolicy(Qt::NoFocus);
    }
}

void COrvaEditPasswd::SetText(const QString& text)
{
    GetEdit()->SetText(text);
    // Shows the clear button straight away, without waiting for a textchanged message.
    m_clear->SetVisible(true);
    if (m_viewAllowed) {
        m_view->SetVisible(true);
    }
}

void COrvaEditPasswd::SetPasswordMode(bool on)
{
    GetEdit()->SetPasswordMode(on);
}

void COrvaEditPasswd::SetViewButtonEnabled(bool allowed)
{
    // Only records the permission; a view button already showing keeps its state until the next
    // SetText or textchanged.
    m_viewAllowed = allowed;
}

void COrvaEditPasswd::SetChildNamePrefix(const QString& prefix)
{
    PrefixChildNames(prefix);
}

bool COrvaEditPasswd::ForwardAttribute(const QString& name, const QString& value)
{
    // Both images are stored for ToggleMasking, but each is applied now only when it matches the
    // current masking state.
    if (name == QLatin1String("viewbkimagetrue")) {
        m_shownImage = value;
        if (m_shown) {
            m_view->SetAttribute(QStringLiteral("bkimage"), value);
        }
    } else if (name == QLatin1String("viewbkimagefalse")) {
        m_maskedImage = value;
        if (!m_shown) {
            m_view->SetAttribute(QStringLiteral("bkimage"), value);
        }
    } else if (name == QLatin1String("clearnormalimage")) {
        m_clear->SetAttribute(QStringLiteral("normalimage"), value);
    } else if (name == QLatin1String("clearhotimage")) {
        m_clear->SetAttribute(QStringLiteral("hotimage"), value);
    } else {
        // Returning false leaves the attribute to the base's forwarding table.
        return false;
    }
    return true;
}

void COrvaEditPasswd::OnChildNotify(TNotifyUI& msg, std::size_t child)
{
    if (msg.sType == QLatin1String("click") && child == kClear) {
        // After clearing, a textchanged is sent for the edit so this field's handler hides the
        // buttons and the window sees the change; focus then returns to the edit.
        GetEdit()->SetText(QString());
        if (GetManager() != nullptr) {
            GetManager()->SendNotify(GetEdit(), QStringLiteral("textchanged"));
        }
        GetEdit()->SetFocus();
    } else if (msg.sType == QLatin1String("click") && child == kView) {
        ToggleMasking();
    } else if (msg.sType == QLatin1String("textchanged") && child == kEdit) {
        // The clear button follows whether there is text. The view button also needs
        // m_viewAllowed.
        const bool hasText = !GetEdit()->GetText().isEmpty();
        m_view->SetVisible(hasText && m_viewAllowed);
        m_clear->SetVisible(hasText);
    }
}

void COrvaEditPasswd::ToggleMasking()
{
    // m_shown true means plain text, so password mode is its opposite. The image shown matches the
    // new state.
    m_shown = !m_shown;
    GetEdit()->SetPasswordMode(!m_shown);
    m_view->SetAttribute(QStringLiteral("bkimage"), m_shown ? m_shownImage : m_maskedImage);
}
