// The battle map's renderer over full lists (512 icons of sheet, rotated and filled kinds, 96 overlays of
// plain, rotated and pivoted sprites) against a hand-written loop that issues the same 2D commands with the
// same arguments worked out beforehand. On the sample HUD packs; the renderer should take at most 1.1
// times its baseline and allocate nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/texture_settings.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/sprite_frame.h"
#include "bench/support/ui_rig.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/ui_color_table.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "tools/content/sample_hud.h"
#include "ui/battle/map_icon_layers.h"

namespace {

// Fills one set of draw lists, then times two ways of turning them into 2D commands. CMapRig owns
// the lists and textures; Render hands the lists to RenderMapDrawList, while RenderDirect walks
// the same records and picks each draw call by the index or type pattern that IconRecord and
// OverlayRecord laid down. Both run inside the rig's Frame, whose result becomes the iteration
// time. The benchmark functions reach the rig through g_rig, so main starts it and sets that
// pointer before running them.
constexpr float kPi = 3.14159265358979f;

// Lays the icons out in rows of 32 and repeats a cycle of four: one fill (kind -1), one of kind
// 27, two of kind i % 60. Icon 33 lands at x = 20 + 1 * 36 = 56, y = 20 + 1 * 40 = 60 with kind
// 27. RenderDirect repeats the i % 4 choice, so the two switches must change together.
MapIconCommand IconRecord(std::int32_t i) {
    const float x = static_cast<float>(20 + (i % 32) * 36);
    const float y = static_cast<float>(20 + (i / 32) * 40);
    switch (i % 4) {
        case 0:
            return {-1, {0, 0, 0, 0}, 0x80FFFFFFu, {x, y, 8.0f, 8.0f}, 5};
        case 1:
            return {27, {0, 0, 32, 32}, 0x40FFFFFFu, {x, y, 32.0f, 32.0f}, 8};
        default:
            return {i % 60, {0, 0, 32, 32}, 0xFFFFFFFFu, {x, y, 28.0f, 28.0f}, 8};
    }
}

MapOverlayCommand OverlayRecord(std::int32_t i) {
    MapOverlayCommand c{};
    static constexpr std::int32_t kTypes[3] = {1, 10, 18};
    // The three types take turns, so each fills a third of the list; record 17 gets type 18,
    // position (110, 160) and angle 4.25.
    c.type = kTypes[i % 3];
    c.argument = i % 60;
    c.source[2] = 32;
    c.source[3] = 32;
    c.color = 0xFFFFFFFFu;
    c.destination[0] = 40 + (i % 16) * 70;
    c.destination[1] = 60 + (i / 16) * 100;
    c.destination[2] = 32;
    c.destination[3] = 32;
    c.angle = 0.25f * static_cast<float>(i);
    return c;
}

class CMapRig : public CUiBenchRig {
public:
    bool Start() {
        if (!StartUi({})) return false;
        const std::vector<std::uint8_t> iconPack = content::BuildHudIconPack();
        const std::vector<std::uint8_t> backgroundPack = content::BuildHudBackgroundPack();
        icons = CreateTextureFromFileImage(iconPack.data(), static_cast<std::uint32_t>(iconPack.size()), 0);
        background = CreateTextureFromFileImage(backgroundPack.data(),
                                                static_cast<std::uint32_t>(backgroundPack.size()), 0);
        // Setup needs both textures, so a missing one ends the start here; main then calls Stop,
        // which skips null textures.
        if (icons == nullptr || background == nullptr) return false;
        layers.Setup(icons, background);
        if (layers.iconBuffer[0] == nullptr || layers.overlayBuffer[0] == nullptr) return false;
        for (std::int32_t i = 0; i < CMapIconLayers::kIconsPerSlot; ++i)
            layers.iconBuffer[0][i] = IconRecord(i);
        for (std::int32_t i = 0; i < CMapIconLayers::kOverlaysPerSlot; ++i)
            layers.overlayBuffer[0][i] = OverlayRecord(i);
        // The records went into the buffers by hand, so the counts have to be set by hand too.
        layers.iconCount[0][0] = CMapIconLayers::kIconsPerSlot;
        layers.overlayCount[0][0] = CMapIconLayers::kOverlaysPerSlot;
        return true;
    }

    void Stop() {
        // The layers were set up with these textures, so they go before them, and the UI goes
        // last.
        layers.Release();
        if (icons != nullptr) icons->Release();
        if (background != nullptr) background->Release();
        StopUi();
    }

    void Render() { RenderMapDrawList(&layers, 0, 0); }

    // The same commands, issued straight from arguments worked out once.
    void RenderDirect() {
        std::uint32_t rotatedColour;
        // The rotated icons below take the table's first colour, not the 0x40FFFFFF in their
        // records. The entry is stored as bytes, hence the copy into a 32-bit value.
        std::memcpy(&rotatedColour, UiColorTable[0], sizeof(rotatedColour));
        for (std::int32_t i = 0; i < CMapIconLayers::kIconsPerSlot; ++i) {
            const MapIconCommand& c = layers.iconBuffer[0][i];
            const float* d = c.destination;
            const S2DBox box = {static_cast<std::int32_t>(d[0]), static_cast<std::int32_t>(d[1]),
                                static_cast<std::int32_t>(d[2]), static_cast<std::int32_t>(d[3])};
            const S2DBox source = {c.source[0], c.source[1], c.source[2], c.source[3]};
            switch (i % 4) {
                case 0:
                    // The fill takes corners while the record holds origin and size: icon 0, at
                    // (20, 20) and 8 by 8, becomes (20, 20, 28, 28).
                    FillRect2D({d[0], d[1], d[0] + d[2], d[1] + d[3]}, &c.color, kMapFillDepth, c.layer, 1);
                    break;
                case 1:
                    DrawSpriteRotated(icons, box, 64.0f / 25.0f, source, &rotatedColour, c.layer, c.kind, 1);
                    break;
                default:
                    DrawSpriteInRect(icons, box, source, &c.color, c.layer, c.kind, 1);
                    break;
            }
        }
        for (std::int32_t i = 0; i < CMapIconLayers::kOverlaysPerSlot; ++i) {
            const MapOverlayCommand& c = layers.overlayBuffer[0][i];
            const std::int32_t* d = c.destination;
            const S2DBox box = {d[0], d[1], d[2], d[3]};
            // The rotated sprite takes origin and size, the plain and pivoted ones take corners,
            // so both forms are worked out.
            const S2DRect rect = {static_cast<float>(d[0]), static_cast<float>(d[1]),
                                  static_cast<float>(d[0] + d[2]), static_cast<float>(d[1] + d[3])};
            switch (c.type) {
                case 1:
                    DrawSpriteRotated(icons, box, c.angle, {0, 0, 32, 32}, &c.color, 13, c.argument, 1);
                    break;
                case 10:
                    DrawSprite(icons, rect, {0, 0, 32, 32}, &c.color, 13, c.argument, 1);
                    break;
                default:
                    // The pivot is the centre of the 32 by 32 box: overlay 2 spans (180, 60) to
                    // (212, 92) and turns about (196, 76).
                    DrawSpriteRotatedAbout(icons, rect, c.angle, {0, 0, 32, 32}, rect.x0 + 16.0f,
                                           rect.y0 + 16.0f, &c.color, 3, c.argument);
                    break;
            }
        }
    }

    CMapIconLayers layers;
    zuno::CDX9TexContext* icons = nullptr;
    zuno::CDX9TexContext* background = nullptr;
};

CMapRig* g_rig = nullptr;

void BM_MapCommandsDirect(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->RenderDirect(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_MapCommandsDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

void BM_RenderMapDrawList(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(g_rig->Frame([] { g_rig->Render(); }));
    state.counters["draw_calls"] = g_rig->LastFrameDraws();
}
BENCHMARK(BM_RenderMapDrawList)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFiveFrames);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CMapRig rig;
    g_rig = &rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the map lists could not be set up on the sample packs\n");
        rig.Stop();
        return 1;
    }
    // Counted before the benchmark library starts its runs, and over the rig's whole frames, not
    // just the renderer's call.
    const std::uint64_t before = zuno::CMemoryAllocator::CountAllocationsMade();
    for (int i = 0; i < 10; ++i) rig.Frame([&] { rig.Render(); });
    const std::uint64_t allocations = zuno::CMemoryAllocator::CountAllocationsMade() - before;

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the ones the library builds from function name, repeat count and
    // manual timing, so a change to any of those has to be made here too.
    reporter.PrintRatio("battle map lists: renderer time / direct commands time (want <= 1.1)",
                        "BM_RenderMapDrawList/repeats:5/manual_time",
                        "BM_MapCommandsDirect/repeats:5/manual_time");
    std::printf("battle map lists: engine allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
