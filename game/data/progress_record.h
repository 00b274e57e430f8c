// The one mutable progress record: options, the 47 character records, collections, counters, content
// flags, the battle section, the suspended-battle slot and the profile. Its saved regions are copied byte
// for byte into the save image, so every offset below is part of the save format (little-endian). The
// record is one 172,248-byte block; the three pointers that had 4-byte places in it live just behind it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "app/player_options_service.h"
#include "game/data/battle_progress.h"
#include "game/data/character_progress.h"
#include "game/data/collection_area.h"
#include "game/data/profile_record.h"

namespace zuno {
class IMemoryAllocator;
}

static_assert(std::endian::native == std::endian::little, "the record is saved as it lies in memory");

inline constexpr std::uint32_t kProgressBlockSize = 172248;

// Play time stops here: 999 hours, 59 minutes and 59 seconds in sixtieths of a second.
inline constexpr std::uint32_t kPlayTimeLimit = 215999940;

// The options block. Player k's entry sits at kOptionsPlayerEntry + 32 k: byte 0 its vibration switch, bytes
// 4..25 the function-to-button table (the configurable button of each of the 22 game functions). Its key
// table sits at kOptionsKeyTable + 32 k: the scan code of each configurable button. Bytes 4, 5 and 6 are
// the three sound volume levels 0..15, byte 7 the movies' level (read as a signed byte).
inline constexpr std::uint32_t kOptionsBlockSize = 192;
inline constexpr std::uint32_t kOptionsMovieVolume = 7;
inline constexpr std::uint32_t kOptionsPlayerEntry = 32;
inline constexpr std::uint32_t kOptionsFunctionTable = 4;
inline constexpr std::uint32_t kOptionsKeyTable = 96;
inline constexpr std::uint32_t kOptionsPlayerStride = 32;
// Byte 11 turns automatic saving on (1 from a new game); while byte 14 is set, an automatic save is followed
// by the system message window's busy notice.
inline constexpr std::uint32_t kOptionsAutoSave = 11;
inline constexpr std::uint32_t kOptionsSaveNotice = 14;
// The item option word (bytes 8 and 9): bit 0 turns ordinary defeat drops into status items.
inline constexpr std::uint32_t kOptionsItemWord = 8;
inline constexpr std::uint8_t kOptionDropConversion = 0x1;

// Tables the record keeps flags for.
inline constexpr std::uint32_t kStageEntryCount = 600;
inline constexpr std::uint32_t kStageRowCount = 499;
inline constexpr std::uint32_t kEntryRowCount = 206;
inline constexpr std::uint32_t kPlayModeCount = 16;
inline constexpr std::uint8_t kNoEntryRow = 206;
// The first stage entry that a scenario package provides, one per package number.
inline constexpr std::uint32_t kScenarioStageEntry = 260;
inline constexpr std::uint32_t kScenarioPackageCount = 50;
inline constexpr std::uint32_t kCostumePackageCount = 128;

// Content flag byte of an unlockable: bit 0 obtained in play, bit 1 provided by an installed package,
// bit 2 new, bit 3 granted at the start of a game, bit 4 shown, bit 5 cleared or sold, bit 6 cleared on
// difficulty 3, bit 7 a start grant of stage entries.
inline constexpr std::uint8_t kContentObtained = 0x01;
inline constexpr std::uint8_t kContentProvided = 0x02;
inline constexpr std::uint8_t kContentNew = 0x04;
inline constexpr std::uint8_t kContentGranted = 0x08;
inline constexpr std::uint8_t kContentShown = 0x10;

constexpr bool IsContentAvailable(std::uint8_t flag) {
    return (flag & (kContentObtained | kContentProvided)) != 0;
}
// A first obtaining makes the entry new.
constexpr void ObtainContent(std::uint8_t& flag) {
    if (!IsContentAvailable(flag)) flag = static_cast<std::uint8_t>((flag | kContentNew) & ~kContentGranted);
    flag |= kContentObtained;
}
constexpr void ObtainContentGranted(std::uint8_t& flag) {
    ObtainContent(flag);
    flag |= kContentGranted;
}
constexpr void ProvideContent(std::uint8_t& flag) {
    if ((flag & kContentProvided) != 0) return;
    if (!IsContentAvailable(flag)) flag = static_cast<std::uint8_t>((flag | kContentNew) & ~kContentGranted);
    flag |= kContentProvided;
}
constexpr void WithdrawContent(std::uint8_t& flag) {
    flag &= static_cast<std::uint8_t>(~kContentProvided);
    if ((flag & kContentObtained) == 0) flag &= static_cast<std::uint8_t>(~(kContentNew | kContentGranted));
}

// The counters behind play time (49,228 in the record).
struct SProgressCounters {
    std::uint32_t battleCounterTotals[2];
    std::uint32_t enemiesDefeated;
    std::uint32_t bestScores[16];  // one per score group
    std::uint8_t bestScoreEntryRows[16];
    std::uint32_t networkRewardScore;
    std::uint32_t points;  // the balance
    std::uint32_t pointsEarned;
    std::uint32_t battleCounterTotals2[2];
    std::uint32_t pointsSpent;
    std::uint32_t battleCount;
    std::uint32_t word49348;
    std::uint16_t lastOpenedStage;
    std::uint16_t value49354;
    std::uint16_t value49356;  // 60 after a new game
    // Set: every character record's pending costume slot becomes its costume slot when the main menu opens.
    std::uint8_t pendingCostumeCopy;
    std::uint8_t rest[1033];
};
static_assert(sizeof(SProgressCounters) == 1164);
static_assert(offsetof(SProgressCounters, points) == 49324 - 49228);
static_assert(offsetof(SProgressCounters, lastOpenedStage) == 49352 - 49228);
static_assert(offsetof(SProgressCounters, value49356) == 49356 - 49228);
static_assert(offsetof(SProgressCounters, pendingCostumeCopy) == 49358 - 49228);

// The content flags block (50,392 in the record): one content flag byte per unlockable.
struct SContentFlags {
    std::uint8_t stageEntries[kStageEntryCount][64];  // byte 0 of each is the stage's flag
    std::uint8_t conditionGroups[128][9];
    std::uint8_t galleryColumn0[128];
    std::uint8_t table80[128];
    std::uint8_t galleryColumn1[128];
    std::uint8_t galleryColumn2[128];
    std::uint8_t galleryColumn3[256];
    std::uint8_t pairs[128][2];  // 75 used
    std::uint8_t table81[128];
    std::uint8_t entryTable[128];  // the 67-row entry table
    std::uint8_t newAtStart[2352];
    std::uint8_t unlockRows[800];  // the 210-row unlock table
    std::uint8_t playModes[kPlayModeCount];
    std::uint8_t keyRewards[128][8];
    std::uint8_t summaries[8];
    std::uint8_t singleUnlocks[3];
    std::uint8_t bytes95427[5];
    std::uint8_t groups48[128][48];
    std::uint8_t groups256[128][256];
    std::uint8_t groups16[128][16];
    std::uint8_t groups160[128][160];
    std::uint8_t conditionRewards[128][5];
    std::uint8_t reserved[384];
};
static_assert(sizeof(SContentFlags) == 107504);

// The 92-byte head of a suspended battle, 23 words named by byte offset.
struct SSnapshotHead {
    std::uint32_t valid;  // 1 when it describes a snapshot
    std::uint32_t field4;
    std::uint32_t length;  // of the snapshot bytes
    std::uint32_t field12;
    std::uint32_t partOffsets[8];  // from the snapshot start, multiples of 16
    std::uint32_t playMode;
    std::uint32_t entryRows[2];  // 206: none
    std::uint32_t stageEntry;
    std::uint32_t difficulty;
    std::uint32_t language;  // interface language at capture
    std::uint32_t version;   // 3
    std::uint32_t battleValue;
    std::uint32_t reserved[3];
};
static_assert(sizeof(SSnapshotHead) == 92);
static_assert(offsetof(SSnapshotHead, partOffsets) == 16);
static_assert(offsetof(SSnapshotHead, playMode) == 48);
static_assert(offsetof(SSnapshotHead, language) == 68);

inline constexpr std::uint32_t kSnapshotBufferSize = 1024000;
inline constexpr std::uint32_t kSnapshotWorkSize = 1048576;
inline constexpr std::uint32_t kSnapshotPartCount = 8;

// Writers of the parts that other battle subsystems own: each writes its part at start, at most up to
// limit, and answers its end, or null when it cannot. Null writers mean the subsystem is not running.
struct SBattleSnapshotSources {
    std::uint8_t* (*writeMissionState)(std::uint8_t* start, std::uint8_t* limit);
    std::uint8_t* (*writeStageManager)(std::uint8_t* start, std::uint8_t* limit);
    std::uint8_t* (*writeMissionEvents)(std::uint8_t* start, std::uint8_t* limit);
    std::uint8_t* (*writeRoster)(std::uint8_t* start, std::uint8_t* limit);
    std::uint8_t* (*writeHud)(std::uint8_t* start, std::uint8_t* limit);
    std::uint8_t* (*writeUnitList)(std::uint8_t* start, std::uint8_t* limit);
    // Head field 76.
    std::uint32_t (*readBattleValue)();
};
// The battle code registers its writers while a battle runs and clears them (null) when it ends.
void SetBattleSnapshotSources(const SBattleSnapshotSources* sources);

// The suspended-battle slot (166,068 in the record). The buffer and its allocator are the record's.
struct CBattleSnapshot {
    SSnapshotHead head;
    std::uint32_t captureOnNextSave;
    std::uint32_t holdsSnapshot;
    std::uint32_t bufferPlace;     // kept 0: the pointer lives beside the block
    std::uint32_t allocatorPlace;  // kept 0: the pointer lives beside the block
};
static_assert(sizeof(CBattleSnapshot) == 108);

// The image's 16-byte block header {0, kind, length, 0}.
inline constexpr std::uint32_t kSaveHeaderSize = 16;
inline constexpr std::uint32_t kSaveImageVersion = 2;
inline constexpr std::uint32_t kProgressSectionBytes = 158480;
// The image without a snapshot; a held snapshot adds its length.
inline constexpr std::uint32_t kSaveImageBaseSize = 171964;
inline constexpr std::uint32_t kSnapshotLengthLimit = kSnapshotBufferSize - 1;
// Room for the image in the save file.
inline constexpr std::uint32_t kSaveImageSpace = 1267712;

// Places in the per-run state (166,176), which the online code keeps: the online flags word (166,212; bits
// in online/online_flags.h), the game mode both players agreed on (166,216), and the host's values that an
// online guest keeps (two words at 166,240, and at 166,248 whether the host's third value was set), and the
// movie skip-request word (166,232); beside them the resume request (166,252).
// The local player index of online play (166,196).
inline constexpr std::uint32_t kRunLocalPlayer = 20;
inline constexpr std::uint32_t kRunOnlineFlags = 36;
inline constexpr std::uint32_t kRunOnlineGameMode = 40;
inline constexpr std::uint32_t kRunSkipRequest = 56;
inline constexpr std::uint32_t kRunHostWords = 64;
inline constexpr std::uint32_t kRunHostThirdSet = 72;
inline constexpr std::uint32_t kRunResumeRequest = 76;
// Non-zero: the panel transition plays its sound when its panels have closed (166,256).
inline constexpr std::uint32_t kRunPanelSound = 80;
// The title's online notice reads these: a byte whose bits 0 and 1 say the record holds online data
// (166,260), and the pending-online word (166,264; non-zero: online data waits to be confirmed).
inline constexpr std::uint32_t kRunOnlineData = 84;
inline constexpr std::uint8_t kOnlineDataBits = 0x3;
inline constexpr std::uint32_t kRunPendingOnline = 88;
// The online block's words that the system message window reads and writes: the value its result row
// shows (166,176), the two committed player ids (166,200 and 166,204; opaque values of the session), a word
// the commit clears (166,208; non-zero: no entry counts as played), the online parameter word sent with the
// player information (166,216, the agreed game mode) and the result word (166,220; 499 before the
// information is sent).
inline constexpr std::uint32_t kRunOnlineValue = 0;
inline constexpr std::uint32_t kRunPlayerIds = 24;
inline constexpr std::uint32_t kRunOnlineSecondWord = 32;
inline constexpr std::uint32_t kRunOnlineParameter = kRunOnlineGameMode;
inline constexpr std::uint32_t kRunOnlineResult = 44;

// Where the sections of a checked image lie, for applying it.
struct SSaveImageLayout {
    const std::uint8_t* options;
    const std::uint8_t* progress;
    const std::uint8_t* snapshotHead;
    const std::uint8_t* snapshotBytes;  // null when none is to be held
    std::uint32_t snapshotLength;
    const std::uint8_t* battle;
    const std::uint8_t* profile;
    const std::uint8_t* end;
};

// What mission events and the states around a battle leave for the battle play state to take: a movie (with
// its subtitle byte, non-zero: without subtitles), an event scene and a mid-battle event (-1 each = none),
// the word the event scene driver sets when it pops, and the mid-battle grade word. Run-time requests, kept
// beside the saved block.
struct SBattleRequests {
    std::int32_t pendingMovie = -1;
    std::uint8_t movieSubtitleOff = 0;
    std::int32_t pendingEventScene = -1;
    std::int32_t pendingBattleEvent = -1;
    std::int32_t eventReturn = 0;
    std::int32_t midBattleGrade = 0;
    // The progress entry whose tutorial notice waits to be shown; kNoNotice when none.
    static constexpr std::uint8_t kNoNotice = 255;
    std::uint8_t pendingNotice = kNoNotice;
    // Non-zero: the next battle start retries the battle just played.
    std::int32_t restart = 0;
    // The event scene a retried battle loads again before it starts (kNoBattleEventScene: none), and the
    // event scene variant byte (0: none); while either is set the battle start waits for the reader.
    static constexpr std::uint8_t kNoBattleEventScene = 255;
    std::uint8_t battleEventScene = kNoBattleEventScene;
    std::uint8_t eventSceneVariant = 0;
};

// Its part files:
//   game/data/progress_record.cpp      the record, its resets and its save image
//   game/data/progress_evaluation.cpp  spending money
class CProgressRecord {
public:
    // Creates, constructs and resets the record on the allocator once; 1 when it exists. 0 with no record
    // when the memory or the reset fails.
    static int Create(zuno::IMemoryAllocator* allocator);
    // Frees the snapshot buffer when there is one, then the record; the global pointer is cleared.
    void Destroy();
    // A new game: options, progress, snapshot slot, battle section, per-run state and profile. 1, or 0
    // when a step fails.
    int Reset();

    void ResetOptions();
    // Zeroes the progress regions, starts the characters and the collection list, then the new-game grants.
    void ResetProgress();
    void ApplyNewGameDefaults();

    // Writes the progress image at the cursor and advances it; 0 when the cursor's pointer is null. The
    // buffer must hold kSaveImageBaseSize plus kSnapshotLengthLimit bytes.
    int WriteSaveImage(std::uint8_t** cursor);
    // Checks and applies an image of at most size bytes (the save file's room by default); the cursor
    // advances past it. 0 with nothing changed when any part of the image is bad.
    int ReadSaveImage(const std::uint8_t** cursor, std::uint32_t size = kSaveImageSpace);
    // Checks the whole image of at most size bytes; 1 with the layout filled when it may be applied. Reads
    // nothing of the record, so a save worker may call it while the main thread plays.
    static int ValidateSaveImage(const std::uint8_t* image, std::uint32_t size, SSaveImageLayout* layout);
    // Copies a checked image into the record and re-applies the key maps; on the main thread.
    void ApplySaveImage(const SSaveImageLayout& layout);

    // Reconciles content flags with the installed content packages. 1.
    int ApplyInstalledContent();
    // Drops a suspended battle, costumes, a stage entry and a play mode that are no longer available.
    void ValidateSelections();

    // Captures the running battle into the snapshot buffer; 0 (holding none) when the battle code is not
    // running, memory is short or the snapshot does not fit.
    int CaptureSnapshot();

    // The call counter of a character (a battle entry) for player 0 or 1 += 1, at most 10,000: the entry's
    // 16-bit value at 18 (player 0) or 20 (player 1). Nothing for an entry or player out of range.
    void BumpCallCounter(std::uint32_t character, std::uint32_t player);
    // The sum of every call counter of both players.
    std::uint32_t SumCallCounters() const;
    // The special events of player 0 or 1's attacks += 1, at most 10,000.
    void BumpSpecialEventCount(std::uint32_t player);
    // The knock-downs of player 0 or 1's attacks += 1, at most 10,000 (a wrapped count too).
    void BumpPlayerCounter(std::uint32_t player);

    // Balance := balance - amount, not below 0; the total spent grows, at most 1,000,000,000.
    void SpendMoney(std::uint32_t amount);

    // The character record of the entry row's character; null for an entry row outside the table, one
    // without a character, or without the parameter database.
    CCharacterProgress* GetCharacterRecordOfEntry(std::uint32_t entryRow);
    const CCharacterProgress* GetCharacterRecordOfEntry(std::uint32_t entryRow) const;

    // The set-up area's flag word (158,532).
    std::uint32_t& FlagWord() { return setup.storyWords[3]; }
    std::uint32_t FlagWord() const { return setup.storyWords[3]; }

    // The per-run state's online words; the host's values an online guest keeps.
    std::uint32_t OnlineFlags() const { return RunWord(kRunOnlineFlags); }
    int DropOptionOn() const { return (options[kOptionsItemWord] & kOptionDropConversion) != 0 ? 1 : 0; }
    std::uint32_t OnlineGameMode() const { return RunWord(kRunOnlineGameMode); }
    void SetHostValues(std::uint32_t first, std::uint32_t second, bool thirdSet);
    // Asks the next battle start to resume the held snapshot; the choice that offers the suspended battle
    // sets it.
    void RequestResume() { SetRunWord(kRunResumeRequest, 1); }
    bool HasOnlineData() const { return (perRunState[kRunOnlineData] & kOnlineDataBits) != 0; }
    std::uint32_t PendingOnline() const { return RunWord(kRunPendingOnline); }
    void ClearPendingOnline() { SetRunWord(kRunPendingOnline, 0); }
    // Clears the online block's words the connection flow writes: the shown value, the two committed player
    // ids and the word the commit clears.
    void ResetOnlineBlock();
    // 1 when the next battle start was asked to resume; the request is cleared either way.
    int TakeResumeRequest();

    std::uint8_t leadingBytes[8];  // the owner had a 4-byte place here; kept 0
    std::uint8_t options[kOptionsBlockSize];
    CCharacterProgress characters[CCharacterProgress::kCount];
    CCollectionArea collections;
    std::uint32_t playTime;  // sixtieths of a second, advanced every frame
    SProgressCounters counters;
    SContentFlags contentFlags;
    std::uint8_t furtherCounters[560];
    SBattleSetupArea setup;
    CBattleProgress battle;
    CBattleSnapshot snapshot;
    std::uint8_t perRunState[344];
    CProfileRecord profile;

    // Beside the block, never saved.
    zuno::IMemoryAllocator* owner = nullptr;
    std::uint8_t* snapshotBuffer = nullptr;
    zuno::IMemoryAllocator* snapshotAllocator = nullptr;
    SBattleRequests requests;
    // The HUD mode the battle frame and the paired moves choose (0 full HUD; 3, 4 event holds; 5 battle end;
    // 6 paired move; 8; 9 locked).
    std::uint32_t hudMode = 0;
    // Non-zero: event scenes draw their captions (their voices play either way); kept for the run, as the
    // saved record has no documented place for it.
    std::uint8_t subtitleSetting = 1;
    // Bit 0: the battle opens with the long opening, whose phase values the stage reads 5000 higher.
    std::uint8_t openingSequence = 0;
    // The HUD shows the players' battle grades while gradeDisplay is kGradesShown; bit 0 of promptFlags hides
    // the button prompt.
    static constexpr std::uint8_t kGradesShown = 2;
    static constexpr std::uint8_t kPromptHidden = 0x1;
    std::uint8_t gradeDisplay = 0;
    std::uint8_t promptFlags = 0;
    // Each player's paired moves, and per character the paired moves each player made with it in the group
    // (at most 200 each); kept for the run, as the saved record has no documented place for them.
    static constexpr std::uint8_t kPairedCountLimit = 200;
    std::uint8_t pairedMoveCounts[2] = {};
    std::uint8_t pairedUseCounts[CCharacterProgress::kCount][2] = {};
    // Each player entry's battle results: the two paired-move results the streak banners show, the tally,
    // and its two counts of each of the battle's item kinds, whose sum the HUD's tally counter shows; kept
    // for the run, as the saved record has no documented place for them.
    static constexpr std::uint32_t kResultItems = 37;
    static constexpr std::uint32_t kResultEntries = 3;
    struct SBattleResults {
        std::int32_t pairedResults[2];
        std::int32_t tally;
        std::uint16_t itemCounts[kResultItems][2];
    };
    SBattleResults battleResults[kResultEntries] = {};
    // The comic player's auto-advance switch, from one comic to the next; kept for the run, as the saved
    // record has no documented place for it.
    std::uint8_t comicAutoAdvance = 0;
    // The story entries' flag bytes (bit 0 seen, 2 new, 3 provided, 5 reached) and the online entry list
    // (non-zero: the online battle counts entry e as played); kept for the run, as the saved record has no
    // documented place for them.
    static constexpr std::uint32_t kStoryEntries = 256;
    std::uint8_t storyEntryFlags[kStoryEntries] = {};
    std::uint8_t onlineEntryList[kStoryEntries] = {};
    // The event flag bytes the mission events set; kept for the run, as the saved record has no documented
    // place for them.
    static constexpr std::uint32_t kEventFlagBytes = 9;
    std::uint8_t eventFlagBytes[kEventFlagBytes] = {};
    // The battle-type byte: while it is 2 the mission events may play the battle's music category; kept for
    // the run, as the saved record has no documented place for it.
    static constexpr std::uint8_t kBattleTypeCategoryMusic = 2;
    std::uint8_t battleType = 0;
    // The mode number of the menus the battle was started from; mission rules test 20 and 21.
    std::uint16_t modeNumber = 0;
    // The sub-mode number beside it: in game mode 2 it places the mission rules' read of the sub-mode value
    // table.
    std::uint16_t subModeNumber = 0;
    // The scene mode byte that mission rules test, and the entry lock (non-zero turns every collection entry
    // off; mission rules read it for their objective slot flags).
    std::uint8_t sceneMode = 0;
    std::uint8_t entryLock = 0;
    // A fresh battle's set-up: set when an enemy officer's entry row carries the enemy flag; and the switch
    // that lets set-up layers 1..13 add their officers.
    std::uint8_t enemyFlag = 0;
    std::uint8_t extraLayers = 0;
    // Online play's seat-and-view word: bit kSeatOwnView marks the machine that shows its own player's view,
    // where the mission's clock runs; the other machine's HUD timer runs its own. Kept for the run, as the
    // saved record has no documented place for it.
    static constexpr std::uint32_t kSeatOwnView = 0x100;
    std::uint32_t onlineSeatView = 0;
    // The battle menus' switches, kept for the run as the saved record has no documented place for them: the
    // archive flag byte (bit 0 or 1: archive data exists), the field menu's shortcut byte (bit 0 or 1 opens
    // the shortcut screen from it), the help variant (1: the top menu's other help line), the co-op question
    // byte, the battle-copy flag, and the save-and-leave word (1 while the field menu's leave flow runs).
    std::uint8_t archiveFlag = 0;
    std::uint8_t fieldMenuShortcut = 0;
    std::uint8_t helpVariant = 0;
    std::uint8_t coopQuestion = 0;
    std::uint8_t battleCopy = 0;
    std::uint32_t saveAndLeave = 0;

    // A word of the per-run state at a byte place of its own (kRun...).
    std::uint32_t RunWord(std::uint32_t at) const;
    void SetRunWord(std::uint32_t at, std::uint32_t value);
};
static_assert(offsetof(CProgressRecord, options) == 8);
static_assert(offsetof(CProgressRecord, characters) == 200);
static_assert(offsetof(CProgressRecord, collections) == 23512);
static_assert(offsetof(CProgressRecord, playTime) == 49224);
static_assert(offsetof(CProgressRecord, contentFlags) == 50392);
static_assert(offsetof(CProgressRecord, furtherCounters) == 157896);
static_assert(offsetof(CProgressRecord, setup) == 158456);
static_assert(offsetof(CProgressRecord, battle) == 158680);
static_assert(offsetof(CProgressRecord, snapshot) == 166068);
static_assert(offsetof(CProgressRecord, perRunState) == 166176);
static_assert(offsetof(CProgressRecord, profile) == 166520);
static_assert(offsetof(CProgressRecord, owner) == kProgressBlockSize);
static_assert(kRunPendingOnline + 4 <= sizeof(CProgressRecord::perRunState));

CProgressRecord* GetProgressRecord();
// Player `player`'s counter `counter` (the 16-bit value at counter x 11 + player of the further counters)
// += amount, at most 9,999; nothing without a record or for a place outside the counters.
void AddPlayerCounter(std::int32_t counter, std::int32_t player, std::uint32_t amount);

// The key configuration's and the text's view of the live record's options block
// (app/player_options_service.h).
class CPlayerOptionsService final : public IPlayerOptionsService {
public:
    std::uint8_t* GetFunctionTable(int player) override;
    std::uint8_t* GetKeyTable(int player) override;
};

// The options block's vibration switches to the players' pads and its three volume levels to the sound
// system.
void ApplySoundOptions(const std::uint8_t* options);
