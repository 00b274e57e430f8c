// Least form: the presets set no render state, and the overlay list is empty.
// The UI's 2D render-state presets and the overlay textures drawn over a full-screen movie.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9Texture;
}

// Bit 0 2D shading mode 3, bit 1 alpha blending, bits 2-4 blend and stencil choices, bit 5 depth compare.
void SetUi2DState(std::uint32_t flags);

struct CUiOverlayTextureList {
    std::int32_t count = 0;
    zuno::CDX9Texture* textures[1] = {};
};

CUiOverlayTextureList* GetUiOverlayTextureList();
