/*
 * Runs the two jobs that turn stage instances into drawable items, and checks their culling,
 * fading, layering and limits. BuildPartList goes from listed instances to visible parts with a
 * level, weight and distance; BuildRenderItems turns those entries into draw records and sorted
 * items and publishes where each layer begins. The fixture owns the arrays that both jobs point
 * into, so parts are added first, then the part list is built, then the items. The last test
 * covers where the focus point used for fading comes from.
 */
#include "game/stage/stage_render_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_table.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/followed_unit_battle.h"
#include "tools/content/stage_param_writer.h"

namespace {

constexpr float kNear = 10.0f;
constexpr float kFar = 100000.0f;

// A camera at the origin looking along +z: clip w is the depth, and the view volume is the 90-degree
// frustum |x|, |y| <= z beyond the near plane.
void LookAlongZ(float vp[4][4], StageCullingVolume* volume) {
    std::memset(vp, 0, sizeof(float) * 16);
    vp[0][0] = 1.0f;
    vp[1][1] = 1.0f;
    vp[2][2] = kFar / (kFar - kNear);
    vp[3][2] = -kNear * kFar / (kFar - kNear);
    vp[2][3] = 1.0f;
    // A point is inside when every plane gives zero or more. For x = 1000, z = 1500 the second
    // plane gives -1000 + 1500 = 500. There is no far plane among the five.
    const float planes[5][4] = {{1, 0, 1, 0}, {-1, 0, 1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 0, 1, -kNear}};
    *volume = {};
    for (int p = 0; p < 5; ++p) {
        std::memcpy(volume->planes[p], planes[p], sizeof(planes[p]));
        volume->planeFlags[p] = 1;
    }
    volume->planeCount = 5;
}

// One map object per part, each part with its own box (box index = part index) whose LOD meshes hold the
// sub-meshes a case asks for; the LOD records come from a parameter table written by the content tool.
class RenderJobsFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t kRoom = 64;

    struct Case {
        float z = 3000.0f;
        float x = 0.0f;
        float weight = 1.0f;
        std::uint8_t lod = 0;
        std::vector<RenderKey> subMeshes = {{1, 0, 0, 0, nullptr, nullptr}};
    };

    void SetUp() override {
        LookAlongZ(partInput.viewProjection, &partInput.volume);
        // The remaining sections stay empty, since the jobs are given only the LOD records from
        // this table.
        std::vector<std::vector<std::uint8_t>> sections(kStageParamSectionCount);
        for (const content::SMapObjectLodRecord& lod : content::kSampleLodRecords) {
            const std::vector<std::uint8_t> record = content::WriteMapObjectLodRecord(lod);
            sections[kStageLodSection].insert(sections[kStageLodSection].end(), record.begin(), record.end());
        }
        image = content::WriteStageParamTable(sections);
        params =
            CStageParamTable::Create(&heap, image.data(), static_cast<std::uint32_t>(image.size()), false);
        ASSERT_NE(params, nullptr);
    }
    void TearDown() override {
        if (params != nullptr) params->Release();
    }

    // Adds a part, its instance and its box under one shared index, which the tests use to find
    // results again. Tests may still edit the new part through parts.back(), as nothing is handed
    // to the jobs until RunPartList.
    void Add(const Case& c) {
        const auto index = static_cast<std::uint32_t>(parts.size());
        MapObjectPart part;
        part.materialByte = c.lod;
        part.shapeId = static_cast<std::uint16_t>(index);
        // The weight is carried as raw float bits in a word field, so it is copied bytewise; a
        // plain assignment would convert the number.
        std::memcpy(&part.partWord, &c.weight, sizeof(float));
        for (int k = 0; k < 4; ++k) part.partWorldMatrix[5 * k] = 1.0f;
        part.partWorldMatrix[12] = c.x;
        part.partWorldMatrix[14] = c.z;
        parts.push_back(part);
        MapObjectInstance instance;
        instance.firstPart = index;
        instance.partCount = 1;
        instances.push_back(instance);
        // The key and slot vectors are held by pointer, so their addresses stay put while the
        // outer vectors grow with each Add.
        keys.push_back(std::make_unique<std::vector<RenderKey>>(c.subMeshes));
        ModelBounds bounds{};
        bounds.centre[3] = 1.0f;
        for (int k = 0; k < 3; ++k) bounds.halfExtents[k] = 50.0f;
        boxes.push_back(bounds);
        slotSets.push_back(std::make_unique<std::vector<ModelSlot>>(3));
    }

    // Fills both inputs over what was added and runs the part list job for the instances listed (all
    // by default) with alpha 1.
    void RunPartList(std::vector<std::uint16_t> listed = {}) {
        // An empty list means all instances, so passing {} cannot be used to run the job over
        // nothing.
        if (listed.empty())
            for (std::size_t i = 0; i < instances.size(); ++i)
                listed.push_back(static_cast<std::uint16_t>(i));
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            for (int level = 0; level < 3; ++level) {
                ModelSlot& slot = (*slotSets[b])[level];
                slot.keys = keys[b]->data();
                slot.keyCount = static_cast<std::uint32_t>(keys[b]->size());
                boxes[b].chain[level] = &slot;
            }
        }
        instanceEntries.assign(listed.size(), StageInstanceEntry{});
        for (std::size_t n = 0; n < listed.size(); ++n) {
            instanceEntries[n] = {{1, 1, 1}, 1.0f, 0.0f, 1.0f, listed[n], 0, {}};
        }
        instanceList = {static_cast<std::int32_t>(listed.size()), static_cast<std::int32_t>(listed.size()),
                        nullptr, instanceEntries.data()};
        // The buffer has kRoom entries whatever partRoom says. The job is told partRoom as its
        // limit, which lets a test lower the limit without shrinking the memory.
        partEntries.assign(kRoom, StagePartEntry{});
        // The list holds the limit, the current count, the place where the final count is
        // published and the entries.
        partList = {partRoom, 0, &publishedParts, partEntries.data()};
        partInput.eye[3] = 1.0f;
        partInput.instanceList = &instanceList;
        partInput.partList = &partList;
        // Clears all the words on each run and sets only the box table again. A test that needs
        // another word during item building has to set it after this call.
        std::fill(std::begin(partInput.objectWords), std::end(partInput.objectWords), nullptr);
        partInput.objectWords[2] = boxes.data();
        partInput.boxCount = static_cast<std::uint32_t>(boxes.size());
        partInput.instances = instances.data();
        partInput.instanceCount = static_cast<std::uint32_t>(instances.size());
        partInput.parts = parts.data();
        partInput.partCount = static_cast<std::uint32_t>(parts.size());
        partInput.lodRecords = params->GetSection(kStageLodSection).records;
        partInput.lodCount = params->GetSection(kStageLodSection).count;
        partInput.distanceScale = 1.0f;
        BuildPartList(&partInput, partWork.get());
    }

    // Needs a part list that RunPartList has already built. The object words are copied at this
    // point, so a test can change them between the two jobs.
    void RunRenderItems() {
        drawRecords.assign(kRoom, StageDrawRecord{});
        items.assign(kRoom * 4, StageRenderItem{});
        recordList = {recordRoom, 0, &publishedRecords, drawRecords.data()};
        itemList = {itemRoom, 0, &publishedItems, items.data()};
        std::copy(std::begin(partInput.objectWords), std::end(partInput.objectWords), itemInput.objectWords);
        itemInput.boxCount = partInput.boxCount;
        itemInput.partList = &partList;
        itemInput.parts = parts.data();
        itemInput.partCount = partInput.partCount;
        itemInput.drawRecords = &recordList;
        itemInput.renderItems = &itemList;
        itemInput.layerBoundaries = boundaries;
        BuildRenderItems(&itemInput, itemWork.get());
    }

    // Gives null for a part that was not listed, for example because it was culled. The pointer is
    // into partEntries, which the next RunPartList refills.
    const StagePartEntry* EntryOf(std::uint16_t part) const {
        for (std::int32_t n = 0; n < partList.count; ++n)
            if (partEntries[n].partIndex == part) return &partEntries[n];
        return nullptr;
    }
    std::vector<const StageRenderItem*> ItemsOf(std::uint16_t part) const {
        std::vector<const StageRenderItem*> found;
        for (std::int32_t n = 0; n < itemList.count; ++n)
            if (items[n].drawRecord->partIndex == part) found.push_back(&items[n]);
        return found;
    }
    static std::int32_t Layer(const StageRenderItem& item) {
        return item.key >> StageRenderItem::kLayerShift;
    }

    CFailingAllocator heap{1 << 16};
    std::vector<std::uint8_t> image;
    CStageParamTable* params = nullptr;
    std::vector<MapObjectPart> parts;
    std::vector<MapObjectInstance> instances;
    std::vector<ModelBounds> boxes;
    std::vector<std::unique_ptr<std::vector<RenderKey>>> keys;
    std::vector<std::unique_ptr<std::vector<ModelSlot>>> slotSets;
    std::vector<StageInstanceEntry> instanceEntries;
    std::vector<StagePartEntry> partEntries;
    std::vector<StageDrawRecord> drawRecords;
    std::vector<StageRenderItem> items;
    StageJobList instanceList = {};
    StageJobList partList = {};
    StageJobList recordList = {};
    StageJobList itemList = {};
    std::int32_t partRoom = kRoom;
    std::int32_t recordRoom = kRoom;
    std::int32_t itemRoom = kRoom * 4;
    // Starts at -1, which is no possible count, so a job that failed to publish would be noticed.
    std::int32_t publishedParts = -1;
    std::int32_t publishedRecords = -1;
    std::int32_t publishedItems = -1;
    std::int32_t boundaries[CStageMaterialQueue::kLayerCount] = {};
    StagePartListJobInput partInput = {};
    StageRenderItemJobInput itemInput = {};
    std::unique_ptr<StagePartListWork> partWork = std::make_unique<StagePartListWork>();
    std::unique_ptr<StageRenderItemWork> itemWork = std::make_unique<StageRenderItemWork>();
};

TEST_F(RenderJobsFixture, APartsLevelOfDetailFollowsItsLodRecord) {
    // Record 0 of the sample: level 1 from 4,000, level 2 from 9,000; record 1 (flagged): 6,000 and 15,000.
    const struct {
        std::uint8_t lod;
        float z;
        std::uint8_t level;
    } cases[] = {{0, 100, 0},   {0, 3999, 0}, {0, 4000, 1}, {0, 8999, 1},  {0, 9000, 2},
                 {0, 20000, 2}, {1, 5000, 0}, {1, 6000, 1}, {1, 12000, 1}, {1, 15000, 2}};
    // The parts stand straight ahead at x = 0, so z is the distance compared with the limits. A
    // limit belongs to the coarser level: 3999 still gives level 0 and 4000 gives level 1.
    for (const auto& c : cases) {
        Case part;
        part.lod = c.lod;
        part.z = c.z;
        Add(part);
    }
    RunPartList();
    RunRenderItems();
    ASSERT_EQ(partList.count, static_cast<std::int32_t>(std::size(cases)));
    EXPECT_EQ(publishedParts, partList.count);
    for (std::uint16_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const StagePartEntry* entry = EntryOf(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->level, cases[i].level);
        // The flag on the entry comes from the LOD record, so it follows the record chosen and not
        // the level reached.
        EXPECT_EQ((entry->flags & StagePartEntry::kLodFlag) != 0, cases[i].lod == 1);
        // The render item draws the mesh of that level.
        const auto found = ItemsOf(i);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->subMesh, boxes[i].chain[cases[i].level]->keys);
        // The draw record stores the matrix in rows with the translation as the fourth column, so
        // element 14 of the part's matrix ends up in [2][3].
        EXPECT_FLOAT_EQ(found[0]->drawRecord->rows[2][3], cases[i].z);
    }
}

TEST_F(RenderJobsFixture, APartBetweenCameraAndFocusFadesOutAndBack) {
    // The focus (a followed unit) stands 3,000 ahead; the wall part halfway between.
    Case wall;
    wall.z = 1500.0f;
    Add(wall);
    Case aside;
    aside.z = 1500.0f;
    // The box reaches only 50 to each side, so at x = 1000 it is well off the line of sight yet
    // still in view at depth 1500.
    aside.x = 1000.0f;
    Add(aside);
    CMapObjectTable table;
    // The table shares the fixture's part array, so a fade stored by the visibility update is what
    // the next BuildPartList starts from.
    table.parts = parts.data();
    table.partCount = static_cast<std::uint32_t>(parts.size());
    CStageMaterialQueue queue;
    StageRenderContext context;
    context.mapObjectTable = &table;
    context.materialQueue = &queue;
    partInput.occlusionFlag = 1;
    partInput.focusFlags = 0x10;

    // One frame: build the list, then let the visibility update work on it through the queue. The
    // queue has its own copy of the list header, so it is filled before the call and read back
    // after it.
    auto pass = [&](float focusZ) {
        partInput.focus[2] = focusZ;
        RunPartList();
        queue.partList = partList;
        UpdateStageViewVisibility(&context, 0);
        partList = queue.partList;
        return std::make_pair(EntryOf(0), EntryOf(1));
    };
    // The first pass lands at 0.62 and later ones take off 0.08 each. From 0.14 the next step
    // would be 0.06, which is held at the lowest weight, 0.125.
    const float fadingOut[] = {0.62f, 0.54f, 0.46f, 0.38f, 0.30f, 0.22f, 0.14f, 0.125f, 0.125f};
    for (const float expected : fadingOut) {
        const auto [blocking, clear] = pass(3000.0f);
        ASSERT_NE(blocking, nullptr);
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(blocking->flags & StagePartEntry::kBlocksFocus, StagePartEntry::kBlocksFocus);
        EXPECT_NEAR(blocking->weight, expected, 1e-5f);
        EXPECT_NEAR(table.parts[0].viewFade[0], expected, 1e-5f);
        EXPECT_EQ(clear->flags & StagePartEntry::kBlocksFocus, 0);
        EXPECT_FLOAT_EQ(clear->weight, 1.0f);
    }
    // The unit steps in front of the wall: the part comes back by 0.22 a pass.
    const float fadingIn[] = {0.345f, 0.565f, 0.785f, 1.0f, 1.0f};
    for (const float expected : fadingIn) {
        const auto [part, unused] = pass(1000.0f);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->flags & StagePartEntry::kBlocksFocus, 0);
        EXPECT_NEAR(part->weight, expected, 1e-5f);
    }
    // Without the occlusion fade (bit 4) and the part's always-fade flag the weight stays whole; bit 3 keeps
    // the weight whatever the fade.
    table.parts[0].viewFade[0] = 0.3f;
    for (const std::uint32_t flags : {0x0u, 0x18u}) {
        partInput.focusFlags = flags;
        RunPartList();
        EXPECT_FLOAT_EQ(EntryOf(0)->weight, 1.0f) << flags;
    }
    table.parts[0].alwaysFade = 1;
    partInput.focusFlags = 0;
    RunPartList();
    // The two runs above left the stored fade at 0.3, as they had no visibility update after them,
    // so one step back gives 0.3 + 0.22 = 0.52.
    EXPECT_NEAR(EntryOf(0)->weight, 0.52f, 1e-5f);
}

TEST_F(RenderJobsFixture, AHighlightedPartIsTinted) {
    // The tint is 1 + 9 * level / 255, so level 51 gives 1 + 9 * 0.2 = 2.8. Without the flag the
    // level has no effect and the colour stays 1.
    const struct {
        std::uint8_t flag;
        std::uint8_t level;
        float colour;
    } cases[] = {{1, 255, 10.0f}, {1, 0, 1.0f}, {1, 51, 2.8f}, {0, 255, 1.0f}};
    for (const auto& c : cases) {
        Add({});
        parts.back().glowFlag = c.flag;
        parts.back().glowLevel = c.level;
    }
    RunPartList();
    RunRenderItems();
    for (std::uint16_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto found = ItemsOf(i);
        ASSERT_EQ(found.size(), 1u);
        for (const float channel : found[0]->drawRecord->colour) EXPECT_NEAR(channel, cases[i].colour, 1e-5f);
    }
}

TEST_F(RenderJobsFixture, SubMeshesLandInTheirLayers) {
    // One part per case: its sub-mesh's code and variant, the part's weight (below 1: translucent), its LOD
    // record (1: the flagged one) and flags.
    const struct {
        // Plain code 1 goes to layer 0, or to 3 when translucent or of variant 1; code 101 goes to
        // layer 1, or to 2 when translucent. The flagged LOD record keeps a variant-1 sub-mesh of
        // full weight in layer 0.
        std::uint8_t code;
        std::uint8_t variant;
        float weight;
        std::uint8_t lod;
        std::uint8_t forced;
        std::int16_t remap;
        std::uint8_t item;
        std::int32_t layer;
        std::uint8_t keyBits;
    } cases[] = {
        {1, 0, 1.0f, 0, 0, 0, 0, 0, 0},    {1, 1, 1.0f, 0, 0, 0, 0, 3, 0},
        {1, 0, 0.5f, 0, 0, 0, 0, 3, 0},    {101, 0, 0.5f, 0, 0, 0, 0, 2, 0},
        {101, 0, 1.0f, 0, 0, 0, 0, 1, 0},  {1, 1, 1.0f, 1, 0, 0, 0, 0, 1},
        {1, 0, 1.0f, 1, 0, 0, 0, 0, 0},    {1, 1, 0.5f, 1, 0, 0, 0, 3, 1},
        {103, 0, 1.0f, 0, 0, -1, 0, 1, 0}, {103, 0, 1.0f, 0, 0, 0, 0, 0, 0},
        {106, 1, 1.0f, 0, 0, -1, 0, 1, 0}, {105, 0, 0.5f, 0, 0, -1, 0, 2, 0},
        {109, 0, 1.0f, 0, 0, 0, 0, 1, 0},  {110, 1, 1.0f, 0, 0, 0, 0, 2, 0},
        {1, 0, 1.0f, 0, 1, 0, 0, 3, 1},    {101, 0, 1.0f, 0, 1, 0, 0, 2, 1},
        {1, 0, 1.0f, 0, 0, 0, 1, 0, 2},
    };
    for (const auto& c : cases) {
        Case part;
        part.weight = c.weight;
        part.lod = c.lod;
        // 7 and 9 differ from each other and from the other values, so material and geometry
        // variants that were swapped or dropped would show up.
        part.subMeshes = {{c.code, 7, 9, c.variant, nullptr, nullptr}};
        Add(part);
        parts.back().forcedTranslucent = c.forced;
        parts.back().meshValue27 = c.remap;
        parts.back().itemFlag = c.item;
    }
    RunPartList();
    RunRenderItems();
    for (std::uint16_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto found = ItemsOf(i);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(Layer(*found[0]), cases[i].layer);
        // Bit 0 is set for a forced part, and for variant 1 under the flagged LOD record. Bit 1 is
        // set by the item flag.
        EXPECT_EQ(found[0]->key & 3, cases[i].keyBits);
        // The remap turns g, j and i into f, l and k.
        const std::uint8_t code = cases[i].remap == -1 ? (cases[i].code == 103   ? 102
                                                          : cases[i].code == 106 ? 108
                                                                                 : 107)
                                                       : cases[i].code;
        // A remap of -1 replaces the code and can change the layer too: 103 stays in layer 0
        // unmapped but becomes 102 in layer 1.
        EXPECT_EQ(found[0]->materialKind, code);
        EXPECT_EQ(found[0]->materialVariant, 7);
        EXPECT_EQ(found[0]->geometryVariant, 9);
    }
}

TEST_F(RenderJobsFixture, ItemsAreSortedByLayerAndDistanceWithBoundariesPublished) {
    // Parts at many depths, each with sub-meshes of several layers: opaque, variant-1 (layer 3), the light
    // codes (layer 1) and translucent (layers 2 and 3).
    std::uint32_t seed = 12345;
    // A fixed seed with unsigned wraparound gives the same parts on each run. The upper bits are
    // used because the low bits of such a generator repeat quickly.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 40; ++i) {
        Case part;
        // Only eight depths are shared by forty parts, so equal distances occur often and the
        // order among ties is tested as well.
        part.z = 500.0f + static_cast<float>(next() % 8) * 1000.0f;
        part.weight = next() % 3 == 0 ? 0.5f : 1.0f;
        part.subMeshes.clear();
        for (int s = 0; s < 3; ++s) {
            const std::uint8_t codes[] = {1, 2, 101, 109};
            part.subMeshes.push_back(
                {codes[next() % 4], 0, 0, static_cast<std::uint8_t>(next() % 2), nullptr, nullptr});
        }
        Add(part);
    }
    RunPartList();
    RunRenderItems();
    // Forty parts with three sub-meshes each; none is culled, since they all stand straight ahead.
    ASSERT_EQ(itemList.count, 120);
    EXPECT_EQ(publishedItems, 120);
    EXPECT_EQ(publishedRecords, 40);
    std::vector<StageRenderItem> expected(items.begin(), items.begin() + itemList.count);
    // A stable sort leaves a list that is already in order untouched, so a difference from this
    // copy means the job's order breaks the comparison.
    std::stable_sort(expected.begin(), expected.end(), StageRenderItemBefore);
    for (std::int32_t n = 0; n < itemList.count; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Layer(items[n]), Layer(expected[n]));
        EXPECT_EQ(items[n].distance, expected[n].distance);
        EXPECT_EQ(items[n].subMesh, expected[n].subMesh);
        EXPECT_EQ(items[n].materialKind, expected[n].materialKind);
    }
    // Opaque layers draw near to far, the translucent layer 3 far to near.
    for (std::int32_t n = 1; n < itemList.count; ++n) {
        // Distances are compared only within a layer, because they start afresh at each layer
        // change.
        if (Layer(items[n]) != Layer(items[n - 1])) continue;
        if (Layer(items[n]) == 0) {
            EXPECT_LE(items[n - 1].distance, items[n].distance);
        } else if (Layer(items[n]) == 3) {
            EXPECT_GE(items[n - 1].distance, items[n].distance);
        }
    }
    // Boundary L: the first item of layer L or higher.
    EXPECT_EQ(boundaries[0], 0);
    for (std::int32_t layer = 1; layer < CStageMaterialQueue::kLayerCount; ++layer) {
        SCOPED_TRACE(layer);
        // When no item has this layer or a higher one, the search ends at the item count, and the
        // boundary must be that count.
        const auto first = std::find_if(items.begin(), items.begin() + itemList.count,
                                        [&](const StageRenderItem& item) { return Layer(item) >= layer; });
        EXPECT_EQ(boundaries[layer], first - items.begin());
    }
    // A strictly smaller boundary means the layer holds at least one item, so the ordering checks
    // for layers 0 and 3 really had items to look at.
    for (std::int32_t layer : {0, 1, 3}) EXPECT_LT(boundaries[layer], boundaries[layer + 1]) << layer;
}

TEST_F(RenderJobsFixture, FullListsStopAddingAndKeepWhatTheyHave) {
    for (int i = 0; i < 50; ++i) {
        Case part;
        // Depth grows with the index, so near-to-far sorting keeps the items in part order, which
        // the last check relies on.
        part.z = 1000.0f + static_cast<float>(i);
        part.subMeshes.assign(2, {1, 0, 0, 0, nullptr, nullptr});
        Add(part);
    }
    // 40 parts cross a 32-entry block; 30 draw records; 45 items end inside the 23rd record.
    partRoom = 40;
    recordRoom = 30;
    itemRoom = 45;
    RunPartList();
    RunRenderItems();
    ASSERT_EQ(partList.count, 40);
    EXPECT_EQ(publishedParts, 40);
    for (std::int32_t n = 0; n < 40; ++n) EXPECT_EQ(partEntries[n].partIndex, n);
    // The records go on to their own limit of 30, although the item list is already full within
    // the 23rd.
    EXPECT_EQ(recordList.count, 30);
    for (std::int32_t n = 0; n < 30; ++n) EXPECT_EQ(drawRecords[n].partIndex, n);
    EXPECT_EQ(itemList.count, 45);
    // Each part gives two items, so item n belongs to part n / 2. Item 44 is the last one and is
    // the first half of part 22.
    for (std::int32_t n = 0; n < 45; ++n) EXPECT_EQ(items[n].drawRecord->partIndex, n / 2);
}

TEST_F(RenderJobsFixture, IndicesBeyondTheirTablesAreSkipped) {
    for (int i = 0; i < 6; ++i) Add({});
    parts[1].shapeId = 400;      // no such box
    parts[2].materialByte = 2;   // no such LOD record
    parts[3].partState = 2;      // no such box table
    // The range starts at part 4, so five parts would reach index 8 in a table of six; it is cut
    // to 4 and 5. Instance 5 is emptied so that part 5 can only come from here.
    instances[4].partCount = 5;  // runs past the part table: parts 4 and 5 only
    instances[5].partCount = 0;
    // Instance 900 does not exist and is skipped like the bad parts, leaving parts 0, 4 and 5.
    RunPartList({0, 1, 2, 3, 4, 900});
    ASSERT_EQ(partList.count, 3);
    EXPECT_EQ(partEntries[0].partIndex, 0);
    EXPECT_EQ(partEntries[1].partIndex, 4);
    EXPECT_EQ(partEntries[2].partIndex, 5);
    // A part entry naming no part, and a box whose table is missing, draw nothing.
    partEntries[1].partIndex = 700;
    // Part 0 now has no box table. The entry for part 5 is moved to state 1 below, whose table was
    // never set, so none of the three entries can be drawn.
    partInput.objectWords[2] = nullptr;
    parts[5].partState = 1;
    boxes[5].chain[0] = nullptr;
    RunRenderItems();
    EXPECT_EQ(recordList.count, 0);
    EXPECT_EQ(itemList.count, 0);
    for (const std::int32_t boundary : boundaries) EXPECT_EQ(boundary, 0);
}

// Fading fragments follow the instances' parts: culled by their clip-space box, dimmed when they block the
// focus, drawn with the fixture their selector picks from their part's box's fixture list.
TEST_F(RenderJobsFixture, FadingFragmentsAreListedAndDrawnWithTheirFixture) {
    Add({});
    CMapObject owner;
    Fragment fragments[3] = {};
    // With the sideways offsets below, the first fragment is in view but off the line of sight,
    // the second is behind the eye, and the third is right between the eye and the focus.
    const float depths[3] = {2000.0f, -500.0f, 1500.0f};
    const float sides[3] = {800.0f, 0.0f, 0.0f};
    for (std::uint32_t f = 0; f < 3; ++f) {
        Fragment& fragment = fragments[f];
        fragment.next = f + 1 < 3 ? &fragments[f + 1] : nullptr;
        fragment.owner = &owner;
        // The pool index is what appears as the entry's link, so the two survivors are recognised
        // as 10 and 12.
        fragment.poolIndex = 10 + f;
        fragment.partIndex = 0;
        // Selects the second fixture of the part's box. The first one is left without keys, so
        // picking it would draw nothing.
        fragment.fragmentIndex = 1;
        fragment.fade = 0.75f;
        fragment.halfSize[0] = fragment.halfSize[1] = 20.0f;
        for (int k = 0; k < 4; ++k) fragment.matrix[5 * k] = 1.0f;
        fragment.matrix[12] = sides[f];
        fragment.matrix[14] = depths[f];
    }
    std::vector<RenderKey> fixtureKeys(2, RenderKey{1, 0, 0, 0, nullptr, nullptr});
    std::vector<Fixture> fixtures(2, Fixture{});
    fixtures[1].slot.keys = fixtureKeys.data();
    fixtures[1].slot.keyCount = 2;
    FixtureList sets[1] = {{2, fixtures.data()}};
    partInput.fadingObjects = fragments;
    partInput.focus[2] = 3000.0f;
    partInput.objectWords[4] = sets;
    RunPartList({});
    // The part stands at 3,000 itself; the fragment behind the eye is culled; the one on the line of sight
    // to the focus is dimmed.
    ASSERT_EQ(partList.count, 3);
    // Entry 0 is the part itself; the fragments follow it in the order of their linked list.
    const StagePartEntry& aside = partEntries[1];
    const StagePartEntry& blocking = partEntries[2];
    EXPECT_EQ(aside.link, 10);
    EXPECT_EQ(aside.meshSelector, 1);
    EXPECT_FLOAT_EQ(aside.weight, 0.75f);
    // The distance is the depth along the view and not the straight line, which would be about
    // 2154 for a fragment 800 to the side.
    EXPECT_FLOAT_EQ(aside.distance, 2000.0f);
    EXPECT_EQ(blocking.link, 12);
    // A blocking fragment drops from 0.75 to the lowest weight within a single pass, unlike a
    // part, which takes several.
    EXPECT_FLOAT_EQ(blocking.weight, 0.125f);

    // Set a second time because RunPartList cleared the object words and restored only the box
    // table.
    partInput.objectWords[4] = sets;
    RunRenderItems();
    ASSERT_EQ(recordList.count, 3);
    for (std::int32_t r = 1; r < 3; ++r) {
        EXPECT_EQ(drawRecords[r].partIndex, StagePartEntry::kNoLink);
        EXPECT_EQ(drawRecords[r].link, partEntries[r].link);
    }
    // Each fragment's two sub-meshes of its fixture, translucent (weight below 1).
    std::int32_t fragmentItems = 0;
    for (std::int32_t n = 0; n < itemList.count; ++n) {
        // Items of the ordinary part carry no link, so only those of the fragments are counted.
        if (items[n].drawRecord->link == StagePartEntry::kNoLink) continue;
        ++fragmentItems;
        EXPECT_TRUE(items[n].subMesh == &fixtureKeys[0] || items[n].subMesh == &fixtureKeys[1]);
        EXPECT_EQ(Layer(items[n]), 3);
    }
    EXPECT_EQ(fragmentItems, 4);
}

// The step-5 focus comes from the view's camera set: the unit it follows, and its pull (a clamped line of
// sight) that turns the occlusion fade on.
TEST(StageFocusSourceTest, TheViewsCameraSetGivesItsModeItsPullAndTheUnitItFollows) {
    CFollowedUnitBattle followed({300.0f, 20.0f, 900.0f, 1.0f}, 0.0f);
    // This is the pull that should come back as pullFlag and, further on, switch the fade on.
    followed.director.sets[0].clampState.clampActive = 1;
    zuno::S_CAMERA camera = {};
    camera.eye = {300.0f, 380.0f, 500.0f, 1.0f};
    camera.target = {300.0f, 100.0f, 800.0f, 1.0f};

    const SStageFocusSource source = GetStageFocusSource(nullptr, 0, camera);
    EXPECT_EQ(source.hasCameraSet, 1);
    EXPECT_EQ(source.cameraMode, kCameraModeFollow);
    EXPECT_EQ(source.pullFlag, 1);
    EXPECT_EQ(source.followsUnit, 1);
    EXPECT_EQ(source.unitPosition[2], 900.0f);
    // The focus is the unit, raised to 80 above its ground, pulled 200 toward the eye, and fades are on.
    const SStageFocus focus = PrepareStageFocus(camera, source, 0);
    // 16 is bit 4, the same bit the part list job looks for in its focus flags before fading parts
    // that block the view.
    EXPECT_EQ(focus.flags, 16u);
    // From the raised unit at (300, 80, 900) to the eye at (300, 380, 500) is 300 up and 400 back,
    // a length of 500. Moving 200 along it gives z = 900 - 160 = 740 and y = 80 + 120 = 200.
    EXPECT_NEAR(focus.point[2], 900.0f - 200.0f * 400.0f / 500.0f, 1e-2f);
    EXPECT_NEAR(focus.point[1], 80.0f + 200.0f * 300.0f / 500.0f, 1e-2f);

    // A view without a camera set keeps the camera's target and no flags.
    const SStageFocusSource none = GetStageFocusSource(nullptr, 1, camera);
    EXPECT_EQ(none.hasCameraSet, 0);
    EXPECT_EQ(none.followsUnit, 0);
    EXPECT_EQ(PrepareStageFocus(camera, none, 0).flags, 0u);
}

}  // namespace
