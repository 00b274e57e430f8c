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
#include "tests/engine/effect/render/sample_effect_fixture.h"
#include "tools/content/sample_effect_mesh.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

namespace {

// What one frame's display list held, by kind of primitive.
struct FrameKinds {
    std::uint32_t trailStrips = 0;  // added (blend mode 1), as the sparks' trails draw
    std::uint32_t bands = 0;        // blend mode 0, as the chain draws
    std::uint32_t meshes = 0;       // primitives of a mesh part, as the thrown meshes draw
    std::uint32_t deviceDraws = 0;
};

class SampleEffectSparksTest : public SampleEffectDeviceTest {
protected:
    void SetUp() override {
        SampleEffectDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        const std::vector<std::uint8_t> meshFile = content::BuildSampleEffectMesh();
        zuno::CByteArrayInputStream meshStream;
        meshStream.SetData(meshFile.data(), static_cast<std::uint32_t>(meshFile.size()));
        meshes = zuno::CEffectMeshContainer::CreateEffectMeshContainer(device, &meshStream, &heap);
        ASSERT_NE(meshes, nullptr);
        LoadSample("sparks");
        if (HasFatalFailure()) return;
        effect->Broadcast(reinterpret_cast<std::uintptr_t>(meshes));
        // Looking at the sparks from 6 m, a little above them.
        MakeList({0.0f, 1.5f, 6.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f});
        zuno::EffectRandom::SetSeed(141);
    }
    void TearDown() override {
        // The effect keeps its own reference on the container.
        if (meshes != nullptr) meshes->Release();
        SampleEffectDeviceTest::TearDown();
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

    zuno::CEffectMeshContainer* meshes = nullptr;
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
