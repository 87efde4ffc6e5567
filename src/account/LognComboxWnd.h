#pragma once

#include "settings/SavedUser.h"
#include "ui/WindowImplBase.h"

#include <functional>
#include <vector>

class COrvaEditUserName;

// The popup list of remembered accounts under the login window's number field: a row per account
// with a button that forgets it. Choosing a row fills the login window; the popup closes after any
// click, on Escape and when it loses activation, and deletes itself. From the keyboard, Up and
// Down move between the rows and Space or Enter chooses one. (CLognComboxWnd is the system's own
// name for it.)
class CLognComboxWnd final : public WindowImplBase
{
public:
    static constexpr int kRowHeight = 30;
    // Rows shown at once; more scroll.
    static constexpr int kMaxVisibleRows = 8;

    // onChoose receives the chosen account (the login window fills its fields from it).
    explicit CLognComboxWnd(std::function<void(const SavedUser&)> onChoose);
    ~CLognComboxWnd() override;

    // Creates the popup as a child of the login window and places it under the field (above it
    // when it would leave the work area at the bottom, inside the work area when neither fits),
    // 30 px per account (at most kMaxVisibleRows) + 6 high, as wide as the field, and shows it.
    void ShowUnder(const WindowHandle& loginWindow, COrvaEditUserName* field);
    // The newest popup while it is open, else null.
    [[nodiscard]] static CLognComboxWnd* Current();

    void Notify(TNotifyUI& msg) override;

protected:
    [[nodiscard]] QString GetLayoutFile() const override { return QStringLiteral("LoginUsersForm.xml"); }
    [[nodiscard]] QString GetWindowClassName() const override { return QStringLiteral("CLognComboxWnd"); }
    void InitWindow() override;
    LRESULT HandleMessage(WindowMessage& message) override;
    void OnFinalMessage() override { delete this; }
    // Escape closes it without a choice.
    void OnEscape() override { Close(1); }

private:
    // The record of a row or its delete button (its tag, the record's index + 1); null for none.
    [[nodiscard]] const SavedUser* RecordOf(const CControlUI* control) const;

    std::function<void(const SavedUser&)> m_onChoose;
    std::vector<SavedUser> m_records;
};
