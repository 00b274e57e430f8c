// A gimmick change that takes time, started by an action and updated by the manager each frame until it
// reports the end: moving, turning, scaling or fading a map object or one of its parts, following a stage
// path or a unit, spinning, pulsing a highlight, raising the surface level, or holding its unit. A track
// remembers its action and object, so it can be written into the mid-battle save and rebuilt.
#pragma once

#include <cstdint>

class CGimmickAction;
class CMapObject;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CGimmickTrack {
public:
    // Track kinds.
    static constexpr std::int32_t kPath = 0;
    static constexpr std::int32_t kMove = 1;
    static constexpr std::int32_t kRotate = 2;
    static constexpr std::int32_t kScale = 3;
    static constexpr std::int32_t kWait = 4;
    static constexpr std::int32_t kTurnToward = 5;
    static constexpr std::int32_t kSpin = 6;
    static constexpr std::int32_t kSurfaceLevel = 7;
    static constexpr std::int32_t kFollow = 8;
    static constexpr std::int32_t kFade = 9;
    static constexpr std::int32_t kFaceHit = 10;
    static constexpr std::int32_t kPulse = 11;

    CGimmickTrack() = default;
    CGimmickTrack(const CGimmickTrack&) = delete;
    CGimmickTrack& operator=(const CGimmickTrack&) = delete;
    virtual ~CGimmickTrack() = default;
    // The 9-byte record header from the action (type, unit, serial, action index, instance) and the payload;
    // the end.
    virtual std::uint8_t* SaveState(std::uint8_t* out) const;
    // Reads the payload (its length checked by the caller); the end.
    virtual const std::uint8_t* LoadState(const std::uint8_t* in);
    // 1 when finished.
    virtual int Update(float step);
    // Starts from the action's parameters on the object: 0 when it cannot start.
    virtual int Start();

    std::int32_t kind = 0;
    CGimmickAction* action = nullptr;
    CMapObject* object = nullptr;
    // The manager's list, in start order.
    CGimmickTrack* next = nullptr;

protected:
    virtual std::uint8_t* SavePayload(std::uint8_t* out) const;
};

// A new track of the kind the action type starts, from the allocator; null for a type that starts none.
CGimmickTrack* MakeGimmickTrack(zuno::IMemoryAllocator* allocator, std::int32_t actionType);
// Durations given in 60ths of a second, in frames of the running rate.
float ConvertGimmickFrames(float frames);

// Geometry shared by the tracks and the slots (row vectors, translation in row 3).
// The rotation about the axis (normalised unless nearly unit) by the angle of the sine and cosine.
void MakeAxisAngleMatrix(const float axis[3], float sine, float cosine, float out[16]);
// The part's current matrix (-1: the object) and its reference matrix.
void GetPartCurrentMatrix(const CMapObject& object, std::int32_t part, float out[16]);
void GetPartReferenceMatrix(const CMapObject& object, std::int32_t part, float out[16]);
// Writes the part's matrix (-1: the object) and re-applies the object's world matrix.
void SetPartMatrix(CMapObject& object, std::int32_t part, const float matrix[16]);
// matrix := (about the part's attachment node, or its own origin) rotation about axis 0..2 x matrix.
void RotatePartAboutPivot(const CMapObject& object, std::int32_t axis, float angle, float matrix[16],
                          std::int32_t part);
// matrix := scale x (for a part: the pivot's correction) x matrix.
void ScalePartAboutPivot(float sx, float sy, float sz, float matrix[16], std::int32_t part, const float pivot[4]);
// The part's world position (at its attachment node when it has one) and its z axis.
void GetPartFrame(const CMapObject& object, std::int32_t part, float position[3], float direction[3]);
// The angle of v about the axis, seen in the look frame of the reference; in [-pi, pi).
float AngleAboutAxis(const float v[3], const float reference[3], std::int32_t axis);
float PartAngle(const CMapObject& object, std::int32_t part, std::int32_t axis);
// The attachment node of the part: position and direction in the part's frame; 0 without one.
int GetPartNode(const CMapObject& object, std::int32_t part, float position[4], float direction[4]);
