/*
 * Wraps a QLabel as a CControlUI that shows either plain text or, with showhtml, markup turned
 * into rich text, and maps align and valign attributes onto the label's alignment. SetText notes
 * what was shown before and, while the label is visible, passes the old and new shown text to the
 * accessibility layer. CTextUI is the same label with word wrap on.
 */
#include "ui/LabelUI.h"

#include "ui/Accessibility.h"
#include "ui/UiColor.h"

#include <QLabel>

CLabelUI::CLabelUI()
    : CControlUI(new QLabel)
{
    Label()->setAttribute(Qt::WA_StyledBackground);
    Label()->setTextFormat(Qt::PlainText);
    Label()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Accessibility::MarkAs(Label(), Accessibility::Kind::Label);
}

QLabel* CLabelUI::Label() const
{
    return static_cast<QLabel*>(GetWidget());
}

void CLabelUI::SetText(const QString& text)
{
    // Taken before anything changes, so the announcement can compare the old shown text with the
    // new.
    const QString before = Accessibility::ShownText(Label());
    CControlUI::SetText(text);
    if (Label() != nullptr) {
        Label()->setTextFormat(m_showHtml ? Qt::RichText : Qt::PlainText);
        Label()->setText(m_showHtml ? UiColor::MarkupToRichText(text) : text);
        if (Label()->isVisible()) {
            // A message that appears (an error under a field) is spoken as it appears.
            Accessibility::AnnounceTextChange(Label(), before, Accessibility::ShownText(Label()));
        }
    }
}

void CLabelUI::SetShowHtml(bool showHtml)
{
    m_showHtml = showHtml;
    // Applies the stored text again so the new format takes effect at once.
    SetText(GetText());
}

void CLabelUI::SetAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("showhtml")) {
        SetShowHtml(value == QLatin1String("true"));
    } else if (name == QLatin1String("align") || name == QLatin1String("valign")) {
        Qt::Alignment alignment = Label()->alignment();
        // A horizontal keyword clears only the horizontal bits, and any other value only the
        // vertical ones; align="top" sets AlignTop, an unknown value such as "middle" falls to
        // AlignVCenter, and the other axis keeps its setting.
        if (value == QLatin1String("left") || value == QLatin1String("center") ||
            value == QLatin1String("right")) {
            alignment &= ~Qt::AlignHorizontal_Mask;
            alignment |= value == QLatin1String("left")     ? Qt::AlignLeft
                         : value == QLatin1String("center") ? Qt::AlignHCenter
                                                            : Qt::AlignRight;
        } else {
            alignment &= ~Qt::AlignVertical_Mask;
            alignment |= value == QLatin1String("top")      ? Qt::AlignTop
                         : value == QLatin1String("bottom") ? Qt::AlignBottom
                                                            : Qt::AlignVCenter;
        }
        Label()->setAlignment(alignment);
    }
    CControlUI::SetAttribute(name, value);
}

CTextUI::CTextUI()
{
    Label()->setWordWrap(true);
}
