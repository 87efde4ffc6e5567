/*
 * Wraps a horizontal QSlider (range 0 to 100 and page step 10 by default). Its value changes
 * become "valuechanged" notifications through the manager, except those made inside SetValue or
 * SetRange, which raise m_setting around the call. The layout attributes min, max and value map
 * onto the same setters, and forecolor adds a style sheet for the groove, the filled part and the
 * handle.
 */
#include "ui/SliderUI.h"

#include "ui/PaintManagerUI.h"

#include <QSlider>

CSliderUI::CSliderUI()
    : CControlUI(new QSlider(Qt::Horizontal))
{
    Slider()->setRange(0, 100);
    Slider()->setPageStep(10);
    Slider()->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(Slider(), &QSlider::valueChanged, Context(), [this] {
        // Without a manager there is no one to tell, so the change is dropped silently.
        if (!m_setting && GetManager() != nullptr) {
            GetManager()->SendNotify(this, QStringLiteral("valuechanged"));
        }
    });
}

QSlider* CSliderUI::Slider() const
{
    return static_cast<QSlider*>(GetWidget());
}

void CSliderUI::SetValue(int value)
{
    m_setting = true;
    Slider()->setValue(value);
    m_setting = false;
}

int CSliderUI::GetValue() const
{
    return Slider()->value();
}

void CSliderUI::SetRange(int minimum, int maximum)
{
    m_setting = true;
    // setRange can clamp the current value and emit valueChanged; the flag keeps that from being
    // reported as a user move.
    Slider()->setRange(minimum, maximum);
    m_setting = false;
}

void CSliderUI::SetAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("min")) {
        // Each bound keeps the other's current value: "min" of 20 with a maximum of 100 gives the
        // range 20 to 100.
        SetRange(value.toInt(), Slider()->maximum());
    } else if (name == QLatin1String("max")) {
        SetRange(Slider()->minimum(), value.toInt());
    } else if (name == QLatin1String("value")) {
        SetValue(value.toInt());
    }
    CControlUI::SetAttribute(name, value);
}

QString CSliderUI::ExtraStyle(const QString& selector) const
{
    const QString colour = ColorCss(QStringLiteral("forecolor"));
    // Without a forecolor the slider keeps its default look and gets no extra style.
    if (colour.isEmpty()) {
        return {};
    }
    return selector +
           QStringLiteral(
               "::groove:horizontal { height: 4px; background: #FFE3E6EB; border-radius: 2px }\n") +
           selector +
           QStringLiteral("::sub-page:horizontal { background: %1; border-radius: 2px }\n").arg(colour) +
           selector +
           QStringLiteral("::handle:horizontal { background: #FFFFFFFF; border: 2px solid %1; width: 12px; "
                          "margin: -6px 0; border-radius: 8px }\n")
               .arg(colour);
}
