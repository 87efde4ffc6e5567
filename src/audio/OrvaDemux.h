#pragma once

#include "audio/FfmpegTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct AVFormatContext;

// Opens an audio file or stream address and reads its packets. Packets come out with their pts and
// dts in milliseconds; the caller owns every packet and parameter set it is given.
class COrvaDemux
{
public:
    COrvaDemux();
    ~COrvaDemux();
    COrvaDemux(const COrvaDemux&) = delete;
    COrvaDemux& operator=(const COrvaDemux&) = delete;

    // Closes any previous input, then opens url (a UTF-8 path or stream address) and chooses its
    // best audio stream. False, with an ERROR line, when it does not open, has no audio stream, or
    // takes longer than timeLimit (zero: no limit but the network's own). An http(s) address may
    // use only what http(s) needs (no redirect to a file or any other protocol); anything else is
    // read as a local file and nothing more.
    bool Open(const std::string& url, std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));
    // The next packet, or null at the end of the input, on a read error or while closed.
    [[nodiscard]] Ffmpeg::PacketPtr ReadPacket();
    [[nodiscard]] bool IsAudioPacket(const AVPacket* packet) const;
    // A copy of the audio stream's codec parameters; null while closed.
    [[nodiscard]] Ffmpeg::CodecParametersPtr CopyAudioParams();
    // Seeks to a fraction (0.0 to 1.0) of the whole.
    bool SeekFraction(double position);
    void Flush();
    void Close();

    // Makes a blocked open or read give up (a stalled network stream, say), and every later one:
    // an interrupted demultiplexer is done with. Safe from any thread.
    void Interrupt() { m_interrupted.store(true); }
    // Makes a blocked open or read give up whenever check says so; check runs on the thread that
    // calls this object, within its calls.
    void GiveUpWhen(std::function<bool()> check) { m_giveUp = std::move(check); }

    [[nodiscard]] int TotalMs() const { return m_totalMs.load(); }
    [[nodiscard]] int SampleRate() const { return m_sampleRate.load(); }
    [[nodiscard]] int Channels() const { return m_channels.load(); }
    // Set by the first failed read and kept for the life of the object.
    [[nodiscard]] bool AtEnd() const { return m_atEnd.load(); }

private:
    static int InterruptCallback(void* demux);
    [[nodiscard]] bool GivingUp() const;
    void FlushLocked();

    std::atomic<int> m_totalMs{0};
    std::atomic<int> m_sampleRate{0};
    std::atomic<int> m_channels{0};
    std::atomic<bool> m_atEnd{false};
    std::atomic<bool> m_interrupted{false};
    std::function<bool()> m_giveUp;
    // While an open runs with a time limit: when it ends, in steady-clock nanoseconds; 0 otherwise.
    std::atomic<std::int64_t> m_deadline{0};
    mutable std::mutex m_mutex;
    AVFormatContext* m_format = nullptr;
    int m_seekStreamIndex = 0;
    std::atomic<int> m_audioStreamIndex{1};
};
