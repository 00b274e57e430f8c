// The sample tree's shader archives: the shadow-map shader (2197), the sky shader (12939) and the water
// shader (3309), plain, the stage material shader (12916) with the light-map and pattern-map accessories,
// and the 74 character shaders of the character shader table (2198 to 2276) with their shared textures.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"
#include "tools/content/post_effect_writer.h"
#include "tools/content/shader_file_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleShadowMapShaderId = 2197;
inline constexpr std::uint32_t kSampleSkyShaderId = 12939;
inline constexpr std::uint32_t kSampleStageShaderId = 12916;
inline constexpr std::uint32_t kSampleOceanShaderId = 3309;
inline constexpr std::uint32_t kSamplePostEffectId = 2195;
inline constexpr std::uint32_t kSampleEffectShaderId = 5215;
// The stage's material shaders, light-map ones and standard ones, with and without pattern textures.
inline constexpr std::uint32_t kSampleLightMapShaderIds[] = {12917, 12918, 12919, 12921, 12922, 12924,
                                                              12925, 12927, 12928, 12931, 12933, 12934};
inline constexpr std::uint32_t kSampleStandardShaderIds[] = {12932, 12936, 12937, 12938};

// The archive of one of the four ids (an empty description for any other id).
SShaderFile SampleShaderFile(std::uint32_t fileId);
// A stage material shader: the stage shader's programs and passes for an ordinary and an alternative light
// record (flag word 1) and two texture layouts, four parameter blocks keyed by the two stage options (each
// key word 0 or 1); the light-map form adds the "LightMap", "PatternMap" and "Strain" accessories.
SShaderFile SampleMaterialShaderFile(bool lightMap);
// A blend-map terrain shader archive: blocks keyed for the terrain's base block (0x10000000), the plain
// two-layer batch (0), the third layer (0x1000) and the render-target textures (0x2110), one pass whose
// programs read every terrain constant and sample every terrain sampler role.
SShaderFile SampleTerrainShaderFile();
// The game's post-effect parameters besides "SCENE_ID" (an integer), by name and float count.
struct SSamplePostEffectParam {
    const char* name;
    std::uint32_t floats;
};
inline constexpr SSamplePostEffectParam kSamplePostEffectParams[] = {
    {"VIEW_INFO", 4}, {"V2W_MAT_1", 4}, {"V2W_MAT_2", 4}, {"V2W_MAT_3", 4}, {"V2W_MAT_4", 4},
    {"SCREEN_PARAMS", 4}, {"TEX_UV_OFFSET", 4}, {"COLOR_SCALE", 4}, {"SATURATION_SCALE", 4},
    {"LUMI_ADAPT_MIDDLE_GRAY", 1}, {"LUMI_ADAPT_EXPOSURE_RANGE", 2}, {"LUMI_ADAPT_LIGHT_ADAPTED_SCALE", 1},
    {"LUMI_ADAPT_DARK_ADAPTED_SCALE", 1}, {"LUMI_ADAPT_FRAME_TIME", 1}, {"EXPOSURE", 1},
    {"OPTIONAL_EXPOSURE_PLAYER", 1}, {"OPTIONAL_EXPOSURE_PARTNER", 1}, {"OPTIONAL_EXPOSURE_MOB", 1},
    {"LUMI_MAX", 1}, {"LUMI_THRESHOLD", 1}, {"BLOOM_WEIGHT", 1}, {"STAR_WEIGHT", 1}, {"LENS_FLARE_WEIGHT", 1},
    {"LIMB_DARKENING_WEIGHT", 1}, {"LIMB_DARKENING", 1}, {"LIMB_DARKENING_SPOT_PARAMS", 4},
    {"LIGHT_SHAFT_LIGHT_POS", 4}, {"LIGHT_SHAFT_POWER", 4}, {"LIGHT_SHAFT_BLUR_WEIGHT", 16},
    {"HEIGHT_FOG_COLOR", 4}, {"HEIGHT_FOG_PARAMS", 4}, {"CAMERA_PARAM_EYE_TO_AT_LENGTH", 1},
    {"CAMERA_PARAM_APERTURE", 1}, {"CAMERA_PARAM_FOV", 1}, {"CAMERA_PARAM_NEAR", 1}, {"CAMERA_PARAM_FAR", 1},
    {"HEX_DOF_PARAM_INCLINATION", 1}, {"HEX_DOF_PARAM_SCALE", 1}, {"EDGE_AA_MIN_THRESHOLD", 1},
    {"EDGE_AA_THRESHOLD", 1}, {"EDGE_AA_SHARPNESS", 1}, {"EDGE_AA_PIXEL_RANGE", 1},
    {"DISTANT_BLUR_Z_THRESHOLD", 1}, {"DISTANT_BLUR_INTENSITY", 1}, {"TONE_MAP_INV_WHITE_POINT", 1},
    {"TONE_REVERSAL_CENTER_POSITION_X", 1}, {"TONE_REVERSAL_CENTER_POSITION_Y", 1}, {"TONE_REVERSAL_WEIGHT", 1},
    {"TONE_REVERSAL_RADIUS", 1}, {"ONE_SHOT_COMMON_APPLY_WEIGHT", 1}, {"ONE_SHOT_COMMON_APPLY_WEIGHT_IN", 1},
    {"ONE_SHOT_COMMON_APPLY_WEIGHT_OUT", 1}, {"ONE_SHOT_COMMON_TEX_POS_X", 1}, {"ONE_SHOT_COMMON_TEX_POS_Y", 1},
    {"ONE_SHOT_COMMON_VECTOR_4", 4}};
inline constexpr std::uint16_t kSamplePostEffectTechniques = 18;
inline constexpr std::uint32_t kSampleAdaptedLuminanceElements = 2;

// The sample post effect (2195): the float4 "g_vColor", one exposed parameter per name the game pushes
// (kSamplePostEffectParams and the integer "SCENE_ID"), the scene texture "sScene" (kind 0, the back
// buffer's size) read by one sampler, the external textures "texDepth", "texNormal" and "texLightScene",
// the private two-element R32F textures "texAdaptedLumCur" and "texAdaptedLumLast", and techniques 0 to 17
// of one pass each into the current target, drawn by the game's "PostEffectFunctorAppDefault"; one blend
// record; one vertex record of kind 4, class 0.
SPostEffectFile SamplePostEffectFile();
// The engine effect shader's archive: one pass per primitive kind (0 to 73; kind 48 has no programs), one
// vertex program reading the effect constants and the lights, one pixel program per draw procedure; the
// effect texture on stage 0, the second texture (kind 3) on stage 1 and the effect parameter texture
// (kind 6) on stage 2; light capacities of two directional, one point and one spot light.
SShaderFile SampleEffectShaderFile();
// A character shader archive of a class code of the character shader table: one light record, one material
// record and one pass whose programs' constant tables name the class's parameters (the plain classes: the
// skinning matrices "mL2W" of 16 bones from vertex register 12, "cEmis" at pixel register 1).
SShaderFile SampleCharacterShaderFile(std::uint32_t classCode);
// The character shaders' six shared textures (2277, 2280 to 2284), 4 x 4 each.
inline constexpr std::uint32_t kSampleCharacterTextureIds[] = {2277, 2280, 2281, 2282, 2283, 2284};
// The accessory entries the sample gives character shader i: Rep on 1, EnvMap on 11, VHRamp on 24 and,
// with its mask, on 56; none on the others.
std::vector<SShaderAccessoryEntry> SampleCharacterAccessories(std::int32_t index);
// The ten screen programs: pixel programs 2289 + 2n and vertex programs 2290 + 2n ("matProj"; slots 0
// and 2 to 8). Slot n's pixel program names the constants its apply sets, except that slot 6 lacks
// "bDisableFadeOut"; slot 4's "arfGaussWeight" is an array of 8 floats.
std::vector<std::uint32_t> SampleScreenPixelProgram(std::int32_t slot);
std::vector<std::uint32_t> SampleScreenVertexProgram();
// The shader archives (the 74 character shaders and the effect shader among them), the screen programs, the
// post effect and the character shaders' shared textures. The event-object shaders take the sample stage's
// texture (3121), which tools/content/sample_stage.h writes.
void AddSampleShaders(ArchiveContent& archives);

}  // namespace content
