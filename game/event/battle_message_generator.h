// Least form: a generator keeps its kind, weight, id, its request and saved bytes only (its 72-byte state is
// its id and 70 bytes kept as they came, the request first); it checks, shows and
// posts no message, and the message data it would read is not loaded.
// Battle situation message generators: one of 18 kinds, kept by the mission while active and saved with
// the mid-battle image.
#pragma once

#include <cstdint>

#include "game/event/battle_task.h"

struct BattleMessageRequest;
namespace zuno {
class IMemoryAllocator;
}

class CBattleMessageGenerator : public CBattleTask {
public:
    static constexpr std::uint32_t kKindCount = 18;
    static constexpr std::uint32_t kStateBytes = 72;

    // The saved state: the end, or null when it does not fit (or is not whole).
    std::uint8_t* SaveState(std::uint8_t* out, std::uint8_t* limit) const override;
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;
    std::uint32_t GetKind() const override { return kind; }
    // Class 1 and the 16-bit id: what the event state saves of a queued generator.
    void GetId(STaskId& out) const override {
        out.taskClass = taskClass;
        out.id = id;
    }
    // Shows nothing, so it is done at once.
    int Update() override { return 1; }
    // Leaves the battle mission's list and is destroyed with it.
    void Finish() override;
    // Withdraws the generator's message.
    void Cancel();

    std::uint32_t kind = 0;
    std::int8_t weight = 0;
    std::uint16_t id = 0;
    // Starts with the request it was made for: header and value (little-endian), then the 24 request bytes.
    std::uint8_t detail[kStateBytes - sizeof(std::uint16_t)] = {};
};

// A generator of a kind below kKindCount on the allocator, with the request and the serial as its id;
// restore non-zero makes one whose state is about to be read. Null for another kind or without memory.
CBattleMessageGenerator* CreateBattleMessageGenerator(zuno::IMemoryAllocator* allocator, std::uint32_t kind,
                                                      const BattleMessageRequest& request,
                                                      std::uint32_t serial, int restore);