// The switch sources: the input is main data section 3; the table is rebuilt twice and every key operated.
#include "app/memory_pools.h"
#include "game/stage/stage_switch_table.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_records_writer.h"

namespace {

volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    return {content::WriteStageSwitchSources({{5, 1, 0, 0, 10, 20, 0}, {6, 2, 1, 0, 11, 21, 270}}),
            content::WriteStageSwitchSources({{7, 0, 2, 1, 0, 0, 0}})};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    CStageSwitchTable* table =
        CStageSwitchTable::Create(GetPool(1), input.data(), static_cast<std::uint32_t>(input.size()));
    if (table == nullptr) return;
    table->Rebuild();
    table->Rebuild();
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < table->count; ++i) sum += table->Operate(table->entries[i].key);
    table->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_switch_sources, Seeds, Run)
