// Render surfaces and the render-target set record. A surface carries its own viewport and scissor
// rectangle, so that a target set brings its viewport with it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace d3d9 {
class IDirect3DSurface9;
}

namespace zuno {

class CDX9GraphicsDevice;

// Plain reference count, render thread only.
class CDX9Surface : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    // Destroys the surface at zero; a surface owned by a texture goes back to one instead.
    std::int32_t Release();
    void Destroy() override;

    std::int32_t GetRefCount() const { return refCount; }
    d3d9::IDirect3DSurface9* GetD3DSurface() const { return d3dSurface; }
    CDX9Surface* GetNext() const { return next; }
    std::uint32_t GetFormat() const { return format; }
    std::uint32_t GetMultiSample() const { return multiSample; }
    std::int32_t GetWidth() const { return width; }
    std::int32_t GetHeight() const { return height; }
    bool IsInList() const { return inList != 0; }
    std::uint8_t GetSrgb() const { return srgb; }
    // x, y, width, height
    const std::int32_t* GetViewport() const { return viewport; }
    const std::int32_t* GetScissorRect() const { return scissorRect; }

private:
    friend class CDX9GraphicsDevice;
    friend class CDX9Texture;

    CDX9Surface() = default;
    ~CDX9Surface() override = default;
    // Size from the Direct3D surface; viewport and scissor rectangle cover it, the scissor to be sent.
    void Initialize(d3d9::IDirect3DSurface9* surface, std::uint32_t format, std::uint32_t multiSample,
                    std::uint8_t srgb);
    void ResetViewport();

    std::int32_t refCount = 0;
    d3d9::IDirect3DSurface9* d3dSurface = nullptr;
    CDX9Surface* next = nullptr;  // in the device's surface list
    std::uint32_t format = 0;     // engine format code
    std::uint32_t multiSample = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t inList = 0;
    std::uint8_t ownedByTexture = 0;
    std::uint8_t srgb = 0;
    std::uint8_t scissorDirty = 0;
    std::int32_t viewport[4] = {};
    std::int32_t scissorRect[4] = {};
};

// A render-target set as it lies in the target stack or the default-target block: pointer-sized words,
// has-depth, colour count, depth surface, then `count` colour-surface words. Every surface of a set on
// the stack holds one reference.
struct S_RENDER_TARGET_SET {
    std::uintptr_t hasDepth;
    std::uintptr_t count;
    std::uintptr_t depthSurface;

    CDX9Surface* GetDepthSurface() const { return reinterpret_cast<CDX9Surface*>(depthSurface); }
    CDX9Surface* GetColorSurface(std::uintptr_t index) const {
        return reinterpret_cast<CDX9Surface*>(reinterpret_cast<const std::uintptr_t*>(this)[3 + index]);
    }
    void SetDepthSurface(CDX9Surface* surface) { depthSurface = reinterpret_cast<std::uintptr_t>(surface); }
    void SetColorSurface(std::uintptr_t index, CDX9Surface* surface) {
        reinterpret_cast<std::uintptr_t*>(this)[3 + index] = reinterpret_cast<std::uintptr_t>(surface);
    }
    // Words of a set with this many colour targets.
    static constexpr std::int32_t Words(std::int32_t count) { return 3 + count; }
};
static_assert(sizeof(S_RENDER_TARGET_SET) == 3 * sizeof(std::uintptr_t));

}  // namespace zuno
