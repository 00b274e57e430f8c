// The screen shaders: the small pixel programs that menus, the HUD and a few scene effects draw 2D
// rectangles through (a colour filter, a cross-fade, an offset-and-scale lookup, a separable blur, an alpha
// overwrite, a shadow filter, a plain alpha and the UI program), held in ten numbered slots with the
// handles of their named constants. One binder per slot loads and releases it; an apply puts the device
// into its shader-driven 2D mode (5), binds the slot's program and sets its constants; an unbind goes back
// to the default 2D mode (3). Made once at start-up, destroyed at shutdown. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9HLPixelShader;
class CDX9HLVertexShader;
class CDX9Texture;
class IMemoryAllocator;
}  // namespace zuno

inline constexpr std::int32_t kScreenShaderSlotCount = 10;

// The slots by what they draw.
enum EScreenShaderSlot : std::int32_t {
    kScreenColorFilterSlot = 0,
    kScreenLerpFilterSlot = 1,
    kScreenOffsetScaleSlot = 2,
    kScreenSharpenSlot = 3,  // loaded, never applied
    kScreenGaussianBlurSlot = 4,
    kScreenAlphaOverwriteSlot = 5,
    kScreenShadowFilterSlot = 6,
    kScreenAlphaFilterSlot = 7,
    kScreenUiSlot = 8,
    kScreenSpareSlot = 9,  // loaded, never applied
};

// The program files of slot n: pixel 2289 + 2n, vertex 2290 + 2n.
inline constexpr std::uint32_t kScreenPixelProgramFirstFile = 2289;
inline constexpr std::uint32_t kScreenVertexProgramFirstFile = 2290;

class CScreenShaderSet {
public:
    virtual ~CScreenShaderSet() = default;

    // Loads file 2289 + 2n into slot n's pixel program (when n is at most 9 and the slot has none yet),
    // then makes its constant list of `count` handles looked up by name (0 for a name the program lacks).
    // 0 when the slot already has a list or the list cannot be allocated; a missing program still
    // gives 1 with every handle 0.
    int LoadPixelProgram(std::int32_t slot, std::int32_t count, const char* const* names);
    // The vertex program, its constant list and its "matProj" handle.
    void ReleaseVertexSlot(std::int32_t slot);
    // The pixel program and its constant list.
    void ReleasePixelSlot(std::int32_t slot);
    // Both constant lists of every slot; counts and "matProj" handles cleared.
    void FreeConstantLists();

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::CDX9HLVertexShader* vertexPrograms[kScreenShaderSlotCount] = {};  // one reference each
    zuno::CDX9HLPixelShader* pixelPrograms[kScreenShaderSlotCount] = {};
    std::uint32_t* vertexConstants[kScreenShaderSlotCount] = {};  // never filled; freed when present
    std::uint32_t* pixelConstants[kScreenShaderSlotCount] = {};
    std::uint8_t vertexConstantCounts[kScreenShaderSlotCount] = {};
    std::uint8_t pixelConstantCounts[kScreenShaderSlotCount] = {};
    std::uint32_t matProj[kScreenShaderSlotCount] = {};
};

// Loads and releases one slot; all its state lives in the shader set.
class CScreenShaderBinder {
public:
    explicit CScreenShaderBinder(std::int32_t slot = 0) : slot(slot) {}
    virtual ~CScreenShaderBinder() = default;

    // 1 on success, 0 when the slot's constant list already exists (the list is kept).
    int Load() const;
    void Release() const;
    // Non-zero when the slot's pixel program exists.
    int IsLoaded() const;
    std::int32_t GetSlot() const { return slot; }

private:
    std::int32_t slot;
};

class CScreenShaderBinderSet {
public:
    // The order the binders load and release in.
    static constexpr std::int32_t kOrder[kScreenShaderSlotCount] = {3, 1, 4, 2, 6, 0, 7, 8, 9, 5};

    CScreenShaderBinderSet();
    virtual ~CScreenShaderBinderSet() = default;

    void LoadAll() const;
    void ReleaseAll() const;
    // Slot n's binder; null for a slot outside 0-9.
    const CScreenShaderBinder* ForSlot(std::int32_t slot) const;

    zuno::IMemoryAllocator* owner = nullptr;

private:
    CScreenShaderBinder binders[kScreenShaderSlotCount];
};

// Makes the set and its binders from the allocator and loads every slot; null (nothing made) when the set
// already exists or memory runs out. A missing program file only leaves its slot unloaded.
CScreenShaderSet* CreateScreenShaders(zuno::IMemoryAllocator* allocator);
// Releases every slot and frees both; nothing when there is no set.
void DestroyScreenShaders();
CScreenShaderSet* GetScreenShaderSet();
CScreenShaderBinderSet* GetScreenShaderBinderSet();
// Slot n's binder in the binder set, or null: callers ask it IsLoaded before applying.
const CScreenShaderBinder* GetScreenShaderBinder(std::int32_t slot);
// True when slot n's binder reports its program loaded.
bool IsScreenShaderLoaded(std::int32_t slot);

// The program file images of slot n, from the set's allocator (freed by the caller through it); null when
// the file is missing or the slot is outside 0-9.
void* LoadScreenVertexProgramFile(std::int32_t slot, std::uint32_t* size);
void* LoadScreenPixelProgramFile(std::int32_t slot, std::uint32_t* size);

// The applies: 2D mode 5 with the slot's program bound (swapped, and the pending batch flushed, only when
// it differs) and its constants set. Constants the program lacks are skipped.
void ApplyScreenColorFilter(float a, float b, float c, float d, float e, float f);
void ApplyScreenLerpFilter(float weight);
// rect is x0, y0, x1, y1 in pixels, texRect s0, t0, s1, t1.
void ApplyScreenOffsetScaleFilter(const std::int32_t* rect, const float* texRect, float a, float b);
// Direction 0 blurs along x, 1 along y; the eight weights always sum to 0.5.
void ApplyScreenGaussianBlur(std::int32_t direction, float width, float height, float lerpWeight,
                             float variance);
void ApplyScreenAlphaOverwrite(float overwriteAlpha, float ignoreAlpha);
void ApplyScreenShadowFilter(float lerpWeight, float alphaThreshold, float shadowIntensity);
void ApplyScreenAlphaFilter(float alpha);
void SetUiPixelShader();
// Back to 2D mode 3 without a program.
void UnbindScreenShader();

// The eight blur weights for a variance (below 1.1920929e-05 reads as 0.01).
void ComputeGaussianWeights(float variance, float* weights);

// A textured rectangle through the colour filter: 1 drawn, 0 when the binder is not loaded or there is
// no texture. texRect is s0, t0, s1, t1; rect x0, y0, x1, y1 in pixels.
int DrawRectWithColorFilter(const CScreenShaderBinder* binder, const zuno::CDX9Texture* texture,
                            const float* texRect, const std::int32_t* rect, const float* filter, float depth);

// What RenderTextureWithLerpFilter draws: the texture into the target, rect (x0, y0, x1, y1 in target
// pixels) with texRect.
struct SScreenTargetDraw {
    const zuno::CDX9Texture* texture = nullptr;
    zuno::CDX9Texture* target = nullptr;
    float rect[4] = {};
    float texRect[4] = {};
};
// Draws the record's texture into its cleared target through the cross-fade; the target, or null when the
// binder is not loaded or there is no target.
zuno::CDX9Texture* RenderTextureWithLerpFilter(const SScreenTargetDraw& draw, const CScreenShaderBinder* binder,
                                               float lerpWeight);
// Two blur passes, across into target 1 and down into target 2, over the screen's size; target 2, or null
// when a target is missing.
zuno::CDX9Texture* RenderGaussianBlur(const zuno::CDX9Texture* source, zuno::CDX9Texture* target1,
                                      zuno::CDX9Texture* target2, float variance);
