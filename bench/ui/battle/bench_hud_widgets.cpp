// The battle HUD's own widgets in split screen: the update and both draw passes of the widgets the HUD makes
// for two players (objective panel, notice box, timer, player panels, indicators, target panel, area gauges
// and boost lists), against a hand-written loop that issues the quads those widgets drew, texture by
// texture, in the same order. The baseline's quads are read back from the device's log of one HUD frame, so
// both runs draw the same thing. The widgets' frame should take at most 1.3 times its baseline and allocate
// nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/sprite_frame.h"
#include "bench/support/hud_rig.h"
#include "draw2d/command_buffer_2d.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/sample_hud.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/objective_panel.h"

namespace {

// The slots of the widgets measured here; the HUD's other slots are emptied.
bool IsMeasuredSlot(std::int32_t slot) {
    switch (slot) {
        case kHudAreaGauge:
        case kHudAreaGauge + 1:
        case kHudGrade:
        case kHudGrade + 1:
        case kHudButtonPrompt:
        case kHudButtonPrompt + 1:
        case kHudPlayerPanel:
        case kHudPlayerPanel + 1:
        case kHudPartnerPanel:
        case kHudBoostList:
        case kHudBoostList + 1:
        case kHudTargetPanel:
        case kHudTimer:
        case kHudObjectivePanel:
        case kHudNotice:
            return true;
        default:
            return false;
    }
}

// One quad the widgets drew, as the device received it: corners, texture corners, RGBA corner bytes, depth.
struct SLoggedQuad {
    float corners[8];
    float texCorners[8];
    std::uint8_t colors[16];
    float z;
};

// A run of quads on one texture.
struct SLoggedDraw {
    d3d9::IDirect3DBaseTexture9* texture;
    std::uint32_t firstQuad;
    std::uint32_t quadCount;
};

class CHudWidgetsRig : public CHudBenchRig {
public:
    bool Start() {
        if (!StartSplitScreenUi()) return false;
        // Both players fight with a unit at 600 of 1,000 health.
        battle = std::make_unique<CBattleManager>();
        for (std::int32_t player = 0; player < 2; ++player) {
            units[player] = std::make_unique<CUnit>();
            units[player]->status.maxHealth = 1000;
            units[player]->status.health = 600;
            battle->playerUnit[player] = units[player].get();
        }
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        if (!MakeHud()) return false;
        SBattleHud& hud = GetBattleHud();
        for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) {
            if (IsModuleWord(slot) || IsMeasuredSlot(slot) || hud.slots[slot] == nullptr) continue;
            hud.slots[slot]->Release();
            DeleteUiObject(hud.slots[slot]);
            hud.slots[slot] = nullptr;
        }
        // Two objectives alternate in the panel and a notice stays open.
        auto* panel = static_cast<CHudObjectivePanelWidget*>(hud.slots[kHudObjectivePanel]);
        auto* notice = static_cast<CHudNoticeWidget*>(hud.slots[kHudNotice]);
        if (panel == nullptr || notice == nullptr) return false;
        panel->AddText(0, 0, "Hold the northern gate", 0);
        panel->AddText(0, 1, "Defeat the enemy captain", -1);
        notice->ShowNotice("Reinforcements approach from the east", 0, 0.0f);
        return true;
    }

    void Stop() {
        StopHud();
        BattleManagerTable[kBattleManagerSlot] = nullptr;
    }

    // Keeps the quads of the last presented frame for DirectFrame; false when a draw is not the 2D path's
    // quads (then the baseline would not draw the same thing).
    bool LogLastFrame() {
        const d3d9::CFrameLog& log = d3d9::GetLastFrameLog(device->GetD3DDevice());
        quads.clear();
        draws.clear();
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            const std::span<const std::uint8_t> bytes = log.StreamBytes(draw, 0);
            const std::uint32_t stride = log.StreamStride(draw, 0);
            if (stride != zuno::CDX9GraphicsDevice::kImmediateVertexSize || draw.vertexCount % 4 != 0)
                return false;
            const std::size_t first = static_cast<std::size_t>(draw.baseVertexIndex) + draw.firstVertex;
            if ((first + draw.vertexCount) * stride > bytes.size()) return false;
            draws.push_back({log.Textures(draw).textures[0], static_cast<std::uint32_t>(quads.size()),
                             draw.vertexCount / 4});
            for (std::uint32_t quad = 0; quad < draw.vertexCount / 4; ++quad) {
                SLoggedQuad logged{};
                for (std::uint32_t corner = 0; corner < 4; ++corner) {
                    const std::uint8_t* vertex = bytes.data() + (first + quad * 4 + corner) * stride;
                    float xyz[3];
                    std::uint32_t bgra;
                    std::memcpy(xyz, vertex, sizeof xyz);
                    std::memcpy(&bgra, vertex + 16, sizeof bgra);
                    std::memcpy(&logged.texCorners[corner * 2], vertex + 20, 2 * sizeof(float));
                    // The device moves corners half a pixel onto the pixel centres; the replay moves them
                    // again.
                    logged.corners[corner * 2] = xyz[0] + 0.5f;
                    logged.corners[corner * 2 + 1] = xyz[1] + 0.5f;
                    logged.z = xyz[2];
                    const std::uint8_t rgba[4] = {
                        static_cast<std::uint8_t>(bgra >> 16), static_cast<std::uint8_t>(bgra >> 8),
                        static_cast<std::uint8_t>(bgra), static_cast<std::uint8_t>(bgra >> 24)};
                    std::memcpy(&logged.colors[corner * 4], rgba, sizeof rgba);
                }
                quads.push_back(logged);
            }
        }
        return !draws.empty();
    }

    // The same quads by hand: the 2D state once per pass, each texture bound where the widgets changed it.
    void DirectFrame() {
        Begin2DRendering();
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        for (const SLoggedDraw& draw : draws) {
            device->FlushImmediate();
            d3d->SetTexture(0, draw.texture);
            for (std::uint32_t quad = draw.firstQuad; quad < draw.firstQuad + draw.quadCount; ++quad) {
                const SLoggedQuad& q = quads[quad];
                device->DrawQuadColors(q.corners, q.texCorners, q.colors, q.z);
            }
        }
        Reset2DDrawDefaults();
    }

    std::size_t QuadCount() const { return quads.size(); }

private:
    std::unique_ptr<CBattleManager> battle;
    std::unique_ptr<CUnit> units[2];
    std::vector<SLoggedQuad> quads;
    std::vector<SLoggedDraw> draws;
};

CHudWidgetsRig* g_rig = nullptr;

void BM_HudWidgetQuadsDirect(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->DirectFrame(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_HudWidgetQuadsDirect)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(FastestOfFiveFrames);

void BM_HudWidgetsFrame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->HudFrame(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_HudWidgetsFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CHudWidgetsRig rig;
    g_rig = &rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the HUD could not be made on the sample files\n");
        rig.Stop();
        return 1;
    }
    // Past the objective's slide and the notice's opening, so that each timed frame draws the steady HUD.
    for (int i = 0; i < 120; ++i) rig.Frame([&] { rig.HudFrame(); });
    const CHudBenchRig::SAllocations allocations = rig.CountHudFrameAllocations(10);
    if (!rig.LogLastFrame()) {
        std::fprintf(stderr, "the HUD frame's draws are not the 2D path's quads\n");
        g_rig = nullptr;
        rig.Stop();
        return 1;
    }
    const double hudDraws = rig.LastFrameDraws();
    rig.Frame([&] { rig.DirectFrame(); });
    const double directDraws = rig.LastFrameDraws();

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("split-screen HUD widgets: widget time / direct quads time (want <= 1.3)",
                        "BM_HudWidgetsFrame/repeats:5/manual_time",
                        "BM_HudWidgetQuadsDirect/repeats:5/manual_time");
    std::printf("split-screen HUD widgets: %zu quads, device draws %.0f (direct %.0f)\n", rig.QuadCount(),
                hudDraws, directDraws);
    std::printf("split-screen HUD widgets: allocations over 10 frames (want 0): engine %llu, new %llu\n",
                static_cast<unsigned long long>(allocations.engine),
                static_cast<unsigned long long>(allocations.newCalls));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
