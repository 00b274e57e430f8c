// A battle on the sample content, set up through the application as a session would set it up, for the tests
// and benchmarks that play one: the load-step lists run directly, units of the sample type spread over the
// stage, the two player squads and the battle state entered. Each step answers null, or what failed.
#pragma once

#include <cstdint>

#include "app/application.h"
#include "app/game_object.h"
#include "app/game_session_param.h"
#include "spine/game_system_manager.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_setup_builder.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"
#include "game/data/resource_pools.h"
#include "tests/support/officer_spawn_records.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/param_file_writer.h"

// The live-unit limit of "DispUnit" 0: 400 units, 250 with two local players.
inline constexpr std::int32_t kUnits = 400;
inline constexpr std::int32_t kTwoPlayerUnits = 250;
inline constexpr std::int32_t UnitsOfViews(int views) {
    return views == 2 ? kTwoPlayerUnits : kUnits;
}

// A session on the sample stage begun as the session start begins one, with one view or two, before any
// load-step list runs; resume 1 resumes the battle from the progress record's mid-battle image. The display
// setting "DispUnit" is set to 0, which lets the most units live (the caller restores it when it matters).
inline const char* BeginSampleBattleSession(int views, std::uint32_t resume = 0) {
    SystemSettings.values[kSettingDispUnit] = 0;
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return "no progress record";
    if (views == 2) record->battle.progressFlags |= kProgressFlagTwoViews;
    // Both players stand where a new game puts them: on the sample character, which spawns as the sample unit.
    for (auto& player : record->battle.players) player.character.entryRow = content::kSampleStartEntryRow;
    CGameSessionParam builder;
    builder.Reset();
    builder.words[CGameSessionParam::kRequestStage] = 0;
    if (CreateBattleSetupBuilder(builder) == nullptr) return "no battle set-up builder";
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kMap] = 0;
    param.words[CGameSessionParam::kStageFile] = 0;
    param.words[CGameSessionParam::kStageSubIndex] = 0;
    param.words[CGameSessionParam::kViewLayout] = views == 2 ? 1 : 0;
    param.words[CGameSessionParam::kTwoPlayer] = views == 2 ? 1 : 0;
    // An offline battle, as the session start writes one: both local players have their camera sets.
    param.words[CGameSessionParam::kOnlineValueA] = 0;
    param.words[CGameSessionParam::kOnlineValueB] = 0;
    param.words[CGameSessionParam::kLoadStepFlags] = CGameSessionParam::kBattleLoadSteps;
    param.words[CGameSessionParam::kResume] = resume;
    GetGameSystemManager()->BeginSession(param);
    GetLoadProgress().SetFlags(CLoadProgress::kFlagActive);
    return nullptr;
}

// Asks for the sample character's own actions (the action slot of the sample units' group row), as the
// roster's resource preload asks for the characters of the battle's officers; the sample battle's officers
// are placed after the load, so the preload finds none. Between the first load-step list, which resets the
// pools and asks for the shared resources, and the second, which loads them.
inline const char* RequestSampleCharacterKind() {
    CGameSystemManager* manager = GetGameSystemManager();
    if (manager == nullptr || manager->characterPool == nullptr) return "no character pool";
    manager->characterPool->Request(content::SSampleActions::kKind, 1);
    return nullptr;
}

// The first load-step list, whose roster set-up spawns the sample set-up's officers. The sample battle binds
// both players' officers as a two-player battle does: the list runs under the second-player flag, which is
// put back after.
inline const char* RunSampleFirstLoadList() {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return "no progress record";
    const std::uint32_t flags = record->battle.progressFlags;
    record->battle.progressFlags |= kProgressFlagSecondPlayer;
    const int ran = RunLoadSteps(0, 1);
    record->battle.progressFlags = (record->battle.progressFlags & ~kProgressFlagSecondPlayer) |
                                   (flags & kProgressFlagSecondPlayer);
    return ran == 1 ? nullptr : "the first load-step list failed";
}

// A battle on the sample stage, with one view or two, through the three load-step lists run directly.
inline const char* LoadSampleBattle(int views) {
    if (const char* failure = BeginSampleBattleSession(views)) return failure;
    if (const char* failure = RunSampleFirstLoadList()) return failure;
    if (const char* failure = RequestSampleCharacterKind()) return failure;
    for (int list = 1; list < kLoadStepListCount; ++list) {
        if (RunLoadSteps(list, 1) != 1) return "a load-step list failed";
    }
    if (GetBattleManager() == nullptr) return "no battle manager";
    if (GetBattleMission() == nullptr) return "no battle mission";
    if (GetStageManager() == nullptr) return "no stage manager";
    return nullptr;
}

// The character of the spawn records of the officers the tests place: character row 10 names sample
// character 0.
inline constexpr std::uint16_t kSampleOfficerCharacter = 10;

// `count` units of the sample type spread over the stage ten to a row, as the roster spawns its extra units.
inline const char* SpawnSampleUnits(std::int32_t count) {
    CUnitManager* units = GetBattleManager()->unitManager;
    if (units == nullptr) return "no unit manager";
    UnitSpawnParams params;
    params.typeId = content::SSampleUnit::kType;
    params.groupRow = content::SSampleUnit::kGroup;
    // The first variant, whose word shows the model's drawn part (no variant shows none).
    params.variant = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        params.position = {500.0f + 300.0f * static_cast<float>(i % 10), 0.0f,
                           500.0f + 100.0f * static_cast<float>(i / 10), 1.0f};
        if (units->SpawnExtraUnit(params) == nullptr) return "a unit did not spawn";
    }
    return nullptr;
}

// Puts the controller into play as member `slot` of the squad with `unit` as its body (the unit is not bound
// back to the controller); the tests place their units themselves, so the controller's own spawn is held to
// no body by a full unit limit. 1, or 0 without a controller.
inline int BindSampleUnit(CUnitController* controller, CSquad* squad, std::uint32_t slot, CUnit* unit) {
    CUnitManager* units = GetBattleManager()->unitManager;
    if (controller == nullptr || units == nullptr) return 0;
    const std::int32_t limit = units->unitLimit;
    units->unitLimit = units->liveUnitCount;
    const int spawned = controller->Spawn(squad, slot);
    units->unitLimit = limit;
    if (spawned != 0) return 0;
    controller->unit = unit;
    controller->ApplyOfficerToUnit();
    if (controller->driver != nullptr) controller->driver->Attach(controller);
    controller->UpdateRemoteFlag();
    return 1;
}

// Keeps the computer's squads off the field: every officer but the players' becomes one whose squads the unit
// budget never brings into play as units (they still walk, hold areas and fight as squads), for the tests that
// need the field to themselves. Once the battle is set up; before the battle state's first frame, whose unit
// budget would spawn the squads near the players.
inline const char* KeepComputerSquadsOffTheField() {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return "no battle roster";
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        auto* officer = static_cast<COfficer*>(roster->officerTable.items[i]);
        if (officer->IsPlayerOfficer() == 0) officer->extA |= std::uint64_t{1} << COfficer::kExtBit38;
    }
    return nullptr;
}

// Takes every computer squad but those of `kept` (null: every one) out of play, so that no squad of the set-up
// seeks or engages the squads a test follows.
inline const char* TakeOtherComputerSquadsOutOfPlay(const COfficer* kept = nullptr) {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return "no battle roster";
    for (std::int32_t i = 0; i < roster->squadTable.count; ++i) {
        auto* squad = static_cast<CSquad*>(roster->squadTable.items[i]);
        if ((squad->flags & CSquad::kPlayerSquad) == 0 && squad->leader != kept) squad->Deactivate();
    }
    return nullptr;
}

// The fresh set-up's two player squads: the roster made the sample set-up's officers of raw sides 0 and 1,
// their squads and the players' entries as the first load-step list ran; the battle state's first frame
// starts the roster, which puts the squads on the field.
inline const char* ExpectSamplePlayerSquads() {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return "no roster";
    if (roster->playerTable.count != 2) return "the set-up did not make both players";
    for (std::uint32_t p = 0; p < 2; ++p) {
        const CBattlePlayer* player = roster->GetPlayer(p);
        if (player->officer == nullptr || player->officer->IsPlayerOfficer() == 0 || player->officer->playerIndex != p)
            return "a player's officer did not spawn";
        if (player->squad == nullptr || player->squad->leader != player->officer) return "a player has no squad";
    }
    // The battle start's officer AI draws from the game generator, which each frame of the background load
    // steps: the field starts from the generator's first state however long the load took.
    RandomState = kRandomStart;
    return nullptr;
}

// After the battle state's first frame: the players' leaders are on the field as their characters, each in
// its own controller with a unit body. Null when they are; else what is missing.
inline const char* ExpectSamplePlayerUnits() {
    CBattleRoster* roster = GetBattleRoster();
    for (std::uint32_t p = 0; p < 2; ++p) {
        const CBattlePlayer* player = roster->GetPlayer(p);
        if (player->controller == nullptr) return "a player's leader did not spawn";
        if (player->controller->index != static_cast<std::int32_t>(p)) return "a player's controller is not its own";
        if (player->controller->unit == nullptr) return "a player's leader has no unit";
    }
    return nullptr;
}

inline void EnterSampleBattleState() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.Teardown();
    manager.RequestReplace(CStateBattle::kId);
    manager.CommitTransition(0, 0, 0, 0);
    GetApplication().ApplyStateTransition();
}
