// The event state of the mid-battle image: the task queue snapshot's layout, and a save read back into a
// mission whose groups were rebuilt, field by field, with the failures that leave it as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/event/battle_message_generator.h"
#include "game/event/event_action.h"
#include "game/event/mission_events.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// Group 0 as the mission files would rebuild it: six events, the last with three actions, and timers,
// counters, objectives and keyed slots.
struct SRebuiltGroup {
    static constexpr std::uint32_t kEvents = 6;
    CEventAction actions[3];
    // Both pointer arrays point into this same object, so a copy would still refer to the
    // original's actions and events. The tests build each one in place and never copy it.
    CEventAction* actionList[3] = {&actions[0], &actions[1], &actions[2]};
    CMissionEvent events[kEvents];
    CMissionEvent* eventList[kEvents] = {};
    CGroupTimer timers[2];
    CGroupCounter counters[2];
    CMissionObjective objectives[2];
    CGroupSlot slots[1];

    // The group keeps plain pointers to this object's members and owns none of them. Building a
    // second SRebuiltGroup on the same group repoints it at the new members, while the first
    // object lives on, detached. That is how the tests swap saved contents for fresh ones.
    explicit SRebuiltGroup(CMissionEventGroup& group) {
        for (std::uint32_t i = 0; i < kEvents; ++i) {
            events[i].eventIndex = i;
            eventList[i] = &events[i];
        }
        events[5].actions = actionList;
        events[5].actionCount = 3;
        for (std::uint8_t i = 0; i < 3; ++i) {
            actions[i].actionIndex = i;
            actions[i].eventIndex = 5;
        }
        group.events = eventList;
        group.eventCount = kEvents;
        for (std::uint32_t i = 0; i < 2; ++i) {
            group.timers[i] = &timers[i];
            group.counters[i] = &counters[i];
            objectives[i].Init(0, i);
            group.objectives[i] = &objectives[i];
        }
        group.timerCount = 2;
        group.counterCount = 2;
        group.objectiveCount = 2;
        slots[0].Init(0, 0);
        group.slots[0] = &slots[0];
        group.slotCount = 1;
    }
};

class EventStateTest : public CMissionActionFixture {
protected:
    // The SRebuiltGroup a test built is a local and is already gone when this runs, so the group's
    // events, objectives and slot are dropped before the base class tears down the mission.
    void TearDown() override {
        if (mission != nullptr) {
            while (mission->generatorCount != 0) mission->RemoveMessageGenerator(mission->generators[0]);
            // Queued events and running actions belong to the test's groups, so the lists are
            // emptied by count and nothing is freed. Generators differ: they come from a pool and
            // go through RemoveMessageGenerator above.
            mission->taskCount = 0;
            mission->runningActionCount = 0;
        }
        group.events = nullptr;
        group.eventCount = 0;
        group.objectiveCount = 0;
        group.slotCount = 0;
        for (CMissionObjective*& objective : group.objectives) objective = nullptr;
        group.slots[0] = nullptr;
        CMissionActionFixture::TearDown();
    }

    // The state is written into a 65536-byte buffer, which is then cut to the end pointer that
    // SaveEventState returns. A null end records a failure and gives an empty image, and the test
    // goes on.
    std::vector<std::uint8_t> Save() {
        std::vector<std::uint8_t> image(1 << 16);
        const std::uint8_t* end = mission->SaveEventState(image.data(), image.data() + image.size());
        EXPECT_NE(end, nullptr);
        image.resize(end != nullptr ? static_cast<std::size_t>(end - image.data()) : 0);
        return image;
    }

    // The mission as a resume finds it beside its rebuilt groups: nothing queued, no generator.
    void Rebuild() {
        while (mission->generatorCount != 0) mission->RemoveMessageGenerator(mission->generators[0]);
        // Only the counts are reset. The message budget stays as it is, so a test that checks the
        // budget sets it to 0 itself before loading.
        mission->taskCount = 0;
        mission->runningActionCount = 0;
    }

    // The generator comes from pool 5 and is handed to the mission, whose RemoveMessageGenerator
    // later disposes of it. Taking the maximum means the serial never drops: id 7 followed by id 3
    // still leaves it at 8 or more.
    CBattleMessageGenerator* AddGenerator(std::uint32_t kind, std::uint32_t id) {
        BattleMessageRequest request = {};
        request.Init();
        CBattleMessageGenerator* generator = CreateBattleMessageGenerator(GetPool(5), kind, request, id, 1);
        EXPECT_NE(generator, nullptr);
        EXPECT_EQ(mission->AddGenerator(generator), 1);
        // As the mission hands ids out: each below its serial.
        mission->messageSerial = std::max(mission->messageSerial, id + 1);
        return generator;
    }
};

// The record is a task count, one class and id pair for each queued task, a delayed count, and one
// packed four-byte reference for each delayed action.
TEST(TaskQueueSnapshot, WritesTaskIdsAndDelayedReferencesInOrder) {
    CMissionEvent event;
    event.groupIndex = 0;
    event.eventIndex = 5;
    CBattleMessageGenerator generator;
    generator.taskClass = CBattleTask::kTypeGenerator;
    generator.id = 7;
    CBattleTask* queue[] = {&event, &generator};
    CEventAction action;
    action.groupIndex = 2;
    action.eventIndex = 10;
    action.actionIndex = 3;
    CEventAction* delayed[] = {&action};

    CTaskQueueSnapshot snapshot;
    ASSERT_EQ(snapshot.Init(), 1);
    std::uint8_t bytes[64] = {};
    const std::uint8_t* end = snapshot.Write(bytes, bytes + sizeof(bytes), queue, 2, delayed, 1);
    // Two tasks and one delayed action take 4 + 2 * 8 + 4 + 4 = 28 bytes.
    ASSERT_EQ(end, bytes + 4 + 16 + 4 + 4);
    EXPECT_EQ(zuno::LoadU32(bytes), 2u);
    EXPECT_EQ(zuno::LoadU32(bytes + 4), 0u);
    // An event's id carries its event index in the upper half of the word, so event 5 of group 0
    // is 5 << 16. The generator further on is stored under its plain id, 7.
    EXPECT_EQ(zuno::LoadU32(bytes + 8), 5u << 16);
    EXPECT_EQ(zuno::LoadU32(bytes + 12), 1u);
    EXPECT_EQ(zuno::LoadU32(bytes + 16), 7u);
    EXPECT_EQ(zuno::LoadU32(bytes + 20), 1u);
    // A delayed reference packs the group into one byte, the action into the next and the event
    // into the last two, so {group 2, event 10, action 3} reads back as 2, 3, 10.
    EXPECT_EQ(bytes[24], 2);
    EXPECT_EQ(bytes[25], 3);
    EXPECT_EQ(zuno::LoadU16(bytes + 26), 10);

    CTaskQueueSnapshot read;
    EXPECT_EQ(read.Read(bytes, end), end);
    ASSERT_EQ(read.taskIdCount, 2u);
    EXPECT_EQ(read.taskIds[0].id, 5u << 16);
    EXPECT_EQ(read.taskIds[1].taskClass, 1u);
    ASSERT_EQ(read.delayedCount, 1u);
    EXPECT_EQ(read.delayed[0].event, 10);
    // One byte less leaves the last reference incomplete. The failed read must also clear the two
    // task ids kept from the successful read before it, so that no caller can use stale ones.
    EXPECT_EQ(read.Read(bytes, end - 1), nullptr) << "a truncated record";
    EXPECT_EQ(read.taskIdCount, 0u);

    // The buffer starts as all ones, so the zeros checked below can only come from Write: an empty
    // queue still produces both counts, 8 bytes in all.
    std::uint8_t empty[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(snapshot.Write(empty, empty + 8, queue, 0, delayed, 0), empty + 8);
    EXPECT_EQ(zuno::LoadU32(empty), 0u);
    EXPECT_EQ(zuno::LoadU32(empty + 4), 0u);
}

// Values that a fresh group does not have are saved, then loaded into a second group built with
// defaults. Whatever matches afterwards must have come from the image.
TEST_F(EventStateTest, ASavedStateComesBackFieldByField) {
    SRebuiltGroup original(group);
    group.groupFlags = 0x06;
    original.timers[1].state = CGroupTimer::kCountingDown;
    original.timers[1].value = 42.5f;
    original.counters[1].value = -7;
    original.objectives[1].state = 2;
    original.objectives[1].officers[0] = {12, 1, 0};
    original.objectives[1].officerCount = 1;
    original.slots[0].key = 33;
    original.events[5].actionIndex = 2;
    original.events[5].flags = 0x31;
    // The held budget is part of the saved event. Loading adds it back to the mission's budget,
    // which is zeroed first, so the sum is 0 + 4.
    original.events[5].heldBudget = 4;
    original.actions[1].playerMask = 2;
    original.actions[1].phase = 1;
    original.actions[1].delayLeft = 1.25f;
    CBattleMessageGenerator* generator = AddGenerator(4, 7);
    generator->request.bytes[3] = 0x5C;
    ASSERT_EQ(mission->InsertTaskByPriority(&original.events[5], 0), 1);
    ASSERT_EQ(mission->InsertTaskByPriority(generator, 0), 1);
    ASSERT_EQ(mission->AddRunningAction(&original.actions[1]), 1);
    const std::vector<std::uint8_t> image = Save();

    // The rebuilt group has to be in place before the load, because saved indexes are resolved
    // against the objects the group points to at that moment.
    SRebuiltGroup rebuilt(group);
    Rebuild();
    group.groupFlags = 0;
    mission->messageBudget = 0;
    ASSERT_EQ(mission->LoadEventState(image.data(), image.data() + image.size()), image.data() + image.size());
    EXPECT_EQ(group.groupFlags, 0x06);
    EXPECT_EQ(rebuilt.timers[1].state, CGroupTimer::kCountingDown);
    EXPECT_EQ(rebuilt.timers[1].value, 42.5f);
    EXPECT_EQ(rebuilt.counters[1].value, -7);
    EXPECT_EQ(rebuilt.objectives[1].state, 2);
    EXPECT_EQ(rebuilt.objectives[1].officerCount, 1);
    EXPECT_EQ(rebuilt.slots[0].key, 33);
    EXPECT_EQ(rebuilt.events[5].flags, 0x31);
    EXPECT_EQ(rebuilt.events[5].CurrentAction(), &rebuilt.actions[2]) << "the cursor at the saved index";
    EXPECT_EQ(rebuilt.actions[1].playerMask, 2);
    EXPECT_EQ(rebuilt.actions[1].phase, 1);
    EXPECT_EQ(rebuilt.actions[1].delayLeft, 1.25f);
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0]->kind, 4u);
    EXPECT_EQ(mission->generators[0]->id, 7);
    EXPECT_EQ(mission->generators[0]->request.bytes[3], 0x5C);
    ASSERT_EQ(mission->taskCount, 2u);
    // Queue entries come back as pointers found from the saved ids, in the saved order. The event
    // id leads to the rebuilt event, and generator id 7 to the newly created generator, since
    // Rebuild removed the old one.
    EXPECT_EQ(mission->taskQueue[0], &rebuilt.events[5]);
    EXPECT_EQ(mission->taskQueue[1], mission->generators[0]);
    EXPECT_EQ(mission->messageBudget, 4) << "the queued event's budget is reserved again";
    ASSERT_EQ(mission->runningActionCount, 1u);
    EXPECT_EQ(mission->runningActions[0], &rebuilt.actions[1]);
}

// Each case overwrites one word of a good image, or shortens it, and expects a null result. The
// saved counter is 9, so a load that applied the group before finding the bad word would leave 9
// instead of 0.
TEST_F(EventStateTest, ABadStateIsRefusedWithNothingKept) {
    SRebuiltGroup original(group);
    original.counters[0].value = 9;
    AddGenerator(2, 3);
    ASSERT_EQ(mission->InsertTaskByPriority(&original.events[1], 0), 1);
    const std::vector<std::uint8_t> image = Save();
    // Places in the image: the group count, group 0's event count, the generator count and kind, the
    // queue's count and the delayed count.
    const std::uint32_t eventCountAt = 12;
    std::uint32_t generatorCountAt = 0;
    {
        std::vector<std::uint8_t> scratch(1 << 16);
        // The generator count follows the leading group count and group 0's own state. That
        // state's length is measured by saving the group alone, so the offset stays right if the
        // layout grows.
        generatorCountAt = 4 + static_cast<std::uint32_t>(group.SaveState(scratch.data(), scratch.data() + scratch.size()) -
                                                          scratch.data());
    }
    // These offsets hold only for this image, with exactly one generator (a kind word and its
    // state bytes) and one queued task of 8 bytes.
    const std::uint32_t kindAt = generatorCountAt + 4;
    const std::uint32_t queueAt = kindAt + 4 + CBattleMessageGenerator::kStateBytes;
    const std::uint32_t delayedAt = queueAt + 4 + 8;
    // The cut is the number of bytes taken off the end. The truncation case writes the group
    // count's correct value, 1, over itself, so the missing byte is the only thing wrong.
    const struct {
        const char* what;
        std::uint32_t at;
        std::uint32_t value;
        std::size_t cut;
    } cases[] = {
        {"a second group", 0, 2, 0},
        {"no group", 0, 0, 0},
        {"another event count", eventCountAt, 5, 0},
        {"33 generators", generatorCountAt, 33, 0},
        {"an unknown generator kind", kindAt, 18, 0},
        // The id's two bytes end the word written.
        {"a generator id past the serial", kindAt + 4 + CBattleMessageGenerator::kIdAt - 2, 4u << 16, 0},
        {"a kind byte other than the generator's", kindAt + 4 + CBattleMessageGenerator::kKindAt, 5, 0},
        {"65 queued tasks", queueAt, 65, 0},
        {"33 delayed actions", delayedAt, 33, 0},
        {"a truncated state", 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = image;
        // Four bytes are written in host order. On a little-endian machine 4u << 16 becomes 0, 0,
        // 4, 0, so starting two bytes before the id sets the id to 4, which is not below the
        // serial of 4.
        std::memcpy(bytes.data() + c.at, &c.value, sizeof(c.value));
        bytes.resize(bytes.size() - c.cut);
        // Each round needs a fresh group, or values from one case could hide or fake a result in
        // the next.
        SRebuiltGroup rebuilt(group);
        Rebuild();
        mission->messageBudget = 0;
        EXPECT_EQ(mission->LoadEventState(bytes.data(), bytes.data() + bytes.size()), nullptr);
        EXPECT_EQ(rebuilt.counters[0].value, 0);
        EXPECT_EQ(mission->generatorCount, 0u);
        EXPECT_EQ(mission->taskCount, 0u);
        EXPECT_EQ(mission->messageBudget, 0);
    }
}

// Two generators sharing an id: the state is refused on load, and removing either one unlinks that one,
// so the list never keeps a freed generator (the sanitizers see any later use of it).
TEST_F(EventStateTest, GeneratorsOfOneIdAreRefusedOnLoadAndRemovedOneByOne) {
    CBattleMessageGenerator* first = AddGenerator(2, 3);
    CBattleMessageGenerator* second = AddGenerator(5, 3);
    ASSERT_EQ(mission->InsertTaskByPriority(second, 0), 1);
    const std::vector<std::uint8_t> image = Save();

    // If removal went by id it would take the first generator, which has the same id 3. Removing
    // the second must also drop its queue entry, the only one there.
    mission->RemoveMessageGenerator(second);
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0], first);
    EXPECT_EQ(mission->taskCount, 0u);

    // This clears the remaining generator, so the refusal below cannot come from a clash with one
    // still in the list. Both saved ids are below the serial, which leaves their being equal as
    // the cause.
    Rebuild();
    EXPECT_EQ(mission->LoadEventState(image.data(), image.data() + image.size()), nullptr);
    EXPECT_EQ(mission->generatorCount, 0u);
}

}  // namespace
