#include "engine/render/post_effect_star_functor.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/render/post_effect_param_container.h"

namespace zuno {
namespace {

constexpr float kChroma[kStarSampleCount][4] = {
    {0.5f, 0.5f, 0.5f, 0.0f}, {0.8f, 0.3f, 0.3f, 0.0f}, {1.0f, 0.2f, 0.2f, 0.0f}, {0.5f, 0.2f, 0.6f, 0.0f},
    {0.2f, 0.2f, 1.0f, 0.0f}, {0.2f, 0.3f, 0.7f, 0.0f}, {0.2f, 0.6f, 0.2f, 0.0f}, {0.3f, 0.5f, 0.3f, 0.0f},
};
constexpr float kWhite = 0.63f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kTapLimit = 0.9f;

float FirstWeightExponent() {
    return std::atan(std::numbers::pi_v<float> / 8.0f) + 0.1f;
}

// Each pass reaches 8 times as far as the one before.
float PassScale(std::int32_t pass) {
    return std::pow(8.0f, static_cast<float>(pass));
}

// A tap that reaches the edge of the texture contributes nothing.
void DropFarTaps(SStarSamples* out) {
    for (int k = 0; k < kStarSampleCount; ++k) {
        if (std::fabs(out->offsets[k][0]) >= kTapLimit || std::fabs(out->offsets[k][1]) >= kTapLimit) {
            std::memset(out->offsets[k], 0, sizeof(out->offsets[k]));
            std::memset(out->weights[k], 0, sizeof(out->weights[k]));
        }
    }
}

// A missing node keeps the value; one of another type fails.
bool ReadSetting(const CPostEffectParamContainer* container, const char* semantic, std::uint32_t type,
                 void* value, std::uint32_t size) {
    const SPostEffectParamNode* node = container->FindBySemantic(semantic);
    if (node == nullptr) return true;
    if (node->type != type || node->valueSize < size) return false;
    std::memcpy(value, node->GetValue(), size);
    return true;
}

}  // namespace

bool IsStarSettingValid(const SStarSettings& s) {
    return s.lineCount <= s.maxLineCount && s.length >= 0.0f && s.attenuation >= 0.0f && s.attenuation <= 1.0f;
}

float GetStarLineAngle(const SStarSettings& s, std::int32_t line) {
    return static_cast<float>(line) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(s.lineCount) +
           s.inclination * kDegToRad;
}

void ComputeStarSamples(const SStarSettings& s, std::int32_t line, std::int32_t pass, float sourceWidth,
                        float sourceHeight, SStarSamples* out) {
    const float angle = GetStarLineAngle(s, line);
    const float scale = PassScale(pass);
    const float su = std::sin(angle) * 0.3f / sourceWidth * s.length * scale;
    const float sv = std::cos(angle) * 0.3f / sourceHeight * s.length * scale;
    const float w = FirstWeightExponent() * scale;
    const float t = static_cast<float>(kStarPassCount - pass) / kStarPassCount;
    for (int k = 0; k < kStarSampleCount; ++k) {
        const float fade = std::pow(s.attenuation, static_cast<float>(k) * w) * static_cast<float>(pass + 1) * 0.5f;
        for (int c = 0; c < 4; ++c) {
            const float white = c < 3 ? kWhite : 0.0f;
            const float colour = 0.5f * (kChroma[k][c] + t * (white - kChroma[k][c])) + 0.5f * white;
            out->weights[k][c] = colour * fade;
        }
        out->offsets[k][0] = static_cast<float>(k) * su;
        out->offsets[k][1] = static_cast<float>(k) * sv;
    }
    DropFarTaps(out);
}

void ComputeAnamorphicStarSamples(float length, const float attenuation[4], std::int32_t direction,
                                  std::int32_t pass, float sourceWidth, SStarSamples* out) {
    const float scale = PassScale(pass);
    const float step = 0.3f / sourceWidth * length * scale * (direction == 0 ? 1.0f : -1.0f);
    const float w = FirstWeightExponent() * scale;
    for (int k = 0; k < kStarSampleCount; ++k) {
        for (int c = 0; c < 3; ++c) {
            out->weights[k][c] = std::pow(attenuation[c], static_cast<float>(k) * w) * kWhite;
        }
        out->weights[k][3] = 0.0f;
        out->offsets[k][0] = static_cast<float>(k) * step;
        out->offsets[k][1] = 0.0f;
    }
    DropFarTaps(out);
}

bool CPostEffectFunctorRenderStarBase::Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice*,
                                               CPostEffectShader*) {
    if (container != nullptr) {
        if (!ReadSetting(container, "STAR_PARAM_LINE_NUM", kPostEffectTypeInt, &settings.lineCount, 4) ||
            !ReadSetting(container, "STAR_PARAM_LENGTH", kPostEffectTypeFloat, &settings.length, 4) ||
            !ReadSetting(container, "STAR_PARAM_ATTENUATION", kPostEffectTypeFloat, &settings.attenuation, 4) ||
            !ReadSetting(container, "STAR_PARAM_INCLINATION", kPostEffectTypeFloat, &settings.inclination, 4)) {
            return false;
        }
    }
    if (!IsStarSettingValid(settings)) return false;
    // No line, nothing to draw.
    return settings.lineCount <= 0;
}

void CPostEffectFunctorRenderStarBase::SetArguments(const float* args) {
    const std::int32_t lines = static_cast<std::int32_t>(args[0]);
    if (lines != 0) {
        settings.maxLineCount = lines;
        settings.lineCount = lines;
    }
    sourceId = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[1]));
}

bool CPostEffectFunctorRenderAnamorphicStarBase::Execute(CPostEffectParamContainer* container,
                                                         CDX9GraphicsDevice*, CPostEffectShader*) {
    if (container != nullptr) {
        if (!ReadSetting(container, "STAR_PARAM_ANAMORPHIC_LENGTH", kPostEffectTypeFloat, &length, 4) ||
            !ReadSetting(container, "STAR_PARAM_ANAMORPHIC_ATTENUATION", kPostEffectTypeFloat4, attenuation, 16)) {
            return false;
        }
    }
    return false;
}

void CPostEffectFunctorRenderAnamorphicStarBase::SetArguments(const float* args) {
    sourceId = static_cast<std::uint32_t>(static_cast<std::int32_t>(args[0]));
}

}  // namespace zuno
