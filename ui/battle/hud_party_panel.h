// Least form: the party panel shows nothing and lets no partner be chosen; it only keeps its partner
// character and the icon request others leave for its next update.
// The party panel of a player's HUD: the party entries the player can choose as partner, the chosen
// partner's card and gauges, and short popups when the partner's state changes. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudPartyPanel : public CHudWidget {
public:
    static constexpr std::int32_t kNoCharacter = 206;
    static constexpr std::int32_t kNoIconRequest = -1;

    int Init(std::int32_t slotCount, std::int32_t player) override;

    // The chosen partner's character; kNoCharacter for none.
    std::int32_t partnerCharacter = kNoCharacter;
    // A popup the panel raises at its next update (kind kNoIconRequest: none), set only in split screen on
    // the panel whose partner it concerns.
    std::int32_t pendingIconKind = kNoIconRequest;
    std::int32_t pendingIconValue = 0;
    // Set by the cut-in queue in every update in which a cut-in shows.
    std::int32_t cutInRunning = 0;
};
