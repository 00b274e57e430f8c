/*
 * Feeds an ocean's textures, colours and projection matrices to its shader programs. SetTextures
 * takes the shader's own references first, because SetupReflectionCameras and SetViewParameters
 * decide from those slots which constants to compute. SetupReflectionCameras derives mirrored,
 * refracted and plain cameras from the view and turns each into a texture projection matrix.
 * SetViewParameters sends the remaining constants and stores the clock and frame rate, from which
 * CommitChanges later picks the animated frame. CommitChanges fills the sampler stages and then
 * hands over to the base shader.
 */
#include "engine/scene/ocean_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/vector_math.h"
#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "engine/scene/camera.h"
#include "engine/scene/ocean.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

constexpr std::uint8_t kBothStages = kShaderStageVertex | kShaderStagePixel;

// The names the ocean programs of the archives declare.
constexpr S_SHADER_PARAMETER_DESC kParameters[COceanShader::kParameterCount] = {
    {"vOceanEye", kBothStages, kShaderParamFloat4, 0},
    {"cOceanColor0", kBothStages, kShaderParamFloat4, 0},
    {"cOceanColor1", kBothStages, kShaderParamFloat4, 0},
    {"cOceanColor2", kBothStages, kShaderParamFloat4, 0},
    {"vOceanScroll", kBothStages, kShaderParamFloat4, 0},
    {"mOceanReflection", kBothStages, kShaderParamFloat4, 3},
    {"vOceanReflection", kBothStages, kShaderParamFloat4, 0},
    {"mOceanRefraction", kBothStages, kShaderParamFloat4, 3},
    {"vOceanRefraction", kBothStages, kShaderParamFloat4, 0},
    {"vOceanRefractionDepth", kBothStages, kShaderParamFloat2, 0},
    {"mOceanView", kBothStages, kShaderParamFloat4, 3},
    {"vOceanRefractionEye", kBothStages, kShaderParamFloat4, 0},
    {"vOceanRefractionDir", kBothStages, kShaderParamFloat4, 0},
    {"vOceanTexTransform", kBothStages, kShaderParamFloat4, 0},
    {"cOceanExtra0", kBothStages, kShaderParamFloat4, 0},
    {"cOceanExtra1", kBothStages, kShaderParamFloat4, 0},
    {"fOceanIndex", kBothStages, kShaderParamFloat, 0},
    {"fOceanDistance", kBothStages, kShaderParamFloat, 0},
};
const S_SHADER_PARAMETER_DESC_NODE kDescription = {nullptr, 0, COceanShader::kParameterCount, kParameters};

// Three float4 rows, matching the count of 3 that the matrix parameters declare; the fourth row of
// a matrix is neither bound nor compared.
constexpr std::uint32_t kMatrixRowBytes = 3 * sizeof(S_VECTOR4);
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float kHalfPi = 1.5707964f;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Unit vector from one point towards another, with w at 0 so that it carries no position.
S_VECTOR4 Direction(const S_VECTOR4& from, const S_VECTOR4& to) {
    S_VECTOR4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    NormalizeVector3(&d);
    return d;
}

// Replaces a slot's reference. The new texture gains its reference before the old one loses its
// own, so setting the same texture again cannot drop its count to zero in between.
template <class T>
void Keep(T** slot, T* texture) {
    if (texture != nullptr) texture->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = texture;
}

// Clears the slot after the release, so dropping it a second time does nothing.
template <class T>
void Drop(T** slot) {
    if (*slot != nullptr) (*slot)->Release();
    *slot = nullptr;
}

const S_TEXTURE_RECORD* RecordOf(const CDX9Texture* texture) {
    return texture != nullptr ? texture->GetRecord() : nullptr;
}

}  // namespace

// The matrices start as identity so that SetTextureMatrix compares its first result with defined
// values.
COceanShader::COceanShader()
    : reflectionMatrix(kIdentity), refractionMatrix(kIdentity), viewMatrix(kIdentity) {}

COceanShader::~COceanShader() {
    ReleaseTextures();
}

void COceanShader::ReleaseTextures() {
    Drop(&frameSequence);
    for (CDX9Texture*& texture : singleTextures) Drop(&texture);
    Drop(&secondFrameSequence);
}

const S_SHADER_PARAMETER_DESC_NODE* COceanShader::GetParameterDescription() {
    return &kDescription;
}

// The technique is refreshed only once the base class has begun; a failed begin leaves it
// untouched.
bool COceanShader::Begin() {
    if (!CShader::Begin()) return false;
    RefreshTechnique();
    return true;
}

// Binds the three matrix members as the storage of their table entries. SetTextureMatrix later
// recognises this binding by the member's address, so the matrices must stay at a fixed place
// while the table uses them.
bool COceanShader::InitializeParameters() {
    CShaderParameterTable* table = parameterTables[0];
    // A table too short to hold the view matrix entry gets none of the three bindings;
    // SetTextureMatrix then only updates the members.
    if (table != nullptr && table->entryCount > static_cast<std::uint32_t>(kViewMatrix)) {
        table->BindArrayKind2(kReflectionMatrix, &reflectionMatrix, kMatrixRowBytes);
        table->BindArrayKind2(kRefractionMatrix, &refractionMatrix, kMatrixRowBytes);
        table->BindArrayKind2(kViewMatrix, &viewMatrix, kMatrixRowBytes);
    }
    // With an EnvMap accessory, SetViewParameters sends the reflection constants even when no
    // reflection texture is set.
    envMap = FindAccessory("EnvMap") != nullptr ? 1 : 0;
    return true;
}

// Loops a sequence by time. With 30 frames at a rate of 15 the loop lasts 2 seconds, so at 5
// seconds the remainder is 1 second and frame 15 is shown. The upper limit keeps the index on the
// last frame. A null or empty sequence yields no texture.
const S_TEXTURE_RECORD* COceanShader::FrameAt(const CDX9TexContext* sequence, float time, float rate) {
    if (sequence == nullptr || sequence->GetRecordCount() == 0) return nullptr;
    const auto count = static_cast<float>(sequence->GetRecordCount());
    const float frame = std::fmod(time, count / rate) * rate;
    // A NaN or negative frame (a rate of 0 or below) shows the first frame.
    const float limited = frame >= 0.0f ? std::min(frame, count - 1.0f) : 0.0f;
    return sequence->GetRecord(static_cast<std::uint32_t>(limited));
}

// A negative index selects no texture, which is how -1 switches the sequence off.
const S_TEXTURE_RECORD* COceanShader::FrameAtIndex(const CDX9TexContext* sequence, std::int32_t index) {
    if (sequence == nullptr || index < 0) return nullptr;
    return sequence->GetRecord(static_cast<std::uint32_t>(index));
}

// Ocean samplers follow the material's own: with 3 material samplers, the slot two past
// kFirstSamplerSlot lands on stage 5. A stage out of range is ignored. A null texture is stored
// too, replacing what the stage held before, and the stage's bit in unknownStages is cleared
// either way.
void COceanShader::SetOceanSampler(std::int32_t slot, const S_TEXTURE_RECORD* texture) {
    const std::int32_t stage = materialSamplerCount + (slot - kFirstSamplerSlot);
    if (stage < 0 || stage >= kSamplerStages) return;
    stageTextures[stage] = texture;
    unknownStages &= ~(1u << stage);
}

// Slots are filled in the order of the ocean's texture slots: the timed sequence, the single
// textures, then the sequence with an explicit frame. All of this precedes the base commit, so the
// stage records are current when it runs.
bool COceanShader::CommitChanges() {
    SetOceanSampler(kFirstSamplerSlot, FrameAt(frameSequence, time, frameRate));
    for (std::int32_t i = 0; i < kTextureSlots - 2; ++i)
        SetOceanSampler(kFirstSamplerSlot + 1 + i, RecordOf(singleTextures[i]));
    SetOceanSampler(kFirstSamplerSlot + kTextureSlots - 1,
                    FrameAtIndex(secondFrameSequence, secondSequenceFrame));
    return CShader::CommitChanges();
}

// Must run before SetupReflectionCameras and SetViewParameters, which test the shader's slots and
// not the ocean's. Empty ocean slots are copied as well, so a texture the ocean has dropped is let
// go here too.
bool COceanShader::SetTextures(COcean* ocean) {
    Keep(&frameSequence, ocean->frameSequence);
    for (std::int32_t i = 0; i < kTextureSlots - 2; ++i) Keep(&singleTextures[i], ocean->singleTextures[i]);
    Keep(&secondFrameSequence, ocean->secondFrameSequence);
    secondSequenceFrame = ocean->secondSequenceFrame;
    texturesSet = 1;
    return true;
}

bool COceanShader::BindWaterMaterial(COcean* ocean) {
    SetSkinning(0, 0, 0, 0);
    // The third material vector is written before the array is passed to BindMaterial.
    material[2] = ocean->materialVector;
    BindMaterial(kWaterFeatureWord, material);
    return true;
}

// Scales both water colours by ambient light plus the first directional light, leaving alpha
// alone. SetViewParameters passes the same variables as input and output, so each result may
// depend only on its own input colour.
void COceanShader::ComputeLitColors(const S_SHADER_VIEW* light, const S_VECTOR4* first,
                                    const S_VECTOR4* second, S_VECTOR4* litFirst, S_VECTOR4* litSecond) {
    S_VECTOR4 sum = light->ambient;
    if (light->lightCounts[kLightDirectional] != 0 && light->directionalLights != nullptr) {
        const S_DIRECTIONAL_LIGHT& sun = light->directionalLights[0];
        // Light counts by how far it points downwards; one shining upwards adds nothing. Ambient
        // 0.3 plus a light of 1.0 with direction.y at -0.5 gives 0.8.
        const float facing = std::max(0.0f, -sun.direction.y);
        sum = {sum.x + sun.color.x * facing, sum.y + sun.color.y * facing, sum.z + sun.color.z * facing,
               0.0f};
    }
    // The clamp means light can darken the water colours but never raise them above their set
    // values.
    const float r = std::clamp(sum.x, 0.0f, 1.0f);
    const float g = std::clamp(sum.y, 0.0f, 1.0f);
    const float b = std::clamp(sum.z, 0.0f, 1.0f);
    *litFirst = {first->x * r, first->y * g, first->z * b, first->w};
    *litSecond = {second->x * r, second->y * g, second->z * b, second->w};
}

// Maps clip space to texture coordinates: x and y go from -1..1 to 0..1, with y flipped because
// texture rows run downwards. The extra 0.5 / width and 0.5 / height are Direct3D 9's half-texel
// shift: at width 512, the left edge lands on 0.5 / 512 instead of 0.
void COceanShader::BuildTextureMatrix(S_MATRIX44* out, const S_CAMERA& camera, float width, float height) {
    const d3d9::D3DXMATRIX screen(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                  0.5f + 0.5f / width, 0.5f + 0.5f / height, 0.0f, 1.0f);
    d3d9::D3DXMATRIX product;
    d3d9::D3DXMatrixMultiply(&product, reinterpret_cast<const d3d9::D3DXMATRIX*>(&camera.viewProjection),
                             &screen);
    // Transposed, so that each output row holds one column of the row-vector product and a shader
    // can get a coordinate with one dot product.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out->m[r][c] = product.m[c][r];
    }
}

// The target must not be null, since its record supplies the size for the half-texel shift; the
// callers test the slot first.
void COceanShader::SetTextureMatrix(std::int32_t parameter, S_MATRIX44* bound, const S_CAMERA& camera,
                                    const CDX9Texture* target) {
    const S_TEXTURE_RECORD* record = target->GetRecord();
    S_MATRIX44 matrix;
    BuildTextureMatrix(&matrix, camera, record->width, record->height);
    CShaderParameterTable* table = parameterTables[0];
    // Without the binding made in InitializeParameters there is no table entry to update, so only
    // the member is kept.
    if (table == nullptr || table->Entry(parameter).value.buffer.data != bound) {
        *bound = matrix;
        return;
    }
    // An unchanged matrix is not sent again. The bound member still holds the previous values
    // here, which is why it must not be overwritten before this comparison.
    if (std::memcmp(matrix.m, bound->m, kMatrixRowBytes) == 0) return;
    table->SetValues(parameter, kShaderParamFloat4, 3, matrix.m);
}

// Approximates the view bent by the water surface: heights of eye and target above the still water
// are multiplied by index, while x and z stay. With water at 10, an eye at 13 and an index of
// 1.333, the eye moves to about 14. The clip planes are then refitted to the moved camera.
void COceanShader::BuildRefractionCamera(CCamera* out, const CCamera& view, float waterHeight,
                                         float waveHeight, float fovScale, float index) {
    const S_CAMERA& v = view.camera;
    const S_VECTOR4 eye = {v.eye.x, waterHeight + (v.eye.y - waterHeight) * index, v.eye.z, 1.0f};
    const S_VECTOR4 target = {v.target.x, waterHeight + (v.target.y - waterHeight) * index, v.target.z, 1.0f};
    const float fov = v.fieldOfView * fovScale;
    // Height of the moved eye above the highest wave; zero or less means it is within wave reach
    // or below the water.
    const float q = eye.y - (waterHeight + waveHeight);
    const S_VECTOR4 moved = Direction(eye, target);
    // Angle between the moved view direction and straight down. The clamp keeps rounding from
    // pushing the cosine outside the domain of acos.
    const float alpha = std::acos(std::clamp(-moved.y, -1.0f, 1.0f));
    float nearClip = v.nearClip;
    float farClip = v.farClip * kWaterRefractiveIndex;
    // True when the eye clears the waves and the lower edge of the view points below the horizon.
    // Looking 10 degrees upwards makes alpha 100; with a 60 degree field of view the lower edge is
    // at 70, so water is in sight. Otherwise the view's near plane is kept and its far plane just
    // scaled.
    if (q > 0.0f && alpha - fov * 0.5f < kHalfPi) {
        // Half the angle across the view's diagonal, which is wider than half the vertical field
        // of view.
        const float beta = std::atan(std::sqrt(v.aspect * v.aspect + 1.0f) * std::tan(fov * 0.5f));
        // Distance to the wave tops along a ray tilted by alpha - beta, projected onto the view
        // axis. Looking straight down it equals q; with q 10, alpha 60 and beta 45 degrees it is
        // about 7.3. As beta is at least half of fov, the test above keeps alpha - beta below 90
        // degrees and the divisor positive.
        nearClip = std::cos(beta) * q / std::cos(alpha - beta);
        // The bottom centre of the view's own far plane; a view straight up or down has no "down" across
        // its direction and takes the far plane's centre.
        const S_VECTOR4 d = Direction(v.eye, v.target);
        // Perpendicular to d and pointing downwards within the vertical plane that contains d.
        S_VECTOR4 down = {d.x * d.y, -(d.x * d.x + d.z * d.z), d.z * d.y, 0.0f};
        NormalizeVector3(&down);
        const float across = v.farClip * std::tan(v.fieldOfView * 0.5f);
        const S_VECTOR4 bottom = {v.eye.x + v.farClip * d.x + across * down.x,
                                  v.eye.y + v.farClip * d.y + across * down.y,
                                  v.eye.z + v.farClip * d.z + across * down.z, 1.0f};
        // Depth of that point along the moved camera's axis, so the new far plane passes through
        // it.
        farClip = (bottom.x - eye.x) * moved.x + (bottom.y - eye.y) * moved.y + (bottom.z - eye.z) * moved.z;
    }
    // SetupReflectionCameras reads the reversed-depth flag from the view when it interprets this
    // camera's clip planes, so both must carry the same flags.
    out->camera.flags = v.flags;
    out->SetLookAt(&eye, &target, &v.up, v.roll, fov, nearClip, farClip, v.aspect);
    out->Update(true, true);
}

// Each camera is built only if the texture it projects is present. The cameras are temporary;
// their matrices and constants are what remain.
bool COceanShader::SetupReflectionCameras(COcean* ocean, const CCamera* view) {
    const S_CAMERA& v = view->camera;
    const float h = ocean->waterHeight;
    if (singleTextures[0] != nullptr) {
        CCamera reflection;
        // Mirrors the height about the still water: with water at 10, an eye at 13 goes to 7.
        // Mirroring also reverses the sense of rotation, hence the negated roll below.
        const S_VECTOR4 eye = {v.eye.x, 2.0f * h - v.eye.y, v.eye.z, 1.0f};
        const S_VECTOR4 target = {v.target.x, 2.0f * h - v.target.y, v.target.z, 1.0f};
        reflection.camera.flags = v.flags;
        std::memcpy(reflection.camera.carriedFlags, v.carriedFlags, sizeof v.carriedFlags);
        reflection.SetLookAt(&eye, &target, &v.up, -v.roll, v.fieldOfView * reflectionFovScale, v.nearClip,
                             v.farClip, v.aspect);
        reflection.Update(true, true);
        SetTextureMatrix(kReflectionMatrix, &reflectionMatrix, reflection.camera, singleTextures[0]);
    }
    CShaderParameterTable* table = parameterTables[0];
    if (singleTextures[1] != nullptr) {
        CCamera built;
        const CCamera* refraction = view;
        // The built camera uses the constant kWaterRefractiveIndex, not the ocean's
        // refractiveIndex, which only reaches the shader constants.
        if (ocean->cameraFlags[0] == 0) {
            BuildRefractionCamera(&built, *view, h, ocean->GetWaveHeight(), refractionFovScale,
                                  kWaterRefractiveIndex);
            refraction = &built;
        }
        const S_CAMERA& r = refraction->camera;
        SetTextureMatrix(kRefractionMatrix, &refractionMatrix, r, singleTextures[1]);
        if (table != nullptr) {
            SetShaderParamFloat4(table, kRefractionEye, &r.eye);
            const S_VECTOR4 direction = Direction(r.eye, r.target);
            SetShaderParamFloat4(table, kRefractionDirection, &direction);
            // With reversed depth the near and far planes trade places, so the same formula serves
            // both conventions.
            const bool reversed = (v.flags & kCameraReversedDepth) != 0;
            const float n = reversed ? r.farClip : r.nearClip;
            const float f = reversed ? r.nearClip : r.farClip;
            const S_VIEWPORT viewport = device->GetViewport();
            float dnear = viewport.minDepth;
            float dfar = viewport.maxDepth;
            // Without a main surface the device has no depth range; the default one keeps the
            // constants finite.
            if (dfar == dnear) {
                dnear = 0.0f;
                dfar = 1.0f;
            }
            // Constants that turn a stored depth into a reciprocal view distance: 1 / z = c + e *
            // depth. With n 1, f 100 and a depth range of 0 to 1, c is 1 and e is -0.99, so depth
            // 0 gives distance 1 and depth 1 gives 0.01, distance 100.
            const float c = ((f - n) * (dnear / (dfar - dnear)) / f + 1.0f) / n;
            const float e = (n - f) / (n * f) / (dfar - dnear);
            SetShaderParamFloat2(table, kRefractionDepth, c, e);
        }
    }
    // The unmirrored, unbent view with its own field of view scale, used to project the last
    // single texture.
    if (singleTextures[4] != nullptr) {
        CCamera plain;
        plain.camera.flags = v.flags;
        plain.SetLookAt(&v.eye, &v.target, &v.up, v.roll, v.fieldOfView * viewFovScale, v.nearClip, v.farClip,
                        v.aspect);
        plain.Update(true, true);
        SetTextureMatrix(kViewMatrix, &viewMatrix, plain.camera, singleTextures[4]);
    }
    return true;
}

// Needs SetTextures beforehand and must precede CommitChanges, which uses the time and frameRate
// stored here.
bool COceanShader::SetViewParameters(COcean* ocean, const CCamera* view) {
    CShaderParameterTable* table = parameterTables[0];
    if (table != nullptr) {
        const S_SHADER_VIEW* light =
            stateManager != nullptr && stateManager->viewBlock != nullptr ? stateManager->viewBlock : nullptr;
        S_VECTOR4 first = ocean->firstWaterColour;
        S_VECTOR4 second = ocean->secondWaterColour;
        // Without a view block the water colours go out unlit.
        if (light != nullptr) ComputeLitColors(light, &first, &second, &first, &second);
        SetShaderParamFloat4(table, kFirstColour, &first);
        SetShaderParamFloat4(table, kSecondColour, &second);
        SetShaderParamFloat4(table, kThirdColour, &ocean->thirdColour);
        SetShaderParamFloat4(table, kEye, &view->camera.eye);
        if (frameSequence != nullptr) {
            frameRate = ocean->frameSequenceRate;
            const float angle = ocean->textureAngle * kDegreesToRadians;
            // The angle is sent as a sine and cosine pair and the range as its reciprocal: 90
            // degrees and 1000 give about (1, 0, 0.001).
            const S_VECTOR4 scroll = {std::sin(angle), std::cos(angle), 1.0f / ocean->frameSequenceRange,
                                      0.0f};
            SetShaderParamFloat4(table, kFrameSequence, &scroll);
        }
        const float n = ocean->refractiveIndex;
        if (singleTextures[0] != nullptr || envMap != 0) {
            // Squared below, this is the share of light reflected at perpendicular incidence; an
            // index of 1.33299 gives about 0.0204.
            const float fresnel = (n - 1.0f) / (n + 1.0f);
            const S_VECTOR4 reflection = {ocean->reflectionScale, fresnel * fresnel, ocean->reflectionTerm,
                                          0.0f};
            SetShaderParamFloat4(table, kReflection, &reflection);
        }
        if (singleTextures[1] != nullptr) {
            const float d = ocean->refractionDistance;
            // For an index of 1.33299 and a distance of 100 this is about (0.75, 0.333, 800,
            // -0.01). The distance must not be zero because of the last term.
            const S_VECTOR4 refraction = {1.0f / n, std::fabs(n - 1.0f), 8.0f * d, -1.0f / d};
            SetShaderParamFloat4(table, kRefraction, &refraction);
            SetShaderParamFloats(table, kRefractiveIndex, &n, 1);
            SetShaderParamFloats(table, kRefractionDistance, &d, 1);
        }
        if (secondFrameSequence != nullptr) {
            // Scales are sent as reciprocals, so a scale of 2 arrives as 0.5; offsets pass
            // unchanged.
            const S_VECTOR4 transform = {1.0f / ocean->textureScaleU, 1.0f / ocean->textureScaleV,
                                         ocean->textureOffsetU, ocean->textureOffsetV};
            SetShaderParamFloat4(table, kTextureTransform, &transform);
        }
        const float weight = ocean->extraColourWeight;
        const S_VECTOR4 extra0 = {ocean->firstExtraColour.x, ocean->firstExtraColour.y,
                                  ocean->firstExtraColour.z, weight};
        const S_VECTOR4 extra1 = {ocean->secondExtraColour.x, ocean->secondExtraColour.y,
                                  ocean->secondExtraColour.z, weight};
        SetShaderParamFloat4(table, kFirstExtraColour, &extra0);
        SetShaderParamFloat4(table, kSecondExtraColour, &extra1);
    }
    // Stored even without a parameter table, since FrameAt needs it for the textures.
    time = static_cast<float>(ocean->clock);
    return true;
}

// Drops only the extra sequence; the base destructor releases the other slots.
CStatisticalOceanShaderCommon::~CStatisticalOceanShaderCommon() {
    Drop(&extraSequence);
}

// The extra sequence takes the slot just after the base class's last one. It has to be set first,
// because the base call ends by committing the stages.
bool CStatisticalOceanShaderCommon::CommitChanges() {
    SetOceanSampler(kFirstSamplerSlot + kTextureSlots, FrameAtIndex(extraSequence, extraFrame));
    return COceanShader::CommitChanges();
}

}  // namespace zuno
