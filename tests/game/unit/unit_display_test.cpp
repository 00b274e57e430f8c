// The unit's display step as its model sees it: patterns, colour effects, aura and fades, the gauge tint,
// the lean and the look-at.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/character_action_format.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"

namespace {

using Look = SUnitModelPartLook;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// The unit has four parts, 0 to 3, although the per-part arrays are longer, so index 4 and up in a
// test means a slot past the model's parts. It faces +z, so a target at positive z lies in front
// and one at negative z behind.
class UnitDisplayTest : public testing::Test {
protected:
    UnitDisplayTest() {
        unit.identity.partCount = 4;
        unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit.ResetPartDisplay();
        unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
    }

    CUnit unit;
};

TEST_F(UnitDisplayTest, TheHighlightPatternCoversEveryPartUnlessOverridden) {
    const struct {
        std::int8_t override;
        std::uint8_t highlight;
        std::uint8_t shown;
    } cases[] = {
        {-1, 5, 9},           // the override keeps what the parts show
        {0, 5, 5},            // every part shows the highlight
        {0, 32, Look::kNoPattern},   // every part back to its own pattern
        {0, 200, Look::kNoPattern},  // any pattern of 32 or more resets
    };
    for (const auto& c : cases) {
        // The pattern is put back to 9 for each row, so the first row reads 9 because the step
        // left it alone and not because of an earlier row.
        unit.model.basePattern = 9;
        unit.patternOverride = c.override;
        unit.highlightPattern = c.highlight;
        unit.UpdateDisplay(kStep, false);
        EXPECT_EQ(unit.model.basePattern, c.shown) << int{c.override} << " " << int{c.highlight};
    }
}

TEST_F(UnitDisplayTest, StatePatternsFollowTheUnitsConditionAndPartsWithoutOneReset) {
    // The answer is 1 when the call resets no part and 0 when it resets one. Fresh parts still
    // carry their spawn state, so the first call gives 0 and the second, with nothing left to
    // reset, 1.
    EXPECT_EQ(unit.UpdateStatePatterns(false), 0) << "the parts leave their spawn state";
    EXPECT_EQ(unit.statePattern[0], 0);
    EXPECT_EQ(unit.UpdateStatePatterns(false), 1);

    unit.stateFlags.words[0] |= CUnit::kStateSpecialSummon;
    unit.partEventPattern[2] = 10;
    EXPECT_EQ(unit.UpdateStatePatterns(false), 1);
    EXPECT_EQ(unit.model.partLooks[0].statePattern, 12);
    EXPECT_EQ(unit.model.partLooks[0].stateBlend, 0.5f);
    EXPECT_EQ(unit.model.partLooks[2].statePattern, 10) << "an event pattern overrides";
    EXPECT_EQ(unit.model.partLooks[4].statePattern, Look::kNoPattern) << "past the model's parts";
    // One bit per part that shows a state pattern: parts 0 to 3 give 0xF, with part 2 counted for
    // its event pattern.
    EXPECT_EQ(unit.model.stateMask, 0xFu);

    unit.stateFlags.words[0] = 0;
    unit.ailmentFlags = CUnit::kAilmentHold2;
    unit.UpdateStatePatterns(false);
    EXPECT_EQ(unit.model.partLooks[1].statePattern, 16);

    unit.ailmentFlags = 0;
    // With the ailment and the event pattern gone, no part has a reason for a pattern. Passing
    // true still keeps the 16 on show; the same call with false then resets the parts and empties
    // the mask.
    unit.partEventPattern[2] = CUnit::kNoPartPattern;
    EXPECT_EQ(unit.UpdateStatePatterns(true), 1) << "an event scene leaves the parts";
    EXPECT_EQ(unit.model.partLooks[1].statePattern, 16);
    EXPECT_EQ(unit.UpdateStatePatterns(false), 0);
    EXPECT_EQ(unit.model.partLooks[1].statePattern, Look::kNoPattern);
    EXPECT_EQ(unit.model.partLooks[1].displayBits & CUnitModel::kPartState, 0);
    EXPECT_EQ(unit.model.stateMask, 0u);
}

TEST_F(UnitDisplayTest, RequestedPatternsStartOnceAndRequestsOf32OrMoreReset) {
    unit.patternRequest[0] = 3;
    EXPECT_EQ(unit.UpdatePatternRequests(false), 1);
    EXPECT_EQ(unit.model.partLooks[0].requestPattern, 3);
    EXPECT_EQ(unit.model.partLooks[0].requestBlend, 0.1f);
    EXPECT_EQ(unit.patternCurrent[0], 3);

    // A request of 200 sends the part back: the call that resets it answers 0, the next one, with
    // the part at rest, 1.
    unit.patternRequest[0] = 200;
    EXPECT_EQ(unit.UpdatePatternRequests(false), 0) << "part 0 still resets";
    EXPECT_FALSE(unit.model.IsPartPatternActive(0));
    EXPECT_EQ(unit.model.partLooks[0].requestBlend, 0.5f);
    EXPECT_EQ(unit.UpdatePatternRequests(false), 1);

    // The combo ailment turns empty requests into pattern 2, and its end turns them back.
    unit.ailmentFlags = CUnit::kAilmentCombo;
    // The ailment writes 2 into patternRequest itself, not just into what the part shows. Its end
    // has to write the empty value back, or part 1 would go on requesting pattern 2.
    unit.UpdatePatternRequests(false);
    EXPECT_EQ(unit.patternRequest[1], 2);
    EXPECT_EQ(unit.model.partLooks[1].requestPattern, 2);
    unit.ailmentFlags = 0;
    unit.UpdatePatternRequests(false);
    EXPECT_EQ(unit.patternRequest[1], CUnit::kNoPartPattern);

    unit.patternOverride = CUnit::kOverrideNoRequests;
    unit.patternRequest[3] = 4;
    EXPECT_EQ(unit.UpdatePatternRequests(false), 0);
    EXPECT_FALSE(unit.model.IsPartPatternActive(3));
}

TEST_F(UnitDisplayTest, ColourRequestsStartTheirEntryAndThosePastTheTableCountAsNone) {
    CModelInstance instance;
    instance.ResetForUse();
    CPooledModelObject parts[4];
    instance.partCount = 4;
    for (int i = 0; i < 4; ++i) instance.parts[i] = &parts[i];
    unit.model.instance = &instance;
    // Entry 0 fades (alpha 0.2..0.8, colour 0.9..0.1, speed 2, alternate speed 3, fade-out speed 1, green),
    // entry 1 pulses (alpha 1..0, colour 0..1 over 0.5 s, red and blue).
    using Colour = SColourEffectEntryLayout;
    std::uint8_t entries[2 * Colour::kBytes] = {};
    // Writes a float by word index, at entry x kBytes + 4 x word, so word 5 of entry 1 lands 20
    // bytes into the second entry. It uses memcpy because a byte array gives no alignment for a
    // float.
    const auto put = [&entries](int entry, int word, float value) {
        std::memcpy(entries + entry * Colour::kBytes + 4 * word, &value, 4);
    };
    const float fade[] = {0.2f, 0.8f, 0.9f, 0.1f, 2.0f, 3.0f, 1.0f, 0.0f, 0.25f, 0.5f};
    // The meaning of a word depends on the kind of entry: word 5 is the alternate speed 3 in the
    // fade and the duration 0.5 in the pulse.
    const float pulse[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int word = 0; word < 10; ++word) {
        if (word == 7) continue;
        put(0, word, fade[word]);
        put(1, word, pulse[word]);
    }
    entries[Colour::kFadeWord] = 1;
    // A fade keeps its channel as a bit number, so 0x2 becomes channel 1, while a pulse keeps the
    // mask itself, 0x5.
    entries[Colour::kChannels] = 0x2;
    entries[Colour::kBytes + Colour::kChannels] = 0x5;
    unit.model.colourTable = 0;
    unit.model.colourEntries = entries;
    unit.model.colourEntryCount = 2;
    unit.colourRequest[0] = 0;
    unit.colourRequest[1] = 1;
    // Index 2 equals the entry count and is the first one past the table. The request is stored as
    // no colour and lights no slot bit.
    unit.colourRequest[2] = 2;
    unit.UpdateDisplay(kStep, false);
    const ColorEffectSlot& faded = unit.model.colorSlots[0];
    EXPECT_EQ(faded.flags & ColorEffectSlot::kTimed, 0);
    EXPECT_FLOAT_EQ(faded.alphaLow, 0.2f);
    EXPECT_FLOAT_EQ(faded.alphaHigh, 0.8f);
    EXPECT_FLOAT_EQ(faded.colorHigh, 0.9f);
    EXPECT_FLOAT_EQ(faded.speed, 2.0f);
    EXPECT_FLOAT_EQ(faded.altSpeed, 3.0f);
    EXPECT_FLOAT_EQ(faded.fadeOutSpeed, 1.0f);
    EXPECT_FLOAT_EQ(faded.scrollSpeedV, 0.5f);
    EXPECT_EQ(faded.channel, 1);
    const ColorEffectSlot& pulsed = unit.model.colorSlots[1];
    EXPECT_NE(pulsed.flags & ColorEffectSlot::kTimed, 0);
    EXPECT_FLOAT_EQ(pulsed.duration, 0.5f);
    EXPECT_FLOAT_EQ(pulsed.hold, -1.0f) << "a table pulse stays";
    EXPECT_EQ(pulsed.channelMask, 0x5);
    EXPECT_EQ(unit.model.colorSlotActiveMask, 0x3u) << "entry 2 is past the table";
    EXPECT_EQ(unit.colourCurrent[1], 1);
    EXPECT_EQ(unit.colourCurrent[2], CUnit::kNoPartColour);
    // The pulse takes its colour from 0 to 1 in 0.5 s, so one step of 1/60 s gives 1/30. The slot
    // is therefore started and advanced in the same call.
    EXPECT_FLOAT_EQ(parts[1].settings.colorLevel, kStep / 0.5f) << "the display step runs the colour effects";

    // A request of none stops the pulse; the fade with a fade-out speed closes first.
    unit.colourRequest[0] = unit.colourRequest[1] = CUnit::kNoPartColour;
    unit.UpdateDisplay(kStep, false);
    // The pulse's bit is gone at once, while part 0 stays in the mask with its alpha closing.
    // colourCurrent[0] already reads as none, so the mask and not that field tells whether a slot
    // still runs.
    EXPECT_EQ(unit.model.colorSlotActiveMask, 0x1u);
    EXPECT_NE(faded.flags & ColorEffectSlot::kAlphaClosing, 0);
    EXPECT_EQ(unit.colourCurrent[0], CUnit::kNoPartColour);

    // Without a colour table nothing starts.
    unit.model.colourTable = -1;
    unit.colourRequest[3] = 1;
    unit.UpdateDisplay(kStep, false);
    EXPECT_EQ(unit.model.colorSlotActiveMask & 0x8u, 0u);
    // The instance and its parts are locals that end before the fixture's unit does, so the unit
    // lets go of them here.
    unit.model.instance = nullptr;
}

TEST_F(UnitDisplayTest, TheAuraFadesTheModelOutAndBackIn) {
    CModelInstance instance;
    instance.ResetForUse();
    unit.model.instance = &instance;
    unit.auraFlags = CUnit::kAuraRequested;
    // At fade speed 2 a step of 0.25 s takes 2 x 0.25 = 0.5 off the full visibility, in both
    // fades.
    unit.UpdateDisplay(0.25f, false);
    EXPECT_EQ(unit.auraFlags & CUnit::kAuraOn, CUnit::kAuraOn);
    EXPECT_EQ(unit.fadeSpeed, 2.0f);
    EXPECT_NE(instance.drawFlags & CModelInstance::kDrawForcedHidden, 0u);
    EXPECT_FLOAT_EQ(instance.fades[0].visibility, 0.5f);
    EXPECT_FLOAT_EQ(instance.fades[1].visibility, 0.5f);

    // The request is dropped while the aura is on. One step clears the flags and the hidden bit,
    // but the visibility is still on its way back: 0.5 + 2 x 0.125 = 0.75.
    unit.auraFlags = CUnit::kAuraOn;
    unit.UpdateDisplay(0.125f, false);
    EXPECT_EQ(unit.auraFlags, 0);
    EXPECT_EQ(instance.drawFlags & CModelInstance::kDrawForcedHidden, 0u);
    EXPECT_FLOAT_EQ(instance.fades[0].visibility, 0.75f) << "fading back in";

    // A defeated unit keeps its aura as it is.
    unit.stateFlags.words[1] |= CUnit::kState1Defeated;
    unit.auraFlags = CUnit::kAuraRequested;
    unit.UpdateDisplay(kStep, false);
    EXPECT_EQ(unit.auraFlags, CUnit::kAuraRequested);
}

TEST_F(UnitDisplayTest, TheAuraPulsesThePartsItsEntryAllows) {
    std::uint8_t entry[SColourEffectEntryLayout::kBytes] = {};
    entry[SColourEffectEntryLayout::kFlags] = SColourEffectEntryLayout::kFlagAuraRises;
    entry[SColourEffectEntryLayout::kChannels] = 0x5;
    // The entry allows parts 0 and 1 and the model asks for 1 and 2. What remains is 0x3 & 0x6 =
    // 0x2, so part 1 pulses and the weight of part 2 stays 0.
    const std::uint32_t allowed = 0x3;
    std::memcpy(entry + SColourEffectEntryLayout::kPartMask, &allowed, 4);
    unit.model.colourTable = 0;
    unit.model.auraEntry = entry;
    unit.model.auraMask = 0x6;
    unit.auraTimer = 0.75f;
    unit.UpdateAura(kStep);
    // g = (1 - (0.75 - 0.5) x 2) x 3 = 1.5: the first weight rises to 1, the second is 1 - (1 - g).
    EXPECT_EQ(unit.model.auraMask, 0x2u) << "part 2 is not the entry's";
    EXPECT_FLOAT_EQ(unit.model.partLooks[1].auraWeights[0], 1.0f);
    EXPECT_FLOAT_EQ(unit.model.partLooks[1].auraWeights[1], 1.0f);
    EXPECT_FLOAT_EQ(unit.model.partLooks[2].auraWeights[0], 0.0f);
    EXPECT_EQ(unit.model.auraChannels, 0x5);

    unit.auraTimer = 0.0f;
    unit.requestFlags.words[0] = 0x10000;
    unit.ailmentFlags = CUnit::kAilmentPhase100;
    unit.UpdateDisplay(kStep, false);
    EXPECT_EQ(unit.auraTimer, 1.0f) << "the special-move phase keeps the pulse going";
}

TEST_F(UnitDisplayTest, TheGaugeTintRisesByTheStepAndFallsFourTimesAsFast) {
    unit.kindFlags = CUnit::kKindGaugeTint;
    unit.breakMax = 10;
    unit.breakCount = 5;
    // The target is the missing share of the break count, 1 - 5 / 10 = 0.5. Steps of 0.1 reach it
    // on the fifth call and the sixth doesn't pass it.
    const float rising[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f};
    for (const float expected : rising) {
        unit.UpdateGaugeTint(0.1f);
        EXPECT_NEAR(unit.damageTint, expected, 1e-6f);
    }
    EXPECT_NEAR(unit.model.tintValue, 1.9547688f * 0.5f, 1e-5f);
    EXPECT_NEAR(unit.model.tintConstants.x, 10.2223f * 0.5f + 20.9943f * 0.5f, 1e-4f);
    EXPECT_NE(unit.model.lookEnable & CUnitModel::kLookTint, 0u);
    // A full count moves the target to 0. The fall is 4 x 0.1 = 0.4 per call: 0.5 goes to 0.1, and
    // the next call stops at exactly 0 instead of -0.3 and drops the tint bit.
    unit.breakCount = 10;
    unit.UpdateGaugeTint(0.1f);
    EXPECT_NEAR(unit.damageTint, 0.1f, 1e-6f);
    unit.UpdateGaugeTint(0.1f);
    EXPECT_EQ(unit.damageTint, 0.0f);
    EXPECT_EQ(unit.model.lookEnable & CUnitModel::kLookTint, 0u);
}

TEST_F(UnitDisplayTest, TheUnitLeansAwayFromWhatPushesIt) {
    // The source stands 10 behind the unit with strength 3. The direction runs from the source to
    // the unit, (0 - -10) / 10 = 1 along z, and the strength isn't scaled by the distance.
    const SUnitPushSource push = {{0.0f, 0.0f, -10.0f, 1.0f}, 3.0f};
    unit.position = {0.0f, 0.0f, 0.0f, 1.0f};
    unit.pushObject = &push;
    unit.UpdateTilt();
    EXPECT_EQ(unit.model.clothForce, 3.0f);
    EXPECT_FLOAT_EQ(unit.model.clothForceDirection.z, 1.0f);
    unit.pushObject = nullptr;
    unit.UpdateTilt();
    EXPECT_EQ(unit.model.clothForce, 0.0f);
}

TEST_F(UnitDisplayTest, TheLookTurnsItsBonesAndReturnsToRest) {
    zuno::S_MATRIX44 bones[1] = {};
    unit.boneMatrices = bones;
    unit.kindFlags = CUnit::kKindLookAt;
    unit.lookWeights[0] = 0.4f;
    unit.lookWeights[1] = unit.lookWeights[2] = 0.3f;
    // The target direction (1, 1, 1) is 45 degrees to the side and about 35.3 up. At 2 pi per
    // second a step of 0.1 s is worth 36 degrees, so three steps are enough for both angles.
    unit.SetLookTarget(2.0f * kPi, {1.0f, 1.0f, 1.0f, 0.0f}, 0);
    EXPECT_EQ(unit.lookFlags, CUnit::kLookActive | 0x2Cu);
    const float yaw = kPi / 4.0f;
    const float pitch = std::atan2(1.0f, std::sqrt(2.0f));
    for (int i = 0; i < 3; ++i) unit.UpdateLookAt(0.1f);
    EXPECT_FLOAT_EQ(unit.lookYaw, yaw);
    EXPECT_FLOAT_EQ(unit.lookPitch, pitch);
    // Mode 0: the yaw on the first bone only, the pitch over all three.
    EXPECT_FLOAT_EQ(unit.model.lookBones[0].x, yaw);
    EXPECT_FLOAT_EQ(unit.model.lookBones[1].x, 0.0f);
    EXPECT_FLOAT_EQ(unit.model.lookBones[0].y, pitch * 0.4f);
    EXPECT_FLOAT_EQ(unit.model.lookBones[2].y, pitch * 0.3f);
    EXPECT_EQ(unit.model.lookEnable & CUnitModel::kLookBones, CUnitModel::kLookBones);

    // Mode 2 splits the first bone's share over the other two.
    unit.SetLookTarget(2.0f * kPi, {1.0f, 1.0f, 1.0f, 0.0f}, 2);
    // One step is enough because the angles are already reached and just their split changes: mode
    // 0 gave the first bone the whole 45 degrees, mode 2 gives it none and the second bone 22.5.
    unit.UpdateLookAt(0.1f);
    EXPECT_FLOAT_EQ(unit.model.lookBones[0].x, 0.0f);
    EXPECT_FLOAT_EQ(unit.model.lookBones[1].x, yaw * 0.5f);

    // The reset starts a way back instead of snapping: the returning bit is set, three steps bring
    // the look to rest and clear both state bits, and the bone bits are checked after one more
    // update.
    unit.ResetLookAt();
    EXPECT_NE(unit.lookFlags & CUnit::kLookReturning, 0u);
    for (int i = 0; i < 3; ++i) unit.UpdateLookAt(0.1f);
    EXPECT_EQ(unit.lookFlags & (CUnit::kLookActive | CUnit::kLookReturning), 0u);
    unit.UpdateLookAt(0.1f);
    EXPECT_EQ(unit.model.lookEnable & CUnitModel::kLookBones, 0u);
}

TEST_F(UnitDisplayTest, ALookAtATargetHighAboveIsLimitedTo30DegreesAndTurnsNoFaster) {
    std::vector<std::uint8_t> record(SActionRecordLayout::kBytes);
    record[2] = 0x10;  // attribute 20
    unit.actionRecord = record.data();
    unit.kindFlags = CUnit::kKindLookAt;
    unit.position = {0.0f, 0.0f, 0.0f, 1.0f};
    CUnit other;
    other.status.statusFlags.words[0] |= CUnitStatus::kActive;
    other.position = {0.0f, 280.0f, 50.0f, 1.0f};
    CUnitController mine;
    CUnitController theirs;
    // The target is found through the controllers: the unit's status names mine, mine names
    // theirs, and theirs holds the other unit.
    theirs.unit = &other;
    mine.target = &theirs;
    unit.status.controller = &mine;
    ASSERT_EQ(unit.LookAtControllerTarget(), 1);
    EXPECT_FLOAT_EQ(unit.lookTarget.z, 50.0f);
    // 300 up over 50 away would be about 80.5 degrees, so the height is cut to 50 x tan 30 = 28.87
    // while z stays 50.
    EXPECT_FLOAT_EQ(unit.lookTarget.y, 50.0f * 0.57735026f) << "raised by 20 to 300, limited to 30 degrees";
    EXPECT_EQ(unit.lookSpeed, 0.0f) << "300 above and 50 away";
    EXPECT_EQ(unit.lookMode, 0);

    // Behind the unit, or a target that is fresh, sets nothing.
    unit.lookFlags = 0;
    other.position.z = -50.0f;
    EXPECT_EQ(unit.LookAtControllerTarget(), 0);
    // Back in front, so the fresh bit is the one reason left to refuse.
    other.position.z = 50.0f;
    other.stateFlags.words[1] |= CUnit::kState1Fresh;
    EXPECT_EQ(unit.LookAtControllerTarget(), 0);
    EXPECT_EQ(unit.lookFlags, 0u);
}

TEST_F(UnitDisplayTest, OneShotBitsMarkEveryPartAndBit4MarksItsEventPatterns) {
    // Part 5 lies past the model's four parts and is marked all the same, as is look 31: the
    // marking doesn't stop at partCount.
    unit.partEventPattern[5] = 3;
    unit.SetPartBit4AndEventPatterns();
    EXPECT_EQ(unit.partEventPattern[5], CUnit::kEventPartPattern);
    EXPECT_EQ(unit.model.partLooks[31].displayBits, 0x4);
    unit.UpdateStatePatterns(false);
    EXPECT_EQ(unit.model.partLooks[0].statePattern, CUnit::kEventPartPattern) << "the mark shows as a pattern";
    // Part 2 now carries the three bits at once, which shows that a clear leaves the others alone:
    // after 0x4 and 0x2 are cleared, 0x8 remains.
    unit.model.partLooks[2].displayBits |= 0x2 | 0x8;
    unit.ClearPartBit4AndEventPatterns();
    EXPECT_EQ(unit.partEventPattern[5], CUnit::kNoPartPattern);
    EXPECT_EQ(unit.model.partLooks[0].displayBits & 0x4, 0);
    unit.ClearPartBit2();
    EXPECT_EQ(unit.model.partLooks[2].displayBits & 0xE, 0x8);
    unit.ClearPartBit8();
    EXPECT_EQ(unit.model.partLooks[2].displayBits & 0xE, 0);
}

}  // namespace
