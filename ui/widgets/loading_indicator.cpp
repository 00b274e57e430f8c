/*
 * Draws the loading animation straight to the device and owns the picture behind it. The step
 * functions all go through DrawAndAdvance, which draws once and then moves two global counters:
 * the frame count drives the ring, figure and dots, the scroll count drives the background.
 * Animation speed thus follows the number of draws, not the clock. The indicator record must exist
 * for the step functions to do anything, while the background is loaded and released separately
 * and is simply skipped when absent.
 */
#include "ui/widgets/loading_indicator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <numbers>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/ui_system.h"
#include "ui/widgets/loading_indicator_format.h"

namespace {

CLoadingIndicator* g_indicator = nullptr;
zuno::CDX9TexContext* g_background = nullptr;

constexpr std::int32_t kFirstPartEntry = 173;
constexpr std::int32_t kCycleFrames = 120;
constexpr std::int32_t kScrollCycle = 2560;
// Scene states that show no background.
constexpr std::int32_t kNoBackgroundStates[] = {11, 12, 20};

// A part's place on screen in design pixels. The part number indexes this table and also the atlas
// entries from 173 on, so the table, the enum below and the atlas must keep the same order.
struct SPart {
    std::int32_t x, y, w, h;
};
constexpr SPart kParts[kLoadingPartCount] = {{1097, 588, 112, 112}, {1121, 612, 64, 64}, {1121, 612, 64, 64},
                                             {1055, 648, 16, 16},   {689, 619, 368, 48}, {705, 292, 48, 64},
                                             {693, 345, 16, 16},    {327, 315, 368, 48}};
enum : std::int32_t {
    kRing = 0,
    kCentre = 1,
    kCentreAlt = 2,
    kRingDot = 3,
    kRingCaption = 4,
    kFigure = 5,
    kFigureDot = 6,
    kFigureCaption = 7
};

// The progress record's flag word, 0 without a record.
std::uint32_t ProgressFlags() {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->FlagWord() : 0;
}

S2DBox SourceOf(std::int32_t part) {
    const STextureSetEntry entry = GetLoadingPartRect(part);
    return {entry.x, entry.y, entry.width, entry.height};
}

void DrawPart(std::int32_t part, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const std::uint32_t white = k2DWhite;
    DrawSpriteAt(GetUiAtlas().texture, {x, y, w, h}, SourceOf(part), &white, k2DDefaultDepth, 0, 1);
}

void DrawBackground() {
    if (g_background == nullptr) return;
    const std::int32_t scene = GetSceneStateManager().currentId;
    if (std::find(std::begin(kNoBackgroundStates), std::end(kNoBackgroundStates), scene) !=
        std::end(kNoBackgroundStates))
        return;
    // The reduced count is written back because it is 16 bits wide: 65536 is not a multiple of
    // 2560, so letting it overflow instead would make the picture jump. 2560 counts at half a
    // pixel make one full screen width of 1280.
    LoadingIndicatorScrollCount = static_cast<std::uint16_t>(LoadingIndicatorScrollCount % kScrollCycle);
    const S2DBackBuffer back = Get2DBackBuffer();
    const float sx = back.width / kDesignWidth;
    // Half a design pixel to the right per draw; the second copy follows the first.
    const auto offset =
        static_cast<std::int32_t>(static_cast<float>(LoadingIndicatorScrollCount) / 2.0f * sx);
    const auto width = static_cast<std::int32_t>(back.width);
    const auto height = static_cast<std::int32_t>(back.height);
    const std::uint32_t white = k2DWhite;
    // Two copies side by side cover the screen at each offset. On a 1920-wide back buffer a count
    // of 100 gives an offset of 75, so the copies start at -1845 and 75.
    for (const std::int32_t x : {offset - width, offset})
        DrawSpriteAt(g_background, {x, 0, width, height}, {0, 0, 1024, 512}, &white, k2DDefaultDepth, 0, 0);
}

void DrawSpinner(std::int32_t n) {
    if (GetUiAtlas().texture == nullptr) return;
    // Moves the figure, its caption and its dots together for the current language; the ring
    // layout does not use it.
    const std::int32_t shift = SelectByLanguage(0, 51, 123, 37, 42);
    std::int32_t dot = kRingDot;
    if (LoadingIndicatorLayout == 0) {
        // One turn every 540 draws, wrapped into (-pi, pi].
        float angle = std::remainder(
            static_cast<float>(LoadingIndicatorFrameCount) * 2.0f * std::numbers::pi_v<float> / 540.0f,
            2.0f * std::numbers::pi_v<float>);
        // Draw 405 is three quarters of a turn and comes out of std::remainder as -pi / 2, so only
        // the -pi end itself needs moving to pi.
        if (angle <= -std::numbers::pi_v<float>) angle += 2.0f * std::numbers::pi_v<float>;
        const SPart& ring = kParts[kRing];
        const std::uint32_t white = k2DWhite;
        DrawFramedSpriteInRect(GetUiAtlas().texture, {ring.x, ring.y, ring.w, ring.h}, angle, SourceOf(kRing),
                               &white, k2DDefaultDepth);
        const std::int32_t icon = (ProgressFlags() & kSetupFlagStage13Open) != 0 ? kCentreAlt : kCentre;
        const SPart& centre = kParts[icon];
        DrawPart(icon, centre.x, centre.y, centre.w, centre.h);
        const SPart& caption = kParts[kRingCaption];
        DrawPart(kRingCaption, caption.x, caption.y, caption.w, caption.h);
    } else {
        dot = kFigureDot;
        // The figure runs for 90 frames of each 120 and stands still for the rest.
        const SPart& figure = kParts[kFigure];
        // Whole-number arithmetic: n = 45 moves the figure 16 pixels, and from n = 90 to 119 it
        // stays at 33 before starting over.
        DrawPart(kFigure, figure.x + shift + std::min(n, 90) * 33 / 90, figure.y, figure.w, figure.h);
        const SPart& caption = kParts[kFigureCaption];
        DrawPart(kFigureCaption, caption.x + shift, caption.y, caption.w, caption.h);
    }
    const SPart& d = kParts[dot];
    const std::int32_t dotShift = dot == kFigureDot ? shift : 0;
    // Shows 0 to 3 dots, one more every 30 draws. At n = 65 there are two, at the part's own x and
    // 11 pixels to its right.
    for (std::int32_t k = 0; k < n / 30; ++k) DrawPart(dot, d.x + dotShift + 11 * k, d.y, d.w, d.h);
}

// Draws once and advances both counters.
void DrawAndAdvance(std::int32_t spinner, std::int32_t background) {
    if (g_indicator == nullptr) return;
    DrawLoadingIndicator(spinner, background);
    ++LoadingIndicatorFrameCount;
    ++LoadingIndicatorScrollCount;
}

void FillScreen(std::uint32_t colour) {
    constexpr std::int32_t kLayer = 13;
    Flush2DCommands(zuno::CDX9GraphicsDevice::GetDevice());
    FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &colour, LayerToDepth(kLayer), kLayer, 1);
}

}  // namespace

CLoadingIndicator* CreateLoadingIndicator() {
    // An existing indicator keeps its counters running; they restart at 0 only with a new record,
    // so a repeated call does not make the animation jump.
    if (g_indicator != nullptr) return g_indicator;
    g_indicator = NewUiObject<CLoadingIndicator>();
    if (g_indicator == nullptr) return nullptr;
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    return g_indicator;
}

void ReleaseLoadingIndicator() {
    DeleteUiObject(g_indicator);
    ReleaseLoadingBackground();
}

// Clearing the pointer makes DrawBackground skip the picture and lets LoadLoadingBackground load
// again; a second release does nothing.
void ReleaseLoadingBackground() {
    if (g_background != nullptr) g_background->Release();
    g_background = nullptr;
}

CLoadingIndicator* GetLoadingIndicator() {
    return g_indicator;
}

// Leaves the frame count alone, so calling this directly repeats the same picture, and only the
// step functions move the animation on. The background is drawn first so that the spinner lies
// over it.
void DrawLoadingIndicator(std::int32_t spinner, std::int32_t background) {
    Begin2DRendering();
    const auto n = static_cast<std::int32_t>(LoadingIndicatorFrameCount % kCycleFrames);
    if (background != 0) DrawBackground();
    if (spinner != 0) DrawSpinner(n);
    Invalidate2DStateCache();
}

void DrawLoadingIndicatorStep() {
    DrawAndAdvance(LoadingIndicatorSpinner, LoadingIndicatorBackground);
}

void PumpLoadingIndicator() {
    DrawAndAdvance(1, 0);
}

void DrawLoadingBackdropStep() {
    DrawAndAdvance(0, 1);
}

std::int32_t LoadLoadingBackground() {
    // The flag is read only when a load really happens, so a picture already held stays even if
    // the flag has changed since. After a failed load the pointer is still null and the next call
    // tries again.
    if (g_background != nullptr) return 1;
    const bool alternative = (ProgressFlags() & kSetupFlagStage18Open) != 0;
    zuno::CDX9TexContext* made =
        LoadPictureFile(alternative ? kLoadingBackgroundAltFileId : kLoadingBackgroundFileId);
    if (made == nullptr) return 0;
    g_background = made;
    return 1;
}

STextureSetEntry GetLoadingPartRect(std::int32_t part) {
    if (part < 0 || part >= kLoadingPartCount) part = 0;
    return GetUiAtlas().GetEntry(kFirstPartEntry + part);
}

void FillScreenBlack() {
    FillScreen(0xFF000000u);
}

void FillScreenWhite() {
    FillScreen(0xFFFFFFFFu);
}
