/*
 * Checks gamepad input from the raw report to the state the game reads. A decoder chosen by
 * product id rewrites each DirectInput report into one button layout; PollPads then applies the
 * dead zone and works out held, pressed, released and repeat bits for each player. The decoder
 * tests compare whole reports, while the polling tests drive virtual pads through the fixture. The
 * pad states are global, so the tests that run without the fixture reset them by hand.
 */
#include "app/pad_state.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_report_decoders.h"
#include "tests/app/input_fixture.h"

namespace {

using dinput::DIJOYSTATE2;
using dinput::EVirtualAxis;
using zuno::CDX9StandardPad;

constexpr std::uint32_t ProductWord(std::uint16_t vendor, std::uint16_t product) {
    // The product is widened before the shift; as a 16-bit value it would be promoted to a signed
    // int, which 0xA021 << 16 overflows. Vendor 0x054C with product 0x0268 gives 0x0268054C.
    return vendor | (std::uint32_t{product} << 16);
}

// The virtual stick position that a -128..127 axis reads as exactly `value`.
float PositionOf(dinput::LONG value) {
    // Steps of 257 spread the 256 values over the full 16-bit range: -128 gives -32768, 0 gives
    // 128 and 127 gives 32767.
    const dinput::LONG physical = 257 * (value + 128) - 32768;
    // The two halves have different divisors because the range is lopsided; this way both ends
    // come out as exactly -1 and 1.
    return physical < 0 ? static_cast<float>(physical) / 32768.0f : static_cast<float>(physical) / 32767.0f;
}

// ---- the game's decoders ----------------------------------------------------------------------------------

// Buttons 0..15 hold 0x10 + index; the left stick is pushed right and up past the 0.3 dead zone; the hat
// points up and right.
DIJOYSTATE2 RawReport() {
    DIJOYSTATE2 report{};
    // Each button gets its own value, so the expected block shows which source a button was taken
    // from and not just that it is down.
    for (int i = 0; i < 16; ++i) report.rgbButtons[i] = static_cast<dinput::BYTE>(0x10 + i);
    report.lX = 100;
    report.lY = -100;
    report.lZ = 40;
    report.lRx = 11;
    report.lRy = 12;
    report.lRz = 13;
    report.rglSlider[0] = 14;
    // DirectInput gives the hat's direction in hundredths of a degree clockwise from up, so 4500
    // is 45 degrees.
    report.rgdwPOV[0] = 4500;
    return report;
}

struct SMove {
    int to;
    int from;
};

void Move(DIJOYSTATE2* report, const std::vector<SMove>& moves) {
    // All moves read from this copy, so pairs such as {0, 2} and {2, 0} swap the buttons instead
    // of duplicating one. Buttons that are not named as a target keep their value.
    const DIJOYSTATE2 before = *report;
    for (const SMove& move : moves) report->rgbButtons[move.to] = before.rgbButtons[move.from];
}

void HatUpRight(DIJOYSTATE2* report) {
    report->rgbButtons[21] = 1;
    report->rgbButtons[22] = 1;
}

// Y -100 is below the lower Y bound and X 100 above the upper X bound: up and right carry the axes' low
// bytes.
void StickUpRight(DIJOYSTATE2* report) {
    // The low byte of -100 is 156, which is not zero and so still counts as pressed.
    report->rgbButtons[21] = static_cast<dinput::BYTE>(-100);
    report->rgbButtons[22] = 100;
}

void SharedTrigger(DIJOYSTATE2* report) {
    // The move comes first, while buttons 6 and 7 still hold their raw values: 10 and 11 receive
    // 0x16 and 0x17, and then the axis Z decides what 6 and 7 become.
    Move(report, {{0, 2}, {1, 3}, {2, 0}, {3, 1}, {10, 6}, {11, 7}});
    report->rgbButtons[6] = 1;  // Z 40 > 30
    report->rgbButtons[7] = 0;
    // The right stick arrives on Rx and Ry, 11 and 12 in the raw report, and goes to Z and Rz; its
    // old places are cleared.
    report->lZ = 11;
    report->lRz = 12;
    report->lRx = 0;
    report->lRy = 0;
    HatUpRight(report);
}

struct SDecoderCase {
    std::uint16_t vendor;
    std::uint16_t product;
    std::function<void(DIJOYSTATE2*)> expect;
};

// GoogleTest prints the parameter of a failing case with this, so the message names the product.
std::ostream& operator<<(std::ostream& out, const SDecoderCase& c) {
    return out << std::hex << c.vendor << ":" << c.product;
}

class GameDecoderTest : public ::testing::TestWithParam<SDecoderCase> {};

TEST_P(GameDecoderTest, RewritesTheReportIntoTheCanonicalBlock) {
    DIJOYSTATE2 report = RawReport();
    DIJOYSTATE2 expected = RawReport();
    GetParam().expect(&expected);
    GamePadDecoderFor(ProductWord(GetParam().vendor, GetParam().product))(&report, -38, -37, 38, 39);
    // The whole structure is compared, so a decoder that touches a field it should leave alone
    // also fails. The checks after it say which button or axis differs.
    EXPECT_EQ(std::memcmp(&report, &expected, sizeof(report)), 0);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(report.rgbButtons[i], expected.rgbButtons[i]) << "button " << i;
    EXPECT_EQ(report.lZ, expected.lZ);
    EXPECT_EQ(report.lRz, expected.lRz);
}

INSTANTIATE_TEST_SUITE_P(
    Products, GameDecoderTest,
    ::testing::Values(
        SDecoderCase{0x1234, 0x0001, HatUpRight},
        // The word order matters: vendor in the low half.
        SDecoderCase{0x5044, 0x1241, HatUpRight}, SDecoderCase{0x1241, 0x5044, HatUpRight},
        SDecoderCase{0x0583, 0xA021,
                     [](DIJOYSTATE2* r) {
                         // Z and Rz take the old Rz (13) and the first slider (14), and the
                         // directions come from the left stick, not from the hat.
                         Move(r, {{0, 2}, {1, 3}, {2, 0}, {3, 1}, {8, 10}, {9, 11}, {10, 8}, {11, 9}});
                         r->lZ = 13;
                         r->lRz = 14;
                         StickUpRight(r);
                     }},
        SDecoderCase{0x045E, 0x028E, SharedTrigger}, SDecoderCase{0x045E, 0x02A1, SharedTrigger},
        SDecoderCase{0x045E, 0x02D1, SharedTrigger}, SDecoderCase{0x046D, 0xC21F, SharedTrigger},
        SDecoderCase{0x054C, 0x0268,
                     [](DIJOYSTATE2* r) {
                         // This pad sends its directions as buttons 4 to 7, so the hat in the raw
                         // report must be ignored: 21 holds 0x14 here, not 1. The axes stay as
                         // they are.
                         Move(r, {{0, 15},
                                  {1, 12},
                                  {2, 14},
                                  {3, 13},
                                  {4, 10},
                                  {5, 11},
                                  {6, 8},
                                  {7, 9},
                                  {8, 1},
                                  {9, 2},
                                  {10, 0},
                                  {11, 3},
                                  {21, 4},
                                  {22, 5},
                                  {23, 6},
                                  {24, 7}});
                     }},
        SDecoderCase{0x054C, 0x05C4, [](DIJOYSTATE2* r) {
                         // Button 0 and the axes are already in place for this pad; the directions
                         // come from the hat.
                         Move(r, {{1, 3}, {2, 1}, {3, 2}, {8, 10}, {9, 11}, {10, 9}, {11, 13}});
                         HatUpRight(r);
                     }}));

// ---- the dead zone ----------------------------------------------------------------------------------------

TEST(StickDeadZoneTest, ZeroInsideThenScaledPerAxis) {
    struct SCase {
        float in;
        float out;
    };
    // Outside the zone the rest is stretched back to the full range as (|v| - 0.3) / 0.7 with the
    // sign kept: -0.65 gives -0.35 / 0.7 = -0.5. At exactly 0.3 the result is 0, so there is no
    // jump at the edge.
    for (const SCase& c : {SCase{0.29f, 0.0f}, SCase{1.0f, 1.0f}, SCase{-0.65f, -0.5f}, SCase{0.0f, 0.0f},
                           SCase{-0.2999f, 0.0f}, SCase{0.3f, 0.0f}, SCase{-1.0f, -1.0f}}) {
        EXPECT_FLOAT_EQ(ApplyStickDeadZone(c.in), c.out) << c.in;
    }
}

// ---- reading and polling ----------------------------------------------------------------------------------

class PadStateTest : public CInputFixture {
protected:
    // The pads polled `frames` times with this step; answers the frames (1-based) where `bit` pulsed.
    static std::vector<int> PulsesOver(int frames, std::int32_t step, std::uint32_t bit) {
        std::vector<int> pulses;
        for (int frame = 1; frame <= frames; ++frame) {
            PollPads(step);
            if ((GetPadState(0).repeat & bit) != 0) pulses.push_back(frame);
        }
        return pulses;
    }
};

struct SRepeatCase {
    std::int32_t step;
    std::vector<int> pulses;
};

// The fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class PadRepeatTest : public PadStateTest, public ::testing::WithParamInterface<SRepeatCase> {};

TEST_P(PadRepeatTest, HeldButtonPulsesByStep) {
    const int port = AttachPad();
    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 11, true));  // start
    // The press pulses at once. At step 1 the next pulse comes 15 frames later and then every 4;
    // at step 2 the gaps are 7 and then 2, at step 3 they are 6 and then 2.
    EXPECT_EQ(PulsesOver(30, GetParam().step, kPadStart), GetParam().pulses);
    EXPECT_EQ(GetPadState(0).held, kPadStart);
}

INSTANTIATE_TEST_SUITE_P(Steps, PadRepeatTest,
                         ::testing::Values(SRepeatCase{1, {1, 16, 20, 24, 28}},
                                           SRepeatCase{2, {1, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
                                           SRepeatCase{3,
                                                       {1, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}}));

TEST_F(PadStateTest, PressAndReleaseFollowTheReports) {
    const int port = AttachPad();
    PollPads(1);
    EXPECT_EQ(GetPadState(0).status, 0);
    EXPECT_EQ(GetPadState(0).held, 0u);

    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 2, true));
    PollPads(1);
    EXPECT_EQ(GetPadState(0).held, kPadRD);
    EXPECT_EQ(GetPadState(0).pressed, kPadRD);
    PollPads(1);
    EXPECT_EQ(GetPadState(0).held, kPadRD);
    // Pressed marks the frame of the change, while held lasts as long as the button is down. The
    // repeat bit is also gone in this second frame, until the first delay is over.
    EXPECT_EQ(GetPadState(0).pressed, 0u);
    EXPECT_EQ(GetPadState(0).repeat, 0u);

    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 2, false));
    PollPads(1);
    EXPECT_EQ(GetPadState(0).held, 0u);
    EXPECT_EQ(GetPadState(0).released, kPadRD);
    // Releasing clears the button's counter, so the next press starts with the long delay again.
    EXPECT_EQ(GetPadState(0).repeatCounters[7], 0);
}

TEST_F(PadStateTest, SticksReadAfterTheDeadZoneWithDirectionsWhenEnabled) {
    const int port = AttachPad();
    ASSERT_TRUE(dinput::SetVirtualPadAxis(port, EVirtualAxis::X, PositionOf(37)));    // 0.289
    ASSERT_TRUE(dinput::SetVirtualPadAxis(port, EVirtualAxis::Y, PositionOf(-128)));  // full up
    ASSERT_TRUE(dinput::SetVirtualPadAxis(port, EVirtualAxis::Rz, PositionOf(127)));  // down, -126 / 128
    PollPads(1);
    // A reference to the live state, so the checks after the second PollPads see the new values
    // through it.
    const CPadState& state = GetPadState(0);
    EXPECT_FLOAT_EQ(state.leftX, 0.0f);
    // Y is turned over so that up is positive, as 1 - value: -128 becomes 129, and (129 / 128 -
    // 0.3) / 0.7 is about 1.011. A full push up can therefore go slightly past 1.
    EXPECT_FLOAT_EQ(state.leftY, (129.0f / 128.0f - 0.3f) / 0.7f);
    EXPECT_FLOAT_EQ(state.rightY, -(126.0f / 128.0f - 0.3f) / 0.7f);
    // Just the left stick yields a direction bit; the right stick is fully down here and adds
    // none.
    EXPECT_EQ(state.held, kPadLU);
    EXPECT_EQ(state.pressed, kPadLU);

    StickDirectionsEnabled = 0;
    PollPads(1);
    EXPECT_EQ(state.held, 0u);
    // The stick is still pushed up, but with directions switched off its bit disappears, and that
    // counts as a release.
    EXPECT_EQ(state.released, kPadLU);
}

TEST_F(PadStateTest, PlayerWithoutAPadIsNotSearchedAgainUntilReset) {
    AttachPad();
    PollPads(1);
    EXPECT_EQ(GetPadState(0).status, 0);
    EXPECT_EQ(GetPadState(1).status, kNoPadStatus);
    EXPECT_EQ(GetPadState(1).noPad, 1);

    // The second pad arrives after player 1 has been marked as having none, and the mark holds
    // until ResetPadStates clears it.
    AttachPad();
    PollPads(1);
    EXPECT_EQ(GetPadState(1).status, kNoPadStatus);
    EXPECT_EQ(CDX9StandardPad::GetCount(), 1);

    ResetPadStates();
    PollPads(1);
    EXPECT_EQ(GetPadState(1).status, 1);
    EXPECT_EQ(CDX9StandardPad::GetCount(), 2);
}

TEST_F(PadStateTest, FoundPadGetsTheGameDecoder) {
    const int port = AttachPad(0x054C, 0x0268);
    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 4, true));  // this pad's up
    // Button 4 reaches the up bit through the move of 4 to 21 in this product's decoder, so the
    // check fails if the pad is read with another layout.
    PollPads(1);
    EXPECT_EQ(GetPadState(0).held, kPadLU);
}

TEST_F(PadStateTest, FailedReadLeavesNoBitsAndIdleMotors) {
    const int port = AttachPad();
    ASSERT_TRUE(dinput::SetVirtualPadButton(port, 0, true));
    PollPads(1);
    RequestPadVibration(0, 1, 0.5f, 10);
    ASSERT_EQ(GetPadState(0).motors[1].strength, 0.5f);

    ASSERT_TRUE(dinput::DetachVirtualPad(port));
    PollPads(1);
    const CPadState& state = GetPadState(0);
    EXPECT_EQ(state.status, kNoPadStatus);
    EXPECT_EQ(state.held, 0u);
    // The button was down in the last good read, yet losing the pad reports no release. Code that
    // waits for one must look at the status as well.
    EXPECT_EQ(state.released, 0u);
    EXPECT_EQ(state.motors[1].strength, 0.0f);
    EXPECT_EQ(state.noPad, 0);  // the same pad is read again next frame

    // Plugged back in, the failed read re-acquires it and the next one reads.
    ASSERT_TRUE(dinput::ReattachVirtualPad(port));
    PollPads(1);
    PollPads(1);
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.held, kPadRL);
}

// ---- vibration --------------------------------------------------------------------------------------------

TEST(PadVibrationTest, OnlyStrongerRequestsWhileEnabled) {
    ResetPadStates();
    struct SCase {
        int player;
        int motor;
        float strength;
        std::int32_t enabled;
        float kept;
    };
    // The rows run in order on shared state: 0.4 does not replace the 0.5 before it, but 0.8 does.
    // A request made while vibration is off is dropped and not kept for later, so the last row
    // starts from 0.
    const SCase cases[] = {
        {0, 0, 0.5f, 1, 0.5f}, {0, 0, 0.5f, 1, 0.5f}, {0, 0, 0.4f, 1, 0.5f},
        {0, 0, 0.8f, 1, 0.8f}, {1, 1, 0.3f, 0, 0.0f}, {1, 1, 0.3f, 1, 0.3f},
    };
    for (const SCase& c : cases) {
        CPadState& state = GetPadState(c.player);
        state.vibrationEnabled = c.enabled;
        RequestPadVibration(c.player, c.motor, c.strength, 30);
        EXPECT_EQ(state.motors[c.motor].strength, c.kept) << c.player << "/" << c.motor << " " << c.strength;
    }
    EXPECT_EQ(GetPadState(0).motors[0].frames, 30);

    // Indexes outside the two players and two motors change nothing.
    RequestPadVibration(2, 0, 1.0f, 5);
    RequestPadVibration(-1, 0, 1.0f, 5);
    RequestPadVibration(0, 2, 1.0f, 5);
    CancelPadVibration(0, 2);
    EXPECT_EQ(GetPadState(0).motors[0].strength, 0.8f);
    EXPECT_EQ(GetPadState(0).motors[1].strength, 0.0f);
    EXPECT_EQ(GetPadState(1).motors[0].strength, 0.0f);

    CancelPadVibration(0, 0);
    // Cancelling brings the strength back to 0, so that a weaker request can be accepted again.
    EXPECT_EQ(GetPadState(0).motors[0].strength, 0.0f);
    EXPECT_EQ(GetPadState(0).motors[0].kind, 1);
    ResetPadStates();
}

}  // namespace
