// The lighting and fog operations of the shader state manager: binding a view's light lists, the light
// count constants, packing the light arrays the shaders declare, the fog vector of the seven formulas,
// the two-segment height fog and the atmospheric scattering constants.
#include "engine/render/shader_state_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {
namespace {

// Stands in for one over a fog range when the range is empty or reversed, where the division would
// be by zero or flip sign.
constexpr float kFloatMax = 3.4028235e38f;
// Scattering coefficients of this size or less are not divided by.
constexpr float kSmallCoefficient = 1.1920929e-5f;

// recordBytes is the step from one light to the next in memory, while vectorsPerLight counts the
// float4s marked as changed for it.
struct SLightKind {
    std::uint32_t recordBytes;
    std::uint32_t vectorsPerLight;
    std::uint32_t mainLightKind;  // 0: the main light is never of this kind
};

// Indexed by light kind, so the rows must follow the kind numbering. The vector numbers in
// kLightArrays stay below vectorsPerLight here: a spot light has 6 and its cone is vector 5.
constexpr SLightKind kLightKinds[kLightKindCount] = {
    {sizeof(S_DIRECTIONAL_LIGHT), 2, 1},
    {sizeof(S_POINT_LIGHT), 4, 2},
    {sizeof(S_SPOT_LIGHT), 6, 3},
    {sizeof(S_HEMISPHERE_LIGHT), 3, 0},
};

// Every light array a shader declares holds the capacities of its kinds; at kMaxLightsPerKind each, the
// largest (litCol, all four kinds) just fills the packing buffer, and each array fits its constant.
constexpr std::uint32_t kPackingVectors = 32;
// Four kinds in 32 vectors leave room for at most 8 lights of a kind. Raising kMaxLightsPerKind
// beyond that would overrun the buffer in PackLights.
static_assert(kMaxLightsPerKind * kLightKindCount <= kPackingVectors);
// Three kinds go into the direction and ambient arrays, two into positions and attenuations, one
// into cones; at 8 lights a kind that makes 24, 16 and 8 vectors.
static_assert(kMaxLightsPerKind * 3 <= 24 && kMaxLightsPerKind * 2 <= 16 && kMaxLightsPerKind <= 8);

// Direction leaves out the matrix translation, Position applies the full matrix. Used as a
// template argument, so the choice is not made again for each light.
enum class ETransform { None, Direction, Position };

// Where the packed lights of one kind come from: the view's first, then the extra lights.
struct SKindSource {
    // This pointer and the next may be null; the matching count is then 0 and the pointer is not
    // read.
    const std::uint8_t* view;
    const std::uint8_t* extra;
    // Slots of this kind in the packed array. fromView + fromExtra does not exceed it, and what
    // remains is filled with pads.
    std::uint32_t capacity;
    std::uint32_t fromView;
    std::uint32_t fromExtra;
};

struct SLightPart {
    std::uint32_t kind;
    // Vector 3, for example, starts 48 bytes into the record.
    std::uint32_t vector;  // float4 of the record
};

// A light array the shaders declare: the float4 it takes from each kind in order, and its pad.
struct SLightArray {
    // Entry of lightTable that receives the array; its bit decides whether the array is packed at
    // all.
    std::int32_t entry;
    // Only the first partCount parts are filled in and read.
    SLightPart parts[4];
    std::uint32_t partCount;
    S_VECTOR4 pad;
    bool padWithEye;  // the camera's current "vEye" instead
    ETransform transform;
};

// The order of parts is a contract with the shaders, since a kind begins where the capacities
// before it end. With capacities of 1 directional, 2 spot and 1 hemisphere, spot directions take
// slots 1 and 2 and the hemisphere slot 3. Changing the order moves lights to other slots.
constexpr SLightArray kLightArrays[] = {
    {kLightDirections,
     {{kLightDirectional, 0}, {kLightSpot, 1}, {kLightHemisphere, 0}},
     3,
     {0, 1, 0, 0},
     false,
     ETransform::Direction},
    {kLightPositions, {{kLightPoint, 0}, {kLightSpot, 0}}, 2, {0, 0, 0, 0}, true, ETransform::Position},
    {kLightColors,
     {{kLightDirectional, 1}, {kLightPoint, 1}, {kLightSpot, 2}, {kLightHemisphere, 1}},
     4,
     {0, 0, 0, 0},
     false,
     ETransform::None},
    {kLightAmbients,
     {{kLightPoint, 2}, {kLightSpot, 3}, {kLightHemisphere, 2}},
     3,
     {0, 0, 0, 0},
     false,
     ETransform::None},
    {kLightAttenuations, {{kLightPoint, 3}, {kLightSpot, 4}}, 2, {1, 0, 0, 0}, false, ETransform::None},
    {kLightCones, {{kLightSpot, 5}}, 1, {0, 0, 0, 0}, false, ETransform::None},
};

// 2 to the power K is 0.05: exponential fog reaches 0.05 at its end distance.
float FogExponent() {
    // About -4.32; computed on the first call and kept.
    static const float k = std::log(0.05f) / std::log(2.0f);
    return k;
}

float NegativeInverseLn2() {
    // About -1.4427. It turns a natural exponent into a base-2 one: e^(-b x d) equals 2^(q x b x
    // d).
    static const float q = -1.0f / std::log(2.0f);
    return q;
}

const void* ViewLights(const S_SHADER_VIEW* view, std::uint32_t kind) {
    switch (kind) {
        case kLightDirectional:
            return view->directionalLights;
        case kLightPoint:
            return view->pointLights;
        case kLightSpot:
            return view->spotLights;
        default:
            return view->hemisphereLights;
    }
}

// Row-vector product with the upper 3x3 part. The translation row is left out, as a direction has
// no place, and w passes through because it can carry other data of the record.
S_VECTOR4 TransformDirection(const S_VECTOR4& d, const S_MATRIX44& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], d.w};
}

// The translation row is weighted by p.w, so w = 1 moves the point and w = 0 does not. The result
// is not divided by w.
S_VECTOR4 TransformPoint(const S_VECTOR4& p, const S_MATRIX44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]};
}

// Pads are written untransformed. The record size is a constant of each kind, so that the copies unroll.
template <ETransform Transform, std::uint32_t Stride>
S_VECTOR4* AppendLights(S_VECTOR4* out, const SKindSource& source, std::uint32_t vector, const S_VECTOR4& pad,
                        const S_MATRIX44* space) {
    auto copy = [&](const std::uint8_t* records, std::uint32_t count) {
        // Leaves before pointer arithmetic, since records may be null when the count is 0.
        if (count == 0) return;
        const std::uint8_t* first = records + std::size_t{vector} * sizeof(S_VECTOR4);
        for (std::uint32_t i = 0; i < count; ++i) {
            S_VECTOR4 value;
            // Copying the bytes avoids reading the raw record memory through a float4 pointer.
            std::memcpy(&value, first + std::size_t{i} * Stride, sizeof(value));
            if constexpr (Transform == ETransform::Direction) value = TransformDirection(value, *space);
            if constexpr (Transform == ETransform::Position) value = TransformPoint(value, *space);
            *out++ = value;
        }
    };
    copy(source.view, source.fromView);
    copy(source.extra, source.fromExtra);
    // Writes pads until the kind has filled its capacity, so the next kind starts at a fixed slot.
    // With capacity 4, 1 view light and 2 extra lights, one pad follows.
    for (std::uint32_t i = source.fromView + source.fromExtra; i < source.capacity; ++i) *out++ = pad;
    return out;
}

// One light array: the lights of each of its kinds in turn.
template <ETransform Transform>
S_VECTOR4* PackArray(S_VECTOR4* out, const SLightArray& array, const SKindSource* sources,
                     const S_VECTOR4& pad, const S_MATRIX44* space) {
    for (std::uint32_t p = 0; p < array.partCount; ++p) {
        const SLightPart& part = array.parts[p];
        const SKindSource& source = sources[part.kind];
        // Turns the runtime kind into a compile-time record size; each call returns the position
        // after its kind's slots, where the next part continues.
        switch (part.kind) {
            case kLightDirectional:
                out = AppendLights<Transform, sizeof(S_DIRECTIONAL_LIGHT)>(out, source, part.vector, pad,
                                                                           space);
                break;
            case kLightPoint:
                out = AppendLights<Transform, sizeof(S_POINT_LIGHT)>(out, source, part.vector, pad, space);
                break;
            case kLightSpot:
                out = AppendLights<Transform, sizeof(S_SPOT_LIGHT)>(out, source, part.vector, pad, space);
                break;
            default:
                out =
                    AppendLights<Transform, sizeof(S_HEMISPHERE_LIGHT)>(out, source, part.vector, pad, space);
                break;
        }
    }
    return out;
}

// Truncated toward zero; NaN and values past the integer range saturate instead of being undefined.
std::int32_t TruncateColor(float value) {
    const float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN lands here too; NaN < 0 is false, so it becomes
    // 0, while minus infinity becomes INT32_MIN.
    if (!(scaled > -2147483648.0f)) return scaled < 0.0f ? INT32_MIN : 0;
    // As a float this constant rounds up to 2^31, the first value that no longer fits, so the cast
    // below stays in range.
    if (scaled >= 2147483647.0f) return INT32_MAX;
    return static_cast<std::int32_t>(scaled);
}

}  // namespace

// Publishes the number of lights a draw sees: view lights plus extra lights. The main light is
// taken out of its own kind; with 2 view and 1 extra directional lights and a directional main
// light the constant is 2.
void CShaderStateManager::UpdateLightCountConstant(std::uint32_t kind) {
    std::uint32_t count = extraLightCounts[kind] + viewBlock->lightCounts[kind];
    // The test for count > 0 keeps the decrement from wrapping when the kind has no lights.
    if (kLightKinds[kind].mainLightKind != 0 && mainLightKind == kLightKinds[kind].mainLightKind &&
        count > 0) {
        --count;
    }
    // The count entries of the four kinds must stand in a row in the draw table, in kind order.
    SetShaderParamInt(drawTable, kDrawDirectionalCount + static_cast<std::int32_t>(kind),
                      static_cast<std::int32_t>(count));
}

// Binds the view's whole list of one kind, while n says how many lights at its front have changed.
// It brings the count constant up to date as well, so the view block must be set beforehand.
void CShaderStateManager::BindLights(std::uint32_t kind, std::uint32_t n) {
    const S_SHADER_VIEW* view = viewBlock;
    const std::uint32_t count = view->lightCounts[kind];
    // Multiplied in 64 bits and capped below, so that a huge count cannot wrap to a small byte
    // size.
    const std::uint64_t bytes = std::uint64_t{count} * kLightKinds[kind].recordBytes;
    // The light-source table is never written through: it only records that the lights changed.
    lightSourceTable->BindArrayKind4(static_cast<std::int32_t>(kind),
                                     const_cast<void*>(ViewLights(view, kind)),
                                     static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX)));
    // Limits the changed range to lights that exist. With n = 5 and 2 point lights bound, 2 x 4 =
    // 8 vectors are marked.
    const std::uint32_t marked = std::min(n, count);
    MarkShaderConstantRangeDirty(lightSourceTable, static_cast<std::int32_t>(kind), 0,
                                 marked * kLightKinds[kind].vectorsPerLight);
    UpdateLightCountConstant(kind);
    // UpdateScatteringConstants reads the first directional light and the hemisphere lights, so a
    // change in either kind makes its results out of date. Point and spot lights do not enter
    // there.
    if (kind == kLightDirectional || kind == kLightHemisphere) scatteringStale = 1;
}

// n is the number of leading lights to mark as changed; the list is bound at its full length
// whatever n is. The same holds for the other three kinds.
void CShaderStateManager::BindDirectionalLights(std::uint32_t n) {
    BindLights(kLightDirectional, n);
}
void CShaderStateManager::BindPointLights(std::uint32_t n) {
    BindLights(kLightPoint, n);
}
void CShaderStateManager::BindSpotLights(std::uint32_t n) {
    BindLights(kLightSpot, n);
}
void CShaderStateManager::BindHemisphereLights(std::uint32_t n) {
    BindLights(kLightHemisphere, n);
}

// Stores the pointer and not the lights, so the caller's array must stay alive and in place for as
// long as PackLights may read it. A null array is packed as no lights.
void CShaderStateManager::SetExtraLights(std::uint32_t kind, std::uint32_t count, const void* lights) {
    extraLightCounts[kind] = count;
    switch (kind) {
        case kLightDirectional:
            extraDirectionalLights = static_cast<const S_DIRECTIONAL_LIGHT*>(lights);
            break;
        case kLightPoint:
            extraPointLights = static_cast<const S_POINT_LIGHT*>(lights);
            break;
        case kLightSpot:
            extraSpotLights = static_cast<const S_SPOT_LIGHT*>(lights);
            break;
        default:
            extraHemisphereLights = static_cast<const S_HEMISPHERE_LIGHT*>(lights);
            break;
    }
    UpdateLightCountConstant(kind);
    S_SHADER_PARAMETER_ENTRY& source = lightSourceTable->Entry(static_cast<std::int32_t>(kind));
    if (source.source == kShaderSourceBuffer2 || source.source == kShaderSourceBuffer4) {
        // PackLights takes a non-zero dirty mask as the sign that lights changed, so this bit
        // makes it repack the arrays although the view's own list is the same.
        lightSourceTable->dirty |= ShaderParamBit(static_cast<std::int32_t>(kind));
        // Stretches the dirty range down to zero and keeps its end: first 4 with length 8 becomes
        // first 0 with length 12. The length must be worked out before dirtyFirst is cleared.
        source.dirtyLength = static_cast<std::uint16_t>(source.dirtyFirst + source.dirtyLength);
        source.dirtyFirst = 0;
    }
}

void CShaderStateManager::SetExtraDirectionalLights(std::uint32_t count, const S_DIRECTIONAL_LIGHT* lights) {
    SetExtraLights(kLightDirectional, count, lights);
    if (viewBlock->lightCounts[kLightDirectional] == 0) scatteringStale = 1;
}

void CShaderStateManager::SetExtraPointLights(std::uint32_t count, const S_POINT_LIGHT* lights) {
    SetExtraLights(kLightPoint, count, lights);
}

void CShaderStateManager::SetExtraSpotLights(std::uint32_t count, const S_SPOT_LIGHT* lights) {
    SetExtraLights(kLightSpot, count, lights);
}

void CShaderStateManager::SetExtraHemisphereLights(std::uint32_t count, const S_HEMISPHERE_LIGHT* lights) {
    SetExtraLights(kLightHemisphere, count, lights);
    scatteringStale = 1;
}

// Writes one byte per kind with the number of lights that fit, the same limit PackLights applies.
// With capacity 4, 3 view lights and 2 extra ones the result is 4.
void CShaderStateManager::ClampLightCounts(std::uint8_t* out, const std::uint32_t* capacities) const {
    for (std::uint32_t k = 0; k < kLightKindCount; ++k) {
        const std::uint32_t capacity = std::min(capacities[k], kMaxLightsPerKind);
        // Summed in 64 bits so that two large counts cannot wrap below the capacity.
        const std::uint64_t lights = std::uint64_t{extraLightCounts[k]} + viewBlock->lightCounts[k];
        // The cast loses nothing, as the limit is at most 8.
        out[k] = static_cast<std::uint8_t>(std::min<std::uint64_t>(capacity, lights));
    }
}

// Packs the lights in the space they are stored in and records packedLightCounts.
void CShaderStateManager::PackLightConstants(const std::uint32_t* capacities) {
    PackLights(capacities, nullptr);
}

// Takes directions and positions through the matrix and leaves packedLightCounts as it was. A null
// matrix behaves like PackLightConstants.
void CShaderStateManager::PackLightConstantsInSpace(const std::uint32_t* capacities,
                                                    const S_MATRIX44* matrix) {
    PackLights(capacities, matrix);
}

// Works in two stages: first it settles how many lights of each kind come from the view and how
// many from the extra lists, then it packs and uploads the arrays that the shader uses and that
// are out of date.
void CShaderStateManager::PackLights(const std::uint32_t* capacities, const S_MATRIX44* space) {
    const S_SHADER_VIEW* view = viewBlock;
    const void* extraArrays[kLightKindCount] = {extraDirectionalLights, extraPointLights, extraSpotLights,
                                                extraHemisphereLights};
    SKindSource sources[kLightKindCount];
    for (std::uint32_t k = 0; k < kLightKindCount; ++k) {
        SKindSource& source = sources[k];
        source.view = static_cast<const std::uint8_t*>(ViewLights(view, k));
        source.extra = static_cast<const std::uint8_t*>(extraArrays[k]);
        source.capacity = std::min(capacities[k], kMaxLightsPerKind);
        // A missing list counts as empty whatever its stored count says, so the copy does not
        // follow a null pointer.
        const std::uint32_t viewCount = source.view != nullptr ? view->lightCounts[k] : 0;
        const std::uint32_t extraCount = source.extra != nullptr ? extraLightCounts[k] : 0;
        source.fromView = std::min(viewCount, source.capacity);
        // View lights go first and extra lights take what is left: capacity 4 with 3 view lights
        // and 5 extra ones gives 3 and 1.
        source.fromExtra = std::min(source.capacity - source.fromView, extraCount);
        if (space == nullptr)
            packedLightCounts[k] = static_cast<std::uint8_t>(source.fromView + source.fromExtra);
    }

    // Spare position slots are filled with this camera value, read afresh on each call.
    const float* eye = cameraTable->Entry(kCameraEye).value.floats;
    const S_VECTOR4 eyePad = {eye[0], eye[1], eye[2], eye[3]};
    const bool lightsChanged = lightSourceTable->dirty != 0;
    for (const SLightArray& array : kLightArrays) {
        const std::uint64_t bit = ShaderParamBit(array.entry);
        // An array is skipped when the shader does not use it, or when neither the lights nor this
        // entry changed. One dirty light kind repacks every enabled array, since most of them mix
        // several kinds.
        if ((lightTable->enabled & bit) == 0 || (!lightsChanged && (lightTable->dirty & bit) == 0)) continue;
        const S_VECTOR4& pad = array.padWithEye ? eyePad : array.pad;
        S_VECTOR4 packed[kPackingVectors];
        S_VECTOR4* out;
        // Colours, ambients, attenuations and cones do not depend on the space, so they take the
        // plain copy even when a matrix is given.
        if (space == nullptr || array.transform == ETransform::None) {
            out = PackArray<ETransform::None>(packed, array, sources, pad, nullptr);
        } else if (array.transform == ETransform::Direction) {
            out = PackArray<ETransform::Direction>(packed, array, sources, pad, space);
        } else {
            out = PackArray<ETransform::Position>(packed, array, sources, pad, space);
        }
        // The sum of the capacities of the array's kinds, pads included, and not the number of
        // real lights.
        const auto used = static_cast<std::uint32_t>(out - packed);
        // A matrix with scale changes the length of a direction, so it is brought back to 1. The
        // loop covers pads too; their (0, 1, 0) already has length 1 and stays the same. w is
        // kept.
        if (space != nullptr && array.transform == ETransform::Direction) {
            for (std::uint32_t i = 0; i < used; ++i) {
                S_VECTOR4& d = packed[i];
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                d = {d.x / length, d.y / length, d.z / length, d.w};
            }
        }
        lightTable->UploadEntryData(device, array.entry, used, packed);
    }
}

// Copies the record and turns it into a vector v for the shaders, whose x and y are mostly the
// slope and offset of a line over distance. The fog mode and formula choose how v is filled, and
// formula 4 leaves its values to UpdateScatteringConstants.
void CShaderStateManager::SetFog(const S_FOG* record) {
    fog = *record;
    const float k = FogExponent();
    // Fog needs all three: the switch, a type in the record and a formula. If one is zero, v gets
    // values that leave the picture unfogged.
    const bool active = fogEnabled != 0 && fog.type != 0 && fogFormula != 0;

    // Fixed-function fog goes straight to Direct3D, around the device's render-state cache.
    d3d9::IDirect3DDevice9* d3dDevice = device->GetD3DDevice();
    const bool fixedFunction = active && fogFormula != 4 && fogMode == 0;
    if (d3dDevice != nullptr) {
        d3dDevice->SetRenderState(d3d9::D3DRS_FOGENABLE, fixedFunction ? 1 : 0);
        // Table mode 0 is D3DFOG_NONE, so Direct3D does not work out fog per pixel from depth.
        d3dDevice->SetRenderState(d3d9::D3DRS_FOGTABLEMODE, 0);
    }
    if (active && fogFormula == 4) {
        // Only flags the work: the scattering constants also depend on lights and ambient, which
        // may still change.
        scatteringStale = 1;
    } else {
        if (fixedFunction) SetFogColorRenderState(device, &fog.color);
        SetShaderParamFloat4(lightTable, kLightFogColor, &fog.color);
    }

    S_VECTOR4 v = {0, 0, 0, 0};
    // With start 10 and end 60 this is 1 / 50 = 0.02; the examples below use the same range.
    const float s = fog.end > fog.start ? 1.0f / (fog.end - fog.start) : kFloatMax;
    // Height fog gives v another meaning, the split and the end, and puts the slopes of its two
    // segments into the draw table.
    auto heightFog = [&]() {
        v.x = fog.heightSplit;
        v.y = fog.end;
        SetHeightFogConstants(&fog, drawTable);
    };
    if (fogMode == 1) {
        if (active) {
            // Formula 5 leaves the choice to the record's own type.
            const std::int32_t f = fogFormula == 5 ? fog.type : static_cast<std::int32_t>(fogFormula);
            // The exponent table has five entries: other formulas leave the fog vector zero.
            const float exponents[5] = {0.0f, 1.0f, -k, std::sqrt(-k), 1.0f};
            if (f == 6) {
                heightFog();
            } else if (f >= 0 && f <= 4) {
                // Gives x * d + y = exponent * (d - start) / (end - start). Formula 2 over 10 to
                // 60 yields 0.0864 and -0.864, so the result is 0 at 10 and 4.32 at 60.
                v.x = exponents[f] * s;
                v.y = -(fog.start * exponents[f] * s);
            }
        }
    } else if (active) {
        auto formula = [&](std::int32_t f) {
            switch (f) {
                // Linear fog as the share of the scene that stays visible: x = -0.02 and y = 1.2
                // give 1 at distance 10 and 0 at 60.
                case 1:
                    v.x = -s;
                    v.y = fog.end * s;
                    break;
                // The line is a base-2 exponent that runs from 0 at the start to k at the end, so
                // visibility falls from 1 to 0.05.
                case 2:
                    v.x = k * s;
                    v.y = -(fog.start * k * s);
                    break;
                case 3: {
                    const float c =
                        fog.end > fog.start ? k / (fog.end * fog.end - fog.start * fog.start) : -kFloatMax;
                    v.x = c;
                    v.y = -(fog.start * fog.start * c);
                    break;
                }
                // Rises from 0 at the start to 1 at the end, the reverse of formula 1.
                case 4:
                    v.x = s;
                    v.y = -(fog.start * s);
                    break;
                case 6:
                    heightFog();
                    break;
                default:
                    break;
            }
        };
        if (fogFormula == 5) {
            // Under formula 5 a type outside these four leaves v at zero.
            if (fog.type == 1 || fog.type == 2 || fog.type == 3 || fog.type == 6) formula(fog.type);
        } else {
            formula(static_cast<std::int32_t>(fogFormula));
        }
    } else if (fogFormula == 1 || (fogFormula == 5 && fog.type == 1)) {
        // With slope 0 the linear result is 1 at every distance, which means no fog. The
        // exponential formulas need no such case: a zero vector gives 2^0 = 1.
        v.y = 1.0f;
    } else if (fogFormula == 4) {
        // Neutral scattering: zero extinction and zero added light. The last 1 is 1 + g * g for g
        // = 0, the same term UpdateScatteringConstants stores there.
        buffers.scat[0] = {0, 0, 0, 0};
        buffers.scat[1] = {0, 0, 0, 0};
        buffers.scat[2] = {0, 0, 0, 0};
        buffers.scat[3] = {0, 0, 0, 1};
        // The neutral values are current, so no recalculation is due.
        scatteringStale = 0;
        MarkShaderConstantRangeDirty(drawTable, kDrawScattering, 0, 4);
    }
    // Set after the branches, so the shader learns the type even when fog is inactive and x and y
    // hold their defaults.
    if (fogFormula == 5) v.w = static_cast<float>(fog.type);
    SetShaderParamFloat4(lightTable, kLightFog, &v);
}

// Splits the fog range at heightSplit and stores a slope for each segment. Start 10, split 30 and
// end 110 give -1 / 20 = -0.05 and -1 / 80 = -0.0125.
void CShaderStateManager::SetHeightFogConstants(const S_FOG* record, CShaderParameterTable* table) {
    // Clamped so that the two weights t and 1 - t stay within 0 to 1 and add up to 1.
    const float t = std::clamp(record->heightBlend, 0.0f, 1.0f);
    const float h = record->heightSplit;
    const S_VECTOR4 first = {h > record->start ? -1.0f / (h - record->start) : kFloatMax,
                             record->end > h ? -1.0f / (record->end - h) : kFloatMax, t, 1.0f - t};
    SetShaderParamFloat4(table, kDrawHeightFog1, &first);
    // Storing the difference lets a blend of the two colours be done as the second colour plus a
    // weight times this vector.
    const S_VECTOR4 second = {
        record->color.x - record->secondColor.x, record->color.y - record->secondColor.y,
        record->color.z - record->secondColor.z, record->color.w - record->secondColor.w};
    SetShaderParamFloat4(table, kDrawHeightFog2, &second);
}

// Turns the fog coefficients, the first directional light and the ambient colour into the four
// scattering vectors. The view block and the fog record must be set before it runs.
void CShaderStateManager::UpdateScatteringConstants() {
    const S_SHADER_VIEW* view = viewBlock;
    // Without a directional light the colour stays black, which makes the light terms of the last
    // two vectors zero.
    S_VECTOR4 light = {0, 0, 0, 0};
    if (view->directionalLights != nullptr && view->lightCounts[kLightDirectional] > 0) {
        light = view->directionalLights[0].color;
    }
    S_VECTOR4 ambient = view->fog.color;
    // Swaps the fog colour for the view's ambient plus the ground colours of its hemisphere
    // lights. Only x, y and z are summed; w stays that of the view's ambient.
    if (scatteringAddsHemisphere != 0) {
        ambient = view->ambient;
        if (view->hemisphereLights != nullptr) {
            for (std::uint32_t i = 0; i < view->lightCounts[kLightHemisphere]; ++i) {
                const S_VECTOR4& ground = view->hemisphereLights[i].groundColor;
                ambient.x += ground.x;
                ambient.y += ground.y;
                ambient.z += ground.z;
            }
        }
    }
    const float lightColor[3] = {light.x, light.y, light.z};
    float total[3];
    float sun[3];
    for (int c = 0; c < 3; ++c) {
        total[c] = fog.rayleigh[c] + fog.mie[c];
        // In-scattered light is divided by the total extinction of the channel. Where that is
        // close to zero, the tiny total itself serves as the ratio, so the term fades out and does
        // not blow up.
        const float ratio =
            std::fabs(total[c]) > kSmallCoefficient ? fog.inScatterScale / total[c] : total[c];
        sun[c] = lightColor[c] * ratio;
    }
    const float q = NegativeInverseLn2();
    const float g = fog.asymmetry;
    constexpr float kRayleighPhase = 0.059683103f;  // 3 / (16 pi)
    constexpr float kMiePhase = 0.07957747f;        // 1 / (4 pi)
    // Constant part of the Mie phase function. Its denominator needs 1 + g^2 - 2g cos(angle), so
    // the two g terms travel in the w parts of the last vectors. For g = 0.5 the scale is 0.25 x
    // 0.0796 = 0.0199 and the w parts are -1 and 1.25.
    const float mieScale = (1.0f - g) * (1.0f - g) * kMiePhase;
    // Extinction is stored as a negative base-2 exponent per unit of distance, ready for a
    // shader's exp2.
    buffers.scat[0] = {total[0] * q, total[1] * q, total[2] * q, fog.color.w};
    buffers.scat[1] = {ambient.x * fog.ambientScale, ambient.y * fog.ambientScale,
                       ambient.z * fog.ambientScale, ambient.w};
    buffers.scat[2] = {kRayleighPhase * fog.rayleigh[0] * sun[0], kRayleighPhase * fog.rayleigh[1] * sun[1],
                       kRayleighPhase * fog.rayleigh[2] * sun[2], -2.0f * g};
    buffers.scat[3] = {mieScale * fog.mie[0] * sun[0], mieScale * fog.mie[1] * sun[1],
                       mieScale * fog.mie[2] * sun[2], 1.0f + g * g};
    // The values were written straight into the buffer, so the draw table has to be told that its
    // four vectors changed.
    MarkShaderConstantRangeDirty(drawTable, kDrawScattering, 0, 4);
}

// Packs the colour as Direct3D's ARGB word, with w in the top byte: (1, 0.5, 0, 1) becomes
// 0xFFFF7F00.
void SetFogColorRenderState(CDX9GraphicsDevice* device, const S_VECTOR4* color) {
    d3d9::IDirect3DDevice9* d3dDevice = device->GetD3DDevice();
    if (d3dDevice == nullptr) return;
    const auto channel = [](float value) { return static_cast<std::uint32_t>(TruncateColor(value)); };
    // The masks keep a channel above 1 out of its neighbour: 1.5 gives 382, or 0x17E, of which
    // 0x7E remains, so such values wrap and do not saturate. The top byte needs no mask because
    // the shift drops its upper bits.
    const std::uint32_t value = channel(color->w) << 24 | (channel(color->x) & 0xFF) << 16 |
                                (channel(color->y) & 0xFF) << 8 | (channel(color->z) & 0xFF);
    d3dDevice->SetRenderState(d3d9::D3DRS_FOGCOLOR, value);
}

}  // namespace zuno
