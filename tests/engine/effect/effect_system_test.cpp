/*
 * Creates effect systems on a headless graphics device and checks what each one holds: its
 * particle pool, drawing resources, camera and a share of the lock. The number of living systems,
 * the lock and the collision objects are shared between systems, so tests watch them while systems
 * come and go. A heap that can fail on request drives creation into its error paths. Afterwards
 * the counts and the heap have to be where they were before.
 */
#include "engine/effect/effect_system.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/core/dx9_texture.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_lock.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

using zuno::CEffectSystem;
using zuno::S_EFFECT_SYSTEM_PARAM;

// Stands for a collision service or registry: notes when its last reference goes.
class CCollisionProbe : public zuno::CSafeResource {
public:
    // Probes live on the stack, so the last release may only be noted here and must not free
    // anything.
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
};

class EffectSystemTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    // Reads tag 2 from the engine's own allocator, not from the test heap handed to Create, whose
    // tag 9 is checked separately.
    std::int32_t LockBytes() { return system->GetAllocator()->BytesInUseByTag(2); }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CFailingAllocator heap{8 << 20};
};

TEST_F(EffectSystemTest, TheGameSystemHoldsItsPoolResourcesCameraAndTheLock) {
    const S_EFFECT_SYSTEM_PARAM param = {CEffectSystem::kGameParticlePoolSize};
    CEffectSystem* effects = CEffectSystem::Create(device, &param, &heap);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(CEffectSystem::LiveCount(), 1);
    EXPECT_EQ(effects->GetRefCount(), 1);
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 1);
    ASSERT_NE(effects->GetParticlePool(), nullptr);
    EXPECT_EQ(effects->GetParticlePool()->order, 21);
    EXPECT_EQ(effects->currentDisplayList, nullptr);

    zuno::S_EFFECT_DRAW_CONTEXT* context = effects->GetDrawContext();
    EXPECT_EQ(context->device, device);
    EXPECT_NE(context->fixedFunctionDeclaration, nullptr);
    EXPECT_NE(context->shaderDeclaration, nullptr);
    // Fixed-function and shader drawing each need a vertex declaration of their own, so one shared
    // object would be wrong.
    EXPECT_NE(context->fixedFunctionDeclaration, context->shaderDeclaration);
    EXPECT_EQ(context->firstCommand, 1);
    EXPECT_EQ(context->textureFrameBlending, 1);
    EXPECT_EQ(context->secondSwitch, 0);
    ASSERT_NE(context->whiteTexture, nullptr);
    void* bits = nullptr;
    context->whiteTexture->Lock(&bits, 0, 0);
    ASSERT_NE(bits, nullptr);
    // All four channels of the first texel are 255, which is opaque white whatever the channel
    // order.
    EXPECT_EQ(*static_cast<std::uint32_t*>(bits), 0xFFFFFFFFu);
    // The lock was taken only to read the texel and has to be ended before the system releases the
    // texture.
    context->whiteTexture->GetD3DTexture()->UnlockRect(0);

    const zuno::S_CAMERA& camera = effects->GetCamera()->camera;
    EXPECT_EQ(camera.eye.w, 1.0f);
    EXPECT_EQ(camera.target.z, 1.0f);
    EXPECT_EQ(camera.up.y, 1.0f);
    // A quarter of pi, which is 45 degrees in radians.
    EXPECT_FLOAT_EQ(camera.fieldOfView, 0.7853982f);
    EXPECT_EQ(camera.nearClip, 1.0f);
    EXPECT_EQ(camera.farClip, 10.0f);
    EXPECT_EQ(camera.aspect, 1.0f);
    EXPECT_EQ(camera.extraValue, 1.0f);
    // Both flags start set, so the matrices count as out of date from the beginning.
    EXPECT_EQ(camera.viewDirty, 1);
    EXPECT_EQ(camera.projectionDirty, 1);
    // Looking down +z from the origin: the view leaves a point ahead at its depth (right-handed: -z).
    EXPECT_FLOAT_EQ(camera.view.m[2][2], -1.0f);

    EXPECT_EQ(effects->Release(), 0);
    EXPECT_EQ(CEffectSystem::LiveCount(), 0);
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 0);
    // Looks at the whole heap and not at one tag, so anything the system left behind would show.
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(EffectSystemTest, SetCameraCopiesTheRecordAndFlagsBothMatrices) {
    // A pool size of 0 is valid and gives a system without a particle pool. The null heap is
    // accepted too.
    const S_EFFECT_SYSTEM_PARAM param = {0};
    CEffectSystem* effects = CEffectSystem::Create(device, &param, nullptr);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->GetParticlePool(), nullptr);
    // The record is zeroed, so its own dirty flags are 0. The ones read back have to be set by
    // SetCamera after the copy, since a plain copy would clear them.
    zuno::S_CAMERA record{};
    record.eye = {5.0f, 6.0f, 7.0f, 1.0f};
    record.farClip = 300.0f;
    effects->SetCamera(&record);
    EXPECT_EQ(effects->GetCamera()->camera.eye.y, 6.0f);
    EXPECT_EQ(effects->GetCamera()->camera.farClip, 300.0f);
    EXPECT_EQ(effects->GetCamera()->camera.viewDirty, 1);
    EXPECT_EQ(effects->GetCamera()->camera.projectionDirty, 1);
    effects->Release();
}

TEST_F(EffectSystemTest, NullDeviceOrParametersGiveNoSystem) {
    const S_EFFECT_SYSTEM_PARAM param = {4096};
    EXPECT_EQ(CEffectSystem::Create(nullptr, &param, &heap), nullptr);
    EXPECT_EQ(CEffectSystem::Create(device, nullptr, &heap), nullptr);
    // No request at all means that the arguments are checked before anything is allocated.
    EXPECT_EQ(heap.Requests(), 0);
    EXPECT_EQ(CEffectSystem::LiveCount(), 0);
}

// Each step of creation fails in turn beside a living system: the partial system goes through Destroy and
// leaves the count, the lock and both heaps as they were.
TEST_F(EffectSystemTest, AFailedStepReleasesThePartialSystem) {
    const S_EFFECT_SYSTEM_PARAM param = {65536};
    // Uses no test heap, so the failures armed below hit only the system being created. It also
    // keeps the live count and the lock count at 1, which shows whether a failed attempt drops
    // more than it took.
    CEffectSystem* living = CEffectSystem::Create(device, &param, nullptr);
    ASSERT_NE(living, nullptr);
    const std::int32_t lockBytes = LockBytes();
    enum class Step { kAllocation, kPool, kResources };
    for (Step step : {Step::kAllocation, Step::kPool, Step::kResources}) {
        // The first request is for the system itself and the second for its pool. The resource
        // step leaves the heap alone and has the device refuse the texture format.
        if (step == Step::kAllocation) heap.FailRequest(1);
        if (step == Step::kPool) heap.FailRequest(2);
        if (step == Step::kResources)
            d3d9::SetFormatAnswerForTest(d3d9::D3DFMT_A8R8G8B8, d3d9::D3DERR_NOTAVAILABLE);
        EXPECT_EQ(CEffectSystem::Create(device, &param, &heap), nullptr) << int(step);
        // Both switches are put back after each step, whichever was used, so that the next step
        // fails for its own reason only.
        d3d9::SetFormatAnswerForTest(d3d9::D3DFMT_A8R8G8B8, d3d9::D3D_OK);
        heap.FailRequest(0);
        EXPECT_EQ(CEffectSystem::LiveCount(), 1) << int(step);
        EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 1) << int(step);
        EXPECT_EQ(heap.BytesInUseByTag(9), 0) << int(step);
        EXPECT_EQ(LockBytes(), lockBytes) << int(step);
    }
    living->Release();
    // Zero after one release shows that the three failed attempts left no lock reference behind.
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 0);
}

TEST_F(EffectSystemTest, TheLastSystemReleasesTheSharedLockAndCollisionObjects) {
    const S_EFFECT_SYSTEM_PARAM param = {0};
    CEffectSystem* first = CEffectSystem::Create(device, &param, &heap);
    CEffectSystem* second = CEffectSystem::Create(device, &param, &heap);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CEffectSystem::LiveCount(), 2);
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 2);
    CCollisionProbe service;
    CCollisionProbe registry;
    // The test never releases the probes itself, so it must be the last system's release that
    // destroys them.
    zuno::EffectCollisionGlobals::Install(&service, &registry);

    // With a second system alive, this may only lower the lock count; the collision objects have
    // to stay installed.
    first->Release();
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 1);
    EXPECT_FALSE(service.destroyed);
    EXPECT_FALSE(registry.destroyed);
    EXPECT_EQ(zuno::EffectCollisionGlobals::GetService(), &service);

    second->Release();
    EXPECT_EQ(zuno::EffectLock::ReferenceCount(), 0);
    EXPECT_EQ(zuno::EffectLock::Get(), nullptr);
    EXPECT_TRUE(service.destroyed);
    EXPECT_TRUE(registry.destroyed);
    // The global pointers must be cleared as well, since the probes disappear with this test's
    // stack frame.
    EXPECT_EQ(zuno::EffectCollisionGlobals::GetService(), nullptr);
    EXPECT_EQ(zuno::EffectCollisionGlobals::GetRegistry(), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

}  // namespace
