/*
 * Keeps the one shared portrait texture and draws a character portrait as two sprites. The frame
 * comes from the UI atlas and goes first; the portrait follows on the same layer, picked by its
 * texture index in the sheet. Both are scaled from the same width and height factors.
 */
#include "ui/resources/portrait_sheet.h"

#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"

namespace {

constexpr std::uint32_t kPortraitSheetFileId = 3541;
// The frame's own size, the portrait's size and its inset in the frame, in design pixels at scale 1.
constexpr float kFrameWidth = 80.0f;
// A 60 x 84 portrait inset by 8 leaves 12 units free on the right (80 - 68) and 4 at the bottom
// (96 - 92).
constexpr float kFrameHeight = 96.0f;
constexpr float kPortraitWidth = 60.0f;
constexpr float kPortraitHeight = 84.0f;
constexpr float kPortraitInset = 8.0f;
constexpr std::int32_t kFrameAtlasEntry = 130;

CPortraitSheet g_portraitSheet;

S2DRect RectOf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
            static_cast<float>(bottom)};
}

}  // namespace

int CPortraitSheet::Load() {
    // As loaded is set even without a texture, a missing file is not tried again until Release
    // clears the flag.
    if (loaded != 0) return 1;
    texture = LoadTextureFile(kPortraitSheetFileId);
    loaded = 1;
    return 1;
}

void CPortraitSheet::Release() {
    if (texture != nullptr) texture->Release();
    texture = nullptr;
    loaded = 0;
}

CPortraitSheet& GetPortraitSheet() {
    return g_portraitSheet;
}

void DrawCharacterPortrait(const CPortraitSheet& sheet, std::int32_t portrait, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height, const std::uint32_t* color,
                           std::int32_t layer) {
    if (sheet.texture == nullptr) return;
    const float sx = static_cast<float>(width) / kFrameWidth;
    const float sy = static_cast<float>(height) / kFrameHeight;

    const CTextureSet& atlas = GetUiAtlas();
    // The source rectangle stays empty unless the atlas is loaded and has at least 131 entries,
    // which keeps GetEntry within the table.
    S2DBox frame = {0, 0, 0, 0};
    if (atlas.loaded != 0 && atlas.entryCount > kFrameAtlasEntry) {
        const STextureSetEntry entry = atlas.GetEntry(kFrameAtlasEntry);
        frame = {entry.x, entry.y, entry.width, entry.height};
    }
    DrawSprite(atlas.texture,
               RectOf(x, y, x + static_cast<std::int32_t>(sx * kFrameWidth),
                      y + static_cast<std::int32_t>(sy * kFrameHeight)),
               frame, color, layer, 0, 1);

    // Offsets and sizes are scaled separately on each axis and cut to whole units. At 160 x 96, sx
    // is 2 and sy is 1: the portrait starts at x + 16, y + 8 and measures 120 x 84.
    const std::int32_t left = x + static_cast<std::int32_t>(sx * kPortraitInset);
    const std::int32_t top = y + static_cast<std::int32_t>(sy * kPortraitInset);
    // The sprite drawing draws nothing for a texture index the sheet does not hold.
    DrawSprite(sheet.texture,
               RectOf(left, top, left + static_cast<std::int32_t>(sx * kPortraitWidth),
                      top + static_cast<std::int32_t>(sy * kPortraitHeight)),
               {0, 0, static_cast<std::int32_t>(kPortraitWidth), static_cast<std::int32_t>(kPortraitHeight)},
               color, layer, portrait, 1);
}
