// The party panel of a player's HUD: the party entries the player can choose as partner, cycled with the
// left stick; the chosen partner's card with its level arc and level plate, the next two cards while the
// player is choosing, the player unit's second gauge, and short popups when the partner's state changes.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudGauge;

class CHudPartyPanel : public CHudWidget {
public:
    static constexpr std::int32_t kNoCharacter = 206;
    static constexpr std::int32_t kNoIconRequest = -1;
    static constexpr std::int32_t kEntries = 16;
    // The level plate tables hold levels 0..6; a larger level byte is read as 6.
    static constexpr std::int32_t kTopLevel = 6;
    // Seconds the next cards stay after a cycle, and the cards' slide.
    static constexpr float kActiveSeconds = 1.5f;
    static constexpr float kSlideSeconds = 0.2f;
    static constexpr float kIconSeconds = 3.0f;
    // Party flag word bits.
    static constexpr std::uint32_t kFlagBit11 = 1u << 11;
    static constexpr std::uint32_t kFlagBonusLevel = 1u << 21;
    static constexpr std::uint32_t kFlagPlayer0 = 1u << 22;
    // Pad bits of the left stick: up cycles back, down forward.
    static constexpr std::uint32_t kPadUp = 0x200000;
    static constexpr std::uint32_t kPadDown = 0x800000;

    struct SFrame {
        std::int32_t active;
        float activeTimer;
        std::int32_t rows[kEntries];
        std::int32_t experience[kEntries];
        std::int32_t level[kEntries];
        std::uint8_t bonus[kEntries];
        std::uint8_t playerFlag[kEntries];
        std::uint8_t flag11[kEntries];
        std::uint8_t portrait[kEntries];
        std::uint8_t count;
        std::uint8_t index;
        std::uint8_t current;
        float glow;
        std::int32_t callAllowed;
        std::int32_t previousRows[kEntries];
        std::uint8_t previousCount;
        // 0 none, 1 after a cycle up, 2 after a cycle down.
        std::int32_t slideDirection;
        float slideTimer;
        std::int32_t leader;
        std::int32_t locked;
        std::int32_t status;
        float pulsePhase;
        std::int32_t iconFlag;
        std::int32_t iconKind;
        std::int32_t iconValue;
        float iconTimer;
        std::int32_t levelUpFlag;
        float levelUpTimer;
    };

    ~CHudPartyPanel() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    static void RequestIcon(SFrame& record, std::int32_t kind, std::int32_t value);
    // Makes party entry `entry` the player's partner when it is not already and `allowed`; after a cycle the
    // glow restarts from the entry's player flag and the game-system manager hears of the change.
    void SelectPartner(SFrame& record, std::int32_t entry, bool cycled, std::int32_t allowed);
    const SFrame* FrameAt(std::int32_t slot) const;
    const CHudGauge* ArcGauge() const { return arc; }
    const CHudGauge* BarGauge() const { return bar; }

    // The chosen partner's character; kNoCharacter for none.
    std::int32_t partnerCharacter = kNoCharacter;
    // What the previous update saw of the partner and the player's unit.
    std::int32_t partnerReady = 0;
    std::int32_t playerLow = 0;
    std::int32_t partnerLevel = 0;
    // A popup the panel raises at its next update (kind kNoIconRequest: none), set only in split screen on
    // the panel whose partner it concerns.
    std::int32_t pendingIconKind = kNoIconRequest;
    std::int32_t pendingIconValue = 0;
    // Set by the cut-in queue in every update in which a cut-in shows.
    std::int32_t cutInRunning = 0;

private:
    void RefreshList(SFrame& r, float dt, bool* changed);
    void UpdateGauges(SFrame& r, float dt, std::int32_t slot);
    std::int32_t ReadCycle(SFrame& r);
    void UpdatePartnerEvents(SFrame& r, float dt);
    void DrawCard(const SFrame& r, std::int32_t k, std::int32_t entry, std::int32_t cx, std::int32_t cy,
                  std::int32_t unslidY, float s, std::int32_t alpha, std::int32_t slot) const;
    void DrawReadyRing(const SFrame& r) const;
    void DrawStack(const SFrame& r) const;
    void DrawPopup(const SFrame& r) const;
    void DrawLevelPlate(const SFrame& r, std::int32_t entry, std::int32_t cx, std::int32_t cy, float s,
                        std::int32_t alpha) const;

    SFrame* ring = nullptr;
    CHudGauge* bar = nullptr;
    CHudGauge* arc = nullptr;
};

// The character row (0..73) of a party member's entry, or 74 when its entry names none.
std::int32_t PartyMemberCharacterRow(std::uint16_t entryId);
