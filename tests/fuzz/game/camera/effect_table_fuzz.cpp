// The effect tables: the rows are prepared in place from a copy of the input, then every row is read and the
// table's effects are selected into a mask.
#include <cstdint>
#include <vector>

#include "game/camera/effect_set.h"
#include "game/camera/effect_table.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/effect_table_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::int32_t g_checksum;

std::vector<fuzz::Bytes> Seeds() {
    content::EffectTableRow turned;
    turned.column = 1;
    turned.alternateColumn = 300;
    turned.flags = SEffectTableRow::kFlagAlternate;
    turned.rotation[1] = 45.0f;
    turned.paramGate = 0.0f;
    content::EffectTableRow plain;
    plain.column = 0;
    return {content::WriteEffectTable({plain, turned}), content::WriteEffectTable({})};
}

void Run(fuzz::Input input) {
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    CEffectTable table;
    table.data = copy.data();
    table.dataSize = static_cast<std::uint32_t>(copy.size());
    std::int32_t sum = 0;
    if (table.PrepareRows() != 0) {
        for (std::uint32_t i = 0; i <= table.GetCount(); ++i) {
            if (const SEffectTableRow* row = table.GetRow(i))
                sum += row->column + row->alternateColumn + row->loadFlags;
        }
        std::uint8_t bytes[256] = {};
        CEffectLoadMask mask{bytes, nullptr, sizeof(bytes), 0};
        SelectTableEffects(&table, &mask);
        for (std::uint8_t b : bytes) sum += b;
        sum += mask.loadEverything;
    }
    // The bytes are the harness's own: nothing goes back to an allocator.
    table.data = nullptr;
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(effect_table, Seeds, Run)
