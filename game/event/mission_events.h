// Least form: the state handlers only move the mission's state word on (the won and lost handlers also write
// the battle's result, without the stage's rules or a pending-event test), an event's run ends at once, and
// starting the events only sets the state word.
// The mission event runtime as the battle mission uses it: the battle log entry, the event-state record of
// the mid-battle image and the mission's state handlers.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"
#include "game/event/mission_event_group.h"

class CBattleMission;
namespace zuno {
class IMemoryAllocator;
}

// The 332-byte entry of the mission's battle log.
struct BattleLogEntry {
    std::uint8_t bytes[332];
};
static_assert(sizeof(BattleLogEntry) == 332);

// The task queue and running actions as the event state records them.
class CEventStateSerializer {
public:
    static constexpr std::uint32_t kMaxQueueEntries = 64;
    static constexpr std::uint32_t kMaxActionEntries = 32;

    struct SQueueEntry {
        std::uint32_t type;
        // Type 0: the group and the event; type 1: the generator id.
        std::uint16_t group;
        std::uint16_t event;
        std::uint32_t generatorId;
    };
    struct SActionEntry {
        std::uint8_t group;
        std::uint8_t position;
        std::uint16_t event;
    };

    // The end, or null when the record does not fit before limit.
    std::uint8_t* Write(std::uint8_t* out, std::uint8_t* limit, const CBattleMission& mission) const;
    // Fills the tables; the end, or null when the bytes do not hold a whole record or a count passes its
    // table.
    const std::uint8_t* Read(const std::uint8_t* in, const std::uint8_t* end);

    std::uint32_t queueCount = 0;
    SQueueEntry queue[kMaxQueueEntries] = {};
    std::uint32_t actionCount = 0;
    SActionEntry actions[kMaxActionEntries] = {};
};

// Queues an event again; 0 when it may not be queued or the queue is full.
int QueueMissionEvent(CBattleMission& mission, CMissionEvent* event);
// The handlers of mission states 0 to 3.
void MissionStartHandler(CBattleMission& mission, float step);
void MissionRunHandler(CBattleMission& mission, float step);
void MissionWonHandler(CBattleMission& mission, float step);
void MissionLostHandler(CBattleMission& mission, float step);
// The per-type event flag table and the event action type table: made at mission reset, freed at release.
void CreateEventFlagTable();
void LoadEventActionTypeTable();
void ReleaseEventTables();
// Set with handlersPaused by two mission actions in online play; cleared at mission reset.
void ClearOnlineWaitFlag();
