// A unit's transformation into its character's target type and back, over the sample unit tables: the
// sample unit transforms into its taller form.
#include <cstdint>

#include <gtest/gtest.h>

#include "game/data/character_pair_table.h"
#include "game/data/game_database_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

using content::SSampleUnit;

// One below the 212 given to the tables in Start, so a higher type here needs a larger table
// there.
constexpr std::int32_t kOtherType = 211;
// Differs from 0, the costume a unit gets when its target does not keep the old one, so the tests
// can tell a kept costume from a reset one.
constexpr std::int16_t kCostume = 3;

// Start builds the tables and spawns the unit, Request then runs one transformation step, and the
// tests read identity, depth and slots afterwards. The depth says how many earlier identities are
// stored: going forward from depth 0 stores the old one in slot 0, going back takes it out again.
class UnitTransformTest : public CUnitBattleFixture {
protected:
    UnitTransformTest() : CUnitBattleFixture("utr_") {}

    // The sample tables, the sample unit's larger form carrying `targetFlags`, and a spawned sample unit of
    // player 1 in costume kCostume.
    void Start(std::uint32_t targetFlags) {
        content::SUnitTypeTables tables(212, 4);
        content::SUnitTypeRows sample;
        sample.radius = SSampleUnit::kRadius;
        sample.width = SSampleUnit::kWidth;
        sample.height = SSampleUnit::kHeight;
        sample.boneColumn = SSampleUnit::kBoneColumn;
        // The default target, used when the slot at the current depth is empty.
        sample.transformTarget = {static_cast<std::uint16_t>(SSampleUnit::kTransformType),
                                  static_cast<std::uint16_t>(SSampleUnit::kGroup)};
        // Only entry 1 is filled. Entry 0 stays unset, and the pair table test expects it to
        // answer kNoType.
        sample.pairs[1] = {static_cast<std::uint16_t>(kOtherType), static_cast<std::uint16_t>(SSampleUnit::kGroup)};
        tables.Put(SSampleUnit::kType, sample);
        // Starts as a copy, so the height is what shows that the other row's character data was
        // really loaded.
        content::SUnitTypeRows larger = sample;
        larger.height = SSampleUnit::kTransformHeight;
        larger.characterFlags = targetFlags;
        // Without this the larger form would inherit the sample's target and name itself as its
        // own default.
        larger.transformTarget = {};
        tables.Put(SSampleUnit::kTransformType, larger);
        // Copied after the changes above, so this type also carries `targetFlags` and has no
        // default target.
        content::SUnitTypeRows other = larger;
        other.height = 150;
        tables.Put(kOtherType, other);
        // The rows must be in the files before StartUnits runs.
        tables.AddTo(files);
        StartUnits(2);
        // A fatal assertion leaves only the function it stands in, so a failed start has to be
        // checked here before `units` is used. Tests wrap Start in ASSERT_NO_FATAL_FAILURE for the
        // same reason.
        if (HasFatalFailure()) return;
        unit = units->TakeUnit();
        ASSERT_NE(unit, nullptr);
        UnitSpawnParams params = SampleParams({100.0f, 0.0f, 200.0f, 1.0f});
        params.costumeId = kCostume;
        ASSERT_EQ(unit->Spawn(params, 41), 1);
        unit->AssignToPlayer(1);
        // A nonzero count, so a transformation that reset the status would show.
        unit->status.killCount = 12;
    }

    // Sets the bit beside any others already there and calls Transform directly, without the rest
    // of the unit's frame. The request must be consumed whether or not the unit changes, so
    // refused transformations go through here too.
    void Request(std::uint32_t bit) {
        unit->requestFlags.words[1] |= bit;
        unit->Transform();
        EXPECT_FALSE(unit->requestFlags.HasAny(0, CUnit::kRequest1Transform | CUnit::kRequest1TransformBack));
    }

    // The costume is a parameter because the sample type can be reached two ways: going back
    // restores the stored 3, while a forward step into it gives 0.
    void ExpectSampleIdentity(std::int16_t costume) const {
        EXPECT_EQ(unit->identity.typeId, SSampleUnit::kType);
        EXPECT_EQ(unit->identity.groupRow, SSampleUnit::kGroup);
        EXPECT_EQ(unit->identity.costumeId, costume);
        EXPECT_EQ(unit->identity.height, static_cast<float>(SSampleUnit::kHeight));
    }

    // Null until Start, or a test that spawns its own unit, sets it.
    CUnit* unit = nullptr;
};

TEST_F(UnitTransformTest, ForwardTakesTheDefaultTargetAndBackRestoresTheStoredIdentity) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    Request(CUnit::kRequest1Transform);
    EXPECT_EQ(unit->identity.typeId, SSampleUnit::kTransformType);
    EXPECT_EQ(unit->identity.groupRow, SSampleUnit::kGroup);
    EXPECT_EQ(unit->identity.height, static_cast<float>(SSampleUnit::kTransformHeight)) << "the new character data";
    EXPECT_EQ(unit->identity.costumeId, 0) << "the target does not keep the costume";
    EXPECT_EQ(unit->model.modelId, SSampleUnit::kTransformType);
    EXPECT_EQ(unit->transformDepth, 1);
    EXPECT_EQ(unit->transformSlots[0][0], SSampleUnit::kType);
    EXPECT_EQ(unit->transformSlots[0][1], SSampleUnit::kGroup);
    // The identity already reads 0 here, so this stored value is the only source for the costume
    // on the way back.
    EXPECT_EQ(unit->transformCostumes[0], kCostume);
    // The record stays the same unit: key, player and counters.
    EXPECT_EQ(unit->identity.key, 41);
    EXPECT_EQ(unit->identity.playerIndex, 1);
    EXPECT_TRUE(unit->IsPlayerControlled());
    EXPECT_EQ(unit->status.killCount, 12);
    EXPECT_TRUE(unit->stateFlags.HasAny(0, CUnit::kState1Fresh));

    Request(CUnit::kRequest1TransformBack);
    ExpectSampleIdentity(kCostume);
    EXPECT_EQ(unit->model.variant, kCostume);
    EXPECT_EQ(unit->transformDepth, 0);
    // Going back empties the slot, so a later forward request would find the default target again.
    EXPECT_EQ(unit->transformSlots[0][0], CUnit::kNoTransform);
    EXPECT_EQ(unit->transformSlots[0][1], CUnit::kNoTransform);
    EXPECT_EQ(unit->transformCostumes[0], CUnit::kNoTransformCostume);
    EXPECT_EQ(unit->identity.key, 41);
    EXPECT_EQ(unit->identity.playerIndex, 1);
}

TEST_F(UnitTransformTest, ATargetThatKeepsTheCostumeKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(Start(SCharacterRowLayout::kFlagKeepsCostume));
    Request(CUnit::kRequest1Transform);
    EXPECT_EQ(unit->identity.typeId, SSampleUnit::kTransformType);
    EXPECT_EQ(unit->identity.costumeId, kCostume);
}

TEST_F(UnitTransformTest, AFilledSlotNamesTheTargetAndAFullStackRefusesAThird) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    // What an attack of pair entry 1 leaves in the slot of depth 0.
    const SCharacterPair pair = GetCharacterPair(SSampleUnit::kType, 1);
    // A filled slot wins over the default target: the unit becomes type 211, not kTransformType.
    unit->transformSlots[0][0] = pair.type;
    unit->transformSlots[0][1] = pair.groupRow;
    Request(CUnit::kRequest1Transform);
    EXPECT_EQ(unit->identity.typeId, kOtherType);
    EXPECT_EQ(unit->identity.height, 150.0f);
    EXPECT_EQ(unit->transformSlots[0][0], SSampleUnit::kType) << "the slot now holds the way back";

    // Slot 1 is the one read at depth 1. It has to be filled by hand because type 211 has no
    // default target.
    unit->transformSlots[1][0] = static_cast<std::uint16_t>(SSampleUnit::kType);
    unit->transformSlots[1][1] = static_cast<std::uint16_t>(SSampleUnit::kGroup);
    Request(CUnit::kRequest1Transform);
    EXPECT_EQ(unit->transformDepth, 2);
    ExpectSampleIdentity(0);

    // Depth 2: both slots are taken and a third identity has nowhere to go.
    Request(CUnit::kRequest1Transform);
    // The request is consumed, but depth, identity and both slots stay as they were.
    EXPECT_EQ(unit->transformDepth, 2);
    ExpectSampleIdentity(0);
    EXPECT_EQ(unit->transformSlots[1][0], kOtherType);
    EXPECT_EQ(unit->transformSlots[0][0], SSampleUnit::kType);

    // The way back runs last in, first out: slot 1 gives type 211, then slot 0 gives the sample
    // type with costume 3.
    Request(CUnit::kRequest1TransformBack);
    EXPECT_EQ(unit->identity.typeId, kOtherType);
    EXPECT_EQ(unit->transformDepth, 1);
    Request(CUnit::kRequest1TransformBack);
    ExpectSampleIdentity(kCostume);
    EXPECT_EQ(unit->transformDepth, 0);
}

TEST_F(UnitTransformTest, GoingBackAtDepthZeroUsesSlotZeroAndStaysAtZero) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    Request(CUnit::kRequest1TransformBack);
    EXPECT_EQ(unit->identity.typeId, SSampleUnit::kTransformType) << "an empty slot 0 names the default target";
    // The depth does not drop below 0, and no way back is recorded in the slot.
    EXPECT_EQ(unit->transformDepth, 0);
    EXPECT_EQ(unit->transformSlots[0][1], CUnit::kNoTransform);
}

TEST_F(UnitTransformTest, NothingChangesForARemovedModelOrATargetOutsideTheTables) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    const struct {
        const char* name;
        std::uint16_t slotType;
        bool removed;
    } cases[] = {
        {"remove request", CUnit::kNoTransform, true},
        {"type outside the tables", 500, false},
    };
    // All cases share one unit, which works because each must leave its identity and depth
    // untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit->transformSlots[0][0] = c.slotType;
        // An empty slot has kNoTransform in both halves. In the removal case the default target is
        // therefore valid, and only the remove flag can stop the change.
        unit->transformSlots[0][1] = c.slotType == CUnit::kNoTransform ? c.slotType : SSampleUnit::kGroup;
        CModelInstance model;
        unit->model.instance = &model;
        unit->model.NextHalf().flags = c.removed ? CUnitModel::kFrameRemove : 0;
        Request(CUnit::kRequest1Transform);
        // `model` ends with this pass of the loop while the unit lives on, so the pointer must be
        // cleared first.
        unit->model.instance = nullptr;
        ExpectSampleIdentity(kCostume);
        EXPECT_EQ(unit->transformDepth, 0);
    }
}

// The sample content as it ships: the sample unit's pair entry 0 and default target are its larger form.
TEST_F(UnitTransformTest, TheSampleUnitTransformsIntoItsLargerForm) {
    // Start is skipped, so no test rows replace the sample content.
    StartUnits(1);
    ASSERT_FALSE(HasFatalFailure());
    unit = units->TakeUnit();
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->Spawn(SampleParams(), 5), 1);
    EXPECT_EQ(GetCharacterPair(SSampleUnit::kType, 0).type, SSampleUnit::kTransformType);
    Request(CUnit::kRequest1Transform);
    EXPECT_EQ(unit->identity.typeId, SSampleUnit::kTransformType);
    EXPECT_EQ(unit->identity.height, static_cast<float>(SSampleUnit::kTransformHeight));
    Request(CUnit::kRequest1TransformBack);
    ExpectSampleIdentity(0);
}

// A plain TEST without the fixture, so the lookups run with no tables behind them.
TEST(CharacterPairTable, EntriesPastTheTableAndUnknownTypesAnswerNone) {
    // No game database is loaded here either.
    EXPECT_EQ(GetCharacterPair(SSampleUnit::kType, 0).type, SCharacterPair::kNoType);
    EXPECT_EQ(GetCharacterTransformTarget(SSampleUnit::kType).type, SCharacterPair::kNoType);
}

TEST_F(UnitTransformTest, ThePairTableReadsTheCharacterRow) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    EXPECT_EQ(GetCharacterPair(SSampleUnit::kType, 1).type, kOtherType);
    EXPECT_EQ(GetCharacterPair(SSampleUnit::kType, 1).groupRow, SSampleUnit::kGroup);
    EXPECT_EQ(GetCharacterPair(SSampleUnit::kType, 0).type, SCharacterPair::kNoType);
    // Valid entries run from 0 to kPairCount - 1, so this is the first index past the end.
    EXPECT_EQ(GetCharacterPair(SSampleUnit::kType, SCharacterRowLayout::kPairCount).type, SCharacterPair::kNoType)
        << "past the table";
    EXPECT_EQ(GetCharacterPair(5000, 1).type, SCharacterPair::kNoType);
    EXPECT_EQ(GetCharacterTransformTarget(SSampleUnit::kType).type, SSampleUnit::kTransformType);
    // Start cleared the target in this row.
    EXPECT_EQ(GetCharacterTransformTarget(SSampleUnit::kTransformType).type, SCharacterPair::kNoType);
}

}  // namespace
