/*
 * Carries a battle from set-up to pay-out inside the progress record: SetUpPlayers copies the
 * set-up and the chosen characters into one block per player, the event methods count into these
 * blocks and entries, and ApplyBattleResults adds the outcome to the permanent records.
 * RefreshGrade stores the measured criterion values, and grades, reward weights and stage bests
 * work from those stored values, so it has to run before they are read. The methods reach the
 * surrounding record through OwnerRecord, which ties them to a section embedded in a
 * CProgressRecord. Counters are capped as they grow, so they stop at a ceiling instead of
 * wrapping.
 */
#include "game/data/battle_progress.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "math/byte_reader.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/camera/effect_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

// Reset clears the section in three runs: the per-battle bytes from the start, these 44 bytes
// right behind them, and 320 bytes from offset 6832. The third run ends at 7152, so it takes in
// the arena members, the arena fields and the saved seed.
constexpr std::uint32_t kSecondRunBytes = 44;
constexpr std::uint32_t kThirdRunStart = 6832;
constexpr std::uint32_t kThirdRunBytes = 320;
// Marks "none" in byte fields where 0 is a usable value, such as the music track, a stage's score
// group and the arena reward keys.
constexpr std::uint8_t kNoValue = 255;
constexpr std::uint32_t kStartWord3812 = 2;

// Doubles as a selector: RefreshGrade takes it as "both players" and ComputeGrade takes it as "the
// battle as a whole".
constexpr std::uint32_t kPlayerCount = 2;
constexpr std::uint32_t kCharacterCount = CCharacterProgress::kCount;
// The four thresholds give levels 0 to 3; a value that misses all of them comes out as level 4.
constexpr std::uint32_t kCriterionLevelCount = 4;
constexpr std::uint8_t kArenaMode = 2;
// The set-up's game mode value whose enemies give the second three defeat values.
constexpr std::uint8_t kDefeatValueMode = 3;
constexpr std::uint32_t kArenaSelector = 60;
// The variant that leaves an arena battle on its stage row's criteria. Other variants switch to
// the fixed kinds below and to thresholds from the reward table.
constexpr std::uint32_t kArenaOwnCriteria = 32;
constexpr std::uint8_t kArenaSubModes[] = {9, 10};
// In position order. Kinds 0 and 3 want a high value, kind 1 a low one.
constexpr std::uint32_t kArenaKinds[CBattleProgress::kPositions] = {0, 3, 1};
// Where the section keeps its arena fields, inside bytes7104.
constexpr std::uint32_t kArenaItemAt = 7128 - 7104;
// These places are written as section offset minus the start of bytes7104, so the level at 7131 is
// byte 27 of the array.
constexpr std::uint32_t kArenaLevelAt = 7131 - 7104;
constexpr std::uint32_t kArenaKeysAt = 7134 - 7104;
// Holds rule words 1 to 3, which fill 12 bytes up to the arena value at 7116. Word 0 is kept apart
// in arenaVariant.
constexpr std::uint32_t kArenaRuleWordsAt = 7104 - 7104;
constexpr std::uint32_t kArenaValueAt = 7116 - 7104;
constexpr std::uint32_t kArenaSideValuesAt = 7118 - 7104;
constexpr std::uint32_t kArenaRuleByteAt = 7124 - 7104;
constexpr std::uint32_t kArenaMemberCountAt = 7130 - 7104;
constexpr std::uint32_t kSavedSeedAt = 7136 - 7104;
constexpr std::uint32_t kArenaRuleWords = 4;
constexpr std::uint32_t kArenaSideValues = 3;
// Inside bytes6832: one 32-byte place per member, its entry row first.
constexpr std::uint32_t kArenaMembers = 8;
// Eight places of 32 bytes take 256 bytes, from offset 6832 to 7088.
constexpr std::uint32_t kArenaMemberStride = 32;
// The per-run state's local player index (record offset 166,196).
constexpr std::uint32_t kLocalPlayerAt = 166196 - 166176;
// The set-up's battle kind (its byte 37) whose network battles count reward scores.
constexpr std::uint8_t kNetworkScoredKind = 1;

// Stage row columns: the level-up switch (+28) and the rank, the recommended level (+94).
constexpr std::uint32_t kLevelUpSwitchAt = 28 - 22;
constexpr std::uint32_t kRecommendedLevelAt = 94 - 88;
// The same stage byte serves twice: PrepareBattle lowers it by one for recommendedLevel, while
// ComputeUnderLevelBonus compares it with the character's level as it stands.
constexpr std::uint32_t kRankAt = kRecommendedLevelAt;
constexpr std::uint8_t kHighestRank = 100;

// Player set-up: the option bits of a character copy's byte 126, the entries whose option bits flag the
// roster's player entry, the option a remote player's copy gets (byte 120), the highest level a peer may
// send, the last costume slot and the last stage column of the forced entries.
constexpr std::uint8_t kOptionBits = 0x3;
constexpr std::uint32_t kOptionEntries[] = {0, 3, 4};
constexpr std::uint8_t kRemotePlayerOption = 0x1;
constexpr std::int32_t kHighestLevel = 99;
constexpr std::uint32_t kLastCostume = CCharacterProgress::kCostumeSlotCount - 1;
constexpr std::uint32_t kLastForcedStage = 22;
// The battle block's header {0, kind, length, 0}: where its length is.
constexpr std::uint32_t kBlockLengthAt = 8;

// Rule defaults: the three rule words after the variant, and the four byte pairs from 7,116.
constexpr std::uint32_t kDefaultRuleWord = 256;
// Copied over offsets 7116 to 7123. Read back as little-endian 16-bit values they are an arena
// value of 255 and side values of 255, 255 and 32; the rule byte at 7124 is not touched.
constexpr std::uint8_t kDefaultRulePairs[] = {255, 0, 255, 0, 255, 0, 32, 0};

// Availability: every character; characters 32 to 36 by bits 0 to 4 of the flags, later ones by bit 5.
constexpr std::uint32_t kAvailableAll = 0x40;
constexpr std::uint32_t kAvailableLater = 0x20;
constexpr std::uint32_t kFirstFlaggedCharacter = 32;
constexpr std::uint32_t kLastFlaggedCharacter = 36;

// Tuning values (12849/8).
constexpr std::uint32_t kTuningEntryPercent = 1;
constexpr std::uint32_t kTuningDefeatPercent = 4;
// A percentage of the base points. The part above 100 is the bonus, so 150 would add half of the
// base points.
constexpr std::uint32_t kTuningTopGrade = 32;

// Criterion scores: time under 1,200 seconds and block value 516 under 10,000 score.
constexpr std::uint32_t kTimeScoreBase = 1200;
constexpr std::uint32_t kValue516ScoreBase = 10000;
constexpr std::uint64_t kPointsPerExcessUnit = 1000;

// Item rows (12854/1): the type byte (0 = growth material) and the kind byte.
constexpr std::uint32_t kItemTypeAt = 2;
constexpr std::uint32_t kItemKindAt = 13;
constexpr std::uint8_t kArenaKindKey1 = 25;
constexpr std::uint8_t kArenaKindKey0 = 26;
// Weights are chances out of kDrawRange: 52 of 256 is about 20 percent and 13 of 256 about 5
// percent.
constexpr std::uint32_t kLinkedWeight = 52;
constexpr std::uint32_t kPlainWeight = 13;
// Chance out of 256, about 30 percent, that an item of equal weight replaces the fallback found so
// far.
constexpr std::int32_t kEqualWeightDraw = 77;
// A draw is bits 16..23 of the generator's next state.
constexpr std::int32_t kDrawRange = 256;

// Officer entry rows whose battle entries are fixed.
constexpr std::uint32_t kSpecialEntryRows[][2] = {{181, 21}, {182, 33}};
// Entries skipped at the end for officers outside the stage's cast: entry 34 on stage 15, 20 on 16 and 17.
struct SSkippedEntry {
    std::uint32_t entry;
    std::uint32_t stage;
};
constexpr SSkippedEntry kSkippedEntries[] = {{34, 15}, {20, 16}, {20, 17}};
constexpr std::uint8_t kEntryFlagStanding = 0x1;
constexpr std::uint8_t kEntryFlagBit4 = 0x2;
constexpr std::uint8_t kEntryFlagByte27 = 0x4;

// Stage entries whose availability the flag word reports.
constexpr std::uint32_t kStageEntry18 = 18;
constexpr std::uint32_t kStageEntry13 = 13;
constexpr std::uint8_t kStageCleared = 0x20;
// Stage entry bytes: the grade, the best values by kind and the best levels by kind.
constexpr std::uint32_t kStageGradeAt = 1;
// Indexed by criterion kind. The four 32-bit values fill bytes 12 to 27 of a stage entry, and the
// four level bytes follow from 28.
constexpr std::uint32_t kStageValueAt[] = {16, 12, 24, 20};
constexpr std::uint32_t kStageLevelAt = 28;
constexpr std::uint32_t kScoreGroupCount = 16;

// Ceilings.
constexpr std::uint32_t kScoreLimit = 99999;
constexpr std::uint32_t kBlockCounterLimit = 100000;
constexpr std::uint32_t kEntrySumLimit = 9999;
constexpr std::uint32_t kByteCounterLimit = 255;
constexpr std::uint32_t kDownLimit = 200;
constexpr std::uint32_t kBillionLimit = 1000000000;
constexpr std::uint32_t kPointsLimit = 999999999;
constexpr std::uint32_t kDamageTakenLimit = 99999;
constexpr std::uint32_t kMillionLimit = 1000000;
constexpr std::uint32_t kTenThousandLimit = 10000;
// The 16-bit lifetime counter at character byte 58 cannot hold the 100,000 of its siblings.
constexpr std::uint32_t kCounter58Limit = 0xFFFF;
constexpr std::uint32_t kDefeatExperienceLimit = 999;
constexpr std::uint32_t kJobRequestBytes = 40;
// For values that may use the full 32-bit range: they stick at the maximum instead of wrapping to
// a small number.
constexpr std::uint32_t kNoCeiling = UINT32_MAX;

// Unit values a level-up gives: the first at most 10,000, the others at most 1,000.
constexpr std::uint32_t kUnitValue0Limit = 10000;
constexpr std::uint32_t kUnitValueLimit = 1000;
// The effect set's level-up entry, attached to the model's root bone.
constexpr std::uint32_t kLevelUpEffectEntry = 0;

// Achievement switches of the game-system manager that the battle counters raise.
constexpr std::uint32_t kAchievementDefeats = 30;
constexpr std::uint32_t kAchievementCounterB = 31;
constexpr std::uint32_t kAchievementCounterC = 32;
constexpr std::uint32_t kAchievementDownCounter = 33;
constexpr std::uint32_t kAchievementBattleDefeats = 34;
// The lifetime, counter and battle limits are compared with "greater than", so they trigger at
// 100,000, 10,000 and 1,000. The down counter is compared with "at least" and triggers at 300.
constexpr std::uint32_t kLifetimeDefeatsThreshold = 99999;
constexpr std::uint32_t kCounterThreshold = 9999;
constexpr std::uint32_t kDownCounterThreshold = 300;
constexpr std::uint32_t kBattleDefeatsThreshold = 999;
// Model state bits of a defeated unit.
constexpr std::uint32_t kModelBitCounterB = 0x80000000u;
// The bits are tested independently of each other, so one defeated unit can raise several
// counters.
constexpr std::uint32_t kModelBitCounterC = 0x40000000u;
constexpr std::uint32_t kModelBitDownCounter = 0x10000000u;
constexpr std::uint32_t kModelBitPair14 = 0x08000000u;

// Indexed by level. Three positions at level 0 weigh 9.0 together, and three that miss every
// threshold still weigh 1.5.
constexpr double kLevelWeights[CBattleProgress::kWorstLevel + 1] = {3.0, 2.0, 1.0, 0.7, 0.5};
constexpr double kDifficultyFactors[] = {0.7, 1.0, 1.5, 2.0};
constexpr std::uint32_t kOptionsDifficulty = 2;
// The options' level choices: offline, and the one an online battle plays at.
constexpr std::uint32_t kOptionsLevel = 0;
// One options byte has two uses: the level an online battle plays at, and the difficulty factor of
// the reward score.
constexpr std::uint32_t kOptionsOnlineLevel = kOptionsDifficulty;
constexpr double kRewardScale = 20.0;

// Adds in 64 bits, so the sum cannot wrap before it is compared with the limit. A field already
// above the limit is pulled down to it. The limit must fit T, as the result is cast back.
template <class T>
void AddCapped(T& field, std::uint64_t amount, std::uint64_t limit) {
    field = static_cast<T>(std::min<std::uint64_t>(std::uint64_t{field} + amount, limit));
}

std::uint32_t Saturate(std::uint64_t value, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, limit));
}

// Steps back from the embedded section to the record around it by the member's offset, so the
// section must not be a free-standing copy. It also drops const, which lets const methods obtain a
// writable record; they must keep from writing through it.
CProgressRecord& OwnerRecord(const CBattleProgress& battle) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(const_cast<CBattleProgress*>(&battle));
    return *reinterpret_cast<CProgressRecord*>(bytes - offsetof(CProgressRecord, battle));
}

bool IsArena(const CBattleProgress& battle) {
    return battle.setup.gameMode == kArenaMode;
}

bool IsNetworkPlay(const CBattleProgress& battle) {
    return (battle.progressFlags & kProgressFlagNetwork) != 0;
}

// The byte as stored, without a range check. Use LocalBlock where the result indexes the player
// blocks.
std::uint32_t LocalPlayer(const CBattleProgress& battle) {
    return OwnerRecord(battle).perRunState[kLocalPlayerAt];
}

// The local player's block index in network play.
std::uint32_t LocalBlock(const CBattleProgress& battle) {
    // Held to 0 or 1, so the result can index the player blocks whatever the stored byte is.
    return std::min(LocalPlayer(battle), kPlayerCount - 1);
}

// The stage's row; null without a database or for a stage outside the table.
const BattleRow* StageRow(const CBattleProgress& battle) {
    const CParamDatabase* db = GetParamDatabase();
    const std::uint32_t stage = battle.setup.stageEntry;
    // Callers must test for null. They fall back to a neutral result, such as zero points or the
    // defeats kind.
    return db != nullptr && stage < std::size(db->battleRows) ? &db->battleRows[stage] : nullptr;
}

// The index is not checked. Without a database the result is 0, which makes percentage-based
// thresholds 0 and the top grade bonus negative before it is cut to 0.
std::int64_t Tuning(std::uint32_t index) {
    const CParamDatabase* db = GetParamDatabase();
    return db != nullptr ? db->file12849Table8[index] : 0;
}

bool IsBetterWhenHigher(std::uint32_t kind) {
    return kind == CBattleProgress::kKindDefeats || kind == CBattleProgress::kKindEntryCounts;
}

// The value meets the threshold: at least it for kinds 0 and 3, at most it for kinds 1 and 2.
bool MeetsThreshold(std::uint32_t kind, std::int64_t value, std::int64_t threshold) {
    return IsBetterWhenHigher(kind) ? value >= threshold : value <= threshold;
}

// Level 0 is the best level. It is out of reach on difficulty 0 or when noLevel0 is set, and the
// best level is then 1.
std::uint32_t CriterionFloor(const CBattleProgress& battle) {
    return battle.noLevel0 != 0 || battle.difficulty == 0 ? 1 : 0;
}

// The battle entry of an entry row: the battle-entry column (+30) of its character's row, except for the two
// entry rows without a character that have fixed entries; kBattleEntryCount for none.
std::uint32_t BattleEntryOfEntryRow(std::uint32_t entryRow) {
    // The fixed rows are looked up first, so they resolve even without a database.
    for (const auto& special : kSpecialEntryRows) {
        if (entryRow == special[0]) return special[1];
    }
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entryRow >= std::size(db->entryRows)) return kBattleEntryCount;
    const std::uint32_t character = db->entryRows[entryRow].character;
    if (character >= kCharacterCount) return kBattleEntryCount;
    // A column value beyond the table is folded into kBattleEntryCount, so callers have a single
    // "none" value to test for.
    return std::min<std::uint32_t>(db->characterRows[character].value30, kBattleEntryCount);
}

// The permanent record of the character the player plays; null when it has none.
CCharacterProgress* PermanentCharacter(const CBattleProgress& battle, std::uint32_t player) {
    // The player index is not checked here, so callers must pass 0 or 1.
    const std::uint32_t character = battle.players[player].character.GetCharacter();
    return character < kCharacterCount ? &OwnerRecord(battle).characters[character] : nullptr;
}

// The permanent record of a character's linked character; null when it has none.
CCharacterProgress* LinkedCharacter(CProgressRecord& record, const CCharacterProgress& character) {
    const CParamDatabase* db = GetParamDatabase();
    const std::uint32_t index = character.GetCharacter();
    if (db == nullptr || index >= kCharacterCount) return nullptr;
    const std::uint32_t linked = db->characterRows[index].baseCharacter;
    // A character that names itself as its base counts as having no link, which keeps
    // SyncLinkedCharacter from syncing a record with itself.
    return linked < kCharacterCount && linked != index ? &record.characters[linked] : nullptr;
}

void SyncLinkedCharacter(CProgressRecord& record, const CCharacterProgress& character) {
    if (CCharacterProgress* linked = LinkedCharacter(record, character)) linked->SyncLinked(&character);
}

// Stores 1 and does not clear it, so raising the same switch again during a battle changes
// nothing.
void RaiseAchievement(std::uint32_t index) {
    if (CGameSystemManager* manager = GetGameSystemManager()) manager->achievementFlags[index] = 1;
}

const COfficer* RosterOfficer(std::uint32_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || index >= static_cast<std::uint32_t>(roster->officerTable.count)) return nullptr;
    return roster->GetOfficer(index);
}

// The unit of the player's officer; null when the roster has none.
CUnit* PlayerUnit(std::uint32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* officer = roster != nullptr ? roster->GetPlayerOfficer(player) : nullptr;
    return officer != nullptr ? officer->GetUnit() : nullptr;
}

// The unit takes the three values of its new level.
void ApplyLevelValues(CUnit& unit, const std::uint32_t (&values)[3]) {
    unit.status.maxHealth = static_cast<std::int32_t>(values[0]);
    // Maximum health sits on the unit itself, the other two values behind its controller, so a
    // unit without a controller takes the health alone.
    if (unit.status.controller == nullptr) return;
    unit.status.controller->SetStatA(values[1]);
    unit.status.controller->SetStatB(values[2]);
}

void ShowLevelUp(CUnit& unit) {
    if (CEffectManager* effects = GetEffectManager()) {
        // The unit's model offers no attachment yet: the effect starts where the table row places it.
        effects->tables[0].SpawnEffect(kLevelUpEffectEntry, 1, 0);
    }
    // The effect and the icon are independent: either service may be absent without stopping the
    // other.
    if (IBattleHudService* hud = GetBattleHudService()) {
        hud->AttachUnitIcon(IBattleHudService::kUnitIconLevelUp, &unit, IBattleHudService::kUnitIconNoNumber,
                            0);
    }
}

// The arena's value by level: below 2, per level plus an offset up to 99, and from 100.
std::uint32_t ArenaValue(std::uint32_t level, std::uint32_t below2, std::uint32_t perLevel,
                         std::uint32_t offset, std::uint32_t from100) {
    // For base experience (1000, 600, 400, 60400), level 0 or 1 gives 1,000, level 2 gives 600 * 2
    // + 400 = 1,600, level 99 gives 59,800 and level 100 or more gives 60,400. The outer values
    // continue the line at levels 1 and 100, so the two tests act as clamps.
    if (level < 2) return below2;
    if (level >= 100) return from100;
    return perLevel * level + offset;
}

// Seconds truncated to a clock value; 0 for a negative or unset timer.
std::uint32_t WholeSeconds(float seconds) {
    constexpr float kClockRange = 4294967296.0f;
    // Written as a negated comparison so that a NaN timer also gives 0.
    if (!(seconds > 0.0f)) return 0;
    // Converting a float outside the target's range is undefined in C++, so values from 2^32 up
    // are replaced before the cast.
    return seconds >= kClockRange ? kNoCeiling : static_cast<std::uint32_t>(seconds);
}

// Copies bytewise because the targets are byte arrays that need not be aligned for a 32-bit store.
void Put32At(std::uint8_t* bytes, std::uint32_t value) {
    std::memcpy(bytes, &value, sizeof(value));
}

}  // namespace

// Covers just the job requests, the player blocks' characters and flags, and the entry flags. The
// other fields get their start values from Reset or ClearRecord.
void CBattleProgress::Init() {
    std::memset(jobRequests, 0, sizeof(jobRequests));
    for (SBattlePlayerBlock& player : players) InitPlayerBlock(player);
    for (SBattleEntry& entry : entries) entry.flags = 0;
}

void CBattleProgress::InitPlayerBlock(SBattlePlayerBlock& block) {
    block.character.Construct();
    block.flags = 0;
}

// The bulk clear runs first so that it cannot wipe the non-zero start values set after it. In the
// queue -1 means an empty slot, since 0 may be a queued value.
void CBattleProgress::ClearRecord() {
    std::memset(reinterpret_cast<std::uint8_t*>(this), 0, kBattlePerBattleBytes);
    std::fill(std::begin(queue), std::end(queue), std::int16_t{-1});
    byte6640 = kNoValue;
    musicTrack = kNoValue;
    word3812 = kStartWord3812;
}

// The unconditional reset: unlike ResetForNewBattle it ignores the locked flag and a restored
// snapshot. It also clears the arena fields, which ResetForNewBattle does not clear through the
// third run.
int CBattleProgress::Reset() {
    auto* bytes = reinterpret_cast<std::uint8_t*>(this);
    std::memset(bytes, 0, kBattlePerBattleBytes);
    std::memset(bytes + kBattlePerBattleBytes, 0, kSecondRunBytes);
    std::memset(bytes + kThirdRunStart, 0, kThirdRunBytes);

    ClearRecord();
    // Must follow the clears, which would otherwise wipe the character copies and the set-up it
    // fills in.
    SetUpPlayers();
    word6792 = 0;
    word7376 = 0;
    // While this mark is set, ResetForNewBattle and PrepareBattle return at once, so dropping it
    // makes them work again.
    restoredFromSnapshot = 0;
    musicOverride = kNoValue;
    return 1;
}

void CBattleProgress::ResetForNewBattle() {
    // A locked or restored battle keeps its state. Clearing here would throw away what
    // RestoreFromSaveImage has just loaded.
    if ((progressFlags & kProgressFlagLocked) != 0 || restoredFromSnapshot != 0) return;
    ClearRecord();
    word6792 = 0;
    progressFlags &= ~kProgressFlagsPerBattle;
    SetUpPlayers();
    // Reads bonusSwitch and byte38 from the section's own set-up, which SetUpPlayers has just
    // copied from the record, so it has to come after that call.
    UpdateModeFlags();
    musicOverride = kNoValue;
}

void CBattleProgress::PrepareBattle() {
    if ((progressFlags & kProgressFlagLocked) != 0 || restoredFromSnapshot != 0) return;
    // The copies are taken afresh, so changes made to the set-up or the permanent characters since
    // the reset reach the battle.
    SetUpPlayers();
    if (const BattleRow* row = StageRow(*this)) {
        const std::uint8_t rank = row->bytes88[kRankAt];
        // Ranks count from 1 and recommendedLevel from 0: rank 40 gives 39, and a rank above 100
        // gives 99.
        recommendedLevel = rank <= kHighestRank ? static_cast<std::uint8_t>(rank - 1) : kHighestRank - 1;
    }
    // The players counted in turn, from player 0, as long as each is counted.
    CBattleRoster* roster = GetBattleRoster();
    for (std::uint32_t player = 0; player < kPlayerCount && IsPlayerActive(player); ++player) {
        const std::uint32_t entry = setup.entryRows[player];
        const bool optionEntry = std::find(std::begin(kOptionEntries), std::end(kOptionEntries), entry) !=
                                 std::end(kOptionEntries);
        // The roster's option is raised for entries 0, 3 and 4, and just when the character copy
        // carries one of its two option bits.
        if (!optionEntry || (players[player].character.rewardFlag126 & kOptionBits) == 0 || roster == nullptr)
            continue;
        if (CBattlePlayer* entryOfPlayer = roster->GetPlayer(player))
            entryOfPlayer->optionWord |= CBattlePlayer::kOptionCharacter;
    }
}

// Loads the battle section from the snapshot buffer. The checks all come before the copy, so a
// result of 0 leaves the section as it was.
int CBattleProgress::RestoreFromSaveImage() {
    const CProgressRecord& record = OwnerRecord(*this);
    const SSnapshotHead& head = record.snapshot.head;
    if (record.snapshot.holdsSnapshot == 0 || record.snapshotBuffer == nullptr ||
        head.length > kSnapshotBufferSize)
        return 0;
    // The battle part runs to the nearest part behind it, else to the snapshot's end.
    const std::uint32_t start = head.partOffsets[0];
    std::uint32_t end = head.length;
    // The parts need not be stored in order. With the battle part at 64, others at 9000 and 7600
    // and a length of 12000, the battle part ends at 7600.
    for (const std::uint32_t offset : head.partOffsets)
        if (offset > start && offset < end) end = offset;
    // The order test comes first because the subtraction is unsigned: a start behind the end would
    // wrap to a huge size and pass.
    if (start > end || end - start < kSaveHeaderSize + kBattleSavedBytes) return 0;
    const std::uint8_t* part = record.snapshotBuffer + start;
    // The stored length must match exactly, so a block saved with a different section size is
    // refused rather than loaded partly.
    if (zuno::LoadU32(part + kBlockLengthAt) != kBattleSavedBytes) return 0;
    std::memcpy(reinterpret_cast<std::uint8_t*>(this), part + kSaveHeaderSize, kBattleSavedBytes);
    // This and the restored mark are set after the copy, so that saved bytes cannot replace them.
    musicOverride = kNoValue;
    restoredFromSnapshot = 1;
    return 1;
}

void CBattleProgress::SetUpPlayers() {
    CProgressRecord& record = OwnerRecord(*this);
    // The battle works on its own copy of the set-up. Entry rows and the game mode changed below
    // stay in the section and do not alter the record's set-up.
    setup = record.setup;
    const bool online = IsOnlinePlay();
    // Online, the mode is the one both players agreed on.
    if (online) setup.gameMode = static_cast<std::uint8_t>(record.OnlineGameMode());
    // The arena keeps the difficulty it already has; other modes take it from the options, online
    // from a different byte than offline.
    if (setup.gameMode != kArenaMode) {
        difficulty = record.options[setup.bonusSwitch == 1 ? kOptionsOnlineLevel : kOptionsLevel];
    }
    // Online, this machine's choice is the set-up's first entry, whichever player it plays.
    const std::uint8_t localChoice = setup.entryRows[0];
    for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
        if (!online) {
            FillPlayerBlock(player, setup.entryRows[player]);
        } else if (player == LocalBlock(*this) || !FillRemotePlayerBlock(player)) {
            // The local player, and a remote one whose values were refused, play this machine's choice.
            FillPlayerBlock(player, localChoice);
            // Entry row and character copy must agree, because later lookups such as the downs
            // counter go by the row.
            setup.entryRows[player] = localChoice;
        }
        // Runs after the block and its entry row are settled, since it looks up the replacement by
        // that row.
        ApplyForcedEntry(player);
    }
}

// Copies the permanent character of an entry row into the player's block. For a row without a
// character the block keeps its earlier content.
void CBattleProgress::FillPlayerBlock(std::uint32_t player, std::uint32_t entry) {
    CCharacterProgress* source = OwnerRecord(*this).GetCharacterRecordOfEntry(entry);
    if (source == nullptr) return;
    const CParamDatabase* db = GetParamDatabase();
    // An unusable costume is reset in the permanent record itself, before the copy, so both end up
    // with costume 0.
    if (db != nullptr && db->IsEntrySlotUsable(entry, source->costumeSlot) == 0) source->costumeSlot = 0;
    players[player].character = *source;
}

// Builds the peer's character from the session's data. The refusals all come before the first
// write, so on false the caller can fill the block with the local choice instead.
bool CBattleProgress::FillRemotePlayerBlock(std::uint32_t player) {
    const COnlineSession* session = GetOnlineSession();
    if (session == nullptr || session->playerEntries == nullptr || session->statusRecords == nullptr ||
        session->playerCount < static_cast<std::int32_t>(kPlayerCount))
        return false;
    // Entry 1 of the session holds the peer (entry 0 this machine).
    const COnlinePlayerEntry& peer = session->playerEntries[1];
    const COnlineStatusRecord& status = session->statusRecords[1];
    // What came off the wire is checked before it names a record or a row.
    const std::int32_t entryValue = peer.characterEntry;
    // The entry is compared while still signed, so a negative one is refused before the cast to
    // unsigned. The peer's rankValue becomes the copy's level and must be 0 to 99.
    if (status.filled == 0 || entryValue < 0 || entryValue >= static_cast<std::int32_t>(kEntryRowCount) ||
        peer.rankValue < 0 || peer.rankValue > kHighestLevel ||
        status.block[COnlineStatusRecord::kOptionBits] > kOptionBits)
        return false;
    const auto entry = static_cast<std::uint32_t>(peer.characterEntry);
    const CCharacterProgress* source = OwnerRecord(*this).GetCharacterRecordOfEntry(entry);
    const CParamDatabase* db = GetParamDatabase();
    if (source == nullptr || db == nullptr) return false;
    // The clamp comes before the lookup, so the database is asked about an existing costume slot.
    auto costume = static_cast<std::uint8_t>(std::min(peer.recordByte, kLastCostume));
    if (db->IsEntrySlotUsable(entry, costume) == 0) costume = 0;
    CCharacterProgress& copy = players[player].character;
    // This machine's own record of the same character supplies the values the peer does not send;
    // the costume, level and option bits are then laid over it.
    copy = *source;
    copy.costumeSlot = costume;
    copy.level = static_cast<std::uint8_t>(peer.rankValue);
    // Replaces the two option bits and keeps the other six: 0xF1 with a peer value of 2 becomes
    // 0xF2.
    copy.rewardFlag126 = static_cast<std::uint8_t>((copy.rewardFlag126 & ~kOptionBits) |
                                                   status.block[COnlineStatusRecord::kOptionBits]);
    copy.capFlag |= kRemotePlayerOption;
    setup.entryRows[player] = static_cast<std::uint8_t>(entry);
    return true;
}

// Swaps in the character a stage demands. It applies in game mode 0 and while the stage is not yet
// marked cleared; after that the player's own choice stands.
void CBattleProgress::ApplyForcedEntry(std::uint32_t player) {
    const std::uint32_t stage = setup.stageEntry;
    const std::uint32_t entry = setup.entryRows[player];
    CProgressRecord& record = OwnerRecord(*this);
    const CParamDatabase* db = GetParamDatabase();
    if (setup.gameMode != 0 || stage >= kStageEntryCount || entry >= kBattleEntryCount || db == nullptr ||
        (record.contentFlags.stageEntries[stage][0] & kStageCleared) != 0)
        return;
    std::uint32_t forced = 0;
    std::uint32_t costume = 0;
    // Stages past 22 share column 22. A result of 0 means there is no demand, and the block stays
    // as filled.
    if (db->FindEntryForStageSlot(entry, std::min(stage, kLastForcedStage), &forced, &costume) == 0) return;
    FillPlayerBlock(player, forced);
    costume = std::min(costume, kLastCostume);
    players[player].character.costumeSlot = static_cast<std::uint8_t>(costume);
    setup.entryRows[player] = static_cast<std::uint8_t>(forced);
    // From here the permanent record changes. In network play the remote player is not counted, so
    // a forced entry for the peer leaves this machine's save alone.
    if (!IsPlayerActive(player)) return;
    // A counted player's forced character keeps the entry, and the costume when it has it.
    if (CCharacterProgress* character = record.GetCharacterRecordOfEntry(forced)) {
        character->entryRow = static_cast<std::uint8_t>(forced);
        // The battle copy wears the forced costume in any case, the permanent character just when
        // the costume has been made available.
        if (IsContentAvailable(character->costumeFlags[costume]))
            character->costumeSlot = static_cast<std::uint8_t>(costume);
    }
}

void CBattleProgress::ResetBattleRules() {
    arenaVariant = kArenaOwnCriteria;
    // Starts at 1 because word 0 is arenaVariant, set above. Words 1 to 3 go to bytes 0, 4 and 8
    // of the array.
    for (std::uint32_t word = 1; word < kArenaRuleWords; ++word)
        Put32At(&bytes7104[kArenaRuleWordsAt + 4 * (word - 1)], kDefaultRuleWord);
    std::copy(std::begin(kDefaultRulePairs), std::end(kDefaultRulePairs), &bytes7104[kArenaValueAt]);
}

bool CBattleProgress::IsEntryAvailable(std::uint32_t entry) const {
    if ((availabilityFlags & kAvailableAll) != 0) return true;
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || entry >= kEntryRowCount) return false;
    return IsCharacterAvailable(db->entryRows[entry].character);
}

// Three ranges, three sources: 0 to 31 use availabilityMask, 32 to 36 their own flag bits, and
// later ones share bit 5. Character 34, for example, needs bit 2 of availabilityFlags.
bool CBattleProgress::IsCharacterAvailable(std::uint32_t character) const {
    if ((availabilityFlags & kAvailableAll) != 0) return true;
    if (character >= kCharacterCount) return false;
    if (character > kLastFlaggedCharacter) return (availabilityFlags & kAvailableLater) != 0;
    if (character >= kFirstFlaggedCharacter)
        return (availabilityFlags >> (character - kFirstFlaggedCharacter) & 1u) != 0;
    // The tests above leave 0 to 31 here, which keeps the shift within the 32 bits.
    return (availabilityMask >> character & 1u) != 0;
}

// Turns the set-up into mode flags. With bonusSwitch set, two players give the network pair and
// one player the solo online flag; without it, two players give a second player with two views.
// Flags of the modes not chosen are removed, so a switch between modes leaves none behind.
void CBattleProgress::UpdateModeFlags() {
    const bool twoPlayers = setup.byte38 == 1;
    if (setup.bonusSwitch != 0) {
        constexpr std::uint32_t kPair = kProgressFlagSecondPlayer | kProgressFlagNetwork;
        progressFlags = twoPlayers ? (progressFlags | kPair) & ~kProgressFlagSoloOnline
                                   : (progressFlags | kProgressFlagSoloOnline) & ~kPair;
        progressFlags &= ~kProgressFlagTwoViews;
    } else {
        constexpr std::uint32_t kLocalPair = kProgressFlagSecondPlayer | kProgressFlagTwoViews;
        progressFlags = twoPlayers ? progressFlags | kLocalPair : progressFlags & ~kLocalPair;
        progressFlags &= ~(kProgressFlagNetwork | kProgressFlagSoloOnline);
    }
}

std::int32_t GetLocalPlayerSlot(std::uint32_t player) {
    // One past the last real slot, returned for a player who has no view on this machine.
    constexpr std::int32_t kNoSlot = 2;
    if (player >= kPlayerCount) return kNoSlot;
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t flags = record != nullptr ? record->battle.progressFlags : 0;
    // In network play the local player gets slot 0 whichever player number it has. The record is
    // not null here, because without one the flags are 0.
    if ((flags & kProgressFlagNetwork) != 0) return player == LocalPlayer(record->battle) ? 0 : kNoSlot;
    const std::uint32_t slots = (flags & kProgressFlagTwoViews) != 0 ? kPlayerCount : 1;
    return player < slots ? static_cast<std::int32_t>(player) : kNoSlot;
}

// Decides whose counters, results and rewards count on this machine. In network play that is the
// local player alone, though both blocks are filled; otherwise player 0 counts, and player 1 when
// the second player flag is set.
bool CBattleProgress::IsPlayerActive(std::uint32_t player) const {
    if (player >= kPlayerCount) return false;
    if (IsNetworkPlay(*this)) return player == LocalPlayer(*this);
    return player == 0 || (progressFlags & kProgressFlagSecondPlayer) != 0;
}

// Bad positions and missing stage rows fall back to the defeats kind, so callers get a kind they
// can evaluate.
std::uint32_t CBattleProgress::GetCriterionKind(std::uint32_t position) const {
    if (position >= kPositions) return kKindDefeats;
    if (IsArena(*this) && arenaVariant != kArenaOwnCriteria) return kArenaKinds[position];
    const BattleRow* row = StageRow(*this);
    return row != nullptr ? row->criterionKinds[position] : kKindDefeats;
}

std::int64_t CBattleProgress::GetCriterionThreshold(std::uint32_t position, std::uint32_t level) const {
    if (position >= kPositions || level >= kCriterionLevelCount) return 0;
    const std::uint32_t kind = GetCriterionKind(position);
    std::int64_t percent = 100;
    if (kind == kKindDefeats) percent = Tuning(kTuningDefeatPercent);
    if (kind == kKindEntryCounts) percent = Tuning(kTuningEntryPercent);
    // Time values are measured on a hundredfold scale, see GetCriterionValue, so a stage threshold
    // of 600 seconds becomes 60,000.
    const std::int64_t scale = kind == kKindTime ? 100 : 1;

    const BattleRow* row = StageRow(*this);
    std::int64_t stageThreshold = row != nullptr ? row->criterionThresholds[level][position] : 0;
    if (IsArena(*this)) {
        std::uint32_t variant = kArenaOwnCriteria;
        const std::uint8_t subMode = setup.playMode;
        // With the selector at 60 the stored variant decides. Otherwise play modes 9 and 10 are
        // themselves the variant, and other modes keep the stage row's threshold.
        if (arenaSelector == kArenaSelector) {
            variant = arenaVariant;
        } else if (std::find(std::begin(kArenaSubModes), std::end(kArenaSubModes), subMode) !=
                   std::end(kArenaSubModes)) {
            variant = subMode;
        }
        const CParamDatabase* db = GetParamDatabase();
        if (variant != kArenaOwnCriteria && db != nullptr)
            stageThreshold = db->GetRewardValue(kind, variant, GetArenaLevel(), level);
    }
    // Multiplies in 64 bits before dividing, so the percentage is cut once at the end: 150 percent
    // of 333 gives 499.
    return percent * stageThreshold * scale / 100;
}

// Reads the live counters. The stored criterionValues follow them when RefreshGrade runs.
std::uint32_t CBattleProgress::GetCriterionValue(std::uint32_t player, std::uint32_t kind) const {
    if (player >= kPlayerCount) return 0;
    switch (kind) {
        case kKindDefeats:
            return players[player].enemiesDefeated;
        case kKindTime:
            // Works out to 100 times the clock plus its remainder by 100: 615 seconds gives 62,115
            // - 600 = 61,515. The 64-bit product cannot wrap, and the result is capped to 32 bits.
            return Saturate(std::uint64_t{101} * clock - std::uint64_t{100} * (clock / 100), kNoCeiling);
        case kKindValue516:
            return players[player].criterionKind2Value;
        case kKindEntryCounts:
            return SumEntryCounts(player);
        default:
            return 0;
    }
}

// Counts how many thresholds the value misses before it meets one; a lower level is better. Defeat
// thresholds of 1000, 700, 400 and 100 put 650 defeats at level 2. Without a given value the one
// stored by RefreshGrade is used.
std::uint32_t CBattleProgress::ComputeCriterionLevel(std::uint32_t player, std::uint32_t position,
                                                     const std::uint32_t* value, bool* floorRaised) const {
    if (player >= kPlayerCount || position >= kPositions) return kWorstLevel;
    const std::uint32_t kind = GetCriterionKind(position);
    const std::int64_t measured = value != nullptr ? *value : players[player].criterionValues[position];
    std::uint32_t level = 0;
    while (level < kCriterionLevelCount &&
           !MeetsThreshold(kind, measured, GetCriterionThreshold(position, level)))
        ++level;
    const std::uint32_t floor = CriterionFloor(*this);
    if (level >= floor) return level;
    // Set to true when the floor applies and otherwise left alone, so a caller can pass one
    // variable through several positions and must clear it beforehand.
    if (floorRaised != nullptr) *floorRaised = true;
    return floor;
}

std::uint32_t CBattleProgress::ComputeCriterionLevelByKind(std::uint32_t player, std::uint32_t kind) const {
    for (std::uint32_t position = 0; position < kPositions; ++position) {
        // The first position of that kind decides; kNoLevel tells that the battle does not measure
        // the kind.
        if (GetCriterionKind(position) == kind) return ComputeCriterionLevel(player, position);
    }
    return kNoLevel;
}

const char* CBattleProgress::GetCriterionName(std::uint32_t position) const {
    static constexpr std::uint32_t kNameTexts[] = {128, 130, 134, 136};
    if (position >= kPositions) return GetSystemText(kNameTexts[0]);
    const std::uint32_t kind = GetCriterionKind(position);
    return GetSystemText(kNameTexts[kind < std::size(kNameTexts) ? kind : 0]);
}

// Averages the inverted levels, so a high sum is good, and turns the average back into a grade.
// With a worst level of 4, levels 0, 0 and 1 sum to 14, which divides to 4 and gives grade 1. The
// division truncates, so grade 0 takes level 0 in all positions.
std::uint32_t CBattleProgress::ComputeGrade(std::uint32_t player) const {
    const auto single = [this](std::uint32_t p) {
        std::uint32_t sum = 0;
        for (std::uint32_t position = 0; position < kPositions; ++position)
            sum += kWorstLevel + 1 - ComputeCriterionLevel(p, position);
        return kWorstLevel + 1 - sum / kPositions;
    };
    if (player < kPlayerCount) return single(player);
    if (IsNetworkPlay(*this)) return single(LocalBlock(*this));
    const std::uint32_t first = single(0);
    // Two local players are graded separately and the better, lower grade counts for the battle.
    return IsPlayerActive(1) ? std::min(first, single(1)) : first;
}

// Scores the battle for stages that belong to a score group, from player 0's live counters whether
// or not a second player takes part. The array is zeroed first, so other stages show no stale
// scores.
void CBattleProgress::ComputeCriterionScores() {
    std::fill(std::begin(criterionScores), std::end(criterionScores), 0u);
    const BattleRow* row = StageRow(*this);
    if (row == nullptr || row->scoreGroup == kNoValue) return;
    const SBattlePlayerBlock& first = players[0];
    for (std::uint32_t position = 0; position < kPositions; ++position) {
        std::uint64_t score = 0;
        switch (GetCriterionKind(position)) {
            case kKindDefeats:
                score = std::uint64_t{first.enemiesDefeated} * 10;
                break;
            case kKindTime:
                // The comparison keeps the unsigned subtraction from wrapping. At 900 seconds the
                // score is 300 * 10 = 3,000, and from 1,200 seconds on it is 0.
                score = clock < kTimeScoreBase ? std::uint64_t{kTimeScoreBase - clock} * 10 : 0;
                break;
            case kKindValue516:
                score = first.criterionKind2Value < kValue516ScoreBase
                            ? kValue516ScoreBase - first.criterionKind2Value
                            : 0;
                break;
            case kKindEntryCounts:
                score = std::uint64_t{SumEntryCounts(0)} * 10;
                break;
            default:
                break;
        }
        criterionScores[position] = Saturate(score, kScoreLimit);
    }
}

void CBattleProgress::RefreshGrade(int final, std::uint32_t selector) {
    // Once the final call has set this flag, later calls return here, so counters that still move
    // cannot change the grade.
    if ((progressFlags & kProgressFlagGradeFinal) != 0) return;
    if (const CBattleMission* mission = GetBattleMission()) clock = WholeSeconds(mission->missionTimer);
    // The final refresh covers the active players whatever selector was passed, since no later one
    // can fill in a block left out.
    if (final != 0) selector = kPlayerCount;
    for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
        if (!IsPlayerActive(player) || (selector != kPlayerCount && selector != player)) continue;
        SBattlePlayerBlock& block = players[player];
        // Needs its own loop ahead of the next one, because ComputeCriterionLevel reads the values
        // back from the block.
        for (std::uint32_t position = 0; position < kPositions; ++position)
            block.criterionValues[position] = GetCriterionValue(player, GetCriterionKind(position));
        bool floorRaised = false;
        for (std::uint32_t position = 0; position < kPositions; ++position)
            ComputeCriterionLevel(player, position, nullptr, &floorRaised);
        // The flag is raised and not taken back by a later refresh, even if the floor no longer
        // applies then.
        if (floorRaised) block.flags |= kBlockFlagFloorRaised;
    }
    ComputeCriterionScores();
    if (final != 0) progressFlags |= kProgressFlagGradeFinal;
}

std::uint32_t CBattleProgress::ComputeBaseExperience() const {
    if (IsArena(*this)) return ArenaValue(GetArenaLevel(), 1000, 600, 400, 60400);
    const BattleRow* row = StageRow(*this);
    // The row stores tens. The mask keeps the index within four difficulty columns.
    return row != nullptr ? std::uint32_t{row->baseExperience[difficulty & 3]} * 10 : 0;
}

std::uint32_t CBattleProgress::ComputeUnderLevelBonus(std::uint32_t player) const {
    const BattleRow* row = StageRow(*this);
    const CCharacterProgress* character = player < kPlayerCount ? PermanentCharacter(*this, player) : nullptr;
    if (row == nullptr || character == nullptr) return 0;
    // Takes the permanent character, not the battle copy, so levels gained during the battle do
    // not cost the player the bonus.
    const std::int32_t level = character->level;
    const std::int32_t recommended = row->bytes88[kRecommendedLevelAt];
    const std::uint64_t base = ComputeBaseExperience();
    // With a recommended level of 40, levels up to 33 get 50 percent of the base, levels 34 to 38
    // get 20 percent, and from 39 on there is no bonus.
    if (level < recommended - 6) return static_cast<std::uint32_t>(base * 50 / 100);
    if (level < recommended - 1) return static_cast<std::uint32_t>(base * 20 / 100);
    return 0;
}

std::uint32_t CBattleProgress::ComputeNetworkExperienceBonus() const {
    return IsNetworkPlay(*this)
               ? static_cast<std::uint32_t>(std::uint64_t{ComputeBaseExperience()} * 20 / 100)
               : 0;
}

std::uint32_t CBattleProgress::ComputeExperienceReward(std::uint32_t player) const {
    // Both bonuses are taken from the base and do not compound: a base of 10,000 with a 50 percent
    // level bonus and the network bonus gives 17,000.
    const std::uint64_t sum = std::uint64_t{ComputeBaseExperience()} + ComputeUnderLevelBonus(player) +
                              ComputeNetworkExperienceBonus();
    return Saturate(sum, kNoCeiling);
}

std::uint32_t CBattleProgress::ComputeBasePoints() const {
    if (IsArena(*this)) return ArenaValue(GetArenaLevel(), 60000, 50000, 10000, 5010000);
    const BattleRow* row = StageRow(*this);
    return row != nullptr ? std::uint32_t{row->basePoints[difficulty & 3]} * 100 : 0;
}

std::uint32_t CBattleProgress::ComputeTopGradeBonus() const {
    // kPlayerCount asks for the grade of the whole battle, so one of two local players at grade 0
    // is enough.
    if (ComputeGrade(kPlayerCount) != 0) return 0;
    const std::int64_t bonus = std::int64_t{ComputeBasePoints()} * (Tuning(kTuningTopGrade) - 100) / 100;
    // Tuning values below 100, among them the 0 returned without a database, make the product
    // negative and give no bonus.
    return bonus > 0 ? Saturate(static_cast<std::uint64_t>(bonus), kNoCeiling) : 0;
}

std::uint32_t CBattleProgress::ComputeStagePoints() const {
    const std::uint64_t base = ComputeBasePoints();
    const std::uint64_t bonus = setup.bonusSwitch == 1 ? base * 20 / 100 : 0;
    return Saturate(base + bonus + ComputeTopGradeBonus(), kNoCeiling);
}

std::uint32_t CBattleProgress::ComputeTotalPoints() const {
    std::uint64_t collected = extraPoints;
    // In network play the peer's collected points stay out of this machine's total.
    if (IsNetworkPlay(*this)) {
        collected += players[LocalBlock(*this)].pointsCollected;
    } else {
        collected += players[0].pointsCollected;
        if (IsPlayerActive(1)) collected += players[1].pointsCollected;
    }
    std::uint64_t excess = 0;
    // Items that no longer fit the held count are paid out at 1,000 points each. The excess must
    // have been computed before, which ApplyItems does.
    for (const std::uint8_t units : itemExcess) excess += units;
    return Saturate(std::uint64_t{ComputeStagePoints()} + collected + excess * kPointsPerExcessUnit,
                    kNoCeiling);
}

double CBattleProgress::ComputeRewardWeight(std::uint32_t player) const {
    if (player >= kPlayerCount) return 0.0;
    const std::uint32_t floor = CriterionFloor(*this);
    double weight = 0.0;
    for (std::uint32_t position = 0; position < kPositions; ++position) {
        const std::uint32_t kind = GetCriterionKind(position);
        const std::int64_t value = players[player].criterionValues[position];
        std::uint32_t level = 0;
        while (level < kCriterionLevelCount &&
               !MeetsThreshold(kind, value, GetCriterionThreshold(position, level)))
            ++level;
        // The floor cuts the best weight: with a floor of 1, three top results weigh 6.0 instead
        // of 9.0.
        if (level < kWorstLevel) level = std::max(level, floor);
        weight += kLevelWeights[level];
    }
    return weight;
}

std::uint32_t CBattleProgress::ComputeRewardScore(std::uint32_t player) const {
    if (!IsPlayerActive(player)) return 0;
    // The clamp to 3 keeps the saved option inside the factor table.
    const std::uint8_t setting = std::min<std::uint8_t>(OwnerRecord(*this).options[kOptionsDifficulty], 3);
    // The highest result is 9.0 * 2.0 * 20 = 360, the lowest for an active player 1.5 * 0.7 * 20 =
    // 21.
    const double score = std::trunc(ComputeRewardWeight(player) * kDifficultyFactors[setting] * kRewardScale);
    if (score <= 0.0) return 0;
    return score >= kPointsLimit ? kPointsLimit : static_cast<std::uint32_t>(score);
}

std::uint32_t CBattleProgress::ComputeTotalRewardScore() const {
    const CProgressRecord& record = OwnerRecord(*this);
    // A preview of the total after this battle. The counter itself changes in ApplyBattleResults,
    // so calling this after that would add the score twice.
    return Saturate(
        std::uint64_t{record.counters.networkRewardScore} + ComputeRewardScore(LocalPlayer(*this)),
        kPointsLimit);
}

std::uint32_t CBattleProgress::ComputeDefeatExperience(const CUnit* unit, std::uint32_t player) const {
    if (unit == nullptr || player >= kPlayerCount || (progressFlags & kProgressFlagLocked) != 0) return 0;
    const BattleRow* row = StageRow(*this);
    if (row == nullptr) return 0;
    const std::int32_t level = players[player].character.level;
    const std::int32_t recommended = recommendedLevel;
    // Being below the recommended level multiplies the experience by the gap, up to 5. At or above
    // it the factor is 1.
    const std::int32_t factor = level < recommended ? std::min(recommended - level, 5) : 1;
    std::uint32_t column = unit->status.unitClass < 2 ? 0 : unit->status.unitClass == 2 ? 1 : 2;
    // The second three columns repeat the unit class split for this mode.
    if (setup.gameMode == kDefeatValueMode) column += 3;
    const std::uint32_t value = std::max<std::uint32_t>(row->defeatValues[column], 1);
    // A value of 12 for a player 3 levels short in network play gives 12 * 1.2 * 3 = 43.2, cut to
    // 43 below.
    const double experience = value * (IsNetworkPlay(*this) ? 1.2 : 1.0) * factor;
    return std::min(static_cast<std::uint32_t>(experience), kDefeatExperienceLimit);
}

// Gives experience during the battle, on stages that allow level-ups and have no score group. It
// raises the battle copy; the permanent character follows in ApplyPlayerCharacters. On a level-up
// the unit in the field gets its new values at once.
void CBattleProgress::GainExperience(std::uint32_t player, std::uint32_t amount) {
    const BattleRow* row = StageRow(*this);
    if (row == nullptr || row->bytes22[kLevelUpSwitchAt] == 0 || row->scoreGroup != kNoValue) return;
    if (!IsPlayerActive(player)) return;
    CCharacterProgress& copy = players[player].character;
    const int rose = copy.AddExperience(amount);
    // Logged before the unit is looked up, so the gain is kept even when the player has no unit at
    // the moment.
    AddExperienceGained(player, amount);
    CUnit* unit = PlayerUnit(player);
    if (rose == 0 || unit == nullptr) return;
    const std::uint32_t values[3] = {
        std::min(copy.baseValues[0] + copy.ComputeStat0(), kUnitValue0Limit),
        std::min(copy.baseValues[1] + copy.ComputeStat1(), kUnitValueLimit),
        std::min(copy.baseValues[2] + copy.ComputeStat2(), kUnitValueLimit),
    };
    ApplyLevelValues(*unit, values);
    CUnit* linked = unit->ResolveLinkedUnit();
    // The linked unit takes the same values so that both stay equal; the identity test skips a
    // unit that resolves to itself.
    if (linked != nullptr && linked != unit) ApplyLevelValues(*linked, values);
    ShowLevelUp(*unit);
}

// Books one defeated enemy: the player's counters, the counters of the enemy's battle entry, and
// the achievements these may complete. The counted flag is read here but not set, so it has to be
// set elsewhere if the same unit could be reported again.
void CBattleProgress::OnEnemyDefeated(std::uint32_t player, const CUnit* unit) {
    if (unit == nullptr || unit->stateFlags.HasAny(CUnit::kStateCounted, 0)) return;
    if (player >= kPlayerCount || (progressFlags & kProgressFlagLocked) != 0) return;
    const CUnitController* controller = unit->status.controller;
    const COfficer* officer = controller != nullptr ? controller->officer : nullptr;
    if (officer == nullptr) return;
    const bool bit23 = controller->HasStateBit23() != 0;
    const std::uint32_t entry = BattleEntryOfEntryRow(officer->entryRow);
    // An officer without a battle entry yields kBattleEntryCount, which must not reach the entry
    // table. The defeat still counts for the player.
    const bool counts = bit23 && entry < kBattleEntryCount;
    SBattlePlayerBlock& block = players[player];

    AddCapped(block.enemiesDefeated, 1, kBlockCounterLimit);
    if (counts) AddEntryCount(entry, player, SBattleEntry::ECounter::Pair10);
    if (bit23 && unit->status.unitClass < 2) AddCapped(block.lifetimeCount, 1, kBlockCounterLimit);

    const CProgressRecord& record = OwnerRecord(*this);
    const std::uint32_t model = unit->model.stateBits;
    if ((model & kModelBitCounterB) != 0) {
        AddCapped(block.totalsB, 1, kNoCeiling);
        // The saved total takes in the current battle only when results are applied, so the
        // running sum is added: 9,990 saved and 10 now make 10,000 and raise the switch.
        if (std::uint64_t{SumCounterB()} + record.counters.battleCounterTotals[0] > kCounterThreshold)
            RaiseAchievement(kAchievementCounterB);
    }
    if ((model & kModelBitDownCounter) != 0 && PlayerUnit(player) != nullptr) {
        AddCapped(block.downCounter, 1, kNoCeiling);
        if (counts) AddEntryCount(entry, player, SBattleEntry::ECounter::Pair12);
        // OnPlayerDown sets this counter back to 0, so the 300 have to come without a down in
        // between.
        if (block.downCounter >= kDownCounterThreshold) RaiseAchievement(kAchievementDownCounter);
    }
    if ((model & kModelBitPair14) != 0 && counts) {
        AddEntryCount(entry, player, SBattleEntry::ECounter::Pair14);
        if (officer->IsLeader() != 0) AddEntryCount(entry, player, SBattleEntry::ECounter::Pair16);
    }
    if ((model & kModelBitCounterC) != 0) {
        AddCapped(block.totalsC, 1, kNoCeiling);
        if (std::uint64_t{SumCounterC()} + record.counters.battleCounterTotals[1] > kCounterThreshold)
            RaiseAchievement(kAchievementCounterC);
    }
    // The lifetime and battle achievements are limited to players who count here, so a network
    // peer's defeats cannot raise them.
    if (IsPlayerActive(player)) {
        if (std::uint64_t{SumDefeats()} + record.counters.enemiesDefeated > kLifetimeDefeatsThreshold)
            RaiseAchievement(kAchievementDefeats);
        if (block.enemiesDefeated > kBattleDefeatsThreshold) RaiseAchievement(kAchievementBattleDefeats);
    }
}

// Books a player going down: ends the running counters, then counts a down for the player's own
// entry and for the officers in the player's mission list who are still in action.
void CBattleProgress::OnPlayerDown(std::uint32_t player) {
    if (!IsPlayerActive(player)) return;
    SBattlePlayerBlock& block = players[player];
    // Ends the run that OnEnemyDefeated counts toward the 300 achievement.
    block.downCounter = 0;
    block.word580 = 0;
    AddCapped(block.downCount, 1, kDownLimit);
    AddEntryCount(BattleEntryOfEntryRow(setup.entryRows[player]), player, SBattleEntry::ECounter::Downs);
    if (const CBattleMission* mission = GetBattleMission()) {
        const CMissionPlayerRecord& allies = mission->players[player];
        for (std::uint32_t position = 0; position < CMissionPlayerRecord::kListSize; ++position) {
            const std::uint16_t index = allies.GetOfficer(position);
            // Empty slots are skipped rather than taken as the end, so a gap in the list does not
            // hide officers behind it.
            if (index == CBattleMission::kNoOfficer) continue;
            const COfficer* officer = RosterOfficer(index);
            if (officer == nullptr || IsOfficerAliveAndVisible(officer) == 0 ||
                officer->IsActiveWithSquad() == 0 || officer->HasStateBit4() != 0 ||
                officer->HasStateBit5() != 0) {
                continue;
            }
            AddEntryCount(BattleEntryOfEntryRow(officer->entryRow), player, SBattleEntry::ECounter::Downs);
        }
    }
    if (CGameSystemManager* manager = GetGameSystemManager()) manager->downSwitch = 1;
}

// Marks battle entries by the state of their officers when the battle ends. The bits are ORed in,
// so officers who share an entry add to each other and one officer cannot remove another's flag.
void CBattleProgress::FlagEntriesAtEnd(int flagEntries) {
    const CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    if (flagEntries == 0 || mission == nullptr || roster == nullptr) return;
    // Takes the smaller count, so neither the mission's number nor the roster's table is overrun.
    const std::uint32_t count =
        std::min(mission->officerCount, static_cast<std::uint32_t>(roster->officerTable.count));
    const std::uint32_t stage = setup.stageEntry;
    for (std::uint32_t i = 0; i < count; ++i) {
        const COfficer& officer = *roster->GetOfficer(i);
        const std::uint32_t entry = BattleEntryOfEntryRow(officer.entryRow);
        if (entry >= kBattleEntryCount) continue;
        std::uint8_t& flags = entries[entry].flags;
        const bool cast = (officer.rosterFlags & COfficer::kRosterFlagCast) != 0;
        // The stage exceptions apply to officers outside the cast; a cast officer with the same
        // entry is still flagged.
        const bool skipped = !cast && std::any_of(std::begin(kSkippedEntries), std::end(kSkippedEntries),
                                                  [&](const SSkippedEntry& s) {
                                                      return s.entry == entry && s.stage == stage;
                                                  });
        if (officer.hidden == 0 && !skipped) {
            const bool standing = officer.HasStateBit0() != 0 && officer.HasStateBit5() == 0 &&
                                  officer.HasStateBit4() == 0 && officer.HasStateBit3() == 0;
            if (standing || officer.HasState(COfficer::kStateHasAppeared) != 0)
                flags |= kEntryFlagStanding;
            if (officer.HasStateBit4() != 0) flags |= kEntryFlagBit4;
        }
        // Stands outside the block above, so hidden and skipped officers can get this flag too,
        // while cast officers cannot.
        if ((officer.gaugeFlags & COfficer::kGaugeBit24) != 0 && !cast) flags |= kEntryFlagByte27;
    }
}

// Draws an arena reward among items not yet obtained. The rows are walked in order and each
// candidate gets a draw against its weight; if none wins, the heaviest candidate seen is taken.
// kNoArenaItem thus means that there was no key or no candidate, not bad luck.
std::uint32_t CBattleProgress::RollArenaItem() {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || !IsArena(*this)) return kNoArenaItem;
    const std::uint8_t key1 = GetArenaRewardKey(1);
    const std::uint8_t key0 = GetArenaRewardKey(0);
    if (key1 == kNoValue && key0 == kNoValue) return kNoArenaItem;
    // Key 1 goes first: when both keys are set, key 0 has no influence on the kind or the weight.
    const bool byKey1 = key1 != kNoValue;
    const std::uint8_t wantedKind = byKey1 ? kArenaKindKey1 : kArenaKindKey0;
    const CProgressRecord& record = OwnerRecord(*this);

    const auto weightOf = [&](std::uint32_t item) {
        if (byKey1) {
            for (std::uint32_t entry = 0; entry < kCharacterCount; ++entry) {
                // Under key 1 an item is favoured when it is linked to an entry with a counts10
                // value from either player.
                const bool named = entries[entry].counts10[0] != 0 || entries[entry].counts10[1] != 0;
                if (named && db->HasCharacterBit(item, entry) != 0) return kLinkedWeight;
            }
            return kPlainWeight;
        }
        return key0 < kCharacterCount && db->HasCharacterBit(item, key0) != 0 ? kLinkedWeight : kPlainWeight;
    };

    std::uint32_t best = kNoArenaItem;
    std::uint32_t bestWeight = 0;
    std::uint32_t chosen = kNoArenaItem;
    for (std::uint32_t item = 0; item < kBattleItemCount; ++item) {
        const auto& row = db->file12854Table1[item];
        if (row[kItemTypeAt] == 0 || record.collections.items[item].obtained != 0) continue;
        if (row[kItemKindAt] != wantedKind) continue;
        const std::uint32_t weight = weightOf(item);
        // The short circuit matters: a random number is drawn here for equal weights alone, so
        // reordering the tests would shift the generator's later results.
        if (best == kNoArenaItem || weight > bestWeight ||
            (weight == bestWeight && RandomBelow(kDrawRange) < kEqualWeightDraw)) {
            best = item;
            bestWeight = weight;
        }
        // A weight of 52 wins for draws 0 to 51, about one time in five.
        if (static_cast<std::uint32_t>(RandomBelow(kDrawRange)) < weight) {
            chosen = item;
            break;
        }
    }
    if (chosen == kNoArenaItem) chosen = best;
    if (chosen == kNoArenaItem) return kNoArenaItem;
    const auto row = static_cast<std::uint16_t>(chosen);
    // Stored just on success; after kNoArenaItem the field keeps its previous content.
    std::memcpy(&bytes7104[kArenaItemAt], &row, sizeof(row));
    return chosen;
}

// Copies the counts of type 0 items into itemsUntyped and leaves typed items at 0.
// ComputeItemExcess and ApplyItems rely on it having run.
void CBattleProgress::SplitItemCounts() {
    const CParamDatabase* db = GetParamDatabase();
    std::fill(std::begin(itemsUntyped), std::end(itemsUntyped), std::uint8_t{0});
    if (db == nullptr) return;
    for (std::uint32_t item = 0; item < kBattleItemCount; ++item) {
        if (db->file12854Table1[item][kItemTypeAt] == 0) itemsUntyped[item] = itemsObtained[item];
    }
}

void CBattleProgress::ComputeItemExcess() {
    const CProgressRecord& record = OwnerRecord(*this);
    for (std::uint32_t item = 0; item < kBattleItemCount; ++item) {
        // Must see the held count from before the battle's items are added. With a limit of 99,
        // for example, 95 held and 10 obtained leave an excess of 6.
        const std::uint32_t total = std::uint32_t{record.collections.items[item].held} + itemsUntyped[item];
        itemExcess[item] =
            static_cast<std::uint8_t>(itemsUntyped[item] != 0 && total > kItemCountLimit
                                          ? std::min(total - kItemCountLimit, kByteCounterLimit)
                                          : 0);
    }
}

void CBattleProgress::ApplyItems() {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return;
    // Has to come before the loop that raises the held counts. Afterwards the battle's items would
    // be counted twice and the excess would be too high.
    ComputeItemExcess();
    CCollectionArea& collections = OwnerRecord(*this).collections;
    for (std::uint32_t item = 0; item < kBattleItemCount; ++item) {
        const bool typed = db->file12854Table1[item][kItemTypeAt] != 0;
        AddCapped(collections.items[item].held, typed ? itemsObtained[item] : itemsUntyped[item],
                  kItemCountLimit);
    }
    for (std::uint32_t item = 0; item < kBattleItemCount; ++item) {
        if (itemsObtained[item] != 0) collections.AddItemCount(item, itemsObtained[item]);
    }
}

// Brings the battle copies back to the permanent characters. A win takes over the copy and its
// growth; any other ending transfers experience alone.
void CBattleProgress::ApplyPlayerCharacters(bool won) {
    CProgressRecord& record = OwnerRecord(*this);
    for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
        if (!IsPlayerActive(player)) continue;
        const CCharacterProgress& copy = players[player].character;
        CCharacterProgress* permanent = PermanentCharacter(*this, player);
        if (permanent == nullptr) continue;
        if (won) {
            permanent->TakeBattleCopy(copy);
            // Raised after the copy is taken over, so the copy cannot replace the new count.
            AddCapped(permanent->battlesWon, 1, kTenThousandLimit);
            if ((players[player].flags & kBlockFlagGrowth) != 0) {
                permanent->DistributeItemPoints(*this);
                permanent->GrantGrowthRewards(*this, 0);
                if (CCharacterProgress* linked = LinkedCharacter(record, *permanent))
                    linked->GrantGrowthRewards(*this, 0);
                // Runs after the points and growth rewards so that the derived values include
                // them.
                permanent->Recalculate(1);
            }
        } else if (copy.experience > permanent->experience) {
            permanent->AddExperience(copy.experience - permanent->experience);
        }
        SyncLinkedCharacter(record, *permanent);
    }
}

// Pays a finished battle into the permanent record; a running one is ignored. Call it once per
// battle: nothing here marks the results as applied, and the counters would grow again.
void CBattleProgress::ApplyBattleResults() {
    if (outcome == kRunning) return;
    const bool won = outcome == kWon;
    CProgressRecord& record = OwnerRecord(*this);
    SProgressCounters& counters = record.counters;

    SplitItemCounts();
    if (won) {
        // The reward goes into the battle copy before ApplyPlayerCharacters moves the copy back,
        // and while the permanent level that decides the under-level bonus is still the old one.
        for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
            if (IsPlayerActive(player))
                players[player].character.AddExperience(ComputeExperienceReward(player));
        }
    }
    ApplyPlayerCharacters(won);

    for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
        if (!IsPlayerActive(player)) continue;
        const SBattlePlayerBlock& block = players[player];
        // These totals count for lost battles too, and are taken just from players active on this
        // machine.
        AddCapped(counters.enemiesDefeated, block.enemiesDefeated, kMillionLimit);
        AddCapped(counters.battleCounterTotals[0], block.totalsB, kMillionLimit);
        AddCapped(counters.battleCounterTotals[1], block.totalsC, kMillionLimit);
        AddCapped(counters.battleCounterTotals2[0], block.totalsD[0], kBillionLimit);
        AddCapped(counters.battleCounterTotals2[1], block.totalsD[1], kTenThousandLimit);
        if (CCharacterProgress* permanent = PermanentCharacter(*this, player)) {
            AddCapped(permanent->enemiesDefeated, block.enemiesDefeated, kBlockCounterLimit);
            AddCapped(permanent->battleCounter58, block.lifetimeCount, kCounter58Limit);
            // Synced a second time because the two counters above changed after the sync in
            // ApplyPlayerCharacters.
            SyncLinkedCharacter(record, *permanent);
        }
    }
    AddCapped(counters.battleCount, battleCount, kTenThousandLimit);

    // Of the section's set-up, the story words alone go back to the record; forced entries and the
    // online mode stay behind.
    std::memcpy(record.setup.storyWords, setup.storyWords, sizeof(setup.storyWords));
    if (IsContentAvailable(record.contentFlags.stageEntries[kStageEntry18][0]))
        record.FlagWord() |= kSetupFlagStage18Open;
    if (IsContentAvailable(record.contentFlags.stageEntries[kStageEntry13][0]))
        record.FlagWord() |= kSetupFlagStage13Open;

    ApplyItems();
    if (won) RecordStageBests();
    if (won && IsNetworkPlay(*this) && setup.byte37 == kNetworkScoredKind) {
        AddCapped(counters.networkRewardScore, ComputeRewardScore(LocalPlayer(*this)), kPointsLimit);
    }
    const BattleRow* row = StageRow(*this);
    // Also filters stages without a group, whose value of 255 fails the comparison with 16.
    if (row != nullptr && row->scoreGroup < kScoreGroupCount) {
        const std::uint32_t group = row->scoreGroup;
        const std::uint32_t sum = Saturate(
            std::uint64_t{criterionScores[0]} + criterionScores[1] + criterionScores[2], kScoreLimit);
        // An equal score replaces the holder, so the entry row names the latest one to reach it.
        if (sum >= counters.bestScores[group]) {
            counters.bestScores[group] = sum;
            counters.bestScoreEntryRows[group] = setup.entryRows[0];
        }
    }
    // Comes last because the total includes the item excess that ApplyItems computes.
    AddPoints(ComputeTotalPoints());
}

// Updates the stage's best grade, values and levels after a win. On a first clear they are
// overwritten, because the stored ones are not results yet. The cleared bit is read and not set
// here, so it must still be off when the first win is recorded.
void CBattleProgress::RecordStageBests() {
    CProgressRecord& record = OwnerRecord(*this);
    const std::uint32_t stage = setup.stageEntry;
    if (stage >= kStageEntryCount) return;
    std::uint8_t* entry = record.contentFlags.stageEntries[stage];
    const bool first = (entry[0] & kStageCleared) == 0;
    const auto grade = static_cast<std::uint8_t>(ComputeGrade(kPlayerCount));
    entry[kStageGradeAt] = first ? grade : std::min(entry[kStageGradeAt], grade);

    // The players whose values count: the local one in network play, else player 1 and a second player.
    std::uint32_t counted[kPlayerCount] = {0, 1};
    std::uint32_t countedPlayers = IsPlayerActive(1) ? 2 : 1;
    if (IsNetworkPlay(*this)) {
        counted[0] = LocalBlock(*this);
        countedPlayers = 1;
    }
    for (std::uint32_t position = 0; position < kPositions; ++position) {
        const std::uint32_t kind = GetCriterionKind(position);
        if (kind >= std::size(kStageValueAt)) continue;
        const bool higher = IsBetterWhenHigher(kind);
        std::uint32_t value = players[counted[0]].criterionValues[position];
        std::uint32_t level = ComputeCriterionLevel(counted[0], position);
        for (std::uint32_t i = 1; i < countedPlayers; ++i) {
            const std::uint32_t other = players[counted[i]].criterionValues[position];
            // Value and level are combined separately, each taking the better one, so they may
            // come from different players.
            value = higher ? std::max(value, other) : std::min(value, other);
            level = std::min(level, ComputeCriterionLevel(counted[i], position));
        }
        std::uint8_t* best = entry + kStageValueAt[kind];
        const std::uint32_t stored = zuno::LoadU32(best);
        // A better value is a larger one for defeats and entry counts, a smaller one for the other
        // kinds.
        if (first || (higher ? value > stored : value < stored)) Put32At(best, value);
        std::uint8_t& bestLevel = entry[kStageLevelAt + kind];
        const auto newLevel = static_cast<std::uint8_t>(std::min(level, kWorstLevel));
        bestLevel = first ? newLevel : std::min(bestLevel, newLevel);
    }
}

void CBattleProgress::NoteJobRequest(const std::uint8_t* request) {
    // Once the slots are full, further requests are dropped without notice. The request must be at
    // least 40 bytes long.
    if (request == nullptr || jobRequestCount >= kBattleJobSlots) return;
    std::memcpy(jobRequests[jobRequestCount], request, kJobRequestBytes);
    ++jobRequestCount;
}

// Drops the front value, moves the rest one place forward and marks the freed last slot empty with
// -1.
void CBattleProgress::PopShortQueue() {
    std::move(std::begin(queue) + 1, std::end(queue), std::begin(queue));
    queue[kBattleQueueLength - 1] = -1;
}

std::uint32_t CBattleProgress::CountEntryPairs() const {
    std::uint32_t total = 0;
    for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
        const auto named = static_cast<std::uint32_t>(
            std::count_if(std::begin(entries), std::end(entries),
                          [player](const SBattleEntry& e) { return e.values[player] != 0; }));
        // Per player, the first named entry is not counted once there are others: 0, 1, 2 and 5
        // named entries give 0, 1, 1 and 4.
        total += named > 1 ? named - 1 : named;
    }
    return total;
}

std::uint32_t CBattleProgress::SumEntryCounts(std::uint32_t player) const {
    if (player >= kPlayerCount) return 0;
    std::uint64_t sum = 0;
    for (const SBattleEntry& entry : entries) sum += entry.values18[player];
    // The cap at 9,999 applies to the sum as well as to what the entry-count criterion and its
    // score see.
    return Saturate(sum, kEntrySumLimit);
}

void CBattleProgress::AddPoints(std::uint32_t amount) {
    SProgressCounters& counters = OwnerRecord(*this).counters;
    AddCapped(counters.points, amount, kPointsLimit);
    AddCapped(counters.pointsEarned, amount, kBillionLimit);
}

void CBattleProgress::AddExperienceGained(std::uint32_t player, std::uint32_t amount) {
    if (player < kPlayerCount) AddCapped(players[player].experienceGained, amount, kPointsLimit);
}

void CBattleProgress::AddKillScore(std::uint32_t player, std::uint32_t amount) {
    if (player < kPlayerCount) AddCapped(players[player].killScore, amount, kPointsLimit);
}

void CBattleProgress::AddDamageTaken(std::uint32_t player, std::uint32_t amount) {
    if (player < kPlayerCount) AddCapped(players[player].damageTaken, amount, kDamageTakenLimit);
}

// Raises one counter of a battle entry by 1. Entries or players out of range are ignored, which
// lets OnPlayerDown pass the result of BattleEntryOfEntryRow without testing for
// kBattleEntryCount.
void CBattleProgress::AddEntryCount(std::uint32_t entry, std::uint32_t player,
                                    SBattleEntry::ECounter counter) {
    if (entry >= kBattleEntryCount || player >= kPlayerCount) return;
    SBattleEntry& e = entries[entry];
    switch (counter) {
        case SBattleEntry::ECounter::Downs:
            // Downs stop at 200, the other counters at 255, the most a byte holds.
            AddCapped(e.downCounts[player], 1, kDownLimit);
            return;
        case SBattleEntry::ECounter::Pair6:
            AddCapped(e.counts6[player], 1, kByteCounterLimit);
            return;
        case SBattleEntry::ECounter::Pair10:
            AddCapped(e.counts10[player], 1, kByteCounterLimit);
            return;
        case SBattleEntry::ECounter::Pair12:
            AddCapped(e.counts12[player], 1, kByteCounterLimit);
            return;
        case SBattleEntry::ECounter::Pair14:
            AddCapped(e.counts14[player], 1, kByteCounterLimit);
            return;
        case SBattleEntry::ECounter::Pair16:
            AddCapped(e.counts16[player], 1, kByteCounterLimit);
            return;
    }
}

std::uint32_t CBattleProgress::SumDefeats() const {
    return SumBlockValue(&SBattlePlayerBlock::enemiesDefeated);
}

std::uint32_t CBattleProgress::SumCounterB() const {
    return SumBlockValue(&SBattlePlayerBlock::totalsB);
}

std::uint32_t CBattleProgress::SumCounterC() const {
    return SumBlockValue(&SBattlePlayerBlock::totalsC);
}

// Adds up one block member, chosen by member pointer, over the active players. A network peer's
// numbers are therefore left out.
std::uint32_t CBattleProgress::SumBlockValue(std::uint32_t SBattlePlayerBlock::*value) const {
    std::uint64_t sum = 0;
    for (std::uint32_t player = 0; player < kPlayerCount; ++player) {
        if (IsPlayerActive(player)) sum += players[player].*value;
    }
    return Saturate(sum, kNoCeiling);
}

std::uint16_t CBattleProgress::GetArenaItem() const {
    std::uint16_t item;
    // The item number lies in a byte array, so it is copied out instead of read through a cast
    // pointer, which might be misaligned.
    std::memcpy(&item, &bytes7104[kArenaItemAt], sizeof(item));
    return item;
}

void CBattleProgress::ClearArenaItem() {
    // "No item" is the number one past the last row, since 0 is a valid item.
    const auto none = static_cast<std::uint16_t>(kBattleItemCount);
    std::memcpy(&bytes7104[kArenaItemAt], &none, sizeof(none));
}

std::uint8_t CBattleProgress::GetArenaLevel() const {
    return bytes7104[kArenaLevelAt];
}

std::uint8_t CBattleProgress::GetArenaRewardKey(std::uint32_t key) const {
    // Other key numbers answer 255, the same value as an unset key, so RollArenaItem would treat
    // them as absent.
    return key < 2 ? bytes7104[kArenaKeysAt + key] : kNoValue;
}

std::uint32_t CBattleProgress::GetArenaRuleWord(std::uint32_t index) const {
    if (index >= kArenaRuleWords) return 0;
    if (index == 0) return arenaVariant;
    std::uint32_t word;
    // Word 0 is kept outside the array, hence the shift by one: index 3 is read from byte 8.
    std::memcpy(&word, &bytes7104[kArenaRuleWordsAt + 4 * (index - 1)], sizeof(word));
    return word;
}

std::uint16_t CBattleProgress::GetArenaSideValue(std::uint32_t index) const {
    if (index >= kArenaSideValues) return 0;
    std::uint16_t value;
    // Two bytes per value from byte 14 of the array, so index 2 is read from byte 18.
    std::memcpy(&value, &bytes7104[kArenaSideValuesAt + 2 * index], sizeof(value));
    return value;
}

std::uint8_t CBattleProgress::GetArenaRuleByte() const {
    return bytes7104[kArenaRuleByteAt];
}

std::uint16_t CBattleProgress::GetArenaValue() const {
    std::uint16_t value;
    std::memcpy(&value, &bytes7104[kArenaValueAt], sizeof(value));
    return value;
}

std::uint8_t CBattleProgress::GetArenaMemberCount() const {
    return bytes7104[kArenaMemberCountAt];
}

std::uint16_t CBattleProgress::GetArenaMemberRow(std::uint32_t member) const {
    // A member past the eighth reads as 0, which cannot be told from a stored entry row 0.
    if (member >= kArenaMembers) return 0;
    std::uint16_t row;
    std::memcpy(&row, &bytes6832[kArenaMemberStride * member], sizeof(row));
    return row;
}

// The seed lies in the run that Reset clears, so it does not outlast a full reset.
std::uint32_t CBattleProgress::GetSavedSeed() const {
    std::uint32_t seed;
    std::memcpy(&seed, &bytes7104[kSavedSeedAt], sizeof(seed));
    return seed;
}

void CBattleProgress::SetSavedSeed(std::uint32_t seed) {
    std::memcpy(&bytes7104[kSavedSeedAt], &seed, sizeof(seed));
}

namespace {

constexpr std::uint32_t kPickupCounterOff = 0xFFFFFFFFu;
constexpr std::uint32_t kPickupCounterCeiling = 10000;

void CountOnUnlessOff(std::uint32_t& counter) {
    // All bits set means the counter is switched off. The test also stops a counter that climbs to
    // that value from wrapping to 0.
    if (counter != kPickupCounterOff) ++counter;
}

}  // namespace

void CBattleProgress::CountPickupA(std::uint32_t player) {
    // Feeds the value criterion in which less is better, so each pickup counted here can lower the
    // player's result.
    if (player < 2) CountOnUnlessOff(players[player].criterionKind2Value);
}

void CBattleProgress::CountPickupB(std::uint32_t player) {
    if (player < 2) CountOnUnlessOff(players[player].totalsD[0]);
}

void CBattleProgress::CountPickupC(std::uint32_t player) {
    if (player >= 2) return;
    std::uint32_t& counter = players[player].totalsD[1];
    // Stops at 10,000, matching the limit the lifetime total gets in ApplyBattleResults. A value
    // already above it, the off mark included, is set back to 10,000.
    counter = counter >= kPickupCounterCeiling ? kPickupCounterCeiling : counter + 1;
}
