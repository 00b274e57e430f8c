#include "game/stage/scene_render_settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_mapper.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

// A drawing object that writes its name and the target mode it ran in into a shared log.
class CLoggingCoordinator final : public zuno::ISceneCoordinator {
public:
    CLoggingCoordinator(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    void Execute(zuno::CScene* /*scene*/) override {
        log->push_back(name + "/" + std::to_string(GetSceneRenderSettings()->targetMode));
    }

private:
    std::string name;
    std::vector<std::string>* log;
};

class SceneRenderSettingsTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 21;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        settings = CreateSceneRenderSettings(&heap, 400, &heap);
        ASSERT_NE(settings, nullptr);
    }

    void TearDown() override {
        if (scene != nullptr) scene->Release();
        if (lights != nullptr) lights->Release();
        if (manager != nullptr) manager->Release();
        ReleaseSceneRenderSettings();
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    // A scene that can begin views, given to the settings, and view 0's light set.
    void MakeScene() {
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, &heap);
        ASSERT_NE(manager, nullptr);
        scene = zuno::CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
        lights = zuno::CSceneContext::CreateSceneContext(0x1, &heap);
        ASSERT_NE(lights, nullptr);
        settings->scene = scene;
        settings->GetViewRecord(0)->lightSet = lights;
        camera = manager->defaultCamera;
    }

    CLoggingCoordinator* Coordinator(const std::string& name) {
        coordinators.push_back(std::make_unique<CLoggingCoordinator>(name, &log));
        return coordinators.back().get();
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    CSceneRenderSettings* settings = nullptr;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CScene* scene = nullptr;
    zuno::CSceneContext* lights = nullptr;
    zuno::S_CAMERA camera{};
    std::vector<std::string> log;
    std::vector<std::unique_ptr<CLoggingCoordinator>> coordinators;
};

TEST_F(SceneRenderSettingsTest, ExecuteRunsListAByPriorityInItsTargetModes) {
    MakeScene();
    ASSERT_FALSE(HasFatalFailure());
    // Equal priorities keep the order they were added in.
    EXPECT_EQ(settings->AddPassEntry(Coordinator("5a"), 5, 0, 1, 77, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("1"), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("5b"), 5, 0, 0, 0, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("-3"), -3, 0, 1, 0, 0), 1);
    EXPECT_EQ(settings->AddPassEntry(Coordinator("other view"), 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(settings->AddOverlayEntry(Coordinator("overlay"), 0), 1);
    EXPECT_EQ(settings->AddShadowCaster(Coordinator("caster"), 0, 0), 1);

    CRenderPass::Execute(&camera, settings->GetViewRecord(0), nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"-3/1", "1/0", "5a/1", "5b/0"}));
    EXPECT_EQ(settings->targetMode, 0) << "the pass ends in mode 0";
    EXPECT_EQ(scene->baseContext, nullptr) << "the view was ended";
}

TEST_F(SceneRenderSettingsTest, AViewThatCannotBeginDrawsNothing) {
    MakeScene();
    ASSERT_FALSE(HasFatalFailure());
    settings->AddPassEntry(Coordinator("a"), 0, 1, 0, 0, 0);
    // View 1 has no light set: the scene refuses it.
    CRenderPass::Execute(&camera, settings->GetViewRecord(1), nullptr, nullptr);
    settings->scene = nullptr;
    CRenderPass::Execute(&camera, settings->GetViewRecord(0), nullptr, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(SceneRenderSettingsTest, ShadowCastersDrawOnlyOnceTheShadowPassIsOn) {
    MakeScene();
    ASSERT_FALSE(HasFatalFailure());
    zuno::CDX9Texture* map = device->CreateRenderTarget(64, 64, 1, 5, 0, 0);
    ASSERT_NE(map, nullptr);
    zuno::CShadowMapper mapper;
    mapper.SetRenderTargets(map, nullptr);
    mapper.drawnMask = 1;
    settings->AddShadowCaster(Coordinator("caster"), 0, 0);
    settings->AddPassEntry(Coordinator("scene"), 0, 0, 0, 0, 0);

    CRenderPass::Execute(&camera, settings->GetViewRecord(0), &mapper, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"scene/0"}));
    EXPECT_EQ(scene->receiverMapper, &mapper) << "the mapper receives even without a shadow pass";
    EXPECT_EQ(mapper.refCount, 2);

    log.clear();
    settings->shadowPass = 1;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::int32_t stackTop = device->GetTargetStackTop();
    CRenderPass::Execute(&camera, settings->GetViewRecord(0), &mapper, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"caster/0", "scene/0"}));
    EXPECT_EQ(mapper.refCount, 2) << "a mapper given again keeps one reference";
    EXPECT_EQ(mapper.staleMask, 1u) << "the map was drawn";
    EXPECT_EQ(device->GetTargetStackTop(), stackTop) << "the map's targets were popped";
    device->EndFrame();
    scene->receiverMapper = nullptr;
    mapper.SetRenderTargets(nullptr, nullptr);
    map->Release();
}

TEST_F(SceneRenderSettingsTest, FullListsRefuseAndClearingGivesTheRoomBack) {
    const struct {
        const char* name;
        int (*add)(CSceneRenderSettings*, zuno::ISceneCoordinator*, std::int32_t view);
        std::int32_t room;
    } lists[] = {
        {"scene", [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o,
                     std::int32_t v) { return s->AddPassEntry(o, 0, v, 0, 0, 0); },
         18},
        {"shadows", [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o,
                       std::int32_t v) { return s->AddShadowCaster(o, 0, v); },
         16},
        {"overlays", [](CSceneRenderSettings* s, zuno::ISceneCoordinator* o,
                        std::int32_t v) { return s->AddOverlayEntry(o, v); },
         4},
    };
    CLoggingCoordinator* object = Coordinator("x");
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        for (std::int32_t i = 0; i < list.room; ++i) ASSERT_EQ(list.add(settings, object, 0), 1) << i;
        EXPECT_EQ(list.add(settings, object, 0), 0) << "full";
        EXPECT_EQ(list.add(settings, object, 1), 1) << "the other view has its own lists";
        EXPECT_EQ(list.add(settings, object, 2), 0) << "no view 2";
        EXPECT_EQ(list.add(settings, object, -1), 0);
    }
    settings->ClearPassLists(0);
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        for (std::int32_t i = 0; i < list.room; ++i) ASSERT_EQ(list.add(settings, object, 0), 1) << i;
    }
    EXPECT_EQ(settings->GetViewRecord(1)->scene.used, 1) << "clearing view 0 leaves view 1";
}

TEST_F(SceneRenderSettingsTest, TheViewRectangleGivesItsTextureOffsetAndScaleOnTheScreen) {
    const float width = static_cast<float>(GetScreenWidth());
    const float height = static_cast<float>(GetScreenHeight());
    ASSERT_GT(width, 0.0f);
    ASSERT_GT(height, 0.0f);
    const std::int32_t halfWidth = GetScreenWidth() / 2;
    const struct {
        const char* what;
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
        EXPECT_EQ(settings->viewRect.minDepth, c.rect.minDepth);
        EXPECT_EQ(settings->viewRect.maxDepth, c.rect.maxDepth);
        EXPECT_FLOAT_EQ(settings->viewTexOffset[0], c.offset[0]);
        EXPECT_FLOAT_EQ(settings->viewTexOffset[1], c.offset[1]);
        EXPECT_FLOAT_EQ(settings->viewTexScale[0], c.scale[0]);
        EXPECT_FLOAT_EQ(settings->viewTexScale[1], c.scale[1]);
    }
}

}  // namespace
