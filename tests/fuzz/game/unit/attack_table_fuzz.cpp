// The attack table: the input is a table-30 file, prepared as the game database prepares it; then every row
// is launched once by one unit of a fixed two-unit scene, and its attacks fly, strike the other unit, end and
// launch their follow-ups over a few frames before the next row.
#include <cstdlib>
#include <memory>
#include <span>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/attack_hit_search.h"
#include "game/data/game_database.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/game_database_writer.h"

namespace {

constexpr std::int32_t kInstances = 64;
constexpr int kFramesPerRow = 4;
constexpr float kStep = 1.0f / 60.0f;

// A launcher 300 units from the launch point and its target standing on it, on the other side; both can be
// struck.
struct SAttackScene {
    SAttackScene() {
        fuzz::EnterGameWorld();
        if (CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], GetPool(8),
                                              kInstances) == nullptr ||
            quadtree.Init(GetPool(8), 4) != 1)
            std::abort();
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        for (std::uint8_t i = 0; i < 2; ++i) {
            CUnit& unit = units[i];
            unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit.status.side = i;
            unit.status.maxHealth = unit.status.health = 1000;
            unit.identity.key = 100 + i;
            unit.identity.scale = 1.0f;
            unit.identity.radius = 40.0f;
            unit.identity.height = 170.0f;
            unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
            unit.identity.ownerPlayer = CUnitIdentity::kNoPlayer;
            unit.model.instance = &modelStandIns[i];
            unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
            unit.position = {0.0f, 0.0f, -300.0f + 300.0f * i, 1.0f};
        }
        units[0].lockTarget = &units[1];
    }
    ~SAttackScene() {
        for (CUnit& unit : units) {
            ReleaseAttackList(unit.attackListFirst);
            unit.attackListFirst = unit.attackListLast = nullptr;
        }
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        quadtree.Release();
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
    }

    // One battle frame's attack passes: the attacks move, are searched and have their hits resolved.
    void Frame() {
        QuadtreeHalf& half = quadtree.halves[0];
        half.CentreOn(units[0].position);
        for (CUnit& unit : units) half.AddUnit(0.0f, &unit, 0);
        half.SetAttackPass(kStep, kStep, 0);
        for (CUnit& unit : units) {
            CAttackInstance::StepAll(&unit, kStep, kStep);
            UpdateAttackList(*half.passRecord, unit.attackListFirst);
        }
        for (CUnit& unit : units) {
            unit.ResolveAttackHits(kStep);
            // What the reactions would take in.
            unit.hitEventCount = 0;
        }
    }

    void LaunchEveryRow(const CGameDatabase& database) {
        const std::uint8_t* table = database.GetTable(CGameDatabase::kTable30);
        const std::uint32_t count = zuno::LoadU32(table);
        const zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 100, 0, 1}}};
        for (std::uint32_t i = 0; i < count; ++i) {
            LaunchAttackRow(&units[0], database.GetAttackRow(static_cast<std::int32_t>(i)), &frame, 0);
            for (int f = 0; f < kFramesPerRow; ++f) Frame();
        }
    }

    std::unique_ptr<CBattleManager> battle = std::make_unique<CBattleManager>();
    CStageQuadtree quadtree;
    CModelInstance modelStandIns[2];
    std::unique_ptr<CUnit[]> storage = std::make_unique<CUnit[]>(2);
    std::span<CUnit, 2> units{storage.get(), 2};
};

// The sample's table, and a table of three sample rows whose follow-up lies past its end.
std::vector<fuzz::Bytes> Seeds() {
    content::ArchiveContent sample;
    content::AddSampleGameDatabase(sample);
    content::CDatabaseFileWriter small(3, STable30Layout::kBytes);
    content::SAttackFileRow shot;
    shot.windowEndFrames = shot.lifetimeFrames = 30.0f;
    shot.radius = 60.0f;
    shot.speed = 100.0f;
    shot.kindFlags = 0x1;
    content::PutAttackRow(small, 0, shot);
    shot.followUpRow = content::SSampleAttacks::kFollowUpSecond;
    shot.kindFlags = 0;
    content::PutAttackRow(small, 1, shot);
    shot.followUpRow = STable30Layout::kNoRow;
    shot.pattern = 1;
    shot.patternCount = 3;
    shot.spread = 40.0f;
    content::PutAttackRow(small, 2, shot);
    return {sample[SGameDatabaseFiles::kTable30].bytes, small.Image()};
}

void Run(fuzz::Input input) {
    content::ArchiveContent archives;
    archives[SGameDatabaseFiles::kTable30] = {fuzz::Bytes(input.begin(), input.end()), false};
    if (!fuzz::StartArchives(archives)) std::abort();
    CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
    if (database != nullptr && database->LoadTable30() == 1) {
        SAttackScene scene;
        scene.LaunchEveryRow(*database);
    }
    ReleaseGameDatabase();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(attack_table, Seeds, Run)
