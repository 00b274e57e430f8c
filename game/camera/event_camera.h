// The event camera: plays an authored camera motion inside a frame that follows a unit (or one of its bones)
// or stands at a fixed placement, and the ground clamp that keeps a camera's eye above the stage.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/camera_setting.h"
#include "game/camera/game_camera.h"

namespace zuno {
class CMotionData;
}
class CUnit;

class CEventCamera : public CGameCamera {
public:
    // flags.
    static constexpr std::uint32_t kFollowUnit = 0x1;
    static constexpr std::uint32_t kInstantReturn = 0x2;
    static constexpr std::uint32_t kRelativeToMotionTarget = 0x4;
    static constexpr std::uint32_t kOption8 = 0x8;
    static constexpr std::uint32_t kHoldAtEnd = 0x10;
    static constexpr std::uint32_t kFirstFrame = 0x20;
    static constexpr std::uint32_t kSecondFrame = 0x40;
    static constexpr std::uint32_t kRebuildFrameOnce = 0x80;
    static constexpr std::uint32_t kGroundOrigin = 0x100;
    static constexpr std::uint32_t kMainFacing = 0x200;
    static constexpr std::uint32_t kKeepAboveGround = 0x400;
    static constexpr std::uint32_t kStopped = 0x800;
    static constexpr std::uint32_t kUnscaledTime = 0x1000;
    static constexpr std::uint32_t kBehindCheck = 0x2000;
    static constexpr std::uint32_t kUnitIsPlayerFocus = 0x4000;
    static constexpr std::uint32_t kScaleHeightBySize = 0x8000;
    static constexpr std::uint32_t kReachedEnd = 0x10000;
    static constexpr std::uint32_t kAddUnitHeight = 0x20000;

    CEventCamera();

    // Arms the camera with the setting's motion, unit or placement and switches. 0 for a setting without a
    // motion: there is nothing to play, and callers fall back to another shot.
    int Start(const CCameraSetting& setting);
    // One frame: the battle step in seconds with and without slow motion.
    void Update(float dtScaled, float dtUnscaled);
    // False once the unit left play (and from then on): the camera has stopped for good.
    bool CanPlay();
    // The frame from the unit: origin at its bone, ground or position, forward along its facing, up +y.
    void BuildUnitFrame();
    // No closing blend: the key unset and its time 0.
    void ClearEndBlend();
    // -1 before the closing blend's last `endBlend.time` seconds, then 0 rising to 1 at the end.
    float GetEndBlendFactor() const;
    // Inside the closing blend: a blend is set and no more than its time is left.
    bool IsInEndBlend() const;
    // Stopped, or (neither held at its end nor past it) its time reached the end.
    bool HasEnded() const;

    // An alternative camera motion on its own clock, set by the event player.
    const zuno::CMotionData* altMotion = nullptr;
    float altTime = 0.0f;
    CCameraPositionKey endBlend;
    // Per axis, how far the unit may move while the first frame holds before the frame follows it.
    float frameMoveLimit[3] = {};
    // The space the motion plays in (rows: right, up, forward, origin).
    zuno::S_MATRIX44 frame = {};
    const zuno::CMotionData* motion = nullptr;
    float nearZ = 0.0f;
    float farZ = 0.0f;
    CUnit* unit = nullptr;
    std::int32_t boneIndex = -1;
    float time = 0.0f;
    float endTime = 0.0f;
    float fixedFrame = 0.0f;
    float speed = 0.0f;
    std::uint32_t flags = 0;

private:
    // Ends the closing blend at once when the eye swung more than 100 degrees from the frame's forward axis.
    void CheckBehind();
};

// Pulls the camera's eye out of the stage and to at least 10 above the ground under it, and chooses the
// near distance by how close the target is. 1 when the eye moved; 0 without a stage.
int KeepEyeAboveGround(CGameCamera& camera);
