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

std::vector<std::uint8_t> MeshModel() {
    return content::WriteModel(content::ModelFileOf(content::SampleModelContent()));
}

std::int32_t ElementCount(const zuno::CDX9VertexDeclaration* declaration) {
    zuno::S_DX9_VERTEX_ELEMENT elements[zuno::CDX9VertexDeclaration::kMaxElements];
    return declaration->GetElements(elements);
}

zuno::CDX9VertexDeclaration* FirstDeclaration(zuno::CModelData* model) {
    zuno::TModelTable<zuno::S_VERTEX_LAYOUT*>* set =
        model->clonedLayouts != nullptr ? model->clonedLayouts : model->vertexLayouts;
    return (*set)[0]->declaration;
}

class StageObjectListsModelTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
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
        std::vector<std::vector<std::uint8_t>> entries(kSlots);
        for (const auto& [slot, model] : slotModels) entries[slot] = model;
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
    EXPECT_EQ(lists->renderSettings, nullptr);
    EXPECT_EQ(lists->loader, nullptr);
    const zuno::CModelData* model = Slot(0)->model;
    EXPECT_EQ(lists->modelBoundsA[0].centre[0], (model->boundsMin.x + model->boundsMax.x) * 0.5f);
    EXPECT_EQ(lists->modelBoundsA[0].centre[3], 1.0f);
}

TEST_F(StageObjectListsModelTest, WithoutCurrentModelLevelTwoIsTheCurrentOne) {
    Build();
    ASSERT_EQ(Load({{2, MeshModel()}}), 1);
    EXPECT_EQ(lists->currentSlot[0], Slot(2));
    EXPECT_EQ(lists->modelBoundsA[0].chain[3], Slot(2));
    EXPECT_EQ(lists->modelBoundsA[0].chain[0], nullptr);
}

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

TEST_F(StageObjectListsModelTest, LastLevelTakesAPrivateCloneWithPositionOnlyDeclarations) {
    Build();
    ASSERT_EQ(Load({{0, MeshModel()}}), 1);
    // Keys stand for what the level it falls back to draws with.
    ModelSlot* first = Slot(0);
    first->keyCount = 1;
    first->keys = static_cast<RenderKey*>(heap.AllocateZeroed(sizeof(RenderKey), nullptr));
    first->keys->techniqueClass = 104;
    lists->FinishModels();

    ModelSlot* last = Slot(3);
    ASSERT_NE(last->model, nullptr);
    EXPECT_NE(last->model, first->model);
    EXPECT_EQ(last->ownsDeclarations, 1);
    ASSERT_EQ(last->keyCount, 1u);
    EXPECT_EQ(last->keys->techniqueClass, 104);
    EXPECT_EQ(lists->modelBoundsA[0].chain[3], last);
    EXPECT_EQ(ElementCount(FirstDeclaration(last->model)), 1);
    EXPECT_EQ(ElementCount(FirstDeclaration(first->model)), 3);
}

TEST_F(StageObjectListsModelTest, LastLevelWithoutKeysToCopyStaysEmpty) {
    Build();
    ASSERT_EQ(Load({{0, MeshModel()}}), 1);
    lists->FinishModels();
    EXPECT_EQ(Slot(3)->model, nullptr);
    EXPECT_EQ(lists->modelBoundsA[0].chain[3], Slot(0));
}

TEST_F(StageObjectListsModelTest, EqualDeclarationsShareOneObject) {
    Build();
    ASSERT_EQ(Load({{0, MeshModel()}, {1, MeshModel()}, {3, MeshModel()}}), 1);
    EXPECT_EQ(FirstDeclaration(Slot(0)->model), FirstDeclaration(Slot(1)->model));
    lists->FinishModels();
    // The simplified last level shares nothing with the full ones, and they keep theirs.
    EXPECT_EQ(ElementCount(FirstDeclaration(Slot(3)->model)), 1);
    EXPECT_EQ(ElementCount(FirstDeclaration(Slot(1)->model)), 3);
}

}  // namespace
