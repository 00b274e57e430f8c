/*
 * Animates and draws the elements of a comic page, still pictures and movies. Open fetches the
 * texture or movie and sets the starting state, Update advances the time, and Draw hands the
 * current picture record to the shared DrawPicture. A picture's motion number selects a branch of
 * ApplyMotion, which works out the texture window, rectangle, scale or alpha from the elapsed time
 * and the request; one follow-up motion may take over when the first ends. Textures, movies, the
 * effect target and the message window are reached through the comic event player, and without it
 * neither kind of element can open.
 */
#include "ui/comic/comic_element.h"

#include <algorithm>
#include <cmath>

#include "app/app_window.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/background_jobs.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/tagged_pool.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_tex_context.h"
#include "game/sound/se_manager.h"
#include "ui/comic/comic_event_player.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr std::int32_t kCanvasLayer = 5;
constexpr std::int32_t kPopSound = 2;
constexpr std::int32_t kSlideDistance = 400;
constexpr float kInsetMargin = 24.0f;
constexpr float kScreenEdge = 8.0f;
// About 0.0000119; a movie time beyond this counts as started.
constexpr float kFlipEpsilon = 25.0f / 2097152.0f;  // 25 x 2^-21
constexpr std::uint32_t kOpenJobKind = 17;
// Comic 20's backgrounds 11 and 13 keep a narrow margin.
constexpr std::int32_t kNarrowMarginComic = 20;
constexpr std::int32_t kShadeTextured = 3;

// Starts fast and settles softly: 0 gives 0, 0.5 gives 0.9375 and 1 gives 1. Callers cap x at 1,
// because past it the curve falls again.
float Ease4(float x) {
    const float d = x - 1.0f;
    return 1.0f - d * d * d * d;
}

// The game's generator, drawn as a fraction: ((state >> 16) mod 65535) / 65536.
float RandomFraction() {
    // The largest result is 65534 / 65536, so 0.5 minus a draw lies above -0.5 and reaches 0.5 at
    // most.
    return static_cast<float>((StepRandom() >> 16) % 65535u) / 65536.0f;
}

CComicEventPlayer* Player() {
    return GetComicEventPlayer();
}

void PlayBank7(std::int32_t id) {
    GetSeManager().PlaySe(CComicEventPlayer::kSoundBank, id, 1);
}

// Texture-window motions: pans 1..16 and zooms 17..24 end after their duration, shakes 26..28 after theirs.
float PanDuration(std::int32_t kind) {
    // Kinds go in pairs: 1 and 2 run for 7, 3 and 4 for 3, 5 and 6 for 7 again, and so on.
    return ((kind - 1) & 2) == 0 ? 7.0f : 3.0f;
}
float ZoomDuration(std::int32_t kind) {
    return kind == 17 || kind == 18 || kind == 21 || kind == 22 ? 2.0f : 5.0f;
}

}  // namespace

// These kinds move only the texture window, so the message window may open together with the
// picture; the other kinds hold it back until they end. IsAcceptedFollowUp admits the same set.
bool IsContinuingMotion(std::int32_t kind) {
    return (kind >= 1 && kind <= 24) || (kind >= 26 && kind <= 28);
}

bool IsAcceptedFollowUp(std::int32_t kind) {
    return kind >= 1 && kind <= 28 && kind != 25;
}

void CComicElement::Draw() {
    if (present == 0) return;
    const zuno::S_TEXTURE_RECORD* picture = record;
    if (picture == nullptr && texture != nullptr) picture = texture->GetRecord(image);
    if (picture != nullptr) DrawPicture(picture);
}

void CComicElement::DrawPicture(const zuno::S_TEXTURE_RECORD* picture) {
    C2DCanvas* canvas = GetCanvas();
    if (canvas == nullptr) return;
    float scale = request.scale;
    float pivot[2] = {(rect[0] + rect[2]) * 0.5f, (rect[1] + rect[3]) * 0.5f};
    const std::int32_t kind = request.motionKind;
    const bool zoomPop = kind >= 37 && kind <= 46;
    if (zoomPop) {
        // Zoom pops grow or shrink about their corner's pivot.
        const std::int32_t corner = (kind - 37) % 5;
        // Kinds 37 to 41 and 42 to 46 run through the same five pivots: 0 keeps the centre, 1 to 4
        // lie near the top left, top right, bottom left and bottom right. Kind 39 gives 2, a point
        // at 90% of the width and 10% of the height.
        if (corner != 0) {
            const float width = static_cast<float>(rect[2] - rect[0]);
            const float height = static_cast<float>(rect[3] - rect[1]);
            pivot[0] = rect[0] + width * (corner == 1 || corner == 3 ? 0.1f : 0.9f);
            pivot[1] = rect[1] + height * (corner <= 2 ? 0.1f : 0.9f);
        }
    }
    const std::uint32_t color = (static_cast<std::uint32_t>(alpha) << 24) | 0x00FFFFFFu;
    const float depth = LayerToDepth(kCanvasLayer);
    CComicEventPlayer* player = Player();
    const zuno::CDX9Texture* overlay =
        player != nullptr && request.source == SComicElementRequest::kPicture ? player->effects.target : nullptr;
    const std::uint32_t flags = request.flags;
    const zuno::S_TEXTURE_RECORD* swap = swapTexture != nullptr ? swapTexture->GetRecord(swapImage) : nullptr;
    // Without the target pool a background falls through to the direct drawing below, which lays
    // its swap picture on by itself.
    if (request.category == SComicElementRequest::kBackground && PlainTargetPool != nullptr) {
        // Rendered off-screen over the canvas and drawn zoomed by the scale; the swap picture fades over it.
        const float area[4] = {static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                               static_cast<float>(rect[2]), static_cast<float>(rect[3])};
        const bool narrow = player != nullptr && player->comicIndex == kNarrowMarginComic &&
                            (request.index == 11 || request.index == 13);
        canvas->DrawRenderedPanel(area, texCoords, flags, picture, swap, scale, alpha, narrow, overlay);
        return;
    }

    // A zoom pop's inset and margin go into a borrowed target at full size, which is then drawn scaled.
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    STaggedNode* popTarget = nullptr;
    if (zoomPop && request.category == SComicElementRequest::kInset && device != nullptr &&
        PlainTargetPool != nullptr && !PlainTargetPool->held)
        popTarget = PlainTargetPool->Acquire(0);
    if (popTarget != nullptr) {
        zuno::CDX9Surface* surface = popTarget->payload->GetSurfaces();
        device->FlushImmediate();
        if (surface != nullptr && device->PushRenderTargetsWithDepth(&surface, nullptr, 1, true)) {
            device->ClearView(zuno::kClearColor, 0, 1.0f);
        } else {
            // When the target cannot be bound it goes straight back to the pool, and the pop is
            // drawn directly at its current scale.
            PlainTargetPool->Release(popTarget->payload);
            popTarget = nullptr;
        }
    }
    // Inside the borrowed target the inset stays at full size, because the final draw applies the
    // scale; applying it twice would turn 0.4 into 0.16.
    const float drawScale = popTarget != nullptr ? 1.0f : scale;
    // Each edge keeps its scaled distance from the pivot: pivot 100, edge 50 and scale 0.4 give
    // 80.
    const float shown[4] = {pivot[0] + (rect[0] - pivot[0]) * drawScale, pivot[1] + (rect[1] - pivot[1]) * drawScale,
                            pivot[0] + (rect[2] - pivot[0]) * drawScale, pivot[1] + (rect[3] - pivot[1]) * drawScale};
    if (request.category == SComicElementRequest::kInset && (flags & kCanvasNoOutline) == 0) {
        // The inset's margin reaches past the screen edge on its anchor's two sides.
        const float sw = canvas->screen[2];
        const float sh = canvas->screen[3];
        // The margin is measured on a 1280 x 720 screen: at a width of 1920 mx is 36, so an area
        // anchored left starts at 8 - 36 = -28.
        const float mx = kInsetMargin * sw / 1280.0f;
        const float my = kInsetMargin * sh / 720.0f;
        float area[4] = {shown[0] - mx, shown[1] - my, shown[2] + mx, shown[3] + my};
        const std::int32_t anchor = request.anchor;
        // Anchors 0 to 3 are the top left, top right, bottom left and bottom right corners; the
        // two sides that do not touch the anchor keep the plain margin.
        if (anchor == 0 || anchor == 2) area[0] = kScreenEdge - mx;
        if (anchor == 1 || anchor == 3) area[2] = sw - kScreenEdge + mx;
        if (anchor == 0 || anchor == 1) area[1] = kScreenEdge - my;
        if (anchor == 2 || anchor == 3) area[3] = sh - kScreenEdge + my;
        const float areaTex[4] = {canvas->texRange[0], canvas->texRange[1],
                                  (area[2] - area[0]) * canvas->inverseScaleX / std::max(sw, 1.0f),
                                  (area[3] - area[1]) * canvas->inverseScaleY / std::max(sh, 1.0f)};
        canvas->BeginClipWindow(area, flags, true);
        canvas->DrawStencilClippedRect(area, areaTex, canvas->canvasTexture, color, depth);
        canvas->ClearClipWindow();
    }
    canvas->BeginClipWindow(shown, flags, true);
    canvas->DrawStencilClippedImage(shown, texCoords, picture, color, depth);
    if (request.category == SComicElementRequest::kBackground && swap != nullptr) {
        const std::uint32_t swapColor = (static_cast<std::uint32_t>(alpha) << 24) | 0x00FFFFFFu;
        canvas->DrawStencilClippedImage(shown, texCoords, swap, swapColor, depth);
    }
    if (overlay != nullptr) {
        // The effect target spans the whole screen, but the clip window still stands here, so it
        // shows only within this picture's shape.
        const float whole[4] = {0, 0, 1, 1};
        canvas->DrawStencilClippedImage(canvas->screen, whole, overlay->GetRecord(), k2DWhite, depth);
    }
    canvas->ClearClipWindow();
    if ((flags & kCanvasNoOutline) == 0) {
        if ((flags & kCanvasPlain) != 0) {
            canvas->DrawWindowFrame(shown, flags);
        } else {
            canvas->DrawBalloonOutline(shown, flags);
        }
    }
    if (popTarget == nullptr) return;
    // Flushed while the borrowed target is still bound, so the queued inset lands there and not in
    // the target restored by the pop.
    device->FlushImmediate();
    device->PopRenderTargets();
    const float* screen = canvas->screen;
    // The target holds a full-screen image, so the whole screen rectangle is scaled about the
    // pivot; that puts the inset exactly where a direct scaled draw would.
    const float scaled[4] = {pivot[0] + (screen[0] - pivot[0]) * scale, pivot[1] + (screen[1] - pivot[1]) * scale,
                             pivot[0] + (screen[2] - pivot[0]) * scale, pivot[1] + (screen[3] - pivot[1]) * scale};
    const float whole[4] = {0, 0, 1, 1};
    device->SetTexture(0, popTarget->payload->GetRecord());
    device->Set2DShadingMode(kShadeTextured);
    device->SetAlphaBlendEnable(0, 1);
    device->DrawRectF(scaled, whole, k2DWhite, depth);
    // The target goes back only once the draw that reads it has reached the device.
    device->FlushImmediate();
    PlainTargetPool->Release(popTarget->payload);
}

// ---- pictures ----

void CComicPictureElement::OpenMessageWindow() const {
    if (CComicEventPlayer* player = Player()) player->window.open = 1;
}

std::int32_t CComicPictureElement::Open() {
    CComicEventPlayer* player = Player();
    if (player == nullptr) return 0;
    const zuno::CDX9TexContext* file = nullptr;
    std::uint32_t index = 0;
    const bool found = request.category == SComicElementRequest::kInset
                           ? player->textures.GetInsetTexture(request.index, &file, &index)
                           : player->textures.GetTexture(request.index, &file, &index);
    // Nothing has been changed yet, so a failed Open leaves the element as it was.
    if (!found) return 0;
    texture = file;
    image = index;
    record = nullptr;
    present = 1;
    active = 1;
    time = 0;
    arrived = 0;
    std::fill(std::begin(jitter), std::end(jitter), 0.0f);
    // The texture window is cropped for the pan, zoom or shake to come.
    std::int32_t crop = request.motionKind;
    // When the first motion leaves the texture window alone, the follow-up decides the crop: slide
    // 29 followed by pan 1 opens already cropped for the pan.
    if ((crop == 25 || crop < 1 || crop > 28) && IsAcceptedFollowUp(request.followUpKind)) crop = request.followUpKind;
    // The crop is written into the request, which ApplyMotion takes as its base, so each Open
    // needs a freshly filled range or it would crop twice. A pan along U trims V, for example from
    // 0..1 to 0.05..0.95; zooms stay uncropped.
    float* range = request.texRange;
    const float du = range[2] - range[0];
    const float dv = range[3] - range[1];
    const bool panU = (crop >= 1 && crop <= 4) || (crop >= 9 && crop <= 12);
    const bool panV = (crop >= 5 && crop <= 8) || (crop >= 13 && crop <= 16);
    if (panU) {
        range[1] += 0.05f * dv;
        range[3] -= 0.05f * dv;
    } else if (panV) {
        range[0] += 0.05f * du;
        range[2] -= 0.05f * du;
    } else if (crop >= 26 && crop <= 28) {
        range[0] += 0.075f * du;
        range[2] -= 0.075f * du;
        range[1] += 0.075f * dv;
        range[3] -= 0.075f * dv;
    }
    std::copy(std::begin(request.texRange), std::end(request.texRange), texCoords);
    std::copy(std::begin(request.rect), std::end(request.rect), rect);
    if (IsContinuingMotion(request.motionKind)) OpenMessageWindow();
    // Time 0 sets the starting pose before the first draw: kind 29 begins 400 to the right of its
    // place.
    ApplyMotion(request.motionKind, 0.0f);
    return 1;
}

void CComicPictureElement::Update(float dt) {
    // Slides are offsets from the resting place, not from the previous step, so each step starts
    // from the request's rectangle.
    std::copy(std::begin(request.rect), std::end(request.rect), rect);
    if (active == 0) return;
    time += dt;
    const bool ended = ApplyMotion(request.motionKind, time);
    // Applied at time 0 after the main motion, so the follow-up's starting window is already in
    // place while the first motion runs.
    if (IsAcceptedFollowUp(request.followUpKind)) ApplyMotion(request.followUpKind, 0.0f);
    if (!ended) return;
    active = 0;
    if (!IsContinuingMotion(request.motionKind)) OpenMessageWindow();
    // The follow-up becomes the main motion and its field is cleared, so it is taken over once and
    // starts from time 0.
    if (IsAcceptedFollowUp(request.followUpKind)) {
        request.motionKind = request.followUpKind;
        request.followUpKind = 0;
        time = 0;
        active = 1;
    }
}

// Skips ahead. A waiting follow-up starts at once; otherwise time 100, beyond the longest duration
// of 7, gives the end pose. Kinds 25 and 47 play their sound only below 100, so skipping them is
// silent.
void CComicPictureElement::Finish() {
    if (IsAcceptedFollowUp(request.followUpKind)) {
        request.motionKind = request.followUpKind;
        request.followUpKind = 0;
        time = 0;
        active = 1;
    } else {
        ApplyMotion(request.motionKind, 100.0f);
        active = 0;
    }
    // The swap picture that a fade was bringing in becomes the element's own picture.
    if (swapTexture != nullptr) {
        texture = swapTexture;
        image = swapImage;
        swapTexture = nullptr;
    }
}

void CComicPictureElement::LoadSwapPicture() {
    CComicEventPlayer* player = Player();
    // Fades call this on each step: the swapTexture test stops it after the first success, while a
    // failed lookup is tried again on the next step. A negative swapPicture means there is none.
    if (player == nullptr || request.swapPicture < 0 || swapTexture != nullptr) return;
    const zuno::CDX9TexContext* file = nullptr;
    std::uint32_t index = 0;
    if (player->textures.GetTexture(request.swapPicture, &file, &index)) {
        swapTexture = file;
        swapImage = index;
    }
}

// Sets the pose of motion kind at time t and returns whether the motion has ended. Poses are
// computed from t and the request, so 0 gives the start and 100 the end. Kinds 1 to 24 and 26 to
// 28 change the texture window, 29 to 36 and 48 to 56 the rectangle, 37 to 46 the scale, 47 the
// alpha, and 25 both scale and alpha.
bool CComicPictureElement::ApplyMotion(std::int32_t kind, float t) {
    const float* base = request.texRange;
    const float baseU = base[2] - base[0];
    const float baseV = base[3] - base[1];
    if (kind >= 1 && kind <= 16) {
        const float duration = PanDuration(kind);
        const float fraction = std::min(t / duration, 1.0f);
        const float c = duration == 3.0f ? Ease4(fraction) : fraction;
        // The width comes from the window as last set, so it settles within a few steps: from a
        // base of 1 it goes to 0.9, 0.91, 0.909.
        const float du = texCoords[2] - texCoords[0];
        const float dv = texCoords[3] - texCoords[1];
        // Kinds 1 to 8 slide the window towards smaller U or V and 9 to 16 towards larger, so the
        // picture seems to move the opposite way.
        if (kind <= 4) {
            texCoords[0] = base[0] + (1.0f - c) * 0.1f * du;
            texCoords[2] = base[2] - c * 0.1f * du;
        } else if (kind <= 8) {
            texCoords[1] = base[1] + (1.0f - c) * 0.1f * dv;
            texCoords[3] = base[3] - c * 0.1f * dv;
        } else if (kind <= 12) {
            texCoords[0] = base[0] + c * 0.1f * du;
            texCoords[2] = base[2] - (1.0f - c) * 0.1f * du;
        } else {
            texCoords[1] = base[1] + c * 0.1f * dv;
            texCoords[3] = base[3] - (1.0f - c) * 0.1f * dv;
        }
        if ((kind & 1) == 0) {
            const bool strong = ((kind / 2) & 1) == 0;  // 4, 8, 12, 16
            float amplitude = strong ? 0.05f : 0.01f;
            if (strong && t >= 2.0f) {
                // From time 2 the strong shake is scaled by (t / 3 - 1)^4, which is 1/81 at 2 and
                // 0 at 3, so it dies out as the pan ends.
                const float fade = t / 3.0f - 1.0f;
                amplitude *= fade * fade * fade * fade;
            }
            const bool onV = kind == 2 || kind == 4 || kind == 10 || kind == 12;
            // About half the calls draw a new offset and the rest reuse the last one. The shake
            // runs across the pan: on V for pans along U, on U for pans along V.
            if (RandomFraction() < 0.5f) {
                const float offset = (0.5f - RandomFraction()) * amplitude * 0.5f * (onV ? baseV : baseU);
                jitter[onV ? 1 : 0] = offset;
            }
            const std::int32_t axis = onV ? 1 : 0;
            texCoords[axis] += jitter[axis];
            texCoords[axis + 2] += jitter[axis];
        }
        return t > duration;
    }
    if (kind >= 17 && kind <= 24) {
        const float duration = ZoomDuration(kind);
        const float d = Ease4(std::min(t / duration, 1.0f));
        float factor = 1.0f;
        // A smaller factor shows less of the picture and so enlarges it: 17 to 20 zoom in, 21 to
        // 24 zoom out. Kind 17 at time 1 has d = 0.9375 and factor 0.53125, so a base of 0..1
        // shows about 0.234..0.766.
        if (kind <= 18) factor = 1.0f - 0.5f * d;
        else if (kind <= 20) factor = 1.0f - 0.1f * d;
        else if (kind <= 22) factor = 0.5f + 0.5f * d;
        else factor = 0.9f + 0.1f * d;
        const float centre[2] = {(base[0] + base[2]) * 0.5f, (base[1] + base[3]) * 0.5f};
        texCoords[0] = centre[0] - baseU * factor * 0.5f;
        texCoords[2] = centre[0] + baseU * factor * 0.5f;
        texCoords[1] = centre[1] - baseV * factor * 0.5f;
        texCoords[3] = centre[1] + baseV * factor * 0.5f;
        if ((kind & 1) == 0 && RandomFraction() < 0.5f) {
            const float amplitude = kind == 18 || kind == 22 ? 0.05f : 0.01f;
            jitter[0] = (0.5f - RandomFraction()) * amplitude * 0.5f * baseU;
            jitter[1] = (0.5f - RandomFraction()) * amplitude * 0.5f * baseV;
        }
        if ((kind & 1) == 0) {
            // Kept inside the base window.
            const float shiftU = std::clamp(jitter[0], base[0] - texCoords[0], base[2] - texCoords[2]);
            const float shiftV = std::clamp(jitter[1], base[1] - texCoords[1], base[3] - texCoords[3]);
            texCoords[0] += shiftU;
            texCoords[2] += shiftU;
            texCoords[1] += shiftV;
            texCoords[3] += shiftV;
        }
        return t > duration;
    }
    if (kind == 25) {
        // Three phases: the scale falls from 1.5 to 1, slowly at first (1.46875 at 0.25); it
        // bounces to 1.1 at 0.6 and back; then alpha fades from 255 to 0 between 0.7 and 0.9 while
        // the swap picture is loaded.
        if (t <= 0.5f) {
            const float x = 2.0f * t;
            request.scale = 1.5f - 0.5f * x * x * x * x;
        } else if (t <= 0.7f) {
            request.scale = 1.0f + 0.1f * (1.0f - 2.0f * std::fabs(0.5f - (t - 0.5f) / 0.2f));
        } else if (t <= 0.9f) {
            request.scale = 1.0f;
            alpha = static_cast<std::uint8_t>(255.0f * (1.0f - (t - 0.7f) / 0.2f));
            LoadSwapPicture();
        } else {
            request.scale = 1.0f;
            // Returning true makes Update leave this motion, so the sound plays once.
            if (t < 100.0f) PlayBank7(kPopSound);
            return true;
        }
        return false;
    }
    if (kind >= 26 && kind <= 28) {
        // Kinds 26, 27 and 28 last 0.5, 1 and 1.5.
        const float duration = static_cast<float>(kind - 25) * 0.5f;
        if (t >= duration) {
            std::copy(base, base + 4, texCoords);
            return true;
        }
        const float a = kind == 28 ? 0.15f : 0.1f;
        for (std::int32_t end = 0; end < 4; ++end) {
            const float range = (end & 1) == 0 ? baseU : baseV;
            // Each edge gets its own draw, so the window stretches as well as shifts. An edge
            // moves by at most 0.025 of the range, or 0.0375 for kind 28, less than the 0.075
            // cropped in Open.
            texCoords[end] = base[end] + (0.5f - RandomFraction()) * range * a * 0.5f;
        }
        return false;
    }
    if (kind >= 29 && kind <= 36) {
        // The offset shrinks with the fourth power: 400 at time 0, 25 at 0.5 and 0 from 1 on. The
        // direction is the side the picture comes from, so kind 30 rises from below.
        const float x = std::min(t, 1.0f) - 1.0f;
        const float b = x * x * x * x;
        const auto offset = static_cast<std::int32_t>(kSlideDistance * b);
        static constexpr std::int8_t kDirections[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1},
                                                          {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        const std::int8_t* direction = kDirections[kind - 29];
        rect[0] = request.rect[0] + offset * direction[0];
        rect[2] = request.rect[2] + offset * direction[0];
        rect[1] = request.rect[1] + offset * direction[1];
        rect[3] = request.rect[3] + offset * direction[1];
        return t >= 1.0f;
    }
    if (kind >= 37 && kind <= 46) {
        const float x = std::min(2.0f * t, 1.0f);
        // Squaring x gives a slow start: at 0.25, x is 0.5 and c about 0.383, so a growing pop
        // stands at about 0.63 and a shrinking one at about 1.37.
        const float c = std::sin(kPi / 2.0f * x * x);
        request.scale = kind <= 41 ? 0.4f + 0.6f * c : 1.6f - 0.6f * c;
        return t >= 0.5f;
    }
    if (kind == 47) {
        if (t <= 0.2f) {
            alpha = static_cast<std::uint8_t>(255.0f * (1.0f - t / 0.2f));
            LoadSwapPicture();
            return false;
        }
        if (t < 100.0f) PlayBank7(kPopSound);
        return true;
    }
    if (kind >= 48 && kind <= 56) {
        const float sw = static_cast<float>(GetScreenWidth());
        const float sh = static_cast<float>(GetScreenHeight());
        const float b = kind == 48 ? 1.0f : std::sin(kPi / 2.0f * std::min(2.0f * t, 1.0f));
        const float left = static_cast<float>(request.rect[0]);
        const float top = static_cast<float>(request.rect[1]);
        const float right = static_cast<float>(request.rect[2]);
        const float bottom = static_cast<float>(request.rect[3]);
        // Each distance carries the rectangle 8 beyond its screen edge: with right at 300, offLeft
        // is -308 and the right edge ends at -8.
        const float offLeft = -right - kScreenEdge;
        const float offTop = -bottom - kScreenEdge;
        const float offRight = sw - left + kScreenEdge;
        const float offBottom = sh - top + kScreenEdge;
        static constexpr std::int8_t kTargets[9][2] = {{-1, -1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1},
                                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        const std::int8_t* target = kTargets[kind - 48];
        const float dx = target[0] < 0 ? offLeft : target[0] > 0 ? offRight : 0.0f;
        const float dy = target[1] < 0 ? offTop : target[1] > 0 ? offBottom : 0.0f;
        rect[0] = request.rect[0] + static_cast<std::int32_t>(dx * b);
        rect[2] = request.rect[2] + static_cast<std::int32_t>(dx * b);
        rect[1] = request.rect[1] + static_cast<std::int32_t>(dy * b);
        rect[3] = request.rect[3] + static_cast<std::int32_t>(dy * b);
        // Kind 48 jumps there at once; 49 to 56 take 0.5.
        if (kind != 48 && t < 0.5f) return false;
        // The off-screen place becomes the resting place, or the next Update would bring the
        // picture back. Repeating the motion is harmless: a right edge at -8 gives a further shift
        // of 0.
        std::copy(std::begin(rect), std::end(rect), request.rect);
        arrived = 1;
        return true;
    }
    // Kind 0 and unknown kinds: no motion; it ends at the first update.
    return t > 0.0f;
}

void CComicPictureElement::Close() {
    std::fill(std::begin(request.texRange), std::end(request.texRange), 0.0f);
    std::fill(std::begin(request.rect), std::end(request.rect), 0);
    time = 0;
    arrived = 0;
    Reset();
    present = 0;
    active = 0;
    // Only the pointer is dropped; the texture came from the player's set and is not released
    // here.
    texture = nullptr;
}

void CComicPictureElement::Reset() {
    time = 0;
    arrived = 0;
    swapTexture = nullptr;
    // Open does not set alpha, so this is what makes an element visible again after kind 25 or 47
    // has faded it.
    alpha = 255;
}

// ---- movies ----

std::int32_t CComicMovieElement::Open() {
    CComicEventPlayer* player = Player();
    if (player == nullptr) return 0;
    movieTexture = {};
    // The movie is loaded only after the background reader has gone idle.
    if (CBackReadMgr* reads = GetBackReadMgr(); reads != nullptr && reads->IsBusy()) reads->WaitIdle(true);
    if (player->movies.EnsureLoaded(request.index) == 0) return 0;
    std::copy(std::begin(request.texRange), std::end(request.texRange), texCoords);
    std::copy(std::begin(request.rect), std::end(request.rect), rect);
    present = 1;
    active = 1;
    arrived = 1;
    // Time 0 tells Update that playback has still to be started.
    time = 0;
    return 1;
}

void CComicMovieElement::Update(float dt) {
    CComicEventPlayer* player = Player();
    if (player == nullptr) return;
    CMoviePlayer& movies = player->movies;
    // A movie that was started and has since gone inactive is stopped here, one Update after it
    // ended; until then arrived lets Draw show its last frame.
    if (arrived != 0 && std::fabs(time) > kFlipEpsilon && active == 0) {
        movies.StopIfActive(request.index);
        time = 0;
        arrived = 0;
    }
    if (active == 0 && arrived == 0) return;
    std::copy(std::begin(request.texRange), std::end(request.texRange), texCoords);
    std::copy(std::begin(request.rect), std::end(request.rect), rect);
    if (!movies.Update()) {
        active = 0;
        return;
    }
    if (time == 0.0f) {
        const std::int32_t slot = movies.FindSlot(request.index);
        // Play works on the active slot, so that is chosen first; slot 0 stands in when the movie
        // has none.
        movies.activeSlot = slot >= 0 ? slot : 0;
        if (movies.Play() == 0) {
            active = 0;
            return;
        }
        time += dt;
        return;
    }
    if (active != 0) time += dt;
    // A played-out movie is done: the page takes an ended inset off.
    if (movies.ended != 0) active = 0;
}

void CComicMovieElement::Draw() {
    if (active == 0 && arrived == 0) return;
    CComicEventPlayer* player = Player();
    if (player == nullptr) return;
    const zuno::S_TEXTURE_RECORD* frame = nullptr;
    // While paused or not playing there is no frame, so nothing is drawn and arrived is cleared;
    // an active movie still tries again at the next Draw.
    if (!GetApplication().IsPaused() && player->movies.IsPlaying()) frame = player->movies.GetFrame();
    if (frame != nullptr) {
        movieTexture = *frame;
        DrawPicture(&movieTexture);
    } else {
        arrived = 0;
    }
    // The frame counts as used up whether or not it was drawn.
    player->movies.frameReady = 0;
}

void CComicMovieElement::Close() {
    active = 0;
    present = 0;
    CComicEventPlayer* player = Player();
    if (player == nullptr) return;
    CMoviePlayer& movies = player->movies;
    const std::int32_t slot = movies.FindSlot(request.index);
    if (slot >= 0) movies.Close(slot);
    // The record was copied from a frame of the movie just closed, so it must not be kept.
    movieTexture = {};
    CBackReadMgr* reads = GetBackReadMgr();
    // The next movie is queued for background opening only while the reader is idle; otherwise its
    // own Open loads it.
    if (reads == nullptr || reads->IsBusy()) return;
    const std::int32_t next = movies.FindNextUnloaded(request.index);
    if (next != CMoviePlayer::kNoMovie) SubmitBackgroundJob(kOpenJobKind, static_cast<std::uint32_t>(next), 0, 0, 0, 0, 0);
}

void CComicMovieElement::Reset() {
    CComicEventPlayer* player = Player();
    if (player == nullptr) return;
    CMoviePlayer& movies = player->movies;
    const std::int32_t slot = movies.FindSlot(request.index);
    // Closing and loading again makes the movie play anew; if the load fails, its slot stays
    // closed and nothing plays.
    if (slot >= 0) movies.Close(slot);
    if (movies.EnsureLoaded(request.index) == 0) return;
    movies.activeSlot = std::max(movies.FindSlot(request.index), 0);
    movies.Play();
}
