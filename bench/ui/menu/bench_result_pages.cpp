// The battle result's pages and the growth screen on the sample files: one frame (update and drawing) each of
// the grade page (28) after its presentation, the experience page (29) before its count, the growth item page
// (31) with 20 obtained kinds before its first batch, the bond page (30) counting the bonds of all 64
// companions, the board page (34) stamping a board's cells, and the growth screen (10) choosing a slot, against one
// frame of the main menu's window on the same rig. Each should take at most twice the main menu's time and
// allocate nothing once its first frame is past. Then the growth item page's rebuild of its 29,799 entries
// against a memset of the same table: at most four times as long.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/ui_rig.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "ui/menu/result/board_result_page.h"
#include "ui/menu/result/bond_page.h"
#include "ui/menu/result/experience_page.h"
#include "ui/menu/result/grade_page.h"
#include "ui/menu/result/growth_item_page.h"
#include "ui/menu/screens/character_growth_screen.h"
#include "ui/menu/screens/main_menu_window.h"

namespace {

// Prepares the progress of a won battle, enters five result pages and the growth screen on it, and
// times a frame of each against the main menu window on the same rig. The progress data has to be
// in place before the pages are entered, and the rig keeps the before and after snapshots that the
// pages point to. Bond and board frames restart their animation whenever it has run out, so long
// runs keep measuring a busy page. Each frame benchmark adds its allocations to its own slot of a
// shared array, which main prints after the run.
constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kCharacter = 1;

// Owns the pages and screens through pointers, and holds by value the snapshots those pages refer
// to. The snapshots must therefore outlive the pages, which Stop deletes while the rig still
// exists.
class CResultPagesRig : public CUiBenchRig {
public:
    bool Start() {
        if (!StartMenuUi()) return false;
        CProgressRecord* record = GetProgressRecord();
        CBattleProgress& battle = record->battle;
        battle.outcome = CBattleProgress::kWon;
        // Items 10 to 29 make 20 kinds with three of each, 60 items in all.
        for (std::uint32_t item = 10; item < 30; ++item) battle.itemsObtained[item] = 3;
        // Called once the counts are in and before the item page is entered.
        battle.SplitItemCounts();
        // Both snapshots are copies, so the 500 experience added below changes only the second one
        // and leaves the record's character as it was.
        before = record->characters[kCharacter];
        after = before;
        after.AddExperience(500);
        // The cast is unchecked, so each page id must be paired with the class it creates;
        // kCompletion is the id of the board page. A null result stays null through the cast,
        // which lets one test below cover all the pages.
        grade = static_cast<CGradePage*>(CreateResultPage(CMenuPageScreen::kGrade));
        experience = static_cast<CExperiencePage*>(CreateResultPage(CMenuPageScreen::kExperience));
        items = static_cast<CGrowthItemPage*>(CreateResultPage(CMenuPageScreen::kGrowthItems));
        bonds = static_cast<CBondResultPage*>(CreateResultPage(CMenuPageScreen::kBonds));
        boards = static_cast<CBoardResultPage*>(CreateResultPage(CMenuPageScreen::kCompletion));
        growth = NewUiObject<CCharacterGrowthScreen>();
        if (grade == nullptr || experience == nullptr || items == nullptr || bonds == nullptr || boards == nullptr ||
            growth == nullptr)
            return false;
        // Every companion met and risen by a tier; board 0 earns all its cells.
        for (std::int32_t c = 0; c < kCompanionCount; ++c) {
            // Every companion gains 1000 points, from 500 to 1500, so the bond page has a change
            // to count for each of them.
            companionsBefore[c].points = 500;
            companionsAfter[c].points = 1500;
        }
        // boardsBefore stays zeroed, so the cells of board 0 are clear before the battle and set
        // after it.
        for (auto& cell : record->contentFlags.conditionGroups[0]) cell = 1;
        bonds->companionsBefore = companionsBefore;
        bonds->companionsAfter = companionsAfter;
        boards->boardsBefore = boardsBefore;
        const std::int32_t params[5] = {0, 0, 0, 1, 0};
        for (CMenuPageScreen* page : {static_cast<CMenuPageScreen*>(grade), static_cast<CMenuPageScreen*>(experience),
                                      static_cast<CMenuPageScreen*>(items), static_cast<CMenuPageScreen*>(bonds),
                                      static_cast<CMenuPageScreen*>(boards)}) {
            // The parts are created and the snapshots attached before OnEnter, so the page already
            // has both when it is entered. Only slot 0 is filled, for a single character.
            page->CreateParts();
            page->before[0] = &before;
            page->after[0] = &after;
            page->OnEnter(params);
        }
        // As a battle entry that earned a bond reward would have it.
        bonds->contentFlag = true;
        growth->CreateParts();
        // The first word selects the same character the snapshots were taken from.
        const std::int32_t words[5] = {kCharacter, 0, 0, 0, 0};
        growth->OnEnter(words);
        if (mainMenu.Create() != 1) return false;
        // Only the main menu and the grade page are run ahead, past their opening motion. The
        // experience and growth item pages are left as entered, because their frames are to be
        // measured before counting or the first batch begins.
        for (int frame = 0; frame < 90; ++frame) {
            mainMenu.Update(1.0f);
            grade->Update(1.0f);
        }
        // Confirms that the intended states were reached: the item page has something to show and
        // the grade presentation is over. Otherwise the benchmark stops instead of timing a
        // different kind of frame.
        return items->HasContent() == 1 && !grade->timers[CGradePage::kPresentationTimer].active;
    }

    void Stop() {
        for (CMenuPageScreen** page : {reinterpret_cast<CMenuPageScreen**>(&grade), reinterpret_cast<CMenuPageScreen**>(&experience),
                                       reinterpret_cast<CMenuPageScreen**>(&items), reinterpret_cast<CMenuPageScreen**>(&bonds),
                                       reinterpret_cast<CMenuPageScreen**>(&boards)}) {
            // Pages are still null when Start failed before creating them.
            if (*page == nullptr) continue;
            (*page)->Destroy();
            (*page)->window.Destroy();
            // The object itself goes last, after its parts and its window. DeleteResultPage pairs
            // with CreateResultPage, while the growth screen below came from NewUiObject and goes
            // back through DeleteUiObject.
            DeleteResultPage(*page);
        }
        if (growth != nullptr) {
            growth->Destroy();
            growth->window.Destroy();
            DeleteUiObject(growth);
        }
        mainMenu.Destroy();
        // The record, texts and database are released only after the pages and the menu are gone,
        // and the UI beneath them last.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseAllTextTables();
        ReleaseParamDatabase();
        StopUi();
    }

    template <class TScreen>
    double ScreenFrame(TScreen* screen) {
        // Update and drawing both run inside Frame, so its result covers the two together.
        return Frame([screen] {
            screen->Update(1.0f);
            screen->Draw(kLayer);
        });
    }
    // A bond page frame within its count, started again once the count has run out.
    double BondFrame() {
        // The margin of 1.0 equals the step of the update that follows. A counter already at
        // kCountFrames - 1 is restarted here, so the measured frame does not run off the end of
        // the count.
        if (bonds->subState != CBondResultPage::kCounting || bonds->counter >= CBondResultPage::kCountFrames - 1.0f) {
            bonds->subState = CBondResultPage::kCounting;
            // Resetting the state and the counter is enough to count again; the page is not
            // entered anew.
            bonds->counter = 0.0f;
        }
        return ScreenFrame(bonds);
    }
    // A board page frame within its board's stamps, the board started again once they are done.
    double BoardFrame() {
        // These four states make up the stamping of a board. In any other state the page is
        // entered again with the words Start used. That happens outside Frame and so outside its
        // time, but still between the two allocation readings in MeasureFrames, so allocations
        // made by OnEnter would be counted.
        if (boards->subState != CBoardResultPage::kStamping && boards->subState != CBoardResultPage::kLanding &&
            boards->subState != CBoardResultPage::kSeeking && boards->subState != CBoardResultPage::kMoving) {
            const std::int32_t params[5] = {0, 0, 0, 1, 0};
            boards->OnEnter(params);
        }
        return ScreenFrame(boards);
    }
    double MainMenuFrame() {
        return Frame([this] {
            mainMenu.Update(1.0f);
            mainMenu.Draw(kLayer);
        });
    }

    CCharacterProgress before = {};
    CCharacterProgress after = {};
    CGradePage* grade = nullptr;
    CExperiencePage* experience = nullptr;
    CGrowthItemPage* items = nullptr;
    CBondResultPage* bonds = nullptr;
    CBoardResultPage* boards = nullptr;
    CCharacterGrowthScreen* growth = nullptr;
    SCollectionKey companionsBefore[kCompanionCount] = {};
    SCollectionKey companionsAfter[kCompanionCount] = {};
    // Nine cells for each board, all left at zero as the state before the battle.
    std::uint8_t boardsBefore[CBoardResultPage::kBoards][9] = {};
    CMainMenuWindow mainMenu;
};

CResultPagesRig* g_rig = nullptr;
// Slots by benchmark: 0 main menu, 1 grade, 2 experience, 3 growth items, 4 growth screen, 5
// bonds, 6 boards. The printing in main relies on the same numbering.
std::uint64_t g_allocations[7] = {};

// Runs one frame per iteration and adds what it allocated to the given slot. The slot is never
// reset, so it holds the sum over all iterations and repetitions, and a single allocation anywhere
// shows up in it.
template <class TFrame>
void MeasureFrames(benchmark::State& state, std::uint64_t& allocations, TFrame frame) {
    for (auto _ : state) {
        const std::uint64_t pool = zuno::CMemoryAllocator::CountAllocationsMade();
        const std::uint64_t made = CountNewCalls();
        state.SetIterationTime(frame());
        // Adds the growth of two separate counters, the engine's pools and calls to new. Pools
        // going from 100 to 102 and new calls from 40 to 41 add 102 - 100 + 41 - 40 = 3.
        allocations += zuno::CMemoryAllocator::CountAllocationsMade() - pool + CountNewCalls() - made;
    }
}

void BM_MainMenuFrame(benchmark::State& state) {
    MeasureFrames(state, g_allocations[0], [] { return g_rig->MainMenuFrame(); });
}
BENCHMARK(BM_MainMenuFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_GradePageFrame(benchmark::State& state) {
    MeasureFrames(state, g_allocations[1], [] { return g_rig->ScreenFrame(g_rig->grade); });
}
BENCHMARK(BM_GradePageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_ExperiencePageFrame(benchmark::State& state) {
    MeasureFrames(state, g_allocations[2], [] { return g_rig->ScreenFrame(g_rig->experience); });
}
BENCHMARK(BM_ExperiencePageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_GrowthItemPageFrame(benchmark::State& state) {
    MeasureFrames(state, g_allocations[3], [] { return g_rig->ScreenFrame(g_rig->items); });
}
BENCHMARK(BM_GrowthItemPageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_GrowthScreenFrame(benchmark::State& state) {
    MeasureFrames(state, g_allocations[4], [] { return g_rig->ScreenFrame(g_rig->growth); });
}
BENCHMARK(BM_GrowthScreenFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_BondPageFrame(benchmark::State& state) {
    // Goes through BondFrame instead of ScreenFrame, since the count would otherwise run out
    // during a long run and leave an idle page to measure.
    MeasureFrames(state, g_allocations[5], [] { return g_rig->BondFrame(); });
}
BENCHMARK(BM_BondPageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_BoardPageFrame(benchmark::State& state) {
    MeasureFrames(state, g_allocations[6], [] { return g_rig->BoardFrame(); });
}
BENCHMARK(BM_BoardPageFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_RebuildEntries(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->items->BuildEntries();
        // Makes the compiler treat the table as read, so it cannot drop the writes as unused. The
        // memset below needs the same.
        benchmark::ClobberMemory();
    }
}
// Registered without manual time, because no frame is presented here and the library's own timer
// does the measuring.
BENCHMARK(BM_RebuildEntries)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_MemsetEntries(benchmark::State& state) {
    for (auto _ : state) {
        // The size is right only while entries is a real array member; for a pointer, sizeof would
        // give the pointer's size. The call leaves the table zeroed, and in registration order it
        // comes after the frames that draw the item page.
        std::memset(static_cast<void*>(g_rig->items->entries), 0, sizeof(g_rig->items->entries));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetEntries)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CResultPagesRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the result pages could not be started on the sample files\n");
        rig.Stop();
        return 1;
    }
    // Set only once Start has succeeded; the benchmark functions use it without a null test.
    g_rig = &rig;
    // The first frames may make what later frames reuse.
    rig.MainMenuFrame();
    // Each screen draws one frame outside MeasureFrames, so whatever a first frame allocates stays
    // out of the slots.
    rig.ScreenFrame(rig.grade);
    rig.ScreenFrame(rig.experience);
    rig.ScreenFrame(rig.items);
    rig.ScreenFrame(rig.growth);
    rig.BondFrame();
    rig.BoardFrame();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match those the library reports for the registrations above. The rebuild and
    // memset keys further down lack the manual_time ending because those two use the library's
    // timer.
    const char* kBase = "BM_MainMenuFrame/repeats:5/manual_time";
    reporter.PrintRatio("grade page frame / main menu frame (want <= 2)", "BM_GradePageFrame/repeats:5/manual_time", kBase);
    reporter.PrintRatio("experience page frame / main menu frame (want <= 2)",
                        "BM_ExperiencePageFrame/repeats:5/manual_time", kBase);
    reporter.PrintRatio("growth item page frame / main menu frame (want <= 2)",
                        "BM_GrowthItemPageFrame/repeats:5/manual_time", kBase);
    reporter.PrintRatio("growth screen frame / main menu frame (want <= 2)",
                        "BM_GrowthScreenFrame/repeats:5/manual_time", kBase);
    reporter.PrintRatio("bond page frame, 64 companions / main menu frame (want <= 2)",
                        "BM_BondPageFrame/repeats:5/manual_time", kBase);
    reporter.PrintRatio("board page frame / main menu frame (want <= 2)", "BM_BoardPageFrame/repeats:5/manual_time",
                        kBase);
    reporter.PrintRatio("growth entries rebuild / memset of the table (want <= 4)", "BM_RebuildEntries/repeats:5",
                        "BM_MemsetEntries/repeats:5");
    // Printed after the run because the slots fill only while the benchmarks execute. A benchmark
    // left out by a command-line filter keeps its slot at 0.
    std::printf("allocations after the first frame (want 0): grade %llu, experience %llu, items %llu, growth %llu "
                "(main menu %llu)\n",
                static_cast<unsigned long long>(g_allocations[1]), static_cast<unsigned long long>(g_allocations[2]),
                static_cast<unsigned long long>(g_allocations[3]), static_cast<unsigned long long>(g_allocations[4]),
                static_cast<unsigned long long>(g_allocations[0]));
    std::printf("allocations after the first frame (want 0): bond page %llu, board page %llu\n",
                static_cast<unsigned long long>(g_allocations[5]), static_cast<unsigned long long>(g_allocations[6]));
    // Cleared before Stop deletes the pages, so the global no longer leads to them.
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
