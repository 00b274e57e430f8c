// Light packing, light counts, fog and scattering constants of the shader state manager.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3d9.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShader;
using zuno::CShaderStateManager;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;
using zuno::ShaderParamBit;

// Two to this power is 0.05, so the exponential formulas leave five percent at the fog's end.
constexpr float kK = -4.3219281f;  // log2(0.05)
constexpr float kFloatMax = 3.4028235e38f;

class LightingTest : public ShaderConstantsTest {
protected:
    // The camera starts as a copy of the manager's default and gets an eye position of its own,
    // which the tests recognise in padded light positions. The shader is not set up, so its
    // manager is assigned by hand, and the manager is pointed at the fixture's view so that tests
    // can edit the view directly.
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        shader.stateManager = manager;
        camera = manager->defaultCamera;
        camera.eye = {5, 6, 7, 1};
        view.camera = &camera;
        manager->viewBlock = &view;
    }

    // The view belongs to the fixture, so the manager is returned to its own default before the
    // fixture goes away. The null check is needed because GoogleTest runs TearDown even when an
    // ASSERT in SetUp failed.
    void TearDown() override {
        if (manager != nullptr) manager->viewBlock = &manager->defaultView;
        ShaderConstantsTest::TearDown();
    }

    // Reads the value held in the parameter table, not a device register, so a result can be
    // checked without a commit.
    S_VECTOR4 Light(std::int32_t index) const {
        return ToVector(manager->lightTable->Entry(index).value.floats);
    }
    S_VECTOR4 Draw(std::int32_t index) const {
        return ToVector(manager->drawTable->Entry(index).value.floats);
    }
    static S_VECTOR4 ToVector(const float* f) { return {f[0], f[1], f[2], f[3]}; }
    d3d9::DWORD RenderState(d3d9::D3DRENDERSTATETYPE state) const {
        return GraphicsDeviceTest::RenderState(device, state);
    }

    CShader shader;
    zuno::S_CAMERA camera{};
    zuno::S_SHADER_VIEW view{};
};

// An infinite component is compared exactly, because the difference of two infinities is not a
// number. Otherwise the tolerance grows with the expected value: 1e-5 up to a magnitude of 1, and
// 2e-4 for 20.
void ExpectNear(const S_VECTOR4& actual, const S_VECTOR4& expected, const char* what) {
    const float a[4] = {actual.x, actual.y, actual.z, actual.w};
    const float e[4] = {expected.x, expected.y, expected.z, expected.w};
    for (int i = 0; i < 4; ++i) {
        if (std::isinf(e[i])) {
            EXPECT_EQ(a[i], e[i]) << what << " component " << i;
        } else {
            EXPECT_NEAR(a[i], e[i], 1e-5f * std::max(1.0f, std::fabs(e[i]))) << what << " component " << i;
        }
    }
}

// ---- light packing ----

// The light arrays at their registers, and the kinds and record groups each is packed from.
struct SLightArray {
    const char* name;
    std::int32_t entry;
    std::uint16_t reg;
    std::uint16_t registers;
    // The order of the parts is the order in the registers: the slots of one kind come first, then
    // those of the next.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;  // (kind, float4 of the record)
    // Nines are only a marker, replaced by the camera's eye when the test runs.
    S_VECTOR4 pad;                                               // (9, 9, 9, 9): the eye
    bool direction;
    bool position;
};

// An array has room for eight lights of each kind it holds: three kinds make 24 registers, four
// make 32. The arrays follow one another without gaps from register 0 to 119, so writing past the
// end of one would land in its neighbour.
const std::vector<SLightArray>& LightArrays() {
    static const std::vector<SLightArray> arrays = {
        {"litDir", zuno::kLightDirections, 0, 24, {{0, 0}, {2, 1}, {3, 0}}, {0, 1, 0, 0}, true, false},
        {"litPos", zuno::kLightPositions, 24, 16, {{1, 0}, {2, 0}}, {9, 9, 9, 9}, false, true},
        {"litCol", zuno::kLightColors, 40, 32, {{0, 1}, {1, 1}, {2, 2}, {3, 1}}, {0, 0, 0, 0}, false, false},
        {"litAmb", zuno::kLightAmbients, 72, 24, {{1, 2}, {2, 3}, {3, 2}}, {0, 0, 0, 0}, false, false},
        {"litAtt", zuno::kLightAttenuations, 96, 16, {{1, 3}, {2, 4}}, {1, 0, 0, 0}, false, false},
        {"litCos", zuno::kLightCones, 112, 8, {{2, 5}}, {0, 0, 0, 0}, false, false},
    };
    return arrays;
}

// Float4 g of light i of kind k: (k + 1, i, g, 1) for the view's lights, w 2 for extra lights.
S_VECTOR4 LightGroup(std::uint32_t kind, std::uint32_t i, std::uint32_t group, bool extra) {
    return {static_cast<float>(kind + 1), static_cast<float>(i), static_cast<float>(group),
            extra ? 2.0f : 1.0f};
}

// The view's lights come first, extra lights fill what is left, and pads complete the capacity.
// With capacity 4, one view light and two extras give "v0 x0 x1 -", while capacity 1 and three
// view lights give just "v0" and the extra is dropped. A capacity of 100 counts as 8.
struct SPackCase {
    const char* label;
    std::uint32_t capacities[4];
    std::uint32_t viewCounts[4];
    std::uint32_t extraCounts[4];
    // Per kind, the slots in order: "v3" the view's light 3, "x1" extra light 1, "-" a pad.
    const char* slots[4];
};

// First, while the program's forced bind still has the arrays marked: without lights nothing else marks them.
const SPackCase kPackCases[] = {
    {"no lights: every slot a pad",
     {8, 8, 8, 8},
     {0, 0, 0, 0},
     {0, 0, 0, 0},
     {"- - - - - - - -", "- - - - - - - -", "- - - - - - - -", "- - - - - - - -"}},
    {"some of each", {2, 2, 2, 2}, {1, 3, 0, 1}, {1, 0, 2, 0}, {"v0 x0", "v0 v1", "x0 x1", "v0 -"}},
    {"capacity 0 and surplus view lights",
     {0, 4, 1, 0},
     {2, 1, 3, 1},
     {1, 2, 1, 0},
     {"", "v0 x0 x1 -", "v0", ""}},
    {"capacities from shader data are clamped to 8",
     {100, 3, 0, 0},
     {10, 0, 0, 0},
     {0, 3, 0, 0},
     {"v0 v1 v2 v3 v4 v5 v6 v7", "x0 x1 x2", "", ""}},
};

// The space the terrain packs in: (x, y, z) -> (z, y, -x), then moved by (10, 20, 30) x w.
constexpr S_MATRIX44 kSpace = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 20, 30, 1}}};

// The flag chooses between packing through the shader's commit, in world space, and packing
// directly through kSpace.
class LightPackingTest : public LightingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LightPackingTest, ArraysHoldTheLightsThenPadsUpToEachCapacity) {
    const bool inSpace = GetParam();
    // The program declares all six arrays at known registers, so the packed values can be read
    // back from the device.
    std::vector<content::SShaderConstant> constants;
    for (const SLightArray& array : LightArrays())
        constants.push_back(VectorConstant(array.name, array.reg, array.registers));
    auto binding =
        Bind(MakeVertexProgram(constants), ManagerSlotNames(manager, shader.parameterTables, true));
    manager->BindVertexProgram(&binding->list);

    for (const SPackCase& c : kPackCases) {
        SCOPED_TRACE(c.label);
        // Records of every kind, big enough for ten lights, filled with LightGroup values.
        std::vector<S_VECTOR4> records[2][4];
        // Float4 per record: 2 for directional, 4 for point, 6 for spot and 3 for hemisphere
        // lights. These must equal the struct sizes, since the vectors are reinterpreted as arrays
        // of those structs below.
        const std::uint32_t groups[4] = {2, 4, 6, 3};
        for (int extra = 0; extra < 2; ++extra) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                for (std::uint32_t i = 0; i < 10; ++i) {
                    for (std::uint32_t g = 0; g < groups[k]; ++g)
                        records[extra][k].push_back(LightGroup(k, i, g, extra == 1));
                }
            }
        }
        // Clearing the view also clears its camera pointer, which the padding of positions needs,
        // so it is set again at once.
        view = {};
        view.camera = &camera;
        for (std::uint32_t k = 0; k < 4; ++k) view.lightCounts[k] = c.viewCounts[k];
        view.directionalLights = reinterpret_cast<const zuno::S_DIRECTIONAL_LIGHT*>(records[0][0].data());
        view.pointLights = reinterpret_cast<const zuno::S_POINT_LIGHT*>(records[0][1].data());
        view.spotLights = reinterpret_cast<const zuno::S_SPOT_LIGHT*>(records[0][2].data());
        view.hemisphereLights = reinterpret_cast<const zuno::S_HEMISPHERE_LIGHT*>(records[0][3].data());
        // The view's own lights are applied before the extra ones are added, so that the extras of
        // one case are combined with the counts of the same case.
        manager->ApplyViewConstants();
        manager->SetExtraDirectionalLights(
            c.extraCounts[0], reinterpret_cast<const zuno::S_DIRECTIONAL_LIGHT*>(records[1][0].data()));
        manager->SetExtraPointLights(c.extraCounts[1],
                                     reinterpret_cast<const zuno::S_POINT_LIGHT*>(records[1][1].data()));
        manager->SetExtraSpotLights(c.extraCounts[2],
                                    reinterpret_cast<const zuno::S_SPOT_LIGHT*>(records[1][2].data()));
        manager->SetExtraHemisphereLights(
            c.extraCounts[3], reinterpret_cast<const zuno::S_HEMISPHERE_LIGHT*>(records[1][3].data()));
        // Poisoned after all inputs are set and just before packing, so a register that still
        // holds the poison was not written by this case.
        PoisonFloatRegisters();
        if (inSpace) {
            manager->PackLightConstantsInSpace(c.capacities, &kSpace);
        } else {
            // On this path the capacities come from the shader's light record and the commit does
            // the packing. The other path gets them as an argument.
            for (int k = 0; k < 4; ++k) shader.lightRecord.lightCounts[k] = c.capacities[k];
            shader.CommitChanges();
            // Bits 3 to 8 are six bits, one for each light array, and the low four bits of the
            // source table stand for the four kinds. Packing must clear both, or the next commit
            // would pack again.
            EXPECT_EQ(manager->lightTable->dirty & 0x1F8, 0u);
            EXPECT_EQ(manager->lightSourceTable->dirty & 0xF, 0u);
        }

        for (const SLightArray& array : LightArrays()) {
            SCOPED_TRACE(array.name);
            // The register runs on across the kinds without gaps. In "some of each" the direction
            // array takes registers 0 and 1 for directional, 2 and 3 for spot and 4 and 5 for
            // hemisphere lights, and register 6 must still be poisoned.
            std::uint32_t reg = array.reg;
            for (const auto& [kind, group] : array.parts) {
                std::istringstream slots(c.slots[kind]);
                std::string slot;
                while (slots >> slot) {
                    S_VECTOR4 expected = array.pad;
                    // The eye stands as it is in both modes: only real lights are moved into the
                    // other space below.
                    if (array.pad.x == 9) expected = camera.eye;
                    if (slot != "-") {
                        expected = LightGroup(kind, static_cast<std::uint32_t>(std::stoi(slot.substr(1))),
                                              group, slot[0] == 'x');
                        if (inSpace && array.direction)
                            expected = {expected.z, expected.y, -expected.x, expected.w};
                        // The translation is scaled by w. Point light v0 is (2, 0, 0, 1) and
                        // becomes (10, 20, 28, 1), while extra light x0 with w = 2 becomes (20,
                        // 40, 58, 2).
                        if (inSpace && array.position) {
                            expected = {expected.z + 10 * expected.w, expected.y + 20 * expected.w,
                                        -expected.x + 30 * expected.w, expected.w};
                        }
                    }
                    // Directions are normalised only when packed into a space, and w is left out
                    // of the length. The pad (0, 1, 0, 0) already has length 1 and comes through
                    // unchanged.
                    if (inSpace && array.direction) {
                        const float length = std::sqrt(expected.x * expected.x + expected.y * expected.y +
                                                       expected.z * expected.z);
                        expected = {expected.x / length, expected.y / length, expected.z / length,
                                    expected.w};
                    }
                    ExpectNear(VertexFloat(reg), expected, slot.c_str());
                    ++reg;
                }
            }
            // The check is skipped when the slots fill the array, because the next register then
            // belongs to the following array.
            if (reg < array.reg + array.registers) {
                EXPECT_EQ(VertexFloat(reg).x, kPoison) << "nothing past the capacities";
            }
        }
        // The packed counts cover lights without their pads, so "v0 x0 x1 -" counts 3. They are
        // compared only on the shader's path.
        if (!inSpace) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                std::istringstream slots(c.slots[k]);
                std::string slot;
                std::uint32_t lights = 0;
                while (slots >> slot) lights += slot != "-" ? 1 : 0;
                EXPECT_EQ(manager->packedLightCounts[k], lights) << k;
            }
        }
    }
    // Unbound before the binding, a local of this test, is destroyed.
    manager->BindVertexProgram(nullptr);
}

INSTANTIATE_TEST_SUITE_P(WorldAndObjectSpace, LightPackingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InObjectSpace" : "InWorldSpace";
                         });

TEST_F(LightingTest, LightCountsLeaveOutTheMainLight) {
    zuno::S_POINT_LIGHT points[3] = {};
    view.pointLights = points;
    view.lightCounts[zuno::kLightPoint] = 3;
    // The main light kind is stored one higher than the kind's index, so 2 means point lights,
    // whose index is 1. One of the three point lights is then left out of the count.
    manager->mainLightKind = 2;
    manager->ApplyViewConstants();
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount + 1).value.ints[0], 2);
    // A call with no extra lights works the count out again and must not take the main light off a
    // second time.
    manager->SetExtraPointLights(0, nullptr);
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount + 1).value.ints[0], 2);

    // With no lights of the main kind there is nothing to leave out, so the count stays at 0 and
    // does not drop to -1.
    view.lightCounts[zuno::kLightPoint] = 0;
    manager->ApplyViewConstants();
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount + 1).value.ints[0], 0);
    manager->SetExtraPointLights(0, nullptr);
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount + 1).value.ints[0], 0);

    zuno::S_SPOT_LIGHT spots[2] = {};
    manager->SetExtraSpotLights(2, spots);
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawDirectionalCount + 2).value.ints[0], 2)
        << "not the main kind";
}

TEST_F(LightingTest, LightBindsMarkAtMostTheViewsLightsAndFlagScattering) {
    zuno::S_POINT_LIGHT points[3] = {};
    view.pointLights = points;
    view.lightCounts[zuno::kLightPoint] = 3;
    manager->scatteringStale = 0;
    // The request for 100 lights is cut to the three the view has, so the dirty range cannot reach
    // past the caller's array.
    manager->BindPointLights(100);
    const zuno::S_SHADER_PARAMETER_ENTRY& source = manager->lightSourceTable->Entry(zuno::kLightPoint);
    EXPECT_EQ(source.dirtyFirst, 0);
    EXPECT_EQ(source.dirtyLength, 12) << "three lights of four float4";
    EXPECT_EQ(manager->scatteringStale, 0);

    // Binding directional lights makes the scattering constants stale even with a count of 0,
    // whereas the point lights above do not affect them.
    manager->BindDirectionalLights(0);
    EXPECT_EQ(manager->scatteringStale, 1);

    zuno::S_DIRECTIONAL_LIGHT directional[1] = {};
    view.directionalLights = directional;
    view.lightCounts[zuno::kLightDirectional] = 1;
    manager->BindDirectionalLights(1);
    // Cleared again because the bind just above raises the flag, and the next check must see only
    // the effect of the extra light.
    manager->scatteringStale = 0;
    manager->SetExtraDirectionalLights(1, directional);
    EXPECT_EQ(manager->scatteringStale, 0) << "the view has directional lights";
    // The view has no hemisphere lights, so a change to the extra ones counts for scattering even
    // when none are given.
    manager->SetExtraHemisphereLights(0, nullptr);
    EXPECT_EQ(manager->scatteringStale, 1);
}

// ---- fog ----

struct SFogCase {
    std::uint32_t formula;
    std::uint32_t mode;
    std::int32_t type;  // 0: fog inactive
    S_VECTOR4 fog;
    d3d9::DWORD fixedFunction;
};

// start 10, end 20: s = 0.1.
const SFogCase kFogCases[] = {
    // Shader fog (mode 1) with the exponent table.
    {1, 1, 1, {0.1f, -1.0f, 0, 0}, 0},
    {2, 1, 1, {-kK * 0.1f, kK, 0, 0}, 0},
    {3, 1, 1, {std::sqrt(-kK) * 0.1f, -std::sqrt(-kK), 0, 0}, 0},
    {4, 1, 1, {0.1f, -1.0f, 0, 0}, 0},
    {5, 1, 3, {std::sqrt(-kK) * 0.1f, -std::sqrt(-kK), 0, 3}, 0},
    {5, 1, 7, {0, 0, 0, 7}, 0},
    {5, 1, -2, {0, 0, 0, -2}, 0},
    {6, 1, 1, {15, 20, 0, 0}, 0},
    {1, 1, 0, {0, 0, 0, 0}, 0},
    {0, 1, 1, {0, 0, 0, 0}, 0},
    // Fixed-function blend (mode 0) and the same formulas without it (mode 2).
    {1, 0, 1, {-0.1f, 2.0f, 0, 0}, 1},
    {2, 0, 1, {kK * 0.1f, -kK, 0, 0}, 1},
    {3, 0, 1, {kK / 300.0f, -100.0f * kK / 300.0f, 0, 0}, 1},
    {4, 0, 1, {0.1f, -1.0f, 0, 0}, 0},
    {5, 0, 2, {kK * 0.1f, -kK, 0, 2}, 1},
    {5, 0, 4, {0, 0, 0, 4}, 1},
    {5, 0, 7, {0, 0, 0, 7}, 1},
    {5, 0, 6, {15, 20, 0, 6}, 1},
    {6, 0, 1, {15, 20, 0, 0}, 1},
    {1, 0, 0, {0, 1, 0, 0}, 0},
    {2, 0, 0, {0, 0, 0, 0}, 0},
    {0, 0, 1, {0, 0, 0, 0}, 0},
    {5, 2, 1, {-0.1f, 2.0f, 0, 1}, 0},
    {3, 2, 1, {kK / 300.0f, -100.0f * kK / 300.0f, 0, 0}, 0},
    {4, 2, 1, {0.1f, -1.0f, 0, 0}, 0},
    {6, 2, 0, {0, 0, 0, 0}, 0},
};

TEST_F(LightingTest, FogVectorsByFormulaModeAndActivity) {
    for (const SFogCase& c : kFogCases) {
        SCOPED_TRACE(::testing::Message()
                     << "formula " << c.formula << " mode " << c.mode << " type " << c.type);
        zuno::S_FOG fog{};
        fog.color = {0.2f, 0.4f, 0.6f, 0.8f};
        fog.secondColor = {0.1f, 0.1f, 0.1f, 0.1f};
        fog.type = c.type;
        fog.start = 10;
        fog.end = 20;
        fog.heightSplit = 15;
        fog.heightBlend = 2.0f;
        manager->fogFormula = c.formula;
        manager->fogMode = c.mode;
        // Cleared for each case so that the flag shows only what this SetFog did.
        manager->scatteringStale = 0;
        manager->SetFog(&fog);
        ExpectNear(Light(zuno::kLightFog), c.fog, "fog");
        EXPECT_EQ(RenderState(d3d9::D3DRS_FOGENABLE), c.fixedFunction);
        EXPECT_EQ(RenderState(d3d9::D3DRS_FOGTABLEMODE), 0u);
        // Active fog of formula 4 is left to the scattering update: SetFog only marks the
        // constants stale and does not write the fog colour.
        const bool scattering = c.formula == 4 && c.type != 0;
        EXPECT_EQ(manager->scatteringStale, scattering ? 1 : 0);
        // An x of 15 is the height split, so these rows use height fog. The blend of 2 is limited
        // to 1, with 0 as its complement in w, and the second vector is the fog colour minus the
        // second colour: 0.2 - 0.1 = 0.1 for red.
        if (c.fog.x == 15) {
            ExpectNear(Draw(zuno::kDrawHeightFog1), {-0.2f, -0.2f, 1, 0}, "fogParam1For3PL");
            ExpectNear(Draw(zuno::kDrawHeightFog2), {0.1f, 0.3f, 0.5f, 0.7f}, "fogParam2For3PL");
        }
        if (!scattering) ExpectNear(Light(zuno::kLightFogColor), fog.color, "cFog");
    }
}

TEST_F(LightingTest, InactiveScatteringFogClearsTheScatteringConstants) {
    // A leftover value from earlier scattering, which the inactive fog has to wipe out.
    manager->constantBuffers->scat[2] = {5, 5, 5, 5};
    manager->scatteringStale = 1;
    manager->fogFormula = 4;
    manager->fogMode = 0;
    const S_VECTOR4 before = {9, 9, 9, 9};
    zuno::SetShaderParamFloat4(manager->lightTable, zuno::kLightFogColor, &before);
    zuno::S_FOG fog{};
    fog.start = 1;
    fog.end = 2;
    manager->SetFog(&fog);
    for (int i = 0; i < 3; ++i) ExpectNear(manager->constantBuffers->scat[i], {0, 0, 0, 0}, "Scat");
    ExpectNear(manager->constantBuffers->scat[3], {0, 0, 0, 1}, "Scat[3]");
    // Nothing is left to compute once the constants are cleared, so the stale flag goes down too.
    // The dirty bit and the length of 4 make sure the cleared values still reach the shader.
    EXPECT_EQ(manager->scatteringStale, 0);
    EXPECT_NE(manager->drawTable->dirty & ShaderParamBit(zuno::kDrawScattering), 0u);
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawScattering).dirtyLength, 4);

    // The inactive call above replaced the nines with the fog's zero colour. The active fog is
    // white, so finding zeros afterwards shows that it did not write the colour.
    fog.type = 1;
    fog.color = {1, 1, 1, 1};
    manager->SetFog(&fog);
    ExpectNear(Light(zuno::kLightFogColor), {0, 0, 0, 0}, "active scattering fog leaves cFog alone");
}

TEST_F(LightingTest, AnEmptyFogRangeUsesTheLargestFloat) {
    zuno::S_FOG fog{};
    fog.type = 1;
    // End minus start is 0, and its reciprocal would be infinite. The largest float stands in for
    // it, negative in the second formula because the numerator there is below zero.
    fog.start = 0;
    fog.end = 0;
    manager->fogFormula = 1;
    manager->fogMode = 1;
    manager->SetFog(&fog);
    EXPECT_EQ(Light(zuno::kLightFog).x, kFloatMax);
    manager->fogFormula = 3;
    manager->fogMode = 0;
    manager->SetFog(&fog);
    EXPECT_EQ(Light(zuno::kLightFog).x, -kFloatMax);

    // Height fog is built directly here, with both of its ranges empty as well. A blend of -1 is
    // limited to 0, which puts 1 in w.
    fog.heightSplit = 0;
    fog.heightBlend = -1;
    manager->SetHeightFogConstants(&fog, manager->drawTable);
    ExpectNear(Draw(zuno::kDrawHeightFog1), {kFloatMax, kFloatMax, 0, 1}, "fogParam1For3PL");
}

TEST_F(LightingTest, TheFixedFunctionFogColourIsARGBBytes) {
    struct SCase {
        S_VECTOR4 color;
        d3d9::DWORD expected;
    };
    // Components are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 7F, 0.999
    // gives FE. Red and green outside 0 to 1 keep their low byte instead of being clamped, so 2
    // becomes 510, or 1FE, and leaves FE, while -1 leaves 01.
    const SCase cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF7F00u},
        {{0.25f, 0.75f, 0.999f, 0}, 0x003FBFFEu},
        {{2, -1, std::nanf(""), 1e30f}, 0xFFFE0100u},
    };
    for (const SCase& c : cases) {
        zuno::SetFogColorRenderState(device, &c.color);
        EXPECT_EQ(RenderState(d3d9::D3DRS_FOGCOLOR), c.expected);
    }
    // The same colour sent through SetFog with fixed-function blending must arrive at the same
    // render state and switch fog on.
    manager->fogMode = 0;
    manager->fogFormula = 1;
    zuno::S_FOG fog{};
    fog.type = 1;
    fog.color = {1, 0.5f, 0, 1};
    manager->SetFog(&fog);
    EXPECT_EQ(RenderState(d3d9::D3DRS_FOGCOLOR), 0xFFFF7F00u);
    EXPECT_EQ(RenderState(d3d9::D3DRS_FOGENABLE), 1u);
}

TEST_F(LightingTest, ScatteringConstantsFromTheFogRecordAndTheViewsLights) {
    zuno::S_DIRECTIONAL_LIGHT sun[1] = {{{0, -1, 0, 0}, {1, 1, 1, 1}}};
    zuno::S_HEMISPHERE_LIGHT hemisphere[2] = {{{}, {}, {0.1f, 0.1f, 0.1f, 0.5f}}, {{}, {}, {0, 0.1f, 0, 0}}};
    view.directionalLights = sun;
    view.lightCounts[zuno::kLightDirectional] = 1;
    view.hemisphereLights = hemisphere;
    view.lightCounts[zuno::kLightHemisphere] = 2;
    view.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    zuno::S_FOG& fog = view.fog;
    fog.color = {0, 0, 0, 0.75f};
    fog.type = 1;
    fog.rayleigh[0] = 1;
    fog.rayleigh[1] = 2;
    fog.rayleigh[2] = 3;
    fog.mie[0] = 1;
    fog.mie[2] = 1;
    fog.inScatterScale = 2;
    fog.ambientScale = 0.5f;
    fog.asymmetry = 0.5f;
    manager->fogFormula = 4;
    // Applying the view only marks the scattering constants stale. The commit computes them, so
    // several changes before it cost one update.
    manager->ApplyViewConstants();
    ASSERT_EQ(manager->scatteringStale, 1);
    manager->CommitConstants();
    EXPECT_EQ(manager->scatteringStale, 0);

    // This is -1 / ln 2, which turns an exponent of base e into one of base 2. The first vector is
    // the sum of the Rayleigh and Mie coefficients times this: 1 + 1, 2 + 0 and 3 + 1.
    constexpr float kQ = -1.4426950f;
    const S_VECTOR4* scat = manager->constantBuffers->scat;
    ExpectNear(scat[0], {2 * kQ, 2 * kQ, 4 * kQ, 0.75f}, "Scat[0]");
    // The view's ambient plus both hemisphere ambients, times the ambient scale: (0.1 + 0.1) x 0.5
    // = 0.1 for red. The w is the view's own 0.4, neither summed nor scaled.
    ExpectNear(scat[1], {0.1f, 0.2f, 0.2f, 0.4f}, "Scat[1]");
    // Rayleigh share of the sum, times the in-scatter scale, times 3 / (16 pi): for blue 3 / 4 x 2
    // x 0.0596831 = 0.0895. The w is -2 times the asymmetry.
    ExpectNear(scat[2], {0.059683103f, 0.119366206f, 0.089524655f, -1}, "Scat[2]");
    // Mie share times the in-scatter scale, times (1 - 0.5) squared, over 4 pi: for red 1 / 2 x 2
    // x 0.25 = 0.25 before the last factor. The w is 1 plus the asymmetry squared.
    ExpectNear(scat[3], {0.25f * 0.07957747f, 0, 0.125f * 0.07957747f, 1.25f}, "Scat[3]");

    // Without the hemisphere flag the ambient part starts from the fog colour; a coefficient sum near
    // zero is used as it is.
    manager->scatteringAddsHemisphere = 0;
    // Both red coefficients become 0, which would make the red share 0 / 0. The result has to be
    // 0, with green and blue as before because the channels are worked out separately.
    fog.rayleigh[0] = 0;
    fog.mie[0] = 0;
    manager->SetFog(&fog);
    manager->UpdateScatteringConstants();
    ExpectNear(scat[1], {0, 0, 0, 0.75f}, "Scat[1]");
    ExpectNear(scat[2], {0, 0.119366206f, 0.089524655f, -1}, "Scat[2]");
}

}  // namespace
}  // namespace zuno_test
