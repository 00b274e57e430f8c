// Stage effect and sound tables and the area data's save record: the first byte selects the reader, the rest
// is its input. Every entry of a table is looked up by its own key; a save record is read back whole.
#include <algorithm>

#include "app/memory_pools.h"
#include "game/stage/stage_area_data.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_effect_table_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::int32_t g_checksum;

enum : std::uint8_t { kEffectTable = 0, kSoundTable = 1, kSaveRecord = 2, kReaderCount = 3 };

fuzz::Bytes Selected(std::uint8_t reader, const std::vector<std::uint8_t>& bytes) {
    fuzz::Bytes out = {reader};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<fuzz::Bytes> Seeds() {
    fuzz::EnterGameWorld();
    std::vector<fuzz::Bytes> seeds = {
        Selected(kEffectTable, content::WriteStageEffectTable({{0, -1, 0}, {1, 155, 7}, {2, -1, 3}})),
        Selected(kSoundTable, content::WriteStageSoundTable({{0, 0, 1}, {1, 1, 0}, {2, 128, 0}, {3, 200, 0}})),
    };
    CStageAreaData* area = CStageAreaData::Create(GetPool(1), 0);
    if (area != nullptr) {
        for (std::int32_t i = 0; i < 3; ++i) area->AddPositionedEffect(i, static_cast<float>(i), 2.0f, 3.0f, i);
        area->TakeWind(2, 3.0f);
        area->waterLevelTarget = 40;
        area->SetEffectSlot(3, 1, 2, 3, 6);
        area->countdowns[4] = {2.0f, 1.0f, 30.0f, 1};
        alignas(8) std::uint8_t image[SStageAreaSaveLayout::kBound] = {};
        const std::uint8_t* end = area->WriteSaveState(image);
        seeds.push_back(Selected(kSaveRecord, std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(image), end)));
        area->Release();
    }
    return seeds;
}

void Run(fuzz::Input input) {
    if (input.empty()) return;
    fuzz::EnterGameWorld();
    CStageAreaData* area = CStageAreaData::Create(GetPool(1), 0);
    if (area == nullptr) return;
    const std::uint8_t* data = input.data() + 1;
    const auto size = static_cast<std::uint32_t>(input.size() - 1);
    std::int32_t sum = 0;
    switch (input[0] % kReaderCount) {
        case kEffectTable: {
            CStageEffectTable& table = area->effectTable;
            table.Bind(data, size);
            for (std::uint32_t i = 0; i < table.count; ++i) {
                const std::int32_t entry = static_cast<std::int32_t>(i);
                sum += table.GetRow(entry) + table.GetOwnEffectIndex(entry);
                sum += table.GetEffectParam(entry);
            }
            table.Bind(nullptr, 0);
            break;
        }
        case kSoundTable:
            area->soundEntries = const_cast<std::uint8_t*>(data);
            area->soundCount = size / SStageSoundTableLayout::kBytes;
            for (std::int32_t key = -2; key < 260; ++key) sum += area->FindSound(key) + area->GetSoundParam(key);
            area->soundEntries = nullptr;
            area->soundCount = 0;
            break;
        default:
            // The record is read from a copy, so that its alignment is the one a save image gives it.
            if (size <= SStageAreaSaveLayout::kBound) {
                alignas(8) std::uint8_t copy[SStageAreaSaveLayout::kBound];
                std::copy(data, data + size, copy);
                if (area->ReadSaveState(copy, copy + size) != nullptr) {
                    for (const CStageAreaData::SPositionedSlot& slot : area->slots) sum += slot.key + slot.direction;
                    for (const CStageAreaData::SEffectSlot& slot : area->effectSlots) sum += slot.kind + slot.keys[2];
                    for (const CStageAreaData::SCountdownSlot& countdown : area->countdowns) sum += countdown.running;
                }
            }
            break;
    }
    area->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_effect_table, Seeds, Run)
