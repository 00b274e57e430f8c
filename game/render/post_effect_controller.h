// Least form: no post effects are drawn or aged, presets and placed effects are only kept, no view one-shot effect starts or ends its hold, one-shot slots are
// only kept (never aged), a view's one-shot strength is only what was set (0: none runs), and no
// render targets exist to drop or rebuild; the level word, a suspension, the one-shot slots' first words, the
// enable words and the blend values are only kept.
// The post-effect controller and its parameter set, which hold screen-sized render targets: the set drops
// them before a device reset and the controller rebuilds them after it.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CPostEffectParamSet {
public:
    // Drops the two target references and releases the targets.
    void ReleaseTargets();
    // Releases the set's two textures (a session's start).
    void ReleaseTextures();
    void Reset();
};

class CPostEffectController {
public:
    // 0 when the targets cannot be rebuilt.
    int RebuildTargets();
    void Reset();

    zuno::IMemoryAllocator* owner = nullptr;
    CPostEffectParamSet params;

    // ---- the battle play state's calls ----
    // Post effects stop while a movie covers the battle; the reset of the parameter entries ends it.
    void Suspend();
    std::int32_t suspended = 0;
    // How much post processing the battle frame asks for: 2, 3 or 4.
    std::int32_t level = 2;

    // ---- the event scene states' calls ----
    // The first two words of the one-shot slots (two views x 14): 0 holds the slots while a scene plays.
    static constexpr int kOneShotSlotCount = 28;
    void SetOneShotWords(std::int32_t value);
    std::int32_t oneShotWords[kOneShotSlotCount][2] = {};
    // The four enable words, all set while an event scene plays.
    void EnableAll();
    std::int32_t enables[4] = {};
    // The two blend values are brought back within their limits.
    void ClampBlends();
    float blends[2] = {};
    float blendLimits[2] = {1.0f, 1.0f};

    // One-shot effects A and B of a player's view (0 or 1): the start, and the end of the hold, which cuts
    // the running effect's hold time down to its fade point.
    static constexpr std::int32_t kViewOneShotA = 0;
    static constexpr std::int32_t kViewOneShotB = 1;
    void StartViewOneShot(std::int32_t view, std::int32_t effect);
    void EndViewOneShotHold(std::int32_t view, std::int32_t effect);
    // The strength (0..1) of the view's running one-shot effect; 0 for a view other than 0 and 1.
    float GetOneShotStrength(std::int32_t view) const;
    float oneShotStrength[2] = {};
    // Starts preset `preset` of the post-effect preset table on a player's view (0 or 1).
    void StartPreset(std::int32_t view, std::int32_t preset);
    // A one-shot slot of a view (0 or 1) takes a preset row's five values and runs for `total` seconds; views
    // above 1 and slots beyond 13 change nothing. Stopping sets its remaining time to -1.
    struct SOneShotSlot {
        float values[5];
        float remaining;
    };
    static constexpr std::int32_t kOneShotSlotsPerView = 14;
    // The paired move runs its screen effect in this slot.
    static constexpr std::int32_t kPairedMoveSlot = 7;
    void StartSlot(std::int32_t view, std::int32_t slot, const float* values, float total);
    void StopSlot(std::int32_t view, std::int32_t slot);
    SOneShotSlot slots[2][kOneShotSlotsPerView] = {};
    std::int32_t lastPreset[2] = {-1, -1};
    // A post effect placed in the world at `position` with a strength and three timings (seconds).
    struct SPlacedEffect {
        float position[3];
        float strength;
        float times[3];
    };
    void StartPlacedEffect(const float* position, float strength, const float* times);
    SPlacedEffect lastPlaced = {};
    // The radial post effect of a view (0 or 1) placed at a screen position (-1 to 1 across the view) with
    // a size in the same measure.
    struct SRadialPlacement {
        float x;
        float y;
        float size;
    };
    void PlaceRadial(std::int32_t view, float x, float y, float size);
    SRadialPlacement radial[2] = {};

    // The battle frame: view index's post effects age by the step; after its scene is drawn, its chain
    // runs from the target into the screen.
    void UpdateView(std::int32_t view, void* playerView, float step);
    void RunChain(std::int32_t view, void* target);
};

// Row `row` (0 to 13) of the one-shot preset table {weight, delay, fade-in, hold, fade-out}; a row beyond
// the table gives zeros. A hold of 601 lasts until the effect is released.
struct SOneShotPreset {
    float values[5];
};
SOneShotPreset GetOneShotPostEffectPreset(std::int32_t row);
// The time a preset row runs: its non-negative delay, fade-in and fade-out, and its hold.
float OneShotPresetDuration(const SOneShotPreset& preset);

// Creates the controller on pool 1; 0 on failure.
int StartPostEffectLayer();
void ReleasePostEffectController();
CPostEffectController* GetPostEffectController();
