// The engine's in-memory stream player: one four-voice library in-memory player in one block from the
// device's allocator, and the calls the game's voice player makes on it by channel and stream set.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "sound/stream/pavo_str_reader_base.h"

class CPavoInMemoryStreamPlayer;
struct InMemoryPlayParams;
struct InMemoryPlayParams3D;

namespace zuno {

class IMemoryAllocator;
class CSoundStreamset;

// A channel's status as the voice player copies it: the voice's status (0x1 active, 0x2 playing or
// pending, 0x8 paused), then words 2 to 12 of its slot's stream status.
struct InMemoryChannelStatus {
    std::uint32_t status;
    float volume;
    float pitch;
    std::uint32_t loopsLeft;
    float bufferingRatio;
    float positionRatio;
    StreamInfo info;
    std::uint32_t samplesPlayedLow;
};
static_assert(sizeof(InMemoryChannelStatus) == 48);

class CSoundInMemoryStreamPlayer : public CCountedResource {
public:
    static constexpr std::uint32_t kChannelCount = 4;

    // Stops every voice, shuts the library player down and frees the block.
    void Destroy() override;

    CPavoInMemoryStreamPlayer* GetPlayer() const { return player; }

    // Plays the set's first stream on channel c (mask 1 << c) and answers the play id; 0 when refused.
    std::uint32_t Start(std::uint32_t channel, CSoundStreamset* set, const InMemoryPlayParams* params);
    std::uint32_t StartPositioned(std::uint32_t channel, CSoundStreamset* set,
                                  const InMemoryPlayParams3D* params);
    // Stops the channels of the mask (0: all).
    int StopChannels(std::uint32_t mask);
    // Under the player's lock; -5 for a channel that is not a voice or a null record.
    int GetChannelStatus(std::uint32_t channel, InMemoryChannelStatus* status);

private:
    friend class CSoundDevice;
    explicit CSoundInMemoryStreamPlayer(IMemoryAllocator* allocator) : allocator(allocator) {}
    ~CSoundInMemoryStreamPlayer() override = default;

    IMemoryAllocator* allocator;
    CPavoInMemoryStreamPlayer* player = nullptr;
};

}  // namespace zuno
