// The roster's officer effects: 16 slots filled from the effect parameter table, ticked once per frame.
#include "game/roster/officer_effect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/application.h"
#include "game/data/param_database.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"

namespace {

using Row = SOfficerEffectRowLayout;

// Overrides this close to zero leave the row's value.
constexpr float kNoOverride = 0.0000119f;
// The spread a custom effect takes by its size class.
constexpr std::int32_t kCustomSpread[COfficerEffect::kSizeClasses] = {1, 3, 5, 8};
constexpr float kTenthsPerSecond = 10.0f;
constexpr float kRatioScale = 10000.0f;
constexpr std::uint32_t kVolleyTimers = 4;

// The row's 19 columns; null beyond the table or without a database.
const std::uint16_t* EffectRow(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || row >= std::size(database->file12848Table1)) return nullptr;
    return database->file12848Table1[row];
}

COfficer* ExistingOfficer(const CBattleRoster& roster, std::int32_t index) {
    if (index < 0 || index >= roster.officerTable.count) return nullptr;
    return static_cast<COfficer*>(roster.officerTable.items[index]);
}

void WearDownArea(CBattleArea& area, const COfficerEffect& effect) {
    if (area.owner == COfficerEffect::kNoTeam || area.owner == effect.team) return;
    if ((area.flags & CBattleArea::kProtected) != 0 || area.defence <= 1) return;
    const auto reduction =
        static_cast<std::int64_t>(static_cast<std::int64_t>(effect.areaWear) * area.maxDefence / kRatioScale);
    area.defence = static_cast<std::uint16_t>(std::max<std::int64_t>(1, area.defence - reduction));
}

}  // namespace

void COfficerEffect::Clear() {
    *this = {};
    officer = kNoOfficer;
    team = kNoTeam;
    targetKind = kNoTarget;
    targetX = -1;
    targetZ = -1;
    sizeClass = kSizeClasses;
    spread = -1;
}

COfficerEffect* CBattleRoster::AddOfficerEffect(std::int32_t custom, std::uint32_t officer,
                                                std::int32_t targetKind, std::int32_t sizeClass,
                                                std::uint32_t row, float endValue, std::int32_t spreadOverride,
                                                float volleyIntervalOverride, float volleyJitterOverride,
                                                std::uint32_t volleySizeOverride, std::uint8_t fourVolleys) {
    const std::uint16_t* values = EffectRow(row);
    const COfficer* caster = ExistingOfficer(*this, static_cast<std::int32_t>(officer));
    if (values == nullptr || caster == nullptr) return nullptr;
    const auto free = std::find_if(std::begin(officerEffects), std::end(officerEffects),
                                   [](const COfficerEffect& slot) { return slot.IsFree(); });
    if (free == std::end(officerEffects)) return nullptr;

    COfficerEffect& slot = *free;
    slot.interval = values[Row::kInterval] / kTenthsPerSecond;
    slot.damage = values[Row::kDamage];
    slot.areaWear = values[Row::kAreaWear];
    slot.spread = values[Row::kSpread];
    slot.volleyInterval = values[Row::kVolleyInterval] / kTenthsPerSecond;
    slot.volleyJitter = values[Row::kVolleyJitter] / kTenthsPerSecond;
    slot.volleySize = static_cast<std::uint8_t>(values[Row::kVolleySize] & 0xFF);
    slot.attackParameter = values[Row::kAttackParameter];
    slot.fourVolleys = static_cast<std::uint8_t>(values[Row::kFourVolleys] & 0xFF);
    slot.active = 1;
    slot.custom = custom != 0 ? 1 : 0;
    slot.officer = static_cast<std::int32_t>(officer);
    slot.targetKind = targetKind;
    slot.team = caster->team;
    slot.row = static_cast<std::uint16_t>(row);
    slot.sizeClass = sizeClass;
    slot.endValue = endValue;
    slot.strikeTimer = -1.0f;
    std::fill(std::begin(slot.volleyTimers), std::end(slot.volleyTimers), 0.0f);
    if (slot.custom != 0) {
        if (sizeClass >= 0 && sizeClass < COfficerEffect::kSizeClasses) slot.spread = kCustomSpread[sizeClass];
        if (spreadOverride != 0) slot.spread = spreadOverride;
        if (std::fabs(volleyIntervalOverride) > kNoOverride) slot.volleyInterval = volleyIntervalOverride;
        if (std::fabs(volleyJitterOverride) > kNoOverride) slot.volleyJitter = volleyJitterOverride;
        if ((volleySizeOverride & 0xFF) != 0) slot.volleySize = static_cast<std::uint8_t>(volleySizeOverride);
        slot.fourVolleys = fourVolleys;
    }
    return &slot;
}

COfficerEffect* CBattleRoster::AddFieldWideOfficerEffect(std::int32_t custom, std::uint32_t officer,
                                                         std::uint32_t row, float endValue,
                                                         std::int32_t spreadOverride, float volleyIntervalOverride,
                                                         float volleyJitterOverride,
                                                         std::uint32_t volleySizeOverride,
                                                         std::uint8_t fourVolleys) {
    return AddOfficerEffect(custom, officer, COfficerEffect::kTargetField, COfficerEffect::kSizeClasses, row,
                            endValue, spreadOverride, volleyIntervalOverride, volleyJitterOverride,
                            volleySizeOverride, fourVolleys);
}

void CBattleRoster::UpdateOfficerEffects(float dt) {
    for (COfficerEffect& slot : officerEffects) {
        if (slot.IsFree()) continue;
        slot.strikeTimer -= dt;
        if (slot.strikeTimer < 0.0f) {
            if (ExistingOfficer(*this, slot.officer) != nullptr) {
                if (slot.targetKind == COfficerEffect::kTargetAreas) {
                    for (std::int32_t i = 0; i < areaTable.count; ++i) {
                        auto* area = static_cast<CBattleArea*>(areaTable.items[i]);
                        if ((area->flags & CBattleArea::kEffectTarget) == 0 ||
                            (area->flags & CBattleArea::kReleased) != 0)
                            continue;
                        RecordSeamCall("CBattleRoster::DamageSquadsInZone");
                        WearDownArea(*area, slot);
                    }
                } else {
                    RecordSeamCall("CBattleRoster::DamageSquadsInZone");
                }
            }
            slot.strikeTimer = slot.interval;
            RecordSeamCall("CBattleRoster::RefreshOfficerEffectIcons");
        }
        const std::uint32_t timers = slot.fourVolleys != 0 ? kVolleyTimers : 1;
        for (std::uint32_t i = 0; i < timers; ++i) {
            float& timer = slot.volleyTimers[i];
            timer -= dt;
            if (timer >= 0.0f) continue;
            if (ExistingOfficer(*this, slot.officer) != nullptr) RecordSeamCall("CBattleRoster::LaunchOfficerVolley");
            const auto jitter = static_cast<std::int32_t>(slot.volleyJitter * 100.0f);
            timer = slot.volleyInterval + static_cast<float>(RandomBelow(jitter)) * 0.01f;
        }
        if (slot.endValue < 0.0f) {
            slot.Clear();
            RecordSeamCall("CBattleRoster::RefreshOfficerEffectIcons");
        }
    }
}

int CBattleRoster::RemoveOfficerEffects(std::uint32_t officer) {
    int removed = 0;
    for (COfficerEffect& slot : officerEffects) {
        if (slot.IsFree() || slot.officer != static_cast<std::int32_t>(officer)) continue;
        slot.Clear();
        removed = 1;
    }
    if (removed != 0) RecordSeamCall("CBattleRoster::RefreshOfficerEffectIcons");
    return removed;
}
