/*
 * Runs the sound check inside a settings window. The constructor puts the saved volume and the
 * list of output devices into the controls. Notify handles the play button, the volume slider and
 * the device list, and reports whether it used the message. Start plays the bundled sample and
 * starts TIMER_ID_SOUND_CHECK. OnMeterTimer moves the level bar and ends the check on a device
 * error, when playback finishes, or after kMostTicks. Every end goes through Stop, which clears
 * m_playing, kills the timer, resets the button and the meter, and can show a status line.
 */
#include "dialogs/SoundCheck.h"

#include "audio/AudioModule.h"
#include "diag/Log.h"
#include "environment/Environment.h"
#include "messages/WindowMessages.h"
#include "settings/ConfigService.h"
#include "ui/ButtonUI.h"
#include "ui/ComboUI.h"
#include "ui/LabelUI.h"
#include "ui/ProgressUI.h"
#include "ui/SliderUI.h"
#include "ui/WindowImplBase.h"

#include <QFileInfo>

#include <vector>

namespace {

// ARGB text colours for the status line: one for normal messages, one for errors.
constexpr const char* kNormalColour = "#FF646A73";
constexpr const char* kErrorColour = "#FFE5484D";
// Ticks of the meter before a sample that never started counts as ended (5 s).
constexpr int kMostTicks = 100;

} // namespace

SoundCheck::SoundCheck(WindowImplBase& window)
    : m_window(window)
    , m_play(window.FindControl<CButtonUI>(QStringLiteral("set_btn_sound_test")))
    , m_level(window.FindControl<CProgressUI>(QStringLiteral("set_prg_sound_level")))
    , m_volume(window.FindControl<CSliderUI>(QStringLiteral("set_sld_volume")))
    , m_volumeText(window.FindControl<CLabelUI>(QStringLiteral("set_lab_volume")))
    , m_device(window.FindControl<CComboUI>(QStringLiteral("set_cmb_device")))
    , m_status(window.FindControl<CLabelUI>(QStringLiteral("set_lab_sound_status")))
{
    const CConfigService& config = CConfigService::Instance();
    const int volume = config.GetSoundVolume();
    if (m_volume != nullptr) {
        m_volume->SetValue(volume);
    }
    if (m_volumeText != nullptr) {
        m_volumeText->SetText(QStringLiteral("%1%").arg(volume));
    }
    if (m_device != nullptr) {
        // Item 0 is always the default entry; a device named kSdlDefaultDevice is skipped so the
        // default does not appear twice.
        QStringList items{kDefaultDevice};
        const IAudioPlayer* player = AudioModule::Player();
        for (const std::string& name :
             player != nullptr ? player->OutputDevices() : std::vector<std::string>()) {
            if (const QString device = QString::fromStdString(name); device != kSdlDefaultDevice) {
                items << device;
            }
        }
        m_device->SetItems(items);
        // A remembered device that is not there now stays remembered; the default plays meanwhile.
        const qsizetype chosen = items.indexOf(config.GetSoundDevice(), 1);
        m_device->Select(chosen > 0 ? static_cast<int>(chosen) : 0);
    }
}

SoundCheck::~SoundCheck()
{
    // The player is stopped only while this check's sample is still playing.
    if (m_playing) {
        AudioModule::Stop();
    }
}

QString SoundCheck::DeviceProblem(const std::string& reason)
{
    // An empty reason, or one saying there is no output device or that it does not start, counts
    // as having no device; any other reason is shown inside kDeviceFailed.
    const bool none = reason.empty() || reason.find("no sound output device") != std::string::npos ||
                      reason.find("does not start") != std::string::npos;
    return none ? kNoDevice : kDeviceFailed.arg(QString::fromStdString(reason));
}

QString SoundCheck::SamplePath()
{
    return GetExeDir() + QStringLiteral("resources/sound-check.wav");
}

bool SoundCheck::Notify(const TNotifyUI& msg)
{
    if (msg.pSender == nullptr) {
        return false;
    }
    CConfigService& config = CConfigService::Instance();
    if (msg.pSender == m_play && msg.sType == QLatin1String("click")) {
        // The play button toggles the check; stopping it by hand passes an empty status, so the
        // current status line stays.
        if (m_playing) {
            Stop({});
        } else {
            Start();
        }
        return true;
    }
    if (msg.pSender == m_volume && msg.sType == QLatin1String("valuechanged")) {
        const int volume = m_volume->GetValue();
        AudioModule::SetVolume(volume);
        if (m_volumeText != nullptr) {
            m_volumeText->SetText(QStringLiteral("%1%").arg(volume));
        }
        // The player and the label already show the new volume, whatever the save returns.
        static_cast<void>(config.SetSoundVolume(volume));
        return true;
    }
    if (msg.pSender == m_device && msg.sType == QLatin1String("itemselect")) {
        const int index = m_device->GetCurSel();
        // Index 0, the default entry, is stored and passed on as an empty name, which the log line
        // shows as "default".
        const QString name = index > 0 ? m_device->GetItems().value(index) : QString();
        AudioModule::SetOutputDevice(name.toStdString());
        static_cast<void>(config.SetSoundDevice(name));
        LOG_INFO << "sound output device:[" << (name.isEmpty() ? QStringLiteral("default") : name) << "]";
        return true;
    }
    return false;
}

void SoundCheck::Start()
{
    const QString sample = SamplePath();
    // A missing sample is reported before the player is asked for, and with the same message as a
    // failed play.
    if (!QFileInfo(sample).isFile()) {
        LOG_ERROR << "the sound check's sample is missing:[" << sample << "]";
        ShowStatus(kNoSample, true);
        return;
    }
    IAudioPlayer* player = AudioModule::Player();
    if (player == nullptr) {
        ShowStatus(kNoPlayer, true);
        return;
    }
    if (!player->PlayAudio(sample.toStdString(), false)) {
        ShowStatus(kNoSample, true);
        return;
    }
    m_playing = true;
    // The tick count starts again at 0 with each play, so the kMostTicks limit applies per sample.
    m_ticks = 0;
    if (m_play != nullptr) {
        m_play->SetText(kStopText);
    }
    ShowStatus(kPlaying, false);
    m_window.SetTimer(TIMER_ID_SOUND_CHECK, kSoundMeterPeriodMs);
}

void SoundCheck::OnMeterTimer()
{
    // A tick that arrives after the check has stopped only kills the timer.
    if (!m_playing) {
        m_window.KillTimer(TIMER_ID_SOUND_CHECK);
        return;
    }
    const IAudioPlayer* player = AudioModule::LoadedPlayer();
    if (player == nullptr) {
        Stop(kNoPlayer, true);
        return;
    }
    ++m_ticks;
    if (m_level != nullptr) {
        m_level->SetValue(player->Level());
    }
    if (const std::string reason = player->DeviceError(); !reason.empty()) {
        Stop(DeviceProblem(reason), true);
        return;
    }
    // Read and handed on: the device plays what it holds and closes by itself.
    if (!player->IsPlaying() || m_ticks > kMostTicks) {
        // The player is stopped only when the ticks ran out, on tick 101; a sample that ended by
        // itself is left alone.
        Stop(kPlayed, false, m_ticks > kMostTicks);
    }
}

void SoundCheck::Stop(const QString& status, bool error, bool stopPlayer)
{
    m_window.KillTimer(TIMER_ID_SOUND_CHECK);
    // m_playing is read before it is cleared, so a Stop with nothing playing never stops the
    // player.
    if (m_playing && stopPlayer) {
        AudioModule::Stop();
    }
    m_playing = false;
    if (m_play != nullptr) {
        m_play->SetText(kPlayText);
    }
    if (m_level != nullptr) {
        m_level->SetValue(0);
    }
    // An empty status leaves the line that is already shown.
    if (!status.isEmpty()) {
        ShowStatus(status, error);
    }
}

void SoundCheck::ShowStatus(const QString& text, bool error)
{
    // Without a status label, nothing is shown.
    if (m_status == nullptr) {
        return;
    }
    m_status->SetAttribute(QStringLiteral("textcolor"),
                           QString::fromLatin1(error ? kErrorColour : kNormalColour));
    m_status->SetText(text);
}
