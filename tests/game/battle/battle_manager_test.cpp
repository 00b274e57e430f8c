/*
 * Checks the battle manager through GoogleTest: its creation and release, its player, pad and
 * camera queries, and the linked units and attacks it spawns. A test usually creates a manager
 * from a counting heap, writes public fields straight into it, its camera sets or its units, and
 * then calls one method and compares the result. Much of the state is global (the slot table, the
 * trail pool, the progress record, pad states, the stage grid), so it has to be put back before
 * the next test. The plain fixture needs only heaps, while the linked-unit and world-attack
 * fixtures load a sample game database before their manager starts. Creation settings and record
 * words must be set before the manager is made, because a second creation call returns the
 * existing one unchanged.
 */
#include "game/battle/battle_manager.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "app/application.h"
#include "math/byte_reader.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "tests/support/effect_spawn_fixture.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit_manager.h"
#include "online/online_flags.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"
#include "draw2d/canvas_2d.h"

namespace {

// The battle's per-battle slots, which the tear-down empties.
constexpr int kBattleSlots[] = {kModelSlotPoolSlot,  kStageQuadtreeSlot,  kAttackInstancePoolSlot,
                                kHitRecordListsSlot, kCameraDirectorSlot, kUnitManagerSlot,
                                kPropPoolSlot};

// Both sets' ratio and the ratio each of their five cameras asks for.
void ExpectCamerasRequest(const CCameraDirector& director, float aspect) {
    // The sets are visited by reference, so subtracting the array's start from a set's address
    // gives its index for the failure message.
    for (const CPlayerCameraSet& set : director.sets) {
        SCOPED_TRACE(testing::Message() << "set " << (&set - director.sets));
        EXPECT_FLOAT_EQ(set.aspect, aspect);
        // The five cameras have different static types, so each address is cast to the shared
        // base; a braced list in a range-for needs one element type.
        for (const CGameCamera* camera : {static_cast<const CGameCamera*>(&set.followCamera),
                                          static_cast<const CGameCamera*>(&set.motionCamera),
                                          static_cast<const CGameCamera*>(&set.lineCamera),
                                          static_cast<const CGameCamera*>(&set.pathCamera),
                                          static_cast<const CGameCamera*>(&set.eventCamera)})
            EXPECT_FLOAT_EQ(camera->requestedAspect, aspect);
    }
}

// Two heaps keep the accounting apart. The manager and its pools come from one whose requests and
// bytes the tests count, while the progress record and other helpers use the second and so do not
// disturb those counts.
class BattleManagerTest : public ::testing::Test {
protected:
    // Runs after tests that have already freed the manager as well as those that have not, so the
    // free has to accept an empty slot. The heaps are members of the fixture and outlive this
    // call, which lets both the manager and the record return their memory first.
    void TearDown() override {
        FreeBattleManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
    }

    // The same heap is given as the creating allocator and inside the parameters. A null result
    // means creation stopped part way, but a manager may still sit in its slot and must then be
    // freed.
    CBattleManager* Create(const BattleCreateParams& params) { return CreateBattleManager(&heap, params); }
    // The defaults describe a one-player offline battle without split screen. Tests override from
    // the left, so Params(2, 0, 1) is an online battle for two.
    BattleCreateParams Params(std::int32_t players = 1, std::int32_t split = 0, std::uint32_t online = 0) {
        BattleCreateParams params;
        params.allocator = &heap;
        params.playerCount = players;
        params.splitScreen = split;
        params.online = online;
        return params;
    }
    // Makes the record on first use and afterwards returns the global one, so words written
    // through one call are seen by later calls within the same test.
    CProgressRecord* Record() {
        if (GetProgressRecord() == nullptr) {
            EXPECT_EQ(CProgressRecord::Create(&recordHeap), 1);
        }
        return GetProgressRecord();
    }
    // Writes the online word as kPlaying alone, so a test that also needs the offline or committed
    // bit sets the whole word again itself. Call it before creation when the pad and camera slots
    // should follow the local player.
    void SetOnline(std::uint32_t localPlayer) {
        CProgressRecord* record = Record();
        record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
        record->SetRunWord(kRunLocalPlayer, localPlayer);
    }
    // Points at one pad's block of configuration bytes inside the record's options: the player
    // entry base, plus the pad number times the stride, plus the function table's offset. The
    // button maps are built from these bytes at creation or by LoadButtonMaps, so a later write
    // shows only after a reload.
    std::uint8_t* PadConfiguration(std::int32_t pad) {
        return Record()->options + kOptionsPlayerEntry +
               static_cast<std::uint32_t>(pad) * kOptionsPlayerStride + kOptionsFunctionTable;
    }

    // 64 << 20 is 67,108,864 bytes, which is room for a complete battle; allocation failures in
    // these tests are asked for by request number and do not come from running out.
    CFailingAllocator heap{64 << 20};
    CFailingAllocator recordHeap{1 << 20};
};

// The literal capacities and defaults below are a contract. They are written out as numbers, so
// changing a pool size or a starting value in the manager fails here until the number is changed
// too.
TEST_F(BattleManagerTest, CreationFillsEverySlotAndCopyField) {
    const float step = GetApplication().stepSeconds;
    // The application's step is global. It is set to a recognisable 0.025 for the creation alone
    // and put back before the first assertion, so a failed assertion cannot leave the altered step
    // to later tests.
    GetApplication().stepSeconds = 0.025f;
    CBattleManager* manager = Create(Params());
    GetApplication().stepSeconds = step;
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->realStep, 0.025f) << "both steps start at the frame timer's";
    EXPECT_EQ(manager->scaledStep, 0.025f);
    EXPECT_EQ(manager->finisher.unit, nullptr);
    EXPECT_EQ(manager->finisher.active, 0);
    EXPECT_EQ(manager->groupSpecial.state[0], CGroupSpecial::kIdle);
    EXPECT_EQ(manager->groupSpecial.state[1], CGroupSpecial::kIdle);
    EXPECT_EQ(manager->pairedMove.canvas, GetCanvas());
    EXPECT_EQ(BattleManagerTable[kBattleManagerSlot], manager);
    // The global slots and the manager's own members are two copies of the same pointers. Code may
    // reach a pool through either, so creation has to fill both and release has to empty both.
    EXPECT_EQ(manager->allocator, &heap);
    EXPECT_EQ(BattleManagerTable[kAttackInstancePoolSlot], manager->attackInstancePool);
    EXPECT_EQ(BattleManagerTable[kHitRecordListsSlot], manager->hitRecordLists);
    EXPECT_EQ(BattleManagerTable[kPropPoolSlot], manager->propPool);
    EXPECT_EQ(BattleManagerTable[kModelSlotPoolSlot], manager->modelSlotPool);
    EXPECT_EQ(TrailNodePool, manager->trailNodePool);
    EXPECT_EQ(BattleManagerTable[kUnitManagerSlot], manager->unitManager);
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], manager->cameraDirector);
    EXPECT_EQ(BattleManagerTable[kStageQuadtreeSlot], manager->stageQuadtree);
    EXPECT_EQ(BattleManagerTable[kThreadSlot], nullptr);

    EXPECT_EQ(manager->attackInstancePool->pool.capacity, 1534);
    EXPECT_EQ(manager->hitRecordLists->lists[0].capacity, 16);
    EXPECT_EQ(manager->hitRecordLists->lists[1].capacity, 16);
    EXPECT_EQ(manager->propPool->pool.capacity, 239);
    EXPECT_EQ(manager->modelSlotPool->pool.capacity, 4);
    EXPECT_EQ(manager->trailNodePool->pool.capacity, 16);
    EXPECT_EQ(BattleSwingChains.capacity, 239);
    EXPECT_EQ(BattleSwingChains.allocator, &heap);
    EXPECT_EQ(manager->unitManager->pool.capacity, 478);
    // The unit manager keeps the address of the pool inside the prop object, not a copy of it, so
    // that pointer is valid only as long as the prop pool lives.
    EXPECT_EQ(manager->unitManager->props, &manager->propPool->pool);
    EXPECT_EQ(manager->unitManager->unitLimit, 400);
    EXPECT_EQ(manager->unitManager->unitSerialCounter, 8);
    EXPECT_EQ(manager->unitManager->specialVariantLimit, 5);
    EXPECT_EQ(manager->cameraDirector->setCount, 2);
    EXPECT_EQ(manager->stageQuadtree->workAllocator, &heap);
    // GetAllocationInfo takes a non-const pointer, hence the const_cast; nothing is written
    // through it. Each of the three objects must carry allocation tag 43.
    for (const void* made :
         {static_cast<void*>(manager->unitManager), static_cast<void*>(manager->cameraDirector),
          static_cast<void*>(manager->stageQuadtree)})
        EXPECT_EQ(heap.GetAllocationInfo(const_cast<void*>(made))->tag, 43u);

    EXPECT_EQ(manager->playerCount, 1);
    EXPECT_EQ(manager->timeScale, 1.0f);
    EXPECT_EQ(manager->timeScaleTimer, -1.0f);
    EXPECT_EQ(manager->slowTimer, -1.0f);
    EXPECT_EQ(manager->finishCountdown, -1.0f);
    EXPECT_EQ(manager->stateFlags & CBattleManager::kStateAttackWindow, CBattleManager::kStateAttackWindow);
    EXPECT_EQ(manager->unitOverridePending, 1);
    EXPECT_EQ(manager->unitCapacity, 478);
    EXPECT_EQ(manager->unitCount, 0);
    EXPECT_NE(manager->units, nullptr);
    EXPECT_EQ(manager->burstBlocks[1].kind, 255);
    EXPECT_EQ(manager->worldUnit.identity.key, 0x7FFFFFFF);
    EXPECT_EQ(manager->worldUnit.kindFlags, 0x2u);
    EXPECT_EQ(manager->worldUnit.stateFlags.words[0], 0x2000u);
    EXPECT_EQ(manager->worldUnit.stateFlags.words[1], 0u);
    EXPECT_TRUE(manager->worldUnit.IsActive());
}

// Each kind of field is dirtied first, so a reset that skipped one would leave the mark behind.
// The flags are compared for equality: kind flags 0x42 must return to exactly 0x2, which shows
// they are assigned and not just masked.
TEST_F(BattleManagerTest, ResettingTheWorldUnitEmptiesItAndItsActionRecord) {
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    CUnit& world = manager->worldUnit;
    world.position = {1.0f, 2.0f, 3.0f, 1.0f};
    world.kindFlags |= 0x40;
    world.status.side = 2;
    world.status.statScales[1] = 7;
    world.status.stats[1] = 8;
    // The pointer to the action record is cleared as well, so the reset has to link the world unit
    // to the manager's own buffer again and not only clear the buffer's bytes.
    world.actionRecord = nullptr;
    manager->worldActionRecord[0] = 0x5A;
    manager->worldActionRecord[271] = 0xA5;

    manager->ResetWorldUnit();
    EXPECT_EQ(world.actionRecord, manager->worldActionRecord);
    // An ASSERT stops at the first byte that is not zero, where an EXPECT would report each
    // remaining byte of the buffer.
    for (const std::uint8_t byte : manager->worldActionRecord) ASSERT_EQ(byte, 0);
    // Only entry 0 of the scales and stats goes back to 100; entry 1, dirtied to 7 and 8 above,
    // goes to 0.
    EXPECT_EQ(world.status.statScales[0], 100);
    EXPECT_EQ(world.status.stats[0], 100);
    EXPECT_EQ(world.status.statScales[1], 0);
    EXPECT_EQ(world.status.stats[1], 0);
    EXPECT_EQ(world.position.x, 0.0f);
    EXPECT_EQ(world.status.side, 0);
    EXPECT_EQ(world.kindFlags, 0x2u);
    EXPECT_EQ(world.stateFlags.words[0], 0x2000u);
    EXPECT_EQ(world.identity.key, 0x7FFFFFFF);
    EXPECT_TRUE(world.IsActive());
}

// Creation with a filled slot ignores the new parameters: the second call asks for two players,
// yet the count stays 1 and no memory is taken. To change a battle's settings the old manager has
// to be freed first.
TEST_F(BattleManagerTest, ASetSlotIsHandedBackWithoutInitialisingAgain) {
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    const std::int32_t bytes = heap.BytesInUse();
    // Both values differ from what creation writes (1.0 and the attack-window bit), so a repeated
    // initialisation would show.
    manager->timeScale = 0.25f;
    manager->stateFlags = 0;
    EXPECT_EQ(Create(Params(2)), manager);
    EXPECT_EQ(manager->timeScale, 0.25f);
    EXPECT_EQ(manager->stateFlags, 0u);
    EXPECT_EQ(manager->playerCount, 1);
    EXPECT_EQ(heap.BytesInUse(), bytes);
}

// Each allocation of a creation refused in turn: creation stops at that request and the load step's
// tear-down gives everything back.
TEST_F(BattleManagerTest, AFailureAtEveryRequestStopsCreationThereAndTheTearDownReleasesAll) {
    // Request number 0 refuses nothing. FailRequest also restarts the request count, which the
    // loop below relies on when it expects exactly k requests after arming refusal k.
    heap.FailRequest(0);
    ASSERT_NE(Create(Params()), nullptr);
    const std::int32_t requests = heap.Requests();
    FreeBattleManager();
    // An empty heap after a complete creation and release is the baseline; without it the
    // zero-byte checks in the loop would prove nothing about partial creations.
    ASSERT_EQ(heap.BytesInUse(), 0);
    ASSERT_GT(requests, 10);

    // Request numbers start at 1 and the last one is included, so the refusal falls once on each
    // allocation, from the manager itself to the final block.
    for (std::int32_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE(k);
        heap.FailRequest(k);
        EXPECT_EQ(Create(Params()), nullptr);
        EXPECT_EQ(heap.Requests(), k) << "nothing is asked for after the refusal";
        // With k = 1 the manager's own allocation is refused and the slot stays empty. From k = 2
        // on the manager exists and stays in its slot, although creation returned null.
        EXPECT_EQ(BattleManagerTable[kBattleManagerSlot] != nullptr, k > 1) << "slot 15 keeps a made manager";
        // This has to cope with each stage of a half-built battle, including k = 1 where there is
        // no manager, because members after the refused request were not made.
        FreeBattleManager();
        EXPECT_EQ(BattleManagerTable[kBattleManagerSlot], nullptr);
        for (int slot : kBattleSlots) EXPECT_EQ(BattleManagerTable[slot], nullptr) << slot;
        EXPECT_EQ(TrailNodePool, nullptr);
        EXPECT_EQ(BattleSwingChains.block, nullptr);
        EXPECT_EQ(heap.BytesInUse(), 0);
    }
    // Lifts the refusal left armed by the last pass, so that the heap serves requests normally
    // again.
    heap.FailRequest(0);
}

TEST_F(BattleManagerTest, ARefusedTrailPoolLeavesTheLaterSingletonsUnmade) {
    // A complete creation and release comes first, which shows that the refusal armed next is the
    // only reason for the failure.
    heap.FailRequest(0);
    ASSERT_NE(Create(Params()), nullptr);
    FreeBattleManager();
    // The manager, then a holder and a block for each of the attack, prop, model-slot pools and two blocks
    // for the hit records: the trail holder is request 11.
    heap.FailRequest(11);
    // The ten requests that succeed are one manager, three pools at two requests each, and three
    // for the hit records: 1 + 6 + 3 = 10. A new allocation placed ahead of the trail pool shifts
    // the number 11 used here.
    EXPECT_EQ(Create(Params()), nullptr);
    // The returned null and the filled slot differ on purpose of the check: a manager in the slot
    // does not mean that creation finished, so success has to be read from the returned pointer.
    CBattleManager* manager = GetBattleManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->modelSlotPool, nullptr);
    EXPECT_EQ(manager->trailNodePool, nullptr);
    EXPECT_EQ(BattleManagerTable[kUnitManagerSlot], nullptr);
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], nullptr);
    EXPECT_EQ(BattleManagerTable[kStageQuadtreeSlot], nullptr);
    // Works on the partly built battle too: objects that were made are released, absent ones are
    // passed over, and the manager keeps its slot.
    ReleaseBattleObjects();
    for (int slot : kBattleSlots) EXPECT_EQ(BattleManagerTable[slot], nullptr) << slot;
    EXPECT_EQ(GetBattleManager(), manager);
}

// Release comes in two stages. ReleaseBattleObjects returns the pools and singletons and clears
// both sets of pointers to them, while the manager itself survives until FreeBattleManager.
TEST_F(BattleManagerTest, ReleaseBattleObjectsEmptiesTheSlotsAndCopiesButKeepsTheManager) {
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    ReleaseBattleObjects();
    for (int slot : kBattleSlots) EXPECT_EQ(BattleManagerTable[slot], nullptr) << slot;
    EXPECT_EQ(TrailNodePool, nullptr);
    EXPECT_EQ(BattleSwingChains.block, nullptr);
    EXPECT_EQ(GetBattleManager(), manager);
    // The manager's copies are read after the release, so a pointer left standing here would refer
    // to freed memory even though its global slot is empty.
    for (const void* copy :
         {static_cast<const void*>(manager->attackInstancePool),
          static_cast<const void*>(manager->hitRecordLists), static_cast<const void*>(manager->propPool),
          static_cast<const void*>(manager->modelSlotPool), static_cast<const void*>(manager->trailNodePool),
          static_cast<const void*>(manager->stageQuadtree), static_cast<const void*>(manager->cameraDirector),
          static_cast<const void*>(manager->unitManager)})
        EXPECT_EQ(copy, nullptr);
    // The unit array's capacity drops to 0 together with its pointer, so a loop bounded by the
    // capacity does not touch the missing array.
    EXPECT_EQ(manager->units, nullptr);
    EXPECT_EQ(manager->unitCapacity, 0);
    EXPECT_EQ(manager->eventScene.loadState, CEventScene::kStateUnloaded);
    // Only the manager is left; freeing it empties the heap.
    FreeBattleManager();
    EXPECT_EQ(GetBattleManager(), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(BattleManagerTest, PlayerSlotsFollowThePlayersSplitScreenAndTheOnlineRule) {
    // Pads and camera sets are numbered 0 and 1, so a 2 in the expected columns marks a player
    // without one. Two offline players sharing a view have pads 0 and 1 but both use camera set 0.
    // Online with local player 1, that player takes pad 0 and set 0, the remote one gets 2 for
    // both, and the split-screen request has no effect.
    const struct {
        std::int32_t players;
        std::int32_t split;
        std::uint32_t online;
        std::uint32_t localPlayer;
        std::int32_t pad[2];
        std::int32_t camera[2];
    } cases[] = {
        {1, 0, 0, 0, {0, 2}, {0, 2}}, {2, 0, 0, 0, {0, 1}, {0, 0}}, {2, 1, 0, 0, {0, 1}, {0, 1}},
        {2, 1, 1, 1, {2, 0}, {2, 0}}, {2, 0, 1, 0, {0, 2}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.players << " " << c.split << " " << c.online << " " << c.localPlayer);
        // Creation reads the local player from the record, so the word must be written first. It
        // is written for offline rows too, which stops a value from the previous row carrying
        // over.
        Record()->SetRunWord(kRunLocalPlayer, c.localPlayer);
        CBattleManager* manager = Create(Params(c.players, c.split, c.online));
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->padSlot[0], c.pad[0]);
        EXPECT_EQ(manager->padSlot[1], c.pad[1]);
        EXPECT_EQ(manager->cameraSet[0], c.camera[0]);
        EXPECT_EQ(manager->cameraSet[1], c.camera[1]);
        // Without this the next pass would be handed the same manager with the previous row's
        // slots.
        FreeBattleManager();
    }
}

TEST_F(BattleManagerTest, ButtonMapsTakeOnlyConfigurationBytesZeroToNine) {
    // A configuration byte is an index into a button table, not a shift count: byte 3 gives 0x8,
    // but byte 4 gives 0x40 and byte 6 gives 0x10. The byte counts as signed, so -1 and -128 fall
    // below the range and 10 and 127 above it, and such a byte maps to no button.
    const struct {
        std::int8_t byte;
        std::uint32_t bit;
    } cases[] = {{0, 0x1}, {3, 0x8}, {4, 0x40}, {6, 0x10}, {9, 0x800}, {10, 0}, {-1, 0}, {127, 0}, {-128, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.byte});
        // All ten bytes get the same value, so each entry that follows the configuration must show
        // the same bit. Writing through uint8_t stores -1 as 0xFF, which reads back as -1.
        for (std::int32_t i = 0; i < 10; ++i) PadConfiguration(1)[i] = static_cast<std::uint8_t>(c.byte);
        CBattleManager* manager = Create(Params(2));
        ASSERT_NE(manager, nullptr);
        // Player 1 of a two-player battle has pad 1, the pad whose bytes were just written.
        const std::uint32_t* map = manager->buttonMaps[1];
        for (std::int32_t entry : {0, 7, 14, 15}) EXPECT_EQ(map[entry], c.bit) << entry;
        // Entries 8 to 13 ignore the configuration: 8 to 11 stay 0x10, 12 is 0x100 and 13 is 0x200
        // even in rows whose byte is out of range.
        for (std::int32_t entry = 8; entry <= 11; ++entry) EXPECT_EQ(map[entry], 0x10u) << entry;
        EXPECT_EQ(map[12], 0x100u);
        EXPECT_EQ(map[13], 0x200u);
        FreeBattleManager();
    }
}

TEST_F(BattleManagerTest, ButtonMapsReadTheirPadsRecordAndAPadAboveOneReadsByteZero) {
    std::uint8_t* pad0 = PadConfiguration(0);
    // Giving each byte its own index as value shows which byte feeds which entry. Entries 0 to 7
    // take bytes 0 to 7, entry 14 takes byte 8 and entry 15 takes byte 9.
    for (std::uint8_t i = 0; i < 10; ++i) pad0[i] = i;
    // Byte 8 is changed to 6, so entry 14 must read 0x10, the bit that belongs to value 6.
    pad0[8] = 6;
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    const std::uint32_t expected[16] = {0x1,  0x2,  0x4,  0x8,  0x40,  0x80,  0x10, 0x20,
                                        0x10, 0x10, 0x10, 0x10, 0x100, 0x200, 0x10, 0x800};
    for (std::int32_t entry = 0; entry < 16; ++entry)
        EXPECT_EQ(manager->buttonMaps[0][entry], expected[entry]);

    pad0[0] = 5;
    // Only pads 0 and 1 have a configuration of their own. With pad 3 the configurable entries all
    // take pad 0's first byte, so value 5 gives 0x80 in entries 0, 1, 7, 14 and 15, while entry 12
    // keeps its fixed 0x100.
    manager->padSlot[0] = 3;
    // The maps are cached in the manager, so neither the changed byte nor the new pad number has
    // an effect until they are loaded again.
    manager->LoadButtonMaps();
    for (std::int32_t entry : {0, 1, 7, 14, 15}) EXPECT_EQ(manager->buttonMaps[0][entry], 0x80u) << entry;
    EXPECT_EQ(manager->buttonMaps[0][12], 0x100u);
}

TEST_F(BattleManagerTest, AssignPlayerUnitTakesActiveUnitsOnly) {
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    const CPlayerCameraSet* sets = manager->cameraDirector->sets;
    // Builds a unit with the active bit set, because assignment ignores units without it.
    auto activeUnit = [] {
        auto unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        return unit;
    };
    std::unique_ptr<CUnit> first = activeUnit();
    auto inactive = std::make_unique<CUnit>();
    // Raised by hand so that its later clearing is visible: a successful assignment drops this
    // bit, a refused one leaves it.
    manager->stateFlags |= CBattleManager::kStateFlag40;
    TakeSeamCalls();

    // The inactive unit is turned away before anything is written, so the player's previous unit,
    // the camera and the state flags stay as they were.
    manager->AssignPlayerUnit(inactive.get(), 0, 1, 0);
    EXPECT_EQ(manager->playerUnit[0], nullptr);
    EXPECT_NE(manager->stateFlags & CBattleManager::kStateFlag40, 0u) << "an inactive unit changes nothing";

    // Player 3 is folded to player 0 and not rejected. The 1 in the third argument asks for the
    // camera as well, so the follow camera moves to the unit in the same call.
    manager->AssignPlayerUnit(first.get(), 3, 1, 0);
    EXPECT_EQ(manager->playerUnit[0], first.get()) << "players 2 and above mean player 0";
    EXPECT_TRUE(first->IsPlayerControlled());
    EXPECT_EQ(first->GetPlayerIndex(), 0);
    EXPECT_EQ(sets[0].followCamera.GetFollowedUnit(), first.get()) << "player 0's follow camera follows it";
    EXPECT_EQ(manager->stateFlags & CBattleManager::kStateFlag40, 0u);

    std::unique_ptr<CUnit> second = activeUnit();
    // With the third argument 0 the player changes units but the camera does not. The old unit
    // loses its player index and control, yet it is still the one being followed.
    manager->AssignPlayerUnit(second.get(), 0, 0, 0);
    EXPECT_EQ(manager->playerUnit[0], second.get());
    EXPECT_FALSE(first->IsPlayerControlled()) << "the previous unit is released";
    EXPECT_EQ(first->GetPlayerIndex(), CUnitIdentity::kNoPlayer);
    EXPECT_EQ(sets[0].followCamera.GetFollowedUnit(), first.get()) << "no camera asked for";

    // Player 1 has no camera set in a one-player battle: nothing binds it.
    std::unique_ptr<CUnit> third = activeUnit();
    // The unit becomes player 1's in any case; only the camera step is skipped, since a one-player
    // battle gives player 1 no camera set. Set 0 must not be taken in its place.
    manager->AssignPlayerUnit(third.get(), 1, 1, 0);
    EXPECT_EQ(third->GetPlayerIndex(), 1);
    EXPECT_EQ(sets[0].followCamera.GetFollowedUnit(), first.get());
    EXPECT_EQ(sets[1].followCamera.GetFollowedUnit(), nullptr);
}

TEST_F(BattleManagerTest, AttachingAPlayersCameraDropsAnOwnerlessLockAndResetsUnlessAShotKeepsIt) {
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    CUnit locked;
    CUnit owner;
    // The two outcomes are independent. The lock survives only when it has an owner, whatever the
    // mode. The set returns to the follow camera unless a unit shot is running or an event shot
    // carries kFlagSpecial; the same event mode without that flag is reset.
    const struct {
        const char* name;
        ECameraMode mode;
        std::uint32_t flags;
        CUnit* lockOwner;
        bool reset;
        bool lockKept;
    } cases[] = {
        {"follow camera", kCameraModeFollow, 0, nullptr, true, false},
        {"owned lock", kCameraModeSpareLine5, 0, &owner, true, true},
        {"unit motion shot", kCameraModeUnitShot, 0, nullptr, false, false},
        {"special event shot", kCameraModeTableEvent, CCameraDirector::kFlagSpecial, nullptr, false, false},
        {"plain event shot", kCameraModeTableEvent, 0, nullptr, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CPlayerCameraSet& set = manager->cameraDirector->sets[0];
        // Assigning a fresh set removes the unit pointers left by the previous row, whose local
        // unit no longer exists.
        set = CPlayerCameraSet{};
        set.mode = test.mode;
        set.flags = test.flags;
        set.lockOn = 1;
        set.lockedUnit = &locked;
        set.lockOwner = test.lockOwner;
        // 0.75 differs from the follow camera's default of 16/9, so the requested aspect tells
        // whether a reset took place: 0.75 after one, 16/9 when the shot was kept.
        set.aspect = 0.75f;
        CUnit unit;
        unit.AttachPlayerCamera(0, 0);
        EXPECT_EQ(set.followCamera.GetFollowedUnit(), &unit);
        EXPECT_EQ(set.lockedUnit, test.lockKept ? &locked : nullptr);
        EXPECT_EQ(set.lockOn, test.lockKept ? 1 : 0);
        EXPECT_EQ(set.mode, test.reset ? kCameraModeFollow : test.mode);
        EXPECT_FLOAT_EQ(set.followCamera.requestedAspect, test.reset ? 0.75f : 16.0f / 9.0f)
            << "a reset attaches the follow camera at the view's aspect";
        EXPECT_EQ(set.motionCamera.unit, &unit) << "binding gives the motion camera the unit too";
    }
    // Player 1 has no camera set in a one-player battle.
    CUnit unit;
    unit.AttachPlayerCamera(1, 0);
    EXPECT_EQ(manager->cameraDirector->sets[1].followCamera.GetFollowedUnit(), nullptr);
}

TEST_F(BattleManagerTest, OnlinePlayServesOnlyTheLocalPlayer) {
    SetOnline(1);
    CBattleManager* manager = Create(Params(2, 0, 1));
    ASSERT_NE(manager, nullptr);
    // Creation gave the remote player 0 no camera set. Pointing it at set 0, which the local
    // player 1 also uses, means the different answers below come from the online rule alone.
    manager->cameraSet[0] = 0;
    manager->cameraDirector->sets[0].holdsPlayer = 1;
    EXPECT_FALSE(manager->IsPlayerServed(0));
    EXPECT_TRUE(manager->IsPlayerServed(1));
    EXPECT_EQ(manager->IsPlayerCameraHeld(0), 0) << "the remote player's held set answers 0";
    EXPECT_EQ(manager->IsPlayerCameraHeld(1), 1);
    // Out-of-range players are refused here, unlike in AssignPlayerUnit or CanPlayerAct, where 2
    // and above mean player 0.
    for (std::int32_t player : {-1, 2}) EXPECT_FALSE(manager->IsPlayerServed(player)) << player;

    // The offline bit outweighs the playing bit. The flags are read from the record at each query,
    // so the running manager needs no new creation.
    Record()->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | SOnlineFlags::kOffline);
    EXPECT_TRUE(manager->IsPlayerServed(0)) << "offline both players are served";
    EXPECT_EQ(manager->IsPlayerCameraHeld(0), 1);
}

TEST_F(BattleManagerTest, ActAndHitQueriesReadThePlayersUnitOrItsLinkedBody) {
    CBattleManager* manager = Create(Params(2));
    ASSERT_NE(manager, nullptr);
    auto unit = std::make_unique<CUnit>();
    auto body = std::make_unique<CUnit>();
    auto companion = std::make_unique<CUnit>();
    constexpr std::uint32_t kFrozen = 0x10000;
    constexpr std::uint32_t kGuarding = 0x8000;
    // Acting is refused when the unit is frozen or has a companion. Being hit is refused when it
    // is frozen, or when it is guarding with button bit 0x80 in either button word. A companion
    // does not prevent a hit, guarding does not prevent acting, and bit 0x8 does not count as the
    // guard button.
    const struct {
        const char* name;
        std::uint32_t status1;
        std::uint32_t pressed;
        std::uint32_t pressedAlt;
        bool linked;
        bool withCompanion;
        bool act;
        bool hit;
    } cases[] = {
        {"plain", 0, 0, 0, false, false, true, true},
        {"frozen", kFrozen, 0, 0, false, false, false, false},
        {"with a companion", 0, 0, 0, false, true, false, true},
        {"guarding, button up", kGuarding, 0x8, 0, false, false, true, true},
        {"guarding, button down", kGuarding, 0x80, 0, false, false, true, false},
        {"guarding, second button set", kGuarding, 0, 0x80, false, false, true, false},
        {"linked body frozen", kFrozen, 0, 0, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from new units, which frees the old ones, so the player's pointer has to
        // be set again before the queries run.
        unit = std::make_unique<CUnit>();
        body = std::make_unique<CUnit>();
        // In a linked row the status goes on the body while the player's own unit stays plain. A
        // query that read the player's unit directly would answer true and fail.
        CUnit* read = c.linked ? body.get() : unit.get();
        if (c.linked) {
            // The link needs both the state bit and the pointer to the body.
            unit->stateFlags.words[1] |= CUnit::kState1Linked;
            unit->linkedUnit = body.get();
        }
        read->status.statusFlags.words[1] = c.status1;
        read->input.buttonsPressed = c.pressed;
        read->input.buttonsPressedAlt = c.pressedAlt;
        read->companionUnit = c.withCompanion ? companion.get() : nullptr;
        manager->playerUnit[0] = unit.get();
        EXPECT_EQ(manager->CanPlayerAct(0), c.act);
        EXPECT_EQ(manager->CanPlayerBeHit(0), c.hit);
        EXPECT_EQ(manager->CanPlayerAct(2), c.act) << "indices of 2 and above mean player 0";
    }
    unit = std::make_unique<CUnit>();
    manager->playerUnit[0] = unit.get();
    // A negative index is refused, whereas 2 and above are folded to player 0. Index 1 is in range
    // but has no unit, and that answers false too.
    EXPECT_FALSE(manager->CanPlayerAct(-1));
    EXPECT_FALSE(manager->CanPlayerAct(1)) << "no unit";
    EXPECT_FALSE(manager->CanPlayerBeHit(1));
    // Player 0's unit is new and free to act, so only its being the remote player can turn the
    // answers to false.
    SetOnline(1);
    EXPECT_FALSE(manager->CanPlayerAct(0)) << "the remote player";
    EXPECT_FALSE(manager->CanPlayerBeHit(0));
    // The unit is a local that is destroyed before TearDown frees the manager, so the manager's
    // raw pointer is cleared first.
    manager->playerUnit[0] = nullptr;
}

TEST_F(BattleManagerTest, CameraQueriesReadThePlayersCameraSet) {
    CBattleManager* manager = Create(Params(2, 1));
    ASSERT_NE(manager, nullptr);
    CCameraDirector* director = manager->cameraDirector;
    auto target = std::make_unique<CUnit>();
    auto locked = std::make_unique<CUnit>();
    auto special = std::make_unique<CUnit>();
    // A set normally reports the follow camera's unit, even with a lock on. Only an event shot
    // with flag 0x4000 reports the event camera's unit instead. The same flag in stage-focus mode
    // turns the focus query on and leaves the reported unit alone. The path and setting-event
    // modes are the two that are not free.
    const struct {
        ECameraMode mode;
        std::uint32_t flags;
        std::int32_t lockOn;
        bool withTarget;
        const CUnit* followed;
        bool focusMode;
        bool free;
    } cases[] = {
        {kCameraModeFollow, 0, 0, true, target.get(), false, true},
        {kCameraModeFollow, 0, 0, false, nullptr, false, true},
        {kCameraModeFollow, 0, 1, true, target.get(), false, true},
        {kCameraModeTableEvent, 0x4000, 1, true, special.get(), false, true},
        {kCameraModeTableEvent, 0, 0, true, target.get(), false, true},
        {kCameraModeStageFocus, 0x4000, 0, true, target.get(), true, true},
        {kCameraModeStageFocus, 0, 0, true, target.get(), false, true},
        {kCameraModePath, 0, 0, true, target.get(), false, false},
        {kCameraModeSettingEvent, 0, 0, true, target.get(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.flags << " lock " << c.lockOn);
        // The battle was made with split screen, so player 1 owns set 1 and the queries for player
        // 1 read this set.
        CPlayerCameraSet& set = director->sets[1];
        set.mode = c.mode;
        set.flags = c.flags;
        set.lockOn = c.lockOn;
        set.followCamera.unit = c.withTarget ? target.get() : nullptr;
        // A locked unit is present in each row though no row expects it, so a query that returned
        // the lock target would fail.
        set.lockedUnit = locked.get();
        // An event shot of flag 0x4000 shows its own unit in mode 13.
        set.eventCamera.unit = special.get();
        set.eventCamera.flags = c.flags;
        // The director returns the raw hold value 3, while the manager's query reduces it to 1.
        set.holdsPlayer = 3;
        EXPECT_EQ(director->GetPlayerUnit(1), c.followed);
        EXPECT_EQ(director->IsStageFocusActive(1), c.focusMode);
        EXPECT_EQ(director->IsPlayerFreeCamera(1), c.free);
        EXPECT_EQ(director->GetPlayerCameraHold(1), 3);
        EXPECT_EQ(manager->IsPlayerCameraHeld(1), 1);
        EXPECT_EQ(manager->IsPlayerCameraBusy(1), c.free ? 0 : 1) << "a scripted path or setting event";
        EXPECT_EQ(manager->IsCameraEventRunning(), c.free ? 0 : 1);
    }
    // The path mode would count as busy, so the zeros that follow can only come from the missing
    // camera set.
    director->sets[1].mode = kCameraModePath;
    manager->cameraSet[1] = CBattleManager::kNone;
    EXPECT_EQ(manager->IsPlayerCameraBusy(1), 0) << "no camera set: nothing runs";
    EXPECT_EQ(director->GetPlayerUnit(1), nullptr);
    EXPECT_EQ(director->GetPlayerCameraHold(1), 0);
    // Not free and not busy at once: for a player without a camera set the two queries are not
    // opposites, so one cannot replace the other.
    EXPECT_FALSE(director->IsPlayerFreeCamera(1));
    EXPECT_EQ(manager->IsPlayerCameraHeld(1), 0);
    EXPECT_EQ(director->GetPlayerUnit(-1), nullptr);
}

TEST_F(BattleManagerTest, TwoViewModeSplitsAndJoinsTheScreen) {
    // The scene environment table holds the view settings that the mode switch writes. It must
    // exist before the switch for those writes to be checked, and it is released at the end
    // because the fixture's TearDown does not do so.
    CSceneEnvironmentTable* selector = CreateSceneEnvironmentTable(&recordHeap);
    ASSERT_NE(selector, nullptr);
    CBattleManager* manager = Create(Params(2));
    ASSERT_NE(manager, nullptr);
    auto unit = std::make_unique<CUnit>();
    CCameraDirector* director = manager->cameraDirector;

    manager->SetTwoViewMode(1, unit.get());
    EXPECT_NE(manager->stateFlags & CBattleManager::kStateTwoViewsRequested, 0u);
    EXPECT_EQ(manager->cameraSet[1], 1);
    // Player 1 started on pad 1 in this two-player battle; the second view moves that player to
    // pad 0, shared with the first.
    EXPECT_EQ(manager->padSlot[1], 0);
    // Each half of the screen is half as wide at full height: 16/9 divided by 2 is 0.8888889. Both
    // sets must ask for it, not only the new one.
    ExpectCamerasRequest(*director, 0.8888889f);
    EXPECT_EQ(director->sets[0].viewportEntry, 7);
    EXPECT_EQ(director->sets[1].viewportEntry, 8);
    EXPECT_EQ(director->sets[1].followCamera.GetFollowedUnit(), unit.get());
    EXPECT_EQ(selector->viewSettings[0], 1);
    EXPECT_EQ(selector->viewSettings[1], 2);

    manager->SetTwoViewMode(0, nullptr);
    EXPECT_EQ(manager->stateFlags & CBattleManager::kStateTwoViewsRequested, 0u);
    // Joining the views does not simply undo the request; it also raises the single-view override,
    // so the state flags differ from those of a battle that was not split.
    EXPECT_NE(manager->stateFlags & CBattleManager::kStateSingleViewOverride, 0u);
    // Player 1 loses camera set and pad alike. The battle's original pad 1 is not restored.
    EXPECT_EQ(manager->cameraSet[1], CBattleManager::kNone);
    EXPECT_EQ(manager->padSlot[1], CBattleManager::kNone);
    EXPECT_EQ(manager->viewController[1], nullptr);
    ExpectCamerasRequest(*director, 16.0f / 9.0f);
    EXPECT_EQ(director->sets[0].viewportEntry, 0);
    EXPECT_EQ(selector->viewSettings[0], 0);
    ReleaseSceneEnvironmentTable();
}

TEST_F(BattleManagerTest, TheSecondViewDrawsThroughTheSystemsSecondControllerButTheFirstDuringTheEventScene) {
    // The second view's controller is a member of this system object, which therefore has to exist
    // before the views are split.
    CGameSystemManager* system = CreateGameSystemManager(&heap);
    ASSERT_NE(system, nullptr);
    CBattleManager* manager = Create(Params(2));
    ASSERT_NE(manager, nullptr);
    manager->SetTwoViewMode(1, nullptr);
    EXPECT_EQ(manager->viewController[1], &system->playerViews[1]);
    manager->SetTwoViewMode(0, nullptr);
    EXPECT_EQ(manager->viewController[1], nullptr);
    // While the event scene plays, the second view uses the first controller. The choice is made
    // when the mode is set, so the state is changed between joining and splitting again.
    manager->eventScene.loadState = CEventScene::kStatePlaying;
    manager->SetTwoViewMode(1, nullptr);
    EXPECT_EQ(manager->viewController[1], &system->playerViews[0]);
    // The manager holds a pointer into the system's view array, so it is freed before the system
    // goes.
    FreeBattleManager();
    ReleaseGameSystemManager();
}

TEST_F(BattleManagerTest, AttackTrailsExistForPlayersZeroAndOneAndSlotsZeroAndOne) {
    CBattleManager* manager = Create(Params());
    ASSERT_NE(manager, nullptr);
    CAttackInstance first;
    first.attackId = 11;
    // Both indices are limited to 0 and 1. Each pair breaks one limit and keeps the other valid,
    // so neither can be dropped unnoticed, and a refused call returns null.
    for (const auto& [player, slot] : {std::pair{-1, 0}, std::pair{2, 0}, std::pair{0, 2}, std::pair{0, -1}})
        EXPECT_EQ(manager->SetAttackTrail(player, slot, &first), nullptr) << player << " " << slot;

    SAttackTrail* trail = manager->SetAttackTrail(1, 1, &first);
    ASSERT_EQ(trail, &manager->attackTrails[1][1]);
    EXPECT_EQ(trail->attack, &first);
    EXPECT_EQ(trail->attackId, 11);
    // Makes the first attack use the trail as a launched one would, so there is a link to cut when
    // the second attack takes the slot over.
    first.externalHits = trail;
    CAttackInstance second;
    second.attackId = 12;
    // The slot's storage is reused and the same address comes back. The old attack's pointer must
    // therefore be cleared, or it would go on recording into the new attack's trail.
    EXPECT_EQ(manager->SetAttackTrail(1, 1, &second), trail);
    EXPECT_EQ(first.externalHits, nullptr) << "the previous attack no longer uses the trail";
    EXPECT_EQ(trail->attack, &second);
    EXPECT_EQ(trail->attackId, 12);
}

TEST_F(BattleManagerTest, InputIsSuspendedWhileAPlayerIsBusyOrTheMissionsEventCameraRuns) {
    CBattleManager* manager = Create(Params(2));
    ASSERT_NE(manager, nullptr);
    CUnit first;
    CUnit second;
    // The three result columns are the suspension with one view, the suspension with two views,
    // and the occupied query. An action attribute or a paired move suspends input only in a single
    // view. A held camera or a watched button suspends it in both but does not make the player
    // occupied, while a group special does both.
    const struct {
        const char* name;
        std::int32_t player;
        void (*busy)(CBattleManager&, CUnit&);
        int suspended;
        int suspendedWithTwoViews;
        int occupied;
    } cases[] = {
        {"nothing", 0, [](CBattleManager&, CUnit&) {}, 0, 0, 0},
        {"camera held", 1, [](CBattleManager& m, CUnit&) { m.cameraDirector->sets[0].holdsPlayer = 1; }, 1, 1, 0},
        {"group special", 1, [](CBattleManager& m, CUnit&) { m.groupSpecial.state[1] = 2; }, 1, 1, 1},
        {"button 0x80", 0, [](CBattleManager&, CUnit& u) { u.input.buttonsPressed = 0x80; }, 1, 1, 0},
        {"button 0x8", 1, [](CBattleManager&, CUnit& u) { u.input.buttonsPressed = 0x8; }, 1, 1, 0},
        {"other buttons", 1, [](CBattleManager&, CUnit& u) { u.input.buttonsPressed = 0x77; }, 0, 0, 0},
        {"attribute 32", 1, [](CBattleManager&, CUnit& u) { u.actionAttributes.words[1] = 0x1; }, 1, 0, 1},
        {"paired move", 0, [](CBattleManager&, CUnit& u) { u.pairedRole = 1; }, 1, 0, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The units are reset by assignment and keep their addresses. Each row makes one player
        // busy, so the other must not hide it. The row with buttons 0x77 holds the low eight bits
        // except 0x8 and 0x80, the two that suspend input.
        first = CUnit();
        second = CUnit();
        manager->playerUnit[0] = &first;
        manager->playerUnit[1] = &second;
        manager->groupSpecial.state[0] = manager->groupSpecial.state[1] = CGroupSpecial::kIdle;
        manager->cameraDirector->sets[0].holdsPlayer = 0;
        test.busy(*manager, test.player == 0 ? first : second);
        // The view flag is cleared for the first pair of checks and set for the last, so both
        // columns come from the same unit state.
        manager->stateFlags &= ~CBattleManager::kStateTwoViewsRequested;
        EXPECT_EQ(manager->IsInputSuspended(), test.suspended);
        EXPECT_EQ(manager->IsAnyPlayerOccupied(), test.occupied);
        manager->stateFlags |= CBattleManager::kStateTwoViewsRequested;
        EXPECT_EQ(manager->IsInputSuspended(), test.suspendedWithTwoViews);
    }

    // One player: the second player's busy unit does not occupy the battle.
    manager->playerCount = 1;
    first = CUnit();
    // The second unit is busy, but with a player count of 1 only player 0 is looked at.
    second.pairedRole = 1;
    EXPECT_EQ(manager->IsAnyPlayerOccupied(), 0);
    manager->playerUnit[0] = manager->playerUnit[1] = nullptr;
    EXPECT_EQ(manager->IsAnyPlayerOccupied(), 0);

    CBattleMission* mission = CreateBattleMission(&recordHeap, &recordHeap);
    ASSERT_NE(mission, nullptr);
    // No player has a unit at this point, so the mission's event camera is enough to suspend input
    // by itself.
    mission->eventCameraActive = 1;
    EXPECT_EQ(manager->IsInputSuspended(), 1);
    DestroyBattleMission();
}

TEST_F(BattleManagerTest, EachPlayersUnitReadsItsPadOrHasItsInputClearedWhileItMayNotAct) {
    CBattleManager* manager = Create(Params(1));
    ASSERT_NE(manager, nullptr);
    CBattleMission* mission = CreateBattleMission(&recordHeap, &recordHeap);
    ASSERT_NE(mission, nullptr);
    CUnit unit;
    CUnit companion;
    // Three outcomes are kept apart: the pad replaces the input, the input is emptied, or it is
    // left alone. The last applies to units driven by an event or by computer players, whose input
    // comes from elsewhere.
    enum EInput { kRead, kCleared, kUntouched };
    // Clearing and rumble are separate decisions. A held camera, a group special, the open map or
    // an event camera empties the input but still passes rumble on; a defeated or retreated unit
    // loses both.
    const struct {
        const char* name;
        void (*set)(CBattleManager&, CUnit&);
        EInput input;
        bool rumbles;
    } cases[] = {
        {"free to act", [](CBattleManager&, CUnit&) {}, kRead, true},
        {"camera held", [](CBattleManager& m, CUnit&) { m.cameraDirector->sets[0].holdsPlayer = 1; }, kCleared, true},
        {"group special", [](CBattleManager& m, CUnit&) { m.groupSpecial.state[0] = 2; }, kCleared, true},
        {"battle map open", [](CBattleManager&, CUnit&) { BattleHudWords.mapOpen = 1; }, kCleared, true},
        {"event camera", [](CBattleManager&, CUnit&) { GetBattleMission()->eventCameraActive = 1; }, kCleared, true},
        {"defeated", [](CBattleManager&, CUnit& u) { u.stateFlags.words[1] |= CUnit::kState1Defeated; }, kCleared,
         false},
        {"retreated", [](CBattleManager&, CUnit& u) { u.status.statusFlags.words[0] |= CUnitStatus::kRetreated; },
         kCleared, false},
        {"event controlled", [](CBattleManager&, CUnit& u) { u.kindFlags |= CUnit::kKindEventControlled; },
         kUntouched, false},
        {"computer players", [](CBattleManager&, CUnit&) { GetProgressRecord()->battle.progressFlags |= 0x80000; }, kUntouched,
         false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        unit = CUnit();
        companion = CUnit();
        unit.companionUnit = &companion;
        // This pair bit lets the companion's rumble request go to the player's pad; the check
        // after the table repeats the update without it.
        companion.pairFlags = 0x4;
        manager->playerUnit[0] = &unit;
        manager->groupSpecial.state[0] = CGroupSpecial::kIdle;
        manager->cameraDirector->sets[0].holdsPlayer = 0;
        mission->eventCameraActive = 0;
        // The HUD words, the progress flags and the pad state are global, and a row may have
        // changed them, so each is set back before the next row applies its own condition.
        BattleHudWords.mapOpen = 0;
        Record()->battle.progressFlags = 0;
        CPadState& pad = GetPadState(0);
        pad.Reset();
        pad.leftX = 0.5f;
        // Stale buttons and focus indices make the outcomes tell apart: a read replaces 0x77 with
        // the idle pad's 0, clearing also puts the focus indices at -1, and an untouched unit
        // keeps 0x77 and 3.
        unit.input.buttonsPressed = 0x77;
        unit.input.focusIndices[0] = unit.input.focusIndices[1] = 3;
        unit.rumbleKind = 4;
        companion.rumbleKind = 1;
        // Comes after the resets above, which would otherwise wipe the row's condition.
        test.set(*manager, unit);

        manager->UpdatePlayerTargets();
        switch (test.input) {
            case kRead:
                EXPECT_EQ(unit.input.moveActive, 1);
                EXPECT_FLOAT_EQ(unit.input.moveMagnitude, 0.5f);
                EXPECT_EQ(unit.input.buttonsPressed, 0u);
                break;
            case kCleared:
                EXPECT_EQ(unit.input.moveActive, 0);
                EXPECT_EQ(unit.input.buttonsPressed, 0u);
                EXPECT_EQ(unit.input.focusIndices[0], -1);
                EXPECT_EQ(unit.input.focusIndices[1], -1);
                break;
            case kUntouched:
                EXPECT_EQ(unit.input.buttonsPressed, 0x77u);
                EXPECT_EQ(unit.input.focusIndices[0], 3);
                break;
        }
        // The unit's rumble and its companion's go to pad 0, the stronger request kept.
        EXPECT_EQ(unit.rumbleKind, test.rumbles ? 0 : 4);
        EXPECT_EQ(companion.rumbleKind, test.rumbles ? 0 : 1);
        EXPECT_FLOAT_EQ(pad.motors[1].strength, test.rumbles ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(pad.motors[0].strength, test.rumbles ? 0.5f : 0.0f);
    }
    // A companion outside the pair's rumble bits keeps its request.
    unit = CUnit();
    companion = CUnit();
    unit.companionUnit = &companion;
    companion.rumbleKind = 1;
    Record()->FlagWord() = 0;
    manager->UpdatePlayerTargets();
    EXPECT_EQ(companion.rumbleKind, 1);
    // The pad state is global and would carry its motor strengths into the next test.
    GetPadState(0).Reset();
    manager->playerUnit[0] = nullptr;
    DestroyBattleMission();
}

TEST_F(BattleManagerTest, SpecialEndFollowsDefeatAndRetreatOfThePlayersUnits) {
    CBattleManager* manager = Create(Params(2));
    ASSERT_NE(manager, nullptr);
    enum EState { kFine, kDefeated, kRetreated, kNoUnit };
    // With one view, the first player's defeat or the second player's defeat or retreat is enough,
    // while the first player's retreat alone is not. Without a first unit the answer is false even
    // if the second is defeated. With two views only the retreat of both counts, not the defeat of
    // both.
    const struct {
        EState first;
        EState second;
        bool twoViews;
        bool active;
    } cases[] = {
        {kFine, kFine, false, false},          {kDefeated, kFine, false, true},
        {kFine, kRetreated, false, true},      {kFine, kDefeated, false, true},
        {kRetreated, kFine, true, false},      {kDefeated, kDefeated, true, false},
        {kRetreated, kRetreated, true, true},  {kDefeated, kNoUnit, false, true},
        {kRetreated, kNoUnit, false, false},   {kNoUnit, kDefeated, false, false},
    };
    CUnit units[2];
    for (const auto& test : cases) {
        const EState states[2] = {test.first, test.second};
        for (int p = 0; p < 2; ++p) {
            units[p] = CUnit();
            if (states[p] == kDefeated) units[p].stateFlags.words[1] |= CUnit::kState1Defeated;
            if (states[p] == kRetreated) units[p].status.statusFlags.words[0] |= CUnitStatus::kRetreated;
            manager->playerUnit[p] = states[p] == kNoUnit ? nullptr : &units[p];
        }
        // The whole flag word is replaced, so nothing from creation or from the previous row takes
        // part in the answer.
        manager->stateFlags = test.twoViews ? CBattleManager::kStateTwoViewsRequested : 0u;
        EXPECT_EQ(manager->IsPlayerSpecialActive(), test.active)
            << test.first << " " << test.second << " " << test.twoViews;
    }

    // Online play answers only once the players are committed.
    manager->stateFlags = 0;
    // The first unit was left fresh by the last row and is now defeated, which offline would
    // already answer true; the false that follows comes from the missing committed bit.
    units[0].stateFlags.words[1] |= CUnit::kState1Defeated;
    manager->playerUnit[0] = &units[0];
    SetOnline(0);
    EXPECT_FALSE(manager->IsPlayerSpecialActive());
    Record()->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted);
    EXPECT_TRUE(manager->IsPlayerSpecialActive());
    manager->playerUnit[0] = manager->playerUnit[1] = nullptr;
}

TEST_F(BattleManagerTest, ViewsAndCameraSetsRunForThePlayerWhoseCameraSetTheyAre) {
    // Set 1 runs only with split screen. Two players sharing a view run set 0 for player 0, and an
    // online battle runs set 0 for the local player, here player 1.
    const struct {
        const char* name;
        std::int32_t players;
        std::int32_t split;
        std::int32_t localOnline;  // -1 offline
        // Per camera set: the player it runs for (-1 none) in the camera update and in the input step.
        std::int32_t updated[2];
        std::int32_t stepped[2];
    } cases[] = {
        {"one player", 1, 0, -1, {0, -1}, {0, -1}},
        {"two players sharing a view", 2, 0, -1, {0, -1}, {0, -1}},
        {"split screen", 2, 1, -1, {0, 1}, {0, 1}},
        {"online as player 1", 2, 0, 1, {1, -1}, {1, -1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.localOnline >= 0) SetOnline(static_cast<std::uint32_t>(test.localOnline));
        CBattleManager* manager = Create(Params(test.players, test.split, test.localOnline >= 0 ? 1u : 0u));
        ASSERT_NE(manager, nullptr);
        CCameraDirector* director = manager->cameraDirector;
        // Local controllers replace the manager's own, so the test can see what each view
        // received. They live for one pass only and are detached before the manager is freed.
        CPlayerViewController views[2];
        manager->viewController[0] = &views[0];
        manager->viewController[1] = &views[1];
        CUnit followed[2];
        director->sets[0].followCamera.unit = &followed[0];
        director->sets[1].followCamera.unit = &followed[1];
        for (int set = 0; set < 2; ++set) {
            CGameCamera& camera = director->sets[set].followCamera;
            // Set 0 is marked with 10 and set 1 with 20, and the other fields derive from the
            // mark, such as aspects 5 and 10. A view that took the wrong set's camera would show
            // the other number.
            const float mark = 10.0f * static_cast<float>(set + 1);
            camera.camera.eye = {mark, 1.0f, 2.0f, 1.0f};
            camera.camera.projection.m[2][3] = -mark;
            camera.camera.viewDirty = 1;
            camera.camera.carriedFlags[1] = 4;
            camera.rotation.m[0][2] = mark;
            camera.requestedAspect = 0.5f * mark;
            camera.carriedWord = set + 7;
            camera.rotationValid = 1;
            // The camera's base mode is 3 and the view's is 9, so the final check can tell that
            // the copy left the view's own value in place.
            camera.baseMode = 3;
            views[set].currentCamera.baseMode = 9;
        }

        // Both run before the input and camera steps; the checks at the end expect the views to
        // hold the values marked above.
        manager->UpdateViewEnvironment();
        manager->CopyViewCameras();
        // A set that runs ends its frame back on the follow camera at priority 128; its input step recentres
        // the follow camera on the camera-reset button.
        const auto mark = [&] {
            // Puts values in place that a running set overwrites: priority 200 becomes 128, the
            // last mode becomes the follow mode and the recentre flag is raised. A set that does
            // not run keeps them.
            for (CPlayerCameraSet& set : director->sets) {
                set.priority = 200;
                set.lastFrameMode = kCameraModeNone;
                set.followCamera.flags &= ~CFollowCamera::kFlagRecentreAsked;
            }
        };
        // Both pads press the button and both players watch for it, so only the choice of sets
        // decides which follow camera recentres.
        manager->cameraResetMask[0] = manager->cameraResetMask[1] = kPadR3;
        GetPadState(0).pressed = GetPadState(1).pressed = kPadR3;
        mark();
        // The first argument is the step that is tested. At 0.00001 seconds neither call may do
        // anything, although the update's second argument is already a normal 0.016.
        manager->UpdatePlayerCameraInput(1.0e-5f);
        manager->UpdateCameras(1.0e-5f, 0.016f, nullptr);
        for (const CPlayerCameraSet& set : director->sets) {
            EXPECT_EQ(set.priority, 200u) << "a tiny step runs nothing";
            EXPECT_EQ(set.followCamera.flags & CFollowCamera::kFlagRecentreAsked, 0u);
        }
        manager->UpdatePlayerCameraInput(0.016f);
        // The press is released before the update, so the recentre flags checked next come from
        // the input step alone.
        GetPadState(0).pressed = GetPadState(1).pressed = 0;
        for (int set = 0; set < 2; ++set) {
            EXPECT_EQ(director->sets[set].followCamera.flags & CFollowCamera::kFlagRecentreAsked,
                      test.stepped[set] >= 0 ? CFollowCamera::kFlagRecentreAsked : 0u)
                << set;
        }
        manager->UpdateCameras(0.016f, 0.016f, nullptr);
        for (int set = 0; set < 2; ++set) {
            const bool runs = test.updated[set] >= 0;
            const CPlayerCameraSet& cameras = director->sets[set];
            EXPECT_EQ(cameras.priority, runs ? 128u : 200u) << set;
            EXPECT_EQ(cameras.lastFrameMode, runs ? kCameraModeFollow : kCameraModeNone) << set;
            EXPECT_EQ(views[set].focusUnit, runs ? &followed[set] : nullptr) << set;
            // Mode 0 shows the follow camera; the first camera a view takes is its previous one too.
            EXPECT_EQ(views[set].previousCameraValid, runs ? 1 : 0) << set;
            EXPECT_EQ(views[set].previousCamera.camera.eye.x, runs ? 10.0f * static_cast<float>(set + 1) : 0.0f);
            // The view takes the record, its flag bytes, the rotation, the aspect and the two words after it,
            // but keeps its own base mode.
            const CGameCamera& copy = views[set].currentCamera;
            // Set 0 expects 10 and set 1 expects 20. A view that was not served still holds a
            // default camera: zeros, and the default aspect of 16/9.
            const float mark = runs ? 10.0f * static_cast<float>(set + 1) : 0.0f;
            EXPECT_EQ(copy.camera.eye.x, mark) << set;
            EXPECT_EQ(copy.camera.projection.m[2][3], -mark) << set;
            EXPECT_EQ(copy.camera.viewDirty, runs ? 1 : 0) << set;
            EXPECT_EQ(copy.camera.carriedFlags[1], runs ? 4 : 0) << set;
            EXPECT_EQ(copy.rotation.m[0][2], mark) << set;
            EXPECT_EQ(copy.requestedAspect, runs ? 0.5f * mark : 16.0f / 9.0f) << set;
            EXPECT_EQ(copy.carriedWord, runs ? set + 7 : 0) << set;
            EXPECT_EQ(copy.rotationValid, runs ? 1 : 0) << set;
            EXPECT_EQ(copy.baseMode, 9) << set;
        }
        // The view controllers go out of scope with this pass, so the manager must let go of them
        // before it is freed.
        manager->viewController[0] = manager->viewController[1] = nullptr;
        FreeBattleManager();
        // Removing the record drops the online words, so a row added after the online one would
        // start offline again.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }
}

TEST_F(BattleManagerTest, ResettingAPlayersCameraRestartsTheClampFromTheActiveCamera) {
    CBattleManager* manager = Create(Params(2, 1));
    ASSERT_NE(manager, nullptr);
    // Split screen gives player 1 set 1, so resetting player 1 must act on this set.
    CPlayerCameraSet& set = manager->cameraDirector->sets[1];
    set.mode = kCameraModePath;
    // The target lies 4 along x and 3 along z from the eye, so the clamp distance must be the
    // square root of 16 + 9, which is 5. The follow camera's eye at 9, 9, 9 is a decoy that would
    // show if the inactive camera were used.
    set.pathCamera.camera.eye = {0.0f, 3.0f, 0.0f, 1.0f};
    set.pathCamera.camera.target = {4.0f, 3.0f, 3.0f, 1.0f};
    set.followCamera.camera.eye = {9.0f, 9.0f, 9.0f, 1.0f};
    set.clampState.clampBlend = 0.5f;
    manager->cameraDirector->ResetPlayerCamera(1);
    EXPECT_EQ(set.clampEye.y, 3.0f) << "the path camera is the active one in mode 10";
    EXPECT_EQ(set.clampEye.x, 0.0f);
    EXPECT_FLOAT_EQ(set.clampDistance, 5.0f);
    EXPECT_EQ(set.clampState.clampBlend, 0.0f);

    // A player without a camera set changes nothing.
    manager->cameraSet[1] = CBattleManager::kNone;
    // The blend is raised again, so a reset that ignored the missing camera set would be seen
    // setting it to 0.
    set.clampState.clampBlend = 0.5f;
    manager->cameraDirector->ResetPlayerCamera(1);
    EXPECT_EQ(set.clampState.clampBlend, 0.5f);
}

// A 4 x 3 grid of 500-unit cells whose cell (2, 1) is blocked (area byte 2).
struct SSmallGrid {
    // Cells are stored row by row, x + z * 4, each kCellBytes wide: cell (2, 1) is number 6 and
    // cell (1, 1) number 5. The grid points into this object's own array, so the object must
    // outlive its users and a copy would still refer to the first one's cells.
    SSmallGrid() {
        cells[(2 + 1 * 4) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte] = 2;
        cells[(1 + 1 * 4) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte] = 5;
        grid.width = 4;
        grid.height = 3;
        grid.cells = cells;
    }
    // Zeroed before the constructor body runs, so the cells that are not set there read as area 0.
    std::uint8_t cells[4 * 3 * CAreaGrid::kCellBytes] = {};
    CAreaGrid grid;
};

TEST(AreaGridTest, GetCellAtReadsLayerZeroOfTheCellUnderThePointAndZeroOffTheGrid) {
    const SSmallGrid small;
    // A point maps to a cell by dividing by 500: x 1250 gives 2 and z 750 gives 1, the cell with
    // byte 2, while x 999.9 still belongs to column 1. The low edges are inside and the high
    // edges, 2000 and 1500, are outside. At x -0.1 a plain conversion to an integer would give
    // column 0, yet the point has to count as outside.
    const struct {
        float x, z;
        std::int8_t cell;
        bool inside;
    } cases[] = {
        {1250.0f, 750.0f, 2, true},   {1000.0f, 500.0f, 2, true},  {999.9f, 500.0f, 5, true},
        {0.0f, 0.0f, 0, true},        {1999.0f, 1499.0f, 0, true}, {-0.1f, 750.0f, 0, false},
        {2000.0f, 750.0f, 0, false},  {1250.0f, 1500.0f, 0, false}, {1250.0f, -600.0f, 0, false},
    };
    for (const auto& test : cases) {
        const zuno::S_VECTOR4 at = {test.x, 0.0f, test.z, 1.0f};
        // Off the grid the cell value is 0, the same as a cell of area 0 inside it, so only
        // Contains tells the two apart.
        EXPECT_EQ(small.grid.GetCellAt(at), test.cell) << test.x << " " << test.z;
        EXPECT_EQ(small.grid.Contains(at), test.inside) << test.x << " " << test.z;
    }
}

// A battle over the sample game database, whose unit type 0 takes its summoner's side.
class LinkedUnitTest : public CUnitBattleFixture {
protected:
    // The argument is a name prefix handed to the shared battle fixture, different from the one
    // the world-attack fixture uses.
    LinkedUnitTest() : CUnitBattleFixture("lnk_") {}

    // Replaces the character and unit-type tables with its own before StartBattle, since the
    // battle has to begin on the altered tables. Both writers are given the same count, 212, and
    // only type 0 is filled in.
    CBattleManager* Start() {
        content::CDatabaseFileWriter characters = content::CharacterTableWriter(212);
        content::CDatabaseFileWriter types = content::UnitTypeTableWriter(212);
        content::SUnitTypeRows type;
        type.characterFlags = SCharacterRowLayout::kFlagTakesSide;
        content::PutUnitType(characters, types, 0, type);
        files[SGameDatabaseFiles::kCharacterA1] = {characters.Image(), false};
        files[SGameDatabaseFiles::kCharacterB1] = {types.Image(), false};
        StartBattle();
        return battle;
    }
};

TEST_F(LinkedUnitTest, ALinkedUnitOffTheGridOrOnABlockedCellStandsWhereItsSourceStood) {
    CBattleManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    const SSmallGrid small;
    CUnit source;
    source.status.side = 2;
    // The fallback is where the source stood in the previous step; its current position is left at
    // the default, so the two cannot be confused.
    source.prevPosition = {10.0f, 1.0f, 20.0f, 1.0f};
    // The asked point 700, 700 falls in cell (1, 1), whose area byte 5 does not block; only the
    // byte 2 cell at 1250, 750 does. Without a grid nothing is tested, and even x = -5 is
    // accepted.
    const struct {
        const char* name;
        bool grid;
        zuno::S_VECTOR4 asked;
        bool fallsBack;
    } cases[] = {
        {"free cell", true, {700.0f, 3.0f, 700.0f, 1.0f}, false},
        {"blocked cell", true, {1250.0f, 3.0f, 750.0f, 1.0f}, true},
        {"west of the grid", true, {-5.0f, 3.0f, 700.0f, 1.0f}, true},
        {"south of the grid", true, {700.0f, 3.0f, 1500.0f, 1.0f}, true},
        {"no grid loaded", false, {-5.0f, 3.0f, 700.0f, 1.0f}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The stage grid is global and refers to the local grid, so it is cleared again at the end
        // of the test.
        SetStageAreaGrid(test.grid ? &small.grid : nullptr);
        CUnit* unit = manager->SpawnLinkedUnit(&source, {}, test.asked, {0.0f, 0.0f, -1.0f, 0.0f}, 0, 2, nullptr, 0);
        ASSERT_NE(unit, nullptr);
        const zuno::S_VECTOR4 expected = test.fallsBack ? source.prevPosition : test.asked;
        // The current and previous positions must agree from the start, both for the base and for
        // the unit; otherwise its first movement step would seem to begin at another place.
        for (const zuno::S_VECTOR4* placed :
             {&unit->basePosition, &unit->position, &unit->prevBasePosition, &unit->prevPosition}) {
            EXPECT_EQ(placed->x, expected.x);
            EXPECT_EQ(placed->z, expected.z);
        }
        EXPECT_EQ(unit->facing.z, -1.0f);
        // The side comes from the source because unit type 0 carries the flag set in Start.
        EXPECT_EQ(unit->status.side, 2);
        EXPECT_NE(unit->kindFlags & CUnit::kKindLinked, 0u);
    }
    SetStageAreaGrid(nullptr);
}

TEST_F(LinkedUnitTest, ASummoningRowFillsAFreeSlotAndItsEndDismissesTheUnit) {
    CBattleManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(BattleManagerTable[kAttackInstancePoolSlot], nullptr);
    CUnit owner;
    owner.status.statusFlags.words[0] |= CUnitStatus::kActive;
    owner.identity.scale = 1.0f;
    owner.status.side = 1;
    owner.facing = {1.0f, 0.0f, 0.0f, 0.0f};
    // Fills the first summon slot, so the new unit has to go to the next one. It is not one of the
    // owner's linked units, and the dismissal at the end must leave it alone.
    CUnit earlier;
    owner.summonSlotsA[0] = &earlier;
    std::uint8_t row[STable30Layout::kBytes] = {};
    // The row is raw bytes, so fields are copied in with memcpy, which needs no alignment at the
    // field's offset.
    const auto put16 = [&row](std::uint32_t at, std::uint16_t v) { std::memcpy(row + at, &v, sizeof v); };
    // This launch-flag bit makes the row a summoning one; the special kind then selects what is
    // summoned.
    const std::uint32_t summons = 0x20000;
    const float lifetime = 1.0f;
    std::memcpy(row + STable30Layout::kLaunchFlags, &summons, sizeof summons);
    std::memcpy(row + STable30Layout::kLifetime, &lifetime, sizeof lifetime);
    put16(STable30Layout::kPatternCount, 1);
    put16(STable30Layout::kFollowUpRow, STable30Layout::kNoRow);
    put16(STable30Layout::kVoiceGroup, 0xFFFF);
    put16(STable30Layout::kSpecialKind, 2);
    const zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {700, 0, 700, 1}}};
    // Entries 0 to 3 name a pair-table unit the character data does not carry: nothing is summoned.
    ASSERT_NE(LaunchAttackPattern(&owner, row, {700, 0, 700, 1}, {0, 0, 1, 0}, frame, 0, -1.0f), nullptr);
    EXPECT_EQ(owner.summonSlotsA[1], nullptr);

    // The same row with kind 4 does summon. The earlier launch succeeded as an attack although it
    // summoned nothing, so a missing unit does not fail the launch.
    put16(STable30Layout::kSpecialKind, 4);
    CAttackInstance* attack = LaunchAttackPattern(&owner, row, {700, 0, 700, 1}, {0, 0, 1, 0}, frame, 0, -1.0f);
    ASSERT_NE(attack, nullptr);
    CUnit* summoned = owner.summonSlotsA[1];
    ASSERT_NE(summoned, nullptr) << "the first free slot";
    EXPECT_EQ(summoned->summoner, &owner);
    EXPECT_EQ(summoned->summonAttack, attack);
    EXPECT_EQ(summoned->linkType, 1);
    EXPECT_EQ(summoned->position.x, 700.0f);
    // The unit faces along x like its owner, and not along z, the direction given to the attack.
    EXPECT_EQ(summoned->facing.x, 1.0f);

    // RequestEnd only marks the attack. The owner's next hit-resolving step carries the end out
    // and dismisses the unit that belongs to this attack.
    attack->RequestEnd();
    owner.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(owner.summonSlotsA[1], nullptr) << "the summoning attack's end dismisses it";
    EXPECT_EQ(owner.summonSlotsA[0], &earlier) << "a unit that is not the owner's linked unit stays";
    // The owner is a local unit, so its remaining attacks are handed back here while the battle
    // that supplied them still exists.
    ReleaseAttackList(owner.attackListFirst);
}

TEST_F(LinkedUnitTest, ALinkedUnitsKindSetsItsFlags) {
    CBattleManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CUnit source;
    // Kinds 1 and 3 set state bit 0x200000, and kind 3 alone also sets kind flag 0x8000. The
    // checks mask just these bits, so other flags of a new unit do not matter.
    const struct {
        std::int32_t kind;
        std::uint32_t state0;
        std::uint32_t kinds;
    } cases[] = {
        {0, 0, 0}, {1, 0x200000, 0}, {2, 0, 0}, {3, 0x200000, 0x8000},
    };
    for (const auto& test : cases) {
        CUnit* unit = manager->SpawnLinkedUnit(&source, {}, {}, {}, 0, test.kind, nullptr, 0);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->linkType, test.kind);
        EXPECT_EQ(unit->stateFlags.words[0] & 0x200000u, test.state0) << test.kind;
        EXPECT_EQ(unit->kindFlags & 0x8000u, test.kinds) << test.kind;
    }
}

TEST_F(LinkedUnitTest, ALinkedUnitTakesOverItsSourcesPowerGaugeSkillsAndKinds) {
    CBattleManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CUnit source;
    // The source carries five kind flags. The extra kind, 0x40000 and 0x10000 pass to the linked
    // unit, while the player kind and 0x100 do not; the new unit also has the linked kind and
    // 0x2000.
    source.kindFlags = CUnit::kKindPlayer | CUnit::kKindExtra | 0x40000 | 0x10000 | 0x100;
    source.identity.extraPlayer = 1;
    source.identity.powerBonus = 12;
    source.identity.powerLevel = 3;
    source.status.gaugeFull = 1;
    // 250 is above the new unit's maximum of 0, so the value is cut to 0, although the full mark
    // is still copied and raises flag 0x100000.
    source.status.gaugeValue = 250.0f;
    source.skills.skillCount = 2;
    source.skills.skillIds[1] = 9;
    source.lastValidPosition = {5.0f, 6.0f, 7.0f, 1.0f};
    source.buttonLockTimer = 1.5f;
    // Only an active summoner is credited with the body's hits, so this bit is needed for the
    // parameterUnit checks.
    source.status.statusFlags.words[0] |= CUnitStatus::kActive;
    CAttackInstance attack;

    CUnit* unit = manager->SpawnLinkedUnit(&source, {}, {}, {}, 44, 2, &attack, 0);
    // The pool hands out its first record here, so the first spawn in a fresh battle sits at the
    // start of the block.
    ASSERT_EQ(unit, manager->unitManager->pool.block);
    EXPECT_EQ(unit->summoner, &source);
    EXPECT_EQ(unit->summonAttack, &attack);
    EXPECT_EQ(unit->linkWord, 44);
    EXPECT_EQ(unit->lastValidPosition.y, 6.0f);
    EXPECT_EQ(unit->buttonLockTimer, 1.5f);
    EXPECT_EQ(unit->attackListFirst->parameterUnit, &source) << "the body counts as its active summoner's";
    EXPECT_EQ(unit->attackListLast->parameterUnit, &source);
    EXPECT_EQ(unit->identity.powerBonus, 12);
    EXPECT_EQ(unit->identity.powerLevel, 3);
    EXPECT_EQ(unit->status.gaugeFull, 1);
    EXPECT_NE(unit->status.statusFlags.words[0] & 0x100000u, 0u) << "the gauge became full";
    EXPECT_EQ(unit->status.gaugeValue, 0.0f) << "clamped to the new unit's maximum, 0 at its spawn";
    EXPECT_EQ(unit->skills.skillCount, 2);
    EXPECT_EQ(unit->skills.skillIds[1], 9);
    EXPECT_EQ(unit->kindFlags, CUnit::kKindLinked | 0x2000u | CUnit::kKindExtra | 0x40000u | 0x10000u);
    EXPECT_EQ(unit->identity.extraPlayer, 1);

    // A source without those kinds passes none on, and a gauge that is not full sets no flag.
    CUnit plain;
    // The gauge is limited from below as well: -3 becomes 0.
    plain.status.gaugeValue = -3.0f;
    CUnit* second = manager->SpawnLinkedUnit(&plain, {}, {}, {}, 0, 2, nullptr, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kindFlags, CUnit::kKindLinked);
    EXPECT_EQ(second->status.statusFlags.words[0] & 0x100000u, 0u);
    EXPECT_EQ(second->status.gaugeValue, 0.0f);
}

TEST_F(LinkedUnitTest, ALinkedUnitOfAPlayerOrScriptedSourceIsNotDrawnAsAnOtherUnit) {
    CBattleManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    // The player and scripted kinds each remove the other-unit drawing flag. The extra kind keeps
    // it, so being extra is not treated like being a player.
    const struct {
        const char* name;
        std::uint32_t sourceKinds;
        std::uint32_t drawFlags;
    } cases[] = {
        {"plain", 0, CUnitModel::kDrawOtherUnit},
        {"player", CUnit::kKindPlayer, 0},
        {"scripted", CUnit::kKindManagerScripted, 0},
        {"extra", CUnit::kKindExtra, CUnitModel::kDrawOtherUnit},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        CUnit source;
        source.kindFlags = cases[i].sourceKinds;
        CUnit* unit = manager->SpawnLinkedUnit(&source, {}, {}, {}, 0, 2, nullptr, 0);
        // The units from earlier rows are still alive, so row i gets record i. This also shows
        // that a spawn does not overwrite a live one.
        ASSERT_EQ(unit, manager->unitManager->pool.block + i);
        EXPECT_EQ(unit->model.drawFlags, cases[i].drawFlags);
    }
}

TEST_F(LinkedUnitTest, NoLinkedUnitIsSpawnedPastTheLinkedLimit) {
    CBattleManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    CUnit source;
    // The ASSERT on each spawn shows that the limit is not reached early; the request after the
    // last permitted one must return null.
    for (std::int32_t i = 0; i < CUnitManager::kMaxSummonedUnits; ++i)
        ASSERT_NE(manager->SpawnLinkedUnit(&source, {}, {}, {}, 0, 2, nullptr, 0), nullptr) << i;
    EXPECT_EQ(manager->SpawnLinkedUnit(&source, {}, {}, {}, 0, 2, nullptr, 0), nullptr);
    EXPECT_EQ(manager->SpawnLinkedUnit(nullptr, {}, {}, {}, 0, 2, nullptr, 0), nullptr);
}

// A manager beside the sample attack table (file 30).
class WorldAttackTest : public CArchiveFixture {
protected:
    // The argument is a name prefix that sets this fixture's archive files apart.
    WorldAttackTest() : CArchiveFixture("wat_") {}

    // The steps depend on one another: the archives are written first, then the read manager opens
    // the way to them, then the database loads its attack table, and only then is the battle
    // manager made.
    void SetUp() override {
        CArchiveFixture::SetUp();
        // An ASSERT that fails inside the base SetUp returns from that function only, so the
        // failure has to be tested here to stop this one.
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->LoadTable30(), 1);
        BattleCreateParams params;
        params.allocator = &heap;
        manager = CreateBattleManager(&heap, params);
        ASSERT_NE(manager, nullptr);
        // Unit records hold two body volumes each from creation on, taken from the same pool as
        // launched attacks. Tests therefore compare the active count with this baseline and not
        // with 0.
        standing = manager->attackInstancePool->pool.activeCount;
        ASSERT_EQ(standing, 2 * CUnitManager::kPoolCapacity) << "every unit record's two body volumes";
    }

    // Takes things down in the reverse order of SetUp. Attacks point straight at rows inside the
    // loaded table, so the manager that owns them goes before the database.
    void TearDown() override {
        FreeBattleManager();
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        TakeSeamCalls();
        CArchiveFixture::TearDown();
    }

    CFailingAllocator heap{64 << 20};
    CBattleManager* manager = nullptr;
    // The attacks the unit records hold for good.
    std::int32_t standing = 0;
};

// The direction may have any length, while side, up and forward are the unit vectors expected in
// frame rows 0, 1 and 2. For example, a direction of length 5 along z must come out as a forward
// of length 1.
struct SBasisCase {
    const char* name;
    zuno::S_VECTOR4 direction;
    zuno::S_VECTOR4 side;
    zuno::S_VECTOR4 up;
    zuno::S_VECTOR4 forward;
};

// The launched attack's frame: world up is crossed with the direction of travel unless that points
// (almost) straight up or down, where the up axis is (0, z, -y) of the direction.
const SBasisCase kBasisCases[] = {
    {"level",
     {0.0f, 0.0f, 5.0f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 1.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 1.0f, 0.0f}},
    {"straight up",
     {0.0f, 2.0f, 0.0f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, -1.0f, 0.0f},
     {0.0f, 1.0f, 0.0f, 0.0f}},
    {"straight down",
     {0.0f, -1.0f, 0.0f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 1.0f, 0.0f},
     {0.0f, -1.0f, 0.0f, 0.0f}},
    {"steep",
     {0.0f, 0.998f, 0.0632139f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 0.0632139f, -0.998f, 0.0f},
     {0.0f, 0.998f, 0.0632139f, 0.0f}},
    {"steeper",
     {0.0f, 0.999f, 0.0447102f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 0.0447102f, -0.999f, 0.0f},
     {0.0f, 0.999f, 0.0447102f, 0.0f}},
};

// Allows 0.0001 for rounding after normalisation and leaves w out, so a caller that cares about w
// has to compare it separately.
void ExpectVector(const zuno::S_VECTOR4& actual, const zuno::S_VECTOR4& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// The two steep rows lie close to vertical. There the cross product and the (0, z, -y) rule agree:
// for (0, 0.998, 0.0632) both give side (1, 0, 0) and up (0, 0.0632, -0.998), so the basis does
// not jump where the method changes.
TEST_F(WorldAttackTest, TheDirectionBecomesAnOrthonormalBasis) {
    for (const SBasisCase& test : kBasisCases) {
        SCOPED_TRACE(test.name);
        const zuno::S_VECTOR4 at = {3.0f, 4.0f, 5.0f, 1.0f};
        CAttackInstance* attack = manager->LaunchWorldAttack(7, 2, at, test.direction);
        ASSERT_NE(attack, nullptr);
        ExpectVector(attack->FrameRow(0), test.side, "side");
        ExpectVector(attack->FrameRow(1), test.up, "up");
        ExpectVector(attack->FrameRow(2), test.forward, "forward");
        ExpectVector(attack->FrameRow(3), at, "position");
    }
}

TEST_F(WorldAttackTest, TheWorldUnitLaunchesTheRowsAttackFlagged0x1040) {
    const zuno::S_VECTOR4 at = {3.0f, 4.0f, 5.0f, 1.0f};
    CAttackInstance* attack = manager->LaunchWorldAttack(7, 2, at, {1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(attack, nullptr);
    // Compared for equality, so a further flag set at launch would fail as well as a missing one.
    EXPECT_EQ(attack->flags, CAttackInstance::kFlagLive | CAttackInstance::kFlagSkipFirstMove | 0x1040u);
    EXPECT_EQ(attack->row, GetGameDatabase()->GetAttackRow(7));
    // World attacks have no owner, even though the world unit launches them and keeps them in its
    // list.
    EXPECT_EQ(attack->owner, nullptr);
    EXPECT_EQ(attack->externalHits, nullptr);
    // The world unit is shared by these launches and takes the side and position of the latest
    // one, so its side is 2 now and 1 after the next launch.
    EXPECT_EQ(manager->worldUnit.status.side, 2);
    ExpectVector(manager->worldUnit.position, at, "world unit position");
    EXPECT_EQ(manager->attackInstancePool->pool.activeCount, standing + 1);

    SAttackTrail* hits = &manager->attackTrails[0][0];
    // This form takes no direction: its forward axis is z, and the hit trail given as the last
    // argument becomes the attack's externalHits.
    CAttackInstance* placed = manager->LaunchWorldAttackAt(8, 1, {0.0f, 0.0f, 0.0f, 1.0f}, hits);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed, attack);
    EXPECT_NE(placed->attackId, attack->attackId);
    EXPECT_EQ(placed->flags, CAttackInstance::kFlagLive | CAttackInstance::kFlagSkipFirstMove | 0x1040u);
    EXPECT_EQ(placed->externalHits, hits);
    EXPECT_EQ(placed->row, GetGameDatabase()->GetAttackRow(8));
    ExpectVector(placed->FrameRow(2), {0.0f, 0.0f, 1.0f, 0.0f}, "forward");
    EXPECT_EQ(manager->worldUnit.status.side, 1);
}

TEST_F(WorldAttackTest, TheWorldUnitsAttacksAreListedOldestFirstAndEndedBackIntoThePool) {
    const zuno::S_VECTOR4 at = {0.0f, 0.0f, 0.0f, 1.0f};
    CAttackInstance* first = manager->LaunchWorldAttack(7, 1, at, {0.0f, 0.0f, 1.0f, 0.0f});
    CAttackInstance* second = manager->LaunchWorldAttackAt(8, 1, at, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The list runs from oldest to newest: a new attack is appended at the last end and linked
    // both ways with the one before it.
    EXPECT_EQ(manager->worldUnit.attackListFirst, first);
    EXPECT_EQ(manager->worldUnit.attackListLast, second);
    EXPECT_EQ(first->newerLink, second);
    EXPECT_EQ(second->olderLink, first);
    EXPECT_EQ(first->slot, CAttackInstance::kSlotPooled);
    EXPECT_EQ(manager->attackInstancePool->pool.activeCount, standing + 2);

    // Ending returns each attack to the pool, clears its live flag and its links, and leaves both
    // ends of the list null, bringing the count back to the baseline.
    manager->EndWorldUnitAttacks();
    EXPECT_EQ(manager->worldUnit.attackListFirst, nullptr);
    EXPECT_EQ(manager->worldUnit.attackListLast, nullptr);
    EXPECT_EQ(manager->attackInstancePool->pool.activeCount, standing + 0);
    EXPECT_EQ(first->flags & CAttackInstance::kFlagLive, 0u);
    EXPECT_EQ(first->newerLink, nullptr);
    // The last released comes back first.
    EXPECT_EQ(manager->LaunchWorldAttackAt(8, 1, at, nullptr), second);

    // One attack is still listed here. Releasing the battle objects takes its pool away, so the
    // world unit's list must be emptied too.
    ReleaseBattleObjects();
    EXPECT_EQ(manager->worldUnit.attackListFirst, nullptr);
}

TEST_F(WorldAttackTest, NothingIsLaunchedWhileTheWindowIsClosedOrForARowOutsideTheTable) {
    const zuno::S_VECTOR4 at = {0.0f, 0.0f, 0.0f, 1.0f};
    const zuno::S_VECTOR4 ahead = {0.0f, 0.0f, 1.0f, 0.0f};
    // Row numbers are valid from 0 to kBlow; -1 and kBlow + 1 are the nearest values outside on
    // either side.
    EXPECT_EQ(manager->LaunchWorldAttack(-1, 1, at, ahead), nullptr);
    EXPECT_EQ(manager->LaunchWorldAttack(content::SSampleAttacks::kBlow + 1, 1, at, ahead), nullptr);
    // Row 7 launches in the other tests, so the null results below come from the closed window,
    // which blocks both launch forms.
    manager->stateFlags &= ~CBattleManager::kStateAttackWindow;
    EXPECT_EQ(manager->LaunchWorldAttack(7, 1, at, ahead), nullptr);
    EXPECT_EQ(manager->LaunchWorldAttackAt(7, 1, at, nullptr), nullptr);
    EXPECT_EQ(manager->attackInstancePool->pool.activeCount, standing + 0);
}

TEST_F(WorldAttackTest, AFollowUpRowAtOrPastTheTablesCountLaunchesNothing) {
    const zuno::S_VECTOR4 at = {0.0f, 0.0f, 0.0f, 1.0f};
    const zuno::S_VECTOR4 ahead = {0.0f, 0.0f, 1.0f, 0.0f};
    // The follow-up number is compared with the table's row count: 249 exists and launches, kBlow
    // + 1 equals the count and does not, and 0xFFFF is far past it.
    const struct {
        std::uint16_t followUp;
        std::int32_t launched;
    } cases[] = {{249, 1}, {content::SSampleAttacks::kBlow + 1, 0}, {0xFFFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.followUp);
        // The sample's first row of the follow-up pair, naming another follow-up.
        std::uint8_t row[STable30Layout::kBytes];
        std::memcpy(row, GetGameDatabase()->GetAttackRow(content::SSampleAttacks::kFollowUpFirst), sizeof row);
        std::memcpy(row + STable30Layout::kFollowUpRow, &c.followUp, sizeof c.followUp);
        zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        CAttackInstance* attack = LaunchAttackPattern(&manager->worldUnit, row, at, ahead, frame, 0, -1.0f);
        ASSERT_NE(attack, nullptr);
        attack->RequestEnd();
        // This step carries out the requested end. The first attack leaves the pool and a valid
        // follow-up enters it, so one attack above the baseline is the follow-up and not the
        // original.
        manager->worldUnit.ResolveAttackHits(1.0f / 60.0f);
        EXPECT_EQ(manager->attackInstancePool->pool.activeCount, standing + c.launched);
        manager->EndWorldUnitAttacks();
    }
}

}  // namespace

namespace {

// Writes a 16-bit field into a raw row in the machine's byte order; memcpy allows an offset that
// is not aligned.
void PutRowU16(std::uint8_t* row, std::uint32_t at, std::uint16_t value) { std::memcpy(row + at, &value, sizeof value); }

}  // namespace

TEST_F(WorldAttackTest, ASingleFollowUpTakesOverTheEffectsOnlyWhenTheRowHandsThemOver) {
    // Launches in this test need real effects, so an effect pool and manager are set up from the
    // fixture's heap and released again before TearDown.
    ASSERT_NE(CreateEffectInstancePool(&heap), nullptr);
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(CreateEffectManager(&heap), GetEffectInstancePool(), &heap,
                             std::vector<std::uint16_t>(16, 0), 1));
    const auto stopped = [](const CEffectInstance* effect) {
        return (effect->flags & CEffectInstance::kFlagStopRequested) != 0;
    };
    CGameDatabase* database = GetGameDatabase();
    // The rows are changed in place inside the loaded table, because a follow-up is looked up
    // there by its number and a local copy of row 8 would not be found. The altered table is
    // discarded when TearDown releases the database.
    auto* ending = const_cast<std::uint8_t*>(database->GetAttackRow(7));
    auto* following = const_cast<std::uint8_t*>(database->GetAttackRow(8));
    ASSERT_NE(ending, nullptr);
    ASSERT_NE(following, nullptr);
    PutRowU16(ending, STable30Layout::kFollowUpRow, 8);
    // The ending attack has a front effect 11 and a back effect 12. The follow-up has no front
    // one, marked by 0xFFFF, but its own back effect 13, so a handover can fill just the front
    // place.
    PutRowU16(ending, STable30Layout::kEffectIds, 11);
    PutRowU16(ending, STable30Layout::kEffectIds + 2, 12);
    PutRowU16(following, STable30Layout::kFollowUpRow, STable30Layout::kNoRow);
    PutRowU16(following, STable30Layout::kPatternCount, 1);
    PutRowU16(following, STable30Layout::kEffectIds, 0xFFFF);
    PutRowU16(following, STable30Layout::kEffectIds + 2, 13);
    // Far longer than the single 1/60 second step taken below, so the attack ends through
    // RequestEnd and not by running out.
    const float lifetime = 5.0f;
    std::memcpy(ending + STable30Layout::kLifetime, &lifetime, sizeof lifetime);
    const std::uint32_t kinds = zuno::LoadU32(ending + STable30Layout::kKindFlags) & ~0x100u;
    CUnit owner;
    owner.status.statusFlags.words[0] |= CUnitStatus::kActive;
    owner.identity.scale = 1.0f;
    const zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (const bool handsOver : {true, false}) {
        SCOPED_TRACE(handsOver);
        // Bit 0x200000 of the kind flags hands the effects over. It is set in the first pass and
        // cleared in the second, with the other bits the same in both.
        const std::uint32_t flags = handsOver ? kinds | 0x200000u : kinds & ~0x200000u;
        std::memcpy(ending + STable30Layout::kKindFlags, &flags, sizeof flags);
        CAttackInstance* attack = LaunchAttackPattern(&owner, ending, {0, 0, 0, 1}, {0, 0, 1, 0}, frame, 0, -1.0f);
        ASSERT_NE(attack, nullptr);
        CEffectInstance* front = attack->frontEffect;
        CEffectInstance* back = attack->backEffect;
        ASSERT_NE(front, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(front->userId, 11);
        attack->RequestEnd();
        owner.ResolveAttackHits(1.0f / 60.0f);
        // New attacks are appended to the list, so the follow-up launched while the old attack
        // ends is the last entry.
        CAttackInstance* followUp = owner.attackListLast;
        ASSERT_NE(followUp, nullptr);
        ASSERT_EQ(followUp->row, following);
        ASSERT_NE(followUp->backEffect, nullptr);
        EXPECT_EQ(followUp->backEffect->userId, 13) << "its own back effect stays";
        // Holds in both passes: the follow-up already has a back effect, so the old one has no
        // place to go and is asked to stop even when the row hands its effects over.
        EXPECT_TRUE(stopped(back)) << "the ended attack's back effect fades";
        if (handsOver) {
            // The follow-up carries on the very same effect instance, which is why that instance
            // must not have been asked to stop.
            EXPECT_EQ(followUp->frontEffect, front) << "the follow-up had no front effect of its own";
            EXPECT_FALSE(stopped(front));
        } else {
            EXPECT_EQ(followUp->frontEffect, nullptr);
            EXPECT_TRUE(stopped(front));
        }
        ReleaseAttackList(owner.attackListFirst);
        // The owner is used again in the next pass, and its list ends would otherwise still point
        // at attacks already returned to the pool.
        owner.attackListFirst = owner.attackListLast = nullptr;
    }
    // The attacks that used the effects are gone by now. The spawn fixture is released before the
    // effect pool and the effect manager it was set up with.
    spawns.Release();
    ReleaseEffectInstancePool();
    ReleaseEffectManager();
}
