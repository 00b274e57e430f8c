// Units over the sample game database: the sample tree's tables (which a test may change in `files` before
// Start) written into an archive fixture's folder and loaded, then either a whole battle manager or a unit
// manager of its own over a small pool, each on a heap of the test's own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/unit/afterimage.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit_manager.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"

class CUnitBattleFixture : public CArchiveFixture {
protected:
    explicit CUnitBattleFixture(std::string folderPrefix) : CArchiveFixture(std::move(folderPrefix)) {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::AddSampleGameDatabase(files);
        RandomState = kRandomStart;
    }

    void TearDown() override {
        if (ownManager != nullptr) {
            ownManager->ReleaseAll();
            delete ownManager;
            ownManager = nullptr;
        }
        FreeBattleManager();
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
        ReleasePoolHolder<COrbitingModel>(BattleManagerTable[kPropPoolSlot]);
        ReleasePoolHolder<CAfterimage>(TrailNodePool);
        ReleaseEffectManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        TakeSeamCalls();
        CArchiveFixture::TearDown();
        RandomState = kRandomStart;
    }

    // The archives of `files` and the game database loaded from them.
    void LoadDatabase() {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
    }

    // The database and a battle manager with every battle singleton; its unit manager is `units`.
    void StartBattle() {
        LoadDatabase();
        if (HasFatalFailure()) return;
        BattleCreateParams params;
        params.allocator = &heap;
        battle = CreateBattleManager(&heap, params);
        ASSERT_NE(battle, nullptr);
        units = battle->unitManager;
        ASSERT_NE(units, nullptr);
    }

    // The database and a unit manager of `capacity` records beside the battle's attack, prop and trail pools,
    // with no battle manager.
    void StartUnits(std::int32_t capacity) {
        LoadDatabase();
        if (HasFatalFailure()) return;
        ASSERT_NE(CreateAttackInstancePool(&heap, 2 * capacity + 8), nullptr);
        ASSERT_NE(CreatePropPool(&heap, 239), nullptr);
        ASSERT_NE(CreateTrailNodePool(&heap, 16), nullptr);
        ownManager = new CUnitManager;
        ASSERT_EQ(ownManager->LoadAll(&heap, capacity), 1);
        units = ownManager;
    }

    // The sample unit type at `position`.
    static UnitSpawnParams SampleParams(const zuno::S_VECTOR4& position = {0.0f, 0.0f, 0.0f, 1.0f}) {
        UnitSpawnParams params;
        params.typeId = content::SSampleUnit::kType;
        params.groupRow = content::SSampleUnit::kGroup;
        params.position = position;
        return params;
    }

    CFailingAllocator heap{32 << 20};
    content::ArchiveContent files;
    CBattleManager* battle = nullptr;
    CUnitManager* units = nullptr;

private:
    CUnitManager* ownManager = nullptr;
};
