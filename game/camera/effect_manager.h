// Least form: the manager loads, spawns, updates and draws no effects (SpawnEffect only hands out a free
// instance of the effect instance pool; a unit's standing effect starts nothing); it keeps which resource
// slots, character tables and row packages were asked for, the battle frame's layer cameras and flags, and
// the screen, unit and standing effects asked for.
// The effect manager (BattleManagerTable slot 24). The application loads its two resource slots at game
// start and draws its screen layer when the UI asks for it.
#pragma once

#include <cstdint>

#include "math/math_types.h"

#include "game/camera/effect_set.h"
#include "game/data/content_text_registry.h"

namespace zuno {
class IMemoryAllocator;
}

class CEffectInstance;
class CUnit;

class CEffectManager {
public:
    static constexpr std::int32_t kScreenLayer = 7;
    static constexpr std::int32_t kResourceSlotCount = 2;
    static constexpr std::int32_t kBytes = 26340;
    static constexpr std::int32_t kNoLayer = -1;
    static constexpr int kCharacterTableSlots = 16;

    // 0 on failure.
    int Initialize();
    // Loads resource slot 0 or 1; 0 on failure.
    int LoadResourceSlot(std::int32_t slot);
    // Draws an effect layer with the manager's default camera and the depth test off.
    void DrawLayer(std::int32_t layer);
    // Runs effect layer 7 (screen and menu effects) with the step in frames and in seconds and the UI's
    // screen-layer flags. For now it notes the seconds and the flags only.
    void UpdateScreenLayer(float step, float seconds, std::uint32_t flags, std::int32_t unused);
    // Starts the effect manager's session; 0 on failure.
    int StartSession();
    // Points the view layer of view 0 or 1 at a player's view.
    void SetViewLayer(std::int32_t view, void* playerView);
    // The stage hook: the stage index at the stage's set-up, kNoStage when the stage is gone.
    static constexpr std::int32_t kNoStage = -1;
    void SetStageIndex(std::int32_t stage) { stageIndex = stage; }
    void ResetSpawnState();
    // Loads the session's effect set into the current layer.
    void LoadSessionEffects();
    // The resource loader loads one resource by number; 0 on failure.
    int LoadResource(std::int32_t resource);
    // Frees entry row + 1 of the package table and drops the row from the loaded packages.
    void ReleaseRowPackage(std::int32_t row);
    // Releases an effect layer with the resource slot it uses (session release and shutdown).
    void ReleaseLayer(std::int32_t layer, std::int32_t resourceSlot);
    // Releases the resources the session loaded.
    void ReleaseLoaded();
    // Before the manager is freed.
    void Release();
    // Registers a character's effect data from its content package in one of the 16 slots of the
    // character table; 1 when the character is present or was added, 0 when every slot is taken. The
    // caller keeps data. Only the character is noted.
    int AddCharacterEffectTable(std::int32_t character, const void* data, std::uint32_t size);
    // Loads the effect package of a model row into entry row + 1 of the package table when that entry is
    // empty. Only the entry is noted.
    void LoadRowPackage(std::int32_t row);

    zuno::IMemoryAllocator* owner = nullptr;
    // Set by the UI's frame pass: the next render draws the screen layer and clears it.
    std::int32_t screenLayerRequest = 0;
    // The last screen-layer update's step in seconds and flags.
    float screenLayerSeconds = 0.0f;
    std::uint32_t screenLayerFlags = 0;
    std::int32_t slotLoaded[kResourceSlotCount] = {};
    std::int32_t characterTable[kCharacterTableSlots] = {};
    std::int32_t characterTableCount = 0;
    // The layer the session uses and its resource slot.
    std::int32_t currentLayer = kNoLayer;
    std::int32_t currentLayerSlot = 0;
    // Entries of the package table that hold a row's effect package (row + 1).
    static constexpr std::int32_t kPackageEntries = 213;
    std::uint8_t packageLoaded[kPackageEntries] = {};
    // Effect table 0 and the flags of the effect resources the session needs.
    CEffectTable effectTable;
    CEffectLoadMask resourceFlags;
    // Whether a column of the effect table waits for its resource: the session's load takes the columns
    // flagged in resourceFlags.
    bool IsColumnLoaded(std::uint32_t column) const;
    // While the current stage group's effect resources hold fewer bytes than this, only the rows
    // kFirstSparedRow to kLastSparedRow start.
    static constexpr std::uint32_t kShortResourceBytes = 0x20000;
    static constexpr std::int32_t kFirstSparedRow = 155;
    static constexpr std::int32_t kLastSparedRow = 158;
    static constexpr std::uint32_t kInfoPositionOnly = 0x80;
    // The info flag word of an effect of the current stage group's resources; 0 outside them.
    std::uint32_t GetColumnInfoFlags(std::uint32_t column) const;
    // The current stage group's effect resources. No resource slot loads yet: its loaded size stands at
    // a full set and its columns carry no info flags until a loader writes them.
    std::uint32_t stageSetBytes = 0xFFFFFFFFu;
    const std::uint32_t* stageSetInfoFlags = nullptr;
    std::uint32_t stageSetColumns = 0;
    void* viewLayers[2] = {};
    std::int32_t stageIndex = kNoStage;
    // Part flags 1 + kind and character flags from kFirstCharacterFlag, for the character packages.
    std::uint32_t characterFlags[kCharacterFlagCount] = {};

    // Effect `id` of the effect table started in effect group `group` on layer `layer`: the instance, null
    // when none starts. Its owner stops it.
    CEffectInstance* SpawnEffect(std::int32_t id, std::int32_t group, std::int32_t layer);
    // A 2D screen effect: row `row` of the effect table started in `pool` as `kind`, placed in screen space
    // at the back-buffer point (x, y) with the depth and scale, and flagged as a screen-space effect (the
    // gauges' full-bar flash is row 168, pool 1, kind 3). The instance, or null when none starts.
    CEffectInstance* SpawnScreenEffect(std::int32_t row, std::int32_t pool, std::int32_t kind, float x,
                                       float y, float depth, float scale);
    struct SScreenEffectRequest {
        std::int32_t row = -1;
        std::int32_t pool = 0;
        std::int32_t kind = 0;
        float x = 0.0f;
        float y = 0.0f;
        float depth = 0.0f;
        float scale = 0.0f;
    };
    // The last screen effect asked for and how many were.
    SScreenEffectRequest lastScreenEffect;
    std::int32_t screenEffectCount = 0;

    // The effect a unit asked the unit manager for: the effect row of the request's kind placed by the
    // matrix (only rows 155 to 158 while the effect memory runs short). The instance, or null when none
    // starts.
    CEffectInstance* StartUnitEffect(std::int32_t kind, const zuno::S_MATRIX44& placement);
    // The kinds of the unit effects asked for, in order (the last kUnitEffectKinds), and how many were.
    static constexpr std::int32_t kUnitEffectKinds = 64;
    std::int32_t unitEffectKinds[kUnitEffectKinds] = {};
    std::int32_t unitEffectCount = 0;

    // A unit's permanent standing effect 1, 2 or 3, attached to the unit until it is stopped: the instance,
    // null when none starts. Only the request is noted.
    CEffectInstance* StartStandingEffect(CUnit* unit, std::int32_t which);
    // Ends a standing effect after `delay` seconds (the instance may be null). Only the request is noted.
    void StopStandingEffect(CEffectInstance* effect, float delay);
    // The standing effects asked for (which) and stopped, and how many of each.
    std::int32_t lastStandingEffect = 0;
    std::int32_t standingEffectStarts = 0;
    std::int32_t standingEffectStops = 0;
    float lastStandingStopDelay = 0.0f;

    // The effects attached to a unit's model follow its pose of this frame.
    void UpdateAttachedEffects(CUnit* unit);
    // The battle frame's effect work: the views with the scaled step, the layers with the real step, a
    // close-up view's effects, and the overlay layer drawn over the scene.
    void UpdateViews(float step, void* view0, void* view1, std::uint32_t flags, std::int32_t paused);
    void UpdateLayers(float step, std::uint32_t flags);
    void UpdateCloseUp(std::int32_t player, float step);
    void DrawOverlayLayer();
    static constexpr std::int32_t kLayerCameras = 10;
    struct SLayerCamera {
        float fieldOfView = 0.0f;
        std::int32_t changed = 0;
    };
    SLayerCamera layerCameras[kLayerCameras];
    std::uint32_t frameCounter = 0;
    std::uint32_t viewFlags = 0;
};

// Creates and initialises the manager in slot 24 once; null (and the slot empty) on failure.
CEffectManager* CreateEffectManager(zuno::IMemoryAllocator* allocator);
// Releases the manager, frees it and empties slot 24; nothing when there is none.
void ReleaseEffectManager();
CEffectManager* GetEffectManager();
