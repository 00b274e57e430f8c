// The object lists' streamed models: level-of-detail fallback, fixture models, the chains' last levels and
// the shared declarations, loaded through a stage file reader on the headless device.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_vertex_declaration.h"
#include "engine/scene/model_data.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_format.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object_lists.h"
#include "tests/game/stage/stage_file_source_double.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/stage_file_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

constexpr std::uint32_t kStreamFile = 77;
constexpr std::uint32_t kSlots = CStageObjectLists::kSlotsPerModel;

// A model with mesh entries, which loading needs; WriteModel without arguments gives one that
// LoadModels refuses.
std::vector<std::uint8_t> MeshModel() {
    return content::WriteModel(content::ModelFileOf(content::SampleModelContent()));
}

std::int32_t ElementCount(const zuno::CDX9VertexDeclaration* declaration) {
    zuno::S_DX9_VERTEX_ELEMENT elements[zuno::CDX9VertexDeclaration::kMaxElements];
    return declaration->GetElements(elements);
}

// Takes the first layout of the cloned table if the model has one, and of the original table
// otherwise, so it works for both a loaded model and a private clone.
zuno::CDX9VertexDeclaration* FirstDeclaration(zuno::CModelData* model) {
    zuno::TModelTable<zuno::S_VERTEX_LAYOUT*>* set =
        model->clonedLayouts != nullptr ? model->clonedLayouts : model->vertexLayouts;
    return (*set)[0]->declaration;
}

// Runs the lists against a real reader whose file comes from memory. A test calls Build, then
// Load, then FinishModels where it checks that step. The section and the buffer are members
// because they must outlive the helpers that hand them over.
class StageObjectListsModelTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // The lists go first, while the reader they were attached to still exists, and both must
        // have given back their memory before the heap is checked. The base fixture's teardown
        // comes last, once the models loaded on its device are released.
        if (lists != nullptr) lists->Release();
        reader.Close();
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    // One model entry with one fixture (zero extents when `fixtureWithoutBounds`), built and attached.
    void Build(bool fixtureWithoutBounds = false) {
        content::SStageObjectListsFile file;
        file.groups = {{0, 1}};
        file.meshShapeIds = {0};
        file.modelEntriesA = {{}};
        content::SStageFixture fixture;
        // The minimum stays at its default of zero, so a maximum of 2 gives a centre and half
        // extent of 1; a zero maximum makes a box without size.
        fixture.max = fixtureWithoutBounds ? std::array<float, 4>{} : std::array<float, 4>{2, 2, 2, 1};
        file.fixtures = {{fixture}};
        section = content::WriteStageObjectLists(file);
        lists = CStageObjectLists::Create(section.data(), static_cast<std::uint32_t>(section.size()), &heap);
        ASSERT_NE(lists, nullptr);
        ASSERT_EQ(lists->Attach(nullptr, &settings, &reader), 1);
    }

    // The streamed file: the models of the given slots, then, when given, the fixture-model block.
    int Load(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& slotModels,
             const std::vector<std::vector<std::uint8_t>>* fixtureModels = nullptr) {
        // Slots that are not given stay empty entries, so a model's place in the file equals its
        // slot number.
        std::vector<std::vector<std::uint8_t>> entries(kSlots);
        for (const auto& [slot, model] : slotModels) entries[slot] = model;
        // The fixture models form a section file of their own, nested as the entry after the last
        // slot.
        if (fixtureModels != nullptr) entries.push_back(content::WriteSectionFile(*fixtureModels));
        source.files[kStreamFile] = content::WriteSectionFile(entries);
        if (!reader.Open(kStreamFile, buffer.data(), kStageBufferBytes, kStageBufferBytes, &heap)) return -1;
        return lists->LoadModels(0, reader.GetSize());
    }

    ModelSlot* Slot(std::uint32_t level) { return &lists->slots[level]; }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CFailingAllocator heap{1 << 22};
    CStageFileSourceDouble source;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kStageBufferBytes);
    CStageFileReader reader;
    CSceneRenderSettings settings{};
    std::vector<std::uint8_t> section;
    CStageObjectLists* lists = nullptr;
};

// Slots 0 to 3 are the levels of the first chain and slot 8 is the current model. No slot of the
// second layer is given, so its chain stays null.
TEST_F(StageObjectListsModelTest, LaterLevelsFallBackToTheLastLoadedOne) {
    Build();
    ASSERT_EQ(Load({{0, MeshModel()}, {1, MeshModel()}, {8, MeshModel()}}), 1);
    ModelSlot** chain = lists->modelBoundsA[0].chain;
    EXPECT_EQ(chain[0], Slot(0));
    // Levels 1 to 3 first fell back to level 0; loading level 1 replaced all three.
    EXPECT_EQ(chain[1], Slot(1));
    EXPECT_EQ(chain[2], Slot(1));
    EXPECT_EQ(chain[3], Slot(1));
    EXPECT_EQ(lists->currentSlot[0], Slot(8));
    EXPECT_EQ(lists->modelBoundsB[0].chain[0], nullptr);

    lists->FinishModels();
    // Finishing drops the attachments, which is what lets Attach succeed again later.
    EXPECT_EQ(lists->renderSettings, nullptr);
    EXPECT_EQ(lists->loader, nullptr);
    const zuno::CModelData* model = Slot(0)->model;
    EXPECT_EQ(lists->modelBoundsA[0].centre[0], (model->boundsMin.x + model->boundsMax.x) * 0.5f);
    EXPECT_EQ(lists->modelBoundsA[0].centre[3], 1.0f);
}

// With slot 8 empty, level 2 stands in as the current model. Level 3 falls back to level 2, but
// level 0 stays null because a level is not filled from a later one.
TEST_F(StageObjectListsModelTest, WithoutCurrentModelLevelTwoIsTheCurrentOne) {
    Build();
    ASSERT_EQ(Load({{2, MeshModel()}}), 1);
    EXPECT_EQ(lists->currentSlot[0], Slot(2));
    EXPECT_EQ(lists->modelBoundsA[0].chain[3], Slot(2));
    EXPECT_EQ(lists->modelBoundsA[0].chain[0], nullptr);
}

// The steps depend on their order. Build has attached the lists, so a second Attach returns 0. A
// model without meshes and 40 bytes that are no model both fail the load. Once FinishModels has
// dropped the attachments, LoadModels has nothing to read with and Attach works again.
TEST_F(StageObjectListsModelTest, LoadNeedsItsAttachmentsAndModelsWithMeshes) {
    Build();
    EXPECT_EQ(lists->Attach(nullptr, &settings, &reader), 0);
    EXPECT_EQ(Load({{0, content::WriteModel()}}), 0);
    EXPECT_EQ(Slot(0)->model, nullptr);
    EXPECT_EQ(Load({{0, std::vector<std::uint8_t>(40, 0xEE)}}), 0);
    lists->FinishModels();
    EXPECT_EQ(lists->LoadModels(0, 4), 0);
    EXPECT_EQ(lists->Attach(nullptr, &settings, &reader), 1);
}

TEST_F(StageObjectListsModelTest, FixtureWithoutBoundsStandsAtItsModelsCentre) {
    Build(true);
    const std::vector<std::vector<std::uint8_t>> fixtures = {MeshModel()};
    ASSERT_EQ(Load({}, &fixtures), 1);
    const Fixture& fixture = lists->fixtureLists[0].fixtures[0];
    ASSERT_NE(fixture.slot.model, nullptr);
    const zuno::CModelData* model = fixture.slot.model;
    EXPECT_EQ(fixture.matrix[0], 1.0f);
    EXPECT_EQ(fixture.matrix[15], 1.0f);
    // The box centre moves into the matrix's translation and the fixture's own centre stays at
    // zero, so the position is not counted twice. A model spanning 2 to 6 in x would give a
    // translation of 4 and a half extent of 6 - 4 = 2.
    EXPECT_EQ(fixture.matrix[12], (model->boundsMin.x + model->boundsMax.x) * 0.5f);
    EXPECT_EQ(fixture.matrix[13], (model->boundsMin.y + model->boundsMax.y) * 0.5f);
    EXPECT_EQ(fixture.centre[0], 0.0f);
    EXPECT_EQ(fixture.centre[3], 1.0f);
    EXPECT_EQ(fixture.halfExtents[0], model->boundsMax.x - fixture.matrix[12]);
}

TEST_F(StageObjectListsModelTest, FixtureWithBoundsKeepsThem) {
    Build();
    const std::vector<std::vector<std::uint8_t>> fixtures = {MeshModel()};
    ASSERT_EQ(Load({}, &fixtures), 1);
    const Fixture& fixture = lists->fixtureLists[0].fixtures[0];
    EXPECT_NE(fixture.slot.model, nullptr);
    EXPECT_EQ(fixture.centre[0], 1.0f);
    EXPECT_EQ(fixture.halfExtents[0], 1.0f);
}

TEST_F(StageObjectListsModelTest, EachMeshGetsTheTechniqueClassOfItsEntrysMaterialType) {
    // Each row gives a material type, its class with the variant flag off, and its class with it
    // on. Only types 105, 106, 0 and 113 change with the flag: type 105, for example, gives class
    // 105 or 107.
    const struct {
        std::uint16_t type;
        std::uint8_t plain;
        std::uint8_t variant;
    } classes[] = {{2, 104, 104},   {120, 104, 104}, {101, 101, 101}, {112, 112, 112}, {105, 105, 107},
                   {106, 106, 108}, {115, 111, 111}, {122, 111, 111}, {117, 105, 105}, {118, 109, 109},
                   {119, 109, 109}, {121, 106, 106}, {0, 101, 102},   {113, 101, 102}};
    // One first-kind entry per material type, each of one mesh; a second-kind entry of two meshes.
    content::SModelContent content = content::SampleModelContent();
    content.geometry.submeshes.push_back(content.geometry.submeshes[0]);
    content::SModelMeshGroup& group = content.geometry.groups[0];
    group.firstKind.clear();
    for (const auto& c : classes) group.firstKind.push_back({"ObjectSTD", c.type, 0, 0, 0, {0}});
    group.secondKind = {{"ObjectSTD", 101, 0, 0, 0, {1, 0}}};
    // Both groups get the same entries, yet 14 + 2 = 16 keys are expected, so the groups' entries
    // are not added together.
    content.geometry.groups[1].firstKind = group.firstKind;
    content.geometry.groups[1].secondKind = group.secondKind;
    const std::vector<std::uint8_t> model = content::WriteModel(content::ModelFileOf(content));

    for (std::uint8_t variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(testing::Message() << "variant " << int{variant});
        Build();
        // The classes are chosen while the model loads and its keys are made, so the flag is set
        // after Build and before Load.
        lists->variantFlag = variant;
        ASSERT_EQ(Load({{0, model}}), 1);
        const ModelSlot* slot = Slot(0);
        const zuno::TModelTable<zuno::S_SUBMESH*>& meshes = *slot->model->submeshes;
        constexpr std::size_t kCount = std::size(classes);
        ASSERT_EQ(slot->keyCount, kCount + 2);
        for (std::size_t i = 0; i < kCount; ++i) {
            const RenderKey& key = slot->keys[i];
            EXPECT_EQ(key.techniqueClass, variant != 0 ? classes[i].variant : classes[i].plain) << classes[i].type;
            EXPECT_EQ(key.pass, 0);
            EXPECT_EQ(key.mesh, meshes[0]);
            // The stage's techniques have no variant tables yet.
            EXPECT_EQ(key.variantA, 255);
            EXPECT_EQ(key.variantB, 255);
        }
        // Second-kind keys come after the first-kind ones, with pass 1 in place of 0, and keep the
        // entry's submesh order {1, 0}.
        EXPECT_EQ(slot->keys[kCount].pass, 1);
        EXPECT_EQ(slot->keys[kCount].mesh, meshes[1]);
        EXPECT_EQ(slot->keys[kCount + 1].mesh, meshes[0]);
        // Both turns build into the same members: Release frees this turn's lists, and the null
        // keeps TearDown from releasing them again.
        lists->Release();
        lists = nullptr;
        reader.Close();
    }
}

// Level 3 has no model of its own, so it first shares level 0's. FinishModels then gives it a
// clone whose declarations hold 1 element in place of 3, without touching level 0. The key array
// is copied, but the copies still name the same mesh object.
TEST_F(StageObjectListsModelTest, LastLevelTakesAPrivateCloneWithPositionOnlyDeclarations) {
    Build();
    ASSERT_EQ(Load({{0, MeshModel()}}), 1);
    ModelSlot* first = Slot(0);
    ASSERT_EQ(first->keyCount, 1u);
    lists->FinishModels();

    // The last level draws with the keys of the level it fell back to.
    ModelSlot* last = Slot(3);
    ASSERT_NE(last->model, nullptr);
    EXPECT_NE(last->model, first->model);
    EXPECT_EQ(last->ownsDeclarations, 1);
    ASSERT_EQ(last->keyCount, 1u);
    EXPECT_NE(last->keys, first->keys);
    EXPECT_EQ(last->keys->techniqueClass, first->keys->techniqueClass);
    EXPECT_EQ(last->keys->mesh, first->keys->mesh);
    EXPECT_EQ(lists->modelBoundsA[0].chain[3], last);
    EXPECT_EQ(ElementCount(FirstDeclaration(last->model)), 1);
    EXPECT_EQ(ElementCount(FirstDeclaration(first->model)), 3);
}

TEST_F(StageObjectListsModelTest, LastLevelWithoutKeysToCopyStaysEmpty) {
    Build();
    // A mesh entry without submeshes: a model with meshes but nothing to draw.
    content::SModelContent content = content::SampleModelContent();
    // The mesh entry stays, so loading accepts the model, but without submeshes it makes no keys.
    for (content::SModelMeshGroup& group : content.geometry.groups) group.firstKind[0].submeshes.clear();
    ASSERT_EQ(Load({{0, content::WriteModel(content::ModelFileOf(content))}}), 1);
    EXPECT_EQ(Slot(0)->keyCount, 0u);
    lists->FinishModels();
    EXPECT_EQ(Slot(3)->model, nullptr);
    EXPECT_EQ(lists->modelBoundsA[0].chain[3], Slot(0));
}

TEST_F(StageObjectListsModelTest, EqualDeclarationsShareOneObject) {
    Build();
    ASSERT_EQ(Load({{0, MeshModel()}, {1, MeshModel()}, {3, MeshModel()}}), 1);
    // The pointers are compared, not the contents: two models loaded separately must end up with
    // one declaration object.
    EXPECT_EQ(FirstDeclaration(Slot(0)->model), FirstDeclaration(Slot(1)->model));
    lists->FinishModels();
    // The simplified last level shares nothing with the full ones, and they keep theirs.
    EXPECT_EQ(ElementCount(FirstDeclaration(Slot(3)->model)), 1);
    EXPECT_EQ(ElementCount(FirstDeclaration(Slot(1)->model)), 3);
}

}  // namespace
