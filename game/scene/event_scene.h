// Least form: scene characters, motion segments beyond the first, the scene camera, scene effects, scene sounds,
// the commands that set timed light values and the caption text on screen are not kept (their commands only
// record);
// without a background job manager the scene's effect resources are not loaded; the request and
// prepared scenes, resource binding, the replay set-up, the camera placement and the clean-up only record.
// The battle's embedded event scene: one scripted scene at a time, requested, loaded in the background,
// played frame by frame from its command streams, skipped, ended and unloaded.
#pragma once

#include <cstdint>

#include "game/render/fade_overlay.h"
#include "game/scene/event_command_stream.h"
#include "game/scene/event_scene_files.h"

class CStageManager;
namespace zuno {
class IMemoryAllocator;
}

// The one request record: which scene is wanted and for whom. Cleared (sceneId kNoScene) by every request.
struct SEventSceneRequest {
    static constexpr std::int32_t kNoScene = 999;
    const void* anchorOfficer = nullptr;
    const void* secondOfficer = nullptr;
    std::int32_t sceneId = kNoScene;
    std::uint8_t inBattle = 0;
    std::uint8_t startReady = 0;
    std::int32_t kind = 0;
    // On request the 1-based variant wanted (0 any); after the load the 0-based variant used.
    std::int32_t variant = 0;
    std::int32_t anchorByte = 0;
    std::uint16_t anchorCharacter = 0;
    std::uint16_t anchorCostume = 0;
};

// The picture overlay a scene command fills: the picture, its layout, a value and three rectangles in a
// 2048 x 1024 texture space. Nothing draws it.
struct SScenePictureOverlay {
    std::uint16_t picture = 0;
    std::uint16_t layout = 0;
    float value = 0.0f;
    float rects[3][4] = {};
};

class CEventScene {
public:
    static constexpr std::int32_t kStateLoading = 0;
    static constexpr std::int32_t kStateLoaded = 1;
    static constexpr std::int32_t kStatePlaying = 2;
    static constexpr std::int32_t kStateSkipping = 3;
    static constexpr std::int32_t kStateEnded = 4;
    static constexpr std::int32_t kStateUnloaded = 5;

    // Phases while playing: arming a kind-2 skip (0, 1), fading out for a skip (2), skipping (3), ended by the
    // skip (4), normal play (6).
    static constexpr std::int32_t kPhaseArm = 0;
    static constexpr std::int32_t kPhaseArmed = 1;
    static constexpr std::int32_t kPhaseFadeOut = 2;
    static constexpr std::int32_t kPhaseSkipping = 3;
    static constexpr std::int32_t kPhaseSkipped = 4;
    static constexpr std::int32_t kPhaseNormal = 6;

    static constexpr std::int32_t kSegments = 64;
    static constexpr std::int32_t kNoCut = 2147483647;
    static constexpr std::int32_t kCharacterSlots = 64;
    static constexpr std::int32_t kCaptionFiles = 4;
    static constexpr std::uint32_t kLightSetBytes = 944;
    static constexpr std::int32_t kTimedLights = 18;
    static constexpr std::int32_t kEndFadeFrames = 120;
    static constexpr float kEndFadeSeconds = 2.0f;
    static constexpr float kSkipTransitionSeconds = 1.0f / 6.0f;

    CEventScene() = default;
    CEventScene(const CEventScene&) = delete;
    CEventScene& operator=(const CEventScene&) = delete;
    ~CEventScene();

    // ---- requests and loading ----
    // 0 unless Unloaded and the scene has a row; else reads the captions and the scene file, queues (or runs)
    // the rest of the load and answers 1 with the scene Loading.
    int BeginLoad(std::int32_t id);
    // Quick scenes: only the scene file.
    int BeginQuickLoad(std::int32_t id);
    // 1 once the load is complete; the call that completes a load without a scene file or first motion
    // segment answers 0 (the scene is then Loaded and the next call answers 1).
    int PollLoad();
    // Releases everything; restoreRequest 1 clears the request and leaves the loaded id in it.
    void Unload(std::int32_t restoreRequest);
    void UnloadQuick(std::int32_t clearRequest);
    // The body of background job 15: scene texture slot index (0..4).
    void LoadEventTexture(std::int32_t index);
    // The body of background job 16: the first motion segment into segment buffer 0.
    void LoadFirstMotionSegment();

    // ---- playback ----
    // 0 without a scene file or for a kind other than 0, 1 and 2; else sets the scene up on the stage and plays.
    int Start(void* cameraRecord);
    int StartQuick();
    // Quick scenes: every command of every active stream at once; 1 when no stream was active.
    int RunAllCommands();
    // The first per-frame step (fade, streams, units); 1.
    int Update(float step);
    // The second per-frame step; 0 once the scene has finished.
    int Advance(float step);
    // Draws the caption and queues the fade quad.
    void DrawCaption();
    // The event scene state's skip (kind 2 arms it two frames ahead), and the battle's.
    void RequestSkip();
    void RequestSkipInBattle();
    void End();
    void EndQuick();
    // The marker of the stage's group nearest (x, y, z), by |dx| + |dy| + |dz| (the first on ties), gives the
    // origin and rotation; marker 0 when the group has none.
    void PlaceSceneNearPosition(float x, float y, float z);

    // ---- the event scene state's steps around the scene ----
    // The scene that the event layer's request shows over the battle map, and its end.
    void StartRequestScene(CStageManager* stage);
    void EndRequestScene();
    // The scene's resources join the game-system manager's model set, and leave it.
    void BindResources();
    void UnbindResources();
    // The gallery replay's set-up of a started scene.
    void SetUpReplay();
    // The scene's leftovers go once it has been played.
    void CleanUp();
    // A prepared scene's camera is placed at its start.
    void PlaceCamera();

    // The row's kind (0 when none).
    std::int32_t RowKind() const;

    zuno::IMemoryAllocator* fileAllocator = nullptr;
    std::int32_t sceneId = SEventSceneRequest::kNoScene;
    std::int32_t loadedId = SEventSceneRequest::kNoScene;
    std::int32_t loadState = kStateUnloaded;
    std::int32_t phase = kPhaseNormal;
    const std::uint8_t* row = nullptr;
    std::uint8_t* sceneFile = nullptr;
    std::uint32_t sceneFileSize = 0;
    // Set when the scene file was read by BeginQuickLoad (its allocator is the file read manager's own).
    std::int32_t quickFile = 0;
    CEventStreamReader readers[SEventSceneFileLayout::kStreams];

    void* segmentBuffers[2] = {};
    std::uint16_t motionHalf = 0;
    std::uint16_t segmentCounter = 0;
    std::int32_t segmentIndex = 0;
    std::int32_t cutFrames[kSegments] = {};

    std::int32_t frame = 0;
    std::int32_t frameDelta = 0;
    float time = 0.0f;
    float speed = 1.0f;
    float rate = 1.0f;
    std::int32_t endFrame = -1;
    std::int32_t skipFrame = 0;
    float timeNow = -1.0f;
    float timePrevious = -1.0f;

    void* stageCamera = nullptr;
    float origin[4] = {};
    float rotation[4] = {};
    float savedOrigin[4] = {};
    float savedRotation[4] = {};
    std::uint8_t shown[kCharacterSlots] = {};

    CEventCommandStream* activeStreams[SEventSceneFileLayout::kStreams] = {};
    CEventCommandStream streams[SEventSceneFileLayout::kStreams];

    // Captions: the first timing file's entries, the time the current one has left, its text, whether it
    // shows, the next entry, and the language's texts.
    const std::uint8_t* captionTable = nullptr;
    std::int32_t captionEntryCount = 0;
    float captionRemaining = 0.0f;
    char captionText[256] = {};
    std::int32_t captionVisible = 1;
    std::int32_t captionIndex = 0;
    std::uint8_t* captionTexts = nullptr;
    const char* captionStrings[SCaptionTextLayout::kMaxTexts] = {};
    std::uint8_t* captionFiles[kCaptionFiles] = {};
    std::uint32_t captionFileSizes[kCaptionFiles] = {};
    // The voice lines the caption table names, in order (at most 128), handed to the voice preload.
    std::int32_t preloadedVoices = 0;

    std::int32_t savedStageMode = 0;
    // The scene's two copies of the light set of the area it stands in; while it plays the first is the
    // first player's view's active light set.
    std::uint8_t lightBlock[2][kLightSetBytes] = {};
    // The 12-byte light vectors that timed light values change, and the values they fall back to from a
    // frame on (0: idle).
    std::uint8_t* lightTargets[kTimedLights] = {};
    struct STimedLight {
        std::uint8_t value[12];
        std::int32_t frame;
    };
    STimedLight timedLights[kTimedLights] = {};
    CFadeOverlay fadeQuad;

    std::uint8_t endFadeStarted = 0;
    std::uint8_t playing = 0;
    std::uint8_t timeOverride = 0;
    std::int32_t kind2SkipArmed = 0;
    // One bit per camera cut that the scene's commands switch (all on when playback starts).
    std::uint32_t cameraCut = 0xFFFFFFFFu;
    SScenePictureOverlay pictureOverlay;
    std::uint32_t pendingCharacterMask = 0;
    std::int32_t textureRequests = 0;
    std::int32_t textureRequestSlots[2] = {-1, -1};
    // The five scene texture slots: the file each loaded (-1 none).
    std::int32_t textures[5] = {-1, -1, -1, -1, -1};

    // Bit 0: the battle's effects hide while the scene plays.
    std::uint32_t flags = 0;
    // The scene's music track (80: none) and its movie word.
    std::int32_t musicTrack = 80;
    std::int32_t movieWord = 0;

private:
    void ChooseVariant();
    void LoadCaptionTexts();
    int LoadCaptionTables();
    void ReleaseCaptions();
    void QueueLoadJobs(std::int32_t id);
    // The row's characters whose models are not resident are requested (job 9, or loaded at once without a
    // background job manager) and marked in pendingCharacterMask; a resident one's other costume texture is
    // requested (job 11) and recorded.
    void QueueCharacterLoads(bool background);
    // Releases the models and costume textures the load requested.
    void ReleaseCharacterLoads();
    void BindStreams();
    // The stage's view mode is kept and the stage handed to the scene.
    void AttachToStage();
    // The first player's view's current light set into both halves of the light block, the first made its
    // active light set, and the timed light targets pointed into it.
    void TakeLightSet();
    // Timed slots whose frame has passed put their value back.
    void ApplyTimedLightValues();
    void InitPlayback();
    void PrepareStreams();
    int UpdateStreams();
    int CheckContinue();
    void UpdateCaptions(float step);
    // The caption's lines above the foot of the screen, when it shows and the subtitle setting is on.
    void DrawCaptionText() const;
    void StartSkipTransition();
    void ReleaseStreams();
};

// The request record, and RequestEventScene's argument (non-zero: the scene's files use game pool 1).
inline SEventSceneRequest EventSceneRequest;
inline std::int32_t EventSceneArgument = 0;
// The battle's event scene bytes: a scene was requested, played and is blocked; and the event layer's
// request word (non-zero: the event scene driver is wanted).
inline std::uint8_t EventSceneRequested = 0;
inline std::uint8_t EventScenePlayed = 0;
inline std::uint8_t EventSceneBlocked = 0;
inline std::int32_t EventLayerRequest = 0;

// Clears the request and asks for scene id with its argument, anchored at the first player's officer.
void RequestEventScene(std::int32_t id, std::int32_t argument);
// The same for a scene played by the battle's own units.
void RequestBattleEventScene(std::int32_t id);
// Entry i of a byte-pair scene table (16-byte header): the second id on a random bit of 1 unless it is 255,
// else the first, requested with argument 0; the id requested (kNoScene for an entry outside the table).
std::int32_t RequestRandomEventScene(const std::uint8_t* table, std::uint32_t size, std::int32_t i);
// 1 when the requested scene's row is of kind 1, of kind 2, enabled; 0 for no request or no row, without
// reading the table.
int IsPlayerAnchoredScene();
int IsClosingScene();
int IsEventSceneEnabled();
// The requested scene's row, or null.
const std::uint8_t* RequestedEventSceneRow();

// Start-up: reads the placement marker file; 0 when it is missing or bad.
int LoadScenePlacementMarkers();
const SPlacementMarkerTable& ScenePlacementMarkers();

// 1 when progress entry `entry` counts as already played: its flag byte has 0x20 and the record's entry lock is
// clear; in online play (unless the online flags keep this local rule) none while the online block's second
// word is set, else when the online entry list marks it. 0 without a progress record.
int IsProgressEntryEnabled(std::int32_t entry);
// The progress record's flag byte of entry `entry` (bit 0 seen, 2 new, 3, 5 reached); a spare byte, read as
// 0, for an entry outside 0..255 or without a record.
std::uint8_t& ProgressEntryFlag(std::int32_t entry);
