/*
 * Makes textures from file images and sets their sampler filters from two system settings. A file
 * id is read into a temporary buffer, which goes through the same in-memory path that other
 * callers can use directly. That path creates the texture on the device and then applies the
 * filter setting. The filter step replaces only its own bits, so it can be run again on an
 * existing texture.
 */
#include "app/texture_settings.h"

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"

namespace {

// Indexes of the sampler record's filter word: magnification and minification 1 linear, 2 anisotropic;
// mip filter 0 none, 2 linear.
constexpr std::uint16_t kFilterLinear = 1;
constexpr std::uint16_t kFilterAnisotropic = 2;
constexpr std::uint16_t kMipFilterNone = 0;
constexpr std::uint16_t kMipFilterLinear = 2;
constexpr std::uint16_t kFilterKeptBits = 0xF000;

}  // namespace

zuno::CDX9TexContext* CreateTextureFromFileImage(const void* image, std::uint32_t size,
                                                 std::uint32_t extraLevels) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || image == nullptr) return nullptr;
    const std::uint32_t mipLevel = SystemSettings.values[kSettingMipLevel];
    // Only 1 and 2 drop levels; other values count as 0. A setting of 2 with extraLevels 1 drops
    // three.
    const std::uint32_t dropped = mipLevel == 1 || mipLevel == 2 ? mipLevel : 0;
    zuno::CByteArrayInputStream stream;
    stream.SetData(image, size);
    zuno::CDX9TexContext* texture =
        device->CreateTextureFromStream(&stream, extraLevels + dropped, 0xFFFFFFFFu);
    if (texture != nullptr) ApplyTextureFilterSetting(texture);
    return texture;
}

void ApplyTextureFilterSetting(zuno::CDX9TexContext* texture) {
    if (texture == nullptr) return;
    std::uint32_t setting = SystemSettings.values[kSettingTexFilter];
    // Out-of-range values act as 0, the anisotropic choice. Setting 1 has no branch below and
    // keeps the linear defaults.
    if (setting >= 3) setting = 0;
    const win32::DWORD caps = GetAppWindow().deviceCaps.TextureFilterCaps;
    std::uint16_t magnify = kFilterLinear;
    std::uint16_t minify = kFilterLinear;
    std::uint16_t mip = kMipFilterLinear;
    if (setting == 0) {
        magnify = (caps & d3d9::D3DPTFILTERCAPS_MAGFANISOTROPIC) != 0 ? kFilterAnisotropic : kFilterLinear;
        minify = (caps & d3d9::D3DPTFILTERCAPS_MINFANISOTROPIC) != 0 ? kFilterAnisotropic : kFilterLinear;
    } else if (setting == 2) {
        mip = kMipFilterNone;
    }
    // Four bits for each filter, magnification lowest. Anisotropic with linear mips gives 0x222;
    // linear without mips gives 0x011.
    const auto filterBits = static_cast<std::uint16_t>(magnify | (minify << 4) | (mip << 8));
    for (std::uint32_t i = 0; i < texture->GetRecordCount(); ++i) {
        zuno::S_TEXTURE_RECORD* record = texture->GetRecord(i);
        if (record == nullptr) continue;
        record->sampler.filterWord =
            static_cast<std::uint16_t>((record->sampler.filterWord & kFilterKeptBits) | filterBits);
    }
}

zuno::CDX9TexContext* LoadTextureFile(std::uint32_t fileId) {
    const CFileReadManager* reads = GetFileReadManager();
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    if (files == nullptr) return nullptr;
    std::uint32_t size = 0;
    void* image = LoadFileById(fileId, files, &size);
    if (image == nullptr) return nullptr;
    zuno::CDX9TexContext* texture = CreateTextureFromFileImage(image, size, 0);
    // Runs whether or not a texture was made, so a bad image does not leak its buffer.
    files->Free(image);
    return texture;
}

zuno::CDX9TexContext* LoadPictureFile(std::uint32_t fileId) {
    zuno::CDX9TexContext* texture = LoadTextureFile(fileId);
    if (texture != nullptr && texture->GetRecord(0) == nullptr) {
        // The caller gets null and could not release the context itself.
        texture->Release();
        return nullptr;
    }
    return texture;
}
