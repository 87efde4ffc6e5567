#pragma once

#include "ui/WindowImplBase.h"

#include <memory>

class COptionUI;
class SoundCheck;

// The modal settings window: start with the desktop session, and hide the main window instead of
// quitting when it is closed. Each switch shows the stored state and writes a change at once. Below
// them, the sound check (SoundCheck).
class CSystemSetForm final : public WindowImplBase
{
public:
    CSystemSetForm();
    ~CSystemSetForm() override;
    CSystemSetForm(const CSystemSetForm&) = delete;
    CSystemSetForm& operator=(const CSystemSetForm&) = delete;

    void Notify(TNotifyUI& msg) override;

protected:
    // Escape dismisses it, as its close button does.
    void OnEscape() override;
    [[nodiscard]] QString GetLayoutFile() const override { return QStringLiteral("System_Set_Form.xml"); }
    [[nodiscard]] QString GetWindowClassName() const override { return QStringLiteral("CSystemSetForm"); }
    void InitWindow() override;
    LRESULT HandleMessage(WindowMessage& message) override;
    // The sample stops with the window.
    void OnFinalMessage() override;

private:
    std::unique_ptr<SoundCheck> m_sound;
    COptionUI* m_startup = nullptr;
    COptionUI* m_hideOnClose = nullptr;
};
