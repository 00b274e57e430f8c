// State 15: plays one talk scene (a comic of portraits, caption and voices) with the skip question. Entered
// from the collections it goes back there; pushed by the session start's presentations it pops with its
// result.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateTalkScene final : public CSceneState {
public:
    static constexpr std::int32_t kId = 15;
    static constexpr std::int32_t kCollectionId = 24;
    static constexpr std::int32_t kQuestionId = 22;
    // The question's mode for a talk scene.
    static constexpr std::int32_t kQuestionMode = 2;
    static constexpr std::uint32_t kMusicFadeMs = 2000;
    static constexpr std::int32_t kSkipSound = 2;
    static constexpr std::int32_t kMenuBackgroundMode = 2;
    enum EPhase : std::int32_t { kPlaying = 1, kSkipping = 2, kClosing = 3, kFinished = 4, kNotEntered = 5 };

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t talk, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t phase = kNotEntered;
    // The scene ends covered instead of faded out.
    std::int32_t coverOnEnd = 0;
    std::int32_t skipped = 0;
    std::int32_t popWithResult = 0;
    std::int32_t fromCollection = 0;
    std::int32_t returnArgs[2] = {};

private:
    void CloseScreen() const;
    void Finish();
};
