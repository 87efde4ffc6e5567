/*
 * Holds pairs of a message label and its field, and shows or clears the labels together with each
 * field's error state. Show finds the label among the pairs and marks every field paired with it.
 * ClearForEdit matches pairs by the name of the field's inner edit, which is the name that
 * textchanged notifications carry.
 */
#include "account/FieldTips.h"

#include "account/OrvaEditField.h"
#include "ui/EditUI.h"
#include "ui/LabelUI.h"

FieldTips::FieldTips(std::initializer_list<std::pair<CLabelUI*, COrvaEditField*>> tips)
    : m_tips(tips)
{
}

void FieldTips::Show(CLabelUI* label, const QString& text) const
{
    if (label == nullptr) {
        return;
    }
    label->SetVisible(true);
    label->SetText(text);
    // If one label is paired with several fields, each one is marked, and the last enabled one
    // ends up with focus.
    for (const auto& [tip, field] : m_tips) {
        if (tip == label && field != nullptr) {
            field->SetError(true);
            // A disabled edit still gets its error border but does not take focus.
            if (CEditUI* edit = field->GetEdit(); edit != nullptr && edit->IsEnabled()) {
                edit->SetFocus();
                edit->SelectAll();
            }
        }
    }
}

void FieldTips::ShowNotice(CLabelUI* label, const QString& text)
{
    if (label != nullptr) {
        label->SetVisible(true);
        label->SetText(text);
    }
}

void FieldTips::Clear() const
{
    for (const auto& [tip, field] : m_tips) {
        ClearTip(tip, field);
    }
}

void FieldTips::ClearForEdit(const QString& editName) const
{
    for (const auto& [tip, field] : m_tips) {
        if (field != nullptr && field->GetEditName() == editName) {
            ClearTip(tip, field);
        }
    }
}

void FieldTips::ClearTip(CLabelUI* tip, COrvaEditField* field)
{
    if (tip != nullptr) {
        tip->SetVisible(false);
        tip->SetText(QString());
    }
    if (field != nullptr) {
        field->SetError(false);
    }
}
