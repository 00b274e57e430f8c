// Two UI frames, each updated, drawn and flushed, against queueing the very quads that frame drew directly
// (each as one DrawSpriteUV of its texture, rectangle, texture rectangle and colour, in drawing order, then a
// flush; texts count as the glyph quads they drew, so the baseline lays out no text), on the sample UI,
// parameter and text files:
// - a menu frame: a 64-item scrolling list showing 8, a 200-row framed list view showing 10, a pair of
//   bobbing scroll arrows and the help bar; it should take at most 1.5 times its baseline and allocate
//   nothing;
// - a loading frame: the loading screen's update and draw with the portrait plate of a character, the
//   loading ring and the bar; at most 1.5 times its baseline.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "bench/support/ui_rig.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/sprite_frame.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "ui/list_view.h"
#include "ui/menu_list.h"
#include "ui/scroll_arrows.h"
#include "draw2d/text/font.h"
#include "ui/ui_system.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_screen.h"
#include "ui/widgets/portrait_plate.h"

namespace {

// Starts one rig holding a menu frame and a loading frame, lets both settle, then reads the quads
// each one drew back from the device's frame log and times the widgets against replaying those
// quads. The widgets live in the rig, and their updates and draws run inside the rig's Frame,
// whose result becomes the iteration time. The benchmark functions receive only the library's
// state, so the rig and the two captured quad lists reach them through globals. These must be
// filled before the benchmarks run and stay unchanged until they end.
constexpr std::int32_t kLayer = 5;
constexpr std::int32_t kListItems = 64;
constexpr std::int32_t kViewRows = 200;
constexpr std::int32_t kLoadingProgress = 50;

// Answers the view from literals and simple arithmetic, so supplying the rows adds next to no cost
// to the measured frame.
class CBenchListView final : public CFramedListView {
public:
    std::int32_t GetRowCount() override { return kViewRows; }
    std::int32_t GetVisibleRows() override { return 10; }
    std::int32_t RowToItem(std::int32_t row) override { return row; }
    const char* GetItemText(std::int32_t /*item*/) override { return "Equipment slot"; }
    const char* GetTitleText() override { return "Inventory"; }
    // Disables rows 0, 7, 14 and so on. Ten consecutive rows hold one or two disabled rows and, by
    // the test below, exactly two badged ones, so wherever the view is scrolled both kinds are on
    // show.
    std::int32_t IsItemEnabled(std::int32_t item) override { return item % 7 == 0 ? 0 : 1; }
    std::int32_t HasItemBadge(std::int32_t item) override { return item % 5 == 0 ? 1 : 0; }
};

// One quad of a drawn frame, as DrawSpriteUV takes it.
class CWidgetRig : public CUiBenchRig {
public:
    // Gives up at the first step that fails and leaves the earlier ones in place; main then calls
    // Stop to release them. The sample files go into the archives before the UI starts on them,
    // and the database, record and texts are ready before the first widget is created.
    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
        if (!StartUi(archives) || CreateParamDatabase(GetPool(1)) != 1 ||
            CProgressRecord::Create(GetPool(1)) != 1 || LoadAllTextTables() != 1)
            return false;
        // Two unlocked characters for the loading screen to pick from.
        GetProgressRecord()->contentFlags.entryTable[1] = 0x01;
        GetProgressRecord()->contentFlags.entryTable[2] = 0x01;

        list.x = 80;
        list.y = 80;
        list.spacing = 56;
        list.visibleCount = 8;
        list.scrollBarX = 420;
        if (list.Create() != 1 || list.SetItemCount(kListItems) != 1) return false;
        // The item count is set first so that indices 0 to 63 exist when their plates are
        // assigned.
        for (std::int32_t i = 0; i < kListItems; ++i) list.SetItemPlate(i, 300);
        list.LayoutItems();
        if (view.Create() != 1) return false;
        view.SetFrame(560, 60, 640);
        // Row 57 lies past the first ten rows. It is neither disabled (57 % 7 is 1) nor badged (57
        // % 5 is 2).
        view.SetCursor(57);
        arrows.x = 860;
        arrows.y = 560;
        arrows.spacing = 120;
        arrows.lowerLimit = 0;
        arrows.upperLimit = 10;
        // The value lies strictly between the limits 0 and 10, so the arrows are at neither end of
        // their range.
        arrows.value = 5;
        arrows.period = 1.0f;
        arrows.amplitudeX = 12.0f;
        if (arrows.Create() != 1) return false;
        helpBar = GetHelpBar();
        if (helpBar == nullptr) return false;
        helpBar->SetHelp(45);
        helpBar->ForceOpen();
        return screen.Begin(1) == 1;
    }

    // Undoes Start in exactly the reverse order, so the widgets go before the texts, record and
    // database, and the UI goes last. It also runs after a Start that stopped part way.
    void Stop() {
        screen.End();
        arrows.Destroy();
        view.Destroy();
        list.Destroy();
        ReleaseAllTextTables();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        StopUi();
    }

    // All updates come before the first draw. The order of the draws is also the order in which
    // the captured quads are replayed.
    void QueueMenu() {
        list.Update(1.0f);
        view.Update(1.0f);
        arrows.Update(1.0f);
        helpBar->Update(1.0f);
        list.Draw(kLayer);
        view.Draw(kLayer);
        arrows.Draw(kLayer);
        helpBar->Draw(kLayer);
    }

    // The progress stays at 50 for every frame, so the bar keeps the same target and later frames
    // repeat the settled one.
    void QueueLoading() {
        screen.Update(kLoadingProgress, 1.0f);
        screen.Draw(0, 1);
    }

    // The quads the last presented frame drew, kept for QueueDirect.
    bool CaptureLastFrame(std::vector<SDirectSprite>* quads) const {
        // The log covers only the frame presented last, so the call must directly follow the Frame
        // whose quads are wanted.
        const d3d9::CFrameLog& log = d3d9::GetLastFrameLog(device->GetD3DDevice());
        quads->clear();
        // Mirrors one vertex of stream 0: four position floats, a packed colour and two texture
        // coordinates, 7 x 4 = 28 bytes. The size is also the stride used below, so a change of
        // vertex format must be made here too.
        struct SVertex {
            float x, y, z, w;
            std::uint32_t color;
            float u, v;
        };
        static_assert(sizeof(SVertex) == 28);
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            const auto bytes = log.StreamBytes(draw, 0);
            // Takes whole groups of four vertices and ignores a remainder. With firstVertex 8 and
            // vertexCount 10, quads start at 8 and 12; one at 16 would need vertex 19, past the
            // last one, 17.
            for (d3d9::UINT first = draw.firstVertex; first + 4 <= draw.firstVertex + draw.vertexCount;
                 first += 4) {
                // Offsets count from the start of the stream, not of the draw: a quad at vertex 8
                // needs (8 + 4) x 28 = 336 bytes.
                if (bytes.size() < (first + 4) * sizeof(SVertex)) break;
                SVertex corners[4];
                std::memcpy(corners, bytes.data() + first * sizeof(SVertex), sizeof corners);
                // A quad whose texture FindFile does not recognise keeps the null texture and
                // index 0 set here.
                SDirectSprite quad{nullptr, 0, {}, {}, 0};
                FindFile(log.Textures(draw).textures[0], &quad);
                // Corners 0 and 3 are diagonal opposites, so they give the whole rectangle. Adding
                // 0.5 takes back the half-pixel shift used to line up texels with pixels in
                // Direct3D 9: a vertex at 79.5 becomes 80.
                quad.rect = {corners[0].x + 0.5f, corners[0].y + 0.5f, corners[3].x + 0.5f,
                             corners[3].y + 0.5f};
                quad.texRect[0] = corners[0].u;
                quad.texRect[1] = corners[0].v;
                quad.texRect[2] = corners[3].u;
                quad.texRect[3] = corners[3].v;
                // Direct3D's A, R, G, B back to the engine's R, G, B, A bytes.
                const std::uint32_t c = corners[0].color;
                // Green and alpha stay in place while red and blue swap: 0x80112233 becomes
                // 0x80332211, which lies in memory as 11 22 33 80. One corner supplies the colour
                // because a direct sprite holds a single colour.
                quad.colour = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
                quads->push_back(quad);
            }
        }
        // An empty capture counts as a failure, so main stops instead of timing a baseline that
        // draws nothing.
        return !quads->empty();
    }

    static void QueueDirect(const std::vector<SDirectSprite>& quads) { QueueSpritesDirect(quads, kLayer); }

private:
    // The file and texture index whose Direct3D texture the quad drew from.
    static void FindFile(d3d9::IDirect3DBaseTexture9* texture, SDirectSprite* quad) {
        // Matches by texture pointer and takes the first hit, so a texture present in two files
        // resolves to the earlier one in this list.
        const zuno::CDX9TexContext* candidates[] = {GetUiAtlas().texture, GetUiSetB().texture,
                                                    GetUiSetC().texture, GetFont().texture,
                                                    GetPlatePortrait()};
        for (const zuno::CDX9TexContext* file : candidates) {
            if (file == nullptr) continue;
            for (std::uint32_t i = 0; i < file->GetRecordCount(); ++i) {
                if (file->GetRecord(i) != nullptr && file->GetRecord(i)->texture == texture) {
                    quad->texture = file;
                    quad->index = static_cast<std::int32_t>(i);
                    return;
                }
            }
        }
    }

    CScrollingCursorList list;
    CBenchListView view;
    CScrollArrows arrows;
    // Borrowed from GetHelpBar in Start; the rig never destroys it.
    CHelpBar* helpBar = nullptr;
    CLoadingScreen screen;
};

// Points at main's local rig, so it is usable only while main runs its benchmarks.
CWidgetRig* g_rig = nullptr;
std::vector<SDirectSprite> g_menuQuads;
std::vector<SDirectSprite> g_loadingQuads;

void BM_MenuFrameQuadsDirect(benchmark::State& state) {
    // The library takes manual iteration times in seconds, and uses them only because the
    // registration below asks for UseManualTime.
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { CWidgetRig::QueueDirect(g_menuQuads); }));
    state.counters["quads"] = static_cast<double>(g_menuQuads.size());
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_MenuFrameQuadsDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_MenuFrameWidgets(benchmark::State& state) {
    // Each iteration continues from the widget state the previous one left; nothing is reset
    // between frames.
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->QueueMenu(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_MenuFrameWidgets)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_LoadingFrameQuadsDirect(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(g_rig->Frame([] { CWidgetRig::QueueDirect(g_loadingQuads); }));
    state.counters["quads"] = static_cast<double>(g_loadingQuads.size());
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_LoadingFrameQuadsDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_LoadingFrameScreen(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->QueueLoading(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_LoadingFrameScreen)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CWidgetRig rig;
    g_rig = &rig;
    // The frames settle (the plate opens, the bar creeps) before their quads are captured.
    bool started = rig.Start();
    // Both kinds of frame run in every pass, so the menu and the loading screen each get 60 frames
    // to settle. A failed Start skips the loop.
    for (int i = 0; started && i < 60; ++i) {
        rig.Frame([&] { rig.QueueMenu(); });
        rig.Frame([&] { rig.QueueLoading(); });
    }
    // The comma operator runs one more frame and then captures it. The menu's quads must be read
    // before the loading frame is presented, because that replaces the last frame's log.
    started = started && (rig.Frame([&] { rig.QueueMenu(); }), rig.CaptureLastFrame(&g_menuQuads)) &&
              (rig.Frame([&] { rig.QueueLoading(); }), rig.CaptureLastFrame(&g_loadingQuads));
    if (!started) {
        std::fprintf(stderr, "the widgets could not be started on the sample files\n");
        rig.Stop();
        return 1;
    }
    // The counter is a running total, so the difference across the ten frames is what they
    // allocated. Reading it after the settling frames leaves first-use allocations out.
    const std::uint64_t allocations = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int i = 0; i < 10; ++i) rig.Frame([&] { rig.QueueMenu(); });
    const std::uint64_t menuAllocations = zuno::CMemoryAllocator::CountAllocationsMade() - allocations;

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These keys must match the names the library builds from function name, repeat count and
    // timing mode. Renaming a benchmark or changing its registration means changing them here as
    // well.
    reporter.PrintRatio("menu frame: widgets time / direct quads time (want <= 1.5)",
                        "BM_MenuFrameWidgets/repeats:5/manual_time",
                        "BM_MenuFrameQuadsDirect/repeats:5/manual_time");
    std::printf("menu frame: engine allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(menuAllocations));
    reporter.PrintRatio("loading frame: screen time / direct quads time (want <= 1.5)",
                        "BM_LoadingFrameScreen/repeats:5/manual_time",
                        "BM_LoadingFrameQuadsDirect/repeats:5/manual_time");
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
