#include "ui/battle/hud_unit_icon_widget.h"

#include <algorithm>
#include <iterator>

#include "game/seams/seam_log.h"
#include "ui/battle/battle_hud.h"

namespace {

using SLabel = CHudUnitIconWidget::SLabel;

const SLabel* FirstUsed(const SLabel (&group)[CHudUnitIconWidget::kLabelsPerGroup]) {
    const auto used =
        std::find_if(std::begin(group), std::end(group), [](const SLabel& l) { return l.used; });
    return used == std::end(group) ? nullptr : used;
}

}  // namespace

int CHudUnitIconWidget::AttachIcon(std::int32_t kind, const CUnit* unit, std::int32_t value,
                                   std::int32_t alternate) {
    RecordSeamCall("CHudUnitIconWidget::AttachIcon");
    for (auto& group : labels) {
        const SLabel* first = FirstUsed(group);
        if (first != nullptr && first->unit != unit) continue;
        const auto label =
            std::find_if(std::begin(group), std::end(group), [](const SLabel& l) { return !l.used; });
        if (label == std::end(group)) return 0;
        *label = {kind, unit, value, alternate, true};
        return 1;
    }
    return 0;
}

CHudUnitIconWidget* GetHudUnitIconWidget() {
    return static_cast<CHudUnitIconWidget*>(GetBattleHud().slots[kHudUnitIcons]);
}

void SetHudUnitIconWidget(CHudUnitIconWidget* widget) {
    GetBattleHud().slots[kHudUnitIcons] = widget;
}
