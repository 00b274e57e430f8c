// The switch table's part of the stage save: the input is loaded into a table of the sample sources and, when
// accepted, saved again.
#include <cstring>
#include <vector>

#include "app/memory_pools.h"
#include "game/stage/stage_switch_table.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_records_writer.h"

namespace {

// Receives the saved length, or 0 when the input was rejected; volatile keeps the result from
// being optimised away.
volatile std::uint32_t g_checksum;

// Built on the first call and kept for the life of the process, so the pointer given to Create
// stays valid however long a table lives.
const std::vector<std::uint8_t>& SampleSources() {
    static const std::vector<std::uint8_t> sources =
        content::WriteStageSwitchSources({{5, 1, 0, 0, 10, 20, 0}, {6, 2, 1, 0, 11, 21, 270}});
    return sources;
}

// Seeds and Run both get their table here, so a seed is loaded into a table built from the same
// sources that saved it. The caller releases the result, which may be null.
CStageSwitchTable* SampleTable() {
    const std::vector<std::uint8_t>& sources = SampleSources();
    CStageSwitchTable* table =
        CStageSwitchTable::Create(GetPool(1), sources.data(), static_cast<std::uint32_t>(sources.size()));
    if (table != nullptr) table->Rebuild();
    return table;
}

std::vector<fuzz::Bytes> Seeds() {
    fuzz::EnterGameWorld();
    CStageSwitchTable* table = SampleTable();
    // Both sample switches, keys 5 and 6, are operated before saving, so the seed comes from a
    // table that has been used.
    table->Operate(5);
    table->Operate(6);
    alignas(4) std::uint8_t buffer[64] = {};
    const std::uint8_t* end = table->Save(buffer);
    table->Release();
    // Save returns the end of what it wrote, so the seed holds just those bytes and not the whole
    // 64-byte buffer.
    return {fuzz::Bytes(static_cast<const std::uint8_t*>(buffer), end)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    CStageSwitchTable* table = SampleTable();
    if (table == nullptr) return;
    // Copied to a 4-byte boundary, as the stage save lies.
    std::vector<std::uint32_t> words(input.size() / 4 + 1);
    // The word count is rounded up past the input: 10 bytes get 3 words, and an empty input still
    // gets one. The copy therefore fits.
    std::memcpy(words.data(), input.data(), input.size());
    const auto* in = reinterpret_cast<const std::uint8_t*>(words.data());
    std::uint32_t sum = 0;
    // The end passed is that of the real input, not of the padded words, so Load is not offered
    // the padding. A null result means rejection, and nothing is saved.
    if (table->Load(in, in + input.size()) != nullptr) {
        std::vector<std::uint8_t> out(table->GetSaveBound() + 4);
        sum = static_cast<std::uint32_t>(table->Save(out.data()) - out.data());
    }
    table->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_switch_save, Seeds, Run)
