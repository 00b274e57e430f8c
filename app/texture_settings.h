// Textures made from texture file images with the two texture settings of the system settings applied:
// "MipLevel" drops top levels and "TexFilter" chooses the sampler filters.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

// A texture context read from a texture file image in memory, dropping extraLevels plus the levels that
// "MipLevel" asks for, with "TexFilter" applied; null without a device or for a bad image.
zuno::CDX9TexContext* CreateTextureFromFileImage(const void* image, std::uint32_t size,
                                                 std::uint32_t extraLevels);
// A texture made from archive file `fileId`, read through the file read manager's default allocator; null
// when there is no read manager, the file is missing or it is not a texture.
zuno::CDX9TexContext* LoadTextureFile(std::uint32_t fileId);
// The same, also null for a texture file that holds no image.
zuno::CDX9TexContext* LoadPictureFile(std::uint32_t fileId);
// Rewrites the filter word of each of the texture's sampler records from "TexFilter" and the adapter's
// filtering capabilities, keeping bits 12-15.
void ApplyTextureFilterSetting(zuno::CDX9TexContext* texture);
