/*
 * Fills, merges and reads a fixed block of up to eight skills. Entries are appended at skillCount,
 * and each append writes the id, both values and the mask bit together, so that the header's quick
 * mask test and the slot scan in GetValue describe the same skills. Nothing here removes an entry
 * or looks for duplicates.
 */
#include "game/unit/skill_set.h"

#include <algorithm>

#include "game/data/game_database.h"
#include "game/data/game_database_format.h"

void CSkillSet::Add(std::int32_t id, std::int32_t index) {
    if (skillCount >= kMaxSkills || id < 0) return;
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetSkillRow(id) : nullptr;
    // The index must lie inside one half, because the same index is added to kHalfBytes for the
    // second value. Without a row or with an index out of range the skill is still added, with
    // both values 0.
    const bool inRow =
        row != nullptr && index >= 0 && static_cast<std::uint32_t>(index) < SSkillRowLayout::kHalfBytes;
    AddWithValues(id, inRow ? row[index] : 0,
                  inRow ? row[SSkillRowLayout::kHalfBytes + static_cast<std::uint32_t>(index)] : 0);
}

void CSkillSet::AddWithValues(std::int32_t id, std::uint8_t valueA, std::uint8_t valueB) {
    if (skillCount >= kMaxSkills || id < 0) return;
    skillIds[skillCount] = static_cast<std::uint8_t>(id);
    skillValues[skillCount][0] = valueA;
    skillValues[skillCount][1] = valueB;
    ++skillCount;
    SetMaskBit(id);
}

void CSkillSet::SetMaskBit(std::int32_t id) {
    if (id < 32) {
        skillMasks[0] |= 1u << id;
    } else if (id < 64) {
        // Id 40, for example, sets bit 8 of word 1.
        skillMasks[1] |= 1u << (id - 32);
    } else if (id >= kKindSkillBase) {
        skillMasks[2] |= 1u << ((id - kKindSkillBase) % 32);
    }
}

void CSkillSet::MergeBasic(const CSkillSet& other) {
    Merge(other, false);
}

void CSkillSet::MergeExtended(const CSkillSet& other) {
    Merge(other, true);
}

void CSkillSet::Merge(const CSkillSet& other, bool extended) {
    // The other set's count is capped so that the loop stays inside its eight slots.
    const std::uint8_t count = std::min(other.skillCount, kMaxSkills);
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::int32_t id = other.skillIds[i];
        if ((id >= kKindSkillBase) != extended) continue;
        // A full set keeps what it holds: entries past the eighth (and their mask bits) are dropped.
        if (skillCount >= kMaxSkills) return;
        skillIds[skillCount] = other.skillIds[i];
        skillValues[skillCount][0] = other.skillValues[i][0];
        skillValues[skillCount][1] = other.skillValues[i][1];
        ++skillCount;
        SetMaskBit(id);
    }
}

// Scans all eight slots whatever skillCount says. The first match wins, so a duplicate appended
// later never changes the answer.
std::uint8_t CSkillSet::GetValue(std::int32_t id, int half) const {
    for (std::uint8_t i = 0; i < kMaxSkills; ++i)
        if (skillIds[i] == id) return skillValues[i][half];
    return 0;
}

void CSkillSet::CopyLevels(const CSkillSet& other) {
    skillLevel = other.skillLevel;
    for (int i = 0; i < 5; ++i) levelPairs[i][0] = levelPairs[i][1] = other.levelPairs[i][0];
}
