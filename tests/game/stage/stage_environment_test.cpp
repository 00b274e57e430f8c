/*
 * Checks how the stage environment loads, registers, draws and releases its sky and water on a
 * headless graphics device. SetUp puts sample shaders and water files into an in-memory archive
 * description, which a test may edit before OpenFiles writes it out and starts the file reader.
 * Create then makes the environment from its sky and water flags, and Load reads the shaders and
 * builds the sea from a region file or from defaults. Tests that touch no files skip OpenFiles and
 * Load. TearDown releases the environment and the render settings before it checks that the heap
 * is empty.
 */
#include "game/stage/stage_environment.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/stage/ocean_surface.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_shaders.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_stage_water.h"

namespace {

// The lowest finite float, which GetWaterHeightAt gives wherever there is no water.
constexpr float kLowest = -3.4028235e38f;

// The environment over a headless device and an archive of the sample's shaders and water files.
class StageEnvironmentTest : public CArchiveFixture {
protected:
    static constexpr std::int64_t kHeap = 1 << 22;

    StageEnvironmentTest() : CArchiveFixture("stage_environment_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
        // here before going on.
        if (HasFatalFailure()) return;
        heap.Setup(buffer.get(), kHeap, 16);
        d3d9::ResetAdapterForTest();
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        // These only fill the map. Nothing reaches the disk until OpenFiles, which lets a test
        // erase or replace an entry first.
        content::AddSampleShaders(files);
        content::AddSampleStageWater(files);
    }

    void TearDown() override {
        // Both globals allocate from the heap, so they must be gone before its bytes are counted.
        // The device and the archive folder are given up after that.
        ReleaseStageEnvironment();
        ReleaseSceneRenderSettings();
        EXPECT_EQ(heap.BytesInUse(), 0) << "the environment gave back everything it loaded";
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
    }

    // Call this after the last change to the file map. The old reader is released before the
    // archives are rewritten, and the new one is created once they are complete.
    void OpenFiles() {
        ReleaseFileReadManager();
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    // The fixture's heap becomes the environment's allocator, which is what allows TearDown to
    // notice anything left behind.
    CStageEnvironment* Create(std::int32_t sky, std::int32_t water) {
        return CreateStageEnvironment(GetPool(1), &heap, sky, water);
    }

    // Declared ahead of the heap, and so destroyed after it, because the heap manages this memory.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    content::ArchiveContent files;
    zuno::CDX9GraphicsDevice* device = nullptr;
};

TEST_F(StageEnvironmentTest, EachFlagEnablesItsKindAndMakesItDrawable) {
    const struct {
        std::int32_t sky;
        std::int32_t water;
    } cases[] = {{0, 0}, {1, 0}, {0, 7}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sky " << c.sky << " water " << c.water);
        CStageEnvironment* environment = Create(c.sky, c.water);
        ASSERT_NE(environment, nullptr);
        // The enable fields keep the number passed in, while the drawable ones are reduced to 0 or
        // 1: water 7 is stored as 7 but drawable as 1.
        EXPECT_EQ(environment->skyEnabled, c.sky);
        EXPECT_EQ(environment->waterEnabled, c.water);
        EXPECT_EQ(environment->skyDrawable, c.sky != 0 ? 1 : 0);
        EXPECT_EQ(environment->waterDrawable, c.water != 0 ? 1 : 0);
        EXPECT_EQ(environment->allocator, &heap);
        EXPECT_EQ(environment->waterCoordinators[1].viewIndex, 1);
        EXPECT_EQ(environment->skyCoordinators[0].environment, environment);
        ReleaseStageEnvironment();
    }
}

TEST_F(StageEnvironmentTest, WaterAndSkyJoinListAOfEachViewAtTheirPriorities) {
    CSceneRenderSettings* settings = CreateSceneRenderSettings(&heap, 400, &heap);
    ASSERT_NE(settings, nullptr);
    const struct {
        std::int32_t sky;
        std::int32_t water;
    } cases[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sky " << c.sky << " water " << c.water);
        CStageEnvironment* environment = Create(c.sky, c.water);
        ASSERT_NE(environment, nullptr);
        for (std::int32_t view = 0; view < 2; ++view) {
            // The settings outlive each case's environment, so nodes from the case before would
            // still point at coordinators already released.
            settings->ClearPassLists(view);
            environment->RegisterPasses(settings, view);
            std::vector<std::pair<std::int32_t, zuno::ISceneCoordinator*>> entries;
            for (const SRenderPassNode* node = settings->GetViewRecord(view)->scene.head; node != nullptr;
                 node = node->next) {
                entries.emplace_back(node->priority, node->object);
            }
            std::vector<std::pair<std::int32_t, zuno::ISceneCoordinator*>> expected;
            // Expected entries are added in ascending priority, so the comparison also checks that
            // the sky at 3 comes ahead of the water at 47.
            if (c.sky != 0) expected.emplace_back(3, &environment->skyCoordinators[view]);
            if (c.water != 0) expected.emplace_back(47, &environment->waterCoordinators[view]);
            EXPECT_EQ(entries, expected) << "view " << view;
        }
        ReleaseStageEnvironment();
    }
}

TEST_F(StageEnvironmentTest, TheSkyLoadsItsShaderAndDrawsItsQuad) {
    OpenFiles();
    RegisterStageAccessoryCreators();
    CStageEnvironment* environment = Create(1, 0);
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->Load(0), 1);
    EXPECT_NE(environment->skyShader, nullptr);
    EXPECT_EQ(environment->ocean, nullptr) << "no water asked for";
    EXPECT_TRUE(AreStageAccessoryCreatorsRegistered());

    zuno::CScene* scene = zuno::CScene::Create(device, &heap);
    ASSERT_NE(scene, nullptr);
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::CreateInstance(device, &heap);
    ASSERT_NE(manager, nullptr);
    for (const std::int32_t drawable : {1, 0}) {
        SCOPED_TRACE(drawable);
        environment->skyDrawable = drawable;
        // Turned on before each frame, so the 0 read after drawing can only come from the sky's
        // own state setup.
        device->SetDepthWriteEnable(1);
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        // Draws are counted relative to this, so the sky must add exactly one call when drawable
        // and none otherwise.
        const std::size_t before = log.Draws().size();
        environment->skyCoordinators[0].Execute(scene);
        EXPECT_EQ(log.Draws().size(), before + (drawable != 0 ? 1 : 0));
        if (drawable != 0) {
            EXPECT_EQ(log.Draws().back().type, d3d9::D3DPT_TRIANGLESTRIP);
            EXPECT_EQ(device->GetCullMode(), 2u);
            EXPECT_EQ(device->GetAlphaBlendEnable(0), 1);
            EXPECT_EQ(device->GetAlphaTestEnable(), 0);
            EXPECT_EQ(device->GetDepthWriteEnable(), 0);
        }
        device->EndFrame();
    }
    manager->Release();
    scene->Release();
    // Release gives back what was loaded but leaves the object itself readable, as the next check
    // relies on.
    environment->Release();
    EXPECT_EQ(environment->skyShader, nullptr);
}

TEST_F(StageEnvironmentTest, AMissingSkyShaderFailsTheLoad) {
    // Erased before the archives are written, so the reader finds no entry for the shader. Load
    // reports this with 0 and keeps no shader pointer.
    files.erase(content::kSampleSkyShaderId);
    OpenFiles();
    CStageEnvironment* environment = Create(1, 0);
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->Load(0), 0);
    EXPECT_EQ(environment->skyShader, nullptr);
}

TEST_F(StageEnvironmentTest, WithoutASeaThereIsNoWaterAndNoColourFileIsRead) {
    OpenFiles();
    CStageEnvironment* environment = Create(0, 0);
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->Load(0), 1);
    EXPECT_EQ(environment->GetWaterHeightAt({0.0f, 0.0f, 0.0f, 1.0f}), kLowest);
    // The sample archive does hold this file, and another test loads it. The refusal comes from
    // having no sea, and the default colours stay in place.
    EXPECT_EQ(environment->LoadWaterColours(SWaterColourFileLayout::kFirstFile), 0);
    EXPECT_EQ(environment->waterColourA.x, CStageEnvironment::kDefaultColourA.x);
    EXPECT_EQ(environment->waterColourB.z, CStageEnvironment::kDefaultColourB.z);
}

// The sea of a battle without a stage reads the region file 3345 + 32.
constexpr std::uint32_t kStagelessRegionFile =
    SWaterRegionFileLayout::kFirstFile + CStageEnvironment::kNoStage;

TEST(StageEnvironmentFilesTest, Stage9HasANormalMapOfItsOwn) {
    // Stages 8 and 10 are the neighbours that show the exception covers stage 9 alone.
    for (const std::int32_t stage : {0, 8, 9, 10, 31, 32}) {
        EXPECT_EQ(CStageEnvironment::NormalMapFile(stage), stage == 9 ? 3311u : 3310u) << stage;
    }
}

TEST_F(StageEnvironmentTest, WithoutARecordTheSeaIsAFourByFourGridOfDefaultTilesAtTheBaseHeight) {
    OpenFiles();
    CStageEnvironment* environment = Create(0, 1);
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->Load(0), 1);
    COceanSurface* ocean = environment->ocean;
    ASSERT_NE(ocean, nullptr);
    EXPECT_NE(environment->oceanShader, nullptr);
    // No region file exists for a battle without a stage here, so everything checked from this
    // point on is a built-in default.
    EXPECT_EQ(environment->waterQuality, 0);
    EXPECT_EQ(ocean->n, 4);
    EXPECT_EQ(ocean->m, 4);
    EXPECT_EQ(ocean->lx, 10000.0f);
    EXPECT_EQ(ocean->lz, 10000.0f);
    EXPECT_EQ(ocean->lodCount, 1);
    EXPECT_EQ(ocean->fixedHeight, 1);
    EXPECT_EQ(ocean->defaultWater, 1);
    EXPECT_EQ(ocean->gridOffsetX, 0.0f);
    EXPECT_EQ(ocean->waterHeight, 10.0f);
    // The wave parameters in the order the sea is built with; the last cutoff stays with the surface.
    EXPECT_EQ(ocean->wind.x, 200.0f);
    EXPECT_EQ(ocean->wind.z, 200.0f);
    EXPECT_EQ(ocean->gravity, 980.0f);
    EXPECT_EQ(ocean->amplitudeSetting, 2000.0f);
    EXPECT_EQ(ocean->choppiness, 1.0f);
    EXPECT_EQ(ocean->cutoff, 10.0f);
    const zuno::S_VECTOR4 a = ocean->firstWaterColour;
    const zuno::S_VECTOR4 b = ocean->secondWaterColour;
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.z, a.w}), (std::vector<float>{0.4f, 0.5f, 0.8f, 0.5f}));
    EXPECT_EQ((std::vector<float>{b.x, b.y, b.z, b.w}), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(ocean->materialVector.w, 10000.0f);
    EXPECT_EQ(ocean->refractionDistance, 50.0f);
    // The surface plays the environment's normal map as its frame sequence instead of holding a
    // separate one.
    EXPECT_EQ(ocean->frameSequence, environment->normalMap);
    EXPECT_EQ(ocean->frameSequenceRate, 15.0f);
    EXPECT_EQ(ocean->frameSequenceRange, 1000.0f);
    // The point lies far outside four tiles of 10000 and below the surface, yet the height is
    // still 10. Default water is endless, and the y passed in does not matter.
    EXPECT_EQ(environment->GetWaterHeightAt({123456.0f, -4.0f, -98765.0f, 1.0f}), 10.0f);
}

TEST_F(StageEnvironmentTest, AnAddedRegionPutsWaterOnlyWhereItLies) {
    // Written under the number Load(0) reads when there is no stage, 3345 + 32 = 3377. Once a
    // region exists the default water is off, so points outside it have no water.
    files[kStagelessRegionFile] = {content::WriteWaterRegionFile({content::kSampleSea})};
    OpenFiles();
    CStageEnvironment* environment = Create(0, 1);
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->Load(0), 1);
    ASSERT_NE(environment->ocean, nullptr);
    EXPECT_EQ(environment->ocean->defaultWater, 0);
    EXPECT_EQ(environment->GetWaterHeightAt({-5000.0f, 0.0f, 5000.0f, 1.0f}), 10.0f) << "over the sea";
    EXPECT_EQ(environment->GetWaterHeightAt({5000.0f, 0.0f, 5000.0f, 1.0f}), kLowest) << "on the field";
}

TEST_F(StageEnvironmentTest, TilesTooSmallForTheCopyListFailTheLoadCleanly) {
    // Identical to a normal region file except for its tiny extent, so the file itself is readable
    // and the failure comes from building the surface.
    files[kStagelessRegionFile] = {content::WriteWaterRegionFile({{0, 0, 100, 100, 1, 0, 0, 0}})};
    OpenFiles();
    CStageEnvironment* environment = Create(0, 1);
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->Load(0), 0);
    EXPECT_EQ(environment->ocean, nullptr);
    // The shader is cleared as well, so a failed load does not leave the water half built.
    EXPECT_EQ(environment->oceanShader, nullptr);
    // The point (50, 50) is inside the region written above, but without a surface it still has no
    // water.
    EXPECT_EQ(environment->GetWaterHeightAt({50.0f, 0.0f, 50.0f, 1.0f}), kLowest);
}

TEST_F(StageEnvironmentTest, AMissingOceanShaderFailsTheLoad) {
    files.erase(CStageEnvironment::kOceanShaderFile);
    OpenFiles();
    CStageEnvironment* environment = Create(0, 1);
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->Load(0), 0);
    EXPECT_EQ(environment->ocean, nullptr);
}

TEST_F(StageEnvironmentTest, AColourFileReplacesTheColoursAndABadOneChangesNothing) {
    // A well-formed colour file short of its last byte, which must be refused as a whole and not
    // applied in part.
    std::vector<std::uint8_t> bad = content::WriteWaterColourFile({1, 1, 1, 1}, {1, 1, 1, 1});
    bad.pop_back();
    files[SWaterColourFileLayout::kFirstFile + 1] = {bad};
    OpenFiles();
    CStageEnvironment* environment = Create(0, 1);
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->Load(0), 1);
    // The failing loads come first, while the default 0.4 is still there to show that nothing was
    // changed.
    EXPECT_EQ(environment->LoadWaterColours(SWaterColourFileLayout::kFirstFile + 1), 0);
    EXPECT_EQ(environment->ocean->firstWaterColour.x, 0.4f);
    EXPECT_EQ(environment->LoadWaterColours(SWaterColourFileLayout::kFirstFile + 2), 0) << "no such file";
    ASSERT_EQ(environment->LoadWaterColours(SWaterColourFileLayout::kFirstFile), 1);
    EXPECT_EQ(environment->waterColourA.y, content::kSampleWaterColourA[1]);
    // A successful load updates both the environment's own colours and the copy held by the
    // existing surface.
    EXPECT_EQ(environment->ocean->firstWaterColour.y, content::kSampleWaterColourA[1]);
    EXPECT_EQ(environment->ocean->secondWaterColour.z, content::kSampleWaterColourB[2]);
}

TEST_F(StageEnvironmentTest, TwoPlayersNeverReplaceTheRefractionTexture) {
    OpenFiles();
    CSceneRenderSettings* settings = CreateSceneRenderSettings(&heap, 400, &heap);
    ASSERT_NE(settings, nullptr);
    zuno::CDX9Texture* mainColour = device->CreateTexture(64, 64, 0, 1, 0);
    ASSERT_NE(mainColour, nullptr);
    settings->sceneSurfaces[0] = mainColour;
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CStageEnvironment* environment = Create(0, 1);
    ASSERT_NE(environment, nullptr);
    ASSERT_EQ(environment->Load(0), 1);
    zuno::CScene* scene = zuno::CScene::Create(device, &heap);
    ASSERT_NE(scene, nullptr);
    CSceneEnvironmentController view;
    view.viewport = {1280, 720, 0, 0, 0.0f, 1.0f};
    // Two players go first because a replaced texture stays in place: after the one-player pass
    // the slots would no longer be null.
    for (const bool twoPlayers : {true, false}) {
        SCOPED_TRACE(twoPlayers ? "two players" : "one player");
        GetProgressRecord()->battle.progressFlags = twoPlayers ? kProgressFlagTwoViews : 0;
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        environment->DrawWater(scene, &view);
        device->EndFrame();
        EXPECT_EQ(environment->ocean->singleTextures[1], twoPlayers ? nullptr : mainColour);
        EXPECT_EQ(environment->waterTextures[0], twoPlayers ? nullptr : mainColour);
    }
    scene->Release();
    // The environment and the settings both point at the main colour texture, so the one is
    // released and the other cleared before the texture goes. The settings themselves live on
    // until TearDown.
    environment->Release();
    settings->sceneSurfaces[0] = nullptr;
    mainColour->Release();
    GetProgressRecord()->Destroy();
}

}  // namespace
