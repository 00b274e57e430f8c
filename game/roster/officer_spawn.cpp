// COfficer's life on the field: filled from its spawn record, given its squads, its per-frame step, its
// retreat, withdrawal, appearance, defeat and revival, moves by mission events, the players' placement and
// its changes of side.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "app/application.h"
#include "math/byte_reader.h"
#include "math/math_types.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/ai_brain.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_ai.h"
#include "game/roster/officer_local.h"
#include "game/roster/officer_spawn_record.h"
#include "game/roster/placement_queries.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/sound/sound_system.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

using officer_detail::CharacterRowAt;
using officer_detail::CharacterVariant;
using officer_detail::CharacterWordOf;
using officer_detail::EntryRowAt;
using officer_detail::OfficerAt;

namespace {

using Record = SOfficerSpawnRecord;

// The pick tables of the progress record's set-up area, by team: picked, generic, gate and commander officer.
constexpr std::uint32_t kPickOfficer = 0;
constexpr std::uint32_t kPickGeneric = 1;
// Index 2 of the tables is the gate pick, which no code here reads, so the commander pick sits at
// 3.
constexpr std::uint32_t kPickCommander = 3;
// A team-2 officer without a generic pick of its own borrows team 1's; others take this trooper.
constexpr std::uint16_t kFallbackTrooper = 810;
// Entry-row kinds from 3 on lead their own squads; kind 5 leads none.
constexpr std::uint8_t kSelfLedKind = 3;
// This kind also passes the test against kSelfLedKind, so ResolveTrooperId has to tell it apart
// inside that branch.
constexpr std::uint8_t kNoTrooperKind = 5;
// Entry rows 0 to 73 can take their variant from the stage table; a row from 74 on falls back to
// its own variant slot 0.
constexpr std::uint32_t kStageVariantRows = 74;
// A stage past the last column shares column 22, see CharacterVariant.
constexpr std::uint32_t kStageVariantColumns = 23;
constexpr std::uint8_t kNoVariant = 255;
// The second player's officer takes part only with this flag of the battle's player set-up.
constexpr std::uint32_t kSecondPlayerFlag = kProgressFlagSecondPlayer;
constexpr std::uint32_t kOnlineHostFlag = 0x100;
constexpr std::uint64_t kSpawnMarkSetter = 1ull << COfficer::kExtSetsSpawnMark;
constexpr std::uint64_t kSpawnMarkBit = 1ull << COfficer::kExtSpawnMark;
// Spawn raises the mark for any of these three bits, while InitFromSpawnData looks at the setter
// bit alone.
constexpr std::uint64_t kSpawnMarkSources =
    kSpawnMarkSetter | (1ull << COfficer::kExtBit23) | (1ull << COfficer::kExtBit24);
// Defeat counters: kinds below 6 of teams below 3, saturating.
constexpr std::uint8_t kCountedKinds = 6;
constexpr std::uint16_t kCounterLimit = 0xFFFF;
// The battle message of a defeat, and the battle map's alerts of an appearance and a defeat.
constexpr std::uint32_t kMessageDefeat = 2;
constexpr std::int32_t kAlertAppear = 1;
constexpr std::int32_t kAlertDefeat = 2;
// Game mode 2: a commander's appearance starts its music while the mission runs without flag 0x4000.
constexpr std::uint8_t kMusicGameMode = 2;
constexpr std::uint32_t kMissionNoMusicFlag = 0x4000;
// Seconds of placeTimer: -10 no search pending, a first search 5 s after a failed one, -5 no further one.
constexpr float kPlaceTimerIdle = -10.0f;
constexpr float kPlaceTimerRetry = 5.0f;
constexpr float kPlaceTimerDone = -5.0f;
// It lies just above kPlaceTimerDone, so the single test "placeTimer > kPlaceTimerArmed" in Update
// shuts out both resting values, -10 and -5, and lets a running countdown through even when it is
// close to zero.
constexpr float kPlaceTimerArmed = -4.998808f;
// Tuning value of the rally's duration.
constexpr std::int32_t kTuningRallySeconds = 93;
// This is pi/2 radians, the unit that PlacePlayerOfficer multiplies by its count of quarter turns.
constexpr float kHalfTurn = 1.5707964f;
constexpr float kEighthTurn = 0.7853982f;
// Controller bits of a retreat and a refresh.
constexpr std::uint32_t kControllerHealthChanged = CUnitController::kStateHealthChanged;
constexpr std::uint32_t kControllerRefresh = CUnitController::kStateOfficerRefresh;
constexpr std::uint32_t kControllerLeave = CUnitController::kStateMirror10000;
constexpr std::uint32_t kControllerRemote = CUnitController::kStateRemote;
// Controllers of classes above this pay their health on a retreat.
constexpr std::uint8_t kLastBasicClass = 3;
// The unit flags a placed body gets, and the flag its target link goes with.
constexpr std::uint32_t kUnitPlaced = 0x20000000 | 0x80000;
constexpr std::uint32_t kUnitTargetLinked = 0x2000000;
constexpr std::uint16_t kNoIndex = 999;
// The squad flags a relocation or re-plan sets.
constexpr std::uint32_t kSeekGateFlags = CSquad::kReturnFlag | CSquad::kGateSeeking;
// The longest chain of linked officers: the officer table's size.
constexpr std::uint32_t kChainLimit = 300;

// Reads the low byte first and byte by byte, so the offset needs no alignment and the host's byte
// order does not matter. The bytes 0x2A 0x03 give 0x032A, which is 810. The caller must know that
// at + 1 lies inside the record.
std::uint16_t U16(const std::uint8_t* r, std::uint32_t at) {
    return static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8));
}

std::uint64_t U64(const std::uint8_t* r, std::uint32_t at) {
    std::uint64_t value = 0;
    // Runs from the highest byte down, so the byte at the lowest address ends up in the lowest
    // eight bits, the same order as U16.
    for (int i = 7; i >= 0; --i) value = (value << 8) | r[at + static_cast<std::uint32_t>(i)];
    return value;
}

// Sides 0, 1 and 2 are all team 0, side 3 is team 1 and side 4 is team 2. A higher side gives
// kNoTeam, for which Pick finds no table.
std::uint8_t TeamOfSide(std::uint8_t side) {
    if (side <= 2) return 0;
    return side <= 4 ? static_cast<std::uint8_t>(side - 2) : COfficer::kNoTeam;
}

// The pick table k of the team; 2000 for a team without tables or without a progress record.
std::uint16_t Pick(std::uint32_t k, std::uint8_t team) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || team >= SBattleSetupArea::kSides) return COfficer::kNoCharacter;
    return record->battle.setup.sideRows[k][team];
}

// Limits a 16-bit variant word to a byte.
std::uint8_t Byte255(std::uint16_t value) {
    // Clamps instead of cutting off the high byte: 300 becomes 255, where a plain cast would give
    // 44.
    return static_cast<std::uint8_t>(std::min<std::uint16_t>(value, 255));
}

const VariantRow* VariantRowAt(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    // A missing database and a row past the table both give null, so callers test the result
    // before they read it.
    return database != nullptr && row < std::size(database->variantRows) ? &database->variantRows[row] : nullptr;
}

}  // namespace

// Picks the variant row in one of two ways. A character with its own slot number in byte2, or with
// an entry row from 74 on, uses the entry's variantIds; others go through the stage table. With
// byte2 = 3 the result is variantIds[3]. With byte2 = 255 and entry row 80 it is variantIds[0].
// With byte2 = 255, entry row 10 and stage 30 it is row 10, column 22 of the stage table. Null
// means no variant, and callers then use zeros.
const VariantRow* officer_detail::CharacterVariant(const SFile12850Row& character, const EntryRow* entry) {
    if (entry == nullptr) return nullptr;
    if (character.byte2 != kNoVariant || character.entryRow >= kStageVariantRows) {
        const std::uint32_t slot = character.byte2 == kNoVariant ? 0 : character.byte2;
        return slot < EntryRow::kMaxVariants ? VariantRowAt(entry->variantIds[slot]) : nullptr;
    }
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (database == nullptr || character.entryRow >= std::size(database->stageVariantRows)) return nullptr;
    const std::uint32_t stage = record != nullptr ? record->battle.setup.stageEntry : 0;
    const std::uint32_t column = std::min(stage, kStageVariantColumns - 1);
    // Only the low 16 bits of the column hold the row number, so the upper half is masked off
    // before the range check in VariantRowAt.
    return VariantRowAt(database->stageVariantRows[character.entryRow].columns[column] & 0xFFFF);
}

namespace {

// The officer strength level of the battle's difficulty row.
std::uint8_t DifficultyLevel() {
    // Level 0 stands in when the database, the record or the level row is missing, or when the
    // difficulty lies past the row's bytes.
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (database == nullptr || record == nullptr) return 0;
    const BattleLevelRow* row = database->GetCurrentLevelRow();
    const std::uint32_t level = record->battle.difficulty;
    return row != nullptr && level < std::size(row->bytes82) ? row->bytes82[level] : 0;
}

bool IsHostFlagSet() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) != 0;
}

std::uint32_t LocalPlayer() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->RunWord(kRunLocalPlayer) : 0;
}

std::uint8_t GameModeByte() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

// The member slots in use: 0..memberCount, never past the slots.
std::uint32_t LastMemberSlot(const CSquad& squad) {
    // The result is a slot number to be included, not a count: slot 0 holds the leader, so a
    // memberCount of 5 means slots 0 to 5. Loops over it must use <=.
    return std::min<std::uint32_t>(squad.memberCount, CSquad::kSlots - 1);
}

template <class Visit>
void ForEachSquad(const COfficer& officer, Visit&& visit) {
    // Skips empty squad entries, so visitors get a reference that is valid. A return inside a
    // visitor ends the work for that squad only, not for the whole officer; the same holds for
    // ForEachMember and its members.
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        if (CSquad* squad = officer.GetSquad(i)) visit(*squad);
    }
}

template <class Visit>
void ForEachMember(const CSquad& squad, Visit&& visit) {
    for (std::uint32_t slot = 0; slot <= LastMemberSlot(squad); ++slot) {
        if (CUnitController* member = squad.members[slot]) visit(*member);
    }
}

bool HasLiveBody(const CUnitController& member) {
    // A controller without a unit still counts as live as long as it is not defeated itself. Code
    // that uses this test must therefore check member.unit before touching it, as RestoreSquads
    // does.
    return member.IsDefeated() == 0 && (member.unit == nullptr || !member.unit->IsDefeated());
}

void AlertOnMap(std::int32_t kind, const COfficer& officer) {
    if (IBattleHudService* hud = GetBattleHudService()) hud->AlertOfficerOnMap(kind, &officer);
}

// The common start of a retreat, a withdrawal and a defeat: a non-commander loses its target tag, the
// special state's effects end quietly and the pending defeat mark goes.
void LeaveSpecialState(COfficer& officer) {
    if (officer.IsLeader() == 0) officer.gaugeFlags &= ~COfficer::kGaugeTargetTag;
    officer.EndSpecialEffects(true);
    officer.state &= ~COfficer::kStateDefeatPending;
}

// The squad flags of a relocation or re-plan order.
void MarkSquadOrder(CSquad& squad, bool seekGate, bool flagOnly) {
    // Sets the flags of one branch only, and seekGate wins over flagOnly. A re-plan is requested
    // only when neither is given.
    if (seekGate) {
        squad.flags |= kSeekGateFlags;
    } else if (flagOnly) {
        squad.flags |= CSquad::kReturnFlag;
    } else {
        squad.flags |= CSquad::kReplanRequested;
    }
}

}  // namespace

// Fills the officer in a fixed order: InitFromSpawnData overwrites state, extA and playerIndex, so
// the player binding, the online flags and the carried state have to come after it. The AI handle
// and the gauge start last, on the finished officer.
int COfficer::Spawn(std::uint32_t index, const std::uint8_t* spawnRecord, std::uint32_t mode) {
    ownIndex = index;
    InitFromSpawnData(spawnRecord, mode);
    if ((extA & kSpawnMarkSources) != 0) extA |= kSpawnMarkBit;
    const std::uint8_t side = spawnRecord[Record::kSide];
    const CProgressRecord* record = GetProgressRecord();
    // Sides 0 and 1 are the two players' own officers. Side 2 shares their team but gets no
    // player. Without the second player's flag the side 1 officer still exists in the table, only
    // withdrawn, so table indices do not shift.
    if (side == 0) {
        state |= kStatePlayerOfficer;
        BindToPlayer(0);
    } else if (side == 1) {
        if (record != nullptr && (record->battle.progressFlags & kSecondPlayerFlag) != 0) {
            state |= kStatePlayerOfficer;
            BindToPlayer(1);
        } else {
            state |= kStateWithdrawn;
        }
    }
    // Decides which machine runs this officer. A player's officer is remote wherever its
    // playerIndex differs from the local player: with local player 0, the officer of player 1 is
    // remote. An officer without a player belongs to the host and is remote everywhere else. Both
    // branches also clear the bit, so the outcome does not depend on what was set before.
    if (IsOnlinePlay()) {
        if (IsPlayerOfficer() != 0) {
            const bool remote = playerIndex != LocalPlayer();
            state = remote ? state | kStateRemote : state & ~kStateRemote;
            ForEachSquad(*this, [remote](CSquad& squad) {
                squad.flags = remote ? squad.flags | CSquad::kHiddenFromLocal : squad.flags & ~CSquad::kHiddenFromLocal;
                ForEachMember(squad, [remote](CUnitController& member) {
                    member.state = remote ? member.state | kControllerRemote : member.state & ~kControllerRemote;
                });
            });
        } else {
            const bool host = IsHostFlagSet();
            state = host ? state & ~kStateRemote : state | kStateRemote;
            ForEachSquad(*this, [host](CSquad& squad) { squad.SetHiddenFromLocal(!host); });
        }
    }
    // Needs the playerIndex that BindToPlayer has set, since it selects the image to read.
    if (IsPlayerOfficer() != 0 && playerIndex != kNoPlayer) CopyCarriedState();
    // Hands back the handle held so far before taking a new one, so spawning again in the same
    // object does not leave it with two.
    COfficerAi::Give(aiHandle);
    aiHandle = COfficerAi::Take(this);
    // Mode 2 ignores the record's alternate leader byte; InitFromSpawnData likewise clears
    // fromSetup for this mode.
    if (mode != 2 && spawnRecord[Record::kAltLeader] != 0) state |= kStateAltLeader;
    StartGauge();
    return 1;
}

// Sets the officer's fields from the record r and the parameter tables. The order matters in
// places: team comes before the picks, character and entry row before everything looked up through
// them, and ResolveTrooperId only after team, characterId, trooperId and entryRow are in place.
// Missing table rows give zeros or "none" values rather than an error.
void COfficer::InitFromSpawnData(const std::uint8_t* r, std::uint32_t mode) {
    gaugeFlags = 0;
    extA = extB = 0;
    warningBits = spareWord = 0;
    state = 0;
    moveTarget[0] = 0.0f;
    leader = kNone16;
    ownSquadIndex = kNone16;
    targetArea = -1;
    pendingFacing = -1.0f;
    koCount = 0;
    defeater = kNone16;
    defeaterTeam = kNoTeam;

    const std::uint8_t side = r[Record::kSide];
    team = spawnTeam = TeamOfSide(side);
    const std::uint16_t id = U16(r, Record::kCharacter);
    // Three reserved character numbers mean "take the team's pick" from the officer, generic or
    // commander table; other numbers name the character directly. A pick that is not available
    // leaves kNoCharacter here.
    if (id == Record::kOfficerPick) {
        characterId = Pick(kPickOfficer, team);
    } else if (id == Record::kGenericPick) {
        characterId = Pick(kPickGeneric, team);
    } else if (id == Record::kCommanderPick) {
        characterId = Pick(kPickCommander, team);
    } else {
        characterId = id;
    }
    spawnCharacterId = characterId;
    const std::uint16_t trooper = U16(r, Record::kTrooper);
    // A trooper inside the record's allowed range is taken as it is. Outside it, an officer from
    // the commander pick uses that same pick for its troopers and the others use the team's
    // generic pick. This is a first choice that ResolveTrooperId can still replace.
    if (trooper >= Record::kFirstTrooper && trooper <= Record::kLastTrooper) {
        trooperId = trooper;
    } else {
        trooperId = Pick(id == Record::kCommanderPick ? kPickCommander : kPickGeneric, team);
    }
    altCharacterId = kNoCharacter;

    // A character past the table reads as one without rows: entry row, variant and words 0.
    const SFile12850Row* character = CharacterRowAt(characterId);
    const std::uint16_t entryIndex = character != nullptr ? character->entryRow : 0;
    const EntryRow* entry = character != nullptr ? EntryRowAt(entryIndex) : nullptr;
    const VariantRow* variant = character != nullptr ? CharacterVariant(*character, entry) : nullptr;
    characterWord = character != nullptr ? character->value4 : 0;

    // The record stores positions in whole hundreds: a stored 25 becomes 2500.0. The second
    // coordinate is z, so homePos[1] and the other two-element points of the officer hold z, not
    // height.
    homePos[0] = static_cast<float>(U16(r, Record::kX)) * 100.0f;
    homePos[1] = static_cast<float>(U16(r, Record::kZ)) * 100.0f;
    SetPosition(homePos[0], homePos[1]);
    stanceAnchor[0] = homePos[0];
    stanceAnchor[1] = homePos[1];
    facing8 = r[Record::kFacing];
    squadCount = r[Record::kSquads];
    sideCode = side;
    behaviour = r[Record::kBehaviour];

    const std::uint8_t recordKind = r[Record::kKind];
    // The commander and leader kinds of the record only mark a role, so the officer's actual kind
    // then comes from the entry row, or is 0 without one. Tests further down must choose with care
    // between recordKind, for the role, and kind, for the resolved value.
    kind = recordKind == Record::kCommanderKind || recordKind == Record::kLeaderKind
               ? (entry != nullptr ? entry->byte14 : 0)
               : recordKind;
    const std::uint8_t drop = r[Record::kDropKind];
    // Two values are remapped, 0 to 1 and 4 to 5; the rest pass unchanged, so a 3 stays 3.
    dropKind = drop == 0 ? 1 : drop == 4 ? 5 : drop;
    dropFlag = 0;
    fromSetup = mode != 2 ? 1 : 0;

    extA = U64(r, Record::kExtFlags);
    if ((extA & kSpawnMarkSetter) != 0) extA |= kSpawnMarkBit;
    // A plain assignment that drops earlier bits; the withdrawn and leader bits are added after it
    // for that reason.
    state = kStateExists;
    if (r[Record::kWithdrawn] != 0) state |= kStateWithdrawn;
    if (recordKind == Record::kCommanderKind) state |= kStateLeader;
    if (recordKind == Record::kCommanderKind) {
        extA |= 1ull << kExtCommander;
        // Commanders of team 0, the players' team, get no target tag. LeaveSpecialState later
        // takes the tag from non-commanders only.
        if (team != 0) gaugeFlags = kGaugeTargetTag;
    }

    playerIndex = kNoPlayer;
    playerBound = 0;
    // Kinds 0 and 1 start with 6, kind 2 with 2, and higher kinds with 0.
    strengthValue = kind <= 1 ? 6 : kind == 2 ? 2 : 0;
    homeArea = U16(r, Record::kHomeArea);
    entryRow = static_cast<std::uint8_t>(entryIndex);
    entryClass = entry != nullptr ? static_cast<std::uint8_t>(entry->key) : 0;
    variantByte1 = variant != nullptr ? Byte255(variant->value2) : 0;
    variantByte2 = variant != nullptr ? Byte255(variant->value4) : 0;
    lineSet = entry != nullptr ? static_cast<std::uint8_t>(entry->value10) : 0;
    nameIndex = character != nullptr ? character->value6 : 0;

    // The trooper's word is looked up straight afterwards because the call can change trooperId.
    ResolveTrooperId();
    trooperWord = CharacterWordOf(trooperId);
    leaderLevel = trooperLevel = DifficultyLevel();

    // The ten line cursors, each from one step of the game's generator.
    auto draw = [] { return StepRandom() >> 16; };
    // Uses the upper half of each generator step. Cursor 0 lands in 0 to 4, cursor 6 in 0 or 1,
    // the others in 0 to 2. Adding, removing or reordering a draw shifts what later users of
    // StepRandom receive, so the same seed would give a different battle.
    lineCursor[0] = static_cast<std::uint8_t>(draw() % 5);
    for (std::uint32_t i = 1; i <= 5; ++i) lineCursor[i] = static_cast<std::uint8_t>(draw() % 3);
    lineCursor[6] = static_cast<std::uint8_t>(draw() & 1);
    for (std::uint32_t i = 7; i < kLineCursors; ++i) lineCursor[i] = static_cast<std::uint8_t>(draw() % 3);

    targetGate = eventGroupA = eventGroupB = rankPosition = linkedOfficer = appearanceIndex = kNone8;
    setupLayer = -1;
    moveClass = 2;
    eventBytesA[0] = eventBytesA[1] = eventBytesB[0] = eventBytesB[1] = kNone8;
    handoverSlot = -1;
    presetBreaker = kNone16;
    presetParam = 0;
    followerCount = 0;
    // Empty follower and tag slots are marked with a sentinel because 0 is a valid index there.
    std::fill(std::begin(followers), std::end(followers), kFreeSlot);
    std::fill(std::begin(taggedBy), std::end(taggedBy), kNone16);
    stanceValue = -1;
    moodClass = 2;
    gradeByte = levelByte = levelRise = 0;
    unitStance = memberStance = 0;
    unitStanceDir[0] = unitStanceDir[1] = memberStanceDir[0] = memberStanceDir[1] = 0.0f;
    for (float* place : {fixedPlace, fixedTurn}) {
        place[0] = place[1] = place[2] = 0.0f;
        // The fourth component is 1, as for a point, while the other three start at zero.
        place[3] = 1.0f;
    }
    entryAction = unitTag = 0;
    unitKills = 0;
    appearance[0] = appearance[1] = 0;
    requestWord = 0;
    rallyTimer = specialTimer = standbyTimer = 0.0f;
    specialBlocked = moveFlag = eventOrder = standingEffect = 0;
    timedValue = 0;
    timedValueTimer = 0.0f;
    unitByteA = guardByte = speechByte = stageByte = eventByte = 0;
    std::fill(std::begin(behaviourBytes), std::end(behaviourBytes), std::uint8_t{0});
    eventWord = eventWordNext = scriptFlags = 0;
    std::fill(std::begin(waypointReached), std::end(waypointReached), 0u);
    waypointCount = 0;
    metByPlayer = toldPlayers = messageLatch = 0;
    present = HasStateBit5() != 0 ? 0 : 1;
    firstWarning = secondWarning = rallyShown = rallyGrade = 0;
    warningCooldown = rallyCooldown = marchTime = marchDelay = 0.0f;
    marchDirection = 8;
    // Tests the resolved kind, so a commander whose entry row gives kind 0 or 1 gets the entry's
    // special bytes as well. The others get kNone8 in all four places.
    const bool ownsSpecial = kind <= 1 || kind == Record::kCommanderKind;
    for (std::uint32_t i = 0; i < 4; ++i) {
        specialBytes[i] = ownsSpecial && entry != nullptr ? entry->bytes50[officer_detail::kEntrySpecialBytes + i]
                                                          : kNone8;
    }
    spawnWord0 = U16(r, Record::kSpawnWords);
    spawnWord1 = U16(r, Record::kSpawnWords + 2);
    gaugePoints = 0;
    gaugeLevel = 0;
}

// Settles which character fills the squads. An entry kind from 3 on leads troops of its own
// character, except kind 5, which has none. Below that, a team without a generic pick gets a
// replacement whatever the record named: team 2 takes team 1's pick if there is one, and otherwise
// it is 810. Where the team has a generic pick, it only fills in for a trooper that is still
// missing, so one named in the record stays.
void COfficer::ResolveTrooperId() {
    const EntryRow* entry = EntryRowAt(entryRow);
    const std::uint8_t entryKind = entry != nullptr ? entry->byte14 : 0;
    if (entryKind >= kSelfLedKind) {
        trooperId = entryKind == kNoTrooperKind ? kNoCharacter : characterId;
        return;
    }
    const std::uint16_t generic = Pick(kPickGeneric, team);
    if (generic == kNoCharacter) {
        const std::uint16_t borrowed = Pick(kPickGeneric, 1);
        trooperId = team == 2 && borrowed != kNoCharacter ? borrowed : kFallbackTrooper;
    } else if (trooperId == kNoCharacter) {
        trooperId = generic;
    }
}

// Replaces the look, name and class taken from the spawn record with those of the player's chosen
// character. The playerIndex is set first and stays set even if the progress record is missing or
// the player is out of range; the other fields then keep their values from InitFromSpawnData.
void COfficer::BindToPlayer(std::uint32_t player) {
    playerIndex = static_cast<std::uint8_t>(player);
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || player >= std::size(record->battle.players)) return;
    const CCharacterProgress& block = record->battle.players[player].character;
    const EntryRow* entry = EntryRowAt(block.entryRow);
    const std::uint32_t slot = block.costumeSlot;
    const VariantRow* variant =
        entry != nullptr && slot < EntryRow::kMaxVariants ? VariantRowAt(entry->variantIds[slot]) : nullptr;
    const CParamDatabase* database = GetParamDatabase();
    const CharacterRow* characterRow = database != nullptr && entry != nullptr &&
                                               entry->character < std::size(database->characterRows)
                                           ? &database->characterRows[entry->character]
                                           : nullptr;
    // Goes from the player's entry row to its character, and from there to that character's entry
    // row, which can differ from the one in the progress block. Class and later entry lookups use
    // this second row, while name, variant and lines come from the first.
    entryRow = characterRow != nullptr ? static_cast<std::uint8_t>(characterRow->entryRow) : 0;
    const EntryRow* own = EntryRowAt(entryRow);
    entryClass = own != nullptr ? static_cast<std::uint8_t>(own->key) : 0;
    nameIndex = entry != nullptr ? entry->nameTextId : 0;
    variantByte1 = variant != nullptr ? Byte255(variant->value2) : 0;
    variantByte2 = variant != nullptr ? Byte255(variant->value4) : 0;
    lineSet = entry != nullptr ? static_cast<std::uint8_t>(entry->value10) : 0;
    appearance[0] = variant != nullptr ? variant->byte6 : 0;
    appearance[1] = 0;
    characterWord = 3;
}

// Brings a player's officer over from an earlier battle. It does nothing if the mission holds no
// carried records, which its flags word tells.
void COfficer::CopyCarriedState() {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || playerIndex >= CBattleMission::kPlayers) return;
    if (mission->carriedPlayerRecords.flags == 0) return;
    // The carried fields of the image replace those of the officer's own block, which is then read back
    // field by field through the bounds-checked reader: nothing is copied over the object as raw bytes.
    const std::uint8_t* image = mission->carriedPlayerRecords.officers[playerIndex];
    std::uint8_t block[kBlockSize];
    // Writes the officer's present fields into the block first, so the ranges not taken from the
    // image read back with their own values.
    WriteBlock(block);
    const auto take = [&](std::size_t from, std::size_t to) { std::copy(image + from, image + to, block + from); };
    // Each range runs up to but not including its second offset, so homePos keeps the place from
    // the spawn record. The ranges rest on the order of the members in COfficer and on the image
    // having the layout of WriteBlock: moving a member in the class changes what is carried over.
    take(offsetof(COfficer, state), offsetof(COfficer, homePos));
    take(offsetof(COfficer, defeaterTeam), offsetof(COfficer, defeaterTeam) + 1);
    take(offsetof(COfficer, defeater), offsetof(COfficer, defeater) + 2);
    take(offsetof(COfficer, koCount), offsetof(COfficer, koCount) + 4);
    take(offsetof(COfficer, entryRow), offsetof(COfficer, marchDirection));
    zuno::CByteReader in(block, kBlockSize);
    ReadBlock(in);
}

// Advances the officer by dt seconds. The position is taken from the squads first, because a
// search for a retreat point starts from it.
void COfficer::Update(float dt) {
    if (aiHandle != nullptr) aiHandle->Timers(dt);
    SyncPositionFromSquads();
    if (CanRetreatAfterDefeat() != 0) BeginRetreatAfterDefeat();
    // Runs the one delayed retry of a failed search. FindRetreatPoint sets the timer to 5 when it
    // fails, the countdown brings it below 0 about five seconds later, and the search runs again.
    // The timer then goes to -5 whatever the result, overwriting the value that FindRetreatPoint
    // has just set. Without that a second failure would start another five seconds, and so on.
    if (HasState(kStateRetreating) != 0 && HasState(kStateAwaitingRetreatPoint) != 0 &&
        placeTimer > kPlaceTimerArmed) {
        placeTimer -= dt;
        if (placeTimer < 0.0f) {
            FindRetreatPoint();
            placeTimer = kPlaceTimerDone;
        }
    }
    UpdateGauge(dt);
    if ((gaugeFlags & kGaugeEffectsOn) != 0) {
        specialTimer += dt;
        // Called on each step while the effects are on, after specialTimer has moved, so it sees
        // the time including this step.
        EndSpecial(false);
    }
    if (HasState(kStateRallied) != 0) {
        rallyTimer += dt;
        float limit = 0.0f;
        // Without the tuning value the rally has no end here: the timer keeps running but the flag
        // stays.
        if (officer_detail::TuningValue(kTuningRallySeconds, &limit) && rallyTimer > limit) {
            state &= ~kStateRallied;
            rallyTimer = 0.0f;
        }
    }
    if (timedValueTimer > 0.0f) {
        timedValueTimer -= dt;
        // The value is cleared once, in the step where the timer reaches or passes zero; after
        // that the outer test fails.
        if (timedValueTimer <= 0.0f) timedValue = 0;
    }
    // The order flag may not outlast the stance it belongs to.
    if (unitStance == 0) state &= ~kStateStanceOrder;
}

// Starts the retreat of an officer that is not a player's; for a player's officer it does nothing
// but still returns 1. Squads are told to withdraw and lose their links. With searchNow the goal
// is looked up at once, otherwise the officer waits with an idle timer, which keeps Update from
// searching by itself.
int COfficer::BeginRetreat(bool searchNow, bool keepMembers) {
    if (IsPlayerOfficer() != 0) return 1;
    state |= kStateRetreating;
    LeaveSpecialState(*this);
    ForEachSquad(*this, [keepMembers](CSquad& squad) {
        squad.flags |= CSquad::kWithdrawRequested;
        squad.ReleaseLinks();
        ForEachMember(squad, [&squad, keepMembers](CUnitController& member) {
            if (!HasLiveBody(member)) return;
            // Members of classes above 3 stay on the field with 1 health, while those of lower
            // classes are told to leave unless keepMembers is set.
            if (member.unitClass > kLastBasicClass) {
                const std::int32_t old = member.health;
                // The trail keeps the old health so the loss can be seen. The inner max makes the
                // upper bound at least 1, since std::clamp requires bounds in order and maxHealth
                // could be 0.
                member.healthTrail = std::clamp(old, 1, std::max(1, member.maxHealth));
                member.health = 1;
                if (squad.TracksMembers() == 0) {
                    // The squad's own totals must follow the member's health. A member going from
                    // 80 to 1 changes the pool by 1 - 80 = -79. A squad that tracks its members
                    // books the change as leader strength instead.
                    squad.poolStrength += 1 - old;
                } else {
                    squad.leaderPrevious = squad.leaderStrength;
                    squad.leaderStrength = 1;
                }
                member.state |= kControllerHealthChanged | kControllerRefresh;
            } else if (!keepMembers) {
                member.state |= kControllerLeave | kControllerRefresh;
            }
        });
    });
    // If no squad is spawned there is nobody to walk off, so the officer is withdrawn at once and
    // no goal is needed.
    if (CompleteRetreatIfUnspawned() != 0) return 1;
    if (searchNow) {
        FindRetreatPoint();
    } else {
        state |= kStateAwaitingRetreatPoint;
        placeTimer = kPlaceTimerIdle;
    }
    return 1;
}

// The form Update starts once CanRetreatAfterDefeat agrees. Unlike BeginRetreat it takes no
// health: each member with a live body is told to leave, whatever its class. The extra state bit
// lets CancelRetreat tell the two apart.
int COfficer::BeginRetreatAfterDefeat() {
    if (IsPlayerOfficer() != 0) return 1;
    state |= kStateRetreating | kStateRetreatAfterDefeat;
    LeaveSpecialState(*this);
    ForEachSquad(*this, [](CSquad& squad) {
        squad.flags |= CSquad::kWithdrawRequested;
        squad.ReleaseLinks();
        ForEachMember(squad, [](CUnitController& member) {
            if (HasLiveBody(member)) member.state |= kControllerLeave | kControllerRefresh;
        });
    });
    if (CompleteRetreatIfUnspawned() != 0) return 1;
    state |= kStateAwaitingRetreatPoint;
    placeTimer = kPlaceTimerIdle;
    return 1;
}

namespace {

// The officer has squads and none of them stands as spawned members.
bool HasOnlyUnspawnedSquads(const COfficer& officer) {
    // An officer without squads would pass the loop below untested, so it is ruled out first.
    if (officer.GetSquadCount() == 0) return false;
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        const CSquad* squad = officer.GetSquad(i);
        if (squad != nullptr && squad->TracksMembers() != 0) return false;
    }
    return true;
}

}  // namespace

int COfficer::CompleteRetreatIfUnspawned() {
    if (!HasOnlyUnspawnedSquads(*this)) return 0;
    Withdraw();
    // Withdraw leaves the squads marked as at the gate, and that stays. Only the two flags of the
    // walk itself are dropped, as it is already over.
    ForEachSquad(*this, [](CSquad& squad) { squad.flags &= ~(CSquad::kWithdrawRequested | CSquad::kWithdrawn); });
    return 1;
}

bool COfficer::IsWithdrawReady() const {
    return HasOnlyUnspawnedSquads(*this) && HasStateBit5() != 0;
}

// Collects the areas reachable from the officer's cell and position, on the layer its entry row
// asks for, and then picks one of them; the pick relies on the collection made just before. On
// success the officer gets a move order there and its squads let go of their targets. A missing
// roster is treated like a failed search: the officer keeps waiting and the retry timer starts.
void COfficer::FindRetreatPoint() {
    CBattleRoster* roster = GetBattleRoster();
    zuno::S_VECTOR4 point = {};
    std::uint32_t area = 0;
    if (roster != nullptr) {
        const EntryRow* entry = EntryRowAt(entryRow);
        const std::int32_t layer = entry != nullptr && entry->bytes50[officer_detail::kEntryRouteFlag] != 0 ? 1 : 0;
        roster->CollectReachableAreas(routeCell[0], routeCell[1], {pos[0], 0.0f, pos[1], 1.0f}, layer);
    }
    if (roster != nullptr && roster->PickReachableArea(&point, &area) != 0) {
        retreatArea = area;
        const float target[2] = {point.x, point.z};
        SetMoveTarget(target);
        state |= kStateMoveOrder;
        DetachSquads();
        state &= ~kStateAwaitingRetreatPoint;
        placeTimer = kPlaceTimerIdle;
        return;
    }
    state |= kStateAwaitingRetreatPoint;
    placeTimer = kPlaceTimerRetry;
}

// Reports 0 while at least one squad still has spawned members, so the retreat begins only after
// the last of them is gone. An officer without squads passes this test.
int COfficer::CanRetreatAfterDefeat() const {
    if (HasStateBit4() == 0 || HasState(kStateReserve) != 0) return 0;
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        const CSquad* squad = GetSquad(i);
        if (squad != nullptr && squad->TracksMembers() != 0) return 0;
    }
    return 1;
}

int COfficer::CancelRetreat() {
    state &= ~kStateRetreating;
    ForEachSquad(*this, [](CSquad& squad) {
        squad.flags &= ~(CSquad::kWithdrawRequested | CSquad::kWithdrawn);
        // A squad in reserve belongs at the gate with or without a retreat, so it keeps the flag.
        if ((squad.flags & CSquad::kReserve) == 0) squad.flags &= ~CSquad::kAtGate;
    });
    // An ordinary retreat also resets its move target, as InitFromSpawnData does. After a defeat
    // only the extra state bit goes and the target is left alone.
    if (HasState(kStateRetreatAfterDefeat) != 0) {
        state &= ~kStateRetreatAfterDefeat;
    } else {
        moveTarget[0] = 0.0f;
    }
    return 0;
}

// Takes the officer off the field and ends a retreat in progress. Players' officers are left as
// they are. Appear is the counterpart that clears the withdrawn state again.
int COfficer::Withdraw() {
    if (IsPlayerOfficer() != 0) return 1;
    state &= ~(kStateRetreating | kStateRetreatAfterDefeat | kStateAwaitingRetreatPoint);
    state |= kStateWithdrawn;
    LeaveSpecialState(*this);
    CBattleRoster* roster = GetBattleRoster();
    ForEachSquad(*this, [roster](CSquad& squad) {
        squad.flags |= CSquad::kAtGate;
        // A squad may hold no gate, which a negative index shows, so the sign is tested before the
        // index is compared with the table's count and cast to unsigned. Taking the squad off the
        // gate's list keeps the gate from holding on to a squad that has left.
        if (squad.HasStateBit13() != 0 && squad.gateIndex >= 0 && roster != nullptr &&
            static_cast<std::int32_t>(squad.gateIndex) < roster->gateTable.count) {
            if (CAreaGate* gate = roster->GetGate(static_cast<std::uint32_t>(squad.gateIndex)))
                gate->RemoveSquad(&squad);
        }
        squad.ReleaseLinks();
    });
    return 1;
}

// Brings the officer onto the field. It first undoes a retreat, then lets its squads out of the
// gate, carries out the orders that Relocate and ReplanSquads had put off, and finally takes the
// position from the squads. The map alert is left out for noAlert, for kinds above 2, and for
// garrisons and player escorts.
int COfficer::Appear(bool noAlert) {
    CancelRetreat();
    defeater = kNone16;
    state |= kStateHasAppeared;
    state &= ~(kStateWithdrawn | kStateAwaitingRetreatPoint);
    ForEachSquad(*this, [](CSquad& squad) {
        if ((squad.flags & CSquad::kReserve) != 0) return;
        squad.flags &= ~CSquad::kAtGate;
        // A held destination comes before a held re-plan. The re-plan flag is handed to
        // SetDestination as an argument, so Replan is not called separately in that case.
        if ((squad.flags & CSquad::kDestinationPending) != 0) {
            squad.flags &= ~CSquad::kDestinationPending;
            squad.SetDestination(nullptr, (squad.flags & CSquad::kDestinationStrict) != 0,
                                 (squad.flags & CSquad::kReplanPending) != 0, false);
        } else if ((squad.flags & CSquad::kReplanPending) != 0) {
            squad.flags &= ~CSquad::kReplanPending;
            squad.Replan();
        }
    });
    SyncPositionFromSquads();
    if (!noAlert && kind <= 2 && HasState(kStateGarrison | kStatePlayerEscort) == 0 && HasExtFlagBit9() == 0)
        AlertOnMap(kAlertAppear, *this);
    const CBattleMission* mission = GetBattleMission();
    if (GameModeByte() == kMusicGameMode && mission != nullptr && mission->state == CBattleMission::kStateRunning &&
        (mission->word0 & kMissionNoMusicFlag) == 0 && IsLeader() != 0) {
        const EntryRow* entry = EntryRowAt(entryRow);
        if (entry != nullptr) CSoundSystem::GetBgmPlayer().Play(entry->bytes50[officer_detail::kEntryMusicTrack], 0);
    }
    return 1;
}

// Records who defeated the officer, counts it for the mission and announces it. Without an officer
// as victor, byTeam names the team that gets the credit; with one, byTeam is ignored.
int COfficer::Defeat(COfficer* by, std::uint8_t byTeam) {
    defeater = by != nullptr ? static_cast<std::uint16_t>(by->ownIndex) : kNone16;
    defeaterTeam = by != nullptr ? by->team : byTeam;
    state |= kStateDefeated;
    LeaveSpecialState(*this);
    CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && HasState(kStateGarrison | kStateRandomGate | kStatePlayerEscort) == 0 &&
        kind < kCountedKinds && team < kNoTeam) {
        // The table has three teams for each kind, so kind 2 of team 1 is at 2 * 3 + 1 = 7. The
        // tests above keep the index between 0 and 17.
        std::uint16_t& count = mission->defeatCounts[kind * 3 + team];
        if (count < kCounterLimit) ++count;
    }
    if (kind <= 1 && HasExtFlagBit(kExtNoDefeatMessage) == 0) {
        // 0xFFFF tells the receiver that no area is named. An area is only reported for officers
        // tied to one, and its number and owner come from the area where the officer stands now,
        // not from homeArea.
        std::uint32_t areaId = 0xFFFF;
        std::uint32_t areaOwner = 0xFFFF;
        const bool tellsArea = HasState(kStateGarrison | kStateAreaLinked) != 0 || HasExtFlagBit(kExtFixedArea) != 0;
        const CBattleRoster* roster = GetBattleRoster();
        if (tellsArea && homeArea != CBattleRoster::kNoArea && roster != nullptr) {
            if (const CBattleArea* area = roster->GetArea(GetCurrentArea())) {
                areaId = area->id;
                areaOwner = static_cast<std::uint32_t>(area->owner);
            }
        }
        // The message has no field names, so the order of these values is its format and must
        // match what the receiver reads.
        officer_detail::PostMessageValues(
            kMessageDefeat, {by != nullptr ? by->ownIndex : kNone16, by != nullptr ? by->team : 0xFFFFu, ownIndex,
                             team, static_cast<std::uint32_t>(areaCell[0]), static_cast<std::uint32_t>(areaCell[1]), 0, areaId,
                             areaOwner});
    }
    if (kind <= 2 && HasState(kStateGarrison) == 0 && HasExtFlagBit9() == 0) AlertOnMap(kAlertDefeat, *this);
    contacts.count = 0;
    return 1;
}

int COfficer::Revive(std::int32_t strengthMode) {
    state &= ~(kStateAllSquadsOut | kStateDefeated | kStateAwaitingRetreatPoint);
    defeater = kNone16;
    // Reserve squads are passed over and stay as they were. The links go before the strength is
    // reset, so a revived squad does not start with old ones.
    ForEachSquad(*this, [strengthMode](CSquad& squad) {
        if ((squad.flags & CSquad::kReserve) != 0) return;
        squad.ReleaseLinks();
        squad.ResetStrength(strengthMode != 0);
    });
    SyncPositionFromSquads();
    return 1;
}

void COfficer::CheckAllSquadsOut() {
    // One squad that is not out ends the check without any change. An officer without squads
    // counts as having all of them out. The pending defeat mark is cleared because this state
    // takes its place.
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        const CSquad* squad = GetSquad(i);
        if (squad != nullptr && squad->HasStateBit4() == 0) return;
    }
    state |= kStateAllSquadsOut;
    state &= ~kStateDefeatPending;
}

// Refills the squads in one of two ways. A squad that is out and not in reserve is reset as a
// whole. Others get a full leader, unless the leader is lost, and a pool that matches the members
// still left; if their members are spawned, the live ones get full health too.
int COfficer::RestoreSquads() {
    ForEachSquad(*this, [](CSquad& squad) {
        if (squad.HasStateBit4() != 0 && (squad.flags & CSquad::kReserve) == 0) {
            squad.ResetStrength(false);
            return;
        }
        if ((squad.flags & CSquad::kLeaderLost) == 0) {
            squad.leaderPrevious = squad.leaderStrength;
            squad.leaderStrength = squad.leaderMax;
        }
        // Stands in for a memberCount of 0, which would otherwise divide by zero in the next step.
        const std::int32_t members = squad.memberCount != 0 ? squad.memberCount : CSquad::kMaxMembers;
        // Divides before it multiplies, so the remainder is lost: with a poolMax of 1000, 7
        // members and all 7 left, the pool is 142 * 7 = 994.
        squad.poolStrength = squad.poolMax / members * squad.membersLeft;
        if (squad.TracksMembers() == 0) return;
        ForEachMember(squad, [](CUnitController& member) {
            if (!HasLiveBody(member)) return;
            // Must be taken before health is raised, since the trail keeps the value from before
            // the refill.
            member.healthTrail = std::clamp(member.health, 1, std::max(1, member.maxHealth));
            member.health = member.maxHealth;
            // The unit keeps its own copy of the health, which has to be raised along with the
            // controller's.
            if (member.unit != nullptr) member.unit->status.health = member.unit->status.maxHealth;
        });
    });
    return 1;
}

// Lifts unspawned squads marked as rallied to at least half strength. With a leaderMax of 300 and
// a poolMax of 1000, a squad at 90 and 320 goes to 150 and gains 180 in its pool. Values already
// above half are not lowered, except that a squad that was out gets its leader at exactly half. A
// squad with spawned members keeps its mark for a later call.
void COfficer::ApplyRally() {
    ForEachSquad(*this, [](CSquad& squad) {
        if (squad.TracksMembers() != 0 || (squad.flags2 & CSquad::kRallied) == 0) return;
        // Halving a leaderMax of 1 gives 0, so the lower bound of 1 keeps the leader alive.
        const std::int32_t halfLeader = std::max(1, squad.leaderMax / 2);
        const std::int32_t halfPool = squad.poolMax / 2;
        if (squad.HasStateBit4() != 0) {
            squad.ResetStrength(false);
            squad.leaderPrevious = squad.leaderStrength;
            squad.leaderStrength = halfLeader;
            if (squad.poolStrength < halfPool) squad.AddPoolStrength(halfPool - squad.poolStrength);
        } else {
            if (squad.leaderStrength < halfLeader) {
                squad.leaderPrevious = squad.leaderStrength;
                squad.leaderStrength = halfLeader;
            }
            if (squad.poolStrength < halfPool) squad.AddPoolStrength(halfPool - squad.poolStrength);
        }
        // Worked out after the strength changes, so it uses the member count they leave. Five
        // members left and a living leader make 6, and without the leader 5.
        squad.maxLive = static_cast<std::uint8_t>(squad.membersLeft + ((squad.flags & CSquad::kLeaderLost) != 0 ? 0 : 1));
        squad.flags2 &= ~CSquad::kRallied;
    });
}

// Moves the officer's home and its squads to a new point, ending a retreat first. Squads that can
// move freely get the destination at once. If a squad has spawned members, or the officer is
// withdrawn or has all squads out, the order is kept in the squad's pending flags, which Appear
// works off. A null point changes nothing.
int COfficer::Relocate(float facing, const float* point, bool strict, bool replan, bool seekGate, bool flagOnly,
                       std::uint8_t flag) {
    if (point == nullptr) return 1;
    if (IsRetreating() != 0) CancelRetreat();
    homePos[0] = point[0];
    homePos[1] = point[1];
    SetPosition(point[0], point[1]);
    pendingPos[0] = point[0];
    pendingPos[1] = point[1];
    moveFlag = flag;
    pendingFacing = facing;
    pendingQuiet = 0;
    const bool hold = HasState(kStateWithdrawn | kStateAllSquadsOut) != 0;
    ForEachSquad(*this, [&](CSquad& squad) {
        MarkSquadOrder(squad, seekGate, flagOnly);
        if (squad.TracksMembers() != 0 || hold) {
            squad.flags |= CSquad::kDestinationPending;
            if (strict) squad.flags |= CSquad::kDestinationStrict;
            if (replan) squad.flags |= CSquad::kReplanPending;
        } else {
            squad.SetDestination(point, strict, replan, false);
        }
        squad.facing = facing;
    });
    return 1;
}

// Gives the squads a new plan without a new place. With flagOnly it stops at the marks of
// MarkSquadOrder; otherwise a free squad re-plans at once and the rest hold the request until
// Appear. In each case the officer stops waiting for a retreat point.
void COfficer::ReplanSquads(bool seekGate, bool flagOnly) {
    const bool hold = HasState(kStateWithdrawn | kStateAllSquadsOut) != 0;
    ForEachSquad(*this, [&](CSquad& squad) {
        MarkSquadOrder(squad, seekGate, flagOnly);
        if (flagOnly) return;
        if (squad.TracksMembers() == 0 && !hold) {
            squad.Replan();
        } else {
            squad.flags |= CSquad::kReplanPending;
        }
    });
    state &= ~kStateAwaitingRetreatPoint;
}

void COfficer::SetMoveTarget(const float* point) {
    if (point == nullptr) return;
    moveTarget[0] = point[0];
    moveTarget[1] = point[1];
    // While waypoints are left, the two move flags still belong to that route and must stay.
    if (waypointCount == 0) state &= ~(kStateMoveA | kStateMoveB);
    const zuno::S_VECTOR4 target = {point[0], 0.0f, point[1], 1.0f};
    ForEachSquad(*this, [&target](CSquad& squad) {
        squad.flags |= CSquad::kFollowChanged;
        // Each squad looks for a standing cell of its own for the same target, and the result goes
        // into its secondaryPoint as x and z.
        zuno::S_VECTOR4 free = {};
        FindStandingCell(false, &squad, target, &free, false);
        squad.secondaryPoint[0] = free.x;
        squad.secondaryPoint[1] = free.z;
    });
}

void COfficer::DetachSquads() {
    ForEachSquad(*this, [](CSquad& squad) {
        // The followed squad has to be told before followedSquad is overwritten, since afterwards
        // there is no way left to reach it.
        if (squad.HasFollowedSquad() != 0) {
            if (CSquad* followed = squad.GetFollowedSquad()) followed->RemoveFollower(&squad);
        }
        squad.followedSquad = CSquad::kNone;
        squad.orderKind = 0;
        ForEachMember(squad, [](CUnitController& member) {
            // The target's driver keeps a list of those who are after it, so the member is taken
            // off it while its target pointer is still set.
            if (member.target != nullptr && member.target->driver != nullptr) member.target->driver->Remove(&member);
            if (member.activeBrain != nullptr) member.activeBrain->ClearAttackRole();
            member.target = nullptr;
            member.targetIndex = member.secondIndex = kNoIndex;
            if (member.unit != nullptr) {
                member.unit->lockTarget = nullptr;
                // The flag goes with lockTarget, so both are cleared together.
                member.unit->stateFlags.words[0] &= ~kUnitTargetLinked;
            }
        });
    });
}

// Sets where a player's officer is to stand. The point and facing are stored as pending, and
// without applyNow they wait for ApplyPlayerPlacement. With applyNow the officer's own squad is
// sent there directly, and pendingFacing goes back to -1 so the placement is not done twice. Three
// quarter turns give a facing of about 4.712.
int COfficer::PlacePlayerOfficer(const float* point, std::int32_t quarterTurns, bool applyNow, bool quiet) {
    if (IsPlayerOfficer() == 0 || point == nullptr) return 1;
    pendingPos[0] = point[0];
    pendingPos[1] = point[1];
    pendingQuiet = quiet ? 1 : 0;
    moveFlag = 0;
    pendingFacing = static_cast<float>(quarterTurns) * kHalfTurn;
    if (!applyNow) return 1;
    homePos[0] = point[0];
    homePos[1] = point[1];
    SetPosition(point[0], point[1]);
    if (ownSquad != nullptr) {
        ownSquad->SetDestination(point, true, false, false);
        ownSquad->facing = pendingFacing;
        pendingFacing = -1.0f;
    }
    return 1;
}

// The short form for a deferred placement: the facing is fixed at one quarter turn, and the
// cameras will be reset because it is not quiet.
int COfficer::SetPlayerPlacement(const float* point) {
    if (IsPlayerOfficer() == 0 || point == nullptr) return 1;
    pendingPos[0] = point[0];
    pendingPos[1] = point[1];
    pendingQuiet = 0;
    pendingFacing = kHalfTurn;
    moveFlag = 0;
    return 1;
}

void COfficer::ApplyPlayerPlacement() {
    // A negative facing means that nothing is pending, so a stored placement needs a facing of 0
    // or more to be carried out.
    if (pendingFacing < 0.0f) return;
    homePos[0] = pendingPos[0];
    homePos[1] = pendingPos[1];
    SetPosition(homePos[0], homePos[1]);
    if (ownSquad != nullptr) {
        ownSquad->SetDestination(homePos, true, false, false);
        ownSquad->facing = pendingFacing;
        for (std::uint32_t slot = 0; slot <= LastMemberSlot(*ownSquad); ++slot) {
            CUnitController* member = ownSquad->members[slot];
            // A remote member is placed by the machine that runs it, so this one leaves it alone.
            if (member == nullptr || (member->state & kControllerRemote) != 0) continue;
            zuno::S_VECTOR4 spot = {};
            zuno::S_VECTOR4 facing = {};
            member->ChooseSpawnPoint(slot, &spot, &facing, 1);
            if (CUnit* unit = member->unit) {
                unit->SetPlacement(spot, facing);
                // Without this the jump would look like a movement from the old place to the new
                // one within a single step.
                unit->prevPosition = unit->position;
                unit->ReleaseAttacks();
                unit->status.statusFlags.words[0] |= kUnitPlaced;
            }
        }
    }
    // Cleared before the camera part, so the early returns below cannot leave the placement
    // pending.
    pendingFacing = -1.0f;
    CUnit* leaderUnit = GetUnit();
    if (pendingQuiet != 0 || leaderUnit == nullptr) return;
    // Keyed by the player the officer is bound to: the players' officers need not hold table slots 0 and 1.
    if (playerIndex >= kNoPlayer || GetLocalPlayerSlot(playerIndex) == kNoPlayer) return;
    const CBattleManager* manager = GetBattleManager();
    CCameraDirector* director = manager != nullptr ? manager->cameraDirector : nullptr;
    CPlayerCameraSet* set = director != nullptr ? director->GetPlayerCameraSet(playerIndex) : nullptr;
    if (set == nullptr) return;
    // The cameras are built anew around the leader's unit first, then switched to the default
    // view, and only then are older requests dropped, so none of them pulls the camera back to the
    // old place.
    director->ResetPlayerCameras(playerIndex, leaderUnit, set->aspect, nullptr);
    director->ReturnToDefaultCamera(playerIndex, 1, nullptr, 1);
    director->ClearCameraRequests(playerIndex);
}

// Moves the officer, and those linked behind it, to another team. Each one loses its running
// special, its gauge is set back and its units are marked for a refresh. A team out of range is
// ignored.
void COfficer::SetTeam(std::uint8_t newTeam) {
    if (newTeam >= kTeams) return;
    CBattleRoster* roster = GetBattleRoster();
    CBattleMission* mission = GetBattleMission();
    // A chain of linked officers changes side together; a chain that comes back to an officer already
    // moved ends there.
    std::uint32_t visited[kChainLimit];
    std::uint32_t visitedCount = 0;
    COfficer* officer = this;
    while (officer != nullptr) {
        // A chain 5, 9, 5 ends here at the second 5. Without this check a closed chain would loop
        // forever, and the limit below keeps the writes inside the array.
        if (std::find(visited, visited + visitedCount, officer->ownIndex) != visited + visitedCount) break;
        if (visitedCount == kChainLimit) break;
        visited[visitedCount++] = officer->ownIndex;
        // Looks up the mission's special under the old team, so it has to run before officer->team
        // changes; afterwards the entry would stay with a team the officer has left.
        if (mission != nullptr && officer->team < CBattleMission::kTeams &&
            mission->specialOfficer[officer->team] == officer->ownIndex) {
            mission->specialActive[officer->team] = 0;
            mission->specialOfficer[officer->team] = kNone16;
            mission->specialKind[officer->team] = kNone8;
        }
        // The points and the mood class are derived from the level, so the level is set first.
        officer->gaugeLevel = 2;
        officer->SetLevelPoints();
        officer->gaugeFlags &= ~(kGaugeResetMask);
        officer->UpdateMoodClass();
        if (officer->IsLeader() == 0) officer->gaugeFlags &= ~kGaugeTargetTag;
        officer->EndSpecialEffects(true);
        officer->team = newTeam;
        ForEachSquad(*officer, [newTeam](CSquad& squad) {
            squad.team = newTeam;
            ForEachMember(squad, [](CUnitController& member) { member.state |= kControllerRefresh; });
        });
        // Goes on only from an officer marked as part of a chain whose link names an entry inside
        // the officer table.
        if (officer->HasState(kStateChainHead) == 0 || roster == nullptr || officer->linkedOfficer == kNone8 ||
            officer->linkedOfficer >= static_cast<std::uint32_t>(roster->officerTable.count))
            break;
        officer = OfficerAt(officer->linkedOfficer);
    }
}

// Turns the officer into a generic character of the new team, with troopers of the same kind.
// Linked officers change team through SetTeam but keep their own characters.
void COfficer::ConvertToTeam(std::uint8_t newTeam) {
    if (newTeam >= kTeams) return;
    characterId = trooperId = Pick(kPickGeneric, newTeam);
    characterWord = trooperWord = CharacterWordOf(characterId);
    SetTeam(newTeam);
    ClearLeader();
    state &= ~kStateWithdrawn;
}

// A new behaviour makes the old leader, area hold and move orders invalid, so they go first, and
// the members' brains then take over their ranges again.
void COfficer::SetBehaviour(std::uint8_t newBehaviour) {
    behaviour = newBehaviour;
    ClearLeader();
    state &= ~(kStateHoldsArea | kStateMoveOrder | kStateMoveA | kStateMoveB);
    ResetSquadBrains();
}

void COfficer::ResetSquadBrains() {
    ForEachSquad(*this, [](CSquad& squad) {
        if (squad.IsActive() == 0) return;
        const std::uint32_t live = squad.membersLeft + ((squad.flags & CSquad::kLeaderLost) != 0 ? 0u : 1u);
        // Takes the smallest of three limits: the number still alive, the slots the squad uses,
        // and the array size. Three members and a leader give 4 slots, and 3 once the leader is
        // lost. This relies on the living standing in the lowest slots.
        const std::uint32_t slots = std::min<std::uint32_t>({live, squad.memberCount + 1u, CSquad::kSlots});
        for (std::uint32_t slot = 0; slot < slots; ++slot) {
            CUnitController* member = squad.members[slot];
            if (member != nullptr && member->activeBrain != nullptr) member->activeBrain->ApplyRanges();
        }
    });
}

void COfficer::ApplyNameToLeader() {
    // Slot 0 is the leader's place; an officer without a squad of its own or with that slot empty
    // is passed over.
    CUnitController* leaderController = ownSquad != nullptr ? ownSquad->members[0] : nullptr;
    if (leaderController != nullptr) leaderController->nameIndex = static_cast<std::int16_t>(GetNameIndex());
}

void COfficer::FlagUnitsForRefresh(bool allSquads) {
    // The officer's own leader is marked in either case; allSquads extends the mark to the members
    // of every squad.
    if (ownSquad != nullptr && ownSquad->members[0] != nullptr) ownSquad->members[0]->state |= kControllerRefresh;
    if (!allSquads) return;
    ForEachSquad(*this, [](CSquad& squad) {
        ForEachMember(squad, [](CUnitController& member) { member.state |= kControllerRefresh; });
    });
}
