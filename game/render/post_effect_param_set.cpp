/*
 * Loads the post effect and its parameter container, keeps a record of shader values per view, and
 * copies that record into the container before a technique runs. SetUp makes the system and its
 * creators, LoadEffect needs that system, and FindPushedEntries then caches the container nodes of
 * the pushed values. For a frame, FillViewRecord rebuilds most of the current record from the
 * scene, callers may adjust it, and BindTextures and PushParameters have to come before Run, which
 * draws from the container. ReleaseEffect drops the cached nodes together with the container they
 * point into.
 */
#include "game/render/post_effect_param_set.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_param_hash.h"
#include "engine/render/post_effect_system.h"
#include "engine/render/post_effect_texture_creator.h"
#include "engine/scene/scene.h"
#include "game/stage/scene_render_settings.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

CPostEffectParamSet* g_paramSet = nullptr;

// Serves as the near-zero limit for fog ranges and for the tone curve's value before a division.
constexpr float kTimeMargin = 0.0011920929f;

using R = CPostEffectViewRecord;

// One pushed parameter: its name's hash (computed here, once), where it lies in the record and its size.
struct SPushEntry {
    std::uint32_t hash;
    std::uint32_t offset;
    std::uint32_t size;
};

constexpr SPushEntry Entry(const char* name, std::size_t offset, std::size_t size) {
    return {zuno::HashPostEffectParamName(name), static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
}

constexpr std::uint32_t kSceneIdHash = zuno::HashPostEffectParamName("SCENE_ID");

// Typed, like the next table; the view rectangle is copied into the record just before its entry.
constexpr SPushEntry kViewEntries[] = {
    Entry("VIEW_INFO", offsetof(R, viewInfo), 16),
    Entry("V2W_MAT_1", offsetof(R, viewToWorld[0]), 16),
    Entry("V2W_MAT_2", offsetof(R, viewToWorld[1]), 16),
    Entry("V2W_MAT_3", offsetof(R, viewToWorld[2]), 16),
    Entry("V2W_MAT_4", offsetof(R, viewToWorld[3]), 16),
    Entry("SCREEN_PARAMS", offsetof(R, screenParams), 16),
    Entry("TEX_UV_OFFSET", offsetof(R, texUvOffset), 16),
};

// Typed: stored only when the declared type has the same size.
constexpr SPushEntry kTypedEntries[] = {
    Entry("COLOR_SCALE", offsetof(R, colorScale), 16),
    Entry("SATURATION_SCALE", offsetof(R, saturationScale), 16),
    Entry("LUMI_ADAPT_MIDDLE_GRAY", offsetof(R, middleGray), 4),
    Entry("LUMI_ADAPT_EXPOSURE_RANGE", offsetof(R, exposureRange), 8),
    Entry("LUMI_ADAPT_LIGHT_ADAPTED_SCALE", offsetof(R, lightAdaptedScale), 4),
    Entry("LUMI_ADAPT_DARK_ADAPTED_SCALE", offsetof(R, darkAdaptedScale), 4),
    Entry("LUMI_ADAPT_FRAME_TIME", offsetof(R, adaptFrameTime), 4),
    Entry("EXPOSURE", offsetof(R, exposure), 4),
    Entry("OPTIONAL_EXPOSURE_PLAYER", offsetof(R, exposurePlayer), 4),
    Entry("OPTIONAL_EXPOSURE_PARTNER", offsetof(R, exposurePartner), 4),
    Entry("OPTIONAL_EXPOSURE_MOB", offsetof(R, exposureMob), 4),
    Entry("LUMI_MAX", offsetof(R, lumiMax), 4),
    Entry("LUMI_THRESHOLD", offsetof(R, lumiThreshold), 4),
    Entry("BLOOM_WEIGHT", offsetof(R, bloomWeight), 4),
    Entry("STAR_WEIGHT", offsetof(R, starWeight), 4),
    Entry("LENS_FLARE_WEIGHT", offsetof(R, lensFlareWeight), 4),
    Entry("LIMB_DARKENING_WEIGHT", offsetof(R, limbDarkeningWeight), 4),
    Entry("LIMB_DARKENING", offsetof(R, limbDarkening), 4),
    Entry("LIMB_DARKENING_SPOT_PARAMS", offsetof(R, limbDarkeningSpot), 16),
    Entry("LIGHT_SHAFT_LIGHT_POS", offsetof(R, lightShaftLightPos), 16),
    Entry("LIGHT_SHAFT_POWER", offsetof(R, lightShaftPower), 16),
};

// Raw copies of the record's bytes.
constexpr SPushEntry kRawEntries[] = {
    Entry("LIGHT_SHAFT_BLUR_WEIGHT", offsetof(R, lightShaftBlurWeight), 64),
    Entry("HEIGHT_FOG_COLOR", offsetof(R, heightFogColor), 16),
    Entry("HEIGHT_FOG_PARAMS", offsetof(R, heightFogParams), 16),
    Entry("CAMERA_PARAM_EYE_TO_AT_LENGTH", offsetof(R, eyeToTargetLength), 4),
    Entry("CAMERA_PARAM_APERTURE", offsetof(R, aperture), 4),
    Entry("CAMERA_PARAM_FOV", offsetof(R, fieldOfView), 4),
    Entry("CAMERA_PARAM_NEAR", offsetof(R, nearClip), 4),
    Entry("CAMERA_PARAM_FAR", offsetof(R, farClip), 4),
    Entry("HEX_DOF_PARAM_INCLINATION", offsetof(R, hexDofInclination), 4),
    Entry("HEX_DOF_PARAM_SCALE", offsetof(R, hexDofScale), 4),
    Entry("EDGE_AA_MIN_THRESHOLD", offsetof(R, edgeAa[0]), 4),
    Entry("EDGE_AA_THRESHOLD", offsetof(R, edgeAa[1]), 4),
    Entry("EDGE_AA_SHARPNESS", offsetof(R, edgeAa[2]), 4),
    Entry("EDGE_AA_PIXEL_RANGE", offsetof(R, edgeAa[3]), 4),
    Entry("DISTANT_BLUR_Z_THRESHOLD", offsetof(R, distantBlurZThreshold), 4),
    Entry("DISTANT_BLUR_INTENSITY", offsetof(R, distantBlurIntensity), 4),
    Entry("TONE_MAP_INV_WHITE_POINT", offsetof(R, toneMapInvWhitePoint), 4),
    Entry("TONE_REVERSAL_CENTER_POSITION_X", offsetof(R, toneReversalCenter[0]), 4),
    Entry("TONE_REVERSAL_CENTER_POSITION_Y", offsetof(R, toneReversalCenter[1]), 4),
    Entry("TONE_REVERSAL_WEIGHT", offsetof(R, toneReversalWeight), 4),
    Entry("TONE_REVERSAL_RADIUS", offsetof(R, toneReversalRadius), 4),
    Entry("ONE_SHOT_COMMON_APPLY_WEIGHT", offsetof(R, oneShotApplyWeight[0]), 4),
    Entry("ONE_SHOT_COMMON_APPLY_WEIGHT_IN", offsetof(R, oneShotApplyWeight[1]), 4),
    Entry("ONE_SHOT_COMMON_APPLY_WEIGHT_OUT", offsetof(R, oneShotApplyWeight[2]), 4),
    Entry("ONE_SHOT_COMMON_TEX_POS_X", offsetof(R, oneShotTexPos[0]), 4),
    Entry("ONE_SHOT_COMMON_TEX_POS_Y", offsetof(R, oneShotTexPos[1]), 4),
    Entry("ONE_SHOT_COMMON_VECTOR_4", offsetof(R, oneShotVector), 16),
};

constexpr std::size_t kViewEntryCount = std::size(kViewEntries);
constexpr std::size_t kTypedEntryCount = std::size(kTypedEntries);
// The sum is 1 + 7 + 21 + 27 = 56. A row added to a table needs kPushedParameterCount raised with
// it, or the build stops here.
static_assert(1 + kViewEntryCount + kTypedEntryCount + std::size(kRawEntries) == CPostEffectParamSet::kPushedParameterCount);

// Where each table's entries sit among the pushed ones: "SCENE_ID" first, then the tables in order.
constexpr std::size_t kFirstView = 1;
// With 7 view rows the typed ones begin at 8 and the raw ones at 8 + 21 = 29. FindPushedEntries
// and PushParameters both index by this layout.
constexpr std::size_t kFirstTyped = kFirstView + kViewEntryCount;
constexpr std::size_t kFirstRaw = kFirstTyped + kTypedEntryCount;

// Walks the list from its start and compares hashes alone. Null means that the effect declares no
// such name; the container itself must not be null.
zuno::SPostEffectParamNode* FindNode(const zuno::CPostEffectParamContainer* container, std::uint32_t hash) {
    for (zuno::SPostEffectParamNode* node = container->GetFirstNode(); node != nullptr; node = node->next) {
        if (node->nameHash == hash) return node;
    }
    return nullptr;
}

// The tone curve whose inverse at the white point scales the tone map.
float ToneCurve(float x) {
    // At 0 the quotient is 0.002 / 0.06 = 0.0333, which the subtraction takes back to about 0. At
    // 1 the result is 0.252 / 0.58 - 0.0333 = 0.401.
    return ((0.22f * x + 0.03f) * x + 0.002f) / ((0.22f * x + 0.3f) * x + 0.06f) - 0.0333f;
}

// A fog range's difference, kept away from zero.
float FogSpan(float from, float to) {
    const float d = to - from;
    // A range from 100 to 100 gives 0.001 and so a scale of 1000, a steep step in place of a
    // division by zero. Ranges that run backwards by more than the limit keep their negative sign.
    return std::fabs(d) <= kTimeMargin ? 0.001f : d;
}

zuno::S_VECTOR4 Transform(const zuno::S_VECTOR4& v, const zuno::S_MATRIX44& m) {
    zuno::S_VECTOR4 out{};
    float* o = &out.x;
    const float in[4] = {v.x, v.y, v.z, v.w};
    for (int c = 0; c < 4; ++c) o[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    return out;
}

}  // namespace

CPostEffectParamSet* GetPostEffectParamSet() {
    return g_paramSet;
}

CPostEffectParamSet* CPostEffectParamSet::Create(zuno::IMemoryAllocator* allocator) {
    if (g_paramSet != nullptr) return nullptr;
    CPostEffectParamSet* set = NewGameObject<CPostEffectParamSet>(allocator);
    if (set == nullptr) return nullptr;
    set->owner = allocator;
    for (CPostEffectViewRecord& record : set->records) {
        for (int r = 0; r < 4; ++r) (&record.viewToWorld[r].x)[r] = 1.0f;
    }
    // Destroy clears this pointer, so a failed set-up or load ends with null being returned below.
    g_paramSet = set;
    if (set->SetUp() && set->LoadEffect()) {
        set->ResetRecords();
    } else {
        set->Destroy();
    }
    return g_paramSet;
}

void CPostEffectParamSet::Destroy() {
    ReleaseSystem();
    if (g_paramSet == this) g_paramSet = nullptr;
    DeleteGameObject(this, owner);
}

bool CPostEffectParamSet::SetUp() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // An object is made only when it is missing, so a call after a partial failure goes on from
    // what exists, and a repeated call just hands over the scene surface and the creators again. A
    // failure leaves the earlier objects in place for ReleaseSystem.
    if (system == nullptr) {
        system = zuno::CreatePostEffectSystem(nullptr, device);
        if (system == nullptr) return false;
    }
    if (textureCreator == nullptr) {
        textureCreator = zuno::CreatePostEffectTextureCreator(nullptr, device);
        if (textureCreator == nullptr) return false;
    }
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    textureCreator->SetSharedTexture(0, settings != nullptr ? settings->sceneSurfaces[0] : nullptr);
    system->SetTextureCreator(textureCreator);
    if (functorCreator == nullptr) {
        functorCreator = NewGameObject<CPostEffectFunctorCreatorAppDefault>(owner);
        if (functorCreator == nullptr) return false;
    }
    system->RegisterFunctorCreator(functorCreator);
    return true;
}

void CPostEffectParamSet::ReleaseEffect() {
    // These point into the container's nodes and would dangle once it is released.
    std::fill(std::begin(pushed), std::end(pushed), nullptr);
    if (container != nullptr) container->Release();
    container = nullptr;
    if (effect != nullptr) effect->Release();
    effect = nullptr;
}

void CPostEffectParamSet::ReleaseSystem() {
    // The effect goes before the system that loaded it, and the system before the creators it was
    // given. The pointers are set to null so that a later SetUp builds new objects.
    ReleaseEffect();
    if (system != nullptr) system->Release();
    system = nullptr;
    if (textureCreator != nullptr) textureCreator->Release();
    textureCreator = nullptr;
    DeleteGameObject(functorCreator, owner);
    functorCreator = nullptr;
}

bool CPostEffectParamSet::LoadEffect() {
    if (system == nullptr) return false;
    // The old effect goes before the file is read, so a failed load leaves none, and Run returns
    // false until a load succeeds.
    ReleaseEffect();
    std::uint32_t size = 0;
    void* block = LoadFileById(kEffectFileId, owner, &size);
    loaded = 1;
    if (block == nullptr) return false;
    zuno::CByteArrayInputStream stream;
    stream.SetData(block, size);
    effect = system->LoadPostEffect(&stream);
    if (effect != nullptr) {
        container = zuno::CPostEffectParamContainer::CreateParamContainer(
            nullptr, effect, zuno::CPostEffectParamContainer::GetContainerSize(effect));
    }
    // The block is kept until the effect has been read and is freed on success and failure alike.
    // A null effect leaves container null too, so the test below covers both failures.
    owner->Free(block);
    if (container == nullptr) {
        ReleaseEffect();
        return false;
    }
    FindPushedEntries();
    return true;
}

void CPostEffectParamSet::ResetRecords() {
    for (CPostEffectViewRecord& r : records) {
        for (int row = 0; row < 4; ++row) {
            r.viewToWorld[row] = {};
            (&r.viewToWorld[row].x)[row] = 1.0f;
        }
        r.viewInfo = {};
        r.screenParams = {};
        r.texUvOffset = {1.0f, 1.0f, 1.0f, 1.0f};
        // The fourth components of the scales and the tone-reversal weight keep what they hold.
        r.colorScale = {1.0f, 1.0f, 1.0f, r.colorScale.w};
        r.saturationScale = {1.0f, 1.0f, 1.0f, r.saturationScale.w};
        r.middleGray = 0.0f;
        r.exposureRange[0] = r.exposureRange[1] = 0.0f;
        r.lightAdaptedScale = r.darkAdaptedScale = r.adaptFrameTime = 0.0f;
        r.exposure = r.exposurePlayer = r.exposurePartner = r.exposureMob = 0.0f;
        r.lumiMax = r.lumiThreshold = r.bloomWeight = 0.0f;
        r.starWeight = 0.8f;
        r.lensFlareWeight = r.limbDarkeningWeight = r.limbDarkening = 0.0f;
        r.limbDarkeningSpot = r.lightShaftLightPos = r.lightShaftPower = {};
        std::fill(std::begin(r.lightShaftBlurWeight), std::end(r.lightShaftBlurWeight), 0.0f);
        r.heightFogColor = r.heightFogParams = {};
        r.eyeToTargetLength = r.aperture = r.fieldOfView = r.nearClip = r.farClip = 0.0f;
        r.hexDofInclination = 0.0f;
        r.hexDofScale = 1.0f;
        std::fill(std::begin(r.edgeAa), std::end(r.edgeAa), 0.0f);
        r.distantBlurZThreshold = 8000.0f;
        r.distantBlurIntensity = 1.6f;
        r.toneMapInvWhitePoint = 0.0f;
        r.toneReversalCenter[0] = r.toneReversalCenter[1] = 0.0f;
        r.toneReversalRadius = 0.0f;
        std::fill(std::begin(r.oneShotApplyWeight), std::end(r.oneShotApplyWeight), 0.0f);
        r.oneShotTexPos[0] = r.oneShotTexPos[1] = 0.0f;
        r.oneShotVector = {};
    }
}

// Rewrites the fields that RenderView adjusts, so its changes last until the next update. The
// texture offset, tone reversal and one-shot fields are left to other writers. Without a scene the
// record keeps its old values, adjustments included.
void CPostEffectParamSet::FillViewRecord(float step) {
    if (source == nullptr) return;
    const zuno::S_CAMERA& k = source->camera;
    const zuno::S_SCENE_POST_EFFECT_SETTINGS& s = source->postEffect;
    CPostEffectViewRecord& r = GetCurrentRecord();

    d3d9::D3DXMATRIX inverse;
    static_assert(sizeof(inverse) == sizeof(k.view));
    // The inverse of the view matrix leads from view space back to world space. D3DXMatrixInverse
    // returns null for a matrix that has no inverse, and the former matrix then stays.
    if (d3d9::D3DXMatrixInverse(&inverse, nullptr, reinterpret_cast<const d3d9::D3DXMATRIX*>(&k.view)) != nullptr)
        std::memcpy(r.viewToWorld, &inverse, sizeof(r.viewToWorld));

    const float t = std::tan(k.fieldOfView * 0.5f);
    const float depth = k.farClip - k.nearClip;
    // The first pair is the width and height of the view at distance 1, with the height negated.
    // The second pair are terms a and b of depth = a - b / z: near 2 and far 10 give 1.25 and 2.5,
    // so z = 2 maps to 0 and z = 10 to 1. Near and far must differ.
    r.viewInfo = {2.0f * t * k.aspect, -2.0f * t, k.farClip / depth, k.nearClip * k.farClip / depth};
    const float width = static_cast<float>(GetScreenWidth());
    const float height = static_cast<float>(GetScreenHeight());
    r.screenParams = {width, height, 1.0f / width, 1.0f / height};

    r.colorScale = s.colorScale;
    r.saturationScale = s.saturationScale;
    r.middleGray = s.middleGray;
    r.exposureRange[0] = s.exposureRange[0];
    r.exposureRange[1] = s.exposureRange[1];
    r.lightAdaptedScale = s.lightAdaptedScale;
    r.darkAdaptedScale = s.darkAdaptedScale;
    r.exposure = s.exposure;
    r.lumiMax = s.lumiMax;
    r.lumiThreshold = s.lumiThreshold;
    r.bloomWeight = s.bloomWeight;
    r.lensFlareWeight = s.lensFlareWeight;
    r.limbDarkeningWeight = s.limbDarkeningWeight;
    r.aperture = s.aperture;
    r.hexDofInclination = s.hexDofInclination;
    r.hexDofScale = s.hexDofScale;
    std::copy(std::begin(s.edgeAa), std::end(s.edgeAa), r.edgeAa);

    r.adaptFrameTime = step;
    r.exposurePlayer = r.exposurePartner = r.exposureMob = 1.0f;
    r.starWeight = 0.8f;

    // Grows as the view narrows: t = 1 gives 518400 / 16 = 32400, and t = 0.5 gives 129600.
    r.limbDarkening = 518400.0f / ((4.0f * t) * (4.0f * t));
    r.limbDarkeningSpot = {640.0f, 360.0f, 640.0f * s.limbSpot[0], 640.0f * s.limbSpot[1]};

    // Without a direction the light position and power keep what they last held.
    if (s.lightHasDirection != 0) {
        const zuno::S_VECTOR4& l = s.lightDirection;
        const float d = s.lightShaftDistance;
        // The light is placed at distance d from the eye, against its direction. As the point
        // moves along with the eye, its place on the screen changes when the camera turns, not
        // when it merely shifts.
        const zuno::S_VECTOR4 point = {k.eye.x - l.x * d, k.eye.y - l.y * d, k.eye.z - l.z * d, k.eye.w};
        const zuno::S_VECTOR4 clip = Transform(point, k.viewProjection);
        r.lightShaftLightPos = {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, 1.0f};
        zuno::S_VECTOR4 v = {k.eye.x - k.target.x, k.eye.y - k.target.y, k.eye.z - k.target.z, 0.0f};
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length > 0.0f) v.Scale(1.0f / length);
        // The cosine between view line and light without its sign, so looking along the light or
        // against it counts the same. Cubing narrows the effect: aligned gives 1, and 60 degrees
        // gives 0.5 cubed = 0.125. This takes the light direction to have unit length. When eye
        // and target coincide, v is zero and so is the power.
        const float c = std::fabs(v.x * l.x + v.y * l.y + v.z * l.z);
        const float power = c * c * c;
        r.lightShaftPower = {power * s.lightShaftPower[0], power * s.lightShaftPower[1], power * s.lightShaftPower[2],
                             s.lightShaftFourth};
    }

    float sum = 0.0f;
    // A Gaussian fall-off from 1 at i = 0 through 0.607 at 5 to 0.011 at 15. The next loop divides
    // by the sum so that the 16 weights add up to 1.
    for (int i = 0; i < 16; ++i) sum += r.lightShaftBlurWeight[i] = std::exp(-0.02f * static_cast<float>(i * i));
    for (float& w : r.lightShaftBlurWeight) w /= sum;

    r.heightFogColor = s.fogColor;
    if (s.secondFogOn == 0) r.heightFogColor.w = 0.0f;
    const float a = FogSpan(s.firstFogRange[0], s.firstFogRange[1]);
    const float b = FogSpan(s.secondFogRange[0], s.secondFogRange[1]);
    // Scale and offset of a linear ramp, v * scale + offset, that is 0 at the range's start and 1
    // at its end. From 100 to 300 they are 0.005 and -0.5, so v = 200 gives 0.5. With the first
    // fog off, 0 and 1 make its ramp a constant 1.
    r.heightFogParams = {1.0f / a, -s.firstFogRange[0] / a, 1.0f / b, -s.secondFogRange[0] / b};
    if (s.firstFogOn == 0) {
        r.heightFogParams.x = 0.0f;
        r.heightFogParams.y = 1.0f;
    }

    const float dx = k.target.x - k.eye.x;
    const float dy = k.target.y - k.eye.y;
    const float dz = k.target.z - k.eye.z;
    r.eyeToTargetLength = std::sqrt(dx * dx + dy * dy + dz * dz);
    r.fieldOfView = k.fieldOfView;
    r.nearClip = k.nearClip;
    r.farClip = k.farClip;

    // Written again here so that the 2800 RenderView sets on stages 5 and 13 does not carry over
    // into other stages or a dimmed frame.
    r.distantBlurZThreshold = 8000.0f;
    r.distantBlurIntensity = 1.6f;
    // A lumiMax of 1 gives 1 / 0.401 = 2.49. The lower bound caps the result at about 839, which
    // matters for a lumiMax of 0, where the curve is almost 0.
    r.toneMapInvWhitePoint = 1.0f / std::max(ToneCurve(s.lumiMax), kTimeMargin);
}

void CPostEffectParamSet::BindTextures(zuno::CDX9Texture* litScene) {
    if (container == nullptr) return;
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    // A missing surface is skipped, so nothing is bound for it in this call. The lit scene changes
    // between the passes of the one-shot chain, which is why binding is repeated before each Run.
    if (settings != nullptr && settings->sceneSurfaces[2] != nullptr)
        container->SetTextureByName("texDepth", settings->sceneSurfaces[2]);
    if (settings != nullptr && settings->sceneSurfaces[1] != nullptr)
        container->SetTextureByName("texNormal", settings->sceneSurfaces[1]);
    if (litScene != nullptr) container->SetTextureByName("texLightScene", litScene);
}

void CPostEffectParamSet::FindPushedEntries() {
    // A typed entry counts only when its declared type holds exactly the pushed bytes.
    const auto typed = [this](std::uint32_t hash, std::uint32_t size) {
        zuno::SPostEffectParamNode* node = FindNode(container, hash);
        // Null makes PushParameters pass over the value. A LUMI_ADAPT_EXPOSURE_RANGE declared with
        // 16 bytes, for example, is not pushed, since its row says 8. The raw entries further down
        // skip this test and need just a matching name.
        return node != nullptr && zuno::GetPostEffectValueSize(node->type, node->count) == size ? node : nullptr;
    };
    pushed[0] = typed(kSceneIdHash, sizeof(std::int32_t));
    for (std::size_t i = 0; i < kViewEntryCount; ++i) pushed[kFirstView + i] = typed(kViewEntries[i].hash, kViewEntries[i].size);
    for (std::size_t i = 0; i < kTypedEntryCount; ++i)
        pushed[kFirstTyped + i] = typed(kTypedEntries[i].hash, kTypedEntries[i].size);
    for (std::size_t i = 0; i < std::size(kRawEntries); ++i) pushed[kFirstRaw + i] = FindNode(container, kRawEntries[i].hash);
}

bool CPostEffectParamSet::SetParameterBytes(const char* name, const void* data, std::uint32_t length) {
    if (container == nullptr) return false;
    // Looks the name up on each call instead of using the cached nodes, so it also reaches
    // parameters outside the tables. A value that the tables do push is replaced at the next
    // PushParameters.
    return container->SetValue(FindNode(container, zuno::HashPostEffectParamName(name)), data, length);
}

// Has to run again after a change to the record or to currentView, since Run is given the
// container and not the record.
void CPostEffectParamSet::PushParameters() {
    if (container == nullptr) return;
    CPostEffectViewRecord& r = GetCurrentRecord();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    const std::int32_t sceneId = currentView;
    // SetValue leaves an entry the effect does not declare (none) alone.
    container->SetValue(pushed[0], &sceneId, sizeof(sceneId));
    for (std::size_t i = 0; i < kViewEntryCount; ++i) {
        const SPushEntry& e = kViewEntries[i];
        // This row is refreshed from the scene render settings at push time, offset in x and y,
        // scale in z and w. Without settings the record's former values are pushed, which are four
        // ones after ResetRecords.
        if (e.offset == offsetof(R, texUvOffset)) {
            if (const CSceneRenderSettings* settings = GetSceneRenderSettings()) {
                r.texUvOffset = {settings->viewTexOffset[0], settings->viewTexOffset[1], settings->viewTexScale[0],
                                 settings->viewTexScale[1]};
            }
        }
        container->SetValue(pushed[kFirstView + i], bytes + e.offset, e.size);
    }
    for (std::size_t i = 0; i < kTypedEntryCount; ++i)
        container->SetValue(pushed[kFirstTyped + i], bytes + kTypedEntries[i].offset, kTypedEntries[i].size);
    for (std::size_t i = 0; i < std::size(kRawEntries); ++i)
        container->SetValue(pushed[kFirstRaw + i], bytes + kRawEntries[i].offset, kRawEntries[i].size);
}

bool CPostEffectParamSet::Run(zuno::CDX9Texture* sourceTarget, std::uint32_t technique) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (effect == nullptr || container == nullptr || device == nullptr) return false;
    // A full-screen pass must not depend on the depth, blend or alpha-test state that earlier
    // drawing left behind. The states are not put back here, so whatever draws next has to set its
    // own.
    device->SetDepthTestEnable(0);
    device->SetAlphaBlendEnable(0, 0);
    device->SetAlphaTestEnable(0);
    device->SetDepthWriteEnable(0);
    device->SetColorWriteEnable(0, 1, 1);
    device->Set2DShadingMode(1);
    device->SetPixelShader(nullptr);
    return effect->Render(sourceTarget, technique, container);
}

// Writes one float into both named textures, so that neither keeps an old value at that place. The
// texel index counts row by row: with a width of 4, texel 6 is row 1, column 2.
void CPostEffectParamSet::SetAdaptedLuminance(float value, std::uint32_t texel) {
    if (container == nullptr) return;
    for (std::uint32_t i = 0; i < container->GetPrivateTextureCount(); ++i) {
        const zuno::SPostEffectPrivateTexture& entry = container->GetPrivateTexture(i);
        if (entry.texture == nullptr || entry.name == nullptr) continue;
        if (std::strcmp(entry.name, "texAdaptedLumCur") != 0 && std::strcmp(entry.name, "texAdaptedLumLast") != 0)
            continue;
        const zuno::S_TEXTURE_RECORD* record = entry.texture->GetRecord();
        const std::uint32_t width = record->width;
        const std::uint32_t texelBytes = zuno::GetFormatBits(record->GetFormat()) / 8;
        // A texel beyond the texture, or one too small for a float, is left alone.
        if (width == 0 || texel >= width * std::uint32_t{record->height} || texelBytes < sizeof(float)) continue;
        void* bits = nullptr;
        // The pitch is the length of a row in bytes and can exceed width times texelBytes, so rows
        // are stepped by it.
        const std::int32_t pitch = entry.texture->Lock(&bits, 0, 0);
        if (bits == nullptr) continue;
        auto* row = static_cast<std::uint8_t*>(bits) + static_cast<std::size_t>(texel / width) * pitch;
        // Sets the first four bytes of the texel; further channels keep their contents.
        std::memcpy(row + static_cast<std::size_t>(texel % width) * texelBytes, &value, sizeof(value));
        entry.texture->GetD3DTexture()->UnlockRect(0);
    }
}
