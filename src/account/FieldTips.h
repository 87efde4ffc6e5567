#pragma once

#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

class CLabelUI;
class COrvaEditField;

// The account windows' messages: hidden labels under the fields they concern. Showing one makes it
// visible with its text, turns its field's border red and puts the keyboard there with the text
// selected, where the fix is; clearing hides every label, empties it and gives every field its
// normal border again; editing a field clears its own. A missing label or field is skipped.
class FieldTips
{
public:
    FieldTips() = default;
    FieldTips(std::initializer_list<std::pair<CLabelUI*, COrvaEditField*>> tips);

    void Show(CLabelUI* label, const QString& text) const;
    // A message about the service, not about what was typed: shown in label with no field marked
    // and the keyboard left where it is.
    static void ShowNotice(CLabelUI* label, const QString& text);
    void Clear() const;
    // The student edits a field: the messages of that field (by its inner edit's name) go.
    void ClearForEdit(const QString& editName) const;

private:
    static void ClearTip(CLabelUI* tip, COrvaEditField* field);

    std::vector<std::pair<CLabelUI*, COrvaEditField*>> m_tips;
};
