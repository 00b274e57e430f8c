// The battle section of the progress record: the running account of one battle for up to two players. The
// battle parts feed it while the battle runs, the HUD and the result pages read grades and criteria from it,
// and at the end it applies the battle to the permanent records. It lives at its fixed place inside the
// progress record, whose counters, characters and collections it reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/data/character_progress.h"

class CProgressRecord;
class CUnit;

inline constexpr std::uint32_t kBattleItemCount = 301;
inline constexpr std::uint32_t kBattleJobSlots = 64;
inline constexpr std::uint32_t kBattleEntryCount = 74;
inline constexpr std::uint32_t kBattleQueueLength = 8;
// Bytes 0 to 7,375 are saved, in runs of 6,788, 44, 320 and 224.
inline constexpr std::uint32_t kBattleSavedBytes = 7376;
inline constexpr std::uint32_t kBattlePerBattleBytes = 6788;

// Progress flag word bits: the grade is final; a second local player takes part; network play; the section
// is locked (no experience for defeats, no defeat counting).
inline constexpr std::uint32_t kProgressFlagGradeFinal = 0x8;
inline constexpr std::uint32_t kProgressFlagSecondPlayer = 0x8000;
inline constexpr std::uint32_t kProgressFlagNetwork = 0x20000;
inline constexpr std::uint32_t kProgressFlagLocked = 0x80000;
// Mode bits that the players' set-up derives: two views of two local players; single-player online play.
inline constexpr std::uint32_t kProgressFlagTwoViews = 0x10000;
inline constexpr std::uint32_t kProgressFlagSoloOnline = 0x40000;
// The battle that starts resumes a suspended one.
inline constexpr std::uint32_t kProgressFlagResumed = 0x100000;
// The mission's verdict: lost, won, and decided either way.
inline constexpr std::uint32_t kProgressFlagLost = 0x1;
inline constexpr std::uint32_t kProgressFlagWon = 0x2;
inline constexpr std::uint32_t kProgressFlagDecided = 0x80;
// Bits 0 to 14 hold only one battle's state.
inline constexpr std::uint32_t kProgressFlagsPerBattle = 0x7FFF;

// The battle set-up area of the record, copied into the battle section at battle start.
struct SBattleSetupArea {
    std::uint8_t entryRows[2];  // players 1 and 2
    std::uint8_t defaultCharacterValue;
    std::uint8_t thirdEntryRow;  // 206: none
    static constexpr std::uint32_t kMaxEntries = 13;
    static constexpr std::uint32_t kSides = 3;

    std::uint16_t stageEntry;  // the current stage entry; the battle's stage in the battle section's copy
    // From here to byte37 and the side rows: what the battle set-up builder decided.
    std::uint16_t stageId;  // the scenario
    std::uint16_t value8;   // the variant
    std::uint16_t entries[kMaxEntries];
    std::uint8_t entryCount;
    std::uint8_t byte37;  // the field
    std::uint8_t byte38;  // 1: two players
    std::uint8_t gameMode;
    std::uint8_t bonusSwitch;  // the online byte: 1 online, which also earns the stage points' bonus
    std::uint8_t playMode;
    std::uint8_t bytes42[22];
    std::uint32_t storyWords[8];  // the fourth is the flag word
    // Officer rows per side: the two leaders' rows (first and second) and two further rows.
    std::uint16_t sideRows[4][kSides];
    std::uint8_t rest[104];
};
static_assert(sizeof(SBattleSetupArea) == 224);
static_assert(offsetof(SBattleSetupArea, stageEntry) == 4);
static_assert(offsetof(SBattleSetupArea, stageId) == 6);
static_assert(offsetof(SBattleSetupArea, entries) == 10);
static_assert(offsetof(SBattleSetupArea, entryCount) == 36);
static_assert(offsetof(SBattleSetupArea, sideRows) == 96);
static_assert(offsetof(SBattleSetupArea, gameMode) == 39);
static_assert(offsetof(SBattleSetupArea, playMode) == 41);
static_assert(offsetof(SBattleSetupArea, storyWords) == 64);

// Flag word bits: 0x10 after a new game; 0x40 and 0x80 a suspended battle discarded for content or language;
// 0x200 and 0x400 while stage entries 18 and 13 are available (the loading screen shows its variants then).
inline constexpr std::uint32_t kSetupFlagNewGame = 0x10;
inline constexpr std::uint32_t kSetupFlagDiscardedContent = 0x40;
inline constexpr std::uint32_t kSetupFlagDiscardedLanguage = 0x80;
inline constexpr std::uint32_t kSetupFlagStage18Open = 0x200;
inline constexpr std::uint32_t kSetupFlagStage13Open = 0x400;

// Block flag bits: the floor held a criterion at level 1; growth applies at the end.
inline constexpr std::uint32_t kBlockFlagFloorRaised = 0x1;
inline constexpr std::uint32_t kBlockFlagGrowth = 0x2;

// One player's account of the battle; the character copy is the player's record during the battle.
struct SBattlePlayerBlock {
    CCharacterProgress character;
    std::uint32_t pointsCollected;
    std::uint32_t enemiesDefeated;
    std::uint32_t lifetimeCount;
    std::uint32_t totalsB;
    std::uint32_t totalsC;
    std::uint32_t criterionKind2Value;
    std::uint32_t totalsD[2];
    std::uint32_t flags;
    std::uint32_t criterionValues[3];
    // Special events of the player's attacks; at most 10,000.
    std::uint32_t specialEventCount;
    std::uint32_t experienceGained;
    // Score of the player's kills (at most 999,999,999) and damage its unit took (at most 99,999).
    std::uint32_t killScore;
    std::uint32_t damageTaken;
    std::uint8_t bytes560[16];
    std::uint32_t downCounter;
    std::uint32_t word580;
    std::uint8_t downCount;
    std::uint8_t rest[7];
};
static_assert(sizeof(SBattlePlayerBlock) == 592);
static_assert(offsetof(SBattlePlayerBlock, pointsCollected) == 496);
static_assert(offsetof(SBattlePlayerBlock, flags) == 528);
static_assert(offsetof(SBattlePlayerBlock, experienceGained) == 548);
static_assert(offsetof(SBattlePlayerBlock, killScore) == 552);
static_assert(offsetof(SBattlePlayerBlock, downCounter) == 576);
static_assert(offsetof(SBattlePlayerBlock, downCount) == 584);

// One element of the database's battle entry list; its byte pairs count per player.
struct SBattleEntry {
    // The byte pairs by their offset in the entry.
    enum class ECounter : std::uint8_t {
        Downs = 4,
        Pair6 = 6,
        Pair10 = 10,
        Pair12 = 12,
        Pair14 = 14,
        Pair16 = 16
    };

    std::uint16_t values[2];
    std::uint8_t downCounts[2];
    std::uint8_t counts6[2];
    std::uint8_t flags;
    std::uint8_t byte9;
    std::uint8_t counts10[2];
    std::uint8_t counts12[2];
    std::uint8_t counts14[2];
    std::uint8_t counts16[2];
    std::uint16_t values18[2];
};
static_assert(sizeof(SBattleEntry) == 22);

class CBattleProgress {
public:
    // Outcomes.
    static constexpr std::int32_t kRunning = 0;
    static constexpr std::int32_t kWon = 1;
    static constexpr std::int32_t kLost = 2;
    static constexpr std::int32_t kLeft = 4;

    // Criterion kinds: enemies defeated, battle time, block value 516 and the entry counts; the first and
    // the last are better when higher.
    static constexpr std::uint32_t kKindDefeats = 0;
    static constexpr std::uint32_t kKindTime = 1;
    static constexpr std::uint32_t kKindValue516 = 2;
    static constexpr std::uint32_t kKindEntryCounts = 3;
    static constexpr std::uint32_t kPositions = 3;
    static constexpr std::uint32_t kWorstLevel = 4;
    // ComputeCriterionLevelByKind when no position has the kind.
    static constexpr std::uint32_t kNoLevel = 5;
    // RollArenaItem without a candidate.
    static constexpr std::uint32_t kNoArenaItem = 999;

    // Once, on a zero-filled section, as the progress record is made: clears the job slots, the player
    // blocks and the entry flags.
    void Init();
    // Clears the block copy's option and flag bytes (120 to 142, 159 and 160) and its flag word.
    static void InitPlayerBlock(SBattlePlayerBlock& block);
    // The per-battle part: bytes 0 to 6,787 cleared, the queue empty, byte 6,640 and the music player's track
    // 255 and word 3,812 2.
    void ClearRecord();
    // A fresh battle section for the set-up area and character records of the record it lives in: all three
    // saved runs cleared, the players set up, the counters, the restored flag and the music override reset.
    // 1.
    int Reset();
    // Before a new battle, unless the section is locked or was restored from a suspended battle: the
    // per-battle part and mode bits 0 to 14 cleared, the players set up afresh and the mode bits derived.
    void ResetForNewBattle();
    // At battle start, unless locked or restored: the players set up afresh, the stage's rank value (the
    // stage row's rank byte - 1, 99 above 100), and the option bit 0x100 of the roster's player entry for
    // each counted player whose entry is 0, 3 or 4 and whose record has an option bit.
    void PrepareBattle();
    // Reads the battle part of the held suspended battle back into the section: 1 with the restored flag set
    // and the music override cleared; 0 with nothing changed when no snapshot is held or its battle part is
    // short or not a battle block.
    int RestoreFromSaveImage();
    // The mode bits from the set-up's two-player rule and online bytes (two players, two local views, only
    // the local player counts, single-player online).
    void UpdateModeFlags();
    // The set-up area copied in, online with the agreed game mode; outside the arena the level byte from the
    // options; each player's block filled from its character record (the remote player's online from the
    // peer's checked values, else the local player's), a costume the character lacks set to 0; in game mode
    // 0, before the stage is cleared, its forced-entry table may give a player another entry and costume.
    void SetUpPlayers();
    // The rule defaults of a battle: 32, three times 256, and the pairs (255, 0) three times and (32, 0).
    void ResetBattleRules();
    // Whether a character entry may be chosen: with flag 0x40 always, else by its character's bit of the
    // availability flags (characters 32 to 36 bits 0 to 4, those above 36 bit 5) or mask (below 32).
    bool IsEntryAvailable(std::uint32_t entry) const;
    // The same test for a character: with flag 0x40 always, else its bit of the flags or the mask.
    bool IsCharacterAvailable(std::uint32_t character) const;

    // Player 0 or 1 takes part: in network play only the local player, else player 0 and, with the
    // second-player flag, player 1.
    bool IsPlayerActive(std::uint32_t player) const;

    // Grade 0 (best) to 4 of player 0 or 1; player 2: the local player's in network play, else the better of
    // the players taking part.
    std::uint32_t ComputeGrade(std::uint32_t player) const;
    // Level 0 (best) to 4 of the value (by default the player's stored value of the position), not below
    // the floor; floorRaised, when given, is set when the floor raised it.
    std::uint32_t ComputeCriterionLevel(std::uint32_t player, std::uint32_t position,
                                        const std::uint32_t* value = nullptr,
                                        bool* floorRaised = nullptr) const;
    // The level of the first position of the kind; kNoLevel when none has it.
    std::uint32_t ComputeCriterionLevelByKind(std::uint32_t player, std::uint32_t kind) const;
    std::uint32_t GetCriterionValue(std::uint32_t player, std::uint32_t kind) const;
    // What a value is measured against at level 0..3 of the position.
    std::int64_t GetCriterionThreshold(std::uint32_t position, std::uint32_t level) const;
    // The stage's kind of the position (arena: 0, 3, 1 unless its variant is 32).
    std::uint32_t GetCriterionKind(std::uint32_t position) const;
    const char* GetCriterionName(std::uint32_t position) const;
    // The three criterion scores of player 1, each at most 99,999; all 0 on stages without a score group.
    void ComputeCriterionScores();
    // Clock from the mission timer, criterion values and floor flags of the players the selector covers
    // (2: all, always when final), then the scores; final freezes them. Nothing once they are final.
    void RefreshGrade(int final, std::uint32_t selector);

    // Base experience plus the under-level and network bonuses.
    std::uint32_t ComputeExperienceReward(std::uint32_t player) const;
    std::uint32_t ComputeBaseExperience() const;
    std::uint32_t ComputeNetworkExperienceBonus() const;
    std::uint32_t ComputeUnderLevelBonus(std::uint32_t player) const;
    // Base points, the bonus switch's 20 % and the top-grade bonus.
    std::uint32_t ComputeStagePoints() const;
    std::uint32_t ComputeBasePoints() const;
    std::uint32_t ComputeTopGradeBonus() const;
    // The criterion weights of the player's levels (3.0 for level 0 down to 0.5 for level 4).
    double ComputeRewardWeight(std::uint32_t player) const;
    // The weight scaled by the difficulty setting and 20; 0 for a player not taking part.
    std::uint32_t ComputeRewardScore(std::uint32_t player) const;
    // The network reward total plus the local player's reward score, at most 999,999,999.
    std::uint32_t ComputeTotalRewardScore() const;
    // Stage points, points collected and 1,000 per excess item unit.
    std::uint32_t ComputeTotalPoints() const;

    // Experience for a defeated enemy, at most 999; 0 without a unit or while the section is locked.
    std::uint32_t ComputeDefeatExperience(const CUnit* unit, std::uint32_t player) const;
    // Experience during the battle, on stages that level up; a level gained reaches the player's unit, its
    // effect and the HUD.
    void GainExperience(std::uint32_t player, std::uint32_t amount);
    void OnEnemyDefeated(std::uint32_t player, const CUnit* unit);
    void OnPlayerDown(std::uint32_t player);
    // The entry flags from the roster's officers at the end; nothing unless flagEntries is set.
    void FlagEntriesAtEnd(int flagEntries);
    // The arena's item row (kept in the section), or kNoArenaItem without a candidate.
    std::uint32_t RollArenaItem();

    // Applies the ended battle to the permanent records once; nothing while the outcome is running.
    void ApplyBattleResults();
    // The growth materials' counts into the second array.
    void SplitItemCounts();
    // How far each material's held count plus the battle's would pass 99.
    void ComputeItemExcess();
    // The battle's items into the held and obtained counts.
    void ApplyItems();
    // The players' permanent character records take the battle.
    void ApplyPlayerCharacters(bool won);

    // Appends a 40-byte background job request while fewer than 64 are noted.
    void NoteJobRequest(const std::uint8_t* request);
    // Drops the first element of the short queue.
    void PopShortQueue();
    // For each player the entries it named, less one when above one; both added.
    std::uint32_t CountEntryPairs() const;
    // The player's values at 18 (or 20) over the entries, at most 9,999.
    std::uint32_t SumEntryCounts(std::uint32_t player) const;
    // The points balance and the points earned grow.
    void AddPoints(std::uint32_t amount);
    void AddExperienceGained(std::uint32_t player, std::uint32_t amount);
    // The player's kill score and damage taken grow, saturating at 999,999,999 and 99,999; nothing for a
    // player past the two.
    void AddKillScore(std::uint32_t player, std::uint32_t amount);
    void AddDamageTaken(std::uint32_t player, std::uint32_t amount);
    // One more in the player's byte of the entry's pair (at most 255, downs at most 200).
    void AddEntryCount(std::uint32_t entry, std::uint32_t player, SBattleEntry::ECounter counter);
    // Block values 500, 508 and 512 over the players taking part.
    std::uint32_t SumDefeats() const;
    std::uint32_t SumCounterB() const;
    std::uint32_t SumCounterC() const;
    // The player's three pickup counters (block values 516, 520 and 524): the first two count on unless
    // switched off (0xFFFFFFFF); the third saturates at 10,000, an off counter included.
    void CountPickupA(std::uint32_t player);
    void CountPickupB(std::uint32_t player);
    void CountPickupC(std::uint32_t player);

    // Arena fields of the section.
    std::uint16_t GetArenaItem() const;
    // No arena item (kBattleItemCount) until the result rolls one.
    void ClearArenaItem();
    std::uint8_t GetArenaLevel() const;
    // Key 0 (at 7,134) or 1 (at 7,135); 255 = none.
    std::uint8_t GetArenaRewardKey(std::uint32_t key) const;
    // The arena's rules for the battle setup: four words (the variant, then the three at 7,104), three 16-bit
    // side values (7,118), a rule byte (7,124) and a 16-bit value (7,116). Rule word or side value past the
    // last: 0.
    std::uint32_t GetArenaRuleWord(std::uint32_t index) const;
    std::uint16_t GetArenaSideValue(std::uint32_t index) const;
    std::uint8_t GetArenaRuleByte() const;
    std::uint16_t GetArenaValue() const;
    // The arena members' entry rows, one 16-bit row every 32 bytes from 6,832, and their count (7,130). A
    // member past the eight places: 0.
    std::uint8_t GetArenaMemberCount() const;
    std::uint16_t GetArenaMemberRow(std::uint32_t member) const;
    // The seed a fresh battle started with (7,136), taken again when it resumes.
    std::uint32_t GetSavedSeed() const;
    void SetSavedSeed(std::uint32_t seed);

    std::uint32_t clock;
    std::int32_t outcome;
    std::uint32_t criterionScores[3];
    std::uint32_t extraPoints;
    std::uint8_t itemsObtained[kBattleItemCount];
    std::uint8_t itemsUntyped[kBattleItemCount];
    std::uint8_t itemExcess[kBattleItemCount];
    std::uint8_t bytes927[kBattleItemCount];
    std::uint8_t battleCount;
    std::uint8_t bytes1229[7];
    std::uint32_t jobRequestCount;
    std::uint8_t jobRequests[kBattleJobSlots][40];
    std::uint8_t noLevel0;
    std::uint8_t conditionSwitches[9];
    std::uint8_t bytes3810[2];
    std::uint32_t word3812;
    SBattlePlayerBlock players[2];
    SBattleEntry entries[kBattleEntryCount];
    // The music player's last stage track (255 none).
    std::uint8_t musicTrack;
    std::uint8_t bytes6629[11];
    std::uint8_t byte6640;
    std::uint8_t bytes6641[19];
    std::int16_t queue[kBattleQueueLength];
    std::uint8_t bytes6676[112];
    std::uint32_t progressFlags;
    std::uint32_t word6792;
    std::uint8_t difficulty;
    // 255 none; while set, the music player plays this track for stage and battle music requests.
    std::uint8_t musicOverride;
    std::uint8_t recommendedLevel;
    std::uint8_t bytes6799[33];
    std::uint8_t bytes6832[256];
    // Which characters may be chosen (IsEntryAvailable).
    std::uint32_t availabilityFlags;
    std::uint32_t availabilityMask;
    std::uint32_t arenaSelector;
    std::uint32_t arenaVariant;
    // 7,104 three rule words, 7,116 a value, 7,118 three side values, 7,124 the rule byte, 7,128 the arena
    // item, 7,130 the member count, 7,131 the arena level, 7,134 and 7,135 reward keys, 7,136 the saved seed.
    std::uint8_t bytes7104[48];
    SBattleSetupArea setup;
    std::uint32_t word7376;
    std::uint32_t restoredFromSnapshot;
    std::uint8_t bytes7384[4];

private:
    // Player p's block from the character record of `entry`, its costume made one the character has.
    void FillPlayerBlock(std::uint32_t player, std::uint32_t entry);
    // The remote player's block from the online peer's values; false, with nothing changed, when a value is
    // out of its range.
    bool FillRemotePlayerBlock(std::uint32_t player);
    // The stage's forced entry and costume for player p, in game mode 0 before the stage is cleared.
    void ApplyForcedEntry(std::uint32_t player);
    // A won battle's grade, best values and best levels in the stage's entry.
    void RecordStageBests();
    std::uint32_t SumBlockValue(std::uint32_t SBattlePlayerBlock::*value) const;
};
static_assert(sizeof(CBattleProgress) == 7388);
static_assert(offsetof(CBattleProgress, battleCount) == 1228);
static_assert(offsetof(CBattleProgress, jobRequestCount) == 1236);
static_assert(offsetof(CBattleProgress, noLevel0) == 3800);
static_assert(offsetof(CBattleProgress, word3812) == 3812);
static_assert(offsetof(CBattleProgress, players) == 3816);
static_assert(offsetof(CBattleProgress, entries) == 5000);
static_assert(offsetof(CBattleProgress, byte6640) == 6640);
static_assert(offsetof(CBattleProgress, queue) == 6660);
static_assert(offsetof(CBattleProgress, progressFlags) == 6788);
static_assert(offsetof(CBattleProgress, difficulty) == 6796);
static_assert(offsetof(CBattleProgress, bytes6832) == 6832);
static_assert(offsetof(CBattleProgress, availabilityFlags) == 7088);
static_assert(offsetof(CBattleProgress, arenaSelector) == 7096);
static_assert(offsetof(CBattleProgress, setup) == 7152);
static_assert(offsetof(CBattleProgress, word7376) == 7376);

// The local slot of player 0 or 1: 0 or 1, or 2 when the player has no local slot (and for index 2 and
// above). With mode flag 0x10000 two slots are compared, else one; slot i stands for player i, but with mode
// flag 0x20000 slot 0 stands for the progress record's local player and slot 1 for none. Main thread.
std::int32_t GetLocalPlayerSlot(std::uint32_t player);
