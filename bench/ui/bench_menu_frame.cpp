// A menu frame drawn through the menu helpers (30 panels, 10 buttons, a scroll bar and an open yes/no dialog
// with its dim, frame, buttons and text) and flushed, against queueing the very sprites that frame queues
// with DrawSpriteUV (the dim with FillRect2D, which is untextured) and flushing, on the sample UI files. The
// helpers should run at least half as fast and draw in at most 3 more device draw calls (flushes of the
// device's quad batch).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "bench/support/ui_rig.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/sprite_frame.h"
#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/image_window.h"
#include "ui/system_dialog.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr int kPanels = 30;
constexpr int kButtons = 10;
constexpr std::int32_t kLayer = 7;
// Every sprite of the direct frame goes into this one layer, in the order the helpers' flush drew them.
constexpr std::int32_t kDirectLayer = 9;

// Linked into layer 1 before anything else is queued, so that every later command of the frame follows it.
class CListStart final : public C2DCommand {};

// One queued rectangle of the helpers' frame, as DrawSpriteUV or FillRect2D take it.
class CMenuRig : public CUiBenchRig {
public:
    bool Start() {
        if (!StartUi({})) return false;
        for (int i = 0; i < kButtons; ++i) {
            auto button = std::make_unique<CButtonWidget>(i % 3);
            if (button->Create() == 0) return false;
            button->x = 80 + 110 * i;
            button->y = 620;
            button->selected = i == 4 ? 1 : 0;
            button->highlightAlpha = 0.8f;
            buttons.push_back(std::move(button));
        }
        dialog.SetText("Leave this screen and lose the changes?", CSystemDialog::kWrapWidth);
        dialog.LayoutYesNo(0, 0);
        dialog.Open();
        for (int i = 0; i < 30 && (dialog.GetState() != CSystemDialog::kStateOpen || dialog.inputDelay != 0);
             ++i)
            dialog.Update(1.0f);
        return dialog.GetState() == CSystemDialog::kStateOpen && CaptureDirectFrame();
    }

    void Stop() {
        for (auto& button : buttons) button->Destroy();
        buttons.clear();
        dialog.Close();
        StopUi();
    }

    // What a menu screen queues in a frame, through the helpers.
    void QueueThroughHelpers() {
        UiDimmedThisFrame = 0;
        for (int i = 0; i < kPanels; ++i) {
            const std::uint32_t colour = 0xE0FFFFFFu - static_cast<std::uint32_t>(i);
            DrawPanel(40 + 200 * (i % 6), 40 + 110 * (i / 6), 180, 96, &colour, kLayer, i % 7 == 0 ? 5 : 0);
        }
        for (auto& button : buttons) button->Draw(kLayer);
        DrawScrollBar(1240, 40, 540, 12, 8, 64, nullptr, kLayer);
        dialog.DrawYesNo();
    }

    void QueueDirect() const { QueueSpritesDirect(sprites, kDirectLayer); }

    // The quads they drew: both frames should draw the same number.
    double LastFrameQuads() const {
        double quads = 0;
        for (const d3d9::SDrawRecord& draw : d3d9::GetLastFrameLog(device->GetD3DDevice()).Draws())
            quads += draw.vertexCount / 4;
        return quads;
    }

    std::size_t SpriteCount() const { return sprites.size(); }

private:
    // Queues the helpers' frame once and keeps its drawing commands in flush order.
    bool CaptureDirectFrame() {
        device->BeginFrame(zuno::kClearAll, 0, 1.0f);
        device->Begin2D();
        Reset2DCommandBuffer();
        CListStart start;
        LinkToUiDrawLayer(&start, 1);
        QueueThroughHelpers();
        for (C2DCommand* c = start.next; c != nullptr; c = c->next) Keep(c);
        Flush2DCommands(device);
        device->End2D();
        device->EndFrame();
        device->Present();
        return !sprites.empty();
    }

    void Keep(const C2DCommand* command) {
        if (const auto* s = dynamic_cast<const C2DSpriteCommand*>(command)) {
            sprites.push_back({s->texture,
                               s->textureIndex,
                               {s->rect[0], s->rect[1], s->rect[2], s->rect[3]},
                               {s->texRect[0], s->texRect[1], s->texRect[2], s->texRect[3]},
                               s->color,
                               s->depth});
        } else if (const auto* g = dynamic_cast<const C2DGlyphCommand*>(command)) {
            sprites.push_back({g->texture,
                               g->textureIndex,
                               {g->rect[0], g->rect[1], g->rect[2], g->rect[3]},
                               {g->texRect[0], g->texRect[1], g->texRect[2], g->texRect[3]},
                               g->colors[0],
                               g->depth});
        } else if (const auto* q = dynamic_cast<const C2DQuadCommand*>(command)) {
            // Its bounding corners: top-left and bottom-right.
            sprites.push_back({q->texture,
                               q->textureIndex,
                               {q->corners[0], q->corners[1], q->corners[6], q->corners[7]},
                               {q->texCorners[0], q->texCorners[1], q->texCorners[6], q->texCorners[7]},
                               q->colors[0],
                               q->depth});
        } else if (const auto* f = dynamic_cast<const C2DFillCommand*>(command)) {
            sprites.push_back(
                {nullptr, 0, {f->rect[0], f->rect[1], f->rect[2], f->rect[3]}, {}, f->color, f->depth});
        }
    }

    std::vector<std::unique_ptr<CButtonWidget>> buttons;
    CYesNoDialog dialog;
    std::vector<SDirectSprite> sprites;
};

CMenuRig* g_menu = nullptr;

void BM_MenuFrameDirect(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_menu->Frame([] { g_menu->QueueDirect(); }));
    state.counters["sprites"] = static_cast<double>(g_menu->SpriteCount());
    state.counters["draw_calls"] = g_menu->LastFrameDraws();
    state.counters["quads"] = g_menu->LastFrameQuads();
}
BENCHMARK(BM_MenuFrameDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_MenuFrameHelpers(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_menu->Frame([] { g_menu->QueueThroughHelpers(); }));
    state.counters["draw_calls"] = g_menu->LastFrameDraws();
    state.counters["quads"] = g_menu->LastFrameQuads();
}
BENCHMARK(BM_MenuFrameHelpers)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CMenuRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the UI could not be started on the sample files\n");
        rig.Stop();
        return 1;
    }
    g_menu = &rig;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("menu frame: direct sprites time / helpers time (speed, want >= 0.5)",
                        "BM_MenuFrameDirect/repeats:5/manual_time",
                        "BM_MenuFrameHelpers/repeats:5/manual_time");
    rig.Frame([] { g_menu->QueueDirect(); });
    const double direct = rig.LastFrameDraws();
    rig.Frame([] { g_menu->QueueThroughHelpers(); });
    const double helpers = rig.LastFrameDraws();
    std::printf("menu frame: helpers' draw calls - direct sprites' draw calls (want <= 3): %.0f\n",
                helpers - direct);
    g_menu = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
