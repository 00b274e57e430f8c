// The caption banner as event scenes reach it: the banner lives in the UI above the game (ui/), which
// implements this entry; the composition root registers it.
#pragma once

#include <cstdint>

class ICaptionBannerService {
public:
    // Makes the banner when there is none; 1 when it exists.
    virtual int CreateBanner() = 0;
    // Step in seconds; nothing without a banner.
    virtual void UpdateBanner(float step) = 0;
    virtual void DrawBanner() = 0;
    // Shows caption `text` from its start in placement `kind`; nothing without a banner.
    virtual void ShowBanner(std::uint32_t text, std::int32_t kind) = 0;
    // Releases the banner with its picture and layout; nothing without one.
    virtual void DestroyBanner() = 0;

protected:
    ~ICaptionBannerService() = default;
};

// The registered service, or null: scenes then play without a banner. Main thread.
void SetCaptionBannerService(ICaptionBannerService* service);
ICaptionBannerService* GetCaptionBannerService();
