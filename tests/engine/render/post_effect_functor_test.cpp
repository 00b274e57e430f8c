// The functor kinds: what each one computes and decides, the containers they read and write, and the
// arguments they take.
#include "engine/render/post_effect_functor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/post_effect_dof_functor.h"
#include "engine/render/post_effect_glare_functor.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_star_functor.h"
#include "engine/render/post_effect_system.h"
#include "tests/engine/render/post_effect_fixture.h"
#include "tools/content/post_effect_writer.h"

namespace zuno_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 180 / pi, rounded to float.
constexpr float kRadToDeg = 57.29578f;

// Copies the floats' own bytes, so comparing two results is an exact bitwise comparison with no
// tolerance. It hides the function of the same name that the fixture header declares in the
// enclosing namespace.
Bytes Floats(std::initializer_list<float> values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Folds an angle into one turn. fmod keeps the sign of its input, so -65 degrees stays -65 until
// 360 is added to give 295.
float Degrees(float radians) {
    float d = std::fmod(radians * kRadToDeg, 360.0f);
    return d < 0.0f ? d + 360.0f : d;
}

// A container made for a loaded effect holding the given exposed parameters.
class ContainerFixture : public PostEffectSystemTest {
protected:
    // Call it once per test: a second call would overwrite both pointers without releasing what
    // they hold. A failed assertion returns from Build only, not from the test that called it.
    void Build(const std::vector<content::SPostEffectParamEntry>& params) {
        content::SPostEffectFile file;
        file.params = params;
        effect = Load(file);
        ASSERT_NE(effect, nullptr);
        container = MakeContainer(effect);
        ASSERT_NE(container, nullptr);
    }
    // Both objects go back before the base tear-down, which releases the system and checks that
    // its allocator is at 0. The null checks cover a Build that stopped early.
    void TearDown() override {
        if (container != nullptr) container->Release();
        if (effect != nullptr) effect->Release();
        PostEffectSystemTest::TearDown();
    }
    // The name must be one given to Build, because the lookup result is used without a check. The
    // caller also has to know how many floats the parameter holds.
    const float* Value(const char* name) {
        return reinterpret_cast<const float*>(container->FindByName(name)->GetValue());
    }

    zuno::CPostEffect* effect = nullptr;
    zuno::CPostEffectParamContainer* container = nullptr;
};

// The null arguments show that the answers rest on the functor's own state. PreRender alone does
// not use up the draw; PostRender does, and from then on PreRender and Execute both refuse until
// Reset.
TEST(PostEffectPlainFunctors, OnceDrawsOncePerReset) {
    zuno::CPostEffectFunctorOnce once;
    EXPECT_TRUE(once.PreRender(nullptr, nullptr, nullptr));
    EXPECT_TRUE(once.PostRender(nullptr, nullptr, nullptr));
    EXPECT_FALSE(once.PreRender(nullptr, nullptr, nullptr));
    EXPECT_FALSE(once.Execute(nullptr, nullptr, nullptr));
    once.Reset();
    EXPECT_TRUE(once.PreRender(nullptr, nullptr, nullptr));
}

TEST(PostEffectPlainFunctors, ArgumentsAreTruncatedTowardZero) {
    const float args[4] = {2.9f, 5.7f, 7.2f, -1.0f};
    zuno::CPostEffectFunctorSwitchTex switchTex;
    EXPECT_EQ(switchTex.firstIndex, zuno::kPostEffectIndexUnset);
    switchTex.SetArguments(args);
    EXPECT_EQ(switchTex.firstIndex, 2u);
    EXPECT_EQ(switchTex.secondIndex, 5u);
    // PostRender flips the toggle from 0 to 1, and Reset puts it back to 0.
    EXPECT_TRUE(switchTex.PostRender(nullptr, nullptr, nullptr));
    EXPECT_EQ(switchTex.toggle, 1);
    switchTex.Reset();
    EXPECT_EQ(switchTex.toggle, 0);

    zuno::CPostEffectFunctorMRT mrt;
    mrt.SetArguments(args);
    EXPECT_EQ(mrt.targetCount, 2);
    EXPECT_EQ(mrt.targetIds[0], 5u);
    // Argument 0 is the target count and the ids follow it. A count of 2 takes just one id, 5, so
    // the 7.2 after it is not stored and this entry stays 0.
    EXPECT_EQ(mrt.targetIds[1], 0u);
}

// Casting NaN or a float beyond the int32 range to an integer is undefined in C++, so the
// conversion must handle these before it casts: NaN becomes 0 and the rest stop at the nearest
// limit.
TEST(PostEffectPlainFunctors, ArgumentsOutsideTheIntegersAreHeldInside) {
    struct SCase {
        float argument;
        std::int32_t value;
    };
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal. As a float, -2147483648 is exact, so the last case sits right on the limit.
    const SCase cases[] = {{2.9f, 2}, {-1.5f, -1}, {std::nanf(""), 0}, {3.0e9f, 2147483647}, {-3.0e9f, -2147483647 - 1},
                           {-2147483648.0f, -2147483647 - 1}};
    for (const SCase& c : cases) EXPECT_EQ(zuno::TruncatePostEffectArgument(c.argument), c.value) << c.argument;
}

TEST(PostEffectPlainFunctors, MrtReadsAtMostFourArgumentsAndRefusesMoreTargets) {
    const float args[4] = {9.0f, 3.0f, 4.0f, 6.0f};
    zuno::CPostEffectFunctorMRT mrt;
    mrt.SetArguments(args);
    // The count is stored as given, not cut down to the three ids that four arguments can carry.
    // That is how PreRender and Execute can tell that it is too large and refuse.
    EXPECT_EQ(mrt.targetCount, 9);
    EXPECT_EQ(mrt.targetIds[0], 3u);
    EXPECT_EQ(mrt.targetIds[2], 6u);
    EXPECT_FALSE(mrt.PreRender(nullptr, nullptr, nullptr));
    EXPECT_FALSE(mrt.Execute(nullptr, nullptr, nullptr));
}

TEST(PostEffectPlainFunctors, BrightnessAndContrastScaleAndOffset) {
    struct SCase {
        float contrast, brightness, average, scale, offset;
    };
    // In these cases the offset is average * (1 - scale) + brightness. The first gives 0.5 * (1 -
    // 2) + 0 = -0.5 and the third 0.5 * (1 - 1) + 0.25 = 0.25, so an input equal to the average
    // moves by the brightness alone.
    const SCase cases[] = {
        {0.5f, 0.0f, 0.5f, 2.0f, -0.5f},
        {-0.5f, 0.0f, 0.5f, 1.5f, -0.25f},
        {0.0f, 0.25f, 0.5f, 1.0f, 0.25f},
    };
    for (const SCase& c : cases) {
        const zuno::SBrightnessAndContrast bc = zuno::ComputeBrightnessAndContrast(c.contrast, c.brightness, c.average);
        EXPECT_FLOAT_EQ(bc.scale, c.scale) << c.contrast;
        EXPECT_FLOAT_EQ(bc.offset, c.offset) << c.contrast;
    }
}

using PostEffectFunctorContainer = ContainerFixture;

TEST_F(PostEffectFunctorContainer, BrightnessAndContrastStoresIntoTwelveByteValues) {
    // The three components carry the three cases of the plain test above, which shows that each
    // component is computed on its own.
    Build({{"cBrightness", "", 24, 1, true, 0xFFFF, Floats({0.0f, 0.0f, 0.25f})},
           {"cContrast", "", 24, 1, true, 0xFFFF, Floats({0.5f, -0.5f, 0.0f})},
           {"cAverage", "", 24, 1, true, 0xFFFF, Floats({0.5f, 0.5f, 0.5f})},
           {"ccSc", "", 24, 1, true, 0xFFFF, Floats({0.0f, 0.0f, 0.0f})},
           {"ccOff", "", 25, 1, true, 0xFFFF, Floats({9.0f, 9.0f, 9.0f, 9.0f})}});
    // Cleared by hand so that the check below proves the store itself marks the value as changed.
    container->FindByName("ccSc")->dirty = 0;
    zuno::StoreBrightnessAndContrast(container);
    EXPECT_EQ(Floats({Value("ccSc")[0], Value("ccSc")[1], Value("ccSc")[2]}), Floats({2.0f, 1.5f, 1.0f}));
    EXPECT_TRUE(container->FindByName("ccSc")->dirty);
    // "ccOff" is 16 bytes here: left alone.
    EXPECT_EQ(Value("ccOff")[0], 9.0f);
}

TEST_F(PostEffectFunctorContainer, BrightnessAndContrastNeedsAllThreeInputs) {
    Build({{"cBrightness", "", 24, 1, true, 0xFFFF, Floats({0.0f, 0.0f, 0.0f})},
           {"cContrast", "", 24, 1, true, 0xFFFF, Floats({0.5f, 0.5f, 0.5f})},
           {"ccSc", "", 24, 1, true, 0xFFFF, Floats({7.0f, 7.0f, 7.0f})}});
    // "cAverage" is absent, so nothing may be written and "ccSc" keeps its 7.
    zuno::StoreBrightnessAndContrast(container);
    EXPECT_EQ(Value("ccSc")[0], 7.0f);
}

TEST_F(PostEffectFunctorContainer, ColorCorrectStoresDepthToDistance) {
    Build({{"NearFar", "", 23, 1, true, 0xFFFF, Floats({1.0f, 101.0f})},
           {"z2w", "", 25, 1, true, 0xFFFF, Floats({0.0f, 0.0f, 0.0f, 0.0f})}});
    zuno::StoreDepthToDistance(container);
    // With near 1 and far 101 the range is 100, which gives 101 / 100 = 1.01, 1 - 101 = -100 and
    // -1 / 100 = -0.01. The comparison is bitwise, so a reordered calculation that rounds
    // differently would fail here.
    EXPECT_EQ(Floats({Value("z2w")[0], Value("z2w")[1], Value("z2w")[2], Value("z2w")[3]}),
              Floats({101.0f, 1.01f, -100.0f, -0.01f}));
}

TEST_F(PostEffectFunctorContainer, StarLineCountAboveItsMaximumDrawsNothing) {
    Build({{"gLines", "STAR_PARAM_LINE_NUM", 42, 1, true, 0xFFFF, Bytes{6, 0, 0, 0}}});
    zuno::CPostEffectFunctorRenderStarBase star;
    EXPECT_FALSE(star.Execute(container, nullptr, nullptr));
    // The count was copied from the container into the settings before the check refused it, so a
    // failed Execute still changes the settings.
    EXPECT_EQ(star.settings.lineCount, 6);
    const float args[4] = {8.0f, 1.0f, 0.0f, 0.0f};
    star.SetArguments(args);
    // The arguments raise what the settings allow, so the same count of 6 that was refused above
    // now passes.
    EXPECT_TRUE(zuno::IsStarSettingValid(star.settings));
    // A zero line count draws nothing and succeeds.
    const Bytes none{0, 0, 0, 0};
    ASSERT_TRUE(container->SetValue(container->FindBySemantic("STAR_PARAM_LINE_NUM"), none.data(), 4));
    EXPECT_TRUE(star.Execute(container, nullptr, nullptr));
}

TEST_F(PostEffectFunctorContainer, StarSettingOfAnotherTypeFails) {
    Build({{"gLength", "STAR_PARAM_LENGTH", 42, 1, true, 0xFFFF, Bytes{1, 0, 0, 0}}});
    zuno::CPostEffectFunctorRenderStarBase star;
    // With no lines to draw Execute would otherwise succeed, as the test above shows, so the
    // failure can come only from the length. Its entry has type 42, the type the line count uses.
    star.settings.lineCount = 0;
    EXPECT_FALSE(star.Execute(container, nullptr, nullptr));
}

TEST(PostEffectStarFunctor, DefaultLinesLieAtTheirAngles) {
    const zuno::SStarSettings s;
    // The default four lines are 90 degrees apart and start at 25.
    const float expected[4] = {25.0f, 115.0f, 205.0f, 295.0f};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(Degrees(zuno::GetStarLineAngle(s, j)), expected[j], 1e-3f) << j;
    // Line 0's first-pass step points along (sin, cos) of its angle.
    zuno::SStarSamples samples;
    zuno::ComputeStarSamples(s, 0, 0, 160.0f, 90.0f, &samples);
    const float angle = 25.0f * 0.017453292f;
    // Tap 1 is one step from the centre. The step of 0.3 is divided by the width for u and by the
    // height for v, so the direction holds on a target that is not square.
    EXPECT_FLOAT_EQ(samples.offsets[1][0], std::sin(angle) * 0.3f / 160.0f);
    EXPECT_FLOAT_EQ(samples.offsets[1][1], std::cos(angle) * 0.3f / 90.0f);
}

TEST(PostEffectStarFunctor, FirstPassWeightsAreGreyWithoutAlpha) {
    const zuno::SStarSettings s;
    zuno::SStarSamples samples;
    zuno::ComputeStarSamples(s, 1, 0, 160.0f, 90.0f, &samples);
    for (int k = 0; k < 8; ++k) {
        // The fade falls with the tap number: tap 0 has 0.5 and a weight of 0.63 * 0.5 = 0.315,
        // tap 1 a weight of about 0.307.
        const float fade = std::pow(0.95f, k * (std::atan(3.14159265f / 8.0f) + 0.1f)) * 0.5f;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(samples.weights[k][c], 0.63f * fade, 1e-5f) << k;
        EXPECT_EQ(samples.weights[k][3], 0.0f);
    }
    // The last pass mixes in the chromatic colours and triples the weight.
    zuno::ComputeStarSamples(s, 1, 2, 16000.0f, 9000.0f, &samples);
    // Half the chromatic colour 0.5 + 0.13 / 3 = 0.5433 plus half the grey 0.63 makes 0.5867.
    // Times 1.5, which is three times the 0.5 fade of tap 0, that gives 0.88.
    EXPECT_NEAR(samples.weights[0][0], (0.5f * (0.5f + (0.63f - 0.5f) / 3.0f) + 0.315f) * 1.5f, 1e-5f);
}

TEST(PostEffectStarFunctor, TapsReachingTheEdgeAreDropped) {
    zuno::SStarSettings s;
    s.inclination = 90.0f;  // line 0 runs along u
    zuno::SStarSamples samples;
    // Step 0.3 / 8 x 8 per pass 1 = 0.3: taps 3 and on reach 0.9.
    zuno::ComputeStarSamples(s, 0, 1, 8.0f, 8.0f, &samples);
    EXPECT_NEAR(samples.offsets[2][0], 0.6f, 1e-5f);
    EXPECT_GT(samples.weights[2][0], 0.0f);
    // A dropped tap keeps its slot with zero offset and zero weight, so summing all eight entries
    // gives the same result as leaving it out.
    for (int k = 3; k < 8; ++k) {
        EXPECT_EQ(samples.offsets[k][0], 0.0f) << k;
        EXPECT_EQ(samples.weights[k][0], 0.0f) << k;
    }
}

TEST(PostEffectStarFunctor, AnamorphicStreaksRunBothWaysAlongU) {
    const float attenuation[4] = {0.95f, 0.5f, 0.0f, 1.0f};
    zuno::SStarSamples right;
    zuno::SStarSamples left;
    // The third argument picks the direction: 0 runs towards positive u, 1 towards negative u.
    zuno::ComputeAnamorphicStarSamples(1.0f, attenuation, 0, 0, 300.0f, &right);
    zuno::ComputeAnamorphicStarSamples(1.0f, attenuation, 1, 0, 300.0f, &left);
    for (int k = 0; k < 8; ++k) {
        // One step is 0.3 / 300 = 0.001, so tap 7 lies at 0.007 on either side.
        EXPECT_FLOAT_EQ(right.offsets[k][0], k * 0.001f) << k;
        EXPECT_FLOAT_EQ(left.offsets[k][0], -k * 0.001f) << k;
        EXPECT_EQ(right.offsets[k][1], 0.0f);
        // The weight's alpha is 0 even though the fourth attenuation is 1.
        EXPECT_EQ(right.weights[k][3], 0.0f);
    }
    // Tap 0 is not attenuated and has the full 0.63, without the 0.5 that the star weights carry.
    // From tap 1 on, the blue attenuation of 0 removes that channel.
    EXPECT_FLOAT_EQ(right.weights[0][0], 0.63f);
    EXPECT_EQ(right.weights[1][2], 0.0f);
}

TEST(PostEffectGlareFunctor, PyramidLevelsHalveInsideTheirBorder) {
    zuno::SGlareLevelSize sizes[4];
    ASSERT_EQ(zuno::ComputeGlarePyramidSizes(320, 180, sizes), 4);
    // Each level is half the one before, rounded down, plus 1, and its inner size is 2 less: 320
    // gives 161 and 159, then 161 gives 81 and 79.
    const std::uint32_t expected[4][4] = {{161, 91, 159, 89}, {81, 46, 79, 44}, {41, 24, 39, 22}, {21, 13, 19, 11}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sizes[i].width, expected[i][0]) << i;
        EXPECT_EQ(sizes[i].height, expected[i][1]) << i;
        EXPECT_EQ(sizes[i].innerWidth, expected[i][2]) << i;
        EXPECT_EQ(sizes[i].innerHeight, expected[i][3]) << i;
    }
    // Too small an input stops the pyramid at the first empty level.
    EXPECT_EQ(zuno::ComputeGlarePyramidSizes(20, 8, sizes), 2);
    // 20 x 8 gives 11 x 5 and then 6 x 3, whose inner height is 1. The next level would be 4 x 2
    // with an inner height of 0, so two levels remain.
    EXPECT_EQ(sizes[1].width, 6u);
    EXPECT_EQ(sizes[1].innerHeight, 1u);
    // The width decides here: 3 gives 2, which leaves an inner width of 0 on the very first level.
    EXPECT_EQ(zuno::ComputeGlarePyramidSizes(3, 100, sizes), 0);
    EXPECT_EQ(zuno::ComputeGlarePyramidSizes(0, 0, sizes), 0);
}

TEST(PostEffectGlareFunctor, LensFlareGhostsAreCentredAndMirroredByNegativeScales) {
    const zuno::SLensFlareGhost& first = zuno::GetLensFlareGhost(0);
    const zuno::SLensFlareRect seventy = zuno::ComputeLensFlareGhostRect(first, 200.0f, 100.0f);
    EXPECT_FLOAT_EQ(seventy.right - seventy.left, 140.0f);
    EXPECT_FLOAT_EQ(seventy.bottom - seventy.top, 70.0f);
    // The edges add up to the full width when the rectangle is centred on 100.
    EXPECT_FLOAT_EQ(seventy.left + seventy.right, 200.0f);
    const zuno::SLensFlareGhost& last = zuno::GetLensFlareGhost(zuno::kLensFlareGhostCount - 1);
    EXPECT_EQ(last.scale, -6.0f);
    EXPECT_EQ(last.colour, 0x60FFA4A4u);
    const zuno::SLensFlareRect mirrored = zuno::ComputeLensFlareGhostRect(last, 200.0f, 100.0f);
    // The width is -6 * 200 = -1200, so the left edge lies 600 to the right of the centre at 100
    // and the right edge 600 to its left. The swapped edges are what mirrors the ghost, so they
    // must not be sorted.
    EXPECT_FLOAT_EQ(mirrored.left, 700.0f);
    EXPECT_FLOAT_EQ(mirrored.right, -500.0f);
    EXPECT_FLOAT_EQ(mirrored.top, 350.0f);
    EXPECT_FLOAT_EQ(mirrored.bottom, -250.0f);
    int mirroredCount = 0;
    // The comparison adds 1 for a negative scale and 0 otherwise.
    for (int i = 0; i < zuno::kLensFlareGhostCount; ++i) mirroredCount += zuno::GetLensFlareGhost(i).scale < 0.0f;
    EXPECT_EQ(mirroredCount, 7);
}

// The values follow the field order of SDofLookupInput, so reordering its fields would shift them
// without a compile error. The tests rely on a focus at 10 between a near distance of 1 and a far
// distance of 100.
zuno::SDofLookupInput DofInput() {
    return {10.0f, 1.0f, 0.5f, 1.0f, 100.0f, 720.0f, 0.0f, 1.0f};
}

TEST(PostEffectDofFunctor, LookupRowRunsFromFarToNear) {
    const zuno::SDofLookupInput in = DofInput();
    // The reciprocal of the distance is linear along the row, running from 1/100 at 0 to 1 at 1.
    EXPECT_NEAR(zuno::ComputeDofLookupDistance(in, 0.0f), 100.0f, 1e-3f);
    EXPECT_NEAR(zuno::ComputeDofLookupDistance(in, 1.0f), 1.0f, 1e-4f);
    // Distance 10 lies at z = (1/10 - 1/100) / (1 - 1/100) = 1/11: texel 10 of a row of 111; in focus.
    EXPECT_NEAR(zuno::ComputeDofLookupDistance(in, 10.0f / 110.0f), 10.0f, 1e-3f);
    // 127 is the value for sharp; larger means behind the focus and smaller in front of it. Texel
    // t of n is read at t / (n - 1), so a row of 111 places texel 10 exactly on the focus.
    EXPECT_EQ(zuno::ComputeDofLookupValue(in, 10, 111), 127);
    EXPECT_GT(zuno::ComputeDofLookupValue(in, 9, 111), 127);
    EXPECT_LT(zuno::ComputeDofLookupValue(in, 11, 111), 127);

    std::uint8_t row[256 * 4];
    zuno::FillDofLookupRow(in, row, 256, 4);
    EXPECT_GT(row[0], 127);  // behind the focus
    EXPECT_LT(row[255 * 4], 127);  // in front of it
    // The texel size is 4 bytes here, and the first and last byte of a texel hold the same value.
    EXPECT_EQ(row[0], row[3]);
    // Neighbouring texels may round to the same byte, so the row must not rise but need not fall
    // at every step.
    for (int t = 1; t < 256; ++t) EXPECT_LE(row[t * 4], row[(t - 1) * 4]) << t;
}

TEST(PostEffectDofFunctor, ZeroApertureIsSharpEverywhereAndOneTexelUsesTheFarEnd) {
    zuno::SDofLookupInput in = DofInput();
    in.aperture = 0.0f;
    for (std::uint32_t t : {0u, 100u, 255u}) EXPECT_EQ(zuno::ComputeDofLookupValue(in, t, 256), 127) << t;
    in.aperture = 0.5f;
    // For a row of one texel t / (n - 1) would be 0 / 0, so position 0, the far end, is used
    // instead.
    EXPECT_EQ(zuno::ComputeDofLookupValue(in, 0, 1), zuno::ComputeDofLookupValue(in, 0, 256));
    std::uint8_t one = 0;
    // With a texel size of 1 the call may write just this one byte.
    zuno::FillDofLookupRow(in, &one, 1, 1);
    EXPECT_GT(one, 127);
}

TEST(PostEffectDofFunctor, LookupFormatsMap) {
    // 9, 10 and 24 each drop by 9, but 21 lies between them and comes back unchanged, so the
    // mapping is not a plain subtraction.
    EXPECT_EQ(zuno::MapDofLookupFormat(9), 0u);
    EXPECT_EQ(zuno::MapDofLookupFormat(10), 1u);
    EXPECT_EQ(zuno::MapDofLookupFormat(24), 15u);
    EXPECT_EQ(zuno::MapDofLookupFormat(21), 21u);
}

TEST(PostEffectDofFunctor, HexagonTurnsByThirds) {
    const float first[3] = {0.0f, 120.0f, 240.0f};
    // The second direction of a group is the first of the next one. The last stays at 360 and is
    // not folded to 0, which is why Degrees is not used here.
    const float second[3] = {120.0f, 240.0f, 360.0f};
    for (int g = 0; g < 3; ++g) {
        EXPECT_NEAR(zuno::GetHexDofAngle(0.0f, g, 0) * kRadToDeg, first[g], 1e-3f) << g;
        EXPECT_NEAR(zuno::GetHexDofAngle(0.0f, g, 1) * kRadToDeg, second[g], 1e-3f) << g;
    }
    float taps[8][2];
    zuno::ComputeHexDofTaps(0.0f, 2.0f, 0, 0, 100.0f, 50.0f, taps);
    // Angle 0 runs along v, and the taps start half a step out: (0 + 0.5) * 2 / 50 = 0.02 for tap
    // 0 and 7.5 * 2 / 50 = 0.3 for tap 7.
    EXPECT_FLOAT_EQ(taps[0][1], 0.5f * 2.0f / 50.0f);
    EXPECT_NEAR(taps[7][0], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(taps[7][1], 7.5f * 2.0f / 50.0f);
    const float args[4] = {4.9f, 1.0f, 2.0f, 0.0f};
    zuno::CPostEffectFunctorRenderHexDOFBase hex;
    hex.SetArguments(args);
    // 4.9 is truncated to 4, as with the other functors' arguments.
    EXPECT_EQ(hex.secondOutputId, 4u);
    EXPECT_EQ(hex.sourceIdA, 1u);
    EXPECT_EQ(hex.sourceIdB, 2u);
}

}  // namespace
}  // namespace zuno_test
