#pragma once

#include "ui/NotifyUI.h"

#include <QString>

#include <string>

class CButtonUI;
class CComboUI;
class CLabelUI;
class CProgressUI;
class CSliderUI;
class WindowImplBase;

// The settings window's sound check ("声音测试"): plays the sample shipped with the client through
// the exam's own player with a live level meter; sets the volume every later playback uses and the
// output device (both remembered in the users file); and says in plain words when there is no
// device or it does not open.
class SoundCheck
{
public:
    // The texts it shows.
    static inline const QString kPlayText = QStringLiteral("播放测试音");
    static inline const QString kStopText = QStringLiteral("停止");
    static inline const QString kDefaultDevice = QStringLiteral("系统默认输出设备");
    // What SDL calls the system's default device on some drivers: the first entry stands for it.
    static inline const QString kSdlDefaultDevice = QStringLiteral("System audio output device");
    static inline const QString kPlaying = QStringLiteral("正在播放测试音，能听到两声提示音说明声音正常。");
    static inline const QString kPlayed =
        QStringLiteral("播放完毕。没有听到声音？请检查音量、耳机或输出设备。");
    static inline const QString kNoDevice =
        QStringLiteral("没有找到可用的声音输出设备，请连接耳机或音箱后再试。");
    static inline const QString kDeviceFailed = QStringLiteral("声音输出设备无法打开：%1");
    static inline const QString kNoSample = QStringLiteral("找不到测试音文件，请重新安装 Examora。");
    static inline const QString kNoPlayer = QStringLiteral("声音组件无法加载，请重新安装 Examora。");

    // What the student reads of the player's reason for having no device (IAudioPlayer::DeviceError):
    // kNoDevice when there is none or the sound system does not start, kDeviceFailed otherwise.
    [[nodiscard]] static QString DeviceProblem(const std::string& reason);

    // Finds its controls in window (any may be missing) and shows the stored choices.
    explicit SoundCheck(WindowImplBase& window);
    ~SoundCheck();
    SoundCheck(const SoundCheck&) = delete;
    SoundCheck& operator=(const SoundCheck&) = delete;

    // Acts on its controls' notifications; false for any other.
    bool Notify(const TNotifyUI& msg);
    // The meter's timer (TIMER_ID_SOUND_CHECK) ticked.
    void OnMeterTimer();
    // The sample's path: resources/sound-check.wav in the application folder.
    [[nodiscard]] static QString SamplePath();

private:
    void Start();
    // Ends the check; status (when given) says how it went. A sample that ended by itself is left
    // to play out what the device still holds.
    void Stop(const QString& status, bool error = false, bool stopPlayer = true);
    void ShowStatus(const QString& text, bool error);

    WindowImplBase& m_window;
    CButtonUI* m_play = nullptr;
    CProgressUI* m_level = nullptr;
    CSliderUI* m_volume = nullptr;
    CLabelUI* m_volumeText = nullptr;
    CComboUI* m_device = nullptr;
    CLabelUI* m_status = nullptr;
    bool m_playing = false;
    int m_ticks = 0;
};
