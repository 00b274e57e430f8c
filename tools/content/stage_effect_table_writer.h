// The stage's keyed effect and sound tables (game/stage/stage_effect_table_format.h).
#pragma once

#include <cstdint>
#include <vector>

namespace content {

struct SStageEffectEntry {
    std::int32_t key = 0;
    // -1: one of the stage's own effects.
    std::int32_t row = -1;
    std::int32_t parameter = 0;
};

struct SStageSoundEntry {
    std::int32_t key = 0;
    std::int32_t soundId = -1;
    // Non-zero: the key's sound loops.
    std::int32_t parameter = 0;
};

std::vector<std::uint8_t> WriteStageEffectTable(const std::vector<SStageEffectEntry>& entries);
std::vector<std::uint8_t> WriteStageSoundTable(const std::vector<SStageSoundEntry>& entries);

}  // namespace content
