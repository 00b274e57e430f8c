// The shadow mapper on the headless device: its defaults, its targets, the device calls of the pass
// bracket and the sampling constants it gives a receiving shader.
#include "engine/render/shadow_mapper.h"

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShadowMapper;

// The bias is the table's single entry, so Entry(0) and dirty bit 0 stand for it throughout these
// tests.
constexpr zuno::S_SHADER_PARAMETER_DESC kBiasParameter[] = {{"vSMBias", 3, zuno::kShaderParamFloat4, 0}};
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kBiasDescription = {nullptr, 0, 1, kBiasParameter};

// Direct3D 9 takes float render states as raw bits in an integer, and the call log prints that
// integer in decimal: 1.0f appears as 1065353216.
std::string Bits(float value) {
    return std::to_string(std::bit_cast<std::uint32_t>(value));
}

// Adds a bias table and one depth map to the device that the base class sets up. The table
// outlives the mappers made inside a test, so what one mapper writes there is what the next one
// finds.
class ShadowMapperTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        block.table.Initialize(&kBiasDescription);
        map = device->CreateRenderTarget(1024, 1024, 1, 5, 0, 0);
        ASSERT_NE(map, nullptr) << "a depth texture the map is drawn into and sampled from";
    }

    void TearDown() override {
        // The map came from the base class's device, so it is given back before the base class
        // cleans up.
        if (map != nullptr) map->Release();
        ShaderConstantsTest::TearDown();
    }

    zuno::TShaderParameterTableStorage<1> block{};
    zuno::CDX9Texture* map = nullptr;
};

TEST_F(ShadowMapperTest, ConstructionSetsTheDefaultsAndTheBiasEntry) {
    CShadowMapper mapper(nullptr, &block.table);
    EXPECT_EQ(mapper.clearFlags, 63u);
    EXPECT_EQ(mapper.mapCount, 1u);
    // INT32_MAX is the class for no known format, and it holds until targets are set.
    EXPECT_EQ(mapper.formatClass, INT32_MAX);
    EXPECT_EQ(mapper.staleMask, 1u);
    EXPECT_EQ(mapper.drawnMask, 0u);
    EXPECT_EQ(mapper.worldDepthBias, -1.0f);
    const float* entry = block.table.Entry(0).value.floats;
    EXPECT_EQ(entry[0], 0.5f);
    EXPECT_EQ(entry[1], 0.0f);
    EXPECT_EQ(entry[2], 1.0f);
    EXPECT_EQ(entry[3], 0.8f);
    EXPECT_EQ(block.table.dirty & 1u, 1u);
    // Clearing the bit by hand is what lets the second constructor show that it compares the entry
    // before writing it.
    block.table.dirty = 0;
    CShadowMapper second(nullptr, &block.table);
    EXPECT_EQ(block.table.dirty, 0u) << "an entry that already holds the default is not marked";
}

TEST_F(ShadowMapperTest, FormatCodesFallIntoTheirClasses) {
    struct Case {
        std::uint32_t code;
        std::int32_t formatClass;
    };
    // Codes 6 and 200 belong to no class. 0x105 gives the same class as 5, so only the low byte
    // counts: 0x105 & 0xFF = 5.
    const Case cases[] = {{0, 0},  {1, 0}, {34, 0}, {25, 1},        {60, 2},          {2, 3},
                          {77, 3}, {5, 5}, {79, 5}, {6, INT32_MAX}, {200, INT32_MAX}, {0x105, 5}};
    for (const Case& c : cases) EXPECT_EQ(CShadowMapper::GetFormatClass(c.code), c.formatClass) << c.code;
    EXPECT_EQ(CShadowMapper::GetTextureFormatClass(nullptr), INT32_MAX);
}

TEST_F(ShadowMapperTest, NewTargetsMakeEveryMapStaleAndNoneDrawn) {
    CShadowMapper mapper(nullptr, &block.table);
    // Both masks start as the opposite of what SetRenderTargets leaves, so the variant that keeps
    // them and the one that resets them can be told apart.
    mapper.staleMask = 0;
    mapper.drawnMask = 1;
    ASSERT_TRUE(mapper.SetRenderTargetsKeepMasks(map, nullptr));
    EXPECT_EQ(mapper.staleMask, 0u);
    EXPECT_EQ(mapper.drawnMask, 1u);
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    // The masks hold one bit per map, and with a map count of 1 a fully stale mask is 1.
    EXPECT_EQ(mapper.staleMask, 1u);
    EXPECT_EQ(mapper.drawnMask, 0u);
    EXPECT_EQ(mapper.formatClass, 5);
    EXPECT_EQ(mapper.depthTexture, 1);
    EXPECT_EQ(mapper.GetShadowTexture(0), map->GetRecord());
    EXPECT_EQ(map->GetRecord()->sampler.addressWord, 0x11) << "clamped";
    EXPECT_EQ(map->GetRecord()->sampler.filterWord, 0x11) << "a depth map filters linearly, without mips";
}

// A depth map without extra targets: cleared, biased, alpha-tested, drawn inside its texel ring with
// colour writes off; the end restores what the pass changed.
TEST_F(ShadowMapperTest, TheDepthPassBracketSetsAndRestoresItsDeviceStates) {
    CShadowMapper mapper(nullptr, &block.table);
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    // Bit 0 says that map 0 has something to draw. Without it the pass would only clear the stale
    // map and return false.
    mapper.drawnMask = 1;
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::int32_t stackTop = device->GetTargetStackTop();
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Logging starts after BeginFrame, so the frame's own calls stay out of the expected list.
    d3d9::EnableCallLog(d3d, true);
    ASSERT_TRUE(mapper.BeginShadowPass(device, 0));
    // Golden: the depth-only target, its clear (depth and stencil), the bias and alpha test, the inset
    // viewport and the scissor test.
    const std::vector<std::string> begin = {
        "SetRenderState(168, 0)",
        "SetDepthStencilSurface(?)",
        "SetViewport(0, 0, 1024, 1024, 0, 1)",
        "SetScissorRect(0, 0, 1024, 1024)",
        "Clear(6, 0x0, 1, 0)",
        "SetRenderState(175, " + Bits(1.0f) + ")",
        "SetRenderState(195, 0)",
        "SetRenderState(25, 5)",
        "SetRenderState(24, 204)",
        "SetViewport(1, 1, 1022, 1022, 0, 1)",
        "SetScissorRect(1, 1, 1023, 1023)",
        "SetRenderState(174, 1)",
    };
    EXPECT_EQ(d3d9::TakeCallLog(d3d), begin);
    const zuno::S_VIEWPORT viewport = device->GetViewport();
    EXPECT_EQ(viewport.x, 1);
    EXPECT_EQ(viewport.y, 1);
    EXPECT_EQ(viewport.width, 1022);
    EXPECT_EQ(viewport.height, 1022);
    EXPECT_EQ(device->GetColorWriteRgb(0), 0) << "a depth map writes no colour";
    EXPECT_EQ(mapper.staleMask, 1u) << "drawn this frame: stale for the next";

    mapper.EndShadowPass(device);
    // Only render states show up here. The popped target and the restored colour writes are
    // checked through the device's own state below, since they produce no call at this point.
    const std::vector<std::string> end = {
        "SetRenderState(175, 0)", "SetRenderState(195, 0)", "SetRenderState(25, 8)",
        "SetRenderState(24, 0)",  "SetRenderState(174, 0)",
    };
    EXPECT_EQ(d3d9::TakeCallLog(d3d), end);
    EXPECT_EQ(device->GetTargetStackTop(), stackTop);
    EXPECT_EQ(device->GetColorWriteRgb(0), 1);
    EXPECT_EQ(device->GetDepthBiasEnable(), 0);
    EXPECT_EQ(device->GetScissorTestEnable(), 0);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_SLOPESCALEDEPTHBIAS), 0u);
    d3d9::EnableCallLog(d3d, false);
    device->EndFrame();
}

TEST_F(ShadowMapperTest, AStaleMapThatIsNotDrawnIsClearedOnceAndTheBiasEntryStays) {
    CShadowMapper mapper(nullptr, &block.table);
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    const std::int32_t stackTop = device->GetTargetStackTop();
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    d3d9::EnableCallLog(d3d, true);
    // The targets were set just before, so the flag is cleared to catch only what BeginShadowPass
    // itself writes.
    block.table.dirty = 0;
    EXPECT_FALSE(mapper.BeginShadowPass(device, 0)) << "stale, not drawn: only cleared";
    std::int32_t clears = 0;
    // Searching backwards from position 0 can only match at the start, so this counts the calls
    // whose text begins with "Clear(".
    for (const std::string& call : d3d9::TakeCallLog(d3d)) clears += call.rfind("Clear(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(device->GetTargetStackTop(), stackTop) << "the targets were popped again";
    EXPECT_EQ(device->GetDepthBiasEnable(), 0);
    // Clearing used up the stale bit, which is why the second call below finds nothing to do and
    // makes no device call.
    EXPECT_EQ(mapper.staleMask, 0u);
    EXPECT_EQ(block.table.dirty, 0u) << "world bias -1: the entry is not touched";
    EXPECT_FALSE(mapper.BeginShadowPass(device, 0)) << "neither stale nor drawn";
    EXPECT_TRUE(d3d9::TakeCallLog(d3d).empty());
    // The map count is 1, so index 0 is the only valid one, and index 1 is refused rather than
    // read.
    EXPECT_FALSE(mapper.BeginShadowPass(device, 1)) << "past the map count";
    d3d9::EnableCallLog(d3d, false);
    device->EndFrame();
}

TEST_F(ShadowMapperTest, TheBiasEntryFollowsTheScaleTheMinimumBiasAndTheSignFlag) {
    const struct {
        float scale;
        float minimumBias;
        std::uint8_t flipped;
        float x;
        float y;
    } cases[] = {
        {1.0f, 0.0f, 0, 0.5f, 0.0f}, {1.0f, 0.002f, 1, -0.5f, -0.002f}, {3.0f, 0.25f, 0, 1.5f, 0.25f}};
    for (const auto& c : cases) {
        // The table is shared between the rounds. The constructor writes the default (0.5, 0, 1,
        // 0.8) back into it, so no round depends on the one before.
        CShadowMapper mapper(nullptr, &block.table);
        mapper.depthBiasScale = c.scale;
        mapper.minimumDepthBias = c.minimumBias;
        mapper.biasSignFlag = c.flipped;
        mapper.UpdateShadowBiasParameter();
        const float* entry = block.table.Entry(0).value.floats;
        EXPECT_FLOAT_EQ(entry[0], c.x) << c.scale;
        EXPECT_FLOAT_EQ(entry[1], c.y) << c.scale;
        EXPECT_EQ(entry[2], 1.0f) << "z and w keep their values";
        EXPECT_EQ(entry[3], 0.8f);
    }
    CShadowMapper mapper(nullptr, &block.table);
    // The constructor has just replaced the last case's 1.5 and 0.25, which marked the entry, so
    // the bit is cleared before the update is tried with default values.
    block.table.dirty = 0;
    mapper.UpdateShadowBiasParameter();
    EXPECT_EQ(block.table.dirty, 0u) << "an unchanged entry is not sent again";

    // New targets put a flipped entry back upright.
    mapper.minimumDepthBias = 0.01f;
    mapper.biasSignFlag = 1;
    mapper.UpdateShadowBiasParameter();
    EXPECT_FLOAT_EQ(block.table.Entry(0).value.floats[0], -0.5f);
    // Setting targets resets the sign flag and rewrites the entry at once, with no separate update
    // call. The minimum bias of 0.01 is kept and comes back positive.
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    EXPECT_EQ(mapper.biasSignFlag, 0);
    EXPECT_FLOAT_EQ(block.table.Entry(0).value.floats[0], 0.5f);
    EXPECT_FLOAT_EQ(block.table.Entry(0).value.floats[1], 0.01f);
}

TEST_F(ShadowMapperTest, APositiveWorldBiasBecomesTheDepthBiasOfTheEntry) {
    CShadowMapper mapper(nullptr, &block.table);
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    mapper.drawnMask = 1;
    mapper.worldDepthBias = 2.0f;
    mapper.minimumDepthBias = 0.001f;
    // z is near minus far, so this light covers 100 units of depth. The world bias of 2 becomes 2
    // / 100 = 0.02, above the minimum of 0.001, which is not added on top.
    mapper.depthConstants[0] = {0, 0, -100.0f, 0};
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    ASSERT_TRUE(mapper.BeginShadowPass(device, 0));
    EXPECT_FLOAT_EQ(block.table.Entry(0).value.floats[1], 0.02f);
    EXPECT_EQ(block.table.Entry(0).value.floats[3], 0.8f);
    // The device gets the same bias as the shader entry, so the two must be changed together.
    EXPECT_FLOAT_EQ(device->GetDepthBias(), 0.02f);
    mapper.EndShadowPass(device);
    device->EndFrame();
}

TEST_F(ShadowMapperTest, AReceivingShaderGetsTheMapsTexelConstantsAndShadowMatrix) {
    CShadowMapper mapper(nullptr, &block.table);
    ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
    zuno::CShader shader;
    // The constants reach the draw table through the shader's state manager, so the bare shader
    // needs one before the call.
    shader.stateManager = manager;
    mapper.ApplyShadowConstants(&shader);
    const float* texel = manager->drawTable->Entry(27).value.floats;
    EXPECT_EQ(texel[0], 1.0f / 1024);
    EXPECT_EQ(texel[1], 1.0f / 1024);
    EXPECT_EQ(texel[2], 1024.0f);
    EXPECT_EQ(texel[3], 1024.0f);
    const float* offsets = manager->drawTable->Entry(28).value.floats;
    // The offsets are in texture coordinates, hence the division by the map size: -1.5 texels and
    // 2 texels.
    EXPECT_EQ(offsets[0], -1.5f / 1024);
    EXPECT_EQ(offsets[2], 2.0f / 1024);
    // The identity light view-projection: the shadow matrix is the clip-to-texture matrix.
    const zuno::S_MATRIX44& s = manager->constantBuffers->mW2S[0];
    // Clip x from -1 to 1 maps to 0 to 1, and y is negated because v grows downwards. Half a texel
    // is added to both: clip x -1 lands at 0.5 / 1024, the centre of the first texel.
    EXPECT_EQ(s.m[0][0], 0.5f);
    EXPECT_EQ(s.m[1][1], -0.5f);
    EXPECT_EQ(s.m[3][0], 0.5f + 0.5f / 1024);
    EXPECT_EQ(s.m[3][1], 0.5f + 0.5f / 1024);
}

// Filter modes above 3 with shadow sampling on: which parameters each writes.
TEST_F(ShadowMapperTest, FilterModesWriteTheirParameters) {
    struct Case {
        std::uint32_t mode;
        bool radius;      // 24 = (r/32, r/32, z, 1)
        bool lightRow;    // 29 row 2 and 23, 24 = light row
        bool lightBasis;  // 37 and 38
    };
    const Case cases[] = {
        {4, true, false, false}, {7, true, false, false}, {8, false, true, false}, {9, false, false, true}};
    for (const Case& c : cases) {
        CShadowMapper mapper(nullptr, &block.table);
        ASSERT_TRUE(mapper.SetRenderTargets(map, nullptr));
        mapper.lightVector1 = {0, -1, 0, 0};
        mapper.SetFilterScale(2.0f);
        // The radius is divided by 32 before it is written, so 64 appears as 2 in the entry.
        mapper.filterRadius = 64.0f;
        // Set by hand so that mode 9 has something to recompute. The flag dropping to 0 is the
        // sign that it did.
        mapper.lightBasisDirty = 1;
        zuno::CShader shader;
        shader.stateManager = manager;
        shader.lightRecord.shadowWord = 1;
        shader.lightRecord.shadowType = c.mode;
        // The marker fills entry 24 beforehand, so a component the call leaves alone still reads
        // 7.
        const zuno::S_VECTOR4 marker = {7, 7, 7, 7};
        zuno::SetShaderParamFloat4(manager->drawTable, 24, &marker);
        // The marker marked the entry too, so the bits are cleared here. What is dirty afterwards
        // was written by ApplyShadowConstants.
        manager->drawTable->dirty = 0;
        mapper.ApplyShadowConstants(&shader);
        const std::uint64_t dirty = manager->drawTable->dirty;
        const float* p24 = manager->drawTable->Entry(24).value.floats;
        if (c.radius) {
            EXPECT_EQ(p24[0], 2.0f) << c.mode;
            EXPECT_EQ(p24[2], 7.0f) << c.mode << ": z kept";
            EXPECT_EQ(p24[3], 1.0f) << c.mode;
        }
        // Entry 29 is written in the three modes other than 9, and mode 9 writes 37 and 38
        // instead.
        EXPECT_EQ((dirty >> 29) & 1u, c.lightBasis ? 0u : 1u) << c.mode;
        EXPECT_EQ((dirty >> 23) & 1u, c.lightRow ? 1u : 0u) << c.mode;
        EXPECT_EQ((dirty >> 37) & 1u, c.lightBasis ? 1u : 0u) << c.mode;
        EXPECT_EQ((dirty >> 38) & 1u, c.lightBasis ? 1u : 0u) << c.mode;
        if (c.lightBasis) {
            EXPECT_EQ(mapper.lightBasisDirty, 0) << "mode 9 recomputed the depth constants";
            EXPECT_FLOAT_EQ(manager->drawTable->Entry(38).value.floats[0], 0.006f);
        }
        if (c.lightRow) {
            EXPECT_EQ(manager->drawTable->Entry(23).value.ints[0], 12);
        }
    }
}

}  // namespace
}  // namespace zuno_test
