/*
 * Keeps the two shared overlay windows and computes what they show each frame. The hub frame only
 * publishes a layer and a frame number from its draw call, so windows reading them get the values
 * of its latest draw. The corner overlay derives opacity and offset from the running open or close
 * fade. Both live in file-wide pointers that the create functions fill and the get functions hand
 * out, null before creation.
 */
#include "ui/widgets/screen_overlays.h"

#include <algorithm>
#include <new>

#include "app/application.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"

namespace {

CHubFrameWindow* g_hubFrame = nullptr;
CScreenCornerOverlay* g_cornerOverlay = nullptr;

constexpr std::int32_t kOpenElement = 0;
constexpr std::int32_t kCloseElement = 1;
constexpr std::int32_t kCornerEntry = 43;
constexpr float kSlideDistance = 60.0f;

}  // namespace

void CHubFrameWindow::OnDraw(std::int32_t layer) {
    // Layers above 2 move down by one while lower ones stay, so 3 and 2 both give 2.
    drawLayer = static_cast<std::uint8_t>(layer > 2 ? layer - 1 : layer);
    const float framesPerSecond =
        GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
    // Scaled by the frame rate mode: 2.5 seconds are 75 frames at 30 and 150 at 60.
    frameNumber = static_cast<std::int32_t>(UiClock * framesPerSecond);
}

// With neither transition flag set the corners rest at full opacity without offset. Halfway
// through opening, progress 0.5 gives an alpha of 127 and a slide of 30; closing runs the same
// path backwards on its own element.
void CScreenCornerOverlay::OnDraw(std::int32_t layer) {
    float alpha = 255.0f;
    float slide = 0.0f;
    if ((flags & kFlagOpening) != 0) {
        const float f = GetElementFadeProgress(kOpenElement, kFadeSeconds, 0.0f, kFadeSeconds);
        alpha = f * 255.0f;
        slide = (1.0f - f) * kSlideDistance;
    } else if ((flags & kFlagClosing) != 0) {
        const float g = GetElementFadeProgress(kCloseElement, kFadeSeconds, 0.0f, kFadeSeconds);
        alpha = (1.0f - g) * 255.0f;
        slide = g * kSlideDistance;
    }
    const auto distance = static_cast<std::int32_t>(slide);
    const std::uint32_t colour =
        0x00FFFFFFu | (static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24);
    const CTextureSet& set = GetUiSetC();
    const STextureSetEntry entry = set.GetEntry(kCornerEntry);
    const S2DBox source = {entry.x, entry.y, entry.width, entry.height};
    // Negative sizes mirror the copy; each moves out along its own diagonal.
    struct SCorner {
        S2DBox box;
        std::int32_t dx;
        std::int32_t dy;
    };
    // A mirrored box starts at the screen's far edge and extends back, so the top right one covers
    // x 832 to 1280. At a slide of 30 it starts at 1310, -30.
    const SCorner corners[] = {{{0, 0, 448, 304}, -1, -1},
                               {{1280, 0, -448, 304}, 1, -1},
                               {{0, 720, 448, -304}, -1, 1},
                               {{1280, 720, -448, -304}, 1, 1}};
    for (const SCorner& corner : corners) {
        const S2DBox box = {corner.box.x + corner.dx * distance, corner.box.y + corner.dy * distance,
                            corner.box.width, corner.box.height};
        DrawSpriteInRect(set.texture, box, source, &colour, layer, 0, 1);
    }
}

CHubFrameWindow* CreateHubFrameWindow() {
    if (g_hubFrame != nullptr) return nullptr;
    g_hubFrame = NewUiObject<CHubFrameWindow>();
    if (g_hubFrame == nullptr) return nullptr;
    // A window that could not be created is deleted at once, so callers never receive a half-made
    // one.
    if (g_hubFrame->Create() == 0) {
        DeleteMenuWindow(g_hubFrame);
        return nullptr;
    }
    return g_hubFrame;
}

void DestroyHubFrameWindow() {
    DeleteMenuWindow(g_hubFrame);
}

CHubFrameWindow* GetHubFrameWindow() {
    return g_hubFrame;
}

CScreenCornerOverlay* CreateScreenCornerOverlay() {
    if (g_cornerOverlay != nullptr) return g_cornerOverlay;
    g_cornerOverlay = NewUiObject<CScreenCornerOverlay>();
    if (g_cornerOverlay != nullptr) g_cornerOverlay->Create();
    return g_cornerOverlay;
}

void DestroyScreenCornerOverlay() {
    DeleteMenuWindow(g_cornerOverlay);
}

CScreenCornerOverlay* GetScreenCornerOverlay() {
    return g_cornerOverlay;
}
