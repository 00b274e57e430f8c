// 10,000 sprites over 4 textures and 3 layers recorded in the 2D command buffer and flushed (with the flushes
// a full arena forces), against a hand loop of the same texture binds and DrawRectF calls in the order the
// flush draws them. The buffer should run at least half as fast as the hand loop and send no more state
// calls to the device.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/texture_settings.h"
#include "bench/support/engine_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tools/content/texture_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"

namespace {

constexpr int kSprites = 10000;
constexpr int kTextures = 4;
constexpr std::int32_t kLayers[3] = {3, 7, 12};

struct SSprite {
    S2DRect rect;
    int texture;
    std::int32_t layer;
};

// Runs of 20 sprites share a texture, runs of 7 a layer, spread over the screen.
std::vector<SSprite> Sprites() {
    std::vector<SSprite> sprites;
    for (int i = 0; i < kSprites; ++i) {
        const float x = static_cast<float>((i * 97) % 1200);
        const float y = static_cast<float>((i * 53) % 700);
        sprites.push_back({{x, y, x + 16, y + 16}, (i / 20) % kTextures, kLayers[(i / 7) % 3]});
    }
    return sprites;
}

// The sprites in the order a flush draws them: layer by layer, each in the order it was recorded.
std::vector<SSprite> InFlushOrder(std::vector<SSprite> sprites) {
    std::stable_sort(sprites.begin(), sprites.end(),
                     [](const SSprite& a, const SSprite& b) { return a.layer < b.layer; });
    return sprites;
}

// The device calls that set state (everything but locks and draws), for one run of `draw`.
template <class TDraw>
double StateCalls(zuno::CDX9GraphicsDevice* device, TDraw draw) {
    device->BeginFrame(zuno::kClearAll, 0, 1.0f);
    device->Begin2D();
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    draw();
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    device->End2D();
    device->EndFrame();
    device->Present();
    const std::vector<std::string> calls = d3d9::TakeCallLog(device->GetD3DDevice());
    return static_cast<double>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("Lock", 0) != 0 && call.rfind("Draw", 0) != 0;
    }));
}

class CSpriteRig {
public:
    CSpriteRig() : rig(1280, 720, 1) {
        if (rig.Device() == nullptr) return;
        for (int i = 0; i < kTextures; ++i) {
            content::STextureImage image;
            image.log2Width = 6;
            image.log2Height = 6;
            image.levelData.assign(content::TextureLevelDataSize(image), static_cast<std::uint8_t>(40 * i));
            const std::vector<std::uint8_t> file = content::WriteTextureFile("0600", {image});
            textures[i] = CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0);
        }
        Init2DRenderer();
    }
    ~CSpriteRig() {
        for (zuno::CDX9TexContext* texture : textures) {
            if (texture != nullptr) texture->Release();
        }
    }
    CSpriteRig(const CSpriteRig&) = delete;
    CSpriteRig& operator=(const CSpriteRig&) = delete;

    bool Ready() const {
        return rig.Device() != nullptr &&
               std::all_of(std::begin(textures), std::end(textures),
                           [](const zuno::CDX9TexContext* t) { return t != nullptr; });
    }
    zuno::CDX9GraphicsDevice* Device() const { return rig.Device(); }

    void Record(const std::vector<SSprite>& sprites) const {
        const float whole[4] = {0, 0, 1, 1};
        for (const SSprite& sprite : sprites)
            DrawSpriteUV(textures[sprite.texture], sprite.rect, whole, nullptr, sprite.layer, 0, 0);
        Flush2DCommands(rig.Device());
    }

    // What the flush does for the sprites, by hand: the 2D state once, then a bind when the texture changes.
    void HandLoop(const std::vector<SSprite>& ordered) const {
        zuno::CDX9GraphicsDevice* device = rig.Device();
        Begin2DRendering();
        const float whole[4] = {0, 0, 1, 1};
        int bound = -1;
        for (const SSprite& sprite : ordered) {
            if (sprite.texture != bound) {
                device->SetTexture(0, textures[sprite.texture]->GetRecord(0));
                bound = sprite.texture;
            }
            const float rect[4] = {sprite.rect.x0, sprite.rect.y0, sprite.rect.x1, sprite.rect.y1};
            device->DrawRectF(rect, whole, 0xFFFFFFFFu, k2DDefaultDepth);
        }
        device->FlushImmediate();
    }

private:
    CEngineRig rig;
    zuno::CDX9TexContext* textures[kTextures] = {};
};

template <class TDraw>
void RunFrames(benchmark::State& state, zuno::CDX9GraphicsDevice* device, TDraw draw) {
    for (auto _ : state) {
        device->BeginFrame(zuno::kClearAll, 0, 1.0f);
        device->Begin2D();
        const auto start = std::chrono::steady_clock::now();
        draw();
        state.SetIterationTime(SecondsSince(start));
        device->End2D();
        device->EndFrame();
        device->Present();
    }
}

void BM_HandLoop10000(benchmark::State& state) {
    const CSpriteRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<SSprite> ordered = InFlushOrder(Sprites());
    state.counters["state_calls"] = StateCalls(rig.Device(), [&] { rig.HandLoop(ordered); });
    RunFrames(state, rig.Device(), [&] { rig.HandLoop(ordered); });
}
BENCHMARK(BM_HandLoop10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_CommandBuffer10000(benchmark::State& state) {
    const CSpriteRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<SSprite> sprites = Sprites();
    state.counters["state_calls"] = StateCalls(rig.Device(), [&] { rig.Record(sprites); });
    RunFrames(state, rig.Device(), [&] { rig.Record(sprites); });
}
BENCHMARK(BM_CommandBuffer10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"10,000 sprites: command buffer time / hand loop time (want <= 2)",
          "BM_CommandBuffer10000/repeats:5/manual_time", "BM_HandLoop10000/repeats:5/manual_time"}});
}
