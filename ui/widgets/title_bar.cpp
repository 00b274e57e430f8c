/*
 * Draws the title bar as a set of parts whose position, size and alpha are worked out anew each
 * frame from the window's element timers. Opening staggers the parts: band, emblem, overlay, wing,
 * glow and icons each have their own time window. Closing moves and fades them together, and the
 * idle cycle adds a short flash and two glints. Screens only set the icon fields and call Open or
 * Close; OnDraw turns these into sprites on the given layer. The picture sheet is loaded at
 * creation and released at destruction, and one global pointer holds the bar.
 */
#include "ui/widgets/title_bar.h"

#include "ui/widgets/menu_draw_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <new>

#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/ui_system.h"
#include "ui/widgets/title_bar_format.h"
#include "draw2d/text/ui_color_table.h"

namespace {

// The one bar; while this is set, CreateScreenTitleBar refuses to make another.
CScreenTitleBar* g_titleBar = nullptr;

// Indices into the window's element timers; they must stay below the 3 that ElementCount answers.
constexpr std::int32_t kOpenElement = 0;
constexpr std::int32_t kCloseElement = 1;
constexpr std::int32_t kIdleElement = 2;
constexpr float kCloseFadeSeconds = 0.2f;
// The emblem and its wing lean 5 degrees to the left.
constexpr float kLean = -0.0873f;
constexpr std::int32_t kTopLayer = 14;
// The icon whose picture is drawn as it stands, over everything.
constexpr std::int32_t kPlainIconIndex = 7;

// The clamp comes before the shift, so an alpha outside 0 to 255 cannot wrap; fractions are cut,
// and 127.5 becomes 127.
std::uint32_t WhiteAt(float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    return 0x00FFFFFFu | (a << 24);
}

// 0 until the part's window starts, then from 64 up to 255.
float FadeInAlpha(float progress) {
    return progress <= 0.0f ? 0.0f : 64.0f + (255.0f - 64.0f) * progress;
}

S2DBox ScaledBox(float left, float top, float width, float height) {
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(width),
            static_cast<std::int32_t>(height)};
}

}  // namespace

void CScreenTitleBar::Open() {
    // A bar without an owner counts as having its owners enabled. Reopening a bar that is already
    // open skips OpenSlow, so its opening does not start again.
    if ((flags & kFlagEnabled) == 0 || (owner != nullptr && IsUiNodeChainEnabled(owner) == 0)) OpenSlow();
    band = 1;
}

std::int32_t CScreenTitleBar::Close() {
    if ((flags & kFlagEnabled) == 0 || (owner != nullptr && IsUiNodeChainEnabled(owner) == 0)) return 0;
    CloseSlowNow();
    // Index -1 makes IconTexture answer null, so the icons vanish at once while the band, emblem
    // and wing still fade out. Icon B keeps its type, which has no effect without an index.
    iconA.type = kIconNone;
    iconA.index = -1;
    iconA.destination.width = iconA.destination.height = 0;
    iconB.index = -1;
    iconB.destination.width = iconB.destination.height = 0;
    return 1;
}

std::int32_t CScreenTitleBar::OnCreate() {
    HideOnCreate();
    // The icons' places are fixed here; SetIcons later changes only their sizes and sources, so
    // these positions must be set before the first draw.
    iconA.destination.x = 127;
    iconA.destination.y = 40;
    iconB.destination.x = 127;
    iconB.destination.y = 96;
    zuno::CDX9TexContext* made = LoadPictureFile(kTitleBarSheetFileId);
    // The 0 makes CreateScreenTitleBar destroy the window again; sheet is still null then, which
    // OnDestroy allows for.
    if (made == nullptr) return 0;
    sheet = made;
    return 1;
}

void CScreenTitleBar::OnDestroy() {
    DisableOnDestroy();
    if (sheet != nullptr) sheet->Release();
    // Cleared so that a second call cannot release the same reference twice.
    sheet = nullptr;
}

std::int32_t CScreenTitleBar::OnUpdate(float /*step*/) {
    return FinishTransitionsShortIdle();
}

void CScreenTitleBar::OnDraw(std::int32_t layer) {
    // Kept because DrawIcon and DrawGlow take no layer argument and read it from here.
    drawLayer = static_cast<std::uint8_t>(layer);
    const bool opening = (flags & kFlagOpening) != 0;
    const bool closing = (flags & kFlagClosing) != 0;
    const auto x = static_cast<float>(GetScreenX());
    const auto y = static_cast<float>(GetScreenY());
    // Progress through [t0, t1] of the opening; 1 once it is over.
    const auto opened = [&](float t0, float t1) {
        return opening ? GetElementFadeProgress(kOpenElement, kSlowFadeSeconds, t0, t1 - t0) : 1.0f;
    };
    const float closed =
        closing ? GetElementFadeProgress(kCloseElement, kSlowFadeSeconds, 0.0f, kCloseFadeSeconds) : 0.0f;
    // While closing every part slides up and left and fades out.
    const float closeOffset = -80.0f * closed;
    const float closeAlpha = 255.0f * (1.0f - closed);
    const auto alphaOf = [&](float openAlpha) { return closing ? closeAlpha : openAlpha; };

    if (band != 0) {
        const float c = opened(1.0f / 30.0f, 0.2f);
        // While opening, the band slides in diagonally from 60 pixels up and left to its place.
        const float offset = closing ? closeOffset : -60.0f * (1.0f - c);
        const std::uint32_t colour = WhiteAt(alphaOf(opening ? FadeInAlpha(c) : 255.0f));
        const std::int32_t height = Get2DBackBuffer().width == kDesignWidth ? 128 : 127;
        DrawSprite(sheet, {x + 119.0f + offset, y - 4.0f + offset, x + 1319.0f + offset, y + 124.0f + offset},
                   {0, 0, 1200, height}, &colour, layer, kTitleBarBandTexture, 1);
    }

    // The emblem, then its overlay with the same rectangle.
    const auto drawEmblem = [&](float t0, float t1, std::int32_t texture) {
        const float p = opened(t0, t1);
        // The emblem shrinks from 1.5 times its size to 1. Taking off (s - 1) times half its size,
        // 88 and 56, keeps the centre still: at p = 0.5 it is 220 by 140 and starts 22 pixels
        // further left and 14 higher.
        const float s = 1.5f - 0.5f * p;
        const std::uint32_t colour = WhiteAt(alphaOf(opening ? FadeInAlpha(p) : 255.0f));
        DrawSpriteRotated(sheet,
                          ScaledBox(x + 28.0f - (s - 1.0f) * 88.0f + closeOffset,
                                    y + 65.0f - (s - 1.0f) * 56.0f + closeOffset, 176.0f * s, 112.0f * s),
                          kLean, {0, 0, 176, 112}, &colour, layer, texture, 1);
    };
    drawEmblem(0.2333f, 0.3167f, kTitleBarEmblemTexture);
    std::int32_t overlay = kTitleBarEmblemOverlayTexture;
    const bool idle = !opening && !closing;
    // Remaining time counts down, so high values mean the start of the cycle. Without a running
    // idle timer the 0 falls outside the flash and glint windows below.
    const float cycleLeft = IsElementRunning(kIdleElement) ? timers[kIdleElement].remaining : 0.0f;
    if (idle && cycleLeft > 1.9f) {
        // The first 0.1 s of each idle cycle flashes through four frames.
        overlay = kTitleBarFirstFlashTexture + (cycleLeft > 1.975f   ? 0
                                                : cycleLeft > 1.95f  ? 1
                                                : cycleLeft > 1.925f ? 2
                                                                     : 3);
    }
    drawEmblem(0.3167f, 0.4f, overlay);

    {
        const float p = opened(0.4167f, 0.55f);
        const float s = 2.0f - p;
        // The wing turns through half a circle into its lean while shrinking from double size
        // about its own centre. Its alpha rises from 0, so unlike the parts using FadeInAlpha it
        // does not start at 64.
        const float angle = -std::numbers::pi_v<float> * (1.0f - p) + kLean;
        const std::uint32_t colour = WhiteAt(alphaOf(255.0f * p));
        DrawSpriteRotated(sheet,
                          ScaledBox(x + 74.0f - (s - 1.0f) * 40.0f + closeOffset,
                                    y + 23.0f - (s - 1.0f) * 56.0f + closeOffset, 80.0f * s, 112.0f * s),
                          angle, {0, 0, 80, 112}, &colour, layer, kTitleBarWingTexture, 1);
    }

    {
        const float p = opened(0.6167f, 0.6667f);
        const std::uint32_t colour = WhiteAt(alphaOf(opening ? FadeInAlpha(p) : 255.0f));
        const auto offset = static_cast<std::int32_t>(closeOffset);
        DrawIcon(iconA, false, colour, offset, offset);
        // Icon B skips the fitting and goes to the top layer when it comes from the title set or
        // has index 7, whatever its type; icon A is fitted every time.
        DrawIcon(iconB, iconB.type == kIconTitleSet || iconB.index == kPlainIconIndex, colour, offset,
                 offset);
    }

    if (opening) DrawGlow(opened(0.5f, 0.8f), 3, x + 65.0f + 32.0f, y + 31.0f + 32.0f);
    if (idle) {
        // Two glints follow each other, at 0.1 to 0.4 s and 0.4 to 0.7 s of the cycle. The bounds
        // on the remaining time must match the start and length passed as fade window; the added
        // 32 is half the 64-pixel glow and gives its centre.
        if (cycleLeft > 1.6f && cycleLeft <= 1.9f) {
            DrawGlow(GetElementFadeProgress(kIdleElement, kShortIdleCycleSeconds, 0.1f, 0.3f), 0,
                     x + 8.0f + 32.0f, y + 47.0f + 32.0f);
        } else if (cycleLeft > 1.3f && cycleLeft <= 1.6f) {
            DrawGlow(GetElementFadeProgress(kIdleElement, kShortIdleCycleSeconds, 0.4f, 0.3f), 3,
                     x + 65.0f + 32.0f, y + 31.0f + 32.0f);
        }
    }
}

void CScreenTitleBar::SetIcons(std::int32_t second, std::int32_t first) {
    const CIconStripSet& strips = GetIconStripSet();
    // Leaves destination x and y alone, as OnCreate has fixed them.
    const auto set = [](SIcon& icon, std::int32_t type, std::int32_t index, const S2DBox& rect) {
        icon.type = type;
        icon.index = index;
        icon.source = {rect.x, rect.y, rect.width, rect.height};
        icon.destination.width = rect.width;
        icon.destination.height = rect.height;
    };
    set(iconA, kIconStripB, second, strips.GetIconRectB(second));
    set(iconB, kIconStrip, first, strips.GetIconRect(first));
}

const zuno::CDX9TexContext* CScreenTitleBar::IconTexture(const SIcon& icon) {
    // Tested before the index is used to locate a strip, since -1 stands for no icon.
    if (icon.index < 0) return nullptr;
    const CIconStripSet& strips = GetIconStripSet();
    switch (icon.type) {
        case kIconStripB:
            return strips.GetSecondStrip(CIconStripSet::LocateIconB(icon.index).strip);
        case kIconStrip:
            // The title bar's first family is the one LocateIcon reads.
            return strips.GetThirdStrip(CIconStripSet::LocateIcon(icon.index).strip);
        case kIconTitleSet:
            return UiTitleIconSet != nullptr ? UiTitleIconSet->texture : nullptr;
        default:
            return nullptr;
    }
}

void CScreenTitleBar::DrawIcon(const SIcon& icon, bool plainInTopLayer, std::uint32_t colour, std::int32_t dx,
                               std::int32_t dy) const {
    const zuno::CDX9TexContext* texture = IconTexture(icon);
    if (texture == nullptr) return;
    const S2DBox source = {icon.source.x, icon.source.y, icon.source.width, icon.source.height};
    S2DBox destination = {icon.destination.x + GetScreenX() + dx, icon.destination.y + GetScreenY() + dy,
                          icon.destination.width, icon.destination.height};
    // The plain icon fills its destination exactly, without keeping proportions, on layer 14
    // instead of the bar's own layer.
    if (plainInTopLayer) {
        DrawSpriteInRect(texture, destination, source, &colour, kTopLayer, 0, 1);
        return;
    }
    // Fitted: the whole picture, as large as the rectangle allows, centred in it.
    if (source.width <= 0 || source.height <= 0) return;
    // The smaller ratio wins, so nothing is cut off: a 100 by 50 picture in an 80 by 80 rectangle
    // gets 0.8, becomes 80 by 40 and moves down by 20. The test above keeps both divisors
    // positive.
    const float fit = std::min(static_cast<float>(destination.width) / static_cast<float>(source.width),
                               static_cast<float>(destination.height) / static_cast<float>(source.height));
    const auto width = static_cast<std::int32_t>(static_cast<float>(source.width) * fit);
    const auto height = static_cast<std::int32_t>(static_cast<float>(source.height) * fit);
    destination = {destination.x + (destination.width - width) / 2,
                   destination.y + (destination.height - height) / 2, width, height};
    DrawSpriteInRect(texture, destination, source, &colour, drawLayer, 0, 1);
}

void CScreenTitleBar::DrawGlow(float g, std::int32_t colourIndex, float cx, float cy) const {
    float alpha = 0.0f;
    // Alpha starts at 64, peaks at 255 when g reaches 0.7 and falls to 0 at 1; g = 0.85 gives
    // about 127. The tiny threshold keeps the glow invisible until its window has begun.
    if (g >= 0.0000119f)
        alpha = g <= 0.7f ? 64.0f + 191.0f * (g / 0.7f) : 255.0f * (1.0f - (g - 0.7f) / 0.3f);
    const std::uint8_t* rgb = UiColorTable[colourIndex];
    const std::uint32_t colour = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) |
                                 (static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24);
    // The glow grows from 32 to 80 pixels while turning from -90 degrees to upright.
    const float size = 64.0f * (0.5f + 0.75f * g);
    const float angle = -std::numbers::pi_v<float> / 2.0f * (1.0f - g);
    // The blend change is queued on the same layer as the sprite and undone right after it,
    // otherwise the parts that follow on this layer would be blended additively too.
    LinkUiBlendState(kUiBlendAdditive, drawLayer);
    DrawSpriteRotated(sheet, ScaledBox(cx - size / 2.0f, cy - size / 2.0f, size, size), angle, {0, 0, 64, 64},
                      &colour, drawLayer, kTitleBarGlowTexture, 1);
    LinkUiBlendState(kUiBlendNormal, drawLayer);
}

CScreenTitleBar* CreateScreenTitleBar() {
    if (g_titleBar != nullptr) return nullptr;
    // Stored before Create runs, so that the failure path can destroy the half-made bar through
    // the same pointer.
    g_titleBar = NewUiObject<CScreenTitleBar>();
    if (g_titleBar == nullptr) return nullptr;
    if (g_titleBar->Create() == 0) {
        DestroyScreenTitleBar();
        return nullptr;
    }
    return g_titleBar;
}

void DestroyScreenTitleBar() {
    DeleteMenuWindow(g_titleBar);
}

CScreenTitleBar* GetScreenTitleBar() {
    return g_titleBar;
}
