// Least form: the overlay list is empty; asking for it is recorded.
// The overlay textures drawn over a full-screen movie and the menu backdrop.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9Texture;
}

struct CUiOverlayTextureList {
    std::int32_t count = 0;
    zuno::CDX9Texture* textures[1] = {};
};

CUiOverlayTextureList* GetUiOverlayTextureList();
