/*
 * Builds a set of sample screen programs, creates the screen shader set from pool 1 and checks
 * what its apply and draw calls do to the device. Results are read back in two ways: PixelRegister
 * asks the device for a constant register, and Swaps reduces the device's call log to program
 * changes and draws. A test that needs a slot without its program leaves that file out before the
 * set is created. The set is global, so TearDown destroys it after each test.
 */
#include "game/render/screen_shaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_shaders.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The sample's program files, less those named.
content::ArchiveContent ScreenPrograms(const std::vector<std::uint32_t>& missing = {}) {
    content::ArchiveContent archives;
    for (std::int32_t slot = 0; slot < kScreenShaderSlotCount; ++slot) {
        // A slot owns two neighbouring file ids: slot 4 has its pixel program in 2289 + 2 * 4 =
        // 2297 and its vertex program in 2298. Slots 1 and 9 get a pixel program only.
        const auto pixel = static_cast<std::uint32_t>(2289 + 2 * slot);
        archives[pixel] = {Bytes(content::SampleScreenPixelProgram(slot))};
        if (slot != 1 && slot != 9) archives[pixel + 1] = {Bytes(content::SampleScreenVertexProgram())};
    }
    for (const std::uint32_t id : missing) archives.erase(id);
    return archives;
}

// What the device sent: program swaps and draws, in order.
std::vector<std::string> Swaps(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // Searching backwards from position 0 can match only at the start of the text, so this is
        // a prefix test. A null program is told apart from a real one because the tests check
        // unbinding and swapping separately.
        if (call.rfind("SetPixelShader(", 0) == 0) out.push_back(call == "SetPixelShader(null)" ? "unbind" : "swap");
        if (call.rfind("DrawIndexedPrimitive(", 0) == 0) out.push_back("draw");
    }
    return out;
}

class ScreenShadersTest : public CUiFixture {
protected:
    void TearDown() override {
        // Goes before the base teardown, so the set is destroyed while the fixture it was built on
        // is still up.
        DestroyScreenShaders();
        CUiFixture::TearDown();
    }

    CScreenShaderSet* Make(const content::ArchiveContent& programs = ScreenPrograms()) {
        StartFiles(programs);
        // Read after the files are started and before the set is created, so a later comparison
        // covers the set's own allocations and nothing else.
        before = GetPool(1)->BytesInUse();
        return CreateScreenShaders(GetPool(1));
    }

    float PixelRegister(std::uint32_t reg, int component = 0) {
        float value[4] = {};
        device->GetD3DDevice()->GetPixelShaderConstantF(reg, value, 1);
        return value[component];
    }

    std::int32_t before = 0;
};

TEST_F(ScreenShadersTest, EverySlotLoadsItsProgramsAndConstantHandles) {
    CScreenShaderSet* set = Make();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(GetScreenShaderSet(), set);
    EXPECT_EQ(CreateScreenShaders(GetPool(1)), nullptr) << "one set only";
    for (std::int32_t slot = 0; slot < kScreenShaderSlotCount; ++slot) {
        EXPECT_TRUE(IsScreenShaderLoaded(slot)) << slot;
        const bool vertex = slot != 1 && slot != 9;
        EXPECT_EQ(set->vertexPrograms[slot] != nullptr, vertex) << slot;
        EXPECT_EQ(set->matProj[slot] != 0, vertex) << slot;
    }
    // How many pixel constants each slot looks up. The count belongs to the slot, not to the
    // loaded program: a handle that is not found stays 0 and still counts.
    const std::uint8_t counts[kScreenShaderSlotCount] = {6, 1, 2, 2, 3, 3, 4, 1, 0, 0};
    for (std::int32_t slot = 0; slot < kScreenShaderSlotCount; ++slot) {
        ASSERT_EQ(set->pixelConstantCounts[slot], counts[slot]) << slot;
        for (std::int32_t i = 0; i < counts[slot]; ++i) {
            // The sample's slot-6 program has no "bDisableFadeOut".
            EXPECT_EQ(set->pixelConstants[slot][i] == 0, slot == 6 && i == 1) << slot << " " << i;
        }
    }
    // A binder's second load keeps what the slot has.
    EXPECT_EQ(GetScreenShaderBinder(0)->Load(), 0);
    // TearDown destroys the set once more after this, so a destroy without a set has to be
    // harmless.
    DestroyScreenShaders();
    EXPECT_EQ(GetScreenShaderSet(), nullptr);
    EXPECT_EQ(GetScreenShaderBinderSet(), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
}

TEST_F(ScreenShadersTest, AMissingProgramLeavesOnlyItsSlotUnloaded) {
    CScreenShaderSet* set = Make(ScreenPrograms({2289 + 2 * 4}));
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(IsScreenShaderLoaded(4));
    EXPECT_NE(set->vertexPrograms[4], nullptr) << "the vertex program still loads";
    ASSERT_EQ(set->pixelConstantCounts[4], 3);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(set->pixelConstants[4][i], 0u);
    for (std::int32_t slot : {0, 1, 5, 9}) EXPECT_TRUE(IsScreenShaderLoaded(slot)) << slot;
    // Nothing outside the ten slots.
    EXPECT_EQ(GetScreenShaderBinder(10), nullptr);
    EXPECT_EQ(set->LoadPixelProgram(10, 0, nullptr), 0);
    // Starts at a value other than zero, so the check below shows that a refused load writes the
    // size.
    std::uint32_t size = 7;
    EXPECT_EQ(LoadScreenPixelProgramFile(10, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(ScreenShadersTest, AppliesSwapTheProgramOnlyWhenItChangesAndSetTheirConstants) {
    ASSERT_NE(Make(), nullptr);
    const zuno::CDX9TexContext* texture = MakeTexture(2, 2);
    ASSERT_NE(texture, nullptr);
    const std::int32_t rect[4] = {0, 0, 64, 64};
    const float whole[4] = {0, 0, 1, 1};
    // The log is on only while the step runs. The quads drawn between the steps are therefore not
    // logged when they are queued; they show up in the step that forces them out.
    const auto calls = [this](auto step) {
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        step();
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        return Swaps(d3d9::TakeCallLog(device->GetD3DDevice()));
    };
    const auto draw = [&] { device->DrawRect(rect, whole, 0xFFFFFFFFu, 0.0f); };
    EXPECT_NE(calls([&] { ApplyScreenAlphaFilter(0.25f); }), std::vector<std::string>{});
    draw();
    // The same program again: nothing swapped, the pending quad stays in its batch.
    EXPECT_EQ(calls([&] { ApplyScreenAlphaFilter(0.5f); }), std::vector<std::string>{});
    EXPECT_EQ(PixelRegister(0), 0.5f);
    draw();
    // Another program: the two quads are drawn with the first, then the swap.
    const std::vector<std::string> lerp = calls([&] { ApplyScreenLerpFilter(0.75f); });
    ASSERT_FALSE(lerp.empty());
    // One draw call for two quads: the second apply changed no program, so both were still in the
    // same batch when the swap flushed it.
    EXPECT_EQ(std::count(lerp.begin(), lerp.end(), "draw"), 1);
    EXPECT_EQ(lerp.back(), "swap");
    draw();
    // Back to plain drawing: the pending quad first, then no program.
    const std::vector<std::string> unbind = calls([&] { UnbindScreenShader(); });
    ASSERT_FALSE(unbind.empty());
    EXPECT_EQ(std::count(unbind.begin(), unbind.end(), "draw"), 1);
    EXPECT_EQ(unbind.back(), "unbind");
    EXPECT_EQ(calls([&] { UnbindScreenShader(); }), std::vector<std::string>{}) << "already plain";
    EXPECT_EQ(PixelRegister(0), 0.75f) << "the cross-fade's weight";
    Finish();
}

TEST_F(ScreenShadersTest, ApplyConstantsLandInTheirRegisters) {
    CScreenShaderSet* set = Make();
    ASSERT_NE(set, nullptr);
    ApplyScreenColorFilter(0.5f, 0.3f, 0.5f, -0.064f, 0.047f, 0.0f);
    EXPECT_EQ(PixelRegister(0), 0.5f);
    EXPECT_EQ(PixelRegister(3), -0.064f);
    EXPECT_EQ(PixelRegister(4), 0.047f);
    const std::int32_t rect[4] = {10, 20, 110, 70};
    const float tex[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The rectangle is 100 by 50 on a surface of 200 by 100, half of it each way, and the texture
    // span is also 0.5 each way. Register 0 gets the texture origin (0.25, 0.5) and register 1 the
    // scale 0.5 / 0.5 = 1.
    ApplyScreenOffsetScaleFilter(rect, tex, 200.0f, 100.0f);
    EXPECT_EQ(PixelRegister(0, 0), 0.25f);
    EXPECT_EQ(PixelRegister(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(PixelRegister(1, 0), 100.0f / 200.0f / 0.5f);
    EXPECT_FLOAT_EQ(PixelRegister(1, 1), 50.0f / 100.0f / 0.5f);
    // With 1 as the first argument the sample step is vertical: nothing in x and one texel of the
    // 360 high surface in y. The eight weights follow in registers 2 to 9.
    ApplyScreenGaussianBlur(1, 640.0f, 360.0f, 1.0f, 60.0f);
    EXPECT_EQ(PixelRegister(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(PixelRegister(1, 1), 1.0f / 360.0f);
    float weights[8];
    ComputeGaussianWeights(60.0f, weights);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(PixelRegister(2 + i), weights[i]) << i;
    // The shadow filter skips the constant its program lacks: the threshold stays in register 1.
    ApplyScreenShadowFilter(0.4f, 0.0f, 0.9f);
    EXPECT_EQ(PixelRegister(0), 0.4f);
    EXPECT_EQ(PixelRegister(1), 0.0f);
    EXPECT_EQ(PixelRegister(2), 0.9f);
    UnbindScreenShader();
    Finish();
}

TEST(ScreenShaderWeights, EightWeightsSumToOneHalfForAnyVariance) {
    // For variance 1 the expected value comes from exp(-x * x / 2) at x = 1, 3 and 5: 0.60653,
    // 0.01111 and 0.0000037. Divided by twice their sum, the first weight is about 0.4910. A
    // negative `first` means that only the sum and the order are checked.
    const struct {
        float variance;
        float first;  // the first weight
    } cases[] = {
        {0.0f, 0.5f},  // reads as 0.01: every tap past the first vanishes
        {1.0e-6f, 0.5f},
        {1.0f, 0.60653066f / (2.0f * (0.60653066f + 0.011108996f + 3.7266532e-06f))},
        {60.0f, -1.0f},
    };
    for (const auto& c : cases) {
        float weights[8];
        ComputeGaussianWeights(c.variance, weights);
        EXPECT_NEAR(std::accumulate(weights, weights + 8, 0.0f), 0.5f, 1e-6f) << c.variance;
        if (c.first >= 0.0f) {
            EXPECT_NEAR(weights[0], c.first, 1e-6f) << c.variance;
        }
        // Equal neighbours are allowed, since at a small variance the far weights all come out as
        // zero.
        for (int i = 1; i < 8; ++i) EXPECT_LE(weights[i], weights[i - 1]) << c.variance;
    }
}

TEST_F(ScreenShadersTest, TheColourFilterDrawNeedsItsProgramAndATexture) {
    ASSERT_NE(Make(), nullptr);
    zuno::CDX9Texture* texture = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    ASSERT_NE(texture, nullptr);
    const std::int32_t rect[4] = {0, 0, 64, 64};
    const float whole[4] = {0, 0, 1, 1};
    const float filter[6] = {1, 0.6f, 0.5f, -0.064f, 0.047f, 0};
    EXPECT_EQ(DrawRectWithColorFilter(GetScreenShaderBinder(0), nullptr, whole, rect, filter, 0.0f), 0);
    EXPECT_EQ(DrawRectWithColorFilter(GetScreenShaderBinder(0), texture, whole, rect, filter, 0.0f), 1);
    EXPECT_EQ(PixelRegister(1), 0.6f);
    // One quad from two calls: the one without a texture queued nothing.
    EXPECT_EQ(Quads(Finish()).size(), 1u);
    // Unloads slot 0 alone; the binder itself can still be fetched and passed, and the draw has to
    // notice the missing program.
    GetScreenShaderBinder(0)->Release();
    EXPECT_EQ(DrawRectWithColorFilter(GetScreenShaderBinder(0), texture, whole, rect, filter, 0.0f), 0)
        << "slot 0 is not loaded";
    EXPECT_EQ(Quads(Finish()).size(), 0u);
    texture->Release();
}

TEST_F(ScreenShadersTest, TheBlurNeedsBothTargetsAndDrawsTwoPassesEvenWithoutItsProgram) {
    ASSERT_NE(Make(ScreenPrograms({2289 + 2 * 4})), nullptr);
    zuno::CDX9Texture* source = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    zuno::CDX9Texture* first = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    zuno::CDX9Texture* second = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    ASSERT_TRUE(source != nullptr && first != nullptr && second != nullptr);
    EXPECT_EQ(RenderGaussianBlur(source, first, nullptr, 60.0f), nullptr);
    EXPECT_EQ(RenderGaussianBlur(source, nullptr, second, 60.0f), nullptr);
    EXPECT_TRUE(device->IsIn2DMode());
    // Switched on after the two refused calls, so the count covers the complete blur alone, one
    // draw for each pass.
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    EXPECT_EQ(RenderGaussianBlur(source, first, second, 60.0f), second);
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    std::int32_t draws = 0;
    for (const std::string& call : d3d9::TakeCallLog(device->GetD3DDevice()))
        draws += call.rfind("DrawIndexedPrimitive(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(draws, 2);
    EXPECT_TRUE(device->IsIn2DMode()) << "the caller's 2D pass goes on";
    Finish();
    for (zuno::CDX9Texture* texture : {source, first, second}) texture->Release();
}

}  // namespace
