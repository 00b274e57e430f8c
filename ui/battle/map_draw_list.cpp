#include "ui/battle/map_draw_list.h"

#include "game/seams/seam_log.h"
#include "ui/battle/map_icon_layers.h"

void RenderMapDrawList(CMapIconLayers* layers, std::int32_t /*d*/, std::int32_t /*p*/) {
    RecordSeamCall("RenderMapDrawList");
    if (layers == nullptr) return;
    // Only this frame's overlay list can show the highlight.
    layers->highlight.destination[2] = 0;
}

void DrawMapHighlight(const CMapIconLayers* /*layers*/) {}
