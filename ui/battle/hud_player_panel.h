// The player panel (HUD slots 10 and 11, drawn under HUD flag 0x2): the per-player status block in the upper
// left of the player's view. It owns and forwards to its sub-widgets: the vitals (portrait, health gauge and
// stock bars), the special gauges, the timed-effect icons, the move-name label and the lock icon. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"
#include "ui/resources/texture_pack.h"

class CHudGauge;
class CHudSpecialGauges;
class CHudEffectTimerIcons;
class CHudMoveNameLabel;
class CHudLockIconWidget;

namespace zuno {
class CDX9TexContext;
}

// The portrait image k of a portrait pack image; none (null data) when the pack is damaged or holds no
// image k.
CTexturePack::SItem FindPortraitImage(const void* pack, std::uint32_t size, std::int32_t k);

// The portrait, the health gauge and up to four stock bars of 1000 points each.
class CHudPlayerVitals : public CHudWidget {
public:
    static constexpr std::int32_t kStockBars = 4;
    static constexpr std::int32_t kStockPoints = 1000;
    static constexpr std::int32_t kNoCharacter = 999;
    struct SRecord {
        std::int32_t stockBars;
        std::int32_t character;
    };

    ~CHudPlayerVitals() override;
    // 0 only when the portrait image cannot be made into a texture; a missing pack or image leaves no
    // portrait.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;
    const CHudGauge* HealthGauge() const { return health; }
    const CHudGauge* StockBar(std::int32_t i) const { return i >= 0 && i < kStockBars ? stock[i] : nullptr; }
    const zuno::CDX9TexContext* Portrait() const { return portrait; }

private:
    int LoadPortrait();
    void FreeAll();

    SRecord* ring = nullptr;
    CHudGauge* health = nullptr;
    CHudGauge* stock[kStockBars] = {};
    zuno::CDX9TexContext* portrait = nullptr;
};

class CHudPlayerPanel : public CHudWidget {
public:
    ~CHudPlayerPanel() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    CHudPlayerVitals* vitals = nullptr;
    CHudSpecialGauges* specialGauges = nullptr;
    CHudEffectTimerIcons* effectIcons = nullptr;
    CHudMoveNameLabel* moveLabel = nullptr;
    CHudLockIconWidget* lockIcon = nullptr;

private:
    void FreeAll();
};
