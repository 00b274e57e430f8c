// Post-effect files ("_SPK", version "3000" or "4000"), little-endian. One stream holds the 100-byte
// header, the data block (name area, parameters, 68-byte records, raw value area, textures, target
// descriptions, sampler names, sampler states, techniques, parameter use masks, sampler use masks,
// passes, pass descriptions, blend records, back to back), then the pixel programs (a u32 byte count and
// the code each), then the vertex program records (a 12-byte head and, unless cached, the code).
// Name offsets count from the start of the data block and are valid only below the name-area size.
#pragma once

#include <cstddef>
#include <cstdint>

// Records are keyed by this hash of their names.
#include "engine/render/post_effect_param_hash.h"

namespace zuno {

inline constexpr std::uint32_t kPostEffectMagic = 0x4B50535Fu;        // "_SPK"
inline constexpr std::uint32_t kPostEffectVersion3000 = 0x30303033u;  // "3000": one 32-pass mask
inline constexpr std::uint32_t kPostEffectVersion4000 = 0x30303034u;  // "4000": three mask words
inline constexpr std::uint32_t kPostEffectHeaderBytes = 100;

inline constexpr std::uint32_t kPostEffectParamBytes = 44;
inline constexpr std::uint32_t kPostEffectUnusedRecordBytes = 68;
inline constexpr std::uint32_t kPostEffectTextureBytes = 24;
inline constexpr std::uint32_t kPostEffectTargetDescBytes = 24;
inline constexpr std::uint32_t kPostEffectSamplerNameBytes = 20;
inline constexpr std::uint32_t kPostEffectSamplerStateBytes = 20;
inline constexpr std::uint32_t kPostEffectTechniqueBytes = 12;
inline constexpr std::uint32_t kPostEffectUseMaskBytes3000 = 8;
inline constexpr std::uint32_t kPostEffectUseMaskBytes = 16;
inline constexpr std::uint32_t kPostEffectPassBytes = 28;
inline constexpr std::uint32_t kPostEffectPassDescBytes = 48;
inline constexpr std::uint32_t kPostEffectBlendBytes = 12;
inline constexpr std::uint32_t kPostEffectVsRecordBytes = 12;

inline constexpr std::uint32_t kPostEffectTypeTexture = 85;
inline constexpr std::uint16_t kPostEffectNoIndex = 0xFFFF;
inline constexpr std::uint32_t kPostEffectNoSamplingParam = 0x7FFFFFFF;
inline constexpr std::uint32_t kPostEffectMaxPassesPerTechnique = 96;  // three 32-bit mask words
inline constexpr std::uint32_t kPostEffectVertexKinds = 5;             // 0..3 and 4
inline constexpr std::uint32_t kPostEffectSamplingClasses = 9;         // 0..8
inline constexpr std::uint32_t kPostEffectUserVertexClass = 256;
inline constexpr std::uint8_t kPostEffectKeepSubPass = 255;

// Texture kinds: three shared slots of the texture creator, a pooled working texture, a private
// texture per parameter container, an external texture bound by name.
inline constexpr std::uint32_t kPostEffectTextureShared0 = 0;
inline constexpr std::uint32_t kPostEffectTextureShared2 = 2;
inline constexpr std::uint32_t kPostEffectTexturePooled = 3;
inline constexpr std::uint32_t kPostEffectTexturePrivate = 4;
inline constexpr std::uint32_t kPostEffectTextureExternal = 5;

struct S_POST_EFFECT_HEADER {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint8_t reserved8[8];
    std::uint32_t dataOffset;  // where the data block starts: the header size
    std::uint8_t reserved20[32];
    std::uint16_t paramCount;
    std::uint16_t textureCount;
    std::uint16_t samplerCount;
    std::uint16_t passCount;
    std::uint16_t techniqueCount;
    std::uint16_t unusedRecordCount;  // 68-byte records, loaded and ignored
    std::uint16_t targetDescCount;
    std::uint16_t passDescCount;
    std::uint16_t reserved68;
    std::uint16_t blendCount;
    std::uint32_t reserved72;
    std::uint32_t vertexProgramCount;
    std::uint32_t pixelProgramCount;
    std::uint32_t dataEnd;  // where the pixel programs start
    std::uint32_t nameAreaSize;
    std::uint32_t rawValueSize;
    std::uint32_t largestProgramSize;
};
static_assert(sizeof(S_POST_EFFECT_HEADER) == kPostEffectHeaderBytes);
static_assert(offsetof(S_POST_EFFECT_HEADER, dataOffset) == 16);
static_assert(offsetof(S_POST_EFFECT_HEADER, paramCount) == 52);
static_assert(offsetof(S_POST_EFFECT_HEADER, blendCount) == 70);
static_assert(offsetof(S_POST_EFFECT_HEADER, vertexProgramCount) == 76);
static_assert(offsetof(S_POST_EFFECT_HEADER, dataEnd) == 84);
static_assert(offsetof(S_POST_EFFECT_HEADER, largestProgramSize) == 96);

struct S_POST_EFFECT_PARAM {
    std::uint32_t nameOffset;
    std::uint32_t semanticOffset;  // meaningful only when semanticHash is non-zero
    std::uint32_t nameHash;
    std::uint32_t semanticHash;
    std::uint32_t word16;  // copied into the description
    std::uint32_t typeCode;
    std::uint8_t byte24;
    std::uint8_t byte25;
    std::uint8_t elementCount;  // 0 counts as 1
    std::uint8_t byte27;
    std::uint8_t exposed;
    std::uint8_t exposed2;
    std::uint16_t reserved30;
    std::uint16_t registerWord;  // 0xFFFF = none
    std::uint16_t reserved34;
    std::uint32_t valueSize;
    std::uint32_t valueOffset;  // in the raw value area
};
static_assert(sizeof(S_POST_EFFECT_PARAM) == kPostEffectParamBytes);
static_assert(offsetof(S_POST_EFFECT_PARAM, typeCode) == 20);
static_assert(offsetof(S_POST_EFFECT_PARAM, exposed) == 28);
static_assert(offsetof(S_POST_EFFECT_PARAM, registerWord) == 32);
static_assert(offsetof(S_POST_EFFECT_PARAM, valueOffset) == 40);

struct S_POST_EFFECT_TEXTURE {
    std::uint32_t nameOffset;
    std::uint32_t semanticOffset;
    std::uint32_t nameHash;
    std::uint32_t semanticHash;
    std::uint32_t kind;
    std::uint16_t targetDesc;  // 0xFFFF = none
    std::uint16_t reserved22;
};
static_assert(sizeof(S_POST_EFFECT_TEXTURE) == kPostEffectTextureBytes);
static_assert(offsetof(S_POST_EFFECT_TEXTURE, kind) == 16);
static_assert(offsetof(S_POST_EFFECT_TEXTURE, targetDesc) == 20);

struct S_POST_EFFECT_TARGET_DESC {
    std::uint32_t format;
    std::uint32_t width;
    std::uint32_t height;
    float widthScale;  // > 0: relative to the base width
    float heightScale;
    std::uint8_t renderTarget;  // kind 4: render-target texture, else plain
    std::uint8_t usage;         // kind 4 plain textures
    std::uint8_t targetMode;    // 0: the device's render-target flag is 1
    std::uint8_t reserved23;
};
static_assert(sizeof(S_POST_EFFECT_TARGET_DESC) == kPostEffectTargetDescBytes);
static_assert(offsetof(S_POST_EFFECT_TARGET_DESC, widthScale) == 12);
static_assert(offsetof(S_POST_EFFECT_TARGET_DESC, renderTarget) == 20);

struct S_POST_EFFECT_SAMPLER_NAME {
    std::uint32_t nameOffset;
    std::uint8_t reserved4[16];
};
static_assert(sizeof(S_POST_EFFECT_SAMPLER_NAME) == kPostEffectSamplerNameBytes);

struct S_POST_EFFECT_SAMPLER_STATE {
    std::uint32_t texture;
    std::uint32_t minFilter;  // 0 point, 1 linear, 2 anisotropic
    std::uint32_t magFilter;
    std::uint32_t addressU;  // 0 wrap, 1 clamp, 2 mirror, 3 border
    std::uint32_t addressV;
};
static_assert(sizeof(S_POST_EFFECT_SAMPLER_STATE) == kPostEffectSamplerStateBytes);

struct S_POST_EFFECT_TECHNIQUE {
    std::uint8_t reserved0[8];
    std::uint16_t firstPass;
    std::uint16_t passCount;
};
static_assert(sizeof(S_POST_EFFECT_TECHNIQUE) == kPostEffectTechniqueBytes);
static_assert(offsetof(S_POST_EFFECT_TECHNIQUE, firstPass) == 8);

// Version "4000"; a "3000" record is the first two words and is widened on load.
struct S_POST_EFFECT_USE_MASK {
    std::uint32_t reserved0;
    std::uint32_t masks[3];  // bit j % 32 of word j / 32: pass j of the technique
};
static_assert(sizeof(S_POST_EFFECT_USE_MASK) == kPostEffectUseMaskBytes);

struct S_POST_EFFECT_PASS {
    std::uint8_t reserved0[12];
    std::uint32_t vertexProgram;
    std::uint32_t pixelProgram;
    std::uint16_t reserved20;
    std::uint16_t passDesc;  // 0xFFFF = none
    std::uint8_t reserved24[4];
};
static_assert(sizeof(S_POST_EFFECT_PASS) == kPostEffectPassBytes);
static_assert(offsetof(S_POST_EFFECT_PASS, vertexProgram) == 12);
static_assert(offsetof(S_POST_EFFECT_PASS, passDesc) == 22);

struct S_POST_EFFECT_PASS_DESC {
    std::uint32_t functorNameOffset;  // absent or empty: no functor
    float arguments[4];
    std::uint16_t outputTarget;  // texture index; 0xFFFF = the current target
    std::uint16_t inputTarget;   // 0xFFFF = none
    std::uint32_t clearColor;    // 0xAARRGGBB
    std::uint8_t clear;
    std::uint8_t clearOnce;
    std::uint16_t reserved30;
    std::int16_t outputMarginX;
    std::int16_t outputMarginY;
    std::int16_t inputMarginX;
    std::int16_t inputMarginY;
    std::uint32_t samplingParam;  // 0x7FFFFFFF = none
    std::uint8_t subPasses[4];    // 255 = the functor's default
};
static_assert(sizeof(S_POST_EFFECT_PASS_DESC) == kPostEffectPassDescBytes);
static_assert(offsetof(S_POST_EFFECT_PASS_DESC, outputTarget) == 20);
static_assert(offsetof(S_POST_EFFECT_PASS_DESC, clearColor) == 24);
static_assert(offsetof(S_POST_EFFECT_PASS_DESC, outputMarginX) == 32);
static_assert(offsetof(S_POST_EFFECT_PASS_DESC, samplingParam) == 40);
static_assert(offsetof(S_POST_EFFECT_PASS_DESC, subPasses) == 44);

struct S_POST_EFFECT_BLEND {
    std::uint8_t alphaBlend;
    std::uint8_t alphaTest;
    std::uint8_t alphaRef;
    std::uint8_t reserved3;
    std::uint32_t blendWord;  // the graphics device's packed blend word
    std::uint32_t alphaFunc;  // 0 never .. 7 always
};
static_assert(sizeof(S_POST_EFFECT_BLEND) == kPostEffectBlendBytes);

struct S_POST_EFFECT_VS_RECORD {
    std::uint32_t kind;        // 0..4
    std::uint32_t classIndex;  // 0..8 sampling classes, 256 the user class
    std::uint32_t codeSize;
};
static_assert(sizeof(S_POST_EFFECT_VS_RECORD) == kPostEffectVsRecordBytes);

}  // namespace zuno
