/*
 * Runs a particle modifier for single steps on one hand-set particle and checks the slots it
 * leaves behind. A test writes the modifier's bytes, has the fixture build, bind and select a row,
 * fills the slots the modifier reads, steps it with Apply and reads the particle back. A build
 * makes a fresh image and a fresh particle, so slots are set after it. The observer, the external
 * vectors and the callback's list live outside the rig and are reset by hand.
 */
#include "engine/effect/particles/particle_modifier.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engine/effect/effect_least_form_log.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "tests/engine/effect/particles/particle_rig.h"
#include "tools/content/particle_spin_writer.h"

namespace zuno {
namespace {

using namespace particle_test;
using content::ParticleModifierWriter;
namespace em = effect_format::emitter;
namespace slot = effect_format::slot;

// A function-local static, so the captureless observer lambda in SetUp can reach the list without
// a pointer to the fixture.
std::vector<std::string>& Noted() {
    static std::vector<std::string> names;
    return names;
}

class ParticleModifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        Noted().clear();
        SetEffectLeastFormObserver([](const char* name) { Noted().emplace_back(name); });
    }
    // The observer outlives the fixture unless it is taken off here; later tests would go on
    // adding names.
    void TearDown() override { SetEffectLeastFormObserver(nullptr); }
    // The order matters: the modifier lies inside the image, so it can be bound only after
    // rig.Build has made that image. Names noted while binding are dropped, which leaves the list
    // to the steps that follow.
    void Build(const Bytes& modifier, content::EmitterRecordWriter record = RigRecord()) {
        rig.Build(record.Modifier(modifier));
        Modifier()->Bind();
        Modifier()->SelectRow(false);
        Noted().clear();
    }
    // Looked up on each call and not kept, because a rebuild replaces the image and would leave an
    // older pointer dangling.
    S_PARTICLE_MODIFIER* Modifier() {
        return reinterpret_cast<S_PARTICLE_MODIFIER*>(particle_data::Follow(rig.record + em::kModifier));
    }
    void Apply(float dt) { Modifier()->Apply(rig.record, rig.particle.data(), dt); }

    ParticleRig rig;
};

TEST_F(ParticleModifierTest, ForcesIntegrateIntoVelocityThenPosition) {
    Build(ParticleModifierWriter::Forces({ParticleModifierWriter::Force(1, {0, -980, 0, 0})}));
    rig.SetSlot(slot::kMass, 2.0f);
    rig.SetSlot(slot::kVelocity, S_VECTOR4{});
    rig.SetSlot(slot::kSimulatedPosition, S_VECTOR4{1, 2, 3, 1});
    // Force over mass gives -980 / 2 = -490, and 0.1 s of it a velocity of -49. The position then
    // moves by the new velocity, -49 x 0.1 = -4.9; with the old velocity of 0 it would stay at 2.
    Apply(0.1f);
    const auto v = rig.Slot<S_VECTOR4>(slot::kVelocity);
    EXPECT_FLOAT_EQ(v.y, -49.0f);
    EXPECT_EQ(v.x, 0.0f);
    const auto p = rig.Slot<S_VECTOR4>(slot::kSimulatedPosition);
    EXPECT_FLOAT_EQ(p.y, 2.0f - 4.9f);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
}

TEST_F(ParticleModifierTest, NoStepEvaluatesNoForce) {
    // A push by the sampled external vector 0 times the mass.
    Build(ParticleModifierWriter::Forces(
        {ParticleModifierWriter::Force(4, {0.0f, std::bit_cast<float>(13u), 0.0f, 0.0f, 0.0f})}));
    SetEffectExternalVectorValue(0, {0.0f, -10.0f, 0.0f, 0.0f});
    rig.SetSlot(slot::kMass, 1.0f);
    rig.SetSlot(slot::kVelocity, S_VECTOR4{1, 2, 3, 0});
    // The second step is tiny but not zero. Had it been integrated, y would fall by about 0.00012,
    // which the exact comparison below would catch.
    for (const float dt : {0.0f, 1.1920929e-05f}) Apply(dt);
    EXPECT_EQ(rig.Slot<S_VECTOR4>(slot::kVelocity).y, 2.0f);
    // A real step does apply the push: 2 - 10 x 0.1 = 1.
    Apply(0.1f);
    EXPECT_FLOAT_EQ(rig.Slot<S_VECTOR4>(slot::kVelocity).y, 1.0f);
    ResetEffectExternalVectors();
}

TEST_F(ParticleModifierTest, VelocityFromMotionKeepsItWithoutAStep) {
    Build(ParticleModifierWriter::Wrapper(
        8, ParticleModifierWriter::Forces({ParticleModifierWriter::Force(1, {0, 10, 0, 0})})));
    rig.SetSlot(slot::kMass, 1.0f);
    rig.SetSlot(slot::kVelocity, S_VECTOR4{5, 0, 0, 0});
    // Velocity here is the distance moved divided by the step, which has no value for a step of 0,
    // so the stored one must survive.
    Apply(0.0f);
    EXPECT_EQ(rig.Slot<S_VECTOR4>(slot::kVelocity).x, 5.0f);
    // Starting from the origin makes the end position equal to the distance moved, (2.5, 2.5)
    // after the next step.
    rig.SetSlot(slot::kSimulatedPosition, S_VECTOR4{});
    Apply(0.5f);
    // The nested step moves by (5, 5) x 0.5: the derived velocity is that over the step.
    const auto v = rig.Slot<S_VECTOR4>(slot::kVelocity);
    EXPECT_FLOAT_EQ(v.x, 5.0f);
    EXPECT_FLOAT_EQ(v.y, 5.0f);
}

TEST_F(ParticleModifierTest, FramesCarryPositionsAndSizesOnlyIntoPresentSlots) {
    // Scales x by 3 and shifts y by 10, so a base size of 2 becomes 6 and a y of 2 becomes 12.
    // With identity both stay at 2.
    S_MATRIX44 frame = Identity();
    frame.m[0][0] = 3.0f;
    frame.m[3][1] = 10.0f;
    struct Case {
        const char* name;
        std::uint32_t kind;
        bool sizeSlot;
        float world;  // y of the world position
        float size;
    };
    for (const Case& c :
         {Case{"frame, sizes", 5, true, 12.0f, 6.0f}, Case{"frame, no size slot", 5, false, 12.0f, -1},
          Case{"no owner: identity", 6, true, 2.0f, 2.0f},
          Case{"frame then no owner", 7, true, 12.0f, 6.0f}}) {
        content::EmitterRecordWriter record = RigRecord().Flags(1u << 16);
        if (!c.sizeSlot) record.Slot(slot::kSize0, -1);
        Build(ParticleModifierWriter::Wrapper(c.kind, ParticleModifierWriter::Bare(3)), record);
        rig.SetSlot(slot::kFrameMatrix, frame);
        rig.SetSlot(slot::kSimulatedPosition, S_VECTOR4{1, 2, 3, 1});
        rig.SetSlot(slot::kBaseSize0, 2.0f);
        // The offset comes from the rig's own table, so it is still valid when the record's slot
        // is -1. The -1 written here must then remain, which shows that nothing was stored there.
        rig.SetAt(OffsetOf(slot::kSize0), -1.0f);
        Apply(0.1f);
        EXPECT_FLOAT_EQ(rig.Slot<S_VECTOR4>(slot::kWorldPosition).y, c.world) << c.name;
        EXPECT_FLOAT_EQ(rig.At<float>(OffsetOf(slot::kSize0)), c.size) << c.name;
    }
}

TEST_F(ParticleModifierTest, SpinRunsEvenWhenTheStepIsSkipped) {
    // Kind 16 around kind 0 copies the orientation into the world matrix.
    Build(ParticleModifierWriter::Spinning(
        ParticleModifierWriter::Forces({}),
        content::ParticleSpinWriter::Wrapper(16, content::ParticleSpinWriter::Bare(0))));
    S_MATRIX44 orientation = Identity();
    orientation.m[3][0] = 3.0f;
    rig.SetSlot(slot::kOrientation, orientation);
    rig.SetSlot(slot::kWorldMatrix, Identity());
    // With this state bit set the spin must still run. The 3 in the orientation's last row, absent
    // from the identity world matrix, shows that it did.
    rig.SetAt<std::uint16_t>(em::kParticleState, 1u << 4);
    Apply(0.1f);
    EXPECT_EQ(rig.Slot<S_MATRIX44>(slot::kWorldMatrix).m[3][0], 3.0f);
}

std::vector<float>& Calls() {
    static std::vector<float> seen;
    return seen;
}

TEST_F(ParticleModifierTest, CallbackAFollowsTheKindsWorkAndClearingRestoresTheRow) {
    Build(ParticleModifierWriter::Forces({ParticleModifierWriter::Force(1, {0, 10, 0, 0})}));
    rig.SetSlot(slot::kMass, 1.0f);
    EmitterTypeTable::ResetEmitter(rig.record);
    // Handed over as a bare address, so the order and the types of these fields must match what
    // the command reads.
    struct Callback {
        ParticleStepCallback function;
        std::uint32_t object;
        std::uint32_t value;
    } callback = {[](std::uint8_t* record, std::uint8_t* particle, float) {
                      Calls().push_back(particle_data::Load<S_VECTOR4>(
                                            particle + particle_data::SlotOffset(record, slot::kVelocity))
                                            .y);
                  },
                  3, 4};
    Calls().clear();
    EmitterTypeTable::EmitterCommand(rig.record, 0x9308, &callback, nullptr);
    EXPECT_EQ(Modifier()->row, S_PARTICLE_MODIFIER::kCallbackRow);
    Apply(0.5f);
    // The velocity starts at the template's 0 and gains 10 x 0.5 = 5. Seeing 5 and not 0 proves
    // that the callback runs after the forces.
    EXPECT_EQ(Calls(), std::vector<float>{5.0f});
    // A null function takes the callback off: the row goes back to 0 and the next step adds no
    // entry to the list.
    callback.function = nullptr;
    EmitterTypeTable::EmitterCommand(rig.record, 0x9308, &callback, nullptr);
    EXPECT_EQ(Modifier()->row, 0u);
    Apply(0.5f);
    EXPECT_EQ(Calls().size(), 1u);
}

}  // namespace
}  // namespace zuno
