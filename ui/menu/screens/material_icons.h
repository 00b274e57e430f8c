// The icons of growth items: a growth material and a growth slot are both items of the 301-row item table
// (ids 0..300) and share one icon set. Each icon stands on a plate, in a frame whose kind tells plain from
// special items, with an optional rotating glow, and may carry the slot's points or the material's number in
// the catalogue. Positions are in the 1280 by 720 design space; colours are R, G, B, A words. Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

// One texture per item id. The screen that loads it fills the pointer; while it is null or not loaded, icons
// show their ids as numbers.
class CItemIconSet {
public:
    zuno::CDX9TexContext** textures = nullptr;
    std::uint32_t count = 0;
    std::int32_t loaded = 0;
};
inline CItemIconSet* UiItemIconSet = nullptr;

// The glow (UI atlas entry 125), 96 x scale square at (x, y), one turn every 4 s, drawn again at the opacity
// of a 1-s pulse.
void DrawRotatingGlow(std::int32_t x, std::int32_t y, float scale, std::int32_t layer);
// Frame art (UI atlas entry 158 + frame kind), 64 x scale square at (x + 16 scale, y + 16 scale); with pulse a
// second pass at half the colour's opacity times a 1-s pulse.
void DrawItemFrame(std::int32_t x, std::int32_t y, float scale, std::uint32_t colour, std::int32_t layer,
                   std::int32_t frameKind, std::int32_t pulse);
// An item not used up by growth (its row's type byte is set): framed apart, and a reward of it shows no
// count. False for an id outside the table.
bool IsSpecialItem(std::int32_t item);
// The plate (UI atlas entry 124), 96 x scale square at (x, y); on it the id as "%3d" before the icon set has
// loaded, else the frame (kind 1 for a special item) and the icon, 56 x scale square at (x + 20 scale,
// y + 20 scale), for an id the set has a texture for; with glow the rotating glow.
void DrawMaterialIcon(std::int32_t item, std::int32_t x, std::int32_t y, float scale, std::uint32_t colour,
                      std::int32_t layer, std::int32_t glow);
// The frame kind of a growth slot: 2 when its material list has a second entry, else 1 when a listed
// material is special, else 0.
std::int32_t GetSlotFrameKind(std::int32_t slotItem);
// As DrawMaterialIcon with the slot's frame kind and the pulse passed to the frame.
void DrawSlotIcon(std::int32_t slotItem, std::int32_t x, std::int32_t y, float scale, std::uint32_t colour,
                  std::int32_t layer, std::int32_t glow, std::int32_t pulse);
// The slot icon, then below it "points / maximum" while points are short of a maximum of at least 2, or the
// full stamp once the maximum is reached; nothing more for a maximum of 1 not reached.
void DrawSlotWithPoints(std::int32_t slotItem, std::int32_t points, std::int32_t maximum, std::int32_t x,
                        std::int32_t y, float scale, std::uint32_t colour, std::int32_t layer, std::int32_t glow);
// The item's number in the catalogue: the items with the catalogue flag from item 0 up to and including
// it, or, for an item without the flag, all of them; 0 when no item has the flag.
std::int32_t GetCatalogueNumber(std::int32_t item);
// The material icon with the catalogue badge (UI atlas entry 90) and number at its top left.
void DrawMaterialIconNumbered(std::int32_t item, std::int32_t x, std::int32_t y, float scale,
                              std::uint32_t colour, std::int32_t layer, std::int32_t glow);
// The material icon in white without glow, the count at its foot, and the badge and number.
void DrawMaterialIconWithCount(std::int32_t item, std::int32_t count, std::int32_t x, std::int32_t y, float scale,
                               std::int32_t layer);
