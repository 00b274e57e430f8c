// The AI attack table: the file read and its attacks looked up by index, inside and past the table.
#include "tests/fuzz/game/roster/ai_reaction_harness.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteAiAttackTable({{30, 0x00010002, 0x2}, {60, 0x8, 0x10}}),
            content::WriteAiAttackTable({{30, 0x1, 0}}, 5)};
}

void Run(fuzz::Input input) {
    const auto tables = roster_fuzz::MakeTables();
    std::uint32_t sum = static_cast<std::uint32_t>(tables->LinkAttackTable(input));
    for (std::int32_t index : {-1, 0, 1, 2, 1000}) {
        if (const SAiAttackEntry* attack = tables->GetAttackEntry(index))
            sum += attack->frames + attack->buttons;
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ai_attacks, Seeds, Run)
