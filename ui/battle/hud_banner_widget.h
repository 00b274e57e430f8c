// Least form: no banner is drawn or timed; PostBanner records its call and keeps the banner it was given.
// The battle HUD's banner of a local player's view: a short banner of a kind with a number (a kill count),
// shown over the player's view for a moment.
#pragma once

#include <cstdint>

class CHudBannerWidget {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // Shows the banner of the kind with the value, replacing the one shown.
    void PostBanner(std::uint32_t kind, std::uint32_t value);

    std::uint32_t kind = kNone;
    std::uint32_t value = 0;
};

// The banner widget of local slot 0 or 1; null for any other slot.
CHudBannerWidget* GetHudBannerWidget(std::int32_t slot);
