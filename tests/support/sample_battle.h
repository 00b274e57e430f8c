// A battle on the sample content, set up through the application as a session would set it up, for the tests
// and benchmarks that play one: the load-step lists run directly, units of the sample type spread over the
// stage, the two player squads and the battle state entered. Each step answers null, or what failed.
#pragma once

#include <cstdint>

#include "app/application.h"
#include "app/game_object.h"
#include "app/game_session_param.h"
#include "app/spine/game_system_manager.h"
#include "app/spine/load_progress.h"
#include "app/spine/load_steps.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_setup_builder.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_manager.h"
#include "game/flow/state_battle.h"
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

// A battle on the sample stage, with one view or two, through the three load-step lists run directly.
inline const char* LoadSampleBattle(int views) {
    if (const char* failure = BeginSampleBattleSession(views)) return failure;
    for (int list = 0; list < kLoadStepListCount; ++list) {
        if (RunLoadSteps(list, 1) != 1) return "a load-step list failed";
        if (list != 0) continue;
        if (const char* failure = RequestSampleCharacterKind()) return failure;
    }
    if (GetBattleManager() == nullptr) return "no battle manager";
    if (GetBattleMission() == nullptr) return "no battle mission";
    if (GetStageManager() == nullptr) return "no stage manager";
    return nullptr;
}

// The characters of the sample battle's officers' spawn records: character rows 10 and 11 name sample
// characters 0 and 1 (the players' officers then show the players' own characters).
inline constexpr std::uint16_t kSampleOfficerCharacter = 10;
inline constexpr std::uint16_t kSamplePlayerCharacter = 11;

// `count` units of the sample type spread over the stage ten to a row, as the roster spawns its extra units.
inline const char* SpawnSampleUnits(std::int32_t count) {
    CUnitManager* units = GetBattleManager()->unitManager;
    if (units == nullptr) return "no unit manager";
    UnitSpawnParams params;
    params.typeId = content::SSampleUnit::kType;
    params.groupRow = content::SSampleUnit::kGroup;
    for (std::int32_t i = 0; i < count; ++i) {
        params.position = {500.0f + 300.0f * static_cast<float>(i % 10), 0.0f,
                           500.0f + 100.0f * static_cast<float>(i / 10), 1.0f};
        if (units->SpawnExtraUnit(params) == nullptr) return "a unit did not spawn";
    }
    return nullptr;
}

// The n-th unit spawned, in the unit manager's active list.
inline CUnit* SampleSpawnedUnit(std::int32_t n) {
    CUnit* unit = GetBattleManager()->unitManager->pool.activeHead;
    for (std::int32_t i = 0; i < n && unit != nullptr; ++i) unit = unit->poolNext;
    return unit;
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

// The fresh set-up's two player squads, which the sample stage's mission does not place: for each player an
// officer of the roster spawned from a spawn record of its side (0 and 1) and leading a squad of its own,
// bound to the player's entry, whose leader slot takes the player's controller with one of the first two
// spawned units as its body. The sample battle binds both players' entries as a
// two-player battle does, so the second record spawns under the second-player flag.
inline const char* PlaceSamplePlayerSquads() {
    CBattleRoster* roster = GetBattleRoster();
    CProgressRecord* record = GetProgressRecord();
    if (roster == nullptr) return "no roster";
    if (record == nullptr) return "no progress record";
    const std::uint32_t flags = record->battle.progressFlags;
    record->battle.progressFlags |= kProgressFlagSecondPlayer;
    for (std::uint8_t p = 0; p < 2; ++p) {
        COfficer* officer = COfficer::Create(roster->allocator);
        if (officer == nullptr) return "no officer";
        const auto spawnRecord = MakeSpawnRecord({.character = kSamplePlayerCharacter, .side = p, .squads = 1});
        const auto index = static_cast<std::uint32_t>(roster->officerTable.count);
        officer->Spawn(index, spawnRecord.data(), 0);
        if (officer->IsPlayerOfficer() == 0 || officer->playerIndex != p) return "a player's officer did not spawn";
        officer->ownSquadIndex = static_cast<std::uint16_t>(roster->squadTable.count);
        if (!roster->officerTable.PushBack(officer)) return "the officer table is full";
        CSquad* squad = CSquad::Create(roster->allocator);
        if (squad == nullptr) return "no squad";
        if (!roster->squadTable.PushBack(squad)) return "the squad table is full";
        squad->SetUp(officer->ownSquadIndex, officer, 0);
        officer->AddSquad(squad);
        auto* player = NewGameObject<CBattlePlayer>(roster->allocator);
        if (player == nullptr) return "no player";
        player->Init();
        if (!roster->playerTable.PushBack(player)) return "the player table is full";
        if (player->Bind(officer, *roster) != 1 || player->squad != squad) return "a player was not bound";
        CUnitController* controller = roster->TakeController(p);
        if (controller == nullptr || controller->index != p) return "a player's controller is not its own";
        squad->members[0] = controller;
        if (BindSampleUnit(controller, squad, 0, SampleSpawnedUnit(p)) != 1) return "a player's leader did not spawn";
        squad->leaderControllerIndex = static_cast<std::int16_t>(controller->index);
        player->controller = controller;
    }
    record->battle.progressFlags = flags;
    return nullptr;
}

// The players' units bound to the battle as the roster's player spawn binds them; they centre the quadtree
// passes.
inline void AssignSamplePlayerUnits() {
    CBattleRoster* roster = GetBattleRoster();
    for (std::int32_t p = 0; p < 2; ++p)
        GetBattleManager()->AssignPlayerUnit(
            roster->GetPlayer(static_cast<std::uint32_t>(p))->controller->unit, p, 0, 0);
}

inline void EnterSampleBattleState() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.Teardown();
    manager.RequestReplace(CStateBattle::kId);
    manager.CommitTransition(0, 0, 0, 0);
    GetApplication().ApplyStateTransition();
}
