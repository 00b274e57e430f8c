/*
 * Resets a session parameter record by copying a constant table, one entry per word, over the
 * whole record.
 */
#include "app/game_session_param.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::uint32_t kDefaults[CGameSessionParam::kWordCount] = {
    255, 499, 32, 256, 256, 256, 255, 255, 255, 64, 499, 255, 255, 255, 255, 255, 255, 255, 255, 0};

}  // namespace

void CGameSessionParam::Reset() {
    std::copy(std::begin(kDefaults), std::end(kDefaults), words);
}
