// Mission event actions: the base every action type derives from, the factory that makes an action from
// its 32-byte entry, the bodies many types share (officer resolution, delayed running) and the catalogue
// of every type by class name.
#pragma once

#include <cstdint>

#include "game/event/mission_file_format.h"

class COfficer;
class CMissionEventGroup;
namespace zuno {
class IMemoryAllocator;
}

class CEventAction {
public:
    static constexpr std::uint32_t kEntryBytes = SEventRecordLayout::kEntryBytes;
    static constexpr std::uint32_t kParams = SEventEntryLayout::kParamCount;
    // The type an action holds until the factory stores the entry's.
    static constexpr std::uint32_t kNoType = 215;
    static constexpr std::uint32_t kLastClassType = 214;
    static constexpr std::uint32_t kNoOpType = 255;
    static constexpr std::uint32_t kAllocationTag = 43;
    // A delay this close to 0 fires inside Execute.
    static constexpr float kDelayEpsilon = 1.1920929e-5f;
    // Officer state bits that keep an officer out of ApplyToAllOfficers: 0x2, 0x8 and withdrawn (0x20).
    static constexpr std::uint64_t kSkippedOfficerBits = 0x2 | 0x8 | 0x20;

    CEventAction();
    virtual ~CEventAction() = default;
    CEventAction(const CEventAction&) = delete;
    CEventAction& operator=(const CEventAction&) = delete;

    // Reads the entry's parameters into the class's fields; 1 accepted, 0 refused. The base reads nothing.
    virtual int Init(const std::uint8_t* entry);
    // Called only when Init refused; no type does anything here.
    virtual void Terminate();
    // Acts on one officer, which may be null (then nothing happens).
    virtual void Apply(COfficer* officer);
    // Runs the action for the players in playerMask; the result is not used. The base does nothing.
    virtual int Execute(std::uint8_t playerMask);
    // Counts a waiting action down by step seconds; 1 when it is finished and leaves the mission's list.
    virtual int Tick(float step);

    // Parameter n (1 to 15) of the entry copy.
    std::uint16_t GetParam(std::uint32_t n) const;
    // The action's event group in the running mission; null when there is none.
    CMissionEventGroup* GetGroup() const;

    // The officer an absolute officer index names for the players in mask (the placeholder
    // officerBase + officerCount is the player's officer); table entry 0 for an index past the table.
    COfficer* ResolveActionOfficer(std::uint32_t index, std::uint8_t mask) const;
    // Apply on every officer of the roster's table that has none of kSkippedOfficerBits.
    void ApplyToAllOfficers();
    // Applies at once when delay is about 0, else waits in the mission's delayed actions (a full list
    // drops it: it never fires). Answers 1.
    int DelayedExecute(std::uint8_t mask, float delay);
    // delayLeft -= step; 0 while time is left, else Apply on the officer and 1.
    int TickThenApply(float step, std::uint32_t officerIndex);
    // Apply on the officer that officerIndex names for the action's own player mask. Answers 1.
    int ExecuteOnOfficer(std::uint32_t officerIndex);

    // Saved with the event.
    std::uint8_t playerMask;
    std::uint8_t phase;
    float delayLeft;
    // Rebuilt from the entry.
    std::uint32_t type;
    std::uint8_t groupIndex;
    std::uint8_t actionIndex;
    std::uint16_t eventIndex;
    std::uint8_t officerBase;
    std::uint8_t officerCount;
    std::uint8_t entry[kEntryBytes];
};

// Makes the action of one 32-byte entry with allocation tag 43; null for an unknown type (above 255, or
// 215 to 254), a failed allocation, or an entry its class refuses. An action made here is destroyed with
// DestroyEventAction on the same allocator.
CEventAction* CreateEventAction(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                std::uint32_t groupIndex, std::uint32_t eventIndex, std::uint32_t actionIndex,
                                std::uint32_t officerBase, std::uint32_t officerCount);
// Terminate, destructor and free through the allocator; nothing for null.
void DestroyEventAction(zuno::IMemoryAllocator* allocator, CEventAction* action);
// The class name of an action type of the catalogue; null for a type the factory does not know.
const char* GetEventActionClassName(std::uint32_t type);

// ---- group counters, timers and event control ----

// Type 0: timer F1 of the group: 0 starts it counting up, 1 stops it, 2 zeroes it, 3 and 4 add and take
// F3 seconds.
class ControlGroupTimer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t timerIndex = 0;
    std::uint16_t operation = 0;
    std::uint16_t seconds = 0;
};

// Type 1: counter F1 of the group: operation 0 sets it, 1 adds (saturating).
class SetGroupCounter : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t counterIndex = 0;
    std::uint16_t operation = 0;
    std::int16_t amount = 0;
};

// Type 15: puts an event of the group back into its untriggered state.
class RearmEvent : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t targetEvent = 0;
};

// ---- officer settings ----

// Type 206: `count` props of kind `propType` on a ring around officer F1's squad leader unit.
class SpawnPropsAtOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t propType = 0;
    std::uint16_t count = 0;
};
