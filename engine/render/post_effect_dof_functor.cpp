#include "engine/render/post_effect_dof_functor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zuno {
namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kThirdTurn = 2.0943952f;

}  // namespace

float ComputeDofLookupDistance(const SDofLookupInput& in, float z) {
    const float n = in.nearClip;
    const float f = in.farClip;
    const float range = in.maxDepth - in.minDepth;
    return 1.0f / (z * (f - n) / (n * f * range) + (1.0f + (n - f) * in.minDepth / (n * range)) / f) + 0.00001f;
}

std::uint8_t ComputeDofLookupValue(const SDofLookupInput& in, std::uint32_t texel, std::uint32_t width) {
    // A row of one texel has only the near end of the range.
    const float z = width > 1 ? static_cast<float>(texel) / static_cast<float>(width - 1) : 0.0f;
    const float distance = ComputeDofLookupDistance(in, z);
    const float f = in.focusDistance;
    const float t = std::tan(in.fieldOfView * 0.5f);
    float c = 1.0f / (std::fabs(1.0f - f / distance) * in.baseHeight * in.aperture / (f * 2.0f * t) + 0.00001f);
    c = std::clamp(c, 0.0f, 1.0f);
    const float side = distance > f ? 1.0f : -1.0f;
    const float value = std::clamp(((1.0f - c) * 0.5f * side + 0.5f) * 255.0f, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(value);
}

void FillDofLookupRow(const SDofLookupInput& in, std::uint8_t* row, std::uint32_t width, std::uint32_t bytesPerTexel) {
    for (std::uint32_t t = 0; t < width; ++t) {
        std::memset(row + t * bytesPerTexel, ComputeDofLookupValue(in, t, width), bytesPerTexel);
    }
}

std::uint32_t MapDofLookupFormat(std::uint32_t format) {
    switch (format) {
    case 9: return 0;
    case 10: return 1;
    case 24: return 15;
    default: return format;
    }
}

float GetHexDofAngle(float inclination, std::int32_t direction, std::int32_t step) {
    return static_cast<float>(step) * kThirdTurn + static_cast<float>(direction) * kThirdTurn +
           inclination * kDegToRad;
}

void ComputeHexDofTaps(float inclination, float scale, std::int32_t direction, std::int32_t step, float width,
                       float height, float taps[8][2]) {
    const float angle = GetHexDofAngle(inclination, direction, step);
    const float su = std::sin(angle) / width;
    const float sv = std::cos(angle) / height;
    for (int k = 0; k < 8; ++k) {
        taps[k][0] = (static_cast<float>(k) + 0.5f) * su * scale;
        taps[k][1] = (static_cast<float>(k) + 0.5f) * sv * scale;
    }
}

bool CPostEffectFunctorDOFMerge::Execute(CPostEffectParamContainer*, CDX9GraphicsDevice*, CPostEffectShader*) {
    return false;
}

void CPostEffectFunctorRenderHexDOFBase::SetArguments(const float* args) {
    secondOutputId = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[0]));
    sourceIdA = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[1]));
    sourceIdB = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[2]));
}

bool CPostEffectFunctorRenderHexDOFBase::Render(CPostEffectParamContainer*, CDX9GraphicsDevice*,
                                                CPostEffectShader*) {
    return false;
}

}  // namespace zuno
