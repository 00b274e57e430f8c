// A split-screen battle HUD frame: the update and both draw passes over a widget in every slot and the battle
// map's two windows, against a hand-written loop that issues the same 2D commands (each widget's sprite, the
// map windows' flushes, the draw passes' state resets) in the same order. On the sample UI files and the
// sample HUD packs; the HUD frame should take at most 1.5 times its baseline and allocate nothing once the
// HUD is made.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "bench/support/hud_rig.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/sprite_frame.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_hud.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/hud_unit_icon_widget.h"
#include "ui/battle/objective_panel.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kIconPack = 1;

// The widget's one sprite: an icon of the HUD's icon pack at a place of its own.
struct SWidgetSprite {
    S2DBox box;
    std::int32_t texture;
};

void DrawWidgetSprite(const SWidgetSprite& sprite) {
    DrawSpriteAt(GetHudTexturePack(kIconPack), sprite.box, {0, 0, 32, 32}, nullptr, k2DDefaultDepth,
                 sprite.texture, 1);
}

// A widget of the slot's own type that records its frame slot and draws its sprite.
template <class TWidget>
class CBenchWidget : public TWidget {
public:
    explicit CBenchWidget(const SWidgetSprite& sprite) : sprite(sprite) {}

    void Update(float, std::int32_t slot) override { recorded[slot & 1] += 1; }
    void Draw(std::int32_t) override { DrawWidgetSprite(sprite); }

    SWidgetSprite sprite;
    std::int32_t recorded[2] = {};
};

SWidgetSprite SpriteFor(std::int32_t slot) {
    return {{40 + 40 * (slot % 16), 200 + 40 * (slot / 16), 32, 32}, slot % 17};
}

CHudWidget* MakeBenchWidget(std::int32_t slot) {
    const SWidgetSprite sprite = SpriteFor(slot);
    switch (slot) {
        case kHudUnitIcons:
            return NewUiObject<CBenchWidget<CHudUnitIconWidget>>(sprite);
        case kHudNotice:
            return NewUiObject<CBenchWidget<CHudNoticeWidget>>(sprite);
        case kHudObjectivePanel:
            return NewUiObject<CBenchWidget<CHudObjectivePanelWidget>>(sprite);
        default:
            return NewUiObject<CBenchWidget<CHudWidget>>(sprite);
    }
}

// What split screen draws, in the HUD's order: the first pass's per-player widgets, its singles, then the
// late pass's boost lists.
constexpr std::int32_t kPlayerSlotsDrawn[] = {kHudGrade,     kHudPlayerPanel,      kHudPartyPanel,
                                              kHudAreaGauge, kHudMilestoneCounter, kHudTallyCounter,
                                              kHudBoostList, kHudButtonPrompt};
constexpr std::int32_t kSinglesDrawn[] = {kHudObjectivePanel, kHudSpeechWindow, kHudMessagePair,
                                          kHudBattleLog};
constexpr std::int32_t kAfterBanners[] = {kHudUnitIcons, kHudTimer};

class CHudFrameRig : public CHudBenchRig {
public:
    bool Start() {
        if (!StartSplitScreenUi() || !MakeHud() || GetBattleMap() == nullptr) return false;
        SBattleHud& hud = GetBattleHud();
        for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) {
            if (IsModuleWord(slot)) continue;
            if (hud.slots[slot] != nullptr) {
                hud.slots[slot]->Release();
                DeleteUiObject(hud.slots[slot]);
            }
            hud.slots[slot] = MakeBenchWidget(slot);
            if (hud.slots[slot] == nullptr) return false;
            sprites[slot] = SpriteFor(slot);
        }
        // Both players' windows show the whole map.
        for (std::int32_t player = 0; player < CBattleMap::kPlayers; ++player)
            GetBattleMap()->SetPlayerMode(player, CBattleMap::kModeWholeMap);
        return true;
    }

    // The same 2D commands by hand: the map flushes once per window, then each widget's sprite in the HUD's
    // order, the defaults reset after each pass.
    void DirectFrame() {
        Begin2DRendering();
        for (std::int32_t player = 0; player < CBattleMap::kPlayers; ++player) Flush2DCommands(device);
        for (std::int32_t player = 0; player < 2; ++player) {
            for (const std::int32_t slot : kPlayerSlotsDrawn) DrawWidgetSprite(sprites[slot + player]);
        }
        for (const std::int32_t slot : kSinglesDrawn) DrawWidgetSprite(sprites[slot]);
        for (std::int32_t player = 0; player < 2; ++player) DrawWidgetSprite(sprites[kHudBanner + player]);
        for (const std::int32_t slot : kAfterBanners) DrawWidgetSprite(sprites[slot]);
        Reset2DDrawDefaults();
        Begin2DRendering();
        for (std::int32_t player = 0; player < 2; ++player) DrawWidgetSprite(sprites[kHudBoostList + player]);
        Reset2DDrawDefaults();
    }

private:
    SWidgetSprite sprites[kHudSlotCount] = {};
};

CHudFrameRig* g_rig = nullptr;

void BM_HudCommandsDirect(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->DirectFrame(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_HudCommandsDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_HudFrame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->HudFrame(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_HudFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CHudFrameRig rig;
    g_rig = &rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the HUD could not be made on the sample files\n");
        rig.StopHud();
        return 1;
    }
    // The HUD's own calls of each frame, after a few frames that let the device's frame log reach its size,
    // and apart from the presenting; the direct commands' flushes show what the device itself asks for.
    for (int i = 0; i < 5; ++i) rig.Frame([&] { rig.HudFrame(); });
    const CHudBenchRig::SAllocations allocations = rig.CountHudFrameAllocations(10);
    std::uint64_t directNewCalls = 0;
    for (int i = 0; i < 10; ++i) {
        rig.Frame([&] {
            const std::uint64_t newBefore = CountNewCalls();
            rig.DirectFrame();
            directNewCalls += CountNewCalls() - newBefore;
        });
    }

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("split-screen HUD frame: HUD time / direct commands time (want <= 1.5)",
                        "BM_HudFrame/repeats:5/manual_time", "BM_HudCommandsDirect/repeats:5/manual_time");
    std::printf(
        "split-screen HUD frame: allocations over 10 frames (want 0): engine %llu, new %llu; the direct "
        "commands' new %llu\n",
        static_cast<unsigned long long>(allocations.engine), static_cast<unsigned long long>(allocations.newCalls),
        static_cast<unsigned long long>(directNewCalls));
    g_rig = nullptr;
    rig.StopHud();
    benchmark::Shutdown();
    return 0;
}
