#pragma once

#include "ui/ControlUI.h"

#include <QStringList>

class QComboBox;

// A drop-down list of texts, one chosen. The user's choice (mouse, arrows, a screen reader's)
// raises "itemselect"; the toolkit's own changes (SetItems, Select) do not.
class CComboUI : public CControlUI
{
public:
    CComboUI();
    [[nodiscard]] QString GetClass() const override { return QStringLiteral("ComboUI"); }
    void SetItems(const QStringList& items);
    [[nodiscard]] QStringList GetItems() const;
    // Chooses the item at index (-1: none).
    void Select(int index);
    [[nodiscard]] int GetCurSel() const;

private:
    [[nodiscard]] QComboBox* Combo() const;

    bool m_setting = false; // inside the toolkit's own change: not the user's choice
};
