// One character's progress: experience and level, base values, growth points in five tracks, slot
// counters, skill slots and unlock flags. 47 of them sit in the progress record and are saved byte for
// byte, so the layout below is part of the save format (little-endian, no pointers).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class CBattleProgress;

class CCharacterProgress {
public:
    static constexpr std::uint32_t kCount = 47;
    static constexpr std::uint32_t kSize = 496;
    static constexpr std::uint32_t kCapLevel = 49;
    static constexpr std::uint32_t kLiftedCapLevel = 99;
    static constexpr std::uint32_t kTrackCount = 5;
    static constexpr std::uint32_t kSlotsPerTier = 3;
    static constexpr std::uint32_t kSlotCounterCount = 12;
    static constexpr std::uint32_t kSkillSlotCount = 32;
    static constexpr std::uint8_t kEmptySkill = 255;
    // Skill ids at or above this are not skills.
    static constexpr std::uint8_t kSkillIdLimit = 100;
    static constexpr std::uint32_t kCostumeSlotCount = 16;
    static constexpr std::uint8_t kNoPackage = 255;
    // Item rows, also the length of a battle's item count arrays.
    static constexpr std::uint32_t kItemCount = 301;

    // Clears the cap, play-mode, unlock and costume flags (bytes 120..142 and 159..160).
    void Construct();
    // A new game's character: zeroed, the entry row stored, level 0 with its base values, growth
    // recalculated with rewards granted, costume slot 0 obtained and granted, no costume packages.
    void Init(std::uint32_t entryRow);
    // The 496 bytes at the cursor, which moves past them.
    void Write(std::uint8_t** cursor) const;
    void Read(const std::uint8_t** cursor);
    // All 496 bytes of the source.
    void CopyFrom(const CCharacterProgress& source);
    // The record takes a battle's copy of it, all but its own first 32 bytes; its costume slot stays a
    // slot (at most 15).
    void TakeBattleCopy(const CCharacterProgress& battleCopy);

    // Adds experience up to the cap level's threshold and raises the level while thresholds are met;
    // 1 when the level rose.
    int AddExperience(std::uint32_t amount);
    // Base values, level skill bits and level of a level (at most 99); level 49 obtains flag 160.
    void SetLevel(std::uint32_t level);
    // Back to level 0 with no experience, then the experience of the level.
    void ResetLevel(std::uint32_t level);
    // The three base values of a level for a character row, by this record's cap.
    void ComputeLevelBaseValues(std::uint32_t character, std::uint32_t level, std::uint16_t values[3]) const;
    // Each stores the smaller of the value and its ceiling.
    void SetBaseValue0(std::uint32_t value);
    void SetBaseValue1(std::uint32_t value);
    void SetBaseValue2(std::uint32_t value);

    // Adds growth points to a slot of a tier; the points that did not fit are returned (all of them for
    // a tier or slot outside the track).
    std::uint32_t AddTrack0Points(std::uint32_t tier, std::uint32_t slot, std::uint32_t points);
    std::uint32_t AddTrack1Points(std::uint32_t tier, std::uint32_t slot, std::uint32_t points);
    std::uint32_t AddTrack2Points(std::uint32_t tier, std::uint32_t slot, std::uint32_t points);
    std::uint32_t AddTrack3Points(std::uint32_t tier, std::uint32_t slot, std::uint32_t points);
    std::uint32_t AddTrack4Points(std::uint32_t tier, std::uint32_t slot, std::uint32_t points);
    std::uint32_t AddSlotPoints(std::uint32_t slot, std::uint32_t points);
    std::uint32_t AddExtraPoints(std::uint32_t points);
    // The first tier with a defined slot below its maximum; 5 when complete (3 for track 3).
    std::uint32_t GetTrack0Tier() const;
    std::uint32_t GetTrack1Tier() const;
    std::uint32_t GetTrack2Tier() const;
    std::uint32_t GetTrack3Tier() const;
    std::uint32_t GetTrack4Tier() const;
    // The growth slots as the character's tables define them: a slot's item group (kNoGroup: none), its
    // maximum (at most 255) and the points it holds. Tracks 0 to 4 by tier and slot; the twelve limit slots
    // and, as kExtraSlot, the extra counter. A place outside the tables: kNoGroup, 0 and 0.
    static constexpr std::uint32_t kNoGroup = 0xFFFF;
    static constexpr std::uint32_t kExtraSlot = 12;
    static std::uint32_t GetTrackTierCount(std::uint32_t track);
    std::uint32_t GetTrackSlotGroup(std::uint32_t track, std::uint32_t tier, std::uint32_t slot) const;
    std::uint32_t GetTrackSlotMaximum(std::uint32_t track, std::uint32_t tier, std::uint32_t slot) const;
    std::uint32_t GetTrackSlotPoints(std::uint32_t track, std::uint32_t tier, std::uint32_t slot) const;
    std::uint32_t GetLimitSlotGroup(std::uint32_t slot) const;
    std::uint32_t GetLimitSlotMaximum(std::uint32_t slot) const;
    std::uint32_t GetLimitSlotPoints(std::uint32_t slot) const;
    int AreAllSlotsMaxed() const;
    int IsExtraMaxed() const;
    // The character's n-th row of the growth reward table (its special entries): the row's item group and its
    // flag byte in this record; null when the character has fewer rows or the row names no byte of the record.
    std::uint8_t* GetGrowthRewardFlag(std::uint32_t n, std::uint32_t* group);
    const std::uint8_t* GetGrowthRewardFlag(std::uint32_t n, std::uint32_t* group) const;
    // Derived values, unlock flags and the lifted cap from the growth state; granted marks what it
    // obtains as given by the game.
    void Recalculate(int granted);
    // Growth stats from tracks 0, 1 and 2: at most 4,000, 400 and 400.
    std::uint32_t ComputeStat0() const;
    std::uint32_t ComputeStat1() const;
    std::uint32_t ComputeStat2() const;

    // Growth from the items of a won battle: obtained items fill the slots of the current tiers and the
    // counters, growth materials are spent into them (what did not fit stays counted).
    void DistributeItemPoints(CBattleProgress& battle);
    // The growth rewards of this character that the battle's items earn; an earned material's count
    // becomes 0.
    void GrantGrowthRewards(CBattleProgress& battle, int granted);
    // 1 when the held items of the collection area would feed a slot or earn a growth reward.
    int CanSpendHeldItems() const;
    // The same growth from the held items, then the linked character follows; 1 when a held count changed.
    int SpendHeldItems();
    // The linked character takes the source's experience, skills, growth points and counters; nothing
    // without a source.
    void SyncLinked(const CCharacterProgress* source);

    // The number of the highest set level skill bit (1..32); 0 when none.
    std::uint32_t GetSkillRank() const;
    // Whether a skill usage row (12859/2) may be used by this character: its owner, rank, unlock and
    // costume requirements. character 255 and a negative costume slot mean the record's own; unitValue is
    // the costume value of the unit that uses it (255 when none).
    int IsSkillUsable(const std::uint8_t* skillRow, std::uint32_t unitValue, std::uint32_t character,
                      std::int32_t costume) const;
    // The value byte of the variant row of a costume slot of the record's entry; 255 when it has none.
    std::uint32_t GetCostumeValue(std::uint32_t slot) const;
    // Skill ids to the front in their order, the rest empty.
    void CompactSkillSlots();
    // 0 when the skill is placed already; else 1 when it fits the capacity with the slot's skill replaced.
    int CanPlaceSkill(std::uint32_t slot, std::uint32_t skill) const;
    std::uint32_t CountSkills() const;
    // Skill capacity less the costs of the placed skills; negative when over.
    std::int32_t GetFreeSkillCapacity() const;

    // Experience beyond the current level's threshold; 0 at the cap.
    std::uint32_t GetLevelProgress() const;
    // The price of raising the level to the target, the part of the current level already earned off;
    // levels just below the highest of all characters (GetHighestLevel) cost the second price.
    std::uint32_t ComputeLevelPrice(std::uint32_t target, std::uint32_t highestLevel) const;
    // The highest level among the characters, at most 49.
    static std::uint32_t GetHighestLevel(const CCharacterProgress (&characters)[kCount]);

    // The character index of the record's entry row; kCount when it has none.
    std::uint32_t GetCharacter() const;
    // Level cap 99 instead of 49.
    bool IsCapLifted() const { return (capFlag & 3) != 0; }

    std::uint8_t costumeSlot;         // 0..15
    std::uint8_t pendingCostumeSlot;  // taken as costumeSlot at the progress record's pending costume copy
    std::uint8_t entryRow;  // an EntryRow; its character is this record's
    std::uint8_t unused3[45];
    std::uint32_t enemiesDefeated;  // lifetime, at most 100,000
    std::uint16_t battlesWon;       // at most 10,000
    std::uint8_t unused54[4];
    std::uint16_t battleCounter58;
    std::uint8_t unused60[36];
    std::uint32_t experience;
    std::uint16_t baseValues[3];
    std::uint8_t derivedValueA;
    std::uint8_t level;          // 0..49, 0..99 with the cap lifted
    std::uint8_t skillCapacity;  // derived value B
    std::uint8_t unused109[3];
    std::uint32_t levelSkillBits;
    std::uint8_t unused116[4];
    // Content flag bytes from here to levelFlag (bit 0 obtained, 1 provided by a package, 2 new, 3 granted).
    std::uint8_t capFlag;       // available: level cap lifted
    std::uint8_t modeFlags[3];  // available in play modes 0, 1 and 2
    std::uint8_t unlockFlags[2];
    std::uint8_t rewardFlag126;
    std::uint8_t costumeFlags[kCostumeSlotCount];
    std::uint8_t costumePackages[kCostumeSlotCount];  // package number of each slot, 255 = none
    std::uint8_t rewardFlag159;
    std::uint8_t levelFlag;  // obtained at level 49
    std::uint8_t unused161[63];
    std::uint8_t skillSlots[kSkillSlotCount];  // skill ids, 255 = empty
    std::uint8_t unused256[80];
    std::uint8_t track0[5][kSlotsPerTier];
    std::uint8_t track1[5][kSlotsPerTier];
    std::uint8_t track2[5][kSlotsPerTier];
    std::uint8_t track3[3][kSlotsPerTier];
    std::uint8_t track4[5][kSlotsPerTier];
    std::uint8_t slotCounters[kSlotCounterCount];
    std::uint8_t extraCounter;
    std::uint8_t unused418[78];

private:
    // Feeds the current tiers, the slot counters and the extra counter; 1 when a material count changed.
    int DistributeItems(const std::uint8_t (&obtained)[kItemCount], std::uint8_t (&materials)[kItemCount]);
    std::uint32_t AddTrackPoints(std::uint32_t track, std::uint32_t tier, std::uint32_t slot,
                                 std::uint32_t points);
    std::uint32_t GetTrackTier(std::uint32_t track) const;
    std::uint32_t ComputeStat(std::uint32_t track, std::uint32_t cap) const;
    void SetBaseValue(std::uint32_t index, std::uint32_t value);
    std::uint32_t GetBaseValueCeiling(std::uint32_t index) const;
};

static_assert(std::endian::native == std::endian::little, "records are saved as they lie in memory");
static_assert(std::is_trivially_copyable_v<CCharacterProgress> &&
              std::is_standard_layout_v<CCharacterProgress>);
static_assert(sizeof(CCharacterProgress) == CCharacterProgress::kSize);
static_assert(offsetof(CCharacterProgress, entryRow) == 2);
static_assert(offsetof(CCharacterProgress, enemiesDefeated) == 48);
static_assert(offsetof(CCharacterProgress, battlesWon) == 52);
static_assert(offsetof(CCharacterProgress, battleCounter58) == 58);
static_assert(offsetof(CCharacterProgress, experience) == 96);
static_assert(offsetof(CCharacterProgress, baseValues) == 100);
static_assert(offsetof(CCharacterProgress, derivedValueA) == 106);
static_assert(offsetof(CCharacterProgress, level) == 107);
static_assert(offsetof(CCharacterProgress, skillCapacity) == 108);
static_assert(offsetof(CCharacterProgress, levelSkillBits) == 112);
static_assert(offsetof(CCharacterProgress, capFlag) == 120);
static_assert(offsetof(CCharacterProgress, modeFlags) == 121);
static_assert(offsetof(CCharacterProgress, unlockFlags) == 124);
static_assert(offsetof(CCharacterProgress, rewardFlag126) == 126);
static_assert(offsetof(CCharacterProgress, costumeFlags) == 127);
static_assert(offsetof(CCharacterProgress, costumePackages) == 143);
static_assert(offsetof(CCharacterProgress, rewardFlag159) == 159);
static_assert(offsetof(CCharacterProgress, levelFlag) == 160);
static_assert(offsetof(CCharacterProgress, skillSlots) == 224);
static_assert(offsetof(CCharacterProgress, track0) == 336);
static_assert(offsetof(CCharacterProgress, track1) == 351);
static_assert(offsetof(CCharacterProgress, track2) == 366);
static_assert(offsetof(CCharacterProgress, track3) == 381);
static_assert(offsetof(CCharacterProgress, track4) == 390);
static_assert(offsetof(CCharacterProgress, slotCounters) == 405);
static_assert(offsetof(CCharacterProgress, extraCounter) == 417);
