/*
 * Keeps one process-wide progress bar and draws it. The percentage is written into the shared
 * record from outside; DrawLoadingBar first moves the shown length towards the matching target,
 * then advances the scroll and draws. The length therefore changes with draws, not with progress
 * reports, and a second draw in the same frame can move it again. It creeps a little at a time or,
 * after SetLoadingCatchUp, closes the gap in a set number of steps.
 */
#include "ui/widgets/loading_bar.h"

#include <algorithm>
#include <iterator>

#include "app/application.h"
#include "flow/scene_state_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"

namespace {

SLoadingBar g_bar;

constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kTrackEntry = 127;
constexpr std::int32_t kFillEntry = 128;
constexpr std::int32_t kFrameEntry = 126;
constexpr std::int32_t kPattern = 64;
// At 100 percent a catch-up takes at most this many steps.
constexpr std::uint16_t kLastSteps = 5;
// Scene states that show the bar 16 pixels lower.
constexpr std::int32_t kLowStates[] = {11, 18, 36};

// Below 100 each percent is worth 7.3 pixels, cut to a whole number, so 33 percent gives 240.
std::int32_t TargetLength(std::int32_t progress) {
    return progress >= 100 ? SLoadingBar::kFullLength
                           : static_cast<std::int32_t>(static_cast<float>(progress) * 7.3f);
}

void StepLength(std::uint32_t frame) {
    SLoadingBar& bar = g_bar;
    const std::int32_t target = std::min(TargetLength(bar.progress), SLoadingBar::kFullLength);
    if (bar.progress == 0) {
        bar.length = 0;
    } else if (bar.catchUp == 0) {
        if (bar.progress >= 100) {
            // Creeping moves only on frames divisible by stepPeriod, by default one pixel every
            // fifth frame. Testing for a positive period first avoids a division by zero and lets
            // a period of 0 stop the creep.
            bar.length = SLoadingBar::kFullLength;
        } else if (bar.stepPeriod > 0 && frame % static_cast<std::uint32_t>(bar.stepPeriod) == 0 &&
                   bar.length < target) {
            bar.length = std::min(bar.length + bar.stepSize, target);
        }
    } else {
        if (bar.progress >= 100) bar.catchUp = std::min(bar.catchUp, kLastSteps);
        // Spreads the gap over the steps left. With 7 pixels and 3 steps the moves are 2, 2 and 3,
        // because the last step divides by 1 and takes the whole rest.
        const std::int32_t step = std::max(std::max(target - bar.length, 0) / bar.catchUp, 1);
        // If progress fell and the length is above the target, it drops back to the target here,
        // whereas creeping leaves it where it is.
        bar.length = std::min(bar.length + step, target);
        --bar.catchUp;
    }
    bar.length = std::min(bar.length, SLoadingBar::kFullLength);
}

}  // namespace

SLoadingBar& GetLoadingBar() {
    return g_bar;
}

void ResetLoadingBar() {
    g_bar = SLoadingBar{};
}

void SetLoadingCatchUp(std::int32_t n) {
    if (n > 0) {
        g_bar.catchUp = static_cast<std::uint16_t>(std::max(n, 1));
        return;
    }
    if (n == 0) {
        g_bar.length = TargetLength(g_bar.progress);
        g_bar.catchUp = 0;
    }
}

void DrawLoadingBar() {
    const std::uint32_t frame = GetApplication().frameCount;
    StepLength(frame);
    // One pixel every fifth frame brings the 64-pixel pattern round after 320 frames.
    if (frame % 5 == 0) g_bar.scroll = (g_bar.scroll + 1) % kPattern;

    const std::int32_t scene = GetSceneStateManager().currentId;
    const bool low = std::find(std::begin(kLowStates), std::end(kLowStates), scene) != std::end(kLowStates);
    const std::int32_t y0 = low ? 588 : 572;
    const std::uint32_t colour = 0x00FFFFFFu | (static_cast<std::uint32_t>(g_bar.alpha) << 24);
    const CTextureSet& atlas = GetUiAtlas();

    const STextureSetEntry track = atlas.GetEntry(kTrackEntry);
    DrawSprite(atlas.texture, {274.0f, static_cast<float>(y0), 1004.0f, static_cast<float>(y0 + 32)},
               {track.x + 14, track.y, 36, 32}, &colour, kLayer, 0, 1);

    // The fill in back-buffer pixels: 64-pixel tiles of the pattern, each split where the scrolled pattern
    // wraps.
    const STextureSetEntry fill = atlas.GetEntry(kFillEntry);
    const S2DBackBuffer back = Get2DBackBuffer();
    const float sx = back.width / kDesignWidth;
    const float sy = back.height / kDesignHeight;
    const auto left = static_cast<std::int32_t>(274.0f * sx);
    const auto total = static_cast<std::int32_t>(static_cast<float>(g_bar.length) * sx);
    const std::int32_t y =
        static_cast<std::int32_t>(572.0f * sy) + (low ? static_cast<std::int32_t>(16.0f * sy) : 0);
    const auto height = static_cast<std::int32_t>(32.0f * sy);
    for (std::int32_t done = 0; done < total; done += kPattern) {
        const std::int32_t tile = std::min(kPattern, total - done);
        // With scroll 10 a full tile takes 54 pixels from column 10 on, and the second draw adds
        // the other 10 from column 0. A last tile of 36 pixels fits in the first piece and needs
        // no second.
        const std::int32_t first = std::min(kPattern - g_bar.scroll, tile);
        DrawSpriteInRect(atlas.texture, {left + done, y, first, height},
                         {fill.x + g_bar.scroll, fill.y, first, 32}, &colour, kLayer, 0, 0);
        if (tile > first) {
            DrawSpriteInRect(atlas.texture, {left + done + first, y, tile - first, height},
                             {fill.x, fill.y, tile - first, 32}, &colour, kLayer, 0, 0);
        }
    }

    const STextureSetEntry frameEntry = atlas.GetEntry(kFrameEntry);
    const SSliceSegments segments = {{{0, 24, 32}, {24, 16, 32}, {40, 24, 32}}};
    // The frame runs from 264 to 1016, so it overhangs the 274 to 1004 track by 10 pixels on the
    // left and 12 on the right.
    DrawStretchedSprite({264, y0, 752, 32}, atlas.texture,
                        {frameEntry.x, frameEntry.y, frameEntry.width, frameEntry.height}, segments, &colour,
                        kLayer, 0);
}
