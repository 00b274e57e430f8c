// State 14: plays one event scene of the event-scene context, loading it first unless the session start
// preloaded it, offers the skip question and pops; entered from the collection menu it goes back there.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateEventScene final : public CSceneState {
public:
    static constexpr std::int32_t kId = 14;
    enum EStep : std::int32_t {
        kStepWaitFade = 0,
        kStepCreateContext = 1,
        kStepLoadScene = 2,
        kStepPlaying = 3,
        kStepSkipped = 4,
        kStepClosing = 5,
        kStepEnd = 6,
        kStepNone = 7
    };
    // Scenes that show the menu background as the collection's scenes do.
    static constexpr std::int32_t kFirstSpecialScene = 147;
    static constexpr std::int32_t kLastSpecialScene = 149;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t scene, std::int32_t b, std::int32_t collectionArg1, std::int32_t collectionArg2) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t skip, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t step = kStepNone;
    std::int32_t sceneIndex = 0;
    std::int32_t loadedHere = 0;
    std::int32_t fromCollection = 0;
    std::int32_t collectionArgs[2] = {};
    std::int32_t specialScene = 0;
    // The music before the scene, played again at Leave.
    std::int32_t savedTrack = 0;
    std::int32_t savedPosition = 0;

private:
    bool UsesMenuBackground() const { return fromCollection != 0 || specialScene != 0; }
    void EndPlayback();
    void Finish();
};
