/*
 * Turns a battle mission's running events into one byte stream and back: the event groups' states,
 * then the message generators, then the queued tasks and running actions as ids. Saving passes a
 * single cursor through the parts, and a null cursor carries a failure to the end. Loading walks
 * the stream twice, once to check it and once to apply it. The second walk must follow the same
 * order, since it relies on the bounds, kinds and ids the first one accepted. The queue comes last
 * because its ids are looked up among groups and generators that must already be restored.
 */
#include "game/event/mission_events.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "game/battle/battle_mission.h"
#include "game/event/battle_message_generator.h"
#include "game/seams/seam_log.h"

namespace {

// Writes the low byte first whatever the machine's byte order and moves the caller's cursor by 4.
// There is no bounds check here, so callers must have made sure of the room.
void PutU32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t TakeU32(const std::uint8_t*& at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{*at++} << (8 * i);
    return value;
}

// The counts of the groups and the generators stand at the next multiple of 4 from the stream's start.
std::ptrdiff_t Padding(const std::uint8_t* base, const std::uint8_t* at) {
    // Measured from the stream's start, not from the memory address, so a buffer at any address
    // gives the same layout. At offset 5 this is (4 - 1) % 4 = 3; at offset 8 the outer % 4 turns
    // 4 into 0.
    return (4 - (at - base) % 4) % 4;
}

// Passes a null cursor straight through, so a chain of writes needs only one test at its end. The
// padding is zeroed, which keeps leftover buffer bytes out of the saved state.
std::uint8_t* PutAlignedU32(const std::uint8_t* base, std::uint8_t* at, std::uint8_t* limit, std::uint32_t value) {
    if (at == nullptr) return nullptr;
    const std::ptrdiff_t skip = Padding(base, at);
    if (limit - at < skip + 4) return nullptr;
    std::memset(at, 0, static_cast<std::size_t>(skip));
    at += skip;
    PutU32(at, value);
    return at;
}

// Mirrors PutAlignedU32 but skips the padding without looking at its contents. On failure *value
// is left untouched.
const std::uint8_t* TakeAlignedU32(const std::uint8_t* base, const std::uint8_t* at, const std::uint8_t* end,
                                   std::uint32_t* value) {
    if (at == nullptr) return nullptr;
    const std::ptrdiff_t skip = Padding(base, at);
    if (end - at < skip + 4) return nullptr;
    at += skip;
    *value = TakeU32(at);
    return at;
}

// Walks the generators' part: the kinds must be ones the game can make again, whose saved state has the
// generator's fixed size, and each id one the mission's serial has handed out and no other generator holds
// (the queue and removal find a generator by its id). The end, or null.
const std::uint8_t* CheckGenerators(const CBattleMission& mission, const std::uint8_t* base, const std::uint8_t* at,
                                    const std::uint8_t* end, std::uint32_t* count) {
    at = TakeAlignedU32(base, at, end, count);
    if (at == nullptr || *count > CBattleMission::kMaxGenerators) return nullptr;
    // Room for both sources of ids: up to kMaxGenerators the mission already holds, and as many
    // from the stream, whose count was limited just above.
    std::uint16_t ids[CBattleMission::kMaxGenerators * 2];
    std::uint32_t idCount = 0;
    for (std::uint32_t i = 0; i < mission.generatorCount && i < CBattleMission::kMaxGenerators; ++i)
        ids[idCount++] = mission.generators[i]->id;
    for (std::uint32_t i = 0; i < *count && at != nullptr; ++i) {
        std::uint32_t kind = 0;
        at = TakeAlignedU32(base, at, end, &kind);
        if (at == nullptr || kind >= CBattleMessageGenerator::kKindCount ||
            end - at < std::ptrdiff_t{CBattleMessageGenerator::kStateBytes} ||
            at[CBattleMessageGenerator::kKindAt] != kind)
            return nullptr;
        // Ids are the serial's low 16 bits: once it has passed them all, any id may be in use.
        const std::uint8_t* idAt = at + CBattleMessageGenerator::kIdAt;
        const auto id = static_cast<std::uint16_t>(idAt[0] | idAt[1] << 8);
        // With a serial of 40, ids 0 to 39 pass and 40 is refused. The search covers the mission's
        // ids and those read so far, so a duplicate within the stream is refused too.
        if ((mission.messageSerial <= 0xFFFFu && id >= mission.messageSerial) ||
            std::find(ids, ids + idCount, id) != ids + idCount)
            return nullptr;
        ids[idCount++] = id;
        at += CBattleMessageGenerator::kStateBytes;
    }
    return at;
}

}  // namespace

int CTaskQueueSnapshot::Init() {
    taskIdCount = 0;
    delayedCount = 0;
    std::fill(std::begin(taskIds), std::end(taskIds), STaskId{});
    std::fill(std::begin(delayed), std::end(delayed), SDelayedRef{});
    return 1;
}

void CTaskQueueSnapshot::Terminate() {}

// Fills the snapshot's own lists first, cut at kMaxTasks and kMaxDelayed, then checks the room for
// all of it at once, so a refusal writes nothing to the buffer.
std::uint8_t* CTaskQueueSnapshot::Write(std::uint8_t* out, std::uint8_t* limit, CBattleTask* const* tasks,
                                        std::uint32_t taskCount, CEventAction* const* actions,
                                        std::uint32_t actionCount) {
    taskIdCount = std::min(taskCount, kMaxTasks);
    for (std::uint32_t i = 0; i < taskIdCount; ++i) tasks[i]->GetId(taskIds[i]);
    delayedCount = std::min(actionCount, kMaxDelayed);
    for (std::uint32_t i = 0; i < delayedCount; ++i) {
        const CEventAction& action = *actions[i];
        delayed[i] = {action.groupIndex, action.actionIndex, action.eventIndex};
    }
    // Two counts of 4 bytes, 8 bytes per task and 4 per running action: 2 tasks and 3 actions take
    // 8 + 16 + 12 = 36 bytes.
    const std::uint64_t bytes = 8 + std::uint64_t{taskIdCount} * 8 + std::uint64_t{delayedCount} * 4;
    if (out == nullptr || limit < out || static_cast<std::uint64_t>(limit - out) < bytes) return nullptr;
    PutU32(out, taskIdCount);
    for (std::uint32_t i = 0; i < taskIdCount; ++i) {
        PutU32(out, taskIds[i].taskClass);
        PutU32(out, taskIds[i].id);
    }
    PutU32(out, delayedCount);
    for (std::uint32_t i = 0; i < delayedCount; ++i) {
        *out++ = delayed[i].group;
        *out++ = delayed[i].action;
        *out++ = static_cast<std::uint8_t>(delayed[i].event);
        *out++ = static_cast<std::uint8_t>(delayed[i].event >> 8);
    }
    return out;
}

const std::uint8_t* CTaskQueueSnapshot::Read(const std::uint8_t* in, const std::uint8_t* end) {
    Init();
    if (in == nullptr || end < in || end - in < 4) return nullptr;
    const std::uint32_t tasks = TakeU32(in);
    // The extra 4 bytes are the action count behind the tasks, so it can be read below without
    // another check: 3 tasks need 28 more bytes.
    if (tasks > kMaxTasks || static_cast<std::uint64_t>(end - in) < std::uint64_t{tasks} * 8 + 4) return nullptr;
    for (std::uint32_t i = 0; i < tasks; ++i) {
        taskIds[i].taskClass = TakeU32(in);
        taskIds[i].id = TakeU32(in);
    }
    const std::uint32_t actions = TakeU32(in);
    // The task ids are already filled in by now, so a refusal here has to empty the snapshot
    // again.
    if (actions > kMaxDelayed || static_cast<std::uint64_t>(end - in) < std::uint64_t{actions} * 4) {
        Init();
        return nullptr;
    }
    for (std::uint32_t i = 0; i < actions; ++i, in += 4)
        delayed[i] = {in[0], in[1], static_cast<std::uint16_t>(in[2] | in[3] << 8)};
    taskIdCount = tasks;
    delayedCount = actions;
    return in;
}

std::uint8_t* CBattleMission::SaveEventState(std::uint8_t* out, std::uint8_t* limit) const {
    const std::uint8_t* const base = out;
    std::uint8_t* at = PutAlignedU32(base, out, limit, eventGroupCount);
    for (std::uint32_t i = 0; i < eventGroupCount && at != nullptr; ++i) at = eventGroups[i]->SaveState(at, limit);
    at = PutAlignedU32(base, at, limit, generatorCount);
    for (std::uint32_t i = 0; i < generatorCount && at != nullptr; ++i) {
        at = PutAlignedU32(base, at, limit, generators[i]->GetKind());
        if (at != nullptr) at = generators[i]->SaveState(at, limit);
    }
    if (at == nullptr) return nullptr;
    auto* snapshot = NewGameObject<CTaskQueueSnapshot>(workAllocator);
    if (snapshot == nullptr) return nullptr;
    snapshot->Init();
    // Follows the generators with no padding; LoadEventState likewise hands Read the cursor
    // exactly as the generators' check left it.
    at = snapshot->Write(at, limit, taskQueue, taskCount, runningActions, runningActionCount);
    DeleteGameObject(snapshot, workAllocator);
    return at;
}

const std::uint8_t* CBattleMission::LoadEventState(const std::uint8_t* in, const std::uint8_t* end) {
    // The whole state is checked against the rebuilt groups before anything is read into them, so that a
    // refused state leaves the mission as it was.
    const std::uint8_t* const base = in;
    std::uint32_t savedGroups = 0;
    const std::uint8_t* at = TakeAlignedU32(base, in, end, &savedGroups);
    if (at == nullptr || savedGroups != eventGroupCount) return nullptr;
    const std::uint8_t* const groupsStart = at;
    for (std::uint32_t i = 0; i < eventGroupCount && at != nullptr; ++i) at = eventGroups[i]->CheckState(at, end);
    // May be null when a group refused its part; CheckGenerators then answers null as well, and
    // the function returns before this is used.
    const std::uint8_t* const generatorsStart = at;
    std::uint32_t savedGenerators = 0;
    at = CheckGenerators(*this, base, at, end, &savedGenerators);
    // CheckGenerators limits only the saved count, so the sum with the generators already present
    // is tested here.
    if (at == nullptr || generatorCount + savedGenerators > kMaxGenerators) return nullptr;
    auto* snapshot = NewGameObject<CTaskQueueSnapshot>(workAllocator);
    if (snapshot == nullptr) return nullptr;
    snapshot->Init();
    const std::uint8_t* const stateEnd = snapshot->Read(at, end);
    if (stateEnd == nullptr) {
        DeleteGameObject(snapshot, workAllocator);
        return nullptr;
    }

    // Generators first: a failed allocation is the one failure left, and it takes back what it made.
    const std::uint32_t generatorsBefore = generatorCount;
    at = TakeAlignedU32(base, generatorsStart, end, &savedGenerators);
    for (std::uint32_t i = 0; i < savedGenerators; ++i) {
        std::uint32_t kind = 0;
        at = TakeAlignedU32(base, at, end, &kind);
        BattleMessageRequest request = {};
        request.Init();
        // Made from an empty request, with only the kind taken from the stream; LoadState then
        // reads the saved fields into it.
        CBattleMessageGenerator* generator = CreateBattleMessageGenerator(GeneratorAllocator(), kind, request, 0, 1);
        if (generator == nullptr) {
            while (generatorCount > generatorsBefore) DeleteGameObject(generators[--generatorCount], GeneratorAllocator());
            DeleteGameObject(snapshot, workAllocator);
            return nullptr;
        }
        at = generator->LoadState(at, end);
        // The weight it had not spent is the budget's again.
        messageBudget += generator->weight;
        AddGenerator(generator);
    }
    // Goes back to the groups' part. ApplyState does not check again and depends on the CheckState
    // pass above. It must run before the queue is rebuilt, which reads each event's CanQueue and
    // heldBudget.
    at = groupsStart;
    for (std::uint32_t i = 0; i < eventGroupCount; ++i) at = eventGroups[i]->ApplyState(at);

    for (std::uint32_t i = 0; i < snapshot->taskIdCount; ++i) {
        const STaskId& id = snapshot->taskIds[i];
        if (id.taskClass == CBattleTask::kTypeEvent) {
            // An event's id holds its group in the low 16 bits and its index in the high 16:
            // 0x00070002 is event 7 of group 2. An id that finds no event is skipped without
            // failing the load.
            const CMissionEventGroup* group = FindEventGroup(id.id & 0xFFFFu);
            CMissionEvent* event = group != nullptr ? group->GetEvent(id.id >> 16) : nullptr;
            // Appended in the saved order; the budget it held is the mission's again.
            if (event != nullptr && event->CanQueue() != 0 && InsertTaskByPriority(event, 0) != 0)
                messageBudget = std::max(messageBudget + event->heldBudget, 0);
        } else if (id.taskClass == CBattleTask::kTypeGenerator) {
            // Searches all the mission's generators, which is unambiguous because CheckGenerators
            // refused repeated ids.
            CBattleMessageGenerator* const* found =
                std::find_if(generators, generators + generatorCount,
                             [&id](const CBattleMessageGenerator* generator) { return generator->id == id.id; });
            if (found != generators + generatorCount && (*found)->CanQueue() != 0 && taskCount < kMaxTasks)
                InsertTaskByPriority(*found, 1);
        }
    }
    // Running actions are held as pointers, which mean nothing in a saved state, so each is found
    // again by its group, event and action position.
    for (std::uint32_t i = 0; i < snapshot->delayedCount; ++i) {
        const CTaskQueueSnapshot::SDelayedRef& ref = snapshot->delayed[i];
        const CMissionEventGroup* group = FindEventGroup(ref.group);
        const CMissionEvent* event = group != nullptr ? group->GetEvent(ref.event) : nullptr;
        if (event != nullptr) AddRunningAction(event->GetAction(ref.action));
    }
    DeleteGameObject(snapshot, workAllocator);
    return stateEnd;
}

void ClearOnlineWaitFlag() {
    RecordSeamCall("ClearOnlineWaitFlag");
}
