#pragma once

#include "ui/ControlUI.h"

class QLineEdit;

// A one-line text field. The user's edits (typed, pasted, or set by a screen reader) raise
// "textchanged"; SetText does not. Attributes:
// "password", "maxchar", "numberonly", "autoselall" (select everything on focus), "tipvalue"
// (the grey hint of an empty field), "textpadding", "readonly".
class CEditUI : public CControlUI
{
public:
    CEditUI();
    [[nodiscard]] QString GetClass() const override { return QStringLiteral("EditUI"); }
    [[nodiscard]] QString GetText() const override;
    void SetText(const QString& text) override;
    void SetAttribute(const QString& name, const QString& value) override;

    void SetPasswordMode(bool password);
    [[nodiscard]] bool IsPasswordMode() const;
    void SetAutoSelAll(bool autoSelectAll);
    void SetMaxChar(int count);
    void SetNumberOnly(bool numberOnly);
    void SetTipValue(const QString& hint);
    void SetReadOnly(bool readOnly);
    // Selects the whole text, so that what is typed next replaces it.
    void SelectAll();

protected:
    // The layout's "accname", else the tooltip, else the hint shown while empty: never the text,
    // which is what the user typed (a password among others).
    [[nodiscard]] QString AccessibleName() const override;
    // Transparent unless the layout gives a background: the field's box shows through.
    [[nodiscard]] QString ExtraStyle(const QString& selector) const override;

private:
    [[nodiscard]] QLineEdit* Edit() const;

    bool m_settingText = false; // inside our own change of the text: not the user's
};
