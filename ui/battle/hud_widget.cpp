#include "ui/battle/hud_widget.h"

#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "ui/ui_system.h"

namespace {

// Player 1's entry in network play.
constexpr std::uint32_t kNetworkPeerEntry = 2;

}  // namespace

std::uint32_t GetHudPlayerEntryIndex(std::int32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->battle.progressFlags & kProgressFlagNetwork) == 0) {
        return static_cast<std::uint32_t>(player);
    }
    return player == 0 ? record->RunWord(kRunLocalPlayer) : kNetworkPeerEntry;
}

bool IsHudSplitScreen() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

int CHudWidget::Init(std::int32_t, std::int32_t) {
    return 1;
}

void CHudWidget::Release() {}

void CHudWidget::Update(float, std::int32_t) {}

void CHudWidget::Draw(std::int32_t) {}

CBattlePlayer* GetHudPlayerEntry(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? roster->GetPlayer(GetHudPlayerEntryIndex(player)) : nullptr;
}

CUnit* GetHudPlayerUnit(std::int32_t player) {
    const CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return nullptr;
    const std::uint32_t entry = GetHudPlayerEntryIndex(player);
    return manager->playerUnit[entry < static_cast<std::uint32_t>(CBattleManager::kPlayers) ? entry : 0];
}
