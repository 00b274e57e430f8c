// Least form: the event scene plays nothing: unloading only marks it closed, a load begun is done at its
// first poll, the caption draws nothing and a skip only records; its start answers its startable word,
// marking it playing when that is set; a playing scene ends at its first update; request and prepared
// scenes, resource binding, the replay set-up, the camera placement and the clean-up only record; no entry
// flags are kept in the progress record; the light set copy and the placement are kept but nothing reads
// them.
// The battle's embedded event scene: the scripted scenes played inside a battle.
#pragma once

#include <cstdint>

class CStageManager;

class CEventScene {
public:
    static constexpr std::int32_t kStatePlaying = 2;
    static constexpr std::int32_t kStateFinished = 4;
    static constexpr std::int32_t kStateClosed = 5;

    // Drops the scene's resources; `full` also forgets the loaded script.
    void Unload(std::int32_t full);

    std::int32_t state = 0;
    std::uint32_t flags = 0;

    // ---- the battle play state's calls ----
    // Starts loading event scene `scene` for the battle; PollLoad answers 1 once it is loaded.
    void BeginLoad(std::int32_t scene, void* object);
    int PollLoad();
    // The caption of the running line, for player 0 or 1.
    void DrawCaption(std::int32_t player);
    // Ends the playing scene early.
    void Skip();
    // The playing scene's sub-state: 6 while it accepts a pause.
    static constexpr std::int32_t kSubStatePausable = 6;
    std::int32_t subState = 0;
    // 1 once a load has finished; a load begun and not yet polled.
    std::int32_t loaded = 0;
    std::int32_t loadPending = 0;
    // Starts the loaded scene on the stage; 1 when it started.
    std::int32_t Start(CStageManager* stage);
    // Set when the scene's script has run to its end.
    std::uint8_t finished = 0;
    // What the least form's start answers.
    std::int32_t startable = 0;
    // The line the scene shows now: its id and word, 0 and 0 when none.
    std::uint16_t lineId = 0;
    std::uint32_t lineWord = 0;

    // ---- the event scene driver's calls ----
    // One frame of the playing scene with the scene time; 1 once it has reached its end.
    std::int32_t Update(float seconds);
    // The scene that the event layer's request shows over the battle map, and its end.
    void StartRequestScene(CStageManager* stage);
    void EndRequestScene();
    // A prepared scene: started for a scene id, ready once its camera can be placed, and stopped.
    void StartPrepared(std::int32_t scene);
    std::int32_t IsReady() const;
    void StopPrepared();
    // The scene's resources join the game-system manager's model set, and leave it.
    void BindResources();
    void UnbindResources();
    // The gallery replay's set-up of a started scene.
    void SetUpReplay();
    // The scene's leftovers go once it has been played.
    void CleanUp();
    // A prepared scene's camera is placed at its start.
    void PlaceCamera();
    // The scene's placement on the stage, and its two copies of the light set of the area it stands in.
    static constexpr std::uint32_t kLightSetBytes = 944;
    float origin[4] = {};
    std::uint8_t lightBlock[2][kLightSetBytes] = {};
    // The scene's music track (80: none) and its movie word.
    std::int32_t musicTrack = 80;
    std::int32_t movieWord = 0;
    // The frame the streams end the scene at (-1 until one says), and the cut cursor the setup pass of the
    // camera commands writes from.
    std::int32_t endFrame = -1;
    std::int32_t segmentIndex = 0;
};

// The event scene globals: the battle's current event scene (999 none), its requested, played and blocked
// bytes, and the event layer's request word (non-zero: the event scene driver is wanted).
inline std::int32_t EventSceneCurrent = 999;
inline std::uint8_t EventSceneRequested = 0;
inline std::uint8_t EventScenePlayed = 0;
inline std::uint8_t EventSceneBlocked = 0;
inline std::int32_t EventLayerRequest = 0;
// The argument of the last RequestEventScene.
inline std::int32_t EventSceneArgument = 0;

// Records event scene `scene` with its argument as the one the event scene driver plays next.
void RequestEventScene(std::int32_t scene, std::int32_t argument);

// 1 when progress entry `entry` counts as already played (its flag byte has 0x20).
int IsProgressEntryEnabled(std::int32_t entry);
// The flag byte of progress entry `entry` (bit 0 seen, 2 new, 3, 5 reached); a spare byte for an entry
// outside 0..255.
std::uint8_t& ProgressEntryFlag(std::int32_t entry);
