// Stage parameter tables: the input is the file; every record of every section it cuts is read whole.
#include "app/memory_pools.h"
#include "game/stage/stage_param_table.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_param_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::uint32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    return {content::SampleStageParamTable()};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    CStageParamTable* table =
        CStageParamTable::Create(GetPool(1), input.data(), static_cast<std::uint32_t>(input.size()), false);
    if (table == nullptr) return;
    std::uint32_t sum = 0;
    for (std::uint32_t section = 0; section < kStageParamSectionCount; ++section) {
        for (std::uint32_t i = 0; i < table->GetSection(section).count; ++i) {
            const std::uint8_t* record = table->GetRecord(section, i);
            for (std::uint32_t b = 0; b < kStageParamRecordBytes[section]; ++b) sum += record[b];
        }
    }
    if (table->GetStageRow(40) != nullptr) sum += table->GetStageRow(40)[0];
    table->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_params, Seeds, Run)
