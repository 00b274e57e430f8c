/*
 * Checks how on and off switches for event condition and action types are read from record files
 * into fixed-size tables. The first tests hand ReadTypeSwitches images built in memory, covering
 * short, oversized and empty files. The later ones write archives to disk, start the file read
 * manager over them, and create the two global tables through it. That order matters, because the
 * create calls read their files through the manager. A table that cannot be loaded must stay
 * absent and leave no memory behind.
 */
#include "game/event/event_type_table.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/type_switch_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TypeSwitchFile, ReadsTheSwitchBytesOfTheWrittenRecords) {
    struct SCase {
        const char* name;
        Bytes image;
        std::uint32_t tableTypes;
        int loaded;
        Bytes switches;  // the table's first bytes; the rest must be 0
    };
    // The count still says four records, but the last one now lacks its final byte.
    Bytes shortImage = content::WriteTypeSwitchFile(Bytes{1, 1, 1, 1});
    shortImage.pop_back();
    Bytes fullCondition(85, 1);
    // A file may hold fewer records than the table has types but not more: 85 fit a table of 85
    // and 86 are refused. A switch byte is copied as it is, so 2 stays 2 and is not turned into 1.
    const SCase cases[] = {
        {"every condition type on", content::WriteAllOnTypeSwitchFile(85), 85, 1, fullCondition},
        {"types past the count stay off",
         content::WriteTypeSwitchFile(Bytes{1, 0, 1, 2}),
         85,
         1,
         {1, 0, 1, 2}},
        {"no records", content::WriteTypeSwitchFile(Bytes{}), 215, 1, {}},
        {"more records than types", content::WriteAllOnTypeSwitchFile(86), 85, 0, {}},
        {"more records than action types", content::WriteAllOnTypeSwitchFile(216), 215, 0, {}},
        {"a record cut short", shortImage, 85, 0, {}},
        {"no count", Bytes{1, 0}, 85, 0, {}},
    };
    for (const SCase& c : cases) {
        // The 0xEE fill shows that every entry gets written. Even a refused file must leave the
        // whole table at 0, not half filled or untouched.
        Bytes table(c.tableTypes, 0xEE);
        EXPECT_EQ(ReadTypeSwitches(c.image.data(), static_cast<std::uint32_t>(c.image.size()), table.data(),
                                   c.tableTypes),
                  c.loaded)
            << c.name;
        Bytes expected = c.switches;
        // For the four-record case this gives 1, 0, 1, 2 followed by 81 zeros.
        expected.resize(c.tableTypes, 0);
        EXPECT_EQ(table, expected) << c.name;
    }
}

TEST(TypeSwitchFile, OnlyTheSwitchByteOfARecordIsRead) {
    Bytes image = content::WriteTypeSwitchFile(Bytes{0, 1});
    // Every other byte of both records set: the switches stay as written.
    for (std::uint32_t i = STypeSwitchFileLayout::kRecords; i < image.size(); ++i) {
        // The remainder is the byte's place within its record. Starting at kRecords leaves the
        // count alone, so the image stays valid and only bytes that should be ignored change.
        if ((i - STypeSwitchFileLayout::kRecords) % STypeSwitchFileLayout::kRecordBytes !=
            STypeSwitchFileLayout::kSwitch)
            image[i] = 1;
    }
    std::uint8_t table[4] = {};
    ASSERT_EQ(ReadTypeSwitches(image.data(), static_cast<std::uint32_t>(image.size()), table, 4), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 1);
}

class EventTypeTableTest : public CArchiveFixture {
protected:
    EventTypeTableTest() : CArchiveFixture("event_type_table_") {}

    // The tables go before the base class clears up what they were created on. Destroying an
    // absent table does nothing, so a test may already have done it.
    void TearDown() override {
        DestroyConditionTypeTable();
        DestroyActionTypeTable();
        CArchiveFixture::TearDown();
    }

    // Must run before a table is created. A failed ASSERT here returns from this helper only, not
    // from the calling test.
    void Start(const content::ArchiveContent& files) {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }
};

TEST_F(EventTypeTableTest, CreatedTablesHoldTheFilesSwitchesUntilDestroyed) {
    Bytes actions(215, 1);
    actions[15] = 0;
    // The last entry gets a value of its own, so a loop that stopped one short, or stored only 0
    // or 1, would show.
    actions[214] = 2;
    content::ArchiveContent files;
    files[STypeSwitchFileLayout::kConditionFileId] = {content::WriteAllOnTypeSwitchFile(85)};
    files[STypeSwitchFileLayout::kActionFileId] = {content::WriteTypeSwitchFile(actions), true};
    Start(files);

    CEventConditionTypeTable* conditions = CreateConditionTypeTable();
    ASSERT_NE(conditions, nullptr);
    EXPECT_EQ(GetConditionTypeTable(), conditions);
    EXPECT_EQ(Bytes(std::begin(conditions->switches), std::end(conditions->switches)), Bytes(85, 1));
    // A second request keeps the table there is.
    EXPECT_EQ(CreateConditionTypeTable(), conditions);

    CEventActionTypeTable* loaded = CreateActionTypeTable();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Bytes(std::begin(loaded->switches), std::end(loaded->switches)), actions);

    DestroyConditionTypeTable();
    DestroyActionTypeTable();
    EXPECT_EQ(GetConditionTypeTable(), nullptr);
    EXPECT_EQ(GetActionTypeTable(), nullptr);
    // A second destroy with no table left must be harmless; TearDown relies on that too.
    DestroyConditionTypeTable();
}

TEST_F(EventTypeTableTest, TheSampleTreeSwitchesEveryTypeOn) {
    content::ArchiveContent files;
    content::AddSampleMission(files);
    Start(files);

    const CEventConditionTypeTable* conditions = CreateConditionTypeTable();
    const CEventActionTypeTable* actions = CreateActionTypeTable();
    ASSERT_NE(conditions, nullptr);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(Bytes(std::begin(conditions->switches), std::end(conditions->switches)), Bytes(85, 1));
    EXPECT_EQ(Bytes(std::begin(actions->switches), std::end(actions->switches)), Bytes(215, 1));
}

TEST_F(EventTypeTableTest, AFileThatIsMissingOrRefusedLeavesTheTableAbsent) {
    content::ArchiveContent files;
    // The action file has one record more than the 215 types, and the condition file is not
    // written at all, so the two creates fail for different reasons.
    files[STypeSwitchFileLayout::kActionFileId] = {content::WriteAllOnTypeSwitchFile(216)};
    Start(files);
    // Counted after Start, so the manager's own blocks are included. An equal count at the end
    // shows that the refused table was released.
    const std::int32_t blocksBefore = GetDefaultGameAllocator()->CountUsedBlocks();

    EXPECT_EQ(CreateConditionTypeTable(), nullptr);
    EXPECT_EQ(GetConditionTypeTable(), nullptr);
    EXPECT_EQ(CreateActionTypeTable(), nullptr);
    EXPECT_EQ(GetActionTypeTable(), nullptr);
    EXPECT_EQ(GetDefaultGameAllocator()->CountUsedBlocks(), blocksBefore);
}

}  // namespace
