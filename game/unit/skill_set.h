// The ability block of a unit: up to eight skills with their two values, and mask bits for fast tests.
#pragma once

#include <cstdint>

struct CSkillSet {
    static constexpr std::uint8_t kMaxSkills = 8;
    static constexpr std::int32_t kKindSkillBase = 100;

    // Appends skill `id` with its two value bytes (byte `index` of each half of its skill-table row); nothing
    // once eight are held. Ids 0..63 and 100 and above also set their bit in the masks.
    void Add(std::int32_t id, std::int32_t index);
    // The same with the two values given.
    void AddWithValues(std::int32_t id, std::uint8_t valueA, std::uint8_t valueB);
    // Append the other set's entries with ids below 100 (basic) or of 100 and more (extended), with their
    // mask bits; once eight are held the rest are dropped, first come kept.
    void MergeBasic(const CSkillSet& other);
    void MergeExtended(const CSkillSet& other);
    // Takes the other set's skill level, and the first byte of each of its level pairs as both bytes of the
    // pair.
    void CopyLevels(const CSkillSet& other);
    // Whether the mask bit of `id` is set (ids 64 to 99 have none). Inline: the damage and the resolution of
    // every hit ask for it dozens of times.
    bool Holds(std::int32_t id) const {
        if (id < 0) return false;
        if (id < 32) return (skillMasks[0] & (1u << id)) != 0;
        if (id < 64) return (skillMasks[1] & (1u << (id - 32))) != 0;
        if (id >= kKindSkillBase && id < kKindSkillBase + 32)
            return (skillMasks[2] & (1u << (id - kKindSkillBase))) != 0;
        return false;
    }
    // Value A or B of the first entry with `id`, else 0.
    std::uint8_t GetValueA(std::int32_t id) const { return GetValue(id, 0); }
    std::uint8_t GetValueB(std::int32_t id) const { return GetValue(id, 1); }
    // Ability `id`: value A of the skill as a fraction (its percentage x 0.01) while the set holds it, else
    // 0.
    float GetAbility(std::int32_t id) const {
        return Holds(id) ? static_cast<float>(GetValueA(id)) * 0.01f : 0.0f;
    }

    std::uint32_t skillMasks[3];
    std::uint8_t skillCount;  // at most 8
    std::uint8_t skillLevel;  // bit k while level pair k holds an officer pair entry
    std::uint8_t skillIds[8];
    std::uint8_t skillValues[8][2];
    std::uint8_t levelPairs[5][2];
    std::uint8_t spare[16];

private:
    std::uint8_t GetValue(std::int32_t id, int half) const;
    void SetMaskBit(std::int32_t id);
    void Merge(const CSkillSet& other, bool extended);
};
static_assert(sizeof(CSkillSet) == 64);
