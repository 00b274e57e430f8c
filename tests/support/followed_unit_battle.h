// A battle manager, installed for the test's lifetime, whose one camera set (view 0's) follows one unit:
// what the stage's focus reads of a battle.
#pragma once

#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/unit/unit.h"

struct CFollowedUnitBattle {
    CFollowedUnitBattle(const zuno::S_VECTOR4& position, float groundHeight) {
        battle.cameraDirector = &director;
        battle.cameraSet[0] = 0;
        battle.cameraSet[1] = CBattleManager::kNone;
        director.setCount = 1;
        director.sets[0].followCamera.unit = &unit;
        unit.position = position;
        unit.groundHeight = groundHeight;
        BattleManagerTable[kBattleManagerSlot] = &battle;
    }
    ~CFollowedUnitBattle() { BattleManagerTable[kBattleManagerSlot] = nullptr; }
    CFollowedUnitBattle(const CFollowedUnitBattle&) = delete;
    CFollowedUnitBattle& operator=(const CFollowedUnitBattle&) = delete;

    CBattleManager battle;
    CCameraDirector director;
    CUnit unit;
};
