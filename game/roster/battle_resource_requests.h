// Where the battle's resource preload sends its requests for icons and pooled resources: the game-system
// manager's icon table and pools while a battle loads (the composition root implements it), or a recorder in
// the tests, which read what the preload asked for without loading it.
#pragma once

#include <cstdint>

class IBattleResourceRequests {
public:
    virtual ~IBattleResourceRequests() = default;
    // Every present variant of the character icon entry.
    virtual void RequestCharacterIcon(std::int32_t entry) = 0;
    // The motion set with the motion variants of the mask.
    virtual void RequestMotionSet(std::int32_t set, std::uint32_t motionMask) = 0;
    // The resource character's model and texture in a team colour, its linked rows followed.
    virtual void RequestResourceRow(std::int32_t row, std::uint32_t motionMask, std::uint32_t characterMask,
                                    int shared, std::int32_t colour) = 0;
    // The body's character resources with the body flags.
    virtual void RequestBody(std::int32_t body, std::uint32_t flags) = 0;
};
