/*
 * Builds the battle's shared objects, answers per-player questions about units, pads and cameras
 * while it runs, and tears the objects down again. Creation puts most objects in slots of
 * BattleManagerTable; the manager keeps plain pointers to them, which ReleaseBattleObjects nulls
 * once the slots are empty. padSlot and cameraSet map a player to a pad and a view, and the camera
 * passes search back from a view to its player. Attacks that belong to no listed unit are launched
 * through worldUnit, so its attack list has to be released before the attack pool.
 * CreateBattleManager comes first and FreeBattleManager last.
 */
#include "game/battle/battle_manager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>

#include "app/application.h"
#include "math/vector_math.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/camera_director.h"
#include "game/camera/hit_volume_set.h"
#include "game/camera/orbiting_model.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/stage/area_grid.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/unit/afterimage.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit_manager.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "draw2d/canvas_2d.h"

namespace {

// Node counts of the battle's pools and the capacity of its unit passes.
constexpr std::int32_t kAttackInstances = 1534;
// A count for one list, not for all of them together, unlike the other node counts here.
constexpr std::int32_t kHitRecordsPerList = 16;
constexpr std::int32_t kProps = 239;
constexpr std::int32_t kModelSlots = 4;
constexpr std::int32_t kTrailNodes = 16;
// The stage object's view-mask bit of view 1.
constexpr std::uint32_t kStageSecondView = 0x2;
constexpr std::int32_t kSwingChains = 239;
// One set for each half of a split screen. The director refuses a count above its kMaxSets, and
// the view passes skip a view at or beyond this count.
constexpr std::int32_t kCameraSets = 2;

// The pad bit that a configuration byte selects.
constexpr std::uint32_t kPadBits[10] = {0x1, 0x2, 0x4, 0x8, 0x40, 0x80, 0x10, 0x20, 0x400, 0x800};
// Has to match the length of kPadBits, because PadBitOf uses it as the bound of its table read.
constexpr std::int32_t kConfigurationBytes = 10;

// Half the width of a 16:9 picture at full height: (16 / 9) / 2 = 0.8889, as 1280x720 split in two
// gives 640x720.
constexpr float kSplitAspect = 0.8888889f;
constexpr float kFullAspect = 16.0f / 9.0f;
constexpr std::int32_t kViewportWhole = 0;
constexpr std::int32_t kViewportLeft = 7;
constexpr std::int32_t kViewportRight = 8;

constexpr std::uint32_t kWorldUnitState = 0x2000;
constexpr std::uint32_t kWorldUnitKind = 0x2;
constexpr std::int32_t kWorldUnitKey = 0x7FFFFFFF;
constexpr std::uint16_t kWorldUnitStatValue = 100;

// A new T in `slot` from the allocator, constructed and told its allocator; null (the slot untouched) when
// the memory cannot be had.
template <class T>
T* MakeInSlot(void*& slot, zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(T)), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    T* object = ::new (memory) T;
    object->allocator = allocator;
    // The slot is filled only after construction, but before any loading the caller does next. An
    // object whose loading fails therefore stays in its slot, where the tear-down finds it.
    slot = object;
    return object;
}

// Destroys the object in `slot` after `release`, frees it through its own allocator and clears the slot.
template <class T, class Release>
void FreeInSlot(void*& slot, Release release) {
    T* object = static_cast<T*>(slot);
    if (object == nullptr) return;
    // The slot still holds the object during the release and the destructor, so code that reaches
    // it through the table at that time still finds it.
    release(object);
    // Read before the destructor runs, since the member's lifetime ends with the object.
    zuno::IMemoryAllocator* owner = object->allocator;
    std::destroy_at(object);
    owner->Free(object);
    slot = nullptr;
}

// The pad bit of configuration byte `byte`: only 0 to 9 name one, since the byte comes from the save.
std::uint32_t PadBitOf(std::int8_t byte) {
    // The table is not in rising order: byte 4 gives 0x40 but byte 6 gives 0x10. A byte outside
    // the range, such as -1 for an absent record, gives 0, a mask that no pressed button can
    // match.
    return byte >= 0 && byte < kConfigurationBytes ? kPadBits[byte] : 0;
}

}  // namespace

CBattleManager::CBattleManager() {
    for (SBurstBlock& burst : burstBlocks) burst.kind = SBurstBlock::kNoKind;
}

// Frees the unit array alone. ReleaseBattleObjects frees the same array and nulls the pointer, so
// after the usual tear-down there is nothing left to free here.
CBattleManager::~CBattleManager() {
    if (units != nullptr && allocator != nullptr) allocator->Free(units);
    units = nullptr;
    unitCount = 0;
    unitCapacity = 0;
}

CAttackInstancePool* CreateAttackInstancePool(zuno::IMemoryAllocator* allocator, std::int32_t count) {
    return CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], allocator, count);
}

// ReleaseBattleObjects empties this slot through CHitRecordLists::Release, not through
// ReleasePoolHolder as for the plain pools.
CHitRecordLists* CreateHitRecordLists(zuno::IMemoryAllocator* allocator, std::int32_t countPerList) {
    return CHitRecordLists::Create(BattleManagerTable[kHitRecordListsSlot], allocator, countPerList);
}

CPropPool* CreatePropPool(zuno::IMemoryAllocator* allocator, std::int32_t count) {
    return CreatePoolHolder<COrbitingModel>(BattleManagerTable[kPropPoolSlot], allocator, count);
}

CModelSlotPool* CreateModelSlotPool(zuno::IMemoryAllocator* allocator, std::int32_t count) {
    return CreatePoolHolder<CHitVolumeSet>(BattleManagerTable[kModelSlotPoolSlot], allocator, count);
}

// This holder lives in its own global, TrailNodePool, instead of a BattleManagerTable slot, so
// clearing the table would not release it.
CTrailNodePool* CreateTrailNodePool(zuno::IMemoryAllocator* allocator, std::int32_t count) {
    return CreatePoolHolder<CAfterimage>(TrailNodePool, allocator, count);
}

CUnitManager* CreateUnitManager(zuno::IMemoryAllocator* allocator, std::int32_t capacity) {
    void*& slot = BattleManagerTable[kUnitManagerSlot];
    // An existing manager is returned as it is: neither the allocator nor the capacity of this
    // call is applied to it.
    if (slot != nullptr) return static_cast<CUnitManager*>(slot);
    CUnitManager* manager = MakeInSlot<CUnitManager>(slot, allocator);
    if (manager == nullptr) return nullptr;
    // A failed load gives null, yet the manager stays in its slot for ReleaseBattleObjects to
    // free.
    return manager->LoadAll(allocator, capacity) != 0 ? manager : nullptr;
}

CCameraDirector* CreateCameraDirector(zuno::IMemoryAllocator* allocator, std::int32_t cameraSets) {
    void*& slot = BattleManagerTable[kCameraDirectorSlot];
    if (slot != nullptr) return static_cast<CCameraDirector*>(slot);
    CCameraDirector* director = MakeInSlot<CCameraDirector>(slot, allocator);
    if (director == nullptr) return nullptr;
    // Both ends are allowed, 0 and kMaxSets. The director is already in its slot here, so a
    // refused count gives null but leaves it for the tear-down.
    if (cameraSets < 0 || cameraSets > CCameraDirector::kMaxSets) return nullptr;
    director->setCount = cameraSets;
    return director;
}

CStageQuadtree* CreateStageQuadtree(zuno::IMemoryAllocator* allocator, std::int32_t capacity) {
    void*& slot = BattleManagerTable[kStageQuadtreeSlot];
    if (slot != nullptr) return static_cast<CStageQuadtree*>(slot);
    CStageQuadtree* quadtree = MakeInSlot<CStageQuadtree>(slot, allocator);
    if (quadtree == nullptr) return nullptr;
    // As with the unit manager, a failed Init gives null while the quadtree stays in its slot
    // until the tear-down.
    return quadtree->Init(allocator, capacity) != 0 ? quadtree : nullptr;
}

// Returns 1 when the battle is ready and 0 at the first step that fails. Nothing is undone on
// failure: whatever was already made stays in its slot or global, and ReleaseBattleObjects clears
// it. The manager's own allocator must be set beforehand, which MakeInSlot does, because the unit
// array comes from it and not from params.allocator.
int CBattleManager::Initialize(const BattleCreateParams& params) {
    framePhase = 0;
    stateFlags = 0;
    zuno::IMemoryAllocator* from = params.allocator;
    if ((attackInstancePool = CreateAttackInstancePool(from, kAttackInstances)) == nullptr) return 0;
    if ((hitRecordLists = CreateHitRecordLists(from, kHitRecordsPerList)) == nullptr) return 0;
    if ((propPool = CreatePropPool(from, kProps)) == nullptr) return 0;
    if ((modelSlotPool = CreateModelSlotPool(from, kModelSlots)) == nullptr) return 0;
    if ((trailNodePool = CreateTrailNodePool(from, kTrailNodes)) == nullptr) return 0;
    // The swing chains are a global object, so there is no pointer to keep, only a result to test.
    if (BattleSwingChains.Init(kSwingChains, from) == 0) return 0;
    if ((unitManager = CreateUnitManager(from, kUnitCapacity)) == nullptr) return 0;
    if ((cameraDirector = CreateCameraDirector(from, kCameraSets)) == nullptr) return 0;
    if ((stageQuadtree = CreateStageQuadtree(from, kUnitCapacity)) == nullptr) return 0;

    if (CGameSystemManager* system = GetGameSystemManager()) {
        BattleFrameRecord& record = system->battleFrame;
        record.actionLaunches = 0;
        record.hits = 0;
        record.reactions = 0;
    }
    playerCount = params.playerCount;
    timeScale = 1.0f;
    timeScaleTimer = -1.0f;
    slowTimer = -1.0f;
    ResetWorldUnit();
    // LaunchFromWorldUnit refuses every launch while this bit is clear, so world attacks are
    // possible from the end of set-up on.
    stateFlags |= kStateAttackWindow;
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        playerUnit[p] = nullptr;
        nearestFocusCandidate[p] = nullptr;
        focusUnit[p] = nullptr;
        officerBlocks[p] = {};
    }
    unitOverride = {};
    unitOverrideValue = 0.0f;
    unitOverridePending = 1;
    SetupPlayerSlots(params);
    realStep = GetApplication().stepSeconds;
    // The time scale was just set to 1, so both steps start equal.
    scaledStep = realStep;

    // A refused array would leave the unit passes writing through null, so the battle is not set up.
    if (unitCapacity < kUnitCapacity) {
        const auto bytes = static_cast<std::int32_t>(sizeof(CUnit*)) * kUnitCapacity;
        // A manager that already owns an array grows it in place of taking a second one. units is
        // overwritten only after the null test, so a refused request does not lose the old array.
        void* grown = units != nullptr ? allocator->Reallocate(units, bytes, &kGameAllocInfo)
                                       : allocator->Allocate(bytes, &kGameAllocInfo);
        if (grown == nullptr) return 0;
        units = static_cast<CUnit**>(grown);
        unitCapacity = kUnitCapacity;
    }
    unitCount = 0;

    C2DCanvas* canvas = GetCanvas();
    pairedMove.canvas = canvas;
    if (canvas != nullptr) canvas->Init(1);
    return 1;
}

// Gives each player a pad and a camera set, starting from kNone for both. Offline with two players
// on a split screen, the pads are 0 and 1 and the sets 0 and 1; on a shared screen both players
// have set 0. Online, the local player alone gets pad 0 and set 0, even as player 1, and the other
// player keeps kNone.
void CBattleManager::SetupPlayerSlots(const BattleCreateParams& params) {
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        padSlot[p] = kNone;
        cameraSet[p] = kNone;
    }
    if (params.online != 0) {
        const CProgressRecord* record = GetProgressRecord();
        // Without a progress record the local player is taken to be player 0. The unsigned
        // comparison below leaves both players at kNone if the record holds any other number than
        // 0 or 1.
        const std::uint32_t local = record != nullptr ? record->RunWord(kRunLocalPlayer) : 0;
        if (local < static_cast<std::uint32_t>(kPlayers)) {
            padSlot[local] = 0;
            cameraSet[local] = 0;
        }
    } else {
        padSlot[0] = 0;
        cameraSet[0] = 0;
        if (params.playerCount == 2) {
            padSlot[1] = 1;
            cameraSet[1] = params.splitScreen != 0 ? 1 : 0;
        }
    }
    // Comes last because the maps are read from the record of the pad each player has just been
    // given.
    LoadButtonMaps();
}

// Fills sixteen masks per player. Entries 0 to 7 come from configuration bytes 0 to 7 and entries
// 14 and 15 from bytes 8 and 9; the six between them are fixed. So if byte 3 of a player's record
// is 5, entry 3 becomes 0x80, while entry 12 is 0x100 whatever the record says.
void CBattleManager::LoadButtonMaps() {
    const CProgressRecord* record = GetProgressRecord();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        const std::int32_t pad = padSlot[p];
        const bool ownRecord = pad >= 0 && pad < kPlayers;
        // A pad slot above 1 has no record of its own: every entry reads the first record's byte 0.
        auto configuration = [&](std::uint32_t i) -> std::int8_t {
            if (record == nullptr) return -1;
            const std::uint32_t entry =
                ownRecord ? static_cast<std::uint32_t>(pad) * kOptionsPlayerStride : 0;
            // The cast to a signed byte turns a stored 0xFF into -1, which PadBitOf maps to no
            // button.
            return static_cast<std::int8_t>(
                record->options[kOptionsPlayerEntry + entry + kOptionsFunctionTable + (ownRecord ? i : 0)]);
        };
        std::uint32_t* map = buttonMaps[p];
        for (std::uint32_t i = 0; i < 8; ++i) map[i] = PadBitOf(configuration(i));
        for (std::uint32_t i = 8; i < 12; ++i) map[i] = 0x10;
        map[12] = 0x100;
        map[13] = 0x200;
        map[14] = PadBitOf(configuration(8));
        map[15] = PadBitOf(configuration(9));
    }
}

void CBattleManager::AssignPlayerUnit(CUnit* unit, std::int32_t player, std::int32_t bindCamera,
                                      std::int32_t mode) {
    // A null or inactive unit changes nothing: the player keeps the present unit and camera.
    if (unit == nullptr || !unit->IsActive()) return;
    if (player < 0 || player >= kPlayers) player = 0;
    // The old unit is let go before its pointer is overwritten. Assigning the same unit again
    // skips this, so it is not released from the player it is about to serve.
    if (CUnit* previous = playerUnit[player]; previous != nullptr && previous != unit)
        previous->ReleaseFromPlayer();
    playerUnit[player] = unit;
    unit->AssignToPlayer(player);
    // A player without a view, such as the remote one online, has kNone here and gets no camera
    // even when the caller asks for one.
    if (bindCamera != 0 && (cameraSet[player] == 0 || cameraSet[player] == 1))
        unit->AttachPlayerCamera(player, mode);
    stateFlags &= ~kStateFlag40;
}

// Offline both players count as served. Online the local player alone does, and without a progress
// record nobody does.
bool CBattleManager::IsPlayerServed(std::int32_t player) const {
    if (player < 0 || player >= kPlayers) return false;
    if (!IsOnlinePlay()) return true;
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->RunWord(kRunLocalPlayer) == static_cast<std::uint32_t>(player);
}

namespace {

constexpr std::uint32_t kStatusSpecialState = 0x10000;
constexpr std::uint32_t kStatusSwitchBlocked = 0x8000;
constexpr std::uint32_t kControlTopBit = 0x80000000u;

// The unit a player acts through: the mount while it rides.
const CUnit* ActingUnit(const CUnit* unit) {
    // Follows one step only. A rider whose mount pointer is null still acts as itself, and null
    // comes back as null for the callers to test.
    if (unit != nullptr && unit->stateFlags.HasAny(0, CUnit::kState1Mounted) && unit->mountUnit != nullptr)
        return unit->mountUnit;
    return unit;
}

}  // namespace

// An index outside 0 to 1 gives 0 here, whereas the queries built on PlayerQueryUnit read a high
// index as player 0. A mounted player is judged by the mount's status and partner, not by the
// rider's.
int CBattleManager::IsPartnerCallAllowed(std::int32_t e) const {
    const CUnit* unit = e >= 0 && e < kPlayers ? ActingUnit(playerUnit[e]) : nullptr;
    if (unit == nullptr) return 0;
    return !unit->status.statusFlags.HasAny(kStatusSpecialState, 0) && unit->partnerUnit == nullptr ? 1 : 0;
}

int CBattleManager::IsPartnerSwitchAllowed(std::int32_t e) const {
    const CUnit* unit = e >= 0 && e < kPlayers ? ActingUnit(playerUnit[e]) : nullptr;
    if (unit == nullptr || unit->status.statusFlags.HasAny(kStatusSpecialState, 0)) return 0;
    // The blocked status matters only for a unit with the top kind bit: with both set the switch
    // is refused, with either one alone it is allowed.
    return (unit->kindFlags & kControlTopBit) == 0 || !unit->status.statusFlags.HasAny(kStatusSwitchBlocked, 0)
               ? 1
               : 0;
}

int CBattleManager::IsPlayerCameraHeld(std::int32_t player) const {
    return cameraDirector != nullptr && cameraDirector->GetPlayerCameraHold(player) != 0 ? 1 : 0;
}

// Busy means that the player has a camera and it is not the free camera. Without a director or a
// camera the answer is 0.
int CBattleManager::IsPlayerCameraBusy(std::int32_t player) const {
    return cameraDirector != nullptr && cameraDirector->HasPlayerCamera(player) &&
                   !cameraDirector->IsPlayerFreeCamera(player)
               ? 1
               : 0;
}

int CBattleManager::IsCameraEventRunning() const {
    const CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && mission->eventCameraActive != 0) return 1;
    return IsPlayerCameraBusy(0) != 0 || IsPlayerCameraBusy(1) != 0 ? 1 : 0;
}

namespace {

// Has the same value as kStatusSpecialState, but goes in as the second argument of HasAny instead
// of the first, so the two cannot be swapped.
constexpr std::uint32_t kStatus1Frozen = 0x10000;
constexpr std::uint32_t kStatus1Guarding = 0x8000;
constexpr std::uint32_t kGuardButton = 0x80;

}  // namespace

// The unit that the player's per-player queries read: indices 2 and above mean player 0, and a linked
// unit answers for its body.
CUnit* CBattleManager::PlayerQueryUnit(std::int32_t player) const {
    if (player < 0) return nullptr;
    // Happens before the served test, so index 2 is judged as player 0. Online with player 1
    // local, index 2 therefore yields null.
    if (player >= kPlayers) player = 0;
    if (!IsPlayerServed(player) || playerUnit[player] == nullptr) return nullptr;
    return playerUnit[player]->ResolveLinkedUnit();
}

// A player without a unit, or one not served on this machine, cannot act. Otherwise the linked
// body must be neither frozen nor paired with a companion.
bool CBattleManager::CanPlayerAct(std::int32_t player) const {
    const CUnit* unit = PlayerQueryUnit(player);
    if (unit == nullptr || unit->status.statusFlags.HasAny(0, kStatus1Frozen)) return false;
    return unit->companionUnit == nullptr;
}

bool CBattleManager::CanPlayerBeHit(std::int32_t player) const {
    const CUnit* unit = PlayerQueryUnit(player);
    if (unit == nullptr || unit->status.statusFlags.HasAny(0, kStatus1Frozen)) return false;
    // Either button word is enough. The guard stops a hit only when the guarding status and the
    // button coincide; the status with the button up, or the button without the status, leaves the
    // player open to it.
    const bool guardDown = ((unit->input.buttonsPressed | unit->input.buttonsPressedAlt) & kGuardButton) != 0;
    return !(unit->status.statusFlags.HasAny(0, kStatus1Guarding) && guardDown);
}

namespace {

constexpr std::uint32_t kInputHoldButtons = 0x88;

}  // namespace

int CBattleManager::IsInputSuspended() const {
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr && mission->eventCameraActive != 0)
        return 1;
    // Looks at both player slots whatever playerCount says, unlike IsAnyPlayerOccupied, which
    // stops at that count.
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        if (IsPlayerCameraHeld(p) != 0 || groupSpecial.state[p] != CGroupSpecial::kIdle) return 1;
        if (playerUnit[p] != nullptr && (playerUnit[p]->input.buttonsPressed & kInputHoldButtons) != 0) return 1;
    }
    // With two views requested, one player's paired move or special action does not suspend input.
    // A group special still does, since the loop above has already tested it.
    if ((stateFlags & kStateTwoViewsRequested) == 0) return IsAnyPlayerOccupied();
    return 0;
}

int CBattleManager::IsAnyPlayerOccupied() const {
    for (std::int32_t p = 0; p < playerCount && p < kPlayers; ++p) {
        if (groupSpecial.state[p] != CGroupSpecial::kIdle) return 1;
        const CUnit* unit = playerUnit[p];
        if (unit == nullptr) continue;
        if (unit->actionAttributes.HasAny(0, CUnit::kAttr32Word1) || unit->pairedRole != 0) return 1;
    }
    return 0;
}

// Tells whether the players' units are out of the fight. A lone player counts only when defeated,
// since a retreat is not tested. Two players sharing one view count as soon as either is defeated
// or has retreated. With two views requested both must have retreated, and defeat is not looked
// at.
bool CBattleManager::IsPlayerSpecialActive() const {
    // Online the units are not consulted until the run's flags show the players as committed;
    // before that, or without a record, the answer is false.
    if (IsOnlinePlay()) {
        const CProgressRecord* record = GetProgressRecord();
        if (record == nullptr || (record->RunWord(kRunOnlineFlags) & SOnlineFlags::kPlayersCommitted) == 0)
            return false;
    }
    const CUnit* first = playerUnit[0];
    const CUnit* second = playerUnit[1];
    if (first == nullptr) return false;
    if (second == nullptr) return first->IsDefeated();
    if ((stateFlags & kStateTwoViewsRequested) != 0) return first->IsRetreated() && second->IsRetreated();
    return first->IsDefeated() || first->IsRetreated() || second->IsDefeated() || second->IsRetreated();
}

namespace {

// Camera work is skipped for a smaller step, as when time stands still. A 60 Hz step of about
// 0.0167 is far above it.
constexpr float kLeastCameraStep = 1.1920929e-5f;

}  // namespace

// The lowest player wins when two share a set. On a shared screen set 0 gives player 0 and set 1
// gives -1, so the camera passes run once, for player 0.
std::int32_t CBattleManager::PlayerOfCameraSet(std::int32_t set) const {
    for (std::int32_t p = 0; p < kPlayers; ++p)
        if (cameraSet[p] == set) return p;
    return -1;
}

void CBattleManager::UpdateViewEnvironment() {
    if (cameraDirector == nullptr) return;
    for (std::int32_t view = 0; view < kPlayers; ++view) {
        CPlayerViewController* controller = viewController[view];
        const std::int32_t player = PlayerOfCameraSet(view);
        // A view without a controller, a player or a camera set is passed over, and its
        // controller, if it has one, keeps its former focus unit.
        if (controller == nullptr || player < 0 || view >= cameraDirector->setCount) continue;
        controller->focusUnit = cameraDirector->GetPlayerUnit(player);
    }
}

void CBattleManager::CopyViewCameras() {
    if (cameraDirector == nullptr) return;
    for (std::int32_t view = 0; view < kPlayers; ++view) {
        CPlayerViewController* controller = viewController[view];
        const std::int32_t player = PlayerOfCameraSet(view);
        if (controller == nullptr || player < 0 || view >= cameraDirector->setCount) continue;
        const CGameCamera* camera = cameraDirector->GetActiveCamera(player);
        // With no active camera the controller keeps whatever was last applied to it.
        if (camera != nullptr) controller->ApplyCamera(*camera);
    }
}

void CBattleManager::UpdatePlayerCameraInput(float step) {
    if (cameraDirector == nullptr || std::fabs(step) < kLeastCameraStep) return;
    for (std::int32_t set = 0; set < cameraDirector->setCount; ++set) {
        const std::int32_t player = PlayerOfCameraSet(set);
        if (player >= 0) cameraDirector->HandlePlayerInput(player, step);
    }
}

void CBattleManager::UpdateCameras(float step, float realStep, const CFollowCameraStage* stage) {
    // The scaled step decides: at 0 the cameras do not move, even if realStep is not 0.
    if (cameraDirector == nullptr || std::fabs(step) < kLeastCameraStep) return;
    for (std::int32_t set = 0; set < cameraDirector->setCount; ++set) {
        const std::int32_t player = PlayerOfCameraSet(set);
        if (player >= 0) cameraDirector->UpdatePlayer(player, step, realStep, stage);
    }
}

// Switches between one view and two, changing the players' slots, the director, the stage mask and
// the environment table together. The unit is used only when turning the mode on, as the one the
// second camera follows. The director, stage, table and game system may each be null, and then
// just that part is skipped.
void CBattleManager::SetTwoViewMode(std::int32_t on, CUnit* unit) {
    CStageObject* stage = GetStageManager() != nullptr ? GetStageManager()->stageObject : nullptr;
    CSceneEnvironmentTable* selector = GetSceneEnvironmentTable();
    if (on != 0) {
        stateFlags |= kStateTwoViewsRequested;
        cameraSet[1] = 1;
        // Player 1 shares the first pad here, unlike a split screen for two people, where it has
        // pad 1.
        padSlot[1] = 0;
        // While the event scene plays it draws through the first view, so view 1 shares it.
        if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr) {
            const bool scenePlaying = eventScene.loadState == CEventScene::kStatePlaying;
            viewController[1] = &system->playerViews[scenePlaying ? 0 : 1];
        }
        if (cameraDirector != nullptr) {
            for (std::int32_t player = 0; player < kPlayers; ++player)
                cameraDirector->SetPlayerAspectRatio(player, kSplitAspect);
            cameraDirector->sets[0].viewportEntry = kViewportLeft;
            cameraDirector->sets[1].viewportEntry = kViewportRight;
            // The second view starts on the follow camera behind its unit, with nothing queued.
            cameraDirector->ReturnToDefaultCamera(1, 1, nullptr, 1);
            cameraDirector->ClearCameraRequests(1);
            cameraDirector->BindPlayerUnit(1, unit, 1);
        }
        if (stage != nullptr) stage->viewMask |= kStageSecondView;
        if (selector != nullptr) {
            selector->viewSettings[0] = 1;
            selector->viewSettings[1] = 2;
        }
        return;
    }
    // The override bit is set each time the mode is turned off, even if two views were not on.
    stateFlags = (stateFlags & ~kStateTwoViewsRequested) | kStateSingleViewOverride;
    // Player 1 still has its camera set here, so that its cameras leave the split ratio too.
    if (cameraDirector != nullptr) {
        for (std::int32_t player = 0; player < kPlayers; ++player)
            cameraDirector->SetPlayerAspectRatio(player, kFullAspect);
        // Set 0 takes the whole screen again. Set 1 keeps its viewport entry, but no player maps
        // to it after the next lines.
        cameraDirector->sets[0].viewportEntry = kViewportWhole;
    }
    cameraSet[1] = kNone;
    padSlot[1] = kNone;
    viewController[1] = nullptr;
    if (stage != nullptr) stage->viewMask &= ~kStageSecondView;
    if (selector != nullptr) selector->viewSettings[0] = 0;
}

SAttackTrail* CBattleManager::SetAttackTrail(std::int32_t player, std::int32_t slot,
                                             CAttackInstance* attack) {
    // The trails are per player: a player above 1 has none either.
    if (player < 0 || player >= kPlayers || slot < 0 || slot > 1) return nullptr;
    SAttackTrail& trail = attackTrails[player][slot];
    // The former attack is unlinked only if it still reports to this trail; if it has since been
    // given another hit list, that link is left alone.
    if (trail.attack != nullptr && trail.attack->externalHits == &trail) trail.attack->externalHits = nullptr;
    trail.attack = attack;
    // The id is stored beside the pointer. A null attack empties the trail and sets the id to 0.
    // The new attack is not made to point back at the trail here; that link is set through the
    // hitList of LaunchWorldAttackAt.
    trail.attackId = attack != nullptr ? attack->attackId : 0;
    return &trail;
}

namespace {

// A direction this close to vertical cannot be crossed with world up, so world x takes its place.
constexpr float kNearVertical = 0.9988079f;

}  // namespace

CAttackInstance* CBattleManager::LaunchWorldAttack(std::int32_t row, std::int32_t team,
                                                   const zuno::S_VECTOR4& position,
                                                   const zuno::S_VECTOR4& direction) {
    zuno::S_VECTOR4 placement[4] = {};
    zuno::S_VECTOR4& side = placement[0];
    zuno::S_VECTOR4& up = placement[1];
    zuno::S_VECTOR4& forward = placement[2];
    NormalizeVector3To(&forward, &direction);
    // The limit is the cosine of about 2.8 degrees. Direction (0, 0, 5) becomes forward (0, 0, 1)
    // and takes world up, which gives side (1, 0, 0) and up (0, 1, 0). Direction (0, 5, 0) has
    // forward.y = 1 and takes world x, which gives side (0, 0, 1) and up (1, 0, 0).
    const zuno::S_VECTOR4 reference = std::fabs(forward.y) < kNearVertical
                                          ? zuno::S_VECTOR4{0.0f, 1.0f, 0.0f, 0.0f}
                                          : zuno::S_VECTOR4{1.0f, 0.0f, 0.0f, 0.0f};
    CrossVector3(&side, &reference, &forward);
    // The reference is seldom at right angles to forward, so this product can be shorter than 1.
    // The next one crosses two perpendicular unit vectors and needs no such step.
    NormalizeVector3(&side);
    CrossVector3(&up, &forward, &side);
    placement[3] = position;
    return LaunchFromWorldUnit(row, team, placement, nullptr);
}

CAttackInstance* CBattleManager::LaunchWorldAttackAt(std::int32_t row, std::int32_t team,
                                                     const zuno::S_VECTOR4& position, SAttackTrail* hitList) {
    // The axes are the world's own, so the attack faces along positive z.
    zuno::S_VECTOR4 placement[4] = {
        {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, position};
    return LaunchFromWorldUnit(row, team, placement, hitList);
}

CAttackInstance* CBattleManager::LaunchFromWorldUnit(std::int32_t row, std::int32_t team,
                                                     const zuno::S_VECTOR4 (&placement)[4],
                                                     SAttackTrail* hitList) {
    // Returns null with the window closed, with no pool, with an unknown row or when the launch
    // itself fails. In the last two cases worldUnit has already taken on the new side and
    // position.
    if ((stateFlags & kStateAttackWindow) == 0 || attackInstancePool == nullptr) return nullptr;
    worldUnit.status.side = static_cast<std::uint8_t>(team);
    worldUnit.position = placement[3];
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* attackRow = database != nullptr ? database->GetAttackRow(row) : nullptr;
    if (attackRow == nullptr) return nullptr;
    // The world unit is in no unit list: its attacks have no owner unit, but sit in its attack list.
    worldUnit.kindFlags |= CUnit::kKindWorldAttacker;
    // One placement vector per row: side, up, forward, then position. The launch also receives the
    // position and forward separately.
    zuno::S_MATRIX44 frame;
    for (int i = 0; i < 4; ++i) {
        frame.m[i][0] = placement[i].x;
        frame.m[i][1] = placement[i].y;
        frame.m[i][2] = placement[i].z;
        frame.m[i][3] = placement[i].w;
    }
    CAttackInstance* attack =
        LaunchAttackPattern(&worldUnit, attackRow, placement[3], placement[2], frame, 0, -1.0f);
    if (attack == nullptr) return nullptr;
    attack->externalHits = hitList;
    attack->flags |= kWorldAttackFlags;
    return attack;
}

void CBattleManager::EndWorldUnitAttacks() {
    // Frees the attacks and then clears both ends of the list, so that the next launch does not
    // link onto a freed one. It has to run while the attack pool still exists.
    ReleaseAttackList(worldUnit.attackListFirst);
    worldUnit.attackListFirst = nullptr;
    worldUnit.attackListLast = nullptr;
}

namespace {

constexpr std::int32_t kLinkKindSummon = 1;
constexpr std::int32_t kLinkKindCompanion = 3;
// Kinds a linked unit keeps from its source.
constexpr std::uint32_t kKindsCarried = CUnit::kKindVoicesAllowed | CUnit::kKindManagerScripted;

// Where a linked unit may stand: off the stage grid or in a blocked cell the source's previous position
// serves instead. Without a loaded grid there is nothing to test against.
zuno::S_VECTOR4 LinkedSpawnPosition(const CUnit& source, const zuno::S_VECTOR4& position) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return position;
    // Contains is asked first, so the cell lookup is not made for a point off the grid.
    if (!grid->Contains(position) || grid->GetCellAt(position) == CAreaGrid::kBlockedArea)
        return source.prevPosition;
    return position;
}

}  // namespace

// Makes a unit on the source's side, tied to it through summoner, and then copies over what the
// two share: power, gauge, skills, button lock and some kind flags. Returns null, with nothing
// changed in the source, if there is no source or manager or if the spawn is refused.
CUnit* CBattleManager::SpawnLinkedUnit(CUnit* source, const SLinkedSpawnValues& values,
                                       const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& facing,
                                       std::int32_t value, std::int32_t kind, CAttackInstance* ownerAttack,
                                       std::uint32_t flag) {
    if (source == nullptr || unitManager == nullptr) return nullptr;
    CUnit* unit = unitManager->SpawnSummonedUnit(values.type, values.groupRow, source->status.side,
                                                 values.bits | flag, values.extra);
    if (unit == nullptr) return nullptr;

    unit->linkType = kind;
    if (kind == kLinkKindSummon || kind == kLinkKindCompanion) unit->stateFlags.words[0] |= CUnit::kStateLinkedKind;
    if (kind == kLinkKindCompanion) unit->kindFlags |= CUnit::kKindSurvivesOwner;
    unit->linkWord = value;
    unit->summonAttack = ownerAttack;
    unit->summoner = source;

    const zuno::S_VECTOR4 at = LinkedSpawnPosition(*source, position);
    // Current and previous positions are all set to the same point, so the first update sees no
    // movement from wherever the spawn had put the unit.
    unit->basePosition = at;
    unit->position = at;
    unit->prevBasePosition = at;
    unit->prevPosition = at;
    unit->moveDistance = 0.0f;
    unit->facing = facing;
    unit->lastValidPosition = source->lastValidPosition;
    unit->buttonLockTimer = source->buttonLockTimer;

    unit->identity.powerBonus = source->identity.powerBonus;
    unit->identity.powerLevel = source->identity.powerLevel;
    CUnitStatus& status = unit->status;
    // Has to come before gaugeFull is copied, since it detects the change from not full to full by
    // comparing the two values.
    if (status.gaugeFull == 0 && source->status.gaugeFull != 0) status.statusFlags.words[0] |= CUnitStatus::kSpecialGaugeFilled;
    status.gaugeFull = source->status.gaugeFull;
    // The limit is the new unit's own maximum, not the source's: a source value of 150 with a
    // maximum of 100 becomes 100. A maximum of 0 or less counts as 0, because std::clamp needs an
    // upper bound no lower than its lower one.
    const float gaugeMax = status.gaugeMax > 0 ? static_cast<float>(status.gaugeMax) : 0.0f;
    status.gaugeValue = std::clamp(source->status.gaugeValue, 0.0f, gaugeMax);
    unit->skills = source->skills;
    // Attacks the unit already has from its spawn are pointed at it again, now that its power,
    // gauge and skills have their final values.
    for (CAttackInstance* attack = unit->attackListFirst; attack != nullptr; attack = attack->newerLink)
        attack->SetParameterUnit(unit);

    // A player's clone, and a scripted unit's, are drawn as neither of the other units.
    if (source->IsPlayerControlled()) {
        unit->kindFlags |= CUnit::kKindPlayerClone;
        unit->model.drawFlags &= ~CUnitModel::kDrawOtherUnit;
    }
    if ((source->kindFlags & CUnit::kKindExtra) != 0) {
        unit->kindFlags |= CUnit::kKindExtra;
        unit->identity.extraPlayer = source->identity.extraPlayer;
    }
    unit->kindFlags |= source->kindFlags & kKindsCarried;
    if ((source->kindFlags & CUnit::kKindManagerScripted) != 0) unit->model.drawFlags &= ~CUnitModel::kDrawOtherUnit;
    return unit;
}

void CBattleManager::ResetWorldUnit() {
    // Rebuilt in place, so the address stays the same for whoever holds it. The attack list is not
    // released here; EndWorldUnitAttacks does that.
    std::destroy_at(&worldUnit);
    ::new (static_cast<void*>(&worldUnit)) CUnit;
    std::fill(std::begin(worldActionRecord), std::end(worldActionRecord), std::uint8_t{0});
    // The fresh unit is pointed at the manager's own zeroed record, which lives as long as the
    // manager does.
    worldUnit.actionRecord = worldActionRecord;
    worldUnit.status.statScales[0] = kWorldUnitStatValue;
    worldUnit.status.stats[0] = kWorldUnitStatValue;
    worldUnit.status.statusFlags.words[0] |= CUnitStatus::kActive;
    worldUnit.stateFlags.words[0] |= kWorldUnitState;
    worldUnit.kindFlags = kWorldUnitKind;
    worldUnit.identity.key = kWorldUnitKey;
}

CBattleManager* CreateBattleManager(zuno::IMemoryAllocator* allocator, const BattleCreateParams& params) {
    void*& slot = BattleManagerTable[kBattleManagerSlot];
    // A second call returns the manager already there and ignores the new parameters.
    if (slot != nullptr) return static_cast<CBattleManager*>(slot);
    CBattleManager* manager = MakeInSlot<CBattleManager>(slot, allocator);
    if (manager == nullptr) return nullptr;
    // On failure the manager remains in its slot, so GetBattleManager still finds it and
    // FreeBattleManager can clear up.
    return manager->Initialize(params) != 0 ? manager : nullptr;
}

// Empties the battle but keeps the manager object itself. Empty slots are passed over by
// FreeInSlot, and the shared objects are released even when no manager exists.
void ReleaseBattleObjects() {
    CBattleManager* manager = GetBattleManager();
    // Comes first, because these attacks go back to a pool that is released further down.
    if (manager != nullptr) manager->EndWorldUnitAttacks();
    FreeInSlot<CStageQuadtree>(BattleManagerTable[kStageQuadtreeSlot],
                               [](CStageQuadtree* quadtree) { quadtree->Release(); });
    FreeInSlot<CCameraDirector>(BattleManagerTable[kCameraDirectorSlot],
                                [](CCameraDirector* director) { director->ClearShakes(); });
    FreeInSlot<CUnitManager>(BattleManagerTable[kUnitManagerSlot],
                             [](CUnitManager* units) { units->ReleaseAll(); });
    ReleasePoolHolder<COrbitingModel>(BattleManagerTable[kPropPoolSlot]);
    ReleasePoolHolder<CHitVolumeSet>(BattleManagerTable[kModelSlotPoolSlot]);
    CHitRecordLists::Release(BattleManagerTable[kHitRecordListsSlot]);
    ReleasePoolHolder<CAfterimage>(TrailNodePool);
    BattleSwingChains.ReleaseAll();
    // The attack pool goes after the units, props and hit records, so attacks they still hold can
    // be given back while it exists.
    ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
    if (manager == nullptr) return;
    manager->stageQuadtree = nullptr;
    manager->cameraDirector = nullptr;
    manager->unitManager = nullptr;
    manager->propPool = nullptr;
    manager->modelSlotPool = nullptr;
    manager->hitRecordLists = nullptr;
    manager->trailNodePool = nullptr;
    manager->attackInstancePool = nullptr;
    manager->eventScene.Unload(1);
    if (manager->units != nullptr) manager->allocator->Free(manager->units);
    // Nulled so that the destructor does not free the array a second time.
    manager->units = nullptr;
    manager->unitCount = 0;
    manager->unitCapacity = 0;
}

void FreeBattleManager() {
    if (GetBattleManager() == nullptr) return;
    ReleaseBattleObjects();
    // The manager goes last, since ReleaseBattleObjects finds it through this same slot. Its parts
    // are already gone, so the release step is empty.
    FreeInSlot<CBattleManager>(BattleManagerTable[kBattleManagerSlot], [](CBattleManager*) {});
}

void ReleaseThreadSlot() {
    // Slot 22 is never filled in a battle; its tear-down has nothing to do.
}

// Null before creation and after FreeBattleManager. After a failed Initialize it returns the
// partly set-up manager.
CBattleManager* GetBattleManager() {
    return static_cast<CBattleManager*>(BattleManagerTable[kBattleManagerSlot]);
}
