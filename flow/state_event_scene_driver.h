// State 12: plays one battle event scene over the frozen battle (pushed by the battle play state, the
// gallery replay and the event queue): loads or starts the battle manager's event scene, plays it with a
// skip, tears it down and pops with whether it was played. A scene that decides the battle pops with the
// arguments that end it.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CBattleMap;
class CEventScene;

class CStateEventSceneDriver final : public CSceneState {
public:
    static constexpr std::int32_t kId = 12;
    enum EMode : std::int32_t {
        kModeLoad = 0,
        kModeRequestScene = 1,
        kModePrepared = 2,
        kModeStart = 3,
        kModePreparedStart = 4,
        kModePlaying = 5,
        kModeMovie = 6,
        kModeFadeOut = 7,
        kModeWaitFadeOut = 8,
        kModeEndScene = 9,
        kModeCleanUp = 10,
        kModeCountdown = 11,
        kModeAfterMovie = 12,
        kModeDecide = 13,
        kModeWaitSilence = 14
    };
    // The movie a prepared scene ends with is its id plus this.
    static constexpr std::int32_t kMovieBase = 24;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override;
    void PostDraw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t countdown = 0;
    std::int32_t mode = kModeLoad;
    std::int32_t skipRequested = 0;
    std::int32_t requestScene = 0;
    std::int32_t replay = 0;
    std::int32_t prepared = 0;
    std::int32_t resetSeen = 0;
    // The map a request scene shows; owned.
    CBattleMap* battleMap = nullptr;
    std::int32_t mapLinked = 0;
    std::int32_t forceDraw = 0;
    // The pop has been committed; the state does nothing more.
    std::int32_t popped = 0;

private:
    // One mode routine with the scene time; true when the frame goes on to the world update.
    bool RunMode(float& seconds);
    bool UpdatePlaying(CEventScene* scene, float& seconds);
    void UpdateCountdown();
    void UpdateAfterMovie();
    void Decide();
    void UpdateWorld(float seconds);
    // Counts the scene as played when its row says so: the battle manager's bit is set. True when played.
    bool CountPlayed(bool kindVictory);
    void PopWith(std::int32_t played);
    void PauseSounds() const;
    void CreateBattleMap();
    void CleanUpFrame(float seconds);
};

// Copies the light set of the stage area under the scene's placement into both of the scene's copies;
// nothing when the stage, its light set table or the area's row is missing.
void CopyAreaLightSet(CEventScene& scene);

// The voice line command of the event-scene context: voices that play stop, then a voice id that is not
// negative gets a channel. `wait` is the command's wait word, cleared when a channel was asked for.
void RunEventSceneVoiceCommand(std::int32_t voiceId, std::int32_t* wait);

// A portrait panel's opacity (0..255) and its offset in pixels along its direction at time t: mode 0
// leaves, 1 enters, 2 stands; false for another mode (nothing is drawn).
struct SPortraitPanelLook {
    float opacity;
    float offsetX;
    float offsetY;
};
bool ComputePortraitPanelLook(std::int32_t mode, std::int32_t direction, float t, SPortraitPanelLook* look);
