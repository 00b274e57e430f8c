// State 20, pushed over the battle or a menu to show the portrait plate of the character the HUD's notice
// named, with the title and help bars; it pops when the plate is done or a reset is asked for. Beside it the
// background job that loads every character's images.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

struct S_BACK_READ_ARGS;

class CStatePortraitPlate final : public CSceneState {
public:
    static constexpr std::int32_t kId = 20;
    // Plate pictures exist for characters 0 to 66.
    static constexpr std::int32_t kPlatePictureCount = 67;

    std::int32_t GetId() override { return kId; }
    void Start() override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    std::int32_t done = 0;
    std::int32_t barsClosed = 0;

private:
    void CloseBars();
};

// The background reader's job: the images of every character whose image pair the game-system manager
// holds. 1.
std::int32_t LoadAllCharacterImagesJob(S_BACK_READ_ARGS* context);
