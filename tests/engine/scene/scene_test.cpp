#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include "engine/render/shader_state_manager.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CScene;
using zuno::CShaderStateManager;

class SceneTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        camera = manager->defaultCamera;
        camera.eye = {1, 2, 3, 1};
    }

    void TearDown() override {
        scene.ReleaseStateManager();
        if (manager != nullptr) {
            EXPECT_EQ(manager->Release(), 0);
        }
        GraphicsDeviceTest::TearDown();
    }

    const float* Eye() const { return manager->cameraTable->Entry(zuno::kCameraEye).value.floats; }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CShaderStateManager* manager = nullptr;
    CScene scene;
    zuno::S_CAMERA camera{};
};

TEST_F(SceneTest, BindingTheManagerTakesAReferenceAndForcesARebind) {
    EXPECT_FALSE(scene.BeginView(&camera, nullptr)) << "no manager yet";
    manager->forceVertexRebind = 0;
    manager->forcePixelRebind = 0;
    scene.BindStateManager(manager);
    EXPECT_EQ(manager->GetRefCount(), 2);
    EXPECT_EQ(manager->forceVertexRebind, 1);
    EXPECT_EQ(manager->forcePixelRebind, 1);
    scene.ReleaseStateManager();
    EXPECT_EQ(manager->GetRefCount(), 1);
}

TEST_F(SceneTest, BeginningAViewHandsTheViewBlockToTheManager) {
    zuno::S_POINT_LIGHT points[2] = {};
    zuno::S_SHADER_VIEW lights{};
    lights.pointLights = points;
    lights.lightCounts[zuno::kLightPoint] = 2;
    lights.ambient = {0.5f, 0.5f, 0.5f, 1};
    scene.SetLights(lights);
    scene.BindStateManager(manager);
    zuno::S_FOG fog{};
    fog.type = 1;
    fog.start = 5;
    ASSERT_TRUE(scene.BeginView(&camera, &fog));

    const zuno::S_SHADER_VIEW& view = scene.GetView();
    EXPECT_EQ(manager->viewBlock, &view);
    EXPECT_NE(view.camera, &camera) << "the scene keeps its own copy";
    EXPECT_EQ(view.camera->eye.y, 2.0f);
    EXPECT_EQ(view.fog.start, 5.0f);
    EXPECT_EQ(Eye()[2], 3.0f) << "view constants applied";
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount + 1).value.ints[0], 2);
    EXPECT_EQ(manager->lightTable->Entry(zuno::kLightAmbient).value.floats[0], 0.5f);

    // While the block is current the manager is left as it is.
    camera.eye = {7, 8, 9, 1};
    ASSERT_TRUE(scene.BeginView(&camera, nullptr));
    EXPECT_EQ(view.fog.type, 0) << "no fog record given: type 0";
    EXPECT_EQ(Eye()[2], 3.0f);

    scene.ReleaseStateManager();
    EXPECT_EQ(manager->viewBlock, &manager->defaultView) << "no pointer into a scene that let go";
}

}  // namespace
}  // namespace zuno_test
