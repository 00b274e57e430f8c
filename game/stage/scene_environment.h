// The scene-environment table (BattleManagerTable slot 27) and the per-player views: each rendered view owns
// its cameras, viewport and aspect, six light sets the renderers bind, and the environment values it fades.
// Main thread only: worker threads get camera blocks and ViewSnapshot copies, never a controller.
#pragma once

#include <cstdint>

#include "engine/render/shader_view.h"
#include "game/camera/game_camera.h"

class CUnit;

namespace zuno {
class CDX9Texture;
class CSceneContext;
class IMemoryAllocator;
}  // namespace zuno

class CSceneEnvironmentTable {
public:
    static constexpr std::int32_t kBytes = 44;

    // Sets the table up with its data and scene allocators; 0 on failure.
    int Setup(zuno::IMemoryAllocator* dataAllocator, zuno::IMemoryAllocator* sceneAllocator);

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* dataAllocator = nullptr;
    zuno::IMemoryAllocator* sceneAllocator = nullptr;
    // The view settings of the session's view layout.
    std::int32_t viewSettings[3] = {};
};

// Creates the table in slot 27 once and tells it its owner allocator; null on failure.
CSceneEnvironmentTable* CreateSceneEnvironmentTable(zuno::IMemoryAllocator* allocator);
void ReleaseSceneEnvironmentTable();
CSceneEnvironmentTable* GetSceneEnvironmentTable();

// A view's rectangle in pixels, size first, then origin, then the depth range.
struct GameViewport {
    std::int32_t width;
    std::int32_t height;
    std::int32_t x;
    std::int32_t y;
    float minZ;
    float maxZ;
};

// The nine split-screen layouts: 0 full screen, 1/2 left and right halves, 3/4 top and bottom halves, 5/6
// the upper and lower quarter-size views, 7/8 the halves of the two-camera event switch.
inline constexpr std::int32_t kSplitScreenLayoutCount = 9;
// The aspect stored with each layout.
extern const float kSplitScreenAspects[kSplitScreenLayoutCount];
// The layout on a back buffer of width x height; an index outside 0..8 is the full screen.
GameViewport BuildSplitScreenViewport(std::int32_t layout, std::int32_t width, std::int32_t height);
// The layout on the current back buffer (the display mode's width, the render height).
GameViewport GetSplitScreenViewport(std::int32_t layout);

// What the model, effect and post-effect code read of one view each frame.
struct ViewSnapshot {
    zuno::S_MATRIX44 viewProjection;
    zuno::S_VECTOR4 eye;
    zuno::S_VECTOR4 lightDirection;
    zuno::S_VECTOR4 reference;
    zuno::S_VECTOR4 smoothed;
    // The decaying-intensity group: the intensity and the two words after it.
    float intensity;
    std::uint32_t intensityWords[2];
    float shadowFadeEnd;
    float shadowFadeStart;
    float ranges[3];
};

class CSceneEnvironmentController {
public:
    static constexpr std::int32_t kLightSetCount = 6;
    static constexpr std::int32_t kFadeValueCount = 5;
    static constexpr std::int32_t kFogValueCount = 8;

    // The environment fade: the event scene player writes a first leg (start, end, extra colour, scale,
    // duration, hold time and second duration, current := start, elapsed 0, returning 0); the view steps it
    // and, after the hold, fades back to the start values. Duration -1: idle.
    struct SEnvironmentFade {
        float start[kFadeValueCount];
        float current[kFadeValueCount];
        float end[kFadeValueCount];
        float extraColour[3];
        float scale;
        float elapsed;
        float duration;
        float holdTime;
        float secondDuration;
        std::int32_t returning;
    };

    // The preset's fog values, eight current and eight target, with their own fade. The current values are
    // kept in the form the scene's view takes (the view records point at it): the eight values are its first
    // eight words (colour, mode, start, end, ambient scale); the rest stays zero.
    struct SFogBlock {
        zuno::S_FOG current;
        float target[kFogValueCount];
        float elapsed;
        float duration;
        std::int32_t fading;
    };

    // A move of the viewport from start to target; duration -1: idle. Callers write it directly.
    struct SViewportTransition {
        float duration;
        float elapsed;
        GameViewport start;
        GameViewport target;
    };

    // A blend of the view's angle and two value pairs toward targets over `duration` seconds (-1: idle). The
    // angle and the pairs are the current words, startCopy keeps them as the blend began.
    struct SViewBlend {
        float angle;
        float pairB[2];
        float pairA[2];
        float startCopy[5];
        float targetAngle;
        float targetPairB[2];
        float targetPairA[2];
        zuno::S_VECTOR4 vector;
        float elapsed;
        float duration;
        float holdTime;
        std::int32_t mode;
        std::int32_t active;
    };

    // The effect values the stage frame driver copies into the view's effect slot each frame; set by callers
    // outside the view.
    struct SEffectSource {
        std::int32_t value;
        float amount;
        float steps;
    };

    CSceneEnvironmentController();
    virtual ~CSceneEnvironmentController() = default;
    // Releases what an earlier set-up made, resets the cameras, makes the six light sets and takes the split
    // layout; 0 when a light set cannot be made (the sets made so far stay until Release).
    virtual int Setup(std::int32_t layout);
    // Releases the two textures and the six light sets.
    virtual void Release();
    // The view's frame: the area at the camera's target (-1 keeps the preset), the step in seconds, and the
    // reset flag (the game-system hold bit).
    virtual void Update(std::int32_t area, float dt, std::int32_t reset);

    // Aspect and viewport of a split layout.
    void SetSplitViewport(std::int32_t layout);
    // The viewport as given; the aspect follows it (a height of 0 keeps the aspect as it was).
    void SetViewport(const GameViewport& viewport);
    // Makes the camera (moved by the pan offsets while panning) the view's current camera; the current one
    // becomes the previous-frame camera.
    void ApplyCamera(const CGameCamera& camera);
    // The point through the current camera into pixels relative to the viewport's corner, and its depth; 0
    // (outputs untouched) when the point lies at or behind the eye or lands beyond the pixel range.
    int ProjectWorldToScreen(const zuno::S_VECTOR4& point, std::int32_t* outX, std::int32_t* outY,
                             float* outDepth) const;
    // Fills entry `index` of the snapshot array with this view's state.
    void CaptureState(ViewSnapshot* snapshots, std::int32_t index) const;
    // A duration above 0 starts the return leg from the current values back to the first leg's start;
    // otherwise the fade is cleared (values 0, scale 1, idle).
    void StartEnvironmentFade(float duration);
    // The view blend from (angle, pairB, pairA) toward (angle, pairB, pairAEnd) over `seconds`, started idle.
    void StartViewBlend(float angle, const float pairB[2], const float pairA[2], const float pairAEnd[2],
                        float seconds);
    // 0 seconds or less clears the blend at once; otherwise it runs back from the current words to where it
    // began over `seconds`.
    void EndViewBlend(float seconds);

    // The current environment that the lighting presets blend, one value for every read field of a preset
    // (named as in game/stage/lighting_preset_format.h); the renderers read it by these names. V1 and V2
    // are environmentVectors, the sky values have fields of their own.
    struct SPresetEnvironment {
        float e1[2];
        zuno::S_VECTOR4 c1;
        zuno::S_VECTOR4 c2;
        float e2;
        zuno::S_VECTOR4 c3;
        float e3[2];
        float t1[3];
        float e4[2];
        float t2[3];
        float x[5];
        // P1 is kept twice.
        float p1[2];
        float p1Copy[2];
        float x0;
        float k1[3];
        std::int32_t f1;
        float e5[2];
        std::int32_t f2;
        float e6[2];
        zuno::S_VECTOR4 v3;
        float e7[2];
        float k2;
        zuno::S_VECTOR4 v4;
        float e8[2];
        float t3[3];
        float g1[5];
        float g2[7];
        float g3[10];
        float e9[2];
        zuno::S_VECTOR4 v5;
        zuno::S_VECTOR4 v6;
        zuno::S_VECTOR4 v7;
        zuno::S_VECTOR4 v8;
        float k3[16];
        zuno::S_VECTOR4 v9;
        float k4[3];
        // The fog block's first and last four values, blended like the rest.
        zuno::S_VECTOR4 fogVectors[2];
    };

    // The cross-fade toward the preset of `area` (-1 keeps the current one) by the step in seconds; a change
    // of area fades over about three seconds at blend speed 1.
    void BlendPreset(std::int32_t area, float dt);
    // Light set 0's lights and ambient toward the preset by the current weight.
    void BlendPresetLights(const std::uint8_t* preset);
    // Takes the fog block of the current preset (preset 0 when the index is out of range); the fade over
    // `duration` is never used, the block is taken whole.
    void LoadFogBlock(float duration);
    void UpdateFogBlock(float dt);
    // A running one-shot post effect of the view dims light sets 2 to 5 and a few colours.
    void ApplyEffectDimming(const std::uint8_t* preset);
    // The presets the table holds whole (none without a table or below the header's size), and preset i or
    // null.
    std::uint32_t GetPresetCount() const;
    const std::uint8_t* GetPreset(std::int32_t index) const;

    zuno::S_VECTOR4 panOffsets = {};
    zuno::S_VECTOR4 reference = {};
    zuno::S_VECTOR4 smoothed = {};
    zuno::S_VECTOR4 smoothedTarget = {};
    zuno::S_VECTOR4 mainLightDirection = {0.0f, -1.0f, 0.0f, 0.0f};
    zuno::S_VECTOR4 mainLightColour = {1.0f, 1.0f, 1.0f, 1.0f};
    // The current environment's vectors V1 and V2, which the stage materials hand the light-map block.
    zuno::S_VECTOR4 environmentVectors[2] = {};
    // The current environment's sky values, which the stage's sky model draws with: its scale, its height
    // above the eye, the pair S1, the value S2 and the colours S3 and S4.
    float skyScale = 1.0f;
    float skyHeightOffset = 0.0f;
    float skyPair[2] = {};
    float skyValue = 0.0f;
    zuno::S_VECTOR4 skyColours[2] = {};
    SFogBlock fog = {};
    SPresetEnvironment environment = {};
    SEnvironmentFade fade = {};
    // 1 whenever a preset blend step ran.
    std::int32_t changed = 0;
    std::int32_t perFrameFlag = 0;
    SViewportTransition transition = {-1.0f, 0.0f, {}, {}};
    SViewBlend viewBlend = {0.0f, {}, {}, {}, 0.0f, {}, {}, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, -1.0f, 0.0f, 0, 0};

    CGameCamera initialCamera;
    CGameCamera currentCamera;
    CGameCamera previousCamera;
    zuno::S_MATRIX44 previousRotation = {};
    float previousAspect = 0.0f;
    std::int32_t previousCarriedWord = 0;
    std::int32_t previousRotationValid = 0;

    // Set 0 feeds the render settings and the units; the stage water binds set 5.
    zuno::CSceneContext* lightSets[kLightSetCount] = {};
    // The stage's preset file (not owned) and a preset used in place of it while set (not owned).
    const std::uint8_t* presetTable = nullptr;
    std::uint32_t presetTableSize = 0;
    const std::uint8_t* overridePreset = nullptr;
    std::int32_t presetIndex = -1;
    float weight = 1.0f;
    float secondWeight = 1.0f;
    std::int32_t firstBlend = 1;
    std::int32_t blendDisabled = 0;
    float aspect = 16.0f / 9.0f;
    GameViewport viewport = {};
    float runningTime = 0.0f;
    float countdown = 0.0f;
    std::int32_t countdownActive = 0;
    // The decaying-intensity group: the intensity, its companion and its decay rate per second.
    float intensity = 0.0f;
    float intensityCompanion = 0.0f;
    float decayRate = 0.0f;
    std::int32_t hold = 0;
    std::int32_t panning = 0;
    std::int32_t previousCameraValid = 0;
    // Written by the stage frame driver before each update: 0 or 1.
    std::int32_t viewIndex = 0;
    float blendSpeed = 1.0f;
    SEffectSource effectSource = {};
    zuno::CDX9Texture* textures[2] = {};

protected:
    // The distances a derived view keeps; the base has none (the snapshot reads zeros).
    float shadowFadeEnd = 0.0f;
    float shadowFadeStart = 0.0f;
    float ranges[3] = {};

private:
    void StepEnvironmentFade(float dt);
    void StepViewportTransition(float dt);
};

// A player's view in battle: adds the model budget and the draw distances, chosen by the display settings and
// adapted to the measured frame time.
class CPlayerViewController : public CSceneEnvironmentController {
public:
    static constexpr float kSlowFrameSeconds = 0.04f;
    static constexpr std::int32_t kBudgetFall = 10;
    static constexpr std::int32_t kBudgetRise = 5;
    static constexpr std::int32_t kBudgetPeriod = 15;
    // Scene state 33 (character selection) shows every model.
    static constexpr std::int32_t kCharacterSelectState = 33;
    static constexpr std::int32_t kCharacterSelectLimit = 250;

    CPlayerViewController();
    int Setup(std::int32_t layout) override;
    void Update(std::int32_t area, float dt, std::int32_t reset) override;
    // The fog block of the current preset at once, the fade, pan and countdown cleared, counts at their
    // maximums and distances from the quality table.
    void Reset();

    float GetShadowFadeStart() const { return shadowFadeStart; }
    float GetShadowFadeEnd() const { return shadowFadeEnd; }
    float GetRange(std::int32_t i) const { return ranges[i]; }

    // The unit the view's player follows; a unit in focus mode doubles the distances.
    const CUnit* focusUnit = nullptr;
    const void* secondFocus = nullptr;
    std::int32_t countA = 0;
    std::int32_t countB = 0;
    std::int32_t adjustCountdown = 0;

private:
    void LoadDistances(float scale);
    void StepModelBudget(std::int32_t reset);
};

// Every game camera's look-at set-up: eye and target, up +y, field of view pi/6, near 64, far 45000, roll,
// extra value and baseMode 0, the aspect in both aspect fields; the matrices are rebuilt at once.
void SetupLookAtCamera(CGameCamera& camera, float aspect, const zuno::S_VECTOR4& eye,
                       const zuno::S_VECTOR4& target);
// Rebuilds the camera's view (when stale or forced, with its rotation) and always its projection and
// view-projection, from the requested aspect. An eye straight above or below the target is nudged 1 along z
// first, so the look-at stays defined. Returns 1 (something was rebuilt).
int UpdateCameraMatrices(CGameCamera& camera, bool forceView, bool forceProjection);
