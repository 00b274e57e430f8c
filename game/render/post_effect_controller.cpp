#include "game/render/post_effect_controller.h"

#include <algorithm>

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"

namespace {
CPostEffectController* g_controller = nullptr;

constexpr SOneShotPreset kOneShotPresets[CPostEffectController::kOneShotSlotsPerView] = {
    {{1.0f, 0.0f, 0.12f, 601.0f, 0.16f}}, {{1.0f, 0.0f, 0.12f, 601.0f, 0.16f}}, {{1.0f, 0.0f, 0.0f, 601.0f, 0.0f}},
    {{1.0f, 0.0f, 0.0f, 601.0f, 0.0f}},   {{1.0f, 0.0f, 2.0f, 601.0f, 2.0f}},    {{1.0f, 0.0f, 0.12f, 0.5f, 0.16f}},
    {{1.0f, 0.0f, 0.06f, 0.42f, 0.3f}},   {{0.9f, 0.52f, 0.1f, 0.82f, 0.32f}},  {{1.0f, 0.0f, 0.12f, 601.0f, 0.32f}},
    {{1.0f, 0.0f, 0.4f, 601.0f, 1.0f}},   {{1.0f, 0.0f, 0.12f, 601.0f, 0.32f}}, {{1.0f, 0.0f, 0.2f, 1.0f, 0.4f}},
    {{1.0f, 0.0f, 0.32f, 5.0f, 0.32f}},   {{1.0f, 0.0f, 0.0f, 601.0f, 0.0f}}};
}  // namespace

SOneShotPreset GetOneShotPostEffectPreset(std::int32_t row) {
    if (row < 0 || row >= CPostEffectController::kOneShotSlotsPerView) return {};
    return kOneShotPresets[row];
}

float OneShotPresetDuration(const SOneShotPreset& preset) {
    const float* v = preset.values;
    return std::max(0.0f, v[1]) + std::max(0.0f, v[2]) + v[3] + std::max(0.0f, v[4]);
}

void CPostEffectController::StartSlot(std::int32_t view, std::int32_t slot, const float* values, float total) {
    RecordSeamCall("CPostEffectController::StartSlot");
    if (view < 0 || view > 1 || slot < 0 || slot >= kOneShotSlotsPerView) return;
    SOneShotSlot& target = slots[view][slot];
    std::copy(values, values + 5, target.values);
    target.remaining = total;
}

void CPostEffectController::StopSlot(std::int32_t view, std::int32_t slot) {
    RecordSeamCall("CPostEffectController::StopSlot");
    if (view < 0 || view > 1 || slot < 0 || slot >= kOneShotSlotsPerView) return;
    slots[view][slot].remaining = -1.0f;
}

void CPostEffectParamSet::ReleaseTargets() {
    RecordSeamCall("CPostEffectParamSet::ReleaseTargets");
}

void CPostEffectParamSet::ReleaseTextures() {
    RecordSeamCall("CPostEffectParamSet::ReleaseTextures");
}

void CPostEffectParamSet::Reset() {
    RecordSeamCall("CPostEffectParamSet::Reset");
}

void CPostEffectController::Reset() {
    RecordSeamCall("CPostEffectController::Reset");
    suspended = 0;
}

void CPostEffectController::Suspend() {
    RecordSeamCall("CPostEffectController::Suspend");
    suspended = 1;
}

void CPostEffectController::SetOneShotWords(std::int32_t value) {
    RecordSeamCall("CPostEffectController::SetOneShotWords");
    for (auto& slot : oneShotWords) slot[0] = slot[1] = value;
}

void CPostEffectController::EnableAll() {
    RecordSeamCall("CPostEffectController::EnableAll");
    for (std::int32_t& enable : enables) enable = 1;
}

void CPostEffectController::ClampBlends() {
    RecordSeamCall("CPostEffectController::ClampBlends");
    for (int i = 0; i < 2; ++i) blends[i] = std::clamp(blends[i], 0.0f, blendLimits[i]);
}

void CPostEffectController::StartViewOneShot(std::int32_t, std::int32_t) {
    RecordSeamCall("CPostEffectController::StartViewOneShot");
}

void CPostEffectController::StartPreset(std::int32_t view, std::int32_t preset) {
    RecordSeamCall("CPostEffectController::StartPreset");
    if (view == 0 || view == 1) lastPreset[view] = preset;
}

void CPostEffectController::StartPlacedEffect(const float* position, float strength, const float* times) {
    RecordSeamCall("CPostEffectController::StartPlacedEffect");
    lastPlaced = {{position[0], position[1], position[2]}, strength, {times[0], times[1], times[2]}};
}

void CPostEffectController::PlaceRadial(std::int32_t view, float x, float y, float size) {
    RecordSeamCall("CPostEffectController::PlaceRadial");
    if (view == 0 || view == 1) radial[view] = {x, y, size};
}

void CPostEffectController::EndViewOneShotHold(std::int32_t, std::int32_t) {
    RecordSeamCall("CPostEffectController::EndViewOneShotHold");
}

float CPostEffectController::GetOneShotStrength(std::int32_t view) const {
    return view == 0 || view == 1 ? oneShotStrength[view] : 0.0f;
}

int CPostEffectController::RebuildTargets() {
    RecordSeamCall("CPostEffectController::RebuildTargets");
    return 1;
}

int StartPostEffectLayer() {
    RecordSeamCall("StartPostEffectLayer");
    return CreateGameSingleton<CPostEffectController>(g_controller, GetPool(1)) != nullptr ? 1 : 0;
}

void ReleasePostEffectController() {
    ReleaseGameSingleton<CPostEffectController>(
        g_controller, [](CPostEffectController*) { RecordSeamCall("ReleasePostEffectController"); });
}

CPostEffectController* GetPostEffectController() {
    return g_controller;
}

void CPostEffectController::UpdateView(std::int32_t, void*, float) {
    RecordSeamCall("CPostEffectController::UpdateView");
}

void CPostEffectController::RunChain(std::int32_t view, void*) {
    RecordSeamCall(view == 0 ? "CPostEffectController::RunChain(0)" : "CPostEffectController::RunChain(1)");
}
