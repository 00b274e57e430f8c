/*
 * Checks small pieces of stage state: a table of switches, a set of motion clips, the terrain's
 * drift state and helpers for box bounds. The switch table is created over source bytes, gets its
 * entries from Rebuild, changes them through Operate and carries them through Save and Load. The
 * motion set is created for a number of clips and then loaded from a block of spans. The tests
 * that create objects on a test heap release them and check that it ends empty.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/scene/motion_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_motion_set.h"
#include "game/stage/stage_records.h"
#include "game/stage/stage_switch_table.h"
#include "game/stage/stage_terrain_state.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/stage_records_writer.h"

namespace {

using Switch = CStageSwitchTable;

// A toggle (key 5), a switch turning forward (key 6) and one turning back (key 7), all starting at 0
// degrees, and a second toggle with key 5 that the first one hides.
std::vector<content::SStageSwitchSource> Sources() {
    // The fields are key, param, kind, state, value A, value B and angle. The second switch starts
    // at 180, so its first quarter turn forward gives 270.
    return {{5, 1, Switch::kToggle, 0, 10, 20, 0},
            {6, 2, Switch::kRotateForward, 0, 11, 21, 180},
            {7, 3, Switch::kRotateBack, 1, 12, 22, 0},
            {5, 4, Switch::kToggle, 1, 13, 23, 90}};
}

class StageSwitchTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table goes on reading these bytes at each Rebuild instead of keeping a copy, so the
        // vector has to outlive it. One test uses this by editing a byte in place.
        sources = content::WriteStageSwitchSources(Sources());
        table = CStageSwitchTable::Create(&heap, sources.data(), static_cast<std::uint32_t>(sources.size()));
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        table->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    CFailingAllocator heap{1 << 16};
    std::vector<std::uint8_t> sources;
    CStageSwitchTable* table = nullptr;
};

TEST_F(StageSwitchTableTest, RebuildFillsTheEntriesFromTheSources) {
    // Create alone makes no entries; they exist only after a successful Rebuild.
    table->Rebuild();
    ASSERT_EQ(table->count, 4u);
    const Switch::SEntry& entry = table->entries[2];
    EXPECT_EQ(entry.key, 7);
    EXPECT_EQ(entry.index, 2);
    EXPECT_EQ(entry.param, 3u);
    EXPECT_EQ(entry.kind, Switch::kRotateBack);
    EXPECT_EQ(entry.state, 1u);
    EXPECT_EQ(entry.valueA, 12);
    EXPECT_EQ(entry.valueB, 22);
    EXPECT_EQ(table->entries[1].angle, 180);
}

TEST_F(StageSwitchTableTest, OperateTogglesAndTurnsAQuarterWrappingAtAFullTurn) {
    table->Rebuild();
    // A toggle answers with its new state and a turning switch with its new angle. Forward goes
    // 180, 270, then 360 wraps to 0; back goes from 0 to 270 and then 180.
    EXPECT_EQ(table->Operate(5), 1u);
    EXPECT_EQ(table->Operate(5), 0u);
    EXPECT_EQ(table->entries[3].state, 1u) << "only the first entry with the key";
    EXPECT_EQ(table->Operate(6), 270u);
    EXPECT_EQ(table->Operate(6), 0u) << "forward from 270";
    EXPECT_EQ(table->Operate(7), 270u) << "back from 0";
    EXPECT_EQ(table->Operate(7), 180u);
    EXPECT_EQ(table->Operate(99), 4u) << "a key not listed answers the count";
}

TEST_F(StageSwitchTableTest, ARestartRefillsTheEntriesWhileTheSourcesStillMatch) {
    table->Rebuild();
    const Switch::SEntry* entries = table->entries;
    table->Operate(6);
    table->Rebuild();
    EXPECT_EQ(table->entries, entries) << "refilled in place";
    EXPECT_EQ(table->entries[1].angle, 180);
    // Sources that no longer match the table's count leave it as it is.
    table->Operate(6);
    // The first byte is the low byte of the source count, which now says 3 against the table's 4.
    // Rebuild then refills nothing, so the angle stays at the 270 left by Operate.
    sources[0] = 3;
    table->Rebuild();
    EXPECT_EQ(table->count, 4u);
    EXPECT_EQ(table->entries[1].angle, 270);
}

TEST_F(StageSwitchTableTest, SourcesPastTheirDataBuildNothing) {
    // One byte less leaves the last source incomplete. The table is then not built at all, rather
    // than with the three sources that do fit.
    table->sourceSize -= 1;
    table->Rebuild();
    EXPECT_EQ(table->count, 0u);
    EXPECT_EQ(table->entries, nullptr);
    // An unknown key answers the count, which is 0 here. A toggle that was just switched off also
    // answers 0, so the value alone does not tell a caller that the key was found.
    EXPECT_EQ(table->Operate(5), 0u);
    table->sources = nullptr;
    table->Rebuild();
    EXPECT_EQ(table->entries, nullptr);
}

TEST_F(StageSwitchTableTest, SaveThenLoadRestoresEveryStateAndAngleAndSavesTheSameBytes) {
    table->Rebuild();
    table->Operate(5);
    table->Operate(6);
    table->Operate(7);
    // From an odd address: the record aligns itself.
    alignas(4) std::uint8_t first[64];
    // Both buffers start with the same filler, so the skipped alignment bytes compare equal and
    // memcmp can run over the whole span.
    std::memset(first, 0xCD, sizeof(first));
    std::uint8_t* end = table->Save(first + 1);
    // The record moves from address 1 up to 4, then takes 4 bytes of count and 4 entries of 8,
    // ending at 40. The bound must cover the skipped bytes as well.
    EXPECT_EQ(end - first, 4 + 4 + 4 * 8);
    EXPECT_LE(static_cast<std::uint32_t>(end - (first + 1)), table->GetSaveBound());
    // Puts the starting values back, so that what is checked after Load can only have come from
    // the save.
    table->Rebuild();
    EXPECT_EQ(table->entries[1].angle, 180);
    EXPECT_EQ(table->Load(first + 1, end), end);
    EXPECT_EQ(table->entries[0].state, 1u);
    EXPECT_EQ(table->entries[1].angle, 270);
    EXPECT_EQ(table->entries[2].angle, 270);
    EXPECT_EQ(table->entries[3].valueB, 23);
    alignas(4) std::uint8_t second[64];
    std::memset(second, 0xCD, sizeof(second));
    ASSERT_EQ(table->Save(second + 1) - second, end - first);
    EXPECT_EQ(std::memcmp(first, second, static_cast<std::size_t>(end - first)), 0);
}

TEST_F(StageSwitchTableTest, ASaveOfAnotherCountOrCutShortIsRejected) {
    table->Rebuild();
    alignas(4) std::uint8_t saved[64] = {};
    std::uint8_t* end = table->Save(saved);
    // Makes the live state differ from the saved one. If a rejected save were applied even in
    // part, the final check would see 0.
    table->Operate(5);
    EXPECT_EQ(table->Load(saved, end - 1), nullptr);
    saved[0] = 3;
    EXPECT_EQ(table->Load(saved, end), nullptr);
    EXPECT_EQ(table->Load(nullptr, end), nullptr);
    EXPECT_EQ(table->entries[0].state, 1u) << "a rejected save changes nothing";
}

class StageMotionSetTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (set != nullptr) set->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }
    // Gives -1 when no set could be created, otherwise the result of LoadClips. It overwrites
    // `set`, so a test that calls it again must release the earlier set first.
    int Load(std::uint32_t count, const std::vector<std::uint8_t>& block) {
        set = CStageMotionSet::Create(block.data(), count, &heap);
        return set != nullptr ? set->LoadClips(block.data(), static_cast<std::uint32_t>(block.size())) : -1;
    }

    CFailingAllocator heap{1 << 18};
    CStageMotionSet* set = nullptr;
    const std::vector<std::uint8_t> clip = content::WriteMotionA1(content::SampleBoneMotionA1());
};

TEST_F(StageMotionSetTest, EveryNonEmptySpanBecomesAClipOnAOneNodeModel) {
    // The empty span in the middle leaves slot 1 null without failing the load or moving the later
    // clip to another slot.
    ASSERT_EQ(Load(3, content::WriteStageMotionBlock({clip, {}, clip})), 1);
    ASSERT_NE(set->GetClip(0), nullptr);
    EXPECT_EQ(set->GetClip(1), nullptr);
    EXPECT_NE(set->GetClip(2), nullptr);
    EXPECT_EQ(set->GetClip(3), nullptr);
    // The length comes out slightly under 1.0, so that small amount is added back before
    // comparing.
    EXPECT_FLOAT_EQ(set->GetClip(0)->GetLength() + 1.1920929e-5f, 1.0f);
    ASSERT_NE(set->model, nullptr);
    // The single node is its own child head and has no parent, which -1 stands for.
    EXPECT_EQ(set->rootNode.childHead, &set->rootNode);
    EXPECT_EQ(set->rootNode.bone.parent, -1);
    EXPECT_EQ(set->rootNode.bone.rotation.w, 1.0f);
    // A second load finds its slots taken.
    const std::vector<std::uint8_t> again = content::WriteStageMotionBlock({clip, {}, clip});
    EXPECT_EQ(set->LoadClips(again.data(), static_cast<std::uint32_t>(again.size())), 0);
}

TEST_F(StageMotionSetTest, ABadBlockLoadsNothing) {
    const std::vector<std::uint8_t> good = content::WriteStageMotionBlock({clip, clip});
    std::vector<std::uint8_t> backwards = good;
    backwards[8] = 4;  // clip 1 starts inside the offsets
    std::vector<std::uint8_t> past = good;
    // Raises the second byte of the same offset, making it at least 0x7F00 = 32512, beyond the
    // block's end.
    past[9] = 0x7F;
    struct SCase {
        std::uint32_t count;
        std::vector<std::uint8_t> block;
    };
    const SCase cases[] = {{3, good}, {2, backwards}, {2, past}, {2, {2, 0, 0}}};
    for (const SCase& c : cases) {
        // The result is 0 and not -1, so a set exists even for a bad block and has to be released
        // each time round.
        EXPECT_EQ(Load(c.count, c.block), 0);
        EXPECT_EQ(set->GetClip(0), nullptr);
        set->Release();
        set = nullptr;
    }
}

TEST(StageTerrainStateTest, SetUpGivesItsColourIdentityAndADriftDirectionFromTheGenerator) {
    CFailingAllocator heap{1 << 12};
    // The generator's next state is 3 << 16: draw 3 is direction 4, (-1, -1) normalised.
    const std::uint32_t before = RandomState;
    RandomState = 0xBEA6A683u;
    CStageTerrainState* state = CStageTerrainState::Create(&heap);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->colour, CStageTerrainState::kSetUpColour);
    EXPECT_EQ(state->matrix[0], 1.0f);
    EXPECT_EQ(state->matrix[15], 1.0f);
    EXPECT_EQ(state->matrix[12], 0.0f);
    EXPECT_NEAR(state->drift.direction[0], -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(state->drift.direction[2], -std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(state->drift.step, 1);
    EXPECT_EQ(state->drift.speed, 0.3f);
    state->Release();
    RandomState = before;
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(StageRecordsTest, BoxBoundsFollowTheMatrixAndSplitBoundsCopiesTheHalves) {
    // A quarter turn about Y and a move by (100, 0, 0).
    const float matrix[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 0, 0, 1};
    // With this matrix x becomes z + 100 and z becomes -x. The low corner lands at z = 10 and the
    // high one at z = -10, so the result must be sorted again per axis: x 98 to 102, z -10 to 10.
    const float lo[4] = {-10.0f, 0.0f, -2.0f, 1.0f};
    const float hi[4] = {10.0f, 4.0f, 2.0f, 1.0f};
    float out[8];
    TransformBoxBounds(matrix, lo, hi, out);
    const float expected[8] = {98.0f, 0.0f, -10.0f, 1.0f, 102.0f, 4.0f, 10.0f, 1.0f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(out[k], expected[k]) << k;
    float low[4];
    float high[4];
    SplitBounds(expected, low, high);
    EXPECT_EQ(low[0], 98.0f);
    EXPECT_EQ(high[2], 10.0f);
}

TEST(StageRecordsTest, TheMapObjectContainerNeedsAStageObject) {
    CStageManager stage;
    EXPECT_EQ(stage.GetMapObjectContainer(), nullptr);
}

}  // namespace
