/*
 * Runs a squad from creation to release, borrowing unit controllers from the roster's pool while
 * the squad is on the field. Create calls Init, SetUp then binds the squad to an officer and a
 * start point, SpawnMembers and RefillMembers fill slots through SpawnMember, and DespawnMembers
 * hands the controllers back. memberCount, membersLeft and kLeaderLost form the shared tally
 * behind spawning, strength caps and reinforcement; slot 0 is the leader, which membersLeft leaves
 * out. PlaceAt and CommitDestination keep world points and the cells derived from them in step.
 * The leading block is written and read in one fixed byte order, which the carried player record
 * shares.
 */
#include "game/roster/squad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "online/online_session.h"

namespace {

// Both are in radians. An officer's facing counts eighths of a turn and a gate's direction counts
// quarters, so a facing8 of 2 and a direction of 1 both give 1.5707964.
constexpr float kEighthTurn = 0.7853982f;
constexpr float kQuarterTurn = 1.5707964f;
// A goal coordinate smaller than this in size counts as not set.
constexpr float kNearZero = 0.000011920929f;
// A 500-unit cell stands for its centre when a squad is sent there.
constexpr float kCellSize = 500.0f;
constexpr float kHalfCell = 250.0f;
// Init sizes the followers array by this parameter and AddFollower limits the list by it, so both
// must read the same one.
constexpr std::int32_t kFollowerCapacityParam = 16;
// The online flag word's bit that marks this machine as the host.
constexpr std::uint32_t kOnlineHost = 0x100;
// The officer's state bit that hands slot 0 of its squads to controller 1.
constexpr std::uint64_t kOfficerSecondController = 0x80000;

// trunc(value), saturating: a value that a record or a caller gives may be anything.
std::int32_t Truncate(float value) {
    return WorldToCell(value, 1.0f);
}

// Strength sums are made in 64 bits and narrowed here, so 2,147,483,647 plus 10 stays at the
// 32-bit maximum instead of wrapping to a negative strength.
std::int32_t ClampStrength(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

CBattleRoster* Roster() {
    return GetBattleRoster();
}

bool ControllerIsDefeated(const CUnitController* controller) {
    return (controller->state & CUnitController::kStateDefeated) != 0;
}

// Low byte first whatever the machine's own order: 0x1234 is stored as 34 12.
void StoreU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the bit pattern, so the value comes back exactly; memcpy avoids reading a float through
// an integer pointer.
void StoreF32(std::uint8_t* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    StoreU32(at, bits);
}

void StoreS32(std::uint8_t* at, std::int32_t value) {
    StoreU32(at, static_cast<std::uint32_t>(value));
}

void StoreS16(std::uint8_t* at, std::int16_t value) {
    StoreU16(at, static_cast<std::uint16_t>(value));
}

void ReadPair(zuno::CByteReader& in, float (&pair)[2]) {
    pair[0] = in.ReadF32();
    pair[1] = in.ReadF32();
}

void ReadPair(zuno::CByteReader& in, std::int32_t (&pair)[2]) {
    pair[0] = static_cast<std::int32_t>(in.ReadU32());
    pair[1] = static_cast<std::int32_t>(in.ReadU32());
}

// The cast brings the sign back: 0xFFFF reads as -1.
std::int16_t ReadS16(zuno::CByteReader& in) {
    return static_cast<std::int16_t>(in.ReadU16());
}

std::int32_t ReadS32(zuno::CByteReader& in) {
    return static_cast<std::int32_t>(in.ReadU32());
}

// The controllers the roster may still hand out this cycle: its share less what was taken, or the whole
// pool while no limit is set.
std::int32_t AvailableControllers(const CBattleRoster* roster) {
    if (roster->controllersTaken < 0) return roster->controllerPool.count;
    // A share of 40 with 45 taken gives 0 rather than -5; RefillMembers compares the result with 0
    // and relies on it not being negative.
    return std::max(0, roster->team0UnitShare - roster->controllersTaken);
}

}  // namespace

CSquad::CSquad() = default;

CSquad* CSquad::Create(zuno::IMemoryAllocator* allocator) {
    // The limit is tested before anything is allocated. Without a roster there is no table to
    // count, and the squad is made.
    if (const CBattleRoster* roster = Roster(); roster != nullptr && roster->squadTable.count >= kMaxSquads) {
        return nullptr;
    }
    CSquad* squad = NewGameObject<CSquad>(allocator);
    if (squad == nullptr) return nullptr;
    squad->Init();
    return squad;
}

void CSquad::Destroy(CSquad* squad, zuno::IMemoryAllocator* allocator) {
    if (squad == nullptr) return;
    // Must come before the record is deleted, because the handle and the followers' storage are
    // reached through it.
    squad->Release();
    DeleteGameObject(squad, allocator);
}

int CSquad::Init() {
    std::fill(std::begin(members), std::end(members), nullptr);
    const CBattleParamTable* table = GetBattleParamTable();
    const float* wanted = table != nullptr ? table->GetFloat(kFollowerCapacityParam) : nullptr;
    // The parameter is data: a follower capacity beyond the squad table means nothing.
    const std::int32_t capacity = wanted != nullptr ? std::clamp(Truncate(*wanted), 0, kMaxSquads) : 0;
    // Storage only grows here. items and capacity change together, and only once Reallocate has
    // returned a block, so a missing pool or a failed request leaves both as they were.
    if (capacity > followers.capacity) {
        if (zuno::IMemoryAllocator* allocator = GetPool(CPtrArray::kStoragePool)) {
            const auto bytes = static_cast<std::int32_t>(capacity * sizeof(void*));
            if (void* storage = allocator->Reallocate(followers.items, bytes, &kGameAllocInfo)) {
                followers.items = static_cast<void**>(storage);
                followers.capacity = capacity;
            }
        }
    }
    followers.count = 0;
    playerNear[0] = playerNear[1] = 0;
    return 1;
}

int CSquad::SetUp(std::uint32_t tableIndex, COfficer* officer, std::uint32_t number) {
    // ownIndex is the value the follower lists compare; id is its 16-bit copy, which goes into the
    // leading block.
    ownIndex = tableIndex;
    id = static_cast<std::uint16_t>(tableIndex);
    leader = officer;
    officerIndex = static_cast<std::int16_t>(officer->ownIndex);
    InitFromOfficer(officer, number);
    // The carried record overwrites what InitFromOfficer set, so it has to come after that call.
    // Its strength and combat values last, while its position, destination, home, facing and cells
    // are replaced just below by the officer's start point; lastPosition, goal and secondaryPoint
    // keep their carried values.
    if (const CBattleMission* mission = GetBattleMission();
        (flags & kPlayerSquad) != 0 && mission != nullptr &&
        mission->carriedPlayerRecords.squadsPresent != 0) {
        CopyCarriedRecord(mission->carriedPlayerRecords.squads[0]);
    }

    // The officer's pair is (x, z), so pos[1] goes to z and the height stays 0. home is taken from
    // the snapped point, not from the officer's own position.
    zuno::S_VECTOR4 start = {officer->pos[0], 0.0f, officer->pos[1], 1.0f};
    SnapToStandingCell(this, start, &start);
    PlaceAt(start.x, start.z);
    home[0] = start.x;
    home[1] = start.z;
    facing = static_cast<float>(officer->facing8) * kEighthTurn;

    // Made once per squad and from the roster's allocator, the same one Release gives it back to.
    // When the allocation fails the handle stays null and set-up still succeeds.
    if (CBattleRoster* roster = Roster(); roster != nullptr && handle == nullptr) {
        handle = NewGameObject<CSquadAi>(roster->allocator);
        if (handle != nullptr) {
            handle->squad = this;
            handle->officer = officer;
        }
    }
    routeSlot = -1;

    if (!IsOnlinePlay()) return 1;
    const CProgressRecord* record = GetProgressRecord();
    if ((flags & kPlayerSquad) == 0) {
        // A squad that belongs to no player is hidden on every machine but the host; a missing
        // progress record counts as not being the host.
        const bool host = record != nullptr && (record->OnlineFlags() & kOnlineHost) != 0;
        if (!host) flags |= kHiddenFromLocal;
        return 1;
    }
    // A player squad without the officer-led flag gets 2, which stands for neither player 0 nor
    // player 1. With the officer's player 1 and local player 0 the two differ and the squad is
    // hidden here; without a record the local player is taken as 0.
    const std::uint32_t player = (flags & kOfficerLed) != 0 ? officer->playerIndex : 2;
    const std::uint32_t local = record != nullptr ? record->RunWord(kRunLocalPlayer) : 0;
    SetHiddenFromLocal(player != local);
    return 1;
}

// The member slots are left alone. Controllers go back to the roster through ReleaseMember, so a
// squad on the field has to go through DespawnMembers first.
int CSquad::Release() {
    if (handle != nullptr) {
        if (CBattleRoster* roster = Roster()) DeleteGameObject(handle, roster->allocator);
        handle = nullptr;
    }
    ReleaseArrayStorage(&followers);
    ReleaseRouteSlot();
    ownIndex = kNone;
    return 1;
}

// Returns 1 only when the slot was filled by this call. A slot already in use gives 0 just as a
// lack of controllers does, so callers that may meet filled slots have to skip them.
int CSquad::SpawnMember(std::uint32_t slot) {
    if (slot > LastSlot() || members[slot] != nullptr) return 0;
    // maxLive covers the leader as well as the members, and a defeated controller still takes up
    // room while it holds a unit.
    if (CountLiveMembers() >= maxLive) return 0;
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return 0;

    CUnitController* controller = nullptr;
    const bool playerLed = (flags & kOfficerLed) != 0 && leader != nullptr && leader->IsPlayerOfficer() != 0;
    // Controllers 0 and 1 go with the two players, so the leader slot of a player-led squad asks
    // for the one with its player's number. Other slots, and leaders that match neither case, take
    // a free one.
    if (slot == 0 && playerLed && leader->playerIndex == 0) {
        controller = roster->TakeController(0);
    } else if (slot == 0 && ((playerLed && leader->playerIndex == 1) ||
                             (leader != nullptr && (leader->state & kOfficerSecondController) != 0))) {
        controller = roster->TakeController(1);
    } else {
        controller = roster->TakeFreeController();
    }
    if (controller == nullptr) return 0;

    // The slot is filled before Spawn runs, because ReleaseMember needs it there to return the
    // controller to the pool when the spawn fails.
    members[slot] = controller;
    if (controller->Spawn(this, slot) == 0) {
        ReleaseMember(slot);
        return 0;
    }
    if (slot == 0) leaderControllerIndex = static_cast<std::int16_t>(controller->index);
    return 1;
}

void CSquad::ReleaseMember(std::uint32_t slot) {
    // Tested against kSlots and not LastSlot, so a controller in a slot above a lowered
    // memberCount can still be given back.
    if (slot >= kSlots || members[slot] == nullptr) return;
    CUnitController* controller = members[slot];
    // Detached before it enters the pool, so the pool does not hold a controller that is still
    // tied to this squad.
    controller->Detach();
    if (CBattleRoster* roster = Roster()) {
        void* entry = controller;
        roster->controllerPool.PushBack(entry);
        roster->activeControllers.Remove(entry);
    }
    members[slot] = nullptr;
}

// Tops up a squad that may already have controllers, and returns how many it added. Nothing is
// added while the squad is asked to withdraw.
int CSquad::RefillMembers() {
    const CBattleRoster* roster = Roster();
    if (roster == nullptr || AvailableControllers(roster) == 0 || roster->controllerPool.count == 0 ||
        (flags & kWithdrawRequested) != 0) {
        return 0;
    }
    int spawned = 0;
    if ((flags & kLeaderLost) == 0 && members[0] == nullptr) {
        // The leader comes out first; if that fails, no member is tried.
        if (SpawnMember(0) == 0) return 0;
        ++spawned;
    }
    // Counts how many of the bodies left have no standing controller. With membersLeft 5, slots 1
    // to 3 standing and slot 4 defeated, wanted becomes 2; the next loop passes over the four
    // filled slots and spawns into 5 and 6, as far as memberCount and maxLive allow.
    int wanted = membersLeft;
    for (std::uint32_t slot = 1; slot <= LastSlot(); ++slot) {
        if (members[slot] != nullptr && !ControllerIsDefeated(members[slot])) --wanted;
    }
    for (std::uint32_t slot = 1; slot <= LastSlot() && wanted > 0; ++slot) {
        if (members[slot] != nullptr) continue;
        // The usual causes, no controller or maxLive reached, would stop the next slot too, so the
        // loop ends at the first failure.
        if (SpawnMember(slot) == 0) break;
        ++spawned;
        --wanted;
    }
    if (spawned > 0) {
        flags |= kSpawned;
        spawnCooldown = 1.0f;
    }
    return spawned;
}

int CSquad::SpawnMembers(bool checkCapacity) {
    CBattleRoster* roster = Roster();
    if (roster == nullptr) return 0;
    // need includes a leader that still stands: five members left and a leader make 6. With
    // checkCapacity the squad is refused unless all of them fit; without it as many come out as
    // SpawnMember can fill.
    const std::int32_t need = CountMembers();
    const std::int32_t available = AvailableControllers(roster);
    if (checkCapacity && need > available) return 0;

    // Too few controllers to come out here: a squad ordered back to its gate waits at the gate's exit.
    if ((flags & kGateOrderPending) != 0 && gateIndex >= 0 && need > available) {
        if (const CAreaGate* gate = roster->GetGate(static_cast<std::uint32_t>(gateIndex))) {
            flags &= ~kGateOrderPending;
            // The middle of the exit cell: cell (3, 4) gives the point (1750, 2250).
            const float exit[2] = {static_cast<float>(gate->exitCell[0]) * kCellSize + kHalfCell,
                                   static_cast<float>(gate->exitCell[1]) * kCellSize + kHalfCell};
            SetDestination(exit, true, false, false);
            facing = static_cast<float>(gate->direction) * kQuarterTurn;
        }
    }

    // Drops any movement still under way, so the squad comes out with its destination where it
    // stands.
    destination[0] = position[0];
    destination[1] = position[1];
    int spawned = 0;
    if ((flags & kLeaderLost) == 0) {
        // Leaves before kSpawned is set and before the gate order is cleared, so a pending order
        // survives a leader that could not come out.
        if (SpawnMember(0) == 0) return 0;
        ++spawned;
    }
    // Slots are filled from 1 upward, one per body left, on the understanding that they are empty:
    // a filled slot makes SpawnMember return 0 and ends the loop, where RefillMembers would step
    // over it.
    const std::uint32_t lastMember = std::min<std::uint32_t>(membersLeft, LastSlot());
    for (std::uint32_t slot = 1; slot <= lastMember; ++slot) {
        if (SpawnMember(slot) == 0) break;
        ++spawned;
    }
    if (spawned > 0) {
        flags |= kSpawned;
        // Return and re-plan requests belong to a squad moving without units, so they end once it
        // is out, as does its route slot below.
        flags &= ~(kReturnFlag | kReplanRequested | kReplanned);
        lastPosition[0] = lastPosition[1] = 0.0f;
        spawnCooldown = 1.0f;
        ReleaseRouteSlot();
    }
    flags &= ~kGateOrderPending;
    return spawned;
}

int CSquad::DespawnMembers() {
    // Goes through all the slots, whatever memberCount says, so no controller is left behind.
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) ReleaseMember(slot);
    flags &= ~kSpawned;
    // Orders held back as pending flags are carried out now that the slots are empty. The
    // destination goes first and takes a pending re-plan along as an argument; the null point
    // sends the squad to its leader officer.
    if ((flags & kDestinationPending) != 0) {
        SetDestination(nullptr, (flags & kDestinationStrict) != 0, (flags & kReplanPending) != 0, false);
    } else if ((flags & kReplanPending) != 0) {
        Replan();
    } else {
        spawnCooldown = 1.0f;
    }
    // A withdrawal is completed only here, once the units are gone. kSpawned is already cleared
    // and kWithdrawn set by the time the officer is asked whether its retreat is complete.
    if ((flags & kWithdrawRequested) == 0) return 0;
    flags |= kWithdrawn;
    return leader != nullptr ? leader->CompleteRetreatIfUnspawned() : 0;
}

// The share of the pool for a body that is not on the field. With a pool of 1000, five members
// left and two standing with 150 and 250 health, 600 is split among three, giving 200. The
// leader's slot is left out because its strength is kept apart from the pool. The result is at
// least 1, also when no body remains to share.
int CSquad::GetAverageMemberStrength() const {
    std::int64_t strength = poolStrength;
    std::int64_t bodies = membersLeft;
    for (std::uint32_t slot = 1; slot <= LastSlot(); ++slot) {
        const CUnitController* controller = members[slot];
        if (controller == nullptr || ControllerIsDefeated(controller) || controller->unit == nullptr)
            continue;
        strength -= controller->health;
        --bodies;
    }
    if (bodies <= 0) return 1;
    const std::int64_t average = strength / bodies;
    return average < 2 ? 1 : ClampStrength(average);
}

void CSquad::CopyCarriedRecord(const std::uint8_t* record) {
    // Read into a temporary squad so that a failed read changes nothing here. The fields that tie
    // this squad to the current battle are not copied: id, officer and controller indices, gate,
    // maxLive, defeat count and the record of who broke it.
    CSquad carried;
    zuno::CByteReader in(record, kLeadingBlockBytes);
    if (!carried.ReadLeadingBlock(in)) return;
    flags = carried.flags;
    flags2 = carried.flags2;
    team = carried.team;
    kind = carried.kind;
    memberCount = carried.memberCount;
    membersLeft = carried.membersLeft;
    spare = carried.spare;
    // Bytes 32..79: the strength and combat block.
    leaderMax = carried.leaderMax;
    leaderStrength = carried.leaderStrength;
    leaderPrevious = carried.leaderPrevious;
    poolMax = carried.poolMax;
    poolStrength = carried.poolStrength;
    attack = carried.attack;
    defence = carried.defence;
    leaderStat1 = carried.leaderStat1;
    leaderStat2 = carried.leaderStat2;
    attackPercent = carried.attackPercent;
    defencePercent = carried.defencePercent;
    leaderValue = carried.leaderValue;
    damageDealtScale = carried.damageDealtScale;
    damageTakenScale = carried.damageTakenScale;
    // Bytes 80..207: the position block.
    std::memcpy(position, carried.position, sizeof(position));
    std::memcpy(destination, carried.destination, sizeof(destination));
    std::memcpy(lastPosition, carried.lastPosition, sizeof(lastPosition));
    std::memcpy(goal, carried.goal, sizeof(goal));
    std::memcpy(home, carried.home, sizeof(home));
    std::memcpy(routeCell, carried.routeCell, sizeof(routeCell));
    std::memcpy(fineCell, carried.fineCell, sizeof(fineCell));
    std::memcpy(areaCell, carried.areaCell, sizeof(areaCell));
    std::memcpy(goalCell, carried.goalCell, sizeof(goalCell));
    std::memcpy(nextCell, carried.nextCell, sizeof(nextCell));
    std::memcpy(waypoint, carried.waypoint, sizeof(waypoint));
    std::memcpy(secondaryPoint, carried.secondaryPoint, sizeof(secondaryPoint));
    facing = carried.facing;
    playerDistance = carried.playerDistance;
    spawnCooldown = carried.spawnCooldown;
    moveCredit = carried.moveCredit;
    engageTimer = carried.engageTimer;
    replanTimer = carried.replanTimer;
    spare2 = carried.spare2;
    followedSquad = carried.followedSquad;
    orderKind = carried.orderKind;
    ClampCounts();
}

void CSquad::SetDestination(const float* point, bool strict, bool replan, bool noSnap) {
    // A new destination takes the squad out of its gate queue. The gate does this when it can be
    // found; otherwise the flag and index are cleared here so that they do not name a queue that
    // is gone.
    if ((flags & kInGateQueue) != 0) {
        CBattleRoster* roster = Roster();
        CAreaGate* gate = roster != nullptr && gateIndex >= 0 ? roster->GetGate(static_cast<std::uint32_t>(gateIndex))
                                                              : nullptr;
        if (gate != nullptr) {
            gate->RemoveSquad(this);
        } else {
            flags &= ~kInGateQueue;
            gateIndex = kNoGate;
        }
    }
    // With neither a point nor a leader officer the target stays at the origin.
    zuno::S_VECTOR4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    if (point != nullptr) {
        target.x = point[0];
        target.z = point[1];
    } else if (leader != nullptr) {
        target.x = leader->pos[0];
        target.z = leader->pos[1];
    }
    if (!noSnap) FindStandingCell(!strict, this, target, &target, false);
    // Moves the squad at once, position as well as destination. Replan follows because it chooses
    // from where the squad now stands.
    PlaceAt(target.x, target.z);
    if (replan) Replan();
    flags &= ~(kDestinationPending | kDestinationStrict);
}

// Returns 1 when the leader has less than 2 strength left. From 30, a change of -29 leaves 1 and
// returns 1; a gain stops at leaderMax, but a loss has no floor at 1 as SetLeaderStrength has.
int CSquad::ChangeLeaderStrength(std::int32_t delta) {
    leaderPrevious = leaderStrength;
    leaderStrength = ClampStrength(std::min<std::int64_t>(std::int64_t{leaderStrength} + delta, leaderMax));
    return leaderStrength < 2 ? 1 : 0;
}

void CSquad::SetLeaderStrength(std::int32_t value) {
    leaderPrevious = leaderStrength;
    // With a leaderMax of 100, a value of 0 becomes 1 and 250 becomes 100.
    leaderStrength = value < leaderMax ? std::max(value, 1) : leaderMax;
}

std::int32_t CSquad::GetPoolCap() const {
    // A full squad returns poolMax itself, because the division below drops the remainder. With
    // poolMax 1000 and seven slots the share is 142, so three members left may hold 426, while
    // seven shares would make only 994.
    if (memberCount == membersLeft) return poolMax;
    // A squad without member slots has no member share.
    const std::int32_t share = memberCount != 0 ? poolMax / memberCount : 0;
    return ClampStrength(std::int64_t{membersLeft} * share);
}

void CSquad::AddPoolStrength(std::int32_t delta) {
    const std::int64_t raised = std::min<std::int64_t>(std::int64_t{poolStrength} + delta, GetPoolCap());
    // The floor is one point per remaining member and is applied after the cap. With three members
    // left and a cap of 426, raising 400 by 50 gives 426 and lowering it by 500 gives 3.
    poolStrength = ClampStrength(std::max<std::int64_t>(membersLeft, raised));
}

// Puts the squad at a point with nothing left to walk: the goal and next cells equal its own route
// cell. The waypoint is cut to whole units, so 1234.9 becomes 1234. home is not touched, which is
// why SetUp sets it separately.
void CSquad::PlaceAt(float x, float z) {
    position[0] = destination[0] = x;
    position[1] = destination[1] = z;
    routeCell[0] = goalCell[0] = nextCell[0] = WorldToCell(x, kRouteCellFactor);
    routeCell[1] = goalCell[1] = nextCell[1] = WorldToCell(z, kRouteCellFactor);
    fineCell[0] = WorldToCell(x, kFineCellFactor);
    fineCell[1] = WorldToCell(z, kFineCellFactor);
    areaCell[0] = WorldToCell(x, kAreaCellFactor);
    areaCell[1] = WorldToCell(z, kAreaCellFactor);
    waypoint[0] = static_cast<float>(Truncate(x));
    waypoint[1] = static_cast<float>(Truncate(z));
}

void CSquad::CommitDestination() {
    // Without a loaded area grid there is nothing to test against, and the destination is accepted
    // as it is.
    if (const CAreaGrid* grid = GetStageAreaGrid()) {
        const zuno::S_VECTOR4 point = {destination[0], 0.0f, destination[1], 1.0f};
        if (grid->GetCollisionKind(point) != 0 || grid->IsInArea(CAreaGrid::kBlockedArea, point) ||
            !FieldCellHasFlag16(point)) {
            return;
        }
    }
    // goalCell, nextCell and waypoint are left as they are, unlike in PlaceAt, so a squad partway
    // along a route keeps its route.
    position[0] = home[0] = destination[0];
    position[1] = home[1] = destination[1];
    StoreCoarseCell(destination, routeCell);
    fineCell[0] = WorldToCell(destination[0], kFineCellFactor);
    fineCell[1] = WorldToCell(destination[1], kFineCellFactor);
    areaCell[0] = WorldToCell(destination[0], kAreaCellFactor);
    areaCell[1] = WorldToCell(destination[1], kAreaCellFactor);
}

void CSquad::LeaveFollowedSquad() {
    if (followedSquad != kNone) {
        // HasFollowedSquad is needed as well, because GetFollowedSquad answers an index past the
        // table with the squad at entry 0, whose list must not be changed for it.
        if (CSquad* followed = GetFollowedSquad(); followed != nullptr && HasFollowedSquad() != 0) {
            followed->RemoveFollower(this);
        }
    }
    followedSquad = kNone;
}

// A squad already in the list is not added twice, and a missing parameter admits none. Only this
// side of the link changes; the other squad's followedSquad is left to the caller.
void CSquad::AddFollower(CSquad* squad) {
    if (squad == nullptr) return;
    for (std::int32_t i = 0; i < followers.count; ++i) {
        if (static_cast<CSquad*>(followers.items[i])->ownIndex == squad->ownIndex) return;
    }
    const CBattleParamTable* table = GetBattleParamTable();
    const float* limit = table != nullptr ? table->GetFloat(kFollowerCapacityParam) : nullptr;
    if (limit == nullptr || followers.count >= std::clamp(Truncate(*limit), 0, kMaxSquads)) return;
    void* entry = squad;
    followers.PushBack(entry);
}

void CSquad::RemoveFollower(CSquad* squad) {
    if (squad == nullptr) return;
    // Closes the gap in place and keeps the order: 4, 9, 12 without 9 becomes 4, 12. The storage
    // and its capacity stay.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < followers.count; ++i) {
        if (static_cast<CSquad*>(followers.items[i])->ownIndex != squad->ownIndex) {
            followers.items[kept++] = followers.items[i];
        }
    }
    followers.count = kept;
}

std::int32_t CSquad::SetHiddenFromLocal(bool hidden) {
    if (hidden) {
        flags |= kHiddenFromLocal;
    } else {
        flags &= ~kHiddenFromLocal;
    }
    // Controllers already on the field carry their own remote bit, so it has to follow the squad's
    // flag.
    for (std::uint32_t slot = 0; slot <= LastSlot(); ++slot) {
        if (CUnitController* controller = members[slot]) {
            if (hidden) {
                controller->state |= CUnitController::kStateRemote;
            } else {
                controller->state &= ~CUnitController::kStateRemote;
            }
        }
    }
    return memberCount + 1;
}

void CSquad::Deactivate() {
    // Tested before the flag is set, so a second call does not count again. The counter stops at
    // 65535 instead of wrapping to 0.
    if ((flags & kOutOfPlay) == 0 && defeatCount != 0xFFFF) ++defeatCount;
    flags |= kOutOfPlay;
    flags &= ~(kInGateQueue | kGateOrderPending);
    // The officer is asked after kOutOfPlay is set, so that this squad is counted among those that
    // are out.
    if (leader != nullptr) leader->CheckAllSquadsOut();
    ReleaseLinks();
}

std::int32_t CSquad::Reinforce() {
    return RestoreBodies(false);
}

std::int32_t CSquad::ReinforceForGate() {
    return RestoreBodies(true);
}

std::int32_t CSquad::RestoreBodies(bool forGate) {
    if ((flags & kOutOfPlay) != 0) return 0;
    const std::int32_t present = CountMembers();
    // A squad on the field with fewer live units than bodies is not reinforced; it just reports
    // its live count.
    if ((flags & kSpawned) != 0 && CountLiveMembers() < present) return CountLiveMembers();
    std::int32_t missing = memberCount + 1 - present;
    if (missing <= 0) return present;
    if (gateIndex >= 0) {
        flags |= kGateOrderPending;
    } else if (forGate) {
        flags |= kReplanRequested;
    }
    // A lost leader uses up the first missing body and returns at full strength of its own, so
    // that body adds nothing to the pool.
    if ((flags & kLeaderLost) != 0) {
        flags2 &= ~kAreaChangedHands;
        flags &= ~kLeaderLost;
        leaderStrength = leaderPrevious = leaderMax;
        if ((flags & kOfficerLed) != 0 && leader != nullptr) {
            leader->state &= forGate ? ~COfficer::kStateDefeated
                                     : ~(COfficer::kStateDefeated | COfficer::kStateWithdrawn);
        }
        --missing;
    }
    // Each returning member brings its share of the full pool: with poolMax 700, seven slots and
    // three members to restore, the pool gains 300.
    if (missing > 0 && memberCount > 0) poolStrength += missing * (poolMax / memberCount);
    membersLeft = memberCount;
    return present + std::max(missing, 0);
}

int CSquad::CountMembers() const {
    return membersLeft + ((flags & kLeaderLost) != 0 ? 0 : 1);
}

void CSquad::DecrementMembers() {
    // membersLeft is an unsigned byte, so going below 0 would turn it into 255.
    if (membersLeft > 0) --membersLeft;
}

int CSquad::IsPlayerOneSquad() const {
    return (flags & kOfficerLed) != 0 && leader != nullptr && leader->IsPlayerOfficer() != 0 &&
                   leader->playerIndex == 0
               ? 1
               : 0;
}

// Reads the officer's kind and its player test; no defeat flag is looked at here.
int CSquad::HasDefeatedLeaderOfKind1() const {
    const bool led = (flags & kOfficerLed) != 0 && leader != nullptr;
    return led && leader->IsPlayerOfficer() != 0 && leader->kind == 1 ? 1 : 0;
}

void CSquad::SetStationTimer(std::int32_t value) {
    stationTimer = std::clamp(value, 0, kTimerLimit);
}

void CSquad::SetOnlineTimer(std::int32_t value) {
    onlineTimer = std::clamp(value, 0, kTimerLimit);
}

CUnitController* CSquad::GetMember(std::uint32_t slot) const {
    return slot <= LastSlot() && slot < kSlots ? members[slot] : nullptr;
}

// Slots are searched from 0, so a standing leader is found before any member.
CUnitController* CSquad::FindFirstLiveMember() const {
    for (std::uint32_t slot = 0; slot <= LastSlot(); ++slot) {
        CUnitController* controller = members[slot];
        if (controller != nullptr && controller->unit != nullptr && !ControllerIsDefeated(controller)) {
            return controller;
        }
    }
    return nullptr;
}

// Counts controllers that hold a unit, defeated ones included, unlike FindFirstLiveMember, which
// passes over the defeated.
int CSquad::CountLiveMembers() const {
    int live = 0;
    for (std::uint32_t slot = 0; slot <= LastSlot(); ++slot) {
        if (members[slot] != nullptr && members[slot]->unit != nullptr) ++live;
    }
    return live;
}

// Bodies the squad should have on the field but does not: six by the tally with four standing
// gives 2. A squad that is not spawned has none missing.
int CSquad::CountMissingBodies() const {
    if ((flags & kSpawned) == 0) return 0;
    int present = 0;
    for (std::uint32_t slot = 0; slot <= LastSlot(); ++slot) {
        if (members[slot] != nullptr && !ControllerIsDefeated(members[slot])) ++present;
    }
    return std::max(0, CountMembers() - present);
}

CSquad* CSquad::GetFollowedSquad() const {
    const CBattleRoster* roster = Roster();
    if (followedSquad == kNone || roster == nullptr || roster->squadTable.count == 0) return nullptr;
    // An index past the table falls back to entry 0, so a non-null result does not prove that the
    // link is valid; HasFollowedSquad tells.
    const std::int32_t index = followedSquad < roster->squadTable.count ? followedSquad : 0;
    return static_cast<CSquad*>(roster->squadTable.items[index]);
}

int CSquad::HasFollowedSquad() const {
    const CBattleRoster* roster = Roster();
    return followedSquad != kNone && roster != nullptr && followedSquad < roster->squadTable.count ? 1 : 0;
}

int CSquad::UsesTightCrowdLimit() const {
    if (leader == nullptr || (flags & kOfficerLed) == 0 || kind > 2) return 0;
    const std::uint8_t type = leader->behaviour;
    return type == 0 || type == 7 || type == 8 || type == 9 ? 1 : 0;
}

int CSquad::AreMembersOnGoalCell() const {
    if (std::fabs(goal[0]) < kNearZero || std::fabs(goal[1]) < kNearZero) return 0;
    const std::int32_t cellX = WorldToCell(goal[0], kFineCellFactor);
    const std::int32_t cellZ = WorldToCell(goal[1], kFineCellFactor);
    // Empty slots are passed over, so a squad with a goal but no controllers returns 1.
    for (const CUnitController* controller : members) {
        if (controller == nullptr) continue;
        if (WorldToCell(controller->position.x, kFineCellFactor) != cellX ||
            WorldToCell(controller->position.z, kFineCellFactor) != cellZ) {
            return 0;
        }
    }
    return 1;
}

int CSquad::GetMapIconKind() const {
    static constexpr int kIcons[6][3] = {{14, 12, 13}, {24, 22, 23}, {21, 15, 17},
                                         {27, 18, 19}, {28, 25, 26}, {36, 34, 35}};
    // Also keeps the column index within the table, which has columns for teams 0 to 2.
    if (team > 2) return 36;
    const bool led = (flags & kOfficerLed) != 0;
    // Row 5 is used when no case applies. The cases are tried in order and the first match wins,
    // so an officer's marks come before the squad's kind. An officer-led squad of kind 0 on team 1
    // with none of those marks takes row 3 and icon 18.
    int row = 5;
    if (leader != nullptr) {
        const std::uint64_t state = leader->state;
        if (led && ((leader->extA | leader->extB) & 0x80) != 0) {
            row = 0;
        } else if ((state & 0x400000) != 0) {
            row = 1;
        } else if (led && (state & 0x4) != 0) {
            row = 2;
        } else if (led && kind < 2) {
            row = 3;
        } else if (led && (kind == 2 || kind == 3) && (state & 0x8000) == 0) {
            row = 4;
        }
    } else if (led && kind < 2) {
        row = 3;
    } else if (led && (kind == 2 || kind == 3)) {
        row = 4;
    }
    return kIcons[row][team];
}

// out must have room for kLeadingBlockBytes. ReadLeadingBlock takes the fields in this same order,
// so a change of layout has to be made in both.
void CSquad::WriteLeadingBlock(std::uint8_t* out) const {
    StoreU32(out + 0, flags);
    StoreU32(out + 4, flags2);
    StoreU16(out + 8, id);
    StoreS16(out + 10, officerIndex);
    StoreS16(out + 12, leaderControllerIndex);
    out[14] = team;
    out[15] = kind;
    StoreF32(out + 16, orderClock);
    StoreU16(out + 20, killerOfficer);
    StoreU16(out + 22, defeatCount);
    out[24] = memberCount;
    out[25] = membersLeft;
    out[26] = maxLive;
    out[27] = spare;
    // kNoGate is stored as 255, and the signed cast on reading turns it back into -1.
    out[28] = static_cast<std::uint8_t>(gateIndex);
    out[29] = killerTeam;
    std::memcpy(out + 30, reserved30, sizeof(reserved30));
    const std::int32_t strength[5] = {leaderMax, leaderStrength, leaderPrevious, poolMax, poolStrength};
    for (int i = 0; i < 5; ++i) StoreS32(out + 32 + 4 * i, strength[i]);
    const std::int16_t combat[6] = {attack, defence, leaderStat1, leaderStat2, attackPercent, defencePercent};
    for (int i = 0; i < 6; ++i) StoreS16(out + 52 + 2 * i, combat[i]);
    StoreS32(out + 64, leaderValue);
    StoreF32(out + 68, damageDealtScale);
    StoreF32(out + 72, damageTakenScale);
    std::memcpy(out + 76, reserved76, sizeof(reserved76));
    const float* points[5] = {position, destination, lastPosition, goal, home};
    // Each pair takes eight bytes from 80 on, so goal, at index 3, is at 104 and 108, and home
    // ends where the cells begin at 120.
    for (int i = 0; i < 5; ++i) {
        StoreF32(out + 80 + 8 * i, points[i][0]);
        StoreF32(out + 84 + 8 * i, points[i][1]);
    }
    const std::int32_t* cells[5] = {routeCell, fineCell, areaCell, goalCell, nextCell};
    for (int i = 0; i < 5; ++i) {
        StoreS32(out + 120 + 8 * i, cells[i][0]);
        StoreS32(out + 124 + 8 * i, cells[i][1]);
    }
    StoreF32(out + 160, waypoint[0]);
    StoreF32(out + 164, waypoint[1]);
    StoreF32(out + 168, secondaryPoint[0]);
    StoreF32(out + 172, secondaryPoint[1]);
    const float timers[6] = {facing, playerDistance, spawnCooldown, moveCredit, engageTimer, replanTimer};
    for (int i = 0; i < 6; ++i) StoreF32(out + 176 + 4 * i, timers[i]);
    StoreU32(out + 200, spare2);
    StoreU16(out + 204, followedSquad);
    out[206] = orderKind;
    out[207] = reserved207;
}

bool CSquad::ReadLeadingBlock(zuno::CByteReader& in) {
    if (in.GetRemaining() < kLeadingBlockBytes) {
        in.Skip(kLeadingBlockBytes);
        return false;
    }
    flags = in.ReadU32();
    flags2 = in.ReadU32();
    id = in.ReadU16();
    officerIndex = ReadS16(in);
    leaderControllerIndex = ReadS16(in);
    team = in.ReadU8();
    kind = in.ReadU8();
    orderClock = in.ReadF32();
    killerOfficer = in.ReadU16();
    defeatCount = in.ReadU16();
    memberCount = in.ReadU8();
    membersLeft = in.ReadU8();
    maxLive = in.ReadU8();
    spare = in.ReadU8();
    gateIndex = static_cast<std::int8_t>(in.ReadU8());
    killerTeam = in.ReadU8();
    // The reserved bytes must still be stepped over, or every field after them would be read from
    // the wrong place.
    in.Skip(sizeof(reserved30));
    leaderMax = ReadS32(in);
    leaderStrength = ReadS32(in);
    leaderPrevious = ReadS32(in);
    poolMax = ReadS32(in);
    poolStrength = ReadS32(in);
    attack = ReadS16(in);
    defence = ReadS16(in);
    leaderStat1 = ReadS16(in);
    leaderStat2 = ReadS16(in);
    attackPercent = ReadS16(in);
    defencePercent = ReadS16(in);
    leaderValue = ReadS32(in);
    damageDealtScale = in.ReadF32();
    damageTakenScale = in.ReadF32();
    in.Skip(sizeof(reserved76));
    ReadPair(in, position);
    ReadPair(in, destination);
    ReadPair(in, lastPosition);
    ReadPair(in, goal);
    ReadPair(in, home);
    ReadPair(in, routeCell);
    ReadPair(in, fineCell);
    ReadPair(in, areaCell);
    ReadPair(in, goalCell);
    ReadPair(in, nextCell);
    ReadPair(in, waypoint);
    ReadPair(in, secondaryPoint);
    facing = in.ReadF32();
    playerDistance = in.ReadF32();
    spawnCooldown = in.ReadF32();
    moveCredit = in.ReadF32();
    engageTimer = in.ReadF32();
    replanTimer = in.ReadF32();
    spare2 = in.ReadU32();
    followedSquad = in.ReadU16();
    orderKind = in.ReadU8();
    in.Skip(sizeof(reserved207));
    // The counts come from outside and bound the loops over the slots, so they are limited before
    // anyone uses them.
    ClampCounts();
    return !in.HasError();
}

// The last index and not a count, which is why loops over the slots run to it inclusively: with
// memberCount 3 they cover slots 0 to 3.
std::uint32_t CSquad::LastSlot() const {
    return std::min(memberCount, kMaxMembers);
}

void CSquad::ClampCounts() {
    // memberCount goes first because it limits membersLeft: counts of 20 and 9 become 7 and 7.
    memberCount = std::min(memberCount, kMaxMembers);
    membersLeft = std::min(membersLeft, memberCount);
}
