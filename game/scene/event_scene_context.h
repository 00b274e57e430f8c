// Least form: no event scene is initialised, loaded or played; it only holds the panel transition's fields,
// the scene index and ready word a load leaves, and its window stands for as long as it is ready; a loaded
// scene finishes at its first advance and draws nothing. Its presentation motion sets, scene record, motion
// list and voice levels are only the fields its callers fill; nothing loads them.
// The event-scene context that scene states prepare in the background.
#pragma once

#include <cstdint>

namespace zuno {
struct S_TEXTURE_RECORD;
}

// One presentation motion: its length in frames and its rate.
struct SPresentationMotion {
    std::uint32_t frameCount;
    float framesPerSecond;
};

// The motions of one presentation character: the idle body motion 0 (one variant), body motions 1..8 (start,
// loop, end) and the expressions 0..8 (start, loop, talking loop, end, neutral loop); a motion with no
// frames is missing.
struct SPresentationMotionSet {
    static constexpr std::int32_t kBodyMotions = 9;
    static constexpr std::int32_t kBodyVariants = 3;
    static constexpr std::int32_t kExpressions = 9;
    static constexpr std::int32_t kExpressionVariants = 5;
    std::int32_t key = 255;
    SPresentationMotion body[kBodyMotions][kBodyVariants] = {};
    SPresentationMotion expressions[kExpressions][kExpressionVariants] = {};
};

// A scene record's override of a model's costume texture variant.
struct SSceneTextureOverride {
    std::int32_t modelId;
    std::int32_t variant;
};

class CEventSceneContext {
public:
    static constexpr std::int32_t kMotionSets = 10;
    static constexpr std::int32_t kSceneOverrides = 4;
    static constexpr std::int32_t kVoiceChannels = 4;

    // The motion of a character's body motion or expression in a variant; null when the character, the
    // index or the variant has none.
    const SPresentationMotion* FindBodyMotion(std::int32_t key, std::int32_t index,
                                              std::int32_t variant) const;
    const SPresentationMotion* FindExpressionMotion(std::int32_t key, std::int32_t expression,
                                                    std::int32_t variant) const;
    // The scene record's texture variant for the model; fallback when it gives none.
    std::int32_t GetSceneTextureVariant(std::int32_t modelId, std::int32_t fallback) const;

    SPresentationMotionSet motionSets[kMotionSets];
    SSceneTextureOverride textureOverrides[kSceneOverrides] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
    // The costume variant column (0..) the scene record gives the cast.
    std::int32_t costumeVariantColumn = 0;
    // The motion list: the keyed table of model records and the attachment records.
    const std::uint8_t* motionModels = nullptr;
    std::uint32_t motionModelsSize = 0;
    const std::uint8_t* motionAttachments = nullptr;
    std::uint32_t motionAttachmentCount = 0;
    // What the display scene reads of the set-up: the costume flag, the single-speaker mode and the camera
    // record's view depth.
    std::int32_t costumeFlag = 0;
    std::int32_t singleSpeaker = 0;
    // The set-up's character (0: the player's own, dressed as the progress record says; 255: none).
    std::int32_t character = 255;
    // The backdrop element drawn under the display scene's characters while flagged: its picture over the
    // whole view.
    std::int32_t backdropFlagged = 0;
    const zuno::S_TEXTURE_RECORD* backdropTexture = nullptr;
    float cameraViewDepth = 10.0f;
    // The output level of each voice channel and whether the channel is busy, as the voice player reports.
    float voiceLevels[kVoiceChannels] = {};
    std::int32_t voiceBusy[kVoiceChannels] = {};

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
