/*
 * Drives a gate whose parts hide, slide and swing through opening, closing, snapping and saving,
 * and checks where the parts stand after each step. The fixture lays out byte records for the
 * group, parts, anchors and definition, and points a gate object at them. Tests then request
 * states with SetGateState, feed seconds through Update or UpdateSlots, and read the result from
 * the slot and the parts' world matrices. The gate only points into the fixture's arrays, so these
 * must outlive it.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

using Def = SStageGateDefinitionLayout;
using Mesh = SStageMeshLayout;

constexpr float kPi = 3.14159265f;

void PutF32(std::uint8_t* at, float value) {
    std::memcpy(at, &value, sizeof(value));
}

void PutS32(std::uint8_t* at, std::int32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// A gate of four parts at (1000, 0, 2000), unturned: part 0 (role 1) hides, part 1 (role 2) slides along Z by
// anchor 0's 300, part 2 (role 3) swings +90 degrees about its anchor, part 3 (role 4) slides along Y by an
// anchor the object lacks. Parts stand at x = 0, 100, 200, 300 in the object; the definition takes 1 s.
class GateMapObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        PutS32(group + SStageGroupLayout::kPartCount, 4);
        for (std::uint32_t i = 0; i < 4; ++i) {
            std::uint8_t* mesh = meshes + i * Mesh::kBytes;
            mesh[Mesh::kRole] = static_cast<std::uint8_t>(i + 1);
            mesh[Mesh::kFlags] = 1;
            // Float 5 * k is the k-th diagonal element of a 4 x 4 matrix, at bytes 0, 20, 40 and
            // 60.
            for (int k = 0; k < 4; ++k) PutF32(mesh + Mesh::kMatrix + 4 * (5 * k), 1.0f);
            PutF32(mesh + Mesh::kMatrix + 48, 100.0f * static_cast<float>(i));
        }
        meshes[2 * Mesh::kBytes + Mesh::kAnchorCount] = 2;
        PutF32(anchors + 32 + 8, 300.0f);  // anchor 0: (0, 0, 300)
        // A slot that took anchor 1 by mistake would show: the Z slide would read 0 instead of
        // 300, and the Y slide 50 instead of 0.
        PutF32(anchors + 64 + 32 + 4, 50.0f);
        // Slot j pairs role j with kind j. Role -1 leaves slot 3 without a part, and role 4 in
        // slot 4 finds the part at index 3, so slot and part numbers differ there.
        const std::int32_t roles[5] = {1, 2, 3, -1, 4};
        const std::uint8_t kinds[5] = {0, 5, 7, 0, 4};
        for (int j = 0; j < 5; ++j) {
            PutS32(definition + Def::kRoles + 4 * j, roles[j]);
            definition[Def::kKinds + j] = kinds[j];
        }
        PutF32(definition + Def::kDuration, 1.0f);
        Attach(gate);
        StartSeamLog();
    }
    void TearDown() override {
        StopSeamLog();
        TakeSeamCalls();
    }

    // The fields are set first because the slot's parts and amounts are worked out from them.
    // Objects attached here share the one parts array, so moving one gate overwrites the part
    // placement of another.
    void Attach(CGateMapObject& object) {
        object.group = group;
        object.partDefs = meshes;
        object.parts = parts;
        object.instance->partCount = 4;
        object.anchors = anchors;
        object.anchorCount = 2;
        float* world = object.instance->worldMatrix;
        world[0] = world[5] = world[10] = world[15] = 1.0f;
        world[12] = 1000.0f;
        world[14] = 2000.0f;
        object.BindSlot(definition);
        object.ResetSlots();
    }

    const float* PartAt(std::uint32_t part) const { return &parts[part].partWorldMatrix[12]; }

    std::uint8_t group[SStageGroupLayout::kBytes] = {};
    std::uint8_t meshes[4 * Mesh::kBytes] = {};
    std::uint8_t anchors[2 * 64] = {};
    std::uint8_t definition[Def::kBytes] = {};
    MapObjectPart parts[4];
    // Declared after the arrays, so it is destroyed while what it points into still exists.
    CGateMapObject gate{CGateMapObject::kFlags};
};

TEST_F(GateMapObjectTest, SlotsComeFromTheDefinitionsRolesAndKindsAndAmountsFromAnchors) {
    EXPECT_EQ(std::vector<std::int32_t>(gate.slot.slotParts, gate.slot.slotParts + 5),
              (std::vector<std::int32_t>{0, 1, 2, -1, 3}));
    EXPECT_EQ(gate.slot.amounts[0], 0.0f);
    EXPECT_EQ(gate.slot.amounts[1], 300.0f);
    EXPECT_FLOAT_EQ(gate.slot.amounts[2], kPi / 2);
    EXPECT_EQ(gate.slot.amounts[4], 0.0f) << "anchor 3 is past the object's two";
    // (0 + 100 + 200 + 300) / 4 = 150, in the object's own space, without the gate's x of 1000.
    EXPECT_FLOAT_EQ(gate.slot.emitterPoint[0], 150.0f) << "the mean of the used parts";
    EXPECT_EQ(gate.slot.phase, CMapObject::kGateClosed);
    EXPECT_EQ(PartAt(1)[2], 2000.0f);
}

TEST_F(GateMapObjectTest, OpeningTakesTheDefinitionsDuration) {
    gate.SetGateState(CMapObject::kGateOpening);
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateOpen) << "the link counts an opening gate as open";
    EXPECT_NE(gate.StateFlags() & CMapObject::kUpdateWanted, 0u);
    // The steps add up to 0.25, 0.75, 0.9999 and 1.0 s of a 1 s opening, and the slide is linear:
    // 300 * 0.25 = 75 puts part 1 at z = 2075. The third step stops just short, so the phase must
    // still be 0.
    const struct {
        float seconds;
        std::int32_t phase;
        float slideZ;
    } steps[] = {{0.25f, 0, 2075.0f}, {0.5f, 0, 2225.0f}, {0.2499f, 0, 2299.97f}, {0.0001f, 2, 2300.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.slideZ);
        gate.Update(nullptr, step.seconds);
        EXPECT_EQ(gate.slot.phase, step.phase);
        EXPECT_NEAR(PartAt(1)[2], step.slideZ, 0.01f);
        EXPECT_EQ(parts[0].partState, 1) << "the hiding part goes at once";
    }
    EXPECT_EQ(parts[0].collidable, 0);
    // The swing part's origin turns a quarter about its pivot (200, 0, 300), its leaf narrowed.
    EXPECT_NEAR(PartAt(2)[0], 900.0f, 0.01f);
    // From the world pivot (1200, 0, 2300) the origin lies 300 back along Z; the quarter turn puts
    // it 300 back along X, at (900, 0, 2300).
    EXPECT_NEAR(PartAt(2)[2], 2300.0f, 0.01f);
    // Float 2 is the Z of the part's X axis: the turn takes (1, 0, 0) to (0, 0, -1), and the
    // narrowing scales that to -0.8.
    EXPECT_NEAR(parts[2].partWorldMatrix[2], -0.8f, 1e-5f);
    EXPECT_EQ(PartAt(3)[1], 0.0f) << "a slot without its anchor does not move";
    gate.Update(nullptr, 0.1f);
    EXPECT_EQ(gate.StateFlags() & CMapObject::kUpdateWanted, 0u) << "settled";
}

// The frame that ends the opening also starts the closing with its seconds: the gate is halfway closed after it.
TEST_F(GateMapObjectTest, ACloseRequestWhileOpeningLetsTheOpeningFinishThenClosesWithTheSameFramesSeconds) {
    gate.SetGateState(CMapObject::kGateOpening);
    gate.Update(nullptr, 0.5f);
    gate.SetGateState(CMapObject::kGateClosing);
    // The first step completes the opening at 2300 and spends the same 0.5 s on closing: 2300 -
    // 300 * 0.5 = 2150.
    const struct {
        float seconds;
        std::int32_t phase;
        float slideZ;
    } steps[] = {{0.5f, 1, 2150.0f}, {0.25f, 1, 2075.0f}, {0.25f, 3, 2000.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.slideZ);
        gate.Update(nullptr, step.seconds);
        EXPECT_EQ(gate.slot.phase, step.phase);
        EXPECT_NEAR(PartAt(1)[2], step.slideZ, 0.01f);
    }
    EXPECT_EQ(parts[0].partState, 0);
    EXPECT_EQ(parts[0].collidable, 1);
}

TEST_F(GateMapObjectTest, SettingOpenWhileClosingSnapsTheParts) {
    gate.SetGateState(CMapObject::kGateOpen);
    EXPECT_EQ(PartAt(1)[2], 2300.0f);
    gate.SetGateState(CMapObject::kGateClosing);
    gate.Update(nullptr, 0.5f);
    ASSERT_NEAR(PartAt(1)[2], 2150.0f, 0.01f);
    // Asking for open rather than opening ends the move without an Update and sets the elapsed
    // time back to 0. The frame after it shows that nothing of the closing is left to run.
    gate.SetGateState(CMapObject::kGateOpen);
    EXPECT_EQ(gate.slot.state, CMapObject::kGateOpen);
    EXPECT_EQ(gate.slot.phase, CMapObject::kGateOpen);
    EXPECT_EQ(gate.slot.elapsed, 0.0f);
    EXPECT_EQ(PartAt(1)[2], 2300.0f);
    gate.Update(nullptr, 0.1f);
    EXPECT_EQ(gate.slot.phase, CMapObject::kGateOpen);
}

TEST_F(GateMapObjectTest, BadInputSettlesOrOnlyFlipsTheOpenFlag) {
    // A state above 3: the slot settles where it is, the open flag unchanged.
    gate.SetGateState(7);
    EXPECT_EQ(gate.slot.state, CMapObject::kGateNone);
    gate.Update(nullptr, 0.5f);
    EXPECT_EQ(gate.slot.phase, CMapObject::kGateClosed);
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateClosed);
    EXPECT_EQ(gate.StateFlags() & CMapObject::kUpdateWanted, 0u);

    // No definition (an index past the table): no slot; the gate only flips its open flag.
    CGateMapObject bare(CGateMapObject::kFlags);
    std::memset(definition, 0, sizeof(definition));
    MapObjectPart bareParts[4];
    // Copied after the fixture's gate has placed its parts, so the byte comparison at the end
    // catches a write by the gate without a slot.
    std::memcpy(bareParts, parts, sizeof(parts));
    bare.group = group;
    bare.partDefs = meshes;
    bare.parts = bareParts;
    bare.instance->partCount = 4;
    bare.BindSlot(nullptr);
    bare.ResetSlots();
    EXPECT_EQ(std::vector<std::int32_t>(bare.slot.slotParts, bare.slot.slotParts + 5),
              (std::vector<std::int32_t>(5, -1)));
    bare.SetGateState(CMapObject::kGateOpening);
    EXPECT_EQ(bare.GetGateState(), CMapObject::kGateOpen);
    EXPECT_EQ(bare.UpdateSlots(1.0f), 0);
    EXPECT_EQ(std::memcmp(bareParts, parts, sizeof(parts)), 0) << "no part moves";
}

TEST_F(GateMapObjectTest, TheLockWordJoinsTheSaveAndComesBackOnlyWhole) {
    CLockGateMapObject saved(CLockGateMapObject::kFlags);
    CLockGateMapObject loaded(CLockGateMapObject::kFlags);
    MapObjectPart loadedParts[4];
    Attach(saved);
    saved.SetGateState(CMapObject::kGateOpen);
    saved.SetLockWord(1);
    loaded.group = group;
    loaded.partDefs = meshes;
    loaded.parts = loadedParts;
    loaded.instance->partCount = 4;
    ASSERT_EQ(saved.GetSaveSize(), gate.GetSaveSize() + 4);
    std::vector<std::uint8_t> record(saved.GetSaveSize());
    ASSERT_EQ(saved.SaveState(record.data()), record.data() + record.size());
    // A record one byte short is refused with null and the lock word keeps its 0. This has to come
    // before the full load, which sets the word to 1.
    EXPECT_EQ(loaded.LoadState(record.data(), record.data() + record.size() - 1), nullptr) << "cut short";
    EXPECT_EQ(loaded.GetLockWord(), 0u);
    EXPECT_EQ(loaded.LoadState(record.data(), record.data() + record.size()), record.data() + record.size());
    EXPECT_EQ(loaded.GetLockWord(), 1u);
    EXPECT_EQ(loaded.GetGateState(), CMapObject::kGateOpen);
}

}  // namespace
