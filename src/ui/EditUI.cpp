/*
 * Wraps a line-edit subclass as a CControlUI field, turns layout attributes into line-edit
 * settings and reports the user's edits to the manager as "textchanged". SetText and SetMaxChar
 * raise m_settingText around their own changes, so the textChanged handler installed by the
 * constructor stays silent for them. The local subclass can queue a select-all once the focus has
 * arrived, switched by SetAutoSelAll. SetTipValue also feeds AccessibleName, which picks the first
 * non-empty of accname, tooltip and placeholder.
 */
#include "ui/EditUI.h"

#include "ui/PaintManagerUI.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// A line edit that can select its whole text when it gains the focus, however it gains it.
class SelectingLineEdit final : public QLineEdit
{
public:
    // Off by default and set only through SetAutoSelAll, which casts Edit() to this class, so the
    // field must be built as one, as the constructor does.
    bool selectAllOnFocus = false;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // Base handling runs first so focus and cursor are in place before any select-all is
        // queued.
        QLineEdit::focusInEvent(event);
        if (selectAllOnFocus) {
            // After the mouse press that gave the focus has placed the cursor.
            QTimer::singleShot(0, this, &QLineEdit::selectAll);
        }
    }
};

} // namespace

CEditUI::CEditUI()
    : CControlUI(new SelectingLineEdit)
{
    Edit()->setAttribute(Qt::WA_StyledBackground);
    Edit()->setFrame(false);
    UpdateStyle();
    // Any change but our own SetText is the user's: typing, pasting, undo, and text a screen
    // reader sets through the field's editable-text interface (which Qt applies with setText).
    QObject::connect(Edit(), &QLineEdit::textChanged, Context(), [this] {
        // GetManager is null until the control is attached to a window, and a change made then
        // goes unreported.
        if (!m_settingText && GetManager() != nullptr) {
            GetManager()->SendNotify(this, QStringLiteral("textchanged"));
        }
    });
}

QString CEditUI::ExtraStyle(const QString& selector) const
{
    // With no bkcolor attribute the result is the selector followed by a transparent-background
    // rule; any bkcolor value gives an empty string, leaving the base style alone.
    return GetAttribute(QStringLiteral("bkcolor")).isEmpty()
               ? selector + QStringLiteral(" { background: transparent }\n")
               : QString();
}

QLineEdit* CEditUI::Edit() const
{
    // The widget handed to CControlUI in the constructor, so this cast holds for every CEditUI.
    return static_cast<QLineEdit*>(GetWidget());
}

QString CEditUI::GetText() const
{
    return Edit() != nullptr ? Edit()->text() : QString();
}

void CEditUI::SetText(const QString& text)
{
    // The base control keeps its copy of the text first; the widget is then brought in line with
    // it.
    CControlUI::SetText(text);
    if (Edit() != nullptr) {
        // Raised only for the duration of setText, so the textChanged handler treats this change
        // as not the user's.
        m_settingText = true;
        Edit()->setText(text);
        m_settingText = false;
    }
}

void CEditUI::SetPasswordMode(bool password)
{
    Edit()->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

bool CEditUI::IsPasswordMode() const
{
    return Edit()->echoMode() == QLineEdit::Password;
}

void CEditUI::SelectAll()
{
    Edit()->selectAll();
}

void CEditUI::SetAutoSelAll(bool autoSelectAll)
{
    static_cast<SelectingLineEdit*>(Edit())->selectAllOnFocus = autoSelectAll;
}

void CEditUI::SetMaxChar(int count)
{
    // A shorter limit cuts the text: not the user's edit.
    m_settingText = true;
    // Zero or a negative count restores QLineEdit's default limit of 32767; maxchar="10" cuts a
    // 15-character text to 10 without raising "textchanged".
    Edit()->setMaxLength(count > 0 ? count : 32767);
    m_settingText = false;
}

void CEditUI::SetNumberOnly(bool numberOnly)
{
    // The validator is parented to the edit, and nullptr removes any validator; the pattern
    // accepts only ASCII digits or nothing, so no sign or decimal point.
    Edit()->setValidator(
        numberOnly ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit())
                   : nullptr);
}

void CEditUI::SetTipValue(const QString& hint)
{
    Edit()->setPlaceholderText(hint);
    // The placeholder is the last fallback of AccessibleName, so the name is worked out again.
    RefreshAccessibleName();
}

QString CEditUI::AccessibleName() const
{
    // Order decides: accname wins over the tooltip, the tooltip over the placeholder; with all
    // three empty the name is an empty string.
    for (const QString& name :
         {GetAttribute(QStringLiteral("accname")), GetToolTip(), Edit()->placeholderText()}) {
        if (!name.isEmpty()) {
            return name;
        }
    }
    return {};
}

void CEditUI::SetReadOnly(bool readOnly)
{
    Edit()->setReadOnly(readOnly);
}

void CEditUI::SetAttribute(const QString& name, const QString& value)
{
    // Boolean attributes accept only the exact lowercase "true"; "True" or "1" switch the setting
    // off.
    const bool on = value == QLatin1String("true");
    if (name == QLatin1String("password")) {
        SetPasswordMode(on);
    } else if (name == QLatin1String("maxchar")) {
        SetMaxChar(value.toInt());
    } else if (name.compare(QLatin1String("numberonly"), Qt::CaseInsensitive) == 0) {
        SetNumberOnly(on);
    } else if (name == QLatin1String("autoselall")) {
        SetAutoSelAll(on);
    } else if (name == QLatin1String("tipvalue")) {
        SetTipValue(value);
    } else if (name == QLatin1String("readonly")) {
        SetReadOnly(on);
    } else if (name == QLatin1String("textpadding")) {
        // The parts are left, top, right and bottom: "4, 2" gives margins 4, 2, 0, 0, and a
        // non-numeric part parses as 0.
        const QStringList parts = value.split(QLatin1Char(','));
        auto part = [&](int index) { return index < parts.size() ? parts[index].trimmed().toInt() : 0; };
        Edit()->setTextMargins(part(0), part(1), part(2), part(3));
    }
    // Every attribute, handled above or not, also reaches the base class.
    CControlUI::SetAttribute(name, value);
}
