// What an online battle sends its peer each frame about the player units.
#include "game/battle/battle_manager.h"

#include <algorithm>

#include "game/data/progress_record.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "online/battle_world_messages.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "online/unit_sync_caches.h"

namespace {

// Progress flag word: the battle has ended (0x80) or is being left (0x200); nothing more is sent.
constexpr std::uint32_t kProgressNoMoreStates = 0x200 | 0x80;
// A controller that stands for the other player's unit: it follows what the peer sent.
constexpr std::uint32_t kControllerRemote = 0x400;
// requestFlags word 1: the special state changed; word 0: the paired state changed.
constexpr std::uint32_t kRequest1SpecialChanged = 0x10000000;
constexpr std::uint32_t kRequestPairedChanged = 0x800;
// The defeat message names no attacker squad.
constexpr std::int32_t kNoSquad = 999;
// Action categories whose moves travel by the move cache instead of the action record.
constexpr std::uint16_t kFirstMoveCategory = 5;
constexpr std::uint16_t kLastMoveCategory = 7;

}  // namespace

void CBattleManager::SendOnlineStates() {
    CProgressRecord* record = GetProgressRecord();
    CBattleRoster* roster = GetBattleRoster();
    if (record == nullptr || roster == nullptr || !IsOnlinePlay()) return;
    if ((record->FlagWord() & kProgressNoMoreStates) != 0) return;
    const std::uint32_t players =
        std::min(static_cast<std::uint32_t>(roster->playerTable.count), CBattleRoster::kPlayerCapacity);
    for (std::uint32_t i = 0; i < players; ++i) {
        const CBattlePlayer* player = roster->GetPlayer(i);
        CUnitController* controller = player != nullptr ? player->controller : nullptr;
        if (controller == nullptr || controller->unit == nullptr) continue;
        if ((controller->state & kControllerRemote) != 0) {
            ApplyReceivedMotion(controller);
            ApplyReceivedMove(controller);
            continue;
        }
        CUnit* unit = controller->unit;
        const auto index = static_cast<std::int32_t>(i);
        if (unit->IsDefeated() && (record->OnlineFlags() & SOnlineFlags::kDefeatSent) == 0) {
            SendMemberDefeated(index, 0, kNoSquad);
            record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() | SOnlineFlags::kDefeatSent);
        }
        if (unit->requestFlags.HasAny(0, kRequest1SpecialChanged)) {
            SendPlayerSpecial(index, unit->status.gaugeFull);
            unit->requestFlags.words[1] &= ~kRequest1SpecialChanged;
        }
        if (unit->pairedRole != 0) {
            if (unit->requestFlags.HasAny(kRequestPairedChanged, 0)) SendPlayerLinkFlag(index);
            continue;
        }
        if (unit->IsRetreated()) {
            if ((record->OnlineFlags() & SOnlineFlags::kRetreatSent) == 0) {
                SendPlayerUnitState();
                record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() | SOnlineFlags::kRetreatSent);
            }
        } else {
            record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() & ~SOnlineFlags::kRetreatSent);
        }
        const bool moving =
            unit->actionCategory >= kFirstMoveCategory && unit->actionCategory <= kLastMoveCategory;
        if (!unit->TestHoldFlags() && !moving) UpdateMotionCache(controller);
    }
}
