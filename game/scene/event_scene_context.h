// Least form: no event scene is initialised, loaded or played; it only holds the panel transition's fields,
// the scene index and ready word a load leaves, and its window stands for as long as it is ready; a loaded
// scene finishes at its first advance and draws nothing.
// The event-scene context that scene states prepare in the background, and the battle manager's
// event-scene player.
#pragma once

#include <cstdint>

class CEventSceneContext {
public:
    // Initialises the player's parts; 1 on success.
    int Init(std::int32_t musicFlag);
    // Loads presentation `index`; 1 on success.
    int Load(std::int32_t index);
    // Gives back the follow-up record.
    void Release();

    // Set when the presentation may go on; the panel transition waits for it.
    std::int32_t readyToAdvance = 0;
    // The scene table of the loaded presentation; the follow-up data is only loaded with one.
    const void* sceneTable = nullptr;
    // The scene to continue with (-1 for none), its loaded record and whether it was loaded.
    std::int32_t followUpScene = -1;
    void* followUpData = nullptr;
    std::int32_t followUpLoaded = 0;

    // What the panel transition writes each update: the view (the screen shifted against the slide,
    // x0, y0, x1, y1), the panels' scale, the picture's zoom, sin(progress x pi / 2) and whether the
    // picture slides sideways.
    std::int32_t transitionView[4] = {};
    float transitionScale = 1.0f;
    float transitionZoom = 1.0f;
    float transitionProgress = 0.0f;
    std::int32_t transitionHorizontal = 0;

    // ---- the battle play state's calls ----
    // Plays mid-battle event `event` at once, without an event scene state.
    void PlayEvent(std::int32_t event);
    // Ends the load that the background jobs began.
    void EndLoad();
    // The event layer's window exists: the loaded scene can be shown.
    bool HasWindow() const;
    // The scene a load prepared, and whether it is ready to be shown.
    std::int32_t sceneIndex = -1;
    std::int32_t ready = 0;

    // ---- the event scene state's calls ----
    // One frame of the loaded scene with the step in frames.
    void Advance(float step);
    void Draw();
    // The player may skip now; a skip was asked for; the scene has played to its end; its end closes with
    // the panel transition instead of a fade.
    std::int32_t skippable = 0;
    std::int32_t skip = 0;
    std::int32_t finished = 0;
    std::int32_t panelClose = 0;
};

// Set by the scene states that post the context's background jobs; the jobs clear them when they end.
inline std::int32_t EventSceneContextBusy = 0;
inline std::int32_t EventSceneBusy = 0;

// Creates the context once; 0 on failure.
int CreateEventSceneContext(std::int32_t option);
// The context, or null.
CEventSceneContext* GetEventSceneContext();
// Forgets the context; nothing when there is none.
void ReleaseEventSceneContext();
// Plays the music that presentation `index` would leave playing, for a presentation that is not shown.
void ApplyPresentationMusic(std::int32_t index);
// Releases the event-scene interface texture and loads it again.
void LoadEventSceneTexture();
// The battle manager's event-scene player loads a scene, and finishes its loading.
void LoadEventScene(std::int32_t scene);
void FinishEventSceneLoad();
