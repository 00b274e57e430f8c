/*
 * Checks how the link records of list 7 join one map object to another. Link writes the records
 * into a byte buffer, builds a fresh table over the objects added so far and runs LinkMapObjects,
 * which looks the objects up by group in table order. The effect is then read from the source's
 * points or from the target's linkedSource, depending on the record type. Objects have to be added
 * before Link, since the table covers just those present at that call.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_links.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/usable_map_object.h"
#include "tests/support/map_object_test_table.h"

namespace {

constexpr std::uint16_t kSourceGroup = 10;
constexpr std::uint16_t kTargetGroup = 20;

struct SLink {
    std::uint8_t type;
    std::uint16_t source;
    std::uint16_t target;
};

// Objects a test adds by type and group, a table over them and link records in list 7.
class LinkResolutionTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 16;

    void SetUp() override { heap.Setup(buffer.get(), kHeap, 16); }
    void TearDown() override { ReleaseTestMapObjectTable(table); }

    // The vector owns the object. The raw pointer survives the vector's growth, because only the
    // unique_ptr moves, but not objects.clear().
    CUsableMapObject* AddUsable(std::int32_t type, std::uint16_t group) {
        auto object = std::make_unique<CUsableMapObject>(CUsableMapObject::kFlags);
        object->type = type;
        object->groupIndex = group;
        object->state = CUsableMapObject::kUsableState;
        CUsableMapObject* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }
    CMapObject* AddPlain(std::int32_t type, std::uint16_t group) {
        auto object = std::make_unique<CMapObject>();
        object->type = type;
        object->groupIndex = group;
        CMapObject* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }
    void Link(const std::vector<SLink>& links) {
        records.assign(links.size() * 32, 0);
        for (std::size_t i = 0; i < links.size(); ++i) {
            // A record is 32 bytes, with the type in byte 0, the source group in bytes 24 and 25
            // and the target group in 26 and 27, low byte first: group 300 (0x012C) is stored as
            // 0x2C, 0x01.
            std::uint8_t* r = records.data() + 32 * i;
            r[0] = links[i].type;
            r[24] = static_cast<std::uint8_t>(links[i].source);
            r[25] = static_cast<std::uint8_t>(links[i].source >> 8);
            r[26] = static_cast<std::uint8_t>(links[i].target);
            r[27] = static_cast<std::uint8_t>(links[i].target >> 8);
        }
        // list7 points into records, so it is set again after assign, which may move the buffer.
        lists.list7 = {static_cast<std::uint32_t>(links.size()), records.data()};
        std::vector<CMapObject*> all;
        for (const auto& object : objects) all.push_back(object.get());
        ReleaseTestMapObjectTable(table);
        table = CreateTestMapObjectTable(&heap, all);
        ASSERT_NE(table, nullptr);
        LinkMapObjects(table, &lists);
    }

    // The heap hands out memory from this buffer, so the buffer is declared first and outlives it;
    // TearDown releases the table before either goes.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    std::vector<std::unique_ptr<CMapObject>> objects;
    std::vector<std::uint8_t> records;
    CStageObjectLists lists;
    CMapObjectTable* table = nullptr;
};

TEST(LinkMotionTest, TheRecordTypeSelectsTheMotion) {
    EXPECT_EQ(GetLinkMotion(nullptr), 36);
    std::uint8_t record[32] = {};
    // Types 0, 7 and 255 share the fallback motion 34, while a null record gives 36.
    const struct {
        std::uint8_t type;
        std::int32_t motion;
    } cases[] = {{4, 35}, {6, 14}, {0, 34}, {7, 34}, {255, 34}};
    for (const auto& c : cases) {
        record[0] = c.type;
        EXPECT_EQ(GetLinkMotion(record), c.motion) << int{c.type};
    }
}

TEST_F(LinkResolutionTest, TheIthSourceOfATypeSixRecordTakesTheIthTargetOrNone) {
    for (std::uint32_t sources = 0; sources <= 3; ++sources) {
        for (std::uint32_t targets = 0; targets <= 3; ++targets) {
            SCOPED_TRACE(testing::Message() << sources << " sources, " << targets << " targets");
            objects.clear();
            std::vector<CUsableMapObject*> from;
            std::vector<CMapObject*> to;
            // Targets first: the table order, not the order of the groups, picks the pairs.
            for (std::uint32_t i = 0; i < targets; ++i) to.push_back(AddUsable(20, kTargetGroup));
            for (std::uint32_t i = 0; i < sources; ++i) from.push_back(AddUsable(20, kSourceGroup));
            Link({{6, kSourceGroup, kTargetGroup}});
            for (std::uint32_t i = 0; i < sources; ++i) {
                // A source without a partner still gets a point, with a null target: of 3 sources
                // and 2 targets, the third source has pointCount 1 and pointTargets[0] null.
                ASSERT_EQ(from[i]->pointCount, 1u);
                EXPECT_EQ(from[i]->pointTargets[0], i < targets ? to[i] : nullptr);
            }
            for (CMapObject* target : to) EXPECT_EQ(static_cast<CUsableMapObject*>(target)->pointCount, 0u);
            // A second start of the objects links nothing twice.
            LinkMapObjects(table, &lists);
            for (CUsableMapObject* source : from) EXPECT_EQ(source->pointCount, 1u);
        }
    }
}

TEST_F(LinkResolutionTest, TypeSevenStoresTheSourceInTheTarget) {
    CMapObject* driver = AddPlain(3, kSourceGroup);
    CUsableMapObject* driven = AddUsable(43, kTargetGroup);
    // Both plain objects are in the source group; the one added first, and so first in the table,
    // is the one stored.
    CMapObject* spare = AddPlain(3, kSourceGroup);
    Link({{7, kSourceGroup, kTargetGroup}});
    EXPECT_EQ(driven->linkedSource, driver);
    EXPECT_NE(driven->linkedSource, spare);
    EXPECT_EQ(driven->pointCount, 0u);
}

TEST_F(LinkResolutionTest, GeneralTypesAttachOnlyToTheirKinds) {
    // The sources are all built as the same class, so the type number alone decides: 21 gets no
    // point although it too is a usable object.
    const struct {
        std::int32_t sourceType;
        std::uint32_t points;
    } cases[] = {{2, 1}, {16, 1}, {20, 1}, {43, 1}, {46, 1}, {21, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceType);
        objects.clear();
        CUsableMapObject* source = AddUsable(c.sourceType, kSourceGroup);
        CMapObject* target = AddPlain(0, kTargetGroup);
        Link({{1, kSourceGroup, kTargetGroup}});
        ASSERT_EQ(source->pointCount, c.points);
        if (c.points != 0) {
            EXPECT_EQ(source->pointTargets[0], target);
            // A target of type 0 is a box the unit stands in.
            EXPECT_EQ(source->pointKinds[0], CUsableMapObject::kPointInBox);
        }
    }
}

TEST_F(LinkResolutionTest, NoneGroupsRecordsPastTheCountAndMissingPartsLinkNothing) {
    CUsableMapObject* source = AddUsable(20, CMapObjectTable::kNoGroup);
    AddUsable(20, kTargetGroup);
    // The first record names the none group as its source, which matches nothing even though an
    // object carries that very group index.
    Link({{6, CMapObjectTable::kNoGroup, kTargetGroup}, {6, kTargetGroup, kSourceGroup}});
    EXPECT_EQ(source->pointCount, 0u);
    // The second record gives its source the empty link; counted out, it is never read.
    CUsableMapObject* second = static_cast<CUsableMapObject*>(objects[1].get());
    EXPECT_EQ(second->pointCount, 1u);
    // Cleared so that reading the second record again would show as 1.
    second->pointCount = 0;
    lists.list7.count = 1;
    LinkMapObjects(table, &lists);
    EXPECT_EQ(second->pointCount, 0u);
    LinkMapObjects(nullptr, &lists);
    LinkMapObjects(table, nullptr);
    lists.list7 = {};
    LinkMapObjects(table, &lists);
    EXPECT_EQ(second->pointCount, 0u);
}

// Indices 0 to 385 are the 386 objects a lookup gives, so object 386 is left out. The target group
// is empty, and the sources found get the empty link, which still counts as a point.
TEST_F(LinkResolutionTest, AGroupLookupGivesAtMost386Objects) {
    for (int i = 0; i < 390; ++i) AddUsable(20, kSourceGroup);
    Link({{6, kSourceGroup, kTargetGroup}});
    EXPECT_EQ(static_cast<CUsableMapObject*>(objects[385].get())->pointCount, 1u);
    EXPECT_EQ(static_cast<CUsableMapObject*>(objects[386].get())->pointCount, 0u);
}

}  // namespace
