/*
 * Keeps one character's growth: experience and level, the points placed in five tracks and in the
 * limit slots, the values and unlock flags that follow from them, and the skill slots.
 * Parameter-database rows name the item group that feeds each slot and the points it holds. Item
 * counts run through DistributeItems into the counters, and FillCounter hands back what did not
 * fit. Adding points does not refresh the derived capacities or flags, so Recalculate has to
 * follow; SpendHeldItems does both on the progress record, while DistributeItemPoints and
 * GrantGrowthRewards work on a battle's counts. Whatever reads a table through Database() needs
 * the parameter database loaded.
 */
#include "game/data/character_progress.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "spine/game_system_manager.h"
#include "math/byte_reader.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"

namespace {

constexpr std::uint16_t kNone16 = 0xFFFF;
// Tiers per track, indexed by track number. These bound a tier before it becomes a flat index, so
// track 3 must stop at three tiers where the others have five.
constexpr std::uint32_t kTierCounts[CCharacterProgress::kTrackCount] = {5, 5, 5, 3, 5};
// Base value ceilings once the cap is lifted.
constexpr std::uint32_t kLiftedCeilings[3] = {6000, 600, 600};
// Upper limits of the three computed stats, in the order of tracks 0 to 2; ComputeStat applies
// them last.
constexpr std::uint32_t kStatCaps[3] = {4000, 400, 400};
// Points that an obtained item other than a growth material puts into a slot: enough to fill any.
constexpr std::uint32_t kFillPoints = 99;
constexpr std::uint32_t kLimitSlotCount = CCharacterProgress::kSlotCounterCount;
// Index of the extra counter's pair in the limit row, which puts it at byte 4 * 12 = 48.
constexpr std::uint32_t kExtraDefinition = 12;
// The achievement flag of a lifted level cap.
constexpr std::uint32_t kCapLiftedAchievement = 28;
// As the character argument of IsSkillUsable, this stands for the record's own character.
constexpr std::uint8_t kNoCharacterByte = 255;

// Skill table (12864/1) and item row (12854/1) columns.
constexpr std::uint32_t kSkillCostColumn = 2;
constexpr std::uint32_t kItemTypeColumn = 2;
// Items of this type are counted and used up. An item of another type only has to be owned: it
// fills slots or earns rewards and is not consumed.
constexpr std::uint8_t kGrowthMaterial = 0;

// Skill usage row (12859/2): owner character, skill text index (u16), first and second rank requirement,
// a flag byte not read here, and the costume requirement (255 = any).
constexpr std::uint32_t kUsageOwner = 0;
constexpr std::uint32_t kUsageText = 2;
constexpr std::uint32_t kUsageFirst = 4;
constexpr std::uint32_t kUsageSecond = 5;
constexpr std::uint32_t kUsageCostume = 7;
constexpr std::uint32_t kSkillTextLimit = 2350;
// First requirements 21 and 22 ask for unlock flags 124 and 125 instead of a rank.
constexpr std::uint8_t kUnlockRequirement = 21;
// Rank requirements of 10 and more are eased by flag 126 (by 10 ranks).
constexpr std::uint8_t kEasedRequirement = 10;
// Serves both as "no requirement" in a usage row and as "no value" in the answer of
// GetCostumeValue.
constexpr std::uint8_t kNoRequirement = 255;

// Growth reward row (12854/5): item group, threshold, character, target kind and costume slot.
struct SGrowthReward {
    std::uint16_t group;
    // The fewest copies of a growth material that earn the reward.
    std::uint8_t threshold;
    std::uint8_t character;
    std::uint8_t kind;  // 0 costume slot, 1 flag 126, 2 flag 159
    std::uint8_t costumeSlot;
};

// Dereferences the pointer without a test, so a method that may run before the tables are loaded
// has to check GetParamDatabase() itself first.
const CParamDatabase& Database() {
    return *GetParamDatabase();
}

// {item group id, maximum} of a GrowthLimitRow definition: the twelve slot counters, then the extra one.
SGrowthPair LimitDefinition(const std::uint8_t* limitRow, std::uint32_t index) {
    return {zuno::LoadU16(limitRow + 4 * index), zuno::LoadU16(limitRow + 4 * index + 2)};
}

// A slot holds a byte, whatever maximum the row names.
std::uint32_t SlotMaximum(std::uint16_t maximum) {
    // A maximum of 300 counts as 255. Without the clamp a byte counter could not reach its maximum
    // and the slot would stay open forever.
    return std::min<std::uint32_t>(maximum, 255);
}

// The pairs form one flat run indexed by tier * kSlotsPerTier + slot, the same index TrackPoints
// uses, so a slot's definition and its points line up. A track above 3 reads as track 4, so
// callers keep the number in range.
const SGrowthPair* TrackPairs(const GrowthRow& row, std::uint32_t track) {
    switch (track) {
        case 0:
            return row.track1;
        case 1:
            return row.track2;
        case 2:
            return row.track3;
        case 3:
            return row.track4;
        default:
            return row.track5;
    }
}

SGrowthReward RewardRow(std::uint32_t row) {
    const auto& bytes = Database().file12854Table5[row];
    return {zuno::LoadU16(&bytes[0]), bytes[2], bytes[3], bytes[4], bytes[5]};
}

// An id at or past kSkillIdLimit costs 0, which lets GetFreeSkillCapacity add up the slots without
// filtering them first.
std::uint32_t SkillCost(std::uint32_t skill) {
    return skill < CCharacterProgress::kSkillIdLimit ? Database().file12864Table1[skill][kSkillCostColumn]
                                                     : 0;
}

// The item is not range-checked here; it must be below kItemCount.
bool IsGrowthMaterial(std::uint32_t item) {
    return Database().file12854Table1[item][kItemTypeColumn] == kGrowthMaterial;
}

// Calls visit(item, material) for each item of a 12854/2 group, up to its first -1.
template <class Visit>
void ForEachGroupItem(std::uint32_t group, Visit&& visit) {
    const CParamDatabase& db = Database();
    // A group past the table, which includes the 0xFFFF of an undefined slot if the table is
    // shorter than that, visits nothing.
    if (group >= std::size(db.file12854Table2)) return;
    for (const std::int16_t item : db.file12854Table2[group]) {
        // A negative entry ends the list, while an index at or past kItemCount is only skipped and
        // the entries after it still count. Visitors use the index on arrays of kItemCount
        // elements, so it has to be filtered here.
        if (item < 0) break;
        const auto index = static_cast<std::uint32_t>(item);
        if (index >= CCharacterProgress::kItemCount) continue;
        visit(index, IsGrowthMaterial(index));
    }
}

// Adds points to a counter up to its maximum and answers what did not fit. A loaded counter above its
// maximum gives back no more than was added.
std::uint32_t FillCounter(std::uint8_t& counter, std::uint32_t maximum, std::uint32_t points) {
    // The sum is 64 bits wide so that a large points argument cannot wrap. With counter 3, maximum
    // 5 and 4 points the sum is 7: the counter becomes 5 and 2 points go back to the caller.
    const std::uint64_t sum = std::uint64_t{counter} + points;
    if (sum <= maximum) {
        counter = static_cast<std::uint8_t>(sum);
        return 0;
    }
    counter = static_cast<std::uint8_t>(maximum);
    // A counter loaded as 9 with maximum 5 and 2 added points sums to 11. The excess is 6, but
    // only the 2 points brought in are returned, so no points are created, and the counter drops
    // to 5.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum - maximum, points));
}

// The points of a track, tier by tier (for a const or a mutable record).
template <class Progress>
auto* TrackPoints(Progress& progress, std::uint32_t track) {
    // Gives the first element of the track's two-dimensional array, so that callers can index it
    // flat, in step with TrackPairs.
    switch (track) {
        case 0:
            return &progress.track0[0][0];
        case 1:
            return &progress.track1[0][0];
        case 2:
            return &progress.track2[0][0];
        case 3:
            return &progress.track3[0][0];
        default:
            return &progress.track4[0][0];
    }
}

// The flag a growth reward row sets: a costume slot (kind 0), flag 126 or flag 159; null for others.
template <class Progress>
auto* RewardTarget(Progress& progress, std::uint32_t kind, std::uint32_t costume) {
    using Flag = decltype(&progress.rewardFlag126);
    // Flag is a pointer to const or to mutable bytes, following Progress, and Flag{} is its null.
    // A costume slot past the array gets null just like an unknown kind, so callers must test the
    // result before using it.
    switch (kind) {
        case 0:
            return costume < CCharacterProgress::kCostumeSlotCount ? &progress.costumeFlags[costume] : Flag{};
        case 1:
            return &progress.rewardFlag126;
        case 2:
            return &progress.rewardFlag159;
        default:
            return Flag{};
    }
}

}  // namespace

// Clears only the flags. The other fields keep whatever they held, so a usable record still needs
// Init, Read or CopyFrom.
void CCharacterProgress::Construct() {
    capFlag = 0;
    std::memset(modeFlags, 0, sizeof(modeFlags));
    std::memset(unlockFlags, 0, sizeof(unlockFlags));
    rewardFlag126 = 0;
    std::memset(costumeFlags, 0, sizeof(costumeFlags));
    rewardFlag159 = 0;
    levelFlag = 0;
}

// Builds a fresh record. The entry row must be set before ResetLevel, because the base values are
// looked up through GetCharacter, which reads it. Recalculate gets 1 so that the unlocks a
// character starts with are marked granted and not new.
void CCharacterProgress::Init(std::uint32_t entry) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    entryRow = static_cast<std::uint8_t>(entry);
    std::memset(skillSlots, kEmptySkill, sizeof(skillSlots));
    ResetLevel(0);
    Recalculate(1);
    std::memset(skillSlots, kEmptySkill, sizeof(skillSlots));
    // The first costume is owned from the start.
    costumeFlags[0] |= kContentObtained | kContentGranted;
    std::memset(costumePackages, kNoPackage, sizeof(costumePackages));
}

// Copies the record as kSize raw bytes and moves the cursor past them, so the field layout is also
// the stored format. The buffer must have kSize bytes left.
void CCharacterProgress::Write(std::uint8_t** cursor) const {
    std::memcpy(*cursor, this, kSize);
    *cursor += kSize;
}

// The reverse of Write. Fields are taken as they come, without range checks, so later code has to
// cope with an entry row past its table or a counter above its maximum.
void CCharacterProgress::Read(const std::uint8_t** cursor) {
    std::memcpy(static_cast<void*>(this), *cursor, kSize);
    *cursor += kSize;
}

void CCharacterProgress::CopyFrom(const CCharacterProgress& source) {
    // Copying a record onto itself is skipped because memcpy must not be given overlapping ranges.
    if (&source != this) std::memcpy(static_cast<void*>(this), &source, kSize);
}

// Takes everything from byte 32 onward from the battle copy and keeps this record's own first 32
// bytes. They are set aside before CopyFrom overwrites them and put back afterwards.
void CCharacterProgress::TakeBattleCopy(const CCharacterProgress& battleCopy) {
    constexpr std::size_t kKeptHead = 32;
    std::uint8_t head[kKeptHead];
    std::memcpy(head, this, kKeptHead);
    CopyFrom(battleCopy);
    std::memcpy(static_cast<void*>(this), head, kKeptHead);
    // Keeps the slot a valid index into costumeFlags, whichever copy it came from.
    costumeSlot = std::min<std::uint8_t>(costumeSlot, kCostumeSlotCount - 1);
}

// kCount is the answer for "no character", both for an entry row past the table and for a row
// naming a character out of range. Test for it before indexing characterRows.
std::uint32_t CCharacterProgress::GetCharacter() const {
    const CParamDatabase& db = Database();
    if (entryRow >= std::size(db.entryRows)) return kCount;
    return std::min<std::uint32_t>(db.entryRows[entryRow].character, kCount);
}

// Adds experience up to the threshold of the highest level now allowed and raises the level to
// match; 1 if at least one level was gained. Thresholds are totals, so level n is reached once
// experience is at least levelRows[n].experience.
int CCharacterProgress::AddExperience(std::uint32_t amount) {
    const CParamDatabase& db = Database();
    const std::uint32_t cap = IsCapLifted() ? kLiftedCapLevel : kCapLevel;
    const std::uint32_t limit = db.levelRows[cap].experience;
    // Summed in 64 bits so that a huge amount saturates at the limit and does not wrap to a small
    // value.
    const std::uint64_t sum = std::uint64_t{experience} + amount;
    experience = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, limit));
    int rose = 0;
    while (level < cap) {
        const std::uint32_t next = level + 1u;
        if (experience < db.levelRows[next].experience) break;
        // Levels rise one at a time even when one amount covers several, because SetLevel obtains
        // levelFlag only when it is called with exactly kCapLevel. A direct jump past that level
        // would miss it.
        SetLevel(next);
        rose = 1;
    }
    return rose;
}

// Sets the level and what is computed from it. The base values come from the level alone and are
// not accumulated, so levels can be set in any order. Experience is left as it is; AddExperience
// and ResetLevel keep the two in step.
void CCharacterProgress::SetLevel(std::uint32_t newLevel) {
    newLevel = std::min(newLevel, kLiftedCapLevel);
    std::uint16_t values[3];
    ComputeLevelBaseValues(GetCharacter(), newLevel, values);
    SetBaseValue0(values[0]);
    SetBaseValue1(values[1]);
    SetBaseValue2(values[2]);
    levelSkillBits = static_cast<std::uint32_t>(Database().CollectRowMask(newLevel));
    level = static_cast<std::uint8_t>(newLevel);
    if (newLevel == kCapLevel) ObtainContent(levelFlag);
}

// Goes down to level 0 first because AddExperience can only raise the level, then climbs again
// with the experience the wanted level needs. A level above the current cap ends at the cap, since
// AddExperience limits the total.
void CCharacterProgress::ResetLevel(std::uint32_t newLevel) {
    experience = 0;
    SetLevel(0);
    // SetLevel(0) has just loaded the bits of row 0; they are dropped so that a record that stays
    // at level 0 has skill rank 0. A climb to a higher level sets them again.
    levelSkillBits = 0;
    AddExperience(Database().levelRows[std::min(newLevel, kLiftedCapLevel)].experience);
}

// Interpolates the three base values between the character row's start (b) and top (m) values.
// Divisions truncate. An out-of-range character gives zeros. Nothing is stored in the record, so
// any level can be asked about.
void CCharacterProgress::ComputeLevelBaseValues(std::uint32_t character, std::uint32_t forLevel,
                                                std::uint16_t values[3]) const {
    const CParamDatabase& db = Database();
    if (character >= kCount) {
        values[0] = values[1] = values[2] = 0;
        return;
    }
    const CharacterRow& row = db.characterRows[character];
    const std::uint32_t start[3] = {row.levels[0].baseValue0, row.levels[0].baseValue1,
                                    row.levels[0].baseValue2};
    const std::uint32_t top[3] = {row.levels[1].baseValue0, row.levels[1].baseValue1,
                                  row.levels[1].baseValue2};
    const bool lifted = IsCapLifted();
    // With the cap lifted, levels above kCapLevel climb from m to the lifted ceiling: m = 4000 and
    // ceiling 6000 give 4000 + 2000 * 25 / 50 = 5000 at 25 levels past the cap. At kCapLevel
    // itself the last branch yields exactly m, so the two stretches meet.
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t b = start[i];
        const std::uint32_t m = top[i];
        const std::uint32_t ceiling = kLiftedCeilings[i];
        std::uint32_t value = 0;
        if (!lifted && forLevel >= kCapLevel) {
            value = m;
        } else if (lifted && forLevel >= kLiftedCapLevel) {
            value = ceiling;
        } else if (lifted && forLevel > kCapLevel) {
            // The row's values are read clamped to the ceilings, so m is at most ceiling.
            value = m + (ceiling - m) * (forLevel - kCapLevel) / 50;
        } else {
            // For b = 100 and m = 500, half of kCapLevel gives 300. The two forms exist because
            // the values are unsigned: m - b would wrap when m is below b.
            value = m >= b ? b + (m - b) * forLevel / kCapLevel : b - (b - m) * forLevel / kCapLevel;
        }
        values[i] = static_cast<std::uint16_t>(value);
    }
}

// The largest value SetBaseValue may store; index must be 0 to 2. Without a valid character and
// with the cap not lifted it is 0, so the base values of such a record are stored as 0.
std::uint32_t CCharacterProgress::GetBaseValueCeiling(std::uint32_t index) const {
    if (IsCapLifted()) return kLiftedCeilings[index];
    const std::uint32_t character = GetCharacter();
    if (character >= kCount) return 0;
    const SCharacterLevelValues& top = Database().characterRows[character].levels[1];
    const std::uint32_t ceilings[3] = {top.baseValue0, top.baseValue1, top.baseValue2};
    return ceilings[index];
}

// The clamp comes before the narrowing to 16 bits, so a too large argument ends at the ceiling and
// does not wrap.
void CCharacterProgress::SetBaseValue(std::uint32_t index, std::uint32_t value) {
    baseValues[index] = static_cast<std::uint16_t>(std::min(value, GetBaseValueCeiling(index)));
}

void CCharacterProgress::SetBaseValue0(std::uint32_t value) {
    SetBaseValue(0, value);
}

void CCharacterProgress::SetBaseValue1(std::uint32_t value) {
    SetBaseValue(1, value);
}

void CCharacterProgress::SetBaseValue2(std::uint32_t value) {
    SetBaseValue(2, value);
}

// Puts points into one slot and returns those that did not fit. A tier or slot out of range takes
// nothing and returns them all. The track itself must be valid, and neither an undefined slot nor
// an unfinished earlier tier is refused here: DistributeItems sees to both by feeding only defined
// slots of the open tier.
std::uint32_t CCharacterProgress::AddTrackPoints(std::uint32_t track, std::uint32_t tier, std::uint32_t slot,
                                                 std::uint32_t points) {
    if (tier >= kTierCounts[track] || slot >= kSlotsPerTier) return points;
    const SGrowthPair& pair =
        TrackPairs(*Database().GetGrowthRow(GetCharacter()), track)[tier * kSlotsPerTier + slot];
    return FillCounter(TrackPoints(*this, track)[tier * kSlotsPerTier + slot], SlotMaximum(pair.cap), points);
}

std::uint32_t CCharacterProgress::GetTrackTierCount(std::uint32_t track) {
    return track < kTrackCount ? kTierCounts[track] : 0;
}

std::uint32_t CCharacterProgress::GetTrackSlotGroup(std::uint32_t track, std::uint32_t tier,
                                                    std::uint32_t slot) const {
    // The null test has to stay first: Database() would dereference the missing pointer. The range
    // tests then protect the flat index, since a slot past kSlotsPerTier would read into the next
    // tier.
    if (GetParamDatabase() == nullptr || track >= kTrackCount || tier >= kTierCounts[track] || slot >= kSlotsPerTier)
        return kNoGroup;
    return TrackPairs(*Database().GetGrowthRow(GetCharacter()), track)[tier * kSlotsPerTier + slot].value;
}

std::uint32_t CCharacterProgress::GetTrackSlotMaximum(std::uint32_t track, std::uint32_t tier,
                                                      std::uint32_t slot) const {
    if (GetParamDatabase() == nullptr || track >= kTrackCount || tier >= kTierCounts[track] || slot >= kSlotsPerTier)
        return 0;
    return SlotMaximum(TrackPairs(*Database().GetGrowthRow(GetCharacter()), track)[tier * kSlotsPerTier + slot].cap);
}

std::uint32_t CCharacterProgress::GetTrackSlotPoints(std::uint32_t track, std::uint32_t tier,
                                                     std::uint32_t slot) const {
    // Points are held in the record itself, so unlike the group and the maximum they can be read
    // without the parameter database.
    if (track >= kTrackCount || tier >= kTierCounts[track] || slot >= kSlotsPerTier) return 0;
    return TrackPoints(*this, track)[tier * kSlotsPerTier + slot];
}

std::uint32_t CCharacterProgress::GetLimitSlotGroup(std::uint32_t slot) const {
    // Here kExtraSlot is a valid slot, the one after the regular counters, so the test is "greater
    // than" and not "at least".
    if (GetParamDatabase() == nullptr || slot > kExtraSlot) return kNoGroup;
    return LimitDefinition(Database().GetGrowthLimitRow(GetCharacter()), slot).value;
}

std::uint32_t CCharacterProgress::GetLimitSlotMaximum(std::uint32_t slot) const {
    if (GetParamDatabase() == nullptr || slot > kExtraSlot) return 0;
    return SlotMaximum(LimitDefinition(Database().GetGrowthLimitRow(GetCharacter()), slot).cap);
}

std::uint32_t CCharacterProgress::GetLimitSlotPoints(std::uint32_t slot) const {
    if (slot > kExtraSlot) return 0;
    // The extra counter is a field of its own; reading slotCounters at kExtraSlot would run past
    // the array.
    return slot == kExtraSlot ? extraCounter : slotCounters[slot];
}

std::uint32_t CCharacterProgress::AddTrack0Points(std::uint32_t tier, std::uint32_t slot,
                                                  std::uint32_t points) {
    return AddTrackPoints(0, tier, slot, points);
}

std::uint32_t CCharacterProgress::AddTrack1Points(std::uint32_t tier, std::uint32_t slot,
                                                  std::uint32_t points) {
    return AddTrackPoints(1, tier, slot, points);
}

std::uint32_t CCharacterProgress::AddTrack2Points(std::uint32_t tier, std::uint32_t slot,
                                                  std::uint32_t points) {
    return AddTrackPoints(2, tier, slot, points);
}

std::uint32_t CCharacterProgress::AddTrack3Points(std::uint32_t tier, std::uint32_t slot,
                                                  std::uint32_t points) {
    return AddTrackPoints(3, tier, slot, points);
}

std::uint32_t CCharacterProgress::AddTrack4Points(std::uint32_t tier, std::uint32_t slot,
                                                  std::uint32_t points) {
    return AddTrackPoints(4, tier, slot, points);
}

// Follows the contract of AddTrackPoints: the return value is what did not fit, and a slot out of
// range returns everything. The extra counter is not reachable here and has AddExtraPoints.
std::uint32_t CCharacterProgress::AddSlotPoints(std::uint32_t slot, std::uint32_t points) {
    if (slot >= kSlotCounterCount) return points;
    const SGrowthPair definition = LimitDefinition(Database().GetGrowthLimitRow(GetCharacter()), slot);
    return FillCounter(slotCounters[slot], SlotMaximum(definition.cap), points);
}

std::uint32_t CCharacterProgress::AddExtraPoints(std::uint32_t points) {
    const SGrowthPair definition =
        LimitDefinition(Database().GetGrowthLimitRow(GetCharacter()), kExtraDefinition);
    return FillCounter(extraCounter, SlotMaximum(definition.cap), points);
}

// Finds the open tier: the first one with a defined slot below its maximum. Undefined slots do not
// hold a tier back, and points in later tiers do not count until the earlier ones are full. The
// result is also the number of finished tiers: with tiers 0 and 1 full it is 2, and a finished
// track gives its full tier count, which is not a valid tier index.
std::uint32_t CCharacterProgress::GetTrackTier(std::uint32_t track) const {
    const SGrowthPair* pairs = TrackPairs(*Database().GetGrowthRow(GetCharacter()), track);
    const std::uint8_t* points = TrackPoints(*this, track);
    for (std::uint32_t tier = 0; tier < kTierCounts[track]; ++tier) {
        for (std::uint32_t slot = 0; slot < kSlotsPerTier; ++slot) {
            const std::uint32_t at = tier * kSlotsPerTier + slot;
            if (pairs[at].value != kNone16 && points[at] < SlotMaximum(pairs[at].cap)) return tier;
        }
    }
    return kTierCounts[track];
}

std::uint32_t CCharacterProgress::GetTrack0Tier() const {
    return GetTrackTier(0);
}

std::uint32_t CCharacterProgress::GetTrack1Tier() const {
    return GetTrackTier(1);
}

std::uint32_t CCharacterProgress::GetTrack2Tier() const {
    return GetTrackTier(2);
}

std::uint32_t CCharacterProgress::GetTrack3Tier() const {
    return GetTrackTier(3);
}

std::uint32_t CCharacterProgress::GetTrack4Tier() const {
    return GetTrackTier(4);
}

// Looks at the twelve slot counters only, not the extra one. Undefined slots are passed over, so a
// limit row that defines none of them counts as maxed.
int CCharacterProgress::AreAllSlotsMaxed() const {
    const std::uint8_t* limitRow = Database().GetGrowthLimitRow(GetCharacter());
    for (std::uint32_t slot = 0; slot < kLimitSlotCount; ++slot) {
        const SGrowthPair definition = LimitDefinition(limitRow, slot);
        if (definition.value != kNone16 && slotCounters[slot] < SlotMaximum(definition.cap)) return 0;
    }
    return 1;
}

// An undefined extra slot counts as maxed, which lets Recalculate unlock unlockFlags[1] for a
// character without one.
int CCharacterProgress::IsExtraMaxed() const {
    const SGrowthPair definition =
        LimitDefinition(Database().GetGrowthLimitRow(GetCharacter()), kExtraDefinition);
    return definition.value == kNone16 || extraCounter >= SlotMaximum(definition.cap) ? 1 : 0;
}

// Brings the two capacities and the unlock flags in line with the current points and level; call
// it after any change to the counters. A non-zero granted marks what becomes available as granted,
// zero marks it as new.
void CCharacterProgress::Recalculate(int granted) {
    const std::uint32_t character = GetCharacter();
    if (character < kCount) {
        const CharacterRow& row = Database().characterRows[character];
        // Each finished tier of track 3 adds 1 to the row's start value, up to the value in the
        // row's second level entry. A start of 2 with three finished tiers gives 5, or 4 if the
        // upper value is 4. The skill capacity follows track 4 in the same way.
        derivedValueA = static_cast<std::uint8_t>(std::min<std::uint32_t>(
            GetTrack3Tier() + row.levels[0].derivedStartA, row.levels[1].derivedStartA));
        skillCapacity = static_cast<std::uint8_t>(std::min<std::uint32_t>(
            GetTrack4Tier() + row.levels[0].derivedStartB, row.levels[1].derivedStartB));
    }
    const auto unlock =
        static_cast<std::uint8_t>(kContentObtained | (granted != 0 ? kContentGranted : kContentNew));
    // Flags that are already available are left alone; otherwise every call would mark them new
    // again.
    if (!IsContentAvailable(unlockFlags[0])) unlockFlags[0] |= unlock;
    if (IsExtraMaxed() != 0) {
        if (!IsContentAvailable(unlockFlags[1])) unlockFlags[1] |= unlock;
    } else {
        // unlockFlags[1] follows the extra counter in both directions, so it is withdrawn when the
        // counter is below its maximum. unlockFlags[0] is given without condition and is not
        // withdrawn here.
        unlockFlags[1] &= static_cast<std::uint8_t>(~kContentObtained);
    }
    // The test is for exactly kCapLevel. Records already above it had the flag handled when
    // SetLevel passed through that level.
    if (level == kCapLevel) {
        if (granted != 0) {
            ObtainContentGranted(levelFlag);
        } else {
            ObtainContent(levelFlag);
        }
    }
    if (AreAllSlotsMaxed() != 0) {
        if (granted != 0) {
            ObtainContentGranted(capFlag);
        } else {
            ObtainContent(capFlag);
        }
        // The achievement is recorded only while a game system manager exists; the record's own
        // capFlag does not depend on it.
        if (CGameSystemManager* manager = GetGameSystemManager())
            manager->achievementFlags[kCapLiftedAchievement] = 1;
    }
}

// Adds the full increment of each finished tier and up to half the increment of the open one,
// shared out by its points. With increments 400 and 600 and 4 of 11 points in the second tier, the
// stat is 400 + 4 * 300 / 10 = 520.
std::uint32_t CCharacterProgress::ComputeStat(std::uint32_t track, std::uint32_t cap) const {
    const CParamDatabase& db = Database();
    const SGrowthPair* pairs = TrackPairs(*db.GetGrowthRow(GetCharacter()), track);
    const std::uint8_t* points = TrackPoints(*this, track);
    const std::uint32_t tier = GetTrackTier(track);
    // The increment table has one row per tier and one u16 column per stat; stats come from tracks 0..2.
    auto increment = [&](std::uint32_t t) {
        return std::uint32_t{zuno::LoadU16(&db.file12854Table7[t][2 * track])};
    };
    std::uint32_t stat = 0;
    for (std::uint32_t t = 0; t < tier; ++t) stat += increment(t);
    if (tier < kTierCounts[track]) {
        std::uint32_t held = 0;
        std::uint32_t maxima = 0;
        for (std::uint32_t slot = 0; slot < kSlotsPerTier; ++slot) {
            const std::uint32_t at = tier * kSlotsPerTier + slot;
            // Undefined slots are left out of both sums, as GetTrackTier leaves them out when it
            // decides whether a tier is full.
            if (pairs[at].value == kNone16) continue;
            held += points[at];
            maxima += SlotMaximum(pairs[at].cap);
        }
        // Dividing by maxima - 1 makes the last but one point reach the whole half: 10 of 11
        // points give 300 of 600, and the eleventh finishes the tier, which then counts in full in
        // the loop above. For maxima of 2 or less the divisor is 1, which also rules out a
        // division by zero.
        stat += held * (increment(tier) / 2) / (maxima > 2 ? maxima - 1 : 1);
    }
    return std::min(stat, cap);
}

std::uint32_t CCharacterProgress::ComputeStat0() const {
    return ComputeStat(0, kStatCaps[0]);
}

std::uint32_t CCharacterProgress::ComputeStat1() const {
    return ComputeStat(1, kStatCaps[1]);
}

std::uint32_t CCharacterProgress::ComputeStat2() const {
    return ComputeStat(2, kStatCaps[2]);
}

// Makes one pass over the open tier of each track, then the limit slots, then the extra slot.
// Materials are taken from the array in place, so slots visited earlier are served first. The
// result is 1 only if some material was used; filling a slot from another kind of item does not
// set it.
int CCharacterProgress::DistributeItems(const std::uint8_t (&obtained)[kItemCount],
                                        std::uint8_t (&materials)[kItemCount]) {
    const CParamDatabase& db = Database();
    const std::uint32_t character = GetCharacter();
    int changed = 0;
    // A material's count goes into the counter; what did not fit stays for the next one.
    auto spend = [&](std::uint32_t item, bool material, auto&& add) {
        if (material) {
            const std::uint32_t left = add(materials[item]);
            if (left != materials[item]) changed = 1;
            // The narrowing loses nothing, because the add functions return at most the points
            // they were given.
            materials[item] = static_cast<std::uint8_t>(left);
        } else if (obtained[item] != 0) {
            // An owned item that is not a material stays owned, so the points that did not fit are
            // of no interest.
            add(kFillPoints);
        }
    };
    const GrowthRow& row = *db.GetGrowthRow(character);
    for (std::uint32_t track = 0; track < kTrackCount; ++track) {
        // The tier is fixed for the whole pass. If this pass fills it, the next tier is fed only
        // by another call.
        const std::uint32_t tier = GetTrackTier(track);
        if (tier >= kTierCounts[track]) continue;
        const SGrowthPair* pairs = TrackPairs(row, track);
        for (std::uint32_t slot = 0; slot < kSlotsPerTier; ++slot) {
            const SGrowthPair& pair = pairs[tier * kSlotsPerTier + slot];
            if (pair.value == kNone16) continue;
            ForEachGroupItem(pair.value, [&](std::uint32_t item, bool material) {
                spend(item, material, [&](std::uint32_t p) { return AddTrackPoints(track, tier, slot, p); });
            });
        }
    }
    const std::uint8_t* limitRow = db.GetGrowthLimitRow(character);
    // The open slots are looked for only while at least one is below its maximum; a single full
    // slot inside the loop simply takes no points.
    if (AreAllSlotsMaxed() == 0) {
        for (std::uint32_t slot = 0; slot < kLimitSlotCount; ++slot) {
            const SGrowthPair definition = LimitDefinition(limitRow, slot);
            if (definition.value == kNone16) continue;
            ForEachGroupItem(definition.value, [&](std::uint32_t item, bool material) {
                spend(item, material, [&](std::uint32_t p) { return AddSlotPoints(slot, p); });
            });
        }
    }
    const SGrowthPair extra = LimitDefinition(limitRow, kExtraDefinition);
    if (extra.value != kNone16 && extraCounter < SlotMaximum(extra.cap)) {
        ForEachGroupItem(extra.value, [&](std::uint32_t item, bool material) {
            spend(item, material, [&](std::uint32_t p) { return AddExtraPoints(p); });
        });
    }
    return changed;
}

const std::uint8_t* CCharacterProgress::GetGrowthRewardFlag(std::uint32_t n, std::uint32_t* group) const {
    // The const cast only serves to share the search; the other overload locates the flag and
    // changes nothing in the record.
    return const_cast<CCharacterProgress*>(this)->GetGrowthRewardFlag(n, group);
}

// Finds the flag of the character's n-th reward row, counted from 0. Null means that there are no
// more rows, that the row's kind has no flag, or that no database is loaded. In the second case
// group has already been written, so a caller can tell it apart by presetting group.
std::uint8_t* CCharacterProgress::GetGrowthRewardFlag(std::uint32_t n, std::uint32_t* group) {
    if (GetParamDatabase() == nullptr) return nullptr;
    const std::uint32_t character = GetCharacter();
    for (std::uint32_t r = 0; r < std::size(Database().file12854Table5); ++r) {
        const SGrowthReward reward = RewardRow(r);
        if (reward.character != character) continue;
        // Only rows of this character reach this line and count down n. With n = 1 the first match
        // is passed over and the second is answered.
        if (n-- != 0) continue;
        if (group != nullptr) *group = reward.group;
        return RewardTarget(*this, reward.kind, reward.costumeSlot);
    }
    return nullptr;
}

// Makes a single pass, so at most one tier per track is filled, and leaves Recalculate to the
// caller.
void CCharacterProgress::DistributeItemPoints(CBattleProgress& battle) {
    DistributeItems(battle.itemsObtained, battle.itemsUntyped);
}

// Gives the character's growth rewards that the battle's items have earned. A material needs the
// row's threshold, any other item only has to be obtained. Rows are handled in table order and
// share the counts, so a material used up by one row is gone for the next.
void CCharacterProgress::GrantGrowthRewards(CBattleProgress& battle, int granted) {
    const std::uint32_t character = GetCharacter();
    for (std::uint32_t r = 0; r < std::size(Database().file12854Table5); ++r) {
        const SGrowthReward reward = RewardRow(r);
        if (reward.character != character) continue;
        std::uint8_t* target = RewardTarget(*this, reward.kind, reward.costumeSlot);
        if (target == nullptr) continue;
        ForEachGroupItem(reward.group, [&](std::uint32_t item, bool material) {
            const bool earned =
                material ? battle.itemsUntyped[item] >= reward.threshold : battle.itemsObtained[item] != 0;
            // Checked for each item and not once per row: as soon as one item of the group has
            // earned the flag, the others are left untouched and no further material is spent on
            // it.
            if (!earned || IsContentAvailable(*target)) return;
            // A reward is not marked new: bit 0, and bit 3 when granted.
            *target |= static_cast<std::uint8_t>(kContentObtained | (granted != 0 ? kContentGranted : 0));
            // The whole count goes, not just the threshold: with a threshold of 3 and 5 held, 0
            // remain.
            if (material) battle.itemsUntyped[item] = 0;
        });
    }
}

// Answers whether any open slot or unearned reward has an item of its group in the collections,
// without changing anything. It goes through the same places as SpendHeldItems and stops at the
// first hit. Both the progress record and the parameter database must exist.
int CCharacterProgress::CanSpendHeldItems() const {
    const CProgressRecord& record = *GetProgressRecord();
    const CCollectionArea& collections = record.collections;
    const CParamDatabase& db = Database();
    const std::uint32_t character = GetCharacter();
    const GrowthRow& row = *db.GetGrowthRow(character);
    for (std::uint32_t track = 0; track < kTrackCount; ++track) {
        const std::uint32_t tier = GetTrackTier(track);
        if (tier >= kTierCounts[track]) continue;
        const SGrowthPair* pairs = TrackPairs(row, track);
        const std::uint8_t* points = TrackPoints(*this, track);
        for (std::uint32_t slot = 0; slot < kSlotsPerTier; ++slot) {
            const std::uint32_t at = tier * kSlotsPerTier + slot;
            // The tier is open as a whole, but single slots in it may be full already and need
            // nothing more.
            if (pairs[at].value == kNone16 || points[at] >= SlotMaximum(pairs[at].cap)) continue;
            if (collections.AnyListedItemObtained(pairs[at].value) != 0) return 1;
        }
    }
    const std::uint8_t* limitRow = db.GetGrowthLimitRow(character);
    if (AreAllSlotsMaxed() == 0) {
        for (std::uint32_t slot = 0; slot < kLimitSlotCount; ++slot) {
            const SGrowthPair definition = LimitDefinition(limitRow, slot);
            if (definition.value == kNone16 || slotCounters[slot] >= SlotMaximum(definition.cap)) continue;
            if (collections.AnyListedItemObtained(definition.value) != 0) return 1;
        }
    }
    const SGrowthPair extra = LimitDefinition(limitRow, kExtraDefinition);
    if (extra.value != kNone16 && extraCounter < SlotMaximum(extra.cap) &&
        collections.AnyListedItemObtained(extra.value) != 0) {
        return 1;
    }
    for (std::uint32_t r = 0; r < std::size(db.file12854Table5); ++r) {
        const SGrowthReward reward = RewardRow(r);
        if (reward.character != character) continue;
        const std::uint8_t* target = RewardTarget(*this, reward.kind, reward.costumeSlot);
        if (target != nullptr && !IsContentAvailable(*target) &&
            collections.AnyListedItemObtained(reward.group) != 0) {
            return 1;
        }
    }
    return 0;
}

// Spends the collection's items on this record, grants the rewards, refreshes the derived values
// and passes the result to the linked character. The result is 1 if a stored material count
// changed; a reward earned with another kind of item does not set it.
int CCharacterProgress::SpendHeldItems() {
    CProgressRecord& record = *GetProgressRecord();
    // held stays as the counts were at the start, for ownership tests and for the comparison
    // afterwards, while counts is drained by the passes.
    std::uint8_t held[kItemCount];
    std::uint8_t counts[kItemCount];
    for (std::uint32_t item = 0; item < kItemCount; ++item) {
        held[item] = record.collections.items[item].held;
        counts[item] = held[item];
    }
    // Filling a tier opens the next, which the same materials may feed.
    while (DistributeItems(held, counts) != 0) {
    }
    int changed = 0;
    for (std::uint32_t item = 0; item < kItemCount; ++item) {
        // Only materials can have been used up, so the stored counts of other items are not
        // written.
        if (!IsGrowthMaterial(item)) continue;
        // A count above kItemCountLimit is cut to it here, which is reported as a change even if
        // nothing was spent.
        const auto left = static_cast<std::uint8_t>(std::min<std::uint32_t>(counts[item], kItemCountLimit));
        if (left != held[item]) changed = 1;
        record.collections.items[item].held = left;
    }
    // The rewards come after the write-back and therefore see only the materials the slots have
    // left over.
    const std::uint32_t character = GetCharacter();
    for (std::uint32_t r = 0; r < std::size(Database().file12854Table5); ++r) {
        const SGrowthReward reward = RewardRow(r);
        if (reward.character != character) continue;
        std::uint8_t* target = RewardTarget(*this, reward.kind, reward.costumeSlot);
        if (target == nullptr) continue;
        ForEachGroupItem(reward.group, [&](std::uint32_t item, bool material) {
            std::uint8_t& count = record.collections.items[item].held;
            // The test for zero is separate because a row with threshold 0 would otherwise be
            // earned without holding the item.
            if (count == 0 || count < reward.threshold || IsContentAvailable(*target)) return;
            *target |= kContentObtained;
            if (material) {
                count = 0;
                changed = 1;
            }
        });
    }
    // Runs before the sync, so that whatever it changes from skillSlots onward is copied along.
    Recalculate(0);
    if (character < kCount) {
        const std::uint32_t linked = Database().characterRows[character].baseCharacter;
        // A character that is its own base, or whose base is out of range, has nothing to pass on.
        if (linked < kCount && &record.characters[linked] != this) record.characters[linked].SyncLinked(this);
    }
    return changed;
}

// Brings this record up to the source. Experience only rises, and through AddExperience, so that
// level and base values follow within this record's own cap. The part from the skill slots on is
// overwritten, and Recalculate then refits the derived values, marking new unlocks as granted.
void CCharacterProgress::SyncLinked(const CCharacterProgress* source) {
    if (source == nullptr || source == this) return;
    // The comparison also protects the unsigned subtraction from wrapping when the source has less
    // experience.
    if (source->experience > experience) AddExperience(source->experience - experience);
    // Skill slots and everything after them: bytes 224..335 and 336..495.
    constexpr std::size_t kFrom = offsetof(CCharacterProgress, skillSlots);
    std::memcpy(reinterpret_cast<std::uint8_t*>(this) + kFrom,
                reinterpret_cast<const std::uint8_t*>(source) + kFrom, kSize - kFrom);
    Recalculate(1);
}

// The rank is the position of the highest set bit counted from 1: bits 1011 give 4, no bits give
// 0. Gaps below the highest bit make no difference.
std::uint32_t CCharacterProgress::GetSkillRank() const {
    return static_cast<std::uint32_t>(std::bit_width(levelSkillBits));
}

std::uint32_t CCharacterProgress::GetCostumeValue(std::uint32_t slot) const {
    const CParamDatabase& db = Database();
    // A missing entry row, slot or variant row gives 255, which IsSkillUsable then treats as 0.
    if (entryRow >= std::size(db.entryRows) || slot >= EntryRow::kMaxVariants) return kNoRequirement;
    const std::uint16_t variant = db.entryRows[entryRow].variantIds[slot];
    return variant < std::size(db.variantRows) ? db.variantRows[variant].byte7 : kNoRequirement;
}

// Answers 1 when the usage row passes every gate: owner, text index, unlock flag, costume and a
// range of ranks. The first requirement is the lower end of that range and the second the upper.
// With first 3 and second 6 the skill is usable at ranks 4 to 6.
int CCharacterProgress::IsSkillUsable(const std::uint8_t* skillRow, std::uint32_t unitValue,
                                      std::uint32_t character, std::int32_t costume) const {
    if (character == kNoCharacterByte) character = GetCharacter();
    if (skillRow[kUsageOwner] != character || zuno::LoadU16(skillRow + kUsageText) >= kSkillTextLimit)
        return 0;
    const std::uint8_t first = skillRow[kUsageFirst];
    if (first == kUnlockRequirement || first == kUnlockRequirement + 1) {
        // 21 selects unlockFlags[0] and 22 unlockFlags[1]. Such rows skip the lower rank test
        // further down but still obey the upper one.
        if (!IsContentAvailable(unlockFlags[first - kUnlockRequirement])) return 0;
    }
    const std::uint8_t costumeRequirement = skillRow[kUsageCostume];
    if (costumeRequirement != kNoRequirement) {
        // A negative costume means the slot stored in the record.
        std::uint32_t value =
            GetCostumeValue(costume < 0 ? costumeSlot : static_cast<std::uint32_t>(costume));
        if (value == kNoRequirement) value = 0;
        // The unit's value replaces the costume's only when it is larger and not 255. A costume
        // value of 2 and a unit value of 4 give 4, and the requirement must then equal 4 exactly.
        if (unitValue > value && unitValue < kNoRequirement) value = unitValue;
        if (costumeRequirement != value) return 0;
    }
    const std::uint32_t rank = GetSkillRank();
    const bool eased = IsContentAvailable(rewardFlag126);
    if (first < kUnlockRequirement) {
        // A requirement of 14 needs rank 15, or with flag 126 only rank 4, since 4 + 10 reaches
        // 14. The eased test has no extra 1, unlike the normal one.
        const bool ranked =
            rank >= first + 1u || (first >= kEasedRequirement && eased && rank + kEasedRequirement >= first);
        if (!ranked) return 0;
    }
    const std::uint8_t second = skillRow[kUsageSecond];
    // The upper end closes the skill again. A second requirement of 6 ends it from rank 7 on.
    // Values 10 to 20 apply only with flag 126, so 16 ends it from rank 6; larger values set no
    // upper end.
    if (second < kEasedRequirement) {
        if (rank >= second + 1u) return 0;
    } else if (second <= 20 && eased) {
        if (rank + kEasedRequirement >= second) return 0;
    }
    return 1;
}

// Moves the valid skills to the front in their present order and fills the rest with kEmptySkill;
// ids out of range are dropped. Slots 5, empty, 9 become 5, 9, empty.
void CCharacterProgress::CompactSkillSlots() {
    std::uint8_t packed[kSkillSlotCount];
    std::memset(packed, kEmptySkill, sizeof(packed));
    std::uint32_t count = 0;
    for (const std::uint8_t skill : skillSlots) {
        if (skill < kSkillIdLimit) packed[count++] = skill;
    }
    std::memcpy(skillSlots, packed, sizeof(skillSlots));
}

std::uint32_t CCharacterProgress::CountSkills() const {
    return static_cast<std::uint32_t>(std::count_if(std::begin(skillSlots), std::end(skillSlots),
                                                    [](std::uint8_t s) { return s < kSkillIdLimit; }));
}

// Signed because the placed skills may cost more than the capacity: capacity 5 with costs 3 and 4
// gives -2.
std::int32_t CCharacterProgress::GetFreeSkillCapacity() const {
    std::int32_t used = 0;
    for (const std::uint8_t skill : skillSlots) used += static_cast<std::int32_t>(SkillCost(skill));
    return std::int32_t{skillCapacity} - used;
}

// Checks whether a skill may go into a slot, counting the cost of the skill it replaces as free.
// With 1 free and a replaced cost of 2, a skill of cost 3 fits. A slot past the last means adding
// without replacing.
int CCharacterProgress::CanPlaceSkill(std::uint32_t slot, std::uint32_t skill) const {
    if (skill >= kSkillIdLimit) return 0;
    // A skill may be placed once only, so even putting it into the slot it already holds is
    // refused.
    if (std::find(std::begin(skillSlots), std::end(skillSlots), skill) != std::end(skillSlots)) return 0;
    const std::int32_t replaced =
        slot < kSkillSlotCount ? static_cast<std::int32_t>(SkillCost(skillSlots[slot])) : 0;
    return GetFreeSkillCapacity() + replaced >= static_cast<std::int32_t>(SkillCost(skill)) ? 1 : 0;
}

// Experience gathered beyond the current level's threshold; 0 at the cap, where there is no next
// level to work towards.
std::uint32_t CCharacterProgress::GetLevelProgress() const {
    const std::uint32_t cap = IsCapLifted() ? kLiftedCapLevel : kCapLevel;
    if (level >= cap) return 0;
    const std::uint32_t threshold = Database().levelRows[level].experience;
    return experience > threshold ? experience - threshold : 0;
}

// Adds up the prices of the levels from the next one to target; a target at or below the current
// level costs 0. The target is limited to kLiftedCapLevel, not to the record's present cap.
std::uint32_t CCharacterProgress::ComputeLevelPrice(std::uint32_t target, std::uint32_t highestLevel) const {
    const CParamDatabase& db = Database();
    const std::uint32_t cap = IsCapLifted() ? kLiftedCapLevel : kCapLevel;
    target = std::min(target, kLiftedCapLevel);
    std::uint64_t total = 0;
    for (std::uint32_t i = level + 1u; i <= target; ++i) {
        // The second price column applies to highestLevel and the level just below it, within both
        // caps: with highestLevel 30 these are levels 29 and 30.
        const bool discounted = i <= highestLevel && i <= cap && i <= kCapLevel && i + 1 >= highestLevel;
        std::uint64_t price = db.levelRows[i].prices[discounted ? 1 : 0];
        if (i == level + 1u) {
            const std::uint32_t from = db.levelRows[i - 1].experience;
            const std::uint32_t to = db.levelRows[i].experience;
            // A span of at least 1 keeps the division below valid when two thresholds are equal.
            const std::uint64_t span = to > from ? to - from : 1;
            const std::uint64_t progress = std::min<std::uint64_t>(GetLevelProgress(), span);
            // The first level is charged only for the part still missing: price 1000, span 200 and
            // progress 50 give 1000 * 150 / 200 = 750. Progress is limited to the span, so the
            // unsigned difference cannot wrap.
            price = price * (span - progress) / span;
        }
        total += price;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
}

std::uint32_t CCharacterProgress::GetHighestLevel(const CCharacterProgress (&characters)[kCount]) {
    std::uint32_t highest = 0;
    for (const CCharacterProgress& character : characters)
        highest = std::max<std::uint32_t>(highest, character.level);
    // Levels gained beyond kCapLevel do not raise the answer.
    return std::min(highest, kCapLevel);
}
