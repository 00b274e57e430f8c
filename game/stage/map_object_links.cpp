#include "game/stage/map_object_links.h"

#include "math/byte_reader.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/usable_map_object.h"

namespace {

using K = SStageKeyedListLayout;
constexpr std::uint32_t kTargetGroup = 26;  // u16, beside the source group at kList7Key

// Only these kinds take links of the general types.
bool TakesGeneralLinks(std::int32_t type) {
    switch (type) {
        case 2: case 8: case 16: case 20: case 43: case 46: return true;
        default: return false;
    }
}

void Attach(CMapObject* source, CMapObject* target) {
    // The link list is the usable objects' interaction points; other kinds keep no links.
    CUsableMapObject* usable = CUsableMapObject::FromObject(source);
    if (usable == nullptr) return;
    // Every stage reset starts the objects again: a link made by an earlier one is not made twice.
    for (std::uint32_t i = 0; i < usable->pointCount; ++i)
        if (usable->pointTargets[i] == target) return;
    usable->AddInteractionPoint(target);
}

}  // namespace

std::int32_t GetLinkMotion(const std::uint8_t* record) {
    if (record == nullptr) return 36;
    switch (record[K::kList7Kind]) {
        case kLinkTypeGate: return 35;
        case kLinkTypeAttach: return 14;
        default: return 34;
    }
}

void LinkMapObjects(CMapObjectTable* table, const CStageObjectLists* lists) {
    if (table == nullptr || lists == nullptr || lists->list7.entries == nullptr) return;
    CMapObject* sources[CMapObjectTable::kMaxGroupObjects];
    CMapObject* targets[CMapObjectTable::kMaxGroupObjects];
    for (std::uint32_t r = 0; r < lists->list7.count; ++r) {
        const std::uint8_t* record = lists->list7.entries + std::size_t{r} * K::kList7Bytes;
        const std::uint8_t type = record[K::kList7Kind];
        const std::uint32_t sourceCount = table->CollectById(zuno::LoadU16(record + K::kList7Key), sources);
        if (sourceCount == 0) continue;
        const std::uint32_t targetCount = table->CollectById(zuno::LoadU16(record + kTargetGroup), targets);
        for (std::uint32_t i = 0; i < sourceCount; ++i) {
            CMapObject* source = sources[i];
            CMapObject* target = i < targetCount ? targets[i] : nullptr;
            if (type == kLinkTypeAttach) {
                Attach(source, target);
            } else if (type == kLinkTypeSource) {
                CUsableMapObject* driven = CUsableMapObject::FromObject(target);
                if (driven != nullptr) driven->linkedSource = source;
            } else if (TakesGeneralLinks(source->type)) {
                Attach(source, target);
            }
        }
    }
}
