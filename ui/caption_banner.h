// Least form: the banner's frame art and layout are not loaded, and nothing is drawn.
// The caption banner: one framed caption that shows for four seconds, one global object.
#pragma once

#include <cstdint>

#include "game/scene/caption_banner_service.h"

namespace zuno {
class CDX9Texture;
class IMemoryAllocator;
}  // namespace zuno

class CCaptionBanner {
public:
    static constexpr float kHidden = -1.0f;
    static constexpr float kShowSeconds = 4.0f;

    // Starts caption captionIndex from the beginning; kind is its placement.
    void Show(std::uint32_t captionIndex, std::int32_t kind);
    // Step in seconds; 0 while hidden, else 1.
    std::int32_t Update(float step);
    // Nothing while hidden.
    void Draw();

    zuno::IMemoryAllocator* allocator = nullptr;
    // One reference, or none.
    zuno::CDX9Texture* texture = nullptr;
    void* layout = nullptr;
    std::uint16_t captionIndex = 0;
    std::int32_t kind = 0;
    float timer = kHidden;
};

// The banner as the event scenes reach it.
class CCaptionBannerService final : public ICaptionBannerService {
public:
    int CreateBanner() override;
    void UpdateBanner(float step) override;
    void DrawBanner() override;
    void ShowBanner(std::uint32_t text, std::int32_t kind) override;
    void DestroyBanner() override;
};

// Null while there is none; every user skips a null banner.
CCaptionBanner* GetCaptionBanner();
// Makes the banner (pool 11) when there is none; 1 when it exists, 0 when it cannot be made.
int CreateCaptionBanner();
// Hides the banner, frees its layout, releases its texture, frees it and clears the global; nothing when
// there is none.
void DestroyCaptionBanner();
