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
#include <new>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kRingBytes = 65536;
// Device buffers' worth of PCM kept ahead of the device: enough to ride over a late wake-up of the
// play thread, little enough that a pause or a stop is heard at once.
constexpr std::size_t kBuffersAhead = 4;
// How long StartThreads waits at most for the read thread's first packets.
constexpr auto kHeadStart = milliseconds(500);

} // namespace

namespace {

// SDL's audio part is started and ended by reference count (a playback and the sound check's device
// list may hold it at once); SDL itself goes, with everything it holds, when the last user leaves.
std::mutex g_sdlMutex;

// Starts SDL's audio part; the reason when it does not start.
std::string StartSdlAudio()
{
    const std::lock_guard lock(g_sdlMutex);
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
    const std::lock_guard lock(g_sdlMutex);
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
{
}

bool CAudioPlayer::PlayAudio(const std::string& path, bool paused)
{
    const std::lock_guard control(m_controlMutex);
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(m_requestMutex);
        generation = ++m_generation;
    }
    return PlayAudio(path, paused, generation);
}

void CAudioPlayer::PlayAudioAsync(const std::string& path)
{
    const std::lock_guard lock(m_requestMutex);
    ++m_generation;
    m_request = path;
    if (m_openingDemux != nullptr) {
        m_openingDemux->Interrupt();
    }
    if (!m_controlStarted) {
        // Lives as long as the process-wide player, which is never destroyed.
        std::thread(&CAudioPlayer::ControlLoop, this).detach();
        m_controlStarted = true;
    }
    m_requested.notify_all();
}

bool CAudioPlayer::IsOpening() const
{
    const std::lock_guard lock(m_requestMutex);
    return m_request.has_value() || m_opening;
}

void CAudioPlayer::CancelOpening()
{
    const std::lock_guard lock(m_requestMutex);
    ++m_generation;
    m_request.reset();
    if (m_openingDemux != nullptr) {
        m_openingDemux->Interrupt();
    }
}

void CAudioPlayer::ControlLoop()
{
    InstallThreadCrashStack();
    for (;;) {
        std::string path;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(m_requestMutex);
            m_requested.wait(lock, [&] { return m_request.has_value(); });
            path = std::move(*m_request);
            m_request.reset();
            generation = m_generation;
            m_opening = true;
        }
        {
            const std::lock_guard control(m_controlMutex);
            if (!PlayAudio(path, false, generation)) {
                LOG_WARN << "the page's audio does not play:[" << LogMask::Cut(path) << "]";
            }
        }
        const std::lock_guard lock(m_requestMutex);
        m_opening = false;
    }
}

bool CAudioPlayer::PlayAudio(const std::string& path, bool paused, std::uint64_t generation)
{
    if (path.empty()) {
        LOG_ERROR << "audioPath is Empty.";
        return false;
    }
    // The same file again resumes where it is, unless it found no device: then it starts afresh
    // and looks for one (headphones plugged in since).
    if (path == m_currentPath && !m_deviceFailed.load()) {
        const std::lock_guard lock(m_mutex);
        if (!m_packs.empty()) {
            m_pause.store(paused);
            m_changed.notify_all();
            return true;
        }
    }
    StopLocked();
    m_currentPath = path;
    m_pause.store(paused);

    std::unique_ptr<COrvaDemux> demux(new (std::nothrow) COrvaDemux());
    if (demux == nullptr) {
        LOG_ERROR << "new COrvaDemux  Failed ";
        return false;
    }
    demux->Flush();
    {
        const std::lock_guard lock(m_requestMutex);
        if (generation != m_generation) {
            return false;
        }
        m_openingDemux = demux.get();
    }
    const bool opened = demux->Open(path, kOpenTimeLimit);
    {
        const std::lock_guard lock(m_requestMutex);
        m_openingDemux = nullptr;
        if (generation != m_generation) {
            LOG_INFO << "an audio open gave way to a newer request";
            return false;
        }
    }
    if (!opened) {
        LOG_ERROR << "Open Failed. audioPath:[" << LogMask::Cut(path) << "]";
        return false;
    }
    std::unique_ptr<COrvaResample> resample(new (std::nothrow) COrvaResample());
    if (resample == nullptr) {
        LOG_ERROR << "new COrvaResample  Failed ";
        return false;
    }
    std::unique_ptr<COrvaDecode> decode(new (std::nothrow) COrvaDecode());
    if (decode == nullptr) {
        LOG_ERROR << "new COrvaDecode  Failed ";
        return false;
    }
    // A stream that cannot be decoded or converted would only play silence: report it as not opened.
    if (!resample->Open(demux->CopyAudioParams().get()) || !decode->Open(demux->CopyAudioParams())) {
        LOG_ERROR << "Open Failed. audioPath:[" << LogMask::Cut(path) << "]";
        return false;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_demux = std::move(demux);
        m_resample = std::move(resample);
        m_decode = std::move(decode);
    }
    // The last playback's device failure is history now: this one finds its own device.
    SetDeviceError({});
    StartThreads();
    return true;
}

bool CAudioPlayer::SetPause(bool paused)
{
    if (paused) {
        CancelOpening();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_pause.store(paused);
    }
    m_changed.notify_all();
    return true;
}

bool CAudioPlayer::IsPlaying() const
{
    const std::lock_guard lock(m_mutex);
    // A file with no device to play on is not playing, however much of it is read.
    return m_demux != nullptr && !(m_demux->AtEnd() && m_packs.empty()) && !m_pause.load() &&
           !m_deviceFailed.load();
}

int CAudioPlayer::QueuedPackets() const
{
    const std::lock_guard lock(m_mutex);
    return m_packCount;
}

void CAudioPlayer::Stop()
{
    CancelOpening();
    const std::lock_guard control(m_controlMutex);
    StopLocked();
}

void CAudioPlayer::StopLocked()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop.store(true);
        if (m_demux != nullptr) {
            m_demux->Interrupt();
        }
    }
    m_changed.notify_all();
    if (m_readThread.joinable()) {
        m_readThread.join();
    }
    if (m_playThread.joinable()) {
        m_playThread.join();
    }
    ReleasePipeline();
    m_currentPath.clear();
    {
        const std::lock_guard lock(m_mutex);
        m_packs.clear();
        m_packCount = 0;
    }
    m_ring.Clear();
}

void CAudioPlayer::ReleasePipeline()
{
    const std::lock_guard lock(m_mutex);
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

// The pipeline objects are set before the threads start and released only after both have been
// joined, so the threads use them without taking the lock. The threads sleep on m_changed, which is
// notified whenever the queue, the pause flag, the stop flag or the end of the input changes.
void CAudioPlayer::StartThreads()
{
    m_stop.store(false);
    if (!m_readThread.joinable()) {
        m_readThread = std::thread(&CAudioPlayer::ReadLoop, this);
    }
    {
        // A head start for the read thread, over as soon as the queue has something to play (or the
        // input turned out to be empty), so the caller is not held when the input is at hand.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kHeadStart,
                           [&] { return m_pause.load() || m_packCount > 0 || m_demux->AtEnd(); });
    }
    if (!m_playThread.joinable()) {
        m_playThread = std::thread(&CAudioPlayer::PlaySoundW, this);
    }
}

void CAudioPlayer::ReadLoop()
{
    InstallThreadCrashStack();
    while (!m_stop.load()) {
        if (m_pause.load()) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop.load() || !m_pause.load(); });
            continue;
        }
        Ffmpeg::PacketPtr packet = m_demux->ReadPacket();
        if (packet == nullptr) {
            // The end of the input (or a read error, which ends it too): nothing more will come.
            std::unique_lock lock(m_mutex);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_stop.load(); });
        } else if (m_demux->IsAudioPacket(packet.get())) {
            PushPackage(std::move(packet));
        }
    }
}

void CAudioPlayer::PushPackage(Ffmpeg::PacketPtr packet)
{
    if (packet == nullptr) {
        return;
    }
    std::unique_lock lock(m_mutex);
    while (m_packCount >= kQueueBound && !m_stop.load()) {
        LOG_VERB << "m_packs.size :[" << m_packCount << "]";
        m_changed.wait(lock);
    }
    if (m_stop.load()) {
        return;
    }
    m_packs.push_back(std::move(packet));
    ++m_packCount;
    lock.unlock();
    m_changed.notify_all();
}

Ffmpeg::PacketPtr CAudioPlayer::PopPackage()
{
    std::unique_lock lock(m_mutex);
    if (m_packs.empty()) {
        return nullptr;
    }
    Ffmpeg::PacketPtr packet = std::move(m_packs.front());
    m_packs.pop_front();
    --m_packCount;
    lock.unlock();
    m_changed.notify_all();
    return packet;
}

void CAudioPlayer::PlaySoundW()
{
    InstallThreadCrashStack();
    // The play thread holds SDL's audio and the device from start to end, so a stop (which joins
    // this thread) never races an initialisation, and every new file starts on a fresh device.
    m_deviceFailed.store(false);
    if (const std::string failure = StartSdlAudio(); !failure.empty()) {
        SetDeviceError("the sound system does not start: " + failure);
        return;
    }
    m_deviceRate = m_demux->SampleRate();
    if (!OpenDevice()) {
        EndSdlAudio();
        return;
    }
    SetDeviceError({});
    std::vector<uint8_t> pcm(kPcmBufferBytes);
    const std::size_t fillTarget =
        std::min(kRingBytes, kBuffersAhead * m_deviceSamples * COrvaResample::kBytesPerFrame);
    m_bytesPerSecond = static_cast<std::size_t>(m_deviceRate) * COrvaResample::kBytesPerFrame;

    bool drained = false;
    bool playedOut = false;
    while (!m_stop.load()) {
        if (m_pause.load()) {
            HoldWhilePaused();
            continue;
        }
        if (drained) {
            if (playedOut) {
                // Nothing is left to play: no device, no wake-up until the player stops.
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop.load(); });
                break;
            }
            if (!PlayOut()) {
                break;
            }
            playedOut = !m_pause.load() && !m_stop.load();
            continue;
        }
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_stop.load() || m_pause.load() || !m_packs.empty() || m_demux->AtEnd();
            });
        }
        if (m_stop.load() || m_pause.load()) {
            continue;
        }
        if (Ffmpeg::PacketPtr packet = PopPackage()) {
            if (!m_decode->SendPacket(std::move(packet))) {
                continue;
            }
        } else {
            // The input is read and queued packets are decoded: let the decoder give up what it holds.
            drained = true;
            m_decode->SendEndOfInput();
        }
        if (!DeliverFrames(pcm.data(), fillTarget)) {
            break;
        }
    }
    CloseDevice();
    EndSdlAudio();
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

void CAudioPlayer::HoldWhilePaused()
{
    // A paused device would still take a buffer of silence every few milliseconds: it is closed, and
    // the ring keeps what was ahead of it for the resume.
    CloseDevice();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stop.load() || !m_pause.load(); });
}

bool CAudioPlayer::PlayOut()
{
    if (!RunDevice()) {
        return false;
    }
    const auto bufferTime = std::chrono::microseconds(m_deviceSamples * 1000000 /
                                                      static_cast<std::size_t>(std::max(1, m_deviceRate)));
    const auto interrupted = [&] { return m_stop.load() || m_pause.load(); };
    while (!interrupted() && m_ring.Buffered() > 0) {
        const auto left =
            std::chrono::microseconds(m_ring.Buffered() * 1000000 / m_bytesPerSecond) + bufferTime;
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, left, interrupted);
    }
    // The device's last buffer goes out before it closes.
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, bufferTime, interrupted);
    }
    if (!interrupted()) {
        CloseDevice();
    }
    return true;
}

bool CAudioPlayer::DeliverFrames(uint8_t* pcm, std::size_t fillTarget)
{
    while (!m_stop.load()) {
        Ffmpeg::FramePtr frame = m_decode->ReceiveFrame();
        if (frame == nullptr) {
            return true;
        }
        const int size = m_resample->Convert(std::move(frame), pcm, kPcmBufferBytes);
        if (size > 0 && !Deliver(pcm, static_cast<std::size_t>(size), fillTarget)) {
            return false;
        }
    }
    return false;
}

bool CAudioPlayer::Deliver(const uint8_t* pcm, std::size_t size, std::size_t fillTarget)
{
    std::size_t offset = 0;
    while (offset < size) {
        if (m_stop.load()) {
            return false;
        }
        if (m_pause.load()) {
            HoldWhilePaused();
            continue;
        }
        const std::size_t buffered = m_ring.Buffered();
        if (buffered >= fillTarget) {
            if (!RunDevice()) {
                return false;
            }
            // Sleep until the device has played about half of what is ahead of it.
            const auto drainTime =
                std::chrono::microseconds((buffered - fillTarget / 2) * 1000000 / m_bytesPerSecond);
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, drainTime, [&] { return m_stop.load() || m_pause.load(); });
            continue;
        }
        offset += m_ring.Write(pcm + offset, std::min(size - offset, fillTarget - buffered));
    }
    return true;
}

void CAudioPlayer::MixCallback(void* player, uint8_t* stream, int length)
{
    std::memset(stream, 0, static_cast<std::size_t>(length));
    auto* self = static_cast<CAudioPlayer*>(player);
    // Paused: the device plays silence and keeps the rest for the resume.
    if (self->m_pause.load()) {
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
    const std::lock_guard lock(m_deviceMutex);
    m_outputDevice = name;
}

std::string CAudioPlayer::OutputDevice() const
{
    const std::lock_guard lock(m_deviceMutex);
    return m_outputDevice;
}

int CAudioPlayer::Level() const
{
    return m_level.load();
}

std::string CAudioPlayer::DeviceError() const
{
    const std::lock_guard lock(m_deviceMutex);
    return m_deviceError;
}

void CAudioPlayer::SetDeviceError(const std::string& reason)
{
    if (!reason.empty()) {
        LOG_ERROR << "the audio does not play: " << reason;
    }
    m_deviceFailed.store(!reason.empty());
    const std::lock_guard lock(m_deviceMutex);
    m_deviceError = reason;
}

std::vector<std::string> CAudioPlayer::OutputDevices() const
{
    if (const std::string failure = StartSdlAudio(); !failure.empty()) {
        LOG_WARN << "no sound output devices to list: " << failure;
        return {};
    }
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int index = 0; index < count; ++index) {
        if (const char* name = SDL_GetAudioDeviceName(index, 0); name != nullptr && *name != 0) {
            names.emplace_back(name);
        }
    }
    EndSdlAudio();
    return names;
}
