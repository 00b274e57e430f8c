/*
 * Runs the stage's scene render settings, its render and view passes and its shadow set-up against
 * a headless Direct3D 9 device and small archives written to disk for the test. The fixture
 * creates a private heap, the device, the render-target registry and the settings; a helper then
 * opens the archives, runs Setup and gives view 0 a light set, which a view needs before it can
 * begin. Tests queue logging objects in the settings' lists, execute a pass, and compare the
 * shared log, the recorded device calls or the counters left behind. The pass and the logging
 * objects reach the settings through a global accessor, so one instance has to be alive while
 * anything executes. Tear-down releases what came from the heap and then expects it to be empty,
 * so a reference kept too long fails the test that kept it.
 */
#include "game/stage/scene_render_settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_map_shader.h"
#include "engine/scene/scene.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene_context.h"
#include "engine/scene/shader_name_registry.h"
#include "game/stage/scene_view_pass.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"
#include "draw2d/tagged_pool.h"

namespace {

// A drawing object that writes its name and the target mode it ran in into a shared log.
class CLoggingCoordinator final : public zuno::ISceneCoordinator {
public:
    // The log is borrowed and has to outlive the object. Inside the initialisers, name and log
    // mean the parameters, not the members of the same names.
    CLoggingCoordinator(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    void Execute(zuno::CScene* /*scene*/) override {
        // The mode is read from the live settings at the moment of the call, so an entry such as
        // 5a/1 proves that mode 1 was already set when the object ran.
        log->push_back(name + "/" + std::to_string(GetSceneRenderSettings()->targetMode));
    }

private:
    std::string name;
    std::vector<std::string>* log;
};

// The hook takes no arguments and so has nowhere to carry a counter; the count lives here and is
// zeroed in TearDown and before each clear case.
int g_hookCalls = 0;
void CountHook() {
    ++g_hookCalls;
}

// The settings over a headless device, the render-target registry and an archive holding the sample's
// shadow-map shader.
class SceneRenderSettingsTest : public CArchiveFixture {
protected:
    static constexpr std::int64_t kHeap = 1 << 21;

    SceneRenderSettingsTest() : CArchiveFixture("render_settings_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked up here before going on.
        if (HasFatalFailure()) return;
        heap.Setup(buffer.get(), kHeap, 16);
        d3d9::ResetAdapterForTest();
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        // The registry comes from pool 1 and not from the test's heap, so it does not count in the
        // heap check of TearDown. Setup takes its scene surfaces from this global and fails when
        // it is null.
        TagTargetPool = NewGameObject<CTaggedPool>(GetPool(1), kTagTargetFill, GetPool(1));
        ASSERT_NE(TagTargetPool, nullptr);
        ASSERT_TRUE(TagTargetPool->Create(GetPool(1)));
        // This only fills the in-memory content; nothing reaches the disk until OpenFiles, which
        // lets a test damage or remove a shader first.
        content::AddSampleShaders(files);
        // Creation alone already takes the list nodes from the heap, so entries can be added
        // before Setup has run.
        settings = CreateSceneRenderSettings(&heap, 400, &heap);
        ASSERT_NE(settings, nullptr);
    }

    void TearDown() override {
        // TearDown also runs after a SetUp that stopped at a failed ASSERT, so these pointers can
        // still be null. The light set, the state manager and the settings all hold heap blocks
        // and must go before the byte count is checked.
        if (lights != nullptr) lights->Release();
        if (manager != nullptr) manager->Release();
        ReleaseSceneRenderSettings();
        EXPECT_EQ(heap.BytesInUse(), 0);
        ReleaseTaggedPools();
        if (device != nullptr) device->Release();
        g_hookCalls = 0;
        CArchiveFixture::TearDown();
    }

    void OpenFiles() {
        // The old manager goes before the archives are rewritten, so a test that opens files
        // several times reads the new content through a new manager.
        ReleaseFileReadManager();
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    // The settings set up, with a state manager and view 0's light set so that views can begin.
    void SetUpSettings() {
        // An ASSERT in this helper leaves only the helper, which is why each caller tests
        // HasFatalFailure straight afterwards.
        OpenFiles();
        ASSERT_EQ(settings->Setup({400, &heap}), 1);
        manager = zuno::CShaderStateManager::CreateInstance(device, &heap);
        ASSERT_NE(manager, nullptr);
        lights = zuno::CSceneContext::CreateSceneContext(0x1, &heap);
        ASSERT_NE(lights, nullptr);
        // Only view 0 gets a light set. View 1 stays without one, and the test of a view that
        // cannot begin depends on that.
        settings->GetViewRecord(0)->lightSet = lights;
        camera = manager->defaultCamera;
    }

    CLoggingCoordinator* Coordinator(const std::string& name) {
        // The settings' lists are handed raw pointers, so each object has its own allocation: its
        // address stays the same when the vector grows, and it lives as long as the fixture.
        coordinators.push_back(std::make_unique<CLoggingCoordinator>(name, &log));
        return coordinators.back().get();
    }

    // The device calls of one Execute of view 0 inside a frame.
    std::vector<std::string> ExecuteLogged(zuno::CShadowMapper* mapper = nullptr) {
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        // Logging is on only around Execute, so calls made by BeginFrame or by the test itself do
        // not mix with those of the pass.
        d3d9::EnableCallLog(d3d, true);
        CRenderPass::Execute(&camera, settings->GetViewRecord(0), mapper, nullptr);
        d3d9::EnableCallLog(d3d, false);
        return d3d9::TakeCallLog(d3d);
    }

    static std::vector<std::string> Clears(const std::vector<std::string>& calls) {
        std::vector<std::string> clears;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test: a call that merely contains the text further on is not taken for a clear.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(clears),
                     [](const std::string& c) { return c.rfind("Clear(", 0) == 0; });
        return clears;
    }

    // Members are destroyed in reverse order, so the buffer has to stand before the allocator that
    // works inside it, just as the log stands before the objects that write to it.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    content::ArchiveContent files;
    CSceneRenderSettings* settings = nullptr;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CSceneContext* lights = nullptr;
    zuno::S_CAMERA camera{};
    std::vector<std::string> log;
    std::vector<std::unique_ptr<CLoggingCoordinator>> coordinators;
};

TEST_F(SceneRenderSettingsTest, SetupBuildsTheShadowSetTheWordPoolAndTakesTheSceneSurfaces) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(settings->scene, nullptr);
    ASSERT_NE(settings->shadowTexture, nullptr);
    ASSERT_NE(settings->shadowDepth, nullptr);
    // The mappers share the one texture owned by the settings, so what one draws replaces the map
    // of another.
    for (zuno::CLSPShadowMapper* mapper : settings->shadowMappers) {
        ASSERT_NE(mapper, nullptr);
        EXPECT_EQ(mapper->shadowTextures[0], settings->shadowTexture);
        EXPECT_EQ(mapper->depthSurfaces[0], nullptr) << "a depth-format map is its own depth target";
        EXPECT_FLOAT_EQ(mapper->settings.warpThreshold, 0.99f);
        EXPECT_FLOAT_EQ(mapper->settings.nearThreshold, 0.99f);
        EXPECT_EQ(mapper->settings.mode, 0);
        EXPECT_EQ(mapper->settings.automaticNear, 0);
        EXPECT_EQ(mapper->settings.resolution, 256u);
        EXPECT_EQ(mapper->depthBiasScale, 1.0f);
        EXPECT_EQ(mapper->minimumDepthBias, 0.0f) << "the first value of the view's shadow record";
        EXPECT_EQ(mapper->worldDepthBias, -1.0f);
        const float* bias = mapper->parameterBlock->Entry(0).value.floats;
        EXPECT_EQ(bias[0], 0.5f);
        EXPECT_EQ(bias[1], 0.0f);
    }
    EXPECT_NE(settings->scene->shaderResolver, nullptr) << "the scene's name callback";
    ASSERT_NE(settings->shadowShader, nullptr);
    EXPECT_EQ(settings->shadowShader->GetOwnerMapper(), settings->shadowMappers[0]);
    // The surfaces are taken by key: registry node 0 supplies surface 0, and so on up to 2.
    const STaggedNode* nodes = TagTargetPool->GetNodes();
    for (std::int32_t key = 0; key < 3; ++key)
        EXPECT_EQ(settings->sceneSurfaces[key], nodes[key].payload) << key;
    // With 400 passes the pool has 400 * 96 + 142 = 38542 words, and the anchor word leaves 38541
    // free.
    EXPECT_EQ(settings->FreeCommandWords(), 400 * 96 + 142 - 1) << "all but the anchor word";
    EXPECT_EQ(settings->viewRect.width, GetScreenWidth());
    EXPECT_EQ(settings->viewRect.height, GetScreenHeight());
    EXPECT_EQ(settings->shadowParams[1][2], 4u);
    EXPECT_EQ(GetSceneRenderSettings(), settings);
    EXPECT_EQ(CreateSceneRenderSettings(&heap, 400, &heap), settings) << "a second request answers the first";

    // Releasing and rebuilding must work without a second Setup: the surfaces are dropped, then
    // fetched from the same registry nodes again.
    settings->ReleaseSceneSurfaces();
    EXPECT_EQ(settings->sceneSurfaces[0], nullptr);
    EXPECT_EQ(settings->RebuildSurfaces(), 1);
    EXPECT_EQ(settings->sceneSurfaces[2], nodes[2].payload);
}

TEST_F(SceneRenderSettingsTest, AFailedSetupLeavesNothingBehind) {
    const struct {
        const char* what;
        // Each case spoils one input and leaves the others good, so the failure can come only from
        // what the label names. Flipping the bits of the first byte with 0xFF guarantees that it
        // differs.
        std::function<void(content::ArchiveContent&)> files;
        bool registry;
        // INT32_MAX / 96 is 22369621, and 96 times that is 2147483616, which still fits; adding
        // the 142 extra words gives 2147483758 and passes INT32_MAX by 111. A count of -1 would
        // give -96 + 142 = 46, a plausible size, so the count itself has to be refused.
        std::int32_t passCount;
    } cases[] = {
        {"another magic",
         [](content::ArchiveContent& f) { f[content::kSampleShadowMapShaderId].bytes[0] ^= 0xFF; }, true,
         400},
        {"no shadow archive", [](content::ArchiveContent& f) { f.erase(content::kSampleShadowMapShaderId); },
         true, 400},
        {"no scene surfaces", [](content::ArchiveContent&) {}, false, 400},
        {"a word pool past 32 bits", [](content::ArchiveContent&) {}, true, INT32_MAX / 96},
        {"a negative pass count", [](content::ArchiveContent&) {}, true, -1},
    };
    // Measured after creation and before the first Setup, so it holds just what the settings own
    // without being set up. Each failed Setup must come back to it, since the next case reuses the
    // same object.
    const std::int64_t listBytes = heap.BytesInUse();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        content::ArchiveContent kept = files;
        c.files(files);
        OpenFiles();
        CTaggedPool* registry = TagTargetPool;
        // The registry is hidden only for the length of the Setup call; the global has to be back
        // before TearDown releases the pools.
        if (!c.registry) TagTargetPool = nullptr;
        // EXPECT rather than ASSERT, because returning here would skip the line that restores the
        // registry.
        EXPECT_EQ(settings->Setup({c.passCount, &heap}), 0);
        TagTargetPool = registry;
        EXPECT_EQ(settings->scene, nullptr);
        EXPECT_EQ(settings->shadowShader, nullptr);
        EXPECT_EQ(settings->shadowMappers[0], nullptr);
        EXPECT_EQ(settings->shadowTexture, nullptr);
        EXPECT_EQ(settings->commandWords, nullptr);
        EXPECT_EQ(heap.BytesInUse(), listBytes) << "only the node blocks stay";
        files = kept;
    }
}

TEST_F(SceneRenderSettingsTest, ExecuteRunsListAByPriorityInItsTargetModes) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    // Equal priorities keep the order they were added in.
    EXPECT_EQ(settings->AddPassEntry(Coordinator("5a"), 5, 0, 1, 77, 0), 1);
    // The arguments after the object start with priority, view and target mode. Entries go in as
    // 5, 1, 5, -3 and must come out as -3, 1, 5a, 5b, lowest first, with the mode switching 1, 0,
    // 1, 0 on the way.
    EXPECT_EQ(settings->AddPassEntry(Coordinator("1"), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("5b"), 5, 0, 0, 0, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("-3"), -3, 0, 1, 0, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("other view"), 0, 1, 0, 0, 0), 1);
    // The overlay, the shadow caster and the second-pass entry belong to other lists of the same
    // view; none of them may show up in the log of this Execute.
    EXPECT_EQ(settings->AddOverlayEntry(Coordinator("overlay"), 0), 1);
    EXPECT_EQ(settings->AddShadowCaster(Coordinator("caster"), 0, 0), 1);
    EXPECT_EQ(settings->AddSecondPassEntry(Coordinator("second"), 0, 0), 1);

    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Taken after BeginFrame, so the comparison covers only the targets that Execute itself binds
    // and unbinds.
    const std::int32_t stackTop = device->GetTargetStackTop();
    const std::vector<std::string> calls = ExecuteLogged();
    EXPECT_EQ(log, (std::vector<std::string>{"-3/1", "1/0", "5a/1", "5b/0"}));
    EXPECT_EQ(settings->targetMode, 0) << "the pass ends in mode 0";
    EXPECT_EQ(settings->scene->baseContext, nullptr) << "the view was ended";
    EXPECT_EQ(device->GetTargetStackTop(), stackTop) << "every bind was undone";
    EXPECT_TRUE(Clears(calls).empty()) << "no clear was pending";

    log.clear();
    CRenderPass::ExecuteOverlay(&camera, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"overlay/0"}));
    device->EndFrame();
}

TEST_F(SceneRenderSettingsTest, APendingClearClearsInTheStageColourOnceAndCallsTheHook) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    settings->postClearHook = &CountHook;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const struct {
        const char* what;
        std::uint32_t colour;
        const char* clear;
    } cases[] = {{"stage 16", CSceneRenderSettings::kStage16ClearColour, ", 0x60a0e, 1, 0)"},
                 {"any other stage", 0, ", 0x0, 1, 0)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_hookCalls = 0;
        settings->mainTargetClearColour = c.colour;
        // Prepare only marks view 0's clear as pending; the device call comes with the next
        // Execute, which also uses the mark up. That is why each case has to prepare again.
        CRenderPass::Prepare(0, 15, 0);
        std::vector<std::string> clears = Clears(ExecuteLogged());
        // The main target's clear, in the colour, depth 1 and stencil 0.
        ASSERT_EQ(clears.size(), 1u);
        // Only the end of the call text is compared, so the flags and rectangle arguments before
        // the colour are left open.
        EXPECT_TRUE(clears[0].ends_with(c.clear)) << clears[0];
        EXPECT_EQ(g_hookCalls, 1);
        // A second Execute without a Prepare between them must neither clear nor call the hook, so
        // the count stays at 1.
        clears = Clears(ExecuteLogged());
        EXPECT_TRUE(clears.empty()) << "the clear was taken";
        EXPECT_EQ(g_hookCalls, 1) << "no clear, no hook";
    }
    device->EndFrame();
}

TEST_F(SceneRenderSettingsTest, AViewThatCannotBeginDrawsNothing) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    // The object is queued in view 1 itself, so an empty log means that the view was refused and
    // not that its list had nothing to run.
    settings->AddPassEntry(Coordinator("a"), 0, 1, 0, 0, 0);
    // View 1 has no light set: the scene refuses it.
    CRenderPass::Execute(&camera, settings->GetViewRecord(1), nullptr, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(SceneRenderSettingsTest, ShadowCastersDrawOnlyOnceTheShadowPassIsOn) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    zuno::CShadowMapper* mapper = settings->shadowMappers[0];
    // This is the value ComputeShadowProjection leaves after an accepted caster. It is set by hand
    // because this test sets up no shadow light, and without it the caster would not be drawn even
    // with the shadow pass on.
    mapper->drawnMask = 1;
    settings->AddShadowCaster(Coordinator("caster"), 0, 0);
    settings->AddPassEntry(Coordinator("scene"), 0, 0, 0, 0, 0);

    // The baseline for the scene's hold on the mapper: the first Execute adds one reference, and
    // the second, given the same mapper, must not add another.
    const std::int32_t references = mapper->refCount;
    CRenderPass::Execute(&camera, settings->GetViewRecord(0), mapper, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"scene/0"}));
    EXPECT_EQ(settings->scene->receiverMapper, mapper) << "the mapper receives even without a shadow pass";
    EXPECT_EQ(mapper->refCount, references + 1);

    log.clear();
    settings->shadowPass = 1;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::int32_t stackTop = device->GetTargetStackTop();
    CRenderPass::Execute(&camera, settings->GetViewRecord(0), mapper, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"caster/0", "scene/0"}));
    EXPECT_EQ(mapper->refCount, references + 1) << "a mapper given again keeps one reference";
    EXPECT_EQ(device->GetTargetStackTop(), stackTop) << "the map's targets were popped";
    device->EndFrame();
}

TEST_F(SceneRenderSettingsTest, FullListsRefuseAndClearingGivesTheRoomBack) {
    const struct {
        const char* name;
        // Lambdas without captures convert to this plain pointer, which gives four add methods
        // with different parameters one common shape. Setup is not needed here, as the lists work
        // from creation on.
        int (*add)(CSceneRenderSettings*, zuno::ISceneCoordinator*, std::int32_t view);
        std::int32_t room;
    } lists[] = {
        {"scene",
         [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o, std::int32_t v) {
             return s->AddPassEntry(o, 0, v, 0, 0, 0);
         },
         18},
        {"shadows",
         [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o, std::int32_t v) {
             return s->AddShadowCaster(o, 0, v);
         },
         16},
        {"overlays",
         [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o, std::int32_t v) {
             return s->AddOverlayEntry(o, v);
         },
         4},
        {"second",
         [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o, std::int32_t v) {
             return s->AddSecondPassEntry(o, 0, v);
         },
         8},
    };
    // One object fills every list many times over: duplicates are accepted and each takes a place
    // of its own.
    CLoggingCoordinator* object = Coordinator("x");
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        for (std::int32_t i = 0; i < list.room; ++i) ASSERT_EQ(list.add(settings, object, 0), 1) << i;
        EXPECT_EQ(list.add(settings, object, 0), 0) << "full";
        EXPECT_EQ(list.add(settings, object, 1), 1) << "the other view has its own lists";
        EXPECT_EQ(list.add(settings, object, 2), 0) << "no view 2";
        EXPECT_EQ(list.add(settings, object, -1), 0);
    }
    // Both calls are needed, as the second-pass list is cleared apart from the others; together
    // they empty the four lists of view 0.
    settings->ClearPassLists(0);
    settings->ClearSecondPassLists(0);
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        // Filling each list to its limit again shows that the whole room came back, not just one
        // place.
        for (std::int32_t i = 0; i < list.room; ++i) ASSERT_EQ(list.add(settings, object, 0), 1) << i;
    }
    EXPECT_EQ(settings->GetViewRecord(1)->scene.used, 1) << "clearing view 0 leaves view 1";
}

TEST_F(SceneRenderSettingsTest, TheViewPassVolumeSpansTheFrustumAndEndGivesTheWordsBack) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    const float pi = 3.14159265f;
    const struct {
        float fov;
        float aspect;
        float nearClip;
        float farClip;
    } cases[] = {
        {pi / 6, 16.0f / 9.0f, 10.0f, 5000.0f}, {pi / 6, 1.0f, 1.0f, 100.0f}, {pi / 2, 2.0f, 5.0f, 800.0f}};
    const std::int32_t freeWords = settings->FreeCommandWords();
    for (const auto& c : cases) {
        // Copying the fixture's camera keeps the fields that are not set below, such as the up
        // vector.
        zuno::S_CAMERA view = camera;
        view.fieldOfView = c.fov;
        view.aspect = c.aspect;
        view.nearClip = c.nearClip;
        view.farClip = c.farClip;
        view.eye = {0, 0, 0, 1};
        view.target = {0, 0, -10, 1};
        CSceneViewPass* pass = CSceneViewPass::Begin(view, {0, 0, -1, 0}, 1);
        ASSERT_NE(pass, nullptr);
        // Half the height of the view at the far plane; the aspect makes it the half width. For
        // the last case tan(45°) = 1, so d = 800 and the volume runs from -1601 to 1601 in x, -801
        // to 801 in y and -800 to -5 in z. The margin of 1 applies to x and y only.
        const float d = std::tan(c.fov / 2) * c.farClip;
        EXPECT_FLOAT_EQ(pass->volumeMax[0], c.aspect * d + 1);
        EXPECT_FLOAT_EQ(pass->volumeMin[0], -(c.aspect * d) - 1);
        EXPECT_FLOAT_EQ(pass->volumeMax[1], d + 1);
        EXPECT_FLOAT_EQ(pass->volumeMin[1], -d - 1);
        EXPECT_FLOAT_EQ(pass->volumeMin[2], -c.farClip);
        EXPECT_FLOAT_EQ(pass->volumeMax[2], -c.nearClip);
        EXPECT_FLOAT_EQ(pass->lightFacing, 1.0f) << "looking along the light";
        EXPECT_EQ(pass->block[0], 3u);
        // Begin takes its block from the shared command words and End hands it back, so each round
        // must start from the same free count.
        EXPECT_LT(settings->FreeCommandWords(), freeWords);
        pass->End();
        EXPECT_EQ(settings->FreeCommandWords(), freeWords);
    }
    // Only views 0 and 1 exist; for another index Begin answers null, and there is no pass to end.
    EXPECT_EQ(CSceneViewPass::Begin(camera, {0, -1, 0, 0}, 2), nullptr);
}

TEST_F(SceneRenderSettingsTest, ModelsReadForTheSceneFindTheirShaderNamesThroughTheNameCallback) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> image =
        content::WriteModel(content::ModelFileOf(content::SampleModelContent()));
    const auto size = static_cast<std::uint32_t>(image.size());
    // Collects the shader slot of each mesh entry in the groups of list 0, in file order.
    const auto slots = [](zuno::CModelData* model) {
        std::vector<std::int32_t> found;
        const zuno::S_MESH_GROUP_TABLE& table = *model->meshGroups;
        for (std::uint32_t g = 0; g < table.listCounts[0]; ++g) {
            const zuno::S_MESH_GROUP& group = *table.lists[0][g];
            for (std::uint32_t e = 0; e < group.EntryCount(); ++e)
                found.push_back(group.Entries()[e]->shaderSlot);
        }
        return found;
    };

    // Without the table of names the callback finds nothing: the meshes keep no slot.
    zuno::CModelData* plain = ::LoadModelDataFromMemory(image.data(), size, &heap);
    ASSERT_NE(plain, nullptr);
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(slots(plain).empty());
    for (const std::int32_t slot : slots(plain)) EXPECT_EQ(slot, -1);
    plain->Release();

    // With it the reader lists each name and the callback keys it into slot 0.
    ASSERT_NE(zuno::S_SHADER_NAME_REGISTRY::Create(10, &heap), nullptr);
    // The same image is read a second time, so the name registry is the only difference between
    // the two results.
    zuno::CModelData* model = ::LoadModelDataFromMemory(image.data(), size, &heap);
    ASSERT_NE(model, nullptr);
    for (const std::int32_t slot : slots(model)) EXPECT_EQ(slot, 0);
    const zuno::S_MESH_ENTRY& first = *model->meshGroups->lists[0][0]->Entries()[0];
    EXPECT_EQ(settings->scene->shaderKeys[0], first.nameHash);
    EXPECT_STREQ(zuno::FindShaderName(first.nameHash), zuno::FindShaderName(settings->scene->shaderKeys[0]));
    model->Release();

    // The key is emptied first, so that anything the callback wrote for the unknown name would
    // show.
    settings->scene->shaderKeys[0] = 0;
    settings->scene->shaderResolver(zuno::HashName("NoSuchShader"), 0, settings->scene->resolverUser);
    EXPECT_EQ(settings->scene->shaderKeys[0], 0u) << "a name no model brought keys nothing";
    // The registry was allocated from the test's heap, so it has to go before TearDown counts the
    // bytes in use.
    zuno::S_SHADER_NAME_REGISTRY::Release();
}

// A camera at (0, 500, 0) looking along -z under a light straight down: the view's shadow set-up hands out a
// caster test for objects that can shade what the view shows, and the projection after the traversal draws
// the map only in a frame whose test accepted a caster.
TEST_F(SceneRenderSettingsTest, EachFramesShadowLightDrawsTheMapOnlyWhenACasterWasAccepted) {
    SetUpSettings();
    ASSERT_FALSE(HasFatalFailure());
    zuno::S_CAMERA view = camera;
    view.eye = {0, 500, 0, 1};
    view.target = {0, 500, -1000, 1};
    view.up = {0, 1, 0, 0};
    view.fieldOfView = 3.14159265f / 6;
    view.aspect = 16.0f / 9.0f;
    view.nearClip = 64.0f;
    view.farClip = 45000.0f;
    const zuno::S_VECTOR4 down = {0, -1, 0, 0};
    // The first three rows are the box's axes and the fourth is its centre, the same layout that
    // SShadowBox spells out further down.
    const auto box = [](float x, float y, float z) {
        return zuno::S_MATRIX44{{{50, 0, 0, 0}, {0, 90, 0, 0}, {0, 0, 50, 0}, {x, y, z, 1}}};
    };
    zuno::CLSPShadowMapper* mapper = settings->shadowMappers[0];
    // Added once for all four frames: Execute does not empty the lists, so whether the caster is
    // drawn depends on the mapper alone.
    settings->AddShadowCaster(Coordinator("caster"), 0, 0);
    settings->shadowPass = 1;

    // The unit at -30000 lies within the far plane of 45000, so it is the end of the shadows that
    // rules it out. At 3000 ahead the view reaches tan(15°) * 16/9 * 3000, about 1429, to each
    // side, so the unit at x = 600 is still in sight.
    const struct {
        const char* what;
        zuno::S_MATRIX44 object;
        bool casts;
    } frames[] = {
        {"a unit ahead", box(0, 100, -2000), true},
        {"a unit behind the camera", box(0, 100, 3000), false},
        {"a unit past the shadows' end", box(0, 100, -30000), false},
        {"a unit to the side, ahead", box(600, 100, -3000), true},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.what);
        // The order within a frame matters: set up the light, test the casters, compute the
        // projection, then execute. The set-up also clears the drawn mask, so a caster accepted in
        // one frame does not carry over to the next.
        settings->SetUpShadowLight(0, view, down);
        EXPECT_EQ(mapper->lightType, 1);
        EXPECT_EQ(mapper->drawnMask, 0u);
        EXPECT_NE(mapper->receiverTest, nullptr);
        ASSERT_NE(mapper->casterTest, nullptr) << "the view shows receivers";
        // The call does more than answer: an accepted caster is remembered in the mapper, and the
        // projection step then turns that into bit 0 of the drawn mask.
        EXPECT_EQ(settings->TestShadowCaster(0, frame.object), frame.casts);
        settings->ComputeShadowProjection(0);
        EXPECT_EQ(mapper->drawnMask, frame.casts ? 1u : 0u);
        // The projection step ends the traversal and withdraws the test, so even an object
        // accepted a moment ago is now refused.
        EXPECT_EQ(settings->TestShadowCaster(0, frame.object), false) << "no test outside the traversal";

        log.clear();
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        CRenderPass::Execute(&view, settings->GetViewRecord(0), mapper, nullptr);
        device->EndFrame();
        EXPECT_EQ(log, frame.casts ? std::vector<std::string>{"caster/0"} : std::vector<std::string>{});
    }

    // The same through the view pass: its volume asks the mapper, and its end fits the projection.
    CSceneViewPass* pass = CSceneViewPass::Begin(view, down, 0);
    ASSERT_NE(pass, nullptr);
    const SShadowBox ahead = {{{50, 0, 0, 0}, {0, 90, 0, 0}, {0, 0, 50, 0}}, {0, 100, -2000, 1}};
    // The test is a function pointer that gets its own volume as the first argument. Accepting the
    // box here is what makes End set the drawn mask.
    EXPECT_TRUE(pass->shadowVolume->casterTest(pass->shadowVolume, ahead));
    pass->End();
    EXPECT_EQ(mapper->drawnMask, 1u);

    // A view without receivers (a far plane behind the near one) hands out no caster test.
    zuno::S_CAMERA broken = view;
    // The near plane is at 64, so a far plane at 10 leaves no depth that could receive a shadow.
    broken.farClip = 10.0f;
    settings->SetUpShadowLight(0, broken, down);
    EXPECT_EQ(mapper->casterTest, nullptr);
    EXPECT_FALSE(settings->TestShadowCaster(0, box(0, 100, -2000)));
    // Calling this without a caster test must be harmless: the mask just stays 0.
    settings->ComputeShadowProjection(0);
    EXPECT_EQ(mapper->drawnMask, 0u);
}

TEST(ShadowReceiverBoxesTest, TheViewIsCutAtTheFadeStartAndEndsAtTheFadeEndWithinTheFarPlane) {
    zuno::S_CAMERA camera{};
    camera.eye = {0, 0, 0, 1};
    camera.target = {0, 0, -10, 1};
    camera.up = {0, 1, 0, 0};
    camera.fieldOfView = 3.14159265f / 2;  // tan(fov / 2) = 1
    camera.aspect = 2.0f;
    camera.nearClip = 10.0f;
    camera.farClip = 1000.0f;
    const struct {
        float start;
        float end;
        // A start between the planes gives two boxes. A start past the far plane (5000 against
        // 1000) or before the near one (5 against 10) leaves nothing to cut, so one box covers the
        // whole range. An end of 5000 is pulled in to the far plane.
        std::int32_t count;
        float ends[2];  // the far side of each box along the view
    } cases[] = {
        {100, 200, 2, {100, 200}},
        {100, 5000, 2, {100, 1000}},
        {5000, 6000, 1, {1000, 0}},
        {5, 200, 1, {200, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        zuno::S_MATRIX44 boxes[2];
        // ASSERT, because the loop below reads as many boxes as the expected count says.
        ASSERT_EQ(BuildShadowReceiverBoxes(camera, c.start, c.end, boxes), c.count);
        float from = camera.nearClip;
        // In the first case the boxes cover 10 to 100 and 100 to 200. The first has half width
        // 200, half height 100, half depth 45 and its centre at z = -55; the second has 400, 200,
        // 50 and -150. The absolute values leave the direction of the x and z axes open.
        for (std::int32_t i = 0; i < c.count; ++i) {
            const float to = c.ends[i];
            EXPECT_NEAR(std::fabs(boxes[i].m[0][0]), 2.0f * to, 1e-3f) << "half width at the far side";
            EXPECT_NEAR(boxes[i].m[1][1], to, 1e-3f) << "half height";
            EXPECT_NEAR(std::fabs(boxes[i].m[2][2]), (to - from) / 2, 1e-3f) << "half depth";
            EXPECT_NEAR(boxes[i].m[3][2], -(from + to) / 2, 1e-3f) << "centred along the view";
            EXPECT_EQ(boxes[i].m[3][3], 1.0f);
            // The next box begins where this one ended, so the boxes leave no gap and do not
            // overlap.
            from = to;
        }
    }
    camera.farClip = camera.nearClip;
    zuno::S_MATRIX44 boxes[2];
    EXPECT_EQ(BuildShadowReceiverBoxes(camera, 100, 200, boxes), 0) << "no depth, no receivers";
}

TEST_F(SceneRenderSettingsTest, TheViewRectangleGivesItsTextureOffsetAndScaleOnTheScreen) {
    const float width = static_cast<float>(GetScreenWidth());
    const float height = static_cast<float>(GetScreenHeight());
    ASSERT_GT(width, 0.0f);
    ASSERT_GT(height, 0.0f);
    // Whole pixels, as the rectangle stores them. The expected values divide this number by the
    // width instead of using 0.5, which stays right for an odd width.
    const std::int32_t halfWidth = GetScreenWidth() / 2;
    const struct {
        const char* what;
        // The fields run width, height, x, y, minDepth, maxDepth, so the inset case is 100 by 50
        // pixels at (10, 20). The offset is the position and the scale the size, each divided by
        // the screen's size.
        SViewRect rect;
        float offset[2];
        float scale[2];
    } cases[] = {
        {"full screen", {GetScreenWidth(), GetScreenHeight(), 0, 0, 0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"right half",
         {halfWidth, GetScreenHeight(), halfWidth, 0, 0.0f, 1.0f},
         {halfWidth / width, 0.0f},
         {halfWidth / width, 1.0f}},
        {"inset", {100, 50, 10, 20, 0.25f, 0.75f}, {10 / width, 20 / height}, {100 / width, 50 / height}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings->SetViewRect(c.rect);
        EXPECT_EQ(settings->viewRect.width, c.rect.width);
        EXPECT_EQ(settings->viewRect.x, c.rect.x);
        // The depth range is stored as given and plays no part in the texture offset or scale.
        EXPECT_EQ(settings->viewRect.minDepth, c.rect.minDepth);
        EXPECT_EQ(settings->viewRect.maxDepth, c.rect.maxDepth);
        EXPECT_FLOAT_EQ(settings->viewTexOffset[0], c.offset[0]);
        EXPECT_FLOAT_EQ(settings->viewTexOffset[1], c.offset[1]);
        EXPECT_FLOAT_EQ(settings->viewTexScale[0], c.scale[0]);
        EXPECT_FLOAT_EQ(settings->viewTexScale[1], c.scale[1]);
    }
}

}  // namespace
