#pragma once

#include "audio/IAudioPlayer.h"

#include <functional>
#include <string>

// The audio player's module, libexamora-audio.so beside the executable: the player with FFmpeg and
// SDL, which bring over a hundred libraries of their own. It is loaded on first use, so that a
// start that plays nothing never loads them, and kept until the process ends.
namespace AudioModule {

// The module's file name.
inline constexpr char kFileName[] = "libexamora-audio.so";

// The process-wide player, loading the module on the audio thread at the first call (the caller
// waits); null, with an ERROR line, while the module does not load (each call tries again).
[[nodiscard]] IAudioPlayer* Player();

// The player if the module is loaded; null otherwise, and then nothing has played: for questions
// and stops that need no player to answer.
[[nodiscard]] IAudioPlayer* LoadedPlayer();

// The page's playback, which must never hold the caller up. PlayAsync is the player's
// PlayAudioAsync; before the module is loaded, the audio thread starts, loads it and stays as the
// player's own thread, and the newest request goes to the player once it is there, unless a Pause
// or Stop came first. The state counts the wait for the module as Opening.
void PlayAsync(const std::string& path);
void Pause();
[[nodiscard]] IAudioPlayer::Status CurrentStatus();
[[nodiscard]] bool IsOpening();
[[nodiscard]] bool IsPlaying();

// Calls watcher on the UI thread after every change of the state (it asks CurrentStatus); the id
// is for Unwatch.
[[nodiscard]] int Watch(std::function<void()> watcher);
void Unwatch(int id);

// Stops playback (and drops a request waiting for the module); nothing is loaded for it.
void Stop();

// Before the process leaves: drops a request waiting for the module, waits for a load still
// running (which would otherwise go on while the process takes down what it uses) and stops.
void Shutdown();

// The volume (0 to 100) and output device (empty: the system's default) of every playback, given
// to the player now if it is loaded, else when it loads.
void SetVolume(int percent);
void SetOutputDevice(const std::string& name);

} // namespace AudioModule
