/*
 * Works out which effects a battle needs by gathering them from several sources into one load
 * mask. Definition sets name rows of the effect table, and those rows are turned into mask
 * entries; model parts, the game database and two effect tables add their own. The request itself
 * is only read while the mask is built, so it can be used again.
 */
#include "game/camera/effect_load_request.h"

#include <cstring>
#include <initializer_list>

#include "game/camera/effect_table.h"
#include "game/camera/package_effect_sets.h"
#include "game/camera/unit_effect_definition.h"
#include "game/data/character_action_loader.h"
#include "game/data/game_database.h"
#include "game/data/resource_pools.h"
#include "spine/game_system_manager.h"

std::int32_t RequestUnitEffectResources(const SUnitEffectDefinitionSet& set, const CEffectTable& table,
                                        CEffectLoadMask* mask) {
    if (set.IsEmpty()) return 0;
    for (std::int32_t i = 0; i < set.count; ++i) {
        for (const std::uint16_t row : {set.rows[i].effectRow, set.rows[i].endEffectRow}) {
            // kNone marks an absent effect or end effect and must not reach the table as a row
            // number.
            if (row != UnitEffectDefinition::kNone) SelectRowEffects(table.GetRow(row), mask);
        }
    }
    return set.count;
}

void CEffectLoadRequest::Clear() {
    std::memset(modelPartFlags, 0, sizeof(modelPartFlags));
    std::memset(characterFlags, 0, sizeof(characterFlags));
    requested.Clear();
}

void CEffectLoadRequest::BuildEffectMask(CEffectLoadMask* mask, const SSources& sources) const {
    if (mask == nullptr || sources.table == nullptr) return;
    mask->Merge(requested);
    CUnitEffectDefinitionTable* definitions = sources.definitions;
    // Entry 0 holds the common set, so the sets looked up by character id are shifted by one: id 0
    // uses entry 1.
    if (definitions != nullptr && definitions->GetCount() > 0)
        RequestUnitEffectResources(*definitions->GetEntry(0), *sources.table, mask);
    const CGameSystemManager* system = GetGameSystemManager();
    for (std::int32_t id = 0; id < kCharacters; ++id) {
        if (characterFlags[id] == 0) continue;
        if (system != nullptr && system->FindContentPackage(id) >= 0) {
            const SUnitEffectDefinitionSet* set = sources.packages != nullptr ? sources.packages->Find(id) : nullptr;
            if (set != nullptr) RequestUnitEffectResources(*set, *sources.table, mask);
            // A character with a content package never falls back to the unit definitions, even
            // when no package set was found.
            continue;
        }
        SUnitEffectDefinitionSet* set = definitions != nullptr ? definitions->GetEntry(id + 1) : nullptr;
        if (set == nullptr) continue;
        // Has to be read before the load fills the set. It tells a set borrowed for this pass from
        // one that was already there and must stay.
        const bool wasEmpty = set->IsEmpty();
        LoadUnitEffectDefinitions(definitions, id);
        RequestUnitEffectResources(*set, *sources.table, mask);
        if (wasEmpty) ReleaseUnitEffectDefinitions(definitions, id);
    }
    const CCharacterResourcePool* pool = CCharacterResourcePool::Get();
    // Without action sources the whole walk is skipped, flagged parts included.
    for (std::int32_t part = 0; part < kModelParts && sources.characterActions != nullptr; ++part) {
        if (modelPartFlags[part] == 0 || (pool != nullptr && pool->IsSlotLoaded(part) != 0)) continue;
        LoadCharacterEffects(part, mask, *sources.characterActions);
    }
    if (const CGameDatabase* database = GetGameDatabase()) database->FlagRecordEffects(mask);
    SelectTableEffects(sources.table, mask);
    SelectTableEffects(sources.secondTable, mask);
}
