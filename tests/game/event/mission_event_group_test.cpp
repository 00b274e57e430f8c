/*
 * Follows event groups from bytes to running events: building a group from a block, the counters,
 * lists and slots it holds, saving and restoring an event, and loading a mission with its
 * sub-missions. The helpers write blocks and files byte by byte, so a test can spoil one field and
 * leave the rest valid. For the loading tests the order is fixed: put the files in the map, call
 * Start to write the archives, make the mission, then load by file numbers. Memory comes from a
 * counting heap, and tests compare its used blocks before and after to find anything left behind.
 */
#include "game/event/mission_event_group.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_record.h"
#include "game/data/progress_mission_files.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/mission_data.h"
#include "game/event/mission_file_format.h"
#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "tests/game/event/mission_archive_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/mission_file_writer.h"

namespace {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The four bytes must already exist, as
// nothing is grown here.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    Put32(bytes, bytes.size() - 4, value);
}

// A 32-byte entry: the type and the first parameter.
struct SEntry {
    std::uint16_t type;
    std::uint16_t p1 = 0;
};

// An event as a test describes it. Each field has a default, so a test names just the ones it
// cares about, in the order declared here, which is not the order in the record. A built event
// holds kind as its priority.
struct SEventSpec {
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::vector<SEntry> conditions = {};
    std::vector<SEntry> actions = {};
    std::uint32_t parent = 0;
    std::uint32_t blockLength = 0;
};

void AppendEntry(std::vector<std::uint8_t>& bytes, const SEntry& entry) {
    const std::size_t at = bytes.size();
    // Growing the vector fills the whole entry with zeros, so the parameters after the first read
    // as 0.
    bytes.resize(at + SEventRecordLayout::kEntryBytes);
    bytes[at] = static_cast<std::uint8_t>(entry.type);
    bytes[at + 1] = static_cast<std::uint8_t>(entry.type >> 8);
    bytes[at + 2] = static_cast<std::uint8_t>(entry.p1);
    bytes[at + 3] = static_cast<std::uint8_t>(entry.p1 >> 8);
}

// An event group block: the count, the offsets, then the records in order.
std::vector<std::uint8_t> EventBlock(const std::vector<SEventSpec>& events) {
    std::vector<std::uint8_t> bytes;
    Append32(bytes, static_cast<std::uint32_t>(events.size()));
    // Reserves the offset table behind the count, to be filled in as the records are placed. With
    // one event the first record starts at byte 8, with two at byte 12.
    bytes.resize(4 + 4 * events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Offsets count from the start of the block, and the current size is where the record
        // about to be appended will begin.
        Put32(bytes, 4 + 4 * i, static_cast<std::uint32_t>(bytes.size()));
        const SEventSpec& event = events[i];
        // A record's head takes 12 bytes: parent, block length, then kind, flags and the two entry
        // counts at one byte each. The 32-byte entries follow, conditions before actions, because
        // the counts alone tell where one list ends and the next begins.
        Append32(bytes, event.parent);
        Append32(bytes, event.blockLength);
        bytes.push_back(event.kind);
        bytes.push_back(event.flags);
        // The counts are single bytes, so a spec with more than 255 conditions or actions would be
        // written with a wrapped count.
        bytes.push_back(static_cast<std::uint8_t>(event.conditions.size()));
        bytes.push_back(static_cast<std::uint8_t>(event.actions.size()));
        for (const SEntry& entry : event.conditions) AppendEntry(bytes, entry);
        for (const SEntry& entry : event.actions) AppendEntry(bytes, entry);
    }
    return bytes;
}

// A mission file whose sections 0 to 10 are given (an empty one is described with length 0).
std::vector<std::uint8_t> MissionFile(const std::vector<std::vector<std::uint8_t>>& sections) {
    std::vector<std::uint8_t> bytes(SMissionFileLayout::kHeaderBytes, 0);
    // Sections past the format's count are dropped, and a shorter list leaves the remaining
    // descriptors at offset 0 and length 0.
    for (std::size_t k = 0; k < sections.size() && k < SMissionFileLayout::kSectionCount; ++k) {
        const std::size_t descriptor = SMissionFileLayout::kSectionTable + 8 * k;
        // The offset is taken before the section is appended. An empty section thus gets a real
        // offset with length 0, and shares that offset with the section after it.
        Put32(bytes, descriptor, static_cast<std::uint32_t>(bytes.size()));
        Put32(bytes, descriptor + 4, static_cast<std::uint32_t>(sections[k].size()));
        bytes.insert(bytes.end(), sections[k].begin(), sections[k].end());
    }
    return bytes;
}

std::vector<std::uint8_t> OfficerSection(std::uint32_t officers) {
    // The content writer lays out the whole mission set-up; just its officer section is kept, with
    // as many default placements as asked for.
    content::SMissionSetupContent setup;
    setup.officers.resize(officers);
    return content::WriteMissionSetupSections(setup)[SMissionFileLayout::kSectionOfficers];
}

// A file with `officers` placements, a message block and the events.
std::vector<std::uint8_t> FileWithEvents(std::uint32_t officers, const std::vector<std::uint8_t>& events) {
    std::vector<std::vector<std::uint8_t>> sections(SMissionFileLayout::kSectionCount);
    sections[SMissionFileLayout::kSectionOfficers] = OfficerSection(officers);
    // Fifteen bytes with the text starting at byte 12, the offset stored in the second word. The
    // loading test expects this length of 15 in the mission's copy.
    sections[SMissionFileLayout::kSectionMessages] = {1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 0};
    sections[SMissionFileLayout::kSectionEvents] = events;
    return MissionFile(sections);
}

// Types chosen by whether the build makes something of them. Conditions of type 44 and actions of
// type 255 are made; condition type 100 and action type 215 are left out of the built event
// without failing the build.
constexpr std::uint16_t kConditionMade = 44;
constexpr std::uint16_t kConditionUnknown = 100;
constexpr std::uint16_t kActionInert = 255;
constexpr std::uint16_t kActionUnknown = 215;
constexpr std::uint16_t kActionSpeech = 16;
constexpr std::uint16_t kActionObjective = 153;

class MissionEventGroupTest : public CMissionArchiveFixture {
protected:
    MissionEventGroupTest() : CMissionArchiveFixture("mission_event_group_") {}

    CBattleMission& Mission() {
        // The mission itself takes blocks from the counting heap. A test that compares block
        // counts around a load takes its first count after this call.
        CBattleMission* mission = CreateBattleMission(&heap, &work);
        EXPECT_NE(mission, nullptr);
        return *mission;
    }

    // Writes the archives with the files and starts the reads.
    void Start() {
        // The archives are written from the map as it stands now, so a file added after Start is
        // not in them. The read manager comes second because it works on the archives just
        // written.
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    static std::uint32_t MissionId(std::uint32_t number) { return kMissionFileLanguageBases[0] + number; }
    static std::uint32_t SubMissionId(std::uint32_t number) {
        return kSubMissionFileLanguageBases[0] + number;
    }
};

// ---- group records ----------------------------------------------------------------------------------------

TEST(GroupRecordTest, ACounterAddsWithinTheSigned32BitRangeAndAnswersItsValueBefore) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // kMax - 10 plus 100 would pass the top by 90 and stays at kMax, and the same happens at the
    // bottom. kMax plus kMin comes to -1 without any clamping, so the limit applies to the sum and
    // not to the operands.
    const struct {
        std::int32_t start;
        std::int32_t amount;
        std::int32_t result;
    } cases[] = {
        {kMax - 10, 100, kMax}, {kMin + 10, -100, kMin}, {5, -7, -2}, {kMax, kMin, -1}, {0, kMax, kMax}};
    for (const auto& c : cases) {
        CGroupCounter counter;
        counter.value = c.start;
        EXPECT_EQ(counter.AddSaturating(c.amount), c.start);
        EXPECT_EQ(counter.value, c.result) << c.start << " + " << c.amount;
    }
}

TEST(GroupRecordTest, OfficerListsHold32AndCloseUpOnRemoval) {
    CMissionObjective objective;
    objective.Init(2, 7);
    EXPECT_EQ(objective.panelEntry, -1);
    EXPECT_EQ(objective.groupIndex, 2);
    EXPECT_EQ(objective.objectiveIndex, 7);
    // Init fills the leader places with 999, which stands for no leader.
    EXPECT_EQ(objective.leaders[2], 999);
    for (std::uint16_t i = 0; i < 33; ++i) objective.AddOfficer(i, 5);
    EXPECT_EQ(objective.officerCount, 32) << "a 33rd officer is ignored";
    EXPECT_EQ(objective.officers[31].flag, 1) << "the flag is stored as yes or no";

    CGroupSlot slot;
    slot.Init(1, 3);
    EXPECT_EQ(slot.key, SGroupSlotImage::kFreeKey);
    // Removing 10 moves 11 and 12 down one place. The place that falls free must go back to 300,
    // or a stale second 12 would stay behind the end of the list.
    for (std::uint16_t officer : {10, 11, 12}) slot.AddOfficer(officer, 0);
    EXPECT_EQ(slot.RemoveOfficer(10), 0);
    EXPECT_EQ(slot.RemoveOfficer(10), -1) << "an officer not held changes nothing";
    EXPECT_EQ(slot.officerCount, 2);
    EXPECT_EQ(slot.officers[0].officer, 11);
    EXPECT_EQ(slot.officers[1].officer, 12);
    for (std::uint32_t i = 2; i < SGroupSlotImage::kOfficers; ++i)
        EXPECT_EQ(slot.officers[i].officer, 300) << i;
}

TEST(GroupRecordTest, AreaListsTakeValuesUpTo3AndAtMost16) {
    CMissionObjective objective;
    objective.Init(0, 0);
    objective.AddArea(9, 4);
    EXPECT_EQ(objective.areaCount, 0) << "value 4 is the empty value";
    // Seventeen areas are offered and the last is ignored. Removing area 0 from the full list then
    // shifts fifteen entries down and resets the sixteenth place to the empty values.
    for (std::uint8_t area = 0; area < 17; ++area) objective.AddArea(area, 3);
    EXPECT_EQ(objective.areaCount, 16);
    objective.RemoveArea(0);
    EXPECT_EQ(objective.areaCount, 15);
    EXPECT_EQ(objective.areas[0].area, 1);
    EXPECT_EQ(objective.areas[15].area, kRecordNoArea);
    EXPECT_EQ(objective.areas[15].value, kRecordNoAreaValue);
}

TEST(GroupRecordTest, RemovingACellFromAFullListKeepsTheSlotsIndices) {
    CGroupSlot slot;
    slot.Init(4, 9);
    // Each cell's z is the negative of its x, so a cell is matched by both coordinates: (3, -3) is
    // found, while (3, 3) is not and removes nothing.
    for (std::int32_t i = 0; i < 8; ++i) slot.cells[i] = {i, -i};
    slot.cellCount = 8;
    slot.RemoveCell(3, -3);
    slot.RemoveCell(3, 3);
    // Seven cells remain from the eight: the cell with x 4 moves into place 3 and the freed place
    // 7 is zeroed. The indices given to Init are read back because the shift runs to the very end
    // of the array.
    EXPECT_EQ(slot.cellCount, 7);
    EXPECT_EQ(slot.cells[3].x, 4);
    EXPECT_EQ(slot.cells[7].x, 0);
    EXPECT_EQ(slot.groupIndex, 4);
    EXPECT_EQ(slot.slotIndex, 9);
}

// ---- building a group -------------------------------------------------------------------------------------

TEST_F(MissionEventGroupTest, ABuiltGroupHoldsItsEventsAndRecordsAndGivesEverythingBack) {
    const std::int32_t before = heap.CountUsedBlocks();
    const std::vector<std::uint8_t> block = EventBlock({
        {.kind = 7,
         .flags = 0x05,
         .conditions = {{kConditionUnknown}, {kConditionMade}},
         .actions = {{kActionSpeech}, {kActionUnknown}, {kActionInert}, {17}},
         .parent = 0,
         .blockLength = 3},
        {.kind = 2, .flags = 0x02, .conditions = {}, .actions = {}, .parent = 0, .blockLength = 0},
    });
    auto* group = new CMissionEventGroup();
    // After the block and its size come the group index, officer count, officer base and a flag
    // that is 1 for a rebuild.
    ASSERT_EQ(group->Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 3, 4, 9, 0), 1);
    EXPECT_EQ(group->groupIndex, 3);
    EXPECT_EQ(group->officerCount, 4);
    EXPECT_EQ(group->officerBase, 9);
    ASSERT_EQ(group->eventCount, 2u);
    const CMissionEvent& first = *group->GetEvent(0);
    EXPECT_EQ(first.priority, 7);
    EXPECT_EQ(first.flags, 0x05);
    EXPECT_EQ(first.blockLength, 3u);
    EXPECT_EQ(first.taskFlags, 0x02);
    ASSERT_EQ(first.conditionCount, 1u) << "an unknown first condition is left out";
    EXPECT_EQ(first.GetCondition(0)->type, kConditionMade);
    EXPECT_EQ(first.actionCount, 3u);
    // Counts the actions of types 16 and 17. Of the four entries written, 215 was not made, so
    // three actions remain and two of them are speeches.
    EXPECT_EQ(first.speechCount, 2);
    EXPECT_EQ(first.CurrentAction(), first.GetAction(0));
    STaskId id = {};
    group->GetEvent(1)->GetId(id);
    // The id packs the event index into the upper 16 bits and the group index into the lower:
    // event 1 of group 3 gives 65536 + 3 = 65539.
    EXPECT_EQ(id.id, (1u << 16) | 3u);
    EXPECT_EQ(group->GetEvent(2), nullptr);

    ASSERT_NE(group->GetTimer(23), nullptr);
    EXPECT_EQ(group->GetTimer(0)->state, CGroupTimer::kCountingUp) << "timer 0 is the battle clock";
    EXPECT_EQ(group->GetTimer(1)->state, CGroupTimer::kStopped);
    EXPECT_EQ(group->GetTimer(5)->timerIndex, 5);
    EXPECT_EQ(group->GetCounter(15)->value, 0);
    EXPECT_EQ(group->GetObjective(9)->objectiveIndex, 9);
    EXPECT_EQ(group->GetSlot(9)->groupIndex, 3);
    EXPECT_EQ(group->GetSlot(10), nullptr);

    // The parts go back to the heap they came from and the arrays after them, since the arrays are
    // what lead to the parts. The group object was made with new and so is deleted separately.
    group->ReleaseParts(&heap);
    group->FreeArrays();
    delete group;
    EXPECT_EQ(heap.CountUsedBlocks(), before);
}

TEST_F(MissionEventGroupTest, ABlockThatDoesNotHoldWhatItNamesBuildsNoGroup) {
    const std::vector<std::uint8_t> good = EventBlock(
        {{.kind = 1, .conditions = {{kConditionMade}}, .actions = {{kActionInert}, {kActionInert}}}});
    // With one event the record follows the count and a single offset, 4 + 4 bytes. Its condition
    // count is then at byte 18 and its action count at byte 19.
    const std::uint32_t recordAt = 8;
    struct SCase {
        const char* name;
        void (*spoil)(std::vector<std::uint8_t>&);
    };
    // The valid block is 8 + 12 + 3 * 32 = 116 bytes. A count of 1000 would need 4004 bytes for
    // the head and offsets alone, an offset four bytes before the end leaves no room for a 12-byte
    // head, and a third action would need 148 bytes.
    const SCase cases[] = {
        {"count past the offsets", [](std::vector<std::uint8_t>& b) { Put32(b, 0, 1000); }},
        {"offset past the block", [](std::vector<std::uint8_t>& b) { Put32(b, 4, 5000); }},
        {"record head past the end",
         [](std::vector<std::uint8_t>& b) { Put32(b, 4, static_cast<std::uint32_t>(b.size() - 4)); }},
        {"actions overrun the block", [](std::vector<std::uint8_t>& b) { b[recordAt + 11] = 3; }},
        {"conditions overrun the block", [](std::vector<std::uint8_t>& b) { b[recordAt + 10] = 200; }},
        {"too short for a count", [](std::vector<std::uint8_t>& b) { b.resize(3); }},
    };
    const std::int32_t before = heap.CountUsedBlocks();
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> block = good;
        c.spoil(block);
        // A fresh group for each case, and no release afterwards: a refused build has to give back
        // what it took by itself, which the block count checks while the group is still alive.
        CMissionEventGroup group;
        EXPECT_EQ(group.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0), 0)
            << c.name;
        EXPECT_EQ(group.eventCount, 0u) << c.name;
        EXPECT_EQ(heap.CountUsedBlocks(), before) << c.name;
    }
    CMissionEventGroup empty;
    // No block at all is not a failure. The group still gets its timers, so only the events are
    // absent.
    EXPECT_EQ(empty.Build(&heap, nullptr, 0, 0, 0, 0, 0), 1) << "an empty block has no events";
    EXPECT_EQ(empty.eventCount, 0u);
    EXPECT_EQ(empty.timerCount, CMissionEventGroup::kTimers);
}

TEST_F(MissionEventGroupTest, AFailedAllocationAnywhereInTheBuildLeavesNothingBehind) {
    const std::vector<std::uint8_t> block = EventBlock(
        {{.conditions = {{kConditionMade}}, .actions = {{kActionInert}}}, {.actions = {{kActionInert}}}});
    const std::int32_t before = heap.CountUsedBlocks();
    heap.FailRequest(0);
    {
        CMissionEventGroup probe;
        ASSERT_EQ(probe.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0), 1);
    }
    EXPECT_EQ(heap.CountUsedBlocks(), before) << "a destroyed group releases what it holds";
    heap.FailRequest(0);
    {
        CMissionEventGroup probe;
        probe.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0);
    }
    // A complete build's number of requests bounds the loop, so that each request gets its turn to
    // fail.
    const std::int32_t requests = heap.Requests();
    for (std::int32_t k = 1; k <= requests; ++k) {
        heap.FailRequest(k);
        CMissionEventGroup group;
        const int built =
            group.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0);
        // A build may still answer 1 although a request failed, and then the group holds memory.
        // It is released here by hand because the count below is taken before the group's
        // destructor runs.
        if (built == 1) {
            group.ReleaseParts(&heap);
            group.FreeArrays();
        }
        EXPECT_EQ(heap.CountUsedBlocks(), before) << "request " << k;
    }
    heap.FailRequest(0);
}

TEST_F(MissionEventGroupTest, ObjectiveActionsRegisterTheirIdsInConsecutiveSlotsUntilAllAreUsed) {
    CBattleMission& mission = Mission();
    // Starts from empty objective slots. Build is not handed the mission and registers with the
    // current one, so the mission has to exist before any group is built.
    mission.ResetHeader();
    std::vector<SEventSpec> events = {{.actions = {{kActionObjective, 40}, {kActionObjective, 41}}},
                                      {.actions = {{kActionObjective, 42}}}};
    const std::vector<std::uint8_t> block = EventBlock(events);
    CMissionEventGroup rebuilt;
    // The last argument marks a rebuild. The same block built with 0 further down fills three
    // slots, so the flag alone makes the difference.
    ASSERT_EQ(rebuilt.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 1), 1);
    EXPECT_EQ(CountObjectiveSlots(mission), 0u) << "a rebuild registers nothing";

    CMissionEventGroup group;
    ASSERT_EQ(group.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0), 1);
    ASSERT_EQ(CountObjectiveSlots(mission), 3u);
    EXPECT_EQ(mission.flaggedIds[0].id, 40);
    EXPECT_EQ(mission.flaggedIds[1].id, 41);
    EXPECT_EQ(mission.flaggedIds[2].id, 42);

    std::vector<SEntry> many;
    // Twenty ids, 100 to 119, for the twelve slots left after the first three. Ids 100 to 111 fit,
    // which puts 111 in slot 14, and the other eight are dropped.
    for (std::uint16_t id = 100; id < 120; ++id) many.push_back({kActionObjective, id});
    const std::vector<std::uint8_t> full = EventBlock({{.actions = many}});
    CMissionEventGroup more;
    ASSERT_EQ(more.Build(&heap, full.data(), static_cast<std::uint32_t>(full.size()), 0, 0, 0, 0), 1);
    EXPECT_EQ(CountObjectiveSlots(mission), CBattleMission::kFlaggedIds);
    EXPECT_EQ(mission.flaggedIds[14].id, 111) << "registrations past the fifteenth are ignored";
}

TEST_F(MissionEventGroupTest, AnObjectiveSlotIsFlaggedWhenItsProgressEntryWasReached) {
    CBattleMission& mission = Mission();
    mission.ResetHeader();
    // The entries' flag bytes live in the progress record.
    const bool ownRecord = GetProgressRecord() == nullptr;
    if (ownRecord) {
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    }
    // A slot is flagged by bit 0x20 of the entry alone: 0xDF has each bit set except that one and
    // gives 0, while 0x25 has it among others and gives 1.
    struct {
        std::uint16_t id;
        std::uint8_t entryFlag;
        std::uint8_t slotFlag;
    } cases[] = {{40, 0x20, 1}, {41, 0xDF, 0}, {42, 0x25, 1}, {43, 0x00, 0}};
    std::vector<SEntry> actions;
    for (const auto& c : cases) {
        // Set before the group is built, because the slot takes its flag from the entry when the
        // action registers.
        ProgressEntryFlag(c.id) = c.entryFlag;
        actions.push_back({kActionObjective, c.id});
    }
    // An id of 190 or more makes no action, and so registers nothing.
    actions.push_back({kActionObjective, 300});
    const std::vector<std::uint8_t> block = EventBlock({{.actions = actions}});
    CMissionEventGroup group;
    ASSERT_EQ(group.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 0, 0, 0, 0), 1);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(mission.flaggedIds[i].id, cases[i].id);
        EXPECT_EQ(mission.flaggedIds[i].flag, cases[i].slotFlag) << cases[i].id;
        EXPECT_EQ(mission.flaggedIds[i].done, 0) << cases[i].id;
        // Put back to 0, as the progress record may have existed before this test and live on
        // after it.
        ProgressEntryFlag(cases[i].id) = 0;
    }
    EXPECT_EQ(CountObjectiveSlots(mission), std::size(cases));
    if (ownRecord) GetProgressRecord()->Destroy();
}

TEST_F(MissionEventGroupTest, AnEventsSavedStateComesBackIntoAnEventBuiltFromTheSameRecord) {
    const std::vector<std::uint8_t> block = EventBlock({{.kind = 5,
                                                         .conditions = {{kConditionMade}, {kConditionMade}},
                                                         .actions = {{kActionInert}, {kActionInert}}}});
    CMissionEventGroup saved;
    // Built from the same block, since the image carries state and not the conditions and actions
    // themselves. The target must already have the same number of each.
    CMissionEventGroup loaded;
    ASSERT_EQ(saved.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 1, 0, 0, 0), 1);
    ASSERT_EQ(loaded.Build(&heap, block.data(), static_cast<std::uint32_t>(block.size()), 1, 0, 0, 1), 1);
    CMissionEvent& event = *saved.GetEvent(0);
    event.taskFlags = 0x40;
    event.onlineGroup = 1;
    event.onlineEvent = 0;
    event.randomState = 1234;
    event.sent = 1;
    event.flags = 0x30;
    event.playerMask = 2;
    // One past the last of the two actions. After loading, the cursor has to be worked out from
    // this index, which here means no current action.
    event.actionIndex = 2;
    event.heldBudget = 4;
    event.GetCondition(1)->result = 3;
    event.GetAction(1)->playerMask = 1;
    event.GetAction(1)->phase = 2;
    event.GetAction(1)->delayLeft = 1.5f;

    alignas(4) std::uint8_t bytes[256] = {};
    std::uint8_t* end = event.SaveState(bytes, bytes + sizeof(bytes));
    ASSERT_NE(end, nullptr);
    // 64 bytes in all for two conditions and two actions: 4 for each condition and 8 for each
    // action on top of the fixed parts.
    EXPECT_EQ(end - bytes, 32 + 4 + 2 * 4 + 4 + 2 * 8);
    // The end pointer is a limit that may be reached but not passed: 64 bytes of room are enough
    // and 63 are refused with null.
    EXPECT_EQ(event.SaveState(bytes, end), end) << "an image that just fits is written";
    EXPECT_EQ(event.SaveState(bytes, end - 1), nullptr) << "an image that does not fit is not written";
    EXPECT_EQ(loaded.GetEvent(0)->LoadState(bytes, end - 1), nullptr) << "a cut image is refused";

    CMissionEvent& back = *loaded.GetEvent(0);
    // Success answers the address just behind the image, so a caller can continue reading from
    // there.
    ASSERT_EQ(back.LoadState(bytes, end), end);
    EXPECT_EQ(back.taskFlags, 0x40);
    EXPECT_EQ(back.randomState, 1234);
    EXPECT_EQ(back.sent, 1);
    EXPECT_EQ(back.flags, 0x30);
    EXPECT_EQ(back.playerMask, 2);
    EXPECT_EQ(back.heldBudget, 4);
    EXPECT_EQ(back.GetCondition(1)->result, 3);
    EXPECT_EQ(back.GetAction(1)->phase, 2);
    EXPECT_EQ(back.GetAction(1)->delayLeft, 1.5f);
    EXPECT_EQ(back.CurrentAction(), nullptr) << "the cursor follows the restored index: all have run";
}

// ---- loading the mission data -----------------------------------------------------------------------------

TEST_F(MissionEventGroupTest, TheMissionAndItsSubMissionsGiveGroupsWithConsecutiveOfficerBases) {
    const std::vector<std::uint8_t> events = EventBlock({{.actions = {{kActionInert}}}});
    files[MissionId(3)] = {FileWithEvents(5, events)};
    files[SubMissionId(20)] = {FileWithEvents(7, events)};
    files[SubMissionId(21)] = {FileWithEvents(2, {})};
    files[SubMissionId(22)] = {FileWithEvents(4, events)};
    Start();
    CBattleMission& mission = Mission();
    // Taken once the mission exists, so the count at the end covers just what loading added.
    const std::int32_t before = heap.CountUsedBlocks();
    const SMissionFileNumbers numbers = {
        .mission = 3, .setup = 0, .subMissions = {20, 21, 22}, .subMissionCount = 3};
    ASSERT_EQ(LoadMissionDataFrom(mission, numbers, 0), 1);

    ASSERT_EQ(mission.eventGroupCount, 3u) << "a section 10 of length 0 builds no group";
    // A group keeps the number of its file: 0 for the mission, then 1 to 3 for the sub-missions.
    // The second sub-mission has no events, so index 2 is absent and group 3 stands at array place
    // 2.
    const std::uint32_t indices[] = {0, 1, 3};
    // The last group starts at 5 + 7 = 12, so the two officers of the file without events do not
    // move the base of the groups after it.
    const std::uint32_t bases[] = {0, 5, 12};
    const std::uint32_t counts[] = {5, 7, 4};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const CMissionEventGroup& group = *mission.eventGroups[k];
        EXPECT_EQ(group.groupIndex, indices[k]) << k;
        EXPECT_EQ(group.officerBase, bases[k]) << k;
        EXPECT_EQ(group.officerCount, counts[k]) << k;
        EXPECT_EQ(group.groupFlags & CMissionEventGroup::kFlagActive, CMissionEventGroup::kFlagActive) << k;
        EXPECT_EQ(group.eventCount, 1u) << k;
    }
    for (std::uint32_t pair = 0; pair < CBattleMission::kExtraSets; ++pair) {
        const SExtraSetPair expected = pair < 3 ? SExtraSetPair{0, 0} : SExtraSetPair{4, 3};
        EXPECT_EQ(mission.extraSetPair[pair].first, expected.first) << pair;
        EXPECT_EQ(mission.extraSetPair[pair].second, expected.second) << pair;
    }
    // Set 2 belongs to the sub-mission without events: its data is copied although it has no
    // group.
    ASSERT_NE(mission.dataSets[2].buffers[0], nullptr) << "each file's message block is copied";
    EXPECT_EQ(mission.dataSets[2].sizes[0], 15u);
    EXPECT_EQ(mission.dataSets[0].buffers[1], nullptr) << "an empty section is not copied";
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        SelectStageSetupSlot(slot);
        EXPECT_EQ(IsStageSetupLoaded(), 1) << slot;
    }

    // A pair that a first load does not produce, so finding it after the rebuild shows that it was
    // left alone.
    mission.extraSetPair[0] = {2, 9};
    ASSERT_EQ(LoadMissionDataFrom(mission, numbers, 1), 1);
    EXPECT_EQ(mission.extraSetPair[0].first, 2u) << "a rebuild leaves the pairs as restored";

    mission.ReleaseContents();
    mission.ReleaseEventGroups();
    EXPECT_EQ(heap.CountUsedBlocks(), before);
}

TEST_F(MissionEventGroupTest, AnEventWorksOnItsOwnGroupWhereverTheGroupStands) {
    // The first sub-mission file has no events: the second one's group, index 2, stands at array place 1.
    constexpr std::uint16_t kSetCounter = 1;
    constexpr std::uint16_t kCounterValue = 15;
    constexpr std::uint16_t kConstant = 44;
    constexpr std::uint16_t kEqual = 2;
    // The third parameter decides a condition of type 44: with 0 it holds, with 1 it fails.
    const content::SEventEntryContent always = {kConstant, {0, 0, 0}};
    const content::SEventEntryContent never = {kConstant, {0, 0, 1}};
    const auto set = [](std::uint16_t counter, std::uint16_t value) {
        return content::SEventEntryContent{kSetCounter, {counter, value, 0}};
    };
    content::SMissionFileContent sub;
    // 0 sets counter 0, which 1's condition reads; 3 is queued under the header 2, which fails; 4 waits
    // for the online peer.
    sub.events = {{.flags = kEventFlagImmediate, .conditions = {always}, .actions = {set(0, 5)}},
                  {.flags = kEventFlagImmediate,
                   .conditions = {{kCounterValue, {0, 5, kEqual, 0}}},
                   .actions = {set(1, 1)}},
                  {.parent = 2, .flags = kEventFlagBranchHeader, .conditions = {never}, .actions = {}},
                  {.parent = 2, .conditions = {always}, .actions = {set(2, 1)}},
                  {.conditions = {never}, .actions = {set(3, 1)}}};
    content::SMissionFileContent empty;
    empty.withEvents = false;
    files[MissionId(3)] = {content::WriteMissionFile({})};
    files[SubMissionId(20)] = {content::WriteMissionFile(empty)};
    files[SubMissionId(21)] = {content::WriteMissionFile(sub)};
    Start();
    CBattleMission& mission = Mission();
    const SMissionFileNumbers numbers = {.mission = 3, .subMissions = {20, 21}, .subMissionCount = 2};
    ASSERT_EQ(LoadMissionDataFrom(mission, numbers, 0), 1);
    ASSERT_EQ(mission.eventGroupCount, 2u);
    // The lookup goes by group index, not by array place. Group 2 stands at place 1, and asking
    // for 1 finds nothing because that file has no events.
    CMissionEventGroup* group = mission.FindEventGroup(2);
    ASSERT_EQ(group, mission.eventGroups[1]);
    EXPECT_EQ(mission.FindEventGroup(1), nullptr);

    mission.state = CBattleMission::kStateRunning;
    // Events 0 and 1 run inside this pass, in that order, so the second can read the counter the
    // first has just set to 5. Event 3 is queued, and event 4 stays idle because its condition
    // fails.
    mission.UpdateEventGroups();
    // Names event 4 of group 2 by group index. Its own condition does not hold, so this call is
    // the only way it can reach the queue.
    ASSERT_EQ(mission.TriggerEventRemote(2, 4, 77), 1);
    ASSERT_EQ(mission.taskCount, 2u) << "the queued event and the peer's";
    // The parent chain is checked when a queued event is run. Event 3 hangs under header 2, whose
    // condition fails, so it leaves the queue without setting its counter.
    mission.RunTaskQueue();
    EXPECT_EQ(group->GetCounter(0)->value, 5) << "the action's own group";
    EXPECT_EQ(group->GetCounter(1)->value, 1) << "the condition read what the action wrote";
    EXPECT_EQ(group->GetCounter(2)->value, 0) << "the parent chain holds the queued event back";
    EXPECT_EQ(group->GetCounter(3)->value, 1) << "the peer's event ran";
    mission.ReleaseContents();
    mission.ReleaseEventGroups();
}

TEST_F(MissionEventGroupTest, AMissingFileOrUnreadableSectionsAnswerAsTheyShould) {
    std::vector<std::vector<std::uint8_t>> sections(SMissionFileLayout::kSectionCount);
    sections[SMissionFileLayout::kSectionEvents] = EventBlock({{}});
    std::vector<std::uint8_t> spoilt = MissionFile(sections);
    // Section 5 said to lie past the file's end; section 10 cut short.
    Put32(spoilt, SMissionFileLayout::kSectionTable + 8 * 5, 1 << 20);
    files[MissionId(4)] = {spoilt};
    std::vector<std::uint8_t> cut = FileWithEvents(1, EventBlock({{.actions = {{kActionInert}}}}));
    // The event section is really 4 + 4 + 12 + 32 = 52 bytes. Declaring 40 cuts it in the middle
    // of its only action entry.
    Put32(cut, SMissionFileLayout::kSectionTable + 8 * 10 + 4, 40);
    files[SubMissionId(30)] = {cut};
    Start();
    CBattleMission& mission = Mission();

    EXPECT_EQ(LoadMissionDataFrom(mission, {.mission = 9}, 0), 0) << "no mission file";
    // The mission file is there, yet one sub-mission file that cannot be found fails the whole
    // load.
    EXPECT_EQ(LoadMissionDataFrom(mission, {.mission = 4, .subMissions = {31}, .subMissionCount = 1}, 0), 0)
        << "a missing sub-mission file";
    // Clears what the failed loads may have left in the mission before it is loaded again.
    mission.ReleaseContents();

    // Damaged sections do not fail the load as a missing file does. Each one costs only its own
    // part, here a data buffer of the mission and the group of the sub-mission.
    ASSERT_EQ(LoadMissionDataFrom(mission, {.mission = 4, .subMissions = {30}, .subMissionCount = 1}, 0), 1);
    EXPECT_EQ(mission.dataSets[0].buffers[0], nullptr) << "a section past the file is absent";
    ASSERT_EQ(mission.eventGroupCount, 1u) << "a group whose records overrun its section is left out";
    EXPECT_EQ(mission.eventGroups[0]->groupIndex, 0);
    EXPECT_EQ(mission.eventGroups[0]->officerCount, 0) << "a file without section 0 places no officers";
}

}  // namespace
