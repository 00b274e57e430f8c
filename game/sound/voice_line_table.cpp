/*
 * Turns character, situation and pair numbers into voice cues and plays them from banks held by
 * the sound-effect manager. The requests collected for a battle (wanted groups, pair sides, pair
 * list) become cue selections, which decide what the bank loads keep; the slots that result are
 * what the play calls look up later. Those calls find an entry in a table image, draw a weighted
 * choice and store the request on the unit. The images must be loaded before selections are built
 * or lines drawn. The pair list has to stay unchanged after its banks load, because a listed
 * character's slot is computed from its place in the list.
 */
#include "game/sound/voice_line_table.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/sound_position.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_format.h"
#include "game/unit/unit.h"

namespace {

constexpr int kSoundPool = 4;
// The order fixes the index of each image in files, so it must match the enum below. The last two
// files have no enum name because no code here reads them.
constexpr std::uint32_t kFileIds[CVoiceLineTable::kFileCount] = {
    SVoiceLineFiles::kLineTable, SVoiceLineFiles::kPairTables, SVoiceLineFiles::kReactionTable,
    SVoiceLineFiles::kCueGroups, SVoiceLineFiles::kExtraA,     SVoiceLineFiles::kExtraB};
enum : int { kLines = 0, kPairs = 1, kReactions = 2, kGroups = 3 };

// Length of each selection array and of a character's row in the cue-group file. Cue bytes of 128
// and more are turned away, which also drops the 255 end mark.
constexpr std::int32_t kCues = 128;
constexpr std::int32_t kMaxSituation = 114;
// Fewer than the 91 characters with voice sets: characters 75 to 90 have no entry inside another
// character's pair table.
constexpr std::int32_t kPairCharacters = 75;  // the pair tables' entries per character

// Character banks in slots 9..45, the two side banks in 46 and 47, the list banks in 48..63.
constexpr std::int32_t kFirstCharacterSlot = 9;
// Slots 9 to 45 give 37 banks for up to 91 characters, so a load can run out of slots.
constexpr std::int32_t kLastCharacterSlot = 45;
constexpr std::int32_t kFirstSideSlot = 46;
// The sixteen slots 48 to 63 match kPairListLength, one for each place in the list.
constexpr std::int32_t kFirstListSlot = 48;

// The ranges do not overlap: the last character tag is 164 + 4 x 90 = 524, below 528. Side tags
// are even and list tags odd, so stepping both by two keeps them apart.
constexpr std::int32_t kCharacterTag = 164;
constexpr std::int32_t kSideTag = 528;
constexpr std::int32_t kListTag = 529;
// A character uses two consecutive data ids, the last pair being 2723 and 2724. From 2725 on, each
// character has four: two for its side bank, then two for its list bank.
constexpr std::uint32_t kCharacterData = 2543;
constexpr std::uint32_t kSideData = 2725;
constexpr std::uint32_t kListData = 2727;

// The order in which a non-zero mode looks for a present set.
constexpr int kSetOrder[] = {1, 0, 3, 2};

zuno::IMemoryAllocator* SoundPool() {
    return GetPool(kSoundPool);
}

}  // namespace

// The member initializer fills the sets with 0, which would read as bank slot 0, so they are set
// to -1 here.
CVoiceLineTable::CVoiceLineTable() {
    ForgetVoiceSets();
}

// Overwrites the image pointers without freeing them, so images from an earlier call must go
// through Free first.
int CVoiceLineTable::Load() {
    zuno::IMemoryAllocator* pool = SoundPool();
    for (int i = 0; i < kFileCount; ++i) {
        fileSizes[i] = 0;
        files[i] = pool != nullptr
                       ? static_cast<std::uint8_t*>(LoadFileById(kFileIds[i], pool, &fileSizes[i]))
                       : nullptr;
        // Keeps pointer and size in step: a missing image has size 0, and FileBytes answers null
        // for it.
        if (files[i] == nullptr) fileSizes[i] = 0;
    }
    pairCount = 0;
    ForgetVoiceSets();
    // The line table alone decides success. Without the pair or reaction table those lookups find
    // nothing, and without the cue groups a character's selection stays empty unless all cues are
    // asked for.
    return files[kLines] != nullptr ? 1 : 0;
}

// Clears each pointer after freeing it, so a second call frees nothing. Banks already loaded in
// the manager are not touched.
void CVoiceLineTable::Free() {
    zuno::IMemoryAllocator* pool = SoundPool();
    for (int i = 0; i < kFileCount; ++i) {
        if (files[i] != nullptr && pool != nullptr) pool->Free(files[i]);
        files[i] = nullptr;
        fileSizes[i] = 0;
    }
}

// Drops the table's record of the slots and unloads nothing. A bank that is still loaded keeps its
// slot occupied in the search of LoadCharacterBanks.
void CVoiceLineTable::ForgetVoiceSets() {
    for (auto& sets : voiceSets) std::fill(std::begin(sets), std::end(sets), std::int16_t{-1});
}

void CVoiceLineTable::Reset() {
    ClearRequests();
    ForgetVoiceSets();
}

// Leaves voiceSets alone, so the next LoadCharacterBanks still knows which slots belong to
// characters no longer wanted.
void CVoiceLineTable::ClearRequests() {
    std::fill(std::begin(wantedGroups), std::end(wantedGroups), std::uint16_t{0});
    ClearPairs();
}

void CVoiceLineTable::ClearPairs() {
    pairSides[0] = -1;
    pairSides[1] = -1;
    std::fill(std::begin(pairList), std::end(pairList), std::int16_t{-1});
    pairCount = 0;
}

// The side is stored even when the list is full and the listed character is dropped. Duplicates
// are not filtered; GetPairBankSlot resolves both to the first place.
void CVoiceLineTable::AddPair(std::int32_t side, std::int32_t listed) {
    pairSides[0] = static_cast<std::int16_t>(side);
    if (pairCount < 0 || pairCount >= kPairListLength) return;
    pairList[pairCount++] = static_cast<std::int16_t>(listed);
}

// Mode 0 looks at set 0 and nowhere else; the other modes share one search order. With sets {9,
// -1, 12, -1}, mode 2 returns 9, because set 0 is tried before set 2.
std::int32_t CVoiceLineTable::GetVoiceSet(std::int32_t character, std::int32_t mode) const {
    if (character < 0 || character >= kCharacterCount) return -1;
    if (mode == 0) return voiceSets[character][0];
    for (const int set : kSetOrder) {
        if (voiceSets[character][set] != -1) return voiceSets[character][set];
    }
    return -1;
}

// A listed character's slot is its place in the list: the third place gives 48 + 2 = 50. Pass a
// character of 0 or more for kind 1, since -1 equals an unused place.
std::int32_t CVoiceLineTable::GetPairBankSlot(std::int32_t kind, std::int32_t side,
                                              std::int32_t character) const {
    if (kind == 0) return kFirstSideSlot + side;
    if (kind != 1) return -1;
    for (std::int32_t i = 0; i < kPairListLength; ++i) {
        if (pairList[i] == character) return kFirstListSlot + i;
    }
    return -1;
}

// The count is compared with what remains after offset, so no sum can wrap. In a 100-byte file,
// offset 96 with count 4 passes and count 8 gives null.
const std::uint8_t* CVoiceLineTable::FileBytes(int i, std::uint64_t offset, std::uint32_t count) const {
    if (files[i] == nullptr || offset > fileSizes[i] || count > fileSizes[i] - offset) return nullptr;
    return files[i] + offset;
}

// ---- banks -----------------------------------------------------------------------------------------------

void CVoiceLineTable::SelectCharacterCues(std::int32_t character, std::int32_t allCues,
                                          std::uint8_t* selection) const {
    std::memset(selection, 0, kCues);
    // Cue groups are one byte wide, so the upper byte of the wanted groups does not take part. A
    // value of 0x0100 gets the character a bank, but matches no cue unless allCues is set.
    const std::uint8_t groups = static_cast<std::uint8_t>(wantedGroups[character]);
    const std::uint8_t* cueGroups = FileBytes(
        kGroups, SCueGroupLayout::kCharacters + std::uint64_t{SCueGroupLayout::kCharacterBytes} * character,
        SCueGroupLayout::kCharacterBytes);
    for (std::int32_t cue = 0; cue < kCues; ++cue) {
        // One shared bit is enough: a cue with groups 6 is kept when group bit 4 is wanted, since
        // 6 & 4 is not 0.
        if (allCues != 0 || (cueGroups != nullptr && (cueGroups[cue] & groups) != 0)) selection[cue] = 1;
    }
}

// Marks the cues that one character's block holds against each of the others. The table argument
// is a byte offset inside the block, 0 for table 1 or 300 for table 2.
void CVoiceLineTable::SelectPairCues(std::int32_t character, std::uint32_t table, const std::int16_t* others,
                                     std::int32_t otherCount, std::int32_t allCues,
                                     std::uint8_t* selection) const {
    std::memset(selection, allCues != 0 ? 1 : 0, kCues);
    if (allCues != 0) return;
    for (std::int32_t i = 0; i < otherCount; ++i) {
        const std::int32_t other = others[i];
        // Skips the -1 of unused places as well as characters past the table's 75 entries.
        if (other < 0 || other >= kPairCharacters) continue;
        const std::uint8_t* entry =
            FileBytes(kPairs,
                      SPairTableLayout::kBlocks + std::uint64_t{SPairTableLayout::kBlockBytes} * character +
                          table + SPairTableLayout::kEntryBytes * static_cast<std::uint32_t>(other),
                      SPairTableLayout::kEntryBytes);
        if (entry == nullptr) continue;
        for (std::uint32_t c = 0; c < SPairTableLayout::kChoices; ++c) {
            // The weight is not consulted. An entry {60, 12, 40, 200} keeps cue 12 and drops 200,
            // which lies beyond the selection.
            const std::uint8_t cue = entry[SPairTableLayout::kChoiceBytes * c + 1];
            if (cue < kCues) selection[cue] = 1;
        }
    }
}

void CVoiceLineTable::SelectSideCues(std::int32_t character, std::int32_t allCues,
                                     std::uint8_t* selection) const {
    // The side character's own block is read through table 1, with the listed characters as the
    // index. PairEntry finds kind 0 lines the same way, so the bank holds the cues those lines ask
    // for.
    SelectPairCues(character, 0, pairList, kPairListLength, allCues, selection);
}

void CVoiceLineTable::SelectListCues(std::int32_t character, std::int32_t allCues,
                                     std::uint8_t* selection) const {
    // The roles turn round: the listed character's block is read through table 2 and indexed by
    // the sides, matching kind 1 in PairEntry.
    SelectPairCues(character, SPairTableLayout::kTable2, pairSides, 2, allCues, selection);
}

int CVoiceLineTable::LoadCharacterBanks(std::int32_t allCues) {
    CSeManager& manager = GetSeManager();
    int result = 1;
    for (std::int32_t c = 0; c < kCharacterCount; ++c) {
        if (wantedGroups[c] == 0) {
            for (std::int32_t mode = 0; mode < kSetsPerCharacter; ++mode) {
                const std::int32_t slot = GetVoiceSet(c, mode);
                if (slot != -1) manager.UnloadBank(slot);
            }
            continue;
        }
        // A character that has set 0 keeps that bank as it is; its selection is not rebuilt when
        // the wanted groups have changed.
        if (voiceSets[c][0] != -1) continue;
        // Asks the manager and not voiceSets, so a slot filled by other code also counts as taken.
        std::int32_t slot = kFirstCharacterSlot;
        while (slot <= kLastCharacterSlot && manager.GetBankSlot(slot).loaded != 0) ++slot;
        if (slot > kLastCharacterSlot) {
            // The loop goes on after running out, because later characters that are not wanted
            // still have banks to unload.
            result = 0;
            continue;
        }
        std::uint8_t selection[kCues];
        SelectCharacterCues(c, allCues, selection);
        const auto second = static_cast<std::uint32_t>(2 * c);
        // Character 3 gets tag 176 and data ids 2549 and 2550. When the load fails the set stays
        // -1 and the result is unchanged, as the result reports missing slots.
        if (manager.LoadVoiceBank(slot, kCharacterTag + 4 * c, kCharacterData + second,
                                  kCharacterData + second + 1, selection, nullptr, nullptr) != 0)
            voiceSets[c][0] = static_cast<std::int16_t>(slot);
    }
    return result;
}

// For character 3 the side bank uses tag 534 and data ids 2737 and 2738, and the list bank in
// LoadListBank uses tag 535 with 2739 and 2740.
int CVoiceLineTable::LoadSideBank(std::int32_t side, std::int32_t character, std::int32_t allCues) {
    std::uint8_t selection[kCues];
    SelectSideCues(character, allCues, selection);
    const auto fourth = static_cast<std::uint32_t>(4 * character);
    return GetSeManager().LoadVoiceBank(kFirstSideSlot + side, kSideTag + 2 * character, kSideData + fourth,
                                        kSideData + fourth + 1, selection, nullptr, nullptr);
}

int CVoiceLineTable::LoadListBank(std::int32_t slot, std::int32_t character, std::int32_t allCues) {
    std::uint8_t selection[kCues];
    SelectListCues(character, allCues, selection);
    const auto fourth = static_cast<std::uint32_t>(4 * character);
    return GetSeManager().LoadVoiceBank(slot, kListTag + 2 * character, kListData + fourth,
                                        kListData + fourth + 1, selection, nullptr, nullptr);
}

int CVoiceLineTable::LoadPairBanks(std::int32_t allCues) {
    if (pairSides[0] >= 0 && pairSides[1] >= 0) {
        ClearPairs();
        return 1;
    }
    for (std::int32_t side = 0; side < 2; ++side) {
        const std::int32_t c = pairSides[side];
        // The first failure ends the whole load; banks loaded before it stay in their slots.
        if (c >= 0 && LoadSideBank(side, c, allCues) == 0) return 0;
    }
    for (std::int32_t i = 0; i < kPairListLength; ++i) {
        const std::int32_t d = pairList[i];
        if (d < 0) continue;
        // Goes through the same lookup as the play calls, so loading and playing agree on the
        // slot. A character listed twice is loaded twice into its first place.
        const std::int32_t slot = GetPairBankSlot(1, 0, d);
        if (LoadListBank(slot, d, allCues) == 0) return 0;
    }
    return 1;
}

// ---- lines -----------------------------------------------------------------------------------------------

CSeRequest* CVoiceLineTable::PlayCue(std::int32_t character, std::int32_t cue, std::int32_t fallback,
                                     std::int32_t mode, CUnit* unit) {
    std::int32_t slot = GetVoiceSet(character, mode);
    if (slot == -1 && mode == 2) slot = GetVoiceSet(character, 1);
    if (slot == -1) return nullptr;
    CSeManager& manager = GetSeManager();
    // The swap comes before the priority check, so the cue that would really play is the one
    // compared. A negative fallback turns the swap off.
    if (fallback >= 0 && !manager.HasCue(slot, cue)) cue = fallback;
    const CSeRequest* current = unit != nullptr ? unit->voice.currentRequest : nullptr;
    // A result above 0 means the current line outranks the new one and goes on. On a tie the new
    // line plays.
    if (current != nullptr && manager.CompareCuePriority(slot, current->play.cue, slot, cue) > 0)
        return nullptr;
    CSeRequest* request = nullptr;
    if (unit == nullptr || unit->CanPlayVoice()) {
        request = manager.PlaySe(slot, cue, 0);
    } else {
        // Heard around the listener of the player whose unit it is nearer.
        float at[4] = {unit->position.x, unit->position.y, unit->position.z, unit->position.w};
        RemapSoundPositionForPlayer2(at);
        request = manager.PlaySeAt(slot, cue, at, 0);
    }
    // Stored even when null, so a play that produced no request also replaces the unit's former
    // one.
    if (unit != nullptr) unit->voice.SetCurrentRequest(request);
    return request;
}

// Character 2 with situation 10 has index 2 x 115 + 10 = 240 and starts at byte 16 + 3840 = 3856.
// The situation must be below 115, or the index would land in the next character's entries; both
// callers check it.
const std::uint8_t* CVoiceLineTable::LineEntry(std::int32_t character, std::int32_t situation) const {
    const auto index = static_cast<std::uint32_t>(character) * SLineTableLayout::kSituations +
                       static_cast<std::uint32_t>(situation);
    const std::uint8_t* head = FileBytes(kLines, SLineTableLayout::kEntryCount, 4);
    // Two limits apply: the count stored in the file first, then the real size of the image
    // through FileBytes.
    if (head == nullptr || index >= zuno::LoadU32(head)) return nullptr;
    return FileBytes(kLines, SLineTableLayout::kEntries + std::uint64_t{SLineTableLayout::kEntryBytes} * index,
                     SLineTableLayout::kEntryBytes);
}

// Walks the weights by subtraction. With weights 50, 30, 0, 0 a roll of 60 leaves 10 and takes the
// second choice, while 85 leaves 5 and yields -1. An end mark does not stop the walk: a roll
// inside its weight returns 255, which the callers reject.
std::int32_t CVoiceLineTable::ChooseCue(const std::uint8_t* entry, std::int32_t roll, std::uint32_t weightAt) {
    for (std::uint32_t c = 0; c < SLineTableLayout::kChoices; ++c) {
        const std::uint8_t* choice = entry + SLineTableLayout::kChoiceBytes * c;
        const std::int32_t weight = choice[weightAt];
        if (roll < weight) return choice[SLineTableLayout::kCue];
        roll -= weight;
    }
    return -1;
}

CSeRequest* CVoiceLineTable::PlayLine(std::int32_t character, std::int32_t situation, std::int32_t mode,
                                      CUnit* unit) {
    if (character < 0 || character >= kCharacterCount || situation < 0 || situation > kMaxSituation)
        return nullptr;
    // Drawn before the entry is looked up, so a missing entry still uses up one random number; bad
    // arguments use none.
    const std::int32_t r = RandomBelow(100);
    const std::uint8_t* entry = LineEntry(character, situation);
    if (entry == nullptr) return nullptr;
    const bool player = unit != nullptr && unit->IsPlayerControlled();
    const std::int32_t cue =
        ChooseCue(entry, r, player ? SLineTableLayout::kPlayerWeight : SLineTableLayout::kOtherWeight);
    if (cue < 0 || cue >= kCues) return nullptr;
    return PlayCue(character, cue, entry[SLineTableLayout::kFallback], mode, unit);
}

// Has no unit, so there is no priority check and no request is stored. Only set 0 is tried, unlike
// PlayLine with a non-zero mode.
CSeRequest* CVoiceLineTable::PlayRandomLine(std::int32_t character, std::int32_t situation) {
    if (character < 0 || character >= kCharacterCount || situation < 0 || situation > kMaxSituation)
        return nullptr;
    const std::int32_t roll = RandomBelow(100);
    const std::uint8_t* entry = LineEntry(character, situation);
    if (entry == nullptr) return nullptr;
    std::int32_t line = ChooseCue(entry, roll, SLineTableLayout::kPlayerWeight);
    if (line < 0 || line >= kCues) return nullptr;
    const std::int32_t bank = GetVoiceSet(character, 0);
    if (bank == -1) return nullptr;
    CSeManager& manager = GetSeManager();
    if (!manager.HasCue(bank, line)) line = entry[SLineTableLayout::kFallback];
    return manager.PlaySe(bank, line, 1);
}

CSeRequest* CVoiceLineTable::PlayLineById(std::int32_t character, std::int32_t cue, std::int32_t mode,
                                          CUnit* unit) {
    if (character < 0 || character >= kCharacterCount || cue < 0 || cue >= kCues) return nullptr;
    // The -1 switches the fallback off: the cue is requested as given, even if the bank lacks it.
    return PlayCue(character, cue, -1, mode, unit);
}

// For kind 0, a = 10 and b = 3 give 16 + 6000 + 12 = 6028; for kind 1, a = 3 and b = 10 add table
// 2's 300 and give 6328. The index inside a table is checked against 75, the block by the file's
// size.
const std::uint8_t* CVoiceLineTable::PairEntry(std::int32_t kind, std::int32_t a, std::int32_t b) const {
    std::uint64_t offset = 0;
    if (kind == 1 && b >= 0 && a >= 0 && a < kPairCharacters) {
        offset = SPairTableLayout::kBlocks + std::uint64_t{SPairTableLayout::kBlockBytes} * b +
                 SPairTableLayout::kTable2 + SPairTableLayout::kEntryBytes * static_cast<std::uint32_t>(a);
    } else if (kind == 0 && a >= 0 && b >= 0 && b < kPairCharacters) {
        offset = SPairTableLayout::kBlocks + std::uint64_t{SPairTableLayout::kBlockBytes} * a +
                 SPairTableLayout::kEntryBytes * static_cast<std::uint32_t>(b);
    }
    // Offset 0 can stand for no entry because the blocks start at byte 16.
    return offset != 0 ? FileBytes(kPairs, offset, SPairTableLayout::kEntryBytes) : nullptr;
}

int CVoiceLineTable::FindCallOut(std::int32_t caller, std::int32_t called, std::int32_t* line) const {
    constexpr std::int32_t kCallOutKind = 1;
    const std::uint8_t* entry = PairEntry(kCallOutKind, caller, called);
    if (entry == nullptr) return 0;
    bool found = false;
    // A choice counts when its weight is not 0: {0, 5, 20, 7} is a call-out through its second
    // choice.
    for (std::uint32_t c = 0; c < SPairTableLayout::kChoices; ++c)
        found = found || entry[SPairTableLayout::kChoiceBytes * c] != 0;
    if (!found) return 0;
    // Written on success alone, so a caller must look at the result before using the line.
    if (line != nullptr) *line = GetPairBankSlot(kCallOutKind, 0, called);
    return 1;
}

CSeRequest* CVoiceLineTable::PlayPairLine(std::int32_t side, std::int32_t a, std::int32_t b,
                                          std::int32_t kind, CUnit* unit) {
    // A pair line cuts the unit's streamed clip short.
    if (unit != nullptr && unit->voice.streamChannel < CVoiceStreamPlayer::kNoChannel &&
        unit->voice.streamChannel >= 0) {
        CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
        // The channel may have passed to another voice since the unit started its own, so it is
        // stopped only while it still carries the unit's voice.
        if (voices.GetChannel(unit->voice.streamChannel).currentId == unit->voice.streamVoice) {
            voices.StopChannel(unit->voice.streamChannel);
            unit->voice.streamChannel = CVoiceStreamPlayer::kNoChannel;
            unit->voice.streamVoice = -1;
        }
    }
    const std::int32_t slot = GetPairBankSlot(kind, side, b);
    if (unit == nullptr) return nullptr;
    const std::uint8_t* entry = PairEntry(kind, a, b);
    if (entry != nullptr) {
        // One draw serves both choices. With {40, 12, 30, 9} a roll of 55 leaves 15 and plays cue
        // 9, and a roll of 80 plays nothing. Unlike PlayCue, this does not compare priorities with
        // the current line.
        std::int32_t r = RandomBelow(100);
        for (std::uint32_t c = 0; c < SPairTableLayout::kChoices; ++c) {
            const std::int32_t weight = entry[SPairTableLayout::kChoiceBytes * c];
            if (weight > r) {
                CSeRequest* request =
                    GetSeManager().PlaySe(slot, entry[SPairTableLayout::kChoiceBytes * c + 1], 0);
                unit->voice.SetCurrentRequest(request);
                return request;
            }
            r -= weight;
        }
    }
    // No entry, or a roll past both weights, also clears the unit's current request.
    unit->voice.SetCurrentRequest(nullptr);
    return nullptr;
}

std::int32_t CVoiceLineTable::PickReaction(std::int32_t row, std::int32_t column) const {
    if (row < 0 || row >= static_cast<std::int32_t>(SReactionTableLayout::kRowCount) || column < 0 ||
        column >= static_cast<std::int32_t>(SReactionTableLayout::kColumns))
        return -1;
    // Row 2, column 3 starts at byte 16 + 4 x (16 x 2 + 3) = 156.
    const std::uint8_t* entry = FileBytes(
        kReactions,
        SReactionTableLayout::kRows + SReactionTableLayout::kEntryBytes *
                                          (SReactionTableLayout::kColumns * static_cast<std::uint32_t>(row) +
                                           static_cast<std::uint32_t>(column)),
        SReactionTableLayout::kEntryBytes);
    if (entry == nullptr) return -1;
    for (std::uint32_t c = 0; c < SReactionTableLayout::kChoices; ++c) {
        const std::uint8_t* choice = entry + SReactionTableLayout::kChoiceBytes * c;
        // Each choice gets its own draw, so the chances do not add up: with 50 and 50 the second
        // is reached half the time and then hit half the time, about 25 in 100. A hit on 255 ends
        // the search with -1 and does not try the second choice.
        if (choice[0] > RandomBelow(100)) return choice[1] == SReactionTableLayout::kNoLine ? -1 : choice[1];
    }
    return -1;
}

CVoiceLineTable* GetVoiceLineTable() {
    return GetSeManager().GetVoiceLineTable();
}
