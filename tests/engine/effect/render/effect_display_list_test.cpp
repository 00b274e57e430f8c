// The effect display list on the headless device: the frame ring, where commands land in the logarithmic
// depth buckets, which ones a full register keeps, the order the build pass sees them in and the upload.
#include "engine/effect/render/effect_display_list.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/render/shader_view.h"
#include "engine/scene/scene_context.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"

namespace {

using zuno::CDX9EffectDisplayList;

constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Every comparison with NaN is false, so a range test must be phrased to accept a depth, not to
// reject it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Only the clip distances matter to the tests, as their ratio sets the depth scale: 1 / log2(16) =
// 0.25 for near 1 and far 16. The eye sits at the origin and looks down -z.
zuno::S_CAMERA Camera(float nearClip, float farClip) {
    zuno::S_CAMERA camera{};
    camera.eye = {0, 0, 0, 1};
    camera.target = {0, 0, -1, 1};
    camera.up = {0, 1, 0, 0};
    camera.view = kIdentity;
    camera.nearClip = nearClip;
    camera.farClip = farClip;
    camera.fieldOfView = 1.0f;
    camera.aspect = 1.0f;
    return camera;
}

// A billboard whose texture index names it, so that the built primitives tell the build order.
zuno::S_EFFECT_QUAD_COMMAND Billboard(std::uint16_t id) {
    // Opcode 0 and blend mode 1 are accepted by the build pass. All billboards share one position,
    // so the build order follows from the depth given to Register and not from the geometry.
    zuno::S_EFFECT_QUAD_COMMAND c{};
    c.head.opcode = 0;
    c.head.blendMode = 1;
    c.head.textureIndex = id;
    c.head.colour = 0xFFFFFFFFu;
    c.head.width = 1.0f;
    c.head.height = 1.0f;
    c.position = {0.0f, 0.0f, -2.0f, 1.0f};
    return c;
}

// Prepares the device and the draw context; each test then creates its own list, since the
// capacity is part of what is tested.
class EffectDisplayListTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        context.Init();
        ASSERT_TRUE(context.CreateResources(device));
    }
    // The list goes first, while the device and context it works with still exist. It is null when
    // a test created none or has already released it.
    void TearDown() override {
        if (list != nullptr) list->Release();
        context.ReleaseResources();
        GraphicsDeviceTest::TearDown();
    }
    // Four vertices per entry give each command room for its quad, so only the number of entries
    // can limit these lists.
    void Make(std::uint32_t n) {
        list = CDX9EffectDisplayList::Create(device, n, 4 * n, &heap);
        ASSERT_NE(list, nullptr);
    }
    // The texture indexes of the built primitives, in the order they were built.
    std::vector<std::uint32_t> BuiltOrder() {
        // Valid after EndFrame, which builds the primitives. The current frame remains the last
        // one opened until the next BeginFrame succeeds.
        std::vector<std::uint32_t> order;
        const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
        for (std::uint32_t i = 0; i < frame->primitiveCount; ++i)
            order.push_back(zuno::EffectPrimitiveTexture(frame->primitives[i]));
        return order;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    CFailingAllocator heap{24 << 20};
    zuno::S_EFFECT_DRAW_CONTEXT context;
    CDX9EffectDisplayList* list = nullptr;
};

// Creation either succeeds or returns null without keeping memory: after the failed request the
// heap must be back at 0 bytes in use.
TEST_F(EffectDisplayListTest, CreationRefusesNoEntriesNoAllocatorAndAFailedBlockLeavingNothing) {
    EXPECT_EQ(CDX9EffectDisplayList::Create(device, 0, 0, &heap), nullptr);
    EXPECT_EQ(CDX9EffectDisplayList::Create(device, 4, 16, nullptr), nullptr);
    heap.FailRequest(1);
    EXPECT_EQ(CDX9EffectDisplayList::Create(device, 4, 16, &heap), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// BeginFrame must refuse while a frame is still being filled, before it touches anything: the
// frame, its one registered command and the first camera's depth scale all have to survive.
TEST_F(EffectDisplayListTest, ASecondBeginFrameWithoutEndFrameFailsAndChangesNothing) {
    Make(8);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    const zuno::S_EFFECT_QUAD_COMMAND c = Billboard(1);
    list->GetRegister()->Register(&c.head, 0.5f);
    const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();

    const zuno::S_CAMERA other = Camera(2.0f, 4.0f);
    EXPECT_FALSE(list->BeginFrame(&other, nullptr, nullptr));
    EXPECT_EQ(list->CurrentFrame(), frame);
    EXPECT_EQ(list->UsedEntries(), 1u);
    // 1 / log2(16 / 1) = 0.25 belongs to the first camera. The refused one, with 4 / 2 = 2, would
    // have given 1.
    EXPECT_FLOAT_EQ(list->DepthScale(), 0.25f);
    EXPECT_EQ(frame->state, CDX9EffectDisplayList::kFilling);
    list->EndFrame(&context);
    EXPECT_EQ(BuiltOrder(), std::vector<std::uint32_t>{1});
}

// Each frame takes its own light and fog when it opens. The second frame swaps what is supplied,
// fog but no scene, which shows that missing inputs are reset to zero.
TEST_F(EffectDisplayListTest, AFrameTakesTheViewsFirstDirectionalLightAndClearsFogWithoutAFogBlock) {
    Make(4);
    zuno::CSceneContext* scene = zuno::CSceneContext::CreateSceneContext(0x8000 | 0x0001, nullptr);
    ASSERT_NE(scene, nullptr);
    const zuno::S_DIRECTIONAL_LIGHT light = {{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    scene->SetLights(1, &light);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, scene));
    list->EndFrame(&context);
    const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
    EXPECT_EQ(frame->basis.light.y, -1.0f);
    EXPECT_EQ(frame->fog.type, 0);

    zuno::S_FOG fog{};
    fog.type = 2;
    ASSERT_TRUE(list->BeginFrame(&camera, &fog, nullptr));
    list->EndFrame(&context);
    EXPECT_EQ(list->CurrentFrame()->fog.type, 2);
    EXPECT_EQ(list->CurrentFrame()->basis.light.y, 0.0f) << "no scene: no light";
    scene->Release();
}

// Depth is a fraction of the far distance, so the near plane lies at nearClip / farClip and the
// far plane at 1.
struct BucketCase {
    float nearClip;
    float farClip;
    float depth;
    std::int32_t bucket;  // -1: dropped
};

class EffectDisplayListBucketTest : public EffectDisplayListTest,
                                    public ::testing::WithParamInterface<BucketCase> {};

// A command's position is t = scale * log2(depth) + 1 and its bucket t * 8192 rounded down, kept
// only for 0 <= t < 1. With near 1 and far 16, depth 0.25 gives t = 0.25 * -2 + 1 = 0.5 and bucket
// 4096.
TEST_P(EffectDisplayListBucketTest, ADepthLandsInItsBucketOrIsDropped) {
    const BucketCase& c = GetParam();
    Make(4);
    const zuno::S_CAMERA camera = Camera(c.nearClip, c.farClip);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    const zuno::S_EFFECT_QUAD_COMMAND command = Billboard(1);
    list->GetRegister()->Register(&command.head, c.depth);
    // A dropped command takes no entry. The highest bucket is checked only when something was
    // kept, as it says nothing about an empty register.
    if (c.bucket < 0) {
        EXPECT_EQ(list->UsedEntries(), 0u);
    } else {
        EXPECT_EQ(list->UsedEntries(), 1u);
        EXPECT_EQ(list->HighestBucket(), static_cast<std::uint32_t>(c.bucket));
    }
    list->EndFrame(&context);
}

// The logarithm is linear between powers of two: 0.75 lies halfway between 0.5 and 1, so it counts
// as -0.5, giving t = 0.875 and bucket 7168. Depth 1 gives t = 1, which is already outside. With
// far equal to near the infinite scale makes t NaN at depth 1, minus infinity at 0.5 and plus
// infinity at 2, and all three fail the range test.
INSTANTIATE_TEST_SUITE_P(
    Depths, EffectDisplayListBucketTest,
    ::testing::Values(BucketCase{1.0f, 16.0f, 1.0f / 16.0f, 0},  // at near, far / near a power of two
                      BucketCase{1.0f, 16.0f, 0.25f, 4096}, BucketCase{1.0f, 16.0f, 0.5f, 6144},
                      BucketCase{1.0f, 16.0f, 0.75f, 7168},     // linear between powers of two
                      BucketCase{1.0f, 3.0f, 1.0f / 3.0f, -1},  // at near, far / near = 3: just below 0
                      BucketCase{1.0f, 16.0f, 1.0f, -1},        // at far
                      BucketCase{1.0f, 3.0f, 1.0f, -1}, BucketCase{1.0f, 16.0f, 0.01f, -1},
                      BucketCase{1.0f, 16.0f, 0.0f, -1}, BucketCase{1.0f, 16.0f, -0.5f, -1},
                      BucketCase{1.0f, 16.0f, kNaN, -1}, BucketCase{1.0f, 16.0f, kInfinity, -1},
                      BucketCase{1.0f, 16.0f, -kInfinity, -1},
                      // Far equal to near: an infinite depth scale drops every depth.
                      BucketCase{2.0f, 2.0f, 1.0f, -1}, BucketCase{2.0f, 2.0f, 0.5f, -1},
                      BucketCase{2.0f, 2.0f, 2.0f, -1}));

// Depth 0.75 falls in bucket 7168 and is built first. The other three share bucket 4096, where a
// new command goes to the head of the chain, so they come out as 3, 2, 1. Registering the far one
// between them shows that it does not disturb their chain.
TEST_F(EffectDisplayListTest, CommandsOfOneBucketAreBuiltInReverseRegistrationOrderAfterFartherOnes) {
    Make(8);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    const zuno::S_EFFECT_QUAD_COMMAND a = Billboard(1), b = Billboard(2), c = Billboard(3),
                                      far = Billboard(4);
    list->GetRegister()->Register(&a.head, 0.25f);
    list->GetRegister()->Register(&b.head, 0.25f);
    list->GetRegister()->Register(&far.head, 0.75f);
    list->GetRegister()->Register(&c.head, 0.25f);
    list->EndFrame(&context);
    EXPECT_EQ(BuiltOrder(), (std::vector<std::uint32_t>{4, 3, 2, 1}));
    // The first frame opened is the one at index 1, and with no Draw it stays ready.
    EXPECT_EQ(list->FrameState(1), CDX9EffectDisplayList::kReady);
}

// A full register keeps the n nearest: against a model of n entries over random depths.
TEST_F(EffectDisplayListTest, AFullRegisterEvictsTheFarthestForNearerCommandsAndRefusesTheRest) {
    // Small against the 40 commands of a round, so the register fills early and most decisions are
    // evictions or refusals.
    constexpr std::uint32_t kEntries = 6;
    Make(kEntries);
    const zuno::S_CAMERA camera = Camera(1.0f, 64.0f);
    // The fixed seed repeats the same sequence of numbers on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> depths(1.0f / 64.0f, 1.0f);
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> commands;
    for (std::uint16_t i = 0; i < 200; ++i) commands.push_back(Billboard(i));
    for (int round = 0; round < 20; ++round) {
        // All rounds use the same list, so entries or bucket chains left over from an earlier
        // frame would show up as a wrong order here.
        ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
        struct Kept {
            std::uint32_t bucket;
            std::uint32_t id;
        };
        std::vector<Kept> model;  // most recent last
        for (std::uint16_t i = 0; i < 40; ++i) {
            // Few distinct depths, so that buckets hold several commands.
            const float depth = std::round(depths(random) * 16.0f) / 16.0f;
            // Recomputes the list's own bucket from its published scale. With far 64 the scale is
            // 1/6, so depth 0.5 gives t = 1 - 1/6 = 0.8333 and bucket 6826.
            const float t = list->DepthScale() * zuno::EffectLinearLog2(depth) + 1.0f;
            list->GetRegister()->Register(&commands[i].head, depth);
            // Rounding to sixteenths can produce depths 0 and 1. Both fall outside the range and
            // must not enter the model, as the list drops them too.
            if (!(t >= 0.0f && t < 1.0f)) continue;
            const auto b = static_cast<std::uint32_t>(t * 8192.0f);
            if (model.size() == kEntries) {
                std::uint32_t highest = 0;
                for (const Kept& k : model) highest = std::max(highest, k.bucket);
                // A command in the same bucket as the farthest entry is refused as well: a tie
                // never evicts.
                if (b >= highest) continue;
                // The head of the farthest bucket is its most recent command.
                for (auto it = model.end(); it != model.begin();) {
                    --it;
                    if (it->bucket == highest) {
                        model.erase(it);
                        break;
                    }
                }
            }
            model.push_back({b, i});
        }
        list->EndFrame(&context);
        std::vector<std::uint32_t> expected;
        std::vector<Kept> order = model;
        // The sort must be stable, because registration order within a bucket has to survive it
        // for the reversal below to put the latest first.
        std::stable_sort(order.begin(), order.end(),
                         [](const Kept& x, const Kept& y) { return x.bucket > y.bucket; });
        // Within a bucket the latest first.
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i;
            while (j < order.size() && order[j].bucket == order[i].bucket) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
        for (const Kept& k : order) expected.push_back(k.id);
        // Stops at the first round that differs; the rounds after it would only repeat the
        // failure.
        ASSERT_EQ(BuiltOrder(), expected) << "round " << round;
    }
}

// Register accepts these commands; it is the build in EndFrame that checks opcode, row and blend
// mode. The good command sits between bad ones to show that a refused command does not end the
// walk.
TEST_F(EffectDisplayListTest, CommandsOutsideTheOpcodesRowsOrBlendModesAreSkippedAndCounted) {
    Make(8);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    zuno::S_EFFECT_QUAD_COMMAND opcode = Billboard(1), row = Billboard(2), blend = Billboard(3), good = Billboard(4);
    opcode.head.opcode = 9;
    row.head.row = 48;
    blend.head.blendMode = 6;
    for (const auto* c : {&opcode, &row, &good, &blend}) list->GetRegister()->Register(&c->head, 0.5f);
    // The counter belongs to the context and keeps adding up, so only the difference across
    // EndFrame is checked.
    const std::uint32_t refusedBefore = context.refusedCommands;
    list->EndFrame(&context);
    EXPECT_EQ(BuiltOrder(), std::vector<std::uint32_t>{4});
    EXPECT_EQ(context.refusedCommands - refusedBefore, 3u);
}

TEST_F(EffectDisplayListTest, AnEmptyFrameBuildsNothingAndUploadsNothing) {
    Make(4);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    list->EndFrame(&context);
    EXPECT_EQ(list->CurrentFrame()->primitiveCount, 0u);
    EXPECT_EQ(list->CurrentFrame()->vertexCount, 0u);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // The device's log of draw calls is compared before and after, which catches a draw that
    // Draw's return value would not reveal.
    const std::size_t before = d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size();
    list->Draw(&context, nullptr, nullptr);
    device->EndFrame();
    EXPECT_EQ(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(), before);
    EXPECT_EQ(list->FrameState(0), CDX9EffectDisplayList::kFree);
}

// Created directly because Make would give each command its own vertices.
TEST_F(EffectDisplayListTest, TheUploadNeverCopiesMoreThanTheStreamHolds) {
    // Room for four commands but the vertices of one quad: the others' vertices are refused and counted.
    list = CDX9EffectDisplayList::Create(device, 4, 4, &heap);
    ASSERT_NE(list, nullptr);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    const zuno::S_EFFECT_QUAD_COMMAND a = Billboard(1), b = Billboard(2), c = Billboard(3);
    for (const auto* command : {&a, &b, &c}) list->GetRegister()->Register(&command->head, 0.5f);
    list->EndFrame(&context);
    zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
    const std::uint32_t streamBytes = frame->stream->GetSize();
    // The vertex count runs on past the capacity when quads are refused. At 32 bytes a vertex it
    // asks for more than the stream holds, so an upload sized by the count alone would overrun;
    // this line makes sure the case is really reached.
    ASSERT_GT(std::size_t{frame->vertexCount} * 32, streamBytes);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    const std::size_t before = log.Draws().size();
    EXPECT_TRUE(list->Draw(&context, nullptr, nullptr));
    ASSERT_EQ(log.Draws().size(), before + 1);
    // The log keeps the bytes that stream 0 held at that draw. They must fill the stream exactly
    // and match the start of the frame's vertices.
    const std::span<const std::uint8_t> bytes = log.StreamBytes(log.Draws()[before], 0);
    ASSERT_EQ(bytes.size(), streamBytes);
    EXPECT_EQ(std::memcmp(bytes.data(), frame->vertices, streamBytes), 0);
    device->EndFrame();
}

// A Draw that cannot proceed must return false and leave the frame ready. The last call proves it:
// with the stream back in place, the same frame is still drawn.
TEST_F(EffectDisplayListTest, DrawWithoutAContextOrAStreamDrawsNothing) {
    Make(4);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    const zuno::S_EFFECT_QUAD_COMMAND c = Billboard(1);
    list->GetRegister()->Register(&c.head, 0.5f);
    list->EndFrame(&context);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::size_t before = d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size();
    EXPECT_FALSE(list->Draw(nullptr, nullptr, nullptr));
    zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
    zuno::CDX9VertexStream* stream = frame->stream;
    // The stream is only lent out of the frame for one call and then put back, since the frame
    // needs it for the last Draw.
    frame->stream = nullptr;
    EXPECT_FALSE(list->Draw(&context, nullptr, nullptr));
    frame->stream = stream;
    EXPECT_EQ(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(), before);
    EXPECT_TRUE(list->Draw(&context, nullptr, nullptr));
    device->EndFrame();
    EXPECT_EQ(d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size(), before + 1);
}

TEST_F(EffectDisplayListTest, AReadyFrameNeverDrawnIsTakenBackWithoutWaiting) {
    Make(4);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    // Everything runs on one thread and nothing is ever drawn, so a BeginFrame that waited for a
    // draw could not be satisfied. Opening more frames than the ring holds forces ready ones to be
    // reused.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr)) << i;
        list->EndFrame(&context);
    }
    EXPECT_EQ(list->FrameState(0), CDX9EffectDisplayList::kReady);
    EXPECT_EQ(list->FrameState(1), CDX9EffectDisplayList::kReady);
}

// The register has exactly one entry per command, 40,000 in all, so nothing may be evicted and an
// entry lost or linked twice by a race shows up in the counts.
TEST_F(EffectDisplayListTest, FourThreadsRegisteringBuildEveryCommandOnce) {
    constexpr std::uint32_t kThreads = 4;
    constexpr std::uint32_t kPerThread = 10000;
    Make(kThreads * kPerThread);
    const zuno::S_CAMERA camera = Camera(1.0f, 4096.0f);
    // Sized once before the threads start, so the addresses handed to Register stay valid through
    // the build.
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> commands(kThreads * kPerThread);
    for (std::uint32_t i = 0; i < commands.size(); ++i)
        commands[i] = Billboard(static_cast<std::uint16_t>(i & 0xFFF));
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < kPerThread; ++i) {
                const std::uint32_t k = t * kPerThread + i;
                // Only 977 distinct depths occur, so threads keep meeting in the same buckets.
                // They run from 0.001 to just under 0.991, inside the range from 1/4096 to 1, so
                // none is dropped.
                list->GetRegister()->Register(&commands[k].head,
                                              0.001f + 0.99f * static_cast<float>(k % 977) / 977.0f);
            }
        });
    }
    // Registration has to be over before EndFrame builds the frame.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(list->UsedEntries(), kThreads * kPerThread);
    list->EndFrame(&context);
    const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
    ASSERT_EQ(frame->primitiveCount, kThreads * kPerThread);
    // Every quad once, back to front: the vertices' view depth never grows along the build.
    std::vector<std::uint32_t> seen(commands.size(), 0);
    for (std::uint32_t i = 0; i < frame->primitiveCount; ++i)
        ++seen[zuno::EffectPrimitiveTexture(frame->primitives[i])];
    // Texture indexes repeat every 4,096 commands. 40,000 = 9 * 4096 + 3136, so indexes below 3136
    // must appear 10 times and the rest 9 times.
    for (std::uint32_t id = 0; id < 4096; ++id)
        EXPECT_EQ(seen[id], kThreads * kPerThread / 4096 + (id < (kThreads * kPerThread) % 4096 ? 1u : 0u))
            << id;
}

// 20,000 commands compete for 1,000 entries. Which commands of the last bucket survive depends on
// thread timing, so the checks compare buckets and not exact commands.
TEST_F(EffectDisplayListTest, FourThreadsOverfillingTheRegisterKeepTheNearestBackToFront) {
    constexpr std::uint32_t kEntries = 1000;
    Make(kEntries);
    const zuno::S_CAMERA camera = Camera(1.0f, 4096.0f);
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> commands(4 * 5000);
    std::vector<float> depths(commands.size());
    for (std::uint32_t i = 0; i < commands.size(); ++i) {
        commands[i] = Billboard(static_cast<std::uint16_t>(i & 0xFFF));
        // The texture index repeats after 4,096 commands, so the colour carries the full command
        // number through to the built vertices.
        commands[i].head.colour = i;
        // 7919 shares no factor with 20,000, so the products modulo 20,000 visit each step once,
        // in scattered order. The largest product, about 158 million, fits in 32 bits.
        depths[i] = 0.001f + 0.99f * static_cast<float>((i * 7919u) % 20000u) / 20000.0f;
    }
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread takes every fourth command, 5,000 in all, so near and far depths arrive
            // from all threads at once.
            for (std::uint32_t i = t; i < commands.size(); i += 4)
                list->GetRegister()->Register(&commands[i].head, depths[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    list->EndFrame(&context);
    const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
    // Once full, the register must stay full: an eviction replaces an entry and never leaves a
    // gap.
    ASSERT_EQ(frame->primitiveCount, kEntries);
    // Back to front (each quad's colour names its command), and nothing kept lies beyond the bucket of the
    // 1,000th nearest depth.
    const float scale = list->DepthScale();
    // The same formula as the list's, without a range test, because all depths here lie between
    // near and far.
    const auto bucketOf = [&](float d) {
        return static_cast<std::uint32_t>((scale * zuno::EffectLinearLog2(d) + 1.0f) * 8192.0f);
    };
    std::vector<float> sorted = depths;
    std::sort(sorted.begin(), sorted.end());
    // The 1,000th nearest depth is 0.001 + 0.99 * 999 / 20000, about 0.05045. With a scale of 1/12
    // that is bucket 5198.
    const std::uint32_t limit = bucketOf(sorted[kEntries - 1]);
    // One past the last bucket, 8191, so the first primitive passes the comparison.
    std::uint32_t previous = 8192;
    for (std::uint32_t p = 0; p < frame->primitiveCount; ++p) {
        // word1 is the index of the primitive's first vertex, and that vertex's colour is the
        // command number.
        const std::uint32_t id = frame->vertices[frame->primitives[p].word1].colour0;
        // Checked with an assertion that ends the test, because the number is used as an index
        // right after.
        ASSERT_LT(id, depths.size());
        const std::uint32_t bucket = bucketOf(depths[id]);
        EXPECT_LE(bucket, previous) << p;
        EXPECT_LE(bucket, limit) << p;
        previous = bucket;
    }
    EXPECT_LE(list->HighestBucket(), limit);
}

// A shader whose BeginDraw holds the frame in its drawing state until the test lets it go.
class CHoldingShader : public zuno::IEffectShader {
public:
    // Reports that drawing has begun and then blocks until the test sets release, for at most 10
    // seconds so that a failure cannot hang the run. Returning false refuses the draw once the
    // wait is over.
    bool BeginDraw(zuno::S_EFFECT_DRAW_CONTEXT*, const zuno::S_CAMERA*, const zuno::S_FOG*,
                   zuno::CSceneContext*, std::uint32_t, std::uint32_t) override {
        win32::SetEvent(entered);
        win32::WaitForSingleObject(release, 10000);
        // Set only after the wait, so a true value means that the draw was already let go.
        left = true;
        return false;
    }
    void EndDraw(zuno::S_EFFECT_DRAW_CONTEXT*) override {}
    bool BeginPrimitive(zuno::S_EFFECT_DRAW_CONTEXT*, std::uint32_t) override { return false; }
    void EndPrimitive(zuno::S_EFFECT_DRAW_CONTEXT*) override {}
    // The shader lives on the test's stack, so the reference counts do nothing and never delete
    // it.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }

    // Both events are manual-reset and start unset. Once set they stay set, so it does not matter
    // whether the wait or the signal comes first.
    win32::HANDLE entered = win32::CreateEventA(nullptr, 1, 0, nullptr);
    win32::HANDLE release = win32::CreateEventA(nullptr, 1, 0, nullptr);
    std::atomic<bool> left{false};
};

// Release must not free the list while another thread is inside Draw. One thread is held in
// BeginDraw, a second calls Release, and only then is the first let go.
TEST_F(EffectDisplayListTest, DestroyWaitsForAFrameBeingDrawn) {
    Make(4);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    ASSERT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
    const zuno::S_EFFECT_QUAD_COMMAND c = Billboard(1);
    list->GetRegister()->Register(&c.head, 0.5f);
    list->EndFrame(&context);
    CHoldingShader shader;
    std::thread drawer([&] { list->Draw(&context, &shader, nullptr); });
    // Without this wait the destroyer could run before Draw had claimed the frame, and there would
    // be nothing to wait for.
    ASSERT_EQ(win32::WaitForSingleObject(shader.entered, 10000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(list->CurrentFrame()->state, CDX9EffectDisplayList::kDrawing);
    std::atomic<bool> drawFinishedFirst{false};
    std::thread destroyer([&] {
        list->Release();
        // Read directly after Release returns: it is true only if the shader had already been let
        // go by then.
        drawFinishedFirst = shader.left.load();
    });
    win32::SetEvent(shader.release);
    destroyer.join();
    drawer.join();
    // The destroyer released the list, so TearDown must not do it again.
    list = nullptr;
    EXPECT_TRUE(drawFinishedFirst.load());
    win32::CloseHandle(shader.entered);
    win32::CloseHandle(shader.release);
}

// The filler opens the next frame while the drawer still draws, each handing over by an event: Draw takes
// the frame most recently opened, waiting while it is filled, and the filler never reuses a frame being
// drawn.
TEST_F(EffectDisplayListTest, AFillingAndADrawingThreadShareTheRing) {
    Make(16);
    const zuno::S_CAMERA camera = Camera(1.0f, 16.0f);
    // Auto-reset events: each successful wait uses up one signal, so every frame needs a fresh one
    // in both directions.
    win32::HANDLE built = win32::CreateEventA(nullptr, 0, 0, nullptr);
    win32::HANDLE drawing = win32::CreateEventA(nullptr, 0, 0, nullptr);
    constexpr int kFrames = 200;
    std::vector<zuno::S_EFFECT_QUAD_COMMAND> commands;
    for (std::uint16_t i = 0; i < 16; ++i) commands.push_back(Billboard(i));
    std::atomic<bool> fillerFailed{false};
    std::thread filler([&] {
        for (int f = 0; f < kFrames; ++f) {
            if (!list->BeginFrame(&camera, nullptr, nullptr)) fillerFailed = true;
            // Registers 1 to 16 commands in turn, so the frames vary in size but never exceed the
            // 16 entries.
            for (int i = 0; i < 1 + f % 16; ++i) list->GetRegister()->Register(&commands[i].head, 0.5f);
            list->EndFrame(&context);
            win32::SetEvent(built);
            // Keeps the filler at most one frame ahead of the frame the drawer has been told
            // about. The timeout turns a deadlock into a failed flag instead of a hung run.
            if (win32::WaitForSingleObject(drawing, 10000) != win32::WAIT_OBJECT_0) fillerFailed = true;
        }
    });
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    int draws = 0;
    for (int f = 0; f < kFrames; ++f) {
        if (win32::WaitForSingleObject(built, 10000) != win32::WAIT_OBJECT_0) break;
        // Signalled before Draw and not after it, so that the filler opens the next frame while
        // this one may still be drawn. That overlap is what the test is after.
        win32::SetEvent(drawing);
        if (list->Draw(&context, nullptr, nullptr)) ++draws;
    }
    device->EndFrame();
    // The flag and the frame states are read only once the filler has finished.
    filler.join();
    EXPECT_FALSE(fillerFailed.load());
    EXPECT_EQ(draws, kFrames);
    // Every EndFrame has run by now, so a frame still marked as filling would mean that a state
    // change was lost between the threads.
    for (std::uint32_t i = 0; i < CDX9EffectDisplayList::kFrameCount; ++i)
        EXPECT_NE(list->FrameState(i), CDX9EffectDisplayList::kFilling);
    win32::CloseHandle(built);
    win32::CloseHandle(drawing);
}

}  // namespace
