// State 24, the collections: the gallery's screens, entered from the main menu and, with a collection's
// arguments, from the gallery replay, event scene and talk scene states. Its Enter loads the collection's
// resources on the initialisation thread and never draws; its music is track 43. When its screens end, or
// on a reset once the gallery loader has settled, it fades out and leaves through the menu loader.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateCollectionMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 24;
    static constexpr std::int32_t kTrack = 43;
    static constexpr std::int32_t kTopScreen = 51;
    static constexpr std::int32_t kReturnScreen = 54;
    static constexpr std::uint32_t kMusicStopMs = 2000;
    static constexpr std::int32_t kScreenIds[] = {13, 47, 48, 49, 51, 52, 53, 54, 55, 56, 57, 59, 61, 62};

    // Threaded entry, with the loading indicator drawn meanwhile.
    CStateCollectionMenu();

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    std::int32_t revealPending = 0;
    std::int32_t closing = 0;
};

