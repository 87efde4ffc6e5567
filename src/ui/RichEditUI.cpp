/*
 * Wraps a read-only, frameless QTextEdit that takes no focus, whose whole text carries one
 * remembered font and colour. SetText replaces the plain text and then reapplies that format to
 * the new text.
 */
#include "ui/RichEditUI.h"

#include <QTextCursor>
#include <QTextEdit>

CRichEditUI::CRichEditUI()
    : CControlUI(new QTextEdit)
{
    Edit()->setReadOnly(true);
    Edit()->setFrameShape(QFrame::NoFrame);
    Edit()->setAttribute(Qt::WA_StyledBackground);
    Edit()->viewport()->setAutoFillBackground(false);
    Edit()->setFocusPolicy(Qt::NoFocus);
}

QTextEdit* CRichEditUI::Edit() const
{
    return static_cast<QTextEdit*>(GetWidget());
}

QString CRichEditUI::GetText() const
{
    return Edit() != nullptr ? Edit()->toPlainText() : QString();
}

void CRichEditUI::SetText(const QString& text)
{
    CControlUI::SetText(text);
    if (Edit() != nullptr) {
        Edit()->setPlainText(text);
        ApplyFormat();
    }
}

void CRichEditUI::SetTextFormat(const QFont& font, const QColor& colour)
{
    m_font = font;
    m_colour = colour;
    m_formatted = true;
    ApplyFormat();
}

void CRichEditUI::ApplyFormat()
{
    // Until SetTextFormat has been called once, nothing is applied and the editor keeps its own
    // default format.
    if (!m_formatted || Edit() == nullptr) {
        return;
    }
    QTextCharFormat format;
    format.setFont(m_font);
    format.setForeground(m_colour);
    QTextCursor cursor(Edit()->document());
    // Selecting the whole document puts the format on every character. Merging changes only the
    // font and foreground and leaves the rest of each character's format alone.
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    Edit()->setCurrentCharFormat(format);
}

QString CRichEditUI::AccessibleName() const
{
    const QString name = GetAttribute(QStringLiteral("accname"));
    return name.isEmpty() ? GetToolTip() : name;
}
