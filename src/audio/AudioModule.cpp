#include "audio/AudioModule.h"

#include "diag/CrashHandler.h"
#include "diag/Log.h"
#include "environment/Environment.h"
#include "platform/ProxyChoice.h"
#include "platform/SystemTrust.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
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
    // Guards what follows.
    std::mutex mutex;
    std::condition_variable loaded;
    std::atomic<IAudioPlayer*> player{nullptr};
    // The audio thread is loading the module.
    bool loading = false;
    // The choices made before the module loaded.
    int volume = 100;
    std::string device;
    // The page's newest request while the module loads.
    std::optional<std::string> waiting;
    // Told on the UI thread of every change.
    std::map<int, std::function<void()>> watchers;
    int lastWatcher = 0;
};

// Never destroyed: the player it points to lives until the process ends too.
State& TheState()
{
    static State* const state = new State();
    return *state;
}

// Tells the watchers, on the UI thread (the thread of the application object), that the state
// changed; they ask for it there. Without an application object there is nobody to tell.
void Announce()
{
    const auto tell = [] {
        std::map<int, std::function<void()>> watchers;
        {
            const std::lock_guard lock(TheState().mutex);
            watchers = TheState().watchers;
        }
        for (const auto& [id, watcher] : watchers) {
            watcher();
        }
    };
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, tell, Qt::QueuedConnection);
    }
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

// The audio thread: loads the module and then becomes the player's own thread for the rest of the
// process, serving its commands. A waiting request goes to the player once it is there, unless a
// pause or a stop came first. Ends only when the module does not load.
void AudioThread()
{
    InstallThreadCrashStack();
    State& state = TheState();
    IAudioPlayer* player = Load();
    if (player == nullptr) {
        {
            const std::lock_guard lock(state.mutex);
            state.loading = false;
            state.waiting.reset();
        }
        state.loaded.notify_all();
        Announce();
        return;
    }
    player->Watch([](const IAudioPlayer::Status&) { Announce(); });
    player->Serve([&state, player] {
        {
            const std::lock_guard lock(state.mutex);
            player->SetVolume(state.volume);
            player->SetOutputDevice(state.device);
            if (state.waiting.has_value()) {
                player->PlayAudioAsync(*state.waiting);
                state.waiting.reset();
            }
            state.player.store(player, std::memory_order_release);
            state.loading = false;
        }
        state.loaded.notify_all();
    });
}

// Starts the audio thread unless it runs (under the state's lock).
void StartLoading(State& state)
{
    if (!state.loading) {
        state.loading = true;
        std::thread(&AudioThread).detach();
    }
}

} // namespace

IAudioPlayer* Player()
{
    State& state = TheState();
    if (IAudioPlayer* player = state.player.load(std::memory_order_acquire)) {
        return player;
    }
    std::unique_lock lock(state.mutex);
    StartLoading(state);
    state.loaded.wait(lock, [&] { return !state.loading; });
    return state.player.load(std::memory_order_acquire);
}

IAudioPlayer* LoadedPlayer()
{
    return TheState().player.load(std::memory_order_acquire);
}

void PlayAsync(const std::string& path)
{
    State& state = TheState();
    {
        const std::lock_guard lock(state.mutex);
        if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
            player->PlayAudioAsync(path);
            return;
        }
        state.waiting = path;
        StartLoading(state);
    }
    Announce();
}

// Drops a request waiting for the module; true when there was one.
bool DropWaiting()
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    const bool had = state.waiting.has_value();
    state.waiting.reset();
    return had;
}

void Pause()
{
    if (DropWaiting()) {
        Announce();
    }
    if (IAudioPlayer* player = LoadedPlayer()) {
        player->SetPause(true);
    }
}

void Stop()
{
    if (DropWaiting()) {
        Announce();
    }
    if (IAudioPlayer* player = LoadedPlayer()) {
        player->Stop();
    }
}

void Shutdown()
{
    DropWaiting();
    {
        State& state = TheState();
        std::unique_lock lock(state.mutex);
        state.loaded.wait(lock, [&] { return !state.loading; });
    }
    Stop();
}

IAudioPlayer::Status CurrentStatus()
{
    State& state = TheState();
    {
        const std::lock_guard lock(state.mutex);
        if (state.waiting.has_value()) {
            return {IAudioPlayer::State::Opening, {}};
        }
    }
    const IAudioPlayer* player = LoadedPlayer();
    return player != nullptr ? player->CurrentStatus() : IAudioPlayer::Status{};
}

bool IsOpening()
{
    return CurrentStatus().state == IAudioPlayer::State::Opening;
}

bool IsPlaying()
{
    return CurrentStatus().state == IAudioPlayer::State::Playing;
}

int Watch(std::function<void()> watcher)
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.watchers.emplace(++state.lastWatcher, std::move(watcher));
    return state.lastWatcher;
}

void Unwatch(int id)
{
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.watchers.erase(id);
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
