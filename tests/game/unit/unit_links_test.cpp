/*
 * Runs a unit's afterimages, its ghost model, its tables of linked units and the copying of its
 * action state, with the leader and its afterimage record owned by the fixture. A call to Frame
 * feeds the leader one frame's time, position and action; the leader samples them into its record
 * and moves the clones it took from the unit manager. The linked-unit tests instead fill the
 * leader's tables by hand and look at what stays and what is asked to go. The battle is started
 * first, since the clones come from its manager.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>

#include "game/data/game_database_format.h"
#include "game/render/model_instance.h"
#include "game/unit/afterimage.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

using content::SSampleUnit;

// A unit of the sample type with an afterimage record, trailed by clones from the battle's unit manager.
class UnitLinksTest : public CUnitBattleFixture {
public:
    UnitLinksTest() : CUnitBattleFixture("uln_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        // A fatal assertion inside the base set-up or StartBattle ends only that function, so each
        // is followed by this check before the leader is touched.
        if (HasFatalFailure()) return;
        StartBattle();
        if (HasFatalFailure()) return;
        leader.identity.typeId = SSampleUnit::kType;
        leader.identity.groupRow = SSampleUnit::kGroup;
        leader.identity.powerLevel = 3;
        leader.status.side = 1;
        leader.status.statusFlags.words[0] |= CUnitStatus::kActive;
        leader.afterimage = &record;
        leader.stateFlags.words[0] |= CUnit::kStateAfterimages | CUnit::kStateActionRunning;
        leader.model.drawFlags = CUnitModel::kDrawDisplay;
    }
    void TearDown() override {
        leader.afterimage = nullptr;
        CUnitBattleFixture::TearDown();
    }

    // One frame of `seconds` with the leader at x = `x` running `action`.
    void Frame(float seconds, float x, std::uint16_t action) {
        leader.frameTime = seconds;
        leader.prevBasePosition = {x, 0.0f, 0.0f, 1.0f};
        leader.currentAction = action;
        leader.UpdateAfterimages(seconds);
    }

    CAfterimage record;
    CUnit leader;
};

TEST_F(UnitLinksTest, PowerLevelThreeSpawnsTwoClones) {
    // A frame of no length spawns the clones without advancing a tick: the timer is 0 and the
    // clones stay hidden and held. The leader belongs to the fixture, not to the manager, so the
    // live count is 2.
    Frame(0.0f, 0.0f, 1);
    ASSERT_NE(record.clones[0], nullptr);
    ASSERT_NE(record.clones[1], nullptr);
    EXPECT_FLOAT_EQ(record.timer, 0.0f);
    EXPECT_EQ(units->liveUnitCount, 2);
    for (const CUnit* clone : record.clones) {
        EXPECT_NE(clone->kindFlags & CUnit::kKindAfterimage, 0u);
        EXPECT_EQ(clone->model.drawFlags & CUnitModel::kDrawDisplay, 0u) << "hidden until sampled";
        EXPECT_FLOAT_EQ(clone->hitStopTime, 1.0f);
    }
}

TEST_F(UnitLinksTest, ClonesReplayTheRingFiveAndTenTicksLate) {
    Frame(0.0f, 0.0f, 1);
    CUnit* clones[2] = {record.clones[0], record.clones[1]};
    ASSERT_NE(clones[1], nullptr);
    clones[0]->position.y = clones[0]->basePosition.y + 7.0f;
    // Frames of 1/30 s: two ticks each, both at the frame's x; tick n is at x = 100 * (n / 2).
    for (int frame = 0; frame < 8; ++frame) {
        Frame(1.0f / 30.0f, 100.0f * static_cast<float>(frame), static_cast<std::uint16_t>(10 + frame));
        const int end = 2 * (frame + 1);
        EXPECT_FLOAT_EQ(record.timer, static_cast<float>(end) / 60.0f);
        for (int j = 0; j < 2; ++j) {
            const int late = 5 * (j + 1);
            if (end < late) continue;
            // Clone 0 runs 5 ticks behind and clone 1 runs 10. After frame 3 the end is tick 8, so
            // clone 0 shows tick 3, with x 100 and action 11, while clone 1 waits; after frame 4
            // clone 1 shows tick 0, with x 0 and action 10.
            const int tick = end - late;
            EXPECT_FLOAT_EQ(clones[j]->basePosition.x, 100.0f * static_cast<float>(tick / 2)) << frame << j;
            EXPECT_FLOAT_EQ(clones[j]->hitStopTime, 0.0f);
            EXPECT_TRUE(clones[j]->requestFlags.HasAny(CUnit::kRequestAction, 0));
            // The newest tick's action, as late as the pose.
            EXPECT_EQ(clones[j]->requestedAction, 10 + tick / 2) << frame << j;
        }
    }
    EXPECT_FLOAT_EQ(clones[0]->position.y - clones[0]->basePosition.y, 7.0f) << "the clone keeps its lift";
    EXPECT_EQ(record.clones[0], clones[0]) << "no respawn while the clones live";

    // The afterimage bit going off removes the clones.
    CModelInstance cloneModel;
    // The clone is lent an instance because the removal is asked through a flag in it; it is taken
    // back before the local instance is destroyed.
    clones[0]->model.instance = &cloneModel;
    leader.stateFlags.words[0] &= ~CUnit::kStateAfterimages;
    leader.UpdateAfterimages(1.0f / 30.0f);
    clones[0]->model.instance = nullptr;
    EXPECT_FLOAT_EQ(record.timer, -1.0f);
    EXPECT_EQ(record.clones[0], nullptr);
    EXPECT_NE(cloneModel.JobHalf().flags & CUnitModel::kFrameRemove, 0u) << "removed next frame";
}

TEST_F(UnitLinksTest, GhostIsOpaqueForTheFirstPartOfEachCycle) {
    // An instance of its own: releasing the ghost model frees what the instance holds.
    CModelInstance stand;
    zuno::S_MATRIX44 palette = {};
    leader.afterimage = nullptr;
    leader.boneMatrices = &palette;
    leader.ghostModel.instance = &stand;
    leader.ghostDuration = 100.0f;
    leader.ghostInterval = 0.5f;
    leader.ghostFadeShare = 0.2f;
    leader.ghostAlpha = 0.8f;
    // A cycle time far past the interval makes the first call begin a new cycle at once, which
    // freezes the pose and sets the cycle to 0.
    leader.ghostCycle = 60.0f;
    leader.ghostColour = {0.2f, 0.4f, 0.6f, 0.0f};
    // The first frame freezes the pose; then 0.05 s frames through one cycle.
    leader.UpdateAfterimages(0.05f);
    EXPECT_EQ(leader.ghostModel.bonePalette, &palette);
    EXPECT_FLOAT_EQ(leader.ghostCycle, 0.0f);
    int opaque = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        leader.UpdateAfterimages(0.05f);
        const float cycle = leader.ghostCycle;
        // The last 0.2 of a 0.5 s cycle fades, so frames 1 to 8 show exactly 0.8. The fade is
        // measured over the whole interval, not from its own start: at cycle 0.45 the alpha is 0.8
        // * 0.05 / 0.5 = 0.08, a sharp drop.
        if (leader.ghostModel.alpha == 0.8f) {
            ++opaque;
        } else {
            EXPECT_NEAR(leader.ghostModel.alpha, 0.8f * (0.5f - cycle) / 0.5f, 1e-5f) << frame;
        }
    }
    EXPECT_EQ(opaque, 8) << "0.4 s of each 0.5 s cycle";
    EXPECT_FLOAT_EQ(leader.ghostModel.colour.y, 0.4f);
    EXPECT_EQ(leader.ghostModel.drawFlags & CUnitModel::kDrawOtherUnit, CUnitModel::kDrawOtherUnit);

    // Past its duration the ghost model goes.
    leader.ghostDuration = 0.0f;
    leader.UpdateAfterimages(0.05f);
    EXPECT_EQ(leader.ghostModel.instance, nullptr);
    leader.UpdateAfterimages(0.05f);
    EXPECT_FLOAT_EQ(leader.ghostElapsed, 0.0f);
}

class UnitLinkTablesTest : public UnitLinksTest {
public:
    // n linked units of the leader in table A (the first survives clean-ups) and one in table B.
    void Link(int n) {
        // Link(5) makes six units: the first five fill slots 0 to 4 of table A and the last goes
        // to slot 0 of table B. The tables hold plain pointers, which stay valid when the owning
        // pointers move into the list.
        for (int i = 0; i < n + 1; ++i) {
            auto unit = std::make_unique<CUnit>();
            unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit->kindFlags = CUnit::kKindLinked;
            unit->summoner = &leader;
            models.push_back(std::make_unique<CModelInstance>());
            unit->model.instance = models.back().get();
            if (i < n) {
                leader.summonSlotsA[i] = unit.get();
            } else {
                leader.summonSlotsB[0] = unit.get();
            }
            linked.push_back(std::move(unit));
        }
        linked[0]->kindFlags |= CUnit::kKindSurvivesOwner;
    }
    // Their models, whose halves carry the removal; they outlive the units.
    std::vector<std::unique_ptr<CModelInstance>> models;
    std::vector<std::unique_ptr<CUnit>> linked;
};

TEST_F(UnitLinkTablesTest, PruneKeepsOwnLiveLinksAndCountsChildren) {
    Link(5);
    CUnit other;
    // Each of these three lines breaks one condition a link must meet: the unit is active, it is
    // of the linked kind, and this leader is its summoner.
    linked[1]->status.statusFlags.words[0] &= ~CUnitStatus::kActive;
    linked[2]->kindFlags &= ~CUnit::kKindLinked;
    linked[3]->summoner = &other;
    leader.PruneLinks();
    EXPECT_EQ(leader.summonSlotsA[0], linked[0].get());
    EXPECT_EQ(leader.summonSlotsA[1], nullptr);
    EXPECT_EQ(leader.summonSlotsA[2], nullptr);
    EXPECT_EQ(leader.summonSlotsA[3], nullptr);
    EXPECT_EQ(leader.summonSlotsA[4], linked[4].get());
    EXPECT_EQ(leader.summonSlotsB[0], linked[5].get());
    EXPECT_EQ(leader.liveChildCount, 1) << "the survivor does not count";
}

TEST_F(UnitLinkTablesTest, DropAllLinksHonoursKeptLinksAndForce) {
    struct Case {
        bool keeps;
        std::int32_t force;
        bool survivorKept;
        bool othersKept;
    };
    const Case cases[] = {{true, 0, true, true}, {false, 0, true, false}, {true, 1, false, false}};
    for (const Case& c : cases) {
        std::uint8_t character[64] = {};
        if (c.keeps) {
            const std::uint32_t flags = CUnit::kCharacterKeepsLinks;  // little-endian host
            std::memcpy(character + SCharacterRowLayout::kFlags, &flags, 4);
        }
        leader.model.characterRow = character;
        linked.clear();
        // The leader serves all three cases, and clearing the list has just destroyed the units of
        // the last one, so both tables are emptied before Link fills its slots again.
        for (CUnit*& s : leader.summonSlotsA) s = nullptr;
        for (CUnit*& s : leader.summonSlotsB) s = nullptr;
        Link(2);
        leader.DropAllLinks(1, c.force);
        EXPECT_EQ(leader.summonSlotsA[0] != nullptr, c.survivorKept) << c.keeps << c.force;
        EXPECT_EQ(leader.summonSlotsA[1] != nullptr, c.othersKept) << c.keeps << c.force;
        EXPECT_EQ(leader.summonSlotsB[0] != nullptr, c.othersKept) << c.keeps << c.force;
        // Removal is asked of every linked unit this unit owns, survivor or not, unless links are kept.
        for (const auto& unit : linked)
            EXPECT_EQ((unit->model.NextHalf().flags & CUnitModel::kFrameRemove) != 0, !c.othersKept)
                << c.keeps << c.force;
        // The row is local to one pass of the loop, so the leader must not keep its pointer.
        leader.model.characterRow = nullptr;
    }
}

TEST_F(UnitLinksTest, CopyActionStateTakesTimingAndTheOwnRowOfTheAction) {
    CUnit source;
    source.model.motionState.frame = 1.25f;
    source.model.motionState.endFrame = 3.0f;
    source.actionSlots[0].value = 42;
    source.currentAction = 0;
    // The copy starts fresh, so 1.25, 3.0 and 42 can only have come from the source.
    CUnit copy;
    copy.CopyActionState(&source);
    EXPECT_FLOAT_EQ(copy.model.MotionTime(), 1.25f);
    EXPECT_FLOAT_EQ(copy.model.MotionLength(), 3.0f);
    EXPECT_EQ(copy.actionSlots[0].value, 42);
    EXPECT_EQ(copy.actionSlots[0].row, nullptr) << "no row without the source's";
}

}  // namespace
