// State 17: after a lost battle, one full-screen picture with its sound for 150 updates, then the session
// end (19).
#pragma once

#include <cstdint>

#include "flow/end_picture_format.h"
#include "flow/scene_state.h"

namespace zuno {
class CDX9TexContext;
}

class CStateEndPicture final : public CSceneState {
public:
    static constexpr std::int32_t kId = 17;
    static constexpr std::int32_t kSessionEndId = 19;
    static constexpr std::uint32_t kPictureFile = kEndPictureFile;
    static constexpr std::int32_t kSound = 15;
    // Updates, not time: at 30 frames a second the picture stays twice as long.
    static constexpr std::int32_t kShownUpdates = 150;
    static constexpr std::uint32_t kMusicFadeMs = 2000;
    // Sound-effect voices fade out by this share of their volume a frame.
    static constexpr float kVoiceFadeFrames = 100.0f;

    ~CStateEndPicture() override;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    // Never set here.
    std::int32_t done = 0;
    std::int32_t frameCount = 0;
    // Null when the file was missing or made no texture.
    zuno::CDX9TexContext* picture = nullptr;

private:
    void ReleasePicture();
};
