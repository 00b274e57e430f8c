/*
 * Ties one unit on the field to its squad, its officer, a brain that decides for it and a driver
 * that tracks its attackers. Attach creates the driver, Spawn binds the rest, and Detach undoes
 * that but keeps the driver. In play, FrameSync takes health, level, position and defeat from the
 * unit, while the push methods write flags and the brain's commands back. Defeats found by
 * FrameSync or ordered through ApplyHealth meet in OnDefeated, which settles squad strength, the
 * killer's credit and the area. Online, the remote flag and the host check decide which machine
 * reports or acts.
 */
#include "game/roster/unit_controller.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_driver.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "online/battle_world_messages.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

// Unit status word 0: locked on to a target.
constexpr std::uint32_t kUnitStatusLockedOn = 0x2000000;
// Unit action word 0: the player switched to a linked body; just hit; a drop is rolled; the unit leaves
// play (either bit).
constexpr std::uint32_t kUnitActionLinkedBody = 0x80;
constexpr std::uint32_t kUnitActionHit = 0x40;
// Online this bit gates the hit bit: only while it is set does FrameSync count eventCountdown down
// and treat the frame as a hit to report.
constexpr std::uint32_t kUnitActionOnlineHit = 0x400000;
// On a killer: its linked body scored the defeat.
constexpr std::uint32_t kUnitActionUsesLinkedBody = 0x40;
constexpr std::uint32_t kUnitActionDrop = 0x20000000;
constexpr std::uint32_t kUnitActionLeave = 0x40000000 | 0x20000;
// The gauge B of a unit is read with this much added before truncation.
constexpr float kGaugeRounding = 0.0011920929f;
// Below this both parts of a remote facing count as zero.
constexpr float kFacingEpsilon = 1.1920929e-05f;
// OnHitBy retargets only while the unit's action is one of 5..8.
constexpr std::uint16_t kRetargetActionFirst = 5;
constexpr std::uint16_t kRetargetActionLast = 8;
// The HUD's unit icon of a named officer's defeat.
constexpr std::int32_t kUnitIconDefeat = 5;
// The team an area is told of a unit's defeat with.
constexpr std::int32_t kNoTeamCause = 3;
// Unit status word 0: the unit is bound to its area; state word 0: marked for the special marker.
constexpr std::uint32_t kUnitStatusAreaBound = 0x20000000;
constexpr std::uint32_t kUnitStateMarked = 0x100;
// Unit state word 1: the drop was decided; drop flags: the unit carries a drop mark.
constexpr std::uint32_t kState1DropDecided = 0x8000;
constexpr std::uint32_t kDropMark = 0x80;
// Officer second-word bit 0x2: the officer's special marker shows.
constexpr std::uint64_t kOfficerSecondWord2 = 1ull << 33;
// A point within 500 units is within the leash.
constexpr float kLeashSquared = 250000.0f;
// The defeat cause that Defeat passes on.
constexpr std::int32_t kCauseDefeat = 3;
// The 500-unit cell a squad stands in.
constexpr float kCellSize = 500.0f;
// Unit status word 0: mirrors of the controller's flags 0x10000000 and 0x1000000; the one-shot bit the
// controller takes into its flag 0x400000.
constexpr std::uint32_t kUnitStatusMirror10000000 = 0x10000000;
constexpr std::uint32_t kUnitStatusMirror10000 = 0x10000;
constexpr std::uint32_t kUnitStatusOneShot = 0x800000;
// The one-shot bit a named officer's frame clears.
constexpr std::uint32_t kUnitStatusOfficerOneShot = 0x400000;
// Unit status word 1: weakened by its squad's area changing hands; the late mirror of flag 0x10000000.
constexpr std::uint32_t kUnitStatusHighWeakened = 0x800000;
constexpr std::uint32_t kUnitStatusHighLate = 0x40000;
// Unit action word 0: the unit reports its officer's action done.
constexpr std::uint32_t kUnitActionFinished = 0x40000;
// The battle parameter table's mood-class values: attack from 68, defence from 74.
constexpr std::int32_t kMoodAttackValue = 68;
constexpr std::int32_t kMoodDefenceValue = 74;
// The classes run from 0 to 5, so attack uses the values 68..73 and defence 74..79; a seventh
// class would make the two ranges overlap.
constexpr std::uint32_t kMoodClasses = 6;
// A named officer's mood class 4 shows its unit one grade higher, 5 at the top grade.
constexpr std::uint8_t kMoodRaisesGrade = 4;
constexpr std::uint8_t kMoodTopGrade = 5;
constexpr std::int32_t kTopGrade = 9;

// Unit action word 0: the officer's gauge level rose through the unit's growth points.
constexpr std::uint32_t kUnitActionGaugeRose = 0x200000;
// The kind of officer value that carries a player's growth points to the machine that commits the battle.
constexpr std::int32_t kOfficerValueGaugePoints = 1;
// A named officer's unit ends its stance order: unit action bit 0x800 while unit state bit 0x200000 is set,
// for an officer with extended bit 54.
constexpr std::uint32_t kUnitActionStanceDone = 0x800;
constexpr std::uint32_t kUnitStateStanceOrder = 0x200000;
// This is a bit number, not a mask like the other kExt constants; it has to be shifted before it
// is applied to extA or extB.
constexpr std::uint32_t kExtStanceOrder = 54;
// The officer's area-bound state bits: area-bound, garrison, bound by behaviour, holds its area.
constexpr std::uint64_t kOfficerAreaBound = COfficer::kStateAreaBound | COfficer::kStateGarrison |
                                            COfficer::kStateBehaviourBound | COfficer::kStateHoldsArea;
// Action codes for the peer: the special action, a guarding motion, the stance-8 motions 252..260.
constexpr std::uint16_t kSpecialAction = 13;
constexpr std::int32_t kNetCodeSpecial = 0x85;
constexpr std::int32_t kNetCodeGuard = 0x84;
constexpr std::int32_t kNetCodeStanceMotion = 0x86;
constexpr std::uint32_t kAttrGuardMotion = 0x1000 | 0x2000;
constexpr std::int16_t kStanceMotionStance = 8;
constexpr std::uint16_t kStanceMotionFirst = 252;
constexpr std::uint16_t kStanceMotionLast = 260;

// The officer's extended flags: a flag counts when either of the two sets holds it.
constexpr std::uint64_t kExtMark = 0x2;
constexpr std::uint64_t kExtOneShot = 0x100;
constexpr std::uint64_t kExtGuardHold = 0x1000;
constexpr std::uint64_t kExtGuardMirror = 0x8000;
constexpr std::uint64_t kExtActionHigh = 0x80000ull << 32;
// The squad's officer does not report hits with its damage.
constexpr std::uint64_t kExtNoHitReport = 0x800000;
// Online damage messages carry the member slot from here; after a hit the next one waits 61..80 frames.
constexpr std::int32_t kOnlineSlotBase = 127;
constexpr std::int32_t kEventCountdownSpread = 20;
// Because either set is enough, clearing a flag means clearing it in both extA and extB.
bool HasExtFlag(const COfficer& officer, std::uint64_t flag) {
    return ((officer.extA | officer.extB) & flag) != 0;
}
// Officer state bits: the leader; the pair that holds the unit in place.
constexpr std::uint64_t kOfficerLeader = 0x4;
// Both bits are needed: the test compares the masked state with the whole pair.
constexpr std::uint64_t kOfficerHeld = 0x20000000 | 0x2;
// Officer second-word bit 0x1: its unit has retreated.
constexpr std::uint64_t kOfficerRetreatMirror = 1ull << 32;

// Unit status bits the officer's flags drive.
constexpr std::uint32_t kUnitStatusOfficerMark = 0x200;
// This is the same bit as kUnitStatusMirror10000. PushOfficerFlagsToUnit may clear it, and
// RefreshUnitFromOfficer sets it again afterwards for a controller that carries the matching state
// flag.
constexpr std::uint32_t kUnitStatusGuardHold = 0x10000;
constexpr std::uint32_t kUnitStatusHeld = 0x2;
constexpr std::uint32_t kUnitStatusHighHeld = 0x1000000;
constexpr std::uint32_t kUnitStatusHighLeader = 0x40;
constexpr std::uint32_t kUnitStatusHighOfficerOneShot = 0x20;
constexpr std::uint32_t kUnitStatusHighA = 0x2000;
constexpr std::uint32_t kUnitStatusHighB = 0x4000;
constexpr std::uint32_t kUnitActionGuard = 0x10000;
constexpr std::uint32_t kUnitActionMirror = 0x20000;
constexpr std::uint32_t kUnitActionHighOfficer = 0x1;

// A named officer's extended flag and the unit bit it is mirrored into (word 0 or 1 of the status).
struct SOfficerMirror {
    // The flag is looked up in both of the officer's sets, and word picks the 32-bit status word
    // that unitBit belongs to.
    std::uint64_t officerFlag;
    std::uint32_t word;
    std::uint32_t unitBit;
};
// Each row is written in both directions on a push, so a unit bit listed here is cleared as soon
// as the officer's flag is gone.
constexpr SOfficerMirror kOfficerMirrors[] = {
    {kExtMark, 0, kUnitStatusOfficerMark},
    {0x2000, 0, 0x2},
    {kExtGuardMirror, 0, 0x2000},
    {0x10000, 1, 0x8},
    {0x20000, 1, 0x2},
    {0x4000ull << 32, 1, 0x1},
};

void Mirror(std::uint32_t& word, std::uint32_t bit, bool on) {
    word = on ? word | bit : word & ~bit;
}

// A scripted camera event runs; before the battle manager exists only the mission's event camera tells.
bool IsCameraEventRunning() {
    if (const CBattleManager* manager = GetBattleManager()) return manager->IsCameraEventRunning() != 0;
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr && mission->eventCameraActive != 0;
}

// Without a progress record no flag is set, so the two questions below are answered with no.
std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

bool IsTwoPlayerPlay() {
    return (ProgressFlags() & kProgressFlagSecondPlayer) != 0;
}

bool ComputerDrivesPlayers() {
    return (ProgressFlags() & kProgressFlagLocked) != 0;
}

// The machine that makes the online battle's decisions.
bool IsOnlineHost() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0;
}

std::int32_t LocalPlayerIndex() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer)) : 0;
}

// The unit counts as down once it is defeated.
bool IsDown(const CUnit& unit) {
    return unit.IsDefeated();
}

// A player's growth points on that player's officer: the unit is marked when the gauge level rose and
// receives an item when the points filled the gauge.
void ApplyGaugePoints(COfficer& officer, CUnit& unit, std::int32_t points) {
    // The state is read before the points are added, so the item comes only on the step from not
    // full to full; more points on a full gauge give none.
    const bool wasFull = officer.IsGaugeFull() != 0;
    if (officer.AddGaugePoints(points) != 0) unit.actionFlags.words[0] |= kUnitActionGaugeRose;
    if (!wasFull && officer.IsGaugeFull() != 0) unit.GrantRandomItem();
}

// When high lies below low, low wins: Clamp(5, 0, -1) gives 0. Callers with a computed upper bound
// rely on a defined result here, which std::clamp does not promise.
std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
    return std::max(low, std::min(value, high));
}

CBattlePlayer* PlayerEntry(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && player >= 0 && player < roster->playerTable.count
               ? static_cast<CBattlePlayer*>(roster->playerTable.items[player])
               : nullptr;
}

// The roster takes the controller back after the phase.
void AppendToRemovalList(CUnitController* controller) {
    if (CBattleRoster* roster = GetBattleRoster()) roster->releaseRequests.PushBack(controller);
}

// The squad index the online messages carry; 999 without a controller or squad.
std::int32_t SquadIndexOf(const CUnitController* controller) {
    return controller != nullptr && controller->squad != nullptr
               ? static_cast<std::int32_t>(controller->squad->ownIndex)
               : CUnitController::kNoIndex;
}

// The table's entry at index; the first entry past the end, none for an empty table.
void* TableEntry(const CPtrArray& table, std::uint32_t index) {
    if (table.count <= 0) return nullptr;
    return table.items[index < static_cast<std::uint32_t>(table.count) ? index : 0];
}

CBattleProgress* Progress() {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? &record->battle : nullptr;
}

void AddDamageTaken(std::int32_t player, std::int32_t amount) {
    CBattleProgress* progress = Progress();
    // The amount becomes unsigned below, so a negative one, which would be healing, must stop here
    // or it would turn into a huge number.
    if (progress == nullptr || amount <= 0) return;
    progress->AddDamageTaken(static_cast<std::uint32_t>(player), static_cast<std::uint32_t>(amount));
}

// Class priority for retargeting: the strong classes 4 and 5 come first.
std::int32_t ClassPriority(const CUnitController& controller) {
    return controller.unitClass == 4 || controller.unitClass == 5 ? 1 : 0;
}

// A missing table or value reads as 0, which leaves the percentages it is added to unchanged.
float ParamValue(std::int32_t i) {
    const CBattleParamTable* table = GetBattleParamTable();
    const float* value = table != nullptr ? table->GetFloat(i) : nullptr;
    return value != nullptr ? *value : 0.0f;
}

// Little-endian stores for the leading block.
std::uint8_t* Put16(std::uint8_t* out, std::uint16_t value) {
    // 0x1234 is stored as 0x34, 0x12 whatever the byte order of the machine. Each of these helpers
    // returns the position behind its last byte, so that calls can be chained.
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    return out + 2;
}
std::uint8_t* Put32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out + 4;
}
std::uint8_t* PutF32(std::uint8_t* out, float value) {
    std::uint32_t bits;
    // The bits are copied instead of being read through a cast pointer, which the language's
    // aliasing rules forbid.
    std::memcpy(&bits, &value, sizeof(bits));
    return Put32(out, bits);
}
std::uint8_t* PutBytes(std::uint8_t* out, const std::uint8_t* bytes, std::size_t count) {
    std::memcpy(out, bytes, count);
    return out + count;
}
std::uint8_t* PutFloats(std::uint8_t* out, const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out = PutF32(out, values[i]);
    return out;
}
std::uint8_t* PutVector(std::uint8_t* out, const zuno::S_VECTOR4& v) {
    const float values[4] = {v.x, v.y, v.z, v.w};
    return PutFloats(out, values, 4);
}

void ReadFloats(zuno::CByteReader& in, float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = in.ReadF32();
}
zuno::S_VECTOR4 ReadVector(zuno::CByteReader& in) {
    float values[4];
    ReadFloats(in, values, 4);
    return {values[0], values[1], values[2], values[3]};
}

// The player character's frame: the roster's slot of the player takes the battle manager's focus officer,
// and the growth points the unit collected go to that officer (online, only the local player's own points:
// the machine that commits the battle applies them, the other sends them there).
void SyncPlayerFocus(CUnitController& controller, bool online) {
    const std::int32_t player = controller.GetPlayerIndex();
    const CBattleManager* manager = GetBattleManager();
    COfficer* focus = manager != nullptr && player >= 0 && player < CBattleManager::kPlayers
                          ? manager->focusOfficer[player]
                          : nullptr;
    CBattleRoster* roster = GetBattleRoster();
    // A focus officer was only looked up for a player index in range, so the test for it also
    // guards the index used here.
    if (focus != nullptr && roster != nullptr) roster->playerOfficerIndex[player] = focus->ownIndex;

    CUnit& unit = *controller.unit;
    const std::int32_t points = unit.pendingGaugePoints;
    if (points == 0) return;
    // The points are taken off the unit before the checks below. Points collected without a focus
    // officer or by a unit that is down are therefore lost and not paid out later.
    unit.pendingGaugePoints = 0;
    if (focus == nullptr || IsDown(unit)) return;
    if (!online || IsOnlineHost()) {
        // The machine that commits the battle passes over the other player's points at this place,
        // since that player's machine sends them itself; applying them here too would count them
        // twice.
        if (!online || player == LocalPlayerIndex()) ApplyGaugePoints(*focus, unit, points);
    } else if (player == LocalPlayerIndex()) {
        SendOfficerValue(kOfficerValueGaugePoints, points, static_cast<std::int32_t>(focus->ownIndex));
    }
}

}  // namespace

// The order of the calls is the format: fields are packed without padding, and ReadFrom has to
// take them in exactly this order. The caller provides room for the whole block.
void SUnitControllerRecord::WriteTo(std::uint8_t* out) const {
    out = Put32(out, state);
    out = Put32(out, state2);
    *out++ = kind;
    *out++ = lookA;
    out = Put16(out, static_cast<std::uint16_t>(nameIndex));
    *out++ = slot;
    *out++ = lookB;
    out = PutBytes(out, spare0, sizeof(spare0));
    out = PutVector(out, homePosition);
    out = PutVector(out, position);
    out = PutVector(out, facing);
    out = Put16(out, characterId);
    *out++ = unitClass;
    *out++ = gate;
    out = Put16(out, aiRow);
    out = PutBytes(out, spare1, sizeof(spare1));
    out = Put32(out, static_cast<std::uint32_t>(maxHealth));
    out = Put32(out, static_cast<std::uint32_t>(health));
    out = Put32(out, static_cast<std::uint32_t>(healthTrail));
    out = Put32(out, static_cast<std::uint32_t>(leaderValue));
    // The signed values are stored as their 16-bit pattern: -1 goes out as 0xFFFF and becomes -1
    // again through the cast in ReadFrom.
    for (std::int16_t value : {gaugeMax, gauge, reserved, gaugeB, attackPercent, defencePercent}) {
        out = Put16(out, static_cast<std::uint16_t>(value));
    }
    out = PutBytes(out, spare2, sizeof(spare2));
    out = PutVector(out, moveGoal);
    out = PutVector(out, currentWaypoint);
    out = PutFloats(out, moveGoalGround, 2);
    out = PutFloats(out, waypointGround, 2);
    out = PutFloats(out, routePoint, 2);
    out = PutFloats(out, previousRoutePoint, 2);
    out = Put16(out, targetIndex);
    out = Put16(out, secondIndex);
    out = Put16(out, actionCode);
    *out++ = justTargeted;
    *out++ = grade;
    out = PutF32(out, thinkTime);
    out = PutF32(out, outOfFormationTime);
    out = Put32(out, static_cast<std::uint32_t>(secondTimer));
    out = PutF32(out, zeroHealthTime);
    out = Put16(out, previousTargetIndex);
    PutBytes(out, spare3, sizeof(spare3));
}

// The block is read into a local copy and taken over only after the error check at the end, so
// short input leaves this record as it was.
int SUnitControllerRecord::ReadFrom(zuno::CByteReader& in) {
    SUnitControllerRecord r;
    r.state = in.ReadU32();
    r.state2 = in.ReadU32();
    r.kind = in.ReadU8();
    r.lookA = in.ReadU8();
    r.nameIndex = static_cast<std::int16_t>(in.ReadU16());
    r.slot = in.ReadU8();
    r.lookB = in.ReadU8();
    in.ReadBytes(r.spare0, sizeof(r.spare0));
    r.homePosition = ReadVector(in);
    r.position = ReadVector(in);
    r.facing = ReadVector(in);
    r.characterId = in.ReadU16();
    r.unitClass = in.ReadU8();
    r.gate = in.ReadU8();
    r.aiRow = in.ReadU16();
    in.ReadBytes(r.spare1, sizeof(r.spare1));
    r.maxHealth = static_cast<std::int32_t>(in.ReadU32());
    r.health = static_cast<std::int32_t>(in.ReadU32());
    r.healthTrail = static_cast<std::int32_t>(in.ReadU32());
    r.leaderValue = static_cast<std::int32_t>(in.ReadU32());
    // This list has to match the order of the six values in WriteTo.
    for (std::int16_t* value :
         {&r.gaugeMax, &r.gauge, &r.reserved, &r.gaugeB, &r.attackPercent, &r.defencePercent}) {
        *value = static_cast<std::int16_t>(in.ReadU16());
    }
    in.ReadBytes(r.spare2, sizeof(r.spare2));
    r.moveGoal = ReadVector(in);
    r.currentWaypoint = ReadVector(in);
    ReadFloats(in, r.moveGoalGround, 2);
    ReadFloats(in, r.waypointGround, 2);
    ReadFloats(in, r.routePoint, 2);
    ReadFloats(in, r.previousRoutePoint, 2);
    r.targetIndex = in.ReadU16();
    r.secondIndex = in.ReadU16();
    r.actionCode = in.ReadU16();
    r.justTargeted = in.ReadU8();
    r.grade = in.ReadU8();
    r.thinkTime = in.ReadF32();
    r.outOfFormationTime = in.ReadF32();
    r.secondTimer = static_cast<std::int32_t>(in.ReadU32());
    r.zeroHealthTime = in.ReadF32();
    r.previousTargetIndex = in.ReadU16();
    in.ReadBytes(r.spare3, sizeof(r.spare3));
    if (in.HasError()) return 0;
    *this = r;
    return 1;
}

CUnitController::CUnitController(std::int32_t index) : index(index) {}

// Controller 0 gets the player's kind of driver, and controller 1 gets it only in two-player play.
// If no driver can be created, 0 is returned before the other fields are touched.
int CUnitController::Attach(zuno::IMemoryAllocator* allocator) {
    const bool playerDriver = index == 0 || (index == 1 && IsTwoPlayerPlay());
    driver = CreateUnitDriver(allocator, playerDriver ? 1 : 0);
    if (driver == nullptr) return 0;
    // Destroy gives the driver back to this allocator, which need not be the one that holds the
    // controller.
    driverAllocator = allocator;
    facing = {1.0f, 0.0f, 0.0f, 0.0f};
    aiVector = {1.0f, 0.0f, 0.0f, 0.0f};
    hittingPlayer = kNoPlayer;
    return 1;
}

// Binds the controller to a squad slot and brings its unit onto the field. The squad may be null;
// the officer is then null as well and the controller's own values are used. Returns 0 when the
// unit could not be created.
int CUnitController::Spawn(CSquad* squadToJoin, std::uint32_t memberSlot) {
    unit = nullptr;
    target = nullptr;
    lastAttacker = nullptr;
    hitTimer = 0.0f;
    spawnMarker = kSpawnMarker;
    squad = squadToJoin;
    officer = squadToJoin != nullptr ? squadToJoin->leader : nullptr;
    if (squadToJoin != nullptr) InitFromSquad(squadToJoin, memberSlot);
    slot = static_cast<std::uint8_t>(memberSlot);
    state |= kStateInPlay;
    targetIndex = kNoIndex;
    // The brain is chosen by the unit class as it stands now, so the class has to be settled
    // before this call.
    SelectBrain(unitClass);
    zuno::S_VECTOR4 where = {};
    ChooseSpawnPoint(memberSlot, &where, &facing, 0);
    if (squadToJoin != nullptr && (squadToJoin->flags & CSquad::kReplanRequested) != 0) {
        // The squad's angle replaces the facing from ChooseSpawnPoint: 0 looks along +x, and a
        // quarter turn gives about (0, 0, -1).
        facing = {std::cos(squadToJoin->facing), 0.0f, -std::sin(squadToJoin->facing), 0.0f};
    }
    // On failure the in-play bit is already set and the brain chosen, while the driver is not
    // attached yet; Detach takes the first two back.
    if (SpawnUnit() == 0) return 0;
    ApplyOfficerToUnit();
    if (driver != nullptr) driver->Attach(this);
    UpdateRemoteFlag();
    // With the countdown at 0 the first hit on this unit can be reported at once.
    eventCountdown = 0;
    return 1;
}

// Releases everything Spawn bound but keeps the driver object for the next spawn. Pointers are
// checked and then cleared, so a second call, as Destroy may cause, finds nothing left to release.
int CUnitController::Detach() {
    if (driver != nullptr) driver->ReleaseAttackers();
    if (target != nullptr && target->IsInPlay() != 0 && target->driver != nullptr)
        target->driver->Remove(this);
    // ClearTarget works on the brain's attack role and on the unit's lock, so it has to run before
    // both are dropped below.
    ClearTarget(0);
    state &= ~kStateInPlay;
    if (unit != nullptr) {
        RecordSeamCall("CUnit::RequestModelUpdate");
        unit = nullptr;
    }
    if (activeBrain != nullptr) {
        activeBrain->Release();
        activeBrain = nullptr;
    }
    advancedSlot = nullptr;
    if (driver != nullptr) driver->Detach();
    return 1;
}

// The driver goes back to the allocator it came from, the controller to the one passed in. The
// destructor is called by hand because the allocator only frees the memory; a null controller is
// accepted.
void CUnitController::Destroy(zuno::IMemoryAllocator* allocator, CUnitController* controller) {
    if (controller == nullptr) return;
    controller->Detach();
    if (controller->driver != nullptr) {
        controller->driver->Detach();
        DestroyUnitDriver(controller->driverAllocator, controller->driver);
        controller->driver = nullptr;
    }
    controller->~CUnitController();
    allocator->Free(controller);
}

// Both brains are members and work on the same brainState; only the pointers change. advancedSlot
// is set for classes from kFirstAdvancedClass on and null below, so it also tells which brain is
// active.
void CUnitController::SelectBrain(std::int32_t cls) {
    if (cls >= kFirstAdvancedClass) {
        activeBrain = &advancedBrain;
        advancedSlot = &advancedBrain;
    } else {
        activeBrain = &basicBrain;
        advancedSlot = nullptr;
    }
    activeBrain->Init(this, &brainState);
    activeBrain->SetAttackCapacities(cls);
}

// Leaves the old target's driver before the pointer changes. Nothing is registered with the new
// target's driver here. Passing null drops the target but, unlike ClearTarget, leaves the brain's
// attack role and previousTargetIndex alone.
void CUnitController::SetTarget(CUnitController* newTarget) {
    if (target != nullptr) {
        if (target->driver != nullptr) target->driver->Remove(this);
        // When the attacker moves on to a human-controlled unit, its old target gives up its own
        // target too.
        if (newTarget != nullptr && (newTarget->state & kStateHumanControlled) != 0) target->ClearTarget(0);
    }
    target = newTarget;
    targetIndex = newTarget != nullptr ? static_cast<std::uint16_t>(newTarget->index) : kNoIndex;
    brainState.retargetLock = kHitTime;
    if (unit != nullptr) {
        unit->lockTarget = newTarget != nullptr ? newTarget->unit : nullptr;
        // The lock bit is set only when the new target has a unit; ClearTarget takes it off again.
        if (unit->lockTarget != nullptr) unit->status.statusFlags.words[0] |= kUnitStatusLockedOn;
    }
}

// With forget set, or when the target had only just been taken, no previous target is remembered.
void CUnitController::ClearTarget(std::int32_t forget) {
    if (activeBrain != nullptr) activeBrain->ClearAttackRole();
    if (target != nullptr && target->driver != nullptr) target->driver->Remove(this);
    target = nullptr;
    // The index has to be saved before the next line resets it.
    previousTargetIndex = forget != 0 || justTargeted != 0 ? kNoIndex : targetIndex;
    targetIndex = kNoIndex;
    if (unit != nullptr) {
        unit->lockTarget = nullptr;
        unit->status.statusFlags.words[0] &= ~kUnitStatusLockedOn;
    }
}

// The entry is the fixed block, the officer's index, the squad's index and then the driver's own
// data. Returns the position behind it, or null without writing when fewer than kSize + 4 bytes
// are left.
std::uint8_t* CUnitController::WriteSnapshot(std::uint8_t* out, std::uint8_t* limit) const {
    constexpr std::ptrdiff_t kEntrySize = kSize + 4;
    if (out == nullptr || limit == nullptr || limit - out < kEntrySize) return nullptr;
    WriteTo(out);
    out += kSize;
    out = Put16(out, officer != nullptr ? static_cast<std::uint16_t>(officer->ownIndex) : kNoIndex);
    out = Put16(out, squad != nullptr ? static_cast<std::uint16_t>(squad->ownIndex) : kNoIndex);
    return driver != nullptr ? driver->WriteSnapshot(out) : out;
}

// Pointers cannot travel, so officer and squad are looked up again from their indices; the
// roster's tables must be filled before this call. A failure before the block is taken over
// changes nothing, a failure in the driver leaves the controller partly replaced.
int CUnitController::ReadSnapshot(zuno::CByteReader& in) {
    SUnitControllerRecord block;
    if (block.ReadFrom(in) == 0) return 0;
    const std::uint16_t officerIndex = in.ReadU16();
    const std::uint16_t squadIndex = in.ReadU16();
    if (in.HasError()) return 0;
    // Only the record part of the controller is replaced; its pointers and brains are handled
    // separately below.
    static_cast<SUnitControllerRecord&>(*this) = block;
    const CBattleRoster* roster = GetBattleRoster();
    officer =
        roster != nullptr ? static_cast<COfficer*>(TableEntry(roster->officerTable, officerIndex)) : nullptr;
    squad = roster != nullptr ? static_cast<CSquad*>(TableEntry(roster->squadTable, squadIndex)) : nullptr;
    if (driver != nullptr) {
        driver->Attach(this);
        if (driver->ReadSnapshot(in) == 0) return 0;
    }
    // The snapshot holds no unit, so the unit pointers are reset. The target's index from the
    // record remains although the pointer is gone.
    unit = nullptr;
    target = nullptr;
    spawnPointer = nullptr;
    lastAttacker = nullptr;
    // The class came with the record, so the brain can only be chosen after it was taken over.
    SelectBrain(unitClass);
    return 1;
}

// Brings the controller up to date with its unit for one frame. Leaving play is settled first,
// then health, officer values, hits and defeat, and last the brain's inputs and the position.
// Several steps test the action word as it was when the frame began.
void CUnitController::FrameSync(float dt) {
    if (unit == nullptr || !unit->IsActive()) {
        AppendToRemovalList(this);
        return;
    }
    const bool online = IsOnlinePlay();
    if ((state & kStatePlayerCharacter) != 0) {
        if ((unit->actionFlags.words[0] & kUnitActionLinkedBody) != 0 && unit->linkedUnit != nullptr) {
            // The controller follows the player to the other body. The reference to the unit is
            // taken further down, so the rest of the frame already reads the new one.
            unit = unit->linkedUnit;
        }
        SyncPlayerFocus(*this, online);
    } else {
        bool forcedOut = false;
        // Online a unit that stayed at zero health too long is defeated without a killer. It
        // leaves play even if the defeat could not be sent, since forcedOut is set either way.
        if (online && zeroHealthTime >= kOnlineZeroHealthLimit) {
            if (IsDefeated() == 0) ApplyHealth(nullptr, 0, 1);
            zeroHealthTime = 0.0f;
            forcedOut = true;
        }
        const std::uint32_t action = unit->actionFlags.words[0];
        if ((action & kUnitActionDrop) != 0) TryDrop();
        const bool squadLeaves = squad != nullptr && (squad->flags & CSquad::kAtGate) != 0;
        // This can call TryDrop a second time in the frame; TryDrop returns early once the drop is
        // decided.
        if ((action & kUnitActionLeave) != 0 || squadLeaves || forcedOut) {
            TryDrop();
            AppendToRemovalList(this);
            // A unit on its way out is not synchronised further, so its health, officer and squad
            // values stay as they were.
            return;
        }
    }
    CUnit& u = *unit;
    const std::uint32_t action = u.actionFlags.words[0];

    gauge = static_cast<std::int16_t>(Clamp(u.status.specialGauge, 0, gaugeMax));
    // A health value set on the controller is pushed to the unit before the two are compared.
    // Otherwise the unit's old value would be taken for a change and overwrite the new one.
    if ((state & kStateHealthChanged) != 0) {
        u.SetHealth(health);
        state &= ~kStateHealthChanged;
    }

    const std::int32_t old = health;
    const std::int32_t now = u.status.health;
    bool hit = false;
    if (online && (action & kUnitActionOnlineHit) != 0) {
        eventCountdown = static_cast<std::int16_t>(Clamp(eventCountdown - 1, 0, kEventCountdownMax));
        hit = (action & kUnitActionHit) != 0;
    }
    // Online the drop request of a retreated unit that is no player character becomes a message
    // that its squad is weakened. The bit is cleared so that the message goes out once per
    // request.
    if (online && (u.status.statusFlags.words[0] & CUnitStatus::kRetreated) != 0 &&
        (action & kUnitActionDrop) != 0 && (state & kStatePlayerCharacter) == 0) {
        SendSquadWeakened(SquadIndexOf(this), SquadIndexOf(lastAttacker));
        u.actionFlags.words[0] &= ~kUnitActionDrop;
    }
    // An online hit enters here even without a loss of health, because the hit itself may have to
    // be reported.
    if (now != old || hit) {
        const std::int32_t top = std::max(maxHealth, 1);
        // The trail starts at the old value and is then raised to at least the new one: a fall
        // from 100 to 80 leaves it at 100, a rise from 80 to 100 lifts it to 100.
        SetPeakHealth(old);
        // Health stays at 1 or more here even when the unit shows 0; only OnDefeated sets it to 0.
        health = Clamp(now, 1, top);
        healthTrail = std::max(healthTrail, health);
        if (squad != nullptr) {
            if ((state & kStateRepresentative) != 0) {
                squad->leaderPrevious = squad->leaderStrength;
                squad->leaderStrength = now;
            } else {
                // The pool is shared by the other members, so it takes the difference: a fall from
                // 100 to 80 costs it 20. The representative's strength is its own and is simply
                // replaced.
                squad->poolStrength += now - old;
            }
        }
        const std::int32_t player = GetOwnerPlayer();
        if (player != kNoPlayer && now < old) AddDamageTaken(player, old - now);
        if (online) SendDamage(old, now, hit);
    }

    if ((state & kStateNamedOfficer) != 0 && officer != nullptr) {
        COfficer& o = *officer;
        // levelRise keeps its value while the level is unchanged; it becomes 1 on a rise and 0 on
        // a fall.
        if (u.level != o.levelByte) {
            o.levelRise = u.level > o.levelByte ? 1 : 0;
            o.levelByte = u.level;
        }
        if ((action & kUnitActionFinished) != 0) state2 &= ~kState2ActionMirror;
        CBattleMission* mission = GetBattleMission();
        if (mission != nullptr && mission->healthPhaseOfficer == o.ownIndex)
            mission->watchedLevel = o.levelByte;
        if ((action & kUnitActionStanceDone) != 0 && (u.stateFlags.words[0] & kUnitStateStanceOrder) != 0 &&
            o.HasExtFlagBit(kExtStanceOrder) != 0) {
            // The flag counts when either set holds it, so it has to leave both for the order to
            // end.
            o.extA &= ~(1ull << kExtStanceOrder);
            o.extB &= ~(1ull << kExtStanceOrder);
            o.unitStance = 0;
            o.unitStanceDir[0] = 0.0f;
            o.unitStanceDir[1] = 0.0f;
        }
        o.gradeByte = u.grade;
        o.stanceValue = u.stanceValue;
        o.appearance[0] = u.appearance[0];
        o.appearance[1] = u.appearance[1];
        // The count is limited to 32767 before it is narrowed; a larger one would turn negative.
        o.unitKills = static_cast<std::int16_t>(std::min<std::uint32_t>(u.status.killCount, INT16_MAX));
        // A retreat is mirrored in the controller and in the officer. The officer's bit is taken
        // back only when the controller also carries kStateMirror10000000; without it just the
        // controller's own bit is cleared and the officer still counts as retreated.
        if ((u.status.statusFlags.words[0] & CUnitStatus::kRetreated) != 0) {
            state |= kStateRetreatMirror;
            officer->state |= kOfficerRetreatMirror;
        } else if ((state & kStateMirror10000000) != 0) {
            state &= ~(kStateMirror10000000 | kStateRetreatMirror);
            officer->state &= ~kOfficerRetreatMirror;
        } else {
            state &= ~kStateRetreatMirror;
        }
        if ((state & kStatePlayerCharacter) == 0) {
            o.state = IsDown(u) ? o.state | COfficer::kStateBodyDown : o.state & ~COfficer::kStateBodyDown;
        }
        u.status.statusFlags.words[0] &= ~kUnitStatusOfficerOneShot;
    }

    if ((action & kUnitActionHit) != 0 && lastAttacker != nullptr && lastAttacker->officer != nullptr &&
        officer != nullptr && lastAttacker->officer->team != officer->team) {
        OnHitBy(lastAttacker);
    }

    // The unit's defeat is turned into the controller's once: OnDefeated marks the controller, and
    // the first test then fails in later frames.
    if (IsDefeated() == 0 && u.IsDefeated()) {
        CUnitController* killer = nullptr;
        if (u.killer != nullptr) {
            const CUnit* body = u.killer;
            if ((body->actionFlags.words[0] & kUnitActionUsesLinkedBody) != 0 &&
                body->linkedUnit != nullptr) {
                // The defeat is credited to the controller of the linked body, as that one struck
                // the blow.
                body = body->linkedUnit;
            }
            killer = body->status.controller;
            if (killer != nullptr && killer->officer != nullptr && officer != nullptr &&
                killer->officer->team == officer->team) {
                // A unit of the same team gets no credit, so the defeat then counts as one without
                // a killer.
                killer = nullptr;
            }
        }
        // Online only the host decides that a squad's representative is defeated; the other
        // machine does nothing at this point. Other members are settled on each machine by itself.
        if (!online || (state & kStateRepresentative) == 0) {
            OnDefeated(killer, 0);
        } else if (IsOnlineHost()) {
            const std::int32_t killerSquad = killer != nullptr && killer->squad != nullptr
                                                 ? static_cast<std::int32_t>(killer->squad->ownIndex)
                                                 : kNoIndex;
            const std::int32_t ownSquad =
                squad != nullptr ? static_cast<std::int32_t>(squad->ownIndex) : kNoIndex;
            // If the message cannot be sent, the defeat is not applied here either. The unit is
            // then still unmarked, so a later frame tries again.
            if (SendMemberDefeated(ownSquad, slot, killerSquad) != 0) OnDefeated(killer, 0);
        }
    }

    // A player character takes only the officer's flags; side and standing effect are left to
    // RefreshUnitFromOfficer for the others. The request bit is cleared so that the refresh runs
    // once.
    if ((state & kStateOfficerRefresh) != 0) {
        if ((state & kStatePlayerCharacter) == 0) {
            RefreshUnitFromOfficer();
        } else {
            PushOfficerFlagsToUnit();
        }
        state &= ~kStateOfficerRefresh;
    }

    // While the unit cannot act, the brain's inputs keep their last values and only the suspended
    // mark changes.
    if (activeBrain != nullptr && activeBrain->IsUnitUnableToAct() != 0) {
        brainState.suspended = 1;
    } else {
        brainState.suspended = 0;
        brainState.unitState = u.currentAction;
        brainState.stuckMeasure = u.blockedTime;
        brainState.variant = static_cast<std::uint16_t>(u.identity.variant);
        brainState.unitFlagCopy = (u.actionFlags.words[0] & kUnitActionGaugeRose) != 0 ? 1 : 0;
    }
    hitTimer = std::max(hitTimer - dt, 0.0f);
    position = u.position;
    // The height is that of the ground below the unit, so a jump or fall does not show in the
    // controller's position.
    position.y = u.groundHeight;
    facing = u.facing;
    // The squad pointer needs no test here, because IsSquadPositionSource answers 0 without a
    // squad.
    if (IsSquadPositionSource() != 0) {
        squad->destination[0] = position.x;
        squad->destination[1] = position.z;
        squad->CommitDestination();
    }
}

// Reports a change of health or a hit to the other machine. A player character of this machine
// reports only at zero health or below and sends the value itself; a squad's representative sends
// the loss, so 100 to 80 goes out as 20. Other units report nothing.
void CUnitController::SendDamage(std::int32_t old, std::int32_t now, bool hit) {
    const CBattleMission* mission = GetBattleMission();
    // Nothing is sent once the mission's state is above 1. A hit is held back while the countdown
    // from the last reported hit is running.
    if ((mission != nullptr && mission->state > 1) || (eventCountdown != 0 && hit)) return;
    // Slot 3 therefore travels as 130.
    const std::int32_t memberSlot = slot + kOnlineSlotBase;
    std::int32_t sent = 0;
    if ((state & (kStatePlayerCharacter | kStateRemote)) == kStatePlayerCharacter && now <= 0) {
        sent = SendSquadDamage(SquadIndexOf(this), memberSlot, SquadIndexOf(lastAttacker), now, hit ? 1 : 0);
    } else if ((state & kStateRepresentative) != 0 &&
               (lastAttacker == nullptr || (lastAttacker->state & (kStatePlayerCharacter | kStateRemote)) !=
                                               (kStatePlayerCharacter | kStateRemote))) {
        const bool keepsHit =
            squad == nullptr || squad->leader == nullptr || !HasExtFlag(*squad->leader, kExtNoHitReport);
        sent = SendSquadDamage(SquadIndexOf(this), memberSlot, SquadIndexOf(lastAttacker),
                               static_cast<std::int16_t>(old - now), hit && keepsHit ? 1 : 0);
    } else {
        return;
    }
    // The pause starts only when a hit really went out, so a failed send does not block the next
    // one.
    if (sent != 0 && hit) {
        eventCountdown = static_cast<std::int16_t>(kEventCountdownMax - RandomBelow(kEventCountdownSpread));
    }
}

// Works out the attack and defence percentages from the squad, a player's timed bonuses, the team
// boost and the officer's mood, and stores them in the unit. The sum starts anew on each call, so
// repeated calls do not pile up.
void CUnitController::RefreshStats() {
    if (unit == nullptr) return;
    CUnit& u = *unit;
    const bool playerCharacter = (state & kStatePlayerCharacter) != 0;
    if (!playerCharacter || ComputerDrivesPlayers()) u.skills = CSkillSet{};

    std::int32_t bonus = 100;
    std::int32_t player = kNoPlayer;
    if (officer != nullptr && (state & kStateNamedOfficer) != 0 && officer->IsPlayerOfficer() != 0) {
        // The second player's entry is used only in two-player play; other player officers are
        // treated as player 0's.
        player = officer->playerIndex == 1 && IsTwoPlayerPlay() ? 1 : 0;
    } else if ((state & kStateHumanControlled) != 0) {
        player = 0;
    }
    if (const CBattlePlayer* entry = PlayerEntry(player)) {
        if (entry->attackTime > 0.0f) bonus += entry->attackBonus;
        if (entry->defenceTime > 0.0f) bonus += entry->defenceBonus;
    }
    // A squad's percentages replace the controller's own, which count only without a squad.
    const std::int32_t ownAttack = squad != nullptr ? squad->attackPercent : attackPercent;
    // Both numbers are percentages around 100, so one 100 is taken off: 120 with a bonus of 130
    // gives 150.
    std::int32_t attack = ownAttack - 100 + bonus;
    std::int32_t defence = squad != nullptr ? squad->defencePercent : defencePercent;

    const CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && officer != nullptr && officer->team < 3 &&
        mission->teamBoosted[officer->team] != 0) {
        // Modes 0 and 3 raise both values, mode 1 only the attack and mode 2 only the defence. A
        // factor of 1.5 becomes 150 and adds 50 points.
        const std::uint8_t mode = mission->teamBoostMode[officer->team];
        const std::int32_t attackBoost =
            static_cast<std::int32_t>(mission->teamBoostFactors[0] * 100.0f) - 100;
        const std::int32_t defenceBoost =
            static_cast<std::int32_t>(mission->teamBoostFactors[1] * 100.0f) - 100;
        if (mode == 0 || mode == 3 || mode == 1) attack += attackBoost;
        if (mode == 0 || mode == 3 || mode == 2) defence += defenceBoost;
    }
    if (officer != nullptr && (state & kStateNamedOfficer) != 0 &&
        (!playerCharacter || ComputerDrivesPlayers()) && officer->moodClass < kMoodClasses) {
        const std::int32_t k = officer->moodClass;
        // The mood changes the attack of the other teams only, the defence of team 0 as well.
        if (officer->team != 0) attack += static_cast<std::int32_t>(ParamValue(kMoodAttackValue + k));
        defence += static_cast<std::int32_t>(ParamValue(kMoodDefenceValue + k));
    }
    // The sum may be negative or too large for 16 bits, so it is limited before it is narrowed.
    u.status.stats[0] = static_cast<std::uint16_t>(Clamp(attack, kStatMinimum, kStatMaximum));
    u.status.stats[1] = static_cast<std::uint16_t>(Clamp(defence, kStatMinimum, kStatMaximum));
}

// Writes the controller's and the officer's state into the unit, the opposite direction to
// FrameSync. The brain's command goes along at the end, once the flags are in place.
void CUnitController::PushStateToUnit() {
    if (unit == nullptr) return;
    CUnit& u = *unit;
    std::uint32_t* status = u.status.statusFlags.words;
    if ((state & kStateNamedOfficer) != 0) {
        if (officer != nullptr && HasExtFlag(*officer, kExtOneShot)) {
            // The flag is handed over once: it is set on the unit and cleared from both of the
            // officer's sets in the same step.
            status[1] |= kUnitStatusHighOfficerOneShot;
            officer->extA &= ~kExtOneShot;
            officer->extB &= ~kExtOneShot;
        }
        if ((state & kStateMirror10000000) != 0) status[0] |= kUnitStatusMirror10000000;
        const bool cameraEvent = IsCameraEventRunning();
        // During a camera event the first flag of each of these two pairs is ignored, while the
        // second still holds the bit.
        Mirror(status[1], kUnitStatusHighA,
               (!cameraEvent && (state & kStateMirror2000A) != 0) || (state & kStateMirror2000B) != 0);
        Mirror(status[1], kUnitStatusHighB,
               (!cameraEvent && (state & kStateMirror4000) != 0) || (state2 & kState2Mirror4000) != 0);
        Mirror(u.actionFlags.words[0], kUnitActionMirror, (state2 & kState2ActionMirror) != 0);
    }
    if ((state & kStateOfficerRefresh) != 0) {
        RefreshUnitFromOfficer();
        state &= ~kStateOfficerRefresh;
    }
    if (squad != nullptr && (squad->flags2 & CSquad::kAreaChangedHands) != 0) {
        status[1] |= kUnitStatusHighWeakened;
        // The smaller of 1 and the full health is set on each push while the squad's flag lasts,
        // so the unit cannot recover in between.
        u.SetHealth(std::min(u.status.maxHealth, 1));
    } else {
        status[1] &= ~kUnitStatusHighWeakened;
    }
    u.grade = static_cast<std::uint8_t>(GetGrade());
    // The brain's simulated pad (the movement pass pushes only computer-driven units).
    if (activeBrain != nullptr) brainState.command.ApplyToUnit(&u);
    // The unit's bit is moved, not copied: the controller keeps the report and the unit can raise
    // it again.
    if ((status[0] & kUnitStatusOneShot) != 0) {
        state |= kStateOneShotReported;
        status[0] &= ~kUnitStatusOneShot;
    }
}

// Here a pending refresh passes on only the officer's flags. The request bit is cleared all the
// same, so side and standing effect are not renewed by it.
void CUnitController::PushLateFlagsToUnit() {
    if (unit == nullptr) return;
    if ((state & kStateMirror10000000) != 0) unit->status.statusFlags.words[1] |= kUnitStatusHighLate;
    if ((state & kStateOfficerRefresh) != 0) {
        PushOfficerFlagsToUnit();
        state &= ~kStateOfficerRefresh;
    }
}

// A named officer's unit follows the whole mirror table, other units only the mark bit, and that
// from extA alone. Bits set outside Mirror are only added here, so this method does not take them
// back when the officer's flag goes.
void CUnitController::PushOfficerFlagsToUnit() {
    if (unit == nullptr || officer == nullptr) return;
    std::uint32_t* status = unit->status.statusFlags.words;
    std::uint32_t* action = unit->actionFlags.words;
    const COfficer& o = *officer;
    if ((state & kStateNamedOfficer) != 0) {
        for (const SOfficerMirror& m : kOfficerMirrors)
            Mirror(status[m.word], m.unitBit, HasExtFlag(o, m.officerFlag));
        Mirror(action[0], kUnitActionGuard, HasExtFlag(o, kExtGuardMirror));
        // Either guard flag is enough for the guard action: the line before sets or clears it by
        // the mirror flag, and this one sets it again for the hold flag. Without the hold flag the
        // unit's hold bit is cleared.
        if (HasExtFlag(o, kExtGuardHold)) {
            action[0] |= kUnitActionGuard;
        } else {
            status[0] &= ~kUnitStatusGuardHold;
        }
    } else {
        Mirror(status[0], kUnitStatusOfficerMark, (o.extA & kExtMark) != 0);
    }
    if (HasExtFlag(o, kExtActionHigh)) action[1] |= kUnitActionHighOfficer;
    // This has to follow the mirror table, whose second row writes the same status bit 0x2 and
    // would otherwise clear it.
    if ((o.state & kOfficerHeld) == kOfficerHeld) {
        status[0] |= kUnitStatusHeld;
        status[1] |= kUnitStatusHighHeld;
    }
    if ((o.state & kOfficerLeader) != 0 && (o.team == 1 || o.team == 2)) status[1] |= kUnitStatusHighLeader;
}

void CUnitController::RefreshUnitFromOfficer() {
    PushOfficerFlagsToUnit();
    if (unit == nullptr) return;
    // A squad that changed sides takes its units with it.
    unit->status.side = SquadSide();
    // The officer's flags pushed above may have cleared this bit, so it has to be set after them.
    if ((state & kStateMirror10000) != 0) unit->status.statusFlags.words[0] |= kUnitStatusMirror10000;
    ApplyStandingEffect();
}

// A player character driven by another machine does not think here; UpdateBrain lets it follow the
// received data instead.
void CUnitController::BrainTick() {
    if ((state & (kStatePlayerCharacter | kStateRemote)) == (kStatePlayerCharacter | kStateRemote)) return;
    if (activeBrain != nullptr) activeBrain->Think();
}

void CUnitController::UpdateBrain(float dt) {
    if ((state & (kStatePlayerCharacter | kStateRemote)) == (kStatePlayerCharacter | kStateRemote)) {
        FollowRemote();
        return;
    }
    if (activeBrain != nullptr) activeBrain->Update(dt);
}

// For a human-controlled unit only the brain's timers run, and no decision is made. After a
// suspension they stay still until FrameSync finds the unit able to act and clears the mark.
void CUnitController::StepHumanBrain(float dt) {
    if (activeBrain == nullptr) return;
    if (activeBrain->RefreshUnit() == 0) {
        brainState.suspended = 1;
    } else if (brainState.suspended == 0) {
        activeBrain->StepTimers(dt);
    }
}

void CUnitController::CaptureUnitState() {
    if (unit == nullptr) return;
    position = unit->position;
    position.y = unit->groundHeight;
    facing = unit->facing;
    // The small addition keeps a value just under a whole number from losing a point: 4.9999
    // becomes about 5.0011 and is cut to 5. A defeated unit shows 0.
    gaugeB = unit->IsDefeated()
                 ? std::int16_t{0}
                 : static_cast<std::int16_t>(std::trunc(unit->status.gaugeValue + kGaugeRounding));
}

// This is the named officer's index as it stands, without asking whether the officer is a
// player's; GetOwnerPlayer makes that check.
std::int32_t CUnitController::GetPlayerIndex() const {
    return (state & kStateNamedOfficer) != 0 && officer != nullptr ? officer->playerIndex : kNoPlayer;
}

// The player who gets the credit or the damage for this unit: 0 or 1 through a player's officer,
// otherwise 0 for a human-controlled unit and kNoPlayer for the rest.
std::int32_t CUnitController::GetOwnerPlayer() const {
    if ((state & kStateNamedOfficer) != 0 && officer != nullptr && officer->IsPlayerOfficer() != 0 &&
        officer->playerIndex <= 1) {
        return officer->playerIndex;
    }
    return (state & kStateHumanControlled) != 0 ? 0 : kNoPlayer;
}

int CUnitController::IsPlayerOfficerUnit(std::int32_t player) const {
    return (state & kStateNamedOfficer) != 0 && officer != nullptr && officer->IsPlayerOfficer() != 0 &&
                   officer->playerIndex == player
               ? 1
               : 0;
}

// Mood class 4 lifts grade 6 to 7 but leaves 9 at 9, and class 5 gives 9 whatever the stored
// grade. The stored grade is not changed.
std::int32_t CUnitController::GetGrade() const {
    if ((state & kStateNamedOfficer) == 0 || officer == nullptr) return grade;
    if (officer->moodClass == kMoodRaisesGrade) return std::min<std::int32_t>(grade + 1, kTopGrade);
    if (officer->moodClass == kMoodTopGrade) return kTopGrade;
    return grade;
}

int CUnitController::IsSquadPositionSource() const {
    if (squad == nullptr) return 0;
    if ((squad->flags & CSquad::kLeaderLost) != 0) {
        // After the loss of the leader the first filled slot stands in, so one member alone moves
        // the squad's position.
        for (const CUnitController* member : squad->members) {
            if (member != nullptr) return member == this ? 1 : 0;
        }
        return 0;
    }
    return IsDefeated() == 0 ? 1 : 0;
}

int CUnitController::IsOfficerInPlayerParty() const {
    return 0;
}

// In play the unit's live position is given, otherwise the position stored last, so callers get an
// answer even without a unit.
void CUnitController::GetWorldPosition(zuno::S_VECTOR4* out) const {
    *out = unit != nullptr && IsInPlay() != 0 ? unit->basePosition : position;
}

// One of the four area-bound bits is enough. Null means that the officer is bound to no area, or
// that there is no officer or roster.
CBattleArea* CUnitController::GetTetheredArea() const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || officer == nullptr || (officer->state & kOfficerAreaBound) == 0) return nullptr;
    return roster->GetArea(officer->GetCurrentArea());
}

int CUnitController::IsOutsideTetheredArea() const {
    const CBattleArea* area = GetTetheredArea();
    if (area == nullptr) return 0;
    // The test works on whole route cells, so a unit just past the border still counts as inside
    // while its cell belongs to the area.
    return area->ContainsCell(WorldToCell(position.x, kRouteCellFactor),
                              WorldToCell(position.z, kRouteCellFactor)) == 0
               ? 1
               : 0;
}

int CUnitController::HasKindFlag() const {
    return OfficerRouteLayer(officer);
}

// The order matters: the special action hides a guarding motion, and that hides a stance motion. A
// unit with none of them sends its action category unchanged, and without a unit the code is 0.
std::int32_t CUnitController::GetNetActionCode() const {
    if (unit == nullptr) return 0;
    const CUnit& u = *unit;
    if (u.actionCategory == kSpecialAction) return kNetCodeSpecial;
    if ((u.actionAttributes.words[0] & kAttrGuardMotion) != 0) return kNetCodeGuard;
    if (u.stanceValue == kStanceMotionStance && u.currentAction >= kStanceMotionFirst &&
        u.currentAction <= kStanceMotionLast) {
        return kNetCodeStanceMotion;
    }
    return u.actionCategory;
}

void CUnitController::UpdateRemoteFlag() {
    if (!IsOnlinePlay()) return;
    // A player character is remote when it belongs to the other player; the remaining units are
    // remote on the machine that is not the host.
    const bool remote =
        (state & kStatePlayerCharacter) != 0 ? GetPlayerIndex() != LocalPlayerIndex() : !IsOnlineHost();
    state = remote ? state | kStateRemote : state & ~kStateRemote;
}

// Recomputed from the stored position. The result points at the controller's own field, so the
// next call overwrites it.
const std::int32_t* CUnitController::UpdateCell500() {
    cell500[0] = WorldToCell(position.x, kAreaCellFactor);
    cell500[1] = WorldToCell(position.z, kAreaCellFactor);
    return cell500;
}

const std::int32_t* CUnitController::UpdateCell2500() {
    cell2500[0] = WorldToCell(position.x, kRouteCellFactor);
    cell2500[1] = WorldToCell(position.z, kRouteCellFactor);
    return cell2500;
}

void CUnitController::SetMoveTarget(const zuno::S_VECTOR4& point) {
    // A position that is not finite is no order.
    if (!std::isfinite(point.x) || !std::isfinite(point.z)) return;
    // Orders lie on the ground plane: the given height is dropped, and the ground pair repeats x
    // and z.
    moveGoal = {point.x, 0.0f, point.z, 1.0f};
    moveGoalGround[0] = point.x;
    moveGoalGround[1] = point.z;
    state |= kStateMoveOrder;
}

// As with a move order, a direction that is not finite leaves the last order and its flag
// untouched.
void CUnitController::SetFacing(const zuno::S_VECTOR4& direction) {
    if (!std::isfinite(direction.x) || !std::isfinite(direction.z)) return;
    remoteFacingX = direction.x;
    remoteFacingZ = direction.z;
    NormalizeFacing();
    state |= kStateFacingOrder;
}

// Despite its name this does not scale the vector to length 1. It only replaces a direction that
// is practically zero with +x, so that later code has a direction to work with.
void CUnitController::NormalizeFacing() {
    if (std::fabs(remoteFacingX) < kFacingEpsilon && std::fabs(remoteFacingZ) < kFacingEpsilon) {
        remoteFacingX = 1.0f;
        remoteFacingZ = 0.0f;
    }
}

std::uint32_t CUnitController::SetStatA(std::uint32_t value) {
    // The limits are applied while the value is still 32 bits wide; narrowed first, 65636 would
    // come out as 100.
    attackPercent = static_cast<std::int16_t>(std::clamp<std::uint32_t>(value, kStatMinimum, kStatMaximum));
    return static_cast<std::uint32_t>(attackPercent);
}

std::uint32_t CUnitController::SetStatB(std::uint32_t value) {
    defencePercent = static_cast<std::int16_t>(std::clamp<std::uint32_t>(value, kStatMinimum, kStatMaximum));
    return static_cast<std::uint32_t>(defencePercent);
}

// The hit time starts even without a known attacker; the steps after it need one.
void CUnitController::OnHitBy(CUnitController* attacker) {
    hitTimer = kHitTime;
    if (attacker == nullptr) return;
    if (activeBrain != nullptr) activeBrain->OnAttacked(attacker);
    if (GetBattleHudService() != nullptr && (state & kStateNamedOfficer) != 0 && officer != nullptr &&
        officer->kind <= 1 && officer->variantByte2 != COfficer::kNone8 && officer->team != 0 &&
        (attacker->state & kStateHumanControlled) != 0 && attacker->unitClass <= 1) {
        hittingPlayer = attacker->GetPlayerIndex();
    }
    // A player character keeps the target its player chose, and without a unit there is no action
    // to check.
    if ((state & kStatePlayerCharacter) != 0 || unit == nullptr) return;
    if (unit->currentAction < kRetargetActionFirst || unit->currentAction > kRetargetActionLast) return;
    const bool attackerHuman = (attacker->state & kStateHumanControlled) != 0;
    // A human-controlled target is kept. A unit without a target takes the attacker, and a human
    // attacker also replaces a computer-driven target.
    const bool retarget = target == nullptr || ((target->state & kStateHumanControlled) == 0 &&
                                                (attackerHuman || ClassPriority(*target) > ClassPriority(*attacker)));
    if (retarget && activeBrain != nullptr) activeBrain->ClaimTarget(attacker, false);
}

void CUnitController::SetPeakHealth(std::int32_t value) {
    // The upper bound is at least 1, so a controller without a maximum still gets a valid range.
    healthTrail = Clamp(value, 1, std::max(maxHealth, 1));
}

// The value is the new health, not the damage. It goes to the unit, to the squad's strength and to
// the controller, and a value of exactly 0 leads on to Defeat.
void CUnitController::ApplyHealth(CUnitController* attacker, std::int32_t value, std::int32_t notify) {
    if (unit != nullptr) {
        unit->SetHealth(value);
        CUnit* by = attacker != nullptr ? attacker->unit : nullptr;
        if (value > 0) {
            unit->lastAttacker = by;
        } else {
            unit->killer = by;
        }
    }
    if (squad != nullptr && squad->poolStrength > 0) {
        // The loss needs the former health, so this has to stand before health is replaced below.
        // Going from 50 to 20 with a pool of 200 leaves 170 if the cap allows it, and the pool
        // does not fall below membersLeft.
        const std::int32_t loss = std::max(health - value, 0);
        const std::int32_t pooled = std::min(squad->poolStrength - loss, squad->GetPoolCap());
        squad->poolStrength = std::max<std::int32_t>(pooled, squad->membersLeft);
    }
    if (squad != nullptr && (state & kStateRepresentative) != 0) {
        squad->leaderPrevious = squad->leaderStrength;
        squad->leaderStrength = Clamp(value, 1, std::max(squad->leaderMax, 1));
    }
    // Even a value of 0 leaves 1 here; OnDefeated sets the 0, so a defeat that is refused leaves
    // the controller alive with 1.
    health = Clamp(value, 1, std::max(maxHealth, 1));
    healthTrail = std::max(healthTrail, health);
    if (value == 0) Defeat(attacker, notify);
}

// Returns 1 only when the defeat took effect. The host has to get its message out first; if that
// fails, nothing is changed, so that the two machines do not drift apart.
std::int32_t CUnitController::Defeat(CUnitController* attacker, std::int32_t notify) {
    if (IsOnlineHost() && notify != 0) {
        const std::int32_t ownSquad =
            squad != nullptr ? static_cast<std::int32_t>(squad->ownIndex) : kNoIndex;
        const std::int32_t attackerSquad = attacker != nullptr && attacker->squad != nullptr
                                               ? static_cast<std::int32_t>(attacker->squad->ownIndex)
                                               : kNoIndex;
        if (SendMemberDefeated(ownSquad, slot, attackerSquad) == 0) return 0;
    }
    if (IsDefeated() != 0) return 0;
    OnDefeated(attacker, kCauseDefeat);
    return 1;
}

// The common end of each defeat: the killer is credited, the squad loses the strength, attackers
// and target are released, and the area is told. A killer that is no longer in play is treated as
// none.
std::int32_t CUnitController::OnDefeated(CUnitController* killer, std::int32_t cause) {
    if (killer != nullptr && killer->IsInPlay() != 0) {
        if (killer->officer != nullptr) killer->officer->AddKoCount(1);
        lastAttacker = killer;
        CreditKiller(*killer);
    } else {
        lastAttacker = nullptr;
    }
    // The remaining health is kept because the pool has to lose exactly that much after health is
    // set to 0.
    const std::int32_t former = health;
    SetPeakHealth(health);
    health = 0;
    if (squad != nullptr) {
        if ((state & kStateRepresentative) != 0) {
            squad->leaderPrevious = squad->leaderStrength;
            squad->leaderStrength = 0;
        } else {
            squad->poolStrength = std::max(squad->poolStrength - former, 0);
        }
    }
    // The mark is set before the squad is told, so the squad already finds this member defeated.
    state |= kStateDefeated;
    if (squad != nullptr) squad->OnMemberDefeated(this, killer, cause);
    if (driver != nullptr) driver->ReleaseAttackers();
    if (target != nullptr && target->IsInPlay() != 0 && target->driver != nullptr)
        target->driver->Remove(this);
    ClearTarget(0);
    // lastAttacker is passed instead of killer because it is null when the killer had left play.
    return ReactInArea(lastAttacker);
}

// Only the players 0 and 1 earn anything. The unit of the player's own officer gains experience,
// another human-controlled unit adds the same amount to the kill score instead.
void CUnitController::CreditKiller(CUnitController& killer) {
    const std::int32_t player = killer.GetOwnerPlayer();
    CBattleProgress* progress = Progress();
    if (player != 0 && player != 1) return;
    const auto p = static_cast<std::uint32_t>(player);
    if (progress != nullptr) {
        const std::uint32_t score = progress->ComputeDefeatExperience(unit, p);
        if (killer.IsPlayerOfficerUnit(player) != 0) {
            progress->GainExperience(p, score);
        } else if ((killer.state & kStateHumanControlled) != 0) {
            progress->AddKillScore(p, score);
        }
    }
    // The icon appears over the killer, and only for the defeat of a named officer's unit.
    if ((state & kStateNamedOfficer) != 0 && killer.unit != nullptr) {
        if (IBattleHudService* hud = GetBattleHudService())
            hud->AttachUnitIcon(kUnitIconDefeat, killer.unit, IBattleHudService::kUnitIconNoNumber, 0);
    }
    if (progress != nullptr) progress->OnEnemyDefeated(p, unit);
}

std::int32_t CUnitController::ReactInArea(CUnitController* killer) {
    CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || roster == nullptr) return 0;
    const bool tethered = (officer->state & (COfficer::kStateAreaBound | COfficer::kStateGarrison)) != 0;
    // An area-bound or garrison unit counts for its own area wherever it falls; other units count
    // for the area they stand in, if there is one.
    CBattleArea* area = tethered ? roster->GetArea(officer->GetCurrentArea()) : roster->FindAreaAt(position);
    if (area == nullptr) return 0;
    const bool unitBound = unit != nullptr && (unit->status.statusFlags.words[0] & kUnitStatusAreaBound) != 0;
    COfficer* killerOfficer = killer != nullptr ? killer->officer : nullptr;
    const std::int32_t result = area->TakeHit(killerOfficer, killer != nullptr ? killer->unit : nullptr, kNoTeamCause,
                                              officer, unitBound, false, false, 0, false);
    // The owner is read after the hit was applied. A tethered unit's defeat heals by the killer's
    // class, another one's by the class of the defeated unit.
    if (killer != nullptr && area->owner == 0 && killerOfficer != nullptr && killerOfficer->team == 0)
        area->Heal(tethered ? killer->unitClass : unitClass);
    return result;
}

std::int32_t CUnitController::TryDrop() {
    if (unit == nullptr) return 0;
    const std::uint32_t behaviour = unit->stateFlags.words[1];
    // All three conditions are needed: the unit is defeated, its drop is undecided and it carries
    // the drop mark. This makes repeated calls from FrameSync harmless once the drop is decided.
    if ((behaviour & CUnit::kState1Defeated) == 0 || (behaviour & kState1DropDecided) != 0 ||
        (unit->dropFlags & kDropMark) == 0) {
        return 0;
    }
    return ChooseDefeatDrop(lastAttacker, this, nullptr);
}

// The point is an x, z pair. It has to lie in the officer's current area if there is one, in the
// home cell if the officer is bound to a cell, and within reach of the unit.
int CUnitController::IsWithinLeash(const float* point) const {
    const CBattleRoster* roster = GetBattleRoster();
    if (officer != nullptr && roster != nullptr && officer->GetCurrentArea() != COfficer::kNone8) {
        const CBattleArea* area = roster->GetArea(officer->GetCurrentArea());
        if (area != nullptr && !area->ContainsPoint(point[0], point[1])) return 0;
    }
    if (officer != nullptr && officer->HasState(COfficer::kStateCellBound) != 0) {
        if (WorldToCell(point[0], kRouteCellFactor) != WorldToCell(officer->homePos[0], kRouteCellFactor) ||
            WorldToCell(point[1], kRouteCellFactor) != WorldToCell(officer->homePos[1], kRouteCellFactor)) {
            return 0;
        }
    }
    const float dx = point[0] - position.x;
    const float dz = point[1] - position.z;
    // Squares are compared to save the root: offsets of 300 and 400 give exactly 250000, which
    // still counts as within.
    return dx * dx + dz * dz <= kLeashSquared ? 1 : 0;
}

// There are two separate ways to a marker: a waiting officer whose unit has not retreated, or a
// marked player-controlled unit that has retreated and is not yet flagged by kStateMirror10000000.
int CUnitController::ShowsSpecialMarker() const {
    if ((state & kStateNamedOfficer) != 0 && officer != nullptr && officer->kind <= 1 &&
        officer->HasState(kOfficerSecondWord2) != 0 && officer->HasState(COfficer::kStateDefeatPending) == 0 &&
        (state & kStateRetreatMirror) == 0 && officer->secondWarning != 0 && officer->rallyCooldown <= 0.0f) {
        return 1;
    }
    return unit != nullptr && unit->IsPlayerControlled() && (unit->stateFlags.words[0] & kUnitStateMarked) != 0 &&
                   (state & kStateRetreatMirror) != 0 && (state & kStateMirror10000000) == 0
               ? 1
               : 0;
}

// The result tells whether an event was raised; without an officer, or with one that is not a
// player's, nothing happens.
int CUnitController::RaiseEventIfPlayerOfficer(std::int32_t kind, std::int32_t upgrade) {
    if (officer == nullptr || officer->IsPlayerOfficer() == 0) return 0;
    RaiseControllerEvent(kind, this, upgrade != 0);
    return 1;
}

int CUnitController::RaiseEventIfOfficerDefeated(std::int32_t kind, std::int32_t upgrade) {
    // The decision rests on the officer's state bit 4, not on this controller's own defeated mark.
    if (officer == nullptr || officer->HasStateBit4() == 0) return 0;
    RaiseControllerEvent(kind, this, upgrade != 0);
    return 1;
}

void CUnitController::ResetBrainWorkingBlock() {
    // Only the working data of the current brain state is reset; the state itself stays selected,
    // and without a brain or state nothing is done.
    if (activeBrain != nullptr && brainState.currentState != nullptr) brainState.currentState->work.Reset();
}
