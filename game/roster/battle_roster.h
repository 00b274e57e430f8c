// Least form: the post-move step, event-scene preparation, officer-flag clearing, and the idle handling,
// check and member placement of a squad that a hand-over brings over only record their call.
// The battle roster: the one object that owns everything that fights in a battle (officers, squads, areas,
// sites, gates, the 400 unit controllers, the hand-over records and the player entries). One exists while a
// battle is loaded; the global names it. Everything it owns comes from its allocator with tag 43, the
// storage of its pointer arrays from the battle allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/ptr_array.h"
#include "game/roster/officer_effect.h"

class CAreaGate;
class CAreaSite;
class CBattleArea;
class CCommander;
class IBattleResourceRequests;
class CBattlePlayer;
class COfficer;
class COfficerHandover;
class CSquad;
class CUnit;
class CThread;
class CUnitController;
struct UnitRequestQueue;

namespace zuno {
class IMemoryAllocator;
struct S_VECTOR4;
}  // namespace zuno

// Which area definition of each set-up layer makes up one of the 25 areas; part of the save image.
struct AreaLayoutRecord {
    static constexpr std::uint16_t kNoDefinition = 255;
    static constexpr std::uint8_t kUnused = 255;
    std::uint16_t definition[15];      // per set-up layer; 255 = none
    std::uint8_t flagBit12[15];        // per layer: bit 12 of the definition's flag word
    std::uint8_t borrowsGeometry[15];  // per layer: placed by group only, borrows its geometry
    std::uint8_t group;                // 255 = record unused
    std::uint8_t number;               // 255 = record unused
    std::uint8_t definitionCount;
    std::uint8_t unused[9];
};
static_assert(sizeof(AreaLayoutRecord) == 72);
static_assert(offsetof(AreaLayoutRecord, flagBit12) == 30);
static_assert(offsetof(AreaLayoutRecord, borrowsGeometry) == 45);
static_assert(offsetof(AreaLayoutRecord, group) == 60);

// One cell of the squad density grid: four groups of per-team counters (teams 0..2, the fourth byte unused).
// Group 0 counts every counted squad; 1..3 only squads whose officer is not area-bound: 2 those on the tight
// crowd limit, 1 the others, 3 additionally those of squad kind 2.
struct DensityCell {
    std::uint8_t groups[4][4];
};
static_assert(sizeof(DensityCell) == 16);

// A unit request of the current budget cycle.
struct UnitRequestRecord {
    static constexpr std::uint32_t kSpawnSquad = 0;   // a squad with no units in play
    static constexpr std::uint32_t kRefillSquad = 1;  // a squad whose members are in play
    static constexpr std::uint32_t kKeepUnit = 2;     // one unit in play
    std::uint32_t kind;
    // Smaller is more urgent; 100,000 marks a unit that may always be withdrawn.
    float priority;
    // The CSquad (kinds 0 and 1) or the CUnitController (kind 2).
    void* subject;
    // The units the request stands for.
    std::uint32_t cost;
};

// Its part files:
//   game/roster/battle_roster.cpp         the roster, its tables and lookups
//   game/roster/battle_roster_passes.cpp  the per-frame phases and passes
//   game/roster/roster_setup.cpp          a fresh battle's set-up from the stage set-up, and its start
//   game/roster/officer_effect.cpp        the officer effects
//   game/roster/unit_budget.cpp           the unit budget: which squads have their members in play
//   game/roster/roster_handovers.cpp      hand-overs, ally tags and the standby groups' dispatch
//   game/roster/roster_snapshot.cpp       the roster's block of the mid-battle image
//   game/roster/roster_preload.cpp        the resources a battle requests before it starts
// A unit the players' focus rests on, with its two values (the condition effects mark a positive one).
struct SRosterFocusEntry {
    float first = 0.0f;
    float second = 0.0f;
    CUnit* unit = nullptr;
};

// An officer the first player's focus may be set to.
struct SFocusCandidate {
    std::uint32_t officerIndex = 0;
};

class CBattleRoster {
public:
    static constexpr std::uint32_t kControllerCount = 400;
    static constexpr std::uint32_t kSquadCapacity = 800;
    static constexpr std::uint32_t kOfficerCapacity = 300;
    static constexpr std::uint32_t kAreaCount = 25;
    static constexpr std::uint32_t kHandoverCount = 18;
    static constexpr std::uint32_t kPlayerCapacity = 2;
    static constexpr std::uint32_t kRankedCapacity = 16;
    static constexpr std::uint32_t kGridSize = 28;
    static constexpr float kGridCell = 2500.0f;
    static constexpr std::uint32_t kSpecialSlots = 10;
    static constexpr std::uint32_t kOfficerEffectSlots = 16;
    static constexpr std::uint16_t kNoOfficer = 999;
    static constexpr std::uint8_t kNoArea = 255;
    static constexpr std::uint32_t kAllocTag = 43;
    // Size of the raw head of the roster's snapshot: the fields up to the first pointer array.
    static constexpr std::size_t kSnapshotHeadSize = 15840;

    // ---- life cycle ----
    // Releases an existing roster first; allocates, constructs and prepares a new one on the allocator and
    // sets the global; the global stays null when any of it fails. Callers test the global.
    static void Create(zuno::IMemoryAllocator* allocator);
    explicit CBattleRoster(zuno::IMemoryAllocator* allocator = nullptr);
    // 1, or 0 when a controller cannot be made.
    int Prepare();
    void ReleaseObjects();
    void FreeStorage();
    // A resumed battle at battle start, after the snapshot was read.
    void ResumeControllers();
    void ResumePlayers(int reason);
    // A resumed battle after the stage is loaded: caches each gate's map object.
    void BindGateMapObjects();

    // ---- lookups ----
    COfficer* GetOfficer(std::uint32_t index) const;
    CBattlePlayer* GetPlayer(std::uint32_t index) const;
    // Entry `index` of the squad table; an index at or past the count gives the first; null when empty.
    CSquad* GetSquad(std::uint32_t index) const;
    COfficer* GetPlayerOfficer(std::uint32_t player) const;
    CBattleArea* GetArea(std::uint32_t index) const;
    CAreaGate* GetGate(std::uint32_t index) const;
    CUnitController* FindActiveController(std::uint32_t poolIndex) const;
    COfficer* FindOfficerByIds(std::uint16_t a, std::uint16_t b) const;
    CBattleArea* FindAreaByIds(std::uint8_t group, std::uint8_t number) const;
    CBattleArea* FindAreaAt(const zuno::S_VECTOR4& point) const;
    CBattleArea* FindAreaAtXZ(const float* pair) const;
    CBattleArea* FindAreaAtFineCell(std::int32_t cx, std::int32_t cz) const;
    CBattleArea* FindAreaByCell(std::int32_t cx, std::int32_t cz) const;
    std::uint32_t CountOpenAreasOfTeam0() const;
    CBattleArea* FindAreaOfKind(std::uint32_t k) const;
    bool IsUnitTypeActive(std::int32_t id) const;
    bool HasPlayerOfficerBit3() const;
    void ClearOfficerMarks();
    void ReplanFollowingSquads();

    // ---- placement (placement_queries.cpp) ----
    // Fills the reachable-area cache for navigation cell (cx, cz): the areas other than the one holding the
    // cell whose anchor cell the point's grid reaches on route layer `layer`, nearest first (equal distances
    // in area order). A second call for the same cell in a frame keeps the cache.
    void CollectReachableAreas(std::int32_t cx, std::int32_t cz, const zuno::S_VECTOR4& point, std::int32_t layer);
    // 0 when the cache is empty; else 1 with the centre of one of the three nearest areas' anchor cells
    // {x, 0, z, 1.0} and its area index.
    int PickReachableArea(zuno::S_VECTOR4* point, std::uint32_t* areaIndex) const;
    // A squad in play that a hand-over would bring over is left to the roster's idle handling instead.
    void HandleIdleSquad(CSquad* squad);
    // 1 when the roster itself deals with the out-of-play squad; 0: nothing to do, the caller may move it.
    int CheckSquad(CSquad* squad);
    // Re-places the squad's member units at the point.
    void PlaceSquadMembers(CSquad* squad, const zuno::S_VECTOR4& point);

    // ---- officer effects (officer_effect.cpp) ----
    // Takes the first free effect slot for the officer with the parameters of effect row `row`; with
    // `custom` the spread follows the size class and the non-zero overrides and `fourVolleys` apply. The
    // caller sets the target words. Null when all 16 slots are in use, the officer does not exist or the
    // row lies beyond the parameter table; nothing is taken then.
    COfficerEffect* AddOfficerEffect(std::int32_t custom, std::uint32_t officer, std::int32_t targetKind,
                                     std::int32_t sizeClass, std::uint32_t row, float endValue,
                                     std::int32_t spreadOverride, float volleyIntervalOverride,
                                     float volleyJitterOverride, std::uint32_t volleySizeOverride,
                                     std::uint8_t fourVolleys);
    // The same over the whole field around the first player (target kind 3, size class 4).
    COfficerEffect* AddFieldWideOfficerEffect(std::int32_t custom, std::uint32_t officer, std::uint32_t row,
                                              float endValue, std::int32_t spreadOverride,
                                              float volleyIntervalOverride, float volleyJitterOverride,
                                              std::uint32_t volleySizeOverride, std::uint8_t fourVolleys);
    // Every effect's frame: strikes and volleys when their timers run out, and an effect of one frame ends.
    void UpdateOfficerEffects(float dt);
    // Frees every slot of the officer; 1 when one was.
    int RemoveOfficerEffects(std::uint32_t officer);

    // ---- controller pool ----
    CUnitController* TakeFreeController();
    CUnitController* TakeController(std::uint32_t poolIndex);

    // ---- phases (the callback of the mission state word 0..4) and passes ----
    using PhaseCallback = void (CBattleRoster::*)(float dt);
    void RunPhase0(float dt);
    void RunPhase1(float dt);
    void RunPhase2(float dt);
    void RunPhase4(float dt);
    void UpdateTeamStrength();
    void UpdateSpecialOfficers(float dt);
    void RegenerateTeams();
    void UpdateDensityGrid(float dt, bool force);
    void SyncActiveControllers(float dt);
    // Gives back the member slots of units that left play; else, while every active controller has its unit,
    // runs one step of the four-step unit budget cycle.
    void RecycleControllers();
    void UpdateSquadAi(float dt);
    void UpdateOfficers(float dt);
    void ApplyAllyTags(COfficer* officer);
    void ApplyHandover(COfficer* officer);
    void UpdatePlayerOfficers();
    void UpdatePlayerTimers(float dt);
    bool UpdateSquadsSliced();
    bool UpdateOfficersSliced(float dt);
    void UpdateGates(float dt);
    void UpdateAreas(float dt);
    void UpdateHandovers();
    void UpdateAreaThreats();

    // ---- hand-overs and standby dispatch (roster_handovers.cpp) ----
    static constexpr std::uint32_t kHandoverListCapacity = 20;
    // One team's hand-over candidates of a phase-1 frame, in officer-table order.
    struct HandoverCandidates {
        std::uint32_t team;
        COfficer* officers[kHandoverListCapacity];
        std::uint32_t count;
    };
    // Marks the (at most) six candidates nearest to a player; equal distances share a rank.
    void MarkHandoverCandidates(const HandoverCandidates& list);
    // The set-up officers whose own squad follows the squad stop following it.
    void DetachFollowers(const CSquad* squad);
    // Groups 1 and 3 defend the team's areas most pressed by the two other teams, group 2 rallies at its
    // best-connected area.
    void DispatchStandbyGroup1(std::uint32_t team);
    void DispatchStandbyGroup2(std::uint32_t team);
    void DispatchStandbyGroup3(std::uint32_t team);
    // Also the online guest's replay of the host's dispatch. (ax, az) is the area's anchor cell.
    void DispatchOfficerToArea(std::uint16_t officer, std::uint16_t area, std::uint8_t target, std::uint8_t ax,
                               std::uint8_t az);
    void MoveOfficerToArea(std::uint16_t officer, std::uint16_t area, std::uint8_t ax, std::uint8_t az);
    void ResetBrains();
    // The battle manager's two controller passes, in this order, each frame.
    void UpdateControllerDrivers(float dt);
    bool UpdateControllersSliced(float dt);

    // ---- the fields, in order; up to the area layout they are the snapshot's raw head ----
    std::uint16_t snapshotControllers = 0;
    std::uint16_t snapshotSavedControllers = 0;
    std::uint16_t snapshotSquads = 0;
    std::uint16_t snapshotOfficers = 0;
    std::uint8_t snapshotAreas = 0;
    std::uint8_t snapshotSites = 0;
    std::uint8_t snapshotGates = 0;
    std::uint8_t snapshotHandovers = 0;
    // Per player: the special kills at which a special attack plays its cut.
    std::uint8_t cutThresholds[kPlayerCapacity] = {};
    std::uint8_t firstPlayerBytes[kPlayerCapacity] = {};
    std::uint8_t snapshotPlayers = 0;
    std::uint8_t unused17[3] = {};
    std::uint8_t secondPlayerBytes[kPlayerCapacity] = {};
    std::uint8_t thirdPlayerBytes[kPlayerCapacity] = {};
    std::uint16_t teamStrengthPercent[3] = {};
    std::uint16_t teamStrengthBonus[3] = {};
    float timingA = 0.0f;
    float timingB = 0.0f;
    float outsideValues[4] = {};
    std::uint8_t unused60[4] = {};
    std::uint32_t playerOfficerIndex[kPlayerCapacity] = {};
    DensityCell densityGrid[kGridSize * kGridSize] = {};
    COfficerEffect officerEffects[kOfficerEffectSlots] = {};
    std::int32_t areaThreatLatch = 0;
    std::uint8_t unused14028[12] = {};
    AreaLayoutRecord areaLayout[kAreaCount] = {};

    CPtrArray activeControllers;
    CPtrArray controllerPool;
    CPtrArray squadTable;
    CPtrArray officerTable;
    CPtrArray siteTable;
    CPtrArray gateTable;
    CPtrArray areaTable;
    CPtrArray handoverTable;
    CPtrArray playerTable;
    zuno::IMemoryAllocator* allocator = nullptr;
    CThread* pacingTimer = nullptr;
    UnitRequestQueue* team0Queue = nullptr;
    UnitRequestQueue* otherTeamsQueue = nullptr;
    UnitRequestRecord requestRecords[800] = {};
    std::int32_t team0UnitsInPlay = 0;
    std::int32_t requestRecordCount = 0;
    std::uint32_t team0QueueCount = 0;
    std::uint32_t otherTeamsQueueCount = 0;
    std::int32_t controllersTaken = -1;  // -1: no limit
    std::int32_t team0UnitShare = 200;
    std::uint32_t budgetCycleStep = 0;
    CPtrArray releaseRequests;
    std::uint32_t officerCursor = 0;
    std::uint32_t squadCursor = 0;
    std::uint32_t controllerCursor = 0;
    std::uint8_t unusedAfterCursors[8] = {};
    // The objectives each player has seen achieved in this battle, at most 255.
    std::uint8_t achievedObjectives[2] = {};
    CPtrArray rankedOfficers;
    // The areas reachable from one navigation cell, nearest first; valid for the frame it was filled in.
    struct ReachableArea {
        std::uint16_t x;  // the area's anchor cell
        std::uint16_t z;
        std::uint32_t areaIndex;
    };
    struct ReachableAreaCache {
        std::int8_t keyCell[2];
        ReachableArea entries[kAreaCount];
        std::uint8_t count;
        std::uint8_t valid;
    } reachableAreas = {};
    std::uint16_t teamStrength[3] = {};
    std::uint16_t teamStrengthShare[3] = {};
    float densityGridTimer = 0.0f;
    std::uint32_t specialOfficers[kSpecialSlots] = {};
    float regenerationTimer = 0.0f;
    PhaseCallback phases[5] = {};

    // ---- set-up and snapshot steps of a resumed battle ----
    // ---- the roster's block of the mid-battle image (roster_snapshot.cpp) ----
    // Writes the block at start: the counts of the raw head taken from the tables, the head, then the nine
    // parts. Its end, or null when it does not fit before limit.
    std::uint8_t* WriteSnapshot(std::uint8_t* start, std::uint8_t* limit);
    // Rebuilds the roster from the block in [start, end) over a roster just made by Create. Its end; null,
    // with the roster as Create left it, when a count exceeds a capacity, a part runs past end, a controller
    // entry names no pooled controller, or an area names a site or gate beyond the block's.
    const std::uint8_t* ReadSnapshot(const std::uint8_t* start, const std::uint8_t* end);
    // After the stage is loaded (fresh or resumed): each area's stage slot active, its sites' gate objects
    // in the slot's site entries.
    void CreateAreaStageObjects();
    // ---- the resource preload (roster_preload.cpp) ----
    // Loads the reaction tables that are missing and requests the resources of the battle's characters:
    // icons and pooled resources (through requests), portraits, reaction lists, effect parts and voices. 0,
    // requesting nothing, when the reaction tables cannot be loaded; else 1.
    int PreloadResources(IBattleResourceRequests& requests);
    // The pool requests, reaction lists and effect parts of a character that is no officer of the table.
    void RequestCharacterResources(std::uint16_t character, std::uint8_t team,
                                   IBattleResourceRequests& requests);

    // ---- the unit budget (unit_budget.cpp) ----
    // Team 0 into the team-0 queue, any other team into the other teams' queue; past the queue's limit (200 or
    // 600 requests this cycle) the request is dropped. A stored request keeps its copy in requestRecords.
    void QueueUnitRequest(std::uint32_t team, const UnitRequestRecord& record);
    // The squads [first, end) of the squad table near a player ask for the units they lack; one too far away
    // gives up its march back and its gate order.
    void CollectSquadRequests(std::int32_t first, std::int32_t end);
    // Every active controller that is not a player's character asks to keep its unit.
    void CollectActiveSquadRequests();
    // Spawns the most urgent requests within the shares, adapts the team-0 share and withdraws the least
    // urgent units; the queues start empty again.
    void SettleUnitBudget();

    // ---- set-up steps of a fresh battle, in their calling order (each 1, or 0 when memory is short) ----
    // Merges the area definitions of every loaded set-up layer into the 25 area layout records.
    void BuildAreaLayout();
    // One area per layout record that a loaded layer fills (BuildAreaLayout first); also 0 when a definition
    // that borrows its geometry finds no donor.
    int CreateAreas();
    int CreateOfficers();
    int CreateAreaCaptains();
    // Only in battle mode 2.
    int CreateModeGuards();
    int CreateReserveOfficers();
    // A gate per gate definition of set-up layer 0 that finds an owned base, listed in the area holding its
    // first cell; 0 when layer 0 is not loaded.
    int CreateGates();
    int CreateGateOfficers();
    int CreateStandbyGroup1();
    int CreateStandbyGroup2();
    int CreateStandbyGroup3();
    int CreateLinkedOfficers();
    // The mission's second set-up step, layer 0 loaded: a site per present site definition of layer 0, which
    // sets its link's gate state and joins the area holding its link cell (else the neighbouring cell).
    int CreateSites();
    // A fresh battle's start: the officers' AI started, and the players' squads put on the field within the
    // unit budget, their first member controllers becoming the players' characters.
    void StartBattle();

    // ---- being replaced: the least form's members that callers still use ----
    void PostMoveStep(float step);
    void PrepareEventScene();
    void ClearOfficerFlags();
    std::uint8_t frameByte = 0;
    // Cleared when an area has finished changing hands.
    std::uint8_t areaChangeFlag = 0;
    // Areas captured by the players' officers: the first counts every capture of a player's officer, the
    // second only in two-player play; each saturates at 255.
    std::uint8_t captureCounts[kPlayerCapacity] = {};
    // Values mission events write for the battle's readers; an index past the table writes nothing.
    static constexpr std::uint32_t kEventValues = 64;
    std::uint16_t eventValues[kEventValues] = {};

    // ---- the phase dispatch and the pacing timer of the sliced passes ----
    // The stage frame driver's call each frame: clears the reachable-area cache's valid flag and runs the
    // phase of the mission state word (1 without a mission); states 5 and above run none.
    void RunMissionPhase(float dt);
    void InstallPhases();
    // The passes phases 0 to 3 share, from the controller sync to the sliced squads and officers.
    void RunCommonPasses(float dt);
    // Arms the pacing timer for a slice's budget; polls its expiry without waiting. Without a timer the
    // budget never runs out.
    void ArmPacingTimer(std::int32_t microseconds);
    bool IsPacingTimerExpired();
    // Stands for the pacing timer's expiry event where a caller steps the slices by hand (tests): answers
    // whether the budget is spent. Null polls the timer.
    bool (*pacingExpiryPoll)(void* context) = nullptr;
    void* pacingExpiryContext = nullptr;

    // ---- commanders ----
    // The commander at the list index; null past the list.
    CCommander* GetCommander(std::uint32_t index) const;
    CPtrArray commanders;

    // ---- the first player's focus ----
    // Records of officers the mission may set the first player's focus to (SFocusCandidate, kept by whoever
    // lists them).
    CPtrArray focusCandidates;
    // The focus entries on units (SRosterFocusEntry, kept by whoever lists them).
    CPtrArray focusEntries;
    // The candidate of the officer with that own index; null when none is listed.
    SFocusCandidate* FindFocusCandidate(std::uint32_t officerIndex) const;
    // ---- what the HUD reads of the players ----
    // Per player: the hit streak at which its end is announced with a banner.
    std::uint8_t streakThresholds[kPlayerCapacity] = {};
    // The party the players may choose partners from.
    struct SPartyMember {
        std::uint8_t character;
        // Its place in the party list.
        std::uint8_t position;
        // 0..6.
        std::uint8_t kind;
        std::int32_t experience;
        std::uint8_t level;
        // Its row of the parameter database's entry table.
        std::uint16_t entryId;
        // Its item of the UI's character icon set.
        std::uint8_t portrait;
        // Bit 11, bit 21 a bonus level, bits 22 and 23 chosen by player 0 and 1.
        std::uint32_t flags;
    };
    static constexpr std::int32_t kPartyCapacity = 16;
    std::int32_t partyCount = 0;
    SPartyMember party[kPartyCapacity] = {};

private:
    // A snapshot read that fails part-way: the objects it made go, the controllers it took return.
    void DiscardSnapshotObjects();
};

static_assert(offsetof(CBattleRoster, firstPlayerBytes) == 14);
static_assert(offsetof(CBattleRoster, snapshotPlayers) == 16);
static_assert(offsetof(CBattleRoster, secondPlayerBytes) == 20);
static_assert(offsetof(CBattleRoster, teamStrengthPercent) == 24);
static_assert(offsetof(CBattleRoster, timingA) == 36);
static_assert(offsetof(CBattleRoster, outsideValues) == 44);
static_assert(offsetof(CBattleRoster, playerOfficerIndex) == 64);
static_assert(offsetof(CBattleRoster, densityGrid) == 72);
static_assert(offsetof(CBattleRoster, officerEffects) == 12616);
static_assert(offsetof(CBattleRoster, areaThreatLatch) == 14024);
static_assert(offsetof(CBattleRoster, areaLayout) == 14040);
static_assert(offsetof(CBattleRoster, activeControllers) == CBattleRoster::kSnapshotHeadSize);

struct CStageAreaEntry;
// Over the loaded set-up layers in order, the first area definition that owns its geometry, has a layout
// and carries the group and number; else the last definition looked at (null when there was none).
CStageAreaEntry* FindAreaDefinitionByIds(std::uint16_t group, std::uint16_t number);

// The session end: every owned object and the storage of every array released, the roster returned to its
// allocator and the global cleared; nothing when there is none.
void ReleaseBattleRoster();
CBattleRoster* GetBattleRoster();

// On the area layout: the index of the last of the 25 records whose key for the layer equals key; 255 when
// none.
std::uint8_t FindGridNeighbourIndex(std::uint32_t layer, std::uint16_t key);

// The squad regeneration of the regeneration tick: the pooled counters of a squad that is not on the field,
// the health of each live member of one that is.
void RegeneratePooledSquad(CSquad* squad, std::int32_t amount);
void RegenerateTrackedSquad(CSquad* squad, std::int32_t amount);
