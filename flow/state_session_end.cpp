#include "flow/state_session_end.h"

#include <cstdint>

#include "app/application.h"
#include "app/input_config.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// The keyboard's shared (menu) set.
constexpr std::int32_t kKeyboardMenu = 0;

void ReplaceWith(std::int32_t target, std::int32_t a, std::int32_t b) {
    // A request already pending is committed with these arguments instead.
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(target);
    manager.CommitTransition(a, b, 0, 0);
}

}  // namespace

void CStateSessionEnd::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->ClearFade();
    CProgressRecord* record = GetProgressRecord();
    // The officers' outcome needs the roster and the mission, so it is taken before the release.
    if (record != nullptr && record->battle.outcome == CBattleProgress::kWon)
        record->battle.FlagEntriesAtEnd(1);
    if (CGameSystemManager* systems = GetGameSystemManager(); systems != nullptr) {
        // How the battle fought, in the run's trace: what its units launched, struck and reacted to.
        const BattleFrameRecord& battle = systems->battleFrame;
        CLifecycleTrace& trace = GetApplication().lifecycle;
        trace.Append("BattleActionLaunches", static_cast<std::int32_t>(battle.actionLaunches.load()));
        trace.Append("BattleHits", static_cast<std::int32_t>(battle.hits.load()));
        trace.Append("BattleReactions", static_cast<std::int32_t>(battle.reactions.load()));
        systems->ReleaseSession();
    }
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice(); device != nullptr)
        device->UnbindShaderState();
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    // The session word: a held suspended battle is spent once a battle has been played, so that a later save
    // does not offer a resumed one again. A demo is no battle of the player's and leaves it held.
    if (record != nullptr && (record->battle.progressFlags & CStateBattle::kBattleDemo) == 0)
        record->snapshot.holdsSnapshot = 0;
    if (record != nullptr && IsOnlinePlay())
        record->SetRunWord(kRunOnlineFlags, record->OnlineFlags() | SOnlineFlags::kBattleEnded);
    waiting = 0;
}

std::int32_t CStateSessionEnd::Update(float /*step*/) {
    if (waiting != 0) return 0;
    CProgressRecord* record = GetProgressRecord();
    // A further battle of this game session follows.
    if (record != nullptr && record->RunWord(kRunResumeRequest) != 0) {
        ReplaceWith(kBattleStartId, 1, 0);
        return 0;
    }
    if (CInputConfig* config = GetInputConfig(); config != nullptr) {
        config->keyboardMode[0] = kKeyboardMenu;
        config->keyboardMode[1] = kKeyboardMenu;
    }
    if (record == nullptr) {
        ReplaceWith(kMenuLoadId, kMainMenuId, 0);
        return 0;
    }
    CBattleProgress& battle = record->battle;
    if ((battle.progressFlags & CStateBattle::kBattleDemo) != 0) {
        battle.progressFlags &= ~CStateBattle::kBattleDemo;
        ReplaceWith(kMenuLoadId, kTitleId, 0);
    } else if (battle.outcome == CBattleProgress::kWon || battle.outcome == CBattleProgress::kLost) {
        ReplaceWith(kSessionStartId, 1, battle.outcome == CBattleProgress::kWon ? 1 : 0);
    } else if (IsBattleModeFlagSet()) {
        battle.outcome = CBattleProgress::kLeft;
        ReplaceWith(kSessionStartId, 1, 0);
    } else {
        ReplaceWith(kMenuLoadId, kMainMenuId, 0);
    }
    return 0;
}

void CStateSessionEnd::Leave() {
    // The after-battle presentations and the result screen still read the battle's flags.
    const std::int32_t next = GetSceneStateManager().currentId;
    if (next == kBattleResultId || next == kSessionStartId) return;
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr)
        record->battle.progressFlags &= ~kClearedBattleFlags;
}
