#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What the client asks of the audio player. The player itself (CAudioPlayer, with FFmpeg and SDL)
// lives in a module of its own, loaded on first use (see AudioModule); this is all the rest of the
// client sees of it. Every operation may be called from any thread: commands go to the player's
// own thread through a queue, and questions are answered from the state it last reported.
class IAudioPlayer
{
public:
    // Raised whenever the interface changes, so that a module of another build is refused.
    static constexpr int kInterfaceVersion = 2;
    // An input that has not opened in this time gives up.
    static constexpr std::chrono::milliseconds kOpenTimeLimit{15000};

    // Where the playback is.
    enum class State
    {
        Idle,    // nothing loaded (never played, or stopped)
        Opening, // a request waits for or runs its open
        Playing, // loaded, not paused, and not played to its end
        Paused,
        Ended,  // played to its end
        Failed, // did not open, or found no device to play on (Status::reason says why)
    };

    struct Status
    {
        State state = State::Idle;
        // Why a playback failed or found no device, in plain words ("" otherwise).
        std::string reason;
    };

    // Told of every change of state, in order, on the thread that made it (the player's, or a
    // caller's for the effect of its command), under the player's lock: it must not call the
    // player. Set before the first playback.
    using Watcher = std::function<void(const Status&)>;
    virtual void Watch(Watcher watcher) = 0;
    [[nodiscard]] virtual Status CurrentStatus() const = 0;
    // Makes the calling thread the player's own (the thread that loaded the module) and serves the
    // commands on it for the rest of the process, after running ready there; returns only if the
    // player had a thread already (after ready). Without it the first command starts one.
    virtual void Serve(const std::function<void()>& ready) = 0;

    // Plays path (a UTF-8 file path or stream address), or with the current path and packets still
    // queued, only sets the pause state. False when the path is empty or does not open. Waits for
    // the open.
    virtual bool PlayAudio(const std::string& path, bool paused) = 0;
    // The same, returning at once. A later PlayAudioAsync, SetPause(true) or Stop supersedes an
    // open still running.
    virtual void PlayAudioAsync(const std::string& path) = 0;
    // True while a PlayAudioAsync waits for or runs its open.
    [[nodiscard]] virtual bool IsOpening() const = 0;
    // Returns at once; the state says Paused (or not) from then on.
    virtual bool SetPause(bool paused) = 0;
    // True while a file is loaded, not paused, and not played to its end, on a device.
    [[nodiscard]] virtual bool IsPlaying() const = 0;
    // Ends playback and releases the file and the device; waits until they are released.
    virtual void Stop() = 0;

    // Packets read ahead of the decoder.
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
