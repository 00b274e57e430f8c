// Small HUD widgets that each show one fact about a player: the battle grade in the lower right (HUD slots 2
// and 3, while the battle shows grades), the button prompt in the middle of the view while the player's unit
// offers one of two actions (slots 4 and 5), and the online partner's panel with portrait, name and health
// (slot 15, online battles only). Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudGauge;

class CHudGradeWidget : public CHudWidget {
public:
    struct SRecord {
        std::int32_t visible;
        std::uint8_t grade;
    };

    ~CHudGradeWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

private:
    SRecord* ring = nullptr;
};

class CHudButtonPromptWidget : public CHudWidget {
public:
    // How long the glyph of a taken action takes to grow out.
    static constexpr float kLeaveSeconds = 0.75f;
    struct SRecord {
        std::uint8_t visible;
        std::uint8_t button;
        std::uint8_t pressed;
        std::uint8_t leaving;
        float leaveTimer;
    };

    ~CHudButtonPromptWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

    // At rest the leave timer stands at its end.
    float leaveTimer = kLeaveSeconds;

private:
    SRecord* ring = nullptr;
    std::uint8_t lastButton = 0;
    std::uint8_t shown[2] = {};
    std::uint8_t leaving = 0;
};

class CHudPartnerPanelWidget : public CHudWidget {
public:
    struct SRecord {
        std::int32_t portraitIcon;
        const char* name;
        std::int32_t spare;
    };

    ~CHudPartnerPanelWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;
    const CHudGauge* Gauge() const { return gauge; }

private:
    void FreeAll();

    SRecord* ring = nullptr;
    CHudGauge* gauge = nullptr;
};
