// State 13: replays one battle event scene from the collections. It builds a small battle around the
// scene's stage, pushes the event scene driver (12) to play it and, once that pops, goes back to the
// collections (24) with their arguments; the record's battle set-up is restored as it was.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateGalleryReplay final : public CSceneState {
public:
    static constexpr std::int32_t kId = 13;
    static constexpr std::int32_t kCollectionId = 24;
    static constexpr std::int32_t kEventSceneDriverId = 12;
    // The replay's stage entries sit this far after the scene's stage.
    static constexpr std::int32_t kReplayEntryBase = 30;
    static constexpr std::uint16_t kReplayStage = 30;
    // The load steps of a replay battle.
    static constexpr std::uint32_t kReplayLoadSteps = 41055;
    static constexpr std::int32_t kMenuBackgroundMode = 2;

    // The six values of the battle set-up the replay borrows, as one copy holds them.
    struct SSetupValues {
        std::uint16_t entry;
        std::uint16_t stage;
        std::uint8_t selection;
        std::uint16_t secondSelection;
        std::uint8_t gameMode;
        std::uint8_t count;
    };

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t scene, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t sceneIndex = 0;
    std::int32_t done = 0;
    std::int32_t returnB = 0;
    std::int32_t returnC = 0;
    // The record's values before the replay: the set-up area's, then the battle section's copy.
    SSetupValues saved[2] = {};
    // The scene or its stage is not in the tables: nothing was built, the state goes back at once.
    std::int32_t refused = 0;
};
