// The stage's sea: one simulated water patch repeated over the part of the water plane each camera sees,
// each copy drawn with hardware instancing at a level of detail chosen by its distance, stitched to its
// neighbours' levels. The stage environment creates it when the stage has water, sets its colours,
// textures and wave parameters and draws it in its water pass; the battle frame steps it once per frame.
// Main thread only; the tile's workers run between one Update and the next.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/scene/ocean.h"
#include "game/stage/water_format.h"

namespace zuno {
class CCamera;
class CDX9ChoppyWaterTile;
class CDX9GraphicsDevice;
class CDX9IndexStream;
class CDX9Texture;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class COceanShader;
class IMemoryAllocator;
struct S_BOUNDING_BOX;
struct S_WATER_INDEX_RANGE;
}  // namespace zuno

// Minimum x, minimum z, maximum x, maximum z of the water plane's visible part.
struct S_WATER_RECT {
    float minX;
    float minZ;
    float maxX;
    float maxZ;
};

// Worker threads of the surface's tile.
struct S_WATER_WORKERS {
    std::int32_t priorityLevel;
    std::int32_t count;
};

class COceanSurface final : public zuno::COcean {
public:
    // Asked once per copy before it is drawn: true skips the copy.
    using TileFilter = bool (*)(const zuno::S_VECTOR4& centre, const zuno::S_BOUNDING_BOX& box,
                                const zuno::CCamera* view, std::int32_t lod, void* user);

    static constexpr std::int32_t kVertexBytes = 16;
    static constexpr std::int32_t kInstanceBytes = 12;
    // The copy list the game's sea needs (7 x ceil(36000 / 10000)^2); a larger one is refused.
    static constexpr std::int32_t kMaxCopies = 112;

    // Allocator null: the engine's default. Null when Lx, Lz or the maximum distance is not above 0, the
    // LOD count below 1, the copy list would pass kMaxCopies, or a stream, declaration or the tile cannot
    // be made. One reference, holding one on the device.
    static COceanSurface* CreateOceanSurface(zuno::CDX9GraphicsDevice* device,
                                             zuno::IMemoryAllocator* allocator, std::int32_t n,
                                             std::int32_t m, float lx, float lz, float period,
                                             std::int32_t lodCount, float maxDistance, std::uint32_t unused,
                                             const S_WATER_WORKERS& workers);

    // Frees the region list and the surface to its allocator.
    void Destroy() override;
    // Uploads the tile's last step into the next vertex stream, advances the clock and starts the next
    // step.
    void Update(float step) override;
    // Alpha blending and testing off for the draw; DrawTiles once per shader pass.
    void Draw(zuno::COceanShader* shader, zuno::CCamera* view) override;
    // The water height (plus the offsets of the regions over the point) written into the point's y; the
    // point is left alone and kNoWater answered where there is no water.
    float WaterHeightAt(zuno::S_VECTOR4* point) override;
    // The still water height into the point's y, (0, 1, 0, 0) into the normal.
    float SurfaceAt(zuno::S_VECTOR4* point, zuno::S_VECTOR4* normal) override;
    // The larger of |maximum y| and |minimum y| of the last finished step's box.
    float GetWaveHeight() override;

    // The part of the plane at the water height + offset that the view's frustum cuts; false when the
    // frustum meets it in fewer than three points.
    bool GetVisibleRect(float heightOffset, S_WATER_RECT* out, const zuno::CCamera* view) const;
    // One shader pass of the water: the shader set-up, then one instanced draw per visible copy.
    void DrawTiles(zuno::COceanShader* shader, zuno::CCamera* view);
    // A reference on each (releasing the previous ones): the first becomes texture slot 2 (refraction),
    // the second slot 3; the flag the first camera flag (the refraction camera is the view's).
    void SetEnvironmentTextures(zuno::CDX9Texture* first, zuno::CDX9Texture* second, std::uint8_t flag);
    // Keeps a copy of the list (count 0 clears it); false, with the list unchanged, when the copy cannot
    // be had.
    bool SetRegions(const S_WATER_REGION* entries, std::int32_t count);

    // Wave parameters: a write of the value held does nothing. Wind keeps y 0 and its length over x and
    // z as the wind speed.
    void SetWind(const zuno::S_VECTOR4& value);
    void SetChoppiness(float value);
    // The tile's amplitude becomes (P / h^2)^2, h the mean patch size.
    void SetAmplitudeSetting(float value);
    void SetCutoff(float value);
    // Kept by the surface alone: the tile runs with the gravity it was made with.
    void SetGravity(float value);

    std::int32_t fixedHeight = 0;
    // 1: water wherever no region says otherwise.
    std::int32_t defaultWater = 1;
    float gridOffsetX = 0.0f;
    float gridOffsetZ = 0.0f;
    TileFilter tileFilter = nullptr;
    void* tileFilterUser = nullptr;

    // Wave parameters as last written.
    zuno::S_VECTOR4 wind{};
    float windSpeed = 0.0f;
    float choppiness = 0.0f;
    float gravity = 980.0f;
    // Written straight for a value the tile must not take.
    float cutoff = 0.0f;
    float amplitudeSetting = 0.0f;

    // Read-only after creation.
    std::int32_t n = 0;
    std::int32_t m = 0;
    float lx = 0.0f;
    float lz = 0.0f;
    float period = 1.0f;
    float maxDistance = 0.0f;
    std::int32_t lodCount = 0;
    std::int32_t maxLodDifference = 0;
    std::int32_t maxCopies = 0;
    // lodCount entries.
    float* lodThresholds = nullptr;
    zuno::CDX9ChoppyWaterTile* tile = nullptr;

    // The copies the last DrawTiles drew.
    std::int32_t copyCount = 0;

private:
    COceanSurface() = default;
    ~COceanSurface() override;

    // The LOD of a point at view depth p.
    std::int32_t LodAt(float depth) const;
    // Whether a copy is drawn at centre c, moved by the regions over it.
    bool PlaceCopy(zuno::S_VECTOR4* centre) const;
    bool VisibleRectOfRegions(S_WATER_RECT* rect, const zuno::CCamera* view) const;
    // The tile's slot that the next step reads takes the changed wave values.
    void FlagSpectrumChanged();
    void SetClipPlaneForView(const zuno::CCamera* view, const zuno::S_VECTOR4& direction, float eyeHeight);

    zuno::CDX9VertexStream* vertexStreams[2] = {};
    zuno::CDX9VertexStream* instanceStreams[2] = {};
    std::int32_t vertexIndex = 0;
    std::int32_t instanceIndex = 0;
    zuno::CDX9VertexDeclaration* declaration = nullptr;
    zuno::CDX9IndexStream* indexStream = nullptr;
    std::uint32_t totalIndices = 0;
    zuno::S_VECTOR4 boxMax{};
    zuno::S_VECTOR4 boxMin{};
    S_WATER_REGION* regions = nullptr;
    std::int32_t regionCount = 0;
    // maxCopies entries.
    zuno::S_WATER_INDEX_RANGE* copies = nullptr;
};
