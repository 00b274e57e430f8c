// The stage's owner of the engine terrain: it loads the terrain, its stage terrain shader, a variant
// texture or the pattern textures from the sections of the stage's terrain file, lists the visible patches
// per view, scrolls and fades the pattern map and feeds the ground strain every frame, and draws the
// terrain's colour and blended passes. Its height field answers the stage's ground queries. One per stage,
// held by the stage object. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CBlendMapTerrain;
class CDX9GraphicsDevice;
class CDX9TexContext;
class CDX9Texture;
class CHeightField;
class CSceneContext;
class CScene;
class CTerrainDisplayList;
class IMemoryAllocator;
struct S_CAMERA;
struct S_TEXTURE_RECORD;
}  // namespace zuno

class CStageTerrainShader;

// The ground strain the stage hands to the terrain shader each frame while it is on.
struct SStageStrain {
    std::int32_t enabled;
    float rate;
    float radial;
    zuno::S_VECTOR4 point;  // x, y, z
};

class CStageTerrain {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr std::uint32_t kDefaultColour = 0xFF602020;
    static constexpr float kDefaultScrollSpeed = 0.3f;
    static constexpr float kDefaultDistance = 20000.0f;
    // Below this height offset the colour pass draws nothing.
    static constexpr float kHiddenHeightOffset = -10000.0f;
    // The effect parameter kind that hands the shader its pattern texture.
    static constexpr std::int32_t kPatternTextureKind = 7;
    enum EFadeState : std::int32_t { kFadeIdle = 0, kFadeOut = 1, kFadeIn = 2 };

    // Allocates the object (tag 43) with its defaults and registers the stage's height-field loader with
    // the terrain reader; null when the allocation fails.
    static CStageTerrain* Create(zuno::IMemoryAllocator* allocator);
    // Releases the pattern pack, the variant texture, the shader and the terrain, then frees the object.
    void Release();

    // ---- the terrain file's sections, each as bytes in memory; false when nothing was made ----
    bool LoadTerrain(zuno::CDX9GraphicsDevice* device, const void* data, std::uint32_t size);
    bool LoadShader(zuno::CDX9GraphicsDevice* device, const void* data, std::uint32_t size);
    bool LoadVariantTexture(zuno::CDX9GraphicsDevice* device, const void* data, std::uint32_t size);
    bool LoadPatternTextures(zuno::CDX9GraphicsDevice* device, const void* data, std::uint32_t size);

    // ---- per view and per frame ----
    // Lists the patches one view sees into its display list; what the terrain's BuildDisplayList answers
    // (false without a terrain).
    bool BuildViewList(const zuno::S_CAMERA& camera, zuno::CTerrainDisplayList* list);
    // Pattern scroll and fade, then the strain values (strain null or off: none). t: the frame step / 60.
    void Update(float t, const SStageStrain* strain);
    void StepPatternFade();
    // The opaque pass; viewTarget is the terrain's render-target texture 1.
    // The scene is the stage's engine scene, whose current shader is ended and light context forced.
    void DrawColourPass(zuno::CDX9GraphicsDevice* device, zuno::CScene* scene,
                        const zuno::CTerrainDisplayList* list, zuno::CDX9Texture* viewTarget,
                        zuno::CSceneContext* lightContext);
    // The blended pass into the first level of the view's render-target texture (null or without a
    // surface: no target), over the current depth surface; then pending targets are applied, the immediate
    // batch flushed and the depth cleared to 1.0 with or without a target.
    void DrawBlendPassToTarget(zuno::CDX9GraphicsDevice* device, const zuno::CTerrainDisplayList* list,
                               zuno::CDX9Texture* target);

    // ---- what the stage reads ----
    zuno::CHeightField* GetHeightField() const;
    bool HasVariantTexture() const { return variantTexture != nullptr; }
    bool HasPatternTextures() const { return patternPack != nullptr; }
    // The pattern texture at the current index; null without a pack or with an index outside it.
    const zuno::S_TEXTURE_RECORD* GetCurrentPatternTexture() const;

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CBlendMapTerrain* terrain = nullptr;
    CStageTerrainShader* shader = nullptr;
    std::int32_t strainRateIndex = -1;
    std::int32_t radialIndex = -1;
    std::int32_t strainPointIndex = -1;
    zuno::S_MATRIX44 matrix{};
    zuno::S_VECTOR4 terrainColour{};
    std::uint32_t colour = 0xFF000000;
    zuno::CDX9TexContext* variantTexture = nullptr;
    zuno::S_MATRIX44 worldToPattern{};
    zuno::CDX9TexContext* patternPack = nullptr;
    std::int32_t patternIndex = 0;
    float patternScroll = 0.0f;
    std::int32_t scrollEnabled = 1;
    float scrollSpeed = kDefaultScrollSpeed;
    float distances[2] = {kDefaultDistance, kDefaultDistance};
    float direction[2] = {1.0f, 0.0f};  // x, z
    float patternFade = 1.0f;
    std::int32_t fadeState = kFadeIdle;
    std::int32_t keepLightVariant = 0;
    float heightOffset = 0.0f;

private:
    CStageTerrain() = default;
    ~CStageTerrain() = default;

    void BuildPatternMatrix();
};
