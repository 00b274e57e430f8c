// The unit model's per-part effects: material fades, the blink and the colour slots, as the parts of its
// instance receive them frame by frame.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "game/camera/unit_model.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"

namespace {

using Slot = ColorEffectSlot;
// Absorbs the rounding of repeated float steps such as 0.8 - 0.125; sums like these are not exact
// in binary.
constexpr float kTolerance = 1e-5f;

// Wires a model to an instance whose parts are the fixture's own objects, so a test calls the
// model and reads the result straight from parts[i].settings or the instance. googletest builds a
// new fixture for each test, so masks, slots and timers do not carry over between tests, only
// between the table cases inside one.
class UnitModelEffectsTest : public testing::Test {
protected:
    UnitModelEffectsTest() {
        instance.partCount = 3;
        for (int i = 0; i < 3; ++i) instance.parts[i] = &parts[i];
        // The null pointer lies inside partCount, so loops over the parts do reach it and have to
        // skip it.
        instance.parts[2] = nullptr;  // part 2 has no object
        model.instance = &instance;
    }

    // Members are destroyed in reverse order, so the model goes first, while the instance and
    // parts it points at still exist.
    CModelInstance instance;
    CPooledModelObject parts[3];
    CUnitModel model;
};

// Each update shows the colour for the time elapsed so far and only then moves on: a 0 to 2 fade
// over 0.5 s shows 0, 1, 2 at steps of 0.25 s. With stop at end, the third update ends the fade
// without showing 2, so 1 remains. The ping-pong that stops shows 1 in its ending frame, not the 0
// it was running back towards.
TEST_F(UnitModelEffectsTest, MaterialFadesRunTheirTimeline) {
    struct Case {
        const char* name;
        float from, to, duration;
        bool pingPong, stopAtEnd;
        std::vector<float> shown;  // current.x after each update of 0.25 s
        bool runningAfter;
    };
    const Case cases[] = {
        {"duration 0 jumps to the end", 0.0f, 2.0f, 0.0f, false, false, {2.0f, 2.0f}, true},
        {"a plain fade holds its end", 0.0f, 2.0f, 0.5f, false, false, {0.0f, 1.0f, 2.0f, 2.0f}, true},
        {"stop at end returns to idle", 0.0f, 2.0f, 0.5f, false, true, {0.0f, 1.0f, 1.0f}, false},
        {"ping-pong shows its end in the swap frame, then runs back", 0.0f, 1.0f, 0.5f, true, false,
         {0.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.5f}, true},
        {"a ping-pong that stops runs back once", 0.0f, 1.0f, 0.5f, true, true,
         {0.0f, 0.5f, 1.0f, 1.0f, 0.5f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        model.StartMaterialFade(1, {c.from, 0.0f, 0.0f, 1.0f}, {c.to, 0.0f, 0.0f, 1.0f}, c.duration);
        // Mode bits are indexed by part, so 0x2 belongs to part 1. They are added after the start
        // call, on top of the fade it set up.
        if (c.pingPong) model.materialPingPongMask |= 0x2u;
        if (c.stopAtEnd) model.materialStopAtEndMask |= 0x2u;
        // The instance holds a pointer into the model's array, not a copy, so later updates reach
        // it without another assignment. The pointer is null again once the fade has stopped.
        EXPECT_EQ(instance.partColours[1], &model.materialCurrent[1]) << c.name;
        for (std::size_t frame = 0; frame < c.shown.size(); ++frame) {
            // The result is true even in the update that stops the fade, so it tells that a fade
            // was stepped, not that one is still running.
            EXPECT_TRUE(model.UpdateMaterialFades(0.25f)) << c.name;
            EXPECT_NEAR(model.materialCurrent[1].x, c.shown[frame], kTolerance) << c.name << " frame " << frame;
        }
        EXPECT_EQ((model.materialEnabledMask & 0x2u) != 0, c.runningAfter) << c.name;
        EXPECT_EQ(instance.partColours[1] != nullptr, c.runningAfter) << c.name;
        // Some cases leave their fade running; the reset ends it before the next case and lets the
        // check after the loop see an idle model.
        model.ResetMaterialFades();
    }
    EXPECT_FALSE(model.UpdateMaterialFades(0.25f)) << "nothing runs";
    model.StartMaterialFade(2, {}, {}, 1.0f);
    EXPECT_FALSE(model.UpdateMaterialFades(0.25f)) << "a part without an object is not stepped";
}

TEST_F(UnitModelEffectsTest, BlinkRampsAlphaBetweenItsFloorAndOne) {
    model.SetPartBlink(0, 0, 0.5f, 1.0f);
    // The floor is 0.2 and the limit is the time of one ramp: 0.125 s of 0.5 s adds 0.8 * 0.25 =
    // 0.2 per update. The fourth update reaches 1, the eighth is back at 0.2 and the ninth climbs
    // again.
    const float alphas[] = {0.4f, 0.6f, 0.8f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.4f};
    for (float expected : alphas) {
        model.UpdateBlinkAlpha(0.125f);
        EXPECT_NEAR(parts[0].settings.blinkAlpha, expected, kTolerance);
    }
    EXPECT_FLOAT_EQ(parts[1].settings.blinkAlpha, 1.0f) << "a part without a blink shows 1";

    // A new limit on a running blink keeps its place on the ramp: 0.125 s up, now over 1 s.
    model.SetPartBlink(0, 0, 1.0f, 1.0f);
    model.UpdateBlinkAlpha(0.125f);
    // 0.125 s kept plus 0.125 s new is a quarter of the 1 s ramp, giving 0.4. A ramp restarted
    // from zero would show 0.3.
    EXPECT_NEAR(parts[0].settings.blinkAlpha, 0.2f + 0.8f * 0.25f, kTolerance);

    model.SetPartBlink(0, 0, 0.0f, 0.5f);
    model.UpdateBlinkAlpha(0.125f);
    EXPECT_FLOAT_EQ(parts[0].settings.blinkAlpha, 1.0f) << "limit 0 ends it";
    EXPECT_EQ(model.blinkActiveMask, 0u);
}

TEST_F(UnitModelEffectsTest, BlinkModeOverridesTheDrawModeOfUnlockedParts) {
    // The lock has to be in place before the blink starts, since SetBlinkAll writes the draw modes
    // at once, without an update.
    parts[1].settings.partFlags = CPooledModelObject::kPartDrawModeLocked;
    parts[1].settings.drawMode = 7;
    model.SetBlinkAll(3, 0.5f, 1.0f);
    EXPECT_EQ(parts[0].settings.drawMode, 3);
    EXPECT_EQ(parts[1].settings.drawMode, 7) << "a locked draw mode stays";
    EXPECT_EQ(instance.requestedDrawWords[0] & CModelInstance::kDrawWordOverride, CModelInstance::kDrawWordOverride);
    // Bits 0 and 1 are set: the locked part still takes the blink and only its draw mode is kept.
    // Part 2 is left out.
    EXPECT_EQ(model.blinkEnabledMask, 0x3u) << "only present parts";

    // Clearing stops the running blinks and gives back draw mode and override, but leaves the
    // enabled bits as they were.
    model.ClearBlink();
    EXPECT_EQ(parts[0].settings.drawMode, 0);
    EXPECT_EQ(instance.requestedDrawWords[0] & CModelInstance::kDrawWordOverride, 0);
    EXPECT_EQ(model.blinkActiveMask, 0u);
    EXPECT_EQ(model.blinkEnabledMask, 0x3u);
}

// A slot drives two levels, alpha between a and b and colour between c and d. In the first fade
// altSpeed moves only the first leg, 2 * 0.125 = 0.25 per frame from 0, clamped at 0.8; later legs
// use speed, 0.125 per frame. In the second the hold delays alpha alone: it stays at 0.2 for one
// frame while colour already climbs to 0.25. Pulses add the time before showing, so their first
// frame is already halfway.
TEST_F(UnitModelEffectsTest, ColourSlotsRampOrRunTimed) {
    struct Frame {
        float alpha, colour;
        bool active;
    };
    struct Case {
        const char* name;
        bool pulse;
        // Fade: a, b, speed, hold, c, d, altSpeed. Pulse: alpha start and end, colour start and end,
        // duration, hold.
        float v[7];
        float dt;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"a fade rises on its first speed, falls on its own and rises again; equal colour bounds hold",
         false, {0.2f, 0.8f, 1.0f, 0.0f, 0.5f, 0.5f, 2.0f}, 0.125f,
         {{0.25f, 0.5f, true}, {0.5f, 0.5f, true}, {0.75f, 0.5f, true}, {0.8f, 0.5f, true}, {0.675f, 0.5f, true},
          {0.55f, 0.5f, true}, {0.425f, 0.5f, true}, {0.3f, 0.5f, true}, {0.2f, 0.5f, true}, {0.325f, 0.5f, true}}},
        {"a fade with a above b falls from 1 first and waits its hold at the bottom",
         false, {0.8f, 0.2f, 1.0f, 0.25f, 1.0f, 0.0f, 1.0f}, 0.25f,
         {{0.75f, 0.75f, true}, {0.5f, 0.5f, true}, {0.25f, 0.25f, true}, {0.2f, 0.0f, true}, {0.2f, 0.25f, true},
          {0.45f, 0.5f, true}}},
        {"a pulse with hold -1 stays at its end values", true, {1.0f, 0.0f, 0.0f, 1.0f, 0.5f, -1.0f, 0.0f}, 0.25f,
         {{0.5f, 0.5f, true}, {0.0f, 1.0f, true}, {0.0f, 1.0f, true}, {0.0f, 1.0f, true}}},
        {"a pulse with hold 0 ends the frame after its duration", true, {1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f},
         0.25f, {{0.5f, 0.5f, true}, {0.0f, 1.0f, true}, {0.0f, 0.0f, false}}},
    };
    for (const Case& c : cases) {
        const float* v = c.v;
        const bool started = c.pulse ? model.StartColorPulse(1, v[0], v[1], v[2], v[3], 0.0f, 0.0f, v[4], v[5], 0x1, false)
                                     : model.StartColorFade(1, v[0], v[1], v[2], v[3], 0.0f, 0.0f, v[4], v[5], v[6],
                                                            0.0f, 0x1, false);
        ASSERT_TRUE(started) << c.name;
        for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
            model.UpdateColorEffects(c.dt);
            const Frame& f = c.frames[frame];
            const SPartDrawSettings& shown = parts[1].settings;
            EXPECT_NEAR(shown.alphaLevel, f.alpha, kTolerance) << c.name << " frame " << frame;
            EXPECT_NEAR(shown.colorLevel, f.colour, kTolerance) << c.name << " frame " << frame;
            // The weight is what alpha has above colour and does not go negative: alpha 0.25 with
            // colour 0.5 gives 0, alpha 0.75 gives 0.25.
            EXPECT_NEAR(shown.colorWeight, std::max(f.alpha - f.colour, 0.0f), kTolerance) << c.name;
            EXPECT_EQ((model.colorSlotActiveMask & 0x2u) != 0, f.active) << c.name << " frame " << frame;
        }
        // Forced, so that a slot still running, such as the pulse with hold -1, is idle before the
        // next case starts on it.
        model.EndColorSlot(1, true);
    }
}

TEST_F(UnitModelEffectsTest, EndingASlotClosesARampWithAFadeOutElseClearsIt) {
    struct Case {
        const char* name;
        bool pulse;
        float fadeOutSpeed;
        bool force;
        int framesUntilIdle;  // updates of 0.25 s after the end; 0: idle at once
    };
    const Case cases[] = {
        {"a ramp with a fade-out closes to its end level first", false, 1.0f, false, 2},
        {"forced, the ramp clears at once", false, 1.0f, true, 0},
        {"a ramp without a fade-out clears at once", false, 0.0f, false, 0},
        {"a pulse clears at once", true, 1.0f, false, 0},
    };
    // Both kinds are tuned to stand at alpha 0.5 after 0.5 s, the fade by speed 1 and the pulse by
    // half of its 1 s duration. A fade-out at speed 1 then takes 0.25 per update: 0.5, 0.25, 0, so
    // the slot is idle after two.
    for (const Case& c : cases) {
        // Alpha rises from 0 towards 0.8 and has reached 0.5.
        if (c.pulse) {
            model.StartColorPulse(0, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0x2, false);
        } else {
            model.StartColorFade(0, 0.2f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, c.fadeOutSpeed, 0x2, false);
        }
        model.UpdateColorEffects(0.5f);
        ASSERT_NEAR(parts[0].settings.alphaLevel, 0.5f, kTolerance) << c.name;
        model.EndColorSlot(0, c.force);
        int frames = 0;
        // The cap of 10 makes a slot that never goes idle fail the frame count instead of hanging
        // the test.
        while ((model.colorSlotActiveMask & 0x1u) != 0 && frames < 10) {
            model.UpdateColorEffects(0.25f);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilIdle) << c.name;
        EXPECT_EQ(parts[0].settings.alphaLevel, 0.0f) << c.name;
        // The start used mask 0x2, which is channel 1, so finding channel 0 here shows that the
        // slot's channel was reset too.
        EXPECT_EQ(parts[0].settings.channelColor[0], 1.0f) << c.name << ": an idle slot shows channel 0";
        EXPECT_EQ(model.colorSlots[0].speed, 0.0f) << c.name;
    }
}

TEST_F(UnitModelEffectsTest, ALockedSlotRefusesStartsUntilForcedToEnd) {
    // The last argument locks the slot. Mask 0x4 has a single bit, so the channel is 2 without a
    // draw.
    ASSERT_TRUE(model.StartColorPulse(0, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0x4, true));
    EXPECT_NE(model.colorSlots[0].flags & Slot::kLocked, 0);
    EXPECT_FALSE(model.StartColorPulse(0, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 2.0f, -1.0f, 0x1, false));
    EXPECT_FALSE(model.StartColorFade(0, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0x1, false));
    EXPECT_FLOAT_EQ(model.colorSlots[0].duration, 1.0f) << "the refused starts changed nothing";
    // The refused calls asked for mask 0x1, which would have made this 0.
    EXPECT_EQ(model.colorSlots[0].channel, 2);

    model.EndColorSlot(0, true);
    EXPECT_TRUE(model.StartColorFade(0, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0x1, false));
    EXPECT_FALSE(model.StartColorFade(2, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0x1, false))
        << "a part without an object";
}

TEST_F(UnitModelEffectsTest, ChannelPicksDrawOnlyAmongSeveralOfTheThreeChannels) {
    constexpr std::uint32_t kSeed = 12345;
    struct Case {
        std::uint8_t mask;
        std::uint8_t current;
        int expected;  // -1: the draw decides between bits 0 and 2
        bool draws;
    };
    const Case cases[] = {
        {0x1, 2, 0, false}, {0x4, 0, 2, false}, {0x0, 1, 1, false},
        {0x8, 1, 1, false},  // bit 3 has no colour: nothing to pick from, the channel stays
        {0x5, 1, -1, true},  {0xD, 1, -1, true},
    };
    for (const Case& c : cases) {
        // Reseeding before each call makes a draw visible as a changed state.
        RandomState = kSeed;
        const std::uint8_t picked = CUnitModel::PickColorChannel(c.mask, c.current);
        // int{} makes the mask print as a number; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(RandomState != kSeed, c.draws) << int{c.mask};
        if (c.expected >= 0) {
            EXPECT_EQ(picked, c.expected) << int{c.mask};
        } else {
            // The same seed replays the draw the call made. It picks among the usable bits in
            // rising order, and 0xD loses bit 3 first, so both masks choose between 0 and 2.
            RandomState = kSeed;
            EXPECT_EQ(picked, RandomBelow(2) == 0 ? 0 : 2) << int{c.mask};
        }
    }
}

}  // namespace
