#include "flow/presentation_controls.h"

#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

constexpr std::uint32_t kSkipButton = 0x800;
constexpr std::uint32_t kTwoPlayerBattle = 0x8000;
// The peer skipped first: its skip word is taken back instead of answered.
constexpr std::uint32_t kPeerSkipped = 3;
// The sync counter beside the skip word.
constexpr std::uint32_t kRunSyncCounter = kRunSkipRequest + 4;

}  // namespace

bool IsSceneResetRequested() {
    if ((GetSceneStateManager().flags & CSceneStateManager::kFlagResetRequested) != 0) return true;
    return OnlineModeFlag != 0 && (OnlineRequestWord & kOnlineRequestReset) != 0;
}

std::int32_t SkipButtonPlayer() {
    if ((GetPadState(0).pressed & kSkipButton) != 0) return 0;
    const CProgressRecord* record = GetProgressRecord();
    const bool twoPlayers = record != nullptr && (record->battle.progressFlags & kTwoPlayerBattle) != 0;
    if (twoPlayers && (GetPadState(1).pressed & kSkipButton) != 0) return 1;
    return -1;
}

bool IsOnlinePresentation() {
    return (IsBattleModeFlagSet() || IsOnlinePlay()) && GetOnlineSession() != nullptr;
}

void SendPresentationSync() {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    const std::uint32_t counter = record->RunWord(kRunSyncCounter);
    if (record->RunWord(kRunSkipRequest) == kPeerSkipped) {
        record->SetRunWord(kRunSkipRequest, 0);
    } else {
        SendNetCommand(kNetCommandSkipMovie, static_cast<std::int32_t>(counter));
    }
    record->SetRunWord(kRunSyncCounter, counter + 1);
}

void ClearPresentationSync() {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() & ~SOnlineFlags::kSkipRelayed);
    record->SetRunWord(kRunSkipRequest, 0);
    record->SetRunWord(kRunSyncCounter, 0);
}
