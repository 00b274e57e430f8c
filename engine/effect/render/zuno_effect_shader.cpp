#include "engine/effect/render/zuno_effect_shader.h"

#include <utility>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene_context.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

constexpr std::uint8_t kBothStages = kShaderStageVertex | kShaderStagePixel;
constexpr S_SHADER_PARAMETER_DESC kEffectParameters[kEffectParameterCount] = {
    {"mEffectV2W", kBothStages, kShaderParamMatrix, 0},
    {"vEffectParam", kBothStages, kShaderParamFloat4, 0},
    {"vDepthFade", kBothStages, kShaderParamFloat4, 0},
    {"fDepthScale", kBothStages, kShaderParamFloat, 0},
    {"vDepthTexTransform", kBothStages, kShaderParamFloat4, 0},
    {"vScreenTexTransform", kBothStages, kShaderParamFloat4, 0},
    {"vEffectOption", kBothStages, kShaderParamFloat4, 0},
    {"nEffectMode", kBothStages, kShaderParamInt, 0},
    {"vColorScale", kBothStages, kShaderParamFloat4, 0},
};
constexpr S_SHADER_PARAMETER_DESC_NODE kEffectDescription = {nullptr, 0, kEffectParameterCount,
                                                             kEffectParameters};

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// The default effect material: white colours, no values.
constexpr float kDefaultMaterialConstants[16] = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::uint32_t kCompareGreaterEqual = 6;
constexpr std::uint32_t kStencilKeep = 0;
// Alpha blending: source alpha over inverse source alpha.
constexpr std::uint32_t kScreenBlendWord = 0x554400;

const S_MATERIAL_BLOCK& DefaultMaterialBlock() {
    static const S_MATERIAL_BLOCK block = [] {
        S_MATERIAL_BLOCK b{};
        b.defaultEntry = -1;
        return b;
    }();
    return block;
}

std::int32_t StageOfKind(const CShader& shader, std::int32_t kind) {
    const S_SHADER_BINDING_SLOT* slot = shader.GetTextureKindSampler(kind);
    return slot != nullptr ? slot->samplerStage : CShader::kSamplerStages;
}

// Screen position to a texture's texels, for the area of the texture a pass samples; zero without one.
S_VECTOR4 TextureTransform(const CDX9Texture* texture, const S_EFFECT_TEXTURE_AREA& area, float a, float b,
                           float cx, float cy) {
    if (texture == nullptr) return {};
    const float width = texture->GetRecord()->width;
    const float height = texture->GetRecord()->height;
    const float s = static_cast<float>(area.width);
    const float t = static_cast<float>(area.height);
    return {s * a / width, (s * cx + static_cast<float>(area.x) + 0.5f) / width, t * b / height,
            (t * cy + static_cast<float>(area.y) + 0.5f) / height};
}

S_EFFECT_TEXTURE_AREA AreaOf(const CDX9Texture* texture) {
    if (texture == nullptr) return {};
    return {texture->GetRecord()->width, texture->GetRecord()->height, 0, 0};
}

void Hold(CDX9Texture** slot, CDX9Texture* texture) {
    if (texture != nullptr) texture->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = texture;
}

bool IsBasicKind(std::uint32_t kind) {
    return kind <= 8 || (kind >= 17 && kind <= 21) || (kind >= 25 && kind <= 37);
}

// The draw procedure of a kind.
EffectDrawProcedure ProcedureOf(std::uint32_t kind, bool stencil) {
    if (IsBasicKind(kind)) return stencil ? &DrawEffectPrimitiveStencil : &DrawEffectPrimitive;
    if (kind <= 10) return &DrawEffectPrimitive2Tex;
    if (kind <= 16) return &DrawEffectPrimitive2TexPremultiplied;
    if (kind <= 23) return &DrawEffectPrimitiveSingleTex;
    if (kind == 24) return &DrawEffectPrimitiveTwoPass;
    if (kind <= 43) return &DrawEffectPrimitive3Tex;
    if (kind <= 47 || kind == 49 || kind == 50 || (kind >= 66 && kind <= 69)) return &DrawEffectMesh;
    if (kind >= 51 && kind <= 57) return &DrawEffectMeshPremultiplied;
    if (kind >= 58 && kind <= 61) return &DrawEffectMesh2TexPremultiplied;
    if (kind >= 62 && kind <= 65) return &DrawEffectMeshScreen;
    if (kind >= 70 && kind <= 73) return &DrawEffectMesh3Tex;
    return &DrawNothing;
}

}  // namespace

// ---- the base ----

const S_SHADER_PARAMETER_DESC_NODE* CZUNOEffectShaderBase::GetParameterDescription() {
    return &kEffectDescription;
}

CZUNOEffectShaderBase::~CZUNOEffectShaderBase() {
    Hold(&depthTexture, nullptr);
}

std::int32_t CZUNOEffectShaderBase::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CZUNOEffectShaderBase::Destroy() {
    IMemoryAllocator* owner = allocator;
    // The block starts at the most derived object, not at the shader part.
    void* block = dynamic_cast<void*>(this);
    this->~CZUNOEffectShaderBase();
    if (owner != nullptr) owner->Free(block);
}

void CZUNOEffectShaderBase::SetDepthTexture(CDX9Texture* texture) {
    Hold(&depthTexture, texture);
    depthArea = AreaOf(texture);
    depthEncoding = 1;
}

bool CZUNOEffectShaderBase::BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* frameCamera,
                                      const S_FOG* frameFog, CSceneContext* sceneContext,
                                      std::uint32_t lightMask, std::uint32_t) {
    CShaderStateManager* manager = stateManager;
    if (manager == nullptr || frameCamera == nullptr) return false;
    previousView = manager->viewBlock;
    if (sceneContext != nullptr) {
        lights = {};
        sceneContext->GetLightBlock(&lights);
    } else if (previousView == nullptr) {
        lights = {};
        lights.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    } else {
        lights = *previousView;
    }
    fog = frameFog != nullptr ? *frameFog : S_FOG{};
    camera = *frameCamera;
    lights.fog = fog;
    lights.camera = &camera;
    lights.lightMask = lightMask != 0 ? lightMask : (previousView != nullptr ? previousView->lightMask : 0);
    manager->viewBlock = &lights;
    manager->ApplyViewConstants();

    if (!Begin()) {
        // The manager must not keep a view that lives in this shader.
        manager->viewBlock = previousView;
        if (previousView != nullptr) manager->ApplyViewConstants();
        return false;
    }
    SetSkinning(0, 0, 0, 0);
    manager->SetBoneCount(1);
    BindMaterial(0, kDefaultMaterialConstants);
    MarkShaderConstantRangeDirty(manager->objectTable, kObjectL2W, 0, 3);
    manager->SetShaderMatrix3x4(0, &kIdentity);
    SetMaterialBlock(&DefaultMaterialBlock(), nullptr, 0);
    defaultTexture = context != nullptr ? context->whiteTexture : nullptr;
    RefreshTechnique();
    if ((flags & kFlagBlockChanged) != 0) {
        ResolveParameterBlock();
        RebuildRegisterMap();
    }
    textureStage = 0;
    secondTextureStage = StageOfKind(*this, kEffectSecondTextureKind);
    parameterTextureStage = StageOfKind(*this, kEffectParameterTextureKind);
    firstFreeStage = totalSamplerCount;
    return true;
}

void CZUNOEffectShaderBase::EndFramework() {
    End();
    CShaderStateManager* manager = stateManager;
    if (manager->viewBlock == &lights) {
        manager->viewBlock = previousView;
        if (previousView != nullptr) manager->ApplyViewConstants();
    }
    manager->BindVertexProgram(nullptr);
    manager->BindPixelProgram(nullptr);
    device->SetStreamSource(1, nullptr, 0, 0);
}

void CZUNOEffectShaderBase::EndDraw(S_EFFECT_DRAW_CONTEXT*) {
    EndFramework();
}

// ---- the engine effect shader ----

CZUNOEffectShader* CZUNOEffectShader::Create(CDX9GraphicsDevice* device, CShaderFile* archive,
                                             IMemoryAllocator* allocator) {
    S_SHADER_CREATION_OPTIONS options;
    options.ownParameters = GetParameterDescription();
    return CreateShaderWithOptions<CZUNOEffectShader>(device, archive, allocator, options);
}

CZUNOEffectShader::~CZUNOEffectShader() {
    Hold(&screenTexture, nullptr);
}

void CZUNOEffectShader::SetScreenTexture(CDX9Texture* texture) {
    Hold(&screenTexture, texture);
    screenArea = AreaOf(texture);
}

bool CZUNOEffectShader::InitializeParameters() {
    CShaderParameterTable* table = parameterTables[0];
    if (table != nullptr && table->entryCount > kEffectCameraMatrix)
        table->BindArrayKind2(kEffectCameraMatrix, &cameraMatrix, sizeof cameraMatrix);
    return true;
}

bool CZUNOEffectShader::BeginDraw(S_EFFECT_DRAW_CONTEXT* context, const S_CAMERA* frameCamera,
                                  const S_FOG* frameFog, CSceneContext* sceneContext, std::uint32_t lightMask,
                                  std::uint32_t mask) {
    device->SetAlphaBlendEnable(0, 1);
    device->SetDepthWriteEnable(0);
    device->SetAlphaTest(kCompareGreaterEqual, 0);
    device->SetAlphaTestEnable(0);
    if (!CZUNOEffectShaderBase::BeginDraw(context, frameCamera, frameFog, sceneContext, lightMask, mask))
        return false;
    stencilMask = mask;
    stencilReference = mask & ~(mask << 1);

    const S_RENDER_TARGET_SET* targets = device->GetCurrentTargetSet();
    const CDX9Surface* colour =
        targets != nullptr && targets->count > 0 ? targets->GetColorSurface(0) : nullptr;
    if (colour == nullptr || colour->GetWidth() <= 0 || colour->GetHeight() <= 0) {
        EndFramework();
        return false;
    }
    CShaderParameterTable* table = parameterTables[0];
    if (table == nullptr || table->entryCount < kEffectParameterCount) return true;

    S_MATRIX44 inverse;
    InvertRigidMatrix(&inverse, &camera.view);
    if (!CompareMatrix44(&inverse, &cameraMatrix)) {
        cameraMatrix = inverse;
        table->dirty |= ShaderParamBit(kEffectCameraMatrix);
    }
    if (depthTexture != nullptr && depthEncoding == 1) {
        float nearClip = camera.nearClip;
        float farClip = camera.farClip;
        if ((camera.flags & kCameraReversedDepth) != 0) std::swap(nearClip, farClip);
        const float t = 1.0f / nearClip;
        const float u = 1.0f / farClip - t;
        // The depth difference spread over three 8-bit channels.
        const S_VECTOR4 fade = {u * 255.0f / 256.0f, u * 255.0f / 65536.0f, u * 256.0f / 16777216.0f, t};
        SetShaderParamFloat4(table, kEffectDepthFade, &fade);
    }
    const float depthScale = -camera.projection.m[2][2];
    SetShaderParamFloats(table, kEffectDepthScale, &depthScale, 1);

    const S_VIEWPORT viewport = device->GetViewport();
    const float width = static_cast<float>(colour->GetWidth());
    const float height = static_cast<float>(colour->GetHeight());
    const float halfWidth = static_cast<float>(viewport.width) * 0.5f;
    const float halfHeight = static_cast<float>(viewport.height) * 0.5f;
    const float a = halfWidth / width;
    const float b = -halfHeight / height;
    const float cx = (static_cast<float>(viewport.x) + halfWidth) / width;
    const float cy = (static_cast<float>(viewport.y) + halfHeight) / height;
    const S_VECTOR4 depthTransform = TextureTransform(depthTexture, depthArea, a, b, cx, cy);
    const S_VECTOR4 screenTransform = TextureTransform(screenTexture, screenArea, a, b, cx, cy);
    SetShaderParamFloat4(table, kEffectDepthTransform, &depthTransform);
    SetShaderParamFloat4(table, kEffectScreenTransform, &screenTransform);
    SetShaderParamInt(table, kEffectMode, mode);
    SetShaderParamFloat4(table, kEffectColourScale, &colourScale);
    return true;
}

bool CZUNOEffectShader::BeginPrimitive(S_EFFECT_DRAW_CONTEXT*, std::uint32_t kind) {
    if (kind >= kEffectPrimitiveKinds || !BeginPass(static_cast<std::int32_t>(kind))) {
        drawProcedure = &DrawNothing;
        return false;
    }
    drawProcedure = ProcedureOf(kind, stencilMask != 0);
    const bool screenQuads = kind >= 22 && kind <= 24;
    if (screenQuads || (kind >= 62 && kind <= 65)) device->SetBlendState(kScreenBlendWord);
    if (screenQuads) {
        device->SetAlphaTest(kCompareGreaterEqual, 0);
        device->SetAlphaTestEnable(0);
    }
    return CommitChanges();
}

void CZUNOEffectShader::EndPrimitive(S_EFFECT_DRAW_CONTEXT*) {
    if (stencilMask != 0) {
        device->SetStencilEnable(0);
        device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
    }
    lastMeshGeometry = nullptr;
    if (currentPass >= 0) EndPass();
}

}  // namespace zuno
