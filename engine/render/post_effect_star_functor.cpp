/*
 * Draws light streaks by running a technique pass repeatedly with additive blending, spreading a
 * source texture along a direction and summing the streaks in the output. Both Execute methods
 * read their settings from the container, check them and look up the source. They then hand
 * DrawStreak a description of each streak and a callback that computes the taps and weights of a
 * pass. A streak alternates between two working textures before it reaches the output, so
 * PrepareResources must have filled those first, with SetArguments having chosen the source before
 * that. Each repetition goes through BeginPostEffectStreakPass, then the weight parameters, then
 * DrawPostEffectStreakPass, which also ends the pass.
 */
#include "engine/render/post_effect_star_functor.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/render/post_effect_texture_list.h"
#include "engine/render/post_effect_vertex_shader.h"

namespace zuno {
namespace {

// RGB tint of each tap, with the fourth component at 0. ComputeStarSamples blends these towards
// kWhite, completely in the first pass and less in each later one, so colour shows up only as the
// streak grows longer.
constexpr float kChroma[kStarSampleCount][4] = {
    {0.5f, 0.5f, 0.5f, 0.0f}, {0.8f, 0.3f, 0.3f, 0.0f}, {1.0f, 0.2f, 0.2f, 0.0f}, {0.5f, 0.2f, 0.6f, 0.0f},
    {0.2f, 0.2f, 1.0f, 0.0f}, {0.2f, 0.3f, 0.7f, 0.0f}, {0.2f, 0.6f, 0.2f, 0.0f}, {0.3f, 0.5f, 0.3f, 0.0f},
};
constexpr float kWhite = 0.63f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kTapLimit = 0.9f;
constexpr std::uint32_t kAdditiveBlend = 0x111100;  // add, every factor one
constexpr std::uint32_t kTapVectors = kStarSampleCount / 2;

// Works out at about 0.474: the exponent of the attenuation for one tap step in pass 0.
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

// Null for a negative id or when the functor has no texture list, so callers can pass on the -1 of
// an absent pass description unchecked.
CDX9Texture* FindListTexture(const CPostEffectFunctor* functor, std::int32_t id) {
    return id >= 0 && functor->textureList != nullptr ? functor->textureList->FindById(static_cast<std::uint32_t>(id))
                                                      : nullptr;
}

// Holds plain pointers and takes no references, so the textures must outlive the draw. sourceId is
// both the source's id in the texture list and the texture-table entry the passes sample, which
// DrawStreak repoints for each pass.
struct SStreak {
    std::uint32_t sourceId;
    CDX9Texture* source;
    CDX9Texture* const* working;  // two
    CDX9Texture* output;
    bool clearOutput;
    float mergeWeight;  // of the last pass
};

// One streak's three passes: the first two into the working textures in turn, each reading what the one
// before wrote, the last into the output. samplesOf(pass, out) gives each pass's taps and weights.
template <class TSamples>
bool DrawStreak(CPostEffectFunctor* functor, CPostEffectShader* pack, CPostEffectParamContainer* container,
                const SStreak& streak, TSamples samplesOf) {
    CDX9Texture* from = streak.source;
    std::int32_t ping = 0;
    for (std::int32_t pass = 0; pass < kStarPassCount; ++pass) {
        const bool last = pass == kStarPassCount - 1;
        // Pass 0 reads the source and writes working[0], pass 1 reads working[0] and writes
        // working[1], pass 2 reads working[1] and writes the output. No pass samples the texture
        // it is drawing into.
        CDX9Texture* to = last ? streak.output : streak.working[ping];
        SStarSamples samples;
        samplesOf(pass, &samples);
        // A working texture may be cleared each time, because additive blending would otherwise
        // add to what an earlier streak left there. The output is cleared only if the streak asks,
        // so that earlier streaks survive.
        if (!BeginPostEffectStreakPass(functor, pack, &to, 1, !last || streak.clearOutput, samples.offsets)) {
            return false;
        }
        const float merge = last ? streak.mergeWeight : 1.0f;
        if (!pack->SetParameterByName("g_vStarWeight", samples.weights, sizeof(samples.weights)) ||
            !pack->SetParameterByName("g_fStarMergeWeight", &merge, sizeof(merge))) {
            // The pass is already begun here, so it has to be ended to give back its targets and
            // the functor reference before failing.
            pack->EndPass();
            return false;
        }
        DrawPostEffectStreakPass(pack, container, &streak.sourceId, &from, 1);
        from = to;
        ping = 1 - ping;
    }
    return true;
}

}  // namespace

// A missing node counts as success and leaves value untouched, so the caller's present setting
// stays in force. A node of another type or with too few bytes fails, also without writing. The
// container must not be null.
bool ReadPostEffectSetting(const CPostEffectParamContainer* container, const char* semantic, std::uint32_t type,
                           void* value, std::uint32_t size) {
    const SPostEffectParamNode* node = container->FindBySemantic(semantic);
    if (node == nullptr) return true;
    if (node->type != type || node->valueSize < size) return false;
    std::memcpy(value, node->GetValue(), size);
    return true;
}

// The new texture takes its format and surface flag from like, but its size from the arguments. A
// null creator or model gives null.
CDX9Texture* CreatePostEffectPooledTexture(IPostEffectTextureCreator* creator, std::int32_t width,
                                           std::int32_t height, const CDX9Texture* like) {
    if (creator == nullptr || like == nullptr) return nullptr;
    // The creator makes a render target's surfaces with the flag it is given.
    const std::uint8_t flag = like->GetSurfaces() != nullptr ? like->GetSurfaces()->GetSrgb() : 0;
    return creator->CreateTexture(width, height, like->GetRecord()->GetFormat(), flag, 1, 0, kPostEffectTexturePooled);
}

// Slots must hold null or an owned texture on entry, since old ones are released first. If a
// creation fails, the slots filled before it stay filled, and the next call or the destructor
// releases them.
bool CreatePostEffectWorkingTextures(IPostEffectTextureCreator* creator, const CDX9Texture* source,
                                     CDX9Texture** slots, std::int32_t count) {
    ReleasePostEffectTextures(slots, count);
    if (source == nullptr) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        slots[i] = CreatePostEffectPooledTexture(creator, source->GetRecord()->width, source->GetRecord()->height,
                                                 source);
        if (slots[i] == nullptr) return false;
    }
    return true;
}

void ReleasePostEffectTextures(CDX9Texture** slots, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (slots[i] != nullptr) slots[i]->Release();
        // Nulling the slot makes a repeated release harmless.
        slots[i] = nullptr;
    }
}

CDX9Texture* FindPostEffectPassOutput(const CPostEffectFunctor* functor, const CPostEffectShader* pack) {
    return FindListTexture(functor, pack->GetPassOutputTargetId(functor->techniqueIndex, functor->passIndex));
}

// On success the pass is left open, and the caller must finish it through DrawPostEffectStreakPass
// or EndPass. taps must hold kStarSampleCount entries.
bool BeginPostEffectStreakPass(CPostEffectFunctor* functor, CPostEffectShader* pack, CDX9Texture* const* targets,
                               std::uint32_t targetCount, bool allowClear, const float (*taps)[2]) {
    // Set before BeginPass, which is where blending is applied.
    pack->SetBlendOverride(true, 1, kAdditiveBlend);
    // A null first target means none are pushed, whatever targetCount says.
    const bool any = targetCount != 0 && targets[0] != nullptr;
    if (!pack->BeginPass(functor, functor->techniqueIndex, functor->passIndex, any ? targets : nullptr,
                         any ? targetCount : 0, allowClear)) {
        // EndPass will not run after a failed begin, so the override is taken back here; otherwise
        // it would change the blending of the next unrelated pass.
        pack->SetBlendOverride(false, 0, 0);
        return false;
    }
    CPostEffectVertexShader* vertex = pack->GetRunPass(static_cast<std::uint32_t>(pack->GetCurrentPass())).vertexShader;
    if (vertex != nullptr) {
        // Two taps share a vector: taps 0 and 1 fill xy and zw of vector 0, taps 2 and 3 those of
        // vector 1. They are already in texture coordinates, so ScaleSamplingOffsets is not used.
        // UploadPassConstants sends them later.
        float vectors[kTapVectors][4];
        for (std::uint32_t i = 0; i < kTapVectors; ++i) {
            vectors[i][0] = taps[2 * i][0];
            vectors[i][1] = taps[2 * i][1];
            vectors[i][2] = taps[2 * i + 1][0];
            vectors[i][3] = taps[2 * i + 1][1];
        }
        vertex->SetSamplingOffsets(vectors, kTapVectors);
    }
    return true;
}

void DrawPostEffectStreakPass(CPostEffectShader* pack, CPostEffectParamContainer* container,
                              const std::uint32_t* sourceIds, CDX9Texture* const* sources, std::int32_t count) {
    // Container values go in before the sources, because a dirty texture node could otherwise
    // replace the table entry this pass must read.
    if (container != nullptr) pack->ApplyContainerValues(container);
    for (std::int32_t i = 0; i < count; ++i) pack->SetTableTexture(sourceIds[i], sources[i]);
    pack->SetupPassViewport();
    pack->UploadPassConstants();
    pack->DrawQuad();
    pack->EndPass();
}

// A line count of zero or below passes, and Execute treats it as nothing to draw. A NaN length or
// attenuation fails its comparison and is refused.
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
    // The step is 0.3 of a texel times length and scale; angle 0 runs along v. For a width of 100,
    // length 1 and angle pi/2, pass 2 steps 0.3 / 100 * 64 = 0.192 in u, so tap 4 at 0.768 stays
    // and tap 5 at 0.96 is dropped.
    const float su = std::sin(angle) * 0.3f / sourceWidth * s.length * scale;
    const float sv = std::cos(angle) * 0.3f / sourceHeight * s.length * scale;
    const float w = FirstWeightExponent() * scale;
    // Share of white in the tint: 1, 2/3 and 1/3 over the three passes.
    const float t = static_cast<float>(kStarPassCount - pass) / kStarPassCount;
    for (int k = 0; k < kStarSampleCount; ++k) {
        // The exponent grows with distance just as the offset does, so the falloffs of successive
        // passes multiply into one continuous curve. The last factor raises later passes: 0.5, 1,
        // 1.5. With attenuation 0, tap 0 still keeps its weight, as pow(0, 0) is 1.
        const float fade = std::pow(s.attenuation, static_cast<float>(k) * w) * static_cast<float>(pass + 1) * 0.5f;
        for (int c = 0; c < 4; ++c) {
            const float white = c < 3 ? kWhite : 0.0f;
            // Half of the result is plain white, which limits the tint. In pass 2 the red of tap 2
            // gives 0.5 * (1.0 + (0.63 - 1.0) / 3) + 0.315, about 0.753, before the fade.
            const float colour = 0.5f * (kChroma[k][c] + t * (white - kChroma[k][c])) + 0.5f * white;
            out->weights[k][c] = colour * fade;
        }
        out->offsets[k][0] = static_cast<float>(k) * su;
        out->offsets[k][1] = static_cast<float>(k) * sv;
    }
    DropFarTaps(out);
}

// The streak is horizontal only, so v stays 0 and the source height is not needed. Red, green and
// blue each fade by their own attenuation, which colours the streak without the tint table.
void ComputeAnamorphicStarSamples(float length, const float attenuation[4], std::int32_t direction,
                                  std::int32_t pass, float sourceWidth, SStarSamples* out) {
    const float scale = PassScale(pass);
    // Direction 0 steps towards larger u, any other value towards smaller u.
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

bool IsAnamorphicStarSettingValid(float length, const float attenuation[4]) {
    // Written as a negated comparison so that NaN is refused too; the attenuation test below works
    // the same way.
    if (!(length >= 0.0f)) return false;
    for (int c = 0; c < 4; ++c) {
        if (!(attenuation[c] >= 0.0f && attenuation[c] <= 1.0f)) return false;
    }
    return true;
}

CPostEffectFunctorRenderStarBase::~CPostEffectFunctorRenderStarBase() {
    // Covers eight slots however many PrepareResources filled, as empty ones are skipped.
    ReleasePostEffectTextures(textures, 8);
}

// Fails with the slots left empty when the source is not in the list. The working textures take
// the source's size, so a tap step computed from the source fits each pass that reads them.
bool CPostEffectFunctorRenderStarBase::PrepareResources(CPostEffect*, CPostEffectShader*,
                                                        IPostEffectTextureCreator* creator, CDX9GraphicsDevice*) {
    return CreatePostEffectWorkingTextures(creator, FindListTexture(this, static_cast<std::int32_t>(sourceId)),
                                           textures, GetWorkingTextureCount());
}

CDX9Texture* CPostEffectFunctorRenderStarBase::GetOutputTexture(CPostEffectShader* pack) {
    return FindPostEffectPassOutput(this, pack);
}

bool CPostEffectFunctorRenderStarBase::Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice*,
                                               CPostEffectShader* pack) {
    if (container != nullptr) {
        // Values are read straight into the member settings, so they persist into later calls
        // whose container lacks the node. A failure partway keeps those already read.
        if (!ReadPostEffectSetting(container, "STAR_PARAM_LINE_NUM", kPostEffectTypeInt, &settings.lineCount, 4) ||
            !ReadPostEffectSetting(container, "STAR_PARAM_LENGTH", kPostEffectTypeFloat, &settings.length, 4) ||
            !ReadPostEffectSetting(container, "STAR_PARAM_ATTENUATION", kPostEffectTypeFloat, &settings.attenuation, 4) ||
            !ReadPostEffectSetting(container, "STAR_PARAM_INCLINATION", kPostEffectTypeFloat, &settings.inclination, 4)) {
            return false;
        }
    }
    if (!IsStarSettingValid(settings)) return false;
    // Having no lines is a success and is settled before the pack and source are looked at, so
    // neither is needed in that case.
    if (settings.lineCount <= 0) return PostExecute();
    CDX9Texture* const source = FindListTexture(this, static_cast<std::int32_t>(sourceId));
    if (pack == nullptr || source == nullptr) return false;
    const float width = source->GetRecord()->width;
    const float height = source->GetRecord()->height;
    CDX9Texture* const output = GetOutputTexture(pack);
    // Each line passes 1 / lineCount as its final merge weight, for example 0.25 with 4 lines, to
    // share the sum between them.
    for (std::int32_t line = 0; line < settings.lineCount; ++line) {
        // The lines add up in the output: only the first one clears it.
        const SStreak streak = {sourceId, source, textures, output, line == 0,
                                1.0f / static_cast<float>(settings.lineCount)};
        const auto samplesOf = [&](std::int32_t pass, SStarSamples* out) {
            ComputeStarSamples(settings, line, pass, width, height, out);
        };
        if (!DrawStreak(this, pack, container, streak, samplesOf)) return false;
    }
    return PostExecute();
}

// args[0] sets both the line count and its upper limit, so a container may later lower the count,
// but a higher one makes Execute fail. A value that truncates to zero keeps the previous pair.
// args[1] selects the source.
void CPostEffectFunctorRenderStarBase::SetArguments(const float* args) {
    const std::int32_t lines = TruncatePostEffectArgument(args[0]);
    if (lines != 0) {
        settings.maxLineCount = lines;
        settings.lineCount = lines;
    }
    sourceId = static_cast<std::uint32_t>(TruncatePostEffectArgument(args[1]));
}

CPostEffectFunctorRenderAnamorphicStarBase::~CPostEffectFunctorRenderAnamorphicStarBase() {
    ReleasePostEffectTextures(textures, 4);
}

bool CPostEffectFunctorRenderAnamorphicStarBase::PrepareResources(CPostEffect*, CPostEffectShader*,
                                                                  IPostEffectTextureCreator* creator,
                                                                  CDX9GraphicsDevice*) {
    return CreatePostEffectWorkingTextures(creator, FindListTexture(this, static_cast<std::int32_t>(sourceId)),
                                           textures, GetWorkingTextureCount());
}

CDX9Texture* CPostEffectFunctorRenderAnamorphicStarBase::GetOutputTexture(CPostEffectShader* pack) {
    return FindPostEffectPassOutput(this, pack);
}

// Draws two opposite streaks at a merge weight of 0.5 each. The first clears the output and the
// second adds to it, so their order can change only if the clear stays with whichever is drawn
// first.
bool CPostEffectFunctorRenderAnamorphicStarBase::Execute(CPostEffectParamContainer* container,
                                                         CDX9GraphicsDevice*, CPostEffectShader* pack) {
    if (container != nullptr) {
        if (!ReadPostEffectSetting(container, "STAR_PARAM_ANAMORPHIC_LENGTH", kPostEffectTypeFloat, &length, 4) ||
            !ReadPostEffectSetting(container, "STAR_PARAM_ANAMORPHIC_ATTENUATION", kPostEffectTypeFloat4, attenuation, 16)) {
            return false;
        }
    }
    if (!IsAnamorphicStarSettingValid(length, attenuation)) return false;
    CDX9Texture* const source = FindListTexture(this, static_cast<std::int32_t>(sourceId));
    if (pack == nullptr || source == nullptr) return false;
    const float width = source->GetRecord()->width;
    CDX9Texture* const output = GetOutputTexture(pack);
    for (std::int32_t direction = 0; direction < 2; ++direction) {
        const SStreak streak = {sourceId, source, textures, output, direction == 0, 0.5f};
        const auto samplesOf = [&](std::int32_t pass, SStarSamples* out) {
            ComputeAnamorphicStarSamples(length, attenuation, direction, pass, width, out);
        };
        if (!DrawStreak(this, pack, container, streak, samplesOf)) return false;
    }
    return PostExecute();
}

// Only the source comes from the arguments; length and attenuation are read from the container in
// Execute.
void CPostEffectFunctorRenderAnamorphicStarBase::SetArguments(const float* args) {
    sourceId = static_cast<std::uint32_t>(TruncatePostEffectArgument(args[0]));
}

}  // namespace zuno
