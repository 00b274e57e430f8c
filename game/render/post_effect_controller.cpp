/*
 * Runs timed screen effects as countdowns and turns them into shader inputs. Starting a slot
 * copies its timing and sets remaining to the full length; UpdateView then ages and weighs the
 * slots of a view and has the parameter set refill that view's record from the scene. RenderView
 * layers the effects of slots 6 and 13 and of the stage over that record and runs the normal
 * technique, while RenderOneShots chains the techniques of view 0's slots. RenderView's changes
 * add up in the record, so UpdateView has to come before it in a frame.
 */
#include "game/render/post_effect_controller.h"

#include <algorithm>

#include "app/game_object.h"
#include "app/system_settings.h"
#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "game/render/post_effect_param_set.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"

namespace {

CPostEffectController* g_controller = nullptr;

constexpr std::int32_t kOneShotRestTechnique = 0;
constexpr std::int32_t kSetUpTechnique = 17;

// Indexed by slot number. Slots 2 and 3 share technique 9, and 5 and 6 share 11, so a technique
// does not identify its slot. Slots 9 and 13 have no pass here; they act through GetSlot9Weight
// and the dimming in RenderView.
constexpr std::int32_t kSlotTechniques[CPostEffectController::kSlotsPerView] = {
    7, 8, 9, 9, 10, 11, 11, 12, 13, CPostEffectController::kNoTechnique, 14, 15, 16,
    CPostEffectController::kNoTechnique};

// Rows follow the slot numbers. A hold of 601 is past kHoldUntilReleased, so such a row stays up
// until it is released or stopped, while row 7 ends by itself after 0.52 + 0.1 + 0.82 + 0.32 =
// 1.76.
constexpr SOneShotPreset kOneShotPresets[CPostEffectController::kSlotsPerView] = {
    {1.0f, 0.0f, 0.12f, 601.0f, 0.16f}, {1.0f, 0.0f, 0.12f, 601.0f, 0.16f}, {1.0f, 0.0f, 0.0f, 601.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 601.0f, 0.0f},   {1.0f, 0.0f, 2.0f, 601.0f, 2.0f},    {1.0f, 0.0f, 0.12f, 0.5f, 0.16f},
    {1.0f, 0.0f, 0.06f, 0.42f, 0.3f},   {0.9f, 0.52f, 0.1f, 0.82f, 0.32f},  {1.0f, 0.0f, 0.12f, 601.0f, 0.32f},
    {1.0f, 0.0f, 0.4f, 601.0f, 1.0f},   {1.0f, 0.0f, 0.12f, 601.0f, 0.32f}, {1.0f, 0.0f, 0.2f, 1.0f, 0.4f},
    {1.0f, 0.0f, 0.32f, 5.0f, 0.32f},   {1.0f, 0.0f, 0.0f, 601.0f, 0.0f}};

bool IsView(std::int32_t view) {
    return view == 0 || view == 1;
}

float Total(const COneShotPostEffectSlot& s) {
    return std::max(s.delay, 0.0f) + std::max(s.fadeIn, 0.0f) + s.hold + std::max(s.fadeOut, 0.0f);
}

std::int32_t StageNumber() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->stageIndex : -1;
}

// Ages one slot by step: a slot held until released stops ageing once its hold begins.
void Age(COneShotPostEffectSlot& s, float step) {
    if (s.agingEnabled == 0 || s.remaining < 0.0f) return;
    // Preset 0 starts at 0.12 + 601 + 0.16 = 601.28 and ages until it is just under 601.16. There
    // its hold is above 600, its fade-in is over and remaining is still above 600, so it waits.
    // Release cuts remaining to 0.16, which meets the third test and lets the fade-out run.
    const bool ages = s.hold <= COneShotPostEffectSlot::kHoldUntilReleased || s.remaining >= s.hold + s.fadeOut ||
                      s.remaining <= COneShotPostEffectSlot::kHoldUntilReleased;
    if (!ages) return;
    s.remaining -= step;
    if (s.remaining < 0.0f) {
        s.remaining = -1.0f;
        s.applyWeight = s.applyWeightIn = s.applyWeightOut = 0.0f;
    }
}

// Works from remaining, so it must follow Age. applyWeight rises, holds and falls; applyWeightIn
// rises and then stays at full weight; applyWeightOut has full weight from the start, delay
// included, and falls during the fade-out.
void Weigh(COneShotPostEffectSlot& s) {
    s.applyWeight = s.applyWeightIn = 0.0f;
    // A slot that is not running keeps all three at 0, as its ending left them.
    s.applyWeightOut = s.IsRunning() ? s.weight : 0.0f;
    // Time since the start, counted back from the end. For preset 7 with remaining at 1.19 it is
    // 1.76 - 1.19 = 0.57, which is 0.05 into the fade-in, so the weight is 0.9 * 0.05 / 0.1 =
    // 0.45.
    const float elapsed = Total(s) - s.remaining;
    if (elapsed < 0.0f || s.remaining < 0.0f || elapsed < s.delay) return;
    const float into = elapsed - s.delay;
    // into is at least 0 here, so a fade-in of 0 skips this branch and its division. The fade-out
    // test below works alike.
    if (into < s.fadeIn) {
        s.applyWeight = s.applyWeightIn = s.weight * into / s.fadeIn;
        return;
    }
    s.applyWeightIn = s.weight;
    if (s.remaining < s.fadeOut) {
        s.applyWeight = s.applyWeightOut = s.weight * s.remaining / s.fadeOut;
    } else {
        s.applyWeight = s.weight;
    }
}

bool Draws(const COneShotPostEffectSlot& s) {
    return s.drawingEnabled != 0 && s.IsRunning();
}

void CopyOneShotFields(const COneShotPostEffectSlot& s, CPostEffectViewRecord& record) {
    record.oneShotApplyWeight[0] = s.applyWeight;
    record.oneShotApplyWeight[1] = s.applyWeightIn;
    record.oneShotApplyWeight[2] = s.applyWeightOut;
    record.oneShotTexPos[0] = s.texPos[0];
    record.oneShotTexPos[1] = s.texPos[1];
    record.oneShotVector = s.vector;
}

}  // namespace

// Follows the same curve as applyWeight in Weigh but reads remaining at the moment of the call, so
// it reflects a start or release made since the last UpdateView.
float COneShotPostEffectSlot::CurrentWeight() const {
    const float elapsed = Total(*this) - remaining;
    if (elapsed < 0.0f || remaining < 0.0f || elapsed < delay) return 0.0f;
    if (elapsed - delay < fadeIn) return weight * (elapsed - delay) / fadeIn;
    if (remaining < fadeOut) return weight * remaining / fadeOut;
    return weight;
}

void COneShotPostEffectSlot::Release() {
    // A slot already fading out is left alone, so a second release does not restart the fade. A
    // release during the delay or fade-in jumps to full weight and fades from there.
    if (IsRunning() && remaining >= fadeOut) remaining = fadeOut;
}

std::int32_t GetOneShotSlotTechnique(std::int32_t slot) {
    return slot >= 0 && slot < CPostEffectController::kSlotsPerView ? kSlotTechniques[slot]
                                                                     : CPostEffectController::kNoTechnique;
}

SOneShotPreset GetOneShotPostEffectPreset(std::int32_t row) {
    if (row < 0 || row >= CPostEffectController::kSlotsPerView) return {};
    return kOneShotPresets[row];
}

CPostEffectController* GetPostEffectController() {
    return g_controller;
}

CPostEffectController*& PostEffectControllerSlot() {
    return g_controller;
}

CPostEffectController* CPostEffectController::Create(zuno::IMemoryAllocator* allocator) {
    if (g_controller != nullptr) return nullptr;
    CPostEffectController* controller = NewGameObject<CPostEffectController>(allocator);
    if (controller == nullptr) return nullptr;
    controller->owner = allocator;
    controller->normalTechnique = kSetUpTechnique;
    // Stored before Setup because a failed Setup goes through Destroy, which clears the pointer
    // again, so that the return below yields null.
    g_controller = controller;
    if (!controller->Setup()) controller->Destroy();
    return g_controller;
}

bool CPostEffectController::Setup() {
    if (GetSceneRenderSettings() == nullptr) return false;
    if (GetPostEffectParamSet() == nullptr && CPostEffectParamSet::Create(owner) == nullptr) return false;
    StopAll();
    for (auto& view : slots) {
        for (COneShotPostEffectSlot& s : view) {
            s.applyWeight = s.applyWeightIn = s.applyWeightOut = 0.0f;
            s.texPos[0] = s.texPos[1] = 0.0f;
        }
    }
    normalTechnique = 0;
    return true;
}

bool CPostEffectController::Initialize() {
    if (CPostEffectParamSet* params = GetPostEffectParamSet()) {
        if (params->SetUp() && params->LoadEffect()) params->ResetRecords();
    }
    // Slots begin with both flags at 0 and Setup leaves them so; until this call nothing ages or
    // draws.
    SetAllEnabled(1);
    StopAll();
    return true;
}

void CPostEffectController::Destroy() {
    if (CPostEffectParamSet* params = GetPostEffectParamSet()) params->Destroy();
    if (g_controller == this) g_controller = nullptr;
    DeleteGameObject(this, owner);
}

COneShotPostEffectSlot* CPostEffectController::GetSlot(std::int32_t view, std::int32_t slot) {
    if (!IsView(view) || slot < 0 || slot >= kSlotsPerView) return nullptr;
    return &slots[view][slot];
}

void CPostEffectController::UpdateView(float step, std::int32_t view, zuno::CScene* scene) {
    if (!IsView(view)) return;
    // Ageing comes first so that the weights belong to the new remaining time. Runs still end when
    // there is no parameter set or scene.
    for (COneShotPostEffectSlot& s : slots[view]) Age(s, step);
    for (COneShotPostEffectSlot& s : slots[view]) Weigh(s);
    CPostEffectParamSet* params = GetPostEffectParamSet();
    if (params == nullptr) return;
    params->currentView = view;
    params->source = scene;
    params->FillViewRecord(step);
}

bool CPostEffectController::RenderView(std::int32_t view, zuno::CDX9Texture* target) {
    CPostEffectParamSet* params = GetPostEffectParamSet();
    if (target == nullptr || params == nullptr || !IsView(view)) return false;
    sourceTarget = target;
    CPostEffectViewRecord& record = params->GetRecord(view);
    // Slot 6 changes the exposures here in addition to having technique 11. At w = 0.5 the partner
    // exposure is 8, the general one 0.6, and player and mob get 1.5; bloom rises by 0.5 but stops
    // at 1.
    if (const COneShotPostEffectSlot& s = slots[view][6]; Draws(s)) {
        const float w = s.CurrentWeight();
        record.exposurePartner = 1.0f + 14.0f * w;
        record.exposure = 1.0f - 0.8f * w;
        record.exposurePlayer = record.exposureMob = 1.0f + w;
        record.bloomWeight = std::min(record.bloomWeight + w, 1.0f);
    }
    const bool dimmed = Draws(slots[view][13]);
    // A plain halving for as long as slot 13 draws, whatever its weight. It multiplies the stored
    // scale, so a second render without a refill would halve it again.
    if (dimmed) {
        record.colorScale.x *= 0.5f;
        record.colorScale.y *= 0.5f;
        record.colorScale.z *= 0.5f;
    }
    if (const std::int32_t stage = StageNumber(); (stage == 5 || stage == 13) && !dimmed) {
        record.distantBlurZThreshold = 2800.0f;
        record.distantBlurIntensity = 1.6f;
    }
    params->currentView = view;
    params->BindTextures(sourceTarget);
    params->PushParameters();
    const bool drawn = params->Run(sourceTarget, static_cast<std::uint32_t>(normalTechnique));
    sourceTarget = nullptr;
    return drawn;
}

void CPostEffectController::RenderOneShots(zuno::CDX9GraphicsDevice* device, zuno::CDX9Texture* source,
                                           zuno::CDX9Texture* spare) {
    CPostEffectParamSet* params = GetPostEffectParamSet();
    if (source == nullptr || params == nullptr) return;
    sourceTarget = source;
    // The last drawing slot has to be known beforehand, because it writes into the target the
    // caller has bound, while those before it write into a spare.
    std::int32_t last = -1;
    for (std::int32_t i = 0; i < kSlotsPerView; ++i) {
        if (kSlotTechniques[i] != kNoTechnique && Draws(slots[0][i])) last = i;
    }
    params->currentView = 0;
    if (last < 0) {
        params->BindTextures(source);
        params->PushParameters();
        params->Run(source, kOneShotRestTechnique);
        sourceTarget = nullptr;
        return;
    }
    CPostEffectViewRecord& record = params->GetRecord(0);
    // Slots run in rising order and pass their result on. With slots 0, 4 and 12 drawing, 0 goes
    // from source to spare, 4 from spare back into source, and 12 from source into the bound
    // target, so the caller's source texture gets overwritten.
    for (std::int32_t i = 0; i <= last; ++i) {
        const COneShotPostEffectSlot& s = slots[0][i];
        if (kSlotTechniques[i] == kNoTechnique || !Draws(s)) continue;
        CopyOneShotFields(s, record);
        sourceTarget = source;
        const auto technique = static_cast<std::uint32_t>(kSlotTechniques[i]);
        if (i == last) {
            params->BindTextures(source);
            params->PushParameters();
            params->Run(source, technique);
            break;
        }
        zuno::CDX9Surface* surface = spare != nullptr ? spare->GetSurfaces() : nullptr;
        // A target that cannot be bound skips this technique; the chain still swaps.
        if (device != nullptr && !device->IsDeviceLost() && surface != nullptr &&
            device->PushColorTargetsAndClear(&surface, 1, false, zuno::kClearColor, 0)) {
            params->BindTextures(source);
            params->PushParameters();
            params->Run(source, technique);
            device->PopRenderTargets();
        }
        std::swap(source, spare);
    }
    sourceTarget = nullptr;
}

bool CPostEffectController::AnyOneShotRunning() const {
    for (std::int32_t i = 0; i < kSlotsPerView; ++i) {
        if (kSlotTechniques[i] != kNoTechnique && Draws(slots[0][i])) return true;
    }
    return false;
}

// Leaves remaining as it is, so 0 freezes a run in place and a later 1 resumes it.
void CPostEffectController::SetAllEnabled(std::int32_t value) {
    for (auto& view : slots) {
        for (COneShotPostEffectSlot& s : view) s.agingEnabled = s.drawingEnabled = value;
    }
}

// Touches just the countdown; the stored apply weights drop to 0 at the next Weigh.
void CPostEffectController::StopAll() {
    for (auto& view : slots) {
        for (COneShotPostEffectSlot& s : view) s.remaining = -1.0f;
    }
}

void CPostEffectController::StartSlot(std::int32_t view, std::int32_t slot, const SOneShotPreset& record) {
    COneShotPostEffectSlot* s = GetSlot(view, slot);
    if (s == nullptr) return;
    s->weight = record.weight;
    s->delay = record.delay;
    s->fadeIn = record.fadeIn;
    s->hold = record.hold;
    s->fadeOut = record.fadeOut;
    // Must come after the timing fields, which Total reads. A slot that is already running begins
    // again; its flags, texPos and vector are kept.
    s->remaining = Total(*s);
}

void CPostEffectController::StartPresetSlot(std::int32_t view, std::int32_t slot) {
    StartSlot(view, slot, GetOneShotPostEffectPreset(slot));
}

void CPostEffectController::StartSlot8(std::int32_t view) {
    StartPresetSlot(view, 8);
}

void CPostEffectController::StartSlot9(std::int32_t view) {
    StartPresetSlot(view, 9);
}

void CPostEffectController::StartSlot10(std::int32_t view) {
    StartPresetSlot(view, 10);
}

void CPostEffectController::StartSlot11(std::int32_t view) {
    // Slot 11 ends by itself after 0.2 + 1.0 + 0.4 = 1.6, unlike slots 8 to 10, whose hold of 601
    // needs a release or a stop.
    StartPresetSlot(view, 11);
}

void CPostEffectController::StopSlot(std::int32_t view, std::int32_t slot) {
    if (COneShotPostEffectSlot* s = GetSlot(view, slot)) s->remaining = -1.0f;
}

void CPostEffectController::ReleaseOneShot(std::int32_t view) {
    if (COneShotPostEffectSlot* s = GetSlot(view, 9)) s->Release();
}

zuno::S_VECTOR4 CPostEffectController::GetSlot9Weight(std::int32_t view) const {
    if (!IsView(view)) return {};
    const COneShotPostEffectSlot& s = slots[view][9];
    // GetSlotWeight, by contrast, ignores the drawing flag and follows the fade-out down.
    if (!Draws(s) || s.remaining < s.fadeOut) return {};
    float w = s.CurrentWeight();
    if (const std::int32_t stage = StageNumber(); stage == 5 || (stage >= 7 && stage <= 10)) w *= 0.8f;
    return {w, 0.0f, 0.0f, 0.0f};
}

void CPostEffectController::StartScreenPointEffect(const zuno::S_CAMERA& camera, const zuno::S_VECTOR4& point,
                                                   float weight, float fadeIn, float hold, float fadeOut) {
    if (SystemSettings.values[kSettingPostEffect] == 1) return;
    const zuno::S_MATRIX44& m = camera.viewProjection;
    const float in[4] = {point.x, point.y, point.z, point.w};
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = in[0] * m.m[0][k] + in[1] * m.m[1][k] + in[2] * m.m[2][k] + in[3] * m.m[3][k];
    const float cw = c[3];
    // Behind the eye (or on its plane) nothing lies in the view.
    if (!(cw > 0.0f)) return;
    for (int k = 0; k < 3; ++k) {
        if (c[k] < -cw || c[k] > cw) return;
    }
    COneShotPostEffectSlot& s = slots[0][kScreenPointSlot];
    // Maps -1 to 1 onto 0 to 1, with y turned over because texture coordinates grow downwards,
    // then keeps the result in the middle half. A point at 0.8, 0.2 gives 0.9, cut to 0.75, and
    // 0.4.
    s.texPos[0] = std::clamp((c[0] / cw + 1.0f) * 0.5f, 0.25f, 0.75f);
    s.texPos[1] = std::clamp((1.0f - c[1] / cw) * 0.5f, 0.25f, 0.75f);
    StartSlot(0, kScreenPointSlot, {weight, 0.0f, fadeIn, hold, fadeOut});
}

void CPostEffectController::SetToneReversal(float centerX, float centerY, float radius) {
    const COneShotPostEffectSlot& s = slots[0][11];
    CPostEffectParamSet* params = GetPostEffectParamSet();
    if (!s.IsRunning() || params == nullptr) return;
    CPostEffectViewRecord& record = params->GetRecord(0);
    record.toneReversalCenter[0] = centerX;
    record.toneReversalCenter[1] = centerY;
    const float w = s.CurrentWeight();
    // The fade-in grows the radius at full weight; the fade-out keeps the radius and lowers the
    // weight. For preset 11, remaining 1.5 gives half the radius, and remaining 0.1 gives weight
    // 0.25. FillViewRecord does not write these fields, so they outlast an update.
    if (s.fadeOut > s.remaining) {
        record.toneReversalWeight = w;
        record.toneReversalRadius = radius;
    } else {
        record.toneReversalWeight = 1.0f;
        record.toneReversalRadius = w * radius;
    }
}

zuno::S_VECTOR4 CPostEffectController::GetSlotWeight(std::int32_t view, std::int32_t slot) const {
    if (!IsView(view) || slot < 0 || slot >= kSlotsPerView) return {};
    return {slots[view][slot].CurrentWeight(), 0.0f, 0.0f, 0.0f};
}

void CPostEffectController::ClampBlends() {
    // std::clamp requires the upper bound not to be below the lower, so a limit must be 0 or more.
    for (int i = 0; i < 2; ++i) blends[i] = std::clamp(blends[i], 0.0f, blendLimits[i]);
}
