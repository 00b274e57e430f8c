/*
 * Plays text scripts of keyboard and pad input through virtual DirectInput devices and checks what
 * a game would read on a given frame. The playback tests write a script to a file, load it, open a
 * device, then alternate between reading the device and calling win32::NotifyFramePresented(),
 * which moves the script on by one frame. Input for frame 0 is in force as soon as the load
 * returns, so pads connected there can be opened before the first present. The wait tests also
 * report scene states and pages ahead of a read, because state and page lines hold the script back
 * until then. The failure tests check the error text and that a rejected script leaves the
 * attached pads as they were.
 */
#include "platform/dinput/dinput_script.h"

#include <cstdlib>
#include <fstream>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_virtual.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_headless.h"
#include "tests/platform/dinput/dinput_fixture.h"

namespace dinput_test {
namespace {

class Script : public InputTest {
protected:
    // The counter gives each script of a test its own file, so a second script does not overwrite
    // the first. Binary mode writes line endings exactly as given, which the CRLF case relies on.
    // The temporary stream is destroyed at the end of its statement, so the text is flushed and
    // the file closed before the path is returned.
    std::string WriteScript(const std::string& text) {
        const std::string path =
            win32::GetPlatformHome() + "/input_script_" + std::to_string(written++) + ".txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A failed ASSERT here returns from Load only, not from the calling test, which is why callers
    // go on to assert the pad or device they need.
    void Load(const std::string& text) {
        std::string error;
        ASSERT_TRUE(LoadInputScriptFile(WriteScript(text), &error)) << error;
    }

    int written = 0;
};

TEST_F(Script, DrivesAVirtualPadOverFrames) {
    Load(
        "# frame device control value\n"
        "0 pad0 connect 045E:028E\n"
        "0 pad0 x -1\n"
        "2 pad0 button3 down   # press\n"
        "3 pad0 hat0 9000\n"
        "3 pad0 y 1\n"
        "4 pad0 button3 up\n"
        "5 pad0 hat0 centre\n"
        "7 pad0 connect off\n");
    // No frame has been presented yet: the frame 0 lines alone have already attached the pad.
    const std::vector<DIDEVICEINSTANCE> pads = AttachedPads();
    ASSERT_EQ(pads.size(), 1u);
    // The product GUID's first field holds the vendor id in its low word and the product id in its
    // high word, so 045E:028E reads as 0x028E045E.
    EXPECT_EQ(pads[0].guidProduct.Data1, 0x028E045Eu);
    DevicePtr pad = OpenPad(pads[0].guidInstance);
    ASSERT_TRUE(pad);

    struct SFrame {
        BYTE button3;
        DWORD hat;
        LONG y;
    };
    // One row per frame, 0 to 6. A control keeps its value until a later line changes it: hat0 is
    // set to 9000 on frame 3 and still reads 9000 on frame 4, where only button3 changes. Frame 6
    // has no line and repeats frame 5.
    const std::vector<SFrame> expected = {
        {0x00, kPovCentred, 0}, {0x00, kPovCentred, 0},   {0x80, kPovCentred, 0},   {0x80, 9000, 127},
        {0x00, 9000, 127},      {0x00, kPovCentred, 127}, {0x00, kPovCentred, 127},
    };
    // The read comes before the present, so the index equals the script frame being read. Axis
    // values scale to the full signed byte range: x at -1 reads -128 and y at 1 reads 127.
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        DIJOYSTATE2 state{};
        ASSERT_EQ(pad->Poll(), DI_OK) << "frame " << frame;
        ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.lX, -128) << "frame " << frame;
        EXPECT_EQ(state.lY, expected[frame].y) << "frame " << frame;
        EXPECT_EQ(state.rgbButtons[3], expected[frame].button3) << "frame " << frame;
        EXPECT_EQ(state.rgdwPOV[0], expected[frame].hat) << "frame " << frame;
        win32::NotifyFramePresented();
    }
    // Seven presents have brought the script to frame 7, where the pad is unplugged. An open
    // device first reports lost input, and acquiring it again fails for as long as the pad is
    // away.
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
    EXPECT_TRUE(AttachedPads().empty());
}

TEST_F(Script, ReconnectedPadIsTheSameController) {
    Load(
        "0 pad0 connect 054C:0268\n"
        "1 pad0 connect off\n"
        "2 pad0 connect 054C:0268\n"
        "2 pad0 button0 down\n");
    // at() throws when no pad is attached, which fails the test instead of reading past the end of
    // the list.
    DevicePtr pad = OpenPad(AttachedPads().at(0).guidInstance);
    ASSERT_TRUE(pad);
    win32::NotifyFramePresented();
    // Frame 1 unplugs the pad. On frame 2 the same device pointer can be acquired again without
    // opening a new one, and it already shows the button pressed on that frame.
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    win32::NotifyFramePresented();
    EXPECT_EQ(pad->Acquire(), DI_OK);
    DIJOYSTATE2 state{};
    ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
}

TEST_F(Script, TypesOnTheKeyboardAtItsFrames) {
    // The script mixes tabs, a leading tab, a CRLF ending, a blank line, and hexadecimal and
    // decimal scan codes, all of which must parse. The key pressed as 0x1C is released as 0x1c, so
    // the case of hex digits must not matter.
    Load(
        "\t1\tkeyboard\t0x1C\tdown\r\n"
        "\n"
        "1 keyboard 30 down\n"
        "3 keyboard 0x1c up\n");
    DevicePtr keyboard = OpenKeyboard(10);
    ASSERT_TRUE(keyboard);
    // Events are listed per frame in script order, with 0x80 for a press and 0 for a release. Both
    // frame 1 presses arrive in one read, and frame 2 yields none because buffered data reports
    // changes, not held keys. The third value of each entry is not compared.
    const std::vector<std::vector<DIDEVICEOBJECTDATA>> expected = {
        {}, {{0x1C, 0x80, 0}, {30, 0x80, 0}}, {}, {{0x1C, 0x00, 0}}};
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        DIDEVICEOBJECTDATA events[10];
        // The count is capacity on the way in and number of events on the way out, so it has to be
        // reset for each read.
        DWORD count = 10;
        ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0), DI_OK);
        ASSERT_EQ(count, expected[frame].size()) << "frame " << frame;
        for (DWORD i = 0; i < count; ++i) {
            EXPECT_EQ(events[i].dwOfs, expected[frame][i].dwOfs);
            EXPECT_EQ(events[i].dwData, expected[frame][i].dwData);
        }
        win32::NotifyFramePresented();
    }
}

// A wait's case: the frames (before that frame's input) in which the game enters which states (or shows
// which pages, given as kPageEntry + page), and the first frame whose input sees pad 0's button 0 down, or
// -1 for none in twelve frames.
constexpr std::int32_t kPageEntry = 1000;

struct SWaitCase {
    const char* name;
    const char* script;
    // Pairs of frame and state. Pairs with the same frame are reported in the order listed.
    std::vector<std::pair<int, std::int32_t>> entries;
    int pressedAt;
};

class WaitScript : public Script, public ::testing::WithParamInterface<SWaitCase> {};

TEST_P(WaitScript, HoldsTheScriptUntilTheGameEntersTheState) {
    const SWaitCase& c = GetParam();
    // The connect line goes ahead of the case's script, outside any wait, so the pad can be opened
    // even while the script is held.
    Load(std::string("0 pad0 connect 045E:028E\n") + c.script);
    DevicePtr pad = OpenPad(AttachedPads().at(0).guidInstance);
    ASSERT_TRUE(pad);
    int pressedAt = -1;
    // Stops at the first frame that shows the press. If none does, pressedAt stays -1, which is
    // also the expected value for a wait that is not met.
    for (int frame = 0; frame < 12 && pressedAt < 0; ++frame) {
        // Entries are reported before the poll, so one that meets a wait can already affect this
        // frame's read: state 0 entered on frame 0 releases a press on frame 0.
        for (const auto& [at, state] : c.entries) {
            if (at != frame) continue;
            // Pages share the state field by an offset: 1031 means page 31. State numbers in the
            // cases must therefore stay below 1000.
            if (state >= kPageEntry) {
                NoteScreenPageShown(state - kPageEntry);
            } else {
                NoteSceneStateEntered(state);
            }
        }
        DIJOYSTATE2 state{};
        ASSERT_EQ(pad->Poll(), DI_OK);
        ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        if (state.rgbButtons[0] != 0) pressedAt = frame;
        win32::NotifyFramePresented();
    }
    EXPECT_EQ(pressedAt, c.pressedAt);
}

// In the first case state 5 is entered on frame 3 and the press is due 2 frames later, hence 5.
// With two waits for state 5, the entry on frame 1 meets the first and the one on frame 2 meets
// the second, so a press 1 frame later lands on 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitScript,
    ::testing::Values(
        SWaitCase{"FramesCountFromTheEntry", "state 5\n2 pad0 button0 down\n", {{3, 5}}, 5},
        SWaitCase{"EntryBeforeTheFirstInput", "state 0\n0 pad0 button0 down\n", {{0, 0}}, 0},
        SWaitCase{"OtherStatesDoNotMeetIt", "state 7\n0 pad0 button0 down\n", {{1, 5}, {2, 6}, {4, 5}}, -1},
        // The first 6 comes before the 5 and is passed over; the frames restart at each wait.
        SWaitCase{"WaitsFollowTheOrderOfEntries",
                  "state 5\n1 pad0 button1 down\nstate 6\n0 pad0 button0 down\n",
                  {{1, 6}, {2, 5}, {6, 6}},
                  6},
        SWaitCase{"OneEntryMeetsOneWait", "state 5\nstate 5\n1 pad0 button0 down\n", {{1, 5}, {2, 5}}, 3},
        // Entered while the script still waited for frame 4: what follows counts from there, never back.
        SWaitCase{"AnEarlierEntryNeverPlaysBackInTime",
                  "4 pad0 button1 down\nstate 5\n1 pad0 button0 down\n",
                  {{1, 5}},
                  5},
        // Two entries between two input reads: neither is lost.
        SWaitCase{
            "EntriesBetweenReadsAllCount", "state 6\nstate 5\n0 pad0 button0 down\n", {{2, 6}, {2, 5}}, 2},
        // A page wait counts from the page's showing, and neither a state of the same number nor another
        // page meets it.
        SWaitCase{"PagesCountFromTheirShowing",
                  "state 27\npage 31\n1 pad0 button0 down\n",
                  {{1, 27}, {2, 31}, {3, kPageEntry + 29}, {5, kPageEntry + 31}},
                  6},
        SWaitCase{"StatesAndPagesFollowOneOrder",
                  "page 29\nstate 27\n0 pad0 button0 down\n",
                  {{1, 27}, {2, kPageEntry + 29}, {4, 27}},
                  4}),
    [](const ::testing::TestParamInfo<SWaitCase>& info) { return std::string(info.param.name); });

struct SBadCase {
    const char* script;
    int line;
    const char* complaint;
};

class BadScript : public Script, public ::testing::WithParamInterface<SBadCase> {};

TEST_P(BadScript, IsReportedWithItsLineNumberAndLoadsNothing) {
    const SBadCase& c = GetParam();
    // Uses WriteScript directly, since Load would treat the expected failure as a test failure.
    const std::string path = WriteScript(c.script);
    std::string error;
    EXPECT_FALSE(LoadInputScriptFile(path, &error));
    // The message must start with path, line number and colon. The complaint is then searched for
    // anywhere in it, so a case may give just a fragment.
    const std::string where = path + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.substr(0, where.size()), where) << error;
    EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
    // Holds also for cases whose first line is a valid connect: one bad line rejects the whole
    // script, with no part of it applied.
    EXPECT_TRUE(AttachedPads().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScript,
    ::testing::Values(
        SBadCase{"0 pad0 connect 045E:028E\nfoo\n", 2, "expected FRAME DEVICE CONTROL VALUE"},
        SBadCase{"0 keyboard 30 down extra\n", 1, "found 5 fields"},
        SBadCase{"# comment\n\n0 pad0 x 0\n", 3, "pad0 is not connected"},
        SBadCase{"5 keyboard 0x1C down\n4 keyboard 0x1C up\n", 2, "comes before frame 5"},
        SBadCase{"x keyboard 30 down\n", 1, "bad frame number 'x'"},
        SBadCase{"-1 keyboard 30 down\n", 1, "bad frame number"},
        SBadCase{"0 mouse 1 down\n", 1, "unknown device 'mouse'"},
        SBadCase{"0 pad16 connect 1:2\n", 1, "unknown device 'pad16'"},
        SBadCase{"page\n", 1, "expected page N"},
        SBadCase{"page -3\n", 1, "bad page '-3'"},
        SBadCase{"0 keyboard 0x100 down\n", 1, "bad scan code '0x100'"},
        SBadCase{"0 keyboard 0 down\n", 1, "bad scan code"},
        SBadCase{"0 keyboard 30 pressed\n", 1, "bad key value 'pressed'"},
        SBadCase{"0 pad0 connect 12345:1\n", 1, "bad connect value"},
        SBadCase{"0 pad0 connect 045E\n", 1, "bad connect value"},
        SBadCase{"0 pad0 connect off\n", 1, "pad0 is not connected"},
        SBadCase{"0 pad0 connect 1:2\n1 pad0 connect 1:2\n", 2, "pad0 is already connected"},
        SBadCase{"0 pad0 connect 1:2\n1 pad0 connect off\n2 pad0 connect 1:3\n", 3, "other ids"},
        SBadCase{"0 pad0 connect 1:2\n0 pad0 x 1.5\n", 2, "bad axis position '1.5'"},
        SBadCase{"0 pad0 connect 1:2\n0 pad0 x nan\n", 2, "bad axis position"},
        SBadCase{"0 pad0 connect 1:2\n0 pad0 hat0 36000\n", 2, "bad hat value"},
        SBadCase{"0 pad0 connect 1:2\n0 pad0 hat4 0\n", 2, "unknown pad control 'hat4'"},
        SBadCase{"0 pad0 connect 1:2\n0 pad0 button128 down\n", 2, "unknown pad control 'button128'"},
        SBadCase{"0 pad0 connect 1:2\n0 pad0 button1 1\n", 2, "bad button value '1'"},
        SBadCase{"state\n", 1, "expected state N, found 1 fields"},
        SBadCase{"state 5 6\n", 1, "expected state N, found 3 fields"},
        SBadCase{"state five\n", 1, "bad scene state 'five'"},
        SBadCase{"state -1\n", 1, "bad scene state '-1'"},
        SBadCase{"state 2147483648\n", 1, "bad scene state"},
        // The frames after a wait count from 0 again, but still never decrease.
        SBadCase{"9 keyboard 30 down\nstate 1\n2 keyboard 30 up\n1 keyboard 31 up\n", 4,
                 "frame 1 comes before frame 2"}));

TEST_F(Script, FailedLoadKeepsTheEarlierScript) {
    Load("0 pad0 connect 1:2\n");
    std::string error;
    // The first line is valid and would attach a pad with other ids, so finding 1:2 afterwards
    // shows that the earlier script was neither replaced nor mixed with this one.
    EXPECT_FALSE(LoadInputScriptFile(WriteScript("0 pad0 connect 3:4\nnonsense\n"), &error));
    const std::vector<DIDEVICEINSTANCE> pads = AttachedPads();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].guidProduct.Data1, 0x00020001u);
}

TEST_F(Script, SettingNamesTheScript) {
    std::string error;
    // An unset variable counts as success, so running without a script is not an error.
    EXPECT_TRUE(LoadInputScriptFromSettings(&error));  // unset: nothing to play

    const std::string missing = win32::GetPlatformHome() + "/no_such_script.txt";
    ::setenv("VARNHOLT_INPUT", missing.c_str(), 1);
    EXPECT_FALSE(LoadInputScriptFromSettings(&error));
    // The file could not be opened, so the message carries the path but no line number.
    EXPECT_EQ(error, missing + ": cannot read the input script");

    ::setenv("VARNHOLT_INPUT", WriteScript("0 pad3 connect 046D:C21F\n").c_str(), 1);
    EXPECT_TRUE(LoadInputScriptFromSettings(&error)) << error;
    ::unsetenv("VARNHOLT_INPUT");
    // The variable is cleared before these assertions, so a failure here cannot leave it set for
    // later tests in the process. The list holds attached pads only, which puts pad3 at index 0.
    const std::vector<DIDEVICEINSTANCE> pads = AttachedPads();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].guidProduct.Data1, 0xC21F046Du);
}

}  // namespace
}  // namespace dinput_test
