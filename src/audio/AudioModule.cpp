#include "audio/AudioModule.h"

#include "diag/CrashHandler.h"
#include "diag/Log.h"
#include "environment/Environment.h"
#include "platform/ProxyChoice.h"
#include "platform/SystemTrust.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <dlfcn.h>

namespace AudioModule {

namespace {

// What the module takes from the executable besides the log (audio/ModuleImports.list), named
// here so that every executable that can load the module carries them: a static library's part
// that nothing refers to is left out of the link, and the module would then not load.
using ProxyForAddress = std::string (*)(const std::string&);
using NamedStore = QString (*)();
[[gnu::used]] const std::pair<ProxyForAddress, NamedStore> kModuleImports{&ProxyChoice::For,
                                                                          &SystemTrust::CertificateFile};

struct State
{
    // One load at a time; held while the module loads.
    std::mutex loadMutex;
    // Guards what follows, and orders the page's requests with the hand-over of a waiting one.
    std::mutex mutex;
    std::atomic<IAudioPlayer*> player{nullptr};
    // The choices made before the module loaded.
    int volume = 100;
    std::string device;
    // The page's newest request while the module loads on a thread of its own.
    std::optional<std::string> waiting;
    bool loading = false;
    std::thread loader;
};

// Never destroyed: the player it points to lives until the process ends too.
State& TheState()
{
    static State* const state = new State();
    return *state;
}

// The module's player, or null (with an ERROR line).
IAudioPlayer* Load()
{
    const auto started = std::chrono::steady_clock::now();
    const std::string path = GetExeDir().toStdString() + kFileName;
    // Local: FFmpeg's and SDL's symbols stay out of the lookups of everything loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        LOG_ERROR << "the audio module does not load:[" << dlerror() << "]";
        return nullptr;
    }
    const auto entry = reinterpret_cast<ExamoraAudioPlayerEntry>(dlsym(library, kExamoraAudioPlayerEntry));
    IAudioPlayer* player = entry != nullptr ? entry(IAudioPlayer::kInterfaceVersion) : nullptr;
    if (player == nullptr) {
        LOG_ERROR << "the audio module is of another build:[" << path << "]";
        dlclose(library);
        return nullptr;
    }
    LOG_INFO << "audio module loaded in "
             << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      started)
                    .count()
             << " ms";
    return player;
}

// Loads the module for a waiting request and hands the request over, unless a pause or a stop
// came first. Runs on a thread of its own.
void LoadForWaitingRequest()
{
    InstallThreadCrashStack();
    IAudioPlayer* player = Player();
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.loading = false;
    if (player != nullptr && state.waiting.has_value()) {
        player->PlayAudioAsync(*state.waiting);
    }
    state.waiting.reset();
}

} // namespace

IAudioPlayer* Player()
{
    State& state = TheState();
    if (IAudioPlayer* player = state.player.load(std::memory_order_acquire)) {
        return player;
    }
    const std::lock_guard load(state.loadMutex);
    if (IAudioPlayer* player = state.player.load(std::memory_order_acquire)) {
        return player;
    }
    IAudioPlayer* player = Load();
    if (player == nullptr) {
        return nullptr;
    }
    const std::lock_guard lock(state.mutex);
    player->SetVolume(state.volume);
    player->SetOutputDevice(state.device);
    state.player.store(player, std::memory_order_release);
    return player;
}

IAudioPlayer* LoadedPlayer()
{
    return TheState().player.load(std::memory_order_acquire);
}

void PlayAsync(const std::string& path)
{
    State& state = TheState();
    std::thread finished;
    {
        const std::lock_guard lock(state.mutex);
        if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
            player->PlayAudioAsync(path);
            return;
        }
        state.waiting = path;
        if (state.loading) {
            return;
        }
        // A load that failed before: its thread has done all it does.
        finished = std::move(state.loader);
        state.loading = true;
        state.loader = std::thread(&LoadForWaitingRequest);
    }
    if (finished.joinable()) {
        finished.join();
    }
}

void Pause()
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.waiting.reset();
    if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
        player->SetPause(true);
    }
}

void Stop()
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.waiting.reset();
    if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
        player->Stop();
    }
}

void Shutdown()
{
    State& state = TheState();
    std::thread loader;
    {
        const std::lock_guard lock(state.mutex);
        state.waiting.reset();
        loader = std::move(state.loader);
    }
    if (loader.joinable()) {
        loader.join();
    }
    Stop();
}

bool IsOpening()
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    const IAudioPlayer* player = state.player.load(std::memory_order_relaxed);
    return state.waiting.has_value() || (player != nullptr && player->IsOpening());
}

bool IsPlaying()
{
    const IAudioPlayer* player = LoadedPlayer();
    return player != nullptr && player->IsPlaying();
}

void SetVolume(int percent)
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.volume = std::clamp(percent, 0, 100);
    if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
        player->SetVolume(state.volume);
    }
}

void SetOutputDevice(const std::string& name)
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.device = name;
    if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
        player->SetOutputDevice(name);
    }
}

} // namespace AudioModule
