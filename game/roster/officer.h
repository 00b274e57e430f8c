// Least form: Deploy and SetSquadHoldFlags only record their calls.
// An officer of the battle roster: the battle record of one named character on the field, its side, its
// positions, its ring of squads, its leader and followers, the enemy officers it has met and three 64-bit
// flag sets that the rest of the game reads through small tests. The roster owns every officer and
// addresses it by a 16-bit index, 999 meaning none; officers never change table slots during a battle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/ptr_array.h"

class CAreaGate;
class COfficerAi;
struct BattleMessageRequest;
class CSquad;
class CUnit;
class CUnitController;

namespace zuno {
class CByteReader;
class IMemoryAllocator;
}  // namespace zuno

// Its part files:
//   game/roster/officer.cpp            the record, its tests, positions and snapshot
//   game/roster/officer_spawn.cpp      spawn, retreat, withdrawal, defeat, placement and side changes
//   game/roster/officer_relations.cpp  leader, followers, contacts, surroundings, objectives and names
//   game/roster/officer_gauge.cpp      the morale gauge, the special state, the kill count and the messages
class COfficer {
public:
    // The leading block, state up to the squad ring, saved unchanged in the roster snapshot.
    static constexpr std::uint32_t kBlockSize = 448;
    // A snapshot record: the block, then the squad, contact and spare-list indices.
    static constexpr std::uint32_t kRingIndexCount = 10;
    static constexpr std::uint32_t kContactCapacity = 32;
    static constexpr std::uint32_t kSpareCapacity = 8;
    static constexpr std::uint32_t kSnapshotSize =
        kBlockSize + 2 * (kRingIndexCount + kContactCapacity + kSpareCapacity);
    static constexpr std::uint16_t kNone16 = 999;
    static constexpr std::uint8_t kNone8 = 255;
    static constexpr std::uint16_t kFreeSlot = 0xFFFF;
    static constexpr std::uint16_t kNoCharacter = 2000;
    static constexpr std::uint8_t kNoTeam = 3;
    static constexpr std::uint8_t kNoPlayer = 2;
    // The name index of an officer whose name is hidden.
    static constexpr std::uint16_t kHiddenNameIndex = 117;
    static constexpr std::uint32_t kFollowerSlots = 4;
    static constexpr std::uint32_t kWaypointSlots = 5;
    static constexpr std::uint32_t kReachSize = 5;
    static constexpr std::uint32_t kTeams = 3;
    static constexpr std::uint32_t kLineCursors = 10;
    // A move target whose |x| is below this is no target.
    static constexpr float kNoTargetEpsilon = 0.000011920929f;

    // ---- state bits (first word = bits 0..31, second word = bits 32..63) ----
    static constexpr std::uint64_t kStateExists = 1ull << 0;
    static constexpr std::uint64_t kStatePlayerOfficer = 1ull << 1;
    // Commander: only such officers take followers.
    static constexpr std::uint64_t kStateLeader = 1ull << 2;
    static constexpr std::uint64_t kStateAllSquadsOut = 1ull << 3;
    static constexpr std::uint64_t kStateDefeated = 1ull << 4;
    static constexpr std::uint64_t kStateWithdrawn = 1ull << 5;
    static constexpr std::uint64_t kStateRetreating = 1ull << 7;
    static constexpr std::uint64_t kStateRetreatAfterDefeat = 1ull << 8;
    static constexpr std::uint64_t kStateMoveOrder = 1ull << 9;
    static constexpr std::uint64_t kStateMoveA = 1ull << 10;
    static constexpr std::uint64_t kStateMoveB = 1ull << 11;
    static constexpr std::uint64_t kStateGateBound = 1ull << 14;
    static constexpr std::uint64_t kStateNoTargetGate = 1ull << 15;
    // Squads set up from this officer take altCharacterId for their leader.
    static constexpr std::uint64_t kStateAltLeader = 1ull << 16;
    static constexpr std::uint64_t kStateHeadingForArea = 1ull << 17;
    static constexpr std::uint64_t kStateBit18 = 1ull << 18;
    static constexpr std::uint64_t kStatePlayerSide = 1ull << 19;
    static constexpr std::uint64_t kStateDropGiven = 1ull << 20;
    // Driven by the other machine in online play.
    static constexpr std::uint64_t kStateRemote = 1ull << 21;
    static constexpr std::uint64_t kStateGarrison = 1ull << 22;
    static constexpr std::uint64_t kStateAreaLinked = 1ull << 23;
    static constexpr std::uint64_t kStateAreaBound = 1ull << 24;
    static constexpr std::uint64_t kStatePlayerEscort = 1ull << 25;
    static constexpr std::uint64_t kStateAwaitingRetreatPoint = 1ull << 27;
    static constexpr std::uint64_t kStateChainHead = 1ull << 28;
    static constexpr std::uint64_t kStateChainPaired = 1ull << 29;
    // Area-bound from the set-up of behaviour 6.
    static constexpr std::uint64_t kStateBehaviourBound = 1ull << 30;
    static constexpr std::uint64_t kStateRandomGate = 1ull << 31;
    static constexpr std::uint64_t kStateBodyOut = 1ull << 32;
    static constexpr std::uint64_t kStateBodyDown = 1ull << 33;
    static constexpr std::uint64_t kStateDefeatPending = 1ull << 34;
    static constexpr std::uint64_t kStateStandby1 = 1ull << 35;
    static constexpr std::uint64_t kStateStandby2 = 1ull << 36;
    static constexpr std::uint64_t kStateStandby3 = 1ull << 37;
    static constexpr std::uint64_t kStateFixedPlacement = 1ull << 38;
    static constexpr std::uint64_t kStateReserve = 1ull << 39;
    static constexpr std::uint64_t kStateBodyHidden = 1ull << 40;
    static constexpr std::uint64_t kStateCellBound = 1ull << 41;
    static constexpr std::uint64_t kStateHoldsArea = 1ull << 42;
    static constexpr std::uint64_t kStateHandedOver = 1ull << 43;
    static constexpr std::uint64_t kStateHandoverCandidate = 1ull << 44;
    static constexpr std::uint64_t kStateRallied = 1ull << 45;
    // Every squad of the ring fights above its 100 % values (a mission event's squad values).
    static constexpr std::uint64_t kStateStrongSquads = 1ull << 46;
    static constexpr std::uint64_t kStateStanceOrder = 1ull << 47;
    static constexpr std::uint64_t kStateHasAppeared = 1ull << 48;

    // Bit 7 of either extended set, as a mask: an objective lists the officer (in extB: with its flag set).
    static constexpr std::uint64_t kExtObjectiveMark = 0x80;
    // ---- extended bits (extA from the spawn record, extB from mission events), by number ----
    static constexpr std::uint32_t kExtNoMapAlert = 9;
    static constexpr std::uint32_t kExtSpawnMark = 12;
    static constexpr std::uint32_t kExtSetsSpawnMark = 15;
    static constexpr std::uint32_t kExtSpecialNeverEnds = 17;
    static constexpr std::uint32_t kExtBit20 = 20;
    static constexpr std::uint32_t kExtBit23 = 23;
    static constexpr std::uint32_t kExtBit24 = 24;
    static constexpr std::uint32_t kExtNoDefeatMessage = 27;
    static constexpr std::uint32_t kExtBlocksTopLevel = 30;
    static constexpr std::uint32_t kExtBlocksSpecial = 31;
    static constexpr std::uint32_t kExtFixedArea = 33;
    static constexpr std::uint32_t kExtGateSeeking = 34;
    static constexpr std::uint32_t kExtHiddenName = 35;
    static constexpr std::uint32_t kExtCommander = 36;
    static constexpr std::uint32_t kExtBit38 = 38;
    static constexpr std::uint32_t kExtBit39 = 39;
    static constexpr std::uint32_t kExtBit46 = 46;
    static constexpr std::uint32_t kExtGaugeFrozen = 40;
    static constexpr std::uint32_t kExtBit42 = 42;
    static constexpr std::uint32_t kExtSkipsTargetTag = 46;

    // ---- gaugeFlags bits ----
    // The 70 % and 40 % strength triggers have fired.
    static constexpr std::uint32_t kGaugeFired70 = 0x1;
    static constexpr std::uint32_t kGaugeFired40 = 0x2;
    // A player's request (the player step clears requestWord), and a player's request to fill the gauge.
    static constexpr std::uint32_t kGaugePlayerRequest = 0x4;
    static constexpr std::uint32_t kGaugeFillRequest = 0x10;
    // The special state of player 0's or player 1's officer runs: the snapshot writes a substitute gauge.
    static constexpr std::uint32_t kGaugeSpecialPlayer0 = 0x20;
    static constexpr std::uint32_t kGaugeSpecialPlayer1 = 0x40;
    // Targeted by a player at level 5 or more.
    static constexpr std::uint32_t kGaugePlayerTarget = 0x80;
    // The special state: ready, running, its effects started (specialTimer counts).
    static constexpr std::uint32_t kGaugeSpecialReady = 0x100;
    static constexpr std::uint32_t kGaugeSpecialRunning = 0x200;
    static constexpr std::uint32_t kGaugeEffectsOn = 0x400;
    // Level 6 unlocked (team 0).
    static constexpr std::uint32_t kGaugeTopUnlocked = 0x800;
    // Ally tags of team t's special state, shifted by 3 t: tagged while active, while inactive, lifted.
    static constexpr std::uint32_t kGaugeAllyTagActive = 0x1000;
    static constexpr std::uint32_t kGaugeAllyTagInactive = 0x2000;
    static constexpr std::uint32_t kGaugeAllyTagLifted = 0x4000;
    // The target tag: unlocks level 6, scales point gains.
    static constexpr std::uint32_t kGaugeTargetTag = 0x200000;
    // Listed in the battle mission's recent-officer list of side 0 / side 1.
    static constexpr std::uint32_t kGaugeRecentSide0 = 0x400000;
    static constexpr std::uint32_t kGaugeRecentSide1 = 0x800000;
    // Set with the effects: objective targeting skips the officer.
    static constexpr std::uint32_t kGaugeObjectiveSkip = 0x2000000;
    // What a change of side clears: bits 0..10 and 25.
    static constexpr std::uint32_t kGaugeResetMask = 0x7FF | kGaugeObjectiveSkip;
    // gaugeFlags bit 24, the record's byte 27.
    static constexpr std::uint32_t kGaugeBit24 = 0x1000000;

    // Roster flag bit 1: the officer belongs to the stage's own cast.
    static constexpr std::uint8_t kRosterFlagCast = 0x2;

    // ---- life time ----
    // One officer from the allocator (tag 43), constructed and reset; null when the allocation fails.
    static COfficer* Create(zuno::IMemoryAllocator* allocator);
    COfficer();
    ~COfficer();
    COfficer(const COfficer&) = delete;
    COfficer& operator=(const COfficer&) = delete;
    // Empties the squad ring, makes room for 32 contacts and 8 spare entries, clears both counts and the
    // reach map; answers 1, or 0 when the battle allocator refuses the room.
    int Reset();
    // Gives the AI handle back to the roster's AI pool, ownIndex := 999, frees the contact and spare-list
    // storage.
    void Release();

    // ---- positions ----
    // pos := point; the route, fine and area cells and areaCellByte follow it.
    void SetPosition(float x, float z);
    // Takes the position and cells of the first active squad of the ring.
    void SyncPositionFromSquads();

    // ---- shared tests: 1 or 0 ----
    int HasState(std::uint64_t bits) const { return (state & bits) != 0 ? 1 : 0; }
    int HasStateBit0() const { return HasState(kStateExists); }
    int IsPlayerOfficer() const { return HasState(kStatePlayerOfficer); }
    int IsLeader() const { return HasState(kStateLeader); }
    // Attribute bits 0x10 and 0x1000 of the first word of either extended set: zone damage halves against
    // an officer's squads with either.
    int HasAttribute10() const { return HasAnyExtFlag(0x10, 0); }
    int HasAttribute1000() const { return HasAnyExtFlag(0x1000, 0); }
    int HasStateBit3() const { return HasState(kStateAllSquadsOut); }
    int HasStateBit4() const { return HasState(kStateDefeated); }
    int HasStateBit5() const { return HasState(kStateWithdrawn); }
    int IsRetreating() const { return HasState(kStateRetreating); }
    int HasStateBit9() const { return HasState(kStateMoveOrder); }
    int HasStateBit14() const { return HasState(kStateGateBound); }
    int HasStateBit18() const { return HasState(kStateBit18); }
    int HasStateBit19() const { return HasState(kStatePlayerSide); }
    int HasStateBit22() const { return HasState(kStateGarrison); }
    int HasStateBit30() const { return HasState(kStateBehaviourBound); }
    int HasStateBit42() const { return HasState(kStateHoldsArea); }
    // Tests the squad and area code makes of the first state word (bits 11, 23, 25, 31) and of the second
    // (bits 3, 4, 5 of the high word).
    int HasStateBit11() const { return HasState(std::uint64_t{1} << 11); }
    int HasStateBit23() const { return HasState(std::uint64_t{1} << 23); }
    int HasStateBit25() const { return HasState(std::uint64_t{1} << 25); }
    int HasStateBit31() const { return HasState(std::uint64_t{1} << 31); }
    int HasState2Bit3() const { return HasState(std::uint64_t{1} << (32 + 3)); }
    int HasState2Bit4() const { return HasState(std::uint64_t{1} << (32 + 4)); }
    int HasState2Bit5() const { return HasState(std::uint64_t{1} << (32 + 5)); }
    // Bit 0 of the second word: the officer's body is out.
    int HasStateHighBit0() const { return HasState(kStateBodyOut); }
    int HasStateBit15() const { return HasState(kStateNoTargetGate); }
    int HasStateWord2Bit7() const { return HasState(kStateReserve); }
    // Its special is ready and not running, and it is neither defeated nor withdrawn: the battle map
    // frames its icon.
    int IsUndeployedReady() const {
        return (gaugeFlags & (kGaugeSpecialReady | kGaugeSpecialRunning)) == kGaugeSpecialReady &&
                       HasState(kStateDefeated | kStateWithdrawn) == 0
                   ? 1
                   : 0;
    }
    // Bit n (0..63) of extA or extB.
    int HasExtFlagBit(std::uint32_t n) const;
    int HasExtFlagBit9() const { return HasExtFlagBit(kExtNoMapAlert); }
    int HasExtFlagBit20() const { return HasExtFlagBit(kExtBit20); }
    int HasExtFlagBit23() const { return HasExtFlagBit(kExtBit23); }
    int HasExtFlagBit24() const { return HasExtFlagBit(kExtBit24); }
    int HasExtFlagBit30() const { return HasExtFlagBit(kExtBlocksTopLevel); }
    int HasExtFlagBit31() const { return HasExtFlagBit(kExtBlocksSpecial); }
    int HasExtFlagBit34() const { return HasExtFlagBit(kExtGateSeeking); }
    int HasExtFlagBit38() const { return HasExtFlagBit(kExtBit38); }
    int HasExtFlagBit39() const { return HasExtFlagBit(kExtBit39); }
    int HasExtFlagBit42() const { return HasExtFlagBit(kExtBit42); }
    // Keeps the player's party panel from showing its ready ring.
    int HasExtFlagBit46() const { return HasExtFlagBit(kExtBit46); }
    // The objective mark of one set only.
    int HasExtFlag2Bit7() const { return (extA & kExtObjectiveMark) != 0 ? 1 : 0; }
    int HasExtFlag3Bit7() const { return (extB & kExtObjectiveMark) != 0 ? 1 : 0; }
    // maskLow against the first word of either set, or maskHigh against the second word of either set.
    int HasAnyExtFlag(std::uint32_t maskLow, std::uint32_t maskHigh) const;
    // State bit 23 or 42, or behaviour 2..6.
    int IsAreaBound() const;
    // Neither state bit 23 nor 42, and behaviour 0, 4, 5 or 10.
    int IsFreeRoaming() const;
    int IsShownOnMap() const;
    // One squad of the ring is active.
    int HasActiveSquad() const;
    // Exists, neither every squad out nor withdrawn, and has an active squad.
    int IsActiveWithSquad() const;
    // Not a leader, and ownSquad has its leader controller.
    int IsFollowerWithController() const;
    // The unit of ownSquad's leader controller, or null.
    CUnit* GetUnit() const;
    // Whether the officer is registered for player p (0 or 1); false for any other p.
    bool IsRegisteredForPlayer(std::int32_t player) const;
    // Whether a player may have the officer at its side: team 0 or 1, not hidden, gauge level 2 or more, not
    // retreating, an active squad and not kept from the top level.
    int IsEligibleForPlayer() const;
    // Exists, neither every squad out nor withdrawn, an active squad, and eligible for a player.
    int IsActiveAndEligible() const;
    // appearanceIndex, 0 for none.
    std::uint8_t GetAppearanceIndex() const { return appearanceIndex == kNone8 ? 0 : appearanceIndex; }
    // ownSquad's leader controller has a unit whose mode is 2.
    int IsOwnUnitInMode2() const;
    // homeArea; in a battle of set-up game mode 2, an officer of a set-up layer above 0 with extended bit 33
    // names the layout record of homeArea in its layer (255 stays 255, and so does a key no record holds).
    std::uint16_t GetCurrentArea() const;
    void SetArea(std::uint16_t index);
    // Whether the officer's current area holds the 2,500-unit cell (cx, cz); false without one.
    bool IsCellInArea(std::int32_t cx, std::int32_t cz) const;
    int AreSpawnedUnitsDown() const;
    int IsOutOfAction() const;

    // ---- the squad ring ----
    std::uint32_t GetSquadCount() const { return static_cast<std::uint32_t>(squads.count); }
    // The squad at ring position i (set-up order), or null.
    CSquad* GetSquad(std::uint32_t i) const;
    // Appends the squad to the ring; an officer-led squad becomes ownSquad.
    void AddSquad(CSquad* squad);

    // ---- snapshot ----
    // The leading block, field by field, little-endian (kBlockSize bytes).
    void WriteBlock(std::uint8_t* out) const;
    // Reads the leading block through the reader, field by field; false, with the officer unchanged and the
    // reader's error set, when fewer than kBlockSize bytes remain.
    bool ReadBlock(zuno::CByteReader& in);
    // The officer's snapshot record (kSnapshotSize bytes): the block with a substitute gauge while a
    // player's special state runs, then the table indices of the first ten squads, the contacts and the
    // spare list (0xFFFF for none). The live record keeps its gauge.
    std::uint8_t* WriteSnapshot(std::uint8_t* out) const;
    // Reads a record written by WriteSnapshot: the block, then the ring and both lists rebuilt from the
    // roster's tables (an index past a table gives its entry 0); ownIndex := index; a new AI handle from the
    // roster's AI pool. 0, with the officer unchanged and the reader's error set, when the record is short.
    int ReadSnapshot(zuno::CByteReader& in, std::uint32_t index);

    // ---- spawn, retreat, withdrawal, defeat and side changes (officer_spawn.cpp) ----
    // Fills the officer from its spawn record (game/roster/officer_spawn_record.h, at least
    // SOfficerSpawnRecord::kBytes) as own index `index`; mode 2: spawned by an event, not from the set-up.
    // Binds a player's officer, takes a player's carried state, an AI handle and the starting gauge. 1.
    int Spawn(std::uint32_t index, const std::uint8_t* spawnRecord, std::uint32_t mode);
    // Every field from the record, the placeholders resolved through the player picks, the rows of the
    // parameter database (row 0, or nothing, past their tables) and the line cursors from the generator.
    void InitFromSpawnData(const std::uint8_t* spawnRecord, std::uint32_t mode);
    // The trooper from the entry row's kind and the team's generic pick.
    void ResolveTrooperId();
    // The officer shows the chosen character of player p (0 or 1).
    void BindToPlayer(std::uint32_t player);
    // The carried fields of the player's officer image from the mission's carried records, field by field.
    void CopyCarriedState();
    // The officer's per-frame step: AI timers, position, retreat search, gauge, special state and timers.
    void Update(float dt);
    // Nothing for a player's officer (1). Orders the squads out; a retreat with nothing spawned ends at once,
    // else the retreat point is sought now or once placeTimer runs out.
    int BeginRetreat(bool searchNow, bool keepMembers);
    int BeginRetreatAfterDefeat();
    // Moves toward an area the roster finds reachable; none found: a second search 5 s later.
    void FindRetreatPoint();
    // 1 when the retreat completed at once: the officer has squads and none is spawned.
    int CompleteRetreatIfUnspawned();
    // The officer has squads, none of them spawned as members, and is withdrawn: its withdrawal is over.
    bool IsWithdrawReady() const;
    // Defeated, not in reserve, nothing spawned.
    int CanRetreatAfterDefeat() const;
    // The retreat ends and the squads come back; without the defeat mark the move target goes. 0.
    int CancelRetreat();
    // Off the field with its squads held at their gates; nothing for a player's officer. 1.
    int Withdraw();
    // Puts the officer onto the field in its own right and re-arms its squads and members (0, 0 at the end of
    // a hand-over).
    int Deploy(std::int32_t mode, std::int32_t flags);
    // Back onto the field: the retreat cancelled, the squads' pending orders carried out, the battle map
    // alerted unless noAlert, a commander's music in game mode 2. 1.
    int Appear(bool noAlert);
    // The defeater (or null and its team) noted, the mission's defeat counter (saturating), the defeat
    // message and the map's alert. 1.
    int Defeat(COfficer* defeater, std::uint8_t defeaterTeam);
    int Revive(std::int32_t strengthMode);
    // State bit 3 once every squad is out of play (an empty ring too).
    void CheckAllSquadsOut();
    // Every squad back to its full strength, a spawned squad's bodies to full health. 1.
    int RestoreSquads();
    // Rallied squads that are not spawned regain half their strength.
    void ApplyRally();
    int Relocate(float facing, const float* point, bool strict, bool replan, bool seekGate, bool flagOnly,
                 std::uint8_t moveFlag);
    void ReplanSquads(bool seekGate, bool flagOnly);
    void SetMoveTarget(const float* point);
    void DetachSquads();
    // ---- orders that mission events give (officer_orders.cpp; SetSquadHoldFlags in officer.cpp) ----
    // The hold value and both move bits go, and the squads drop what they follow and fight.
    void ClearOrders();
    // Each squad of the ring follows its linked squad again (999: it stops following).
    void RefreshSquads();
    // The two hold flags of the officer's squads.
    void SetSquadHoldFlags(bool a, bool b);
    int PlacePlayerOfficer(const float* point, std::int32_t quarterTurns, bool applyNow, bool quiet);
    int SetPlayerPlacement(const float* point);
    // The battle manager's per-frame placement of a player's officer.
    void ApplyPlayerPlacement();
    // Both leave the officer as it is for a team the roster does not have (kTeams or more).
    void ConvertToTeam(std::uint8_t newTeam);
    void SetTeam(std::uint8_t newTeam);
    void SetBehaviour(std::uint8_t newBehaviour);
    // Every live member of the active squads takes its brain's ranges again.
    void ResetSquadBrains();
    void ApplyNameToLeader();
    void FlagUnitsForRefresh(bool allSquads);

    // ---- leader, followers, contacts, surroundings, objectives and names (officer_relations.cpp) ----
    // The leader officer; the officer itself without one (or when the index names nothing).
    COfficer* GetLeader();
    // Leaves the old leader, registers with the new one when asked, and names it as leader even when it
    // refused; clears state bits 10 and 11 and marks every squad's follow as changed. Null: no leader.
    void SetLeader(COfficer* newLeader, bool registerFollower);
    // Out of the leader's follower slots; leader := 999.
    void LeaveLeader();
    // LeaveLeader, and the move target, target area, waypoints and the area and cell bindings forgotten.
    void ClearLeader();
    // A commander only, with fewer than 4: the follower's index in the first free slot.
    void AddFollower(COfficer* follower);
    // A commander only: every slot holding the follower is freed.
    void RemoveFollower(COfficer* follower);
    // A commander keeps only followers that stand on the field, are not retreating, belong to another team
    // and still name it as their leader; a follower dropped while naming it loses its leader.
    void PruneFollowers();
    // Appended while fewer than kContactCapacity are held.
    void AddContact(COfficer* contact);
    // Every entry of that officer goes, the rest closing up.
    void RemoveContact(COfficer* contact);
    int IsInContact(const COfficer* contact) const;
    // Whether one of the officer's follower slots holds the other officer.
    int HasFollower(const COfficer* other) const;
    // Two officers of different teams meet: each enters the other's contacts, and a first meeting of
    // officers of kinds 0 and 1 posts its battle message (team 0's officer named first).
    static void MakeContact(COfficer* a, COfficer* b);
    // The officer's step in the roster's sliced officer pass: the AI step, then the contact upkeep and, for
    // a computer officer, the reach map; answers the reach map's result (0 for a player's officer).
    std::int32_t StepSliced();
    // Drops contacts that left the field, were defeated, changed sides or are farther than 5,000 units; each
    // dropped officer forgets this one too.
    void PruneContactsByRange();
    // The same without the defeat and range rules.
    void PruneContacts();
    // Meets the officer of the leader unit's target when it is an enemy within 1,500 units.
    void TrackLeaderTarget();
    // Meets every enemy officer on the field within 1,500 units whose navigation cell the reach map opens.
    void ScanForContacts();
    // Rebuilds the 5 x 5 reach map around routeCell; answers the value of the last edge test. Without a
    // stage every cell is reachable.
    std::int32_t BuildReachMap();
    // The reach byte of a navigation cell within 2 of routeCell on both axes; 0 beyond.
    std::uint8_t GetReachValue(std::int32_t cellX, std::int32_t cellZ) const;
    // 1 when the side (0 east, 1 south, 2 west, 3 north) of the navigation cell cannot be crossed: its link
    // gate is closed, or each of the five 500-unit cell pairs along it has a blocked cell.
    static int IsCellEdgeClosed(std::int32_t cellX, std::int32_t cellZ, std::int32_t side);
    void ChooseTargetGate();
    // The gate of the own team's base with the shortest route, within 20,000 (5,000) units; null for none.
    CAreaGate* FindGateNear() const;
    CAreaGate* FindGateVeryNear() const;
    // The first gate of an own area drawn at random, while some area is neutral; null for none.
    CAreaGate* PickRandomGate() const;
    // The mission's keyed objective slots in use that list the officer.
    std::uint32_t CountObjectives() const;
    // The id of the n-th objective that lists the officer; 190 for none.
    std::uint16_t GetObjectiveId(std::uint32_t n) const;
    // The officer name text of GetNameIndex; the empty text past the name table or for an empty entry.
    const char* GetDisplayName() const;
    // The name index the officer's units show: kHiddenNameIndex with extended bit 35 in either set.
    std::uint16_t GetNameIndex() const;
    // mapPoint := the centre of the 500-unit area cell areaCellByte (cell x 500 + 250 on each axis);
    // answers mapPoint.
    const float* UpdateCellCentre();
    // The event scenes' appearance: the variant row's word 0 and byte 7 and word 6 of the entry row, of the
    // character's resource stand-in with the stage's variant, or of a player's own choice; 0 where missing.
    void GetSceneModel(std::uint16_t* modelWord, std::uint8_t* modelByte, std::uint16_t* entryWord) const;

    // ---- morale gauge, special state and kill count (officer_gauge.cpp) ----
    // Thresholds T(k) = trunc(tuning value k x tuning value 12); level L (1..6) starts at T(L - 1). Without
    // a loaded tuning table the operations that need thresholds change nothing.
    // Level 2 at T(1); 0 without a tuning table or with extended bit 40.
    int StartGauge();
    // points := the start of gaugeLevel's band.
    void SetLevelPoints();
    // gaugeLevel from gaugePoints.
    void LevelFromPoints();
    // Points up to the cap's start, never below the start of the band already reached; 1 when the level rose.
    int AddGaugePoints(std::int32_t delta);
    void SubtractGaugePoints(std::uint32_t amount);
    // 4 for teams 1..3; team 0: 6 once unlocked, else 5.
    std::uint8_t GetGaugeCap() const;
    int IsGaugeFull() const;
    // The per-frame gauge step.
    void UpdateGauge(float dt);
    void UpdateMoodClass();
    // An enemy officer's own squad at 70 % (40 %) of its strength: one level up, at most 4. 1 when it fired.
    int CheckStrength70();
    int CheckStrength40();
    // Back to level 2 while withdrawn or defeated; 1 when it was reset.
    int ResetGaugeWhenOut();
    // 1 when a player's request was taken.
    int ApplyPlayerGaugeRequest();
    // 1 when a player's linked unit was read.
    int ApplyPlayerLink();
    void CheckSpecialTrigger();
    void CheckPlayerTargetTag();
    void UnlockTopLevel();
    void LockTopLevel();
    // The special-officer pass's trigger and its per-frame step.
    void BeginSpecial();
    void UpdateSpecialStart();
    void StartSpecial();
    int EndSpecial(bool force);
    void EndSpecialEffects(bool quiet);
    void AddSpecialEffect();
    void TagAllies();
    void ClearAllyTags();
    // The kill count grows while it stays within 100,000; every 500 a battle message, and a player's banner.
    void AddKoCount(std::uint32_t amount);

    // ---- promotion: the special state's bookkeeping around an event's raise of the gauge (officer_gauge.cpp) ----
    // The special state that holds the team's slot ends (forced, or as EndSpecial allows it); 1 when the slot
    // is free afterwards. Nothing without a mission or for team 3.
    int PromotionCheck(bool force);
    // Gauge threshold T(k): trunc(tuning value k x tuning value 12); 0 without the tuning table.
    static std::uint32_t GetGaugeThreshold(std::int32_t k);
    // The mood follows the new level, and the online host sends the points to its peer.
    void PromotionSync();
    // The special trigger and the players' focus entries look at the new level: the officer may become ready
    // (gaugeFlags 0x100) and a player's target.
    void PromotionFinish();

    // ---- the leading block (kBlockSize bytes; offsets are fixed by the snapshot) ----
    std::uint64_t state{};
    std::uint64_t extA{};
    std::uint64_t extB{};
    std::uint32_t gaugeFlags{};
    // Bit 0 first low-strength warning given, bit 1 second, bit 2 rally given.
    std::uint32_t warningBits{};
    std::uint32_t spareWord{};
    float homePos[2]{};
    float pos[2]{};
    float moveTarget[2]{};
    float waypoints[kWaypointSlots][2]{};
    std::uint32_t waypointReached[kWaypointSlots]{};
    std::uint32_t waypointCount{};
    std::int32_t routeCell[2]{};
    std::int32_t fineCell[2]{};
    std::int32_t areaCell[2]{};
    std::uint8_t facing8{};
    std::uint8_t behaviour{};
    std::int8_t targetArea{};
    std::uint8_t targetGate{};
    std::uint8_t followerCount{};
    std::uint8_t moveClass{};
    std::uint8_t eventGroupA{};
    std::uint8_t eventGroupB{};
    std::uint16_t leader{};
    std::uint16_t ownSquadIndex{};
    std::uint8_t defeaterTeam{};
    std::uint8_t reserved161{};
    std::uint16_t defeater{};
    std::uint16_t homeArea{};
    std::uint8_t playerIndex{};
    std::uint8_t playerBound{};
    std::uint16_t strengthValue{};
    std::uint8_t eventBytesA[2]{};
    std::uint16_t followers[kFollowerSlots]{};
    float pendingPos[2]{};
    float pendingFacing{};
    std::uint8_t eventBytesB[2]{};
    std::uint8_t pendingQuiet{};
    std::uint8_t rankPosition{};
    std::int32_t handoverSlot{};
    std::uint16_t presetBreaker{};
    std::uint16_t presetParam{};
    float standbyTimer{};
    float specialTimer{};
    std::uint16_t taggedBy[kTeams]{};
    std::uint8_t specialBlocked{};
    std::uint8_t moveFlag{};
    std::uint8_t eventOrder{};
    std::uint8_t standingEffect{};
    std::uint8_t reserved222[2]{};
    std::uint32_t koCount{};
    std::uint32_t timedValue{};
    float timedValueTimer{};
    std::int8_t setupLayer{};
    std::uint8_t entryRow{};
    std::uint8_t entryClass{};
    std::uint8_t variantByte1{};
    std::uint8_t variantByte2{};
    std::uint8_t lineSet{};
    std::uint8_t unitTag{};
    std::uint8_t reserved243{};
    std::uint16_t nameIndex{};
    std::int16_t unitKills{};
    std::uint8_t linkedOfficer{};
    std::uint8_t appearanceIndex{};
    std::int16_t appearance[2]{};
    std::uint8_t reserved254[2]{};
    std::uint32_t gaugePoints{};
    std::uint8_t gaugeLevel{};
    std::uint8_t reserved261[3]{};
    float rallyTimer{};
    float stanceAnchor[2]{};
    float stanceDir[2]{};
    float fixedPlace[4]{};
    float fixedTurn[4]{};
    std::uint8_t entryAction{};
    std::uint8_t reserved317{};
    std::uint16_t spawnWord0{};
    std::uint16_t spawnWord1{};
    std::uint8_t reserved322[2]{};
    std::uint32_t requestWord{};
    std::uint8_t specialBytes[4]{};
    std::uint16_t characterId{};
    std::uint16_t characterWord{};
    std::uint16_t trooperId{};
    std::uint16_t trooperWord{};
    std::uint8_t leaderLevel{};
    std::uint8_t trooperLevel{};
    std::int16_t stanceValue{};
    std::uint8_t moodClass{};
    std::uint8_t gradeByte{};
    std::uint8_t levelByte{};
    std::uint8_t levelRise{};
    std::uint16_t unitStance{};
    std::uint16_t memberStance{};
    float unitStanceDir[2]{};
    float memberStanceDir[2]{};
    std::uint16_t spawnCharacterId{};
    std::uint8_t team{};
    std::uint8_t spawnTeam{};
    std::uint8_t sideCode{};
    std::uint8_t kind{};
    std::uint8_t dropKind{};
    std::uint8_t squadCount{};
    std::uint8_t fromSetup{};
    std::uint8_t dropFlag{};
    std::uint16_t altCharacterId{};
    std::uint8_t lineCursor[kLineCursors]{};
    std::uint8_t metByPlayer{};
    // Bit p: the battle messages have told player p about this officer.
    std::uint8_t toldPlayers{};
    std::uint8_t present{};
    std::uint8_t messageLatch{};
    std::uint8_t areaCellByte[2]{};
    std::uint8_t firstWarning{};
    std::uint8_t secondWarning{};
    std::uint8_t rallyShown{};
    std::uint8_t rallyGrade{};
    float warningCooldown{};
    float rallyCooldown{};
    float marchTime{};
    float marchDelay{};
    std::uint8_t marchDirection{};
    // Settings the mission events give the officer and read back: bytes the unit controller and the AI read,
    // a 32-bit event word with the word after it and its byte, and the script flags that conditions test.
    std::uint8_t unitByteA{};
    std::uint8_t guardByte{};
    std::uint8_t speechByte{};
    std::uint32_t eventWord{};
    std::uint32_t eventWordNext{};
    std::uint32_t scriptFlags{};
    std::uint8_t reserved432[6]{};
    std::uint8_t behaviourBytes[4]{};
    std::uint8_t stageByte{};
    std::uint8_t eventByte{};
    std::uint8_t reserved444[4]{};

    // ---- past the leading block ----
    // The officer's squads in set-up order.
    CPtrArray squads;
    // Enemy officers met, at most 32.
    CPtrArray contacts;
    // Nothing appends to it; cleared, saved and restored like contacts.
    CPtrArray spareList;
    std::uint32_t ownIndex = kNone16;
    // The squad whose leader slot is the officer's body.
    CSquad* ownSquad{};
    // The record holding this officer's pointer, from the roster's AI pool; the officer AI runs on it.
    COfficerAi* aiHandle{};
    std::uint8_t reach[kReachSize][kReachSize]{};
    // Seconds until the next retreat-point search; -10.0 and -5.0: not counting.
    float placeTimer{};
    std::uint32_t retreatArea{};
    float mapPoint[2]{};

    // The battle section's entry flags (hidden from the end-of-battle count, the stage's cast).
    std::uint8_t hidden{};
    std::uint8_t rosterFlags{};
    // The text the HUD's officer banner shows when the officer's unit first moves.
    std::int32_t textId{};
    // The kind of the close-up an attack row's special camera opens on the officer's units (255: none), and
    // the value that makes a holding unit let go (0 or more) or keep its hold (below 0).
    std::uint8_t cameraKind = 255;
    float holdReleaseValue = -1.0f;
    // The portrait its lines show and that portrait's variant (1 also takes the speech window's second
    // plate), and set when its lines name it (the battle log keeps the mark).
    std::uint8_t portrait{};
    std::uint8_t portraitVariant{};
    std::uint8_t namedFlag{};
    // Per player: one of the player's support characters is this officer's character.
    std::uint8_t supportFlags[2]{};
    // Bits 0..3: the alerts of the officer's squads that mission events test.
    std::uint8_t squadAlertBits{};
    // The officer's AI word; mission events test it for non-zero.
    std::uint16_t aiWord{};
    // Non-zero while the officer acts on the field: its units' hits then reach the gimmicks within 2,500
    // units of it.
    std::uint16_t activityWord{};
    // The squad indicator over the unit of a player's officer: 0 none, 1 to 4 its kind.
    std::uint8_t indicatorKind{};
    // The objective notice a player's officer shows (code 1 set, 2 new, 3 done) and the seconds it stays.
    std::uint8_t noticeCode{};
    float noticeTime{};
    // Bit k: the battle messages of generator kind k about this officer are not told.
    std::uint32_t messageMask{};
    // What the unit effects read: tagFlags 0x4000 and effectFlags 0x400 mark the condition and side words of
    // the officer's units.
    std::uint32_t tagFlags{};
    std::uint32_t effectFlags{};

private:
    int CheckStrengthBelow(std::int32_t tenths);
};

static_assert(offsetof(COfficer, extA) == 8);
static_assert(offsetof(COfficer, gaugeFlags) == 24);
static_assert(offsetof(COfficer, homePos) == 36);
static_assert(offsetof(COfficer, waypoints) == 60);
static_assert(offsetof(COfficer, routeCell) == 124);
static_assert(offsetof(COfficer, facing8) == 148);
static_assert(offsetof(COfficer, leader) == 156);
static_assert(offsetof(COfficer, defeater) == 162);
static_assert(offsetof(COfficer, followers) == 172);
static_assert(offsetof(COfficer, handoverSlot) == 196);
static_assert(offsetof(COfficer, koCount) == 224);
static_assert(offsetof(COfficer, nameIndex) == 244);
static_assert(offsetof(COfficer, gaugePoints) == 256);
static_assert(offsetof(COfficer, rallyTimer) == 264);
static_assert(offsetof(COfficer, fixedPlace) == 284);
static_assert(offsetof(COfficer, requestWord) == 324);
static_assert(offsetof(COfficer, characterId) == 332);
static_assert(offsetof(COfficer, unitStanceDir) == 352);
static_assert(offsetof(COfficer, spawnCharacterId) == 368);
static_assert(offsetof(COfficer, altCharacterId) == 378);
static_assert(offsetof(COfficer, areaCellByte) == 394);
static_assert(offsetof(COfficer, warningCooldown) == 400);
static_assert(offsetof(COfficer, marchDirection) == 416);
static_assert(offsetof(COfficer, eventWord) == 420);
static_assert(offsetof(COfficer, reserved432) == 432);
static_assert(offsetof(COfficer, reserved444) == 444);
static_assert(offsetof(COfficer, squads) == COfficer::kBlockSize);
static_assert(COfficer::kSnapshotSize == 548);

// Exists and neither every squad out nor withdrawn.
int IsOfficerAliveAndVisible(const COfficer* officer);
// Exists, neither out of action, defeated nor withdrawn, and has an active squad: the battle messages tell of
// it.
int IsOfficerAvailable(const COfficer* officer);
// Not muted (extended bit 14): the officer may speak battle messages.
int CanOfficerSpeak(const COfficer* officer);

// The officers' battle message rule: an online guest posts none; defeats (kind 2) and a player's first
// meeting (kind 14) only with the request's first byte set or outside game modes 0 and 1; the request's
// second word := the mission clock's whole seconds modulo 60; the generator is listed and queued only while
// the mission lists fewer than 32. 1 when queued.
int PostOfficerBattleMessage(std::uint32_t kind, BattleMessageRequest& request);
