/*
 * Runs a player's close-up: a camera on a unit's face, its models drawn to a target, and a panel
 * that slides in, rests and slides out. Start only records a request; UpdateCamera makes it active
 * and aims the camera, while UpdateFade moves the panel and ends the view after the slide out.
 * DrawModels renders through that camera into renderTarget, and DrawPanel shows the result, so it
 * needs DrawModels first to show the current frame. The state bits in flags link these steps, and
 * fadeTime counts from the start of the slide in, then again from the start of the slide out.
 */
#include "game/battle/close_up_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "math/trigonometry.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/shader_view.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/screen_shader_quad.h"
#include "game/stage/scene_render_settings.h"
#include "game/unit/unit.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/texture_set.h"

namespace {
// Progress of a panel that has not begun to slide in.
constexpr float kProgressAtStart = 1.5f;
// The overlay effect stops halfway through the slide out.
constexpr float kOverlayStopSeconds = 0.085f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kWideAspect = 1.7777778f;
// A unit's model carries the close-up bit of the player whose view shows it.
constexpr std::uint32_t kCloseUpBit[2] = {0x4000, 0x40000};

// The light contexts: three directional lights and an ambient; two directional lights and an ambient.
constexpr std::uint32_t kLitContext = 0x8003;
constexpr std::uint32_t kPlainContext = 0x8002;
constexpr zuno::S_VECTOR4 kAmbient = {0.3f, 0.3f, 0.3f, 1.0f};
constexpr zuno::S_DIRECTIONAL_LIGHT kDownLight = {{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};

// The framing: the camera looks at the unit's face from in front of it, a little above.
constexpr float kFaceHeight = 0.85f;
constexpr float kEyeDistance = 260.0f;
constexpr float kEyeRise = 20.0f;
constexpr float kFieldOfView = 0.7853982f;
constexpr float kNearClip = 10.0f;
constexpr float kFarClip = 20000.0f;

// The overlay effect of player 0 and 1, on layer 6 + player, kept until stopped.
constexpr std::int32_t kOverlayEffects[2] = {0x9C, 0x9D};
// Kinds 6 and 7 spawn into the players' view pools.
constexpr std::int32_t kOverlayEffectKind = 6;
constexpr std::int32_t kOverlayEffectPrimary = 1;

// The panel's 2D drawing: the UI layer, the band's depth by player, the small panel's frame picture (atlas
// entry 81) and the moves of kind 5's frame and the picture's border in the 1280-wide design.
constexpr std::int32_t kPanelLayer = 12;
constexpr float kPanelDepth = 0.6f;
constexpr float kPanelDepthPerPlayer = 0.1f;
constexpr std::int32_t kFrameEntry = 81;
constexpr float kRightFrameShift = 36.0f;
constexpr float kPictureBorder = 12.0f;
constexpr float kDesignPanelWidth = 1280.0f;
// The model pass clears the panel's target (colour and depth) to opaque black.
constexpr std::uint32_t kClearTargetAndDepth = zuno::kClearColor | zuno::kClearDepth;
constexpr std::uint32_t kPanelBackground = 0xFF000000u;

// A quarter sine wave, quick at first and slowing to a stop: 0 seconds gives 0, 0.085 gives about
// 0.71 and 0.17 gives 1. Past kSlideSeconds the sine would fall again, so UpdateFade calls this
// only below that limit.
float SlideProgress(float seconds) {
    return FastSin(seconds / CCloseUpView::kSlideSeconds * kHalfPi);
}

struct SPose {
    zuno::S_VECTOR4 eye;
    zuno::S_VECTOR4 target;
};

// The framing of a unit: its face, seen from kEyeDistance along its facing.
SPose FramingOf(const CUnit& unit) {
    // A unit 100 high standing at y 0 has its face at 85, so the eye sits at 105, 260 units in
    // front.
    const float face = unit.position.y + unit.identity.height * kFaceHeight;
    float fx = unit.facing.x;
    float fz = unit.facing.z;
    const float length = std::sqrt(fx * fx + fz * fz);
    // Only the horizontal part of the facing counts. When it is zero there is nothing to divide
    // by, and the camera looks from the +z side instead.
    if (length > 0.0f) {
        fx /= length;
        fz /= length;
    } else {
        fx = 0.0f;
        fz = 1.0f;
    }
    return {{unit.position.x + fx * kEyeDistance, face + kEyeRise, unit.position.z + fz * kEyeDistance, 1.0f},
            {unit.position.x, face, unit.position.z, 1.0f}};
}

// Straight-line mix: v 0 gives a, v 1 gives b. w is set to 1 rather than mixed, since both ends
// are points.
zuno::S_VECTOR4 Blend(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b, float v) {
    return {a.x + (b.x - a.x) * v, a.y + (b.y - a.y) * v, a.z + (b.z - a.z) * v, 1.0f};
}

// Each player has a separate bit, so clearing one view's mark leaves the other view's mark on the
// same unit. The player indexes a two-entry array without a check and must be 0 or 1.
void SetCloseUpBit(CUnit& unit, std::int32_t player, bool on) {
    unit.model.SetFrameFlags(kCloseUpBit[player], on);
}

// Turns position and size into two opposite corners: x 10 with width 20 gives a right edge of 30.
S2DCornerBox SourceBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.x + entry.width, entry.y + entry.height};
}

// Corners in the order top-left, bottom-left, top-right, bottom-right into the sprite order top-left,
// top-right, bottom-left, bottom-right, each moved by dx.
S2DCorners SpriteCorners(const float* corners, float dx) {
    // The two middle pairs trade places: the panel tables list the left side first, the sprite
    // call lists the top side first. Passing the corners through unchanged would twist the quad.
    return {{corners[0] + dx, corners[1], corners[4] + dx, corners[5], corners[2] + dx, corners[3], corners[6] + dx,
             corners[7]}};
}

}  // namespace

// Rows: top-left, bottom-left, top-right, bottom-right.
const CCloseUpView::SPanelPath CCloseUpView::kPanelPaths[kKinds] = {
    {{{-1.0f, 0.0f}, {-1.0f, 0.5f}, {0.0f, 0.0f}, {0.0f, 0.5f}},
     {{0.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 0.0f}, {1.0f, 0.5f}},
     {{1.0f, 0.0f}, {1.0f, 0.5f}, {2.0f, 0.0f}, {2.0f, 0.5f}}},
    {{{1.0f, 0.5f}, {1.0f, 1.0f}, {2.0f, 0.5f}, {2.0f, 1.0f}},
     {{0.0f, 0.5f}, {0.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 1.0f}},
     {{-1.0f, 0.5f}, {-1.0f, 1.0f}, {0.0f, 0.5f}, {0.0f, 1.0f}}},
    {{{-1.0f, 0.25f}, {-1.0f, 0.75f}, {0.0f, 0.25f}, {0.0f, 0.75f}},
     {{0.0f, 0.25f}, {0.0f, 0.75f}, {1.0f, 0.25f}, {1.0f, 0.75f}},
     {{1.0f, 0.25f}, {1.0f, 0.75f}, {2.0f, 0.25f}, {2.0f, 0.75f}}},
    {{{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}},
     {{0.0f, 0.6402778f}, {0.0f, 1.0f}, {0.45703125f, 0.5f}, {0.31953126f, 1.0f}},
     {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}}},
    {{{-0.2f, 0.325f}, {-0.2f, 0.675f}, {0.0f, 0.325f}, {0.0f, 0.675f}},
     {{0.0f, 0.325f}, {0.0f, 0.675f}, {0.2f, 0.325f}, {0.2f, 0.675f}},
     {{-0.2f, 0.325f}, {-0.2f, 0.675f}, {0.0f, 0.325f}, {0.0f, 0.675f}}},
    {{{1.0f, 0.45f}, {1.0f, 0.8f}, {1.2f, 0.45f}, {1.2f, 0.8f}},
     {{0.8f, 0.45f}, {0.8f, 0.8f}, {1.0f, 0.45f}, {1.0f, 0.8f}},
     {{1.0f, 0.45f}, {1.0f, 0.8f}, {1.2f, 0.45f}, {1.2f, 0.8f}}},
};

int CCloseUpView::Initialize() {
    fadeTime = 0.0f;
    flags = 0;
    for (zuno::CSceneContext*& context : contexts) {
        // Calling Initialize again drops the contexts of the earlier call before new ones are
        // made, so none is leaked.
        if (context != nullptr) context->Release();
        context = nullptr;
    }
    contexts[0] = zuno::CSceneContext::CreateSceneContext(kLitContext, nullptr);
    contexts[1] = zuno::CSceneContext::CreateSceneContext(kPlainContext, nullptr);
    // On failure a context that was made stays in its slot, where Release or the next Initialize
    // lets it go.
    if (contexts[0] == nullptr || contexts[1] == nullptr) return 0;
    for (zuno::CSceneContext* context : contexts) {
        context->SetAmbient(&kAmbient);
        // Both contexts begin with the light from above. UpdateFade later replaces it in
        // contexts[0] only.
        context->SetLights(1, &kDownLight);
    }
    camera = {};
    camera.aspect = kWideAspect;
    unit = nullptr;
    picture = kNoPicture;
    return 1;
}

void CCloseUpView::Release() {
    for (zuno::CSceneContext*& context : contexts) {
        if (context != nullptr) context->Release();
        context = nullptr;
    }
    // At shutdown the battle's units are gone: the view forgets its units rather than clear their bits.
    unit = nullptr;
    pendingUnit = nullptr;
    // A held target marks a view that was not ended. End also stops the overlay effect; the call
    // after it covers a view without a target and does nothing if the effect is already gone.
    if (renderTarget != nullptr) End();
    StopOverlayEffect();
}

int CCloseUpView::Start(CUnit* target, std::int32_t forPlayer, std::int32_t panelKind, std::uint16_t pictureId) {
    // Only an active view refuses. A request that Activate has not yet taken up is simply replaced
    // by the new one.
    if (Has(kActive)) return 0;
    flags = static_cast<std::uint16_t>((flags | kRequested) & ~kFadingOut);
    unit = target;
    // Outside the 0 to 1 range that UpdateFade works in; its first call overwrites this.
    progress = kProgressAtStart;
    fadeTime = 0.0f;
    // A negative duration means no switch is running; UpdateCamera tests for it.
    switchElapsed = -1.0f;
    switchDuration = -1.0f;
    pendingUnit = nullptr;
    player = forPlayer >= 2 ? 0 : forPlayer;
    // An unknown kind falls back to 0, so the value can index kPanelPaths. It must be stored
    // before IsSmallPanel is asked below, which reads it.
    kind = panelKind >= kKinds || panelKind < 0 ? 0 : panelKind;
    picture = pictureId;
    CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver != nullptr && !IsSmallPanel()) driver->closeUpFullScreen = 1;
    // The texture belongs to the driver's target set and is only borrowed here. With a null target
    // DrawModels does nothing and a band draws no picture.
    if (driver != nullptr && driver->targetSet != nullptr) renderTarget = driver->targetSet->payload;
    return 1;
}

void CCloseUpView::SwitchTarget(CUnit* target, float duration) {
    if (target == nullptr) return;
    // The new unit is marked at once while the old one keeps its mark, so both carry the bit
    // during the blend. UpdateCamera clears the old one when the switch completes.
    SetCloseUpBit(*target, player, true);
    pendingUnit = target;
    switchDuration = duration;
    switchElapsed = 0.0f;
}

int CCloseUpView::Activate() {
    // The request stays pending while the unit is still fresh, so UpdateCamera tries again on each
    // call until it is ready.
    if (!Has(kRequested) || unit == nullptr || unit->stateFlags.HasAny(0, CUnit::kState1Fresh)) return 0;
    // Request and active state change together, so later calls leave at the test above and the
    // lens is set up once per Start.
    flags = static_cast<std::uint16_t>((flags & ~kRequested) | kActive | kShown);
    camera.aspect = kWideAspect;
    camera.fieldOfView = kFieldOfView;
    camera.nearClip = kNearClip;
    camera.farClip = kFarClip;
    camera.up = {0.0f, 1.0f, 0.0f, 0.0f};
    // The lens values stay as set here for the rest of the view, so the projection is marked once;
    // UpdateCamera marks the view matrix each time it moves the camera.
    camera.projectionDirty = 1;
    const SPose pose = FramingOf(*unit);
    camera.eye = pose.eye;
    camera.target = pose.target;
    camera.viewDirty = 1;
    return 1;
}

void CCloseUpView::UpdateCamera(float step) {
    // Called first so that a view which becomes active is framed in this same call.
    Activate();
    if (!Has(kActive) || Has(kDone) || unit == nullptr) return;
    // Worked out afresh each time, so the camera follows a unit that moves or turns.
    SPose pose = FramingOf(*unit);
    if (pendingUnit != nullptr && switchDuration >= 0.0f) {
        // The switch runs on real time: a slowed battle does not slow the camera.
        switchElapsed += step;
        // With a duration of 0.5 and 0.2 seconds elapsed, v is 0.4. A duration of 0 skips the
        // division and lands on the new unit at once.
        const float v = switchDuration > 0.0f ? std::min(1.0f, switchElapsed / switchDuration) : 1.0f;
        const SPose next = FramingOf(*pendingUnit);
        pose = {Blend(pose.eye, next.eye, v), Blend(pose.target, next.target, v)};
        // On this last step v is already 1, so the pose is the new unit's own and the next call
        // carries on from it without a jump. The old unit must lose its bit before the pointer to
        // it is overwritten.
        if (switchElapsed >= switchDuration) {
            SetCloseUpBit(*unit, player, false);
            unit = pendingUnit;
            pendingUnit = nullptr;
            switchElapsed = switchDuration = -1.0f;
        }
    }
    camera.eye = pose.eye;
    camera.target = pose.target;
    camera.up = {0.0f, 1.0f, 0.0f, 0.0f};
    camera.viewDirty = 1;
}

void CCloseUpView::UpdateFade(float step) {
    if (Has(kDone)) return;
    // Small panels time themselves out. The five seconds are counted from the start of the slide
    // in, so they include its 0.17 seconds. Resetting fadeTime makes it measure the slide out from
    // here on.
    if (IsSmallPanel() && !Has(kFadingOut) && fadeTime >= kSmallPanelSeconds) {
        flags |= kFadingOut;
        fadeTime = 0.0f;
    }
    fadeTime += step;
    if (Has(kFadingOut)) {
        if (fadeTime >= kOverlayStopSeconds) StopOverlayEffect();
        if (fadeTime < kSlideSeconds) {
            progress = SlideProgress(fadeTime);
        } else {
            // End clears kFadingOut, so progress 0 now refers to the enter corners, which for each
            // kind lie off the screen or enclose no area.
            progress = 0.0f;
            End();
            return;
        }
    } else {
        progress = fadeTime < kSlideSeconds ? SlideProgress(fadeTime) : 1.0f;
    }
    // The unit is lit from the camera.
    const zuno::S_VECTOR4& eye = camera.eye;
    const float length = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    // An eye at the origin has no direction to scale, so the previous light stays. Otherwise the
    // eye is negated and brought to length one: (0, 300, 400) gives (0, -0.6, -0.8).
    if (contexts[0] != nullptr && length > 0.0f) {
        const zuno::S_DIRECTIONAL_LIGHT light = {{-eye.x / length, -eye.y / length, -eye.z / length, 0.0f},
                                                 kDownLight.color};
        contexts[0]->SetLights(1, &light);
    }
}

void CCloseUpView::StartOverlayEffect() {
    if (IsSmallPanel()) return;
    if (Has(kDone)) {
        StopOverlayEffect();
        return;
    }
    // Can be called every frame: a running effect is not spawned twice, and a failed spawn leaves
    // the pointer null, so the next call tries again. fadeTime is 0 until UpdateFade has run after
    // Start, which holds the effect back until the slide begins.
    if (overlayEffect != nullptr || Has(kFadingOut) || fadeTime <= 0.0f || player < 0 || player >= 2) return;
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return;
    overlayEffect = effects->tables[0].SpawnEffect(kOverlayEffects[player], kOverlayEffectPrimary,
                                                   kOverlayEffectKind + player);
    if (overlayEffect != nullptr) overlayEffect->flags |= CEffectInstance::kFlagKeep;
}

void CCloseUpView::StopOverlayEffect() {
    if (overlayEffect == nullptr) return;
    // Drops the keep flag set at the spawn before asking a live effect to stop. Clearing the
    // pointer afterwards makes repeated calls harmless.
    overlayEffect->flags &= ~CEffectInstance::kFlagKeep;
    if (overlayEffect->IsLive()) overlayEffect->RequestStop();
    overlayEffect = nullptr;
}

void CCloseUpView::End() {
    // An inactive unit is left untouched. The unit pointer itself stays set; Start replaces it.
    if (unit != nullptr && unit->IsActive() && player >= 0 && player < 2) {
        SetCloseUpBit(*unit, player, false);
        unit->stateFlags.words[1] &= ~CUnit::kState1CloseUp;
    }
    renderTarget = nullptr;
    if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->closeUpFullScreen = 0;
    // 0x3F covers the six state bits, kActive among them, so Start accepts a new request. Higher
    // bits survive.
    flags &= static_cast<std::uint16_t>(~kLowFlags);
    StopOverlayEffect();
}

void CCloseUpView::ApplyLight(std::int32_t forPlayer) {
    CModelDrawManager* models = GetModelDrawManager();
    if (models == nullptr || forPlayer < 0 || forPlayer >= 2) return;
    for (CModelInstance* instance = models->instancePool.activeHead; instance != nullptr;
         instance = instance->next) {
        if (instance->parity == nullptr) continue;
        // The active list is not sorted by player, so the player's own bit decides which instances
        // take this view's light.
        if ((instance->CurrentHalf().flags & CModelInstance::kFrameOverlay[forPlayer]) != 0)
            instance->sceneContext = contexts[0];
    }
}

void CCloseUpView::DrawModels() {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    CModelDrawManager* models = GetModelDrawManager();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (settings == nullptr || settings->scene == nullptr || models == nullptr || device == nullptr ||
        renderTarget == nullptr || player < 0 || player >= CModelDrawManager::kViewCount)
        return;
    zuno::CDX9Surface* surface = renderTarget->GetSurfaces();
    const zuno::S_RENDER_TARGET_SET* defaults = device->GetDefaultTargetSet();
    zuno::CDX9Surface* depth = defaults != nullptr ? defaults->GetDepthSurface() : nullptr;
    // Uses the device's default depth surface, and the clear covers depth too, so whatever depth
    // it held is lost. If the push fails there is nothing to pop, hence the early return.
    if (surface == nullptr ||
        !device->PushRenderTargetsAndClear(&surface, depth, 1, false, kClearTargetAndDepth, kPanelBackground, 1.0f))
        return;
    // The player's close-up models, queued by the frame's submission, lit by this view's own light.
    if (settings->scene->BeginView(&camera, nullptr, contexts[0])) {
        models->overlayMainPasses[player].Execute(settings->scene);
        models->overlayTwoPassPasses[player].Execute(settings->scene);
        // Translucent models come last so that they blend over the ones already drawn.
        models->overlayTranslucentPasses[player].Execute(settings->scene);
        settings->scene->EndView();
    }
    // Runs even when BeginView fails, because the push above succeeded; the target then holds just
    // the cleared background.
    device->PopRenderTargets();
}

void CCloseUpView::PanelCorners(std::int32_t panelKind, float width, float height, float at, bool leaving,
                                float* corners) {
    // The path has two legs, enter to rest and rest to leave, and `at` runs from 0 to 1 on each.
    // Kind 0 entering at 0.5 on a 1280 by 720 screen puts its bottom-right corner at (640, 360).
    // `corners` must have room for eight floats.
    const SPanelPath& path = kPanelPaths[panelKind >= 0 && panelKind < kKinds ? panelKind : 0];
    const SCorner* from = leaving ? path.rest : path.enter;
    const SCorner* to = leaving ? path.leave : path.rest;
    for (int i = 0; i < 4; ++i) {
        corners[2 * i] = (from[i].x + (to[i].x - from[i].x) * at) * width;
        corners[2 * i + 1] = (from[i].y + (to[i].y - from[i].y) * at) * height;
    }
}

void CCloseUpView::DrawPanel() {
    const SScreenSize& screen = GetScreenSize();
    const auto width = static_cast<float>(screen.width);
    const auto height = static_cast<float>(screen.height);
    // Width and height are divisors further down, so an empty screen draws nothing.
    if (width <= 0.0f || height <= 0.0f) return;
    float corners[8];
    PanelCorners(kind, width, height, std::clamp(progress, 0.0f, 1.0f), Has(kFadingOut), corners);
    const float depth = kPanelDepth - kPanelDepthPerPlayer * static_cast<float>(player);
    const CTextureSet& atlas = GetUiAtlas();

    if (IsSmallPanel()) {
        // The small panel fades in and out over the slide.
        const float a = Has(kFadingOut) ? 1.0f - fadeTime / kSlideSeconds : std::min(1.0f, fadeTime / kSlideSeconds);
        // The fade is linear in time, unlike the sine of the slide. Halfway, at 0.085 seconds,
        // alpha is 127 and the colour 0x7FFFFFFF.
        const auto alpha = static_cast<std::uint32_t>(255.0f * std::clamp(a, 0.0f, 1.0f));
        const std::uint32_t colour = 0x00FFFFFFu | (alpha << 24);
        // Taken from the width alone, so borders are equally thick on both axes: a 1920-wide
        // screen gives 1.5, an 18-pixel border and a 54-pixel shift for kind 5.
        const float scale = width / kDesignPanelWidth;
        const STextureSetEntry frame = atlas.GetEntry(kFrameEntry);
        const float frameShift = kind == 5 ? kRightFrameShift * scale : 0.0f;
        if (frame.width > 0 && frame.height > 0) {
            DrawSpriteQuad(atlas.texture, SpriteCorners(corners, frameShift), SourceBox(frame), &colour, kPanelLayer,
                           0, 0);
        }
        if (picture != kNoPicture) {
            const STextureSetEntry shown = atlas.GetEntry(picture);
            const float border = kPictureBorder * scale;
            float inner[8];
            std::copy(std::begin(corners), std::end(corners), inner);
            // Moves each corner inward, in the order top-left, bottom-left, top-right,
            // bottom-right. On a 1280-wide screen the resting kind 4 panel spans x 0 to 256 and
            // its picture 12 to 244.
            inner[0] += border;
            inner[1] += border;
            inner[2] += border;
            inner[3] -= border;
            inner[4] -= border;
            inner[5] += border;
            inner[6] -= border;
            inner[7] -= border;
            if (shown.width > 0 && shown.height > 0)
                DrawSpriteQuad(atlas.texture, SpriteCorners(inner, frameShift), SourceBox(shown), &colour,
                               kPanelLayer, 0, 0);
        }
        return;
    }

    // A band shows the part of the view's target under it.
    float x0 = corners[0];
    // Takes the box around all four corners because kind 3 is not a rectangle: at rest on 1280 by
    // 720 its box runs from (0, 360) to (585, 720). Its enter and leave corners coincide, so the
    // box is empty there and the test below skips the draw.
    float y0 = corners[1];
    float x1 = corners[0];
    float y1 = corners[1];
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, corners[2 * i]);
        x1 = std::max(x1, corners[2 * i]);
        y0 = std::min(y0, corners[2 * i + 1]);
        y1 = std::max(y1, corners[2 * i + 1]);
    }
    if (renderTarget != nullptr && x1 > x0 && y1 > y0) {
        const float rect[4] = {x0, y0, x1 - x0, y1 - y0};
        // Texture coordinates are screen positions over screen size, so the picture stays in place
        // while the band slides across it. Kind 0 halfway in spans x -640 to 640 of 1280 and reads
        // -0.5 to 0.5.
        const float tex[4] = {x0 / width, y0 / height, x1 / width, y1 / height};
        DrawTargetOverScreen(renderTarget, rect, tex, 0xFFFFFFFFu, depth);
    }
    if (picture != kNoPicture) {
        // Follows the four corners rather than the box, so the border keeps the slanted shape of
        // kind 3.
        const STextureSetEntry border = atlas.GetEntry(picture);
        if (border.width > 0 && border.height > 0)
            DrawSpriteQuad(atlas.texture, SpriteCorners(corners, 0.0f), SourceBox(border), nullptr, kPanelLayer, 0,
                           0);
    }
}

CCloseUpView* GetCloseUpView(std::int32_t player) {
    // Also null when there is no system manager. The view is stored inside the manager, so callers
    // must not delete it.
    CGameSystemManager* system = GetGameSystemManager();
    if (system == nullptr || player < 0 || player >= CGameSystemManager::kPlayerCount) return nullptr;
    return &system->closeUpViews[player];
}
