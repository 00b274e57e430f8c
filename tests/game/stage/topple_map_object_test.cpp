/*
 * Drives a map object that topples when hit, through the states standing, hit, falling and fallen.
 * The fixture puts together what that needs: a battle with a player's character, a camera that
 * decides what is on screen, and a placed object request from which the object is built. OnHit
 * decides whether a fall begins, and Update then carries it on frame by frame, drops the item on
 * the way and switches the object off afterwards. BeginBattle returns the object to standing,
 * which lets one test run several falls.
 */
#include "game/stage/topple_map_object.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/game_camera.h"
#include "game/stage/placed_object_requests.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/game/stage/map_object_kind_fixture.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

// A placed object in run-time slot 0 from a request at (1250, 1250) on the cell's low-x side (x 1080), of
// the type-5 template with two parts, with player 0's character beside it on a camera that sees everything.
class ToppleTest : public MapObjectKindTest {
protected:
    void SetUp() override {
        MapObjectKindTest::SetUp();
        ClearPlacedObjectRequests();
        director = std::make_unique<CCameraDirector>();
        director->setCount = 1;
        battle = std::make_unique<CBattleManager>();
        battle->cameraDirector = director.get();
        battle->cameraSet[0] = 0;
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        CGameCamera* camera = director->GetActiveCamera(0);
        ASSERT_NE(camera, nullptr);
        seeAll(camera);
        player = std::make_unique<CUnit>();
        player->identity.playerIndex = 0;
        player->position = {1200.0f, 0.0f, 1250.0f, 1.0f};
        battle->playerUnit[0] = player.get();
        attack.owner = player.get();

        // The request is queued and a run-time slot reserved before Build, which makes the object
        // taken from index 0 below.
        ASSERT_EQ(AddPlacedObjectRequest(1250.0f, 0.0f, 1250.0f, 0.0f, 0, -1, 0, 0, 255), 1);
        reservedRuntime = 1;
        SKindObject o;
        o.type = 5;
        o.parts = {Part(), Part()};
        Write({o});
        ASSERT_NE(Build(), nullptr);
        object = Object<CToppleMapObject>(0);
        ASSERT_NE(object, nullptr);
    }

    void TearDown() override {
        MapObjectKindTest::TearDown();
        ClearPlacedObjectRequests();
        // The battle is freed with the fixture, so the table must not keep pointing to it.
        BattleManagerTable[kBattleManagerSlot] = nullptr;
    }

    // A view-projection that keeps every point with |x|, |y| < 10^6 and z in [0, 10^6] inside.
    static void seeAll(CGameCamera* camera) {
        // Scaling by 10^-6 with w left at 1 takes (1250, 0, 1250) to (0.00125, 0, 0.00125), well
        // within the clip range.
        camera->camera.viewProjection = {};
        camera->camera.viewProjection.m[0][0] = 1.0e-6f;
        camera->camera.viewProjection.m[1][1] = 1.0e-6f;
        camera->camera.viewProjection.m[2][2] = 1.0e-6f;
        camera->camera.viewProjection.m[3][3] = 1.0f;
    }

    void Hit() {
        const float point[3] = {};
        object->OnHit(0, &attack, point, nullptr);
    }

    std::vector<std::uint8_t> Save() const {
        std::vector<std::uint8_t> out(object->GetSaveSize());
        // SaveState returns the end of what it wrote, which has to match the announced size.
        EXPECT_EQ(object->SaveState(out.data()), out.data() + out.size());
        return out;
    }

    std::unique_ptr<CCameraDirector> director;
    std::unique_ptr<CBattleManager> battle;
    std::unique_ptr<CUnit> player;
    CAttackInstance attack;
    CToppleMapObject* object = nullptr;
};

TEST_F(ToppleTest, OnlyALocalPlayersHitOnScreenAndWithinReachStartsAFall) {
    auto mount = std::make_unique<CUnit>();
    // The link runs from the attacking unit to the player's character, and the hit counts as the
    // player's.
    mount->mountUnit = player.get();
    auto stranger = std::make_unique<CUnit>();
    stranger->identity.playerIndex = 2;
    const struct {
        const char* name;
        CUnit* owner;
        bool offScreen;
        float playerX;
        bool starts;
    } cases[] = {
        {"the player in the same cell", player.get(), false, 1200.0f, true},
        {"the player's mount", mount.get(), false, 1200.0f, true},
        {"another unit", stranger.get(), false, 1200.0f, false},
        {"off screen", player.get(), true, 1200.0f, false},
        {"another navigation cell without a link", player.get(), false, 2600.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the object back to standing, so that a fall begun by one case does not hide the
        // result of the next.
        table->BeginBattle(modelBlock);
        EXPECT_EQ(object->toppleState, CToppleMapObject::kStanding);
        attack.owner = c.owner;
        player->position.x = c.playerX;
        CGameCamera* camera = director->GetActiveCamera(0);
        // Row 3 is the translation: x gets 10 added while w stays 1, far outside the clip range.
        // seeAll undoes it after the hit.
        if (c.offScreen) camera->camera.viewProjection.m[3][0] = 10.0f;
        Hit();
        seeAll(camera);
        EXPECT_EQ(object->toppleState, c.starts ? CToppleMapObject::kHit : CToppleMapObject::kStanding);
        EXPECT_EQ((object->StateFlags() & CMapObject::kUpdateWanted) != 0, c.starts);
    }
    table->BeginBattle(modelBlock);
    attack.owner = player.get();
    player->position.x = 1200.0f;
    object->OnHit(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(object->toppleState, CToppleMapObject::kStanding) << "no attack, nothing changes";
    Hit();
    // OnHit just marks the hit; the next Update turns it into a fall.
    object->Update(modelBlock, kDt);
    EXPECT_EQ(object->toppleState, CToppleMapObject::kFalling);
    CAttackInstance second;
    second.owner = player.get();
    object->StateFlags() &= ~CMapObject::kUpdateWanted;
    object->OnHit(0, &second, nullptr, nullptr);
    EXPECT_EQ(object->attacker, &attack) << "a second hit while falling is ignored";
    EXPECT_EQ(object->toppleState, CToppleMapObject::kFalling);
}

TEST_F(ToppleTest, TheItemDropsAfterAFifthOfASecondAndTheObjectSettlesAfterEightTenths) {
    // Part 1 turns about the first anchor: without one the fall would end at once.
    std::uint8_t anchor[64] = {};
    object->anchors = anchor;
    object->anchorCount = 1;
    Hit();
    // This step starts the fall and is not counted in the frames below. There 12 / 60 = 0.2 and 48
    // / 60 = 0.8 merely reach the limits, and steps 13 and 49 pass them.
    object->Update(modelBlock, kDt);
    ASSERT_EQ(object->toppleState, CToppleMapObject::kFalling);
    EXPECT_FLOAT_EQ(object->fallPoint[0], 1080.0f);
    EXPECT_FLOAT_EQ(object->fallPoint[1], 50.0f) << "lifted off the ground";
    int dropFrame = 0;
    int fallenFrame = 0;
    for (int frame = 1; frame <= 60 && fallenFrame == 0; ++frame) {
        object->Update(modelBlock, kDt);
        if (dropFrame == 0 && object->itemDropped != 0) dropFrame = frame;
        if (object->toppleState == CToppleMapObject::kFallen) fallenFrame = frame;
    }
    EXPECT_EQ(dropFrame, 13) << "13 / 60 is the first step past 0.2 s";
    EXPECT_EQ(fallenFrame, 49);
    // Element 5 is the y component of the part's up axis, 1 while it stands upright.
    EXPECT_NE(object->parts[1].partWorldMatrix[5], 1.0f) << "part 1 turned over";
    EXPECT_EQ(object->parts[0].partWord, 0u) << "faded out";
    // Reaching kFallen and switching off are separate steps: it takes one more Update to clear the
    // flags and end part 1's collision.
    object->Update(modelBlock, kDt);
    EXPECT_EQ(object->StateFlags() & (CMapObject::kEnabled | CMapObject::kUpdateWanted | CMapObject::kViewBits), 0u);
    EXPECT_EQ(object->parts[0].partState, 1);
    EXPECT_EQ(object->parts[1].collidable, 0);
}

TEST_F(ToppleTest, ABlockedCentreOrNoAnchorEndsTheFallAtOnce) {
    // 1250 / 500 = 2.5 on both axes, so the object's centre lies in cell (2, 2).
    BlockCell(2, 2);
    Hit();
    object->Update(modelBlock, kDt);
    EXPECT_EQ(object->toppleState, CToppleMapObject::kFallen);
    OpenCells();
    table->BeginBattle(modelBlock);
    Hit();
    object->Update(modelBlock, kDt);
    // Without an anchor the first Update still begins the fall and the second ends it, whereas a
    // blocked centre ends it in the first. The item is dropped even though the fall is cut short.
    object->Update(modelBlock, kDt);
    EXPECT_EQ(object->toppleState, CToppleMapObject::kFallen) << "no anchor to turn about";
    EXPECT_EQ(object->itemDropped, 1);
}

TEST_F(ToppleTest, AFallIsSavedAsItWillSettleAndLoadsBackToTheSameBytes) {
    // 22 fixed bytes and 3 for each of the two parts, 28 in all.
    EXPECT_EQ(object->GetSaveSize(), 22u + 3u * 2u);
    const std::vector<std::uint8_t> standing = Save();
    std::uint8_t anchor[64] = {};
    object->anchors = anchor;
    object->anchorCount = 1;
    Hit();
    object->Update(modelBlock, kDt);
    // 5 / 60 = 0.083 s is short of the drop at 0.2 s. The ten further steps below make 15 / 60 =
    // 0.25 s, past the drop but before the end at 0.8 s.
    for (int frame = 0; frame < 5; ++frame) object->Update(modelBlock, kDt);
    ASSERT_EQ(object->itemDropped, 0);
    EXPECT_EQ(Save(), standing) << "before the drop it is saved standing";
    for (int frame = 0; frame < 10; ++frame) object->Update(modelBlock, kDt);
    ASSERT_EQ(object->itemDropped, 1);
    ASSERT_EQ(object->toppleState, CToppleMapObject::kFalling);
    const std::vector<std::uint8_t> gone = Save();
    EXPECT_EQ(object->StateFlags() & CMapObject::kUpdateWanted, CMapObject::kUpdateWanted) << "the live state stays";
    // The record opens with the state flags, written as they will be once the fall is over, while
    // the live object goes on falling.
    EXPECT_EQ(zuno::LoadU32(gone.data()) & (CMapObject::kEnabled | CMapObject::kUpdateWanted | CMapObject::kViewBits),
              0u);

    // Loading starts from a standing object both times, so the second record has to bring back the
    // fallen state by itself.
    for (const auto* record : {&standing, &gone}) {
        table->BeginBattle(modelBlock);
        ASSERT_EQ(object->LoadState(record->data(), record->data() + record->size()), record->data() + record->size());
        EXPECT_EQ(Save(), *record);
    }
}

}  // namespace
