/*
 * Draws an endless-looking ocean by repeating one simulated wave tile across the visible part of
 * the water plane. Update copies the last finished simulation step into one of two vertex streams
 * and starts the next step. Draw then works out, for each shader pass, which grid positions are in
 * view, lets the regions move, add or remove them, and issues one indexed draw per surviving copy
 * with a level of detail chosen by depth. The region list, the LOD thresholds and the two
 * alternating stream indices are shared between these steps. Setters for wave parameters write
 * through to the tile, so they need a surface that CreateOceanSurface finished.
 */
#include "game/stage/ocean_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/camera.h"
#include "engine/scene/choppy_water_tile.h"
#include "engine/scene/frustum.h"
#include "engine/scene/ocean_shader.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kWaterAllocInfo = {27, 0};
constexpr std::uint32_t kTriangleStrip = 4;
constexpr std::uint32_t kDynamic = zuno::kStreamKindDynamic;
constexpr std::uint32_t kLockWrite = 2;
// The word of SetClipPlaneEnable that switches user clip plane 0 on.
constexpr std::uint32_t kClipPlane0 = 2;

// Stream 0: position and the two slopes as a half-float normal; stream 1: the copy's offset.
constexpr zuno::S_DX9_VERTEX_ELEMENT kInstancedElements[] = {
    {0, 0, 2, 0, 0, 0},    // FLOAT3 position
    {0, 12, 10, 0, 3, 0},  // FLOAT16_2 normal
    {1, 0, 2, 0, 5, 0},    // FLOAT3 texture coordinate 0
};

// Leaves w out, so points and directions with different w values can be mixed.
float Dot3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

zuno::S_VECTOR4 Minus3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

// Half-open on both axes: with minX 0 and maxX 100, x = 0 is inside and x = 100 is not, so two
// regions that share an edge never both claim a point on it. The move shifts the region itself,
// not the point.
bool Inside(const S_WATER_REGION& region, float x, float z, float moveX, float moveZ) {
    return static_cast<float>(region.minX) + moveX <= x && x < static_cast<float>(region.maxX) + moveX &&
           static_cast<float>(region.minZ) + moveZ <= z && z < static_cast<float>(region.maxZ) + moveZ;
}

// The twelve edges of a frustum by corner numbers: near rectangle, far rectangle, sides.
constexpr std::int32_t kFrustumEdges[12][2] = {{0, 1}, {1, 5}, {5, 4}, {4, 0}, {3, 2}, {2, 6},
                                               {6, 7}, {7, 3}, {0, 3}, {1, 2}, {5, 6}, {4, 7}};

// The depth direction has to follow the camera's flag, since a reversed projection swaps which end
// of the depth range is the near plane.
zuno::S_FRUSTUM FrustumOf(const zuno::S_CAMERA& camera) {
    zuno::S_FRUSTUM frustum{};
    const std::uint8_t reversed = (camera.flags & zuno::kCameraReversedDepth) != 0 ? 1 : 0;
    frustum.SetFromMatrix(camera.viewProjection, reversed, zuno::S_FRUSTUM::kDepthFromZero);
    return frustum;
}

}  // namespace

// Builds the whole surface or returns null. After the object exists, every failure goes through
// Destroy, which depends on members not yet created being null.
COceanSurface* COceanSurface::CreateOceanSurface(zuno::CDX9GraphicsDevice* device,
                                                 zuno::IMemoryAllocator* allocator, std::int32_t n,
                                                 std::int32_t m, float lx, float lz, float period,
                                                 std::int32_t lodCount, float maxDistance, std::uint32_t,
                                                 const S_WATER_WORKERS& workers) {
    // Every size below divides something; NaN fails these tests as well.
    if (device == nullptr || !(lx > 0.0f) || !(lz > 0.0f) || !(maxDistance > 0.0f) || lodCount < 1 || n < 1 ||
        m < 1)
        return nullptr;
    // The number of tiles from the eye to the draw distance, counted along the shorter tile side.
    // With a distance of 1000 and tiles of 100 by 200, h is 10 and the limit 7 * 10 * 10 = 700
    // copies. The limit stays a double until it has been checked against kMaxCopies, so the later
    // cast to int32 cannot overflow.
    const double h = std::ceil(static_cast<double>(maxDistance) / std::min(lx, lz));
    const double copyLimit = 7.0 * h * h;
    if (copyLimit > kMaxCopies) return nullptr;
    if (allocator == nullptr) {
        zuno::CDX9System* system = zuno::CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        allocator = system->GetAllocator();
    }
    // Only the object's memory is claimed here; placement new below runs the constructor in it,
    // which is why Destroy has to call the destructor by hand.
    void* memory = allocator->AllocateZeroed(sizeof(COceanSurface), &kWaterAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* surface = new (memory) COceanSurface();
    surface->allocator = allocator;
    surface->n = n;
    surface->m = m;
    surface->lx = lx;
    surface->lz = lz;
    surface->period = period;
    surface->maxDistance = maxDistance;
    surface->lodCount = lodCount;
    surface->maxCopies = static_cast<std::int32_t>(copyLimit);
    surface->lodThresholds = static_cast<float*>(
        allocator->AllocateZeroed(sizeof(float) * static_cast<std::uint32_t>(lodCount), &kWaterAllocInfo));
    // Runs parallel to the instance stream: entry i holds the index range of the copy whose offset
    // is instance i.
    surface->copies = static_cast<zuno::S_WATER_INDEX_RANGE*>(allocator->AllocateZeroed(
        sizeof(zuno::S_WATER_INDEX_RANGE) * static_cast<std::uint32_t>(std::max(surface->maxCopies, 1)),
        &kWaterAllocInfo));
    if (surface->lodThresholds == nullptr || surface->copies == nullptr) {
        surface->Destroy();
        return nullptr;
    }
    // Each level covers one band of depth, pushed out by half a tile because depth is measured to
    // a tile's centre. Distance 800, 4 levels and a 100-unit tile give a band of 200 and
    // thresholds 250, 450 and 650. Entry 0 stays zero and LodAt doesn't read it.
    const float band = maxDistance / static_cast<float>(lodCount);
    const float halfPatch = std::max(lx, lz) / 2.0f;
    for (std::int32_t i = 1; i < lodCount; ++i)
        surface->lodThresholds[i] = static_cast<float>(i) * band + halfPatch;
    // How many levels two adjacent tiles can differ by. A 100-unit tile with 200-unit bands gives
    // 0 + 1 = 1; a 500-unit tile gives 2 + 1 = 3. The index count below and the tile itself must
    // be given the same value.
    surface->maxLodDifference = static_cast<std::int32_t>(std::max(lx, lz) / band) + 1;
    surface->totalIndices = zuno::CChoppyWaterTileCommon::CountIndices(
        static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(lodCount),
        static_cast<std::uint32_t>(surface->maxLodDifference));

    // Update copies tile->GetVertexCount() vertices into this stream, so the size has to cover
    // that count; DrawTiles passes the same (n + 3) * (m + 3) as its vertex range.
    const std::uint32_t vertexBytes = static_cast<std::uint32_t>((n + 3) * (m + 3) * kVertexBytes);
    const std::uint32_t instanceBytes =
        static_cast<std::uint32_t>(std::max(surface->maxCopies, 1) * kInstanceBytes);
    // Two of each, so that Update and DrawTiles can write one stream while the other still holds
    // the data of the previous use.
    for (std::int32_t i = 0; i < 2; ++i) {
        surface->vertexStreams[i] = device->CreateVertexStream(nullptr, vertexBytes, kDynamic);
        surface->instanceStreams[i] = device->CreateVertexStream(nullptr, instanceBytes, kDynamic);
        if (surface->vertexStreams[i] == nullptr || surface->instanceStreams[i] == nullptr) {
            surface->Destroy();
            return nullptr;
        }
    }
    surface->declaration = device->CreateVertexDeclaration(kInstancedElements, 3);
    // Picks 32-bit indices once the vertex count reaches 65536: n = m = 253 gives 256 * 256 =
    // 65536 and is wide, n = 252 and m = 253 gives 65280 and stays at 16 bits.
    const bool wide = (n + 3) * (m + 3) >= 65536;
    const std::uint32_t indexBytes = surface->totalIndices * (wide ? 4u : 2u);
    surface->indexStream = device->CreateIndexStream(nullptr, indexBytes, wide ? 2 : 1, 0, 0);
    if (surface->declaration == nullptr || surface->indexStream == nullptr) {
        surface->Destroy();
        return nullptr;
    }
    // The index buffer stays locked while the tile is created, because the tile receives this
    // pointer as its index destination. It must not be used after the unlock.
    void* indices = nullptr;
    surface->indexStream->Lock(&indices, 0);
    if (indices == nullptr) {
        surface->Destroy();
        return nullptr;
    }
    const zuno::S_CHOPPY_WATER_TILE_DESC desc = {static_cast<std::uint32_t>(n),
                                                 static_cast<std::uint32_t>(m),
                                                 lx,
                                                 lz,
                                                 period,
                                                 static_cast<std::uint32_t>(lodCount),
                                                 static_cast<std::uint32_t>(surface->maxLodDifference),
                                                 surface->totalIndices,
                                                 workers.priorityLevel,
                                                 static_cast<std::uint32_t>(workers.count)};
    surface->tile = zuno::CDX9ChoppyWaterTile::Create(allocator, indices, desc);
    // Unlocked before the null check, so a failed tile creation doesn't leave the buffer locked.
    surface->indexStream->GetBuffer()->Unlock();
    if (surface->tile == nullptr) {
        surface->Destroy();
        return nullptr;
    }
    // The device reference is taken last. On the earlier failure paths the device member is still
    // unset, and the destructor doesn't release a reference that was never added.
    device->AddRef();
    surface->device = device;
    return surface;
}

// Gives back the references to device objects and the tile only; the plain arrays belong to the
// allocator and are freed in Destroy.
COceanSurface::~COceanSurface() {
    for (zuno::CDX9VertexStream*& stream : vertexStreams) {
        if (stream != nullptr) stream->Release();
        stream = nullptr;
    }
    for (zuno::CDX9VertexStream*& stream : instanceStreams) {
        if (stream != nullptr) stream->Release();
        stream = nullptr;
    }
    if (declaration != nullptr) declaration->Release();
    if (indexStream != nullptr) indexStream->Release();
    if (tile != nullptr) tile->Release();
    if (device != nullptr) device->Release();
    device = nullptr;
}

// The counterpart of CreateOceanSurface, and the object is gone when it returns. The allocator is
// held in a local because the member can't be read once the destructor has run.
void COceanSurface::Destroy() {
    zuno::IMemoryAllocator* from = allocator;
    if (regions != nullptr) from->Free(regions);
    if (lodThresholds != nullptr) from->Free(lodThresholds);
    if (copies != nullptr) from->Free(copies);
    this->~COceanSurface();
    from->Free(this);
}

// Replaces the region list with a private copy, so the caller may drop its array afterwards. A
// count of zero or less clears the list. Order matters, because WaterHeightAt and PlaceCopy apply
// the regions from first to last.
bool COceanSurface::SetRegions(const S_WATER_REGION* entries, std::int32_t count) {
    S_WATER_REGION* copy = nullptr;
    if (count > 0) {
        copy = static_cast<S_WATER_REGION*>(allocator->Allocate(
            sizeof(S_WATER_REGION) * static_cast<std::uint32_t>(count), &kWaterAllocInfo));
        // The old list is still in place here, so a failed allocation leaves the surface as it
        // was.
        if (copy == nullptr) return false;
        std::memcpy(copy, entries, sizeof(S_WATER_REGION) * static_cast<std::size_t>(count));
    }
    if (regions != nullptr) allocator->Free(regions);
    regions = copy;
    regionCount = count > 0 ? count : 0;
    return true;
}

void COceanSurface::SetEnvironmentTextures(zuno::CDX9Texture* first, zuno::CDX9Texture* second,
                                           std::uint8_t flag) {
    // The new references are added before the old ones are released; otherwise passing the texture
    // that is already set could destroy it in between. Null is accepted and empties the slot.
    if (first != nullptr) first->AddRef();
    if (second != nullptr) second->AddRef();
    // Texture slots 2 and 3.
    zuno::CDX9Texture*& refraction = singleTextures[1];
    zuno::CDX9Texture*& third = singleTextures[2];
    if (refraction != nullptr) refraction->Release();
    if (third != nullptr) third->Release();
    refraction = first;
    third = second;
    cameraFlags[0] = flag;
}

// ---- wave parameters -------------------------------------------------------------------------------------

void COceanSurface::SetWind(const zuno::S_VECTOR4& value) {
    // The vertical part is dropped before the comparison, so a change in y alone doesn't trigger a
    // new spectrum. The comparison is bytewise and includes w.
    const zuno::S_VECTOR4 flat = {value.x, 0.0f, value.z, value.w};
    if (std::memcmp(&flat, &wind, sizeof wind) == 0) return;
    wind = flat;
    windSpeed = std::sqrt(flat.x * flat.x + flat.z * flat.z);
    tile->wind = flat;
    FlagSpectrumChanged();
}

// Unlike wind, amplitude and cutoff, this value doesn't flag the spectrum for regeneration.
void COceanSurface::SetChoppiness(float value) {
    if (value == choppiness) return;
    choppiness = value;
    tile->choppiness = value;
}

void COceanSurface::SetAmplitudeSetting(float value) {
    if (value == amplitudeSetting) return;
    amplitudeSetting = value;
    // The amplitude is (value / h^2)^2 with h the mean tile side, so the same setting gives a
    // smaller amplitude on a larger tile. For a 10 by 10 tile and a value of 50 it is (50 / 100)^2
    // = 0.25.
    const float h = (lx + lz) / 2.0f;
    const float amplitude = h == 0.0f ? 0.0f : (value / (h * h)) * (value / (h * h));
    tile->amplitudeSetting = value;
    tile->amplitude = amplitude;
    FlagSpectrumChanged();
}

void COceanSurface::SetCutoff(float value) {
    if (value == cutoff) return;
    cutoff = value;
    tile->cutoff = value;
    FlagSpectrumChanged();
}

// Marks the slot that is not current, leaving the current one unflagged.
void COceanSurface::FlagSpectrumChanged() {
    tile->regenerate[1 - tile->GetCurrentSlot()] = 1;
}

void COceanSurface::SetGravity(float value) {
    gravity = value;
}

// ---- the frame -------------------------------------------------------------------------------------------

void COceanSurface::Update(float step) {
    // Moves to the other vertex stream before writing; DrawTiles reads the same index, so draws
    // after this call use the stream filled here.
    vertexIndex = (vertexIndex + 1) % 2;
    if (cameraFlags[1] == 0) {
        zuno::CDX9VertexStream* stream = vertexStreams[vertexIndex];
        void* data = nullptr;
        stream->Lock(&data, kLockWrite);
        if (data != nullptr) {
            // Waits for the step still running, so the copy is one finished step.
            std::memcpy(data, tile->WaitForVertices(), sizeof(zuno::S_WATER_VERTEX) * tile->GetVertexCount());
            stream->GetBuffer()->Unlock();
        }
    }
    // The clock is summed in double and wrapped to the period before it is narrowed to float, so
    // long running times don't cost the simulation precision. With a period of 10, a clock of 23.5
    // starts the step at 3.5. BeginStep has to come after the copy above, which needs the previous
    // step's vertices.
    clock += static_cast<double>(step);
    tile->BeginStep(static_cast<float>(std::fmod(clock, static_cast<double>(period))));
    const zuno::S_WATER_BOX& finished = tile->GetPublishedBox();
    boxMax = finished.maximum;
    boxMin = finished.minimum;
}

// The larger excursion above or below rest: a box from -2 to 1.5 gives 2. The value is relative to
// the tile, without waterHeight.
float COceanSurface::GetWaveHeight() {
    return std::max(std::fabs(boxMax.y), std::fabs(boxMin.y));
}

// Answers for the water as it is drawn, without waves. PlaceCopy tests a copy before moving it,
// whereas this point is already at the final place, so each region is tested shifted by its own
// offset.
float COceanSurface::WaterHeightAt(zuno::S_VECTOR4* point) {
    bool present = defaultWater != 0;
    float sum = 0.0f;
    for (std::int32_t i = 0; i < regionCount; ++i) {
        const S_WATER_REGION& region = regions[i];
        if (!Inside(region, point->x, point->z, static_cast<float>(region.offsetX),
                    static_cast<float>(region.offsetZ)))
            continue;
        // Later regions override earlier ones: a removal followed by an added region at the same
        // point leaves water there. Height offsets add up, so water at 10 under two regions of 5
        // and 2 is at 17.
        if (region.mode == S_WATER_REGION::kRemove) {
            present = false;
        } else if (region.mode == S_WATER_REGION::kAdd || region.mode == S_WATER_REGION::kMove) {
            present = true;
            sum += static_cast<float>(region.offsetY);
        }
    }
    // The point is left untouched when there is no water; only the return value tells.
    if (!present) return zuno::COcean::kNoWater;
    point->y = waterHeight + sum;
    return point->y;
}

// Reports the flat rest plane with an upward normal, ignoring both waves and regions.
float COceanSurface::SurfaceAt(zuno::S_VECTOR4* point, zuno::S_VECTOR4* normal) {
    point->y = waterHeight;
    *normal = {0.0f, 1.0f, 0.0f, 0.0f};
    return waterHeight;
}

void COceanSurface::Draw(zuno::COceanShader* shader, zuno::CCamera* view) {
    // Blending and alpha testing are switched off for the opaque water and put back afterwards,
    // touching the device only where a state was on.
    const std::uint8_t blend = device->GetAlphaBlendEnable(0);
    const std::uint8_t test = device->GetAlphaTestEnable();
    if (blend != 0) device->SetAlphaBlendEnable(0, 0);
    if (test != 0) device->SetAlphaTestEnable(0);
    if (shader->Begin()) {
        const std::int32_t passes = shader->GetPassCount();
        for (std::int32_t pass = 0; pass < passes; ++pass) {
            // A pass that fails to begin is skipped without EndPass. DrawTiles rebuilds the copy
            // list for each pass that does begin.
            if (!shader->BeginPass(pass)) continue;
            DrawTiles(shader, view);
            shader->EndPass();
        }
        shader->EndPasses();
        shader->End();
    }
    if (blend != 0) device->SetAlphaBlendEnable(0, blend);
    if (test != 0) device->SetAlphaTestEnable(test);
}

// Intersects the view frustum with the horizontal plane at waterHeight + heightOffset and returns
// the x/z bounds of the cut. False means the plane misses the frustum or only touches it at fewer
// than three points; out is then unchanged.
bool COceanSurface::GetVisibleRect(float heightOffset, S_WATER_RECT* out, const zuno::CCamera* view) const {
    const zuno::S_FRUSTUM frustum = FrustumOf(view->camera);
    zuno::S_VECTOR4 corners[8];
    frustum.GetCorners(corners);
    const float plane = waterHeight + heightOffset;
    float s[8];
    // Room for the worst case of eight corners on the plane plus one crossing on each of twelve
    // edges.
    zuno::S_VECTOR4 points[8 + 12];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < 8; ++i) {
        s[i] = corners[i].y - plane;
        if (s[i] == 0.0f) points[count++] = corners[i];
    }
    for (const auto& edge : kFrustumEdges) {
        const float sa = s[edge[0]];
        const float sb = s[edge[1]];
        // Strictly opposite signs only. A corner lying on the plane has s = 0 and was already
        // added above, so its edges don't add it again, and sb - sa can't be zero below.
        if (!(sa * sb < 0.0f)) continue;
        const zuno::S_VECTOR4& a = corners[edge[0]];
        const zuno::S_VECTOR4& b = corners[edge[1]];
        // With sa = 30 and sb = -10, t = -30 / -40 = 0.75, so the crossing lies three quarters of
        // the way from a to b.
        const float t = -sa / (sb - sa);
        points[count++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
    }
    if (count < 3) return false;
    S_WATER_RECT rect = {points[0].x, points[0].z, points[0].x, points[0].z};
    for (std::int32_t i = 1; i < count; ++i) {
        rect.minX = std::min(rect.minX, points[i].x);
        rect.minZ = std::min(rect.minZ, points[i].z);
        rect.maxX = std::max(rect.maxX, points[i].x);
        rect.maxZ = std::max(rect.maxZ, points[i].z);
    }
    *out = rect;
    return true;
}

bool COceanSurface::VisibleRectOfRegions(S_WATER_RECT* rect, const zuno::CCamera* view) const {
    bool found = false;
    // Index -1 stands for the water at its base height. Each region then adds the cut at its own
    // height, since a raised or lowered surface can be visible over a different area. The result
    // is the union of the cuts that exist.
    for (std::int32_t i = -1; i < regionCount; ++i) {
        const float offset = i < 0 ? 0.0f : static_cast<float>(regions[i].offsetY);
        S_WATER_RECT part{};
        if (!GetVisibleRect(offset, &part, view)) continue;
        if (!found) {
            *rect = part;
            found = true;
            continue;
        }
        rect->minX = std::min(rect->minX, part.minX);
        rect->minZ = std::min(rect->minZ, part.minZ);
        rect->maxX = std::max(rect->maxX, part.maxX);
        rect->maxZ = std::max(rect->maxZ, part.maxZ);
    }
    return found;
}

// Searches from the coarsest level down, so the first threshold passed is the right one. With
// thresholds 250, 450 and 650, a depth of 300 gives level 1; depths up to 250, including those
// behind the eye, give 0.
std::int32_t COceanSurface::LodAt(float depth) const {
    for (std::int32_t i = lodCount - 1; i >= 1; --i) {
        if (depth > lodThresholds[i]) return i;
    }
    return 0;
}

// Applies the regions to one grid position and tells whether it is drawn. The centre is moved in
// place, so later regions are tested against the already moved centre, and it may have changed
// even when the result is false.
bool COceanSurface::PlaceCopy(zuno::S_VECTOR4* centre) const {
    bool enabled = defaultWater != 0;
    for (std::int32_t i = 0; i < regionCount; ++i) {
        const S_WATER_REGION& region = regions[i];
        if (!Inside(region, centre->x, centre->z, 0.0f, 0.0f)) continue;
        if (region.mode == S_WATER_REGION::kRemove) return false;
        if (region.mode == S_WATER_REGION::kAdd) enabled = true;
        if (region.mode == S_WATER_REGION::kAdd || region.mode == S_WATER_REGION::kMove) {
            centre->x += static_cast<float>(region.offsetX);
            centre->y += static_cast<float>(region.offsetY);
            centre->z += static_cast<float>(region.offsetZ);
        }
    }
    return enabled;
}

void COceanSurface::SetClipPlaneForView(const zuno::CCamera* view, const zuno::S_VECTOR4& direction,
                                        float eyeHeight) {
    const zuno::S_CAMERA& camera = view->camera;
    const float nearClip = camera.nearClip;
    const float farClip = camera.farClip;
    // The view depth of the water point at the draw distance straight ahead.
    const float q =
        maxDistance * std::sqrt(std::max(0.0f, 1.0f - direction.y * direction.y)) - eyeHeight * direction.y;
    // The plane is in clip space and cuts by depth a little beyond the water's draw distance. With
    // near 1, far 5 and q = 2, normal depth gives z = 0.625 and a limit of 0.625 + 0.2 * 0.375 =
    // 0.7.
    float plane[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    if ((camera.flags & zuno::kCameraReversedDepth) != 0) {
        // The mirrored case, where depth falls with distance: the same numbers give z = 0.375 and
        // a limit of 0.375 - 0.075 = 0.3, and the plane's sign flips because larger values are now
        // nearer.
        const float z = (q - farClip) * nearClip / ((nearClip - farClip) * q);
        plane[2] = 1.0f;
        plane[3] = -(z - 0.2f * z);
    } else {
        const float z = (q - nearClip) * farClip / ((farClip - nearClip) * q);
        plane[3] = z + 0.2f * (1.0f - z);
    }
    device->SetClipPlane(0, plane);
    device->SetClipPlaneEnable(kClipPlane0);
}

void COceanSurface::DrawTiles(zuno::COceanShader* shader, zuno::CCamera* view) {
    copyCount = 0;
    S_WATER_RECT rect = {30000.0f, 30000.0f, 40000.0f, 40000.0f};
    if (regionCount == 0) {
        if (!GetVisibleRect(0.0f, &rect, view)) return;
    } else if (!VisibleRectOfRegions(&rect, view)) {
        return;
    }
    // These run before the lock and before any stream is bound, so leaving here needs no cleanup.
    if (!shader->SetTextures(this) || !shader->SetupReflectionCameras(this, view) ||
        !shader->SetViewParameters(this, view) || !shader->BindWaterMaterial(this))
        return;

    zuno::CDX9VertexStream* instances = instanceStreams[instanceIndex];
    void* locked = nullptr;
    instances->Lock(&locked, kLockWrite);
    if (locked == nullptr) return;
    auto* instanceData = static_cast<float*>(locked);
    device->SetIndices(indexStream);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vertexStreams[vertexIndex], kVertexBytes, 0);

    const zuno::S_CAMERA& camera = view->camera;
    zuno::S_VECTOR4 direction = Minus3(camera.target, camera.eye);
    direction.Normalize3();
    const float eyeHeight = camera.eye.y - waterHeight;

    // The grid is snapped to whole tiles, so copies stay put in the world while the camera moves,
    // with a one-tile margin on each side. For lx = 100 and a rect from 250 to 430, x0 is 100 and
    // columns is ceil(430 / 100) = 5.
    const float x0 = std::floor(rect.minX / lx) * lx - lx;
    const float z0 = std::floor(rect.minZ / lz) * lz - lz;
    const auto columns = static_cast<std::int32_t>(std::ceil((rect.maxX + lx - x0) / lx));
    const auto rows = static_cast<std::int32_t>(std::ceil((rect.maxZ + lz - z0) / lz));
    // The walk starts on the side behind the view direction and proceeds along it, so when the
    // copy limit is reached it is the far end that goes missing. In the example above, a negative
    // direction starts at 500 and steps down to 100.
    const float stepX = direction.x < 0.0f ? -lx : lx;
    const float stepZ = direction.z < 0.0f ? -lz : lz;
    const float firstX = direction.x < 0.0f ? x0 + static_cast<float>(columns - 1) * lx : x0;
    const float firstZ = direction.z < 0.0f ? z0 + static_cast<float>(rows - 1) * lz : z0;

    SetClipPlaneForView(view, direction, eyeHeight);

    zuno::S_FRUSTUM frustum = FrustumOf(camera);
    frustum.UpdateSignMasks();
    zuno::S_VECTOR4 horizontal = {direction.x, 0.0f, direction.z, 0.0f};
    // Looking straight down leaves no horizontal part to normalize; the zero vector then makes the
    // distance test below pass for all copies.
    if (horizontal.x != 0.0f || horizontal.z != 0.0f) horizontal.Normalize3();
    // Half a tile plus a few grid steps of margin, so the culling box is wider than the flat tile.
    const float hx = 3.0f * lx / static_cast<float>(n) + lx / 2.0f;
    const float hz = lz / static_cast<float>(m) + lz / 2.0f;
    const float reach = std::sqrt((lx / 2.0f) * (lx / 2.0f) + (lz / 2.0f) * (lz / 2.0f));

    // One instance slot is kept back for the zero entry written after the loop, so a limit of one
    // leaves no room for a copy.
    bool full = maxCopies <= 1;
    for (std::int32_t row = 0; row < rows && !full; ++row) {
        const float z = firstZ + static_cast<float>(row) * stepZ;
        for (std::int32_t column = 0; column < columns && !full; ++column) {
            const float x = firstX + static_cast<float>(column) * stepX;
            zuno::S_VECTOR4 centre = {x + lx / 2.0f + gridOffsetX, waterHeight, z + lz / 2.0f + gridOffsetZ,
                                      0.0f};
            if (!PlaceCopy(&centre)) continue;
            zuno::S_BOUNDING_BOX box{};
            box.max = {centre.x + hx, centre.y, centre.z + hz, 0.0f};
            // A sliver below the water height, whichever its sign.
            box.min = {centre.x - hx, centre.y * (centre.y <= 0.0f ? 1.0001f : 0.9999f), centre.z - hz, 0.0f};
            box.SeparateFlatAxes();
            if (!frustum.IsBoxVisible(box)) continue;
            const zuno::S_VECTOR4 toCentre = Minus3(centre, camera.eye);
            // Distance past the draw limit, measured horizontally along the view. A copy is
            // dropped only when its centre is beyond the limit by at least half the tile's
            // diagonal, so tiles straddling the limit remain.
            const float beyond = Dot3(horizontal, toCentre) - maxDistance;
            if (beyond > 0.0f && beyond >= reach) continue;
            const std::int32_t lod = LodAt(Dot3(direction, toCentre));
            if (tileFilter != nullptr && tileFilter(centre, box, view, lod, tileFilterUser)) continue;
            // The levels of the neighbours one tile further along +x and +z, found by shifting the
            // depth rather than the centre. At depth 230 with direction.x 0.6 and lx 100, the
            // neighbour is at 290: with a first threshold of 250 this tile is level 0 and its
            // neighbour level 1, and the index range is chosen for that combination.
            const std::int32_t lodX = LodAt(Dot3(direction, toCentre) + direction.x * lx);
            const std::int32_t lodZ = LodAt(Dot3(direction, toCentre) + direction.z * lz);
            float* out = instanceData + 3 * copyCount;
            out[0] = centre.x;
            out[1] = centre.y;
            out[2] = centre.z;
            copies[copyCount] =
                tile->GetIndexRange(static_cast<std::uint32_t>(lod), static_cast<std::uint32_t>(lodX),
                                    static_cast<std::uint32_t>(lodZ));
            ++copyCount;
            full = copyCount + 1 >= maxCopies;
        }
    }
    float* end = instanceData + 3 * copyCount;
    end[0] = end[1] = end[2] = 0.0f;
    instances->GetBuffer()->Unlock();

    if (zuno::CShaderStateManager* state = shader->stateManager) {
        constexpr zuno::S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        // The instance offsets are already world positions, so the object matrix must be identity.
        // The constants have to be marked dirty before CommitChanges, which comes before the
        // draws.
        state->SetShaderMatrix3x4(0, &kIdentity);
        zuno::MarkShaderConstantRangeDirty(state->objectTable, zuno::kObjectL2W, 0, 3);
    }
    shader->CommitChanges();

    // The next call writes the other stream; the draws below still use the one held in the local
    // pointer.
    instanceIndex = (instanceIndex + 1) % 2;
    // Each copy is its own draw of one instance: the vertex stream once, the instance stream at its offset.
    device->SetStreamSourceFrequency(0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | 1u);
    device->SetStreamSourceFrequency(1, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    const auto vertices = static_cast<std::uint32_t>((n + 3) * (m + 3));
    for (std::int32_t i = 0; i < copyCount; ++i) {
        // A combination the tile has no strip for draws nothing.
        if (copies[i].indexCount < 3) continue;
        device->SetStreamSource(1, instances, kInstanceBytes, static_cast<std::uint32_t>(kInstanceBytes * i));
        device->DrawIndexed(kTriangleStrip, 0, vertices, copies[i].firstIndex, copies[i].indexCount);
    }
    // Clip plane, stream frequencies and bindings are reset, since they would otherwise carry over
    // into whatever is drawn next.
    device->SetClipPlaneEnable(0);
    device->SetStreamSourceFrequency(0, 1);
    device->SetStreamSourceFrequency(1, 1);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
}
