#include "spine/entry_point.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/application.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "flow/scene_state_manager.h"
#include "flow/state_startup_save_check.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/store/store_client.h"
#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_instance.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_message_box.h"
#include "tests/support/spine_fixture.h"

namespace {

using Strings = std::vector<std::string>;

class EntryPointTest : public CSpineFixture {
protected:
    void TearDown() override {
        win32::SetFrameLimitConditionForTest(nullptr);
        CSpineFixture::TearDown();
    }

    // The frame limit closes the window only once the run has committed state 5, however many frames a
    // slow start-up presents first. Asked on the thread that presents, the run's main thread.
    // State 5 pushes the achievement sync (6) as it starts: the window closes once the save check is back on
    // top and waits for its first answer.
    static void CloseAtTheLimitOnceInStateFive() {
        win32::SetFrameLimitConditionForTest([] {
            const CSceneStateManager& manager = GetSceneStateManager();
            const auto* check = dynamic_cast<const CStateStartupSaveCheck*>(manager.stack[0]);
            return manager.currentId == 5 && manager.top == 0 && check != nullptr && check->step >= 3;
        });
    }

    // Everything of the run is gone afterwards: the engine, the window and its class.
    static void ExpectEverythingReleased() {
        EXPECT_EQ(zuno::CDX9System::GetSystem(), nullptr);
        EXPECT_EQ(win32::FindWindowA(kWindowClassName, nullptr), nullptr);
        EXPECT_EQ(GetAppWindow().ready, 0);
    }

    static std::string WriteScript(const char* name, const std::string& text) {
        std::ofstream(name) << text;
        return (std::filesystem::current_path() / name).string();
    }

    // The line every run ends with on the debug output.
    static std::string LastLine() {
        const std::vector<std::string> said = win32::GetDebugOutputForTest();
        return said.empty() ? std::string() : said.back();
    }
    static bool Says(const std::string& line, const std::string& part) {
        return line.find(part) != std::string::npos;
    }
};

TEST_F(EntryPointTest, HeadlessRunBootsToStateFiveUntilTheFrameLimitClosesTheWindow) {
    ::setenv("VARNHOLT_FRAMES", "40", 1);
    const std::string script = WriteScript("input.txt", "0 pad0 connect 045E:028E\n5 pad0 button0 down\n");
    ::setenv("VARNHOLT_INPUT", script.c_str(), 1);
    ::setenv("VARNHOLT_STORE_LANGUAGE", "italian", 1);
    CloseAtTheLimitOnceInStateFive();

    EXPECT_EQ(GameMain(), 0);

    EXPECT_GE(win32::GetPresentedFrameCount(), 40u);
    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Quit game and return to Windows?");
    EXPECT_EQ(boxes[0].answer, win32::IDYES);
    CApplication& application = GetApplication();
    EXPECT_EQ(application.exitCode.load(), 1);
    EXPECT_FALSE(application.startupFailed);
    EXPECT_EQ(GetSceneStateManager().currentId, 5);
    EXPECT_EQ(GetAppWindow().destroyed, 1);
    // The language first, then the start-up with its loader; the run went on to state 5, and the ordered
    // shutdown ran to its end.
    EXPECT_EQ(application.language, 3);
    const Strings steps = TakeLifecycleSteps();
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(Strings(steps.begin(), steps.begin() + 4),
              (Strings{"ReadPlatformLanguage", "CThread::Create", "StartPlatformConnection",
                       "CreateFileReadManager"}));
    const auto stateFive = std::find(steps.begin(), steps.end(), "ApplyStateTransition 5");
    EXPECT_NE(stateFive, steps.end());
    EXPECT_NE(std::find(stateFive, steps.end(), "ReleaseGameSystemManager"), steps.end());
    EXPECT_EQ(Strings(steps.end() - 2, steps.end()), (Strings{"ReleasePlatformConnection", "CThread::Stop"}));
    EXPECT_EQ(store::StoreUtils(), nullptr);
    ExpectEverythingReleased();
    // The run's last word: what it did and why it ended.
    const std::string line = LastLine();
    EXPECT_EQ(
        line.rfind("VARNHOLT: " + std::to_string(win32::GetPresentedFrameCount()) + " frames presented, ", 0),
        0u)
        << line;
    EXPECT_TRUE(Says(line, "last state 5, ended: the frame limit closed the window (exit code 0)")) << line;
}

TEST_F(EntryPointTest, ADeviceLostMidRunIsResetAndTheRunStillReachesItsClose) {
    ::setenv("VARNHOLT_FRAMES", "60", 1);
    CloseAtTheLimitOnceInStateFive();
    // The stand-in device is multithreaded, so another thread may lose it while the game presents.
    std::atomic<bool> lost{false};
    std::thread saboteur([&lost] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (win32::GetPresentedFrameCount() < 20 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
        if (device == nullptr || device->GetD3DDevice() == nullptr) return;
        lost = d3d9::LoseDevice(device->GetD3DDevice());
        d3d9::AllowDeviceReset(device->GetD3DDevice());
    });

    const int result = GameMain();
    saboteur.join();

    EXPECT_TRUE(lost.load());
    EXPECT_EQ(result, 0);
    // Presents count only while the device works: reaching the limit means it was reset.
    EXPECT_GE(win32::GetPresentedFrameCount(), 60u);
    EXPECT_EQ(GetSceneStateManager().currentId, 5);
    ExpectEverythingReleased();
}

TEST_F(EntryPointTest, AScriptThatCannotBeLoadedEndsTheRunWithOneAndSaysWhy) {
    const std::string script = WriteScript("input.txt", "0 pad0 connect 045E:028E\n3 pad0 jump up\n");
    ::setenv("VARNHOLT_INPUT", script.c_str(), 1);

    EXPECT_EQ(GameMain(), 1);

    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "VARNHOLT");
    EXPECT_NE(boxes[0].text.find(script + ":2:"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(win32::GetPresentedFrameCount(), 0u);
    ExpectEverythingReleased();
}

TEST_F(EntryPointTest, AStartUpThatFailsEndsWithOne) {
    // A machine without sound: the sound device cannot be made.
    ::setenv("VARNHOLT_AUDIO", "none", 1);

    EXPECT_EQ(GameMain(), 1);

    EXPECT_TRUE(GetApplication().startupFailed);
    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No valid sound devices found.");
    EXPECT_TRUE(Says(LastLine(), "ended: start-up failed: no valid sound device (exit code 1)"))
        << LastLine();
    ExpectEverythingReleased();
}

struct SBadSetting {
    const char* name;
    const char* value;
    const char* said = nullptr;  // how the message starts; null: the setting and its value
};

class BadSettingTest : public EntryPointTest, public ::testing::WithParamInterface<SBadSetting> {};

// A platform setting that cannot be used stops the run before its first frame, as a bad script does.
TEST_P(BadSettingTest, StopsTheRunBeforeItsFirstFrameSayingWhy) {
    ::setenv(GetParam().name, GetParam().value, 1);

    EXPECT_EQ(GameMain(), 1);

    const std::string named = GetParam().said != nullptr
                                  ? std::string(GetParam().said)
                                  : std::string(GetParam().name) + ": '" + GetParam().value + "'";
    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(named, 0), 0u) << boxes[0].text;
    EXPECT_TRUE(Says(LastLine(), "ended: start-up failed: " + named)) << LastLine();
    EXPECT_EQ(win32::GetPresentedFrameCount(), 0u);
    ExpectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadSettingTest,
    ::testing::Values(
        SBadSetting{"VARNHOLT_FRAMES", "-5"}, SBadSetting{"VARNHOLT_FRAMES", "abc"},
        SBadSetting{"VARNHOLT_FRAMES", "60abc"}, SBadSetting{"VARNHOLT_FRAMES", " 60"},
        SBadSetting{"VARNHOLT_FRAMES", "0"}, SBadSetting{"VARNHOLT_FRAMES", ""},
        SBadSetting{"VARNHOLT_DESKTOP", "1920"}, SBadSetting{"VARNHOLT_DESKTOP", "0x1080"},
        SBadSetting{"VARNHOLT_DESKTOP", "wide"}, SBadSetting{"VARNHOLT_AUDIO", "speakers"},
        SBadSetting{"VARNHOLT_AUDIO", "wav:"},
        SBadSetting{"VARNHOLT_AUDIO", "wav:no-such-folder/sound.wav",
                    "VARNHOLT_AUDIO: cannot write no-such-folder/sound.wav: No such file or directory"}));

enum class EDamage { CutInHeader, CutAfterHeader, Scrambled, CutLast, NoFolder, NoArchive };

struct SDamageCase {
    const char* name;
    EDamage damage;
    const char* said;
};

class DamagedContentTest : public EntryPointTest, public ::testing::WithParamInterface<SDamageCase> {};

// A missing or damaged archive fails the start-up with 1, and the run's last line names the archive
// (and the file, where one is to blame) and why; so it does in a run that would close at its first frame,
// before any file of the archive is read.
TEST_P(DamagedContentTest, FailsTheStartUpNamingWhatIsWrong) {
    namespace fs = std::filesystem;
    const fs::path folder = "LINKDATA_DX9";
    ::setenv("VARNHOLT_FRAMES", "1", 1);
    switch (GetParam().damage) {
        case EDamage::CutInHeader:
            fs::resize_file(folder / "LINKDATA_EU_OS_EUNA.A", 1000);
            break;
        case EDamage::CutAfterHeader:
            fs::resize_file(folder / "LINKDATA_EU_OS_EUNA.A", 49152);
            break;
        case EDamage::Scrambled: {
            std::fstream file(folder / "LINKDATA_EU_OS_EUNA.A",
                              std::ios::in | std::ios::out | std::ios::binary);
            file.write(std::string(16, '\xA5').data(), 16);
            break;
        }
        case EDamage::CutLast:
            fs::resize_file(folder / "LINKDATA_EU_OS_EUNA.D", 1000);
            break;
        case EDamage::NoFolder:
            fs::remove_all(folder);
            break;
        case EDamage::NoArchive:
            fs::remove(folder / "LINKDATA_EU_OS_EUNA.C");
            break;
    }

    EXPECT_EQ(GameMain(), 1);

    EXPECT_TRUE(GetApplication().startupFailed);
    const std::string line = LastLine();
    EXPECT_TRUE(Says(line, "ended: start-up failed: ")) << line;
    EXPECT_TRUE(Says(line, GetParam().said)) << line;
    EXPECT_TRUE(Says(line, "(exit code 1)")) << line;
    ExpectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Archives, DamagedContentTest,
    ::testing::Values(
        SDamageCase{
            "CutInsideItsHeader", EDamage::CutInHeader,
            "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: damaged: its 1000 bytes end inside its 49152-byte header"},
        SDamageCase{
            "CutAfterItsHeader", EDamage::CutAfterHeader,
            "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: damaged: file 0 lies past the archive's end at byte 49152"},
        SDamageCase{"Scrambled", EDamage::Scrambled, "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: not an archive"},
        SDamageCase{"LastCut", EDamage::CutLast, "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D: damaged"},
        SDamageCase{"NoFolder", EDamage::NoFolder, "LINKDATA_DX9/ is missing"},
        SDamageCase{"NoArchive", EDamage::NoArchive, "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.C: no such file"}),
    [](const ::testing::TestParamInfo<SDamageCase>& info) { return std::string(info.param.name); });

TEST_F(EntryPointTest, NoRoomForTheArenasEndsWithMinusOneAndSaysSo) {
    // The engine's arena fits, the master heap's does not.
    win32::SetHeapLimitForTest(std::size_t{64} << 20);

    EXPECT_EQ(GameMain(), -1);

    const std::string line = LastLine();
    EXPECT_TRUE(Says(line, "ended: start-up failed: out of memory: an arena of 629145600 bytes")) << line;
    EXPECT_TRUE(Says(line, "(exit code -1)")) << line;
    EXPECT_EQ(win32::GetPresentedFrameCount(), 0u);
    ExpectEverythingReleased();
}

TEST_F(EntryPointTest, TenFailedDeviceCreationsEndWithMinusOne) {
    // No back buffer fits in the video memory.
    d3d9::SetVideoMemoryForTest(0);

    EXPECT_EQ(GameMain(), -1);

    EXPECT_EQ(win32::GetPresentedFrameCount(), 0u);
    EXPECT_TRUE(Says(LastLine(), "ended: start-up failed: the graphics device could not be made"))
        << LastLine();
    ExpectEverythingReleased();
}

}  // namespace
