#pragma once

#include <chrono>
#include <string>
#include <vector>

// What the client asks of the audio player. The player itself (CAudioPlayer, with FFmpeg and SDL)
// lives in a module of its own, loaded on first use (see AudioModule); this is all the rest of the
// client sees of it. Public operations belong to the UI thread.
class IAudioPlayer
{
public:
    // Raised whenever the interface changes, so that a module of another build is refused.
    static constexpr int kInterfaceVersion = 1;
    // An input that has not opened in this time gives up.
    static constexpr std::chrono::milliseconds kOpenTimeLimit{15000};

    // Plays path (a UTF-8 file path or stream address), or with the current path and packets still
    // queued, only sets the pause state. False when the path is empty or does not open. Waits for
    // the open.
    virtual bool PlayAudio(const std::string& path, bool paused) = 0;
    // The same, returning at once: the open and the start run on the player's control thread. A
    // later PlayAudioAsync, SetPause(true) or Stop supersedes an open still running.
    virtual void PlayAudioAsync(const std::string& path) = 0;
    // True while a PlayAudioAsync waits for or runs its open.
    [[nodiscard]] virtual bool IsOpening() const = 0;
    virtual bool SetPause(bool paused) = 0;
    // True while a file is loaded, not paused, and not both read to its end and drained from the queue.
    [[nodiscard]] virtual bool IsPlaying() const = 0;
    // Ends playback and releases the file, the threads and the device.
    virtual void Stop() = 0;

    // Packets waiting for the play thread.
    [[nodiscard]] virtual int QueuedPackets() const = 0;

    // The volume of every playback, 0 to 100 (100: as recorded); takes effect at once.
    virtual void SetVolume(int percent) = 0;
    [[nodiscard]] virtual int Volume() const = 0;
    // The output device by the name SDL gives it; empty: the system's default. For the next start.
    virtual void SetOutputDevice(const std::string& name) = 0;
    [[nodiscard]] virtual std::string OutputDevice() const = 0;
    // The output devices SDL reports; empty when there are none or the sound system does not start.
    [[nodiscard]] virtual std::vector<std::string> OutputDevices() const = 0;
    // The loudest sample of what last went to the device, 0 to 100 (0 once nothing plays).
    [[nodiscard]] virtual int Level() const = 0;
    // Why the last playback found no device to play on, in plain words ("" when it had one).
    [[nodiscard]] virtual std::string DeviceError() const = 0;

protected:
    IAudioPlayer() = default;
    virtual ~IAudioPlayer() = default;
    IAudioPlayer(const IAudioPlayer&) = default;
    IAudioPlayer& operator=(const IAudioPlayer&) = default;
};

// The module's one entry point: the process-wide player, or null when the caller was built
// against another version of this interface.
extern "C" {
using ExamoraAudioPlayerEntry = IAudioPlayer* (*)(int interfaceVersion);
}
inline constexpr char kExamoraAudioPlayerEntry[] = "examora_audio_player";
