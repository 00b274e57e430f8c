/*
 * Creates, locks and tears down the device's single textures. CreateTexture gets the Direct3D
 * texture from the texture hook, places an object in zeroed allocator memory and takes the first
 * reference. Release runs Destroy at zero, which unlinks a listed texture, ends its level
 * surfaces, then gives up the Direct3D texture and finally the memory. The Direct3D pointer is
 * kept only in the record, so Lock and Destroy read it from there. The render-target list is
 * edited under the device lock; the reference count is not.
 */
#include "engine/core/dx9_texture.h"

#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

constexpr std::uint16_t kAddressClampUV = 0x11;
constexpr std::uint16_t kFilterLinear = 0x11;
constexpr std::uint16_t kMipFilterLinear = 0x200;

}  // namespace

CDX9Texture::CDX9Texture(d3d9::IDirect3DTexture9* texture, std::uint32_t width, std::uint32_t height,
                         std::uint32_t format, std::uint32_t levels) {
    record.texture = texture;
    record.sampler.addressWord = kAddressClampUV;
    // One level gives 0x11; with more levels the mip bit joins in and the word becomes 0x211.
    record.sampler.filterWord = kFilterLinear | (levels > 1 ? kMipFilterLinear : 0);
    record.width = static_cast<std::uint16_t>(width);
    record.height = static_cast<std::uint16_t>(height);
    record.depth = 1;
    record.formatWord = S_TEXTURE_RECORD::MakeFormatWord(format, kTextureKind2D, levels);
}

d3d9::IDirect3DTexture9* CDX9Texture::GetD3DTexture() const {
    return static_cast<d3d9::IDirect3DTexture9*>(record.texture);
}

std::int32_t CDX9Texture::Release() {
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CDX9Texture::Destroy() {
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice();
    // Without a device there is no list head left to walk, so the unlinking is skipped and the
    // rest of the teardown still runs.
    if (inList != 0 && device != nullptr) {
        device->deviceLock->Enter();
        for (CDX9Texture** link = &device->renderTargetTextures; *link != nullptr; link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                break;
            }
        }
        inList = 0;
        device->deviceLock->Leave();
    }
    if (surfaces != nullptr) {
        // The level surfaces live in this allocation: they go with the texture, whatever their counts.
        for (std::uint32_t level = 0; level < record.GetLevelCount(); ++level) {
            CDX9Surface& surface = surfaces[level];
            if (device != nullptr) device->ForgetSurface(&surface);
            if (surface.d3dSurface != nullptr) surface.d3dSurface->Release();
            // Only the destructor runs here: a level surface has no allocation of its own, and its
            // memory goes when the texture is freed below.
            surface.~CDX9Surface();
        }
    }
    if (record.texture != nullptr) record.texture->Release();
    this->~CDX9Texture();
    // Textures come from the device's allocator, which is the engine system's.
    if (CDX9System* system = CDX9System::GetSystem()) system->GetAllocator()->Free(this);
}

std::int32_t CDX9Texture::Lock(void** bits, std::uint32_t, std::uint32_t) {
    *bits = nullptr;
    d3d9::IDirect3DTexture9* texture = GetD3DTexture();
    if (texture == nullptr) return 0;
    d3d9::D3DLOCKED_RECT locked{};
    const d3d9::DWORD flags = inList != 0 ? d3d9::D3DLOCK_NOOVERWRITE : 0;
    if (texture->LockRect(0, &locked, nullptr, flags) != d3d9::D3D_OK) return 0;
    *bits = locked.pBits;
    return locked.Pitch;
}

CDX9Texture* CDX9GraphicsDevice::CreateTexture(std::int32_t width, std::int32_t height, std::uint32_t,
                                               std::uint32_t format, std::uint32_t hookWord) {
    const S_DX9_GD_TEXTURE_DESC desc = {d3dDevice, static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height), 1, format};
    d3d9::IDirect3DTexture9* texture = nullptr;
    if (hooks.texture.function(&texture, &desc, hookWord) < 0 || texture == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(sizeof(CDX9Texture), &kAllocInfo);
    if (memory == nullptr) {
        // No object exists yet to own the hook's texture, so its reference is given back here or
        // it would leak.
        texture->Release();
        return nullptr;
    }
    CDX9Texture* object = new (memory) CDX9Texture(texture, static_cast<std::uint32_t>(width),
                                                   static_cast<std::uint32_t>(height), format, 1);
    // The constructor leaves the count at 0, so this makes it 1 and the caller's single Release
    // destroys the texture.
    object->AddRef();
    return object;
}

}  // namespace zuno
