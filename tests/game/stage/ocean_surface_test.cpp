/*
 * Checks COceanSurface by drawing it on a headless D3D9 device and reading back what was recorded,
 * alongside direct checks of creation, height queries and setters. The fixture owns the heap,
 * camera and shader, and its TearDown turns any allocation left behind by the surface into a test
 * failure. Drawing tests go through Make, then Look, then DrawFrame, which reduces the frame log
 * to one SCopyDraw per draw. The tests then compare those records with patch centres, order, state
 * and clip planes worked out on their own from the camera and the patch size.
 */
#include "game/stage/ocean_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/camera.h"
#include "engine/scene/choppy_water_tile.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/support/plain_ocean_shader.h"

namespace {

using zuno::S_VECTOR4;

constexpr float kTile = 10000.0f;
constexpr float kMaxDistance = 36000.0f;
constexpr float kWaterHeight = 10.0f;
constexpr float kNear = 100.0f;
constexpr float kFar = 100000.0f;

// One recorded draw of a patch copy.
struct SCopyDraw {
    // Only x, y and z come from the instance stream; w stays zero from the value initialisation in
    // DrawFrame.
    S_VECTOR4 centre;
    d3d9::UINT startIndex;
    d3d9::UINT primitives;
    d3d9::UINT frequency0;
    d3d9::UINT frequency1;
    d3d9::UINT offset1;
    d3d9::UINT stride1;
    // Bit mask of enabled user clip planes, where bit 0 stands for the plane kept in clipPlane.
    d3d9::DWORD clipEnable;
    float clipPlane[4];
};

// A test calls Make at most once, because surface holds a single pointer and TearDown releases
// just that one. A second call would lose the first surface and fail the heap check.
class OceanSurfaceTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 22;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(heapBuffer.get(), kHeap, 16);
        device = MakeDevice();
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks both pointers for null.
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        if (surface != nullptr) {
            // Zero means that the test held the last reference. The release has to come before the
            // BytesInUse check below, which would otherwise count the live surface.
            EXPECT_EQ(surface->Release(), 0);
        }
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        EXPECT_EQ(heap.BytesInUse(), 0) << "the surface gave back everything it took";
        GraphicsDeviceTest::TearDown();
    }

    // Builds the surface with a 4 by 4 patch grid; the wave height test relies on that size for
    // its vertex layout. The result may be null, so callers assert on it before drawing.
    COceanSurface* Make(std::int32_t lodCount) {
        surface = COceanSurface::CreateOceanSurface(device, &heap, 4, 4, kTile, kTile, 100.0f, lodCount,
                                                    kMaxDistance, 0, {3, 1});
        if (surface != nullptr) surface->waterHeight = kWaterHeight;
        return surface;
    }

    // With equal width and height and an angle of 1 radian, a camera at distance h sees h *
    // tan(0.5) to each side. The default up vector is parallel to a straight-down view, so those
    // tests pass +z instead.
    void Look(const S_VECTOR4& eye, const S_VECTOR4& target, const S_VECTOR4& up = {0, 1, 0, 0}) {
        camera.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, kNear, kFar, 1.0f, 0.0f);
    }

    // One frame with the water drawn from the camera: its copy draws in order.
    std::vector<SCopyDraw> DrawFrame() {
        std::vector<SCopyDraw> out;
        if (!device->BeginFrame(zuno::kClearAll, 0, 1.0f)) {
            // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void.
            // The failure is still recorded, so an empty result from here can't pass for a frame
            // that drew nothing.
            ADD_FAILURE() << "no frame";
            return out;
        }
        surface->Draw(&shader, &camera);
        // The log is read and copied between Draw and EndFrame, while this frame is still the
        // current one. The returned records own their data and stay usable after Present.
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            const d3d9::SBindingBlock& bindings = log.Bindings(draw);
            SCopyDraw copy{};
            const std::span<const d3d9::BYTE> instance = log.StreamBytes(draw, 1);
            // An instance is three floats, 12 bytes. If fewer are bound, the centre stays at zero
            // and the callers' height checks fail, as they expect at least 10.
            if (instance.size() >= 12) std::memcpy(&copy.centre, instance.data(), 12);
            copy.startIndex = draw.startIndex;
            copy.primitives = draw.primitiveCount;
            copy.frequency0 = bindings.streams[0].frequency;
            copy.frequency1 = bindings.streams[1].frequency;
            copy.offset1 = bindings.streams[1].offset;
            copy.stride1 = bindings.streams[1].stride;
            copy.clipEnable = log.RenderState(draw, d3d9::D3DRS_CLIPPLANEENABLE);
            std::memcpy(copy.clipPlane, bindings.clipPlanes[0], sizeof copy.clipPlane);
            EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
            out.push_back(copy);
        }
        // Cleared on each frame that begins, so a frame without draws can't leave an earlier
        // frame's vertices behind for a test to read.
        lastStreamBytes.clear();
        if (!log.Draws().empty()) {
            const std::span<const d3d9::BYTE> vertices = log.StreamBytes(log.Draws()[0], 0);
            lastStreamBytes.assign(vertices.begin(), vertices.end());
        }
        device->EndFrame();
        device->Present();
        return out;
    }

    // The camera's clip-space image of a point.
    S_VECTOR4 Clip(const S_VECTOR4& p) const {
        const zuno::S_MATRIX44& m = camera.camera.viewProjection;
        S_VECTOR4 out{};
        float* o = &out.x;
        for (int c = 0; c < 4; ++c) o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
        return out;
    }

    std::unique_ptr<std::uint8_t[]> heapBuffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    COceanSurface* surface = nullptr;
    zuno_test::CPlainOceanShader shader;
    zuno::CCamera camera;
    std::vector<d3d9::BYTE> lastStreamBytes;
};

TEST_F(OceanSurfaceTest, CreationRefusesSizesThatDivideByZeroAndCopyListsPastTheLimit) {
    // NaN compares false with everything, so a plain "size <= 0" test would let it through; it
    // needs its own case.
    const float nan = std::nanf("");
    // The accepted sea sits exactly on the limit: ceil(36000 / 10000) is 4, and 7 x 4^2 = 112
    // copies. Shrinking the patch to 8999 raises the rounded quotient to 5, which is enough to be
    // refused.
    struct {
        const char* what;
        float lx;
        float lz;
        std::int32_t lods;
        float maxDistance;
        bool made;
    } cases[] = {
        {"the game's sea", kTile, kTile, 1, kMaxDistance, true},
        {"zero Lx", 0.0f, kTile, 1, kMaxDistance, false},
        {"negative Lz", kTile, -kTile, 1, kMaxDistance, false},
        {"NaN Lx", nan, kTile, 1, kMaxDistance, false},
        {"no LOD", kTile, kTile, 0, kMaxDistance, false},
        {"zero distance", kTile, kTile, 1, 0.0f, false},
        // 7 x ceil(36000 / 8999)^2 = 175 copies.
        {"a copy list past 112", 8999.0f, kTile, 1, kMaxDistance, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COceanSurface* made = COceanSurface::CreateOceanSurface(device, &heap, 4, 4, c.lx, c.lz, 100.0f,
                                                                c.lods, c.maxDistance, 0, {3, 1});
        EXPECT_EQ(made != nullptr, c.made);
        if (made == nullptr) continue;
        EXPECT_EQ(made->maxCopies, COceanSurface::kMaxCopies);
        EXPECT_EQ(made->Release(), 0);
    }
    // Covers the refused sizes too: a failed creation must hand back whatever it had taken from
    // the heap.
    EXPECT_EQ(heap.BytesInUse(), 0);
}

// Offsets of overlapping additions sum up, so 10 + 5 + 7 gives 22. A region's x offset shifts its
// rectangle: -10..10 moved by 20 covers 10..30 and misses the origin. The maximum edge is
// exclusive, so a rectangle ending at x = 0 doesn't hold the point at x = 0.
TEST_F(OceanSurfaceTest, TheHeightQueryAddsTheOffsetsOfTheRegionsOverThePoint) {
    ASSERT_NE(Make(1), nullptr);
    using R = S_WATER_REGION;
    struct {
        const char* what;
        std::int32_t defaultWater;
        std::vector<S_WATER_REGION> regions;
        float expected;
    } cases[] = {
        {"open sea", 1, {}, kWaterHeight},
        {"no default and no regions", 0, {}, zuno::COcean::kNoWater},
        {"removed", 1, {{-10, -10, 10, 10, R::kRemove, 0, 0, 0}}, zuno::COcean::kNoWater},
        {"two added offsets",
         0,
         {{-10, -10, 10, 10, R::kAdd, 0, 5, 0}, {-100, -100, 100, 100, R::kAdd, 0, 7, 0}},
         kWaterHeight + 12},
        {"moved water counts", 0, {{-10, -10, 10, 10, R::kMove, 0, 3, 0}}, kWaterHeight + 3},
        {"a rectangle moved off the point", 1, {{-10, -10, 10, 10, R::kRemove, 20, 0, 0}}, kWaterHeight},
        {"the maximum edge is outside", 1, {{-10, -10, 0, 10, R::kRemove, 0, 0, 0}}, kWaterHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        surface->defaultWater = c.defaultWater;
        ASSERT_TRUE(surface->SetRegions(c.regions.data(), static_cast<std::int32_t>(c.regions.size())));
        // The height 123 is a marker. The query writes the water height into the point when it
        // finds water and must leave y alone when it answers kNoWater.
        S_VECTOR4 point = {0.0f, 123.0f, 0.0f, 1.0f};
        EXPECT_EQ(surface->WaterHeightAt(&point), c.expected);
        EXPECT_EQ(point.y, c.expected == zuno::COcean::kNoWater ? 123.0f : c.expected);
    }
}

TEST_F(OceanSurfaceTest, AStraightDownViewDrawsTheCopiesUnderItAtLodZero) {
    ASSERT_NE(Make(3), nullptr);
    // From 5000 above the water the half width is 5000 * tan(0.5), about 2731. A centre at x =
    // 15000 reaches back to 2500 and is visible, while one at 25000 reaches only 12500. In z, a
    // centre at 15000 stops at 7500, so two rows of four remain.
    Look({0, kWaterHeight + 5000, 0, 1}, {0, kWaterHeight, 0, 1}, {0, 0, 1, 0});
    const std::vector<SCopyDraw> draws = DrawFrame();
    // The water's visible square is +-2731 wide: boxes reach 12,500 in x and 7,500 in z from a centre.
    std::vector<std::pair<float, float>> expected;
    for (float z : {-5000.0f, 5000.0f}) {
        for (float x : {-15000.0f, -5000.0f, 5000.0f, 15000.0f}) expected.emplace_back(x, z);
    }
    std::vector<std::pair<float, float>> drawn;
    const zuno::S_WATER_INDEX_RANGE& lod0 = surface->tile->GetIndexRange(0, 0, 0);
    for (const SCopyDraw& draw : draws) {
        drawn.emplace_back(draw.centre.x, draw.centre.z);
        EXPECT_EQ(draw.centre.y, kWaterHeight);
        EXPECT_EQ(draw.startIndex, lod0.firstIndex);
        // A triangle strip of n indices makes n - 2 triangles.
        EXPECT_EQ(draw.primitives, lod0.indexCount - 2);
    }
    // Compares the order as well as the set: with no negative view component in x or z, both rows
    // and columns run upwards.
    EXPECT_EQ(drawn, expected);
}

TEST_F(OceanSurfaceTest, InstancedDrawsFollowTheViewAcrossATableOfPositions) {
    ASSERT_NE(Make(3), nullptr);
    struct {
        const char* what;
        S_VECTOR4 eye;
        S_VECTOR4 target;
    } views[] = {
        {"low, towards +x", {0, 300, 0, 1}, {1000, 200, 0, 1}},
        {"low, towards -x", {2500, 300, -4000, 1}, {-1000, 200, -4000, 1}},
        {"high, towards +z", {0, 3000, 0, 1}, {0, 2000, 1000, 1}},
        {"high, towards -z diagonally", {7000, 3000, 1000, 1}, {6000, 2500, 0, 1}},
        {"steep, towards -x +z", {-3000, 8000, 3000, 1}, {-3500, 0, 3600, 1}},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.what);
        Look(v.eye, v.target);
        const std::vector<SCopyDraw> draws = DrawFrame();
        ASSERT_FALSE(draws.empty());
        // Strictly below the limit, because a full list might have dropped copies and the coverage
        // scan below would then fail for the wrong reason.
        ASSERT_LT(static_cast<std::int32_t>(draws.size()), surface->maxCopies);
        S_VECTOR4 d = {v.target.x - v.eye.x, v.target.y - v.eye.y, v.target.z - v.eye.z, 0};
        d.Normalize3();
        // The heading on the water plane. It needs a view with some horizontal part, so a
        // straight-down view can't be added to this table.
        S_VECTOR4 hd = {d.x, 0, d.z, 0};
        hd.Normalize3();
        std::set<std::pair<float, float>> drawn;
        for (std::size_t i = 0; i < draws.size(); ++i) {
            const SCopyDraw& draw = draws[i];
            SCOPED_TRACE(i);
            // Stream 0 repeats the patch per copy, stream 1 steps once per copy through the instance data.
            EXPECT_EQ(draw.frequency0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | 1u);
            EXPECT_EQ(draw.frequency1, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
            // Each copy is a draw of its own with one instance, so the instance stream offset
            // moves on by one 12-byte centre per draw.
            EXPECT_EQ(draw.offset1, 12u * i);
            EXPECT_EQ(draw.stride1, 12u);
            EXPECT_EQ(draw.clipEnable, 1u);
            // Centres sit on the patch grid at the water height, each once.
            EXPECT_EQ(std::fmod(draw.centre.x - kTile / 2, kTile), 0.0f);
            EXPECT_EQ(std::fmod(draw.centre.z - kTile / 2, kTile), 0.0f);
            EXPECT_EQ(draw.centre.y, kWaterHeight);
            EXPECT_TRUE(drawn.emplace(draw.centre.x, draw.centre.z).second);
            if (i == 0) continue;
            // Near to far: rows and the columns within a row go the way the view looks.
            const SCopyDraw& before = draws[i - 1];
            if (draw.centre.z == before.centre.z) {
                // The sign flips the comparison for views towards negative x, where each next
                // column must have a smaller x. A zero component counts as positive.
                EXPECT_GT((draw.centre.x - before.centre.x) * (d.x < 0 ? -1.0f : 1.0f), 0.0f);
            } else {
                EXPECT_GT((draw.centre.z - before.centre.z) * (d.z < 0 ? -1.0f : 1.0f), 0.0f);
            }
        }
        // Every copy whose centre the camera sees within the draw distance is drawn.
        for (float z = -95000; z < 100000; z += kTile) {
            for (float x = -95000; x < 100000; x += kTile) {
                const S_VECTOR4 c = {x, kWaterHeight, z, 1};
                const S_VECTOR4 p = Clip(c);
                const bool seen =
                    p.w > 0 && std::fabs(p.x) < p.w && std::fabs(p.y) < p.w && p.z > 0 && p.z < p.w;
                // Draw distance is measured along the heading, not as a radius from the eye, so a
                // copy far to the side can still be within it.
                const float ahead = hd.x * (c.x - v.eye.x) + hd.z * (c.z - v.eye.z);
                if (seen && ahead <= kMaxDistance) {
                    EXPECT_EQ(drawn.count({x, z}), 1u) << x << ", " << z;
                }
            }
        }
        // The clip plane keeps the water up to the draw distance straight ahead and cuts it well beyond.
        const float* plane = draws[0].clipPlane;
        // The samples lie at 32400 and 90000. The second is still short of the far plane at
        // 100000, so the user clip plane has to be what rejects it. The gap between them leaves
        // the exact cut free.
        for (const auto& [distance, kept] :
             {std::pair{0.9f * kMaxDistance, true}, {2.5f * kMaxDistance, false}}) {
            const S_VECTOR4 p = Clip({v.eye.x + hd.x * distance, kWaterHeight, v.eye.z + hd.z * distance, 1});
            // With a vertex shader, D3D9 takes user clip planes in clip space, so the plane is
            // tested against the projected point. A result of zero or more is kept.
            const float side = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] * p.w;
            EXPECT_EQ(side >= 0.0f, kept) << distance;
        }
        // Nothing of the water stays bound.
        EXPECT_EQ(device->GetStreamSource(0), nullptr);
        EXPECT_EQ(device->GetStreamSource(1), nullptr);
        EXPECT_EQ(device->GetIndices(), nullptr);
        EXPECT_EQ(RenderState(device, d3d9::D3DRS_CLIPPLANEENABLE), 0u);
        // The state cache saw the plane and the frequencies: what it sends next starts from what the
        // device holds.
        EXPECT_EQ(device->GetStreamSourceFrequency(0), 1u);
        EXPECT_EQ(device->GetStreamSourceFrequency(1), 1u);
        // Clipping is switched off after the draw, but the plane itself stays set, so the cached
        // copy must equal the one that was drawn with.
        EXPECT_TRUE(std::equal(plane, plane + 4, device->GetClipPlane(0)));
    }
}

TEST_F(OceanSurfaceTest, RegionsRemoveAddAndMoveTheCopiesTheyCover) {
    ASSERT_NE(Make(1), nullptr);
    using R = S_WATER_REGION;
    // Around the centre (5000, -5000) of the straight-down view's copies.
    const S_WATER_REGION removed = {0, -10000, 10000, 0, R::kRemove, 0, 0, 0};
    const S_WATER_REGION added = {0, -10000, 10000, 0, R::kAdd, 0, 40, 0};
    const S_WATER_REGION moved = {0, -10000, 10000, 0, R::kMove, 0, 40, 0};
    // Default water gives this view eight copies. Removal wins over a later addition and leaves
    // seven. An addition makes water by itself, while a move only shifts default water and draws
    // nothing without it, although the height query above does count a moved region.
    struct {
        const char* what;
        std::int32_t defaultWater;
        std::vector<S_WATER_REGION> regions;
        std::size_t copies;
        bool coveredDrawn;
    } cases[] = {
        {"a removal before an addition", 1, {removed, added}, 7, false},
        {"an addition alone", 0, {added}, 1, true},
        {"a move without default water", 0, {moved}, 0, false},
        {"a move over default water", 1, {moved}, 8, true},
    };
    Look({0, kWaterHeight + 5000, 0, 1}, {0, kWaterHeight, 0, 1}, {0, 0, 1, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        surface->defaultWater = c.defaultWater;
        ASSERT_TRUE(surface->SetRegions(c.regions.data(), static_cast<std::int32_t>(c.regions.size())));
        const std::vector<SCopyDraw> draws = DrawFrame();
        EXPECT_EQ(draws.size(), c.copies);
        bool coveredDrawn = false;
        for (const SCopyDraw& draw : draws) {
            // The regions shift the copy in y alone, so its x and z still identify it.
            if (draw.centre.x != 5000.0f || draw.centre.z != -5000.0f) continue;
            coveredDrawn = true;
            EXPECT_EQ(draw.centre.y, kWaterHeight + 40) << "the region's offset moves the copy";
        }
        EXPECT_EQ(coveredDrawn, c.coveredDrawn);
    }
}

TEST_F(OceanSurfaceTest, AFailingShaderStepDrawsNothing) {
    ASSERT_NE(Make(1), nullptr);
    Look({0, kWaterHeight + 5000, 0, 1}, {0, kWaterHeight, 0, 1}, {0, 0, 1, 0});
    shader.reflectionAnswer = false;
    EXPECT_TRUE(DrawFrame().empty());
    // The empty frame shows that nothing was drawn; this shows that Draw also gave up before it
    // reached the later view parameter step.
    EXPECT_EQ(shader.viewParameterCalls, 0) << "the chain stops at the failing step";
}

TEST_F(OceanSurfaceTest, TheWaveHeightIsTheUploadedStepsHighestCrest) {
    ASSERT_NE(Make(1), nullptr);
    surface->SetWind({200, 0, 200, 0});
    surface->SetAmplitudeSetting(2000);
    surface->SetChoppiness(1);
    surface->Update(1.0f / 60);
    surface->Update(1.0f / 60);
    Look({0, kWaterHeight + 5000, 0, 1}, {0, kWaterHeight, 0, 1}, {0, 0, 1, 0});
    ASSERT_FALSE(DrawFrame().empty());
    // Seven vertices per row: index 0 and index 6 are the skirts, and 1 to 5 are the grid and its
    // seam. Vertex (1, 1) is therefore at 1 * 7 + 1 = 8. This must follow the grid size passed in
    // Make.
    constexpr std::int32_t kRow = 4 + 3;
    ASSERT_GE(lastStreamBytes.size(), sizeof(zuno::S_WATER_VERTEX) * kRow * kRow);
    float highest = 0.0f;
    // Grid and seam vertices; the skirts hang below.
    for (std::int32_t r = 1; r <= 5; ++r) {
        for (std::int32_t c = 1; c <= 5; ++c) {
            zuno::S_WATER_VERTEX vertex;
            std::memcpy(&vertex, lastStreamBytes.data() + sizeof vertex * (r * kRow + c), sizeof vertex);
            // Uses the absolute value, so a deep trough counts as much as a crest. The skirts are
            // left out because their depth would hide the real wave height.
            highest = std::max(highest, std::fabs(vertex.y));
        }
    }
    EXPECT_GT(highest, 0.0f);
    EXPECT_FLOAT_EQ(surface->GetWaveHeight(), highest);
}

TEST_F(OceanSurfaceTest, TheEnvironmentsWaveSequenceLeavesTheTileWithItsFirstCutoff) {
    ASSERT_NE(Make(1), nullptr);
    // The y part of 5 must be dropped: the speed comes from x and z alone, sqrt(200^2 + 200^2),
    // about 282.8.
    surface->SetWind({200, 5, 200, 0});
    surface->SetGravity(500);
    surface->SetAmplitudeSetting(2000);
    surface->SetCutoff(0);
    surface->SetChoppiness(1);
    // Writes the field directly instead of calling SetCutoff, so the tile keeps the 0 it was given
    // before.
    surface->cutoff = 10;
    zuno::CDX9ChoppyWaterTile* tile = surface->tile;
    EXPECT_EQ(surface->wind.y, 0.0f);
    EXPECT_FLOAT_EQ(surface->windSpeed, std::sqrt(2.0f) * 200);
    EXPECT_EQ(tile->wind.x, 200.0f);
    EXPECT_EQ(tile->wind.y, 0.0f);
    EXPECT_EQ(surface->gravity, 500.0f);
    EXPECT_EQ(tile->amplitudeSetting, 2000.0f);
    // The setting is scaled by 1e-8 and then squared: 2000 becomes 2e-5 and then 4e-10.
    EXPECT_FLOAT_EQ(tile->amplitude, (2000.0f / 1e8f) * (2000.0f / 1e8f));
    EXPECT_EQ(tile->cutoff, 0.0f);
    EXPECT_EQ(tile->choppiness, 1.0f);
}

}  // namespace
