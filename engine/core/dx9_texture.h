// The texture record that SetTexture binds, and the device's single textures (run-time textures such as
// the movie frame, and render-target textures with their level surfaces).
#pragma once

#include <cstdint>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/gt1g_format.h"
#include "engine/core/resource.h"

namespace d3d9 {
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
}  // namespace d3d9

namespace zuno {

class CDX9Surface;

// The unit a texture context hands out and SetTexture binds. `sampler` is the part the device caches per
// sampler; its loaderByte holds the levels the loader still has to skip in the stream.
struct S_TEXTURE_RECORD {
    d3d9::IDirect3DBaseTexture9* texture;  // 2D, cube or volume; null when creation failed
    std::uint8_t* attributeBlocks;         // this image's first block in the file's attribute area, or null
    S_SAMPLER_RECORD sampler;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t depth;       // 1 for 2D, 6 for cube textures
    std::uint16_t formatWord;  // bits 0-7 engine format, 8-10 kind (kTextureKind...), 11-15 level count

    std::uint32_t GetFormat() const { return formatWord & 0xFFu; }
    std::uint32_t GetKind() const { return (formatWord >> 8) & 7u; }
    std::uint32_t GetLevelCount() const { return formatWord >> 11; }
    static std::uint16_t MakeFormatWord(std::uint32_t format, std::uint32_t kind, std::uint32_t levels) {
        return static_cast<std::uint16_t>((format & 0xFFu) | ((kind & 7u) << 8) | ((levels & 0x1Fu) << 11));
    }
};

// A single 2D texture whose record can be bound like a file texture's. Plain reference count, render
// thread only. Render-target textures sit in the device's render-target texture list (inList set) and
// carry one CDX9Surface per level, placed right after the object in the same allocation.
class CDX9Texture : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    // Destroys the texture at zero, with its level surfaces.
    std::int32_t Release();
    void Destroy() override;

    // Locks level 0 (no-overwrite for a render-target texture) and answers the row pitch, with *bits set;
    // without a Direct3D texture, or when the lock fails, *bits is null and the answer 0. The caller
    // unlocks the Direct3D texture.
    std::int32_t Lock(void** bits, std::uint32_t unused0, std::uint32_t unused1);

    std::int32_t GetRefCount() const { return refCount; }
    const S_TEXTURE_RECORD* GetRecord() const { return &record; }
    // The addressing and filtering the texture is sampled with from its next binding on.
    void SetSampler(const S_SAMPLER_RECORD& sampler) { record.sampler = sampler; }
    d3d9::IDirect3DTexture9* GetD3DTexture() const;
    bool IsInList() const { return inList != 0; }
    CDX9Texture* GetNext() const { return next; }
    // Level surfaces of a render-target texture; null for other textures.
    CDX9Surface* GetSurfaces() const { return surfaces; }

private:
    friend class CDX9GraphicsDevice;

    // Clamp addressing, linear filtering (linear mips with more than one level), kind 2D, depth 1,
    // reference count 0: the creator adds the first.
    CDX9Texture(d3d9::IDirect3DTexture9* texture, std::uint32_t width, std::uint32_t height,
                std::uint32_t format, std::uint32_t levels);
    ~CDX9Texture() override = default;

    std::int32_t refCount = 0;
    S_TEXTURE_RECORD record{};
    std::uint8_t inList = 0;          // in the device's render-target texture list
    CDX9Texture* next = nullptr;      // in that list
    CDX9Surface* surfaces = nullptr;  // one per level, render targets only
};

}  // namespace zuno
