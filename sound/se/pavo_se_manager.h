// The sound-effect banks of the pavo library as far as the game's loaders ask about them: which cue of a
// loaded bank loops. A bank's header gives one loop flag per cue; the flags are kept per bank until the
// bank is unloaded.
#pragma once

#include <cstdint>

class CPavoSeManager {
public:
    static constexpr std::int32_t kBankCount = 64;
    static constexpr std::int32_t kCuesPerBank = 256;

    // Takes the loop flags of cues 0 to count - 1 of a bank from its header (non-zero: the cue loops);
    // cues past kCuesPerBank and banks outside the table are ignored. Any thread.
    static void SetBankLoopFlags(std::int32_t bank, const std::uint8_t* flags, std::int32_t count);
    // Forgets the bank's flags. Any thread.
    static void ClearBank(std::int32_t bank);
    // Writes 1 for a looping cue, else 0; 0 (and nothing written) for a bank or cue outside the table or a
    // null out byte. Takes the sound device's lock. Any thread.
    static int GetCueLoopFlag(std::int32_t bank, std::int32_t cue, std::uint8_t* looping);
};
