/*
 * Wraps a QComboBox as a toolkit control and turns only the user's changes of the current item
 * into an "itemselect" notification. SetItems and Select raise m_setting around their changes, so
 * the one signal handler stays silent for them.
 */
#include "ui/ComboUI.h"

#include "ui/PaintManagerUI.h"

#include <QComboBox>

CComboUI::CComboUI()
    : CControlUI(new QComboBox)
{
    Combo()->setFocusPolicy(Qt::StrongFocus);
    Combo()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    QObject::connect(Combo(), &QComboBox::currentIndexChanged, Context(), [this] {
        // Without a manager there is no window to tell, for example before the control is placed.
        if (!m_setting && GetManager() != nullptr) {
            GetManager()->SendNotify(this, QStringLiteral("itemselect"));
        }
    });
}

QComboBox* CComboUI::Combo() const
{
    return static_cast<QComboBox*>(GetWidget());
}

void CComboUI::SetItems(const QStringList& items)
{
    // clear() and addItems() both move the current index, and each move would otherwise reach the
    // handler.
    m_setting = true;
    Combo()->clear();
    Combo()->addItems(items);
    m_setting = false;
}

QStringList CComboUI::GetItems() const
{
    QStringList items;
    for (int i = 0; i < Combo()->count(); ++i) {
        items << Combo()->itemText(i);
    }
    return items;
}

void CComboUI::Select(int index)
{
    m_setting = true;
    Combo()->setCurrentIndex(index);
    m_setting = false;
}

int CComboUI::GetCurSel() const
{
    return Combo()->currentIndex();
}
