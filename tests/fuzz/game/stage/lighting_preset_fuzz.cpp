// Lighting presets: the input is the preset file; a view blends toward every area it holds (and one past
// them) for a few frames. When every preset value is a float of sane size, every blended value must stay
// finite.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/memory_pools.h"
#include "engine/scene/scene_context.h"
#include "game/stage/lighting_preset_format.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/lighting_preset_writer.h"

namespace {

// Finite but huge inputs could overflow a blend by themselves. At 1e6 a square is 1e12 and even a
// sixth power is 1e36, still below the float limit of about 3.4e38.
constexpr float kSaneSize = 1.0e6f;

std::vector<fuzz::Bytes> Seeds() {
    content::SLightingPreset zeroDirections = content::MakeLightingPreset(3.0f);
    // A direction of length zero has no unit vector: dividing by its length would give NaN, which
    // ViewFinite would report.
    zeroDirections.SetFloats(SLightingPresetLayout::kSet0Light0Direction, {0.0f, 0.0f, 0.0f});
    return {content::WriteLightingPresets({content::MakeLightingPreset(1.0f), content::MakeLightingPreset(2.0f)}),
            content::WriteLightingPresets({zeroDirections, content::MakeLightingPreset(0.5f)})};
}

// Stops at the first NaN or infinity; a count of 0 passes.
bool AllFinite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

bool ViewFinite(const CSceneEnvironmentController& view) {
    for (zuno::CSceneContext* set : view.lightSets) {
        const auto* lights = static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(set->GetLights(0));
        // The lights are read as one flat run of floats, eight to a light, starting at the first
        // direction. The whole capacity is covered, so every slot must hold finite values, used or
        // not.
        if (!AllFinite(&lights[0].direction.x, 8 * set->GetCapacity(0))) return false;
        const zuno::S_VECTOR4 ambient = set->GetAmbient();
        if (!AllFinite(&ambient.x, 4)) return false;
    }
    // Copying the bytes lets a struct of mixed members be checked as floats without reading it
    // through a pointer of the wrong type.
    float environment[sizeof(view.environment) / sizeof(float)];
    std::memcpy(environment, &view.environment, sizeof(environment));
    // The two flags are words: 0 or 1 read as floats are finite too.
    return AllFinite(environment, std::size(environment)) && AllFinite(&view.mainLightDirection.x, 4) &&
           AllFinite(&view.environmentVectors[0].x, 8) && AllFinite(&view.skyColours[0].x, 8) &&
           AllFinite(view.skyPair, 2) && std::isfinite(view.skyScale) && std::isfinite(view.skyValue) &&
           std::isfinite(view.skyHeightOffset);
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    static CSceneEnvironmentController* view = [] {
        if (CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)) == nullptr) std::abort();
        return new CSceneEnvironmentController();
    }();
    // The view is static and serves every input, so Setup runs again before each preset file is
    // attached.
    if (view->Setup(0) == 0) std::abort();
    view->presetTable = input.data();
    view->presetTableSize = static_cast<std::uint32_t>(input.size());
    const std::uint32_t count = view->GetPresetCount();
    bool sane = true;
    for (std::uint32_t p = 0; p < count && sane; ++p) {
        const std::uint8_t* preset = view->GetPreset(static_cast<std::int32_t>(p));
        // Presets are walked as 4-byte words and copied out, since the input need not be aligned
        // for floats. One bad word ends both loops; the blending below still runs, but its results
        // are then not checked.
        for (std::uint32_t at = 0; at < kLightingPresetBytes && sane; at += 4) {
            float value;
            std::memcpy(&value, preset + at, sizeof(value));
            sane = std::isfinite(value) && std::fabs(value) <= kSaneSize;
        }
    }
    // With two presets the areas are 0, 1 and 2, the last one past the end. The cap of 64 bounds
    // the time a large file takes. Each area blends on from where the previous one left the view.
    for (std::uint32_t area = 0; area <= count && area < 64; ++area) {
        for (int frame = 0; frame < 4; ++frame) view->Update(static_cast<std::int32_t>(area), 1.0f / 60.0f, 0);
        if (sane && !ViewFinite(*view)) std::abort();
    }
    // The view outlives the input, so it must not keep a pointer into it.
    view->presetTable = nullptr;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(lighting_preset, Seeds, Run)
