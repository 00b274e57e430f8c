/*
 * Builds and tears down the one object that holds a battle's tables, answers lookups over them,
 * and hands out unit controllers. Create makes the roster, publishes it through a global and lets
 * Prepare fill the controller pool; ReleaseBattleRoster undoes this in reverse, objects before
 * array storage and the roster itself last. A controller sits either in the pool or in the active
 * list, and the two take methods move it across under an optional limit. RecycleControllers then
 * drives the unit budget one step per call. The resume methods need a filled active list and
 * player table, since they walk those to respawn units and reattach cameras.
 */
#include "game/roster/battle_roster.h"

#include "game/roster/battle_player.h"

#include <memory>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/thread.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/follow_camera.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/commander.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_request_queue.h"
#include "game/seams/seam_log.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"

namespace {

// Null whenever no battle is loaded, so code that reaches the roster through GetBattleRoster has
// to expect null.
CBattleRoster* g_roster = nullptr;

constexpr std::uint32_t kTeam0QueueCapacity = 200;
constexpr std::uint32_t kOtherTeamsQueueCapacity = 600;
constexpr std::int32_t kDefaultTeam0Share = 200;
constexpr std::uint8_t kSecondPlayerByte = 30;
constexpr std::uint8_t kThirdPlayerByte = 5;
constexpr std::uint16_t kFullStrengthPercent = 100;
// Five fine cells span one navigation cell: fine cell 12 becomes 2.4 and truncates to navigation
// cell 2.
constexpr float kFineToNavigationCell = 0.2f;
// Has to match the length of the definition array in AreaLayoutRecord, because it is the bound
// check before that array is indexed.
constexpr std::uint32_t kLayoutLayers = 15;

// Empties the array and makes sure its storage holds `capacity` entries; a refused reservation leaves the
// array to grow on demand.
void ReserveArray(CPtrArray& array, std::int32_t capacity) {
    // The count is cleared before the capacity test so that an array that is already large enough
    // is emptied too. The entries are dropped, not destroyed.
    array.count = 0;
    if (array.capacity >= capacity) return;
    zuno::IMemoryAllocator* allocator = GetPool(CPtrArray::kStoragePool);
    if (allocator == nullptr) return;
    const auto bytes = static_cast<std::int32_t>(capacity * sizeof(void*));
    // The result is held in a local until it is checked, so on failure items and capacity still
    // describe the old storage.
    void* storage = allocator->Reallocate(array.items, bytes, &kGameAllocInfo);
    if (storage == nullptr) return;
    array.items = static_cast<void**>(storage);
    array.capacity = capacity;
}

// Entry i, or none at or beyond the count.
template <class T>
T* EntryOrNone(const CPtrArray& array, std::uint32_t i) {
    // The index is unsigned, so a caller's -1 arrives as 4,294,967,295 and yields null instead of
    // reading before the array.
    return i < static_cast<std::uint32_t>(array.count) ? At<T>(array, static_cast<std::int32_t>(i)) : nullptr;
}

void ResetOfficerEffects(COfficerEffect (&slots)[CBattleRoster::kOfficerEffectSlots]) {
    for (COfficerEffect& slot : slots) slot.Clear();
}

void ClearDensityGrid(DensityCell (&grid)[CBattleRoster::kGridSize * CBattleRoster::kGridSize]) {
    for (DensityCell& cell : grid) {
        // The fourth byte of each group belongs to no team and is left as it was.
        for (auto& group : cell.groups) group[0] = group[1] = group[2] = 0;
    }
}

// Returns every object of the array to the allocator, last to first, then frees the array's storage.
template <class T>
void ReturnObjects(CPtrArray& array, zuno::IMemoryAllocator* allocator) {
    // The objects go first because their pointers live in the storage that is freed afterwards.
    for (std::int32_t i = array.count - 1; i >= 0; --i) DeleteGameObject(At<T>(array, i), allocator);
    ReleaseArrayStorage(&array);
}

}  // namespace

// Allocates nothing: the steps that can fail are in Prepare, which can report a failure as a
// constructor here cannot.
CBattleRoster::CBattleRoster(zuno::IMemoryAllocator* allocator) : allocator(allocator) {
    ResetOfficerEffects(officerEffects);
    phases[0] = &CBattleRoster::RunPhase0;
    phases[1] = &CBattleRoster::RunPhase1;
    phases[2] = &CBattleRoster::RunPhase2;
    // Mission states 2 and 3 share one callback.
    phases[3] = &CBattleRoster::RunPhase2;
    phases[4] = &CBattleRoster::RunPhase4;
}

// An existing roster is released before the new one is allocated, so two never coexist and
// pointers into the old one are dead even if this call fails.
void CBattleRoster::Create(zuno::IMemoryAllocator* allocator) {
    ReleaseBattleRoster();
    CBattleRoster* roster = NewGameObject<CBattleRoster>(allocator, allocator);
    if (roster == nullptr) return;
    // The global is set before Prepare runs because the failure path below releases whatever
    // roster the global names, including a half-filled controller pool.
    g_roster = roster;
    if (roster->Prepare() == 0) ReleaseBattleRoster();
}

int CBattleRoster::Prepare() {
    // Without a pacing timer no budget ever expires: the sliced passes are then bounded by their counts.
    pacingTimer = CThread::Create(allocator);
    ReserveArray(playerTable, kPlayerCapacity);
    snapshotAreas = 0;
    snapshotSites = 0;

    ReserveArray(controllerPool, kControllerCount);
    for (std::uint32_t i = 0; i < kControllerCount; ++i) {
        // The loop counter becomes the controller's lasting index. Its position in the pool
        // changes as others are taken, so later searches compare the index and not the position.
        auto* controller = NewGameObject<CUnitController>(allocator, static_cast<std::int32_t>(i));
        if (controller == nullptr) return 0;
        // A controller that fails here is not yet in the pool, so it must be destroyed on the
        // spot; the ones already pooled are freed by ReleaseObjects when Create sees the 0.
        if (controller->Attach(allocator) == 0 || !controllerPool.PushBack(controller)) {
            CUnitController::Destroy(allocator, controller);
            return 0;
        }
    }

    // Sized for the whole pool, so that moving all 400 controllers across needs no growth once
    // this reservation has succeeded.
    ReserveArray(activeControllers, kControllerCount);
    ReserveArray(squadTable, kSquadCapacity);
    ReserveArray(officerTable, kOfficerCapacity);
    ResetOfficerEffects(officerEffects);
    ReserveArray(handoverTable, kHandoverCount);

    controllerCursor = 0;
    team0Queue = UnitRequestQueue::Create(allocator, kTeam0QueueCapacity);
    otherTeamsQueue = UnitRequestQueue::Create(allocator, kOtherTeamsQueueCapacity);
    team0QueueCount = 0;
    otherTeamsQueueCount = 0;
    requestRecordCount = 0;
    team0UnitsInPlay = 0;
    // A negative value switches the limit off: ShareReached then answers false and Activate does
    // not count.
    controllersTaken = -1;
    team0UnitShare = kDefaultTeam0Share;
    budgetCycleStep = 0;
    ReserveArray(releaseRequests, kControllerCount);

    CAiReactionTables::Create(allocator);

    for (std::uint32_t p = 0; p < kPlayerCapacity; ++p) {
        firstPlayerBytes[p] = 0;
        secondPlayerBytes[p] = kSecondPlayerByte;
        thirdPlayerBytes[p] = kThirdPlayerByte;
        // 999 lies above the officer capacity of 300, so it cannot be mistaken for a real table
        // index.
        playerOfficerIndex[p] = kNoOfficer;
    }
    snapshotPlayers = 0;
    timingA = 0.0f;
    timingB = 0.0f;
    for (float& value : outsideValues) value = -1.0f;
    for (std::uint32_t t = 0; t < 3; ++t) {
        teamStrengthPercent[t] = kFullStrengthPercent;
        teamStrengthBonus[t] = 0;
        teamStrength[t] = 0;
        teamStrengthShare[t] = 0;
    }
    ReserveArray(rankedOfficers, kRankedCapacity);

    ClearDensityGrid(densityGrid);
    densityGridTimer = 0.0f;
    for (std::uint32_t& slot : specialOfficers) slot = kNoOfficer;
    areaThreatLatch = 0;
    for (AreaLayoutRecord& record : areaLayout) {
        record = {};
        // Zeroing the record is not enough, as 0 is not the empty marker: a search for key 0 in
        // FindGridNeighbourIndex would match unused records.
        for (std::uint16_t& key : record.definition) key = AreaLayoutRecord::kNoDefinition;
        record.group = AreaLayoutRecord::kUnused;
        record.number = AreaLayoutRecord::kUnused;
    }
    regenerationTimer = 0.0f;
    return 1;
}

// Destroys the owned objects but not the roster, and must run before FreeStorage, which only drops
// pointers. Several arrays lose their storage here already and are passed to ReleaseArrayStorage
// again there.
void CBattleRoster::ReleaseObjects() {
    ReturnObjects<CAreaSite>(siteTable, allocator);
    ReturnObjects<CAreaGate>(gateTable, allocator);
    ReturnObjects<CCommander>(commanders, allocator);
    ReturnObjects<CBattleArea>(areaTable, allocator);
    // The hand-over array keeps its storage; FreeStorage frees it.
    for (std::int32_t i = handoverTable.count - 1; i >= 0; --i) {
        COfficerHandover* record = At<COfficerHandover>(handoverTable, i);
        // Release lets the record give up what it holds before its memory goes back to the
        // allocator; the officers below follow the same two steps.
        record->Release();
        DeleteGameObject(record, allocator);
    }
    // The storage survives this method, so the count has to drop to zero to keep the deleted
    // records out of reach.
    handoverTable.count = 0;
    // The candidates' records are their listers'.
    focusCandidates.count = 0;
    for (std::int32_t i = officerTable.count - 1; i >= 0; --i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        officer->Release();
        DeleteGameObject(officer, allocator);
    }
    ReleaseArrayStorage(&officerTable);
    for (std::int32_t i = squadTable.count - 1; i >= 0; --i)
        CSquad::Destroy(At<CSquad>(squadTable, i), allocator);
    ReleaseArrayStorage(&squadTable);
    // Both lists are walked because a controller in play is no longer in the pool. Activate keeps
    // the two disjoint, so each controller is destroyed once.
    for (CPtrArray* controllers : {&activeControllers, &controllerPool}) {
        for (std::int32_t i = controllers->count - 1; i >= 0; --i)
            CUnitController::Destroy(allocator, At<CUnitController>(*controllers, i));
        ReleaseArrayStorage(controllers);
    }
    ReturnObjects<CBattlePlayer>(playerTable, allocator);

    UnitRequestQueue::Destroy(team0Queue);
    UnitRequestQueue::Destroy(otherTeamsQueue);
    team0Queue = nullptr;
    otherTeamsQueue = nullptr;
    if (pacingTimer != nullptr) pacingTimer->Stop();
    pacingTimer = nullptr;
    CAiReactionTables::Release();
}

// A new pointer array member has to be added to this list as well. The records behind
// focusCandidates and focusEntries are not destroyed, since whoever lists them keeps them.
void CBattleRoster::FreeStorage() {
    for (CPtrArray* array :
         {&rankedOfficers, &releaseRequests, &playerTable, &handoverTable, &areaTable, &gateTable, &siteTable,
          &officerTable, &squadTable, &controllerPool, &activeControllers, &commanders, &focusCandidates,
          &focusEntries}) {
        ReleaseArrayStorage(array);
        array->owner = 0;
    }
}

void ReleaseBattleRoster() {
    CBattleRoster* roster = g_roster;
    if (roster == nullptr) return;
    // The global still names the roster during these two calls, so code they run can still find
    // it; it is cleared just before the object is deleted.
    roster->ReleaseObjects();
    roster->FreeStorage();
    g_roster = nullptr;
    DeleteGameObject(roster, roster->allocator);
}

CBattleRoster* GetBattleRoster() {
    return g_roster;
}

// ---- lookups ----

COfficer* CBattleRoster::GetOfficer(std::uint32_t index) const {
    // An index past the end gives the first officer, not null: with 40 officers, GetOfficer(999)
    // returns entry 0. Callers holding an index that may be kNoOfficer must test for it first.
    return EntryOrFirst<COfficer>(officerTable, index);
}

CSquad* CBattleRoster::GetSquad(std::uint32_t index) const {
    return EntryOrFirst<CSquad>(squadTable, index);
}

CBattlePlayer* CBattleRoster::GetPlayer(std::uint32_t index) const {
    return EntryOrFirst<CBattlePlayer>(playerTable, index);
}

COfficer* CBattleRoster::GetPlayerOfficer(std::uint32_t player) const {
    // The same fallback applies here: with a single player entry, asking for player 1 gives player
    // 0's officer.
    const CBattlePlayer* entry = GetPlayer(player);
    return entry != nullptr ? entry->officer : nullptr;
}

CBattleArea* CBattleRoster::GetArea(std::uint32_t index) const {
    // Unlike the officer, squad and player lookups, areas, gates and commanders give null for an
    // index past the end.
    return index == kNoArea ? nullptr : EntryOrNone<CBattleArea>(areaTable, index);
}

CCommander* CBattleRoster::GetCommander(std::uint32_t index) const {
    return EntryOrNone<CCommander>(commanders, index);
}

SFocusCandidate* CBattleRoster::FindFocusCandidate(std::uint32_t officerIndex) const {
    for (std::int32_t i = 0; i < focusCandidates.count; ++i) {
        SFocusCandidate* candidate = At<SFocusCandidate>(focusCandidates, i);
        // Empty entries are skipped, and the record returned still belongs to its lister.
        if (candidate != nullptr && candidate->officerIndex == officerIndex) return candidate;
    }
    return nullptr;
}

CAreaGate* CBattleRoster::GetGate(std::uint32_t index) const {
    return EntryOrNone<CAreaGate>(gateTable, index);
}

CUnitController* CBattleRoster::FindActiveController(std::uint32_t poolIndex) const {
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        CUnitController* controller = At<CUnitController>(activeControllers, i);
        if (static_cast<std::uint32_t>(controller->index) == poolIndex) return controller;
    }
    // With no match the first active controller is returned, so a non-null result does not prove
    // that the index was found. Callers that care must compare the index themselves.
    return EntryOrFirst<CUnitController>(activeControllers, 0);
}

COfficer* CBattleRoster::FindOfficerByIds(std::uint16_t a, std::uint16_t b) const {
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        // Both ids have to match; if several officers carry the same pair, the earliest in the
        // table wins.
        if (officer->characterId == a && officer->trooperId == b) return officer;
    }
    return nullptr;
}

CBattleArea* CBattleRoster::FindAreaByIds(std::uint8_t group, std::uint8_t number) const {
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        CBattleArea* area = At<CBattleArea>(areaTable, i);
        if (area->group == group && area->number == number) return area;
    }
    return nullptr;
}

CBattleArea* CBattleRoster::FindAreaAt(const zuno::S_VECTOR4& point) const {
    return FindAreaByCell(WorldToCell(point.x, kRouteCellFactor), WorldToCell(point.z, kRouteCellFactor));
}

CBattleArea* CBattleRoster::FindAreaAtXZ(const float* pair) const {
    // The pair holds x then z; height plays no part in finding an area.
    return FindAreaByCell(WorldToCell(pair[0], kRouteCellFactor), WorldToCell(pair[1], kRouteCellFactor));
}

CBattleArea* CBattleRoster::FindAreaAtFineCell(std::int32_t cx, std::int32_t cz) const {
    // The conversion truncates toward zero, so fine cells -4 to 4 all land in navigation cell 0.
    return FindAreaByCell(static_cast<std::int32_t>(static_cast<float>(cx) * kFineToNavigationCell),
                          static_cast<std::int32_t>(static_cast<float>(cz) * kFineToNavigationCell));
}

// The world-position and fine-cell searches all end here. Where areas overlap, the one earliest in
// the table is returned; a cell outside every area gives null.
CBattleArea* CBattleRoster::FindAreaByCell(std::int32_t cx, std::int32_t cz) const {
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        CBattleArea* area = At<CBattleArea>(areaTable, i);
        if (area->ContainsCell(cx, cz) != 0) return area;
    }
    return nullptr;
}

std::uint32_t CBattleRoster::CountOpenAreasOfTeam0() const {
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        const CBattleArea* area = At<CBattleArea>(areaTable, i);
        if (area->owner == 0 && (area->flags & CBattleArea::kReleased) == 0) ++count;
    }
    return count;
}

CBattleArea* CBattleRoster::FindAreaOfKind(std::uint32_t k) const {
    // The argument is zero-based while the stored kinds searched for are 1 to 3: k = 1 looks for
    // kind 2. Anything above 2 is refused before the search.
    if (k > 2) return nullptr;
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        CBattleArea* area = At<CBattleArea>(areaTable, i);
        if (area->kind == k + 1 && (area->flags & CBattleArea::kReleased) == 0) return area;
    }
    return nullptr;
}

bool CBattleRoster::IsUnitTypeActive(std::int32_t id) const {
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        // An active controller can be without a unit, so the pointer is tested before its type is
        // read.
        const CUnit* unit = At<CUnitController>(activeControllers, i)->unit;
        if (unit != nullptr && unit->identity.typeId == id) return true;
    }
    return false;
}

bool CBattleRoster::HasPlayerOfficerBit3() const {
    for (std::int32_t i = 0; i < playerTable.count; ++i) {
        const COfficer* officer = At<CBattlePlayer>(playerTable, i)->officer;
        if (officer != nullptr && officer->HasStateBit3() != 0) return true;
    }
    return false;
}

void CBattleRoster::ClearOfficerMarks() {
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        // Only bit 0 of each word is cleared. ReplanFollowingSquads reads that same bit, so
        // calling this first leaves it nothing to replan.
        officer->extA &= ~std::uint64_t{1};
        officer->extB &= ~std::uint64_t{1};
    }
}

void CBattleRoster::ReplanFollowingSquads() {
    for (std::int32_t i = 0; i < squadTable.count; ++i) {
        CSquad* squad = At<CSquad>(squadTable, i);
        const COfficer* officer = squad->leader;
        // Squads without a leader have no marks to read, and squads flagged as spawned are left
        // with their current plan.
        if (officer == nullptr || (squad->flags & CSquad::kSpawned) != 0) continue;
        // A mark in either of the two words is enough.
        if (((officer->extA | officer->extB) & 1) != 0) squad->Replan();
    }
}

std::uint8_t FindGridNeighbourIndex(std::uint32_t layer, std::uint16_t key) {
    const CBattleRoster* roster = g_roster;
    if (roster == nullptr || layer >= kLayoutLayers) return CBattleRoster::kNoArea;
    // Counts down from 24 to 0, the test running before the decrement so the unsigned counter
    // never wraps inside the body. If records 3 and 17 both hold the key, the answer is 17.
    for (std::uint32_t r = CBattleRoster::kAreaCount; r-- > 0;) {
        if (roster->areaLayout[r].definition[layer] == key) return static_cast<std::uint8_t>(r);
    }
    return CBattleRoster::kNoArea;
}

// ---- controller pool ----

namespace {

// Moves the pooled controller to the end of the active list; false when the active list cannot grow.
bool Activate(CBattleRoster& roster, CUnitController* controller) {
    // The push comes first because it can fail; the controller then simply stays in the pool.
    // Removing it first could leave it in neither list.
    if (!roster.activeControllers.PushBack(controller)) return false;
    roster.controllerPool.Remove(controller);
    if (roster.controllersTaken >= 0) ++roster.controllersTaken;
    return true;
}

bool ShareReached(const CBattleRoster& roster) {
    // With a share of 200, a count of 199 still lets one more controller through and 200 stops
    // both take methods. A count of -1 means no limit.
    return roster.controllersTaken >= 0 && roster.controllersTaken >= roster.team0UnitShare;
}

}  // namespace

CUnitController* CBattleRoster::TakeFreeController() {
    if (ShareReached(*this)) return nullptr;
    // Controllers 0 and 1 are the players'.
    for (std::int32_t i = 0; i < controllerPool.count; ++i) {
        CUnitController* controller = At<CUnitController>(controllerPool, i);
        // The first suitable controller settles the call: if it cannot be activated the result is
        // null, and no other is tried.
        if (controller->index > 1) return Activate(*this, controller) ? controller : nullptr;
    }
    return nullptr;
}

// The way to obtain controllers 0 and 1, which TakeFreeController passes over. Null also when the
// wanted controller is already active, because only the pool is searched.
CUnitController* CBattleRoster::TakeController(std::uint32_t poolIndex) {
    if (ShareReached(*this)) return nullptr;
    for (std::int32_t i = 0; i < controllerPool.count; ++i) {
        CUnitController* controller = At<CUnitController>(controllerPool, i);
        if (static_cast<std::uint32_t>(controller->index) == poolIndex)
            return Activate(*this, controller) ? controller : nullptr;
    }
    return nullptr;
}

// ---- a resumed battle ----

void CBattleRoster::ResumeControllers() {
    CBattleManager* manager = GetBattleManager();
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        CUnitController* controller = At<CUnitController>(activeControllers, i);
        // The unit has to exist before the officer's values can be applied to it, and it is read
        // from the controller only after this call.
        controller->SpawnUnit();
        controller->ApplyOfficerToUnit();
        // The brain starts again from its state block, with the attacker room of the controller's class.
        if (controller->activeBrain != nullptr) controller->SelectBrain(controller->unitClass);
        const CUnit* unit = controller->unit;
        if (unit == nullptr || !unit->IsPlayerControlled()) continue;
        const std::int32_t player = unit->GetPlayerIndex();
        // Without the kNoOfficer test, GetOfficer would fall back to the first officer and the
        // player's focus would land on the wrong one.
        if (player >= static_cast<std::int32_t>(kPlayerCapacity) || playerOfficerIndex[player] == kNoOfficer)
            continue;
        if (manager != nullptr) manager->focusOfficer[player] = GetOfficer(playerOfficerIndex[player]);
    }
}

void CBattleRoster::ResumePlayers(int /*reason*/) {
    CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return;
    for (std::int32_t i = 0; i < playerTable.count; ++i) {
        const CUnitController* controller = At<CBattlePlayer>(playerTable, i)->controller;
        CUnit* unit = controller != nullptr ? controller->unit : nullptr;
        // Controllers 0 and 1 are the players' own; a higher one means the player took over another unit.
        if (unit == nullptr || controller->index < 2) continue;
        if (unit->IsPlayerControlled()) {
            // The unit that held player 0's place gives up control before the new one is recorded,
            // so two units do not answer to the same player.
            if (CUnit* previous = manager->playerUnit[0]) previous->ReleaseFromPlayer();
            manager->playerUnit[0] = unit;
            unit->AssignToPlayer(0);
            manager->stateFlags &= ~CBattleManager::kStateFlag40;
        }
        // The camera steps also run for a unit that is not player-controlled. They use player 0's
        // camera set whichever entry is being handled.
        CCameraDirector* director = manager->cameraDirector;
        CPlayerCameraSet* set = director != nullptr ? director->GetPlayerCameraSet(0) : nullptr;
        if (set == nullptr) continue;
        if (manager->followCamera != nullptr) manager->followCamera->AttachToUnit(set->aspect, unit);
        set->motionCamera.Setup(set->aspect, unit);
        // Comes last, after both cameras have been given the new unit.
        director->ResetPlayerCamera(0);
    }
}

void CBattleRoster::BindGateMapObjects() {
    const CStageManager* stage = GetStageManager();
    const CMapObjectTable* table = stage != nullptr ? stage->mapObjects : nullptr;
    if (table == nullptr) return;
    for (std::int32_t i = 0; i < gateTable.count; ++i) {
        CAreaGate* gate = At<CAreaGate>(gateTable, i);
        // The index is checked against the object count before it is used. A gate whose index is
        // out of range, or whose object is missing or of another type, keeps the base it had.
        if (gate->baseIndex >= table->objectCount) continue;
        CMapObject* object = table->objectsByIndex[gate->baseIndex];
        if (object != nullptr && object->type == CAreaGate::kBaseType) gate->base = object;
    }
}

// ---- being replaced ----

void CBattleRoster::PrepareEventScene() {
    RecordSeamCall("CBattleRoster::PrepareEventScene");
}

void CBattleRoster::ClearOfficerFlags() {
    RecordSeamCall("CBattleRoster::ClearOfficerFlags");
}

void CBattleRoster::PostMoveStep(float) {
    RecordSeamCall("CBattleRoster::PostMoveStep");
}

// Does one of three things per call: returns member slots, waits, or runs one budget step. Pending
// releases go first, so the budget is not worked out while slots are still to be given back.
void CBattleRoster::RecycleControllers() {
    if (releaseRequests.count != 0) {
        // The controllers whose units left play give their member slots back; nothing else happens this frame.
        for (std::int32_t i = 0; i < releaseRequests.count; ++i) {
            const auto* controller = static_cast<const CUnitController*>(releaseRequests.items[i]);
            CSquad* squad = controller->squad;
            if (squad != nullptr) squad->ReleaseMember(controller->slot);
        }
        // Only the request list is emptied; this method does not move the controllers back to the
        // pool.
        releaseRequests.count = 0;
        return;
    }
    // The budget waits while a controller still lacks its unit: the battle's live units are the unit
    // manager's count (the battle manager's own list holds only one pass's units).
    const CBattleManager* manager = GetBattleManager();
    const CUnitManager* unitManager = manager != nullptr ? manager->unitManager : nullptr;
    const std::int32_t units = unitManager != nullptr ? unitManager->liveUnitCount : 0;
    // Returning here leaves budgetCycleStep alone, so the cycle resumes at the step it had
    // reached.
    if (units != activeControllers.count) return;
    // Splits the table over two frames: with 9 squads half is 4, so step 1 covers squads 0 to 4
    // and step 2 covers 5 to 8.
    const std::int32_t half = squadTable.count / 2;
    switch (budgetCycleStep) {
        // The first pass does a whole cycle in one frame. After it the steps run 1, 2, 3, 1 and so
        // on, and this switch does not return to 0.
        case 0:
            CollectSquadRequests(0, squadTable.count);
            CollectActiveSquadRequests();
            SettleUnitBudget();
            budgetCycleStep = 1;
            break;
        case 1:
            CollectSquadRequests(0, half + 1);
            budgetCycleStep = 2;
            break;
        case 2:
            CollectSquadRequests(half + 1, squadTable.count);
            budgetCycleStep = 3;
            break;
        default:
            // The requests gathered in steps 1 and 2 stay queued until this step, where the units
            // in play add theirs and all compete in one settlement.
            CollectActiveSquadRequests();
            SettleUnitBudget();
            budgetCycleStep = 1;
            break;
    }
}

void CBattleRoster::HandleIdleSquad(CSquad*) {
    RecordSeamCall("CBattleRoster::HandleIdleSquad");
}

int CBattleRoster::CheckSquad(CSquad*) {
    RecordSeamCall("CBattleRoster::CheckSquad");
    // The answer is 0 for any squad, which tells the caller that it may move the squad itself.
    return 0;
}

void CBattleRoster::PlaceSquadMembers(CSquad*, const zuno::S_VECTOR4&) {
    RecordSeamCall("CBattleRoster::PlaceSquadMembers");
}
