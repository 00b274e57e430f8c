/*
 * Builds object lists from a section made by the content writer and checks what Create reads out
 * of it: tables and keyed lists that point into the section, bounds worked out from its records,
 * and a null result when a count or offset does not fit. The section bytes must stay in place
 * until Release, since the lists keep pointing into them. The last tests need no section: they
 * check how a material block is described as streams and where a pool's memory comes from.
 */
#include "game/stage/stage_object_lists.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "engine/scene/model_data.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

// Two model entries (the second in both layers), three groups, four nodes, keyed lists 7..9 and 11.
content::SStageObjectListsFile SampleLists() {
    // The group part counts add up to 1 + 2 + 1 = 4, one mesh shape id for each part. The tests
    // below rely on these values, so a change here also changes the keys, boxes and counts they
    // expect.
    content::SStageObjectListsFile file;
    file.nodes = {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {2, 3, 0}};
    file.groups = {{0, 1}, {1, 2}, {3, 1}};
    file.meshShapeIds = {0, 1, 1, 0};
    file.twoSets = true;
    file.modelEntriesA = {{}, {{0, {-1, 0, -2}, {1, 4, 2}}, {1, {0, -1, 0}, {3, 1, 1}}}};
    file.modelEntriesB = {{}, {{1, {0, 0, 0}, {2, 2, 2}}}};
    content::SStageFixture fixture;
    fixture.matrix[0] = 1.0f;
    fixture.matrix[12] = 7.0f;
    fixture.min = {0, 0, 0, 1};
    fixture.max = {4, 2, 6, 1};
    file.fixtures = {{}, {fixture}};
    file.list7Keys = {4, 9};
    file.list8 = {{{12, 3}}, {{20, 5}}};
    file.list9 = {{{1, 2, 3, 4}}};
    file.list11 = {{{10, 0}}, {{11, 0}}, {{12, 0}}};
    return file;
}

class StageObjectListsTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(heap.BytesInUse(), 0); }

    CStageObjectLists* Build(const content::SStageObjectListsFile& file) {
        bytes = content::WriteStageObjectLists(file);
        return CStageObjectLists::Create(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
    }

    CFailingAllocator heap{1 << 18};
    std::vector<std::uint8_t> bytes;
};

TEST_F(StageObjectListsTest, TheSectionNeedsSevenToTwelveEntriesAndItsModelTables) {
    const struct {
        const char* what;
        std::uint32_t entries;
        bool noMeshTables;
        bool builds;
    } cases[] = {
        {"six entries", 6, false, false},   {"seven entries", 7, false, true},
        {"twelve entries", 12, false, true}, {"thirteen entries", 13, false, false},
        {"no mesh tables", 12, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        content::SStageObjectListsFile file = SampleLists();
        file.entryCount = c.entries;
        bytes = content::WriteStageObjectLists(file);
        if (c.noMeshTables) {
            // Entry 2 runs to entry 3's start: make it empty by moving its offset there.
            std::memcpy(bytes.data() + 4 + 4 * 2, bytes.data() + 4 + 4 * 3, 4);
        }
        CStageObjectLists* lists =
            CStageObjectLists::Create(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        EXPECT_EQ(lists != nullptr, c.builds);
        if (lists != nullptr) lists->Release();
    }
    // A missing section is a failure here, since the model tables are required.
    EXPECT_EQ(CStageObjectLists::Create(nullptr, 0, &heap), nullptr);
}

TEST_F(StageObjectListsTest, TablesAndListsPointIntoTheSection) {
    CStageObjectLists* lists = Build(SampleLists());
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->nodeCount, 4u);
    EXPECT_EQ(lists->groupCount, 3u);
    EXPECT_EQ(zuno::LoadU32(lists->groups + SStageGroupLayout::kBytes + SStageGroupLayout::kPartCount), 2u);
    EXPECT_EQ(lists->meshCount, 4u);
    EXPECT_EQ(lists->modelCount, 2u);
    EXPECT_EQ(lists->list7.count, 2u);
    EXPECT_EQ(lists->list9.count, 1u);
    lists->Release();
}

TEST_F(StageObjectListsTest, KeyLookupsFindTheirEntryAndNeverTheNoKey) {
    content::SStageObjectListsFile file = SampleLists();
    // The list really holds an entry with this key, so the miss below shows that 0xFFFF is not
    // matched, rather than that it is absent.
    file.list8.push_back({{0xFFFF, 8}});
    CStageObjectLists* lists = Build(file);
    ASSERT_NE(lists, nullptr);
    std::uint32_t index = 99;
    const std::uint8_t* entry = lists->FindByKey(20, &index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(zuno::LoadU16(entry + 2), 5u);
    EXPECT_EQ(lists->FindByKey(21, &index), nullptr);
    EXPECT_EQ(index, 3u) << "a miss gives the count";
    EXPECT_EQ(lists->FindByKey(0xFFFF, &index), nullptr);
    EXPECT_EQ(index, 3u);
    const std::uint8_t* seven = lists->FindEntry7(9);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(zuno::LoadU16(seven + SStageKeyedListLayout::kList7Key), 9u);
    EXPECT_EQ(lists->FindEntry7(5), nullptr);
    EXPECT_EQ(lists->FindEntry7(0xFFFF), nullptr);
    lists->Release();
}

TEST_F(StageObjectListsTest, ListElevenPublishesItsLastTwoPairsFromTwoOn) {
    // From two pairs on, the last two leave the list: the first words of the last pair and of the
    // one before it go to the values, in that order, and the count drops by 2. With 7, 8 and 9
    // that keeps 1 pair and gives 9 and 8. A single pair stays in the list and the values stay
    // zero.
    const struct {
        std::vector<std::array<std::uint16_t, 2>> pairs;
        std::uint32_t kept;
        std::uint16_t values[2];
    } cases[] = {
        {{}, 0, {0, 0}},
        {{{{7, 0}}}, 1, {0, 0}},
        {{{{7, 0}}, {{8, 0}}}, 0, {8, 7}},
        {{{{7, 0}}, {{8, 0}}, {{9, 0}}}, 1, {9, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pairs.size());
        content::SStageObjectListsFile file = SampleLists();
        file.list11 = c.pairs;
        CStageObjectLists* lists = Build(file);
        ASSERT_NE(lists, nullptr);
        EXPECT_EQ(lists->list11.count, c.kept);
        EXPECT_EQ(lists->list11Values[0], c.values[0]);
        EXPECT_EQ(lists->list11Values[1], c.values[1]);
        lists->Release();
    }
}

TEST_F(StageObjectListsTest, FindNodeFallsBackToTheLastPlainNodeBeforeTheLastGroup) {
    // Type table: (3, 1), (5, 0), (5, 0x100), (7, 2); parameters compare as a byte.
    std::uint8_t types[4 * 16] = {};
    const std::uint32_t typeWords[4][2] = {{3, 1}, {5, 0}, {5, 0x100}, {7, 2}};
    for (int t = 0; t < 4; ++t) {
        for (int w = 0; w < 2; ++w) {
            // The words are written low byte first, whatever the host's order; 0x100 becomes 0, 1,
            // 0, 0, and its low byte 0 is what the parameter match sees.
            for (int b = 0; b < 4; ++b) types[t * 16 + w * 4 + b] = static_cast<std::uint8_t>(typeWords[t][w] >> (8 * b));
        }
    }
    content::SStageObjectListsFile file = SampleLists();
    // Nodes 0..3 name types 0..3; node 3 opens the last group and ends the walk.
    file.nodes = {{0, 0, 0}, {0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {2, 0, 4}};
    CStageObjectLists* lists = Build(file);
    ASSERT_NE(lists, nullptr);
    // With no match, nodes 1 and 2 both count as type 5 with parameter 0, as 0x100 has a low byte
    // of 0, and the later one wins. With a type count of 1 only type 0 can be looked up, so no
    // type 5 is found and node 0 is the answer.
    const struct {
        const char* what;
        std::uint32_t type;
        std::uint32_t parameter;
        std::uint32_t typeCount;
        std::uint32_t node;
    } cases[] = {
        {"the first match", 3, 1, 4, 0},
        {"a parameter compared as a byte", 3, 0x201, 4, 0},
        {"a match in the last group", 7, 2, 4, 3},
        {"no match: the last type-5 parameter-0 node", 9, 9, 4, 2},
        {"no match and no type 5: node 0", 9, 9, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t node[32] = {};
        EXPECT_EQ(lists->FindNode(node, types, c.typeCount, c.type, c.parameter), c.node);
        // Nodes 0 to 3 each name the type of their own number, so the kind in the copied record
        // must equal the returned index.
        EXPECT_EQ(node[SStageNodeLayout::kKind], c.node);
    }
    lists->Release();
}

TEST_F(StageObjectListsTest, ModelBoundsAndFixturesComeFromTheirRecords) {
    CStageObjectLists* lists = Build(SampleLists());
    ASSERT_NE(lists, nullptr);
    const ModelBounds& empty = lists->modelBoundsA[0];
    EXPECT_EQ(std::vector<float>(empty.centre, empty.centre + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(empty.halfExtents, empty.halfExtents + 4), (std::vector<float>{0, 0, 0, 0}));
    // Layer 0 widens over both elements: (-1, -1, -2) .. (3, 4, 2).
    const ModelBounds& a = lists->modelBoundsA[1];
    // The centre is halfway and the half extents are half the span: in y, (-1 + 4) / 2 = 1.5 and
    // (4 + 1) / 2 = 2.5. The fourth component is 1 for a centre and 0 for an extent.
    EXPECT_EQ(std::vector<float>(a.centre, a.centre + 4), (std::vector<float>{1, 1.5f, 0, 1}));
    EXPECT_EQ(std::vector<float>(a.halfExtents, a.halfExtents + 4), (std::vector<float>{2, 2.5f, 2, 0}));
    const ModelBounds& b = lists->modelBoundsB[1];
    EXPECT_EQ(std::vector<float>(b.centre, b.centre + 4), (std::vector<float>{1, 1, 1, 1}));
    ASSERT_EQ(lists->fixtureLists[0].count, 0u);
    ASSERT_EQ(lists->fixtureLists[1].count, 1u);
    const Fixture& fixture = lists->fixtureLists[1].fixtures[0];
    EXPECT_EQ(fixture.matrix[12], 7.0f);
    // The box (0, 0, 0) .. (4, 2, 6) gives this centre by itself; the matrix's 7 in x is kept
    // apart and not added.
    EXPECT_EQ(std::vector<float>(fixture.centre, fixture.centre + 4), (std::vector<float>{2, 1, 3, 1}));
    EXPECT_EQ(std::vector<float>(fixture.halfExtents, fixture.halfExtents + 4), (std::vector<float>{2, 1, 3, 0}));
    lists->Release();
}

// The byte `at` of the sub-file reached through the entries of `path`, each index into the sub-file before.
std::uint32_t Locate(const std::vector<std::uint8_t>& file, std::initializer_list<std::uint32_t> path,
                     std::uint32_t at) {
    std::uint32_t start = 0;
    // Offsets count from the start of the sub-file that holds them, so they add up. For the path
    // {2, 1}, the word at 4 + 4 * 2 = 12 gives the first start, and the word 8 bytes past that
    // start is added to it.
    for (std::uint32_t index : path) start += zuno::LoadU32(file.data() + start + 4 + 4 * index);
    return start + at;
}

TEST_F(StageObjectListsTest, CountsAndOffsetsPastTheirDataFailTheBuildWhole) {
    using L = SStageObjectListsLayout;
    const std::vector<std::uint8_t> good = content::WriteStageObjectLists(SampleLists());
    // Each case overwrites one word of a good section. Some values miss by little, such as 4
    // groups or 4 pairs where there are 3; others would overflow 32-bit arithmetic, such as the
    // offset 0xFFFFFFF0, to which adding 16 gives 0.
    const struct {
        const char* what;
        std::uint32_t at;
        std::uint32_t value;
    } cases[] = {
        {"list 7 count", Locate(good, {L::kList7Entry}, 0), 1000},
        {"list 8 count", Locate(good, {L::kList8Entry}, 0), 0x40000000},
        {"list 11 count", Locate(good, {L::kList11Entry}, 0), 4},
        {"group count", Locate(good, {L::kMeshTablesEntry, L::kGroupCountTable}, 0), 4},
        {"fixture count", Locate(good, {L::kFixtureEntry, 1}, 0), 0x10000000},
        {"fixture offset", Locate(good, {L::kFixtureEntry, 1}, 4), 0xFFFFFFF0u},
        {"bounds element count", Locate(good, {L::kModelEntriesEntry, 0, 1}, 0), 0x0000C802},
        {"first bounds element", Locate(good, {L::kModelEntriesEntry, 0, 1}, 0), 0x000002F0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes = good;
        for (int b = 0; b < 4; ++b) bytes[c.at + b] = static_cast<std::uint8_t>(c.value >> (8 * b));
        EXPECT_EQ(CStageObjectLists::Create(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap), nullptr);
    }
}

class StagePoolEngineTest : public CEngineFixture {};

TEST(StageStreamDescriptorTest, TheKindFollowsTheDefaultTextureAndThePairsTheStageTextures) {
    struct STexture {
        std::uint16_t coordinateSet;
        std::uint16_t secondaryCode;
        std::uint16_t fifth;
        std::uint16_t sixth;
    };
    // The default entry decides the kind. A negative one gives 0. One that is not the first stage
    // texture gives 0x20, plus 0x80 when its coordinate set is not 0. The first stage texture goes
    // by its secondary code: 2 gives 0x40, 4 gives 0x100, and code 1 keeps the previous mesh's
    // kind. Entry 20 is outside the block's 16, so no coordinate set counts and 0x20 remains.
    const struct {
        const char* name;
        std::uint16_t stageCount;
        std::int16_t defaultEntry;
        std::vector<STexture> textures;
        std::uint32_t previousKind;
        std::uint32_t kind;
    } cases[] = {
        {"no default", 1, -1, {{0, 0, 3, 5}}, 7, 0},
        {"default elsewhere", 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}}, 7, 0x20},
        {"default elsewhere with coordinates", 2, 1, {{0, 0, 0, 0}, {1, 0, 0, 0}}, 7, 0xA0},
        {"first of none", 0, 0, {{1, 0, 0, 0}}, 7, 0xA0},
        {"first, code 2", 1, 0, {{0, 2, 0, 0}}, 7, 0x40},
        {"first, code 4", 1, 0, {{0, 4, 0, 0}}, 7, 0x100},
        {"first, another code: the previous mesh's", 1, 0, {{0, 1, 0, 0}}, 7, 7},
        {"a default past the block", 1, 20, {{1, 0, 0, 0}}, 7, 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zuno::S_MATERIAL_BLOCK material = {};
        material.entryCount = static_cast<std::uint16_t>(c.textures.size());
        material.stageCount = c.stageCount;
        material.defaultEntry = static_cast<std::int16_t>(c.defaultEntry);
        for (std::size_t i = 0; i < c.textures.size(); ++i) {
            const STexture& t = c.textures[i];
            material.entries[i].coordinateSet = t.coordinateSet;
            material.entries[i].secondaryCode = t.secondaryCode;
            material.entries[i].layoutWords[0] = t.fifth;
            material.entries[i].layoutWords[1] = t.sixth;
        }
        const StageStreamDescriptor streams = DescribeStreams(material, c.previousKind);
        EXPECT_EQ(streams.kind, c.kind);
        EXPECT_EQ(streams.count, c.stageCount);
    }

    // A texture's second layout word counts only when a secondary code binds it.
    zuno::S_MATERIAL_BLOCK material = {};
    // Entry 0 has no secondary code, so its second word 5 becomes 0 in the pair; entry 1 has code
    // 1, so its 0xFFFE comes through.
    material.stageCount = 2;
    material.defaultEntry = -1;
    material.entries[0].layoutWords[0] = 3;
    material.entries[0].layoutWords[1] = 5;
    material.entries[1].secondaryCode = 1;
    material.entries[1].layoutWords[0] = 6;
    material.entries[1].layoutWords[1] = 0xFFFE;
    StageStreamDescriptor streams = DescribeStreams(material, 0);
    EXPECT_EQ(streams.pairs[0][0], 3);
    EXPECT_EQ(streams.pairs[0][1], 0);
    EXPECT_EQ(streams.pairs[1][0], 6);
    EXPECT_EQ(streams.pairs[1][1], 0xFFFE);
    // A stage count past the 16 entries the block holds pairs those 16.
    material.stageCount = 40;
    streams = DescribeStreams(material, 0);
    EXPECT_EQ(streams.count, 16u);
}

TEST_F(StagePoolEngineTest, WithoutAnAllocatorThePoolComesFromTheEngine) {
    const std::int32_t inUse = Heap()->BytesInUse();
    CStagePool* pool = CStagePool::Create(nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->allocator, Heap());
    EXPECT_GT(Heap()->BytesInUse(), inUse);
    // The pool was given no allocator, so it keeps the engine's, and Release must return the bytes
    // there.
    pool->Release();
    EXPECT_EQ(Heap()->BytesInUse(), inUse);
}

}  // namespace
