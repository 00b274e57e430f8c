/*
 * Times the opening of a battle with one shared sequence object. Starting it resets the object and
 * puts the view, mission, camera and stage value into their opening state; each update then adds
 * the frame's step, hands values to the stage as phases end and starts the closing fade. The
 * sequence has to be created before the start, which otherwise prepares only the surroundings.
 * Once kRunning is cleared, updates leave the sequence alone until the next start.
 */
#include "game/render/battle_intro_sequence.h"

#include "app/game_singleton.h"
#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/render/screen_fade_service.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "online/online_session.h"
#include "spine/game_system_manager.h"

namespace {

CBattleIntroSequence* g_sequence = nullptr;

constexpr float kPhaseSeconds[3] = {2.0f, 2.0f, 4.0f};
constexpr float kSkipSeconds = 0.5f;
constexpr float kFadeInSeconds = 1.0f;
// The screen layer's first entry: the fade layer.
constexpr std::int32_t kFadeEntry = 0;
// The game-system manager's session flag that holds the battle still behind the title card.
constexpr std::uint32_t kSessionFrozen = 0x20;
// Progress flags: an online battle whose camera is player 0's; the skip is refused.
constexpr std::uint32_t kProgressFlagHostCamera = 0x100;

std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

// Bit 0 of the record's opening sequence adds 5000, so a phase value of 12 reaches the stage as
// 5012. Without a stage container nothing is written.
void WriteIntroValue(std::int32_t value) {
    const CStageManager* stage = GetStageManager();
    CMapObjectTable* container = stage != nullptr ? stage->GetMapObjectContainer() : nullptr;
    if (container == nullptr) return;
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->openingSequence & 0x1) != 0) value += CBattleIntroSequence::kLongOpeningOffset;
    container->introValue = static_cast<float>(value);
}

}  // namespace

CBattleIntroSequence* CreateBattleIntroSequence(zuno::IMemoryAllocator* allocator) {
    // Releasing first keeps a second creation from losing the old object.
    ReleaseBattleIntroSequence();
    return CreateGameSingleton<CBattleIntroSequence>(g_sequence, allocator);
}

void ReleaseBattleIntroSequence() {
    ReleaseGameSingleton<CBattleIntroSequence>(g_sequence);
}

CBattleIntroSequence* GetBattleIntroSequence() {
    return g_sequence;
}

int StartBattleIntroSequence() {
    if (g_sequence != nullptr) {
        // Assigned rather than OR-ed, which also drops kSkipped and kEnded from an earlier run.
        g_sequence->flags = CBattleIntroSequence::kRunning;
        g_sequence->phase = 0;
        g_sequence->timer = 0.0f;
    }
    CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver != nullptr) driver->SetViewLayout(0);
    if (CBattleMission* mission = GetBattleMission(); mission != nullptr) {
        mission->handlersPaused = 0;
        mission->officersWithdrawn = 0;
    }
    if (CGameSystemManager* system = GetGameSystemManager(); system != nullptr)
        system->sessionFlags &= ~kSessionFrozen;
    if (driver != nullptr) driver->stepFrozen = 0;
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr && battle->cameraDirector != nullptr) {
        // Offline this is false, so camera 0 is used whatever the flags say.
        const bool secondCamera = IsOnlinePlay() && (ProgressFlags() & kProgressFlagHostCamera) == 0;
        battle->cameraDirector->ForceFollowMode(secondCamera ? 1 : 0);
    }
    if (const CStageManager* stage = GetStageManager(); stage != nullptr) {
        if (CMapObjectTable* container = stage->GetMapObjectContainer(); container != nullptr)
            container->introValue = 0.0f;
    }
    if (IScreenFadeService* screen = GetScreenFadeService(); screen != nullptr)
        screen->StartFadeLayer(kFadeInSeconds, 0);
    return 1;
}

void UpdateBattleIntroSequence(CBattleIntroSequence* sequence, float step) {
    if (sequence == nullptr) return;
    std::uint32_t& flags = sequence->flags;
    // A press counts only while the sequence runs and is neither skipped nor ending, so it cannot
    // restart the half second or a closing fade.
    if ((ProgressFlags() & kProgressFlagLocked) == 0 && (GetPadState(0).pressed & kPadStart) != 0 &&
        (flags & CBattleIntroSequence::kRunning) != 0 &&
        (flags & (CBattleIntroSequence::kSkipped | CBattleIntroSequence::kEnded)) == 0) {
        flags |= CBattleIntroSequence::kSkipped;
        sequence->timer = 0.0f;
    }
    if ((flags & CBattleIntroSequence::kRunning) == 0) return;
    sequence->timer += step;
    const bool skipped = (flags & CBattleIntroSequence::kSkipped) != 0;
    if (!skipped) {
        // Keeps the index inside the three durations; a phase out of range is treated as the last.
        if (sequence->phase < 0 || sequence->phase > 2) sequence->phase = 2;
        const float duration = kPhaseSeconds[sequence->phase];
        if (sequence->timer > duration) {
            if (sequence->phase < 2) {
                // The overshoot is dropped: at 2.01 s the next phase starts from 0, not 0.01.
                sequence->timer = 0.0f;
                // Written before the increment because the value belongs to the phase that just
                // ended. Only phases 0 and 1 get here, matching the two entries of phaseValues.
                WriteIntroValue(sequence->phaseValues[sequence->phase]);
                ++sequence->phase;
            } else {
                // Held at 4 s so the fade test below still passes in this final frame.
                sequence->timer = duration;
                flags &= ~CBattleIntroSequence::kRunning;
            }
        }
    } else if (sequence->timer > kSkipSeconds) {
        // A skip writes no phase values, so the stage keeps the last one it was given.
        flags &= ~CBattleIntroSequence::kRunning;
    }
    IScreenFadeService* screen = GetScreenFadeService();
    if (screen == nullptr) return;
    // Stops the fade-out from being started again each frame while it is showing.
    const bool fadeShown = screen->IsSlotEffectActive(kFadeEntry);
    if (skipped) {
        // The last phase fades once the timer passes 3.5 s: 3.4 + 0.5 is below 4, 3.6 + 0.5 is
        // above. kEnded then refuses a late skip.
        if (!fadeShown) screen->StartFadeOut();
    } else if (sequence->phase == 2 && sequence->timer + kSkipSeconds > kPhaseSeconds[2] && !fadeShown) {
        flags |= CBattleIntroSequence::kEnded;
        screen->StartFadeOut();
    }
}
