// The game's binding to the engine's post-effect system: it makes the system with its texture creator,
// registers the game's default functor, loads the game's post-effect file (2195), keeps one parameter
// record per view, fills it every frame from the view's scene and camera and pushes it into the effect's
// parameter container by name before the post-effect controller runs a technique. Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_functor_creator.h"
#include "math/math_types.h"

namespace zuno {
struct SPostEffectParamNode;
class CDX9Texture;
class CPostEffect;
class CPostEffectParamContainer;
class CPostEffectSystem;
class CPostEffectTextureCreator;
class CScene;
class IMemoryAllocator;
}  // namespace zuno

// What one view's post effects are drawn with; each field is pushed under the name beside it.
struct CPostEffectViewRecord {
    zuno::S_VECTOR4 viewToWorld[4];      // "V2W_MAT_1" .. "V2W_MAT_4"
    zuno::S_VECTOR4 viewInfo;            // "VIEW_INFO"
    zuno::S_VECTOR4 screenParams;        // "SCREEN_PARAMS"
    zuno::S_VECTOR4 texUvOffset;         // "TEX_UV_OFFSET": x, y offset, x, y scale
    zuno::S_VECTOR4 colorScale;          // "COLOR_SCALE"
    zuno::S_VECTOR4 saturationScale;     // "SATURATION_SCALE"
    float middleGray;                    // "LUMI_ADAPT_MIDDLE_GRAY"
    float exposureRange[2];              // "LUMI_ADAPT_EXPOSURE_RANGE"
    float lightAdaptedScale;             // "LUMI_ADAPT_LIGHT_ADAPTED_SCALE"
    float darkAdaptedScale;              // "LUMI_ADAPT_DARK_ADAPTED_SCALE"
    float adaptFrameTime;                // "LUMI_ADAPT_FRAME_TIME"
    float exposure;                      // "EXPOSURE"
    float exposurePlayer;                // "OPTIONAL_EXPOSURE_PLAYER"
    float exposurePartner;               // "OPTIONAL_EXPOSURE_PARTNER"
    float exposureMob;                   // "OPTIONAL_EXPOSURE_MOB"
    float lumiMax;                       // "LUMI_MAX"
    float lumiThreshold;                 // "LUMI_THRESHOLD"
    float bloomWeight;                   // "BLOOM_WEIGHT"
    float starWeight;                    // "STAR_WEIGHT"
    float lensFlareWeight;               // "LENS_FLARE_WEIGHT"
    float limbDarkeningWeight;           // "LIMB_DARKENING_WEIGHT"
    float limbDarkening;                 // "LIMB_DARKENING"
    zuno::S_VECTOR4 limbDarkeningSpot;   // "LIMB_DARKENING_SPOT_PARAMS"
    zuno::S_VECTOR4 lightShaftLightPos;  // "LIGHT_SHAFT_LIGHT_POS"
    zuno::S_VECTOR4 lightShaftPower;     // "LIGHT_SHAFT_POWER"
    float lightShaftBlurWeight[16];      // "LIGHT_SHAFT_BLUR_WEIGHT"
    zuno::S_VECTOR4 heightFogColor;      // "HEIGHT_FOG_COLOR"
    zuno::S_VECTOR4 heightFogParams;     // "HEIGHT_FOG_PARAMS"
    float eyeToTargetLength;             // "CAMERA_PARAM_EYE_TO_AT_LENGTH"
    float aperture;                      // "CAMERA_PARAM_APERTURE"
    float fieldOfView;                   // "CAMERA_PARAM_FOV"
    float nearClip;                      // "CAMERA_PARAM_NEAR"
    float farClip;                       // "CAMERA_PARAM_FAR"
    float hexDofInclination;             // "HEX_DOF_PARAM_INCLINATION"
    float hexDofScale;                   // "HEX_DOF_PARAM_SCALE"
    // The edge smoothing's minimum threshold, threshold, sharpness and pixel range.
    float edgeAa[4];                     // "EDGE_AA_MIN_THRESHOLD" .. "EDGE_AA_PIXEL_RANGE"
    float distantBlurZThreshold;         // "DISTANT_BLUR_Z_THRESHOLD"
    float distantBlurIntensity;          // "DISTANT_BLUR_INTENSITY"
    float toneMapInvWhitePoint;          // "TONE_MAP_INV_WHITE_POINT"
    float toneReversalCenter[2];         // "TONE_REVERSAL_CENTER_POSITION_X", "_Y"
    float toneReversalWeight;            // "TONE_REVERSAL_WEIGHT"
    float toneReversalRadius;            // "TONE_REVERSAL_RADIUS"
    // The running one-shot's apply weight, weight in and weight out, its texture position and vector.
    float oneShotApplyWeight[3];         // "ONE_SHOT_COMMON_APPLY_WEIGHT", "_IN", "_OUT"
    float oneShotTexPos[2];              // "ONE_SHOT_COMMON_TEX_POS_X", "_Y"
    zuno::S_VECTOR4 oneShotVector;       // "ONE_SHOT_COMMON_VECTOR_4"
};

// The functor the game's post-effect file names for its ordinary passes: the standard pass.
class CPostEffectFunctorAppDefault : public zuno::CPostEffectFunctorDefault {};

class CPostEffectFunctorCreatorAppDefault : public zuno::CPostEffectFunctorCreator<CPostEffectFunctorAppDefault> {
public:
    static constexpr const char* kName = "PostEffectFunctorAppDefault";
    CPostEffectFunctorCreatorAppDefault() : CPostEffectFunctorCreator(kName) {}
};

class CPostEffectParamSet {
public:
    static constexpr std::uint32_t kEffectFileId = 2195;
    static constexpr std::int32_t kViewCount = 2;
    // "SCENE_ID" and the record's fields.
    static constexpr std::int32_t kPushedParameterCount = 56;

    // None when a set exists. Otherwise makes it, sets it up, loads its effect and resets its records;
    // when the set-up or the load fails the set is destroyed again and none is answered.
    static CPostEffectParamSet* Create(zuno::IMemoryAllocator* allocator);
    // Drops the effect and the container, releases the system and frees the set.
    void Destroy();

    // The post-effect system, its texture creator (holding the main scene target) and the game's functor
    // creator; false when the system or the texture creator cannot be made.
    bool SetUp();
    // Gives back the effect with its container, the system, the texture creator and the functor creator
    // (a load step, a device reset).
    void ReleaseSystem();
    // Reads the post-effect file, makes its parameter container and finds the entries it pushes into (by
    // name hash, once per effect, not per frame); false when the file is missing or corrupt, or the effect
    // or the container cannot be made.
    bool LoadEffect();
    // Both records to their start values.
    void ResetRecords();
    // The current view's record from the parameter source's settings and camera; nothing without a source.
    void FillViewRecord(float step);
    // "texDepth", "texNormal" and "texLightScene" (the lit scene) into the container.
    void BindTextures(zuno::CDX9Texture* litScene);
    // The current view's record into the container: "SCENE_ID", then the fields. An entry the effect does
    // not declare is skipped; a typed one (the view, colour, exposure and light-shaft fields) declared with
    // another size is left unchanged.
    void PushParameters();
    // Copies length bytes into the container entry of that name; false when the effect does not declare
    // it or declares another size.
    bool SetParameterBytes(const char* name, const void* data, std::uint32_t length);
    // Runs the technique over the source with the device set up for full-screen passes.
    bool Run(zuno::CDX9Texture* source, std::uint32_t technique);
    // Writes value into texel `texel` of both adapted-luminance textures that have so many elements.
    void SetAdaptedLuminance(float value, std::uint32_t texel);

    CPostEffectViewRecord& GetRecord(std::int32_t view) { return records[view]; }
    CPostEffectViewRecord& GetCurrentRecord() { return records[currentView]; }

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::CPostEffect* effect = nullptr;                     // counted
    zuno::CPostEffectParamContainer* container = nullptr;    // counted
    std::int32_t loaded = 1;
    CPostEffectViewRecord records[kViewCount] = {};
    zuno::CPostEffectSystem* system = nullptr;               // counted
    zuno::CPostEffectTextureCreator* textureCreator = nullptr;  // counted
    CPostEffectFunctorCreatorAppDefault* functorCreator = nullptr;
    std::int32_t currentView = 0;
    zuno::CScene* source = nullptr;

private:
    void ReleaseEffect();
    // The container entry of every pushed parameter, found once per loaded effect: none for a name the
    // effect does not declare, or a typed one it declares with another size.
    void FindPushedEntries();

    zuno::SPostEffectParamNode* pushed[kPushedParameterCount] = {};
};

CPostEffectParamSet* GetPostEffectParamSet();
