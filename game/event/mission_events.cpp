#include "game/event/mission_events.h"

#include "game/battle/battle_mission.h"
#include "game/event/battle_message_generator.h"
#include "game/seams/seam_log.h"

namespace {

void PutU32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t TakeU32(const std::uint8_t*& at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{*at++} << (8 * i);
    return value;
}

}  // namespace

std::uint8_t* CEventStateSerializer::Write(std::uint8_t* out, std::uint8_t* limit,
                                           const CBattleMission& mission) const {
    const std::uint64_t bytes = 8 + std::uint64_t{mission.taskCount} * 8 + mission.runningActionCount * 4;
    if (out == nullptr || static_cast<std::uint64_t>(limit - out) < bytes) return nullptr;
    PutU32(out, mission.taskCount);
    for (std::uint32_t i = 0; i < mission.taskCount; ++i) {
        const CBattleTask& task = *mission.taskQueue[i];
        PutU32(out, task.taskClass);
        if (task.taskClass == CBattleTask::kTypeGenerator) {
            PutU32(out, static_cast<const CBattleMessageGenerator&>(task).id);
        } else {
            const auto& event = static_cast<const CMissionEvent&>(task);
            PutU32(out, event.groupIndex | (event.eventIndex & 0xFFFFu) << 16);
        }
    }
    PutU32(out, mission.runningActionCount);
    for (std::uint32_t i = 0; i < mission.runningActionCount; ++i) {
        const CEventAction& action = *mission.runningActions[i];
        PutU32(out, action.groupIndex | std::uint32_t{action.actionIndex} << 8 |
                        std::uint32_t{action.eventIndex} << 16);
    }
    return out;
}

const std::uint8_t* CEventStateSerializer::Read(const std::uint8_t* in, const std::uint8_t* end) {
    queueCount = 0;
    actionCount = 0;
    if (in == nullptr || end - in < 4) return nullptr;
    const std::uint32_t queued = TakeU32(in);
    if (queued > kMaxQueueEntries || static_cast<std::uint64_t>(end - in) < std::uint64_t{queued} * 8 + 4)
        return nullptr;
    for (std::uint32_t i = 0; i < queued; ++i) {
        SQueueEntry& entry = queue[i];
        entry.type = TakeU32(in);
        const std::uint32_t value = TakeU32(in);
        entry.group = static_cast<std::uint16_t>(value);
        entry.event = static_cast<std::uint16_t>(value >> 16);
        entry.generatorId = value;
    }
    queueCount = queued;
    const std::uint32_t running = TakeU32(in);
    if (running > kMaxActionEntries || static_cast<std::uint64_t>(end - in) < std::uint64_t{running} * 4) {
        queueCount = 0;
        return nullptr;
    }
    for (std::uint32_t i = 0; i < running; ++i) {
        const std::uint32_t value = TakeU32(in);
        actions[i] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint16_t>(value >> 16)};
    }
    actionCount = running;
    return in;
}

int QueueMissionEvent(CBattleMission& mission, CMissionEvent* event) {
    if (event == nullptr || event->CanQueue() == 0) return 0;
    return mission.InsertTaskByPriority(event, 0);
}

void ClearOnlineWaitFlag() {
    RecordSeamCall("ClearOnlineWaitFlag");
}
