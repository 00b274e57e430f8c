/*
 * Draws the stage picture by clipping the window's view to a world rectangle with its matching
 * picture part and adding one tinted record for it.
 */
#include "ui/battle/map_background_layer.h"

int CMapBackgroundLayer::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    SMapRect world = {};
    SMapPictureRect picture = {};
    window.ClipVisibleRegion(&world, &picture);
    const SMapRect& r = window.worldRect;
    // A window not placed yet shows nothing.
    if (!(r.width > 0.0f && r.height > 0.0f)) return 1;
    // Scales the clipped part as the window is scaled: 400 pixels over 20000 units turn a clipped
    // 10000 into 200 pixels.
    const float width = window.screenRect.width * world.width / r.width;
    const float height = window.screenRect.height * world.height / r.height;
    const auto alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>(window.alpha * 255.0f) & 0xFF);
    AddMapIcon(list, count, window, kMapIconFirstBackground + window.backgroundPage,
               {picture.x, picture.y, picture.width, picture.height}, kGrey | alpha << 24,
               {MapToScreenX(window, world.x), MapToScreenY(window, world.y), width, height}, kDrawLayer);
    return 1;
}
