/*
 * Draws item icons in layers from the plate up. DrawIcon lays the plate, then the frame and
 * picture or the bare id, then the glow; the public functions differ in the frame kind they pass
 * it and in what they add on top. A material's frame comes from its own type byte, a slot's from
 * its list of materials. Nothing is kept between calls: the item table, atlas, icon set and UI
 * clock are read on each draw, so pictures replace the id numbers as soon as the set is marked
 * loaded. A missing database reads as zero bytes, which gives plain frames and no badge.
 */
#include "ui/menu/screens/material_icons.h"

#include <cstdio>
#include <numbers>

#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/text_tables.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/text_style.h"
#include "draw2d/text/text_context.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kItemCount = 301;
constexpr std::int32_t kGlowEntry = 125;
// The frame kind is added to this entry, so kinds 0, 1 and 2 use entries 158, 159 and 160 and have
// to stay next to each other in the atlas.
constexpr std::int32_t kFirstFrameEntry = 158;
constexpr std::int32_t kPlateEntry = 124;
constexpr std::int32_t kBadgeEntry = 90;
constexpr std::int32_t kFullStampEntry = 182;
constexpr std::int32_t kPointsSeparatorText = 105;
constexpr float kGlowTurnSeconds = 4.0f;
constexpr float kDigitScale = 5.0f / 6.0f;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

std::int32_t AlphaOf(std::uint32_t colour) {
    return static_cast<std::int32_t>(colour >> 24);
}

// Alpha is masked, not clamped: 256 would become 0. Callers have to pass 0..255.
std::uint32_t WithAlpha(std::uint32_t colour, std::int32_t alpha) {
    return (colour & 0x00FFFFFFu) | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
}

// A square of side `size` at (x, y) from the UI atlas entry; nothing for an entry the atlas lacks.
void DrawAtlasSquare(std::int32_t entryIndex, float x, float y, float size, std::uint32_t colour,
                     std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(entryIndex);
    if (entry.width <= 0 || entry.height <= 0) return;
    DrawSprite(atlas.texture, {x, y, x + size, y + size}, {entry.x, entry.y, entry.width, entry.height}, &colour,
               layer, 0, 1);
}

// Byte `offset` of the item's row; 0 without a database or for an id outside the table.
std::uint8_t ItemByte(std::int32_t item, std::uint32_t offset) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || item < 0 || item >= kItemCount) return 0;
    return db->file12854Table1[static_cast<std::uint32_t>(item)][offset];
}


// The set's texture for the item, null when there is none.
zuno::CDX9TexContext* IconTexture(std::int32_t item) {
    // The set's own count bounds the lookup, not the 301 rows of the item table, so a shorter set
    // gives null for the ids beyond it.
    if (UiItemIconSet == nullptr || UiItemIconSet->textures == nullptr || item < 0 ||
        static_cast<std::uint32_t>(item) >= UiItemIconSet->count)
        return nullptr;
    return UiItemIconSet->textures[item];
}

// The plate, the id or the framed icon, and the glow: DrawMaterialIcon with the frame chosen by the caller.
void DrawIcon(std::int32_t item, std::int32_t x, std::int32_t y, float scale, std::uint32_t colour,
              std::int32_t layer, std::int32_t glow, std::int32_t frameKind, std::int32_t pulse) {
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    DrawAtlasSquare(kPlateEntry, fx, fy, 96.0f * scale, colour, layer);
    if (UiItemIconSet == nullptr || UiItemIconSet->loaded == 0) {
        // Room for any 32-bit id: at most 11 characters with the sign, and the terminator.
        char text[16];
        std::snprintf(text, sizeof(text), "%3d", item);
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.effect = CTextStyle::kEffectOutline8;
        params.alpha = AlphaOf(colour);
        params.layer = layer;
        DrawText(x + static_cast<std::int32_t>(12.0f * scale), y + static_cast<std::int32_t>(32.0f * scale), text,
                 &params);
    } else if (const zuno::CDX9TexContext* texture = IconTexture(item); texture != nullptr) {
        // Frame and picture go together: an id without a texture in a loaded set shows neither,
        // just the plate and, when asked for, the glow.
        DrawItemFrame(x, y, scale, colour, layer, frameKind, pulse);
        const float texRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        // The three squares share one centre: in the 96-pixel plate the 64-pixel frame is inset by
        // 16 and the 56-pixel picture by 20, all times the scale.
        const float left = fx + 20.0f * scale;
        const float top = fy + 20.0f * scale;
        DrawSpriteUV(texture, {left, top, left + 56.0f * scale, top + 56.0f * scale}, texRect, &colour, layer, 0,
                     1);
    }
    // Outside the branches above, so the glow also shows over an id number or a bare plate.
    if (glow != 0) DrawRotatingGlow(x, y, scale, layer);
}

// The catalogue badge and number at the icon's top left; nothing when no item has a number.
void DrawCatalogueBadge(std::int32_t item, std::int32_t x, std::int32_t y, std::uint32_t colour,
                        std::int32_t layer) {
    const std::int32_t number = GetCatalogueNumber(item);
    // With the catalogue flag on no row, or with no database, the number is 0 and both badge and
    // digits are left out.
    if (number == 0) return;
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry badge = atlas.GetEntry(kBadgeEntry);
    if (badge.width > 0 && badge.height > 0) {
        // The badge and its number use fixed pixel offsets and sizes; the icon's scale does not
        // reach them.
        const auto left = static_cast<float>(x + 5);
        const auto top = static_cast<float>(y + 4);
        DrawSprite(atlas.texture, {left, top, left + 32.0f, top + 16.0f}, {badge.x, badge.y, badge.width, badge.height},
                   &colour, layer, 0, 1);
    }
    // Drawn even when the atlas has no badge art, since only the art depends on the entry.
    DrawFamilyIcon(number, 3, x + 35, y, AlphaOf(colour), kMenuDigitFamily, &colour, kDigitScale, layer);
}

}  // namespace

bool IsSpecialItem(std::int32_t item) {
    return ItemByte(item, SItemRowLayout::kType) != 0;
}

void DrawRotatingGlow(std::int32_t x, std::int32_t y, float scale, std::int32_t layer) {
    const CTextureSet& atlas = GetUiAtlas();
    const STextureSetEntry entry = atlas.GetEntry(kGlowEntry);
    if (entry.width <= 0 || entry.height <= 0) return;
    // Whole pixels, with the fraction cut off: a scale of 0.8 gives 76 from 76.8.
    const auto size = static_cast<std::int32_t>(96.0f * scale);
    // The phase in seconds becomes a share of one turn: 1 s of the 4 s is a quarter, or pi / 2.
    const float angle =
        GetUiClockPhase(kGlowTurnSeconds, 0.0f) / kGlowTurnSeconds * 2.0f * std::numbers::pi_v<float>;
    const S2DBox source = {entry.x, entry.y, entry.width, entry.height};
    DrawSpriteRotated(atlas.texture, {x, y, size, size}, angle, source, &kWhite, layer, 0, 1);
    // The second pass uses the same angle and box, so it lies exactly on the first and only its
    // strength changes with the pulse.
    const std::uint32_t pulsing = WithAlpha(kWhite, static_cast<std::int32_t>(UiPulse(1.0f) * 255.0f));
    DrawSpriteRotated(atlas.texture, {x, y, size, size}, angle, source, &pulsing, layer, 0, 1);
}

void DrawItemFrame(std::int32_t x, std::int32_t y, float scale, std::uint32_t colour, std::int32_t layer,
                   std::int32_t frameKind, std::int32_t pulse) {
    const float left = static_cast<float>(x) + 16.0f * scale;
    const float top = static_cast<float>(y) + 16.0f * scale;
    DrawAtlasSquare(kFirstFrameEntry + frameKind, left, top, 64.0f * scale, colour, layer);
    if (pulse == 0) return;
    // The pulse is tied to the colour's own alpha, so a faded frame pulses fainter too. At alpha
    // 255 and a pulse of 1 the second pass gets 127.
    const auto alpha = static_cast<std::int32_t>(static_cast<float>(AlphaOf(colour)) * UiPulse(1.0f) * 0.5f);
    DrawAtlasSquare(kFirstFrameEntry + frameKind, left, top, 64.0f * scale, WithAlpha(colour, alpha), layer);
}

void DrawMaterialIcon(std::int32_t item, std::int32_t x, std::int32_t y, float scale, std::uint32_t colour,
                      std::int32_t layer, std::int32_t glow) {
    // The frame's pulse is off for materials; DrawSlotIcon is the way to get it.
    DrawIcon(item, x, y, scale, colour, layer, glow, IsSpecialItem(item) ? 1 : 0, 0);
}

std::int32_t GetSlotFrameKind(std::int32_t slotItem) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || slotItem < 0 || slotItem >= kItemCount) return 0;
    const auto row = static_cast<std::uint32_t>(slotItem);
    const std::uint32_t listed = db->CountListEntries(row);
    // Two or more materials decide the kind before their types are looked at, so two plain ones
    // still give 2. The loop below therefore meets one entry at most: 1 if it is special, 0 if it
    // is plain or the list is empty.
    if (listed >= 2) return 2;
    for (std::uint32_t i = 0; i < listed; ++i) {
        if (IsSpecialItem(db->file12854Table2[row][i])) return 1;
    }
    return 0;
}

void DrawSlotIcon(std::int32_t slotItem, std::int32_t x, std::int32_t y, float scale, std::uint32_t colour,
                  std::int32_t layer, std::int32_t glow, std::int32_t pulse) {
    DrawIcon(slotItem, x, y, scale, colour, layer, glow, GetSlotFrameKind(slotItem), pulse);
}

void DrawSlotWithPoints(std::int32_t slotItem, std::int32_t points, std::int32_t maximum, std::int32_t x,
                        std::int32_t y, float scale, std::uint32_t colour, std::int32_t layer, std::int32_t glow) {
    DrawSlotIcon(slotItem, x, y, scale, colour, layer, glow, 0);
    const std::int32_t alpha = AlphaOf(colour);
    // Three outcomes: 3 of 5 draws the numbers, 0 of 1 draws nothing more, and 5 of 5 or 1 of 1
    // falls through to the stamp. Points above the maximum also get the stamp.
    if (points < maximum) {
        if (maximum < 2) return;
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.effect = CTextStyle::kEffectOutline8;
        params.colorIndex = 0;
        params.color2Index = 1;
        params.glyphWidth = 20;
        params.glyphHeight = 20;
        params.alpha = alpha;
        params.layer = layer;
        // The separator stands between the two numbers, at x + 37 between x + 2 and x + 56. These
        // offsets, like the stamp's, are in plain pixels and do not follow the scale.
        DrawText(x + 37, y + 70, GetSystemText(kPointsSeparatorText), &params);
        DrawFamilyIcon(points, 2, x + 2, y + 66, alpha, kMenuDigitFamily, &colour, kDigitScale, layer);
        DrawFamilyIcon(maximum, 2, x + 56, y + 66, alpha, kMenuDigitFamily, &colour, kDigitScale, layer);
        return;
    }
    DrawCursorHighlight(layer, alpha, 0, kFullStampEntry, x + 12, y + 64, 0.75f);
}

std::int32_t GetCatalogueNumber(std::int32_t item) {
    // One pass gathers both answers. With the flag on items 2, 5 and 9, item 5 gets 2 and item 9
    // gets 3; item 4, which has no flag, gets the total, 3. Each call walks the whole table.
    std::int32_t upToItem = 0;
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < kItemCount; ++i) {
        if (ItemByte(i, SItemRowLayout::kCatalogueFlag) == 0) continue;
        ++total;
        if (i <= item) ++upToItem;
    }
    // An id outside the table reads as having no flag, so it gets the total as well.
    return ItemByte(item, SItemRowLayout::kCatalogueFlag) != 0 ? upToItem : total;
}

void DrawMaterialIconNumbered(std::int32_t item, std::int32_t x, std::int32_t y, float scale,
                              std::uint32_t colour, std::int32_t layer, std::int32_t glow) {
    // The icon goes first, since the badge overlaps the plate's top left corner.
    DrawMaterialIcon(item, x, y, scale, colour, layer, glow);
    DrawCatalogueBadge(item, x, y, colour, layer);
}

void DrawMaterialIconWithCount(std::int32_t item, std::int32_t count, std::int32_t x, std::int32_t y, float scale,
                               std::int32_t layer) {
    DrawMaterialIcon(item, x, y, scale, kWhite, layer, 0);
    // The count is drawn whatever its value; a caller that wants none shown, as for a special
    // item, has to use another function.
    DrawFamilyIcon(count, 2, x + 30, y + 66, 255, kMenuDigitFamily, &kWhite, kDigitScale, layer);
    DrawCatalogueBadge(item, x, y, kWhite, layer);
}
