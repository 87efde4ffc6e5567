// The audio module's entry point, the one symbol it exports.

#include "audio/AudioPlayer.h"

extern "C" __attribute__((visibility("default"))) IAudioPlayer* examora_audio_player(int interfaceVersion)
{
    if (interfaceVersion != IAudioPlayer::kInterfaceVersion) {
        return nullptr;
    }
    return &CAudioPlayer::GetInstance();
}
