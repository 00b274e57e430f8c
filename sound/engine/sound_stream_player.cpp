#include "sound/engine/sound_stream_player.h"

#include "engine/core/memory_allocator.h"
#include "sound/stream/pavo_stream_player.h"

namespace zuno {

void CSoundStreamPlayer::Destroy() {
    if (player != nullptr) {
        player->Stop(0, 0);
        player->Shutdown();
        player->~CPavoStreamPlayer();
    }
    IMemoryAllocator* owner = allocator;
    void* memory = block;
    this->~CSoundStreamPlayer();
    owner->Free(memory);
}

bool CSoundStreamPlayer::SetFilterFrequency(std::uint32_t hz) {
    if (hz > kMaxFilterHz) return false;
    player->SetFilter(hz);
    return true;
}

int CSoundStreamPlayer::SetLowPass(std::uint32_t hz) {
    return SetFilterFrequency(hz) ? 1 : -256;
}

}  // namespace zuno
