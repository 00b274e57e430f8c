// The lighting presets of CSceneEnvironmentController: the cross-fade toward the preset of the area the
// view looks at, the fog block and the dimming by a running one-shot post effect.
#include "game/stage/scene_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "engine/scene/scene_context.h"
#include "game/render/post_effect_controller.h"
#include "game/stage/lighting_preset_format.h"

namespace {

using L = SLightingPresetLayout;

// Not 1/3: a full fade at blend speed 1 takes a little over three seconds.
constexpr float kBlendRate = 0.333f;
// A blended direction shorter than this keeps the previous one rather than dividing by (almost) nothing.
constexpr float kMinDirectionLength = 1e-6f;
// An effect weight must be above this for the dimming to run; smaller ones leave every colour as
// blended.
constexpr float kNoStrength = 1.1920929e-5f;

// Offsets count bytes from the start of one preset and are not checked here, so the pointer must
// lead to a whole preset record.
float At(const std::uint8_t* preset, std::uint32_t offset) {
    return zuno::LoadF32(preset + offset);
}

// The counts are template arguments so that each field's few values blend without a loop.
template <std::uint32_t N>
void Mix(float* current, const std::uint8_t* preset, std::uint32_t offset, float w) {
    // The weight acts on the value as it stands now, not on a stored start, so repeated calls
    // compound: from 10 toward 20, weight 0.5 gives 15 and a next call at 0.6 gives 18. At weight
    // 1 a finite value lands on the preset's, whatever came before.
    for (std::uint32_t i = 0; i < N; ++i) current[i] = (1.0f - w) * current[i] + w * At(preset, offset + 4 * i);
}

// For values that must not pass through in-between states: they jump to the preset's on the first
// step of a fade.
template <std::uint32_t N>
void Copy(float* current, const std::uint8_t* preset, std::uint32_t offset) {
    for (std::uint32_t i = 0; i < N; ++i) current[i] = At(preset, offset + 4 * i);
}

// Relies on x, y, z and w lying next to each other as four floats.
float* Floats(zuno::S_VECTOR4& v) {
    return &v.x;
}

// Three components toward the preset, the fourth toward 0.
void MixRgb(zuno::S_VECTOR4& v, const std::uint8_t* preset, std::uint32_t offset, float w) {
    Mix<3>(Floats(v), preset, offset, w);
    v.w *= 1.0f - w;
}

void MixRgba(zuno::S_VECTOR4& v, const std::uint8_t* preset, std::uint32_t offset, float w) {
    Mix<4>(Floats(v), preset, offset, w);
}

// Three components from `offset` and the fourth from `alpha`.
void MixSplit(zuno::S_VECTOR4& v, const std::uint8_t* preset, std::uint32_t offset, std::uint32_t alpha, float w) {
    Mix<3>(Floats(v), preset, offset, w);
    Mix<1>(&v.w, preset, alpha, w);
}

void MixDirection(zuno::S_VECTOR4& v, const std::uint8_t* preset, std::uint32_t offset, float w) {
    zuno::S_VECTOR4 blended = v;
    MixRgb(blended, preset, offset, w);
    const float length = std::sqrt(blended.x * blended.x + blended.y * blended.y + blended.z * blended.z +
                                   blended.w * blended.w);
    // Written as a negation so that a NaN length also keeps the previous direction.
    if (!(length >= kMinDirectionLength)) return;
    const float inverse = 1.0f / length;
    v = {blended.x * inverse, blended.y * inverse, blended.z * inverse, blended.w * inverse};
}

// The context's ambient toward the preset: rgb with the fourth toward 0, or all four.
void MixAmbient(zuno::CSceneContext* set, const std::uint8_t* preset, std::uint32_t offset, float w, bool rgba) {
    zuno::S_VECTOR4 ambient = set->GetAmbient();
    if (rgba) {
        MixRgba(ambient, preset, offset, w);
    } else {
        MixRgb(ambient, preset, offset, w);
    }
    // The blend worked on a local copy, so the context sees nothing until it is handed back.
    set->SetAmbient(&ambient);
}

// rgb += scale x preset rgb.
void Dim(float* rgb, const std::uint8_t* preset, std::uint32_t offset, float scale) {
    for (std::uint32_t i = 0; i < 3; ++i) rgb[i] += scale * At(preset, offset + 4 * i);
}

// Like Dim, but through a copy handed back to the context; the ambient's fourth value is left
// alone.
void DimAmbient(zuno::CSceneContext* set, const std::uint8_t* preset, std::uint32_t offset, float scale) {
    zuno::S_VECTOR4 ambient = set->GetAmbient();
    Dim(Floats(ambient), preset, offset, scale);
    set->SetAmbient(&ambient);
}

// Drops the const so that lights are edited in place, with no call to store them afterwards.
// Callers index the result directly, so sets 0, 2 and 3 need at least two lights.
zuno::S_DIRECTIONAL_LIGHT* LightsOf(zuno::CSceneContext* set) {
    return static_cast<zuno::S_DIRECTIONAL_LIGHT*>(const_cast<void*>(set->GetLights(0)));
}

}  // namespace

std::uint32_t CSceneEnvironmentController::GetPresetCount() const {
    // The size test must come before the subtraction below, which is unsigned and would wrap to a
    // huge count for a file shorter than the header.
    if (presetTable == nullptr || presetTableSize < kLightingPresetHeaderBytes) return 0;
    // A count beyond the file is cut to the presets it holds.
    const std::uint32_t whole = (presetTableSize - kLightingPresetHeaderBytes) / kLightingPresetBytes;
    return std::min(zuno::LoadU32(presetTable + L::kCount), whole);
}

// The result points into the table itself, so it is good only as long as the table's memory is.
const std::uint8_t* CSceneEnvironmentController::GetPreset(std::int32_t index) const {
    if (index < 0 || static_cast<std::uint32_t>(index) >= GetPresetCount()) return nullptr;
    return presetTable + kLightingPresetHeaderBytes + static_cast<std::size_t>(index) * kLightingPresetBytes;
}

void CSceneEnvironmentController::BlendPreset(std::int32_t area, float dt) {
    // Without a table nothing blends, not even an override preset.
    if (presetTable == nullptr || blendDisabled != 0) return;
    if (area != -1 && area != presetIndex) {
        // Only the weight restarts. The current values are kept, so a change of area in mid-fade
        // carries on from what is on screen.
        weight = 0.0f;
        presetIndex = area;
    }
    const std::uint8_t* preset = overridePreset != nullptr ? overridePreset : GetPreset(presetIndex);
    // The new index is already stored at this point, but the values and the first-blend flag stay
    // untouched until a preset is found.
    if (preset == nullptr) return;
    // The first blend has nothing sensible to fade from, so it takes the preset whole. An override
    // does so on every call and leaves the weight at 1, so once it is cleared the area's preset
    // returns at once unless the area changes too.
    if (firstBlend != 0 || overridePreset != nullptr) weight = 1.0f;
    firstBlend = 0;
    // At blend speed 1 a step of 0.1 s adds 0.0333, so the weight reaches 1 on the 31st call. As
    // the mixes compound, the values come close to the preset well before that.
    weight = std::min(weight + dt * kBlendRate * blendSpeed, 1.0f);
    const float w = weight;

    BlendPresetLights(preset);
    MixDirection(mainLightDirection, preset, L::kSet0Light0Direction, w);
    // Set 0 has colours and directions of its own and is done above. The others share light 0;
    // sets 2 and 3 also take light 1, and set 4 has a separate ambient with all four values
    // blended.
    for (std::int32_t s = 1; s < kLightSetCount; ++s) {
        // A set-up that failed part way leaves later sets null.
        if (lightSets[s] == nullptr) continue;
        zuno::S_DIRECTIONAL_LIGHT* lights = LightsOf(lightSets[s]);
        MixDirection(lights[0].direction, preset, L::kLight0Direction, w);
        MixRgba(lights[0].color, preset, L::kLight0Colour, w);
        if (s == 2 || s == 3) {
            MixDirection(lights[1].direction, preset, L::kLight1Direction, w);
            MixRgba(lights[1].color, preset, L::kLight1Colour, w);
        }
        if (s == 4) {
            MixAmbient(lightSets[s], preset, L::kSet4Ambient, w, true);
        } else {
            MixAmbient(lightSets[s], preset, L::kAmbient, w, false);
        }
    }

    SPresetEnvironment& e = environment;
    Mix<2>(e.e1, preset, L::kE1, w);
    MixSplit(e.c1, preset, L::kC1, L::kC1Alpha, w);
    MixSplit(e.c2, preset, L::kC3, L::kC2Alpha, w);
    Mix<1>(&e.e2, preset, L::kE2, w);
    MixRgba(e.c3, preset, L::kC3, w);
    Mix<2>(e.e3, preset, L::kE3, w);
    MixRgba(environmentVectors[0], preset, L::kV1, w);
    MixRgba(environmentVectors[1], preset, L::kV2, w);
    Mix<3>(e.t1, preset, L::kT1, w);
    Mix<2>(e.e4, preset, L::kE4, w);
    Mix<3>(e.t2, preset, L::kT2, w);
    Mix<5>(e.x, preset, L::kX, w);
    Mix<2>(e.p1, preset, L::kP1, w);
    Mix<2>(e.p1Copy, preset, L::kP1, w);
    Mix<1>(&e.x0, preset, L::kX0, w);
    Copy<3>(e.k1, preset, L::kK1);
    // Flags cannot be blended: they switch at once, and any nonzero word becomes 1.
    e.f1 = zuno::LoadU32(preset + L::kF1) != 0 ? 1 : 0;
    Mix<2>(e.e5, preset, L::kE5, w);
    e.f2 = zuno::LoadU32(preset + L::kF2) != 0 ? 1 : 0;
    Mix<2>(e.e6, preset, L::kE6, w);
    MixRgba(e.v3, preset, L::kV3, w);
    Mix<2>(e.e7, preset, L::kE7, w);
    Copy<1>(&e.k2, preset, L::kK2);
    Mix<1>(&skyScale, preset, L::kSkyScale, w);
    Mix<1>(&skyHeightOffset, preset, L::kSkyHeightOffset, w);
    Mix<2>(skyPair, preset, L::kS1, w);
    Mix<1>(&skyValue, preset, L::kS2, w);
    MixSplit(skyColours[0], preset, L::kS3, L::kS3Alpha, w);
    MixSplit(skyColours[1], preset, L::kS4, L::kS4Alpha, w);
    MixRgba(e.v4, preset, L::kV4, w);
    Mix<2>(e.e8, preset, L::kE8, w);
    Mix<3>(e.t3, preset, L::kT3, w);
    Mix<5>(e.g1, preset, L::kG1, w);
    Mix<7>(e.g2, preset, L::kG2, w);
    Mix<10>(e.g3, preset, L::kG3, w);
    Mix<2>(e.e9, preset, L::kE9, w);
    MixRgba(e.v5, preset, L::kV5, w);
    MixRgba(e.v6, preset, L::kV6, w);
    MixRgba(e.v7, preset, L::kV7, w);
    MixRgba(e.v8, preset, L::kV8, w);
    Copy<16>(e.k3, preset, L::kK3);
    MixRgba(e.v9, preset, L::kV9, w);
    Copy<3>(e.k4, preset, L::kK4);

    // The fog's current words, blended as the floats the renderers read them as.
    float fogValues[kFogValueCount];
    // Copies the bits of the first eight words without converting them, whatever type each member
    // has.
    std::memcpy(fogValues, &fog.current, sizeof(fogValues));
    for (std::int32_t half = 0; half < 2; ++half) {
        float* v = Floats(e.fogVectors[half]);
        // The target here is the fog block as last loaded, not the preset, so a fog block loaded
        // whole still reaches these vectors gradually.
        for (std::int32_t i = 0; i < 4; ++i) v[i] = (1.0f - w) * v[i] + w * fogValues[4 * half + i];
    }

    changed = 1;
    // Must follow the blending, because it subtracts from the values just mixed.
    if (GetPostEffectController() != nullptr) ApplyEffectDimming(preset);
}

// Unlike in the other sets, the fourth value of these light colours fades to 0.
void CSceneEnvironmentController::BlendPresetLights(const std::uint8_t* preset) {
    zuno::CSceneContext* set = lightSets[0];
    if (set == nullptr) return;
    const float w = weight;
    zuno::S_DIRECTIONAL_LIGHT* lights = LightsOf(set);
    MixRgb(lights[0].color, preset, L::kSet0Light0Colour, w);
    MixRgb(lights[1].color, preset, L::kSet0Light1Colour, w);
    MixDirection(lights[0].direction, preset, L::kSet0Light0Direction, w);
    MixDirection(lights[1].direction, preset, L::kSet0Light1Direction, w);
    MixAmbient(set, preset, L::kSet0Ambient, w, false);
}

// The index decides alone; an override preset does not change the fog. With no preset at all the
// block stays zero.
void CSceneEnvironmentController::LoadFogBlock(float duration) {
    const std::uint8_t* preset = GetPreset(presetIndex);
    if (preset == nullptr) preset = GetPreset(0);
    fog = {};
    if (preset != nullptr) {
        std::memcpy(&fog.current, preset + L::kFog, sizeof(fog.target));
        std::memcpy(fog.target, preset + L::kFog, sizeof(fog.target));
    }
    // Stored after the clear above, which would wipe it.
    fog.duration = duration;
}

void CSceneEnvironmentController::UpdateFogBlock(float /*dt*/) {
    // No fog block ever fades here: each frame takes the current preset's block whole.
    LoadFogBlock(0.0f);
}

// Each amount carries the blend weight, which makes blend plus dimming equal to a blend toward a
// darker preset, so repeated frames do not run into black. With a preset value of 1, a = 1 and
// weight 0.5, a current 1 goes to 0.6, then 0.4, then 0.3, settling at 0.2.
void CSceneEnvironmentController::ApplyEffectDimming(const std::uint8_t* preset) {
    const CPostEffectController* effects = GetPostEffectController();
    if (effects == nullptr) return;
    const float a = effects->GetSlot9Weight(viewIndex).x;
    if (!(a > kNoStrength)) return;
    const float w = weight;
    // At full blend weight and a = 0.5 this is -0.4, leaving 60% of the preset colour.
    const float strong = w * -0.8f * a;
    for (std::int32_t s : {2, 3, 5}) {
        if (lightSets[s] == nullptr) continue;
        zuno::S_DIRECTIONAL_LIGHT* lights = LightsOf(lightSets[s]);
        Dim(Floats(lights[0].color), preset, L::kLight0Colour, strong);
        // Sets 2 and 3 have the second light to dim and lose less ambient; set 5 loses ambient as
        // strongly as light.
        if (s != 5) {
            Dim(Floats(lights[1].color), preset, L::kLight1Colour, strong);
            DimAmbient(lightSets[s], preset, L::kAmbient, w * -0.5f * a);
        } else {
            DimAmbient(lightSets[s], preset, L::kAmbient, strong);
        }
    }
    // Set 4 is dimmed hardest, and from its own ambient: each dimming must read the same preset
    // field the blend used, or the two no longer balance.
    if (lightSets[4] != nullptr) {
        Dim(Floats(LightsOf(lightSets[4])[0].color), preset, L::kLight0Colour, w * -0.9f * a);
        DimAmbient(lightSets[4], preset, L::kSet4Ambient, w * -0.9f * a);
    }
    Dim(Floats(environment.c3), preset, L::kC3, strong);
    const float soft = w * -0.6f * a;
    // Only the fourth values of these two colours drop, to 40% at a = 1; their rgb stays as
    // blended.
    environment.c1.w += soft * At(preset, L::kC1Alpha);
    environment.c2.w += soft * At(preset, L::kC2Alpha);
    environment.e2 += soft * At(preset, L::kE2);
}
