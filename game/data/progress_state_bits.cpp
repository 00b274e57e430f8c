#include "game/data/progress_state_bits.h"

#include <algorithm>
#include <iterator>

#include "game/seams/seam_log.h"

namespace {

std::uint32_t g_stateBits[kProgressStateBitWords] = {};

}  // namespace

void SetProgressBit(std::uint32_t n, int on) {
    RecordSeamCall("SetProgressBit");
    if (n / 32 >= kProgressStateBitWords) return;
    const std::uint32_t bit = 1u << (n % 32);
    if (on != 0) {
        g_stateBits[n / 32] |= bit;
    } else {
        g_stateBits[n / 32] &= ~bit;
    }
}

int GetProgressBit(std::uint32_t n) {
    if (n / 32 >= kProgressStateBitWords) return 0;
    return (g_stateBits[n / 32] >> (n % 32)) & 1u;
}

void ClearProgressBits() {
    std::fill(std::begin(g_stateBits), std::end(g_stateBits), 0u);
}
