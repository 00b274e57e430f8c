#include "sound/engine/sound_in_memory_stream_player.h"

#include "engine/core/memory_allocator.h"
#include "sound/core/pavo_conventions.h"
#include "sound/engine/sound_streamset.h"
#include "sound/stream/pavo_in_memory_stream_player.h"

namespace zuno {

namespace {

// The set's file and its first stream's start, or false.
bool StreamOf(CSoundStreamset* set, CPavoStrFile** file, std::uint32_t* start) {
    if (set == nullptr || !set->GetStreamRange(0, start, nullptr)) return false;
    *file = set->GetFile();
    return true;
}

}  // namespace

void CSoundInMemoryStreamPlayer::Destroy() {
    if (player != nullptr) {
        player->Stop(0xF);
        player->Shutdown();
        player->~CPavoInMemoryStreamPlayer();
    }
    IMemoryAllocator* owner = allocator;
    this->~CSoundInMemoryStreamPlayer();
    owner->Free(this);
}

std::uint32_t CSoundInMemoryStreamPlayer::Start(std::uint32_t channel, CSoundStreamset* set,
                                                const InMemoryPlayParams* params) {
    CPavoStrFile* file = nullptr;
    std::uint32_t start = 0;
    std::uint32_t playId = 0;
    if (channel >= kChannelCount || !StreamOf(set, &file, &start)) return 0;
    player->Play(1u << channel, file, start, params, &playId);
    return playId;
}

std::uint32_t CSoundInMemoryStreamPlayer::StartPositioned(std::uint32_t channel, CSoundStreamset* set,
                                                          const InMemoryPlayParams3D* params) {
    CPavoStrFile* file = nullptr;
    std::uint32_t start = 0;
    std::uint32_t playId = 0;
    if (channel >= kChannelCount || !StreamOf(set, &file, &start)) return 0;
    player->Play3D(1u << channel, file, start, params, &playId);
    return playId;
}

int CSoundInMemoryStreamPlayer::StopChannels(std::uint32_t mask) {
    return player->Stop(mask);
}

int CSoundInMemoryStreamPlayer::GetChannelStatus(std::uint32_t channel, InMemoryChannelStatus* status) {
    if (status == nullptr) return kPavoBadArgument;
    StreamStatus slot{};
    std::uint32_t voice = 0;
    const int result = player->GetChannelStatus(channel, &voice, &slot);
    if (result != kPavoOk) return result;
    *status = {voice,          slot.volume,          slot.pitch,
               slot.loopsLeft, slot.bufferingRatio,  slot.positionRatio,
               slot.info,      slot.samplesPlayedLow};
    return kPavoOk;
}

}  // namespace zuno
