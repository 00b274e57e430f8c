/*
 * Checks how the unit manager hands out and takes back its records: units, props and queued effect
 * requests, each against a quota. Spawning takes a record from the pool, fills it and raises the
 * counter of its kind; releasing puts the record back and lowers the same counter. Props are also
 * written to a byte image and read back, effect requests pass through two halves that are written
 * and flushed in turn, and random variants are drawn under a limit on special ones. Units or a
 * battle must be started before the manager is used.
 */
#include "game/unit/unit_manager.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/scene_context.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/data/game_database_format.h"
#include "game/render/model_draw_manager.h"
#include "game/unit/attack_instance.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

using content::SSampleUnit;

class UnitManagerTest : public CUnitBattleFixture {
protected:
    UnitManagerTest() : CUnitBattleFixture("umg_") {}

    // Walks the active list into a copy, so that a caller can release units while it goes through
    // them. The order is the list's own, in which a newly taken record comes last.
    std::vector<CUnit*> ActiveUnits() const {
        std::vector<CUnit*> list;
        for (CUnit* unit = units->pool.activeHead; unit != nullptr; unit = unit->poolNext)
            list.push_back(unit);
        return list;
    }
};

// Each spawn kind against its quota, over a pool larger than any quota: the unit after the quota is
// refused, and the kinds keep apart.
TEST_F(UnitManagerTest, EachSpawnKindStopsAtItsQuota) {
    StartUnits(64);
    if (HasFatalFailure()) return;
    // A limit of 60 in a pool of 64 leaves records free when a quota is reached, so a refusal can
    // only come from the quota.
    units->unitLimit = 60;
    const UnitSpawnParams params = SampleParams();
    const struct {
        const char* name;
        std::function<CUnit*(CUnitManager&)> spawn;
        std::int32_t quota;
        // A pointer to a member lets one loop read whichever counter the case names. Live and
        // extra units share one counter; scene and hidden units share another and differ in their
        // kind bit.
        const std::int32_t CUnitManager::*counter;
        std::uint32_t kind;
    } cases[] = {
        {"live", [&](CUnitManager& m) { return m.SpawnUnit(10, params); }, 60, &CUnitManager::liveUnitCount,
         0},
        {"extra", [&](CUnitManager& m) { return m.SpawnExtraUnit(params); }, 60, &CUnitManager::liveUnitCount,
         0},
        {"summoned",
         [](CUnitManager& m) {
             return m.SpawnSummonedUnit(SSampleUnit::kType, SSampleUnit::kGroup, 1, 0, 0);
         },
         30, &CUnitManager::summonedUnitCount, CUnit::kKindLinked},
        {"support", [&](CUnitManager& m) { return m.SpawnSupportUnit(params); }, 32,
         &CUnitManager::supportUnitCount, CUnit::kKindExtra},
        {"scene", [&](CUnitManager& m) { return m.SpawnSceneUnit(params); }, 16,
         &CUnitManager::sceneUnitCount, CUnit::kKindManagerScripted},
        {"hidden", [&](CUnitManager& m) { return m.SpawnHiddenUnit(params); }, 16,
         &CUnitManager::sceneUnitCount, CUnit::kKindNoGround},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (std::int32_t i = 0; i < test.quota; ++i) {
            CUnit* unit = test.spawn(*units);
            ASSERT_NE(unit, nullptr) << i;
            EXPECT_EQ(unit->kindFlags & test.kind, test.kind);
        }
        EXPECT_EQ(units->*test.counter, test.quota);
        EXPECT_EQ(test.spawn(*units), nullptr);
        EXPECT_EQ(units->pool.activeCount, test.quota);
        // With the live units at their limit, the other kinds still spawn.
        if (test.counter == &CUnitManager::liveUnitCount) {
            EXPECT_NE(units->SpawnSummonedUnit(SSampleUnit::kType, SSampleUnit::kGroup, 1, 0, 0), nullptr);
        }
        for (CUnit* unit : ActiveUnits()) units->ReleaseUnit(unit);
        EXPECT_EQ(units->pool.activeCount, 0);
        EXPECT_EQ(units->*test.counter, 0);
        EXPECT_EQ(units->summonedUnitCount, 0);
    }
}

TEST_F(UnitManagerTest, AnEmptyPoolRefusesAndAReleasedRecordIsTakenNext) {
    StartUnits(3);
    if (HasFatalFailure()) return;
    CUnit* spawned[3] = {};
    for (CUnit*& unit : spawned) ASSERT_NE(unit = units->SpawnExtraUnit(SampleParams()), nullptr);
    EXPECT_EQ(units->SpawnExtraUnit(SampleParams()), nullptr);
    EXPECT_EQ(units->liveUnitCount, 3);
    EXPECT_EQ(ActiveUnits(), (std::vector<CUnit*>{spawned[0], spawned[1], spawned[2]}));

    units->ReleaseUnit(spawned[1]);
    EXPECT_FALSE(spawned[1]->IsActive());
    EXPECT_EQ(ActiveUnits(), (std::vector<CUnit*>{spawned[0], spawned[2]}));
    units->ReleaseUnit(spawned[1]);
    EXPECT_EQ(units->liveUnitCount, 2) << "a second release finds nothing to release";
    // The freed record is the only one left, so the spawn must return the same address; it joins
    // the list at the end, not in its old place, which gives the order 0, 2, 1.
    CUnit* again = units->SpawnExtraUnit(SampleParams());
    EXPECT_EQ(again, spawned[1]);
    EXPECT_EQ(ActiveUnits(), (std::vector<CUnit*>{spawned[0], spawned[2], spawned[1]}));
    EXPECT_NE(again->identity.key, 0) << "a fresh key";
}

// A failed spawn answers null and gives its record back, counting nothing.
TEST_F(UnitManagerTest, ASpawnThatFailsGivesItsRecordBack) {
    StartUnits(4);
    if (HasFatalFailure()) return;
    UnitSpawnParams unknownType = SampleParams();
    // The two parameter sets fail for different reasons, one by a type and one by a group that the
    // sample data does not hold, and each is put through the five spawn calls that take
    // parameters.
    unknownType.typeId = 300;
    UnitSpawnParams unknownGroup = SampleParams();
    unknownGroup.groupRow = 200;
    for (const UnitSpawnParams& params : {unknownType, unknownGroup}) {
        EXPECT_EQ(units->SpawnUnit(10, params), nullptr);
        EXPECT_EQ(units->SpawnExtraUnit(params), nullptr);
        EXPECT_EQ(units->SpawnSupportUnit(params), nullptr);
        EXPECT_EQ(units->SpawnSceneUnit(params), nullptr);
        EXPECT_EQ(units->SpawnHiddenUnit(params), nullptr);
    }
    EXPECT_EQ(units->SpawnSummonedUnit(300, SSampleUnit::kGroup, 1, 0, 0), nullptr);
    EXPECT_EQ(units->pool.activeCount, 0);
    EXPECT_EQ(
        units->liveUnitCount + units->supportUnitCount + units->sceneUnitCount + units->summonedUnitCount, 0);
    EXPECT_EQ(units->unitSerialCounter, CUnitManager::kFirstSerial);
    // Eleven spawns have failed by now, so had they kept their records the pool of four would be
    // long empty; it must still give all four.
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_NE(units->SpawnExtraUnit(SampleParams()), nullptr) << i;
}

// Releasing a unit lowers the counter of its kind, tested summoned first, then support, then scene.
TEST_F(UnitManagerTest, ReleaseLowersTheCounterOfTheUnitsKind) {
    StartUnits(8);
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        std::uint32_t addedKinds;
        const std::int32_t CUnitManager::*counter;
        // The kind bits that remain after the release: the linked and the no-ground bit stay on
        // the record, while the extra and the scripted bit are cleared.
        std::uint32_t kindsLeft;
    } cases[] = {
        {"live", 0, &CUnitManager::liveUnitCount, 0},
        {"summoned", CUnit::kKindLinked, &CUnitManager::summonedUnitCount, CUnit::kKindLinked},
        {"support", CUnit::kKindExtra, &CUnitManager::supportUnitCount, 0},
        {"scene", CUnit::kKindManagerScripted, &CUnitManager::sceneUnitCount, 0},
        {"hidden", CUnit::kKindNoGround, &CUnitManager::sceneUnitCount, 0},
        {"scene and hidden", CUnit::kKindManagerScripted | CUnit::kKindNoGround,
         &CUnitManager::sceneUnitCount, CUnit::kKindNoGround},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The record is taken and filled by hand, not through a spawn call, so that the kind bits
        // can be set and combined freely before the release.
        CUnit* unit = units->TakeUnit();
        ASSERT_EQ(units->InitUnitFromSpawn(unit, SampleParams(), 20), 1);
        unit->kindFlags |= test.addedKinds;
        // All four counters start at 5, so one release must leave the case's own counter at 4 and
        // the sum at 19. A unit that is both scene and hidden is still taken off only once.
        for (std::int32_t CUnitManager::*counter :
             {&CUnitManager::liveUnitCount, &CUnitManager::summonedUnitCount, &CUnitManager::supportUnitCount,
              &CUnitManager::sceneUnitCount})
            units->*counter = 5;
        units->ReleaseUnit(unit);
        EXPECT_EQ(units->*test.counter, 4);
        EXPECT_EQ(
            units->liveUnitCount + units->summonedUnitCount + units->supportUnitCount + units->sceneUnitCount,
            19);
        EXPECT_EQ(unit->kindFlags & (CUnit::kKindLinked | CUnit::kKindExtra | CUnit::kKindManagerScripted |
                                     CUnit::kKindNoGround),
                  test.kindsLeft);
        EXPECT_EQ(units->pool.activeCount, 0);
    }
}

TEST_F(UnitManagerTest, PlayerSlotsTakeTheirPlayerAndTheFreePlayerUnit) {
    StartBattle();
    if (HasFatalFailure()) return;
    // Slots 0 and 2 belong to player 0, slot 1 to player 1, and slot 4 to no player. Slot 2 is
    // filled first, so the unit in slot 0 comes too late to become the player's unit.
    CUnit* first = units->SpawnUnit(2, SampleParams());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(battle->playerUnit[0], first) << "slot 2 is player 0's, which had no unit";
    EXPECT_TRUE(first->IsPlayerControlled());
    EXPECT_EQ(first->identity.playerIndex, 0);
    EXPECT_EQ(first->savedPlayerIndex, 0);
    EXPECT_EQ(first->spawnSlot, 2);
    EXPECT_EQ(first->identity.key, 2) << "a player slot spawns under its slot";
    EXPECT_NE(first->kindFlags & CUnit::kKindPlayerSlot, 0u);
    EXPECT_EQ(first->status.gauge3.maximum, SSampleUnit::kHoldGaugeValue / 3);
    EXPECT_EQ(first->status.gauge3.value, first->status.gauge3.maximum);

    CUnit* second = units->SpawnUnit(0, SampleParams());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(battle->playerUnit[0], first) << "player 0 keeps the unit it has";
    CUnit* third = units->SpawnUnit(1, SampleParams());
    EXPECT_EQ(battle->playerUnit[1], third);
    CUnit* other = units->SpawnUnit(4, SampleParams());
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->IsPlayerControlled());
    EXPECT_EQ(other->identity.playerIndex, CUnitIdentity::kNoPlayer);
    EXPECT_EQ(units->liveUnitCount, 4);
    EXPECT_EQ(units->unitSerialCounter, CUnitManager::kFirstSerial + 4);
}

// Every record of the pool has its two body volumes, linked and numbered, and a scene context of three
// lights; a spawn makes the bodies the unit's and cuts what hung after them.
TEST_F(UnitManagerTest, RecordsHoldTwoBodyVolumesAndAContextWhichReleaseAllGivesBack) {
    StartBattle();
    if (HasFatalFailure()) return;
    const CAttackInstancePool* attacks = battle->attackInstancePool;
    // The two bodies are taken when the pool is built, not at the spawn: this test has spawned no
    // unit yet, and already two attacks are in use for each record.
    EXPECT_EQ(attacks->pool.activeCount, 2 * CUnitManager::kPoolCapacity);
    for (std::int32_t i = 0; i < units->pool.capacity; ++i) {
        const CUnit& record = units->pool.block[i];
        ASSERT_NE(record.attackListFirst, nullptr) << i;
        ASSERT_EQ(record.attackListFirst->newerLink, record.attackListLast) << i;
        ASSERT_EQ(record.attackListFirst->slot, 0);
        ASSERT_EQ(record.attackListLast->slot, 1);
        ASSERT_NE(record.sceneContext, nullptr) << i;
    }
    EXPECT_EQ(units->pool.block[0].sceneContext->GetCount(0), 3u);

    CUnit* unit = units->SpawnExtraUnit(SampleParams());
    ASSERT_NE(unit, nullptr);
    // Kept before the launched attacks are attached, since they hang after the bodies and move the
    // end of the list; the release must bring the end back to this one.
    CAttackInstance* const secondBody = unit->attackListLast;
    for (int i = 0; i < 2; ++i) {
        CAttackInstance* launched = AcquireAttackInstance(battle->attackInstancePool);
        ASSERT_NE(launched, nullptr);
        unit->AttachAttack(launched);
    }
    EXPECT_EQ(attacks->pool.activeCount, 2 * CUnitManager::kPoolCapacity + 2);
    unit->ReleaseAttacks();
    EXPECT_EQ(attacks->pool.activeCount, 2 * CUnitManager::kPoolCapacity) << "the launched attacks went back";
    EXPECT_EQ(unit->attackListLast, secondBody);
    EXPECT_EQ(unit->attackListLast->newerLink, nullptr);
    EXPECT_EQ(unit->attackListFirst->newerLink, unit->attackListLast) << "the bodies stay";
    EXPECT_EQ(unit->attackListFirst->parameterUnit, unit);

    for (std::int32_t i = 0; i < 5; ++i) ASSERT_NE(units->SpawnExtraUnit(SampleParams()), nullptr);
    units->ReleaseAll();
    EXPECT_EQ(units->pool.activeCount, 0);
    EXPECT_EQ(units->pool.block, nullptr);
    EXPECT_EQ(units->liveUnitCount, 0);
    units->ReleaseAll();
    EXPECT_EQ(units->pool.block, nullptr) << "a second release finds nothing";
}

// ---- props ------------------------------------------------------------------------------------------------

TEST_F(UnitManagerTest, PropsOfEachClassStopAtTheirQuotaWithRisingSerials) {
    StartUnits(1);
    if (HasFatalFailure()) return;
    for (std::int32_t i = 0; i < CUnitManager::kMaxSmallProps; ++i) {
        // Types 0, 1 and 13 count as small and types 10 to 12 as large. The mix of 1 and 13 shows
        // that the quota is for the class and not for each type.
        COrbitingModel* prop = units->TakeProp(i % 2 == 0 ? 1 : 13);
        ASSERT_NE(prop, nullptr) << i;
        EXPECT_EQ(prop->sequence, i);
    }
    EXPECT_EQ(units->TakeProp(0), nullptr);
    EXPECT_EQ(units->smallPropCount, CUnitManager::kMaxSmallProps);
    for (std::int32_t i = 0; i < CUnitManager::kMaxLargeProps; ++i)
        ASSERT_NE(units->TakeProp(10 + i % 3), nullptr) << i;
    EXPECT_EQ(units->TakeProp(11), nullptr);
    EXPECT_EQ(units->largePropCount, CUnitManager::kMaxLargeProps);
    EXPECT_EQ(units->props->activeCount, CUnitManager::kMaxSmallProps + CUnitManager::kMaxLargeProps);

    units->ReleaseAll();
    EXPECT_EQ(units->smallPropCount, 0);
    EXPECT_EQ(units->largePropCount, 0);
    // The pool is looked up in the global table and not through the manager, which has just
    // released what it held.
    const auto* prop = static_cast<CPoolHolder<COrbitingModel>*>(BattleManagerTable[kPropPoolSlot]);
    EXPECT_EQ(prop->pool.activeCount, 0) << "the props go back to the prop pool, which stays";
}

// The props written by the save and read back into a fresh battle's pool.
class PropSnapshotTest : public UnitManagerTest {
protected:
    // Props take their model instances from the draw manager.
    void SetUp() override {
        UnitManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CModelDrawManager* models = CreateModelDrawManager(&drawHeap);
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(models->instancePool.Init(&drawHeap), 1);
        ASSERT_EQ(models->motionObjectPool.Init(&drawHeap), 1);
    }
    // The props go first because they hold instances of the draw manager, which is released next;
    // the base class then takes down the units. The null checks cover a set-up that stopped early.
    void TearDown() override {
        if (units != nullptr && units->props != nullptr) ClearProps();
        ReleaseModelDrawManager();
        UnitManagerTest::TearDown();
    }

    CFailingAllocator drawHeap{16 << 20};
    struct SProp {
        std::uint8_t type;
        float age;
        zuno::S_VECTOR4 position;
        std::int8_t tag;
    };

    // TakeProp reserves the record and counts it by class; Spawn then places it. Age and tag are
    // set last, so that Spawn cannot overwrite them. An assertion that fails here ends only this
    // helper, so the caller checks for it.
    void Place(const std::vector<SProp>& props) {
        for (const SProp& p : props) {
            COrbitingModel* prop = units->TakeProp(p.type);
            ASSERT_NE(prop, nullptr);
            ASSERT_EQ(prop->Spawn(p.type, p.position, nullptr, 1), 1);
            prop->age = p.age;
            prop->tag = p.tag;
        }
    }

    std::vector<SProp> Listed() const {
        std::vector<SProp> props;
        for (const COrbitingModel* prop = units->props->activeHead; prop != nullptr; prop = prop->next)
            props.push_back({prop->type, prop->age, prop->position, prop->tag});
        return props;
    }

    // Empties the props as a new battle would have them.
    void ClearProps() {
        for (COrbitingModel* prop = units->props->activeHead; prop != nullptr;) {
            COrbitingModel* next = prop->next;
            units->props->Release(prop);
            prop = next;
        }
        // The release above works on the pool alone, so the manager's two counters are set back by
        // hand; otherwise the next restore would meet a quota already partly used.
        units->smallPropCount = 0;
        units->largePropCount = 0;
    }

    static void PutEntry(std::vector<std::uint8_t>& image, const PropSnapshotEntry& entry) {
        const std::size_t at = image.size();
        image.resize(at + sizeof entry);
        std::memcpy(image.data() + at, &entry, sizeof entry);
    }
    // The count in the header and the number of entries that follow are separate, so a case can
    // make the two disagree. Entry i has the age 0.5 * i and stands at x = i.
    static std::vector<std::uint8_t> Image(std::int32_t count, std::int32_t entries, std::uint32_t type) {
        std::vector<std::uint8_t> image(4);
        std::memcpy(image.data(), &count, 4);
        for (std::int32_t i = 0; i < entries; ++i)
            PutEntry(image, {type, std::bit_cast<std::uint32_t>(0.5f * static_cast<float>(i)), 1.0f * i, 2.0f,
                             3.0f, 0x100u + static_cast<std::uint32_t>(i)});
        return image;
    }
};

TEST_F(PropSnapshotTest, PropsWrittenAreReadBackInListOrder) {
    StartUnits(1);
    if (HasFatalFailure()) return;
    const std::vector<SProp> props = {
        {1, 0.25f, {10.0f, 20.0f, 30.0f, 1.0f}, 7},
        {11, 4.5f, {-1.0f, 0.0f, 2.5f, 1.0f}, -3},
        {0, 0.0f, {5.0f, 5.0f, 5.0f, 1.0f}, 0},
    };
    Place(props);
    if (HasFatalFailure()) return;
    // Three entries of 24 bytes after the 4-byte count make 76 bytes; the 8 spare bytes show that
    // the save returns the end of what it wrote and not the end of the buffer.
    std::vector<std::uint8_t> image(4 + 3 * 24 + 8, 0xEE);
    std::uint8_t* end = units->SavePropSnapshot(image.data(), image.data() + image.size());
    ASSERT_EQ(end, image.data() + 4 + 3 * 24);
    EXPECT_EQ(image[0], 3);
    PropSnapshotEntry second;
    std::memcpy(&second, image.data() + 4 + 24, sizeof second);
    EXPECT_EQ(second.type, 11u);
    EXPECT_EQ(std::bit_cast<float>(second.value), 4.5f);
    // The tag -3 is stored as its byte 0xFD and widened without its sign, so the word is 0xFD and
    // not 0xFFFFFFFD.
    EXPECT_EQ(second.state, 0xFDu) << "the tag's byte";
    // With room for 75 bytes where 76 are needed the save answers null. The same image is restored
    // below, so the refused save must leave it usable.
    EXPECT_EQ(units->SavePropSnapshot(image.data(), image.data() + 4 + 3 * 24 - 1), nullptr)
        << "one byte short";

    ClearProps();
    TakeSeamCalls();
    EXPECT_EQ(units->RestorePropSnapshot(image.data(), end), end);
    const std::vector<SProp> restored = Listed();
    ASSERT_EQ(restored.size(), props.size());
    for (std::size_t i = 0; i < props.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(restored[i].type, props[i].type);
        EXPECT_EQ(restored[i].age, props[i].age);
        EXPECT_EQ(restored[i].position.x, props[i].position.x);
        EXPECT_EQ(restored[i].position.z, props[i].position.z);
        EXPECT_EQ(restored[i].tag, props[i].tag);
    }
    EXPECT_EQ(units->smallPropCount, 2);
    EXPECT_EQ(units->largePropCount, 1);
}

TEST_F(PropSnapshotTest, ARestoreKeepsToTheQuotasAndTheBytesThePartHolds) {
    StartUnits(1);
    if (HasFatalFailure()) return;
    // The restore stops at the count or at the last whole entry, and reads nothing for a negative
    // count. An entry over the quota is read but not placed: of forty, 32 become props, yet the
    // end is 4 + 24 * 40 = 964. With 5 bytes cut from four entries 91 remain, which hold 3 whole
    // ones.
    const struct {
        const char* name;
        std::int32_t count;
        std::int32_t entries;
        std::int32_t cut;  // bytes taken off the end of the image
        std::size_t restored;
        std::size_t readEntries;
    } cases[] = {
        {"none", 0, 0, 0, 0, 0},
        {"negative count", -5, 2, 0, 0, 0},
        {"forty of type 1", 40, 40, 0, 32, 40},
        {"count past the bytes", 9, 4, 0, 4, 4},
        {"last entry cut", 4, 4, 5, 3, 3},
        {"count cut", 4, 0, 1, 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ClearProps();
        std::vector<std::uint8_t> image = Image(test.count, test.entries, 1);
        image.resize(image.size() - static_cast<std::size_t>(test.cut));
        const std::uint8_t* end = units->RestorePropSnapshot(image.data(), image.data() + image.size());
        EXPECT_EQ(Listed().size(), test.restored);
        if (image.size() >= 4) {
            EXPECT_EQ(end, image.data() + 4 + 24 * test.readEntries);
        }
    }
    EXPECT_EQ(units->RestorePropSnapshot(nullptr, nullptr), nullptr);
}

// ---- effect requests --------------------------------------------------------------------------------------

class EffectRequestTest : public UnitManagerTest {
protected:
    void SetUp() override {
        UnitManagerTest::SetUp();
        if (HasFatalFailure()) return;
        StartUnits(2);
        if (HasFatalFailure()) return;
        effects = CreateEffectManager(&heap);
        ASSERT_NE(effects, nullptr);
        pools = CreateEffectInstancePool(&heap);
        ASSERT_NE(pools, nullptr);
        // Every kind is a row of the effect table naming the one effect.
        ASSERT_TRUE(spawns.SetUp(effects, pools, &heap, std::vector<std::uint16_t>(kRows, 0), 1));
    }
    void TearDown() override {
        if (pools != nullptr) pools->StopAll();
        spawns.Release();
        ReleaseEffectInstancePool();
        UnitManagerTest::TearDown();
    }

    int Queue(std::int32_t kind) {
        // The first record of the pool serves as the unit of every request; it need not be spawned
        // for a request to be queued. The result is 1 when queued and 0 when the half is full.
        return units->QueueEffectRequest(units->pool.block, {1.0f, 2.0f, 3.0f, 1.0f},
                                         {0.0f, 0.0f, 1.0f, 0.0f}, kind);
    }
    // The kinds (table rows) started since the last look, in row order: the world effects now running, which
    // are then ended.
    std::vector<std::int32_t> Started() {
        std::vector<std::int32_t> kinds;
        for (CEffectInstance* effect : spawns.LiveWorldEffects()) kinds.push_back(effect->userId);
        // Sorted so that the tests do not depend on the order in which the live effects are
        // listed; stopping them then makes the next call see only newer ones.
        std::sort(kinds.begin(), kinds.end());
        pools->StopAll();
        return kinds;
    }

    // With 32 requests in a half this makes 164 rows, enough for the kinds 0 to 63 and the kind 99
    // used below.
    static constexpr std::size_t kRows = 2 * CUnitManager::kEffectRequestsPerHalf + 100;
    CEffectManager* effects = nullptr;
    CEffectInstancePool* pools = nullptr;
    CEffectSpawnFixture spawns;
};

// A started effect follows a copy of the request's placement: its position, facing its direction.
TEST_F(EffectRequestTest, AnEffectStandsWhereItsRequestPlacedIt) {
    ASSERT_EQ(Queue(4), 1);
    units->FlushEffectRequests();
    const std::vector<CEffectInstance*> live = spawns.LiveWorldEffects();
    ASSERT_EQ(live.size(), 1u);
    const zuno::S_MATRIX44& placed = live[0]->placementMatrix;
    EXPECT_NE(live[0]->flags & CEffectInstance::kFlagFollowsTransform, 0u);
    EXPECT_EQ((std::vector<float>{placed.m[3][0], placed.m[3][1], placed.m[3][2]}),
              (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ((std::vector<float>{placed.m[2][0], placed.m[2][1], placed.m[2][2]}),
              (std::vector<float>{0.0f, 0.0f, 1.0f}));
}

// Frame by frame: what is queued in a frame alternates between the halves, and each frame's flush starts
// the requests of one half.
TEST_F(EffectRequestTest, RequestsOfOneFrameAreStartedOverTwoFlushes) {
    // Writes turn to the other half after each request, and flushes after each frame. Requests 6,
    // 7 and 8 go to halves 0, 1 and 0, so the third flush starts 6 and 8. Request 9 goes to half
    // 1, where it joins 7 and starts with it. A request here thus waits one frame at most.
    const struct {
        std::vector<std::int32_t> queued;
        std::vector<std::int32_t> started;
    } frames[] = {
        {{4, 5}, {4}}, {{}, {5}}, {{6, 7, 8}, {6, 8}}, {{9}, {7, 9}}, {{}, {}},
    };
    for (std::size_t frame = 0; frame < std::size(frames); ++frame) {
        SCOPED_TRACE(frame);
        for (std::int32_t kind : frames[frame].queued) EXPECT_EQ(Queue(kind), 1);
        units->FlushEffectRequests();
        EXPECT_EQ(Started(), frames[frame].started);
    }
}

TEST_F(EffectRequestTest, AFullHalfRefusesAndTheWriteIndexStillTurns) {
    for (std::int32_t i = 0; i < 2 * CUnitManager::kEffectRequestsPerHalf; ++i) ASSERT_EQ(Queue(i), 1) << i;
    // An even number of requests, 64, has brought the write index back to half 0 with both halves
    // full.
    EXPECT_EQ(units->writeHalf, 0);
    EXPECT_EQ(Queue(99), 0);
    EXPECT_EQ(units->writeHalf, 1) << "the 33rd request into half 0 moves on";
    EXPECT_EQ(Queue(99), 0);
    EXPECT_EQ(units->writeHalf, 0);
    EXPECT_EQ(units->effectRequestCounts[0], CUnitManager::kEffectRequestsPerHalf);
    // One flush empties half 0 alone: 32 effects start, its count returns to 0 and the read index
    // moves to half 1.
    units->FlushEffectRequests();
    EXPECT_EQ(Started().size(), static_cast<std::size_t>(CUnitManager::kEffectRequestsPerHalf));
    EXPECT_EQ(units->effectRequestCounts[0], 0);
    EXPECT_EQ(units->readHalf, 1);
}

// ---- special variants -------------------------------------------------------------------------------------

class SpecialVariantTest : public UnitManagerTest {
protected:
    void SetUp() override {
        UnitManagerTest::SetUp();
        if (HasFatalFailure()) return;
        // Variants 0 to 7 of the sample type are special, the rest (whose words are 0) not.
        content::SUnitTypeTables tables(212, 4);
        content::SUnitTypeRows type;
        // The word 0x10 shares a bit with the special mask 0x30, which makes variants 0 to 7
        // special; the word 0 of the others shares none.
        for (int v = 0; v < 8; ++v) type.variantWords[v] = 0x10;
        type.specialVariants = 0x30;
        tables.Put(SSampleUnit::kType, type);
        tables.AddTo(files);
    }
};

TEST_F(SpecialVariantTest, RandomVariantsTakeSpecialOnesOnlyUpToTheLimit) {
    StartBattle();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(IsSpecialVariant(SSampleUnit::kType, 0));
    EXPECT_FALSE(IsSpecialVariant(SSampleUnit::kType, 8)) << "a variant whose mask is 0";
    EXPECT_FALSE(IsSpecialVariant(SSampleUnit::kType, 16));
    EXPECT_FALSE(IsSpecialVariant(0, 0));
    UnitSpawnParams params = SampleParams();
    params.variant = UnitSpawnParams::kRandomVariant;
    std::vector<CUnit*> spawned;
    // Half of the 16 variants are special, so 30 even draws would give about 15 of them without a
    // limit; the special total must equal the limit, so the manager has to reach it within these
    // draws and then pass over further ones.
    for (std::int32_t i = 0; i < 30; ++i) spawned.push_back(units->SpawnExtraUnit(params));
    std::int32_t special = 0;
    for (CUnit* unit : spawned) {
        ASSERT_NE(unit, nullptr);
        ASSERT_GE(unit->identity.variant, 0);
        ASSERT_LT(unit->identity.variant, 16);
        if (unit->identity.variant < 8) ++special;
    }
    EXPECT_EQ(special, units->specialVariantLimit) << "once the limit is reached the draws go on";
    EXPECT_EQ(units->specialVariantCount, units->specialVariantLimit);
    // The count follows the living units: releasing them all brings it back to 0, which frees the
    // limit for later spawns.
    for (CUnit* unit : spawned) units->ReleaseUnit(unit);
    EXPECT_EQ(units->specialVariantCount, 0);
}

}  // namespace
