/*
 * Decides which full-screen effects run and steps and draws them. A public operation first
 * arranges the effect's record, rectangle and duration, then Place asks SetSlot for room, runs the
 * start operation and stores the effect in its slot. Update and the two draw passes walk the
 * slots, so an effect outside them neither advances nor appears. The fade service at the end
 * forwards to the single global manager, which CreateScreenFxManager must have made first.
 */
#include "ui/fx/screen_fx_manager.h"

#include <new>

#include "app/app_window.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "draw2d/command_buffer_2d.h"

namespace {

constexpr std::int32_t kShared = 1;
constexpr std::int32_t kAlone = 0;
constexpr std::uint32_t kBlack = 0x000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFu;

CScreenFxManager* g_manager = nullptr;
zuno::IMemoryAllocator* g_allocator = nullptr;

}  // namespace

CScreenFxManager::CScreenFxManager() {
    // The order must match the effect ids, since an id indexes the records directly; instant
    // therefore comes between the two wipes. The pointers lead into this same object, which is why
    // the manager cannot be copied.
    CScreenFx* const effects[kEffectCount] = {&fade1, &fade2, &panels, &wipe1, &instant, &wipe2};
    for (std::int32_t id = 0; id < kEffectCount; ++id) records[id] = {effects[id], 0, 0};
}

void CScreenFxManager::ClearSlots() {
    // This forgets the effects without touching them: a dropped fade keeps its state and alpha,
    // and a later start continues from that alpha.
    for (SSlot& slot : slots) slot = {};
}

CScreenFx* CScreenFxManager::GetEffect(std::int32_t id) const {
    return id >= 0 && id < kEffectCount ? records[id].effect : nullptr;
}

bool CScreenFxManager::SetSlot(CScreenFx* effect, std::int32_t slot, std::int32_t mode) {
    if (effect == nullptr || slot < 0 || slot >= kSlotCount) return false;
    // An effect that runs alone needs no sharing check, because nothing else is left in the slots
    // once they are emptied.
    if (mode == kAlone) {
        ClearSlots();
        return true;
    }
    if (mode != kShared || !effect->CanShare()) return false;
    // A lone effect gives way to a shared one whatever slot it is in, so starting a fade also
    // removes a wipe from slot 1.
    for (SSlot& held : slots) {
        if (held.effect != nullptr && held.mode != kShared) held = {};
    }
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        // The same object in two slots would be updated twice a frame and run at double speed.
        if (i != slot && slots[i].effect == effect && slots[i].mode == kShared) return false;
    }
    // A different effect in the wanted slot is replaced. Both fades are arranged for slot 0, so
    // starting fade 2 while fade 1 is there drops fade 1.
    if (slots[slot].effect != effect) slots[slot] = {};
    return true;
}

void CScreenFxManager::Arrange(std::int32_t id, std::int32_t slot, std::int32_t mode,
                               const std::int32_t* rect, float seconds) {
    // This has to come before Place, which reads the slot and mode from the record, and before the
    // start operation, which divides by the duration. The id is not checked here, so it must be 0
    // to 5.
    records[id].slot = slot;
    records[id].mode = mode;
    records[id].effect->SetRect(rect);
    records[id].effect->duration = seconds;
}

// The fade passed in must be the effect that the id names, as the rectangle goes through the
// record and the colour through the reference. The colour holds red in its lowest byte.
void CScreenFxManager::ArrangeFade(CScreenFade& fade, std::int32_t id, float seconds, std::uint32_t rgb) {
    float design[4] = {0.0f, 0.0f, kDesignWidth, kDesignHeight};
    // The two points are the corners of the design screen, scaled in place and then cut to whole
    // pixels.
    ScaleDesignPoints(design, 2);
    const std::int32_t rect[4] = {static_cast<std::int32_t>(design[0]), static_cast<std::int32_t>(design[1]),
                                  static_cast<std::int32_t>(design[2]), static_cast<std::int32_t>(design[3])};
    Arrange(id, 0, kShared, rect, seconds);
    fade.SetColour(static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                   static_cast<std::uint8_t>(rgb >> 16));
    fade.fill.depth = 0.0f;
}

void CScreenFxManager::ArrangeScreen(std::int32_t id, std::int32_t slot, std::int32_t mode, float seconds) {
    const std::int32_t rect[4] = {0, 0, GetScreenWidth(), GetScreenHeight()};
    Arrange(id, slot, mode, rect, seconds);
}

void CScreenFxManager::Place(std::int32_t id, Operation operation) {
    const SRecord& record = records[id];
    // A refused effect is not started and keeps its state, but its record and geometry have
    // already been rewritten by the arrangement.
    if (!SetSlot(record.effect, record.slot, record.mode)) return;
    (record.effect->*operation)();
    // The effect is stored even when the operation left it idle, as Clear does; the next Update
    // then empties the slot.
    slots[record.slot] = {record.effect, record.mode};
}

void CScreenFxManager::ResetLayout() {
    ArrangeFade(fade1, kFade1, CScreenFx::kDefaultDuration, kBlack);
}

void CScreenFxManager::StartFadeOut() {
    // Arranging again restores black and 0.5 s, which an earlier timed or coloured fade may have
    // changed.
    ResetLayout();
    Place(kFade1, &CScreenFx::Start);
}

void CScreenFxManager::StartFadeIn() {
    ResetLayout();
    Place(kFade1, &CScreenFx::StartReverse);
}

void CScreenFxManager::SetCovered() {
    ResetLayout();
    Place(kFade1, &CScreenFx::SetFull);
}

void CScreenFxManager::ClearFade() {
    ResetLayout();
    Place(kFade1, &CScreenFx::Clear);
}

void CScreenFxManager::FadeOutTimed(float seconds) {
    // The time counts from the current alpha: from 0, a fade of 0.25 s climbs by 1020 per second.
    ArrangeFade(fade1, kFade1, seconds, kBlack);
    Place(kFade1, &CScreenFx::Start);
}

void CScreenFxManager::FadeInTimed(float seconds) {
    ArrangeFade(fade1, kFade1, seconds, kBlack);
    Place(kFade1, &CScreenFx::StartReverse);
}

void CScreenFxManager::FadeOutToColor(float seconds, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) {
    // Packs the bytes in the order ArrangeFade unpacks them: red 255, green 128, blue 0 gives
    // 0x0080FF.
    ArrangeFade(fade1, kFade1, seconds, red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16));
    Place(kFade1, &CScreenFx::Start);
}

void CScreenFxManager::FadeInFromColor(float seconds, std::uint8_t red, std::uint8_t green,
                                       std::uint8_t blue) {
    ArrangeFade(fade1, kFade1, seconds, red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16));
    Place(kFade1, &CScreenFx::StartReverse);
}

void CScreenFxManager::CoverWhite(float seconds) {
    ArrangeFade(fade1, kFade1, seconds, kWhite);
    Place(kFade1, &CScreenFx::SetFull);
}

void CScreenFxManager::StartFade2Out() {
    ArrangeFade(fade2, kFade2, CScreenFx::kDefaultDuration, kWhite);
    Place(kFade2, &CScreenFx::Start);
}

void CScreenFxManager::StartFade2In() {
    ArrangeFade(fade2, kFade2, CScreenFx::kDefaultDuration, kWhite);
    Place(kFade2, &CScreenFx::StartReverse);
}

void CScreenFxManager::SetFade2Covered() {
    ArrangeFade(fade2, kFade2, CScreenFx::kDefaultDuration, kWhite);
    Place(kFade2, &CScreenFx::SetFull);
}

void CScreenFxManager::ClearFade2() {
    ArrangeFade(fade2, kFade2, CScreenFx::kDefaultDuration, kWhite);
    Place(kFade2, &CScreenFx::Clear);
}

void CScreenFxManager::StartPanelsIn() {
    // Being alone in slot 0, the panels clear any fade or wipe as they start.
    ArrangeScreen(kPanels, 0, kAlone, CScreenFx::kDefaultDuration);
    Place(kPanels, &CScreenFx::Start);
}

void CScreenFxManager::StartPanelsOut() {
    ArrangeScreen(kPanels, 0, kAlone, CScreenFx::kDefaultDuration);
    Place(kPanels, &CScreenFx::StartReverse);
}

void CScreenFxManager::SetPanelsCovered() {
    ArrangeScreen(kPanels, 0, kAlone, CScreenFx::kDefaultDuration);
    Place(kPanels, &CScreenFx::SetFull);
}

void CScreenFxManager::StartWipe() {
    // Slot 1 does not let a wipe run beside a fade in slot 0, because the lone mode empties every
    // slot first.
    ArrangeScreen(kWipe1, 1, kAlone, CScreenFx::kDefaultDuration);
    Place(kWipe1, &CScreenFx::Start);
}

void CScreenFxManager::StartWipeReverse(float seconds) {
    ArrangeScreen(kWipe1, 1, kAlone, seconds);
    Place(kWipe1, &CScreenFx::StartReverse);
}

void CScreenFxManager::StartWipe2Reverse() {
    ArrangeScreen(kWipe2, 1, kAlone, CScreenFx::kDefaultDuration);
    Place(kWipe2, &CScreenFx::StartReverse);
}

void CScreenFxManager::SetWipe2Covered() {
    ArrangeScreen(kWipe2, 1, kAlone, CScreenFx::kDefaultDuration);
    Place(kWipe2, &CScreenFx::SetFull);
}

void CScreenFxManager::Update(float seconds) {
    for (SSlot& slot : slots) {
        if (slot.effect == nullptr) continue;
        slot.effect->Update(seconds);
        // Tested after the step, so an effect that has just finished goes in the same frame. A
        // full effect is not idle and stays, which keeps the screen covered until another
        // operation replaces or clears it.
        if (slot.effect->state == CScreenFx::kIdle) slot = {};
    }
}

void CScreenFxManager::DrawFirstPass() {
    for (const SSlot& slot : slots) {
        if (slot.effect != nullptr) slot.effect->DrawFirst();
    }
}

void CScreenFxManager::DrawSecondPass() {
    for (const SSlot& slot : slots) {
        if (slot.effect != nullptr) slot.effect->DrawSecond();
    }
}

bool CScreenFxManager::IsSlotBusy(std::int32_t id) const {
    const CScreenFx* effect = GetEffect(id);
    if (effect == nullptr) return false;
    for (const SSlot& slot : slots) {
        // Place never leaves an effect in two slots, so the first match settles the answer. A fade
        // that holds the screen covered is in its slot but not busy.
        if (slot.effect == effect)
            return effect->state == CScreenFx::kForward || effect->state == CScreenFx::kReverse;
    }
    return false;
}

bool CScreenFxManager::IsSlotEffectActive(std::int32_t entry) const {
    const CScreenFx* effect = GetEffect(entry);
    if (effect == nullptr) return false;
    for (const SSlot& slot : slots) {
        if (slot.effect == effect) return true;
    }
    return false;
}

void CScreenFadeLayerService::SetFadeLayerCovered(int covered) {
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx == nullptr) return;
    // Any value other than zero covers. Both branches act at once, without a timed run.
    if (covered != 0) {
        fx->SetCovered();
    } else {
        fx->ClearFade();
    }
}

void CScreenFadeLayerService::StartFadeLayer(float seconds, int toOpaque) {
    CScreenFxManager* fx = GetScreenFxManager();
    if (fx == nullptr) return;
    if (toOpaque != 0) {
        // Fading to opaque is the manager's fade out; the other direction uncovers the picture
        // from the alpha the fade has now.
        fx->FadeOutTimed(seconds);
    } else {
        fx->FadeInTimed(seconds);
    }
}

void CScreenFadeLayerService::StartFadeOut() {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartFadeOut();
}

bool CScreenFadeLayerService::IsSlotEffectActive(std::int32_t entry) const {
    const CScreenFxManager* fx = GetScreenFxManager();
    return fx != nullptr && fx->IsSlotEffectActive(entry);
}

void CScreenFxManager::Shutdown() {
    // Going through the records reaches the effects that are in no slot as well.
    for (const SRecord& record : records) {
        if (record.effect != nullptr) record.effect->Shutdown();
    }
    ClearSlots();
}

CScreenFxManager* GetScreenFxManager() {
    return g_manager;
}

int CreateScreenFxManager(zuno::IMemoryAllocator* allocator) {
    if (g_manager != nullptr) return 1;
    if (allocator == nullptr) return 0;
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(CScreenFxManager)), &kGameAllocInfo);
    if (memory == nullptr) return 0;
    g_manager = ::new (memory) CScreenFxManager();
    // The allocator is kept because the block has to be freed where it was allocated.
    g_allocator = allocator;
    return 1;
}

void ReleaseScreenFxManager() {
    if (g_manager == nullptr) return;
    // Placement new built the object in raw memory, so its destructor must be called by hand
    // before the block is freed. Clearing the pointer afterwards lets the manager be created
    // again.
    g_manager->~CScreenFxManager();
    g_allocator->Free(g_manager);
    g_manager = nullptr;
    g_allocator = nullptr;
}
