/*
 * Maps a bit number to one word of the progress record's story array; setting, reading and probing
 * share that lookup, and a null from it turns a set into a no-op and the other two into 0.
 */
#include "game/data/progress_state_bits.h"

#include <iterator>

#include "game/data/progress_record.h"

namespace {

std::uint32_t* StateWord(std::uint32_t n) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || n / 32 >= std::size(record->battle.setup.storyWords)) return nullptr;
    return &record->battle.setup.storyWords[n / 32];
}

}  // namespace

void SetProgressBit(std::uint32_t n, int on) {
    std::uint32_t* word = StateWord(n);
    if (word == nullptr) return;
    // Bit 37 is bit 5 of word 1, mask 0x20.
    const std::uint32_t bit = 1u << (n % 32);
    if (on != 0) {
        *word |= bit;
    } else {
        *word &= ~bit;
    }
}

int GetProgressBit(std::uint32_t n) {
    const std::uint32_t* word = StateWord(n);
    return word != nullptr ? static_cast<int>((*word >> (n % 32)) & 1u) : 0;
}

int HasProgressBit(std::uint32_t n) {
    return StateWord(n) != nullptr ? 1 : 0;
}
