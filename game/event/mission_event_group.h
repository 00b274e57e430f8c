// A battle's mission events as the mission files give them: one group per file that has events, owning its
// events (each with its conditions and actions) and the records its conditions and actions share: 24
// timers, 16 counters, 10 objective records and 10 keyed slot records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/event/battle_task.h"

class CBattleMission;
class CEventAction;
class CEventCondition;
namespace zuno {
class IMemoryAllocator;
}

// ---- group records ----------------------------------------------------------------------------------------

inline constexpr std::uint16_t kRecordNoOfficer = 300;
inline constexpr std::uint8_t kRecordNoArea = 255;
inline constexpr std::uint8_t kRecordNoAreaValue = 4;
inline constexpr std::uint8_t kRecordMaxAreaValue = 3;

struct SRecordOfficer {
    std::uint16_t officer;
    std::uint8_t flag;
    std::uint8_t reserved;
};

struct SRecordArea {
    std::uint8_t area;
    std::uint8_t value;
    std::uint16_t reserved;
};

// A group timer: state 0 stopped, 1 counting up, 2 counting down; value in seconds.
class CGroupTimer {
public:
    static constexpr std::uint32_t kStopped = 0;
    static constexpr std::uint32_t kCountingUp = 1;
    static constexpr std::uint32_t kCountingDown = 2;

    virtual ~CGroupTimer() = default;
    virtual int Init(std::uint32_t group, std::uint32_t index);
    virtual void Terminate();

    std::uint16_t groupIndex = 0;
    std::uint16_t timerIndex = 0;
    std::uint32_t state = kStopped;
    float value = 0.0f;
};

class CGroupCounter {
public:
    virtual ~CGroupCounter() = default;
    virtual int Init();
    virtual void Terminate();
    // value := value + amount, held within the signed 32-bit range; answers the value before.
    std::int32_t AddSaturating(std::int32_t amount);

    std::int32_t value = 0;
};

// The fields of an objective record, laid out as its 264-byte saved image.
struct SMissionObjectiveImage {
    static constexpr std::uint32_t kOfficers = 32;
    static constexpr std::uint32_t kAreas = 16;
    static constexpr std::uint32_t kCells = 8;
    static constexpr std::uint32_t kLeaders = 3;
    static constexpr std::uint16_t kNoLeader = 999;

    std::uint8_t state;  // 0 free, 1 started, 2 achieved, 3 failed, 4 removed, 5 replaced
    std::int8_t panelEntry;
    std::uint8_t groupIndex;
    std::uint8_t objectiveIndex;
    SRecordOfficer officers[kOfficers];
    SRecordArea areas[kAreas];
    std::uint8_t officerCount;
    std::uint8_t areaCount;
    std::uint8_t markSwitch;
    std::uint8_t pad199;
    std::uint8_t markColours[4];
    std::uint16_t announcer;
    std::uint16_t pad206;
    std::uint16_t leaders[kLeaders];
    std::uint16_t secondLeaders[kLeaders];
    std::uint8_t reserved220[8];
    struct SCell {
        std::uint16_t x;
        std::uint16_t z;
    } cells[kCells];
    std::uint8_t cellCount;
    std::uint8_t pad261[3];
};
static_assert(sizeof(SMissionObjectiveImage) == 264);
static_assert(offsetof(SMissionObjectiveImage, areas) == 132);
static_assert(offsetof(SMissionObjectiveImage, officerCount) == 196);
static_assert(offsetof(SMissionObjectiveImage, markColours) == 200);
static_assert(offsetof(SMissionObjectiveImage, announcer) == 204);
static_assert(offsetof(SMissionObjectiveImage, leaders) == 208);
static_assert(offsetof(SMissionObjectiveImage, secondLeaders) == 214);
static_assert(offsetof(SMissionObjectiveImage, cells) == 228);
static_assert(offsetof(SMissionObjectiveImage, cellCount) == 260);

// Its part files:
//   game/event/mission_event_group.cpp       the record and its lists
//   game/event/mission_objective_targets.cpp the target officers it picks from the roster, and clearing
class CMissionObjective : public SMissionObjectiveImage {
public:
    // The state byte as the target operations read it: 1 hunts (targets are picked), 2 to 4 release them,
    // 5 releases them keeping the officers' target tags.
    static constexpr std::uint8_t kModeHunt = 1;
    static constexpr std::uint8_t kModeKeepTags = 5;
    // The target slots: slot 0 stands for team 0's side, slots 1 and 2 for the two other sides.
    static constexpr std::uint32_t kTargetSlots = kLeaders;

    CMissionObjective();
    virtual ~CMissionObjective() = default;
    virtual int Init(std::uint32_t group, std::uint32_t index);
    virtual void Terminate();

    // Appends while fewer than 32 are held.
    void AddOfficer(std::uint16_t officer, std::uint8_t flag);
    // Removes the first counted entry of the officer and clears bit 0x80 of its extended flag sets.
    void RemoveOfficer(std::uint16_t officer);
    // Appends while fewer than 16 are held and the value is at most 3.
    void AddArea(std::uint8_t area, std::uint8_t value);
    void RemoveArea(std::uint8_t area);

    // ---- target officers (mission_objective_targets.cpp) ----
    // Empties the officer, area and cell lists and takes their icons off the battle map; an officer that
    // `keep` also lists keeps its objective mark.
    void ClearTargetLists(const CMissionObjective* keep);
    // Removes the first listed cell (x, z), the later ones moving down; nothing when it is not listed.
    void RemoveCell(std::int32_t x, std::int32_t z);
    // Nothing for an officer index of 300 or more or a slot past the last.
    void SetTarget(std::uint16_t officer, std::uint32_t slot);
    // The slot's target; 999 for none or a slot past the last.
    std::uint16_t GetTarget(std::uint32_t slot) const;
    // The state byte := mode; hunting picks the empty slots' targets (and may change the battle music),
    // modes 2 to 5 release every slot's target.
    void SetMode(std::uint8_t mode);
    // Tags an officer as the slot's target: for slot 0 first one that another releasing objective already
    // picked, else one drawn at random among the eligible officers of the slot's team. With none the slot
    // stays empty.
    void PickTarget(std::uint32_t slot);
    // Empties the slot; the officer loses its target tag once no objective names it in that slot, unless
    // keepTag or it is a commander.
    void ReleaseTarget(std::uint32_t slot, bool keepTag);
    // The team targets, and each target that names an officer, of the source; nothing without one.
    void CopyTargets(const CMissionObjective* source);

    // Variable mode: the objective panel's officer counts of sides 0, 1 and 2 are the values of counters
    // variables[0..2] of event group variableGroup. Not part of the saved image.
    static constexpr std::uint32_t kVariables = 3;
    std::uint8_t variableMode = 0;
    std::uint8_t variableGroup = 0;
    std::uint8_t variables[kVariables] = {};
};

// The fields of a keyed slot record from its state byte on: its 204-byte saved image.
struct SGroupSlotImage {
    static constexpr std::uint32_t kOfficers = 32;
    static constexpr std::uint32_t kAreas = 16;
    static constexpr std::int32_t kFreeKey = 190;

    std::uint8_t state;  // 0 free or just claimed, 1 active, 2 done
    std::uint8_t groupIndex;
    std::uint8_t slotIndex;
    std::uint8_t pad3;
    std::int32_t key;
    SRecordOfficer officers[kOfficers];
    SRecordArea areas[kAreas];
    std::uint8_t officerCount;
    std::uint8_t areaCount;
    std::uint8_t pad202[2];
};
static_assert(sizeof(SGroupSlotImage) == 204);

class CGroupSlot : public SGroupSlotImage {
public:
    static constexpr std::uint32_t kCells = 8;

    CGroupSlot();
    virtual ~CGroupSlot() = default;
    virtual int Init(std::uint32_t group, std::uint32_t index);
    virtual void Terminate();

    void AddOfficer(std::uint16_t officer, std::uint8_t flag);
    // The position the officer was removed from, or -1 when it was not held.
    int RemoveOfficer(std::uint16_t officer);
    void AddArea(std::uint8_t area, std::uint8_t value);
    void RemoveArea(std::uint8_t area);
    void RemoveCell(std::int32_t x, std::int32_t z);

    struct SCell {
        std::int32_t x;
        std::int32_t z;
    } cells[kCells] = {};
    std::uint8_t cellCount = 0;
};

// ---- events -----------------------------------------------------------------------------------------------

// One event of a group, made from its record: its conditions and actions in record order. Queued in the
// mission's task queue with its kind as priority.
// Its part files:
//   game/event/mission_event_group.cpp  the event, its parts and its saved state
//   game/event/mission_evaluation.cpp   its update
//   game/event/battle_task_queue.cpp    its end as a task of the queue
class CMissionEvent : public CBattleTask {
public:
    // The saved image before the condition and action parts.
    static constexpr std::uint32_t kStateHeadBytes = 32;

    CMissionEvent();
    ~CMissionEvent() override;

    // Makes the conditions and actions of the record (recordBytes of it readable; Build checked it holds
    // its entries) and registers the objective ids of its type-153 actions unless rebuilding. Answers 1.
    int Init(zuno::IMemoryAllocator* allocator, const std::uint8_t* record, std::uint32_t groupIndex,
             std::uint32_t eventIndex, std::uint32_t officerCount, std::uint32_t officerBase, int rebuild);
    // Terminates, destroys and frees the conditions, then the actions, each from the back.
    void ReleaseParts(zuno::IMemoryAllocator* allocator);

    std::uint8_t* SaveState(std::uint8_t* out, std::uint8_t* limit) const override;
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;
    // The end of the event's saved image at in, or null when it is not whole or its condition or action
    // count is not the built event's; nothing changes.
    const std::uint8_t* CheckState(const std::uint8_t* in, const std::uint8_t* end) const;
    // Reads an image that CheckState accepted, without checking it again; the end.
    const std::uint8_t* ApplyState(const std::uint8_t* in);
    int CanQueue() const override;
    // Runs the event's actions from the cursor on; 1 when all have run.
    int Update() override;
    // Gives back the event's held message budget.
    void Finish() override;
    void ReleaseBudget();
    std::uint32_t GetSpeechCount() const override;
    void GetId(STaskId& out) const override;

    // The condition or action at a position; null beyond the list.
    CEventCondition* GetCondition(std::uint32_t position) const {
        return conditions != nullptr && position < conditionCount ? conditions[position] : nullptr;
    }
    CEventAction* GetAction(std::uint32_t position) const {
        return actions != nullptr && position < actionCount ? actions[position] : nullptr;
    }
    // The action at the cursor; null when every action has run.
    CEventAction* CurrentAction() const { return GetAction(actionIndex); }
    // Keeps the record's flags (the low four bits) and clears the run-time ones.
    void ResetFlags() { flags &= 0x0F; }

    std::uint8_t flags = 0;
    // The first condition's result at the last evaluation, handed to every action.
    std::uint8_t playerMask = 0;
    // The cursor: the position of the current action; actionCount once all have run.
    std::uint8_t actionIndex = 0;
    // Action entries of types 16 and 17.
    std::uint8_t speechCount = 0;
    std::int32_t heldBudget = 0;
    CEventCondition** conditions = nullptr;
    std::uint32_t conditionCount = 0;
    CEventAction** actions = nullptr;
    std::uint32_t actionCount = 0;
    std::uint32_t blockLength = 0;
    std::uint32_t parent = 0;
    std::uint32_t eventIndex = 0;
    std::uint8_t groupIndex = 0;
    std::uint8_t officerCount = 0;
    std::uint8_t officerBase = 0;

private:
    zuno::IMemoryAllocator* partsAllocator_ = nullptr;
};

// ---- groups -----------------------------------------------------------------------------------------------

class CMissionEventGroup {
public:
    static constexpr std::uint16_t kInitialFileNumber = 499;
    static constexpr std::uint8_t kFlagActive = 0x02;
    static constexpr std::uint8_t kFlagDisabled = 0x04;
    static constexpr std::uint32_t kReservedEvents = 512;
    static constexpr std::uint32_t kTimers = 24;
    static constexpr std::uint32_t kCounters = 16;
    static constexpr std::uint32_t kObjectives = 10;
    static constexpr std::uint32_t kSlots = 10;
    // Group indices: 0 the mission file, i + 1 sub-mission file i.
    static constexpr std::uint32_t kMaxGroups = 14;
    // The saved state's head (the group's first 8 bytes) and its fixed tail of record images.
    static constexpr std::ptrdiff_t kStateHeadBytes = 8;
    static constexpr std::ptrdiff_t kRecordsBytes =
        8 * kTimers + 4 * kCounters + sizeof(SMissionObjectiveImage) * kObjectives + sizeof(SGroupSlotImage) * kSlots;

    CMissionEventGroup() = default;
    ~CMissionEventGroup();
    CMissionEventGroup(const CMissionEventGroup&) = delete;
    CMissionEventGroup& operator=(const CMissionEventGroup&) = delete;

    // Builds the events of an event group block (blockBytes of it readable) and the group's records. 0 when
    // the block does not hold what it names (an offset or a record past its end) or a record refused its
    // initialisation; what was built is then released.
    int Build(zuno::IMemoryAllocator* allocator, const std::uint8_t* block, std::uint32_t blockBytes,
              std::uint32_t groupIndex, std::uint32_t officerCount, std::uint32_t officerBase, int rebuild);
    // Destroys the counters, timers, objectives, slots and last the events, each from the back; nothing for
    // a group that was not built.
    void ReleaseParts(zuno::IMemoryAllocator* allocator);
    // Frees the arrays' storage.
    void FreeArrays();

    CMissionEvent* GetEvent(std::uint32_t index) const {
        return events != nullptr && index < eventCount ? events[index] : nullptr;
    }
    CGroupTimer* GetTimer(std::uint32_t index) const { return index < timerCount ? timers[index] : nullptr; }
    CGroupCounter* GetCounter(std::uint32_t index) const {
        return index < counterCount ? counters[index] : nullptr;
    }
    CMissionObjective* GetObjective(std::uint32_t index) const {
        return index < objectiveCount ? objectives[index] : nullptr;
    }
    CGroupSlot* GetSlot(std::uint32_t index) const { return index < slotCount ? slots[index] : nullptr; }

    // The group's part of the event state (its head, its events, timers, counters, objectives and keyed
    // slots): the end, or null when it does not fit. Load reads it over the rebuilt group only when the whole
    // part checks out (CheckState), else it changes nothing and answers null.
    std::uint8_t* SaveState(std::uint8_t* out, std::uint8_t* limit) const;
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end);
    const std::uint8_t* CheckState(const std::uint8_t* in, const std::uint8_t* end) const;
    // Reads a part that CheckState accepted, without checking it again: one walk for a whole state that the
    // mission checked first. The end.
    const std::uint8_t* ApplyState(const std::uint8_t* in);

    std::uint16_t fileNumber = kInitialFileNumber;
    std::uint8_t groupFlags = 0;
    std::uint8_t groupIndex = 0;
    std::uint8_t officerCount = 0;
    std::uint8_t officerBase = 0;
    CMissionEvent** events = nullptr;
    std::uint32_t eventCount = 0;
    std::uint32_t eventCapacity = 0;
    CGroupTimer* timers[kTimers] = {};
    std::uint32_t timerCount = 0;
    CGroupCounter* counters[kCounters] = {};
    std::uint32_t counterCount = 0;
    CMissionObjective* objectives[kObjectives] = {};
    std::uint32_t objectiveCount = 0;
    CGroupSlot* slots[kSlots] = {};
    std::uint32_t slotCount = 0;
    // Kept as the least form of the event state saved it.

private:
    // Releases what a failed build made; answers 0.
    int ReleaseFailedBuild(zuno::IMemoryAllocator* allocator);

    zuno::IMemoryAllocator* allocator_ = nullptr;
};

// The number of objective slots in use (0..15): the index of the next free one.
std::uint32_t CountObjectiveSlots(const CBattleMission& mission);
