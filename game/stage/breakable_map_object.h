// Least form: breakable objects do not break: hits change nothing and no fragments are spawned.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CBreakableMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 156;
    static constexpr std::uint16_t kFlags = 0x9;
    explicit CBreakableMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};
