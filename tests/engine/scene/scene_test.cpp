/*
 * Drives a scene through views, shadow passes, shader overrides, light contexts and model shader
 * binding, and checks what reaches the state manager and the device. BeginView copies the camera
 * and the base context's lights into the scene's own view block and points the manager at it;
 * EndView undoes that. Overrides and light contexts work only inside a view, whereas a shadow pass
 * can start without one. Many checks compare reference counts before and after, because the scene
 * holds what it is given until the matching end call or its own release.
 */
#include "engine/scene/scene.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_texture.h"
#include "engine/render/shader.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_mapper.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene_context.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

using zuno::CScene;
using zuno::CSceneContext;
using zuno::CShader;
using zuno::CShaderStateManager;
using zuno::S_VECTOR4;

// Gives each test a manager, a scene and a base context with two directional lights and an ambient
// of 0.25. The key 0x8003 has room for three lights, so the count of 2 seen later is the lights
// set, not the capacity.
class SceneTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // code below would run with a half-built fixture.
        if (HasFatalFailure()) return;
        manager = CShaderStateManager::CreateInstance(device, &heap);
        ASSERT_NE(manager, nullptr);
        scene = CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
        base = CSceneContext::CreateSceneContext(0x8003, &heap);
        ASSERT_NE(base, nullptr);
        const zuno::S_DIRECTIONAL_LIGHT lights[2] = {{{0, -1, 0, 0}, {1, 1, 1, 1}},
                                                     {{1, 0, 0, 0}, {0.5f, 0, 0, 1}}};
        base->SetLights(2, lights);
        const S_VECTOR4 ambient = {0.25f, 0.25f, 0.25f, 1};
        base->SetAmbient(&ambient);
        // Starts from the manager's default camera and changes only the eye, so the matrices still
        // equal the defaults.
        camera = manager->defaultCamera;
        camera.eye = {1, 2, 3, 1};
    }

    void TearDown() override {
        // The pointers may be null because set-up stopped early or a test released the object
        // itself and cleared the member. A Release result of 0 proves that the test left no
        // reference behind.
        if (scene != nullptr) {
            EXPECT_EQ(scene->Release(), 0);
        }
        if (base != nullptr) {
            EXPECT_EQ(base->Release(), 0);
        }
        if (manager != nullptr) {
            EXPECT_EQ(manager->Release(), 0);
        }
        CModelTest::TearDown();
    }

    // Reads the constant from the manager's table, so a test sees what was really applied and not
    // just what the scene stored.
    const float* Eye() const { return manager->cameraTable->Entry(zuno::kCameraEye).value.floats; }
    const float* Ambient() const { return manager->lightTable->Entry(zuno::kLightAmbient).value.floats; }

    CShaderStateManager* manager = nullptr;
    CScene* scene = nullptr;
    CSceneContext* base = nullptr;
    zuno::S_CAMERA camera{};
};

TEST_F(SceneTest, AViewNeedsABaseContextAndAStateManager) {
    CSceneContext* additive = CSceneContext::CreateSceneContext(0x1, &heap);
    ASSERT_NE(additive, nullptr);
    // The key does not choose the kind; it is put into the state bits by hand, which is what makes
    // BeginView refuse this context as a base.
    additive->state |= CSceneContext::kKindAdditive << CSceneContext::kKindShift;
    EXPECT_FALSE(scene->BeginView(&camera, nullptr, nullptr));
    EXPECT_FALSE(scene->BeginView(&camera, nullptr, additive));
    additive->Release();

    ASSERT_TRUE(scene->BeginView(&camera, nullptr, base));
    EXPECT_FALSE(scene->BeginView(&camera, nullptr, base)) << "a view is bound";
    // The view holds one reference to the manager and one to the base, each going from 1 to 2, and
    // EndView gives both back.
    EXPECT_EQ(manager->GetRefCount(), 2);
    EXPECT_EQ(base->GetRefCount(), 2);
    scene->EndView();
    EXPECT_EQ(manager->GetRefCount(), 1);
    EXPECT_EQ(base->GetRefCount(), 1);
    EXPECT_EQ(manager->viewBlock, &manager->defaultView) << "no pointer into a scene without a view";

    // Without a state manager nothing can be drawn.
    manager->Release();
    // Cleared so that TearDown does not release the manager a second time.
    manager = nullptr;
    EXPECT_FALSE(scene->BeginView(&camera, nullptr, base));
}

TEST_F(SceneTest, EveryViewAppliesItsConstants) {
    zuno::S_FOG fog{};
    fog.type = 1;
    fog.start = 5;
    // Both flags are cleared first, so finding 1 afterwards shows that BeginView itself set them.
    manager->forceVertexRebind = 0;
    manager->forcePixelRebind = 0;
    ASSERT_TRUE(scene->BeginView(&camera, &fog, base));
    EXPECT_EQ(manager->forceVertexRebind, 1);
    EXPECT_EQ(manager->forcePixelRebind, 1);
    EXPECT_EQ(manager->viewBlock, &scene->view);
    EXPECT_EQ(scene->view.camera, &scene->camera) << "the scene keeps its own copy";
    EXPECT_EQ(scene->view.fog.start, 5.0f);
    EXPECT_EQ(scene->view.lightCounts[zuno::kLightDirectional], 2u);
    EXPECT_EQ(scene->view.directionalLights[1].color.x, 0.5f);
    EXPECT_EQ(Eye()[2], 3.0f);
    EXPECT_EQ(Ambient()[0], 0.25f);
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount).value.ints[0], 2);
    EXPECT_EQ(scene->pass, 1);
    scene->EndView();

    // Changing the local camera has no effect on the scene until the next BeginView copies it
    // again.
    camera.eye = {7, 8, 9, 1};
    ASSERT_TRUE(scene->BeginView(&camera, nullptr, base));
    EXPECT_EQ(scene->view.fog.type, 0) << "no fog record: fog off";
    EXPECT_EQ(Eye()[2], 9.0f) << "view constants applied again";
    scene->EndView();
}

TEST_F(SceneTest, AShadowPassDrawsEveryMeshWithItsOverride) {
    zuno::CDX9Texture* map = device->CreateRenderTarget(64, 64, 1, 5, 0, 0);
    ASSERT_NE(map, nullptr);
    zuno::CShadowMapper mapper;
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    mapper.drawnMask = 1;
    mapper.lightCamera = camera;
    mapper.lightCamera.eye = {0, 50, 0, 1};
    // A value of 2 in this element marks the light's matrix, so the check on mW2P below can tell
    // it from the camera's.
    mapper.lightViewProjection.m[3][3] = 2.0f;
    CShader shadowShader;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // Taken before the pass starts, as the level that the target stack must return to when the
    // last pass ends.
    const std::int32_t stackTop = device->GetTargetStackTop();
    ASSERT_TRUE(scene->BeginShadowPass(&mapper, &shadowShader));
    // The pass draws into the map inside its texel ring, biased, with the light's view-projection.
    EXPECT_GT(device->GetTargetStackTop(), stackTop);
    EXPECT_EQ(device->GetViewport().x, 1);
    // One texel is left free on each side: 64 - 2 * 1 = 62.
    EXPECT_EQ(device->GetViewport().width, 62);
    EXPECT_EQ(device->GetScissorTestEnable(), 1);
    EXPECT_EQ(device->GetDepthBiasEnable(), 1);
    EXPECT_EQ(manager->constantBuffers->mW2P.m[3][3], 2.0f);
    // With an override shader the pass index is 0 and the slot offset 256. The second scene below
    // passes no shader and keeps pass 1 and offset 0.
    EXPECT_EQ(scene->pass, 0);
    EXPECT_EQ(scene->slotOffset, 256);
    EXPECT_EQ(scene->shaderSlots[CScene::kOverrideSlot], &shadowShader);
    // The override slot holds its own reference on top of the local object's initial one.
    EXPECT_EQ(shadowShader.refCount, 2);
    EXPECT_EQ(scene->forcedContext, CScene::ShadowPassContext());
    EXPECT_EQ(scene->skipMaterialColor, 1);
    EXPECT_EQ(scene->skipFogAndBlend, 1);
    EXPECT_EQ(zuno::CShadowMapper::GetCurrent(), &mapper);
    EXPECT_EQ(mapper.passNesting, 1);
    EXPECT_EQ(Eye()[1], 50.0f) << "the light's camera";
    EXPECT_FALSE(scene->BeginShadowPass(&mapper, nullptr)) << "a caster is bound";
    EXPECT_FALSE(scene->SetLightContext(nullptr)) << "inside a shadow pass";

    // A second scene nests the same mapper: its pass ends only when the last scene lets go.
    CScene* other = CScene::Create(device, &heap);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->BeginShadowPass(&mapper, nullptr));
    EXPECT_EQ(other->pass, 1);
    EXPECT_EQ(other->slotOffset, 0);
    EXPECT_EQ(mapper.passNesting, 2);
    // The scene that began first also ends first. Nesting drops from 2 to 1, so the mapper stays
    // current and only this scene's own override state is reset.
    scene->EndShadowPass();
    EXPECT_EQ(zuno::CShadowMapper::GetCurrent(), &mapper);
    EXPECT_EQ(scene->pass, 1);
    EXPECT_EQ(scene->slotOffset, 0);
    EXPECT_EQ(scene->shaderSlots[CScene::kOverrideSlot], nullptr);
    EXPECT_EQ(shadowShader.refCount, 1);
    EXPECT_EQ(scene->forcedContext, nullptr);
    EXPECT_EQ(scene->skipFogAndBlend, 0);
    EXPECT_GT(device->GetTargetStackTop(), stackTop) << "the pass goes on for the other scene";
    other->EndShadowPass();
    EXPECT_EQ(zuno::CShadowMapper::GetCurrent(), nullptr);
    EXPECT_EQ(mapper.passNesting, 0);
    EXPECT_EQ(mapper.refCount, 1);
    // The last end restores the device: targets popped, bias and scissor off, the camera's matrix back.
    EXPECT_EQ(device->GetTargetStackTop(), stackTop);
    EXPECT_EQ(device->GetScissorTestEnable(), 0);
    EXPECT_EQ(device->GetDepthBiasEnable(), 0);
    // SetUp copied this camera from the manager's default, so its element is the value that must
    // replace the light's 2.0.
    EXPECT_EQ(manager->constantBuffers->mW2P.m[3][3], camera.viewProjection.m[3][3]);
    other->Release();
    scene->EndShadowPass();  // nothing bound: nothing happens
    device->EndFrame();
    // The mapper is a local that outlives the map's release below, so it lets go of the target
    // first.
    mapper.SetRenderTargets(nullptr, nullptr);
    map->Release();
}

TEST_F(SceneTest, AnOverrideNeedsAViewAndIsKeptOnce) {
    CShader shader;
    EXPECT_FALSE(scene->BeginShaderOverride(&shader)) << "no view";
    ASSERT_TRUE(scene->BeginView(&camera, nullptr, base));
    EXPECT_FALSE(scene->BeginShaderOverride(nullptr));
    ASSERT_TRUE(scene->BeginShaderOverride(&shader));
    EXPECT_FALSE(scene->BeginShaderOverride(&shader)) << "an override is active";
    EXPECT_EQ(shader.refCount, 2);
    EXPECT_EQ(scene->slotOffset, 256);
    // Set without AddRef, because currentShader does not count as a reference. Ending the override
    // must clear it and drop only the slot's reference, taking the count from 2 to 1.
    scene->currentShader = &shader;
    scene->EndShaderOverride();
    EXPECT_EQ(scene->currentShader, nullptr);
    EXPECT_EQ(scene->shaderSlots[CScene::kOverrideSlot], nullptr);
    EXPECT_EQ(scene->pass, 1);
    EXPECT_EQ(shader.refCount, 1);
    // Without an override only the current shader ends.
    scene->currentShader = &shader;
    scene->EndShaderOverride();
    EXPECT_EQ(scene->currentShader, nullptr);
    EXPECT_EQ(shader.refCount, 1);
    scene->EndView();
}

TEST_F(SceneTest, AnAdditiveContextIsAddedOnceAndTakenBackWithTheBaseAmbient) {
    EXPECT_FALSE(scene->SetLightContext(nullptr)) << "no view";
    CSceneContext* additive = CSceneContext::CreateSceneContext(0x8010, &heap);
    ASSERT_NE(additive, nullptr);
    additive->state |= CSceneContext::kKindAdditive << CSceneContext::kKindShift;
    const zuno::S_POINT_LIGHT point = {{1, 2, 3, 1}, {1, 1, 1, 1}, {}, {}};
    // Writes the light straight into the block. This bypasses the setter, so the light count in
    // the state has to be entered separately.
    std::memcpy(const_cast<void*>(additive->GetLights(zuno::kLightPoint)), &point, sizeof(point));
    // Enters a count of one in the point light field, which starts at bit 4. Without it the
    // context would hold light data but report no point lights.
    additive->state |= 1u << 4;
    const S_VECTOR4 glow = {0.5f, 0, 0, 0};
    additive->SetAmbient(&glow);
    ASSERT_TRUE(scene->BeginView(&camera, nullptr, base));

    // Setting the same context twice must not add its ambient twice: 0.25 + 0.5 = 0.75 on both
    // passes, where a second addition would give 1.25.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(scene->SetLightContext(additive));
        // Additive lights go to the manager's extra lists, so the base context's lights in the
        // view stay in place.
        EXPECT_EQ(manager->extraLightCounts[zuno::kLightPoint], 1u);
        EXPECT_EQ(manager->extraPointLights->position.z, 3.0f);
        EXPECT_EQ(scene->view.ambient.x, 0.75f) << "added once, pass " << i;
        EXPECT_EQ(Ambient()[0], 0.75f);
    }
    ASSERT_TRUE(scene->SetLightContext(nullptr));
    EXPECT_EQ(manager->extraLightCounts[zuno::kLightPoint], 0u);
    EXPECT_EQ(scene->view.ambient.x, 0.25f) << "the base ambient";
    EXPECT_EQ(scene->currentContext, base);
    EXPECT_EQ(scene->forcedContext, nullptr);

    // Another base context takes the view's lights; the base comes back with null.
    CSceneContext* other = CSceneContext::CreateSceneContext(0x0001, &heap);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(scene->SetLightContext(other));
    EXPECT_EQ(scene->view.lightCounts[zuno::kLightDirectional], 0u);
    EXPECT_EQ(scene->view.ambient.x, 0.0f) << "the new context has no ambient";
    EXPECT_EQ(scene->forcedContext, other);
    ASSERT_TRUE(scene->SetLightContext(nullptr));
    EXPECT_EQ(scene->view.lightCounts[zuno::kLightDirectional], 2u);
    EXPECT_EQ(scene->view.ambient.x, 0.25f);

    // Ending a view with an additive context current takes it back too.
    ASSERT_TRUE(scene->SetLightContext(additive));
    // The additive context is still current here, so EndView has to clear the manager's extra
    // lights as well as unbind the view.
    scene->EndView();
    EXPECT_EQ(manager->extraLightCounts[zuno::kLightPoint], 0u);
    other->Release();
    additive->Release();
}

// Resolver callback; user must be the scene. It enters only the key and leaves the shader slot
// empty, which lets the test separate a found name from a usable shader.
void EnterKeyInSlot3(std::uint32_t key, std::uint32_t, void* user) {
    static_cast<CScene*>(user)->shaderKeys[3] = key;
}

TEST_F(SceneTest, ModelShadersAreFoundByNameAndBindTheirParameterSets) {
    zuno::CModelData* model = Load(content::WriteSampleModel());
    ASSERT_NE(model, nullptr);
    // These are references into the loaded model, so they show the slot numbers that
    // BindModelShaders writes later.
    const zuno::S_MESH_ENTRY& entry = *model->meshGroups->ListGroup(0, 0)->Entries()[0];
    const zuno::S_MESH_ENTRY& partner = *model->meshGroups->ListGroup(1, 0)->Entries()[0];

    EXPECT_FALSE(scene->BindModelShaders(model)) << "no key, no resolver";
    EXPECT_EQ(entry.shaderSlot, -1);

    scene->SetShaderResolver(EnterKeyInSlot3, scene);
    EXPECT_FALSE(scene->BindModelShaders(model)) << "the slot holds no shader";
    // The slot number is stored even though the bind returned false, so a valid shaderSlot does
    // not prove that a shader is there.
    EXPECT_EQ(entry.shaderSlot, 3);
    EXPECT_EQ(scene->shaderKeys[3], zuno::HashName("ObjectSTD"));

    const zuno::S_SHADER_PARAMETER_DESC parameters[] = {
        {"cDiff", 3, 4, 0}, {"fLen", 3, 1, 0}, {"fBW", 3, 1, 0}};
    const zuno::S_SHADER_PARAMETER_DESC_NODE description = {nullptr, 0, 3, parameters};
    zuno::CShaderParameterTable* table = zuno::CShaderParameterTable::Create(&heap, &description, 0);
    ASSERT_NE(table, nullptr);
    CShader shader;
    shader.parameterTables[0] = table;
    // The slot is filled directly, so the reference that the scene will drop on release is added
    // by hand. Without it the count of this local object would fall from 1 to 0.
    shader.AddRef();
    scene->shaderSlots[3] = &shader;
    EXPECT_TRUE(scene->BindModelShaders(model));
    EXPECT_EQ(partner.shaderSlot, 3);
    const zuno::S_MATERIAL_PARAMETER& weight = (*(*model->parameterSets)[0])[0];
    EXPECT_EQ(weight.Code(), 0x0202) << "the list-0 submesh's parameter set was bound";
    EXPECT_EQ(weight.wordA & 0xFFFF, 2u);

    scene->Release();
    // Released early to check the count, then cleared so that TearDown skips it.
    scene = nullptr;
    EXPECT_EQ(shader.refCount, 1) << "the scene's slots are released with it";
    heap.Free(table);
    model->Release();
}

TEST_F(SceneTest, DestroyingTheSceneReleasesItsShadersAndTheDevice) {
    CShader held;
    // Stands for the reference the scene gives back for a held shader: the count goes to 2 here
    // and must be 1 after the scene is gone.
    held.AddRef();
    scene->heldShaders[9] = &held;
    // Read while the scene is alive, so the drop by exactly one is the scene's own reference to
    // the device.
    const std::int32_t deviceCount = device->GetRefCount();
    EXPECT_EQ(scene->Release(), 0);
    scene = nullptr;
    EXPECT_EQ(held.refCount, 1);
    EXPECT_EQ(device->GetRefCount(), deviceCount - 1);
}

}  // namespace
