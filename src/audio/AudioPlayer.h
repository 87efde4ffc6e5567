#pragma once

#include "audio/FfmpegTypes.h"
#include "audio/IAudioPlayer.h"
#include "audio/PcmRing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class COrvaDemux;
class COrvaDecode;
class COrvaResample;

// Plays one audio file or stream address at a time for the exam page. One thread of the player's
// own owns the whole pipeline (the demultiplexer, the decoder, the converter and the audio device)
// and takes its commands from a queue: it opens, reads ahead into a bounded packet queue, decodes,
// converts and hands the PCM to the device's callback (SDL's thread) through a lock-free ring. The
// callers' threads only queue commands and read the state the owner last reported. Built into the
// audio module, with FFmpeg and SDL; the client reaches it through IAudioPlayer.
class CAudioPlayer final : public IAudioPlayer
{
public:
    static constexpr int kQueueBound = 5000;
    static constexpr std::size_t kPcmBufferBytes = 1048576;
    static constexpr uint16_t kDeviceSamples = 1152;

    // The process-wide player, created on first use and kept until the process ends.
    static CAudioPlayer& GetInstance();

    void Watch(Watcher watcher) override;
    [[nodiscard]] Status CurrentStatus() const override;
    void Serve(const std::function<void()>& ready) override;
    bool PlayAudio(const std::string& path, bool paused) override;
    void PlayAudioAsync(const std::string& path) override;
    [[nodiscard]] bool IsOpening() const override;
    bool SetPause(bool paused) override;
    [[nodiscard]] bool IsPlaying() const override;
    void Stop() override;
    [[nodiscard]] int QueuedPackets() const override;
    void SetVolume(int percent) override;
    [[nodiscard]] int Volume() const override;
    void SetOutputDevice(const std::string& name) override;
    [[nodiscard]] std::string OutputDevice() const override;
    [[nodiscard]] std::vector<std::string> OutputDevices() const override;
    [[nodiscard]] int Level() const override;
    [[nodiscard]] std::string DeviceError() const override;

    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

private:
    CAudioPlayer();
    ~CAudioPlayer() override = default;

    using Clock = std::chrono::steady_clock;

    // --- Any thread: the queue and the reported state.

    // The counts of m_superseded and m_ended as a command left them.
    struct Generation
    {
        std::uint64_t superseded = 0;
        std::uint64_t ended = 0;
    };
    using Command = std::function<void(Generation)>;

    // Queues work for the owner thread (started by the first command). A command that supersedes
    // an open still running raises m_superseded; one that ends the current input raises m_ended,
    // which also cuts short a read that waits for a stalled stream. state, when given, is the
    // command's own effect, reported at once so that a question asked right after it sees it.
    void Post(Command work, bool supersedes, bool endsInput, std::optional<State> state = {});
    // Queues work and waits for it to have run (at once on the owner thread itself).
    void Call(Command work, bool supersedes, bool endsInput);
    // Raises the counts for a command (under m_mutex).
    Generation Raise(bool supersedes, bool endsInput);
    // Whether playing path would end the input now playing.
    [[nodiscard]] bool EndsInput(const std::string& path) const;
    // The owner's report of the state, unless a queued command reported its own effect (it comes
    // after this one).
    void Report(Status status);
    // Sets the reported state and tells the watcher of a change (under m_mutex).
    void SetStatus(Status status);

    // --- The owner thread.

    void OwnerLoop();
    // Opens path for a request of that generation and starts it (paused or not). False when it does
    // not open or a newer request came first.
    [[nodiscard]] bool PlayAudio(const std::string& path, bool paused, Generation generation);
    void Pause(bool paused);
    void StopPipeline();
    void ReleasePipeline();
    // One step of the playback: fills the ring, reads ahead, or plays out the end. Returns how long
    // the owner may wait for a command before the next step (nullopt: until a command).
    std::optional<Clock::duration> Step();
    // Moves converted PCM into the ring, as much as fits below the fill target.
    void Deliver();
    // Decodes one queued packet (or, with the input read, drains the decoder) into m_pcm.
    void Decode();
    void ReadAhead();
    // The device: opened (paused) at the start and again after an idle spell; let run once the ring
    // is primed or the input ends; closed while paused and once played out, so that an idle player
    // wakes nothing. False when it does not open (the reason is reported).
    bool OpenDevice();
    void CloseDevice();
    bool RunDevice();
    // How long the device takes to play so many bytes.
    [[nodiscard]] Clock::duration TimeOf(std::size_t bytes) const;
    void SetDeviceError(const std::string& reason);
    [[nodiscard]] Status StatusNow() const;
    static void MixCallback(void* player, uint8_t* stream, int length);

    // The queue and the reported state, guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    struct Queued
    {
        std::function<void()> work;
        // The command's effect was reported when it was queued.
        bool reports = false;
    };
    std::deque<Queued> m_commands;
    int m_pendingReports = 0;
    bool m_ownerStarted = false;
    std::thread::id m_owner;
    Status m_status;
    // The input the owner plays (for EndsInput), and the chosen device.
    std::string m_inputPath;
    std::string m_outputDevice;
    Watcher m_watcher;
    // Raised by every command that supersedes an open, and by every one that ends the input; read
    // by the owner within a blocking open or read.
    std::atomic<std::uint64_t> m_superseded{0};
    std::atomic<std::uint64_t> m_ended{0};
    std::atomic<int> m_queuedPackets{0};

    // Shared with the device's callback.
    PcmRing m_ring;
    std::atomic<int> m_volume{100};
    std::atomic<int> m_level{0};
    std::atomic<bool> m_muted{false};

    // The owner thread's alone.
    std::unique_ptr<COrvaDemux> m_demux;
    std::unique_ptr<COrvaDecode> m_decode;
    std::unique_ptr<COrvaResample> m_resample;
    std::deque<Ffmpeg::PacketPtr> m_packs;
    std::string m_currentPath;
    bool m_paused = false;
    bool m_sdlStarted = false;
    bool m_openFailed = false;
    // The decoder has been told the input ended; and has given up all it held.
    bool m_endSent = false;
    bool m_drained = false;
    // Played out: nothing more goes to the device until the next playback.
    bool m_playedOut = false;
    // When the played-out ring's last buffer has left the device.
    std::optional<Clock::time_point> m_lastBufferOut;
    std::vector<uint8_t> m_pcm;
    std::size_t m_pcmStart = 0;
    std::size_t m_pcmEnd = 0;
    std::size_t m_fillTarget = 0;
    std::size_t m_bytesPerSecond = 1;
    // The open device (SDL's id, 0 when none).
    std::uint32_t m_device = 0;
    int m_deviceRate = 0;
    std::size_t m_deviceSamples = kDeviceSamples;
    // Why this playback found no device to play on; empty while it has one.
    std::string m_deviceError;
};
