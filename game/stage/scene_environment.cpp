/*
 * Keeps the state of a rendered view: its viewport, current and previous cameras, light sets,
 * fades and draw distances. Setup must come first; it releases what an earlier Setup left and
 * builds the light sets anew. After that, Update advances the timers, the preset blend, the fog,
 * the fade and the viewport transition once per call, while ApplyCamera separately moves the
 * current camera into the previous one and takes the new one. The player view runs the base steps
 * first and then adapts the model budgets to the frame time, passing them to the draw manager.
 * Projection and snapshots read the state that these calls leave behind.
 */
#include "game/stage/scene_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app_window.h"
#include "app/application.h"
#include "app/game_singleton.h"
#include "engine/core/dx9_texture.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/battle/display_quality.h"
#include "flow/scene_state_manager.h"
#include "game/render/model_draw_manager.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/scene_view_state.h"
#include "game/unit/unit.h"

namespace {

// 30 degrees in radians.
constexpr float kLookAtFieldOfView = 0.5235988f;
constexpr float kLookAtNear = 64.0f;
constexpr float kLookAtFar = 45000.0f;
// The cameras of a fresh view look down from (0, 0, 1) with 16 degrees.
constexpr float kSetupFieldOfView = 0.27925268f;
// Below this squared length a vector counts as zero.
constexpr float kCameraEpsilon = 1.1920929e-05f;
constexpr float kWideAspect = 16.0f / 9.0f;
// The share of the old value kept per Update call, whatever dt is: a gap of 1 to the target
// shrinks to 0.9, then 0.81, and to about 0.35 after ten calls.
constexpr float kSmoothing = 0.9f;

// The capacity goes to the light set's creation, filled is how many lights Setup writes, and
// active is the count put in the low four bits of the set's state when it differs from filled.
struct SLightSetShape {
    std::uint32_t capacity;
    std::uint32_t filled;
    std::uint32_t active;
};
constexpr SLightSetShape kLightSetShapes[CSceneEnvironmentController::kLightSetCount] = {
    {0x8003, 3, 3}, {0x8002, 2, 1}, {0x8002, 2, 2}, {0x8002, 2, 2}, {0x8001, 1, 1}, {0x8001, 1, 1},
};
// The order Release lets the sets go.
constexpr std::int32_t kLightSetReleaseOrder[CSceneEnvironmentController::kLightSetCount] = {5, 1, 0, 3, 2, 4};
const zuno::S_DIRECTIONAL_LIGHT kSetupLights[3] = {
    {{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
    {{0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
    {{0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
};
constexpr zuno::S_VECTOR4 kSetupAmbient = {0.3f, 0.3f, 0.3f, 1.0f};

void ResetViewCamera(CGameCamera& camera) {
    zuno::S_CAMERA& c = camera.camera;
    c.eye = {0.0f, 0.0f, 1.0f, 1.0f};
    c.target = {0.0f, 0.0f, 0.0f, 1.0f};
    c.up = {0.0f, 1.0f, 0.0f, 0.0f};
    c.nearClip = kLookAtNear;
    c.farClip = kLookAtFar;
    c.fieldOfView = kSetupFieldOfView;
    c.aspect = kWideAspect;
    c.roll = 0.0f;
    c.flags = 0;
    c.viewDirty = 1;
    c.projectionDirty = 1;
    // UpdateCameraMatrices copies this over the camera's own aspect, so setting only the latter
    // would be lost.
    camera.requestedAspect = kWideAspect;
    UpdateCameraMatrices(camera, true, true);
}

float AspectOf(const GameViewport& viewport, float previous) {
    // A transition may start from a viewport of no height: the aspect stays as it was.
    if (viewport.height == 0) return previous;
    return static_cast<float>(viewport.width) / static_cast<float>(viewport.height);
}

// The fraction is cut towards zero: from 100 to 0 at 0.333 gives 100 - 33 = 67.
std::int32_t Lerp(std::int32_t from, std::int32_t to, float t) {
    return from + static_cast<std::int32_t>(static_cast<float>(to - from) * t);
}

}  // namespace

// ---- the table of slot 27 --------------------------------------------------------------------------------

int CSceneEnvironmentTable::Setup(zuno::IMemoryAllocator* data, zuno::IMemoryAllocator* scene) {
    dataAllocator = data;
    sceneAllocator = scene;
    return data != nullptr && scene != nullptr ? 1 : 0;
}

CSceneEnvironmentTable* CreateSceneEnvironmentTable(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CSceneEnvironmentTable>(BattleManagerTable[kSceneEnvironmentTableSlot],
                                                       allocator);
}

void ReleaseSceneEnvironmentTable() {
    ReleaseGameSingleton<CSceneEnvironmentTable>(BattleManagerTable[kSceneEnvironmentTableSlot],
                                                 [](CSceneEnvironmentTable*) {});
}

// The slot is untyped, so nothing but this table may be stored in it.
CSceneEnvironmentTable* GetSceneEnvironmentTable() {
    return static_cast<CSceneEnvironmentTable*>(BattleManagerTable[kSceneEnvironmentTableSlot]);
}

// ---- split-screen layouts --------------------------------------------------------------------------------

const float kSplitScreenAspects[kSplitScreenLayoutCount] = {
    16.0f / 9.0f, 8.0f / 9.0f, 8.0f / 9.0f, 32.0f / 9.0f, 32.0f / 9.0f,
    16.0f / 9.0f, 16.0f / 9.0f, 8.0f / 9.0f, 8.0f / 9.0f,
};

// On a 1920 x 1080 screen layout 5 is a 960 x 540 view at x 240 along the top and layout 6 one at
// x 720 along the bottom, which leaves 240 pixels free on the outer sides. Layouts 2 and 8 differ
// at odd widths: for 1281, 2 starts at 640 and leaves the last column, while 8 starts at 641 and
// reaches the edge.
GameViewport BuildSplitScreenViewport(std::int32_t layout, std::int32_t width, std::int32_t height) {
    const std::int32_t halfW = width / 2;
    const std::int32_t halfH = height / 2;
    switch (layout) {
        case 1:
        case 7:
            return {halfW, height, 0, 0, 0.0f, 1.0f};
        case 2:
            return {halfW, height, halfW, 0, 0.0f, 1.0f};
        case 3:
            return {width, halfH, 0, 0, 0.0f, 1.0f};
        case 4:
            return {width, halfH, 0, halfH, 0.0f, 1.0f};
        case 5:
            return {halfW, halfH, static_cast<std::int32_t>(static_cast<float>(width) * 0.125f), 0, 0.0f, 1.0f};
        case 6:
            return {halfW, halfH, static_cast<std::int32_t>(static_cast<float>(width) * 0.375f), halfH, 0.0f,
                    1.0f};
        case 8:
            return {halfW, height, width - halfW, 0, 0.0f, 1.0f};
        default:
            return {width, height, 0, 0, 0.0f, 1.0f};
    }
}

GameViewport GetSplitScreenViewport(std::int32_t layout) {
    return BuildSplitScreenViewport(layout, GetScreenWidth(), GetScreenHeight());
}

// ---- the view --------------------------------------------------------------------------------------------

CSceneEnvironmentController::CSceneEnvironmentController() {
    fade.scale = 1.0f;
    // A negative duration means that no fade runs; StepEnvironmentFade returns at once on it.
    fade.duration = -1.0f;
}

// The reference points into the view, so its contents change with the next ApplyCamera.
const zuno::S_CAMERA& GetSceneViewState(const CSceneEnvironmentController& view) {
    return view.currentCamera.camera;
}

// Prepares a blend without starting it: active stays 0. Only pair A gets an end value of its own;
// the angle and pair B have their start values as targets.
void CSceneEnvironmentController::StartViewBlend(float angle, const float pairB[2], const float pairA[2],
                                                 const float pairAEnd[2], float seconds) {
    SViewBlend& b = viewBlend;
    b.angle = angle;
    b.pairB[0] = pairB[0];
    b.pairB[1] = pairB[1];
    b.pairA[0] = pairA[0];
    b.pairA[1] = pairA[1];
    // The start values are kept in the order angle, pair B, pair A, which EndViewBlend relies on
    // when it reads them back.
    b.startCopy[0] = angle;
    b.startCopy[1] = pairB[0];
    b.startCopy[2] = pairB[1];
    b.startCopy[3] = pairA[0];
    b.startCopy[4] = pairA[1];
    b.targetAngle = angle;
    b.targetPairB[0] = pairB[0];
    b.targetPairB[1] = pairB[1];
    b.targetPairA[0] = pairAEnd[0];
    b.targetPairA[1] = pairAEnd[1];
    b.vector = {0.0f, 0.0f, 0.0f, 1.0f};
    b.elapsed = 0.0f;
    b.duration = seconds;
    b.holdTime = -1.0f;
    b.mode = 0;
    b.active = 0;
}

// With no time given the blend is cleared; otherwise it is turned into an active run of the given
// length.
void CSceneEnvironmentController::EndViewBlend(float seconds) {
    SViewBlend& b = viewBlend;
    if (seconds <= 0.0f) {
        b = SViewBlend{};
        b.vector = {0.0f, 0.0f, 0.0f, 1.0f};
        b.duration = -1.0f;
        return;
    }
    // The current words become the target and the blend runs from where it began.
    b.targetAngle = b.angle;
    b.targetPairB[0] = b.pairB[0];
    b.targetPairB[1] = b.pairB[1];
    b.targetPairA[0] = b.pairA[0];
    b.targetPairA[1] = b.pairA[1];
    // This must follow the copies above, or the targets would take the start values and the blend
    // would have nowhere to go.
    b.angle = b.startCopy[0];
    b.pairB[0] = b.startCopy[1];
    b.pairB[1] = b.startCopy[2];
    b.pairA[0] = b.startCopy[3];
    b.pairA[1] = b.startCopy[4];
    b.duration = seconds;
    b.active = 1;
    b.elapsed = 0.0f;
}

// Can be called again on a view in use. If a light set cannot be created it returns 0 at once: the
// sets made so far stay until the next Release, and the viewport and the fields below are not
// reset.
int CSceneEnvironmentController::Setup(std::int32_t layout) {
    Release();
    for (CGameCamera* camera : {&initialCamera, &currentCamera, &previousCamera}) ResetViewCamera(*camera);
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    zuno::IMemoryAllocator* allocator = settings != nullptr ? settings->engineAllocator : nullptr;
    for (std::int32_t i = 0; i < kLightSetCount; ++i) {
        const SLightSetShape& shape = kLightSetShapes[i];
        zuno::CSceneContext* set = zuno::CSceneContext::CreateSceneContext(shape.capacity, allocator);
        if (set == nullptr) return 0;
        lightSets[i] = set;
        zuno::S_DIRECTIONAL_LIGHT lights[3] = {kSetupLights[0], kSetupLights[1], kSetupLights[2]};
        set->SetLights(shape.filled, lights);
        set->SetAmbient(&kSetupAmbient);
        if (shape.active != shape.filled) {
            // Set 1 keeps one active light; its second light is raised to white.
            auto* held = static_cast<zuno::S_DIRECTIONAL_LIGHT*>(const_cast<void*>(set->GetLights(0)));
            held[1].color = {1.0f, 1.0f, 1.0f, 1.0f};
            // Just the low four bits are replaced; the rest of the state word must survive.
            set->state = (set->state & ~0xFu) | shape.active;
        }
    }
    mainLightDirection = {0.0f, -1.0f, 0.0f, 0.0f};
    mainLightColour = {1.0f, 1.0f, 1.0f, 1.0f};
    SetSplitViewport(layout);
    countdownActive = 0;
    firstBlend = 1;
    weight = 1.0f;
    secondWeight = 1.0f;
    presetIndex = -1;
    runningTime = 0.0f;
    blendDisabled = 0;
    intensity = 0.0f;
    intensityCompanion = 0.0f;
    // Makes the next ApplyCamera use the new camera as its own previous one, so the first frame
    // shows no camera movement.
    previousCameraValid = 0;
    viewIndex = 0;
    panning = 0;
    panOffsets = {};
    LoadFogBlock(0.0f);
    StartEnvironmentFade(0.0f);
    hold = 0;
    countdown = 0.0f;
    return 1;
}

// Pointers are cleared after their release, so a second call, such as the one at the start of
// Setup, finds nothing to release twice.
void CSceneEnvironmentController::Release() {
    for (zuno::CDX9Texture*& texture : textures) {
        if (texture != nullptr) texture->Release();
        texture = nullptr;
    }
    for (std::int32_t i : kLightSetReleaseOrder) {
        if (lightSets[i] != nullptr) lightSets[i]->Release();
        lightSets[i] = nullptr;
    }
}

// The reset argument has no effect here; the player view uses it for its budgets.
void CSceneEnvironmentController::Update(std::int32_t area, float dt, std::int32_t /*reset*/) {
    runningTime += dt;
    // Back to full weight on each call, so a lower value has to be set again every frame.
    secondWeight = 1.0f;
    perFrameFlag = 0;
    // While hold is set the countdown runs on below zero, and countdownActive stays 1 until hold
    // is cleared.
    if (countdown > 0.0f || hold != 0) countdown -= dt;
    intensity -= decayRate * dt;
    // The smoothed vector freezes once the intensity drops below zero; at exactly zero it still
    // moves on.
    if (intensity < 0.0f) {
        intensity = 0.0f;
        intensityCompanion = 0.0f;
    } else {
        smoothed.x = kSmoothing * smoothed.x + (1.0f - kSmoothing) * smoothedTarget.x;
        smoothed.y = kSmoothing * smoothed.y + (1.0f - kSmoothing) * smoothedTarget.y;
        smoothed.z = kSmoothing * smoothed.z + (1.0f - kSmoothing) * smoothedTarget.z;
        smoothed.w = kSmoothing * smoothed.w + (1.0f - kSmoothing) * smoothedTarget.w;
    }
    countdownActive = countdown > 0.0f || hold != 0 ? 1 : 0;
    BlendPreset(area, dt);
    UpdateFogBlock(dt);
    StepEnvironmentFade(dt);
    StepViewportTransition(dt);
}

void CSceneEnvironmentController::StepEnvironmentFade(float dt) {
    // Zero passes this test, which is why an idle fade is stored with -1 and not 0.
    if (fade.duration < 0.0f) return;
    fade.elapsed = std::min(fade.elapsed + dt, fade.duration);
    // A duration near zero goes straight to the end instead of being divided by.
    float t = std::fabs(fade.duration) < kCameraEpsilon ? 1.0f : fade.elapsed / fade.duration;
    t = std::clamp(t, 0.0f, 1.0f);
    // The squared t makes the fade start slowly: halfway through the time it has covered a quarter
    // of the distance.
    for (std::int32_t i = 0; i < kFadeValueCount; ++i)
        fade.current[i] = fade.start[i] + (fade.end[i] - fade.start[i]) * t * t;
    if (fade.elapsed >= fade.duration && fade.returning == 0) {
        // A negative hold time keeps the end values until someone else ends the fade. Otherwise
        // the hold is counted down, beginning in the same call that reaches the end, and then the
        // way back starts.
        if (fade.holdTime >= 0.0f) {
            fade.holdTime -= dt;
            if (fade.holdTime <= 0.0f) StartEnvironmentFade(fade.secondDuration);
        }
    } else if (fade.returning != 0 && fade.elapsed == fade.duration) {
        StartEnvironmentFade(0.0f);
    }
}

// A positive duration starts the way back from wherever the fade stands; zero or less drops the
// fade. With start 0, end 10 and current 4 the new fade runs from 4 to 0, so nothing jumps.
void CSceneEnvironmentController::StartEnvironmentFade(float duration) {
    if (duration > 0.0f) {
        for (std::int32_t i = 0; i < kFadeValueCount; ++i) {
            // The old start must be saved as the end before the next line overwrites it.
            fade.end[i] = fade.start[i];
            fade.start[i] = fade.current[i];
        }
        fade.duration = duration;
        fade.returning = 1;
        fade.elapsed = 0.0f;
        return;
    }
    fade = {};
    fade.scale = 1.0f;
    fade.duration = -1.0f;
}

// A duration above zero marks a running transition, and -1 ends it. The last step copies the
// target whole, so the rounding of Lerp cannot leave the viewport a pixel off.
void CSceneEnvironmentController::StepViewportTransition(float dt) {
    if (!(transition.duration > 0.0f)) return;
    const GameViewport& from = transition.start;
    const GameViewport& to = transition.target;
    if (transition.elapsed < transition.duration) {
        transition.elapsed += dt;
        if (transition.elapsed >= transition.duration) {
            transition.duration = -1.0f;
            SetViewport(to);
            return;
        }
        const float t = transition.elapsed / transition.duration;
        viewport.width = Lerp(from.width, to.width, t);
        viewport.height = Lerp(from.height, to.height, t);
        viewport.x = Lerp(from.x, to.x, t);
        viewport.y = Lerp(from.y, to.y, t);
        viewport.minZ = from.minZ + (to.minZ - from.minZ) * t;
        viewport.maxZ = from.maxZ + (to.maxZ - from.maxZ) * t;
    } else {
        transition.duration = -1.0f;
        viewport = to;
    }
    aspect = AspectOf(viewport, aspect);
}

// An unknown layout falls back to the full screen. The aspect comes from the table, not from the
// pixels: layout 1 on a 1280 x 1024 screen has a 640 x 1024 viewport but keeps 8/9, whereas
// SetViewport would derive 0.625.
void CSceneEnvironmentController::SetSplitViewport(std::int32_t layout) {
    const std::int32_t index = layout >= 0 && layout < kSplitScreenLayoutCount ? layout : 0;
    aspect = kSplitScreenAspects[index];
    viewport = GetSplitScreenViewport(index);
}

void CSceneEnvironmentController::SetViewport(const GameViewport& value) {
    viewport = value;
    aspect = AspectOf(viewport, aspect);
}

void CSceneEnvironmentController::ApplyCamera(const CGameCamera& camera) {
    // Panning is applied to a copy, so the caller's camera stays as it is and the offsets do not
    // add up from frame to frame.
    CGameCamera local(camera);
    if (panning != 0) {
        local.Pan(panOffsets.x, panOffsets.y);
        local.MoveForward(panOffsets.z);
        UpdateCameraMatrices(local, true, true);
    }
    const CGameCamera& previous = previousCameraValid != 0 ? currentCamera : local;
    previousRotation = previous.rotation;
    previousAspect = previous.requestedAspect;
    previousCarriedWord = previous.carriedWord;
    previousRotationValid = previous.rotationValid;
    // The previous camera has to be saved before the next line overwrites currentCamera, which the
    // reference may point to.
    previousCamera = previous;
    currentCamera = local;
    previousCameraValid = 1;
}

// Multiplies the point as a row vector by the view-projection matrix and maps it to pixels counted
// from the viewport's own corner. For a 960 x 1080 viewport at x 960, a point in the middle of the
// view gives (480, 540). A result of 1 does not mean that the point lies inside the viewport; on 0
// the outputs are untouched.
int CSceneEnvironmentController::ProjectWorldToScreen(const zuno::S_VECTOR4& p, std::int32_t* outX,
                                                      std::int32_t* outY, float* outDepth) const {
    const zuno::S_MATRIX44& m = currentCamera.camera.viewProjection;
    const float clipX = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0];
    const float clipY = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1];
    const float clipZ = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2];
    const float clipW = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3];
    // At or behind the eye the division means nothing, and a float past the integer range cannot be
    // truncated: such a point is off-screen.
    if (!(std::fabs(clipW) >= kCameraEpsilon)) return 0;
    const float inverseW = 1.0f / clipW;
    const float halfW = static_cast<float>(viewport.width) * 0.5f;
    const float halfH = static_cast<float>(viewport.height) * 0.5f;
    const float x = static_cast<float>(viewport.x) + halfW + halfW * clipX * inverseW;
    // Clip space counts y upwards and the screen downwards, hence the minus sign.
    const float y = static_cast<float>(viewport.y) + halfH - halfH * clipY * inverseW;
    const float depth = clipZ * inverseW;
    constexpr float kPixelLimit = 2147483520.0f;  // the largest float below 2^31
    // Written as negated comparisons so that NaN, which fails every comparison, is refused too.
    if (!(std::fabs(x) <= kPixelLimit) || !(std::fabs(y) <= kPixelLimit) || !std::isfinite(depth)) return 0;
    *outX = static_cast<std::int32_t>(x) - viewport.x;
    *outY = static_cast<std::int32_t>(y) - viewport.y;
    *outDepth = depth;
    return 1;
}

// The index is not checked, so the caller must pass one inside its array.
void CSceneEnvironmentController::CaptureState(ViewSnapshot* snapshots, std::int32_t index) const {
    ViewSnapshot& out = snapshots[index];
    out.viewProjection = currentCamera.camera.viewProjection;
    out.eye = currentCamera.camera.eye;
    out.lightDirection = mainLightDirection;
    out.reference = reference;
    out.smoothed = smoothed;
    out.intensity = intensity;
    // Copied bit for bit, so no numeric conversion takes place.
    std::memcpy(&out.intensityWords[0], &intensityCompanion, 4);
    std::memcpy(&out.intensityWords[1], &decayRate, 4);
    out.shadowFadeEnd = shadowFadeEnd;
    out.shadowFadeStart = shadowFadeStart;
    for (std::int32_t i = 0; i < 3; ++i) out.ranges[i] = ranges[i];
}

// ---- the player view -------------------------------------------------------------------------------------

CPlayerViewController::CPlayerViewController() {
    countA = GetDrawBudgetAMax();
    countB = GetDrawBudgetBMin();
}

// The player fields are set even when the base setup fails; its result is passed on unchanged.
int CPlayerViewController::Setup(std::int32_t layout) {
    const int result = CSceneEnvironmentController::Setup(layout);
    focusUnit = nullptr;
    secondFocus = nullptr;
    adjustCountdown = 0;
    LoadDistances(1.0f);
    return result;
}

void CPlayerViewController::Update(std::int32_t area, float dt, std::int32_t reset) {
    CSceneEnvironmentController::Update(area, dt, reset);
    StepModelBudget(reset);
}

// Lights, cameras and viewport are left alone; both budgets go straight to their maximum.
void CPlayerViewController::Reset() {
    LoadFogBlock(0.0f);
    StartEnvironmentFade(0.0f);
    changed = 0;
    panOffsets = {};
    adjustCountdown = 0;
    countA = GetDrawBudgetAMax();
    countB = GetDrawBudgetBMax();
    LoadDistances(1.0f);
}

void CPlayerViewController::LoadDistances(float scale) {
    shadowFadeStart = GetViewRange5() * scale;
    shadowFadeEnd = GetViewRange4() * scale;
    ranges[0] = GetViewRange1() * scale;
    ranges[1] = GetViewRange2() * scale;
    // The third range ignores the scale, so focus mode does not stretch it.
    ranges[2] = GetViewRange3();
}

// Lowers both budgets after a slow frame and raises them otherwise, within their limits. After a
// change the countdown skips kBudgetPeriod calls, so changes come one in kBudgetPeriod + 1 calls.
// A switch of focus mode, which doubles the scaled distances, also waits for that moment or for a
// reset.
void CPlayerViewController::StepModelBudget(std::int32_t reset) {
    const bool focusMode = focusUnit != nullptr && focusUnit->stateFlags.HasAny(0, CUnit::kState1FocusMode);
    const float scale = focusMode ? 2.0f : 1.0f;
    if (reset != 0) {
        adjustCountdown = 0;
        countA = GetDrawBudgetAMax();
        countB = GetDrawBudgetBMax();
        LoadDistances(scale);
    } else if (adjustCountdown > 0) {
        --adjustCountdown;
    } else {
        if (GetApplication().measuredFraction > kSlowFrameSeconds) {
            countA = std::max(countA - kBudgetFall, GetDrawBudgetAMin());
            countB = std::max(countB - kBudgetFall, GetDrawBudgetBMin());
        } else {
            countA = std::min(countA + kBudgetRise, GetDrawBudgetAMax());
            countB = std::min(countB + kBudgetRise, GetDrawBudgetBMax());
        }
        LoadDistances(scale);
        adjustCountdown = kBudgetPeriod;
    }
    if (CModelDrawManager* models = GetModelDrawManager()) {
        // The character select screen overrides what is handed out but not countA and countB, so
        // the adapted budgets carry on when it is left.
        const bool everyModel = GetSceneStateManager().currentId == kCharacterSelectState;
        models->mainBudget = static_cast<std::uint32_t>(everyModel ? kCharacterSelectLimit : countA);
        models->shadowBudget = static_cast<std::uint32_t>(everyModel ? kCharacterSelectLimit : countB);
    }
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) {
        settings->shadowFadeStart = shadowFadeStart;
        settings->shadowFadeEnd = shadowFadeEnd;
    }
}

// ---- game cameras ----------------------------------------------------------------------------------------

void SetupLookAtCamera(CGameCamera& camera, float aspect, const zuno::S_VECTOR4& eye,
                       const zuno::S_VECTOR4& target) {
    zuno::S_CAMERA& c = camera.camera;
    c.eye = eye;
    c.target = target;
    c.up = {0.0f, 1.0f, 0.0f, 0.0f};
    c.fieldOfView = kLookAtFieldOfView;
    c.nearClip = kLookAtNear;
    c.farClip = kLookAtFar;
    c.roll = 0.0f;
    c.extraValue = 0.0f;
    c.aspect = aspect;
    camera.requestedAspect = aspect;
    camera.baseMode = 0;
    c.viewDirty = 1;
    c.projectionDirty = 1;
    UpdateCameraMatrices(camera, true, true);
}

int UpdateCameraMatrices(CGameCamera& camera, bool forceView, bool /*forceProjection*/) {
    zuno::S_CAMERA& c = camera.camera;
    const float dx = c.target.x - c.eye.x;
    const float dz = c.target.z - c.eye.z;
    // With the up vector along y, a view straight up or down has no sideways axis and the look-at
    // matrix would break down. The limit applies to the squared length, so this happens at a
    // horizontal distance below about 0.0035.
    if (dx * dx + dz * dz < kCameraEpsilon) c.eye.z += 1.0f;
    c.aspect = camera.requestedAspect;
    const bool viewStale = c.viewDirty != 0 || forceView;
    // The projection is rebuilt on each call, whatever the caller asked for, so a changed aspect
    // takes effect without a dirty flag.
    camera.Update(viewStale, true);
    if (viewStale) {
        for (int r = 0; r < 3; ++r) {
            // The transposed 3 x 3 part of the look-at matrix is its inverse for a pure rotation,
            // so this turns view directions back into world directions. It must run after
            // camera.Update so that it reads the current matrix.
            for (int col = 0; col < 3; ++col) camera.rotation.m[r][col] = c.lookAt.m[col][r];
            camera.rotation.m[r][3] = 0.0f;
        }
        camera.rotation.m[3][0] = 0.0f;
        camera.rotation.m[3][1] = 0.0f;
        camera.rotation.m[3][2] = 0.0f;
        camera.rotation.m[3][3] = c.lookAt.m[3][3];
        camera.rotationValid = 1;
    }
    return 1;
}
