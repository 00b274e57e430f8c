/*
 * Draws effect geometry through a shader whose pass numbers are the primitive kinds. BeginDraw
 * installs the shader's own copies of camera, fog and lights as the manager's view and fills the
 * effect constants; BeginPrimitive then opens a pass, picks its draw procedure and commits
 * constants and textures; EndPrimitive and EndDraw close these steps in turn. The layout masks,
 * rebuilt when parameters are initialized or a variant changes, name the passes that can share one
 * constant register layout. The committed sets build on them to skip uploads, so both must be kept
 * in step with what is on the device.
 */
#include "engine/effect/render/zuno_effect_shader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/gt1g_format.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_registers.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/scene_context.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

constexpr std::uint8_t kBothStages = kShaderStageVertex | kShaderStagePixel;
// The setters below address these entries by index, so the order here has to agree with the
// kEffect index constants.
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

// Built on first use and kept for the life of the program, because BeginDraw hands its address to
// the shader.
const S_MATERIAL_BLOCK& DefaultMaterialBlock() {
    static const S_MATERIAL_BLOCK block = [] {
        S_MATERIAL_BLOCK b{};
        b.defaultEntry = -1;
        return b;
    }();
    return block;
}

// Without a sampler of that kind the result is kSamplerStages, one past the last valid stage,
// which the range checks in CommitChanges turn into no binding.
std::int32_t StageOfKind(const CShader& shader, std::int32_t kind) {
    const S_SHADER_BINDING_SLOT* slot = shader.GetTextureKindSampler(kind);
    return slot != nullptr ? slot->samplerStage : CShader::kSamplerStages;
}

// Screen position to a texture's texels, for the area of the texture a pass samples; zero without one.
S_VECTOR4 TextureTransform(const CDX9Texture* texture, const S_EFFECT_TEXTURE_AREA& area, float a, float b,
                           float cx, float cy) {
    // The result is scale and offset for u in x and y, then for v in z and w. a and b are the
    // viewport's half extents and cx and cy its centre, as fractions of the render target.
    if (texture == nullptr) return {};
    const float width = texture->GetRecord()->width;
    const float height = texture->GetRecord()->height;
    const float s = static_cast<float>(area.width);
    const float t = static_cast<float>(area.height);
    // For a viewport filling its target (a = 0.5, cx = 0.5) and a whole texture 640 wide, this
    // gives u = 0.5 * x + 320.5 / 640. Screen x = -1 then lands on 0.5 / 640, the middle of the
    // first texel; the half texel is needed because Direct3D 9 puts pixel centres on whole
    // coordinates.
    return {s * a / width, (s * cx + static_cast<float>(area.x) + 0.5f) / width, t * b / height,
            (t * cy + static_cast<float>(area.y) + 0.5f) / height};
}

S_EFFECT_TEXTURE_AREA AreaOf(const CDX9Texture* texture) {
    if (texture == nullptr) return {};
    return {texture->GetRecord()->width, texture->GetRecord()->height, 0, 0};
}

// The new texture gains its reference before the old one loses its own, so setting the same
// texture again cannot destroy it in between. A null texture just empties the slot.
void Hold(CDX9Texture** slot, CDX9Texture* texture) {
    if (texture != nullptr) texture->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = texture;
}

// These are the kinds that have a separate procedure for drawing with stencil; ProcedureOf ignores
// the stencil argument for the rest.
bool IsBasicKind(std::uint32_t kind) {
    return kind <= 8 || (kind >= 17 && kind <= 21) || (kind >= 25 && kind <= 37);
}

// The draw procedure of a kind.
EffectDrawProcedure ProcedureOf(std::uint32_t kind, bool stencil) {
    // The basic kinds must be taken out first, since the upper bounds below rely on it: 17 to 21
    // would otherwise match the test for 23, and 25 to 37 the one for 43. Kind 12, for example,
    // passes the test for 10 and stops at 16.
    if (IsBasicKind(kind)) return stencil ? &DrawEffectPrimitiveStencil : &DrawEffectPrimitive;
    if (kind <= 10) return &DrawEffectPrimitive2Tex;
    if (kind <= 16) return &DrawEffectPrimitive2TexPremultiplied;
    if (kind <= 23) return &DrawEffectPrimitiveSingleTex;
    if (kind == 24) return &DrawEffectPrimitiveTwoPass;
    if (kind <= 43) return &DrawEffectPrimitive3Tex;
    // Kind 48 is left out of this range on purpose of the tests and matches none of the later
    // ones, so it draws nothing, as do kinds from 74 up.
    if (kind <= 47 || kind == 49 || kind == 50 || (kind >= 66 && kind <= 69)) return &DrawEffectMesh;
    if (kind >= 51 && kind <= 57) return &DrawEffectMeshPremultiplied;
    if (kind >= 58 && kind <= 61) return &DrawEffectMesh2TexPremultiplied;
    if (kind >= 62 && kind <= 65) return &DrawEffectMeshScreen;
    if (kind >= 70 && kind <= 73) return &DrawEffectMesh3Tex;
    return &DrawNothing;
}

// The program entries of a pass, null where the pass names none; false for a pass that names a program
// that is not made.
bool PassPrograms(const CShader& shader, std::int32_t pass, CShaderProgramEntry** vertex,
                  CShaderProgramEntry** pixel) {
    *vertex = nullptr;
    *pixel = nullptr;
    if (shader.passRecords == nullptr) return false;
    const S_SHADER_PASS_RECORD& record = shader.passRecords[pass];
    // A negative index means the pass names no program for this stage: the output stays null and
    // the call can still succeed, which is why BeginPass tests both results for null itself.
    if (record.vertexProgram >= 0) {
        *vertex = shader.vertexPrograms[record.vertexProgram];
        if (*vertex == nullptr) return false;
    }
    if (record.pixelProgram >= 0) {
        *pixel = shader.pixelPrograms[record.pixelProgram];
        if (*pixel == nullptr) return false;
    }
    return true;
}

// The value a texture's parameter list gives the parameter constant: the value of its first element of
// type 0 that has one, looked for up to the last element; 1 without such an element or without a list.
float ParameterListValue(const S_TEXTURE_RECORD* texture) {
    // The texture loader checked the run of elements and marked its last one.
    const std::uint8_t* element = texture->attributeBlocks;
    // Elements lie one after another, each a head followed by its data words. One with three words
    // puts the next head 12 bytes after the start of its data.
    while (element != nullptr) {
        const std::uint16_t type = static_cast<std::uint16_t>(element[0] | (element[1] << 8));
        const std::uint8_t words = element[SGt1gAttributeBlockLayout::kCount];
        const std::uint8_t* data = element + SGt1gAttributeBlockLayout::kHeadBytes;
        if (type == 0) {
            std::uint32_t word = 0;
            if (words >= 1) std::memcpy(&word, data, 4);
            // Bit 0 of the first word tells whether the second word holds a value, so an element
            // with fewer than two words cannot supply one.
            if (words >= 2 && (word & 1u) != 0) {
                float value;
                std::memcpy(&value, data + 4, sizeof(value));
                return value;
            }
            // The first element of type 0 ends the search even when it carries no value; later
            // elements are not looked at.
            return 1.0f;
        }
        if (element[SGt1gAttributeBlockLayout::kLast] != 0) break;
        element = data + 4u * words;
    }
    return 1.0f;
}

// The components of an inline entry from the first, its dirty bit set only when one changes.
void SetLeadingFloats(CShaderParameterTable* table, std::int32_t index, const float* values,
                      std::uint32_t n) {
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends of
    // the range.
    if (table == nullptr || static_cast<std::uint32_t>(index) >= table->entryCount) return;
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    // Only an inline entry keeps its floats in the entry itself; one with another source is left
    // untouched.
    if (entry.source != kShaderSourceInline) return;
    bool changed = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (entry.value.floats[i] != values[i]) {
            entry.value.floats[i] = values[i];
            changed = true;
        }
    }
    if (changed) MarkShaderConstantRangeDirty(table, index, 0, 1);
}

}  // namespace

// ---- the base ----

const S_SHADER_PARAMETER_DESC_NODE* CZUNOEffectShaderBase::GetParameterDescription() {
    return &kEffectDescription;
}

CZUNOEffectShaderBase::~CZUNOEffectShaderBase() {
    Hold(&depthTexture, nullptr);
}

// The count is kept in a local because the object no longer exists once Destroy returns.
std::int32_t CZUNOEffectShaderBase::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CZUNOEffectShaderBase::Destroy() {
    // The allocator and the block address are both read before the destructor runs, since neither
    // can be taken from a destroyed object. Without an allocator the object is destroyed but its
    // memory is not freed here.
    IMemoryAllocator* owner = allocator;
    // The block starts at the most derived object, not at the shader part.
    void* block = dynamic_cast<void*>(this);
    this->~CZUNOEffectShaderBase();
    if (owner != nullptr) owner->Free(block);
}

// Setting a texture also resets the area to the whole texture and the encoding to 1, so a
// different area or encoding has to be set after this call. Encoding 1 is the one BeginDraw
// computes the depth fade for.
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
    // Kept so that EndFramework, or a failed Begin, can put it back.
    previousView = manager->viewBlock;
    // Lights come from the scene when there is one, otherwise from a copy of the view in force.
    // With neither, plain white ambient light keeps effects from being drawn black.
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
    // The view points at the member copy, not at the caller's camera, so the caller's object need
    // not outlive this call.
    lights.camera = &camera;
    // A zero mask means no choice by the caller: the previous view's mask is inherited, or 0 if
    // there was no view.
    lights.lightMask = lightMask != 0 ? lightMask : (previousView != nullptr ? previousView->lightMask : 0);
    manager->viewBlock = &lights;
    manager->ApplyViewConstants();

    if (!Begin()) {
        // The manager must not keep a view that lives in this shader.
        manager->viewBlock = previousView;
        if (previousView != nullptr) manager->ApplyViewConstants();
        return false;
    }
    // From here to the material block, skinning, object matrix and material are set to neutral
    // values, so nothing from an earlier draw carries over into the effects.
    SetSkinning(0, 0, 0, 0);
    manager->SetBoneCount(1);
    BindMaterial(0, kDefaultMaterialConstants);
    MarkShaderConstantRangeDirty(manager->objectTable, kObjectL2W, 0, 3);
    manager->SetShaderMatrix3x4(0, &kIdentity);
    SetMaterialBlock(&DefaultMaterialBlock(), nullptr, 0);
    // Held without a reference, so the context's texture has to live until the drawing ends.
    // CommitChanges uses it where a depth pass has no depth texture.
    defaultTexture = context != nullptr ? context->whiteTexture : nullptr;
    // View, object and material constants have just changed, so each pass must upload again the
    // first time it is used.
    vertexCommitted.Clear();
    pixelCommitted.Clear();
    RefreshTechnique();
    if ((flags & kFlagBlockChanged) != 0) {
        ResolveParameterBlock();
        RebuildRegisterMap();
    }
    textureStage = 0;
    secondTextureStage = StageOfKind(*this, kEffectSecondTextureKind);
    parameterTextureStage = StageOfKind(*this, kEffectParameterTextureKind);
    // The first stage past the shader's own samplers; CommitChanges puts the screen or depth
    // texture there.
    firstFreeStage = totalSamplerCount;
    return true;
}

// Finds the passes whose programs can all read their constants from one common register layout, by
// trial merging the parameter tables into a shared occupancy, separately for vertex and pixel
// programs.
void CZUNOEffectShaderBase::RebindParameterBlocks() {
    // Cleared before the early returns, so that when the check cannot be made no pass counts as
    // shared and each one uploads its own constants.
    vertexLayoutMask.Clear();
    pixelLayoutMask.Clear();
    CShaderStateManager* manager = stateManager;
    if ((optionWord & kOptionLayoutCheck) == 0 || manager == nullptr || archive == nullptr) return;
    if (!CreateVariantPrograms() || passRecords == nullptr) return;
    const auto passes = static_cast<std::int32_t>(std::min<std::uint32_t>(archive->Header().passCount, 128));

    // The stack: the manager's four tables and its draw table (checked by its active entries), the own
    // table at its stored bases, then the accessory tables.
    struct SBlock {
        CShaderParameterTable* table;
        bool active;
        std::uint32_t vertexBase;
        std::uint32_t pixelBase;
    };
    SBlock blocks[5 + 1 + kMaxExtraTables];
    std::uint32_t count = 0;
    std::uint32_t vertexAt = 0;
    std::uint32_t pixelAt = 0;
    for (CShaderParameterTable* table :
         {manager->objectTable, manager->materialTable, manager->lightTable, manager->cameraTable}) {
        // Each table starts where the one before it ends. If the first two use 4 and 8 vertex
        // slots, the first three bases are 0, 4 and 12. Pixel bases advance on their own, as a
        // table may use a different number of slots there.
        blocks[count++] = {table, false, vertexAt, pixelAt};
        vertexAt += table->vertexSlots;
        pixelAt += table->pixelSlots;
    }
    blocks[count++] = {manager->drawTable, true, vertexAt, pixelAt};
    // The own tables do not continue from the draw table's base but start at the bases the manager
    // gave in InitializeParameters.
    vertexAt = ownVertexBase;
    pixelAt = ownPixelBase;
    for (CShaderParameterTable* table : parameterTables) {
        if (table == nullptr) continue;
        blocks[count++] = {table, false, vertexAt, pixelAt};
        vertexAt += table->vertexSlots;
        pixelAt += table->pixelSlots;
    }
    // Unbinds the tables from their programs, so the merge starts from no earlier register
    // assignment and leaves none behind.
    const auto reset = [&] {
        for (std::uint32_t b = 0; b < count; ++b) {
            SBlock& block = blocks[b];
            if (block.active) {
                block.table->BindVertexConstantsActive(nullptr, block.vertexBase, true);
                block.table->BindPixelConstantsActive(nullptr, block.pixelBase, true);
            } else {
                block.table->BindVertexConstants(nullptr, block.vertexBase, true);
                block.table->BindPixelConstants(nullptr, block.pixelBase, true);
            }
        }
    };
    reset();
    for (const bool vertexStage : {true, false}) {
        // One occupancy serves the passes of a stage together, so a pass has to agree with the
        // registers that earlier passes have claimed. Clearing it per pass would only show that
        // each pass fits alone.
        S_REGISTER_OCCUPANCY occupancy{};
        S_EFFECT_PASS_SET& mask = vertexStage ? vertexLayoutMask : pixelLayoutMask;
        for (std::int32_t p = 0; p < passes; ++p) {
            const S_SHADER_PASS_RECORD& record = passRecords[p];
            const std::int16_t index = vertexStage ? record.vertexProgram : record.pixelProgram;
            // Without a program in this stage there are no constants to place, so the pass cannot
            // conflict.
            if (index < 0) {
                mask.Add(p);
                continue;
            }
            const CShaderProgramEntry* program = vertexStage ? vertexPrograms[index] : pixelPrograms[index];
            if (program == nullptr) continue;
            bool fits = true;
            for (std::uint32_t b = 0; b < count && fits; ++b) {
                SBlock& block = blocks[b];
                std::int32_t failed;
                if (vertexStage) {
                    failed =
                        block.active
                            ? block.table->MergeVertexRegistersActive(program, block.vertexBase, &occupancy)
                            : block.table->MergeVertexRegisters(program, block.vertexBase, &occupancy);
                } else {
                    failed =
                        block.active
                            ? block.table->MergePixelRegistersActive(program, block.pixelBase, &occupancy)
                            : block.table->MergePixelRegisters(program, block.pixelBase, &occupancy);
                }
                // Only -1 counts as success; another result ends the loop and keeps the pass out
                // of the mask.
                fits = failed == -1;
            }
            if (fits) mask.Add(p);
        }
    }
    reset();
    // The tables are bound to no program now: the manager's next bindings must bind them again.
    manager->forceVertexRebind = 1;
    manager->forcePixelRebind = 1;
}

bool CZUNOEffectShaderBase::InitializeParameters() {
    if (stateManager != nullptr) {
        // The bases must be known before RebindParameterBlocks, which places the own tables at
        // them.
        ownVertexBase = stateManager->GetVertexTableBase(this);
        ownPixelBase = stateManager->GetPixelTableBase(this);
    }
    RebindParameterBlocks();
    return true;
}

// A variant can bring other programs with other register needs, so the masks are computed again
// even when the base class reports failure.
bool CZUNOEffectShaderBase::SetLightVariant(std::int32_t i) {
    const bool result = CShader::SetLightVariant(i);
    RebindParameterBlocks();
    return result;
}

// Unlike SetLightVariant, this reports success whatever the base class returned.
bool CZUNOEffectShaderBase::SetLevelVariant(std::int32_t i) {
    CShader::SetLevelVariant(i);
    RebindParameterBlocks();
    return true;
}

bool CZUNOEffectShaderBase::BeginPass(std::int32_t pass) {
    if (archive == nullptr || stateManager == nullptr || pass < 0 ||
        static_cast<std::uint32_t>(pass) >= archive->Header().passCount)
        return false;
    // Programs are made and the combination refreshed before PassPrograms reads the entries. The
    // pass then needs both a vertex and a pixel program; one alone is refused.
    if ((flags & kFlagMakePrograms) != 0 && !CreateVariantPrograms()) return false;
    if ((flags & kFlagCombinationChanged) != 0) RefreshCombination();
    CShaderProgramEntry* vertex = nullptr;
    CShaderProgramEntry* pixel = nullptr;
    if (!PassPrograms(*this, pass, &vertex, &pixel) || vertex == nullptr || pixel == nullptr) return false;
    SelectTechnique(pass);

    CShaderStateManager* manager = stateManager;
    if (vertexCommitted.Has(pass)) {
        // The shared layout holds this pass's constants already: only the program changes.
        device->SetVertexShader(static_cast<CDX9HLVertexShader*>(vertex->program));
        // The program was set on the device directly, so the manager's record is out of date and
        // its next binding must not be skipped as unchanged.
        manager->forceVertexRebind = 1;
    } else {
        // A pass outside the shared layout writes its constants to registers of its own choosing
        // and may overwrite the shared ones, so passes committed earlier have to upload again.
        if (!vertexLayoutMask.Has(pass)) vertexCommitted.Clear();
        manager->BindVertexProgram(vertex);
    }
    if (pixelCommitted.Has(pass)) {
        device->SetPixelShader(static_cast<CDX9HLPixelShader*>(pixel->program));
        manager->forcePixelRebind = 1;
    } else {
        if (!pixelLayoutMask.Has(pass)) pixelCommitted.Clear();
        manager->BindPixelProgram(pixel);
    }
    // Set only once both programs are in place; CommitChanges takes the pass to work on from here.
    currentPass = pass;
    return true;
}

void CZUNOEffectShaderBase::EndFramework() {
    End();
    CShaderStateManager* manager = stateManager;
    // The view is restored only while it is still this shader's, so one installed by someone else
    // in the meantime is kept.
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

// The parameter texture needs no release of its own: the resource that owns it is what holds the
// reference.
CZUNOEffectShader::~CZUNOEffectShader() {
    Hold(&screenTexture, nullptr);
    if (parameterResource != nullptr) parameterResource->Release();
}

void CZUNOEffectShader::SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture,
                                           CDX9TexContext* owner) {
    if (kind != kEffectParameterTextureKind) return;
    // The new owner is referenced before the old one is released, so passing the same owner twice
    // is harmless. The record itself is a plain pointer that stays valid through this reference.
    if (owner != nullptr) owner->AddRef();
    if (parameterResource != nullptr) parameterResource->Release();
    parameterResource = owner;
    parameterTexture = texture;
    // Clearing the texture leaves the last parameter value in the table.
    if (texture == nullptr) return;
    const float value = ParameterListValue(texture);
    SetLeadingFloats(parameterTables[0], kEffectParameterValue, &value, 1);
}

bool CZUNOEffectShader::CommitChanges() {
    if (!PrepareCommit()) return false;
    const std::int32_t pass = currentPass;
    // The screen and depth textures share this one stage. A screen pass without a screen texture
    // leaves the stage as it was, while a depth pass falls back to the default texture and then to
    // none.
    if (firstFreeStage >= 0 && firstFreeStage < kSamplerStages) {
        if (kEffectScreenPasses.Has(pass)) {
            if (screenTexture != nullptr) device->SetTexture(firstFreeStage, screenTexture->GetRecord());
        } else if (kEffectDepthPasses.Has(pass)) {
            const CDX9Texture* depth = depthTexture != nullptr ? depthTexture : defaultTexture;
            device->SetTexture(firstFreeStage, depth != nullptr ? depth->GetRecord() : nullptr);
        }
    }
    if (parameterTextureStage >= 0 && parameterTextureStage < kSamplerStages)
        device->SetTexture(parameterTextureStage, parameterTexture);

    const bool vertexShared = vertexLayoutMask.Has(pass);
    const bool pixelShared = pixelLayoutMask.Has(pass);
    // A side is skipped only if its layout is shared and this pass has already uploaded to it.
    // With the vertex side committed and the pixel side not shared, for example, only the pixel
    // constants are flushed.
    const bool vertexSide = !(vertexShared && vertexCommitted.Has(pass));
    const bool pixelSide = !(pixelShared && pixelCommitted.Has(pass));
    if (vertexSide && pixelSide) {
        stateManager->CommitConstants();
    } else if (vertexSide) {
        stateManager->FlushVertexConstants();
    } else if (pixelSide) {
        stateManager->FlushPixelConstants();
    }
    // Only shared passes are recorded; the others upload on each commit. A recorded pass does not
    // upload again until the set is cleared, so a constant changed in between needs that clearing
    // to reach it.
    if (vertexShared) vertexCommitted.Add(pass);
    if (pixelShared) pixelCommitted.Add(pass);
    return true;
}

// BeginDraw turns the texture's size and area into the screen transform, so the texture has to be
// set before it.
void CZUNOEffectShader::SetScreenTexture(CDX9Texture* texture) {
    Hold(&screenTexture, texture);
    screenArea = AreaOf(texture);
}

bool CZUNOEffectShader::InitializeParameters() {
    if (archive == nullptr) return false;
    const S_SHADER_FILE_HEADER& header = archive->Header();
    // The revision's offset counts from the start of the file header; subtracting the array's own
    // offset gives its place within the array, and the assertion proves that four bytes fit there.
    constexpr std::size_t kAt =
        kEffectShaderRevisionOffset - offsetof(S_SHADER_FILE_HEADER, inlineDefaultData);
    static_assert(kAt + 4 <= sizeof(header.inlineDefaultData));
    std::uint32_t revision;
    std::memcpy(&revision, header.inlineDefaultData + kAt, sizeof(revision));
    if (revision < kEffectShaderMinRevision) return false;
    CZUNOEffectShaderBase::InitializeParameters();
    CShaderParameterTable* table = parameterTables[0];
    // The entry is bound to the member matrix, so BeginDraw updates the member in place and only
    // has to set the dirty bit.
    if (table != nullptr && table->entryCount > kEffectCameraMatrix)
        table->BindArrayKind2(kEffectCameraMatrix, &cameraMatrix, sizeof cameraMatrix);
    const float options[2] = {1.0f, 0.0f};
    SetLeadingFloats(table, kEffectOptions, options, 2);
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
    // Keeps the lowest bit of each run of set bits: a mask of 0x0C shifts to 0x18, and 0x0C
    // without those bits is 0x04. A zero mask gives zero, which means no stencil.
    stencilReference = mask & ~(mask << 1);

    const S_RENDER_TARGET_SET* targets = device->GetCurrentTargetSet();
    const CDX9Surface* colour =
        targets != nullptr && targets->count > 0 ? targets->GetColorSurface(0) : nullptr;
    // The target's width and height are divisors below, so an empty or absent target is refused,
    // after taking back what the base class had begun.
    if (colour == nullptr || colour->GetWidth() <= 0 || colour->GetHeight() <= 0) {
        EndFramework();
        return false;
    }
    CShaderParameterTable* table = parameterTables[0];
    // Without a full set of entries the effect constants are skipped, but drawing still goes
    // ahead.
    if (table == nullptr || table->entryCount < kEffectParameterCount) return true;

    S_MATRIX44 inverse;
    // This inverse holds only for a view made of rotation and translation.
    InvertRigidMatrix(&inverse, &camera.view);
    // An unchanged camera is not marked dirty, which spares the upload.
    if (!CompareMatrix44(&inverse, &cameraMatrix)) {
        cameraMatrix = inverse;
        table->dirty |= ShaderParamBit(kEffectCameraMatrix);
    }
    if (depthTexture != nullptr && depthEncoding == 1) {
        float nearClip = camera.nearClip;
        float farClip = camera.farClip;
        // With reversed depth a stored 0 means the far plane, so the two distances trade places in
        // the formula.
        if ((camera.flags & kCameraReversedDepth) != 0) std::swap(nearClip, farClip);
        // One over the view distance is linear in stored depth d: t + d * u. With near 1 and far
        // 1000, t is 1 and u is -0.999, so d = 0 gives 1 and d = 1 gives 0.001.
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
    // For a target 1280 wide and a viewport at 320 with width 640, a is 0.25 and cx is 0.5, so
    // clip x from -1 to 1 covers 0.25 to 0.75 of the target.
    const float a = halfWidth / width;
    // Negative because clip y points up while texture rows run down.
    const float b = -halfHeight / height;
    const float cx = (static_cast<float>(viewport.x) + halfWidth) / width;
    const float cy = (static_cast<float>(viewport.y) + halfHeight) / height;
    // As the inputs are fractions of the target, a depth or screen texture of another size still
    // lines up with it.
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
        // A caller that ignores the false result still finds a procedure it can call.
        drawProcedure = &DrawNothing;
        return false;
    }
    drawProcedure = ProcedureOf(kind, stencilMask != 0);
    const bool screenQuads = kind >= 22 && kind <= 24;
    // Only these kinds set their own blending; the others draw with the state already on the
    // device.
    if (screenQuads || (kind >= 62 && kind <= 65)) device->SetBlendState(kScreenBlendWord);
    if (screenQuads) {
        // An earlier primitive may have turned the alpha test on, so it is switched off again for
        // the screen quads.
        device->SetAlphaTest(kCompareGreaterEqual, 0);
        device->SetAlphaTestEnable(0);
    }
    // Comes last because it works on the pass that BeginPass has just made current.
    return CommitChanges();
}

void CZUNOEffectShader::EndPrimitive(S_EFFECT_DRAW_CONTEXT*) {
    // The stencil state is reset only when a mask was given, since without one the stencil
    // procedure is never chosen.
    if (stencilMask != 0) {
        device->SetStencilEnable(0);
        device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
    }
    // Forgotten here so the next primitive does not take the geometry of this one as still
    // current.
    lastMeshGeometry = nullptr;
    if (currentPass >= 0) EndPass();
}

}  // namespace zuno
