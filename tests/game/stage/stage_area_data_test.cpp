// The stage area data over tables written by the content writers: keyed effects, positioned effects, the
// wind, the water level and the mid-battle save record.
#include "game/stage/stage_area_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_set.h"
#include "game/stage/stage_environment.h"
#include "game/unit/unit.h"
#include "tests/game/stage/stage_file_source_double.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_effect_table_writer.h"

namespace {

class StageAreaDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CreateEffectManager(&heap), nullptr);
        ASSERT_NE(CreateEffectInstancePool(&heap), nullptr);
        area = CStageAreaData::Create(&heap, 0);
        ASSERT_NE(area, nullptr);
    }

    void TearDown() override {
        if (area != nullptr) area->Release();
        FreeBattleManager();
        ReleaseStageEnvironment();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // A battle whose player 0 stands at the point.
    CUnit* MakeBattle(float x, float y, float z) {
        BattleCreateParams params;
        params.allocator = &battleHeap;
        if (CreateBattleManager(&battleHeap, params) == nullptr) return nullptr;
        player.position = {x, y, z, 1.0f};
        GetBattleManager()->playerUnit[0] = &player;
        return &player;
    }

    CFailingAllocator heap{1 << 22};
    CFailingAllocator battleHeap{64 << 20};
    CStageAreaData* area = nullptr;
    CUnit player;
};

TEST_F(StageAreaDataTest, EffectKeysSpawnTheColumnOfTheirRowOrTheStagesOwnEffectCountedByEarlierOwnRows) {
    // The manager's effect table: row r names column rows[r]; 0xFFFF names none.
    std::vector<std::uint16_t> rows(160, CEffectTable::kNone);
    rows[0] = 0;
    rows[1] = 1;
    rows[2] = 2;
    rows[40] = 7;
    rows[42] = 9;
    rows[156] = 3;
    CEffectManager* manager = GetEffectManager();
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(manager, GetEffectInstancePool(), &battleHeap, rows, 10));
    // Column 7 follows its position only; column 9 is not loaded yet.
    spawns.info[7].flags |= SEffectInfo::kFlagPositionOnly;
    zuno::CEffectObject* const unloaded = spawns.effects[9];
    spawns.effects[9] = nullptr;
    using T = CStageEffectTable;
    // The stage's own effects are the first three of the stage's slot (here the same effect objects).
    CEffectResourceSlot& stageSlot = spawns.slots[T::kStageEffectSlot];
    stageSlot.effectCount = 3;
    stageSlot.effects = spawns.effects.data();
    stageSlot.info = spawns.info.data();

    std::vector<std::uint8_t> table = content::WriteStageEffectTable(
        {{10, -1, 1}, {11, 40, 2}, {12, -1, 3}, {13, -1, 9}, {14, 41, 5}, {15, 42, 6}, {16, 156, 7}, {17, 200, 8}});
    CStageEffectTable& effects = area->effectTable;
    effects.Bind(table.data(), static_cast<std::uint32_t>(table.size()));
    constexpr std::int32_t kNoEffect = -1;
    constexpr std::uint16_t kTableSlot = CEffectSpawnFixture::kSlot;
    // Every stage effect plays in the world pool: the stage's own effect n is column n of the stage's slot;
    // a row's effect is its column of table 0's slot, and one still waiting for its effect has none to show.
    const struct {
        std::int32_t key;
        std::uint16_t slot;
        std::int32_t index;  // the stage slot's column, or the table row the instance was spawned from
        std::uint32_t positionOnly;
        std::int32_t parameter;
    } cases[] = {
        {10, T::kStageEffectSlot, 0, 0, 1},
        {12, T::kStageEffectSlot, 1, 0, 3},
        {13, T::kStageEffectSlot, 2, 0, 9},
        {11, kTableSlot, 40, T::kFlagPositionOnly, 2},
        {16, kTableSlot, 156, 0, 7},
        // A row whose effect is not loaded; a row without an effect; a row past the table; a key not in it.
        {15, kTableSlot, kNoEffect, 0, 6},
        {14, kTableSlot, kNoEffect, 0, 5},
        {17, kTableSlot, kNoEffect, 0, 8},
        {99, kTableSlot, kNoEffect, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        CEffectInstance* effect = effects.CreateEffect(c.key);
        EXPECT_EQ(effects.GetEffectParam(c.key), c.parameter);
        if (c.index == kNoEffect) {
            EXPECT_EQ(effect, nullptr);
            continue;
        }
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->slot, c.slot);
        EXPECT_EQ(c.slot == kTableSlot ? effect->userId : effect->column, c.index);
        EXPECT_EQ(effect->owner, &GetEffectInstancePool()->lists[T::kStageEffectPool]);
        EXPECT_EQ(effect->flags & T::kFlagPositionOnly, c.positionOnly);
        EXPECT_EQ(effect->flags & T::kFlagStageOwned, T::kFlagStageOwned);
        effect->Reset();
    }
    // A stage without its own effects (the stage slot empty) spawns none of them.
    stageSlot.effectCount = 0;
    stageSlot.effects = nullptr;
    stageSlot.info = nullptr;
    EXPECT_EQ(effects.CreateEffect(10), nullptr);
    spawns.effects[9] = unloaded;
    // A table cut inside its last entry reads the whole entries before it.
    effects.Bind(table.data(), static_cast<std::uint32_t>(table.size() - 5));
    EXPECT_EQ(effects.count, 7u);
    EXPECT_EQ(effects.CreateEffect(17), nullptr);
    effects.Bind(nullptr, 0);
}

TEST_F(StageAreaDataTest, TablesLoadByStageAndAStageOf32OrMoreReadsStageZero) {
    CStageFileSourceDouble files;
    files.files[3245] = content::WriteStageEffectTable({{1, -1, 0}});
    files.files[3277] = content::WriteStageSoundTable({{5, 3, 0}, {6, 4, 0}});
    files.files[3248] = content::WriteStageEffectTable({{1, -1, 0}, {2, 7, 0}, {3, 8, 0}});
    const struct {
        std::int32_t stage;
        std::uint32_t effects;
        std::uint32_t sounds;
    } cases[] = {{0, 1, 2}, {3, 3, 0}, {32, 1, 2}, {-1, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        area->stageIndex = c.stage;
        ASSERT_EQ(area->Load(), 1);
        EXPECT_EQ(area->effectTable.count, c.effects);
        EXPECT_EQ(area->soundCount, c.sounds);
    }
    // No wind without a stage's settings row.
    EXPECT_EQ(area->windStrength, 0.0f);
}

TEST_F(StageAreaDataTest, SoundsAbove128AreSkippedAnd128IsFoundButNeverPlayed) {
    std::vector<std::uint8_t> table = content::WriteStageSoundTable({{5, 129, 1}, {5, 128, 2}, {6, 200, 3}});
    area->soundEntries = static_cast<std::uint8_t*>(heap.Allocate(static_cast<std::int32_t>(table.size()), nullptr));
    ASSERT_NE(area->soundEntries, nullptr);
    std::memcpy(area->soundEntries, table.data(), table.size());
    area->soundCount = 3;
    std::int32_t index = -1;
    EXPECT_EQ(area->FindSound(5, &index), 128);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(area->GetSoundParam(5), 2);
    EXPECT_EQ(area->FindSound(6), -1);
    EXPECT_EQ(area->PlaySound(5, 0.0f, 0.0f, 0.0f, 1.0f, 1), nullptr);
    EXPECT_EQ(area->PlaySoundLoop(5), nullptr);
}

TEST_F(StageAreaDataTest, PositionedEffectsFillThirtyTwoSlotsAndFollowThePlayersDistance) {
    std::vector<std::uint16_t> rows(32, CEffectTable::kNone);
    rows[CStageAreaData::kPositionedEffect] = 0;
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), &battleHeap, rows, 1));
    for (std::int32_t i = 0; i < 32; ++i)
        ASSERT_EQ(area->AddPositionedEffect(i % 16, 100.0f * static_cast<float>(i), 0.0f, 0.0f, 2), 1) << i;
    EXPECT_EQ(area->AddPositionedEffect(3, 5.0f, 5.0f, 5.0f, 0), 0) << "the 33rd is refused";
    // A slot at a used position replaces the slot there.
    EXPECT_EQ(area->AddPositionedEffect(15, 0.0f, 0.0f, 0.0f, 7), 1);
    EXPECT_EQ(area->slots[0].key, 15);
    EXPECT_EQ(area->slots[0].direction, 7);
    area->RemovePositionedEffect(100.0f, 0.0f, 0.0f);
    EXPECT_EQ(area->slots[1].key, -1);

    ASSERT_NE(MakeBattle(300.0f, 0.0f, 0.0f), nullptr);
    area->UpdatePositionedEffects();
    // Every slot is near the player: each has the positioned effect, turned by its direction code.
    CEffectInstance* effect = area->slots[2].effect;
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->userId, CStageAreaData::kPositionedEffect);
    EXPECT_NEAR(effect->localMatrix.m[0][0], -1.0f, 1e-6f);  // code 2: 180 degrees
    EXPECT_EQ(effect->localMatrix.m[3][0], 200.0f);
    EXPECT_EQ(area->slots[1].effect, nullptr);
    // The player walks away: the effects are let go.
    player.position.x = 50000.0f;
    area->UpdatePositionedEffects();
    EXPECT_EQ(area->slots[2].effect, nullptr);
    EXPECT_NE(effect->flags & CEffectInstance::kFlagStopRequested, 0u);
}

TEST_F(StageAreaDataTest, TheWindIsTakenFromItsAngleIndexAndGivenToTheBattleOnce) {
    const struct {
        std::int32_t angle;
        bool blows;
    } cases[] = {{-1, false}, {8, false}, {200, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        area->Reset();
        area->windChanged = 0;
        area->TakeWind(c.angle, 3.0f);
        EXPECT_EQ(area->windChanged, c.blows ? 1 : 0);
        EXPECT_EQ(area->windStrength, c.blows ? 3.0f : 0.0f);
    }
    // Index 2 is 90 degrees: (1, 0, 0) turned about y.
    EXPECT_NEAR(area->windDirection[0], 0.0f, 1e-6f);
    EXPECT_NEAR(area->windDirection[2], -1.0f, 1e-6f);
    ASSERT_NE(MakeBattle(0.0f, 0.0f, 0.0f), nullptr);
    CBattleManager* battle = GetBattleManager();
    area->ApplyWind();
    EXPECT_EQ(battle->windStrength, 3.0f);
    EXPECT_NEAR(battle->windDirection[2], -1.0f, 1e-6f);
    EXPECT_EQ(battle->windFlag, 1);
    EXPECT_EQ(area->windChanged, 0);
    battle->windStrength = 8.0f;
    area->ApplyWind();
    EXPECT_EQ(battle->windStrength, 8.0f) << "the wind is given once";
    // A calm stage stills the battle's wind.
    area->TakeWind(0, 0.0f);
    area->ApplyWind();
    EXPECT_EQ(battle->windStrength, 0.0f);
}

TEST_F(StageAreaDataTest, AWaterLevelChangeReachesItsTargetAfterItsDuration) {
    CStageEnvironment* environment = CreateStageEnvironment(&heap, &heap, 1, 0);
    ASSERT_NE(environment, nullptr);
    environment->waterLevelOffsets[0] = 10.0f;
    ASSERT_EQ(area->SetWaterLevel(60.0f, 0, 110), 1);
    EXPECT_EQ(area->SetWaterLevel(10.0f, 0, 0), 0) << "refused while a change runs";
    area->UpdateWaterLevel(0.25f);  // 15 of 60 frames
    EXPECT_FLOAT_EQ(environment->waterLevelOffsets[0], 35.0f);
    EXPECT_EQ(environment->waterLevelChanged, 1);
    area->UpdateWaterLevel(1.0f);
    EXPECT_FLOAT_EQ(environment->waterLevelOffsets[0], 110.0f);
    EXPECT_EQ(area->waterLevels[0].running, 0);
    EXPECT_EQ(area->waterLevelTarget, 110u);
    // The next change starts from where the last one ended.
    ASSERT_EQ(area->SetWaterLevel(0.0f, 0, 50), 1);
    area->UpdateWaterLevel(0.0f);
    EXPECT_FLOAT_EQ(environment->waterLevelOffsets[0], 50.0f);
}

TEST_F(StageAreaDataTest, TheSaveRecordRoundTripsAndACutRecordLeavesTheResetState) {
    for (std::int32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(area->AddPositionedEffect(i % 16, static_cast<float>(i), 2.0f * static_cast<float>(i), -3.0f,
                                            i % 8),
                  1);
    }
    area->TakeWind(3, -4.0f);
    area->waterLevelTarget = 77;
    ASSERT_EQ(area->SetEffectSlot(255, 1, 2, 3, -6), 1);
    ASSERT_EQ(area->SetEffectSlot(0, 4, 5, 6, 7), 1);
    area->ClearEffectSlots(1, 2, 3);
    area->countdowns[31] = {2.5f, 10.0f, 30.0f, 1};
    alignas(8) std::uint8_t image[SStageAreaSaveLayout::kBound] = {};
    const std::uint8_t* end = area->WriteSaveState(image);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - image, 24 + 32 * 16 + 4 + 16 + 32 * 16) << "one used effect slot, every countdown";
    EXPECT_LE(static_cast<std::uint64_t>(end - image), SStageAreaSaveLayout::kBound);

    CStageAreaData* read = CStageAreaData::Create(&heap, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ReadSaveState(image, end), end);
    for (std::uint32_t i = 0; i < CStageAreaData::kSlotCount; ++i) {
        EXPECT_EQ(read->slots[i].key, area->slots[i].key) << i;
        EXPECT_EQ(read->slots[i].direction, area->slots[i].direction) << i;
        EXPECT_EQ(std::memcmp(read->slots[i].position, area->slots[i].position, 12), 0) << i;
    }
    EXPECT_EQ(read->windStrength, -4.0f);
    EXPECT_EQ(std::memcmp(read->windDirection, area->windDirection, 12), 0);
    EXPECT_EQ(read->windChanged, 1);
    EXPECT_EQ(read->waterLevelTarget, 77u);
    EXPECT_EQ(read->waterLevels[0].running, 1) << "the target starts a change of no duration";
    EXPECT_EQ(read->effectSlots[0].kind, 0) << "the freed slot is not saved";
    EXPECT_EQ(read->effectSlots[0].keys[2], 6);
    EXPECT_EQ(read->effectSlots[0].value, 7);
    EXPECT_EQ(read->effectSlots[1].kind, CStageAreaData::kFreeEffectSlot);
    EXPECT_EQ(read->countdowns[31].value, 2.5f);
    EXPECT_EQ(read->countdowns[31].start, 10.0f);
    EXPECT_EQ(read->countdowns[31].limit, 30.0f);
    EXPECT_EQ(read->countdowns[31].running, 1);
    EXPECT_EQ(read->countdowns[0].running, 0);
    // Every cut image is refused and leaves the area data as Reset makes it.
    for (std::ptrdiff_t cut = 0; cut < end - image; cut += 7) {
        SCOPED_TRACE(cut);
        read->AddPositionedEffect(1, 1.0f, 1.0f, 1.0f, 0);
        EXPECT_EQ(read->ReadSaveState(image, image + cut), nullptr);
        EXPECT_EQ(read->slots[0].key, -1);
        EXPECT_EQ(read->windStrength, 0.0f);
        EXPECT_EQ(read->waterLevelTarget, 0u);
        EXPECT_EQ(read->effectSlots[0].kind, CStageAreaData::kFreeEffectSlot);
        EXPECT_EQ(read->countdowns[31].running, 0);
    }
    read->Release();
}

TEST_F(StageAreaDataTest, ASavedEffectKindOutsideAByteOrTooManySlotsAreRefused) {
    ASSERT_EQ(area->SetEffectSlot(9, 1, 2, 3, 4), 1);
    alignas(8) std::uint8_t image[SStageAreaSaveLayout::kBound] = {};
    const std::uint8_t* end = area->WriteSaveState(image);
    ASSERT_NE(end, nullptr);
    // No positioned slot: the effect-slot count follows the 24-byte head, then the slot's kind.
    std::uint32_t count = 0;
    std::memcpy(&count, image + 24, 4);
    ASSERT_EQ(count, 1u);
    CStageAreaData* read = CStageAreaData::Create(&heap, 0);
    ASSERT_NE(read, nullptr);
    const std::int32_t kinds[] = {-1, 256};
    for (const std::int32_t kind : kinds) {
        std::memcpy(image + 28, &kind, 4);
        EXPECT_EQ(read->ReadSaveState(image, end), nullptr) << kind;
    }
    const std::uint32_t tooMany = 33;
    std::memcpy(image + 24, &tooMany, 4);
    EXPECT_EQ(read->ReadSaveState(image, end), nullptr);
    read->Release();
}

}  // namespace
