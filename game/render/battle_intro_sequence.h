// The battle's opening: three timed phases (2, 2 and 4 seconds) whose finished phase the stage's map-object
// container reads, ending in a fade of the screen to opaque; the start button skips to that fade. Created
// by a battle load step, started when the battle starts and stepped by the battle state every frame.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CBattleIntroSequence {
public:
    static constexpr std::int32_t kBytes = 272;
    static constexpr std::uint32_t kRunning = 0x1;
    static constexpr std::uint32_t kSkipped = 0x2;
    static constexpr std::uint32_t kEnded = 0x4;
    // The value the stage reads is raised by this when the long opening is chosen.
    static constexpr std::int32_t kLongOpeningOffset = 5000;

    zuno::IMemoryAllocator* owner = nullptr;
    // The values written when phases 0 and 1 finish; the battle state sets them.
    std::int32_t phaseValues[2] = {};
    std::uint32_t flags = 0;
    std::int32_t phase = 0;
    float timer = 0.0f;
};

// Frees the sequence there is through its own allocator, then makes a new one on this allocator (tag 43)
// with no flags, phase 0 and timer 0; null without memory.
CBattleIntroSequence* CreateBattleIntroSequence(zuno::IMemoryAllocator* allocator);
// Frees the sequence there is; nothing when none.
void ReleaseBattleIntroSequence();
CBattleIntroSequence* GetBattleIntroSequence();
// At the battle's start: the sequence (when made) running from phase 0, the configured view layout, the battle's freezes lifted, the playing player's
// camera (online player 1 unless the guest flag is set, else player 0) in follow mode at once, the stage's
// intro value cleared and the screen fading in over 1 s. Answers 1.
int StartBattleIntroSequence();
// One frame of `step` seconds: the start button skips; the phases run and write their values to the stage;
// a skipped sequence stops 0.5 s later, a finished one after its last phase; the screen fades to opaque for
// the skip and for the last half second.
void UpdateBattleIntroSequence(CBattleIntroSequence* sequence, float step);
