/*
 * Keeps a ring of group numbers and draws it as a column of banners that slides by one place after
 * each move. CollectGroups fills the ring, OnUpdate turns pad input into a cursor step and a
 * scroll offset, and OnDraw hands each item with its slot to DrawSlot. The cursor jumps at once
 * and the offset only delays the picture, so CurrentGroup already answers the new group while the
 * slide is running. The ring is not refreshed by updating or drawing: after a change of game mode
 * or story progress, CollectGroups has to run again.
 */
#include "ui/menu/screens/group_carousel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/application.h"
#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "game/sound/se_manager.h"
#include "ui/menu/screens/key_row_strip.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kBackdropSprite = 45;
constexpr std::int32_t kGlowSprite = 48;
constexpr std::int32_t kBannerSprite = 10;
constexpr std::int32_t kPlateSprite = 22;
constexpr std::int32_t kCursorPlateSprite = 28;
constexpr std::int32_t kUpArrowSprite = 8;
constexpr std::int32_t kDownArrowSprite = 5;
// Radians, about -7 degrees.
constexpr float kBackdropAngle = -0.12217305f;
constexpr float kRestEpsilon = 1.1920929e-05f;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Slot 0 holds the cursor item, 1 and 2 the following ones, 6 down to 3 the preceding ones.
constexpr std::int32_t kSlotCount = 7;
// From top to bottom of the screen the slots run 3, 4, 5, 6, 0, 1, 2.
constexpr std::int32_t kSlotX[kSlotCount] = {42, 78, 92, 0, 14, 28, 42};
constexpr std::int32_t kSlotY[kSlotCount] = {420, 551, 652, 0, 101, 202, 303};
constexpr std::int32_t kSmallW = 117;
constexpr std::int32_t kSmallH = 86;
constexpr std::int32_t kGrowW = 43;
constexpr std::int32_t kGrowH = 26;

// Turns a step counted in frames into seconds, so the 0.4 slide takes about 12 frames at 30 per
// second and 24 at 60.
float FrameSeconds() {
    return GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f;
}

// Rises from 0 to 1 and falls back once per unit of UiClock, with the peak at the half.
float Pulse() {
    return std::fabs(std::sin(std::numbers::pi_v<float> * (UiClock - std::floor(UiClock))));
}

// Takes alpha on a 0 to 255 scale. The clamp comes before the cast because converting a negative
// float to unsigned is undefined.
std::uint32_t WithAlpha(float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    return (kWhite & 0x00FFFFFFu) | (a << 24);
}

void DrawSet(const CTextureSet& set, std::int32_t sprite, const S2DBox& box, float angle,
             std::uint32_t colour, std::int32_t layer) {
    const STextureSetEntry e = set.GetEntry(sprite);
    DrawSpriteRotated(set.texture, box, angle, {e.x, e.y, e.width, e.height}, &colour, layer, 0, 1);
}

}  // namespace

// The hub's sprites share the second UI set with the hub drawing.
const CTextureSet& GetHubSpriteSet() {
    return GetUiSetB();
}

std::int32_t CGroupCarousel::OnCreate() {
    CollectGroups();
    return 1;
}

// The row search stops at the first open row of a group. Groups without one are left out and the
// rest move up, so an index into items is not a group number.
void CGroupCarousel::CollectGroups() {
    count = 0;
    const bool all = SKeyRows::GameMode() != 0;
    for (std::int32_t group = 0; group < SKeyRows::kGroupCount; ++group) {
        bool open = all;
        for (std::int32_t row = 0; !open && row < SKeyRows::kCount; ++row)
            open = SKeyRows::Group(row) == group && SKeyRows::IsStoryOpen(row);
        if (open) items[count++] = group;
    }
    cursor = 0;
}

std::int32_t CGroupCarousel::OnUpdate(float step) {
    // Also keeps the modulo below from dividing by 0 when there are no groups.
    if (count <= 1) return 0;
    const std::uint32_t repeat = GetPadState(player).repeat;
    const std::int32_t old = cursor;
    std::int32_t direction = 0;
    if ((repeat & kPadLU) != 0) {
        // Adding count - 1 steps back without going negative: from 0 with five groups it gives 4.
        // Up wins if both directions are reported.
        cursor = (cursor + count - 1) % count;
        direction = -1;
    } else if ((repeat & kPadLD) != 0) {
        cursor = (cursor + count + 1) % count;
        direction = 1;
    }
    if (direction != 0) GetSeManager().PlaySe(0, 0, 1);
    if (cursor != old) {
        std::int32_t d = 0;
        // With two groups both buttons change the cursor alike (up from 0 goes to 1, as does
        // down), so only the button tells the direction.
        if (count == 2) {
            d = direction < 0 ? -1 : 1;
        } else {
            const std::int32_t change = cursor - old;
            // A change of more than 1 means the ring wrapped, and the sign is turned round: with
            // five groups, 4 to 0 is a change of -4 but a step of 1.
            d = change == 1 || change == -1 ? change : (cursor < old ? 1 : -1);
        }
        // A move during a slide starts over at the full offset. Returning here leaves it whole for
        // the next draw, which shows the items at their former places.
        scrollOffset = kScrollOffset * static_cast<float>(d);
        return 0;
    }
    if (std::fabs(scrollOffset) > kRestEpsilon) {
        const float seconds = step * FrameSeconds();
        const float next = scrollOffset > 0.0f ? scrollOffset - seconds : scrollOffset + seconds;
        // A step that would cross 0 lands on it, so the offset can't swing between signs: 0.01
        // less 0.033 becomes 0.
        scrollOffset = (next > 0.0f) == (scrollOffset > 0.0f) ? next : 0.0f;
    }
    return 0;
}

// Draws one item between its former slot and its present one. The share l runs from 1 at the start
// of the slide to 0 at rest, and position, size and alpha all derive from it.
void CGroupCarousel::DrawSlot(std::int32_t slot, std::int32_t item, float slide, std::int32_t layer) const {
    const std::int32_t baseX = GetScreenX() + 41;
    const std::int32_t baseY = GetScreenY() + 65;
    float px = static_cast<float>(kSlotX[slot]);
    float py = static_cast<float>(kSlotY[slot]);
    const float l = std::fabs(slide) / kScrollOffset;
    std::int32_t alpha = 255;
    bool cursorItem = slot == 0;
    float growth = cursorItem ? 1.0f : 0.0f;
    if (slide != 0.0f) {
        // The items came from the neighbour slot on the far side of the move.
        const std::int32_t from =
            slide < 0.0f ? (slot + kSlotCount - 1) % kSlotCount : (slot + 1) % kSlotCount;
        const float fx = static_cast<float>(kSlotX[from]);
        const float fy = static_cast<float>(kSlotY[from]);
        // Slots 2 and 3 are neighbours in the ring but 652 apart on screen, while other neighbours
        // are at most 131 apart. Such an item shifts by a single step of 101 instead of crossing
        // the whole column.
        if (std::fabs(fy - py) > 300.0f) {
            py += (fy < py ? -101.0f : 101.0f) * l;
            px += (fx < px ? -14.0f : 14.0f) * l;
        } else {
            px += (fx - px) * l;
            py += (fy - py) * l;
        }
        // The item arriving at the cursor grows while the one leaving shrinks, and they swap plate
        // styles halfway.
        if (slot == 0) growth = 1.0f - l;
        if (from == 0) growth = l;
        if (slot == 2 || slot == 3) alpha = static_cast<std::int32_t>(255.0f - l * 255.0f);
        cursorItem = growth > 0.5f;
    } else if (slot == 8 - count) {
        // The slot that the next move brings in waits unseen.
        alpha = 0;
    }
    // Growth takes the banner from 117 by 86 to 160 by 112; the shifts below push a small one 11
    // right and 8 down.
    const std::int32_t w = kSmallW + static_cast<std::int32_t>(growth * kGrowW);
    const std::int32_t h = kSmallH + static_cast<std::int32_t>(growth * kGrowH);
    const std::int32_t shiftX = static_cast<std::int32_t>((1.0f - growth) * 11.0f);
    const std::int32_t shiftY = static_cast<std::int32_t>((1.0f - growth) * 8.0f);
    const std::int32_t x = baseX + static_cast<std::int32_t>(px) + shiftX;
    const std::int32_t y = baseY + static_cast<std::int32_t>(py) + shiftY;
    const CTextureSet& sprites = GetHubSpriteSet();
    const std::uint32_t colour = WithAlpha(static_cast<float>(alpha));
    DrawSet(sprites, kBannerSprite + item, {x, y, w, h}, 0.0f, colour, layer);
    if (cursorItem)
        DrawSet(sprites, kCursorPlateSprite + item, {x - 48, y - 15, 256 + w - kSmallW, 48}, 0.0f, colour,
                layer);
    else
        DrawSet(sprites, kPlateSprite + item, {x - 70, y - 19, 256 + w - kSmallW, 48}, 0.0f, colour, layer);
}

void CGroupCarousel::OnDraw(std::int32_t layer) {
    const std::int32_t left = GetScreenX();
    const std::int32_t top = GetScreenY();
    const CTextureSet& sprites = GetHubSpriteSet();
    DrawSet(sprites, kBackdropSprite, {left, top, 256, 752}, kBackdropAngle, kWhite, layer);
    const float pulse = Pulse();
    DrawSet(sprites, kGlowSprite, {left + 7, top + 477, 320, 128}, 0.0f, WithAlpha(pulse * 255.0f), layer);
    if (count <= 0) return;
    DrawSlot(0, items[cursor], scrollOffset, layer);
    if (count >= 2) {
        std::int32_t following = std::min(count - 1, 2);
        // After an upward move with two groups, the item that was in slot 1 slides on to slot 2.
        // It is the cursor item drawn a second time, since (cursor + 2) % 2 is the cursor.
        if (count == 2 && scrollOffset < 0.0f) ++following;
        for (std::int32_t k = 0; k < following; ++k)
            DrawSlot(1 + k, items[(cursor + k + 1) % count], scrollOffset, layer);
        // The last of these slots, 8 - count, repeats the item of slot 1: with five groups, four
        // back equals one forward. DrawSlot therefore hides it at rest.
        const std::int32_t preceding = std::min(count - 1, 4);
        // The second modulo is needed because % keeps the sign: cursor 0, k 3 and five groups give
        // -4, then 1.
        for (std::int32_t k = 0; k < preceding; ++k)
            DrawSlot(6 - k, items[((cursor - k - 1) % count + count) % count], scrollOffset, layer);
        const auto bob = static_cast<std::int32_t>(pulse * 12.0f);
        const CTextureSet& atlas = GetUiAtlas();
        DrawSet(atlas, kUpArrowSprite, {left + 137, top + 438 - bob, 48, 48}, 0.0f, kWhite, layer);
        DrawSet(atlas, kDownArrowSprite, {left + 152, top + 569 + bob, 48, 48}, 0.0f, kWhite, layer);
    }
}
