// State 33, the character select: owns the character-select hub (on pool 7) for its whole life and drives
// it each frame; the hub makes its own transitions. While the hub pushes the hub sub-menu or the save-data
// state this state is suspended, its 3D scene not rendered, and resumes with their answer.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CCharacterSelectHub;

class CStateCharacterSelect final : public CSceneState {
public:
    static constexpr std::int32_t kId = 33;
    static constexpr std::int32_t kHubPool = 7;
    // Mode 1: entered from the hub entry.
    static constexpr std::int32_t kModeFromEntry = 1;
    // The hub music of profile slot 1, of the others, and the tracks that keep playing over it.
    static constexpr std::int32_t kSlotOneTrack = 59;
    static constexpr std::int32_t kTrack = 61;
    static constexpr std::int32_t kKeptTrack = 76;
    static constexpr std::int32_t kForeignTrack = 42;
    static constexpr std::uint32_t kMusicStopMs = 2000;
    static constexpr float kFadeSeconds = 0.5f;
    // The stage object's flag that stops the hub's 3D scene.
    static constexpr std::uint8_t kStageStopped = 0x8;

    // The hub music wanted now; -1 for none (the current track stays).
    static std::int32_t WantedTrack(std::int32_t profileSlot, std::int32_t currentTrack);

    ~CStateCharacterSelect() override;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Suspend() override;

    CCharacterSelectHub* hub = nullptr;
    std::int32_t mode = 0;

private:
    void ReleaseHub();
};
