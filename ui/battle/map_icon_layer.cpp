/*
 * Holds what the battle map's icon layers share: icon sizes, the appending of draw records, memory
 * blocks for layers, and the blink and focus effects. GetMapIconFrame supplies source and size,
 * and AddMapIcon and AddMapOverlay write a record at the caller's count and advance it. That count
 * runs across both frame slots, so the window's slot decides which range is valid. CMapLayerBlocks
 * is filled by Reserve, lends blocks through Take, gets them back in Destroy and ends with
 * FreeAll.
 */
#include "ui/battle/map_icon_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "draw2d/text/ui_color_table.h"
#include "flow/scene_state_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "math/trigonometry.h"
#include "ui/ui_system.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The in-battle menu states, where the map keeps its full icon sizes.
constexpr std::int32_t kPauseMenuState = 21;
constexpr std::int32_t kPreBattleMenuState = 36;
constexpr std::int32_t kLocalViewMode = 2;
constexpr float kLargeShrink = 0.8f;
constexpr float kSmallShrink = 0.65f;
// The frame kind whose picture starts inside its cell.
constexpr std::int32_t kInsetFrameKind = 61;
constexpr S2DBox kInsetFrame = {4, 6, 40, 20};
// Portrait markers: 64-pixel faces in their side's frame.
constexpr float kPortraitPixels = 64.0f;
constexpr std::int32_t kFaceOverlay = 2;
constexpr std::int32_t kFirstFrameOverlay = 3;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Kinds that shrink less in split-screen play: 2-10, 14, 20-29, 36, 38, 39 and 42-50.
bool ShrinksLess(std::int32_t kind) {
    return (kind >= 2 && kind <= 10) || kind == 14 || (kind >= 20 && kind <= 29) || kind == 36 ||
           kind == 38 || kind == 39 || (kind >= 42 && kind <= 50);
}

bool SharesTheScreen(const CMapWindow& window) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t flags = record->battle.progressFlags;
    if ((flags & kProgressFlagSecondPlayer) == 0 || (flags & kProgressFlagNetwork) != 0) return false;
    // Even with a second player and no network game, the two menu states and the local view keep
    // full-size icons.
    const std::int32_t state = GetSceneStateManager().currentId;
    return state != kPauseMenuState && state != kPreBattleMenuState && window.mode != kLocalViewMode;
}

// The slot's first record and whether the cursor still lies inside the slot.
bool HasRoom(std::int32_t count, const CMapWindow& window, std::int32_t perSlot) {
    if (window.frameSlot < 0 || window.frameSlot > 1) return false;
    // For icons in slot 1 the valid counts are 512 to 1023: 1024 means full, and a count of 0
    // gives -512 and is refused, so the caller must start the count at the slot's first record.
    const std::int32_t used = count - perSlot * window.frameSlot;
    return used >= 0 && used < perSlot;
}

}  // namespace

// clang-format off
const SMapIconSize MapIconSizeTable[kMapIconSheetKinds] = {
    {32, 32}, {20, 20}, {32, 32}, {32, 32}, {32, 32}, {20, 20}, {20, 20}, {20, 20},  // 0-7
    {28, 28}, {28, 28}, {28, 28}, {8, 8},   {28, 28}, {28, 28}, {44, 44}, {52, 52},  // 8-15
    {28, 28}, {256, 256}, {256, 256}, {80, 80}, {24, 24}, {24, 24}, {24, 24}, {20, 20},  // 16-23
    {20, 20}, {20, 2},  {32, 32}, {32, 32}, {32, 32}, {32, 16}, {32, 32}, {44, 44},  // 24-31
    {32, 32}, {12, 4},  {56, 36}, {16, 64}, {16, 16}, {80, 80}, {80, 80}, {32, 32},  // 32-39
    {32, 32}, {32, 32}, {28, 28}, {28, 28}, {28, 28}, {32, 32}, {32, 32}, {32, 32},  // 40-47
    {32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {32, 32}, {16, 16},  // 48-55
    {32, 32}, {32, 32}, {16, 8},  {64, 64}, {32, 32}, {40, 20}, {48, 64},            // 56-62
};
// clang-format on

void DestroyMapIconLayer(CMapIconLayer* layer) {
    if (layer == nullptr) return;
    layer->Release();
    DeleteUiObject(layer);
}

void CMapLayerBlocks::Reserve(std::int32_t count, std::int32_t bytes) {
    // A pool that holds blocks ignores further calls until FreeAll, so the block size cannot
    // change while blocks are lent out.
    if (made != 0 || bytes <= 0) return;
    blockBytes = bytes;
    for (std::int32_t i = 0; i < std::min(count, kMaxBlocks); ++i) {
        void* block = AllocUiMemory(bytes);
        // When memory runs out, the pool goes on with the blocks it got.
        if (block == nullptr) break;
        blocks[made++] = block;
        freeBlocks[freeCount++] = block;
    }
}

void CMapLayerBlocks::FreeAll() {
    // Frees lent blocks too and runs no destructors, so layers still living in them must go
    // through Destroy first.
    for (std::int32_t i = 0; i < made; ++i) FreeUiMemory(blocks[i]);
    made = freeCount = 0;
    blockBytes = 0;
}

void* CMapLayerBlocks::Take(std::int32_t bytes) {
    // Null means that no block is free or that the request is larger than a block. Otherwise the
    // block returned last is lent first.
    if (freeCount == 0 || bytes > blockBytes) return nullptr;
    return freeBlocks[--freeCount];
}

bool CMapLayerBlocks::Owns(const void* block) const {
    return std::find(blocks, blocks + made, block) != blocks + made;
}

void CMapLayerBlocks::Destroy(CMapIconLayer* layer) {
    if (layer == nullptr) return;
    // Yields the address of the complete object, which can differ from the base pointer, so that
    // it can be compared with the block addresses. It needs a live object and so comes before the
    // destructor.
    void* block = dynamic_cast<void*>(layer);
    if (!Owns(block)) {
        DestroyMapIconLayer(layer);
        return;
    }
    layer->Release();
    std::destroy_at(layer);
    // Returned only after the object has ended, since the next Take hands out this same memory.
    freeBlocks[freeCount++] = block;
}

int GetMapIconFrame(std::int32_t kind, S2DBox* source, std::int32_t* width, std::int32_t* height,
                    const CMapWindow& window) {
    // A refused kind leaves the outputs untouched, so callers set them beforehand.
    if (kind < 0 || kind >= kMapIconSheetKinds) return 0;
    const SMapIconSize size = MapIconSizeTable[kind];
    *source = kind == kInsetFrameKind ? kInsetFrame : S2DBox{0, 0, size.width, size.height};
    std::int32_t w = size.width;
    std::int32_t h = size.height;
    if (SharesTheScreen(window)) {
        // Only the drawn size shrinks; the source stays in full texels. Of two 32 by 32 kinds,
        // kind 2 becomes 25 by 25 (25.6 cut) and kind 0 becomes 20 by 20 (20.8 cut).
        const float shrink = ShrinksLess(kind) ? kLargeShrink : kSmallShrink;
        w = static_cast<std::int32_t>(static_cast<float>(w) * shrink);
        h = static_cast<std::int32_t>(static_cast<float>(h) * shrink);
    }
    *width = w;
    *height = h;
    return 1;
}

void AddMapIcon(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t kind,
                const S2DBox& source, std::uint32_t colour, const SMapRect& destination, std::int32_t layer) {
    // A full slot drops the icon silently and leaves the count as it is.
    if (list == nullptr || !HasRoom(*count, window, kMapIconsPerSlot)) return;
    list[*count] = {kind,
                    {source.x, source.y, source.width, source.height},
                    colour,
                    {destination.x, destination.y, destination.width, destination.height},
                    layer};
    ++*count;
}

void AddMapOverlay(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t type,
                   std::int32_t argument, const S2DBox& source, std::uint32_t colour,
                   const S2DBox& destination, float angle, const char* text) {
    if (list == nullptr || !HasRoom(*count, window, kMapOverlaysPerSlot)) return;
    MapOverlayCommand& c = list[*count];
    c.type = type;
    c.argument = argument;
    c.source[0] = source.x;
    c.source[1] = source.y;
    c.source[2] = source.width;
    c.source[3] = source.height;
    c.color = colour;
    c.destination[0] = destination.x;
    c.destination[1] = destination.y;
    c.destination[2] = destination.width;
    c.destination[3] = destination.height;
    c.angle = angle;
    // A null text leaves the record's text bytes as they were. Otherwise at most 31 characters are
    // copied, which keeps the last byte as terminator.
    if (text != nullptr) {
        std::memset(c.text, 0, sizeof(c.text));
        std::strncpy(c.text, text, sizeof(c.text) - 1);
    }
    ++*count;
}

void AddPortraitMarker(MapOverlayCommand* list, std::int32_t* count, float x, float z, std::int32_t faceId,
                       std::int32_t side, const CMapWindow& window, float scale, std::int32_t corner) {
    if (!IsOnMap(window, x, z)) return;
    const float px = MapToScreenX(window, x);
    const float py = MapToScreenY(window, z);
    const float s = scale * kPortraitPixels;
    // The corner number says which way the box extends from the point: 0 left and up, 1 left and
    // down, 2 right and up, 3 right and down. With scale 0.5 and a point at (100, 100), corner 0
    // starts at (68, 68) and corner 3 at (100, 100).
    const float dx = corner == 2 || corner == 3 ? s : 0.0f;
    const float dy = corner == 1 || corner == 3 ? s : 0.0f;
    const S2DBox box = {static_cast<std::int32_t>(px - s + dx), static_cast<std::int32_t>(py - s + dy),
                        static_cast<std::int32_t>(s), static_cast<std::int32_t>(s)};
    constexpr S2DBox kFace = {0, 0, 64, 64};
    AddMapOverlay(list, count, window, kFaceOverlay, faceId, kFace, kWhite, box, 0.0f, nullptr);
    // Sides 0 and 1 give overlay types 3 and 4, any other side 5. The frame is appended after the
    // face, on the same box.
    const std::int32_t frame = kFirstFrameOverlay + (side == 0 || side == 1 ? side : 2);
    AddMapOverlay(list, count, window, frame, 0, kFace, kWhite, box, 0.0f, nullptr);
}

std::int32_t MapBlinkAlpha() {
    return static_cast<std::int32_t>(FastSin(kPi * GetUiClockPhase(1.0f, 0.0f)) * 255.0f);
}

std::uint32_t MapPaletteColour(std::int32_t entry) {
    // An entry outside the table gives 0, whose alpha byte makes it fully transparent.
    if (entry < 0 || entry >= kUiColorCount) return 0;
    std::uint32_t colour;
    std::memcpy(&colour, UiColorTable[entry], sizeof(colour));
    return colour;
}

std::int64_t MapClockMs() {
    return static_cast<std::int64_t>(UiClock * 1000.0f);
}

SMapFocusEmphasis GetMapFocusEmphasis(const CMapWindow& window, std::int32_t id, float scale) {
    SMapFocusEmphasis e = {MapBlinkAlpha(), scale, false, 0.0f, 0};
    if (id != window.focusId) return e;
    const float t = window.focusTimer;
    if (window.focusFlag != 0) {
        // The icon fades in while shrinking to its size: timer 0 gives alpha 0 at 3.5 times the
        // scale, 0.25 gives 127 at 2.25 times, and from 0.5 on it is 255 at the plain scale.
        const float u = std::clamp(2.0f * t, 0.0f, 1.0f);
        e.alpha = static_cast<std::int32_t>(u * 255.0f);
        e.scale = (3.5f - 2.5f * u) * scale;
        return e;
    }
    // As the timer runs down, the factor falls from 4 (above about 1.4) to 1 (below about 1.09),
    // while alpha rises from 153 at 1.5 to 255 at about 0.9.
    const float v = std::clamp(t / 1.5f, 0.0f, 1.0f);
    // ln of a timer run down to 0 is minus infinity: the icon's own size.
    const float grow = t > 0.0f ? std::clamp(12.0f * std::log(t), 1.0f, 4.0f) : 1.0f;
    e.scale = grow * scale;
    e.alpha = static_cast<std::int32_t>(std::clamp(1.6f - v, 0.0f, 1.0f) * 255.0f);
    // Tests the scale after the caller's factor, so a caller's scale above 1.1 never gets a ring.
    // At scale 1 and timer 0.9, w is about 0.2: the ring is 1.6 times the icon with alpha near
    // 102. At 0.6 and below it is twice the size and invisible.
    if (e.scale <= 1.1f) {
        const float w = std::clamp(t / 1.5f - 0.4f, 0.0f, 1.0f);
        e.ring = true;
        e.ringScale = std::clamp(2.0f * (1.0f - w), 1.0f, 2.0f) * e.scale;
        e.ringAlpha = std::min(static_cast<std::int32_t>(510.0f * w), 160);
    }
    return e;
}

// Looks at the flags alone, so it can be true in the menu states or the local view, where
// GetMapIconFrame still gives full sizes.
bool IsMapSplitScreen() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t flags = record->battle.progressFlags;
    return (flags & kProgressFlagSecondPlayer) != 0 && (flags & kProgressFlagNetwork) == 0;
}
