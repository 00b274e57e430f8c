// One frame (update and drawing, headless) of the display page (45), the graphics page (46) and the button
// configuration (41, its action list shown) against one frame of the main menu's window on the same rig and
// sample files. Each should take at most twice the main menu's time.
#include <cstdint>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "bench/support/ui_rig.h"
#include "draw2d/ui_memory.h"
#include "game/data/progress_record.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/main_menu_window.h"
#include "ui/menu/settings/button_config_screen.h"
#include "ui/screen_manager.h"

namespace {

constexpr std::int32_t kLayer = 5;
// The order is relied on elsewhere: the benchmark's Arg values and the names in main index this
// list, and Start expects the button configuration at index 2.
constexpr std::int32_t kScreens[] = {45, 46, 41};

class CSettingsRig : public CUiBenchRig {
public:
    // Stops at the first step that fails. main calls Stop after a failure too, so Stop has to cope
    // with a rig that is only partly up.
    bool Start() {
        if (!StartMenuUi()) return false;
        for (std::uint8_t& mode : GetProgressRecord()->contentFlags.playModes) mode = 1;
        if (mainMenu.Create() != 1) return false;
        // These 60 steps run before anything is measured, which keeps the window's first updates
        // out of the timed frames.
        for (int frame = 0; frame < 60; ++frame) mainMenu.Update(1.0f);
        CScreenManager* manager = GetScreenManager();
        if (manager == nullptr) return false;
        const std::int32_t words[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < std::size(kScreens); ++i) {
            screens[i] = CreateMenuScreen(kScreens[i]);
            if (screens[i] == nullptr || manager->Register(screens[i]) != 1) return false;
            // The parts are made before the screen is entered, and 30 updates follow, so measuring
            // starts on a screen that has already been running.
            screens[i]->CreateParts();
            screens[i]->OnEnter(words);
            for (int frame = 0; frame < 30; ++frame) screens[i]->Update(1.0f);
        }
        // The button configuration's action list, the larger of its two views.
        auto* buttons = dynamic_cast<CButtonConfigScreen*>(screens[2]);
        // The cast gives null when index 2 holds another kind of screen, so a reordered kScreens
        // fails here instead of measuring the wrong view.
        if (buttons == nullptr) return false;
        buttons->state = CButtonConfigScreen::kStateActions;
        return true;
    }

    void Stop() {
        mainMenu.Destroy();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseAllTextTables();
        ReleaseParamDatabase();
        StopUi();
    }

    // Times one Update and one Draw together. The result goes straight to SetIterationTime, which
    // takes seconds.
    double ScreenFrame(std::size_t i) {
        return Frame([this, i] {
            screens[i]->Update(1.0f);
            screens[i]->Draw(kLayer);
        });
    }
    double MainMenuFrame() {
        return Frame([this] {
            mainMenu.Update(1.0f);
            mainMenu.Draw(kLayer);
        });
    }

    CHubScreen* screens[std::size(kScreens)] = {};
    CMainMenuWindow mainMenu;
};

// The benchmark functions take no rig argument, so they reach it through this pointer. main sets
// it before the run and clears it before Stop.
CSettingsRig* g_rig = nullptr;

void BM_MainMenuFrame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->MainMenuFrame());
}
BENCHMARK(BM_MainMenuFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_SettingsFrame(benchmark::State& state) {
    const auto i = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) state.SetIterationTime(g_rig->ScreenFrame(i));
}
BENCHMARK(BM_SettingsFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CSettingsRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the settings screens could not be started on the sample files\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // One untimed frame of the menu and of each screen, so that the cost of a first draw stays out
    // of the results.
    rig.MainMenuFrame();
    for (std::size_t i = 0; i < std::size(kScreens); ++i) rig.ScreenFrame(i);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"display page (45)", "graphics page (46)", "button configuration (41)"};
    for (std::size_t i = 0; i < std::size(kScreens); ++i) {
        char label[96];
        char run[64];
        std::snprintf(label, sizeof(label), "%s frame: its time / the main menu's (want <= 2)", names[i]);
        // This must match the name the benchmark library builds from the function, its Arg, the
        // repeats and the manual timing. For i = 1 it is BM_SettingsFrame/1/repeats:5/manual_time.
        std::snprintf(run, sizeof(run), "BM_SettingsFrame/%zu/repeats:5/manual_time", i);
        reporter.PrintRatio(label, run, "BM_MainMenuFrame/repeats:5/manual_time");
    }
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
