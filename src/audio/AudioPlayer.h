#pragma once

#include "audio/FfmpegTypes.h"
#include "audio/IAudioPlayer.h"
#include "audio/PcmRing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class COrvaDemux;
class COrvaDecode;
class COrvaResample;

// Plays one audio file or stream address at a time for the exam page. A read thread fills a
// bounded packet queue from the demultiplexer; a play thread decodes and converts the packets and
// hands the PCM to the audio device's callback. PlayAudioAsync opens on a control thread of the
// player's own, so the caller never waits for a slow host. Built into the audio module, with FFmpeg
// and SDL; the client reaches it through IAudioPlayer.
class CAudioPlayer final : public IAudioPlayer
{
public:
    static constexpr int kQueueBound = 5000;
    static constexpr std::size_t kPcmBufferBytes = 1048576;
    static constexpr uint16_t kDeviceSamples = 1152;

    // The process-wide player, created on first use and kept until the process ends.
    static CAudioPlayer& GetInstance();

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

    // PlayAudio's work, under m_controlMutex, for a request of that generation.
    [[nodiscard]] bool PlayAudio(const std::string& path, bool paused, std::uint64_t generation);
    void StopLocked();
    // Drops a waiting request and makes an open still running give up.
    void CancelOpening();
    void ControlLoop();
    void StartThreads();
    void ReadLoop();
    void PushPackage(Ffmpeg::PacketPtr packet);
    Ffmpeg::PacketPtr PopPackage();
    void PlaySoundW();
    bool DeliverFrames(uint8_t* pcm, std::size_t fillTarget);
    bool Deliver(const uint8_t* pcm, std::size_t size, std::size_t fillTarget);
    // The play thread's device: opened (paused) at the start and again after an idle spell; let
    // run once the ring is primed or the input ends; closed while paused and once played out, so
    // that an idle player wakes nothing. False when it does not open (the reason is kept).
    bool OpenDevice();
    void CloseDevice();
    bool RunDevice();
    void HoldWhilePaused();
    // Lets the device play what the ring holds after the input has ended, then closes it; returns
    // early on a pause or a stop. False when the device does not open.
    bool PlayOut();
    void ReleasePipeline();
    static void MixCallback(void* player, uint8_t* stream, int length);
    void SetDeviceError(const std::string& reason);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<COrvaDemux> m_demux;
    std::unique_ptr<COrvaDecode> m_decode;
    std::unique_ptr<COrvaResample> m_resample;
    std::deque<Ffmpeg::PacketPtr> m_packs;
    int m_packCount = 0;
    std::thread m_readThread;
    std::thread m_playThread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pause{false};
    std::string m_currentPath;
    PcmRing m_ring;
    std::size_t m_bytesPerSecond = 1;
    // The play thread's open device (SDL's id, 0 when none).
    std::uint32_t m_device = 0;
    int m_deviceRate = 0;
    std::size_t m_deviceSamples = kDeviceSamples;

    // Serialises the operations that open, start and stop: the control thread's and the caller's.
    std::mutex m_controlMutex;
    // The request side, guarded by m_requestMutex: the newest asynchronous request, the generation
    // that a newer request or a cancel raises, and the demultiplexer whose open is running.
    mutable std::mutex m_requestMutex;
    std::condition_variable m_requested;
    std::optional<std::string> m_request;
    std::uint64_t m_generation = 0;
    bool m_opening = false;
    COrvaDemux* m_openingDemux = nullptr;
    bool m_controlStarted = false;

    std::atomic<int> m_volume{100};
    std::atomic<int> m_level{0};
    std::atomic<bool> m_deviceFailed{false};
    // The chosen device and the last device failure, read and written from any thread.
    mutable std::mutex m_deviceMutex;
    std::string m_outputDevice;
    std::string m_deviceError;
};
