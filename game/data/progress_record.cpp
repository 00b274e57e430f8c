/*
 * Keeps the single live progress record: creates and resets it, fills in the new game state from
 * the parameter database, and turns it into a save image and back. Saving may first capture a
 * battle snapshot through the registered writers, and the image then carries it between the
 * progress and battle blocks. Loading checks the whole image before it changes the record. Content
 * flags are the shared state: new game defaults and installed packages set them, and the selection
 * check then drops a snapshot or choice they no longer allow. The free functions at the end work
 * on the live record or on option bytes handed to them.
 */
#include "game/data/progress_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/dlc_registry.h"
#include "app/game_object.h"
#include "app/input_config.h"
#include "app/pad_state.h"
#include "math/byte_reader.h"
#include "game/data/param_database.h"
#include "game/sound/sound_system.h"

namespace {

// Set by Create and cleared by Destroy, so GetProgressRecord answers null before the one and after
// the other.
CProgressRecord* g_record = nullptr;
const SBattleSnapshotSources* g_snapshotSources = nullptr;

constexpr std::uint32_t kHeaderWords = 4;
// This length and the next count the block's own header, while the snapshot, battle and outer
// headers carry the length of what follows them. ValidateSaveImage uses both as the step from one
// header to the next.
constexpr std::uint32_t kOptionsBlockLength = kSaveHeaderSize + kOptionsBlockSize;
constexpr std::uint32_t kProgressBlockLength = kSaveHeaderSize + kProgressSectionBytes;
// Play time and the counters behind it, saved as one run.
constexpr std::uint32_t kCountersBytes = 1168;
// The save copies play time and counters with one call that starts at playTime, so this size must
// match both together: 4 bytes of play time and 1164 of counters. A new counter changes the image
// layout and fails here first.
static_assert(kCountersBytes == sizeof(std::uint32_t) + sizeof(SProgressCounters));
constexpr std::uint8_t kNoIndex = 255;
constexpr std::uint8_t kStartEntryRow = 37;
constexpr std::uint16_t kStartValue49356 = 60;
constexpr std::uint32_t kSnapshotVersion = 3;
constexpr std::uint32_t kPartAlignment = 16;

// Options defaults other than zero: {offset, value}.
struct SOptionDefault {
    std::uint32_t offset;
    std::uint8_t value;
};
// Offsets 4, 5 and 6 are the levels that ApplySoundOptions divides by 15, so 15 starts music,
// effects and voices at full volume.
constexpr SOptionDefault kOptionDefaults[] = {{0, 1}, {3, 1},  {4, 15}, {5, 15}, {6, 15}, {7, 15},
                                              {9, 1}, {10, 1}, {11, 1}, {16, 1}, {17, 37}};
constexpr std::uint32_t kOptionsPlayers = 2;

// Play modes open from the start.
constexpr std::uint32_t kStartPlayModes[] = {0, 2, 3, 4, 5, 10, 11, 12};
constexpr std::uint8_t kStartPlayModeBits = kContentObtained | kContentGranted;
constexpr std::uint32_t kScenarioPlayMode = 2;

// Stage entries keep their shown and difficulty bits over a new game; the open ones are granted (bit 7).
constexpr std::uint8_t kStageKeptBits = 0xD0;
constexpr std::uint8_t kStageStartGrant = 0x80;

// Enable bytes of the collection tables, and the summary flag each one grants.
constexpr std::uint32_t kPairTableEnable = 4;
constexpr std::uint32_t kTable81Enable = 2;
constexpr std::uint32_t kGalleryEnable = 0;
constexpr std::uint32_t kGalleryIndexes = 1;
constexpr std::uint32_t kTable80Enable = 0;
constexpr std::uint32_t kTable80Index = 1;
constexpr std::uint32_t kKeyRewardEnable = 8;
constexpr std::uint32_t kUnlockEnable = 4;
constexpr std::uint32_t kUnlockGrantedAtStart = 14;
constexpr std::uint32_t kSummaryPairs = 0;
constexpr std::uint32_t kSummaryTable81 = 1;
constexpr std::uint32_t kSummaryGallery = 2;
constexpr std::uint32_t kSummaryTable80 = 3;
constexpr std::uint32_t kSummaryKeyRewards = 5;

// Writes the words 0, kind, length and 0 and moves the cursor past them. ValidateSaveImage tests
// the second or fourth word of a block, so a change to this order makes it refuse images.
void PutHeader(std::uint8_t** cursor, std::uint32_t kind, std::uint32_t length) {
    const std::uint32_t words[kHeaderWords] = {0, kind, length, 0};
    std::memcpy(*cursor, words, sizeof(words));
    *cursor += sizeof(words);
}

// Copies without knowing where the buffer ends; the caller must have made room for the whole image
// or checked the space beforehand.
void PutBytes(std::uint8_t** cursor, const void* bytes, std::uint32_t count) {
    std::memcpy(*cursor, bytes, count);
    *cursor += count;
}

// The mirror of PutBytes: reading must take the same sizes in the same order as writing, as
// nothing in the bytes marks where a field begins.
void TakeBytes(const std::uint8_t** cursor, void* bytes, std::uint32_t count) {
    std::memcpy(bytes, *cursor, count);
    *cursor += count;
}

// The battle block: its header and the saved bytes of the section.
std::uint8_t* WriteBattleBlock(const CBattleProgress& battle, std::uint8_t* at) {
    PutHeader(&at, 0, kBattleSavedBytes);
    PutBytes(&at, &battle, kBattleSavedBytes);
    return at;
}

// The next part starts at the first multiple of 16 after the end of the previous one.
std::uint8_t* NextPartStart(std::uint8_t* base, std::uint8_t* end) {
    // An end that already lies on a multiple of 16 still moves on: offset 40 gives 48, and offset
    // 48 gives 64. The result can therefore lie beyond the buffer's limit, which the caller has to
    // test before writing there.
    const auto offset = static_cast<std::uint32_t>(end - base);
    return base + (offset / kPartAlignment + 1) * kPartAlignment;
}

// The entry's character must exist with its current costume available; only modes 0 to 2 keep a flag of
// the character's own.
bool IsEntryContentAvailable(const CProgressRecord& record, std::uint32_t entryRow, std::uint32_t playMode) {
    const CCharacterProgress* progress = record.GetCharacterRecordOfEntry(entryRow);
    if (progress == nullptr) return false;
    // Play modes past the end of modeFlags skip this test and depend on the costume alone; the
    // size check also keeps the index inside the array.
    if (playMode < std::size(progress->modeFlags) && !IsContentAvailable(progress->modeFlags[playMode]))
        return false;
    return progress->costumeSlot < CCharacterProgress::kCostumeSlotCount &&
           IsContentAvailable(progress->costumeFlags[progress->costumeSlot]);
}

bool IsStageAvailable(const CProgressRecord& record, std::uint32_t stage) {
    return stage < kStageRowCount && IsContentAvailable(record.contentFlags.stageEntries[stage][0]);
}

bool IsPlayModeAvailable(const CProgressRecord& record, std::uint32_t mode) {
    return mode < kPlayModeCount && IsContentAvailable(record.contentFlags.playModes[mode]);
}

// A player's part of the live record's options block at offset, or null.
std::uint8_t* PlayerOptions(int player, std::uint32_t offset) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || player < 0 || player > 1) return nullptr;
    // Points into the live options, so a write through the result changes what the next save
    // stores. Both players' parts have the same layout, one stride apart.
    return record->options + offset + kOptionsPlayerStride * static_cast<std::uint32_t>(player);
}

}  // namespace

// Answers 1 at once when a record exists, leaving it untouched. The new record is published in
// g_record before Reset runs, so code reached from there already finds it; when Reset fails,
// Destroy takes it back and the answer is 0.
int CProgressRecord::Create(zuno::IMemoryAllocator* allocator) {
    if (g_record != nullptr) return 1;
    CProgressRecord* record = NewGameObject<CProgressRecord>(allocator);
    if (record == nullptr) return 0;
    record->owner = allocator;
    for (CCharacterProgress& character : record->characters) character.Construct();
    record->collections.Construct();
    record->battle.Init();
    g_record = record;
    if (record->Reset() == 0) {
        record->Destroy();
        return 0;
    }
    return 1;
}

// The snapshot buffer goes back to the pool that supplied it, which is not the allocator that owns
// the record. The object deletes itself in the last step, so the caller's pointer is dead
// afterwards and no member may be used below that call.
void CProgressRecord::Destroy() {
    if (snapshotBuffer != nullptr && snapshotAllocator != nullptr) snapshotAllocator->Free(snapshotBuffer);
    snapshotBuffer = nullptr;
    if (g_record == this) g_record = nullptr;
    DeleteGameObject(this, owner);
}

// Puts options, progress, snapshot state, battle section, per-run bytes and profile back to their
// start. A missing snapshot buffer is no failure: capturing, saving and loading each test for null
// and go on without a snapshot. The answer is 0 when the battle section fails to reset, which also
// leaves out the later steps, or when the profile fails to initialise.
int CProgressRecord::Reset() {
    ResetOptions();
    ResetProgress();
    snapshot.head = {};
    snapshot.captureOnNextSave = 0;
    snapshot.holdsSnapshot = 0;
    // Allocated once and kept: every save reuses it.
    if (snapshotBuffer == nullptr) {
        zuno::IMemoryAllocator* pool = GetPool(1);
        snapshotBuffer =
            pool != nullptr ? static_cast<std::uint8_t*>(pool->Allocate(kSnapshotBufferSize, &kGameAllocInfo))
                            : nullptr;
        snapshotAllocator = snapshotBuffer != nullptr ? pool : nullptr;
    }
    if (battle.Reset() == 0) return 0;
    std::memset(perRunState, 0, sizeof(perRunState));
    // The parameter database is always loaded before the record; without it (a test of the options alone)
    // what its rows would fill stays zero.
    return GetParamDatabase() != nullptr ? profile.Init() : 1;
}

void CProgressRecord::ResetOptions() {
    std::memset(options, 0, sizeof(options));
    for (const SOptionDefault& value : kOptionDefaults) options[value.offset] = value.value;
    for (std::uint32_t player = 0; player < kOptionsPlayers; ++player) {
        std::uint8_t* entry = options + kOptionsPlayerEntry + kOptionsPlayerStride * player;
        entry[1] = 1;
        entry[2] = 1;
        for (std::uint32_t function = 0; function < kGameFunctionCount; ++function) {
            // Each function starts mapped to itself: entry 0 holds 0, entry 1 holds 1, and so on,
            // separately for both players.
            entry[kOptionsFunctionTable + function] = static_cast<std::uint8_t>(function);
        }
    }
}

// Clears play time, counters, flags, collections and set-up, then builds the characters from their
// database rows. Options, snapshot and profile are left alone. The characters have to be
// initialised before ApplyNewGameDefaults, which writes their mode and costume flags on top.
void CProgressRecord::ResetProgress() {
    playTime = 0;
    counters = {};
    contentFlags = {};
    std::memset(furtherCounters, 0, sizeof(furtherCounters));
    std::memset(collections.items, 0, sizeof(collections.items));
    std::memset(collections.keys, 0, sizeof(collections.keys));
    std::memset(collections.owned, 0, sizeof(collections.owned));
    collections.InitList();
    setup = {};
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) {
        std::memset(static_cast<void*>(characters), 0, sizeof(characters));
        return;
    }
    for (std::uint32_t i = 0; i < CCharacterProgress::kCount; ++i)
        characters[i].Init(database->characterRows[i].entryRow);
    ApplyNewGameDefaults();
}

// Reads the enable bytes of the database rows and opens what they name. Most flags are only added
// to, so calling this on a record with progress withdraws little; the exceptions are the
// characters' mode flags and costume slot 0, which are overwritten, and the stage flags, which are
// masked first. Without a database nothing changes.
void CProgressRecord::ApplyNewGameDefaults() {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    const CParamDatabase& db = *database;
    SContentFlags& flags = contentFlags;

    FlagWord() |= kSetupFlagNewGame;
    counters.points = 0;
    for (std::uint32_t mode : kStartPlayModes) flags.playModes[mode] |= kStartPlayModeBits;

    for (std::uint32_t i = 0; i < CCharacterProgress::kCount; ++i) {
        const CharacterRow& row = db.characterRows[i];
        for (std::uint8_t& mode : characters[i].modeFlags) {
            // Assigned rather than added, so earlier bits of the mode are lost. A row that is
            // available but not initially shown gets the obtained and granted bits without the
            // shown bit.
            mode = row.initiallyShown != 0 ? kContentShown : 0;
            if (row.initiallyAvailable != 0) mode |= kContentObtained | kContentGranted;
        }
    }
    // Opens mode 0 for the first character of each growth key row, whatever its own row says. This
    // must follow the loop above, which would otherwise overwrite the bits again.
    for (const auto& row : db.growthKeyRows) {
        const std::uint8_t character = row[5];
        if (character >= CCharacterProgress::kCount) continue;
        ObtainContent(characters[character].modeFlags[0]);
        characters[character].modeFlags[0] |= kContentShown;
    }

    for (CCharacterProgress& character : characters)
        character.costumeFlags[0] = kContentObtained | kContentGranted;

    for (std::uint32_t stage = 0; stage < kStageRowCount; ++stage) {
        std::uint8_t& flag = flags.stageEntries[stage][0];
        // 0xD0 keeps bits 4, 6 and 7 and clears the rest. A closed stage ends with just those; an
        // open one is obtained again below.
        flag &= kStageKeptBits;
        if (db.stageEntryRows[stage][0] == 0) continue;
        ObtainContent(flag);
        // The new bit is taken off after obtaining, so that stages open from the beginning do not
        // count as newly won.
        flag = static_cast<std::uint8_t>((flag & ~kContentNew) | kContentGranted | kStageStartGrant);
    }

    // Opens the item and its category's summary together, so one enabled row is enough to open the
    // summary and a category without any leaves its summary untouched.
    const auto grant = [&flags](std::uint8_t& flag, std::uint32_t summary) {
        ObtainContentGranted(flag);
        ObtainContentGranted(flags.summaries[summary]);
    };
    for (std::uint32_t i = 0; i < std::size(db.file12856Table1); ++i) {
        if (db.file12856Table1[i][kPairTableEnable] != 0) grant(flags.pairs[i][0], kSummaryPairs);
    }
    for (std::uint32_t i = 0; i < std::size(db.file12856Table2); ++i) {
        if (db.file12856Table2[i][kTable81Enable] != 0) grant(flags.table81[i], kSummaryTable81);
    }
    std::uint8_t* const galleryColumns[] = {flags.galleryColumn0, flags.galleryColumn1, flags.galleryColumn2,
                                            flags.galleryColumn3};
    const std::uint32_t galleryColumnSizes[] = {sizeof(flags.galleryColumn0), sizeof(flags.galleryColumn1),
                                                sizeof(flags.galleryColumn2), sizeof(flags.galleryColumn3)};
    for (const auto& row : db.galleryRows) {
        if (row[kGalleryEnable] == 0) continue;
        // A row belongs to one column: the first whose index is not 255. Indexes 255, 12, 7, 255
        // open entry 12 of column 1, and the 7 is never looked at. An index too large for its
        // column grants nothing, and the search still ends there.
        for (std::uint32_t column = 0; column < std::size(galleryColumns); ++column) {
            const std::uint8_t index = row[kGalleryIndexes + column];
            if (index == kNoIndex) continue;
            if (index < galleryColumnSizes[column]) grant(galleryColumns[column][index], kSummaryGallery);
            break;
        }
    }
    for (const auto& row : db.file12856Table4) {
        // The flag's position comes from the row's own index byte, not from the row number, hence
        // the range check that the neighbouring tables do without.
        const std::uint8_t index = row[kTable80Index];
        if (row[kTable80Enable] != 0 && index < sizeof(flags.table80))
            grant(flags.table80[index], kSummaryTable80);
    }
    for (std::uint32_t i = 0; i < std::size(db.keyRewardRows); ++i) {
        if (db.keyRewardRows[i][kKeyRewardEnable] != 0) grant(flags.keyRewards[i][0], kSummaryKeyRewards);
    }
    for (std::uint32_t i = 0; i < std::size(db.unlockRows); ++i) {
        const auto& row = db.unlockRows[i];
        // Two separate bytes must both be set: an enabled row without the start byte stays closed
        // until something else obtains it.
        if (row[kUnlockEnable] != 0 && row[kUnlockGrantedAtStart] != 0)
            ObtainContentGranted(flags.unlockRows[i]);
    }
    for (std::uint8_t& flag : flags.newAtStart) flag |= kContentNew;
    // Obtaining is idempotent, so the entry grant that a frozen record skips comes to the same as this one.
    for (std::uint32_t i = 0; i < std::size(db.file12853Table1); ++i) {
        const auto& row = db.file12853Table1[i];
        if (row[0] != 0 && row[1] != 0) ObtainContent(flags.entryTable[i]);
    }

    // The entry count of groups48 drives all four tables, so the other three need at least as many
    // entries.
    for (std::uint32_t entry = 0; entry < std::size(flags.groups48); ++entry) {
        for (std::uint8_t& flag : flags.groups48[entry]) ObtainContent(flag);
        for (std::uint8_t& flag : flags.groups16[entry]) ObtainContent(flag);
        for (std::uint8_t& flag : flags.groups160[entry]) ObtainContent(flag);
        for (std::uint8_t& flag : flags.groups256[entry]) ObtainContent(flag);
    }

    setup.entryRows[0] = kStartEntryRow;
    setup.entryRows[1] = kStartEntryRow;
    // The default character row is that of the start entry's character.
    const std::uint32_t character = db.entryRows[kStartEntryRow].character;
    // A start entry whose character lies outside the character table gives 0 here instead of
    // reading past characterRows.
    setup.defaultCharacterValue =
        character < CCharacterProgress::kCount ? db.characterRows[character].baseCharacter : std::uint8_t{0};
    setup.thirdEntryRow = kNoEntryRow;

    counters.lastOpenedStage = 0;
    counters.value49354 = 0;
    counters.value49356 = kStartValue49356;
}

// Writes the outer header's place, then options, progress, snapshot, battle and profile, in the
// order ValidateSaveImage walks them. The buffer's size is not passed in, so the caller must
// provide room for the base image plus the longest snapshot. The caller's cursor moves only once
// everything is written.
int CProgressRecord::WriteSaveImage(std::uint8_t** cursor) {
    if (cursor == nullptr || *cursor == nullptr) return 0;
    std::uint8_t* const image = *cursor;
    std::uint8_t* at = image + kSaveHeaderSize;

    PutHeader(&at, 0, kOptionsBlockLength);
    PutBytes(&at, options, sizeof(options));

    PutHeader(&at, 0, kProgressBlockLength);
    // The order of these six writes is the layout of the progress block; ApplySaveImage reads them
    // back in the same order.
    for (const CCharacterProgress& character : characters) character.Write(&at);
    collections.Write(&at);
    PutBytes(&at, &playTime, kCountersBytes);
    PutBytes(&at, &contentFlags, sizeof(contentFlags));
    PutBytes(&at, furtherCounters, sizeof(furtherCounters));
    PutBytes(&at, &setup, sizeof(setup));

    // The capture's answer is not needed: a failed one leaves holdsSnapshot at 0, and the image is
    // then written without snapshot bytes.
    if (snapshot.captureOnNextSave != 0) CaptureSnapshot();
    const bool held = snapshot.holdsSnapshot != 0 && snapshotBuffer != nullptr &&
                      snapshot.head.length <= kSnapshotLengthLimit;
    if (!held) {
        // head.length may still carry an older value. That does no harm with valid at 0, because
        // the reader then neither looks at the length nor skips any bytes, and none are written
        // below.
        snapshot.head.valid = 0;
        snapshot.head.field4 = 0;
    }
    const std::uint32_t length = held ? snapshot.head.length : 0;
    PutHeader(&at, 0, sizeof(SSnapshotHead) + length);
    PutBytes(&at, &snapshot.head, sizeof(SSnapshotHead));
    if (length != 0) PutBytes(&at, snapshotBuffer, length);

    at = WriteBattleBlock(battle, at);
    profile.WriteSaveBlock(&at);

    std::uint8_t* outer = image;
    // Written last because the length is known only now; it leaves out the outer header itself,
    // which ValidateSaveImage adds back.
    PutHeader(&outer, kSaveImageVersion, static_cast<std::uint32_t>(at - image) - kSaveHeaderSize);
    *cursor = at;
    return 1;
}

// Checks first and applies afterwards, so a refused image leaves both the record and the caller's
// cursor as they were. On success the cursor stands behind the profile block.
int CProgressRecord::ReadSaveImage(const std::uint8_t** cursor, std::uint32_t size) {
    if (cursor == nullptr) return 0;
    SSaveImageLayout layout;
    if (ValidateSaveImage(*cursor, size, &layout) == 0) return 0;
    ApplySaveImage(layout);
    *cursor = layout.end;
    return 1;
}

// Changes nothing in the record; it fills the layout with pointers into the image, which must stay
// in memory until ApplySaveImage is done. After an answer of 0 the layout may be half filled and
// must not be used.
int CProgressRecord::ValidateSaveImage(const std::uint8_t* image, std::uint32_t size,
                                       SSaveImageLayout* layout) {
    if (image == nullptr || layout == nullptr || size < kSaveImageBaseSize) return 0;
    if (zuno::LoadU32(image + 4) != kSaveImageVersion || zuno::LoadU32(image + 12) != 0) return 0;
    // Every section lies inside the length the outer header gives, and that inside the caller's bytes.
    const std::uint64_t total = std::uint64_t{zuno::LoadU32(image + 8)} + kSaveHeaderSize;
    if (total > size || total < kSaveImageBaseSize) return 0;

    const std::uint8_t* at = image + kSaveHeaderSize;
    if (zuno::LoadU32(at + 12) != 0) return 0;
    layout->options = at + kSaveHeaderSize;
    // Blocks are found by fixed steps, not by the lengths in their headers; only the snapshot's
    // length varies, and it comes from the snapshot head.
    at += kOptionsBlockLength;
    if (zuno::LoadU32(at + 12) != 0) return 0;
    layout->progress = at + kSaveHeaderSize;
    at += kProgressBlockLength;
    if (zuno::LoadU32(at + 4) != 0) return 0;
    layout->snapshotHead = at + kSaveHeaderSize;
    at += kSaveHeaderSize + sizeof(SSnapshotHead);

    SSnapshotHead head;
    std::memcpy(&head, layout->snapshotHead, sizeof(head));
    layout->snapshotBytes = nullptr;
    layout->snapshotLength = 0;
    if (head.valid != 0) {
        // The base size covers an image without snapshot bytes, so base plus snapshot must fit the
        // total. Once this holds, the battle and profile blocks behind the snapshot are inside
        // too.
        if (head.length > kSnapshotLengthLimit || kSaveImageBaseSize + std::uint64_t{head.length} > total)
            return 0;
        // With a length of 100, an offset of 96 passes, 104 fails as no multiple of 16, and 112
        // fails as past the end.
        const bool partsInside = std::all_of(
            std::begin(head.partOffsets), std::end(head.partOffsets),
            [&head](std::uint32_t offset) { return offset % kPartAlignment == 0 && offset <= head.length; });
        // An unusable snapshot does not cost the player the save: its bytes are passed over and
        // the other blocks still load. The step over head.length below is therefore taken in both
        // cases.
        if (head.field4 == 0 && partsInside) {
            layout->snapshotBytes = at;
            layout->snapshotLength = head.length;
        }
        at += head.length;
    }

    if (zuno::LoadU32(at + 4) != 0) return 0;
    layout->battle = at + kSaveHeaderSize;
    at += kSaveHeaderSize + kBattleSavedBytes;
    if (zuno::LoadU32(at + 12) != 0) return 0;
    // Unlike the other pointers this one stands on the block's header, because the profile reads
    // its header itself.
    layout->profile = at;
    layout->end = at + kSaveHeaderSize + CProfileRecord::kSize;
    return 1;
}

// Copies without any checks of its own, so the layout must come from a successful
// ValidateSaveImage. The reads follow the order of WriteSaveImage.
void CProgressRecord::ApplySaveImage(const SSaveImageLayout& layout) {
    std::memcpy(options, layout.options, sizeof(options));

    const std::uint8_t* at = layout.progress;
    for (CCharacterProgress& character : characters) character.Read(&at);
    collections.Read(&at);
    TakeBytes(&at, &playTime, kCountersBytes);
    TakeBytes(&at, &contentFlags, sizeof(contentFlags));
    TakeBytes(&at, furtherCounters, sizeof(furtherCounters));
    TakeBytes(&at, &setup, sizeof(setup));

    std::memcpy(&snapshot.head, layout.snapshotHead, sizeof(SSnapshotHead));
    // The head is taken over even when its bytes are not; holdsSnapshot alone tells whether the
    // buffer belongs to it.
    snapshot.holdsSnapshot = 0;
    if (layout.snapshotBytes != nullptr && snapshotBuffer != nullptr) {
        std::memcpy(snapshotBuffer, layout.snapshotBytes, layout.snapshotLength);
        snapshot.holdsSnapshot = 1;
    }

    // Only the saved leading bytes of the battle section are replaced; what lies behind them keeps
    // its current values.
    std::memcpy(&battle, layout.battle, kBattleSavedBytes);
    at = layout.profile;
    profile.ReadSaveBlock(&at);

    // A slot past the 16 costume flags would index beyond them.
    for (CCharacterProgress& character : characters) {
        if (character.costumeSlot >= CCharacterProgress::kCostumeSlotCount) character.costumeSlot = 0;
    }
    for (SBattlePlayerBlock& player : battle.players) {
        if (player.character.costumeSlot >= CCharacterProgress::kCostumeSlotCount)
            player.character.costumeSlot = 0;
    }

    // Comes last so that the input configuration loads from the record in its new state.
    if (CInputConfig* config = GetInputConfig()) config->LoadFromProgress();
}

// Builds the snapshot in a temporary buffer and copies it over only when each part was written. A
// snapshot held before is given up at the start, so a failed capture leaves none, not the old one.
// Answers 1 when a snapshot is held afterwards.
int CProgressRecord::CaptureSnapshot() {
    snapshot.holdsSnapshot = 0;
    const SBattleSnapshotSources* sources = g_snapshotSources;
    if (sources == nullptr || sources->writeMissionState == nullptr ||
        sources->writeStageManager == nullptr || sources->writeMissionEvents == nullptr ||
        sources->writeRoster == nullptr || sources->writeHud == nullptr ||
        sources->writeUnitList == nullptr || sources->readBattleValue == nullptr ||
        snapshotBuffer == nullptr) {
        return 0;
    }
    zuno::IMemoryAllocator* pool = GetPool(6);
    auto* work = pool != nullptr
                     ? static_cast<std::uint8_t*>(pool->Allocate(kSnapshotWorkSize, &kGameAllocInfo))
                     : nullptr;
    if (work == nullptr) return 0;
    std::uint8_t* const limit = work + kSnapshotWorkSize;
    // The first part starts at offset 16, so these leading bytes belong to no part, yet they are
    // copied along with the rest.
    std::memset(work, 0, kPartAlignment);

    SSnapshotHead head = {};
    head.valid = 1;
    head.playMode = battle.setup.playMode;
    head.entryRows[0] = battle.setup.entryRows[0];
    // Without a second player the row is marked as none, as the set-up may still hold a row for
    // that player. ValidateSelections later checks only rows inside the entry table.
    head.entryRows[1] =
        (battle.progressFlags & kProgressFlagSecondPlayer) != 0 ? battle.setup.entryRows[1] : kNoEntryRow;
    head.stageEntry = battle.setup.stageEntry;
    head.difficulty = battle.difficulty;
    head.language = GetApplication().language;
    head.version = kSnapshotVersion;
    head.battleValue = sources->readBattleValue();

    // Each writer answers the end of its part, or null when it could not write it.
    using PartWriter = std::uint8_t* (*)(CProgressRecord & record, const SBattleSnapshotSources& sources,
                                         std::uint8_t* start, std::uint8_t* limit);
    // A writer's place in this table is its index in head.partOffsets, so changing the order
    // changes what the offsets of stored snapshots refer to.
    static constexpr PartWriter kParts[kSnapshotPartCount] = {
        [](CProgressRecord& record, const SBattleSnapshotSources&, std::uint8_t* start, std::uint8_t* end) {
            return end - start >= std::ptrdiff_t{kSaveHeaderSize + kBattleSavedBytes}
                       ? WriteBattleBlock(record.battle, start)
                       : nullptr;
        },
        [](CProgressRecord&, const SBattleSnapshotSources& s, std::uint8_t* start, std::uint8_t* end) {
            return s.writeMissionState(start, end);
        },
        [](CProgressRecord&, const SBattleSnapshotSources& s, std::uint8_t* start, std::uint8_t* end) {
            return s.writeStageManager(start, end);
        },
        [](CProgressRecord&, const SBattleSnapshotSources& s, std::uint8_t* start, std::uint8_t* end) {
            return s.writeMissionEvents(start, end);
        },
        [](CProgressRecord&, const SBattleSnapshotSources& s, std::uint8_t* start, std::uint8_t* end) {
            return s.writeRoster(start, end);
        },
        [](CProgressRecord& record, const SBattleSnapshotSources&, std::uint8_t* start, std::uint8_t* end) {
            if (end - start < std::ptrdiff_t{kBattlePerBattleBytes})
                return static_cast<std::uint8_t*>(nullptr);
            // This part is a bare copy of the section's leading bytes, with no header, whereas the
            // first part writes the saved battle block with one.
            std::memcpy(start, &record.battle, kBattlePerBattleBytes);
            return start + kBattlePerBattleBytes;
        },
        [](CProgressRecord&, const SBattleSnapshotSources& s, std::uint8_t* start, std::uint8_t* end) {
            return s.writeHud(start, end);
        },
        [](CProgressRecord&, const SBattleSnapshotSources& s, std::uint8_t* start, std::uint8_t* end) {
            return s.writeUnitList(start, end);
        },
    };

    std::uint8_t* start = work + kPartAlignment;
    std::uint8_t* end = start;
    bool written = true;
    // Stops at the first part that fails. The start is rounded up, so it can pass the limit and is
    // tested before the writer is called; the returned end must lie between start and limit. A
    // part ending at offset 100 puts the next at 112.
    for (std::uint32_t part = 0; part < kSnapshotPartCount && written; ++part) {
        if (part != 0) start = NextPartStart(work, end);
        end = start <= limit ? kParts[part](*this, *sources, start, limit) : nullptr;
        written = end != nullptr && end >= start && end <= limit;
        head.partOffsets[part] = static_cast<std::uint32_t>(start - work);
    }
    if (written) {
        head.length = static_cast<std::uint32_t>(end - work);
        // The buffer and head are touched only here, after the length is known to fit; a length
        // equal to the buffer size is refused as well.
        if (head.length < kSnapshotBufferSize) {
            std::memcpy(snapshotBuffer, work, head.length);
            snapshot.head = head;
            snapshot.holdsSnapshot = 1;
        }
    }
    pool->Free(work);
    return static_cast<int>(snapshot.holdsSnapshot);
}

void CProgressRecord::SetHostValues(std::uint32_t first, std::uint32_t second, bool thirdSet) {
    SetRunWord(kRunHostWords, first);
    SetRunWord(kRunHostWords + 4, second);
    perRunState[kRunHostThirdSet] = thirdSet ? 1 : 0;
}

// Goes from entry row to character number to that character's record. Null means no database, a
// row outside the entry table or a character outside the record, so callers have to test the
// result.
CCharacterProgress* CProgressRecord::GetCharacterRecordOfEntry(std::uint32_t entryRow) {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || entryRow >= std::size(database->entryRows)) return nullptr;
    const std::uint32_t character = database->entryRows[entryRow].character;
    return character < CCharacterProgress::kCount ? &characters[character] : nullptr;
}

const CCharacterProgress* CProgressRecord::GetCharacterRecordOfEntry(std::uint32_t entryRow) const {
    return const_cast<CProgressRecord*>(this)->GetCharacterRecordOfEntry(entryRow);
}

// Reading the request also clears it, so a second call answers 0 until it is set again.
int CProgressRecord::TakeResumeRequest() {
    const std::uint32_t request = RunWord(kRunResumeRequest);
    SetRunWord(kRunResumeRequest, 0);
    return request != 0 ? 1 : 0;
}

void CProgressRecord::ResetOnlineBlock() {
    SetRunWord(kRunOnlineValue, 0);
    SetRunWord(kRunPlayerIds, 0);
    SetRunWord(kRunPlayerIds + 4, 0);
    SetRunWord(kRunOnlineSecondWord, 0);
}

// The per-run state is a plain byte array, so words are copied out rather than read through a cast
// pointer, and any offset will do regardless of alignment. The offset is not checked and must
// leave four bytes.
std::uint32_t CProgressRecord::RunWord(std::uint32_t at) const {
    std::uint32_t value;
    std::memcpy(&value, perRunState + at, sizeof(value));
    return value;
}

void CProgressRecord::SetRunWord(std::uint32_t at, std::uint32_t value) {
    std::memcpy(perRunState + at, &value, sizeof(value));
}

// Brings the provided flags in line with the packages installed now. The first two passes provide
// content and note which characters have a package; the third withdraws what no package backs any
// more, so it has to run after both. Scenario packages follow separately. Without a registry
// nothing is provided and everything that came from packages is withdrawn.
int CProgressRecord::ApplyInstalledContent() {
    const CDlcRegistry* registry = GetDlcRegistry();
    const CParamDatabase* database = GetParamDatabase();
    bool hasCostumePackage[CCharacterProgress::kCount] = {};
    bool hasCharacterPackage[CCharacterProgress::kCount] = {};
    const auto provideModes = [this](std::uint32_t character) {
        ProvideContent(characters[character].modeFlags[1]);
        ProvideContent(characters[character].modeFlags[2]);
    };
    // What only a package provided loses its new and granted bits with it; what play obtained stays.
    const auto withdrawModes = [this](std::uint32_t character) {
        WithdrawContent(characters[character].modeFlags[1]);
        WithdrawContent(characters[character].modeFlags[2]);
    };
    // The growth key row that holds the character as its second character: the first character of it.
    const auto linkedCharacter = [database](std::uint32_t character) -> std::uint32_t {
        std::uint32_t row = 0;
        std::uint32_t which = 0;
        if (database == nullptr || database->FindGrowthRow(character, &row, &which) == 0 || which != 1) {
            return CCharacterProgress::kCount;
        }
        return database->growthKeyRows[row][5];
    };

    for (std::uint32_t number = 0; number < kCostumePackageCount && registry != nullptr; ++number) {
        const CDlcPackage* package = registry->FindCostumePackage(static_cast<std::int32_t>(number));
        if (package == nullptr) continue;
        const auto character = static_cast<std::uint32_t>(package->numbers[1]);
        const auto slot = static_cast<std::uint32_t>(package->numbers[2]);
        if (character >= CCharacterProgress::kCount) continue;
        hasCostumePackage[character] = true;
        provideModes(character);
        // The first package to fill a slot keeps it: a second one for the same slot finds the
        // provided bit set and does not replace the noted package number.
        if (slot < CCharacterProgress::kCostumeSlotCount &&
            (characters[character].costumeFlags[slot] & kContentProvided) == 0) {
            ProvideContent(characters[character].costumeFlags[slot]);
            characters[character].costumePackages[slot] = static_cast<std::uint8_t>(number);
        }
        // Noted too, or the clean-up below would withdraw at once what the package just provided.
        const std::uint32_t linked = linkedCharacter(character);
        if (linked < CCharacterProgress::kCount) {
            hasCostumePackage[linked] = true;
            provideModes(linked);
        }
    }

    for (std::uint32_t character = 0; character < CCharacterProgress::kCount && registry != nullptr;
         ++character) {
        if (registry->IsRegistered(kDlcKindExtra, static_cast<std::int32_t>(character)) == 0) continue;
        characters[character].modeFlags[1] |= kContentProvided;
        characters[character].modeFlags[2] |= kContentProvided;
        hasCharacterPackage[character] = true;
    }

    for (std::uint32_t character = 0; character < CCharacterProgress::kCount; ++character) {
        CCharacterProgress& progress = characters[character];
        for (std::uint32_t slot = 0; slot < CCharacterProgress::kCostumeSlotCount; ++slot) {
            const std::uint8_t number = progress.costumePackages[slot];
            if (number == CCharacterProgress::kNoPackage) continue;
            // The slot's noted number decides whether its package is still there; once it is gone
            // the slot loses its provided content and the number is cleared.
            if (registry != nullptr && registry->FindCostumePackage(number) != nullptr) continue;
            WithdrawContent(progress.costumeFlags[slot]);
            progress.costumePackages[slot] = CCharacterProgress::kNoPackage;
        }
        if (hasCostumePackage[character] || hasCharacterPackage[character]) continue;
        withdrawModes(character);
        const std::uint32_t linked = linkedCharacter(character);
        if (linked >= CCharacterProgress::kCount) continue;
        const std::uint8_t* costumes = characters[linked].costumeFlags;
        // Slot 0 is left out because a new game opens it for every character and it would always
        // count. The linked character keeps modes 1 and 2 as long as any other costume of its own
        // is available.
        if (std::none_of(costumes + 1, costumes + CCharacterProgress::kCostumeSlotCount,
                         IsContentAvailable)) {
            withdrawModes(linked);
        }
    }

    bool anyScenario = false;
    for (std::uint32_t number = 0; number < kScenarioPackageCount; ++number) {
        std::uint8_t& stage = contentFlags.stageEntries[kScenarioStageEntry + number][0];
        // The profile may have fewer scenario flags than there are packages; numbers past its end
        // change the stage flag alone.
        std::uint8_t* profileFlag =
            number < std::size(profile.scenarioFlags) ? &profile.scenarioFlags[number] : nullptr;
        if (registry != nullptr &&
            registry->IsRegistered(kDlcKindScenario, static_cast<std::int32_t>(number)) != 0) {
            anyScenario = true;
            ProvideContent(stage);
            if (profileFlag != nullptr) ProvideContent(*profileFlag);
        } else {
            WithdrawContent(stage);
            if (profileFlag != nullptr) WithdrawContent(*profileFlag);
        }
    }
    std::uint8_t& scenarioMode = contentFlags.playModes[kScenarioPlayMode];
    if (!anyScenario) {
        WithdrawContent(scenarioMode);
    } else if (!IsContentAvailable(scenarioMode)) {
        ProvideContent(scenarioMode);
    }
    return 1;
}

// Judges by the flags as they stand, so content changes such as those of ApplyInstalledContent
// must be done first. A held snapshot is dropped when its language or content no longer fits, then
// costume, stage and play mode choices that are not available fall back to 0.
void CProgressRecord::ValidateSelections() {
    const CParamDatabase* database = GetParamDatabase();
    if (snapshot.holdsSnapshot != 0) {
        const SSnapshotHead& head = snapshot.head;
        std::uint32_t verdict = head.language != GetApplication().language ? 2 : 0;
        // Without a database this is false, so a held snapshot is then dropped as missing content.
        bool available = database != nullptr && IsPlayModeAvailable(*this, head.playMode) &&
                         IsStageAvailable(*this, head.stageEntry);
        for (std::uint32_t entryRow : head.entryRows) {
            if (entryRow < kEntryRowCount && available) {
                available = IsEntryContentAvailable(*this, entryRow, head.playMode);
            }
        }
        // Missing content outranks a changed language: when both apply, the verdict goes from 2 to
        // 1 and only the content flag is set.
        if (!available) verdict = 1;
        if (verdict != 0) {
            snapshot.holdsSnapshot = 0;
            FlagWord() |= verdict == 1 ? kSetupFlagDiscardedContent : kSetupFlagDiscardedLanguage;
        }
    }

    for (CCharacterProgress& character : characters) {
        if (character.costumeSlot >= CCharacterProgress::kCostumeSlotCount ||
            !IsContentAvailable(character.costumeFlags[character.costumeSlot])) {
            character.costumeSlot = 0;
        }
    }

    if (!IsStageAvailable(*this, setup.stageEntry)) setup.stageEntry = 0;
    if (!IsPlayModeAvailable(*this, setup.playMode)) setup.playMode = 0;
}

void SetBattleSnapshotSources(const SBattleSnapshotSources* sources) {
    // Keeps the pointer, not a copy, so the sources must live until they are replaced or set to
    // null. With null, CaptureSnapshot answers 0.
    g_snapshotSources = sources;
}

CProgressRecord* GetProgressRecord() {
    return g_record;
}

void AddPlayerCounter(std::int32_t counter, std::int32_t player, std::uint32_t amount) {
    constexpr std::int32_t kPlayersPerCounter = 11;
    constexpr std::uint32_t kLimit = 9999;
    constexpr std::int32_t kSlots = static_cast<std::int32_t>(sizeof(CProgressRecord::furtherCounters) / 2);
    if (g_record == nullptr || counter < 0 || player < 0 || player >= kPlayersPerCounter ||
        counter >= kSlots / kPlayersPerCounter) {
        return;
    }
    // Each counter has eleven 16-bit slots in a row. Counter 2 of player 3 is slot 2 * 11 + 3 = 25
    // and starts at byte 50. Slots left over after the last full row of eleven cannot be reached.
    std::uint8_t* at = g_record->furtherCounters + 2 * (counter * kPlayersPerCounter + player);
    const std::uint32_t old = zuno::LoadU16(at);
    // Summed in 64 bits so that no amount wraps past the limit.
    const auto value = static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{old} + amount, kLimit));
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Passes the option bytes on to the pads and the sound system. It takes the bytes as an argument
// instead of reading the record, and needs a non-null pointer to a full options block.
void ApplySoundOptions(const std::uint8_t* options) {
    for (std::uint32_t player = 0; player < kOptionsPlayers; ++player) {
        GetPadState(static_cast<int>(player)).vibrationEnabled =
            options[kOptionsPlayerEntry + kOptionsPlayerStride * player] != 0 ? 1 : 0;
    }
    // Levels 0..15 of music, effects and voices; a loaded image may carry more, which plays at full volume.
    const auto volume = [options](std::uint32_t index) {
        constexpr std::uint32_t kVolumeLevels = 4;
        constexpr float kTopLevel = 15.0f;
        // Level 12 gives 0.8; a level of 20 is cut to 15 and gives 1.0.
        return std::min(static_cast<float>(options[kVolumeLevels + index]), kTopLevel) / kTopLevel;
    };
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    music.volumeOption = volume(0);
    music.volumeChanged = 1;
    CSeManager& effects = GetSeManager();
    effects.effectVolumeOption = volume(1);
    effects.effectVolumeChanged = 1;
    effects.voiceVolumeOption = volume(2);
    effects.voiceVolumeChanged = 1;
    // Voices play through two places, so the same level goes to the effect manager and to the
    // voice stream player; setting one alone would leave the two at different volumes.
    CSoundSystem::GetVoiceStreamPlayer().masterVolume = volume(2);
}

std::uint8_t* CPlayerOptionsService::GetFunctionTable(int player) {
    // Null for a player other than 0 or 1 and while no record exists; otherwise the table that
    // ResetOptions filled with the identity mapping.
    return PlayerOptions(player, kOptionsPlayerEntry + kOptionsFunctionTable);
}

std::uint8_t* CPlayerOptionsService::GetKeyTable(int player) {
    return PlayerOptions(player, kOptionsKeyTable);
}

namespace {
constexpr std::uint32_t kCounterCeiling = 10000;
}

void CProgressRecord::BumpCallCounter(std::uint32_t character, std::uint32_t player) {
    if (character >= kBattleEntryCount || player > 1) return;
    std::uint16_t& counter = battle.entries[character].values18[player];
    // Stops at 10000, far below what 16 bits hold, so the counter cannot wrap.
    if (counter < kCounterCeiling) ++counter;
}

std::uint32_t CProgressRecord::SumCallCounters() const {
    std::uint32_t sum = 0;
    // Adds both players' counters over all battle entries.
    for (const SBattleEntry& entry : battle.entries) sum += entry.values18[0] + entry.values18[1];
    return sum;
}

void CProgressRecord::BumpPlayerCounter(std::uint32_t player) {
    if (player > 1) return;
    std::uint32_t& count = battle.players[player].downCounter;
    ++count;
    // Raises first and cuts afterwards, so a value already above the ceiling comes back to 10000:
    // 12000 becomes 10000, and the largest 32-bit value, which wraps to 0, does too.
    if (count > kCounterCeiling || count == 0) count = kCounterCeiling;
}

void CProgressRecord::BumpSpecialEventCount(std::uint32_t player) {
    if (player > 1) return;
    std::uint32_t& count = battle.players[player].specialEventCount;
    // Differs from BumpPlayerCounter for values above the ceiling: 12000 stays 12000 here.
    if (count < kCounterCeiling) ++count;
}
