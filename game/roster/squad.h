// A squad: one troop of the battle, a leader slot and up to seven member slots that hold unit controllers
// while the troop is on the field, and pooled strength counters that keep its strength, losses and fights
// while it is not. The battle roster owns every squad in its squad table; an officer owns a ring of them.
#pragma once

#include <cstdint>

#include "app/ptr_array.h"

namespace zuno {
class CByteReader;
class IMemoryAllocator;
}  // namespace zuno

class COfficer;
class CSquadAi;
class CUnitController;
struct PlayerPoints;

// Its part files:
//   game/roster/squad.cpp         the squad
//   game/roster/squad_setup.cpp   its set-up from its officer
//   game/roster/squad_combat.cpp  its strength, fights and breaking
//   game/roster/squad_orders.cpp  its orders and movement
class CSquad {
public:
    // flags.
    static constexpr std::uint32_t kActive = 0x1;
    static constexpr std::uint32_t kPlayerSquad = 0x2;
    static constexpr std::uint32_t kOfficerLed = 0x4;
    static constexpr std::uint32_t kAtGate = 0x8;
    static constexpr std::uint32_t kOutOfPlay = 0x10;
    static constexpr std::uint32_t kLeaderLost = 0x20;
    static constexpr std::uint32_t kSpawned = 0x40;
    static constexpr std::uint32_t kReserve = 0x80;
    static constexpr std::uint32_t kGoalIsSecondary = 0x100;
    static constexpr std::uint32_t kGoalIsLeaderOfficer = 0x200;
    static constexpr std::uint32_t kGoalIsOfficer = 0x400;
    static constexpr std::uint32_t kFollowChanged = 0x800;
    static constexpr std::uint32_t kReplanRequested = 0x1000;
    static constexpr std::uint32_t kInGateQueue = 0x2000;
    static constexpr std::uint32_t kGateOrderPending = 0x4000;
    static constexpr std::uint32_t kEnteringGate = 0x8000;
    static constexpr std::uint32_t kWithdrawRequested = 0x10000;
    static constexpr std::uint32_t kWithdrawn = 0x20000;
    static constexpr std::uint32_t kDestinationPending = 0x40000;
    static constexpr std::uint32_t kDestinationStrict = 0x80000;
    static constexpr std::uint32_t kReplanPending = 0x100000;
    static constexpr std::uint32_t kGateSeeking = 0x200000;
    static constexpr std::uint32_t kReturnFlag = 0x400000;
    static constexpr std::uint32_t kReplanned = 0x800000;
    static constexpr std::uint32_t kPadControlled = 0x1000000;
    static constexpr std::uint32_t kBlocked = 0x2000000;
    static constexpr std::uint32_t kHiddenFromLocal = 0x4000000;
    static constexpr std::uint32_t kStationTimerOn = 0x8000000;
    static constexpr std::uint32_t kDirectMove = 0x10000000;
    static constexpr std::uint32_t kOnlineHold = 0x20000000;
    static constexpr std::uint32_t kOnlineTimerOn = 0x40000000;
    static constexpr std::uint32_t kGateEntered = 0x80000000;
    // Any of these keeps a squad with kActive out of play.
    static constexpr std::uint32_t kInactiveMask = kAtGate | kOutOfPlay | kWithdrawn;

    // flags2.
    static constexpr std::uint32_t kAreaChangedHands = 0x1;
    static constexpr std::uint32_t kRallied = 0x2;

    static constexpr std::uint32_t kSlots = 8;
    static constexpr std::uint8_t kMaxMembers = kSlots - 1;
    static constexpr std::uint16_t kNone = 999;
    static constexpr std::uint8_t kNoTeam = 3;
    static constexpr std::int8_t kNoGate = -1;
    static constexpr std::int32_t kNoRouteCode = 6;
    static constexpr std::int32_t kTimerLimit = 600;
    // The roster's squad table holds at most this many.
    static constexpr std::int32_t kMaxSquads = 800;
    // The leading block, flags through orderKind, as the roster snapshot and the carried player record hold
    // it.
    static constexpr std::uint32_t kLeadingBlockBytes = 208;

    CSquad();

    // A squad record from the roster's allocator, constructed and initialised; null when the allocator has no
    // room or the roster's squad table already holds kMaxSquads.
    static CSquad* Create(zuno::IMemoryAllocator* allocator);
    // Releases the squad and gives its record back; nothing for null.
    static void Destroy(CSquad* squad, zuno::IMemoryAllocator* allocator);
    // Empties the member slots and sizes the followers array to battle parameter 16. 1.
    int Init();
    // Binds the squad to its officer as squad number `number` of the officer's ring. 1.
    int SetUp(std::uint32_t tableIndex, COfficer* officer, std::uint32_t number);
    // Frees the handle record and the followers' storage; ownIndex := 999. Route slots of the stage's link
    // table are not taken yet, so none is given back. 1.
    int Release();

    // Members.
    int SpawnMember(std::uint32_t slot);
    void ReleaseMember(std::uint32_t slot);
    int RefillMembers();
    int SpawnMembers(bool checkCapacity);
    int DespawnMembers();
    int GetAverageMemberStrength() const;
    // Copies the carried fields of a 208-byte carried player-squad record.
    void CopyCarriedRecord(const std::uint8_t* record);

    // Set-up from the officer, and the strength operations that go with it.
    void InitFromOfficer(COfficer* officer, std::uint32_t number);
    void InitPlayerSquadStats(std::uint32_t player);
    int ChangeLeaderStrength(std::int32_t delta);
    void SetLeaderStrength(std::int32_t value);
    void AddPoolStrength(std::int32_t delta);
    void PlaceAt(float x, float z);
    // Moves position, home and the route, fine and area cells to the destination, unless a loaded stage
    // refuses the point (a collision kind, a closed area, or a field cell without the placement flag).
    void CommitDestination();
    void LeaveFollowedSquad();

    // Tests and small accessors.
    int IsActive() const { return (flags & kActive) != 0 && (flags & kInactiveMask) == 0 ? 1 : 0; }
    int TracksMembers() const { return (flags & kSpawned) != 0 ? 1 : 0; }
    // Officer-led, with a leader officer of kind 1 that has state bit 0x2 (the player's officer bit).
    int HasDefeatedLeaderOfKind1() const;
    int HasStateBit2() const { return (flags & kOfficerLed) != 0 ? 1 : 0; }
    int HasStateBit4() const { return (flags & kOutOfPlay) != 0 ? 1 : 0; }
    int HasStateBit13() const { return (flags & kInGateQueue) != 0 ? 1 : 0; }
    int IsGateSeeking() const { return (flags & kGateSeeking) != 0 ? 1 : 0; }
    int HasAnyFlag(std::uint32_t maskA, std::uint32_t maskB) const {
        return (flags & maskA) != 0 || (flags2 & maskB) != 0 ? 1 : 0;
    }
    int IsPlayerNear() const { return playerNear[0] != 0 || playerNear[1] != 0 ? 1 : 0; }
    int HasSecondaryPoint() const { return secondaryPoint[0] != 0.0f || secondaryPoint[1] != 0.0f ? 1 : 0; }
    int CountMembers() const;
    void DecrementMembers();
    // The most the pool may hold: poolMax, or the per-member share times membersLeft while members are lost.
    std::int32_t GetPoolCap() const;
    int IsPlayerOneSquad() const;
    void SetStationTimer(std::int32_t value);
    void SetOnlineTimer(std::int32_t value);
    CUnitController* GetMember(std::uint32_t slot) const;
    CUnitController* FindFirstLiveMember() const;
    int CountLiveMembers() const;
    int CountMissingBodies() const;
    CSquad* GetFollowedSquad() const;
    int HasFollowedSquad() const;
    int UsesTightCrowdLimit() const;
    int AreMembersOnGoalCell() const;
    int GetMapIconKind() const;
    // The flag bits the battle map's officer layer tests.
    int HasStateBit16() const { return (flags & kWithdrawRequested) != 0 ? 1 : 0; }
    int HasStateBit24() const { return (flags & kPadControlled) != 0 ? 1 : 0; }

    // The leading block, little-endian at fixed offsets: written whole with the reserved bytes as held, read
    // field by field through the bounds-checked reader, reserved bytes skipped (a short block leaves the
    // reader's error set and the squad unchanged).
    void WriteLeadingBlock(std::uint8_t* out) const;
    bool ReadLeadingBlock(zuno::CByteReader& in);

    // Orders and movement. SetDestination takes an (x, z) point, or null for the leader officer's position.
    void SetDestination(const float* point, bool strict, bool replan, bool noSnap);
    // Picks a free point, or a gate of the area or cell the squad stands in; the flags2 word.
    std::uint32_t Replan();
    // A free point next to the leader officer, with a route slot toward it.
    void PlaceNearOfficer();
    // Whether the goal's navigation cell must be worked out again (a follow change, every five seconds of
    // credit, or a goal that left the squad's cell).
    bool NeedsRoute();
    // goal and goalCell from the order in force, then UpdateRoute; 1 when a route step exists.
    int ChooseGoal();
    // nextCell and waypoint one navigation cell toward goalCell; 0 (both zeroed) when there is no route.
    int UpdateRoute();
    // The area-exit and crowd rules, then Step toward the waypoint; 1 when the waypoint was reached.
    int TryAdvance();
    // Moves the destination toward the target by the leader officer's step length and commits it; 1 when
    // the target was reached.
    int Step(const float* target);
    // A spawned squad sent to the (x, z) point: straight on with its units, or along a route.
    void MoveToPoint(const float* point);
    // Follows the squad at the index of the roster's squad table; an index that names none stops following.
    int Follow(std::uint32_t squadIndex);
    void StopFollowing();
    // A mission event's regroup: the area-changed bit set, the order value cleared and, unless the leader
    // officer is bound to an area, a new plan asked for.
    void Regroup();
    void AddFollower(CSquad* squad);
    void RemoveFollower(CSquad* squad);
    // playerDistance for the unit budget, measured against the players' points; the player attached to the
    // squad, else 2.
    std::int32_t UpdatePlayerDistance(const PlayerPoints& players);
    int IsExemptFromDistance() const;
    // Whether the (x, z) point lies where the leader officer is sent and within 500 units of the squad.
    int IsPointInReach(const float* point) const;
    // Online frame timers: 1 while running, 0 the frame they expire (and offline).
    int StepStationTimer();
    int StepOnlineTimer();
    // Gives a held route slot back to the stage's link table.
    void ReleaseRouteSlot();
    // Sets or clears kHiddenFromLocal and the remote bit of every member controller; memberCount + 1.
    std::int32_t SetHiddenFromLocal(bool hidden);

    // Strength and combat (game/roster/squad_combat.cpp).
    // One exchange of blows with the target once the engage interval has passed: 1 when it was dealt.
    int Engage(CSquad* target);
    // The immunity and one-blow rules: 1 with the amount set when a fixed amount applies.
    int GetFixedDamage(const CSquad* target, float* amount) const;
    // The damage formula against the target; the amount is at least 1. 1.
    int ComputeDamage(const CSquad* target, float* amount) const;
    // A member's unit died: the leader's fall or one body less, and the squad broken when nothing is left.
    // 0 while it survives, else the break's result.
    std::int32_t OnMemberDefeated(CUnitController* defeated, CUnitController* killer, std::int32_t team);
    // Records the breaker (a squad, or nobody with the team) and takes the squad out of play; the online
    // sender's result, 0 offline.
    std::int32_t Break(CSquad* breaker, std::uint8_t breakerTeam);
    // The same outcomes reported by an online peer.
    void OnLeaderDefeatedRemote(CUnitController* killer);
    void BreakRemote(CSquad* breaker);
    // Queues an out-of-play squad at its officer's nearest gate.
    void TryReturnThroughGate();
    // The low-strength warning `warningBit` (1 or 2) for strength between the two percentages.
    void CheckLowStrength(std::int32_t lowPercent, std::int32_t highPercent, std::int32_t warningBit);
    // The player side's rally.
    void CheckRally();
    // The scan of the squads the leader officer's cell map flags: variant 1 within 5,000 units (warnings),
    // variant 2 within 500 (rally). The player index of a near player squad, else 2.
    std::int32_t ScanNearbySquads(bool* playerNear, bool* enemyNear, std::int32_t variant) const;
    // Brings the squad back to full strength and into play; without keepOrders its pending destination or
    // re-plan is carried out.
    void ResetStrength(bool keepOrders);
    // Leaves the followed squad and empties the followers array, keeping its storage.
    void ReleaseLinks();
    // Takes the squad out of play (counted once), out of its gate queue, and frees its links.
    void Deactivate();
    // Lost bodies come back: a lost leader first, the rest into the pool. The bodies now present, or the live
    // count of a spawned squad short of bodies; 0 out of play. ReinforceForGate asks for a re-plan instead of
    // a gate order without a gate, and brings back a withdrawn leader officer still withdrawn.
    std::int32_t Reinforce();
    std::int32_t ReinforceForGate();
    // An area the squad stands in changed hands.
    void OnAreaLost();
    // The target loses `amount` of strength (at least 1, at most its whole strength): members from its pool
    // while it has any, else the leader's strength; a fall breaks it and fights wear down the area. The
    // bodies it lost.
    static std::int32_t ApplyDamage(CSquad* target, float amount, CSquad* attacker, std::uint8_t team,
                                    bool scaleLeader, bool hitArea);

    std::uint32_t flags = 0;
    std::uint32_t flags2 = 0;
    std::uint16_t id = 0;
    std::int16_t officerIndex = 0;
    std::int16_t leaderControllerIndex = 0;
    std::uint8_t team = 0;
    std::uint8_t kind = 0;
    float orderClock = 0.0f;
    std::uint16_t killerOfficer = kNone;
    std::uint16_t defeatCount = 0;
    std::uint8_t memberCount = 0;
    std::uint8_t membersLeft = 0;
    std::uint8_t maxLive = 0;
    std::uint8_t spare = 0;
    std::int8_t gateIndex = kNoGate;
    std::uint8_t killerTeam = kNoTeam;
    std::uint8_t reserved30[2] = {};
    std::int32_t leaderMax = 0;
    std::int32_t leaderStrength = 0;
    std::int32_t leaderPrevious = 0;
    std::int32_t poolMax = 0;
    std::int32_t poolStrength = 0;
    std::int16_t attack = 0;
    std::int16_t defence = 0;
    std::int16_t leaderStat1 = 0;
    std::int16_t leaderStat2 = 0;
    std::int16_t attackPercent = 0;
    std::int16_t defencePercent = 0;
    std::int32_t leaderValue = 0;
    float damageDealtScale = 0.0f;
    float damageTakenScale = 0.0f;
    std::uint8_t reserved76[4] = {};
    float position[2] = {};
    float destination[2] = {};
    float lastPosition[2] = {};
    float goal[2] = {};
    float home[2] = {};
    std::int32_t routeCell[2] = {};
    std::int32_t fineCell[2] = {};
    std::int32_t areaCell[2] = {};
    std::int32_t goalCell[2] = {};
    std::int32_t nextCell[2] = {};
    float waypoint[2] = {};
    float secondaryPoint[2] = {};
    float facing = 0.0f;
    float playerDistance = 0.0f;
    float spawnCooldown = 0.0f;
    float moveCredit = 0.0f;
    float engageTimer = 0.0f;
    float replanTimer = 0.0f;
    std::uint32_t spare2 = 0;
    std::uint16_t followedSquad = kNone;
    std::uint8_t orderKind = 0;
    std::uint8_t reserved207 = 0;

    COfficer* leader = nullptr;
    CUnitController* members[kSlots] = {};
    CPtrArray followers;
    std::uint32_t ownIndex = kNone;
    std::int32_t routeSlot = -1;
    std::int32_t routeCode = kNoRouteCode;
    CSquadAi* handle = nullptr;
    std::int32_t stationTimer = 0;
    std::int32_t onlineTimer = 0;
    std::uint8_t playerNear[2] = {};
    // The unit budget sets 1.0 when it gives the squad's units up; the budget works on a squad while the
    // value is 1.0 or at most 0.
    float speedScale = 0.0f;
    // The word the gimmick squad conditions filter on (non-zero or zero); nothing writes it yet.
    std::uint32_t filterWord = 0;
    // Bit 0x1 marks the condition word of the squad's units.
    std::uint32_t tagFlags = 0;

private:
    // Keeps memberCount and membersLeft within the slots whatever a record or an officer says.
    void ClampCounts();
    // The last member slot in use; memberCount, which a caller may have set past the slots, kept within them.
    std::uint32_t LastSlot() const;
    // Reinforce and ReinforceForGate.
    std::int32_t RestoreBodies(bool forGate);
};

// Whether the navigation grid has a cell under the (x, z) point; false while no stage is loaded.
bool IsNavCellOpen(const float* point);
// The route layer of the officer's character (its climb flag): 1 or 0; 0 without an officer.
int OfficerRouteLayer(const COfficer* officer);
