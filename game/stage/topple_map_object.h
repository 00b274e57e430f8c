// Least form: toppling objects do not topple yet.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

// The behaviour of the objects placed at run time (game/stage/placed_object_requests.h), which derive from it.
class CToppleMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 220;
    static constexpr std::uint16_t kFlags = 0xB;
    explicit CToppleMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};
