#include "ui/battle/map_draw_list.h"

#include "engine/core/dx9_graphics_device.h"
#include "game/seams/seam_log.h"
#include "ui/battle/map_icon_layers.h"
#include "ui/draw/command_buffer_2d.h"

namespace {
constexpr std::uint32_t kCombineCodes[4] = {3, 4, 1, 0};
}

void RenderMapDrawList(CMapIconLayers* layers, std::int32_t /*d*/, std::int32_t /*p*/) {
    RecordSeamCall("RenderMapDrawList");
    if (layers == nullptr) return;
    // Only this frame's overlay list can show the highlight.
    layers->highlight.destination[2] = 0;
}

void DrawMapHighlight(const CMapIconLayers* /*layers*/) {}

void Set2DDrawMode(zuno::CDX9GraphicsDevice* device, std::int32_t mode, std::int32_t force) {
    S2DStateCache& cache = Get2DStateCache();
    if (device == nullptr || mode < 0 || mode >= 4) return;
    if (force == 0 && cache.textureMode == mode) return;
    device->Set2DShadingMode(kCombineCodes[mode]);
    device->Set2DPixelShader(nullptr);
    device->SetPixelShader(nullptr);
    cache.textureMode = static_cast<std::uint8_t>(mode);
}
