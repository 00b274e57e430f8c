// The battle parameter table over any file image: every index from before the first parameter to past the
// last is asked for, and each address it answers must lie inside the image.
#include <cstdlib>
#include <cstring>

#include "game/battle/battle_param_table.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/battle_param_table_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteBattleParamTable({{1, 0.5f}, {12, 100.0f}, {67, 20.0f}}), fuzz::Bytes(15)};
}

void Run(fuzz::Input input) {
    CBattleParamTable table;
    fuzz::Bytes image(input.begin(), input.end());
    if (image.size() >= SBattleParamTableLayout::kHeaderBytes) {
        table.data = image.data();
        table.size = static_cast<std::uint32_t>(image.size());
        table.loaded = 1;
    }
    const auto last = static_cast<std::int32_t>(image.size() / SBattleParamTableLayout::kValueBytes);
    for (std::int32_t i = -1; i <= last + 1; ++i) {
        const float* value = table.GetFloat(i);
        if (value == nullptr) continue;
        const auto* at = reinterpret_cast<const std::uint8_t*>(value);
        if (at < image.data() || at + sizeof(float) > image.data() + image.size()) std::abort();
        float copy = 0.0f;
        std::memcpy(&copy, at, sizeof(copy));
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(battle_param_table, Seeds, Run)
