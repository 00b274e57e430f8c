/*
 * Runs GameMain from start-up to shutdown without a real screen and then inspects what the run
 * left behind. Each test prepares the run beforehand through environment variables, an input
 * script or a platform switch, because GameMain returns only when the run is over. The evidence is
 * its return value, the presented frame count, the recorded message boxes and process-wide objects
 * such as the application and the scene state manager. The return value is 0 for a run that closes
 * normally, 1 for a bad script or a failed start-up, and -1 when no device can be created.
 */
#include "app/entry_point.h"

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
#include "game/flow/scene_state_manager.h"
#include "game/sound/sound_system.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/store/store_client.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_instance.h"
#include "platform/win32/win32_message_box.h"
#include "spine_fixture.h"

namespace {

using Strings = std::vector<std::string>;

class EntryPointTest : public CSpineFixture {
protected:
    // The condition is cleared before the base class tears down, so it cannot carry over into the
    // next test of the same process.
    void TearDown() override {
        win32::SetFrameLimitConditionForTest(nullptr);
        CSpineFixture::TearDown();
    }

    // The frame limit closes the window only once the run has committed state 5, however many frames a
    // slow start-up presents first. Asked on the thread that presents, the run's main thread.
    static void CloseAtTheLimitOnceInStateFive() {
        // The lambda captures nothing and looks the state up at each call, so it can be installed
        // before GameMain has started.
        win32::SetFrameLimitConditionForTest([] { return GetSceneStateManager().currentId == 5; });
    }

    // Everything of the run is gone afterwards: the engine, the window and its class.
    static void ExpectEverythingReleased() {
        EXPECT_EQ(zuno::CDX9System::GetSystem(), nullptr);
        // A null title matches a window with any title, so the class name alone decides.
        EXPECT_EQ(win32::FindWindowA(kWindowClassName, nullptr), nullptr);
        EXPECT_EQ(GetAppWindow().ready, 0);
    }

    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. The path is absolute, and error messages can be searched for it.
    static std::string WriteScript(const char* name, const std::string& text) {
        std::ofstream(name) << text;
        return (std::filesystem::current_path() / name).string();
    }
};

TEST_F(EntryPointTest, HeadlessRunBootsToStateFiveUntilTheFrameLimitClosesTheWindow) {
    ::setenv("VARNHOLT_FRAMES", "40", 1);
    const std::string script = WriteScript("input.txt", "0 pad0 connect 045E:028E\n5 pad0 button0 down\n");
    ::setenv("VARNHOLT_INPUT", script.c_str(), 1);
    ::setenv("VARNHOLT_STORE_LANGUAGE", "italian", 1);
    CloseAtTheLimitOnceInStateFive();

    EXPECT_EQ(GameMain(), 0);

    // The count may pass 40, since the limit also waits for state 5.
    EXPECT_GE(win32::GetPresentedFrameCount(), 40u);
    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    // A fatal check, because boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Quit game and return to Windows?");
    EXPECT_EQ(boxes[0].answer, win32::IDYES);
    CApplication& application = GetApplication();
    // The application's own exit code is 1 although GameMain returned 0; the two values are
    // separate.
    EXPECT_EQ(application.exitCode.load(), 1);
    EXPECT_FALSE(application.startupFailed);
    EXPECT_EQ(GetSceneStateManager().currentId, 5);
    EXPECT_EQ(GetAppWindow().destroyed, 1);
    // The language first, then the start-up with its loader; the run went on to state 5, and the ordered
    // shutdown ran to its end.
    EXPECT_EQ(application.language, 3);
    const Strings steps = TakeLifecycleSteps();
    // Four steps are needed for the iterator ranges below to stay inside the vector.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(Strings(steps.begin(), steps.begin() + 4),
              (Strings{"ReadPlatformLanguage", "CThread::Create", "StartPlatformConnection",
                       "CreateFileReadManager"}));
    const auto stateFive = std::find(steps.begin(), steps.end(), "ApplyStateTransition 5");
    EXPECT_NE(stateFive, steps.end());
    // The search starts at state 5, so a release logged before it does not count.
    EXPECT_NE(std::find(stateFive, steps.end(), "ReleaseGameSystemManager"), steps.end());
    EXPECT_EQ(Strings(steps.end() - 2, steps.end()), (Strings{"ReleasePlatformConnection", "CThread::Stop"}));
    EXPECT_EQ(store::StoreUtils(), nullptr);
    ExpectEverythingReleased();
}

TEST_F(EntryPointTest, ADeviceLostMidRunIsResetAndTheRunStillReachesItsClose) {
    ::setenv("VARNHOLT_FRAMES", "60", 1);
    CloseAtTheLimitOnceInStateFive();
    // The stand-in device is multithreaded, so another thread may lose it while the game presents.
    std::atomic<bool> lost{false};
    std::thread saboteur([&lost] {
        // The deadline lets the thread end, and the join return, even if the run stops before 20
        // frames.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (win32::GetPresentedFrameCount() < 20 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
        // After the deadline the run may have no device left, or never have made one.
        if (device == nullptr || device->GetD3DDevice() == nullptr) return;
        lost = d3d9::LoseDevice(device->GetD3DDevice());
        // Resetting is allowed only after the loss, following Direct3D 9's two stages: lost, then
        // ready to be reset.
        d3d9::AllowDeviceReset(device->GetD3DDevice());
    });

    const int result = GameMain();
    // Joined before any check: a joinable std::thread that is destroyed terminates the process,
    // and lost is final only now.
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
    // Zero frames show that the script is rejected before anything is presented.
    EXPECT_EQ(win32::GetPresentedFrameCount(), 0u);
    ExpectEverythingReleased();
}

TEST_F(EntryPointTest, AStartUpThatFailsEndsWithOne) {
    SetSoundDeviceMissingForTest(true);

    EXPECT_EQ(GameMain(), 1);

    // This flag tells a failed start-up apart from the normal run above, where it stays false.
    EXPECT_TRUE(GetApplication().startupFailed);
    const std::vector<win32::SMessageBoxRecord> boxes = win32::GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No valid sound devices found.");
    ExpectEverythingReleased();
}

TEST_F(EntryPointTest, TenFailedDeviceCreationsEndWithMinusOne) {
    // No back buffer fits in the video memory.
    d3d9::SetVideoMemoryForTest(0);

    // The result differs from the 1 that a bad script or a missing sound device gives.
    EXPECT_EQ(GameMain(), -1);

    EXPECT_EQ(win32::GetPresentedFrameCount(), 0u);
    ExpectEverythingReleased();
}

}  // namespace
