/*
 * Runs one battle's mission: it drives the state handlers, ticks running event actions, keeps the
 * message task queue, and owns the event groups, message generators and loaded data blocks. A
 * single global instance is made by CreateBattleMission and then filled either by PrepareNewBattle
 * or, from a mid-battle image, by ResumeBattleMission. Each frame Update ages timers, renews
 * camera effects and focus, and lifts the pause that an event camera puts on RunStateHandler. The
 * saved part is a raw copy of the object's first bytes, so field order in the class is part of the
 * image format.
 */
#include "game/battle/battle_mission.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/kept_block_allocator.h"
#include "game/battle/stage_setup.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/event/event_type_table.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "online/online_session.h"

namespace {

// Set by CreateBattleMission before Reset runs and cleared at the end of DestroyBattleMission, so
// code called during set-up or teardown still finds the mission through GetBattleMission.
CBattleMission* g_mission = nullptr;
// The battle allocator: the roster and everything it owns live there.
constexpr int kRosterPool = 5;

constexpr std::uint32_t kRandomPicks = 3;
constexpr std::uint32_t kExtraSetFirst = 4;
constexpr std::uint32_t kExtraSetSecond = 3;
constexpr std::uint8_t kNoByte = 255;
constexpr std::int16_t kNoFlaggedId = -1;
constexpr std::uint32_t kRequestHeader = 0x00010100;
// Buffers 0 and 1 of a data set: 8-byte entries from byte 4; buffer 2: 4-byte entries from byte 4.
constexpr std::uint32_t kMessageBuffer = 0;
constexpr std::uint32_t kTextBuffer = 1;
constexpr std::uint32_t kValueBuffer = 2;
constexpr std::uint32_t kTableStart = 4;
constexpr std::uint32_t kTextEntryBytes = 8;
constexpr std::uint32_t kValueEntryBytes = 4;
// The group array grows by this many slots at a time: capacity 0 becomes 16, then 32.
constexpr std::uint32_t kGroupGrowth = 16;
// Event-camera modes that keep the handlers paused.
constexpr ECameraMode kEventCameraModes[] = {kCameraModePath, kCameraModeSettingEvent};
// The mission's camera shake on player 0's view, renewed every frame while its time runs, one frame long.
constexpr std::int32_t kMissionEffectPriority = 66;
constexpr std::int32_t kMissionEffectKind = 3;
// The focus unit shot: its kind, its priority and the unit width beyond which it frames a tall unit.
constexpr std::int32_t kFocusShotKind = 6;
constexpr std::uint32_t kFocusShotPriority = 133;
constexpr float kMissionEffectFrames = 1.0f;
constexpr float kWideViewWidth = 350.0f;
// Image bytes 0 to 15 hold no part.
constexpr std::uint32_t kFirstPartOffset = 16;
// A side's recent-officer list is the first four entries of its array; the officer's gauge flag marks it.
constexpr std::uint32_t kRecentListed = 4;
constexpr std::uint32_t kRecentMark[CBattleMission::kPlayers] = {0x400000, 0x800000};
// The area flag of a player's target area.
constexpr std::uint32_t kAreaTargetFlag[CBattleMission::kPlayers] = {0x400, 0x800};

void EndedHandler(CBattleMission& /*mission*/, float /*step*/) {}

// The roster's officer of an own index; an index past the table names its first officer.
COfficer* RosterOfficer(std::uint16_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    // kNoOfficer must be turned away before the lookup, because GetOfficer answers an index past
    // the table with the first officer instead of null.
    return roster != nullptr && index != CBattleMission::kNoOfficer ? roster->GetOfficer(index) : nullptr;
}

// The officer a list entry marks: only one the table holds, so that a stray index marks no other officer.
COfficer* MarkedOfficer(std::uint16_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && index < roster->officerTable.count ? roster->GetOfficer(index) : nullptr;
}

// Appends one mark to a fixed list; once the list is full, further marks are dropped without
// notice. Which arguments are kept depends on the kind: with a = 5, b = 6 and c = 9, kind 1 stores
// {1, 5, 6, 0} and kind 2 stores {2, 0, 0, 9}. Other kinds keep just the kind byte.
void PushAttachment(SMessageSpanEntry (&list)[CBattleMission::kSpanEntries], std::uint8_t& count,
                    std::uint8_t kind, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if (count >= CBattleMission::kSpanEntries) return;
    SMessageSpanEntry entry = {kind, 0, 0, 0};
    if (kind == 1 || kind == 3) {
        entry.a = a;
        entry.b = b;
    } else if (kind == 2 || kind == 4) {
        entry.c = c;
    }
    list[count++] = entry;
}

// The unit an officer's focus follows: officer (an index beyond the table means officer 0), its
// controller, the controller's unit.
CUnit* OfficerUnit(std::uint16_t officer) {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* entry = roster != nullptr ? roster->GetOfficer(officer) : nullptr;
    return entry != nullptr ? entry->GetUnit() : nullptr;
}

// Offline play answers 0, and so does a missing progress record, so callers can use the result as
// a player index without a separate failure case.
std::uint32_t LocalPlayer() {
    if (!IsOnlinePlay()) return 0;
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->RunWord(kRunLocalPlayer) : 0;
}

// The writers of the mid-battle image's parts that the mission's battle owns. A writer whose owner does not
// exist answers null, so an image is built only while the mission, the roster, the stage and the units do.
std::uint8_t* WriteStagePart(std::uint8_t* start, std::uint8_t* limit) {
    const CStageManager* stage = GetStageManager();
    // SaveState takes no limit, so its worst-case size is checked up front. The start > limit test
    // has to come before the subtraction: a negative difference cast to unsigned would look like a
    // huge amount of room.
    if (stage == nullptr || start == nullptr || start > limit ||
        static_cast<std::uint64_t>(limit - start) < stage->SaveStateBound()) {
        return nullptr;
    }
    return stage->SaveState(start);
}

std::uint8_t* WriteRosterPart(std::uint8_t* start, std::uint8_t* limit) {
    CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->WriteSnapshot(start, limit) : nullptr;
}

std::uint8_t* WriteUnitPart(std::uint8_t* start, std::uint8_t* limit) {
    const CBattleManager* manager = GetBattleManager();
    const CUnitManager* units = manager != nullptr ? manager->unitManager : nullptr;
    return units != nullptr ? units->SavePropSnapshot(start, limit) : nullptr;
}

// Without the HUD its section stays empty.
std::uint8_t* WriteHudPart(std::uint8_t* start, std::uint8_t* limit) {
    IBattleHudService* hud = GetBattleHudService();
    return hud != nullptr ? hud->WriteHudImage(start, limit) : start;
}

std::uint32_t ReadBattleValue() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.value8 : 0;
}

// The snapshot builder reaches the battle through this table. It has static storage, so the
// pointer handed over in CreateBattleMission stays valid until DestroyBattleMission withdraws it.
constexpr SBattleSnapshotSources kBattleImageSources = {
    WriteBattleMissionPart, WriteStagePart, WriteBattleMissionEvents, WriteRosterPart,
    WriteHudPart,           WriteUnitPart,  ReadBattleValue};

}  // namespace

// Empties the lists by count and also fills the officer and area slots with their "none" marks,
// since 0 is a usable index there. The goal text is emptied by its first byte alone; the bytes
// after it keep their old contents.
void CMissionPlayerRecord::Reset() {
    goalText[0] = '\0';
    std::fill(std::begin(officers), std::end(officers), kNoOfficer);
    std::fill(std::begin(areas), std::end(areas), kNoArea);
    std::fill(std::begin(cellX), std::end(cellX), std::uint8_t{0});
    std::fill(std::begin(cellZ), std::end(cellZ), std::uint8_t{0});
    officerCount = 0;
    areaCount = 0;
    cellCount = 0;
}

std::uint16_t CMissionPlayerRecord::GetOfficer(std::uint32_t position) const {
    // Tests the list size as well as the count, so a count larger than the array cannot cause a
    // read past its end.
    return position < officerCount && position < kListSize ? officers[position] : kNoOfficer;
}

void BattleMessageRequest::Init() {
    header = kRequestHeader;
    std::fill(std::begin(bytes), std::end(bytes), std::uint8_t{0});
    extra = 0;
}

CBattleMission::CBattleMission(zuno::IMemoryAllocator* ownerAllocator,
                               zuno::IMemoryAllocator* workAllocator) {
    // Every field starts at zero; the constructor then sets what differs.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Has to follow the memset, which would otherwise wipe the kNoOfficer and kNoArea marks back
    // to 0, a valid index.
    ResetPlayerState();
    owner = ownerAllocator;
    this->workAllocator = workAllocator;
    // A state without an entry here keeps the null left by the memset, and RunStateHandler skips
    // it.
    stateHandlers[kStateStarting] = OnStart;
    stateHandlers[kStateRunning] = OnRun;
    stateHandlers[kStateWon] = OnVictory;
    stateHandlers[kStateLost] = OnDefeat;
    stateHandlers[kStateEnded] = EndedHandler;
}

CBattleMission::~CBattleMission() {
    // The blocks behind the generators go away here, so ReleaseContents must already have deleted
    // the generators that live in them; DestroyBattleMission keeps that order.
    DeleteGameObject(generatorBlocks, owner);
}

// Makes the block allocator on first use and returns the same one afterwards, with blocks sized
// for exactly one generator. If it cannot be made, generators come from the owner allocator
// instead.
zuno::IMemoryAllocator* CBattleMission::GeneratorAllocator() {
    if (generatorBlocks == nullptr && owner != nullptr) {
        generatorBlocks = NewGameObject<CKeptBlockAllocator>(
            owner, owner, static_cast<std::int32_t>(sizeof(CBattleMessageGenerator)));
        if (generatorBlocks != nullptr) generatorBlocks->Reserve(static_cast<std::int32_t>(kMaxGenerators));
    }
    return generatorBlocks != nullptr ? static_cast<zuno::IMemoryAllocator*>(generatorBlocks) : owner;
}

int CBattleMission::Reset() {
    // Gives back just the pointer array. The groups it points to are deleted in ReleaseContents.
    if (eventGroups != nullptr && owner != nullptr) owner->Free(eventGroups);
    eventGroups = nullptr;
    eventGroupCount = 0;
    eventGroupCapacity = 0;
    generatorCount = 0;
    // Generators come and go through the whole battle: their blocks are taken now, not in its frames.
    GeneratorAllocator();
    messageSerial = 0;
    messageBudget = 0;
    if (IBattleHudService* hud = GetBattleHudService()) hud->LoadBattleMessageData(0);
    CreateConditionTypeTable();
    CreateActionTypeTable();
    ClearOnlineWaitFlag();
    return 1;
}

// Takes down what the battle built up: queue, generators, groups, data blocks, type tables, stage
// set-ups. It needs the owner allocator and the generator block allocator, so it has to run before
// the object is deleted.
void CBattleMission::ReleaseContents() {
    if (IBattleHudService* hud = GetBattleHudService()) hud->FreeBattleMessageData();
    messageBudget = 0;
    // The queue only refers to tasks the groups and the generator list own.
    while (taskCount != 0) taskQueue[--taskCount] = nullptr;
    while (generatorCount != 0) {
        // The count is lowered and the slot cleared before Cancel runs, so code that walks the
        // generator list during the cancel no longer meets this generator.
        CBattleMessageGenerator* generator = generators[--generatorCount];
        generators[generatorCount] = nullptr;
        messageBudget = std::max(messageBudget - generator->weight, 0);
        generator->Cancel();
        DeleteGameObject(generator, GeneratorAllocator());
    }
    while (eventGroupCount != 0) {
        CMissionEventGroup* group = eventGroups[--eventGroupCount];
        eventGroups[eventGroupCount] = nullptr;
        // The group's parts and arrays are released while the group still exists; deleting it
        // first would lose the pointers to them.
        group->ReleaseParts(owner);
        group->FreeArrays();
        DeleteGameObject(group, owner);
    }
    if (eventGroups != nullptr) owner->Free(eventGroups);
    eventGroups = nullptr;
    eventGroupCapacity = 0;
    for (SMissionDataSet& set : dataSets) {
        for (std::uint32_t i = 0; i < SMissionDataSet::kBuffers; ++i) {
            if (set.buffers[i] != nullptr) owner->Free(set.buffers[i]);
            // A null buffer with size 0 makes the text and value getters answer "nothing" instead
            // of reading freed memory.
            set.buffers[i] = nullptr;
            set.sizes[i] = 0;
        }
    }
    DestroyConditionTypeTable();
    DestroyActionTypeTable();
    // Every loaded stage set-up slot goes; the last one stays current.
    for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
        SelectStageSetupSlot(slot);
        if (IsStageSetupLoaded() != 0) ReleaseStageSetup();
    }
}

// Shared by new and resumed battles. After the wipe, fields that hold an officer or id need their
// "none" mark written back, because a plain 0 would name the first officer.
void CBattleMission::ResetHeader() {
    // Everything before the log; the log and the message serial have their own resets.
    std::memset(static_cast<void*>(this), 0, offsetof(CBattleMission, battleLogCount));
    state = kStatePrepared;
    aiWaitsForEventCamera = 1;
    healthPhaseOfficer = kNoOfficer;
    std::fill(std::begin(kept84), std::end(kept84), kNoOfficer);
    kept92 = kNoOfficer;
    for (CMissionPlayerRecord& player : players) player.Reset();
    for (SMissionFocus& entry : focus) entry = {kNoOfficer, 0, 0};
    logRepeatTimer = kLogRepeatSeconds;
    byte940 = -1;
    std::fill(std::begin(extraSetPair), std::end(extraSetPair),
              SExtraSetPair{kExtraSetFirst, kExtraSetSecond});
    std::fill(std::begin(missionIds), std::end(missionIds), kNoOfficer);
    std::fill(std::begin(bytes1086), std::end(bytes1086), kNoByte);
    std::fill(std::begin(flaggedOfficersA), std::end(flaggedOfficersA), kNoOfficer);
    std::fill(std::begin(flaggedOfficersB), std::end(flaggedOfficersB), kNoOfficer);
    std::fill(std::begin(flaggedIds), std::end(flaggedIds), SFlaggedId{kNoFlaggedId, 0, 0});
    // The shift drops the low 16 bits and the remainder leaves 0 to 2. A random word of
    // 0x00050000, for example, gives 5, and 5 % 3 picks 2.
    randomPick3 = static_cast<std::uint8_t>((StepRandom() >> 16) % kRandomPicks);
}

void CBattleMission::ResetPlayerState() {
    switchBits = 0;
    for (CMissionPlayerRecord& player : players) player.Reset();
    std::fill(std::begin(messageSpanA), std::end(messageSpanA), SMessageSpanEntry{});
    std::fill(std::begin(messageSpanB), std::end(messageSpanB), SMessageSpanEntry{});
    for (SMissionFocus& entry : focus) entry = {kNoOfficer, 0, 0};
    timerShown = 0;
    timerFlag = 0;
    timerGroup = 0;
    timerIndex = 0;
    messageKindMask = 0;
    std::fill(std::begin(kept964), std::end(kept964), 0u);
}

// Starts from an empty header and log, then loads the mission data and creates the roster. If the
// data cannot be loaded it returns 0 before a roster is made.
int CBattleMission::PrepareNewBattle() {
    ResetHeader();
    battleLogCount = 0;
    std::memset(battleLog, 0, sizeof(battleLog));
    if (LoadMissionData(0) == 0) return 0;
    CBattleRoster::Create(GetPool(kRosterPool));
    return 1;
}

// Does no reset of its own: ResumeBattleMission has already cleared the mission and copied the
// saved part in, and a reset here would erase what was restored.
int CBattleMission::PrepareResumedBattle() {
    if (LoadMissionData(1) == 0) return 0;
    CBattleRoster::Create(GetPool(kRosterPool));
    return 1;
}

int CBattleMission::RestoreSavedPart(const std::uint8_t* part, std::uint32_t size) {
    // A longer part is accepted and its tail ignored; a shorter one is refused before the first
    // byte is copied, so the mission is left unchanged.
    if (part == nullptr || size < kSavedBytes) return 0;
    std::memcpy(static_cast<void*>(this), part, kSavedBytes);
    // The counts index the arrays beside them: an image may carry any value.
    battleLogCount = std::min(battleLogCount, kLogKept);
    messageSpanACount = std::min<std::uint8_t>(messageSpanACount, kSpanEntries);
    messageSpanBCount = std::min<std::uint8_t>(messageSpanBCount, kSpanEntries);
    healthPhaseCount = std::min<std::uint8_t>(healthPhaseCount, kHealthPhases);
    for (CMissionPlayerRecord& player : players) {
        player.officerCount = std::min<std::uint8_t>(player.officerCount, CMissionPlayerRecord::kListSize);
        player.areaCount = std::min<std::uint8_t>(player.areaCount, CMissionPlayerRecord::kListSize);
    }
    return 1;
}

// The counterpart of RestoreSavedPart. It returns the position after the written bytes, where the
// next part can begin, or null if they do not fit. The difference is signed, so a limit below
// start is refused too.
std::uint8_t* CBattleMission::WriteSavedPart(std::uint8_t* start, std::uint8_t* limit) const {
    if (start == nullptr || limit - start < std::ptrdiff_t{kSavedBytes}) return nullptr;
    std::memcpy(start, static_cast<const void*>(this), kSavedBytes);
    return start + kSavedBytes;
}

// Calls the handler of the current state, unless the state lies outside the table, has no handler,
// or the handlers are paused for an event camera. Update does not look at the pause, so timers,
// actions and focus go on meanwhile.
void CBattleMission::RunStateHandler(float step) {
    if (state >= kHandlerCount || handlersPaused != 0 || stateHandlers[state] == nullptr) return;
    stateHandlers[state](*this, step);
}

void CBattleMission::Update(float step) {
    for (std::uint32_t i = 0; i < runningActionCount;) {
        // A finished action is removed by moving the later ones down, and i stays put so the moved
        // one is not skipped. With A, B, C and B finishing, C lands in slot 1 and is ticked next.
        // The action is dropped from the list but not deleted.
        if (runningActions[i]->Tick(step) != 0) {
            std::copy(runningActions + i + 1, runningActions + runningActionCount, runningActions + i);
            runningActions[--runningActionCount] = nullptr;
        } else {
            ++i;
        }
    }
    if (state == kStateWon) timeSinceWon += step;
    actionTimer = std::max(actionTimer - step, 0.0f);
    // Lowered before the test below, so the frame in which the time reaches 0 no longer renews the
    // shake.
    cameraEffectTime = std::max(cameraEffectTime - step, 0.0f);
    const CBattleManager* manager = GetBattleManager();
    CCameraDirector* cameras = manager != nullptr ? manager->cameraDirector : nullptr;
    // Player 0's view only: online, that is only when player 0 is the local player.
    if (cameraEffectTime > 0.0f && cameras != nullptr) {
        cameras->StartCameraShake(kMissionEffectFrames, 0, kMissionEffectKind, cameraEffectPower, nullptr, 0,
                                  kMissionEffectPriority);
    }
    UpdatePlayerFocus();
    if (eventCameraActive == 0) return;
    const std::int32_t local = static_cast<std::int32_t>(LocalPlayer());
    // Without a camera director the mode counts as none, which leads on to the release below;
    // otherwise the handlers would stay paused with no camera left to end the pause.
    const ECameraMode mode = cameras != nullptr ? cameras->GetMode(local) : kCameraModeNone;
    if (std::find(std::begin(kEventCameraModes), std::end(kEventCameraModes), mode) !=
        std::end(kEventCameraModes)) {
        return;
    }
    // Leaving the event modes is not enough: the handlers resume once the local player's camera
    // hold has been released as well.
    if (cameras == nullptr || cameras->GetPlayerCameraHold(local) == 0) {
        eventCameraActive = 0;
        handlersPaused = 0;
    }
}

void CBattleMission::SetPlayerFocus(std::uint16_t officer, std::uint8_t flag, std::uint32_t player) {
    if (player >= kPlayers) return;
    // The officer is recorded even when it has no unit yet, because UpdatePlayerFocus looks the
    // unit up again each frame and picks it up when it appears.
    focus[player] = {officer, flag, 0};
    CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return;
    if (CUnit* unit = OfficerUnit(officer)) manager->focusUnit[player] = unit;
}

void CBattleMission::ClearPlayerFocus(std::uint32_t player) {
    if (player >= kPlayers) return;
    focus[player] = {kNoOfficer, 0, 0};
    CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return;
    // Cleared here because UpdatePlayerFocus skips a player without a focus officer and would
    // leave the old unit in place.
    manager->focusUnit[player] = nullptr;
    // Online, only the local player's own camera is ours to change.
    if (IsOnlinePlay() && player != LocalPlayer()) return;
    CPlayerCameraSet* set = manager->cameraDirector != nullptr
                          ? manager->cameraDirector->GetPlayerCameraSet(static_cast<std::int32_t>(player))
                          : nullptr;
    if (set != nullptr) set->motionCamera.ClearTarget();
}

void CBattleMission::UpdatePlayerFocus() {
    CBattleManager* manager = GetBattleManager();
    for (std::uint32_t player = 0; player < kPlayers; ++player) {
        if (focus[player].officer == kNoOfficer) continue;
        CUnit* unit = OfficerUnit(focus[player].officer);
        if (manager == nullptr) continue;
        if (unit == nullptr) {
            manager->focusUnit[player] = nullptr;
            continue;
        }
        // A unit whose action hides it is kept out of the focus camera.
        if (unit->IsDefeated() || unit->removing != 0 || unit->TestActionAttributes(CUnit::kAttr22Word0, 0))
            continue;
        if (manager->cameraDirector != nullptr) {
            CUnitMotionShot shot;
            shot.Reset();
            shot.unit = unit;
            shot.kind = kFocusShotKind;
            // The comparison is strict: a width of exactly 350 is framed normally, and 351 counts
            // as tall.
            shot.tall = unit->identity.width > kWideViewWidth ? 1 : 0;
            // Offline each player has a camera of that index. Online the request goes to the local
            // player's camera, whichever player's focus is being handled.
            const std::uint32_t camera = IsOnlinePlay() ? LocalPlayer() : player;
            manager->cameraDirector->RequestUnitShot(static_cast<std::int32_t>(camera), shot,
                                                     kFocusShotPriority);
        }
        manager->focusUnit[player] = unit;
    }
}

namespace {

// Finds a text through the block's offset table, where offsets count from the start of the block.
// Entry 2 sits at 4 + 2 * 8 = 20, so the block must hold at least 28 bytes. The position is worked
// out in 64 bits, so a huge entry number cannot wrap round and pass the size test.
const std::uint8_t* BlockText(const CBattleMission& mission, std::uint32_t set, std::uint32_t buffer,
                              std::uint32_t entry) {
    if (set >= CBattleMission::kDataSets) return nullptr;
    const std::uint8_t* table = mission.dataSets[set].buffers[buffer];
    const std::uint64_t size = mission.dataSets[set].sizes[buffer];
    const std::uint64_t at = kTableStart + std::uint64_t{entry} * kTextEntryBytes;
    if (table == nullptr || at + kTextEntryBytes > size) return nullptr;
    // The first four bytes of the 8-byte entry hold the offset; the other four are not used here.
    const std::uint32_t offset = zuno::LoadU32(table + at);
    // A text must end inside the block.
    if (offset >= size || std::memchr(table + offset, 0, size - offset) == nullptr) return nullptr;
    return table + offset;
}

}  // namespace

const std::uint8_t* CBattleMission::GetDataText(std::uint32_t set, std::uint32_t entry) const {
    return BlockText(*this, set, kTextBuffer, entry);
}

const std::uint8_t* CBattleMission::GetMessageText(std::uint32_t set, std::uint32_t entry) const {
    return BlockText(*this, set, kMessageBuffer, entry);
}

// Reads the first two bytes of a 4-byte entry as a signed number, so a stored 0xFFFF comes back as
// -1. Entry 3 sits at 4 + 3 * 4 = 16. A missing block or entry gives 0, which a caller cannot tell
// from a stored 0.
std::int32_t CBattleMission::GetDataValue(std::uint32_t set, std::uint32_t entry) const {
    if (set >= kDataSets) return 0;
    const std::uint8_t* table = dataSets[set].buffers[kValueBuffer];
    const std::uint64_t at = kTableStart + std::uint64_t{entry} * kValueEntryBytes;
    if (table == nullptr || at + kValueEntryBytes > dataSets[set].sizes[kValueBuffer]) return 0;
    return static_cast<std::int16_t>(zuno::LoadU16(table + at));
}

int CBattleMission::IsBattleDecided() const {
    return state == kStateWon || state == kStateLost ? 1 : 0;
}

// Puts a task at the end, or with byPriority before the first queued task that has a lower
// priority and has not started. Given priorities 5 (started), 3 and 1, a new 7 goes to slot 1: the
// started 5 keeps its place and the result is 5, 7, 3, 1. Equal priorities stay in order of
// arrival. The queue does not own the task.
int CBattleMission::InsertTaskByPriority(CBattleTask* task, int byPriority) {
    if (task == nullptr || taskCount >= kMaxTasks) return 0;
    std::uint32_t at = taskCount;
    if (byPriority != 0) {
        for (std::uint32_t i = 0; i < taskCount; ++i) {
            const CBattleTask& queued = *taskQueue[i];
            if (queued.priority < task->priority && (queued.taskFlags & CBattleTask::kFlagStarted) == 0) {
                at = i;
                break;
            }
        }
    }
    // The ranges overlap with the target one slot higher, so the copy runs from the back; a
    // forward copy would overwrite entries before moving them.
    std::copy_backward(taskQueue + at, taskQueue + taskCount, taskQueue + taskCount + 1);
    taskQueue[at] = task;
    ++taskCount;
    return 1;
}

void CBattleMission::ReleaseMessageWeight(std::int32_t weight) {
    // Held at 0 when more is released than is counted: a budget of 5 less a weight of 8 gives 0,
    // not -3.
    messageBudget = std::max(messageBudget - weight, 0);
}

// On success the mission owns the generator, and ReleaseContents returns it to GeneratorAllocator,
// so it must have been allocated there. On a 0 result it still belongs to the caller.
int CBattleMission::AddGenerator(CBattleMessageGenerator* generator) {
    if (generator == nullptr || generatorCount >= kMaxGenerators) return 0;
    generators[generatorCount++] = generator;
    return 1;
}

int CBattleMission::AddRunningAction(CEventAction* action) {
    // A refused action is not in the list and gets no ticks from Update, so the caller has to act
    // on the 0.
    if (action == nullptr || runningActionCount >= kMaxRunningActions) return 0;
    runningActions[runningActionCount++] = action;
    return 1;
}

// Takes over the group on success: ReleaseContents deletes it with the owner allocator, so it must
// come from that same allocator.
int CBattleMission::AddEventGroup(CMissionEventGroup* group) {
    if (group == nullptr || owner == nullptr) return 0;
    if (eventGroupCount == eventGroupCapacity) {
        const std::uint32_t capacity = eventGroupCapacity + kGroupGrowth;
        auto* grown = static_cast<CMissionEventGroup**>(owner->Allocate(
            static_cast<std::int32_t>(capacity * sizeof(CMissionEventGroup*)), &kGameAllocInfo));
        // The old array is still in use at this point, so a failed allocation leaves the existing
        // groups as they were.
        if (grown == nullptr) return 0;
        if (eventGroups != nullptr) {
            std::copy(eventGroups, eventGroups + eventGroupCount, grown);
            owner->Free(eventGroups);
        }
        eventGroups = grown;
        eventGroupCapacity = capacity;
    }
    eventGroups[eventGroupCount++] = group;
    return 1;
}

// Matches the index stored in the group, which need not equal its position in the array. Null
// answers an unknown index.
CMissionEventGroup* CBattleMission::FindEventGroup(std::uint32_t groupIndex) const {
    for (std::uint32_t i = 0; i < eventGroupCount && eventGroups != nullptr; ++i) {
        if (eventGroups[i] != nullptr && eventGroups[i]->groupIndex == groupIndex) return eventGroups[i];
    }
    return nullptr;
}

// Cuts an image into its parts. The offsets are checked in a first pass and the parts filled in a
// second, so a refused image leaves the caller's array untouched.
int SplitBattleImage(const SSnapshotHead& head, const std::uint8_t* image, std::uint32_t bufferBytes,
                     SBattleImagePart (&parts)[kBattleImageParts]) {
    if (image == nullptr || head.length >= kSnapshotBufferSize || head.length > bufferBytes) return 0;
    std::uint32_t previous = kFirstPartOffset;
    for (std::uint32_t part = 0; part < kBattleImageParts; ++part) {
        const std::uint32_t offset = head.partOffsets[part];
        // Offsets must rise and stay within the length; a falling one would make the size
        // subtraction below wrap round to a huge unsigned number.
        if (offset < previous || offset > head.length || (part != 0 && offset == previous)) return 0;
        previous = offset;
    }
    for (std::uint32_t part = 0; part < kBattleImageParts; ++part) {
        const std::uint32_t offset = head.partOffsets[part];
        // A part ends where the next one starts, and the last ends at the image length. With
        // offsets 16 and 100, the first part has 84 bytes.
        const std::uint32_t next = part + 1 < kBattleImageParts ? head.partOffsets[part + 1] : head.length;
        parts[part] = {image + offset, next - offset};
    }
    return 1;
}

// Rebuilds a battle in a fixed order: split, reset, saved part, mission data and roster, roster
// state, event state, then a check of cross references. A bad split returns before the mission is
// touched, but a later failure leaves it partly restored, so a 0 means it must not be played on.
int ResumeBattleMission(CBattleMission& mission, const SSnapshotHead& head, const std::uint8_t* image,
                        std::uint32_t bufferBytes) {
    SBattleImagePart parts[kBattleImageParts] = {};
    if (SplitBattleImage(head, image, bufferBytes, parts) == 0) return 0;
    mission.ResetHeader();
    mission.battleLogCount = 0;
    std::memset(mission.battleLog, 0, sizeof(mission.battleLog));
    const SBattleImagePart& saved = parts[kBattleImageMissionPart];
    if (mission.RestoreSavedPart(saved.bytes, saved.size) == 0) return 0;
    if (mission.PrepareResumedBattle() == 0) return 0;
    const SBattleImagePart& rosterPart = parts[kBattleImageRosterPart];
    // The snapshot is read into the roster that PrepareResumedBattle has just created, so this
    // cannot move ahead of that call.
    if (CBattleRoster* roster = GetBattleRoster();
        roster != nullptr && roster->ReadSnapshot(rosterPart.bytes, rosterPart.bytes + rosterPart.size) == nullptr) {
        return 0;
    }
    const SBattleImagePart& events = parts[kBattleImageEventPart];
    if (mission.LoadEventState(events.bytes, events.bytes + events.size) == nullptr) return 0;

    // What the saved part names must exist in what was rebuilt.
    const CBattleRoster* roster = GetBattleRoster();
    const std::uint32_t officers =
        roster != nullptr ? static_cast<std::uint32_t>(roster->officerTable.count) : 0;
    for (SMissionFocus& entry : mission.focus) {
        // An index past the table would otherwise make the focus follow the first officer. With 40
        // officers, index 39 is kept and 40 is cleared.
        if (entry.officer != CBattleMission::kNoOfficer && entry.officer >= officers)
            entry = {CBattleMission::kNoOfficer, 0, 0};
    }
    const CMissionEventGroup* group = mission.FindEventGroup(mission.timerGroup);
    // A displayed timer is saved as a group and an index, so both must match a rebuilt group. If
    // not, the whole selection is cleared and GetDisplayedTimer answers null.
    if (group == nullptr || mission.timerIndex >= group->timerCount) {
        mission.timerShown = 0;
        mission.timerFlag = 0;
        mission.timerGroup = 0;
        mission.timerIndex = 0;
    }
    return 1;
}

// Withdraws officers that are retreating and are not a player's. The flag is set first, so it
// records the call even when there is no roster.
void CBattleMission::WithdrawRetreatingOfficers() {
    officersWithdrawn = 1;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        auto* officer = static_cast<COfficer*>(roster->officerTable.items[i]);
        if (officer != nullptr && officer->HasStateBit0() != 0 && officer->IsPlayerOfficer() == 0 &&
            officer->IsRetreating() != 0) {
            officer->Withdraw();
        }
    }
}

void CBattleMission::ClearPlayerTargetAreas(std::uint32_t player) {
    if (player >= kPlayers) return;
    CMissionPlayerRecord& record = players[player];
    const CBattleRoster* roster = GetBattleRoster();
    const std::uint32_t listed = std::min<std::uint32_t>(record.areaCount, CMissionPlayerRecord::kListSize);
    for (std::uint32_t i = 0; i < listed && roster != nullptr; ++i) {
        // Done before the list is wiped, since the list tells which areas carry the flag. Just
        // this player's bit goes: for player 0, flags of 0xC00 become 0x800.
        if (CBattleArea* area = roster->GetArea(record.areas[i])) area->flags &= ~kAreaTargetFlag[player];
    }
    std::fill(std::begin(record.areas), std::end(record.areas), CMissionPlayerRecord::kNoArea);
    record.areaCount = 0;
}

COfficer* CBattleMission::GetPlayerTargetOfficer(std::uint32_t player, std::uint32_t n) const {
    if (player >= kPlayers) return nullptr;
    return RosterOfficer(players[player].GetOfficer(n));
}

void CBattleMission::PushMessageMark(std::uint8_t kind, std::uint8_t x, std::uint8_t y, std::uint8_t id) {
    PushAttachment(messageSpanA, messageSpanACount, kind, x, y, id);
}

void CBattleMission::PushSecondMessageMark(std::uint8_t kind, std::uint8_t x, std::uint8_t y, std::uint8_t id) {
    PushAttachment(messageSpanB, messageSpanBCount, kind, x, y, id);
}

CGroupTimer* CBattleMission::GetDisplayedTimer() const {
    // Either flag is enough to show a timer. It is looked up by group and index on each call
    // rather than held as a pointer, so the selection can be saved and restored with the mission.
    if (timerShown == 0 && timerFlag == 0) return nullptr;
    const CMissionEventGroup* group = FindEventGroup(timerGroup);
    return group != nullptr ? group->GetTimer(timerIndex) : nullptr;
}

// Keeps a side's four latest officers, oldest first while the list fills. Adding 5 to 7, 9, 4, 2
// gives 9, 4, 2, 5, and officer 7 loses the side's mark. An officer already listed keeps its
// place. The result is 1 on every path.
int CBattleMission::AddRecentOfficer(std::uint32_t side, std::uint16_t officer) {
    if (side >= kPlayers) return 1;
    std::uint16_t* list = side == 0 ? flaggedOfficersA : flaggedOfficersB;
    if (std::find(list, list + kRecentListed, officer) != list + kRecentListed) return 1;
    if (COfficer* entry = MarkedOfficer(officer)) entry->gaugeFlags |= kRecentMark[side];
    std::uint16_t* free = std::find(list, list + kRecentListed, kNoOfficer);
    if (free != list + kRecentListed) {
        *free = officer;
        return 1;
    }
    // The mark is taken off before the shift, which overwrites slot 0 and with it the index of the
    // officer being dropped.
    if (COfficer* first = MarkedOfficer(list[0])) first->gaugeFlags &= ~kRecentMark[side];
    std::copy(list + 1, list + kRecentListed, list);
    list[kRecentListed - 1] = officer;
    return 1;
}

// Takes an officer off both sides' lists and clears both marks. The slot becomes a gap and later
// entries do not move up, so 7, 9, 4 without 9 is 7, none, 4; the next AddRecentOfficer fills the
// first such gap.
void CBattleMission::RemoveRecentOfficer(std::uint16_t officer) {
    if (COfficer* entry = MarkedOfficer(officer)) entry->gaugeFlags &= ~(kRecentMark[0] | kRecentMark[1]);
    std::replace(std::begin(flaggedOfficersA), std::end(flaggedOfficersA), officer, kNoOfficer);
    std::replace(std::begin(flaggedOfficersB), std::end(flaggedOfficersB), officer, kNoOfficer);
}

CBattleMission* CreateBattleMission(zuno::IMemoryAllocator* ownerAllocator,
                                    zuno::IMemoryAllocator* workAllocator) {
    // The previous mission goes first, because there is one global pointer and overwriting it
    // would lose the old object.
    DestroyBattleMission();
    CBattleMission* mission = NewGameObject<CBattleMission>(ownerAllocator, ownerAllocator, workAllocator);
    if (mission == nullptr) return nullptr;
    g_mission = mission;
    if (mission->Reset() == 0) {
        DestroyBattleMission();
        return nullptr;
    }
    // Registered once Reset has succeeded, so the snapshot builder is not pointed at a mission
    // that failed to set up.
    SetBattleSnapshotSources(&kBattleImageSources);
    return mission;
}

// Does nothing without a mission, which lets CreateBattleMission call it unconditionally. The
// contents go before the object because their release uses its allocators, and the global is
// cleared last.
void DestroyBattleMission() {
    CBattleMission* mission = g_mission;
    if (mission == nullptr) return;
    mission->ReleaseContents();
    mission->ReleaseEventGroups();
    DeleteGameObject(mission, mission->owner);
    g_mission = nullptr;
    SetBattleSnapshotSources(nullptr);
}

CBattleMission* GetBattleMission() {
    return g_mission;
}

std::uint8_t* WriteBattleMissionPart(std::uint8_t* start, std::uint8_t* limit) {
    // A null answer, given without a mission or when the part does not fit, tells the snapshot
    // builder that no image can be made.
    return g_mission != nullptr ? g_mission->WriteSavedPart(start, limit) : nullptr;
}

std::uint8_t* WriteBattleMissionEvents(std::uint8_t* start, std::uint8_t* limit) {
    return g_mission != nullptr ? g_mission->SaveEventState(start, limit) : nullptr;
}
