/*
 * Feeds hand-made lighting presets to a scene environment view and checks what each Update leaves
 * in its lights, fog and environment values. Presets are edited as objects, written to a byte
 * image and attached to the view, which reads that image directly, so every change of the image
 * must be followed by a new Attach. An Update with an area picks the target preset, and later ones
 * with -1 carry on towards it. Expected values come from the preset objects, not from the image,
 * so the writer and the reader are checked together.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/scene_context.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "tools/content/lighting_preset_writer.h"

namespace {

using L = SLightingPresetLayout;
constexpr float kFrame = 1.0f / 60.0f;

// The pointer leads into the light set itself, so it shows the state after the latest Update and
// ends with the next Setup or Release.
const zuno::S_DIRECTIONAL_LIGHT* Lights(const CSceneEnvironmentController& view, int set) {
    return static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(view.lightSets[set]->GetLights(0));
}

// A view with six presets of distinct values (preset i made from seed i + 1), its light sets made on the
// render settings' allocator.
class LightingPresetTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 18;

    // The render settings must exist before view.Setup, which makes the light sets on their second
    // allocator, lightHeap. The seeds run from 1 to 6, so no two presets are made alike and a
    // value taken from the wrong preset shows up.
    void SetUp() override {
        heap.Setup(buffer.get(), kHeap, 16);
        lightHeap.Setup(lightBuffer.get(), kHeap, 16);
        ASSERT_NE(CreateSceneRenderSettings(&heap, 400, &lightHeap), nullptr);
        for (int i = 0; i < 6; ++i) presets.push_back(content::MakeLightingPreset(static_cast<float>(i + 1)));
        Use(content::WriteLightingPresets(presets));
        ASSERT_EQ(view.Setup(0), 1);
        Attach();
    }
    // The light sets live on the render settings' allocator, so the view lets them go first.
    void TearDown() override {
        view.Release();
        ReleaseSceneRenderSettings();
    }

    // Replacing the image frees the old bytes, to which view.presetTable may still point; call
    // Attach before the next Update.
    void Use(std::vector<std::uint8_t> file) { image = std::move(file); }
    void Attach() {
        view.presetTable = image.data();
        view.presetTableSize = static_cast<std::uint32_t>(image.size());
    }
    // Points into the image, so the result is good only until the next Use. The index is not
    // checked.
    const std::uint8_t* Record(int i) const {
        return image.data() + kLightingPresetHeaderBytes + static_cast<std::size_t>(i) * kLightingPresetBytes;
    }
    // The offset is in bytes from the start of the record, so + 4 means the next float of a
    // vector, for example green after red.
    float P(int preset, std::uint32_t offset) const { return presets[preset].GetFloat(offset); }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    std::unique_ptr<std::uint8_t[]> lightBuffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CMemoryAllocator lightHeap;
    std::vector<content::SLightingPreset> presets;
    std::vector<std::uint8_t> image;
    CSceneEnvironmentController view;
};

TEST_F(LightingPresetTest, TheFirstAreaAppliesAtOnceAndALaterOneFadesInAboutThreeSeconds) {
    view.Update(2, kFrame, 0);
    EXPECT_EQ(view.presetIndex, 2);
    EXPECT_FLOAT_EQ(view.weight, 1.0f);
    EXPECT_EQ(view.changed, 1);
    EXPECT_FLOAT_EQ(Lights(view, 0)[0].color.x, P(2, L::kSet0Light0Colour));
    EXPECT_FLOAT_EQ(view.environment.e1[0], P(2, L::kE1));

    // A step of zero seconds selects the new target without moving the weight, so the frames
    // counted below start from exactly 0.
    view.Update(5, 0.0f, 0);
    EXPECT_EQ(view.presetIndex, 5);
    EXPECT_FLOAT_EQ(view.weight, 0.0f);
    EXPECT_FLOAT_EQ(view.environment.e1[0], P(2, L::kE1));
    // 0.333 per second: 180 frames fall just short, the 181st completes the fade.
    for (int i = 0; i < 180; ++i) view.Update(-1, kFrame, 0);
    // 180 frames give 180 / 60 x 0.333 = 0.999. Passing -1 keeps the target, preset 5, once an
    // area has been known.
    EXPECT_LT(view.weight, 1.0f);
    view.Update(-1, kFrame, 0);
    EXPECT_FLOAT_EQ(view.weight, 1.0f);
    // Each row pairs a value held by the view with the preset field it must end on. Several fields
    // feed more than one place: sets 2, 3 and 5 share the plain light fields, and the rgb of C2
    // comes from C3.
    struct {
        const char* what;
        float value;
        float expected;
    } rows[] = {
        {"set 0 light 0 red", Lights(view, 0)[0].color.x, P(5, L::kSet0Light0Colour)},
        {"set 0 light 1 blue", Lights(view, 0)[1].color.z, P(5, L::kSet0Light1Colour + 8)},
        {"set 0 ambient green", view.lightSets[0]->GetAmbient().y, P(5, L::kSet0Ambient + 4)},
        {"set 3 light 1 alpha", Lights(view, 3)[1].color.w, P(5, L::kLight1Colour + 12)},
        {"set 4 ambient alpha", view.lightSets[4]->GetAmbient().w, P(5, L::kSet4Ambient + 12)},
        {"set 5 ambient red", view.lightSets[5]->GetAmbient().x, P(5, L::kAmbient)},
        {"C2 red from C3", view.environment.c2.x, P(5, L::kC3)},
        {"C2 alpha", view.environment.c2.w, P(5, L::kC2Alpha)},
        {"C1 alpha", view.environment.c1.w, P(5, L::kC1Alpha)},
        {"P1 copy", view.environment.p1Copy[1], P(5, L::kP1 + 4)},
        {"sky S3 alpha", view.skyColours[0].w, P(5, L::kS3Alpha)},
        {"sky scale", view.skyScale, P(5, L::kSkyScale)},
        {"V1", view.environmentVectors[0].z, P(5, L::kV1 + 8)},
        {"V5", view.environment.v5.x, P(5, L::kV5)},
        {"V6", view.environment.v6.w, P(5, L::kV6 + 12)},
        {"G3 last", view.environment.g3[9], P(5, L::kG3 + 36)},
    };
    for (const auto& row : rows) EXPECT_NEAR(row.value, row.expected, 1e-5f) << row.what;
    // The rgb fields' fourth components fade to 0.
    EXPECT_NEAR(Lights(view, 0)[0].color.w, 0.0f, 1e-3f);
    // Directions stay unit length.
    const zuno::S_VECTOR4& d = view.mainLightDirection;
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w, 1.0f, 1e-5f);
}

TEST_F(LightingPresetTest, TwoHundredFramesFollowTheClosedForm) {
    struct {
        float speed;
        float dt;
    } cases[] = {{1.0f, kFrame}, {0.5f, kFrame}, {2.0f, 1.0f / 30.0f}};
    // The weights grow per frame by 0.00555, 0.002775 and 0.0222. The first and last cases finish
    // within the 200 frames, after 181 and 46 of them, while the middle one is still under way at
    // 0.555, so both the curve and its end are covered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // A new Setup makes the next area count as the first again, so preset 1 applies in full
        // and every case starts from known values.
        ASSERT_EQ(view.Setup(0), 1);
        view.blendSpeed = c.speed;
        view.Update(1, c.dt, 0);
        // With no time passed the weight is 0, which makes n = 1 below the first frame that moves
        // anything.
        view.Update(4, 0.0f, 0);
        // Each frame keeps (1 - w) of the distance left, w growing by dt x 0.333 x speed up to 1.
        double left = 1.0;
        for (int n = 1; n <= 200; ++n) {
            view.Update(-1, c.dt, 0);
            // In the first case n = 1 leaves 0.99445 of the distance and n = 2 leaves 0.99445 x
            // 0.9889 = 0.98341. Once the weight is capped at 1 the product is 0 and stays there.
            left *= 1.0 - std::fmin(n * static_cast<double>(c.dt) * 0.333 * c.speed, 1.0);
        }
        // The lambda copies left, so it has to be made anew in each frame after left has changed.
        const auto expect = [left](float from, float to) { return static_cast<float>(to + (from - to) * left); };
        EXPECT_NEAR(view.environment.x[2], expect(P(1, L::kX + 8), P(4, L::kX + 8)), 1e-4f);
        EXPECT_NEAR(Lights(view, 2)[0].color.y, expect(P(1, L::kLight0Colour + 4), P(4, L::kLight0Colour + 4)),
                    1e-4f);
        EXPECT_NEAR(view.environment.e9[1], expect(P(1, L::kE9 + 4), P(4, L::kE9 + 4)), 1e-4f);
        // Copied values are the target's from the first frame.
        EXPECT_FLOAT_EQ(view.environment.k3[15], P(4, L::kK3 + 60));
    }
}

TEST_F(LightingPresetTest, AnOverrideAppliesInOneFrameAndIgnoresAreas) {
    view.Update(1, kFrame, 0);
    // The view keeps a pointer into the image, not a copy. Without the override, the change to
    // area 5 would begin a fade with a weight of only 0.00555.
    view.overridePreset = Record(3);
    view.Update(5, kFrame, 0);
    EXPECT_FLOAT_EQ(view.weight, 1.0f);
    EXPECT_FLOAT_EQ(view.environment.t2[1], P(3, L::kT2 + 4));
    view.Update(0, kFrame, 0);
    EXPECT_FLOAT_EQ(view.environment.t2[1], P(3, L::kT2 + 4));
}

TEST_F(LightingPresetTest, FlagsReadOneAtOnceWhateverTheWeight) {
    // Non-zero words other than 1 show that the flags are normalised: 7 and 3 must both read as 1,
    // and 0 stays 0.
    presets[4].SetWord(L::kF1, 7);
    presets[4].SetWord(L::kF2, 0);
    presets[0].SetWord(L::kF2, 3);
    Use(content::WriteLightingPresets(presets));
    Attach();
    view.Update(0, kFrame, 0);
    EXPECT_EQ(view.environment.f2, 1);
    view.Update(4, kFrame, 0);
    // One frame into the fade the weight is 0.00555, yet both flags below already have the values
    // of preset 4.
    EXPECT_LT(view.weight, 0.01f);
    EXPECT_EQ(view.environment.f1, 1);
    EXPECT_EQ(view.environment.f2, 0);
}

TEST_F(LightingPresetTest, IndexMinusOneStillTakesTheFogOfPresetZeroButBlendsNothing) {
    const float before = Lights(view, 0)[0].color.x;
    view.Update(-1, kFrame, 0);
    EXPECT_EQ(view.changed, 0);
    // The first blend is still pending, so the first real area will apply at once instead of
    // fading in from the set-up's values.
    EXPECT_EQ(view.firstBlend, 1);
    EXPECT_FLOAT_EQ(Lights(view, 0)[0].color.x, before);
    // The fog block is copied byte for byte to both the current and the target fog, hence memcmp
    // over its 32 bytes.
    EXPECT_EQ(std::memcmp(&view.fog.current, Record(0) + L::kFog, 32), 0);
    EXPECT_EQ(std::memcmp(view.fog.target, Record(0) + L::kFog, 32), 0);
    EXPECT_EQ(view.fog.current.type, 1);
    // Once an area is known the fog is that preset's, every frame.
    view.Update(3, kFrame, 0);
    EXPECT_EQ(std::memcmp(&view.fog.current, Record(3) + L::kFog, 32), 0);
    // The fog vectors were blended from the fog block of the frame before.
    EXPECT_FLOAT_EQ(view.environment.fogVectors[1].y, P(0, L::kFog + 20));
}

TEST_F(LightingPresetTest, AnAreaPastTheCountOrNoTableOrDisabledBlendingLeavesEverything) {
    view.Update(1, kFrame, 0);
    // Cleared by hand after the first blend, so that a 1 in the checks below could only come from
    // a later Update.
    view.changed = 0;
    const float before = view.environment.g1[0];
    // Six presets have the indices 0 to 5, so 6 is the first one out of range.
    view.Update(6, kFrame, 0);
    EXPECT_EQ(view.changed, 0);
    EXPECT_FLOAT_EQ(view.environment.g1[0], before);
    view.blendDisabled = 1;
    view.Update(2, kFrame, 0);
    EXPECT_EQ(view.changed, 0);
    view.blendDisabled = 0;
    view.presetTable = nullptr;
    // Area 2 is valid and blending is enabled again, so only the null table can stop this update.
    view.Update(2, kFrame, 0);
    EXPECT_EQ(view.changed, 0);
    EXPECT_FLOAT_EQ(view.environment.g1[0], before);
}

TEST_F(LightingPresetTest, ACountPastTheFileUsesThePresetsPresentAndAShortFileHasNone) {
    // The header claims 6 presets, the file holds 2 and a half.
    image.resize(kLightingPresetHeaderBytes + 2 * kLightingPresetBytes + kLightingPresetBytes / 2);
    Attach();
    // Only whole records count, whatever the header claims: the half record at index 2 is left
    // out, and the update with area 2 below changes nothing.
    EXPECT_EQ(view.GetPresetCount(), 2u);
    view.Update(1, kFrame, 0);
    EXPECT_FLOAT_EQ(view.environment.e4[0], P(1, L::kE4));
    view.changed = 0;
    view.Update(2, kFrame, 0);
    EXPECT_EQ(view.changed, 0);

    image.resize(12);
    Attach();
    EXPECT_EQ(view.GetPresetCount(), 0u);
    view.Update(0, kFrame, 0);
    EXPECT_EQ(view.changed, 0);
    // With no preset to read, the fog type is 0, whereas preset 0 gives type 1 in the test of
    // index -1.
    EXPECT_EQ(view.fog.current.type, 0);
}

TEST_F(LightingPresetTest, AZeroBlendedDirectionKeepsThePreviousOne) {
    // As the first area, preset 2 applies with weight 1, so the blended direction is exactly zero.
    // Dividing by its length would give NaN, which every later blend would carry on.
    presets[2].SetFloats(L::kSet0Light0Direction, {0.0f, 0.0f, 0.0f});
    presets[2].SetFloats(L::kLight0Direction, {0.0f, 0.0f, 0.0f});
    Use(content::WriteLightingPresets(presets));
    Attach();
    view.Update(2, kFrame, 0);
    for (int i = 0; i < 3; ++i) view.Update(1, kFrame, 0);
    for (const zuno::S_VECTOR4& d : {view.mainLightDirection, Lights(view, 0)[0].direction,
                                     Lights(view, 4)[0].direction}) {
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && std::isfinite(d.w));
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w, 1.0f, 1e-5f);
    }
}

TEST_F(LightingPresetTest, ARunningOneShotEffectDimsSetsTwoToFiveByTheirFactors) {
    // The post effects take their memory from the pools, so the pools are set up first. The inner
    // scope destroys the effects before the pools and the master heap are released, and the weight
    // is kept outside it for the checks.
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[kMasterArenaSize]);
    ASSERT_EQ(InitMasterHeap(arena.get()), 1);
    ASSERT_EQ(CarveMemoryPools(), 1);
    float a = 0.0f;
    {
        // The long one-shot of view 1 half-way through its 0.4 s fade-in.
        CBarePostEffects postEffects;
        postEffects.controller.StartSlot9(1);
        postEffects.controller.UpdateView(0.2f, 1, nullptr);
        a = postEffects.controller.GetSlot9Weight(1).x;
        ASSERT_NEAR(a, 0.5f, 1e-4f);
        // The effect runs on view 1, and the view finds it by this index.
        view.viewIndex = 1;
        // This is the first area, so the weight is 1 and the undimmed values are exactly those of
        // preset 3.
        view.Update(3, kFrame, 0);
    }
    FreeMemoryPools();
    ReleaseMasterHeap();
    // Here k is the share lost at full effect weight. At a = 0.5 a factor of 0.8 leaves 1 - 0.8 x
    // 0.5 = 0.6 of the preset value, 0.5 leaves 0.75, and 0 marks values that the effect must not
    // touch.
    struct {
        const char* what;
        float value;
        std::uint32_t offset;
        float k;
    } rows[] = {
        {"set 2 light 0", Lights(view, 2)[0].color.x, L::kLight0Colour, 0.8f},
        {"set 3 light 1", Lights(view, 3)[1].color.y, L::kLight1Colour + 4, 0.8f},
        {"set 5 light 0", Lights(view, 5)[0].color.z, L::kLight0Colour + 8, 0.8f},
        {"set 2 ambient", view.lightSets[2]->GetAmbient().x, L::kAmbient, 0.5f},
        {"set 5 ambient", view.lightSets[5]->GetAmbient().y, L::kAmbient + 4, 0.8f},
        {"set 4 light 0", Lights(view, 4)[0].color.x, L::kLight0Colour, 0.9f},
        {"set 4 ambient", view.lightSets[4]->GetAmbient().z, L::kSet4Ambient + 8, 0.9f},
        {"C3", view.environment.c3.y, L::kC3 + 4, 0.8f},
        {"C1 alpha", view.environment.c1.w, L::kC1Alpha, 0.6f},
        {"C2 alpha", view.environment.c2.w, L::kC2Alpha, 0.6f},
        {"E2", view.environment.e2, L::kE2, 0.6f},
        {"set 1 never", Lights(view, 1)[0].color.x, L::kLight0Colour, 0.0f},
        {"set 0 never", Lights(view, 0)[0].color.x, L::kSet0Light0Colour, 0.0f},
        {"fourth component kept", Lights(view, 2)[0].color.w, L::kLight0Colour + 12, 0.0f},
    };
    for (const auto& row : rows) EXPECT_NEAR(row.value, P(3, row.offset) * (1.0f - row.k * a), 1e-5f) << row.what;
}

}  // namespace
