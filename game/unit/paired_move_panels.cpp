// The cut-in screen of a paired move: its layouts by phase, the slides between them, and the name plate.
// Everything is laid out in the 1280 by 720 design space and scaled to the back buffer last.
#include <bit>
#include <cmath>
#include <cstdint>

#include "app/app_window.h"
#include "app/application.h"
#include "math/math_constants.h"
#include "engine/core/dx9_tex_context.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/unit/paired_move_state.h"
#include "draw2d/sprite_drawing.h"

namespace {

constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;
// The change that opens phases 1 to 6, and the opening and closing moves of phases 0 and 7.
constexpr float kChangeSeconds = 0.13333334f;
// LayoutPanels writes the inverse of this as the literal 4, so the two must change together.
constexpr float kFrameSeconds = 0.25f;
// Name plate timeline.
constexpr float kZoomEnd = 0.28333336f;
// Length of both the zoom and the fade: kZoomEnd is kChangeSeconds plus this, and kFadeEnd is
// kFadeStart plus this, so each progress value runs from 0 to 1 exactly.
constexpr float kZoomSeconds = 0.15f;
// Added to the time in phase 7. It is larger than kZoomEnd, so the closing starts with the banner
// at full size instead of zooming it in again.
constexpr float kClosingDelay = 0.38333334f;
constexpr float kShakeStart = 0.6666667f;
constexpr float kShakeEnd = 1.1666666f;
constexpr float kFadeStart = 1.4f;
constexpr float kFadeEnd = 1.55f;
constexpr float kNoShake = 1.1920929e-5f;
// Design units within which two edges count as one. Shifting by a screen size does not always give
// the same float: 1094.4f - 720 differs from 374.4f in its last bits.
constexpr float kSameEdge = 0.01f;
constexpr std::int32_t kPlateLayer = 13;
constexpr std::int32_t kBannerTexWidth = 1536;
constexpr std::int32_t kBannerDy = 64;
constexpr std::int32_t kBannerImagesMax = 800;

// The rectangle is left, top, right, bottom in design units and may reach off the screen; `k` is
// the record index looked up in panelTextures.
struct SPanelRow {
    float rect[4];
    std::uint32_t flags;
    std::int32_t k;
};

struct SWindowRow {
    float rect[4];
    std::uint32_t flags;
};

// One resting layout: the background's mirror variant, its windows and its six panels in array order
// (right upper, right lower, top, bottom, left upper, left lower).
struct SRestLayout {
    std::int32_t variant;
    std::int32_t windowCount;
    SWindowRow windows[2];
    SPanelRow panels[6];
};

constexpr SWindowRow kBand = {{80, 55, 1200, 665}, 0x44};
constexpr SWindowRow kWide = {{55, 40, 1215, 690}, 0x4E};

constexpr SRestLayout kOpening = {3,
                                  1,
                                  {{{80, 55, 1200, 665}, 0x11A}},
                                  {{{1170, -15, 1295, 432}, 0x120, 6},
                                   {{1135, 439.2f, 1295, 735}, 0x24, 5},
                                   {{72, -15, 1205, 120}, 0x4A, 0},
                                   {{148, 610, 1135, 735}, 0xE, 3},
                                   {{-70, -15, 105, 374.4f}, 0x180, 7},
                                   {{-70, 381.6f, 180, 1044}, 0x84, 4}}};
// Panels reach past the screen so that a slide can bring their hidden part into view. The right
// lower one here spans y 381.6 to 1044; moved up by 720 it spans -338.4 to 324, which is the right
// upper panel of kPhase2.
constexpr SRestLayout kPhase1 = {0,
                                 1,
                                 {kBand},
                                 {{{1210, -15, 1385, 374.4f}, 0x180, 7},
                                  {{1210, 381.6f, 1460, 1044}, 0x84, 4},
                                  {{80, -15, 1200, 120}, 0x100, 1},
                                  {{80, 600, 1200, 847}, 0x110, 0},
                                  {{-185, -15, 70, 316.8f}, 0x100, 4},
                                  {{-95, 320.4f, 70, 1116}, 0x64, 5}}};
constexpr SRestLayout kPhase2 = {1,
                                 1,
                                 {kBand},
                                 {{{1210, -338.4f, 1460, 324}, 0x44, 4},
                                  {{1210, 331.2f, 1385, 1094.4f}, 0x110, 7},
                                  {{80, -120, 1200, 127}, 0x110, 0},
                                  {{80, 600, 1200, 847}, 0x110, 0},
                                  {{-95, -399.6f, 70, 396}, 0x64, 5},
                                  {{-165, 403.2f, 70, 1033.2f}, 0x130, 5}}};
// Shares every rectangle with kPhase2 and differs only in the texture index of its left lower
// panel.
constexpr SRestLayout kPhase3Even = {1,
                                     1,
                                     {kBand},
                                     {{{1210, -338.4f, 1460, 324}, 0x44, 4},
                                      {{1210, 331.2f, 1385, 1094.4f}, 0x110, 7},
                                      {{80, -120, 1200, 127}, 0x110, 0},
                                      {{80, 600, 1200, 847}, 0x110, 0},
                                      {{-95, -399.6f, 70, 396}, 0x64, 5},
                                      {{-165, 403.2f, 70, 1033.2f}, 0x130, 7}}};
// Counterpart of kPhase3Even for repeated steps. The right lower, bottom and left lower panels of
// either layout, moved up by 720, are the right upper, top and left upper panels of the other, so
// steps can alternate between them without end. An edit to one rectangle must be matched in the
// other layout.
constexpr SRestLayout kPhase3Odd = {0,
                                    1,
                                    {kBand},
                                    {{{1210, -388.8f, 1385, 374.4f}, 0x110, 7},
                                     {{1210, 381.6f, 1460, 1044}, 0x44, 4},
                                     {{80, -120, 1200, 127}, 0x110, 0},
                                     {{80, 600, 1200, 847}, 0x110, 0},
                                     {{-165, -316.8f, 70, 313.2f}, 0x130, 5},
                                     {{-95, 320.4f, 70, 1116}, 0x64, 5}}};
constexpr SRestLayout kPhase4 = {1,
                                 2,
                                 {{{80, 50, 646, 670}, 0x4C}, {{634, 94, 1200, 626}, 0x64}},
                                 {{{1210, -338.4f, 1460, 324}, 0x44, 4},
                                  {{1210, 327.6f, 1460, 1094.4f}, 0x110, 7},
                                  {{80, -120, 1200, 127}, 0x110, 0},
                                  {{80, 593, 1200, 735}, 0x10, 2},
                                  {{-95, -399.6f, 70, 396}, 0x64, 5},
                                  {{-165, 399.6f, 70, 1036.8f}, 0x130, 7}}};
constexpr SRestLayout kPhase5 = {2,
                                 1,
                                 {kWide},
                                 {{{1185, -399.6f, 1350, 396}, 0x64, 5},
                                  {{1115, 399.6f, 1350, 1036.8f}, 0x130, 7},
                                  {{52, -15, 1222, 110}, 0x10A, 0},
                                  {{121, 627, 1149, 735}, 0x1A, 3},
                                  {{-15, -15, 88, 453.6f}, 0xC0, 4},
                                  {{-15, 457.2f, 120, 735}, 0x90, 5}}};
constexpr SRestLayout kPhase6Even = {2,
                                     1,
                                     {kWide},
                                     {{{1115, 403.2f, 1350, 1033.2f}, 0x130, 5},
                                      {{1185, -399.6f, 1350, 396}, 0x64, 5},
                                      {{52, -15, 1222, 110}, 0x10A, 0},
                                      {{121, 627, 1149, 735}, 0x1A, 3},
                                      {{-15, -15, 88, 453.6f}, 0xC0, 4},
                                      {{-15, 457.2f, 120, 735}, 0x90, 5}}};
constexpr SRestLayout kPhase6Odd = {3,
                                    1,
                                    {kWide},
                                    {{{1185, -399.6f, 1350, 396}, 0x64, 5},
                                     {{1115, 403.2f, 1350, 1033.2f}, 0x130, 5},
                                     {{52, -15, 1222, 110}, 0x10A, 0},
                                     {{121, 627, 1149, 735}, 0x1A, 3},
                                     {{-15, -15, 88, 453.6f}, 0xC0, 4},
                                     {{-15, 457.2f, 120, 735}, 0x90, 5}}};
// The closing panels; the right lower one takes entry 7 while no officer step was counted.
constexpr SRestLayout kClosing = {2,
                                  1,
                                  {kWide},
                                  {{{1185, -399.6f, 1350, 396}, 0x64, 5},
                                   {{1115, 399.6f, 1350, 1036.8f}, 0x130, 5},
                                   {{52, -15, 1222, 110}, 0x10A, 0},
                                   {{121, 627, 1149, 735}, 0x1A, 3},
                                   {{-15, -15, 88, 453.6f}, 0xC0, 4},
                                   {{-15, 457.2f, 120, 735}, 0x90, 5}}};
// Index into SRestLayout::panels, so it depends on the array order given there.
constexpr std::int32_t kClosingRightLower = 1;
constexpr std::int32_t kClosingFirstEntry = 7;

bool Odd(std::int32_t n) {
    return (n & 1) != 0;
}

// The layout a phase settles in. Phases 3 and 6 choose by the parity of extraCount. Null for phase
// 7, which LayoutPanels handles before it asks, and for values outside the phases.
const SRestLayout* RestLayout(std::int32_t phase, std::int32_t extraCount) {
    switch (phase) {
    case 0: return &kOpening;
    case 1: return &kPhase1;
    case 2: return &kPhase2;
    case 3: return Odd(extraCount) ? &kPhase3Odd : &kPhase3Even;
    case 4: return &kPhase4;
    case 5: return &kPhase5;
    case 6: return Odd(extraCount) ? &kPhase6Odd : &kPhase6Even;
    default: return nullptr;
    }
}

// The layout a phase change leaves: phase 3 counts its step on entry, phase 6 keeps the count of the
// officer steps it ends.
const SRestLayout* OutgoingLayout(std::int32_t phase, std::int32_t extraCount) {
    // In phase 3 a count of 1 is the first step and leaves kPhase2; a count of 2 leaves
    // kPhase3Odd, a count of 3 leaves kPhase3Even. Phase 6 uses the count itself, so a count of 1
    // there leaves kPhase3Odd, the layout that step came to rest in.
    switch (phase) {
    case 1: return &kOpening;
    case 2: return &kPhase1;
    case 3: return extraCount <= 1 ? &kPhase2 : (Odd(extraCount - 1) ? &kPhase3Odd : &kPhase3Even);
    case 4: return &kPhase1;
    case 5: return &kPhase4;
    case 6: return extraCount == 0 ? &kPhase2 : (Odd(extraCount) ? &kPhase3Odd : &kPhase3Even);
    default: return nullptr;
    }
}

// Phases 1, 5 and 6 slide to the right, 2 to 4 upwards.
bool SlidesRight(std::int32_t phase) {
    return phase == 1 || phase == 5 || phase == 6;
}

// The panels of the new layout that an old panel, moved along with the slide, brings into place: bit n for
// panel n. Worked out once per change at compile time, so that a changing frame only looks it up.
constexpr std::uint8_t CarriedPanels(const SRestLayout& old, const SRestLayout& rest, bool right) {
    // Where the new layout stands when the change starts: one screen to the left for a slide to
    // the right, one screen below for a slide upwards. LayoutPanels uses the same offsets, and the
    // two must agree.
    const float fromX = right ? -kDesignWidth : 0.0f;
    const float fromY = right ? 0.0f : kDesignHeight;
    std::uint8_t carried = 0;
    for (int n = 0; n < 6; ++n) {
        for (const SPanelRow& row : old.panels) {
            // Where the old panel ends up once the slide is complete; subtracting the start offset
            // of the new layout is the same as adding the whole slide.
            const float arrived[4] = {row.rect[0] - fromX, row.rect[1] - fromY, row.rect[2] - fromX,
                                      row.rect[3] - fromY};
            bool same = true;
            for (int i = 0; i < 4; ++i) {
                const float d = arrived[i] - rest.panels[n].rect[i];
                if (d > kSameEdge || d < -kSameEdge) same = false;
            }
            // Only rectangles are compared, not flags or texture. From kPhase1 to kPhase2 the old
            // right lower, bottom and left lower panels land on new panels 0, 2 and 4, which gives
            // the mask 0b010101.
            if (same) carried = static_cast<std::uint8_t>(carried | (1u << n));
        }
    }
    return carried;
}

struct SLayoutChange {
    const SRestLayout* old;
    const SRestLayout* rest;
    std::uint8_t carried;
};
constexpr SLayoutChange Change(const SRestLayout& old, const SRestLayout& rest, bool right) {
    return {&old, &rest, CarriedPanels(old, rest, right)};
}
// Every change LayoutPanels makes (OutgoingLayout to RestLayout, phases 1 to 6).
constexpr SLayoutChange kLayoutChanges[] = {
    Change(kOpening, kPhase1, true),      Change(kPhase1, kPhase2, false),      Change(kPhase2, kPhase3Odd, false),
    Change(kPhase2, kPhase3Even, false),  Change(kPhase3Odd, kPhase3Odd, false), Change(kPhase3Odd, kPhase3Even, false),
    Change(kPhase3Even, kPhase3Odd, false), Change(kPhase3Even, kPhase3Even, false), Change(kPhase1, kPhase4, false),
    Change(kPhase4, kPhase5, true),       Change(kPhase2, kPhase6Odd, true),    Change(kPhase2, kPhase6Even, true),
    Change(kPhase3Odd, kPhase6Odd, true), Change(kPhase3Odd, kPhase6Even, true), Change(kPhase3Even, kPhase6Odd, true),
    Change(kPhase3Even, kPhase6Even, true)};

// Finds the mask by the addresses of the two layouts, so both arguments must point at the
// constants themselves and not at copies. A pair that is not in the table gives 0, and all six new
// panels are then added.
std::uint8_t CarriedPanelsOf(const SRestLayout* old, const SRestLayout* rest) {
    for (const SLayoutChange& change : kLayoutChanges)
        if (change.old == old && change.rest == rest) return change.carried;
    return 0;
}

// `from` and `to` may be the same array, since each element is read before it is written and no
// other element depends on it.
void Shifted(const float* from, float dx, float dy, float* to) {
    to[0] = from[0] + dx;
    to[1] = from[1] + dy;
    to[2] = from[2] + dx;
    to[3] = from[3] + dy;
}

// A panel whose right edge already stands at the screen's right edge: it leaves the screen at once.
bool AtRightEdge(const SPanelRow& row) {
    // Compares the left edge. The right-hand panels of phases 1 to 4 start at 1210 and qualify;
    // those of the opening start at 1170 and 1135 and do not.
    return row.rect[0] >= 1210.0f;
}

// Truncated like the original integer arithmetic.
std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// The rectangle scaled from s0 towards s1 by `e`, its corner drawn towards (cx, cy) by 1 - e and centred by
// half the size change.
void ZoomRect(float e, std::int32_t cx, SPlateRect* rect, std::int32_t cy, float s0, float s1) {
    // With s0 = 0 and s1 = 1, e = 1 leaves the rectangle as it was and e = 0 gives it no size. For
    // x 950, width 256, cx 512 and e = 0.5 the width becomes 128, the corner moves to 731, and
    // centring adds 64 for a final x of 795.
    const float w = static_cast<float>(rect->w);
    const float h = static_cast<float>(rect->h);
    const std::int32_t nw = Trunc(w * s0) + Trunc(w * (s1 - s0) * e);
    const std::int32_t nh = Trunc(h * s0) + Trunc(h * (s1 - s0) * e);
    const float x = static_cast<float>(rect->x) + static_cast<float>(cx - rect->x) * (1.0f - e);
    const float y = static_cast<float>(rect->y) + static_cast<float>(cy - rect->y) * (1.0f - e);
    // The position has to be set before the size, because the centring needs the old width and
    // height.
    rect->x = Trunc(x) + (rect->w - nw) / 2;
    rect->y = Trunc(y) + (rect->h - nh) / 2;
    rect->w = nw;
    rect->h = nh;
}

void SetPlateRect(SPlateRect* rect, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                  std::int32_t tw, std::int32_t th) {
    *rect = {x, y, w, h, {0, 0, tw, th}};
}

// The game's generator drawn once, as a shake offset in [-amplitude + 1, amplitude].
std::int32_t ShakeOffset(std::int32_t amplitude) {
    // An amplitude of 10 takes a remainder of 0 to 19 and answers 10 down to -9. The amplitude
    // must be positive, as zero would divide by zero.
    return amplitude - static_cast<std::int32_t>(StepRandom() % static_cast<std::uint32_t>(2 * amplitude));
}

// The battle's shake is the one its first player's view runs.
bool BattleShakes() {
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || battle->cameraDirector == nullptr || !battle->cameraDirector->HasPlayerCamera(0))
        return false;
    const CPlayerCameraSet* set = battle->cameraDirector->GetPlayerCameraSet(0);
    return set != nullptr && std::fabs(set->shakeTimeLeft) > kNoShake;
}

}  // namespace

// Rebuilds the backgrounds, windows and panels for the current phase and time, for DrawPanels to
// draw. Nothing carries over from the frame before: the counts start at zero, and a phase without
// a layout leaves them there, which makes DrawPanels draw nothing.
void CPairedMoveState::LayoutPanels() {
    backgroundCount = 0;
    windowCount = 0;
    panelCount = 0;
    // addBackground shifts these rectangles in place and the end of this method scales them in
    // place, so without this reset the offsets and scale would pile up from frame to frame.
    for (SCanvasBackdrop& background : backgrounds) background = {{0, 0, kDesignWidth, kDesignHeight}, 0};
    const float t = time;

    auto addBackground = [this](std::int32_t variant, float dx, float dy) {
        SCanvasBackdrop& background = backgrounds[backgroundCount++];
        Shifted(background.rect, dx, dy, background.rect);
        background.variant = variant;
    };
    auto addWindow = [this](const float* rect, std::uint32_t flags) {
        SCanvasWindow& window = windows[windowCount++];
        for (int i = 0; i < 4; ++i) window.rect[i] = rect[i];
        window.flags = flags;
    };
    // Each panel shows its whole texture in a single strip. Without a texture list the panel is
    // still added, with a null texture.
    auto addPanel = [this](const SPanelRow& row, float dx, float dy) {
        SCutInPanel& panel = panels[panelCount++];
        Shifted(row.rect, dx, dy, panel.rect);
        panel.texCoords[0] = 0;
        panel.texCoords[1] = 0;
        panel.texCoords[2] = 1;
        panel.texCoords[3] = 1;
        panel.flags = row.flags;
        panel.strips = 1;
        panel.gap = 0;
        panel.texture =
            panelTextures != nullptr ? panelTextures->GetRecord(static_cast<std::uint32_t>(row.k)) : nullptr;
    };

    if (phase == 0 || phase == 7) {
        const bool opening = phase == 0;
        // The closing frame has opened fully; leaving with all counts at zero ends the drawing of
        // the panels.
        if (!opening && t >= kFrameSeconds) return;
        // 1 at rest; the opening frame closes in from 0, the closing one opens out towards 0.
        const float c = opening ? (t < kFrameSeconds ? 4.0f * t : 1.0f) : 1.0f - 4.0f * t;
        const float out = 1.0f - c;
        const SRestLayout& layout = opening ? kOpening : kClosing;
        // The closing takes its mirror variant from the parity of extraCount, with the same values
        // as kPhase6Odd (3) and kPhase6Even (2).
        addBackground(opening ? layout.variant : (Odd(extraCount) ? 3 : 2), 0, 0);
        float window[4];
        // At c = 0 the window covers the whole screen and at c = 1 it equals the resting window of
        // the layout, so these margins must follow the window tables. Opening at t = 0.125 gives c
        // = 0.5 and a window from x 40 to 1240.
        if (opening) {
            window[0] = 80 * c;
            window[1] = 55 * c;
            window[2] = kDesignWidth - 80 * c;
            window[3] = kDesignHeight - 55 * c;
        } else {
            // The margins of kWide: 55 and 40 at the left and top, 65 and 30 at the right and
            // bottom, from 1280 - 1215 and 720 - 690.
            window[0] = 55 * c;
            window[1] = 40 * c;
            window[2] = kDesignWidth - 65 * c;
            window[3] = kDesignHeight - 30 * c;
        }
        addWindow(window, layout.windows[0].flags);
        const float side = opening ? 160 * out : 0;
        const float right = opening ? side : 130 * out;
        const float top = opening ? 110 * out : 80 * out;
        const float bottom = opening ? 110 * out : 60 * out;
        const float left = opening ? side : 110 * out;
        // In the panel order of SRestLayout: each pair or single panel is pushed outwards from its
        // own side of the screen, by nothing when the frame is at rest.
        const float moves[6][2] = {{right, 0}, {right, 0}, {0, -top}, {0, bottom}, {-left, 0}, {-left, 0}};
        for (int i = 0; i < 6; ++i) {
            // A copy, because the layout is constant and the texture index may be replaced below.
            SPanelRow row = layout.panels[i];
            if (!opening && i == kClosingRightLower && extraCount == 0) row.k = kClosingFirstEntry;
            addPanel(row, moves[i][0], moves[i][1]);
        }
    } else if (const SRestLayout* rest = RestLayout(phase, extraCount); rest != nullptr) {
        // After the change time there is no outgoing layout, and the resting one is placed without
        // any offset.
        const SRestLayout* old = t < kChangeSeconds ? OutgoingLayout(phase, extraCount) : nullptr;
        if (old == nullptr) {
            addBackground(rest->variant, 0, 0);
            for (std::int32_t i = 0; i < rest->windowCount; ++i) addWindow(rest->windows[i].rect, rest->windows[i].flags);
            for (const SPanelRow& row : rest->panels) addPanel(row, 0, 0);
        } else {
            // The old layout leaves by the slide, the new one follows it from one screen away; new panels
            // that an old one carries into place come with it.
            const bool right = SlidesRight(phase);
            // Runs from 0 to 1 over the change. Halfway through a slide to the right the old
            // layout stands at +640 and the new one at -640, so the two stay exactly one screen
            // apart.
            const float part = t / kChangeSeconds;
            const float dx = right ? kDesignWidth * part : 0.0f;
            const float dy = right ? 0.0f : -kDesignHeight * part;
            const float fromX = right ? -kDesignWidth : 0.0f;
            const float fromY = right ? 0.0f : kDesignHeight;
            const std::uint8_t carried = CarriedPanelsOf(old, rest);
            const std::int32_t incoming = 6 - std::popcount(carried);
            // Room left in the panel array after the six old panels and the incoming ones. A
            // negative value is the number of old panels to leave out.
            std::int32_t spare = kPanels - 6 - incoming;
            // During a change both layouts are present, so the arrays must hold two backgrounds
            // and up to three windows, as kPhase4 has two windows and its neighbours have one.
            addBackground(old->variant, dx, dy);
            addBackground(rest->variant, fromX + dx, fromY + dy);
            float rect[4];
            for (std::int32_t i = 0; i < old->windowCount; ++i) {
                Shifted(old->windows[i].rect, dx, dy, rect);
                addWindow(rect, old->windows[i].flags);
            }
            for (std::int32_t i = 0; i < rest->windowCount; ++i) {
                Shifted(rest->windows[i].rect, fromX + dx, fromY + dy, rect);
                addWindow(rect, rest->windows[i].flags);
            }
            for (const SPanelRow& row : old->panels) {
                // Leaves out panels on the right side only until the shortage is made up; with
                // enough room every old panel is kept.
                if (spare < 0 && AtRightEdge(row)) {
                    ++spare;
                    continue;
                }
                addPanel(row, dx, dy);
            }
            // A carried panel is already on its way as part of the old layout, and adding it again
            // would draw it twice at the same place.
            for (int n = 0; n < 6; ++n)
                if ((carried & (1u << n)) == 0) addPanel(rest->panels[n], fromX + dx, fromY + dy);
        }
    }

    // Scaled last so that all the arithmetic above stays in design units. Width and height scale
    // separately: a 1920 by 1080 back buffer gives 1.5 for both, while another aspect ratio
    // stretches the picture.
    const float sx = static_cast<float>(GetScreenWidth()) / kDesignWidth;
    const float sy = static_cast<float>(GetScreenHeight()) / kDesignHeight;
    auto scale = [sx, sy](float* rect) {
        rect[0] *= sx;
        rect[1] *= sy;
        rect[2] *= sx;
        rect[3] *= sy;
    };
    for (std::int32_t i = 0; i < backgroundCount; ++i) scale(backgrounds[i].rect);
    for (std::int32_t i = 0; i < windowCount; ++i) scale(windows[i].rect);
    for (std::int32_t i = 0; i < panelCount; ++i) scale(panels[i].rect);
}

// The upright plate takes 384 by 768 texels and shows them at two thirds of their size. In the
// phases with a side plate, leaderImageRect is the place of whichever image is shown, the
// partner's included.
void CPairedMoveState::SetNamePlateRight() {
    SetPlateRect(&plate, 950, 50, 256, 512, 384, 768);
    SetPlateRect(&leaderImageRect, 950, 250, 256, 128, 256, 128);
}

// The mirror of the right-hand place: 1280 - 950 - 256 = 74.
void CPairedMoveState::SetNamePlateLeft() {
    SetPlateRect(&plate, 74, 50, 256, 512, 384, 768);
    SetPlateRect(&leaderImageRect, 74, 250, 256, 128, 256, 128);
}

// Lays out the flat plate with the partner's image on the left and the leader's directly to its
// right, both at two thirds of their plate width and centred as a pair. With widths of 750 each,
// the images are 500 wide and start at x = 128 + (1024 - 1000) / 2 = 140.
void CPairedMoveState::SetNamePlateBanner(std::int32_t dy) {
    SetPlateRect(&plate, 128, 440, 1024, 256, 1536, 384);
    const std::int32_t lw = leaderPlateWidth;
    const std::int32_t pw = partnerPlateWidth;
    const std::int32_t partnerWidth = 2 * pw / 3;
    const std::int32_t leaderWidth = 2 * lw / 3;
    const std::int32_t x = 128 + (1024 - 2 * (lw + pw) / 3) / 2;
    SetPlateRect(&partnerImageRect, x, 440 + dy, partnerWidth, 128, partnerWidth, 128);
    SetPlateRect(&leaderImageRect, x + partnerWidth, 440 + dy, leaderWidth, 128, leaderWidth, 128);
    // Wide images stretch the plate on both sides. Images of 1000 together exceed the limit by
    // 200, so the plate grows from 1024 to 1224 and moves from x 128 to 28, which keeps its centre
    // at 640.
    const std::int32_t excess = partnerWidth + leaderWidth - kBannerImagesMax;
    if (excess > 0) {
        plate.w += excess;
        plate.x -= excess / 2;
    }
}

// Must run after SetNamePlateBanner, which gives the full sizes, and after ZoomRect on the plate,
// since the images are placed from the plate's zoomed corner. The source rectangles stay as they
// are, so the images shrink whole and are not cropped.
void CPairedMoveState::ScaleNamePlateBanner(float e) {
    const std::int32_t lw = leaderPlateWidth;
    const std::int32_t pw = partnerPlateWidth;
    partnerImageRect.w = Trunc(static_cast<float>(partnerImageRect.w) * e);
    partnerImageRect.h = Trunc(static_cast<float>(partnerImageRect.h) * e);
    leaderImageRect.w = Trunc(static_cast<float>(leaderImageRect.w) * e);
    leaderImageRect.h = Trunc(static_cast<float>(leaderImageRect.h) * e);
    partnerImageRect.x = plate.x + Trunc(e * static_cast<float>((kBannerTexWidth - lw - pw) / 2));
    partnerImageRect.y = Trunc(static_cast<float>(plate.y) + static_cast<float>(kBannerDy) * e);
    leaderImageRect.x = partnerImageRect.x + Trunc(e * static_cast<float>(pw));
    leaderImageRect.y = partnerImageRect.y;
}

// Places the name plate and sets its opacity for the current phase and time; DrawNamePlate reads
// the result. Each branch that shows the plate starts from a fixed placement, so slides, shakes
// and zooms are offsets of this frame alone and do not add up.
void CPairedMoveState::AnimateNamePlate() {
    float t = time;
    // Leaves partnerImageRect alone, because only the banner draws from it and the banner does not
    // slide.
    auto slide = [this](float dx, float dy) {
        plate.x += Trunc(dx);
        plate.y += Trunc(dy);
        leaderImageRect.x += Trunc(dx);
        leaderImageRect.y += Trunc(dy);
    };
    // The plate zooms in, then shakes while its image drifts.
    auto zoomAndShake = [this, t]() {
        // Callers make sure that t has reached kChangeSeconds; an earlier time would give a
        // negative progress and with it a negative size and opacity.
        if (t < kZoomEnd) {
            const float e = (t - kChangeSeconds) / kZoomSeconds;
            namePlateAlpha = e;
            // The targets put the start at the middle of the screen: at e = 0 the plate has no
            // size and stands at x = 512 + 256 / 2 = 640, y = 104 + 512 / 2 = 360. From there it
            // grows out to its place at the side.
            ZoomRect(e, 512, &plate, 104, 0.0f, 1.0f);
            ZoomRect(e, 512, &leaderImageRect, 304, 0.0f, 1.0f);
            return;
        }
        namePlateAlpha = 1.0f;
        const std::int32_t dx = ShakeOffset(10);
        const std::int32_t dy = ShakeOffset(10);
        plate.x += dx;
        plate.y += dy;
        // One step for each tenth of a second after the zoom. At t = 0.75 s is 4: the image moves
        // 4 left and 8 up and gains 8 in width and 16 in height, so it grows about its own centre
        // and does not take part in the shake.
        const std::int32_t s = Trunc((t - kZoomEnd) / 0.1f);
        leaderImageRect.x -= s;
        leaderImageRect.y -= 2 * s;
        leaderImageRect.w += 2 * s;
        leaderImageRect.h += 4 * s;
    };
    const float part = t / kChangeSeconds;
    switch (phase) {
    case 0:
        SetNamePlateRight();
        namePlateAlpha = 0.0f;
        if (t >= kChangeSeconds) zoomAndShake();
        return;
    case 1:
        // The right-hand plate leaves with the same progress as the panels in LayoutPanels; once
        // it is gone the left-hand plate zooms in.
        if (t < kChangeSeconds) {
            SetNamePlateRight();
            namePlateAlpha = 1.0f;
            slide(kDesignWidth * part, 0);
            return;
        }
        SetNamePlateLeft();
        zoomAndShake();
        return;
    case 2:
    case 3:
    case 4:
        // The plate of the phase before stands on the left and goes up with the old layout. Phases
        // 2 and 3 then zoom in a new one at the same place, while phase 4 keeps it hidden.
        SetNamePlateLeft();
        namePlateAlpha = 0.0f;
        if (t < kChangeSeconds) {
            namePlateAlpha = 1.0f;
            slide(0, -kDesignHeight * part);
        } else if (phase != 4) {
            zoomAndShake();
        }
        return;
    case 5:
    case 6:
    case 7:
        break;
    default:
        namePlateAlpha = 0.0f;
        return;
    }
    // `part` was taken from the time before this shift, but phase 7 never reaches the slide that
    // uses it.
    if (phase == 7) t += kClosingDelay;
    SetNamePlateBanner(kBannerDy);
    namePlateAlpha = 1.0f;
    // No banner during the change. Phase 5 shows nothing, while phase 6 replaces the banner
    // placement with the left-hand plate and takes that off to the right.
    if (t < kChangeSeconds) {
        namePlateAlpha = 0.0f;
        if (phase == 6) {
            SetNamePlateLeft();
            namePlateAlpha = 1.0f;
            slide(kDesignWidth * part, 0);
        }
        return;
    }
    if (t < kZoomEnd) {
        const float e = (t - kChangeSeconds) / kZoomSeconds;
        namePlateAlpha = e;
        // Giving the plate's own corner as the target cancels the pull, so the plate grows about
        // its own centre: at e = 0.5 a plate 1024 wide at x 128 becomes 512 wide at x 384.
        ZoomRect(e, plate.x, &plate, plate.y, 0.0f, 1.0f);
        ScaleNamePlateBanner(e);
        return;
    }
    // The shake needs both its time window and a running camera shake, and it moves only the plate
    // while the two images stay in place.
    if (t >= kShakeStart && t < kShakeEnd && BattleShakes()) {
        const std::int32_t dx = ShakeOffset(20);
        const std::int32_t dy = ShakeOffset(20);
        plate.x += dx;
        plate.y += dy;
    }
    if (t >= kFadeEnd) {
        namePlateAlpha = 0.0f;
    } else if (t >= kFadeStart) {
        const float e = (t - kFadeStart) / kZoomSeconds;
        namePlateAlpha = 1.0f - e;
        // The plate swells to one and a half times its size as everything fades. At e = 0.5 a
        // width of 1024 becomes 1280 and x goes from 128 to 0, with the opacity at 0.5; the images
        // fade without growing.
        ZoomRect(e, plate.x, &plate, plate.y, 1.0f, 1.5f);
    }
}

void CPairedMoveState::DrawPanels() {
    // LayoutPanels leaves the counts at zero when there is nothing to show, notably once the
    // closing frame has opened.
    if (canvas == nullptr || backgroundCount == 0 || windowCount == 0) return;
    canvas->DrawBackdropAroundWindows(backgrounds, backgroundCount, windows, windowCount);
    for (std::int32_t i = 0; i < panelCount; ++i) {
        const SCutInPanel& panel = panels[i];
        canvas->DrawSplitPanels(panel.rect, panel.texCoords, panel.flags, panel.texture, 0xFFFFFFFFu, panel.strips,
                                static_cast<float>(panel.gap));
    }
}

// Draws what AnimateNamePlate placed. The phases and the kChangeSeconds limit tested here must
// match the ones there, or an image would appear in a rectangle meant for another.
void CPairedMoveState::DrawNamePlate() {
    if (phase < 0 || phase >= kPhaseIdle || namePlateAlpha <= 0.0f) return;
    // Limited to 1 so that the value fits the top byte of the colour. An opacity of 0.5 gives 127,
    // and the colour becomes 0x7FFFFFFF.
    const std::uint32_t alpha = static_cast<std::uint32_t>(255.0f * (namePlateAlpha > 1.0f ? 1.0f : namePlateAlpha));
    const std::uint32_t color = 0x00FFFFFFu | (alpha << 24);
    auto box = [](const SPlateRect& r) { return S2DBox{r.x, r.y, r.w, r.h}; };
    auto source = [](const SPlateRect& r) { return S2DBox{r.tex[0], r.tex[1], r.tex[2], r.tex[3]}; };
    auto image = [&](const zuno::CDX9TexContext* texture, const SPlateRect& at) {
        DrawSpriteRotated(texture, box(at), 0.0f, source(at), &color, kPlateLayer, 0, 1);
    };
    auto turnedPlate = [&]() {
        // The side plate is drawn with a quarter turn; its image is drawn upright.
        DrawSpriteRotated(namePlateTexture, box(plate), kMathPi * 0.5f, source(plate), &color, kPlateLayer, 0, 1);
    };
    const bool changing = time < kChangeSeconds;
    switch (phase) {
    case 0:
        turnedPlate();
        image(leaderImage, leaderImageRect);
        return;
    case 1:
        turnedPlate();
        // The image switches at the moment the right-hand plate has left and the left-hand one
        // starts to zoom in.
        image(changing ? leaderImage : partnerImage, leaderImageRect);
        return;
    case 2:
    case 3:
        turnedPlate();
        image(partnerImage, leaderImageRect);
        return;
    case 4:
        // After the slide the plate of phase 4 is hidden, so there is nothing more to draw.
        if (!changing) return;
        turnedPlate();
        image(partnerImage, leaderImageRect);
        return;
    default:
        break;
    }
    image(namePlateTexture, plate);
    if (phase == 6 && changing) {
        // During this slide leaderImageRect is the image place of the side plate, while
        // partnerImageRect still holds its banner place and must not be drawn.
        image(partnerImage, leaderImageRect);
        return;
    }
    image(partnerImage, partnerImageRect);
    image(leaderImage, leaderImageRect);
}
