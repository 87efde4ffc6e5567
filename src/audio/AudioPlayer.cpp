#include "audio/AudioPlayer.h"

#include "audio/OrvaDecode.h"
#include "audio/OrvaDemux.h"
#include "audio/OrvaResample.h"
#include "diag/CrashHandler.h"
#include "diag/Log.h"
#include "diag/LogMask.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

namespace {

constexpr std::size_t kRingBytes = 65536;
// The reason of a playback whose input did not open (any other is the device's).
constexpr char kDoesNotOpen[] = "the recording does not open";
// Device buffers' worth of PCM kept ahead of the device: enough to ride over a late wake-up of the
// owner thread, little enough that a pause or a stop is heard at once.
constexpr std::size_t kBuffersAhead = 4;

// SDL's audio part is started and ended by reference count (a playback and the sound check's device
// list may hold it at once); SDL itself goes, with everything it holds, when the last user leaves.
// Both run on the owner thread only.

// Starts SDL's audio part; the reason when it does not start.
std::string StartSdlAudio()
{
    // SDL would otherwise take SIGINT and SIGTERM for itself, and the client could no longer be
    // ended by the desktop or by kill.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        return {};
    }
    std::string reason = SDL_GetError();
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        SDL_Quit();
    }
    return reason;
}

void EndSdlAudio()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        SDL_Quit();
    }
}

} // namespace

CAudioPlayer& CAudioPlayer::GetInstance()
{
    static CAudioPlayer* const instance = new CAudioPlayer();
    return *instance;
}

CAudioPlayer::CAudioPlayer()
    : m_ring(kRingBytes)
    , m_pcm(kPcmBufferBytes)
{
}

// --- Any thread: commands and questions.

void CAudioPlayer::Watch(Watcher watcher)
{
    const std::lock_guard lock(m_mutex);
    m_watcher = std::move(watcher);
}

IAudioPlayer::Status CAudioPlayer::CurrentStatus() const
{
    const std::lock_guard lock(m_mutex);
    return m_status;
}

void CAudioPlayer::Serve(const std::function<void()>& ready)
{
    bool serve = false;
    {
        const std::lock_guard lock(m_mutex);
        serve = !m_ownerStarted;
        m_ownerStarted = true;
        if (serve) {
            m_owner = std::this_thread::get_id();
        }
    }
    ready();
    if (serve) {
        OwnerLoop();
    }
}

bool CAudioPlayer::PlayAudio(const std::string& path, bool paused)
{
    bool played = false;
    Call([this, path, paused,
          &played](Generation generation) { played = PlayAudio(path, paused, generation); },
         true, EndsInput(path));
    return played;
}

void CAudioPlayer::PlayAudioAsync(const std::string& path)
{
    Post(
        [this, path](Generation generation) {
            if (!PlayAudio(path, false, generation) && generation.superseded == m_superseded.load()) {
                LOG_WARN << "the page's audio does not play:[" << LogMask::Cut(path) << "]";
            }
        },
        true, EndsInput(path), State::Opening);
}

bool CAudioPlayer::IsOpening() const
{
    return CurrentStatus().state == State::Opening;
}

bool CAudioPlayer::SetPause(bool paused)
{
    // A pause supersedes an open still running; a resume of nothing loaded stays as it is.
    std::optional<State> state;
    const State now = CurrentStatus().state;
    if (paused && (now == State::Playing || now == State::Opening)) {
        state = State::Paused;
    } else if (!paused && now == State::Paused) {
        state = State::Playing;
    }
    Post([this, paused](Generation) { Pause(paused); }, paused, false, state);
    return true;
}

bool CAudioPlayer::IsPlaying() const
{
    return CurrentStatus().state == State::Playing;
}

void CAudioPlayer::Stop()
{
    Call([this](Generation) { StopPipeline(); }, true, true);
}

int CAudioPlayer::QueuedPackets() const
{
    return m_queuedPackets.load();
}

void CAudioPlayer::SetVolume(int percent)
{
    m_volume.store(std::clamp(percent, 0, 100));
}

int CAudioPlayer::Volume() const
{
    return m_volume.load();
}

void CAudioPlayer::SetOutputDevice(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    m_outputDevice = name;
}

std::string CAudioPlayer::OutputDevice() const
{
    const std::lock_guard lock(m_mutex);
    return m_outputDevice;
}

int CAudioPlayer::Level() const
{
    return m_level.load();
}

std::string CAudioPlayer::DeviceError() const
{
    const Status status = CurrentStatus();
    return status.state == State::Failed && status.reason != kDoesNotOpen ? status.reason : std::string();
}

std::vector<std::string> CAudioPlayer::OutputDevices() const
{
    // SDL belongs to the owner thread.
    std::vector<std::string> names;
    const_cast<CAudioPlayer*>(this)->Call(
        [&names](Generation) {
            if (const std::string failure = StartSdlAudio(); !failure.empty()) {
                LOG_WARN << "no sound output devices to list: " << failure;
                return;
            }
            const int count = SDL_GetNumAudioDevices(0);
            for (int index = 0; index < count; ++index) {
                if (const char* name = SDL_GetAudioDeviceName(index, 0); name != nullptr && *name != 0) {
                    names.emplace_back(name);
                }
            }
            EndSdlAudio();
        },
        false, false);
    return names;
}

bool CAudioPlayer::EndsInput(const std::string& path) const
{
    const std::lock_guard lock(m_mutex);
    return !m_inputPath.empty() && path != m_inputPath;
}

CAudioPlayer::Generation CAudioPlayer::Raise(bool supersedes, bool endsInput)
{
    return {supersedes ? ++m_superseded : m_superseded.load(), endsInput ? ++m_ended : m_ended.load()};
}

void CAudioPlayer::Post(Command work, bool supersedes, bool endsInput, std::optional<State> state)
{
    {
        const std::lock_guard lock(m_mutex);
        const Generation generation = Raise(supersedes, endsInput);
        m_commands.push_back({[work = std::move(work), generation] { work(generation); }, state.has_value()});
        if (!m_ownerStarted) {
            // Lives as long as the process-wide player, which is never destroyed.
            std::thread(&CAudioPlayer::OwnerLoop, this).detach();
            m_ownerStarted = true;
        }
        if (state.has_value()) {
            ++m_pendingReports;
            SetStatus({*state, {}});
        }
    }
    m_queued.notify_one();
}

void CAudioPlayer::Call(Command work, bool supersedes, bool endsInput)
{
    std::unique_lock lock(m_mutex);
    if (m_owner == std::this_thread::get_id()) {
        // On the owner thread itself (Serve's ready, say), a wait here would never end.
        const Generation generation = Raise(supersedes, endsInput);
        lock.unlock();
        work(generation);
        return;
    }
    lock.unlock();
    std::promise<void> done;
    Post(
        [this, &work, &done](Generation generation) {
            work(generation);
            // The caller asks next what the command did.
            Report(StatusNow());
            done.set_value();
        },
        supersedes, endsInput);
    done.get_future().wait();
}

void CAudioPlayer::Report(Status status)
{
    const std::lock_guard lock(m_mutex);
    // A queued command that reported its own effect comes after this: it has the last word.
    if (m_pendingReports == 0) {
        SetStatus(std::move(status));
    }
}

void CAudioPlayer::SetStatus(Status status)
{
    if (status.state == m_status.state && status.reason == m_status.reason) {
        return;
    }
    m_status = std::move(status);
    // Under the lock, so that the watcher hears the changes in their order.
    if (m_watcher) {
        m_watcher(m_status);
    }
}

// --- The owner thread.

void CAudioPlayer::OwnerLoop()
{
    InstallThreadCrashStack();
    {
        const std::lock_guard lock(m_mutex);
        m_owner = std::this_thread::get_id();
    }
    std::optional<Clock::duration> wait;
    for (;;) {
        std::function<void()> command;
        {
            std::unique_lock lock(m_mutex);
            const auto queued = [&] { return !m_commands.empty(); };
            if (!wait.has_value()) {
                m_queued.wait(lock, queued);
            } else if (*wait > Clock::duration::zero()) {
                m_queued.wait_for(lock, *wait, queued);
            }
            if (!m_commands.empty()) {
                command = std::move(m_commands.front().work);
                m_pendingReports -= m_commands.front().reports ? 1 : 0;
                m_commands.pop_front();
            }
        }
        if (command) {
            command();
            wait = Clock::duration::zero();
        } else {
            wait = Step();
        }
        m_queuedPackets.store(static_cast<int>(m_packs.size()));
        Report(StatusNow());
    }
}

IAudioPlayer::Status CAudioPlayer::StatusNow() const
{
    if (!m_deviceError.empty()) {
        return {State::Failed, m_deviceError};
    }
    if (m_demux == nullptr) {
        return m_openFailed ? Status{State::Failed, kDoesNotOpen} : Status{State::Idle, {}};
    }
    if (m_playedOut) {
        return {State::Ended, {}};
    }
    return {m_paused ? State::Paused : State::Playing, {}};
}

bool CAudioPlayer::PlayAudio(const std::string& path, bool paused, Generation generation)
{
    if (path.empty()) {
        LOG_ERROR << "audioPath is Empty.";
        return false;
    }
    if (generation.superseded != m_superseded.load()) {
        return false;
    }
    // The same file again resumes where it is, unless it found no device (then it starts afresh
    // and looks for one: headphones plugged in since) or has played to its end.
    if (path == m_currentPath && m_demux != nullptr && m_deviceError.empty() && !m_playedOut) {
        Pause(paused);
        return true;
    }
    StopPipeline();
    {
        const std::lock_guard lock(m_mutex);
        m_inputPath = path;
    }
    auto demux = std::make_unique<COrvaDemux>();
    // The open gives up for a newer request (or a pause or a stop); a read, once playing, for a
    // stop or another input.
    demux->GiveUpWhen([this, generation] { return m_superseded.load() != generation.superseded; });
    const bool opened = demux->Open(path, kOpenTimeLimit);
    if (generation.superseded != m_superseded.load()) {
        LOG_INFO << "an audio open gave way to a newer request";
        StopPipeline();
        return false;
    }
    auto resample = std::make_unique<COrvaResample>();
    auto decode = std::make_unique<COrvaDecode>();
    // A stream that cannot be decoded or converted would only play silence: report it as not opened.
    if (!opened || !resample->Open(demux->CopyAudioParams().get()) ||
        !decode->Open(demux->CopyAudioParams())) {
        LOG_ERROR << "Open Failed. audioPath:[" << LogMask::Cut(path) << "]";
        StopPipeline();
        m_openFailed = true;
        return false;
    }
    demux->GiveUpWhen([this, generation] { return m_ended.load() != generation.ended; });
    m_demux = std::move(demux);
    m_resample = std::move(resample);
    m_decode = std::move(decode);
    m_currentPath = path;
    m_paused = paused;
    m_muted.store(paused);
    // The last playback's device failure is history now: this one finds its own device.
    SetDeviceError({});
    if (const std::string failure = StartSdlAudio(); !failure.empty()) {
        SetDeviceError("the sound system does not start: " + failure);
        return true;
    }
    m_sdlStarted = true;
    m_deviceRate = m_demux->SampleRate();
    if (OpenDevice()) {
        m_fillTarget = std::min(kRingBytes, kBuffersAhead * m_deviceSamples * COrvaResample::kBytesPerFrame);
        m_bytesPerSecond = static_cast<std::size_t>(m_deviceRate) * COrvaResample::kBytesPerFrame;
        if (paused) {
            CloseDevice();
        }
    }
    return true;
}

void CAudioPlayer::Pause(bool paused)
{
    if (m_demux == nullptr) {
        return;
    }
    m_paused = paused;
    m_muted.store(paused);
    if (paused) {
        // A paused device would still take a buffer of silence every few milliseconds: it is
        // closed, and the ring keeps what was ahead of it for the resume.
        CloseDevice();
    }
}

void CAudioPlayer::StopPipeline()
{
    CloseDevice();
    if (m_sdlStarted) {
        EndSdlAudio();
        m_sdlStarted = false;
    }
    ReleasePipeline();
    m_packs.clear();
    m_ring.Clear();
    m_pcmStart = m_pcmEnd = 0;
    m_currentPath.clear();
    m_paused = false;
    m_muted.store(false);
    m_endSent = m_drained = m_playedOut = false;
    m_lastBufferOut.reset();
    m_deviceError.clear();
    m_openFailed = false;
    const std::lock_guard lock(m_mutex);
    m_inputPath.clear();
}

void CAudioPlayer::ReleasePipeline()
{
    if (m_resample != nullptr) {
        m_resample->Close();
        m_resample.reset();
    }
    if (m_decode != nullptr) {
        m_decode->Flush();
        m_decode.reset();
    }
    if (m_demux != nullptr) {
        m_demux->Flush();
        m_demux.reset();
    }
}

std::optional<CAudioPlayer::Clock::duration> CAudioPlayer::Step()
{
    if (m_demux == nullptr || m_paused || !m_deviceError.empty() || m_playedOut) {
        return std::nullopt;
    }
    const std::size_t buffered = m_ring.Buffered();
    // The ring comes first: the device must never wait for a read ahead.
    if (buffered < m_fillTarget && (m_pcmStart < m_pcmEnd || !m_drained)) {
        if (m_pcmStart < m_pcmEnd) {
            Deliver();
        } else {
            Decode();
        }
        return Clock::duration::zero();
    }
    // The ring is primed, or holds the whole of the end: the device runs.
    if (!RunDevice()) {
        return std::nullopt;
    }
    if (m_drained && m_pcmStart == m_pcmEnd) {
        if (buffered > 0) {
            return TimeOf(buffered);
        }
        // The device's last buffer goes out before it closes.
        const auto now = Clock::now();
        if (!m_lastBufferOut.has_value()) {
            m_lastBufferOut = now + TimeOf(m_deviceSamples * COrvaResample::kBytesPerFrame);
        }
        if (now < *m_lastBufferOut) {
            return *m_lastBufferOut - now;
        }
        // Nothing is left to play: no device, no wake-up until the next command.
        CloseDevice();
        m_playedOut = true;
        return std::nullopt;
    }
    // Ahead of the device: read ahead while the queue has room, else wait until about half of
    // what is ahead has played.
    if (!m_demux->AtEnd() && m_packs.size() < static_cast<std::size_t>(kQueueBound)) {
        ReadAhead();
        return Clock::duration::zero();
    }
    return buffered > m_fillTarget / 2 ? TimeOf(buffered - m_fillTarget / 2) : Clock::duration::zero();
}

void CAudioPlayer::ReadAhead()
{
    Ffmpeg::PacketPtr packet = m_demux->ReadPacket();
    if (packet != nullptr && m_demux->IsAudioPacket(packet.get())) {
        m_packs.push_back(std::move(packet));
    }
}

void CAudioPlayer::Decode()
{
    // What the decoder holds comes out first; then it gets the next packet, or the end.
    if (Ffmpeg::FramePtr frame = m_decode->ReceiveFrame()) {
        const int size = m_resample->Convert(std::move(frame), m_pcm.data(), kPcmBufferBytes);
        m_pcmStart = 0;
        m_pcmEnd = size > 0 ? static_cast<std::size_t>(size) : 0;
        return;
    }
    if (m_endSent) {
        m_drained = true;
    } else if (!m_packs.empty()) {
        Ffmpeg::PacketPtr packet = std::move(m_packs.front());
        m_packs.pop_front();
        m_decode->SendPacket(std::move(packet));
    } else if (m_demux->AtEnd()) {
        // The input is read and queued packets are decoded: let the decoder give up what it holds.
        m_decode->SendEndOfInput();
        m_endSent = true;
    } else {
        ReadAhead();
    }
}

void CAudioPlayer::Deliver()
{
    const std::size_t buffered = m_ring.Buffered();
    if (buffered < m_fillTarget) {
        m_pcmStart +=
            m_ring.Write(m_pcm.data() + m_pcmStart, std::min(m_pcmEnd - m_pcmStart, m_fillTarget - buffered));
    }
    if (m_pcmStart == m_pcmEnd) {
        m_pcmStart = m_pcmEnd = 0;
    }
}

CAudioPlayer::Clock::duration CAudioPlayer::TimeOf(std::size_t bytes) const
{
    return std::chrono::microseconds(bytes * 1000000 / std::max<std::size_t>(1, m_bytesPerSecond));
}

bool CAudioPlayer::OpenDevice()
{
    // Two channels, whatever the input has: the converter always produces stereo.
    SDL_AudioSpec wanted{};
    wanted.freq = m_deviceRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.silence = 0;
    wanted.samples = kDeviceSamples;
    wanted.callback = &CAudioPlayer::MixCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    const std::string chosen = OutputDevice();
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(chosen.empty() ? nullptr : chosen.c_str(), 0, &wanted, &obtained, 0);
    if (device == 0) {
        SetDeviceError(SDL_GetNumAudioDevices(0) == 0
                           ? std::string("there is no sound output device")
                           : "the sound output device [" +
                                 (chosen.empty() ? std::string("default") : chosen) +
                                 "] does not open: " + SDL_GetError());
        return false;
    }
    LOG_INFO << "audio device rate:[" << obtained.freq << "] channels:[" << obtained.channels << "] samples:["
             << obtained.samples << "]";
    // The device starts pulling only once the ring holds the fill target (or the whole input, when it
    // is shorter): started at once, its first pull could find a single packet and play a gap of
    // silence after it.
    m_device = device;
    m_deviceSamples = obtained.samples;
    return true;
}

void CAudioPlayer::CloseDevice()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    m_level.store(0);
}

bool CAudioPlayer::RunDevice()
{
    if (m_device == 0 && !OpenDevice()) {
        return false;
    }
    if (SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_PLAYING) {
        SDL_PauseAudioDevice(m_device, 0);
    }
    return true;
}

void CAudioPlayer::SetDeviceError(const std::string& reason)
{
    if (!reason.empty()) {
        LOG_ERROR << "the audio does not play: " << reason;
    }
    m_deviceError = reason;
}

void CAudioPlayer::MixCallback(void* player, uint8_t* stream, int length)
{
    std::memset(stream, 0, static_cast<std::size_t>(length));
    auto* self = static_cast<CAudioPlayer*>(player);
    // Paused: the device plays silence and keeps the rest for the resume.
    if (self->m_muted.load()) {
        return;
    }
    const int volume = (self->m_volume.load() * SDL_MIX_MAXVOLUME + 50) / 100;
    std::size_t offset = 0;
    self->m_ring.Consume(static_cast<std::size_t>(length), [&](const uint8_t* bytes, std::size_t count) {
        SDL_MixAudioFormat(stream + offset, bytes, AUDIO_S16SYS, static_cast<Uint32>(count), volume);
        offset += count;
    });
    // The loudest sample that went out, for the sound check's meter.
    int peak = 0;
    for (std::size_t at = 0; at + sizeof(int16_t) <= offset; at += sizeof(int16_t)) {
        int16_t sample = 0;
        std::memcpy(&sample, stream + at, sizeof sample);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    self->m_level.store(peak * 100 / 32767);
}
