// One frame of the top menu (its update and its drawing, the command column open over the stage list,
// dial and track) and one frame of the character choice (screen 6, choosing over the sample's key rows with
// the portrait and the status window) against one frame of the main menu's window on the same rig and
// sample files. Each should take at most twice the main menu's time, and allocate nothing once its first
// frame is past.
#include <cstdint>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/ui_rig.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "ui/screen_manager.h"
#include "ui/menu/screens/character_choice_screen.h"
#include "ui/menu/screens/main_menu_window.h"
#include "ui/menu/screens/top_menu_screen.h"

namespace {

constexpr std::int32_t kLayer = 5;

class CTopMenuRig : public CUiBenchRig {
public:
    bool Start() {
        if (!StartMenuUi()) return false;
        CProgressRecord* record = GetProgressRecord();
        // Six stages open and presented, the main menu's modes available.
        for (std::uint32_t stage = 0; stage < 6; ++stage) record->contentFlags.stageEntries[stage][0] = 0x09;
        for (std::uint8_t& mode : record->contentFlags.playModes) mode = 1;
        if (top.Create() != 1 || mainMenu.Create() != 1) return false;
        const std::int32_t back[5] = {0, 0, 0, 0, 0};
        top.OnEnter(back);
        for (int frame = 0; frame < 60; ++frame) mainMenu.Update(1.0f);
        if (!top.IsCommandColumnOpen()) return false;
        // Screen 6 behind the screen manager as the game keeps it, entered and settled.
        CScreenManager* manager = GetScreenManager();
        choice = NewUiObject<CCharacterChoiceScreen>();
        if (manager == nullptr || choice == nullptr || manager->Register(choice) != 1) return false;
        choice->CreateParts();
        manager->GoTo(CCharacterChoiceScreen::kId, 0, 0, 0, 0);
        for (int frame = 0; frame < 120; ++frame) manager->Update(1.0f);
        return manager->CurrentId() == CCharacterChoiceScreen::kId && choice->strip.rowCount > 0;
    }

    void Stop() {
        top.Destroy();
        mainMenu.Destroy();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseAllTextTables();
        ReleaseParamDatabase();
        StopUi();
    }

    double TopFrame() {
        return Frame([this] {
            top.Update(1.0f);
            top.Draw(kLayer);
        });
    }
    double ChoiceFrame() {
        return Frame([this] {
            choice->Update(1.0f);
            choice->Draw(kLayer);
        });
    }
    double MainMenuFrame() {
        return Frame([this] {
            mainMenu.Update(1.0f);
            mainMenu.Draw(kLayer);
        });
    }

    CTopMenuScreen top{0};
    CCharacterChoiceScreen* choice = nullptr;
    CMainMenuWindow mainMenu;
};

CTopMenuRig* g_rig = nullptr;
std::uint64_t g_allocations = 0;

std::uint64_t g_mainMenuAllocations = 0;
std::uint64_t g_choiceAllocations = 0;

void BM_MainMenuFrame(benchmark::State& state) {
    for (auto _ : state) {
        const std::uint64_t pool = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t made = CountNewCalls();
        state.SetIterationTime(g_rig->MainMenuFrame());
        g_mainMenuAllocations +=
            zuno::CMemoryAllocator::CountAllocationsMade() - pool + CountNewCalls() - made;
    }
}
BENCHMARK(BM_MainMenuFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_TopMenuFrame(benchmark::State& state) {
    for (auto _ : state) {
        const std::uint64_t pool = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t made = CountNewCalls();
        state.SetIterationTime(g_rig->TopFrame());
        g_allocations += zuno::CMemoryAllocator::CountAllocationsMade() - pool + CountNewCalls() - made;
    }
}
BENCHMARK(BM_TopMenuFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_CharacterChoiceFrame(benchmark::State& state) {
    for (auto _ : state) {
        const std::uint64_t pool = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t made = CountNewCalls();
        state.SetIterationTime(g_rig->ChoiceFrame());
        g_choiceAllocations += zuno::CMemoryAllocator::CountAllocationsMade() - pool + CountNewCalls() - made;
    }
}
BENCHMARK(BM_CharacterChoiceFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CTopMenuRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the top menu could not be started on the sample files\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    // The first frames may make what later frames reuse.
    rig.TopFrame();
    rig.MainMenuFrame();
    rig.ChoiceFrame();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("top menu frame: its time / the main menu's (want <= 2)",
                        "BM_TopMenuFrame/repeats:5/manual_time", "BM_MainMenuFrame/repeats:5/manual_time");
    reporter.PrintRatio("character choice frame: its time / the main menu's (want <= 2)",
                        "BM_CharacterChoiceFrame/repeats:5/manual_time", "BM_MainMenuFrame/repeats:5/manual_time");
    std::printf("top menu frame: allocations after the first frame (want 0): %llu (main menu frames: %llu)\n",
                static_cast<unsigned long long>(g_allocations),
                static_cast<unsigned long long>(g_mainMenuAllocations));
    std::printf("character choice frame: allocations after the first frame (want 0): %llu\n",
                static_cast<unsigned long long>(g_choiceAllocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
