#pragma once

#include "ui/ControlUI.h"

class QSlider;

// A horizontal slider from "min" to "max" at "value" ("forecolor" fills the part before the
// handle). The user's moves (mouse, arrows, Page Up/Down, Home/End, a screen reader's value)
// raise "valuechanged"; SetValue does not.
class CSliderUI : public CControlUI
{
public:
    CSliderUI();
    [[nodiscard]] QString GetClass() const override { return QStringLiteral("SliderUI"); }
    void SetValue(int value);
    [[nodiscard]] int GetValue() const;
    void SetRange(int minimum, int maximum);
    void SetAttribute(const QString& name, const QString& value) override;

protected:
    [[nodiscard]] QString ExtraStyle(const QString& selector) const override;

private:
    [[nodiscard]] QSlider* Slider() const;

    bool m_setting = false; // inside SetValue: not the user's move
};
