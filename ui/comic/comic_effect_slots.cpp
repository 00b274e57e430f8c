/*
 * Holds up to four requested effects and turns them into running effect instances. Start only
 * reserves a slot with a key and a mask; a later Update that is not busy spawns each reserved slot
 * still without an instance, so a failed spawn is tried again. Stop and Clear reset the instance
 * before forgetting it. DrawToTarget renders one overlay layer into the target texture, which
 * Clear drops without releasing.
 */
#include "ui/comic/comic_effect_slots.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_table.h"

namespace {

// The comic's effects come from the manager's first table, in the screen pool.
constexpr std::int32_t kTable = 0;
constexpr std::int32_t kPrimary = 1;
constexpr std::int32_t kKind = 3;
constexpr std::uint32_t kSpawnFlags = 0x4000 | 0x200;
constexpr std::int32_t kFirstOverlayLayer = 10;

// A nonzero a decides alone and gives 768 whatever b and c hold. Otherwise b and c choose
// together: only b gives 640, only c gives 384, both give 128 and neither gives 896.
std::uint16_t MaskFor(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (a != 0) return 768;
    if (c != 0) return b != 0 ? 128 : 384;
    return b != 0 ? 640 : 896;
}

}  // namespace

bool CComicEffectSlots::HasKey(std::int32_t key) const {
    for (const SSlot& slot : slots)
        if (slot.key == key) return true;
    return false;
}

void CComicEffectSlots::Start(std::int32_t key, std::int32_t flagA, std::int32_t flagB, std::int32_t flagC) {
    // Negative keys are refused because -1 marks a free slot.
    if (key < 0 || HasKey(key)) return;
    for (SSlot& slot : slots) {
        if (slot.key != kNoKey) continue;
        slot.key = key;
        slot.layerMask = MaskFor(flagA, flagB, flagC);
        return;
    }
}

void CComicEffectSlots::Stop(std::int32_t key) {
    for (SSlot& slot : slots) {
        if (slot.key != key) continue;
        if (slot.instance != nullptr) slot.instance->Reset();
        slot = SSlot{};
    }
}

void CComicEffectSlots::Spawn(std::int32_t slot, std::int32_t key) {
    CEffectManager* manager = GetEffectManager();
    if (manager == nullptr || !manager->IsStarted()) return;
    CEffectInstance* instance =
        manager->tables[kTable].SpawnEffect(static_cast<std::uint32_t>(key), kPrimary, kKind);
    if (instance == nullptr) return;
    instance->flags |= kSpawnFlags;
    instance->hideBits = slots[slot].layerMask;
    slots[slot].instance = instance;
}

void CComicEffectSlots::Update(float dt, bool busy) {
    if (!busy) {
        for (std::int32_t i = 0; i < kSlotCount; ++i)
            if (slots[i].key != kNoKey && slots[i].instance == nullptr) Spawn(i, slots[i].key);
    }
    CEffectManager* manager = GetEffectManager();
    // Running effects advance even while the page is busy; only new spawns wait.
    if (manager != nullptr && manager->IsStarted()) manager->UpdateOverlayLayers(dt);
}

void CComicEffectSlots::Begin() {
    overlayOpen = 1;
}

void CComicEffectSlots::Clear() {
    for (SSlot& slot : slots) {
        if (slot.instance != nullptr) slot.instance->Reset();
        slot = SSlot{};
    }
    overlayOpen = 0;
    mode = kNoMode;
    target = nullptr;
}

void CComicEffectSlots::DrawToTarget(std::int32_t n) {
    if (target == nullptr || mode >= kNoMode) return;
    CEffectManager* manager = GetEffectManager();
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CDX9Surface* surface = target->GetSurfaces();
    if (manager == nullptr || device == nullptr || surface == nullptr) return;
    // Draws queued so far belong to the current target, so they are flushed before the switch. The
    // second flush gets the layer into this target before the pop.
    device->FlushImmediate();
    if (!device->PushRenderTargetsWithDepth(&surface, nullptr, 1, true)) return;
    device->ClearView(zuno::kClearAll, 0, 1.0f);
    manager->DrawLayer(kFirstOverlayLayer + n);
    device->FlushImmediate();
    device->PopRenderTargets();
}
