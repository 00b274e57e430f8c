/*
 * Tests the stage's material code: the clock written into the shader draw table, the technique key
 * record, the material set's loading and drawing, and the copy of the object lists' pointers. The
 * material set tests share a fixture that holds sample archives, render settings, a scene and a
 * small queue of render items. A drawing test creates the set, begins a device frame, fills the
 * queue and runs a range or a pass. It then reads the outcome from the device's frame log, from
 * shader state or from the parameter tables, not from pixels. Loading tests compare heap use with
 * a baseline taken before the set exists.
 */
#include "game/stage/stage_materials.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/hash_name.h"
#include "engine/core/input_stream.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/shader.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_shaders.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/stage/stage_file_source_double.h"
#include "tests/game/stage/stage_shader_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_shaders.h"

namespace {

using StageMaterialsTest = zuno_test::GraphicsDeviceTest;

TEST_F(StageMaterialsTest, TheMaterialClockKeepsItsPeriodAndCountsTheTurns) {
    zuno::CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    ASSERT_NE(manager, nullptr);
    const struct {
        float period;
        float t;
        zuno::S_VECTOR4 clock;
    } cases[] = {{10.0f, 25.0f, {5, 2, 10, 0}},
                 {3600.0f, 100.0f, {100, 0, 3600, 0}},
                 {10.0f, 30.0f, {0, 3, 10, 0}},
                 // No period: the clock stands as it was.
                 {0.0f, 25.0f, {7, 1, 0, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        // The period is read from the third component of the table entry itself, so each case
        // writes the whole vector first. The odd values 7, 1 and 4 show whether the other
        // components are overwritten or left alone.
        const zuno::S_VECTOR4 start = {7, 1, c.period, 4};
        zuno::SetShaderParamFloat4(manager->drawTable, zuno::kDrawTimer, &start);
        // With period 10 and time 25 there are two whole turns: the first component becomes 25 - 2
        // * 10 = 5, the second 2, and the fourth is cleared. At time 30, an exact multiple, the
        // first component wraps to 0 and the turns become 3.
        SetMaterialTime(c.t);
        const float* clock = manager->drawTable->Entry(zuno::kDrawTimer).value.floats;
        EXPECT_FLOAT_EQ(clock[0], c.clock.x);
        EXPECT_FLOAT_EQ(clock[1], c.clock.y);
        EXPECT_FLOAT_EQ(clock[2], c.clock.z);
        EXPECT_FLOAT_EQ(clock[3], c.clock.w);
    }
    SetMaterialTime(5.0f);
    manager->Release();
    // No result is checked here: after the test has given up its manager, the call only has to
    // return.
    SetMaterialTime(5.0f);
}

TEST(StageTechniqueKeysTest, TheRecordHoldsTheSeventeenHashesInFieldOrderAndLeavesTheGaps) {
    STechniqueKeyRecord record;
    std::uint32_t* words = reinterpret_cast<std::uint32_t*>(&record);
    constexpr std::size_t kWords = sizeof(record) / sizeof(std::uint32_t);
    // The test walks the record as plain 32-bit words, so a field added or removed must stop the
    // build here rather than shift the comparison. Seventeen hashes and five gaps make the 22.
    static_assert(kWords == 22);
    // The filler marks every word beforehand, so a gap that the writer touched, even with zero, is
    // told apart from one it left alone.
    for (std::size_t i = 0; i < kWords; ++i) words[i] = 0xDEADBEEFu;
    WriteStageTechniqueKeys(&record);
    // Position in this array is the word index in the record, and a null marks a gap: words 2, 6,
    // 7, 12 and 13.
    const char* names[] = {"ObjectSTD", "STD-Lm",  nullptr,     "ObjectSTD-N", "STD-Ef",    "STD-EfN",
                           nullptr,     nullptr,   "STD-T0",    "OBJ-Tc",      "STD-NT0Tn", "STD-C",
                           nullptr,     nullptr,   "STD-NT0",   "STD-NTn",     "STD-EfLm",  "STD-LmT0T1",
                           "STD-LmT0",  "STD-LmN", "STD-EfLmN", "STD-LmNT0Tn"};
    static_assert(std::size(names) == kWords);
    for (std::size_t i = 0; i < kWords; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i], names[i] != nullptr ? zuno::HashName(names[i]) : 0xDEADBEEFu);
    }
}

// The material set over the sample's material archives, with render settings whose scene the passes draw
// through, and a one-mesh model whose sub-mesh the render items draw.
class StageMaterialSetTest : public stage_test::StageShaderTest {
protected:
    void SetUp() override {
        StageShaderTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so the failure has
        // to be checked before its device and heap are used.
        if (HasFatalFailure()) return;
        RegisterStageAccessoryCreators();
        // As the stage set-up makes it before the materials load.
        zuno::CreateDefaultLightMapParameter();
        AddSampleMaterialShaders(&source);
        settings = CreateSceneRenderSettings(&heap, 400, &heap);
        ASSERT_NE(settings, nullptr);
        scene = zuno::CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
        settings->scene = scene;
        // Taken after the settings and the scene are made, so a test that comes back to this
        // figure has accounted for the set's own memory alone.
        baseline = heap.BytesInUse();
    }

    // Set-up may stop partway, hence the null checks. A scene that exists implies that the
    // settings do too, since the settings are asserted first, so the settings can be used inside
    // that branch.
    void TearDown() override {
        if (set != nullptr) set->Release();
        if (queue != nullptr) queue->Release();
        if (model != nullptr) model->Release();
        if (scene != nullptr) {
            // SetUpPass can be called without a draw that would end its shader, so any shader
            // still current is ended before the scene goes.
            scene->EndCurrentShader();
            // The settings hold a plain pointer to the scene and are released after it, so the
            // pointer is cleared first.
            settings->scene = nullptr;
            scene->Release();
        }
        ReleaseSceneRenderSettings();
        zuno::ReleaseLightMapParameters();
        ReleaseStageAccessoryCreators();
        StageShaderTest::TearDown();
    }

    // The caller owns the result. Tests store it in the set member so that TearDown releases it
    // even when an assertion leaves the test early.
    CStageMaterialSet* Create(std::int32_t patterns = 0) {
        return CStageMaterialSet::Create({patterns, settings, nullptr}, &heap);
    }

    // A queue of one layer-k item per case, the layer boundaries around it, drawn through the set.
    struct SItem {
        std::uint8_t kind;
        std::uint8_t key;
        std::uint8_t blocksFocus;
    };
    // Items must come in ascending layer order, because the boundary search below scans forward
    // only. Each call replaces the previous items but keeps the model and the queue. Assertions
    // here return only from this helper, so callers check HasFatalFailure afterwards.
    void Queue(const std::vector<SItem>& items) {
        if (model == nullptr) {
            const std::vector<std::uint8_t> bytes =
                content::WriteModel(content::ModelFileOf(content::SampleModelContent()));
            zuno::CByteArrayInputStream stream;
            stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            model = zuno::CModelData::CreateModelData(&stream, device, &heap, nullptr);
            ASSERT_NE(model, nullptr);
        }
        if (queue == nullptr) queue = CStageMaterialQueue::Create(1, 8, 8, &heap);
        ASSERT_NE(queue, nullptr);
        // This is a fixture member because the render items store its address and are read after
        // this function has returned.
        subMesh = {0, 255, 255, 0, (*model->submeshes)[0], model};
        auto* records = static_cast<StageDrawRecord*>(queue->drawRecords.entries);
        StageRenderItem* out = queue->RenderItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Records are reused between calls, so each is reset before its fields are set;
            // otherwise a focus flag from an earlier case could carry over. The ones on the
            // diagonal give an unrotated, unscaled transform.
            records[i] = {};
            records[i].link = StagePartEntry::kNoLink;
            for (int r = 0; r < 3; ++r) records[i].rows[r][r] = 1.0f;
            records[i].blocksFocus = items[i].blocksFocus;
            out[i] = {&records[i], &subMesh, items[i].kind, 255, 255, items[i].key, 0.0f};
        }
        // The count is set directly because the items were written straight into the queue's
        // storage. With no items it is 0 and every boundary below is 0 too.
        queue->renderItems.count = static_cast<std::int32_t>(items.size());
        // Boundaries: the first item of each layer or the next one.
        for (std::int32_t layer = 0; layer < CStageMaterialQueue::kLayerCount; ++layer) {
            // For one item on layer 0, boundary 0 is 0 and the later ones are 1, so the layers
            // above are empty. Five items on layers 0 to 4 give boundaries 0, 1, 2, 3, 4.
            std::int32_t first = 0;
            while (first < queue->renderItems.count && (out[first].key >> StageRenderItem::kLayerShift) < layer) ++first;
            queue->layerBoundaries[layer] = first;
        }
        context.materialQueue = queue;
        context.viewParams = &params;
    }

    // The log accumulates over the frame, so tests take this count before a call and work with the
    // difference.
    std::size_t Draws() const { return d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(); }

    // The layer sits above the flag bits in one byte. The shift binds tighter than the bitwise or,
    // so the flags are added to the layer that is already shifted.
    static std::uint8_t Key(std::int32_t layer, std::uint8_t bits = 0) {
        return static_cast<std::uint8_t>(layer << StageRenderItem::kLayerShift | bits);
    }

    CStageFileSourceDouble source;
    CSceneRenderSettings* settings = nullptr;
    zuno::CScene* scene = nullptr;
    std::int64_t baseline = 0;
    CStageMaterialSet* set = nullptr;
    CStageMaterialQueue* queue = nullptr;
    zuno::CModelData* model = nullptr;
    RenderKey subMesh{};
    StageViewParams params;
    StageRenderContext context;
};

TEST_F(StageMaterialSetTest, PatternTexturesChooseTheArchivesOfKindsEAndH) {
    const struct {
        std::int32_t patterns;
        std::uint32_t e;
        std::uint32_t h;
        std::uint32_t q;
    } cases[] = {{0, 12917, 12922, 12936}, {1, 12918, 12921, 12937}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns);
        // Cleared for each case so that the indices below count from this creation's first load.
        source.loaded.clear();
        set = Create(c.patterns);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(source.loaded.size(), 15u) << "the shared shader and the fourteen entries";
        EXPECT_EQ(source.loaded[0], 12916u);
        // The shared shader takes place 0, so kind k is found at 1 + k - 'e': 'h' at 4 and 'q' at
        // 13. The pattern setting changes the archive of 'q' as well as those of 'e' and 'h'.
        EXPECT_EQ(source.loaded[1], c.e);
        EXPECT_EQ(source.loaded[4], c.h);
        EXPECT_EQ(source.loaded[13], c.q);
        set->Release();
        set = nullptr;
        EXPECT_EQ(heap.BytesInUse(), baseline);
        EXPECT_EQ(zuno::GetCurrentLightMapParameter(), nullptr) << "released with the set";
        // Releasing the set took the light-map parameter with it, so it is made again for the next
        // case.
        zuno::CreateDefaultLightMapParameter();
    }
}

TEST_F(StageMaterialSetTest, EntriesCarryTheirOptionsLightVariantsAndLightMapAccessories) {
    set = Create();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(settings->techniqueKeys.stdLm, zuno::HashName("STD-Lm"));
    for (std::uint32_t kind = 0; kind < CStageMaterialSet::kEntryCount; ++kind) {
        SCOPED_TRACE(kind);
        const StageMaterialTechnique& entry = *set->GetTechnique(static_cast<std::uint8_t>(kind));
        // The set is indexed directly by the kind character. Only the fourteen kinds from 'e' to
        // 'r' have a shader; the other entries exist but stay empty.
        const bool filled = kind >= 'e' && kind <= 'r';
        ASSERT_EQ(entry.shader != nullptr, filled);
        if (!filled) continue;
        // These three kinds go without light maps: they take no stage options, have accessory
        // index -1 and no strain rate. The other eleven have all three.
        const bool standard = kind == 'n' || kind == 'q' || kind == 'r';
        EXPECT_EQ(entry.options, standard ? 0u : 1u);
        // The sample's second light record has its flag word set: the alternative lighting's.
        EXPECT_EQ(entry.lightVariant, 0);
        EXPECT_EQ(entry.alternativeLightVariant, 1);
        // The accessory array covers only the filled kinds, so it starts at 'e' while the
        // technique table starts at 0.
        EXPECT_EQ(set->lightMapAccessories[kind - 'e'], standard ? -1 : 0);
        EXPECT_EQ(entry.strainRateIndex >= 0, !standard) << "the light-map archives strain their meshes";
    }
}

TEST_F(StageMaterialSetTest, AFailedArchiveOrShaderFailsTheSetAndLeavesNothing) {
    std::vector<std::uint8_t> otherMagic = source.files[12933];
    // Flipping every bit guarantees a first byte that differs from the original, whatever it was.
    otherMagic[0] ^= 0xFF;
    const struct {
        const char* name;
        std::uint32_t file;
        std::vector<std::uint8_t> bytes;
        bool settings;
    } cases[] = {{"no shared shader", 12916, {}, true},
                 {"a missing archive in the chain", 12925, {}, true},
                 {"an archive of another magic", 12933, otherMagic, true},
                 {"no render settings", 0, {}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> kept = source.files[c.file];
        source.files[c.file] = c.bytes;
        // The shared shader loads first, so in the two archive cases there is already something to
        // give back when creation fails. The heap check shows that nothing from the partial load
        // remains.
        EXPECT_EQ(CStageMaterialSet::Create({0, c.settings ? settings : nullptr, nullptr}, &heap), nullptr);
        EXPECT_EQ(heap.BytesInUse(), baseline);
        // The cases share one source, so the file is put back; otherwise the next case could fail
        // for the previous case's reason.
        source.files[c.file] = kept;
    }
}

TEST_F(StageMaterialSetTest, ARangeDrawsItsKindsWithTheirCullingAndSkipsAnEmptyKind) {
    set = Create();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // An empty queue is enough to build the model and fill in the context before the cases run.
    Queue({});
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t passes = static_cast<std::uint32_t>(set->GetTechnique('e')->shader->GetPassCount());
    const struct {
        const char* name;
        SItem item;
        bool drawn;
        // Three separate causes turn culling off: the record's focus flag, the two-sided bit in
        // the key, and the kind 'p' itself, which needs neither of the others.
        std::uint32_t cull;  // Direct3D: 1 none, 2 clockwise
    } cases[] = {{"an empty kind", {'a', Key(0), 0}, false, 0},
                 {"one-sided", {'e', Key(0), 0}, true, 2},
                 {"blocking the focus", {'e', Key(0), 1}, true, 1},
                 {"two-sided", {'e', Key(0, StageRenderItem::kTwoSided), 0}, true, 1},
                 {"the sway kind", {'p', Key(0), 0}, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue({c.item});
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t before = Draws();
        set->DrawRange(&context, 0);
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        const std::size_t drawn = log.Draws().size() - before;
        if (!c.drawn) {
            EXPECT_EQ(drawn, 0u);
            // The empty kind comes first, when the log may hold no draw at all, so the check of
            // the last draw must not be reached.
            continue;
        }
        // Each shader pass issues one draw for each draw range of the sub-mesh.
        EXPECT_EQ(drawn, passes * (*model->submeshes)[0]->drawRangeCount);
        EXPECT_EQ(log.RenderState(log.Draws().back(), d3d9::D3DRS_CULLMODE), c.cull);
        EXPECT_EQ(scene->currentShader, nullptr) << "the range ends its shader";
    }
}

TEST_F(StageMaterialSetTest, TheOpaqueAndDecalPassesResetTheSkinningConstants) {
    set = Create();
    ASSERT_NE(set, nullptr);
    Queue({});
    ASSERT_FALSE(HasFatalFailure());
    zuno::CShaderParameterTable* draw = manager->drawTable;
    // The lambdas look the entries up again at each call, so they give the state after SetUpPass
    // rather than a value captured before it.
    const auto weights = [&] { return draw->Entry(zuno::kDrawBoneLoop).value.ints[0]; };
    const auto bones = [&] { return manager->objectTable->Entry(zuno::kObjectL2W).elementCount; };
    const auto named = [&] { return draw->Entry(zuno::kDrawExplicitMatrices).value.floats[0]; };
    const struct {
        std::int32_t kind;
        bool reset;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A skinned draw before the pass: three weights, five named matrices.
        manager->SetSkinWeightCount(3);
        // The skinned state is set again for each case, because the reset by pass 0 would
        // otherwise let pass 2 succeed without doing anything.
        manager->SetBoneCount(5);
        const float one = 1.0f;
        zuno::SetShaderParamFloats(draw, zuno::kDrawExplicitMatrices, &one, 1);
        ASSERT_EQ(set->SetUpPass(&context, c.kind), 1);
        EXPECT_EQ(weights(), c.reset ? 0 : 3);
        // Five matrices of three rows give 15 elements. A reset leaves one matrix, hence 3, while
        // the weight count and the first explicit matrix value go to 0.
        EXPECT_EQ(bones(), c.reset ? 3u : 15u) << "three rows a matrix";
        EXPECT_EQ(named(), c.reset ? 0.0f : 1.0f);
    }
}

TEST_F(StageMaterialSetTest, TheStageOptionsPickTheParameterBlockOfTwoSidedLightMappedDrawing) {
    set = Create();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // The sample's block k has option 0 in bit 0 and option 1 in bit 1 of k.
    const struct {
        std::uint8_t kind;
        std::uint8_t bits;
        // Block 2 is binary 10: option 1 on, option 0 off. The two-sided bit adds option 0 and
        // gives 3 for 'e', while 'n' takes no stage options and stays on block 0.
        std::int32_t block;
    } cases[] = {{'e', 0, 2}, {'e', StageRenderItem::kTwoSided, 3}, {'n', StageRenderItem::kTwoSided, 0}};
    for (const auto& c : cases) {
        // The kind prints as a letter. The bits are widened to int because a byte would be
        // streamed as a character too.
        SCOPED_TRACE(testing::Message() << c.kind << " " << int{c.bits});
        Queue({{c.kind, Key(0, c.bits), 0}});
        ASSERT_FALSE(HasFatalFailure());
        set->DrawRange(&context, 0);
        // The selections for the shader axes come first in this array; the slot just past them
        // holds the chosen parameter block.
        EXPECT_EQ(set->GetTechnique(c.kind)->shader->selected[zuno::kShaderAxisCount], c.block);
    }
}

TEST_F(StageMaterialSetTest, TheFirstPassMarksTheStencilAndTheSecondBlendsWithoutDepthWritesBehind) {
    set = Create();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // One item for each layer from 0 to 4, so the number of draws tells how many layers a pass
    // covered.
    Queue({{'e', Key(0), 0}, {'e', Key(1), 0}, {'e', Key(2), 0}, {'e', Key(3), 0}, {'e', Key(4), 0}});
    ASSERT_FALSE(HasFatalFailure());
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    const std::size_t perItem = static_cast<std::size_t>(set->GetTechnique('e')->shader->GetPassCount()) *
                                (*model->submeshes)[0]->drawRangeCount;

    std::size_t first = Draws();
    set->DrawFirstPass(&context);
    ASSERT_EQ(Draws() - first, 2 * perItem) << "layers 1 and 0";
    for (std::size_t d = first; d < Draws(); ++d) {
        const d3d9::SDrawRecord& draw = log.Draws()[d];
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_STENCILENABLE), 1u);
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_STENCILPASS), 3u) << "replace";
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE), 0u);
    }
    // The device's current state is read here, not a logged draw: the pass must put the stencil
    // settings back, or later drawing would go on marking the stencil.
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_STENCILPASS), 1u) << "keep";

    first = Draws();
    set->DrawSecondPass(&context);
    ASSERT_EQ(Draws() - first, 3 * perItem) << "layer 4, then 2 and 3";
    for (std::size_t d = first; d < Draws(); ++d) {
        SCOPED_TRACE(d - first);
        const d3d9::SDrawRecord& draw = log.Draws()[d];
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE), 1u);
        // Layer 4 is drawn first and still writes depth; layers 2 and 3 blend with depth writes
        // off. With perItem draws per layer, offsets below perItem belong to layer 4.
        EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ZWRITEENABLE), d - first < perItem ? 1u : 0u);
    }
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_ZWRITEENABLE), 1u);

    // Without the view parameter record nothing is drawn.
    context.viewParams = nullptr;
    first = Draws();
    set->DrawFirstPass(&context);
    set->DrawSecondPass(&context);
    EXPECT_EQ(Draws(), first);
}

TEST_F(StageMaterialSetTest, TheDepthPassFlagIsClearedOnTheShadersThatTakeTheStageOptions) {
    set = Create();
    ASSERT_NE(set, nullptr);
    // The flag is set by hand on one shader of each sort, so the result does not depend on what
    // loading left there. Only 'e', whose entry takes the stage options, may lose it.
    for (const std::uint8_t kind : {'e', 'n'}) set->GetTechnique(kind)->shader->flags |= zuno::CShader::kFlagCoordinates;
    set->ClearDepthPassFlags();
    EXPECT_EQ(set->GetTechnique('e')->shader->flags & zuno::CShader::kFlagCoordinates, 0u);
    EXPECT_NE(set->GetTechnique('n')->shader->flags & zuno::CShader::kFlagCoordinates, 0u);
}

TEST(StageObjectDrawWordsTest, TheJobsCarryFiveWordsOfTheObjectListsInOrder) {
    CStageObjectLists lists;
    // The five ints only supply distinct addresses. The casts let them stand in for the list
    // pointers, and the test compares them without reading through them.
    int anchors[5] = {};
    lists.materials = reinterpret_cast<CStageMaterialSet*>(&anchors[0]);
    lists.slots = reinterpret_cast<ModelSlot*>(&anchors[1]);
    lists.modelBoundsA = reinterpret_cast<ModelBounds*>(&anchors[2]);
    lists.modelBoundsB = reinterpret_cast<ModelBounds*>(&anchors[3]);
    lists.fixtureLists = reinterpret_cast<FixtureList*>(&anchors[4]);
    const void* words[5] = {};
    CopyObjectDrawWords(&lists, words);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(words[i], &anchors[i]) << i;
    // The words still hold the five addresses from the first call, so finding nulls proves that a
    // null list clears them rather than leaving them untouched.
    CopyObjectDrawWords(nullptr, words);
    for (const void* word : words) EXPECT_EQ(word, nullptr);
    // The addresses belong to local ints, not to real objects, so they are taken out before the
    // lists are destroyed.
    lists.materials = nullptr;
    lists.slots = nullptr;
    lists.modelBoundsA = nullptr;
    lists.modelBoundsB = nullptr;
    lists.fixtureLists = nullptr;
}

}  // namespace
