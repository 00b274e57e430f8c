// The HUD's unit labels (HUD slot 17): short labels floating over units (regained health, boosts, pick-ups),
// each a row of pictures and an optional number that rises into place, stays three seconds and fades upward.
// Up to four units carry labels at a time, each up to five stacked labels. Main thread only.
#pragma once

#include <cstdint>

#include "game/battle/battle_hud_service.h"
#include "ui/battle/hud_widget.h"

class CUnit;

class CHudUnitIconWidget : public CHudWidget {
public:
    static constexpr std::uint32_t kGroupCount = 4;
    static constexpr std::uint32_t kLabelsPerGroup = 5;
    // Level-up notice of the battle section, with kNoNumber as its value.
    static constexpr std::int32_t kKindLevelUp = IBattleHudService::kUnitIconLevelUp;
    static constexpr std::int32_t kNoNumber = IBattleHudService::kUnitIconNoNumber;
    // Kind 5 always takes label 0 of its group; repeated kind-7 labels add up.
    static constexpr std::int32_t kKindBadge = 5;
    static constexpr std::int32_t kKindPickUp = 7;
    static constexpr std::int32_t kKindCount = 10;
    static constexpr std::uint8_t kFreeKind = 11;
    static constexpr std::uint8_t kRising = 0;
    static constexpr std::uint8_t kHolding = 1;
    static constexpr std::uint8_t kFading = 2;
    static constexpr std::uint8_t kFree = 3;
    static constexpr std::uint8_t kFlagAlternate = 0x1;
    static constexpr std::uint8_t kFlagOffScreen = 0x2;
    static constexpr float kRiseSeconds = 0.36f;
    static constexpr float kHoldSeconds = 3.0f;
    static constexpr float kFadeSeconds = 0.24f;

    // A free label: phase 3, kind 11, no unit, timer 255.
    struct SLabel {
        const CUnit* unit = nullptr;
        std::int32_t value = 0;
        std::uint8_t phase = kFree;
        std::uint8_t kind = kFreeKind;
        std::uint8_t flags = 0;
        std::uint8_t alpha = 0;
        // The unit's label point in back-buffer pixels, and y with the rise or fall.
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t drawnY = 0;
        float timer = 255.0f;
    };
    using SLabelTable = SLabel[kGroupCount][kLabelsPerGroup];

    ~CHudUnitIconWidget() override;
    // Frees every label and allocates the ring. 1.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    // Follows each label's unit and runs its phase: rising 0.36 s, holding 3 s, fading 0.24 s, free.
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    // Puts a label in the first group that is free or already follows the unit: kind 7 adds to the group's
    // kind-7 label, kind 5 takes label 0, others the first free label. 1 when placed, 0 when none was free.
    int AttachIcon(std::int32_t kind, const CUnit* unit, std::int32_t value, std::int32_t alternate);

    SLabelTable labels;
    // slotCount copies of the label table.
    SLabelTable* ring = nullptr;

private:
    void DrawLabel(const SLabel& label, std::int32_t rowOffset) const;
};

// HUD slot 17; null while the HUD has none. Callers test it first.
CHudUnitIconWidget* GetHudUnitIconWidget();
// Puts a widget in slot 17 (the HUD builds its own); the caller keeps it alive while it is there.
void SetHudUnitIconWidget(CHudUnitIconWidget* widget);

// The unit's label point in back-buffer pixels through its player's view: 1 when inside the view, 0 without
// a view, for a unit not active or hidden from labels.
int GetUnitLabelPoint(const CUnit* unit, std::int32_t* x, std::int32_t* y);
