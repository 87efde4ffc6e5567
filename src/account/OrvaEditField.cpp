/*
 * Implements the shared composite field: a logo label and an edit built by the constructor, with
 * subclass buttons added after them. The m_children and m_names vectors run in parallel, and a
 * child's position in them is the index the subclass hooks receive. SetAttribute passes each
 * attribute to the edit, to the subclass or to the kForwards table, and always to the container
 * itself. Notify accepts only messages from the field's own children, updates the border from
 * pointer and focus, and then hands the message and the child's index to OnChildNotify.
 */
#include "account/OrvaEditField.h"

#include "ui/EditUI.h"
#include "ui/FocusRing.h"
#include "ui/LabelUI.h"
#include "ui/PaintManagerUI.h"

#include <algorithm>

namespace {

// Attributes forwarded to a child, with the name the child knows them by.
struct Forward
{
    // The attribute's name in the layout, whether it goes to the logo (otherwise to the edit), and
    // the name it is set under on that child.
    const char* attribute;
    bool toLogo;
    const char* as;
};
// For example, "logowidth" becomes the logo's "width" and "edittooltip" becomes the edit's
// "tooltip". The first matching entry wins.
constexpr Forward kForwards[] = {
    {"logobkimage", true, "bkimage"},
    {"logowidth", true, "width"},
    {"logobkcolor", true, "bkcolor"},
    {"maxchar", false, "maxchar"},
    {"autoselall", false, "autoselall"},
    {"tipvalue", false, "tipvalue"},
    {"textpadding", false, "textpadding"},
    {"edittooltip", false, "tooltip"},
    {"font", false, "font"},
    {"password", false, "password"},
};

} // namespace

COrvaEditField::COrvaEditField(const QString& logoName, const QString& editName)
    : m_logo(new CLabelUI)
    , m_edit(new CEditUI)
{
    m_edit->SetPadding(QMargins(6, 0, 10, 0));
    m_edit->SetAutoSelAll(true);
    // This order fixes index 0 as the logo and index 1 as the edit. GetEditName, Notify and the
    // subclasses' child indices depend on it.
    AddChild(m_logo, logoName);
    AddChild(m_edit, editName);
    // The field is one box to the student: the focus ring goes round the box, not the edit in it.
    FocusRing::DrawAround(GetWidget());
}

COrvaEditField::~COrvaEditField()
{
    if (GetManager() != nullptr) {
        // Takes this field out of the manager's notifiers when it is destroyed.
        GetManager()->RemoveNotifier(this);
    }
}

CControlUI* COrvaEditField::AddChild(CControlUI* child, const QString& name)
{
    child->SetName(name);
    Add(child);
    // The child and its name are pushed together so that one index addresses both vectors.
    m_children.push_back(child);
    m_names.push_back(name);
    return child;
}

void COrvaEditField::PrefixChildNames(const QString& prefix)
{
    // The prefix is added to the stored name and sent to the child, so calling this twice prefixes
    // twice. For example, "a_" turns "login_edit_passwd" into "a_login_edit_passwd".
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        m_names[i] = prefix + m_names[i];
        m_children[i]->SetName(m_names[i]);
    }
}

QString COrvaEditField::GetEditName() const
{
    // Index 1 is the edit, because the constructor adds it second.
    return m_edit != nullptr ? m_names[1] : QString();
}

QString COrvaEditField::GetText() const
{
    return m_edit->GetText();
}

void COrvaEditField::SetBorder(const char* colour)
{
    // While the error mark is set, the requested colour is ignored and the border stays red.
    SetAttribute(QStringLiteral("bordercolor"), QString::fromLatin1(m_error ? kErrorBorder : colour));
}

void COrvaEditField::SetError(bool error)
{
    m_error = error;
    // The border is recomputed from the edit's focus, so removing the mark restores the active or
    // normal colour at once.
    SetBorder(m_edit->IsFocused() ? kActiveBorder : kNormalBorder);
}

void COrvaEditField::SetAttribute(const QString& name, const QString& value)
{
    // "numberonly" is matched without regard to case and goes straight to the edit, skipping the
    // subclass and the table.
    if (name.compare(QLatin1String("numberonly"), Qt::CaseInsensitive) == 0) {
        m_edit->SetAttribute(name, value);
    } else if (!ForwardAttribute(name, value)) {
        for (const Forward& forward : kForwards) {
            if (name == QLatin1String(forward.attribute)) {
                (forward.toLogo ? static_cast<CControlUI*>(m_logo) : m_edit)
                    ->SetAttribute(QString::fromLatin1(forward.as), value);
                break;
            }
        }
    }
    // Every attribute, even one already forwarded, is also applied to the container itself.
    CHorizontalLayoutUI::SetAttribute(name, value);
}

void COrvaEditField::Notify(TNotifyUI& msg)
{
    // Only the field's direct children count; every other control's notification is ignored here.
    if (msg.pSender == nullptr || msg.pSender->GetParent() != this) {
        return;
    }
    const QString sender = msg.pSender->GetName();
    // The lookup uses current names, so children renamed by PrefixChildNames still map to their
    // indices.
    const auto found = std::find(m_names.begin(), m_names.end(), sender);
    if (found == m_names.end()) {
        return;
    }
    const auto child = static_cast<std::size_t>(found - m_names.begin());
    // The pointer over any child lights the field; focus counts for all but the logo.
    const bool logo = child == 0;
    const bool lights =
        msg.sType == QLatin1String("mouseenter") || (msg.sType == QLatin1String("setfocus") && !logo);
    // Leaving with the pointer dims the border only if the edit lacks focus, so it stays lit while
    // the user types. A focus change on the logo neither lights nor dims it.
    const bool dims = (msg.sType == QLatin1String("mouseleave") && !m_edit->IsFocused()) ||
                      (msg.sType == QLatin1String("killfocus") && !logo);
    if (lights || dims) {
        SetBorder(lights ? kActiveBorder : kNormalBorder);
    }
    // The subclass gets every message from its own children, not only the ones that changed the
    // border.
    OnChildNotify(msg, child);
}
