// The sample sparks on the headless device, stepped and drawn as the game's effect manager does: emission
// points of a type-8 group trail sparks and throw meshes beside a chain's band; once the points stop, their
// children go with them and every block goes back to the effect pool. The mesh container broadcast to the
// effect reaches the group's mesh child, whose meshes draw instanced.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_effect.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/sub_emitter.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/effect/render/effect_primitive.h"
#include "engine/effect/render/zuno_effect_shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/camera.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_effect_mesh.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

namespace {

class CSampleTextures : public zuno::CEffectTextureList {
public:
    void Destroy() override {}
};

// What one frame's display list held, by kind of primitive.
struct FrameKinds {
    std::uint32_t trailStrips = 0;  // added (blend mode 1), as the sparks' trails draw
    std::uint32_t bands = 0;        // blend mode 0, as the chain draws
    std::uint32_t meshes = 0;       // primitives of a mesh part, as the thrown meshes draw
    std::uint32_t deviceDraws = 0;
};

class SampleEffectSparksTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        const std::vector<std::uint8_t> image = content::WriteShaderFile(content::SampleEffectShaderFile());
        zuno::CByteArrayInputStream shaderStream;
        shaderStream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        shader =
            zuno::CZUNOEffectShader::Create(device, zuno::ReadShaderArchive(&shaderStream, nullptr), nullptr);
        ASSERT_NE(shader, nullptr);
        const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
        effects = zuno::CEffectSystem::Create(device, &param, &heap);
        ASSERT_NE(effects, nullptr);
        poolFree = effects->GetParticlePool()->freeBytes;

        texture = device->CreateTexture(1, 1, 0, zuno::kFormatA8R8G8B8, 0);
        ASSERT_NE(texture, nullptr);
        textureRecord = texture->GetRecord();
        textures.list = {1, &textureRecord};

        const std::vector<std::uint8_t> meshFile = content::BuildSampleEffectMesh();
        zuno::CByteArrayInputStream meshStream;
        meshStream.SetData(meshFile.data(), static_cast<std::uint32_t>(meshFile.size()));
        meshes = zuno::CEffectMeshContainer::CreateEffectMeshContainer(device, &meshStream, &heap);
        ASSERT_NE(meshes, nullptr);

        std::vector<std::uint8_t> file;
        for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
            if (sample.name == "sparks") file = sample.file;
        }
        ASSERT_FALSE(file.empty());
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        source = effects->CreateEffectObject(&stream, &textures, &heap);
        ASSERT_NE(source, nullptr);
        effect = effects->CloneEffectObject(source, &heap);
        ASSERT_NE(effect, nullptr);
        effect->Broadcast(reinterpret_cast<std::uintptr_t>(meshes));

        list = zuno::CDX9EffectDisplayList::Create(device, 1024, 4096, &heap);
        ASSERT_NE(list, nullptr);
        // Looking at the sparks from 6 m, a little above them.
        zuno::CCamera view;
        const zuno::S_VECTOR4 eye = {0.0f, 1.5f, 6.0f, 1.0f};
        const zuno::S_VECTOR4 target = {0.0f, 1.0f, 0.0f, 1.0f};
        const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        view.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 0.5f, 100.0f, 4.0f / 3.0f, 0.0f);
        camera = view.camera;
        zuno::EffectRandom::SetSeed(141);
    }
    void TearDown() override {
        if (list != nullptr) list->Release();
        if (effect != nullptr) effect->Destroy();
        if (source != nullptr) source->Destroy();
        if (meshes != nullptr) meshes->Release();
        if (texture != nullptr) texture->Release();
        if (effects != nullptr) effects->Release();
        if (shader != nullptr) {
            manager->BindShader(nullptr);
            shader->Release();
        }
        if (manager != nullptr) manager->Release();
        zuno::EffectRandom::Reset();
        GraphicsDeviceTest::TearDown();
    }

    zuno::CParticleEffect* Particles() const {
        return static_cast<zuno::CParticleEffect*>(effect->GetContainer(0)->emitters[0]);
    }
    std::uint8_t* Points() const { return Particles()->Item(zuno::CParticleEffect::kRecords, 0); }
    std::uint8_t* Chain() const { return Particles()->Item(zuno::CParticleEffect::kRecords, 1); }

    void Step(float dt) {
        zuno::CEffectContainer* container = effect->GetContainer(0);
        container->time += dt;
        container->playFlags |= zuno::CEffectContainer::kStarted;
        for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->Update(dt);
    }

    FrameKinds CollectAndDraw() {
        FrameKinds out;
        list->AddRef();
        effects->currentDisplayList = list;
        EXPECT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
        list->RegisterEffectObject(effect);
        list->EndFrame(effects->GetDrawContext());
        effects->currentDisplayList = nullptr;
        list->Release();
        const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
        for (std::uint32_t i = 0; i < frame->primitiveCount; ++i) {
            const zuno::S_EFFECT_PRIMITIVE& p = frame->primitives[i];
            if (p.meshPart != nullptr) ++out.meshes;
            if (p.meshPart == nullptr && zuno::EffectPrimitiveType(p) == zuno::kEffectPrimitiveTriangleStrip)
                ++(zuno::EffectPrimitiveBlend(p) == 1 ? out.trailStrips : out.bands);
        }
        EXPECT_TRUE(device->BeginFrame(0, 0, 1.0f));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        const std::size_t before = log.Draws().size();
        list->Draw(effects->GetDrawContext(), shader, nullptr);
        out.deviceDraws = static_cast<std::uint32_t>(log.Draws().size() - before);
        device->EndFrame();
        return out;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CZUNOEffectShader* shader = nullptr;
    zuno::CEffectSystem* effects = nullptr;
    CFailingAllocator heap{32 << 20};
    std::uint32_t poolFree = 0;
    zuno::CDX9Texture* texture = nullptr;
    const zuno::S_TEXTURE_RECORD* textureRecord = nullptr;
    CSampleTextures textures;
    zuno::CEffectMeshContainer* meshes = nullptr;
    zuno::CEffectObject* source = nullptr;
    zuno::CEffectObject* effect = nullptr;
    zuno::CDX9EffectDisplayList* list = nullptr;
    zuno::S_CAMERA camera{};
};

TEST_F(SampleEffectSparksTest, PointsTrailSparksBesideTheBandAndTakeTheirChildrenWithThem) {
    constexpr float kFrame = 1.0f / 30.0f;
    std::uint8_t* trails = zuno::SubEmitter::Child(Points(), 0);
    std::uint8_t* thrown = zuno::SubEmitter::Child(Points(), 1);
    FrameKinds seen;
    std::uint32_t mostSparks = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Step(kFrame);
        const FrameKinds kinds = CollectAndDraw();
        seen.trailStrips += kinds.trailStrips;
        seen.bands += kinds.bands;
        seen.meshes += kinds.meshes;
        seen.deviceDraws += kinds.deviceDraws;
        mostSparks = std::max(mostSparks, zuno::EmitterTypeTable::CountParticles(trails));
        // No spark outlives the point that made it by more than its own life.
        EXPECT_EQ(zuno::EmitterTypeTable::CountParticles(trails),
                  zuno::EmitterTypeTable::CountParticles(thrown));
    }
    EXPECT_GT(mostSparks, 4u);
    EXPECT_GT(seen.trailStrips, 0u);
    EXPECT_GT(seen.bands, 0u);
    EXPECT_GT(seen.meshes, 0u);
    EXPECT_GT(seen.deviceDraws, 0u);
    EXPECT_EQ(zuno::EmitterTypeTable::CountParticles(Chain()), content::sample_sparks::kLinks);
    EXPECT_GT(zuno::EmitterTypeTable::CountParticles(thrown), 0u);

    // The points stop: once they die, their sparks and meshes are gone and the pool has its blocks back.
    effect->GetContainer(0)->StopEmission();
    for (int frame = 0; frame < 60; ++frame) {
        Step(kFrame);
        CollectAndDraw();
    }
    EXPECT_EQ(zuno::EmitterTypeTable::CountParticles(Points()), 0u);
    EXPECT_EQ(zuno::EmitterTypeTable::CountParticles(trails), 0u);
    EXPECT_EQ(zuno::EmitterTypeTable::CountParticles(thrown), 0u);
    EXPECT_EQ(effects->GetParticlePool()->freeBytes, poolFree);
}

}  // namespace
