/*
 * Keeps two parallel profiles of party, support, keyed and level data plus one table of item
 * results, and turns the selected item into the set-up of the next battle. Init or ResetProfile
 * puts the start values in place, and the party and flag methods then edit the block that
 * currentProfile picks. SetUpBattle writes stage, level and party into the battle section of the
 * enclosing record, and RecordItemResult later reads the outcome back from there. Several methods
 * reach that record by stepping back from their own address, so they work only on a profile
 * embedded in a CProgressRecord. The item tables come from the global parameter database, which
 * must exist before those methods run.
 */
#include "game/data/profile_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/text_format.h"
#include "math/byte_reader.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"

namespace {

// Marks an unused key byte, both in the keyed entries and in the battle's two reward keys.
constexpr std::uint8_t kNoKey = 255;
constexpr std::uint16_t kSetValue = 100;
constexpr std::uint8_t kStateNotAvailable = 0;
constexpr std::uint8_t kStateAvailable = 2;
constexpr std::uint8_t kStateSelectable = 3;
// Lower grades are better and 0 is best, so a start at 4 lets the minimum in RecordItemResult
// accept every better grade.
constexpr std::uint8_t kStartGrade = 4;
constexpr std::uint8_t kHeadStart = 8;
constexpr std::uint8_t kBlockStart904 = 5;
// Flags that every profile has.
constexpr std::uint32_t kAlwaysFlags[] = {0, 36};
// The upper group is 47..73 and the lower one 0..36. Flags 37..46 lie in neither, because
// FlagIndexOf folds those entry rows onto lower flags.
constexpr std::uint32_t kUpperFlagsFirst = 47;
constexpr std::uint32_t kLowerFlagsLast = 36;
// Entries in rows from here on never block another entry in IsEntryFree.
constexpr std::uint32_t kCharacterEntryLimit = 47;
constexpr std::uint32_t kTopBattleLevel = 100;
// Added to the strongest member's level. Level 93 gives 99, and from 94 on the fixed top level
// applies, so the sum never passes 100.
constexpr std::uint32_t kMemberLevelBonus = 6;
// Members of this level or more fight at the top level.
constexpr std::uint32_t kTopMemberLevel = 94;
constexpr std::uint32_t kNoCharacter = 255;
// The battle grade's player selector for the players' combined grade.
constexpr std::uint32_t kBattleGradeOfAll = 2;
constexpr std::uint32_t kSelectedItemText = 172;
constexpr std::uint32_t kSelectedItemTextNoEntry = 173;

// The battle set-up fields that SetUpBattle fills, by offset in the battle section.
constexpr std::uint32_t kBattleMemberRows = 6832;  // u16 every 32 bytes, one per member
// Eight members at this stride take 256 bytes: the last row starts at 7056 and the area ends at
// 7088, where kBattleValueB begins.
constexpr std::uint32_t kBattleMemberStride = 32;
constexpr std::uint32_t kBattleValueB = 7088;
constexpr std::uint32_t kBattleValueA = 7092;
constexpr std::uint32_t kBattleArenaColumns = 7104;  // three words: columns b, c and d
constexpr std::uint32_t kBattleStageText = 7116;
constexpr std::uint32_t kBattleArenaRows = 7118;  // three u16: first u16 of the 12911/1 rows of b, c and d
constexpr std::uint32_t kBattleArenaValue = 7124;
constexpr std::uint32_t kBattleArenaItem = 7128;
constexpr std::uint32_t kBattleMemberCount = 7130;
constexpr std::uint32_t kBattleArenaLevel = 7131;
constexpr std::uint32_t kBattleKindFlag = 7133;
constexpr std::uint32_t kBattleRewardKeys = 7134;  // two bytes
// The stage SetUpBattle falls back to when its source gives -1.
constexpr std::uint32_t kArenaStage = 60;
constexpr std::uint32_t kArenaOwnCriteria = 32;
constexpr std::uint32_t kArenaNoColumn = 256;
constexpr std::uint16_t kArenaNoRow = 255;
constexpr std::uint16_t kNoArenaItem = 301;
constexpr std::uint32_t kPackageStageText = 220;

// Stores the low 16 bits one byte at a time, so the target needs no alignment. Higher bits are
// dropped: 0x12345 is stored as 0x45, 0x23.
void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    // Relies on Put16 dropping the upper half, which the next call then stores.
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// The pointer is dereferenced without a null test, so the database has to be loaded before Init
// and the other methods that read item or entry rows.
const CParamDatabase& Database() {
    return *GetParamDatabase();
}

// The profile is always the profile section of a progress record.
CProgressRecord& OwnerRecord(const CProfileRecord& profile) {
    // Subtracting the section's offset turns the profile's address into that of its record. A copy
    // of the profile outside a record would lead to unrelated memory. The cast drops const so that
    // const methods can share this helper; those must only read through the result.
    auto* bytes = reinterpret_cast<std::uint8_t*>(const_cast<CProfileRecord*>(&profile));
    return *reinterpret_cast<CProgressRecord*>(bytes - offsetof(CProgressRecord, profile));
}

// The flag index of an entry row; kFlagLimit when it has none.
std::uint32_t FlagIndexOf(std::uint32_t entryRow) {
    if (entryRow >= CProfileRecord::kFlagLimit) return CProfileRecord::kFlagLimit;
    // Rows 37..45 share flags 0..8 and row 46 shares flag 16, so rows 40 and 3 set the same flag.
    // An empty slot's 999 already left with the limit above.
    if (entryRow >= 37 && entryRow <= 45) return entryRow - 37;
    if (entryRow == 46) return 16;
    return entryRow;
}

std::uint8_t InitialItemState(std::uint32_t item) {
    return static_cast<std::uint8_t>(Database().itemRows[item].initialState);
}

// ReadSaveBlock copies the count byte as it is, so loops over the party take their bound from here
// to stay inside the array.
std::uint32_t MemberCountOf(const SProfileBlock& block) {
    return std::min<std::uint32_t>(block.memberCount, SProfileBlock::kMemberCount);
}

std::uint32_t KeyedCountOf(const SProfileBlock& block) {
    return std::min<std::uint32_t>(block.keyedCount, SProfileBlock::kKeyedCount);
}

// Items whose 12908/1 row names both of its values take part in the completion count.
bool IsCountedItem(std::uint32_t item) {
    const auto& row = Database().file12908Table1[item];
    return zuno::LoadS32(&row[0]) != -1 && zuno::LoadS32(&row[4]) != -1;
}

// selectedItem is a byte and can hold numbers past the 120 item rows; those give level 0.
std::int32_t SelectedItemBattleLevel(const CProfileRecord& profile) {
    const std::uint32_t item = profile.Current().selectedItem;
    return item < CProfileRecord::kItemCount ? Database().itemRows[item].battleLevel : 0;
}

void ClearMemberSlots(SProfileBlock& block) {
    // All eight slots are emptied and not just the counted ones, because GetMemberValue answers
    // for slots beyond the count too.
    for (SProfileMember& member : block.members) {
        member.entryRow = kProfileNoEntry;
        member.value = 0;
        member.value4 = kSetValue;
    }
    block.memberCount = 0;
}

// FindSlotValue and RebuildEntryFlags scan all 16 entries without asking keyedCount, so zeroing
// the count alone would leave old keys to be found.
void ClearKeyed(SProfileBlock& block) {
    for (SProfileKeyedEntry& entry : block.keyed) {
        entry.value = -1;
        entry.key = kNoKey;
    }
    block.byte907 = 0;
    block.keyedCount = 0;
}

void ClearSupports(SProfileBlock& block) {
    for (SProfileSupport& support : block.supports) {
        support.entryRow = kProfileNoEntry;
        std::memset(support.valueBytes, 0, sizeof(support.valueBytes));
    }
}

// A block's start values; value902 stays as it is.
void ResetBlock(SProfileBlock& block) {
    ClearMemberSlots(block);
    ClearSupports(block);
    ClearKeyed(block);
    for (SProfileLevelEntry& entry : block.levels) {
        entry.key = CProfileRecord::kNoLevelKey;
        entry.level = 0;
    }
    // Leaves every flag at 0. Init and ResetProfile therefore call RebuildEntryFlags after this.
    std::memset(block.entryFlags, 0, sizeof(block.entryFlags));
    block.value896 = 0;
    block.value898 = kSetValue;
    block.entryRow = kProfileNoEntry;
    block.byte904 = kBlockStart904;
    block.selectedItem = 0;
    block.byte908 = 0;
    block.byte910 = 0;
}

}  // namespace

int CProfileRecord::Init() {
    // Clearing the whole object also covers the unused bytes, which are saved with the rest, and
    // value902, which ResetBlock does not touch.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    for (std::uint32_t item = 0; item < kItemCount; ++item) {
        SProfileItemEntry& entry = items[item];
        const std::uint8_t state = InitialItemState(item);
        entry.states[0] = entry.states[1] = state;
        // Starts equal to the first state, but from here on only SetItemSecondState changes it;
        // ResetProfile leaves it alone.
        entry.secondStates[0] = entry.secondStates[1] = state;
        entry.bytes6[0] = entry.bytes6[1] = kStartGrade;
        entry.bestGrade = kStartGrade;
    }
    byte10 = kHeadStart;
    ResetBlock(blocks[0]);
    ResetBlock(blocks[1]);
    RebuildEntryFlags(0);
    RebuildEntryFlags(1);
    return 1;
}

// Only bit 0 of the argument counts. Unlike Init this keeps cleared, bestGrade, secondStates and
// value902, so results already earned with an item survive the restart of a profile.
void CProfileRecord::ResetProfile(std::uint32_t profile) {
    profile &= 1;
    ResetBlock(blocks[profile]);
    const CParamDatabase& db = Database();
    for (std::uint32_t item = 0; item < kItemCount; ++item) {
        std::uint8_t state = InitialItemState(item);
        const ItemRow& row = db.itemRows[item];
        // A base item that its row starts as not available is raised to available here if it has a
        // link and its value12 is not 1; Init stores the row's state unchanged. Package items keep
        // the row's state, since GetItemState works out their availability itself.
        if (item < kBaseItemCount && state == kStateNotAvailable && row.link != -1 && row.value12 != 1) {
            state = kStateAvailable;
        }
        items[item].states[profile] = state;
    }
    byte10 = kHeadStart;
    RebuildEntryFlags(profile);
}

// The buffer needs room for 5,744 bytes from *cursor on. The third word is the total length, 16 +
// 5,728, and the fourth is the 0 that ReadSaveBlock asks for.
int CProfileRecord::WriteSaveBlock(std::uint8_t** cursor) const {
    std::uint8_t* at = *cursor;
    Put32(at, 0);
    Put32(at + 4, 0);
    Put32(at + 8, kSaveBlockLength);
    Put32(at + 12, 0);
    std::memcpy(at + kSaveHeaderSize, this, kSize);
    *cursor = at + kSaveHeaderSize + kSize;
    return 1;
}

// After a refusal the record is unchanged and the cursor stands 16 bytes further; after a success
// it stands 5,744 bytes further. The bytes are taken over as they are, which is why other methods
// mask currentProfile and cap the counts.
int CProfileRecord::ReadSaveBlock(const std::uint8_t** cursor) {
    const std::uint8_t* at = *cursor;
    *cursor = at + kSaveHeaderSize;
    if (zuno::LoadS32(at + 12) != 0) return 0;
    std::memcpy(static_cast<void*>(this), at + kSaveHeaderSize, kSize);
    *cursor += kSize;
    return 1;
}

// Leaves value4 and memberCount alone, so a slot at or past the count joins the party only when
// AddMember counts it. The flag of the entry that was in the slot before stays set until
// RebuildEntryFlags runs.
void CProfileRecord::SetMember(std::uint32_t slot, std::uint32_t entryRow, std::uint32_t value) {
    if (slot >= SProfileBlock::kMemberCount) return;
    SProfileMember& member = Current().members[slot];
    member.entryRow = static_cast<std::uint16_t>(entryRow);
    member.value = static_cast<std::uint16_t>(value);
    FlagEntry(entryRow);
}

// Appends at the index equal to the count: with 3 members slot 3 is filled and the count becomes
// 4. A full party returns before SetMember, so the entry's flag is not set either. An entry
// already in the party is not looked for and takes a second slot.
void CProfileRecord::AddMember(std::uint32_t entryRow, std::uint32_t value) {
    SProfileBlock& block = Current();
    const std::uint32_t count = MemberCountOf(block);
    if (count >= SProfileBlock::kMemberCount) return;
    SetMember(count, entryRow, value);
    block.members[count].value4 = kSetValue;
    block.memberCount = static_cast<std::uint8_t>(count + 1);
}

// The entry flags of the removed members stay set until they are rebuilt.
void CProfileRecord::ClearMembers() {
    ClearMemberSlots(Current());
}

// Takes the profile as an argument, masked to 0 or 1, while ClearMembers and ClearKeyedEntries act
// on the current one.
void CProfileRecord::ClearSupportSlots(std::uint32_t profile) {
    ClearSupports(blocks[profile & 1]);
}

// The selected item is kept, so looking it up with FindSlotValue gives -1 afterwards.
void CProfileRecord::ClearKeyedEntries() {
    ClearKeyed(Current());
}

void CProfileRecord::RebuildEntryFlags(std::uint32_t profile) {
    std::memset(blocks[profile & 1].entryFlags, 0, kFlagLimit);
    const SProfileBlock& current = Current();
    for (std::uint32_t slot = 0; slot < MemberCountOf(current); ++slot)
        FlagEntry(current.members[slot].entryRow);
    for (const SProfileKeyedEntry& entry : current.keyed) {
        // Unused entries hold -1 and drop out at the sign test, so the loop needs no count.
        if (entry.value >= 0 && static_cast<std::uint32_t>(entry.value) < kFlagLimit) {
            FlagEntry(static_cast<std::uint32_t>(entry.value));
        }
    }
    for (const std::uint32_t flag : kAlwaysFlags) Current().entryFlags[flag] = 1;
}

// Sets flags and never clears one, so naming a row twice changes nothing. Rows without a flag,
// such as 999, are ignored.
void CProfileRecord::FlagEntry(std::uint32_t entryRow) {
    const std::uint32_t flag = FlagIndexOf(entryRow);
    if (flag < kFlagLimit) Current().entryFlags[flag] = 1;
}

int CProfileRecord::AllUpperFlagsSet() const {
    const std::uint8_t* flags = Current().entryFlags;
    return std::all_of(flags + kUpperFlagsFirst, flags + kFlagLimit, [](std::uint8_t f) { return f != 0; })
               ? 1
               : 0;
}

// Skips 37..46 on purpose of the numbering: FlagEntry turns rows 37..46 into flags 0..8 and 16, so
// asking for them would keep the result at 0.
int CProfileRecord::AllFlagsSet() const {
    const std::uint8_t* flags = Current().entryFlags;
    const bool lower = std::all_of(flags, flags + kLowerFlagsLast + 1, [](std::uint8_t f) { return f != 0; });
    return lower && AllUpperFlagsSet() != 0 ? 1 : 0;
}

// Cleared entries carry key 255 with value -1, so a search for 255 that meets one still reports
// none.
std::int32_t CProfileRecord::FindSlotValue(std::uint32_t key) const {
    for (const SProfileKeyedEntry& entry : Current().keyed) {
        if (entry.key == key) return entry.value;
    }
    return -1;
}

// A search for 210, the key of an unused entry, finds that entry's cleared level 0, the same
// answer as for an unknown key.
std::uint32_t CProfileRecord::FindKeyValue(std::uint32_t key) const {
    for (const SProfileLevelEntry& entry : Current().levels) {
        if (entry.key == key) return entry.level;
    }
    return 0;
}

std::uint32_t CProfileRecord::GetSelectedItemCharacter() const {
    // The selected item is the key, and the value found under it serves as index into the owner's
    // characters. Both range tests run before the array is touched, so -1 ends as 255.
    const std::int32_t value = FindSlotValue(Current().selectedItem);
    if (value < 0 || static_cast<std::uint32_t>(value) >= CCharacterProgress::kCount) return kNoCharacter;
    const CCharacterProgress& character = OwnerRecord(*this).characters[value];
    return IsContentAvailable(character.modeFlags[2]) ? kNoCharacter : static_cast<std::uint32_t>(value);
}

// Returns value4 and not the field named value. Slots 0..7 are answered even beyond memberCount;
// from 8 on the result is 999.
std::uint32_t CProfileRecord::GetMemberValue(std::uint32_t slot) const {
    return slot < SProfileBlock::kMemberCount ? Current().members[slot].value4 : kProfileNoEntry;
}

void CProfileRecord::ResetMemberValue(std::uint32_t slot) {
    if (slot < SProfileBlock::kMemberCount) Current().members[slot].value4 = kSetValue;
}

std::uint32_t CProfileRecord::GetSupportSlot(std::uint32_t slot) const {
    return slot < SProfileBlock::kSupportCount ? Current().supports[slot].entryRow : kProfileNoEntry;
}

// Item 0 is also the reset value of selectedItem, so a choice of item 0 shows up only through a
// keyed entry.
int CProfileRecord::HasSelection(std::uint32_t profile) const {
    const SProfileBlock& block = profile >= 2 ? Current() : blocks[profile];
    return block.keyedCount != 0 || block.selectedItem != 0 ? 1 : 0;
}

// Entries are compared by the key of their row, so different rows with the same key block each
// other. A key is taken while a support slot holds it, or a keyed entry whose item is not in the
// selectable state. Party members are not looked at, and a row past the table has no key to clash
// with and is free.
int CProfileRecord::IsEntryFree(std::uint32_t entryRow) const {
    const CParamDatabase& db = Database();
    if (entryRow >= std::size(db.entryRows)) return 1;
    const std::uint16_t key = db.entryRows[entryRow].key;
    const SProfileBlock& block = Current();
    for (std::uint32_t i = 0; i < KeyedCountOf(block); ++i) {
        const SProfileKeyedEntry& entry = block.keyed[i];
        if (entry.value < 0 || static_cast<std::uint32_t>(entry.value) >= kCharacterEntryLimit) continue;
        if (db.entryRows[entry.value].key == key && GetItemState(entry.key) != kStateSelectable) return 0;
    }
    for (const SProfileSupport& support : block.supports) {
        if (support.entryRow < kCharacterEntryLimit && db.entryRows[support.entryRow].key == key) return 0;
    }
    return 1;
}

int CProfileRecord::CanSelectEntry(std::uint32_t entryRow, std::int32_t* out) const {
    const CParamDatabase& db = Database();
    const SProfileBlock& block = Current();
    // The block's own entry is answered before IsEntryFree is asked: it may be chosen only while
    // value902 is 0. Both bounds are tested first so that neither row is read past the table.
    if (entryRow < std::size(db.entryRows) && block.entryRow < std::size(db.entryRows) &&
        db.entryRows[entryRow].key == db.entryRows[block.entryRow].key) {
        *out = block.value902 == 0 ? 1 : 0;
        return 1;
    }
    if (IsEntryFree(entryRow) == 1) {
        *out = 0;
        return 0;
    }
    *out = 1;
    return 1;
}

// Base items report the stored state. Items 100..119 are not available while their row's initial
// state is 0, whatever is stored; otherwise a stored 0 is reported as 2, so a record saved with 0
// there still offers the item.
std::uint32_t CProfileRecord::GetItemState(std::uint32_t item) const {
    if (item >= kItemCount) return kStateNotAvailable;
    const std::uint8_t state = items[item].states[currentProfile & 1];
    if (item < kBaseItemCount) return state;
    if (InitialItemState(item) == 0) return kStateNotAvailable;
    return state == kStateNotAvailable ? kStateAvailable : state;
}

// The value is cut to a byte and not checked against the named states. Storing 0 for a package
// item does not close it, because GetItemState then reports 2 unless the row itself starts at 0.
void CProfileRecord::SetItemState(std::uint32_t item, std::uint32_t value) {
    if (item < kItemCount) items[item].states[currentProfile & 1] = static_cast<std::uint8_t>(value);
}

void CProfileRecord::SetItemSecondState(std::uint32_t item, std::uint32_t value) {
    if (item < kItemCount) items[item].secondStates[currentProfile & 1] = static_cast<std::uint8_t>(value);
}

// Has to run while selectedItem still names the item that was fought. cleared is set by a win and
// never taken back; the grade is a running minimum, so 4 followed by results 2 and 3 ends at 2.
void CProfileRecord::RecordItemResult() {
    const std::uint32_t item = Current().selectedItem;
    if (item >= kItemCount) return;
    const CBattleProgress& battle = OwnerRecord(*this).battle;
    SProfileItemEntry& entry = items[item];
    if (battle.outcome == CBattleProgress::kWon) entry.cleared = 1;
    const std::uint32_t grade = battle.ComputeGrade(kBattleGradeOfAll);
    entry.bestGrade = static_cast<std::uint8_t>(std::min<std::uint32_t>(entry.bestGrade, grade));
}

// A link of -1 exempts an item, and package items are not asked. Without a linked item the answer
// is 1.
int CProfileRecord::AllLinkedItemsCleared() const {
    for (std::uint32_t item = 0; item < kBaseItemCount; ++item) {
        if (Database().itemRows[item].link != -1 && items[item].cleared == 0) return 0;
    }
    return 1;
}

int CProfileRecord::AnyFirstKindItemCleared() const {
    for (std::uint32_t item = 0; item < kBaseItemCount; ++item) {
        if (Database().itemRows[item].kind == 1 && items[item].cleared != 0) return 1;
    }
    return 0;
}

// An item never played still has grade 4 from Init, so a single one of these among the counted
// items gives 0.
int CProfileRecord::AllCountedItemsBestGrade() const {
    for (std::uint32_t item = 0; item < kBaseItemCount; ++item) {
        if (IsCountedItem(item) && items[item].bestGrade != 0) return 0;
    }
    return 1;
}

std::uint32_t CProfileRecord::ComputeItemCompletionPercent(std::uint32_t* remainder) const {
    std::uint32_t counted = 0;
    std::uint32_t cleared = 0;
    for (std::uint32_t item = 0; item < kBaseItemCount; ++item) {
        if (!IsCountedItem(item)) continue;
        ++counted;
        if (items[item].cleared != 0) ++cleared;
    }
    *remainder = 0;
    // Returning here keeps the divisions below from dividing by zero.
    if (counted == 0) return 0;
    *remainder = cleared * 100 % counted;
    // With 7 of 30 cleared, 700 / 30 gives 23 and the remainder is 10.
    return std::min<std::uint32_t>(cleared * 100 / counted, 100);
}

// Slots are not moved up and memberCount stays: a member who is not available becomes entry 0 with
// costume 0, not an empty slot with 999.
int CProfileRecord::ValidateMembers(std::uint32_t profile) {
    SProfileBlock& block = blocks[profile & 1];
    const CProgressRecord& record = OwnerRecord(*this);
    for (std::uint32_t slot = 0; slot < MemberCountOf(block); ++slot) {
        SProfileMember& member = block.members[slot];
        const CCharacterProgress* character = record.GetCharacterRecordOfEntry(member.entryRow);
        // Entries that have no character record are kept as they are.
        if (character == nullptr) continue;
        if (!IsContentAvailable(character->modeFlags[2])) {
            member.entryRow = 0;
            member.value = 0;
        } else if (member.value >= CCharacterProgress::kCostumeSlotCount ||
                   !IsContentAvailable(character->costumeFlags[member.value])) {
            // The costume number is compared with the slot count before it indexes the flags, so a
            // number out of range ends here as well.
            member.value = 0;
        }
    }
    return 1;
}

// Profile 1 fights at 100 whatever useMembers says, so the argument matters only in profile 0.
std::uint32_t CProfileRecord::GetBattleLevel(int useMembers) const {
    if (currentProfile == 1) return kTopBattleLevel;
    if (useMembers == 0) return static_cast<std::uint32_t>(SelectedItemBattleLevel(*this));
    const CProgressRecord& record = OwnerRecord(*this);
    const SProfileBlock& block = Current();
    std::uint32_t highest = 0;
    for (std::uint32_t slot = 0; slot < MemberCountOf(block); ++slot) {
        const CCharacterProgress* character = record.GetCharacterRecordOfEntry(block.members[slot].entryRow);
        if (character != nullptr) {
            highest = std::max<std::uint32_t>(highest, character->level);
        }
    }
    // A highest level of 50 gives 56. If no member has a character record, highest stays 0 and the
    // level is 6.
    return highest >= kTopMemberLevel ? kTopBattleLevel : highest + kMemberLevelBonus;
}

int CProfileRecord::FormatSelectedItemMessage(char* out, std::uint32_t capacity) const {
    const std::uint32_t item = Current().selectedItem;
    // Items past the table have state 0, so this test also keeps the row access below in range.
    // When 0 is returned, out has not been written.
    if (GetItemState(item) != kStateSelectable) return 0;
    const std::int32_t kind = Database().itemRows[item].kind;
    // The item's kind has to fit the play kind: kind 0 for play kinds 0 and 1, kind 1 for 2 and
    // above.
    if (playKind < 2) {
        if (kind != 0) return 0;
        const std::int32_t entry = FindSlotValue(item);
        const STextArg name = STextArg::String(GetEntryNameText(static_cast<std::uint32_t>(entry)));
        FormatText(out, capacity, GetDialogText(kSelectedItemText), &name, 1);
        return 1;
    }
    if (kind != 1) return 0;
    FormatText(out, capacity, GetDialogText(kSelectedItemTextNoEntry), nullptr, 0);
    return 1;
}

// Chooses the stage from one of three sources, then the arena fields and level that go with it,
// and finally writes the fields common to all. With character -1 the item row names the stage;
// with flag set it is computed from the character; otherwise the character's row of 12907/1 gives
// it. A stage still at -1 leads to the arena stage with the item row's own columns. An item past
// the table returns 1 with nothing changed.
int CProfileRecord::SetUpBattle(std::uint32_t item, std::uint32_t variant, std::int32_t character, int flag) {
    if (item >= kItemCount) return 1;
    const CParamDatabase& db = Database();
    const ItemRow& row = db.itemRows[item];
    CProgressRecord& record = OwnerRecord(*this);
    // The offsets above address the same memory as the named members of record.battle, so both
    // kinds of write below fill one section.
    auto* battle = reinterpret_cast<std::uint8_t*>(&record.battle);
    std::uint8_t* rewardKeys = battle + kBattleRewardKeys;
    rewardKeys[0] = rewardKeys[1] = kNoKey;

    std::int32_t stage = -1;
    std::uint32_t stageText = 0;
    bool levelFromMembers = false;
    if (character == -1) {
        stage = row.battleId;
        stageText = static_cast<std::uint16_t>(row.itemTextId);
    } else if (flag != 0) {
        rewardKeys[1] = static_cast<std::uint8_t>(character);
        rewardKeys[0] = kNoKey;
        // Character 5 goes to stage 115, while numbers from CCharacterProgress::kCount on add only
        // 100.
        stage = character < static_cast<std::int32_t>(CCharacterProgress::kCount) ? character + 110
                                                                                  : character + 100;
        stageText = kPackageStageText;
        levelFromMembers = true;
    } else {
        const auto index = static_cast<std::uint32_t>(character);
        if (index < std::size(db.file12907Table1)) {
            const auto& stageRow = db.file12907Table1[index];
            // Items of kind 0 read the text at 28 and the stage at 32, other kinds at 20 and 24.
            // An index past the table leaves the stage at -1.
            stageText = zuno::LoadU16(&stageRow[row.kind != 0 ? 20 : 28]);
            stage = zuno::LoadS32(&stageRow[row.kind != 0 ? 24 : 32]);
        }
        if (playKind >= 2) {
            StepRandom();
            // Takes bits 16 to 23 of the stepped state. Values 0..127 of the 256 possible ones set
            // the reward key; with the others both keys stay 255.
            if (((RandomState.load() >> 16) & 0xFF) < 128) {
                rewardKeys[0] = static_cast<std::uint8_t>(character);
                rewardKeys[1] = kNoKey;
            }
        } else if (playKind == 1 && row.kind == 0) {
            rewardKeys[0] = static_cast<std::uint8_t>(Current().entryRow);
            rewardKeys[1] = kNoKey;
        }
        levelFromMembers = true;
    }

    std::uint32_t level =
        currentProfile == 1 ? kTopBattleLevel : static_cast<std::uint32_t>(SelectedItemBattleLevel(*this));
    if (stage != -1) {
        record.setup.stageEntry = static_cast<std::uint16_t>(stage);
        record.battle.arenaSelector = static_cast<std::uint32_t>(stage);
        // A named stage gets neutral arena fields. If the named stage is 60 itself, the fields
        // keep what they held.
        if (stage != static_cast<std::int32_t>(kArenaStage)) {
            record.battle.arenaVariant = kArenaOwnCriteria;
            for (std::uint32_t i = 0; i < 3; ++i) {
                Put32(battle + kBattleArenaColumns + 4 * i, kArenaNoColumn);
                Put16(battle + kBattleArenaRows + 2 * i, kArenaNoRow);
            }
            Put16(battle + kBattleArenaValue, kArenaOwnCriteria);
        }
        // With flag 0 this returns the selected item's level once more, so the party's strongest
        // member sets the level only when flag is set.
        if (levelFromMembers) level = GetBattleLevel(flag);
    } else {
        // Variants past 2 fall back to the item row's first set of columns.
        const std::uint32_t v = variant <= 2 ? variant : 0;
        record.setup.stageEntry = kArenaStage;
        record.battle.arenaSelector = kArenaStage;
        record.battle.arenaVariant = row.a[v] < 0 ? kArenaOwnCriteria : static_cast<std::uint32_t>(row.a[v]);
        const std::int32_t columns[3] = {row.b[v], row.c[v], row.d[v]};
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::int32_t column = columns[i];
            Put32(battle + kBattleArenaColumns + 4 * i,
                  column < 0 ? kArenaNoColumn : static_cast<std::uint32_t>(column));
            // A negative column, or one past the table, has no row to read and stores 255.
            const bool inTable =
                column >= 0 && static_cast<std::uint32_t>(column) < std::size(db.file12911Table1);
            Put16(battle + kBattleArenaRows + 2 * i,
                  inTable ? zuno::LoadU16(&db.file12911Table1[column][0]) : kArenaNoRow);
        }
    }

    battle[kBattleArenaLevel] = static_cast<std::uint8_t>(level);
    Put16(battle + kBattleStageText, stageText);
    record.battle.difficulty = currentProfile == 1 ? 3 : 1;
    Put32(battle + kBattleValueA, static_cast<std::uint32_t>(valueA));
    Put32(battle + kBattleValueB, static_cast<std::uint32_t>(valueB));
    const SProfileBlock& block = Current();
    const std::uint32_t count = MemberCountOf(block);
    battle[kBattleMemberCount] = static_cast<std::uint8_t>(count);
    // Only the counted rows are written. Those behind them keep older contents, so a reader has to
    // go by the count byte.
    for (std::uint32_t i = 0; i < count; ++i) {
        Put16(battle + kBattleMemberRows + kBattleMemberStride * i, block.members[i].entryRow);
    }
    if (playKind >= 2) battle[kBattleKindFlag] = 1;
    Put16(battle + kBattleArenaItem, kNoArenaItem);
    return 1;
}
