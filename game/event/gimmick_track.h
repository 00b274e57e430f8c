// A gimmick change that takes time, started by an action and updated by the manager each frame until it
// reports the end. The base writes the saved record's header alone, reads nothing and ends at once; the
// kinds that move, turn, scale, fade or wait are built over it.
#pragma once

#include <cstdint>

class CGimmickAction;
class CMapObject;

class CGimmickTrack {
public:
    // Track kinds.
    static constexpr std::int32_t kPath = 0;
    static constexpr std::int32_t kTurnToward = 5;
    static constexpr std::int32_t kSpin = 6;
    static constexpr std::int32_t kFollow = 8;
    static constexpr std::int32_t kPulse = 11;

    CGimmickTrack() = default;
    CGimmickTrack(const CGimmickTrack&) = delete;
    CGimmickTrack& operator=(const CGimmickTrack&) = delete;
    virtual ~CGimmickTrack() = default;
    // The 9-byte record header from the action (type, unit, serial, action index, instance) and the payload;
    // the end.
    virtual std::uint8_t* SaveState(std::uint8_t* out) const;
    // Reads the payload; the end.
    virtual const std::uint8_t* LoadState(const std::uint8_t* in);
    // 1 when finished.
    virtual int Update(float step);

    std::int32_t kind = 0;
    CGimmickAction* action = nullptr;
    CMapObject* object = nullptr;
    // The manager's list, in start order.
    CGimmickTrack* next = nullptr;
};
