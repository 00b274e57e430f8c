/*
 * Runs a chain of timed stages and draws the resulting panels and shrunken picture over the
 * captured scene. Start or StartReverse has Prepare lay out the panels and clear the loader and
 * opening flags, then picks the first phase; from there the phase, not the direction held in
 * state, decides the path. Update advances the stage values, then PlaceGeometry turns them into
 * positions and writes the view into the event scene context, and DrawSecond draws from them. The
 * panel art shows in the hold if LoadPanelArt succeeded before it.
 */
#include "ui/fx/screen_panel_transition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/app_window.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "engine/core/dx9_texture.h"
#include "game/render/screen_shader_quad.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_panel_layout.h"
#include "game/scene/scene_follow_up.h"
#include "game/sound/se_manager.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/texture_set_format.h"
#include "ui/fx/panel_art_format.h"
#include "ui/widgets/loading_indicator.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
// The panels' scale once closed, and how far outside the screen they start.
constexpr float kClosedScale = 0.6f;
// The inverse of kClosedScale: a corner pushed out by 5/3 from the centre comes back to its target
// at scale 0.6, so the two must change together. With the centre at 640, corner 144 starts at -186
// and ends at 145, a pixel off through the truncation in Toward.
constexpr float kStartDistance = 1.6666666f;
constexpr float kPanelSeconds = 0.1f;
constexpr float kShrinkSeconds = 0.2f;
// DrawPanelArt's pulse is timed to the same 2 seconds, so a shorter hold would cut off its fade.
constexpr float kHoldSeconds = 2.0f;
constexpr float kSlideRate = 4.0f;
constexpr std::int32_t kSoundBank = 0;
constexpr std::int32_t kSoundId = 95;
// Just in front of the cleared depth, so the captured picture lies under everything else of the frame.
constexpr float kCaptureDepth = 2.9802325e-7f;
constexpr std::int32_t kDesignCentreX = 640;
constexpr std::int32_t kDesignCentreY = 360;

// Design pixels; the -20 values stay unscaled.
constexpr std::int32_t kPanelTargets[CScreenPanelTransition::kPanelCount][4] = {{-20, -20, 144, 576},
                                                                                {1156, -20, 1300, 576},
                                                                                {256, -20, 1024, 100},
                                                                                {-20, 620, 800, 720},
                                                                                {820, 620, 1300, 720}};

struct SPanelArt {
    zuno::CDX9TexContext* texture = nullptr;
    std::uint8_t* layout = nullptr;
    std::uint32_t layoutBytes = 0;
};
SPanelArt g_art;

std::int32_t ScaleDesign(std::int32_t value, float scale) {
    return value == -20 ? value : static_cast<std::int32_t>(static_cast<float>(value) * scale);
}

std::int32_t Toward(std::int32_t corner, std::int32_t centre, float factor) {
    return centre + static_cast<std::int32_t>(static_cast<float>(corner - centre) * factor);
}

// The part of balloon image `image` a panel of `width` x `height` pixels shows: its own size, at most the
// image's layout size; zeros while the canvas has no such balloon image.
void PanelTexRect(const C2DCanvas* canvas, std::int32_t image, std::int32_t width, std::int32_t height,
                  float* texRect) {
    std::fill(texRect, texRect + 4, 0.0f);
    float layout[2] = {};
    if (canvas == nullptr || !canvas->GetTailTexCoords(image, layout)) return;
    const zuno::S_TEXTURE_RECORD* picture = canvas->balloonTexture->GetRecord(static_cast<std::uint32_t>(image));
    // A panel 164 pixels wide on an image 256 wide shows 0.640625 of it, unless layout[0] is
    // smaller.
    texRect[2] = std::min(static_cast<float>(width) / picture->width, layout[0]);
    texRect[3] = std::min(static_cast<float>(height) / picture->height, layout[1]);
}

// A missing manager or event counts as idle, so the wait phase cannot stall on a loader that does
// not exist.
bool LoadJobsIdle() {
    const CBackReadMgr* reads = GetBackReadMgr();
    return reads == nullptr || reads->GetIdleEvent() == nullptr || reads->GetIdleEvent()->IsSet();
}

}  // namespace

bool CScreenPanelTransition::Prepare() {
    C2DCanvas* canvas = GetCanvas();
    // This comes before the context check, so even a refused start has initialised the canvas.
    if (canvas != nullptr) canvas->Init(0);
    if (GetEventSceneContext() == nullptr) return false;
    const S2DBackBuffer screen = Get2DBackBuffer();
    const float sx = screen.width / kDesignWidth;
    const float sy = screen.height / kDesignHeight;
    centre[0] = GetScreenWidth() / 2;
    centre[1] = GetScreenHeight() / 2;
    for (std::int32_t i = 0; i < kPanelCount; ++i) {
        SPanel& panel = panels[i];
        panel.textureIndex = i;
        for (int c = 0; c < 4; ++c) {
            panel.target[c] = ScaleDesign(kPanelTargets[i][c], c % 2 == 0 ? sx : sy);
            panel.start[c] = Toward(panel.target[c], centre[c % 2], kStartDistance);
        }
        PanelTexRect(canvas, panel.textureIndex, panel.target[2] - panel.target[0],
                     panel.target[3] - panel.target[1], panel.texRect);
    }
    done = false;
    ready = false;
    ScreenFxLoaderFinished = false;
    ScreenFxOpening = false;
    const CProgressRecord* record = GetProgressRecord();
    playSound = record != nullptr && record->RunWord(kRunPanelSound) != 0;
    return true;
}

void CScreenPanelTransition::Start() {
    // The duration only decides whether the run may start; the stages take their timing from the
    // constants above.
    if (IsNearZero(duration) || !Prepare()) return;
    progress = 0.0f;
    scale = 1.0f;
    // A slide of 1 puts the picture a whole screen away, and DrawSecond draws nothing until it
    // drops below 1.
    slide = 1.0f;
    countdown1 = 0.05f;
    countdown2 = 0.0f;
    hold = 0.0f;
    phase = kPhaseClose;
    state = kForward;
    direction = 1;
    PlaceGeometry();
}

void CScreenPanelTransition::StartReverse() {
    if (IsNearZero(duration) || !Prepare()) return;
    progress = 0.0f;
    scale = 1.0f;
    slide = 0.0f;
    countdown1 = 0.1f;
    countdown2 = 0.0f;
    hold = 0.0f;
    // Phase 0 is StepClosing with its wait, which takes this run through the hold and the loading.
    phase = 0;
    state = kReverse;
    direction = 3;
    PlaceGeometry();
}

void CScreenPanelTransition::Update(float seconds) {
    if (state == kIdle) return;
    StepPhase(seconds);
    PlaceGeometry();
}

// One stage a time: each update advances the first stage that has not reached its end.
void CScreenPanelTransition::StepClosing(float seconds, bool wait) {
    if (progress < 1.0f) {
        progress = std::min(1.0f, progress + seconds / kPanelSeconds);
        if (wait && progress >= 1.0f && hold == 0.0f && playSound) {
            // The hold leaves progress at 1, so after the return to phase 0 this branch is passed
            // over and the sound does not play again.
            phase = kPhaseHold;
            GetSeManager().PlaySe(kSoundBank, kSoundId, 1);
        }
    } else if (scale > kClosedScale) {
        // 0.4 is the way from 1 to kClosedScale: an update of 0.05 s shrinks 1 to 0.9. The clamp
        // lands exactly on kClosedScale, which lets the next update move on to the following
        // stage.
        scale = std::max(kClosedScale, scale - seconds / kShrinkSeconds * 0.4f);
    } else if (wait && !ScreenFxLoaderFinished) {
        // The wait phase comes back to phase 0 with the flag set; progress and scale are at their
        // ends by then, so the run goes straight on to the countdown.
        phase = kPhaseWait;
    } else if (countdown1 > 0.0f) {
        countdown1 = std::max(0.0f, countdown1 - seconds);
    } else if (wait) {
        slide = std::min(1.0f, slide + kSlideRate * seconds);
        if (slide >= 1.0f) phase = kPhaseOpenAfterClose;
    } else {
        slide = std::max(0.0f, slide - kSlideRate * seconds);
        if (slide <= 0.0f) phase = kPhaseOpen;
    }
}

void CScreenPanelTransition::StepOpening(float seconds, float growRate) {
    if (countdown2 > 0.0f) {
        countdown2 = std::max(0.0f, countdown2 - seconds);
    } else if (scale < 1.0f) {
        scale = std::min(1.0f, scale + seconds * growRate);
    } else if (progress > 0.0f) {
        progress = std::max(0.0f, progress - seconds / kPanelSeconds);
        if (progress <= 0.0f) {
            if (phase == kPhaseOpenAfterClose) {
                // After kPhaseOpenAfterClose the slide is 1 and nothing is being drawn, so the
                // effect can go idle at once. The other opening ends with the picture in view, so
                // it leaves done for DrawSecond, which still draws the last frame.
                state = kIdle;
            } else {
                done = true;
            }
        }
    }
}

void CScreenPanelTransition::StepPhase(float seconds) {
    switch (phase) {
        case 0:
            StepClosing(seconds, true);
            break;
        case kPhaseHold:
            hold += seconds;
            if (hold >= kHoldSeconds) phase = 0;
            break;
        case kPhaseWait:
            if (CEventSceneContext* context = GetEventSceneContext()) {
                ready = context->readyToAdvance != 0;
                if (ready && LoadJobsIdle()) {
                    if (context->followUpScene >= 0) {
                        // The follow-up data is loaded before ScreenFxLoaderFinished is set, so
                        // code that watches the flag does not run ahead of it. A negative scene
                        // number skips the load.
                        LoadSceneFollowUpData(context->followUpScene, &context->followUpData);
                        context->followUpLoaded = 1;
                    }
                    ScreenFxLoaderFinished = true;
                    phase = 0;
                }
            } else {
                // Without a context the wait could not end. The slide is still 0 here, so the
                // picture grows back in place and the run finishes through done.
                ScreenFxLoaderFinished = false;
                state = kForward;
                phase = kPhaseOpen;
            }
            break;
        case kPhaseOpenAfterClose:
            // 0.8 a second takes 0.5 s from 0.6 to 1, against 0.2 s in kPhaseOpen.
            StepOpening(seconds, 2.0f * 0.4f);
            break;
        case kPhaseClose:
            ScreenFxClosing = true;
            StepClosing(seconds, false);
            break;
        case kPhaseOpen:
            ScreenFxOpening = true;
            StepOpening(seconds, 0.4f / kShrinkSeconds);
            break;
        default:
            break;
    }
}

void CScreenPanelTransition::PlaceGeometry() {
    // The sine makes the offset change fast near slide 0 and slowly near 1. On a height of 720, a
    // slide of 0.5 gives 509 pixels, which direction 3 turns into -509.
    const float e = std::clamp(std::sin(slide * kHalfPi), 0.0f, 1.0f);
    const std::int32_t width = GetScreenWidth();
    const std::int32_t height = GetScreenHeight();
    const std::int32_t dx = static_cast<std::int32_t>(static_cast<float>(width) * e);
    const std::int32_t dy = static_cast<std::int32_t>(static_cast<float>(height) * e);
    const bool horizontal = direction == 0 || direction == 2;
    const std::int32_t sign = direction < 2 ? 1 : -1;
    slideOffset[0] = horizontal ? sign * dx : 0;
    slideOffset[1] = horizontal ? 0 : sign * dy;
    sinProgress = std::sin(progress * kHalfPi);
    currentScale = scale;
    for (SPanel& panel : panels) {
        for (int c = 0; c < 4; ++c)
            panel.current[c] = Toward(panel.start[c], centre[c % 2], scale) + slideOffset[c % 2];
    }
    if (CEventSceneContext* context = GetEventSceneContext()) {
        // The view moves against the picture: an offset of -509 on a height of 720 gives a top of
        // 509 and a bottom of 1229.
        context->transitionView[0] = -slideOffset[0];
        context->transitionView[1] = -slideOffset[1];
        context->transitionView[2] = width - slideOffset[0];
        context->transitionView[3] = height - slideOffset[1];
        context->transitionScale = scale;
        // Rises as the scale falls: 0.6 at scale 1 and 1.0 at scale 0.6. DrawSecond works out the
        // same value as 1.6 - scale, so change both together.
        context->transitionZoom = kClosedScale - (scale - 1.0f);
        context->transitionProgress = sinProgress;
        context->transitionHorizontal = horizontal ? 1 : 0;
    }
}

void CScreenPanelTransition::DrawSecond() {
    // The drawing below still goes on after this, so the last frame is shown before the effect
    // stops.
    if (done) state = kIdle;
    if (slide == 1.0f || TagTargetPool == nullptr || TagTargetPool->held) return;
    STaggedNode* node = TagTargetPool->Acquire(0);
    if (node == nullptr) return;
    zuno::CDX9Texture* target = node->payload;
    const zuno::CDX9Texture* captured = CaptureSceneInto(target);
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    C2DCanvas* canvas = GetCanvas();
    if (device != nullptr && canvas != nullptr && device->Begin2D()) {
        canvas->DrawZoomedCanvas(1.6f - scale, canvas->screen);
        std::int32_t window[4];
        // With the centre at 640, 360, a 1280 x 720 rect at scale 0.6 becomes 256, 144 to 1024,
        // 576.
        ScaleRectAboutPoint(rect, centre[0], centre[1], window, scale);
        const float clip[4] = {static_cast<float>(window[0]), static_cast<float>(window[1]),
                               static_cast<float>(window[2]), static_cast<float>(window[3])};
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        canvas->BeginClipWindow(clip, kCanvasPlain, true);
        if (captured != nullptr)
            canvas->DrawStencilClippedImage(clip, whole, captured->GetRecord(), k2DWhite, kCaptureDepth);
        // The clip ends before the frame and the panels are drawn, since the closed panels lie
        // outside the window and would be cut away.
        canvas->ClearClipWindow();
        canvas->DrawWindowFrame(clip, kCanvasPlain);
        for (const SPanel& panel : panels) {
            const float at[4] = {static_cast<float>(panel.current[0]), static_cast<float>(panel.current[1]),
                                 static_cast<float>(panel.current[2]), static_cast<float>(panel.current[3])};
            canvas->DrawBalloonPicture(at, panel.texRect, panel.textureIndex);
        }
        if (phase == kPhaseHold) DrawPanelArt();
        if (phase == kPhaseWait) PumpLoadingIndicator();
        device->End2D();
    }
    // This is reached even when the device or canvas is missing or Begin2D fails, so an acquired
    // target goes back to the pool in those cases too.
    TagTargetPool->Release(target);
}

// The art pulses in over 0.6 s, stays a second and fades over 0.4 s: four mirrored background quarters,
// two wings meeting at the centre and a bar across them, in design pixels.
void CScreenPanelTransition::DrawPanelArt() const {
    const zuno::CDX9TexContext* texture = GetPanelArtTexture();
    std::int32_t background[4];
    std::int32_t wing[4];
    std::int32_t bar[4];
    if (texture == nullptr || !GetPanelArtEntry(kPanelArtBackground, background) ||
        !GetPanelArtEntry(kPanelArtWing, wing) || !GetPanelArtEntry(kPanelArtBar, bar)) {
        return;
    }
    float pulse = 0.0f;
    if (hold < 0.6f) {
        pulse = hold / 0.6f;
    } else if (hold < 1.6f) {
        pulse = 1.0f;
    } else if (hold < 2.0f) {
        pulse = 1.0f - (hold - 1.6f) / 0.4f;
    }
    // The alpha follows the sine while the sizes below follow the pulse itself, so the wings and
    // bar shrink again as they fade. At hold 0.3 the pulse is 0.5: alpha 180, wings of 296 x 96
    // and a bar of 472 x 48.
    const float strength = std::sin(pulse * kHalfPi);
    const std::uint32_t colour = 0x00FFFFFFu | (static_cast<std::uint32_t>(strength * 255.0f) << 24);
    const auto source = [](const std::int32_t* box, bool flipX, bool flipY) {
        // A mirrored box starts at its far edge with a negative size: x 10 and width 100 become
        // 110 and -100.
        return S2DBox{flipX ? box[0] + box[2] : box[0], flipY ? box[1] + box[3] : box[1],
                      flipX ? -box[2] : box[2], flipY ? -box[3] : box[3]};
    };
    const auto draw = [&](const S2DBox& destination, const S2DBox& from) {
        DrawSpriteAt(texture, destination, from, &colour, k2DDefaultDepth, 0, 1);
    };
    for (int quarter = 0; quarter < 4; ++quarter) {
        const bool right = (quarter & 1) != 0;
        const bool bottom = (quarter & 2) != 0;
        draw({right ? kDesignCentreX : 0, bottom ? kDesignCentreY : 0, kDesignCentreX, kDesignCentreY},
             source(background, right, bottom));
    }
    const std::int32_t wingWidth = static_cast<std::int32_t>(592.0f * pulse);
    const std::int32_t wingHeight = static_cast<std::int32_t>(192.0f * pulse);
    draw({kDesignCentreX - wingWidth, kDesignCentreY - wingHeight / 2, wingWidth, wingHeight},
         source(wing, false, false));
    draw({kDesignCentreX, kDesignCentreY - wingHeight / 2, wingWidth, wingHeight}, source(wing, true, false));
    const std::int32_t barWidth = static_cast<std::int32_t>(944.0f * pulse);
    const std::int32_t barHeight = static_cast<std::int32_t>(96.0f * pulse);
    draw({kDesignCentreX - barWidth / 2, kDesignCentreY - barHeight / 2, barWidth, barHeight},
         source(bar, false, false));
}

int LoadPanelArt() {
    if (g_art.texture != nullptr) return 1;
    zuno::IMemoryAllocator* ui = GetPool(3);
    if (ui == nullptr) return 0;
    const std::uint32_t language = static_cast<std::uint32_t>(GetLanguageIndex());
    std::uint32_t size = 0;
    void* image = LoadFileById(kPanelArtTextureBase + kPanelArtLanguageStep * language, ui, &size);
    if (image == nullptr) return 0;
    zuno::CDX9TexContext* texture = CreateTextureFromFileImage(image, size, 0);
    // The file image goes back whether or not the texture was made. The layout loaded next is kept
    // instead, because DrawPanelArt reads its entries from it at each draw.
    ui->Free(image);
    if (texture == nullptr) return 0;
    auto* layout = static_cast<std::uint8_t*>(
        LoadFileById(kPanelArtTextureBase + 1 + kPanelArtLanguageStep * language, ui, &size));
    if (layout == nullptr || !CheckPanelArtLayout(layout, size)) {
        if (layout != nullptr) ui->Free(layout);
        texture->Release();
        return 0;
    }
    // Stored only once both files are good, so a non-null texture stands for the whole set.
    g_art = {texture, layout, size};
    return 1;
}

void ReleasePanelArt() {
    if (g_art.texture == nullptr) return;
    g_art.texture->Release();
    // The layout was loaded from pool 3 and has to go back to the same pool.
    if (zuno::IMemoryAllocator* ui = GetPool(3)) ui->Free(g_art.layout);
    g_art = {};
}

const zuno::CDX9TexContext* GetPanelArtTexture() {
    return g_art.texture;
}

bool GetPanelArtEntry(std::int32_t n, std::int32_t* box) {
    return ReadPanelArtEntry(g_art.layout, g_art.layoutBytes, n, box);
}

bool CheckPanelArtLayout(const std::uint8_t* image, std::uint32_t size) {
    zuno::CByteReader header(image, size);
    const std::uint32_t entryBytes =
        header.ReadU8() == kLayoutWideTag ? kLayoutWideEntryBytes : kLayoutEntryBytes;
    header.Skip(kLayoutCountOffset - 1);
    const std::uint32_t count = header.ReadU32();
    // The sum is done in 64 bits so that a huge count cannot wrap and pass: with 16-byte entries,
    // a count of 0x10000000 would come to 0 in 32 bits.
    return !header.HasError() &&
           kLayoutEntriesOffset + std::uint64_t{count} * entryBytes <= std::uint64_t{size};
}

bool ReadPanelArtEntry(const std::uint8_t* image, std::uint32_t size, std::int32_t n, std::int32_t* box) {
    for (int i = 0; i < 4; ++i) box[i] = 0;
    // A negative n has to be refused before the cast to unsigned below. The layout check, together
    // with n being under the count, keeps the entry's offset inside the image.
    if (image == nullptr || n < 0 || !CheckPanelArtLayout(image, size)) return false;
    zuno::CByteReader header(image, size);
    const std::uint32_t entryBytes =
        header.ReadU8() == kLayoutWideTag ? kLayoutWideEntryBytes : kLayoutEntryBytes;
    header.Skip(kLayoutCountOffset - 1);
    if (static_cast<std::uint32_t>(n) >= header.ReadU32()) return false;
    const std::uint32_t at = kLayoutEntriesOffset + static_cast<std::uint32_t>(n) * entryBytes;
    zuno::CByteReader reader(image + at, size - at);
    for (int i = 0; i < 4; ++i) box[i] = static_cast<std::int32_t>(reader.ReadU32());
    return true;
}
