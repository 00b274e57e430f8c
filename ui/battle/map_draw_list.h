// The battle map's draw lists and their renderer; for now the 2D draw-mode selector that every 2D command
// applies.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9GraphicsDevice;
}

// Texture mode 0..3 of the 2D path (device texture-combine codes 3, 4, 1 and 0; mode 2 keeps the vertex
// alpha): nothing for a mode of 4 or more, or, unless forced, for the mode last set. Otherwise the device
// takes the code, drops the 2D path's pixel shader and its own, and the mode is remembered.
void Set2DDrawMode(zuno::CDX9GraphicsDevice* device, std::int32_t mode, std::int32_t force);
