// Least form: toppling objects do not topple and do not read their run-time placement entry; their own save words are kept as loaded.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CToppleMapObject : public TPropMapObjectWords<16> {
public:
    static constexpr std::int32_t kSize = 220;
    static constexpr std::uint16_t kFlags = 0xB;
    explicit CToppleMapObject(std::uint16_t flags) : TPropMapObjectWords<16>(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};
