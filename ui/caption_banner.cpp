#include "ui/caption_banner.h"

#include <new>

#include "app/memory_pools.h"
#include "engine/core/dx9_texture.h"
#include "game/seams/seam_log.h"

namespace {
CCaptionBanner* g_banner = nullptr;
}  // namespace

void CCaptionBanner::Show(std::uint32_t index, std::int32_t placement) {
    RecordSeamCall("CCaptionBanner::Show");
    captionIndex = static_cast<std::uint16_t>(index);
    kind = placement;
    timer = 0.0f;
}

std::int32_t CCaptionBanner::Update(float step) {
    if (timer < 0.0f) return 0;
    timer += step;
    if (timer > kShowSeconds) timer = kHidden;
    return 1;
}

void CCaptionBanner::Draw() {
    if (timer < 0.0f) return;
    RecordSeamCall("CCaptionBanner::Draw");
}

CCaptionBanner* GetCaptionBanner() {
    return g_banner;
}

int CreateCaptionBanner() {
    if (g_banner != nullptr) return 1;
    zuno::IMemoryAllocator* pool = GetPool(11);
    void* memory = pool != nullptr ? pool->AllocateZeroed(sizeof(CCaptionBanner), &kGameAllocInfo) : nullptr;
    if (memory == nullptr) return 0;
    g_banner = new (memory) CCaptionBanner();
    g_banner->allocator = pool;
    return 1;
}

void DestroyCaptionBanner() {
    CCaptionBanner* banner = g_banner;
    if (banner == nullptr) return;
    banner->timer = CCaptionBanner::kHidden;
    zuno::IMemoryAllocator* owner = banner->allocator;
    if (banner->layout != nullptr) owner->Free(banner->layout);
    if (banner->texture != nullptr) banner->texture->Release();
    banner->~CCaptionBanner();
    owner->Free(banner);
    g_banner = nullptr;
}
