// Least form: the online wait flag's clearing only records its call.
// What the battle mission keeps of its event runtime beside the groups: the battle log entry and the
// event state of the mid-battle image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/event/event_action.h"
#include "game/event/mission_event_group.h"

class CBattleMission;
namespace zuno {
class IMemoryAllocator;
}

// An entry of the mission's battle log: a logged text or speech with the battle clock and the map marks
// it refers to. Saved raw in the mission's part of the mid-battle image.
struct BattleLogEntry {
    static constexpr std::uint32_t kTextBytes = 256;
    static constexpr std::uint32_t kMarks = 16;
    static constexpr std::uint16_t kNoVoice = 0xFFFF;
    // Styles: battle-log kinds 0, 1 and 2, and a speech.
    static constexpr std::uint8_t kStyleLog = 0;
    static constexpr std::uint8_t kStyleSpeech = 1;
    static constexpr std::uint8_t kStyleLogKind1 = 3;
    static constexpr std::uint8_t kStyleLogKind2 = 4;

    char text[kTextBytes];
    float clock;
    std::uint8_t style;
    std::uint8_t colour;
    std::uint8_t markCount;
    std::uint8_t pad263;
    std::uint16_t nameIndex;
    std::uint8_t portrait;
    std::uint8_t speechStyle;
    std::uint16_t voiceId;
    std::uint8_t team;
    std::uint8_t named;
    std::uint8_t markKinds[kMarks];
    std::uint8_t markFirst[kMarks];
    std::uint8_t markSecond[kMarks];
    std::uint8_t unused320[12];
};
static_assert(sizeof(BattleLogEntry) == 332);
static_assert(offsetof(BattleLogEntry, clock) == 256);
static_assert(offsetof(BattleLogEntry, style) == 260);
static_assert(offsetof(BattleLogEntry, markCount) == 262);
static_assert(offsetof(BattleLogEntry, nameIndex) == 264);
static_assert(offsetof(BattleLogEntry, voiceId) == 268);
static_assert(offsetof(BattleLogEntry, named) == 271);
static_assert(offsetof(BattleLogEntry, markKinds) == 272);
static_assert(offsetof(BattleLogEntry, markFirst) == 288);
static_assert(offsetof(BattleLogEntry, markSecond) == 304);

// The references of the task queue and the delayed actions that the event state of the mid-battle image
// carries; made from the mission's work allocator for one save or load.
class CTaskQueueSnapshot {
public:
    static constexpr std::uint32_t kMaxTasks = 64;
    static constexpr std::uint32_t kMaxDelayed = 32;

    // A delayed action: its group, its place in its event and its event.
    struct SDelayedRef {
        std::uint8_t group;
        std::uint8_t action;
        std::uint16_t event;
    };

    virtual ~CTaskQueueSnapshot() = default;
    // Clears both counts and tables; answers 1.
    virtual int Init();
    virtual void Terminate();

    // Takes the ids of the queued tasks and the references of the delayed actions (at most 64 and 32) and
    // writes them: the end, or null when they do not fit before limit.
    std::uint8_t* Write(std::uint8_t* out, std::uint8_t* limit, CBattleTask* const* tasks, std::uint32_t taskCount,
                        CEventAction* const* delayed, std::uint32_t delayedCount);
    // Reads them back; the end, or null (both counts 0) when the bytes up to end do not hold them or a count
    // passes its table.
    const std::uint8_t* Read(const std::uint8_t* in, const std::uint8_t* end);

    std::uint32_t taskIdCount = 0;
    STaskId taskIds[kMaxTasks] = {};
    std::uint32_t delayedCount = 0;
    SDelayedRef delayed[kMaxDelayed] = {};
};

// Set with handlersPaused by two mission actions in online play; cleared at mission reset.
void ClearOnlineWaitFlag();
