// Least form: labels are placed in their unit's group but not animated, updated or drawn.
// The HUD's unit labels (HUD slot 17): short labels floating over units.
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

    struct SLabel {
        std::int32_t kind;
        const CUnit* unit;
        std::int32_t value;
        std::int32_t alternate;
        bool used;
    };

    // Puts a label in the first group that is free or already follows the unit, in its first free label.
    // 1 when placed, 0 when no group or label was free.
    int AttachIcon(std::int32_t kind, const CUnit* unit, std::int32_t value, std::int32_t alternate);

    SLabel labels[kGroupCount][kLabelsPerGroup] = {};
};

// HUD slot 17; null while the HUD has none. Callers test it first.
CHudUnitIconWidget* GetHudUnitIconWidget();
// Puts a widget in slot 17 (the HUD builds its own); the caller keeps it alive while it is there.
void SetHudUnitIconWidget(CHudUnitIconWidget* widget);
