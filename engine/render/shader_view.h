// The records a view hands to the shader state manager: its lights of the four kinds, its fog and the
// view block that gathers them with the ambient colour and the camera.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_CAMERA;

struct S_DIRECTIONAL_LIGHT {
    S_VECTOR4 direction;
    S_VECTOR4 color;
};
static_assert(sizeof(S_DIRECTIONAL_LIGHT) == 32);

struct S_POINT_LIGHT {
    S_VECTOR4 position;
    S_VECTOR4 color;
    S_VECTOR4 ambient;
    S_VECTOR4 attenuation;
};
static_assert(sizeof(S_POINT_LIGHT) == 64);

struct S_SPOT_LIGHT {
    S_VECTOR4 position;
    S_VECTOR4 direction;
    S_VECTOR4 color;
    S_VECTOR4 ambient;
    S_VECTOR4 attenuation;
    S_VECTOR4 cone;
};
static_assert(sizeof(S_SPOT_LIGHT) == 96);

struct S_HEMISPHERE_LIGHT {
    S_VECTOR4 direction;
    S_VECTOR4 skyColor;
    S_VECTOR4 groundColor;
};
static_assert(sizeof(S_HEMISPHERE_LIGHT) == 48);

struct S_FOG {
    S_VECTOR4 color;    // w is also the alpha of the first scattering vector
    std::int32_t type;  // 0 no fog; else the formula used when the manager's fog formula is 5
    float start;
    float end;
    float ambientScale;  // scattering: multiplies the ambient colour
    float rayleigh[3];
    float inScatterScale;  // scattering: divided by the total coefficient per channel
    float mie[3];
    float asymmetry;        // Mie phase asymmetry g
    float heightSplit;      // formula 6: where the second fog segment begins
    float heightBlend;      // formula 6: clamped to 0..1
    S_VECTOR4 secondColor;  // formula 6
};
static_assert(sizeof(S_FOG) == 88);

// Light kinds in the order of every per-kind array.
enum ELightKind : std::uint32_t {
    kLightDirectional = 0,
    kLightPoint = 1,
    kLightSpot = 2,
    kLightHemisphere = 3,
    kLightKindCount = 4,
};

struct S_SHADER_VIEW {
    std::uint32_t lightCounts[kLightKindCount];
    const S_DIRECTIONAL_LIGHT* directionalLights;
    const S_POINT_LIGHT* pointLights;
    const S_SPOT_LIGHT* spotLights;
    const S_HEMISPHERE_LIGHT* hemisphereLights;
    S_VECTOR4 ambient;
    S_FOG fog;
    const S_CAMERA* camera;
    std::uint32_t lightMask;  // which lights a draw takes, as its owner set it
};

}  // namespace zuno
