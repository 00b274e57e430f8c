// State 18, the battle start: turns a prepared game session into a running battle. It starts the session
// and its three load-step lists unless an earlier state did, shows the title card with the load progress
// while the steps and background jobs run, sets the battle world up, waits for an online peer, and replaces
// itself with the battle play state (11). A failed step, a reset or an abort fades out, releases the session
// and replaces it with the session end (19).
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateBattleStart final : public CSceneState {
public:
    static constexpr std::int32_t kId = 18;
    static constexpr std::int32_t kBattleId = 11;
    static constexpr std::int32_t kSessionEndId = 19;
    static constexpr std::int32_t kSessionStartId = 38;

    enum : std::int32_t {
        kStepWaitLoad = 0,
        kStepBuildWorld = 1,
        kStepCharacterImages = 2,
        kStepWaitReader = 3,
        kStepHandshake = 4,
        kStepOnlineWait = 5,
        kStepAbort = 6
    };

    // Updates an online start may wait for its peer before the battle starts anyway.
    static constexpr std::int32_t kOnlineWaitFrames = 1800;
    // The system message window's error for an online start that failed or timed out.
    static constexpr std::uint32_t kErrorOnlineStart = 0x90000009u;
    static constexpr std::uint32_t kMusicStopMs = 2000;
    // Sound 4 of bank 0: a button ends the demo's loading.
    static constexpr std::uint32_t kDemoCancelSoundCode = 4;
    // The status indicator's text while the peer's start is awaited.
    static constexpr std::int32_t kOnlineWaitText = 5;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    std::int32_t aborting = 0;
    std::int32_t step = kStepWaitLoad;
    // A retried battle: the progress record's restart word at entry.
    std::int32_t restart = 0;
    // Entered for a further battle of the same game session.
    std::int32_t continuesSession = 0;
    std::int32_t done = 0;
    std::int32_t fadingOut = 0;
    // The load lists were running at entry: the title card stands behind the progress display.
    std::int32_t loadWasRunning = 0;
    std::int32_t onlineWaitFrames = 0;
    std::int32_t onlineFailed = 0;

private:
    void UpdateStep();
    void UpdateWaitLoad();
    void UpdateBuildWorld();
    void UpdateCharacterImages();
    void UpdateWaitReader();
    void UpdateHandshake();
    void UpdateOnlineWait();
    void UpdateAbort();
    void Abort();
    void MayStart();
    void FailOnlineStart();
};
