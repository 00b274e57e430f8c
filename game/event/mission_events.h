// Least form: the online wait flag's clearing only records its call.
// What the battle mission keeps of its event runtime beside the groups: the battle log entry, the
// event-state record of the mid-battle image and the re-queueing of a restored event.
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
// Set with handlersPaused by two mission actions in online play; cleared at mission reset.
void ClearOnlineWaitFlag();
