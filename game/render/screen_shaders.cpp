/*
 * Loads the screen programs slot by slot and binds them for 2D drawing. One global set holds each
 * slot's programs and constant handles, and a second global holds the binders that load and
 * release those slots, so CreateScreenShaders must come before any apply. An apply binds the
 * slot's pixel program and sets its constants, the draw follows, and UnbindScreenShader puts the
 * default 2D state back. The two render functions wrap that sequence in a pass of their own into a
 * target and then resume the caller's 2D mode.
 */
#include "game/render/screen_shaders.h"

#include <cmath>
#include <cstring>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace {

// Both are made by CreateScreenShaders and dropped by DestroyScreenShaders. Program files are read
// and freed with the set's owner, so nothing loads while g_set is null.
CScreenShaderSet* g_set = nullptr;
CScreenShaderBinderSet* g_binders = nullptr;

// The 2D draw modes: 3 draws textures times the vertex colour, 5 through the bound 2D pixel program.
constexpr std::uint32_t kDefault2DMode = 3;
constexpr std::uint32_t kProgram2DMode = 5;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kTargetDrawDepth = 2.9802325e-07f;
constexpr std::uint32_t kClearEverything = 15;
constexpr float kSmallestVariance = 1.1920929e-05f;
constexpr float kDefaultVariance = 0.01f;
constexpr std::int32_t kGaussianTaps = 8;

// count tells how many of the six name places are used; the rest are null and must not be looked
// up.
struct SSlotConstants {
    std::int32_t count;
    const char* names[6];
};

// The pixel constants of slots 0-7, in the order the applies set them.
constexpr SSlotConstants kSlotConstants[8] = {
    {6,
     {"fLerpWeightColor", "fLerpWeightLuminance", "fLuminanceIntensity", "fCb", "fCr", "fContrastIntensity"}},
    {1, {"fLerpWeight"}},
    {2, {"fOffset", "fScale"}},
    {2, {"fIntensity", "fSharpness"}},
    {3, {"fLerpWeight", "vTexOffset", "arfGaussWeight"}},
    {3, {"fOverwriteAlpha", "bIgnoreAlpha", "fIgnoreAlpha"}},
    {4, {"fLerpWeight", "bDisableFadeOut", "fAlphaThreshold", "fShadowIntensity"}},
    {1, {"fAlpha"}},
};

bool ValidSlot(std::int32_t slot) {
    return slot >= 0 && slot < kScreenShaderSlotCount;
}

// Slots 1 and 9 draw with the 2D pipeline's own vertex stage.
bool HasVertexProgram(std::int32_t slot) {
    return slot != kScreenLerpFilterSlot && slot != kScreenSpareSlot;
}

void* LoadProgramFile(std::uint32_t fileId, std::uint32_t* size) {
    *size = 0;
    if (g_set == nullptr || g_set->owner == nullptr) return nullptr;
    return LoadFileById(fileId, g_set->owner, size);
}

void FreeImage(void* image) {
    if (image != nullptr && g_set != nullptr) g_set->owner->Free(image);
}

// The file image is needed only while the program is created and is freed right after. A missing
// file or device gives null, and the slot then has no pixel program.
zuno::CDX9HLPixelShader* CreatePixelProgramFromFile(std::int32_t slot) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    std::uint32_t size = 0;
    void* image = LoadScreenPixelProgramFile(slot, &size);
    zuno::CDX9HLPixelShader* program =
        (image != nullptr && device != nullptr) ? device->CreatePixelShader(image, size) : nullptr;
    FreeImage(image);
    return program;
}

// The common start of every apply; the program whose constants follow, or null.
zuno::CDX9HLPixelShader* BeginApply(std::int32_t slot) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || g_set == nullptr) return nullptr;
    // The device flushes its pending batch only when the mode or the program really changes.
    device->Set2DVertexShader(nullptr);
    device->Set2DShadingMode(kProgram2DMode);
    zuno::CDX9HLPixelShader* program = g_set->pixelPrograms[slot];
    // The program goes both to the 2D pipeline and to the device itself; UnbindScreenShader has to
    // clear both.
    device->Set2DPixelShader(program);
    device->SetPixelShader(program);
    return program;
}

// Constant i of the slot when the list covers it and the program has it; 0 otherwise.
std::uint32_t Handle(std::int32_t slot, std::int32_t i) {
    if (g_set->pixelConstants[slot] == nullptr || i >= g_set->pixelConstantCounts[slot]) return 0;
    return g_set->pixelConstants[slot][i];
}

// i is the position of the name in the slot's row of kSlotConstants, so reordering a row sends
// values to the wrong constant. A handle of 0 means the program has no such constant, and the
// value is dropped without an error.
void SetFloat(zuno::CDX9HLPixelShader* program, std::int32_t slot, std::int32_t i, float value) {
    const std::uint32_t handle = Handle(slot, i);
    if (program == nullptr || handle == 0) return;
    program->GetConstantTable()->SetFloat(program->GetD3DDevice(), handle, value);
}

void SetPair(zuno::CDX9HLPixelShader* program, std::int32_t slot, std::int32_t i, float x, float y) {
    const std::uint32_t handle = Handle(slot, i);
    if (program == nullptr || handle == 0) return;
    const float pair[2] = {x, y};
    // SetValue takes a size in bytes, here 8, whereas SetFloatArray below takes a number of
    // floats.
    program->GetConstantTable()->SetValue(program->GetD3DDevice(), handle, pair, sizeof(pair));
}

void SetFloats(zuno::CDX9HLPixelShader* program, std::int32_t slot, std::int32_t i, const float* values,
               std::uint32_t count) {
    const std::uint32_t handle = Handle(slot, i);
    if (program == nullptr || handle == 0) return;
    program->GetConstantTable()->SetFloatArray(program->GetD3DDevice(), handle, values, count);
}

// Leaves 2D mode for a draw into a target; the caller's 2D mode comes back at the end.
struct STargetPass {
    zuno::CDX9GraphicsDevice* device;
    // Draws into the target when the device is inside a frame, out of 2D mode and the target can be
    // pushed as the only colour target: cleared, then in 2D mode until End.
    bool Begin(zuno::CDX9Texture* target) const {
        // A pass is refused while 2D mode is on, which is why the callers call End2D before Begin.
        if (!device->IsInScene() || device->IsIn2DMode()) return false;
        zuno::CDX9Surface* surface = target->GetSurfaces();
        // When the push fails there is nothing to pop, so End may be called only after Begin
        // answered true.
        if (surface == nullptr || !device->PushRenderTargets(&surface, 1, true)) return false;
        device->ClearView(kClearEverything, 0, 0.0f);
        device->Begin2D();
        return true;
    }
    void End() const {
        device->End2D();
        device->PopRenderTargets();
    }
};

}  // namespace

// Answers 1 once the constant list exists, even when the program could not be created: the zeroed
// list then leaves every handle at 0 and the setters skip them. The limit of 255 comes from the
// count being stored in one byte.
int CScreenShaderSet::LoadPixelProgram(std::int32_t slot, std::int32_t count, const char* const* names) {
    if (!ValidSlot(slot) || count < 0 || count > 255) return 0;
    // A loaded slot keeps its program and list: making a second program would lose the first.
    if (pixelConstants[slot] != nullptr) return 0;
    // A program left from an earlier call whose list allocation failed is used again instead of
    // being created twice.
    if (pixelPrograms[slot] == nullptr) pixelPrograms[slot] = CreatePixelProgramFromFile(slot);
    const std::int32_t bytes = count * static_cast<std::int32_t>(sizeof(std::uint32_t));
    // A count of 0 still takes 4 bytes, because a non-null list is what marks the slot as loaded.
    auto* list = static_cast<std::uint32_t*>(owner->AllocateZeroed(bytes > 0 ? bytes : 4, nullptr));
    if (list == nullptr) return 0;
    pixelConstants[slot] = list;
    pixelConstantCounts[slot] = static_cast<std::uint8_t>(count);
    zuno::CDX9HLPixelShader* program = pixelPrograms[slot];
    if (program != nullptr) {
        for (std::int32_t i = 0; i < count; ++i)
            list[i] = program->GetConstantTable()->GetConstantByName(0, names[i]);
    }
    return 1;
}

// Each field is reset after its release, so a second call for the same slot does nothing.
void CScreenShaderSet::ReleaseVertexSlot(std::int32_t slot) {
    if (!ValidSlot(slot)) return;
    if (vertexPrograms[slot] != nullptr) vertexPrograms[slot]->Release();
    vertexPrograms[slot] = nullptr;
    if (vertexConstants[slot] != nullptr) owner->Free(vertexConstants[slot]);
    vertexConstants[slot] = nullptr;
    vertexConstantCounts[slot] = 0;
    matProj[slot] = 0;
}

// Clearing the list pointer is also what lets LoadPixelProgram fill the slot again.
void CScreenShaderSet::ReleasePixelSlot(std::int32_t slot) {
    if (!ValidSlot(slot)) return;
    if (pixelPrograms[slot] != nullptr) pixelPrograms[slot]->Release();
    pixelPrograms[slot] = nullptr;
    if (pixelConstants[slot] != nullptr) owner->Free(pixelConstants[slot]);
    pixelConstants[slot] = nullptr;
    pixelConstantCounts[slot] = 0;
}

// Frees the lists only and leaves the programs alone; DestroyScreenShaders has the binders release
// those first. Lists that the binders already freed are null by then and are skipped.
void CScreenShaderSet::FreeConstantLists() {
    for (std::int32_t slot = 0; slot < kScreenShaderSlotCount; ++slot) {
        if (vertexConstants[slot] != nullptr) owner->Free(vertexConstants[slot]);
        if (pixelConstants[slot] != nullptr) owner->Free(pixelConstants[slot]);
        vertexConstants[slot] = nullptr;
        pixelConstants[slot] = nullptr;
        vertexConstantCounts[slot] = 0;
        pixelConstantCounts[slot] = 0;
        matProj[slot] = 0;
    }
}

// Loads the vertex half if it is missing, then the pixel half, whose result alone is answered. A
// vertex program that fails does not stop the pixel program. The answer is 0 for a slot that is
// already loaded too, so IsLoaded is the call that tells whether a program is there.
int CScreenShaderBinder::Load() const {
    if (g_set == nullptr || !ValidSlot(slot)) return 0;
    if (HasVertexProgram(slot) && g_set->vertexPrograms[slot] == nullptr) {
        zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
        std::uint32_t size = 0;
        void* image = LoadScreenVertexProgramFile(slot, &size);
        zuno::CDX9HLVertexShader* program =
            (image != nullptr && device != nullptr) ? device->CreateVertexShader(image, size) : nullptr;
        FreeImage(image);
        g_set->vertexPrograms[slot] = program;
        if (program != nullptr) g_set->matProj[slot] = program->GetConstantTable()->GetConstantByName(0, "matProj");
    }
    // Only slots 0 to 7 have a row in kSlotConstants. Later slots get a pixel program without a
    // constant list, and 1 is answered for them even when creating the program failed.
    if (slot < 8) {
        const SSlotConstants& constants = kSlotConstants[slot];
        return g_set->LoadPixelProgram(slot, constants.count, constants.names);
    }
    if (g_set->pixelPrograms[slot] != nullptr) return 0;
    g_set->pixelPrograms[slot] = CreatePixelProgramFromFile(slot);
    return 1;
}

void CScreenShaderBinder::Release() const {
    if (g_set == nullptr) return;
    // HasVertexProgram is also true for an invalid slot; the range checks in the two release
    // methods turn such a slot away.
    if (HasVertexProgram(slot)) g_set->ReleaseVertexSlot(slot);
    g_set->ReleasePixelSlot(slot);
}

// Looks at the pixel program alone: a slot whose vertex program is missing still counts as loaded.
int CScreenShaderBinder::IsLoaded() const {
    return g_set != nullptr && ValidSlot(slot) && g_set->pixelPrograms[slot] != nullptr ? 1 : 0;
}

CScreenShaderBinderSet::CScreenShaderBinderSet() {
    // A binder's position follows kOrder and need not equal its slot number, so lookups go through
    // ForSlot rather than indexing by slot.
    for (std::int32_t i = 0; i < kScreenShaderSlotCount; ++i) binders[i] = CScreenShaderBinder(kOrder[i]);
}

// The results are ignored, so one slot that fails does not keep the rest from loading.
void CScreenShaderBinderSet::LoadAll() const {
    for (const CScreenShaderBinder& binder : binders) binder.Load();
}

void CScreenShaderBinderSet::ReleaseAll() const {
    for (const CScreenShaderBinder& binder : binders) binder.Release();
}

const CScreenShaderBinder* CScreenShaderBinderSet::ForSlot(std::int32_t slot) const {
    for (const CScreenShaderBinder& binder : binders) {
        if (binder.GetSlot() == slot) return &binder;
    }
    return nullptr;
}

// Answers null when a set already exists and leaves that set untouched; GetScreenShaderSet returns
// the existing one.
CScreenShaderSet* CreateScreenShaders(zuno::IMemoryAllocator* allocator) {
    if (g_set != nullptr || allocator == nullptr) return nullptr;
    g_set = NewGameObject<CScreenShaderSet>(allocator);
    if (g_set == nullptr) return nullptr;
    g_set->owner = allocator;
    if (g_binders != nullptr) {
        DestroyScreenShaders();
        return nullptr;
    }
    g_binders = NewGameObject<CScreenShaderBinderSet>(allocator);
    if (g_binders == nullptr) {
        DestroyScreenShaders();
        return nullptr;
    }
    g_binders->owner = allocator;
    // Runs only after g_set and its owner are in place, since the binders load through them.
    // Programs that fail do not fail the creation, so users check IsScreenShaderLoaded for the
    // slot they need.
    g_binders->LoadAll();
    return g_set;
}

void DestroyScreenShaders() {
    if (g_set == nullptr) return;
    if (g_binders != nullptr) {
        // Must happen while g_set is alive: the binders release their slots through it and do
        // nothing once it is null.
        g_binders->ReleaseAll();
        DeleteGameObject(g_binders, g_binders->owner);
        g_binders = nullptr;
    }
    g_set->FreeConstantLists();
    DeleteGameObject(g_set, g_set->owner);
    g_set = nullptr;
}

CScreenShaderSet* GetScreenShaderSet() {
    return g_set;
}

CScreenShaderBinderSet* GetScreenShaderBinderSet() {
    return g_binders;
}

const CScreenShaderBinder* GetScreenShaderBinder(std::int32_t slot) {
    return g_binders != nullptr ? g_binders->ForSlot(slot) : nullptr;
}

bool IsScreenShaderLoaded(std::int32_t slot) {
    const CScreenShaderBinder* binder = GetScreenShaderBinder(slot);
    return binder != nullptr && binder->IsLoaded() != 0;
}

// The image belongs to the caller and has to be freed with the allocator of the set. size is 0
// when the slot is out of range or there is no set.
void* LoadScreenVertexProgramFile(std::int32_t slot, std::uint32_t* size) {
    *size = 0;
    if (!ValidSlot(slot)) return nullptr;
    // The ids of one kind lie two apart, so slot 3 reads the first id plus 6. The pixel files
    // below use the same step from their own first id.
    return LoadProgramFile(kScreenVertexProgramFirstFile + 2 * static_cast<std::uint32_t>(slot), size);
}

void* LoadScreenPixelProgramFile(std::int32_t slot, std::uint32_t* size) {
    *size = 0;
    if (!ValidSlot(slot)) return nullptr;
    return LoadProgramFile(kScreenPixelProgramFirstFile + 2 * static_cast<std::uint32_t>(slot), size);
}

// The arguments follow the slot's name row: a goes to fLerpWeightColor, b to fLerpWeightLuminance,
// and so on to f in fContrastIntensity.
void ApplyScreenColorFilter(float a, float b, float c, float d, float e, float f) {
    zuno::CDX9HLPixelShader* program = BeginApply(kScreenColorFilterSlot);
    const float values[6] = {a, b, c, d, e, f};
    for (std::int32_t i = 0; i < 6; ++i) SetFloat(program, kScreenColorFilterSlot, i, values[i]);
}

void ApplyScreenLerpFilter(float weight) {
    SetFloat(BeginApply(kScreenLerpFilterSlot), kScreenLerpFilterSlot, 0, weight);
}

// rect and texRect both hold left, top, right, bottom. The scale is the rectangle's share of a by
// b divided by the share of the texture it shows: 320 pixels wide with a = 640 and u from 0 to
// 0.25 gives 0.5 * 4 = 2. The absolute value keeps the scale positive for a mirrored texRect. a, b
// and both texture extents must not be zero.
void ApplyScreenOffsetScaleFilter(const std::int32_t* rect, const float* texRect, float a, float b) {
    zuno::CDX9HLPixelShader* program = BeginApply(kScreenOffsetScaleSlot);
    SetPair(program, kScreenOffsetScaleSlot, 0, texRect[0], texRect[1]);
    const float scaleX = static_cast<float>(rect[2] - rect[0]) / a * (1.0f / std::fabs(texRect[2] - texRect[0]));
    const float scaleY = static_cast<float>(rect[3] - rect[1]) / b * (1.0f / std::fabs(texRect[3] - texRect[1]));
    SetPair(program, kScreenOffsetScaleSlot, 1, scaleX, scaleY);
}

// Fills eight weights for the odd distances 1, 3, 5 to 15 on one side of the centre. Dividing by
// twice the sum makes them add up to 0.5, so a kernel that uses each weight on both sides adds up
// to 1. With variance 1 the raw values start 0.6065, 0.0111, and the results are about 0.491,
// 0.009 and then almost nothing.
void ComputeGaussianWeights(float variance, float* weights) {
    // Zero, negative and tiny variances become 0.01. There the first raw weight, exp(-50), still
    // fits a float while the next, exp(-450), underflows to 0, so the result is 0.5 followed by
    // zeros.
    if (variance < kSmallestVariance) variance = kDefaultVariance;
    float sum = 0.0f;
    for (std::int32_t i = 0; i < kGaussianTaps; ++i) {
        const float distance = static_cast<float>(2 * i + 1);
        weights[i] = std::exp(distance * distance * -0.5f / variance);
        sum += weights[i];
    }
    for (std::int32_t i = 0; i < kGaussianTaps; ++i) weights[i] /= 2.0f * sum;
}

// Sets up one axis of the blur: direction 0 steps along x, any other value along y. The step is
// one pixel in texture coordinates, for example 1 / 1280 = 0.00078125, so the size used as divisor
// must not be zero.
void ApplyScreenGaussianBlur(std::int32_t direction, float width, float height, float lerpWeight,
                             float variance) {
    zuno::CDX9HLPixelShader* program = BeginApply(kScreenGaussianBlurSlot);
    SetFloat(program, kScreenGaussianBlurSlot, 0, lerpWeight);
    if (direction == 0) {
        SetPair(program, kScreenGaussianBlurSlot, 1, 1.0f / width, 0.0f);
    } else {
        SetPair(program, kScreenGaussianBlurSlot, 1, 0.0f, 1.0f / height);
    }
    float weights[kGaussianTaps];
    ComputeGaussianWeights(variance, weights);
    SetFloats(program, kScreenGaussianBlurSlot, 2, weights, kGaussianTaps);
}

void ApplyScreenAlphaOverwrite(float overwriteAlpha, float ignoreAlpha) {
    zuno::CDX9HLPixelShader* program = BeginApply(kScreenAlphaOverwriteSlot);
    SetFloat(program, kScreenAlphaOverwriteSlot, 0, overwriteAlpha);
    // The flag bIgnoreAlpha is switched on in every call; ignoreAlpha itself goes into the
    // constant after it.
    SetFloat(program, kScreenAlphaOverwriteSlot, 1, 1.0f);
    SetFloat(program, kScreenAlphaOverwriteSlot, 2, ignoreAlpha);
}

void ApplyScreenShadowFilter(float lerpWeight, float alphaThreshold, float shadowIntensity) {
    zuno::CDX9HLPixelShader* program = BeginApply(kScreenShadowFilterSlot);
    SetFloat(program, kScreenShadowFilterSlot, 0, lerpWeight);
    // This sets bDisableFadeOut, which callers cannot choose; their three values go to the
    // constants around it.
    SetFloat(program, kScreenShadowFilterSlot, 1, 1.0f);
    SetFloat(program, kScreenShadowFilterSlot, 2, alphaThreshold);
    SetFloat(program, kScreenShadowFilterSlot, 3, shadowIntensity);
}

void ApplyScreenAlphaFilter(float alpha) {
    SetFloat(BeginApply(kScreenAlphaFilterSlot), kScreenAlphaFilterSlot, 0, alpha);
}

// No constants follow for this slot, so the program that BeginApply returns is not needed.
void SetUiPixelShader() {
    BeginApply(kScreenUiSlot);
}

// Undoes BeginApply and belongs after the draw: without it, later 2D drawing would go on using the
// screen program.
void UnbindScreenShader() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    device->Set2DVertexShader(nullptr);
    device->Set2DShadingMode(kDefault2DMode);
    device->Set2DPixelShader(nullptr);
    device->SetPixelShader(nullptr);
}

// The binder is only asked whether its slot is loaded; the program applied is the one in the
// colour filter slot whichever binder is passed. filter must hold six floats in the order
// ApplyScreenColorFilter takes them. No 2D pass is opened here.
int DrawRectWithColorFilter(const CScreenShaderBinder* binder, const zuno::CDX9Texture* texture,
                            const float* texRect, const std::int32_t* rect, const float* filter, float depth) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || binder == nullptr || binder->IsLoaded() == 0 || texture == nullptr) return 0;
    ApplyScreenColorFilter(filter[0], filter[1], filter[2], filter[3], filter[4], filter[5]);
    device->SetTexture(0, texture->GetRecord());
    device->DrawRect(rect, texRect, kWhite, depth);
    UnbindScreenShader();
    return 1;
}

// Draws one texture into draw.target through the lerp filter. As above, the binder serves only as
// the loaded check.
zuno::CDX9Texture* RenderTextureWithLerpFilter(const SScreenTargetDraw& draw, const CScreenShaderBinder* binder,
                                               float lerpWeight) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || binder == nullptr || binder->IsLoaded() == 0 || draw.target == nullptr)
        return nullptr;
    // Remembered before End2D, because STargetPass needs 2D mode off and the mode has to be
    // resumed afterwards only if the caller had it on.
    const bool was2D = device->IsIn2DMode();
    device->End2D();
    const STargetPass pass{device};
    if (pass.Begin(draw.target)) {
        if (binder->IsLoaded() != 0) ApplyScreenLerpFilter(lerpWeight);
        // A null texture unbinds stage 0 and the draw still takes place.
        device->SetTexture(0, draw.texture != nullptr ? draw.texture->GetRecord() : nullptr);
        device->DrawRectF(draw.rect, draw.texRect, kWhite, kTargetDrawDepth);
        pass.End();
    }
    // The caller's 2D pass goes on where it was.
    if (was2D) device->Begin2D();
    UnbindScreenShader();
    return draw.target;
}

// Blurs in two passes, one per axis: source into target1 along x, then target1 into target2 along
// y. target1 is scratch space and loses its content. It must differ from both source and target2,
// since otherwise a pass would read the texture it is drawing into.
zuno::CDX9Texture* RenderGaussianBlur(const zuno::CDX9Texture* source, zuno::CDX9Texture* target1,
                                      zuno::CDX9Texture* target2, float variance) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || target1 == nullptr || target2 == nullptr) return nullptr;
    const std::int32_t width = GetScreenWidth();
    const std::int32_t height = GetScreenHeight();
    const std::int32_t rect[4] = {0, 0, width, height};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const bool was2D = device->IsIn2DMode();
    device->End2D();
    const STargetPass pass{device};
    zuno::CDX9Texture* const targets[2] = {target1, target2};
    const zuno::CDX9Texture* const sources[2] = {source, target1};
    for (std::int32_t direction = 0; direction < 2; ++direction) {
        if (!pass.Begin(targets[direction])) continue;
        // Checked in each pass; without the blur program the draw still goes ahead with the 2D
        // state as it stands.
        if (IsScreenShaderLoaded(kScreenGaussianBlurSlot)) {
            ApplyScreenGaussianBlur(direction, static_cast<float>(width), static_cast<float>(height), 1.0f,
                                    variance);
        }
        // With blending off the drawn pixels replace what is in the target instead of mixing with
        // it.
        device->SetAlphaBlendEnable(0, 0);
        const zuno::CDX9Texture* from = sources[direction];
        device->SetTexture(0, from != nullptr ? from->GetRecord() : nullptr);
        device->DrawRect(rect, whole, kWhite, kTargetDrawDepth);
        pass.End();
    }
    if (was2D) device->Begin2D();
    UnbindScreenShader();
    return target2;
}
