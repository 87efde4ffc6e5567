#include "audio/AudioModule.h"

#include "diag/Log.h"
#include "environment/Environment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include <dlfcn.h>

namespace AudioModule {

namespace {

struct State
{
    std::mutex mutex;
    std::atomic<IAudioPlayer*> player{nullptr};
    // The choices made before the module loaded.
    int volume = 100;
    std::string device;
};

// Never destroyed: the player it points to lives until the process ends too.
State& TheState()
{
    static State* const state = new State();
    return *state;
}

} // namespace

IAudioPlayer* Player()
{
    State& state = TheState();
    if (IAudioPlayer* player = state.player.load(std::memory_order_acquire)) {
        return player;
    }
    const std::lock_guard lock(state.mutex);
    if (IAudioPlayer* player = state.player.load(std::memory_order_relaxed)) {
        return player;
    }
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
    player->SetVolume(state.volume);
    player->SetOutputDevice(state.device);
    LOG_INFO << "audio module loaded in "
             << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                      started)
                    .count()
             << " ms";
    state.player.store(player, std::memory_order_release);
    return player;
}

IAudioPlayer* LoadedPlayer()
{
    return TheState().player.load(std::memory_order_acquire);
}

void Stop()
{
    if (IAudioPlayer* player = LoadedPlayer()) {
        player->Stop();
    }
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
