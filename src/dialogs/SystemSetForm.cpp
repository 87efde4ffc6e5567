/*
 * Runs the settings window. On start it builds the sound check and ticks the two switches from the
 * stored configuration. Each notification then goes first to the sound check, and only otherwise
 * to the close-button and switch handling, after which the base window sees it too. The sound
 * check's meter timer reaches it through HandleMessage. The sound check is destroyed in
 * OnFinalMessage, so it never outlives the window whose controls it holds.
 */
#include "dialogs/SystemSetForm.h"

#include "dialogs/SoundCheck.h"
#include "messages/WindowMessages.h"
#include "settings/ConfigService.h"
#include "ui/OptionUI.h"

CSystemSetForm::CSystemSetForm() = default;

CSystemSetForm::~CSystemSetForm() = default;

void CSystemSetForm::InitWindow()
{
    SetIcon(101);
    // Made before the switches are looked up, so the sound check works even when the layout lacks
    // either switch and the function returns early.
    m_sound = std::make_unique<SoundCheck>(*this);
    m_startup = FindControl<COptionUI>(QStringLiteral("set_opt_open_startup"));
    m_hideOnClose = FindControl<COptionUI>(QStringLiteral("set_opt_close"));
    // With either switch missing, neither is initialised; Notify then never matches a null
    // control, because it only compares against a non-null sender.
    if (m_startup == nullptr || m_hideOnClose == nullptr) {
        return;
    }
    const CConfigService& config = CConfigService::Instance();
    m_startup->Selected(config.IsAutoStart(), false);
    m_hideOnClose->Selected(config.IsWinHide(CConfigService::kWinHideKey), false);
}

void CSystemSetForm::Notify(TNotifyUI& msg)
{
    // A notification the sound check handles stops here and does not reach WindowImplBase::Notify.
    if (m_sound != nullptr && m_sound->Notify(msg)) {
        return;
    }
    if (msg.pSender != nullptr) {
        const QString name = msg.pSender->GetName();
        CConfigService& config = CConfigService::Instance();
        if (msg.sType == QLatin1String("click") && name == QLatin1String("set_close_btn")) {
            Close(1);
        } else if (msg.sType == QLatin1String("selectchanged") && msg.pSender == m_startup) {
            if (m_startup->IsSelected()) {
                // When auto-start cannot be turned on, the box is unticked again so it keeps
                // showing the stored state.
                if (!config.SetAutoStart(true)) {
                    m_startup->Selected(false, false);
                }
            } else {
                static_cast<void>(config.SetAutoStart(false));
            }
        } else if (msg.sType == QLatin1String("selectchanged") && msg.pSender == m_hideOnClose) {
            static_cast<void>(config.SetWinHide(CConfigService::kWinHideKey, m_hideOnClose->IsSelected()));
        }
    }
    WindowImplBase::Notify(msg);
}

void CSystemSetForm::OnEscape()
{
    Close(1);
}

LRESULT CSystemSetForm::HandleMessage(WindowMessage& message)
{
    // Only the sound check's timer is taken here, and it is not passed on to the base window.
    if (message.message == WM_TIMER && message.wParam == TIMER_ID_SOUND_CHECK && m_sound != nullptr) {
        m_sound->OnMeterTimer();
        return 0;
    }
    return WindowImplBase::HandleMessage(message);
}

void CSystemSetForm::OnFinalMessage()
{
    m_sound.reset();
}
