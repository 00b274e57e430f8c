// Least form: owned bases and their flag displays are props: no owner, no flag colours, no area gates.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class COwnedBaseMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 176;
    static constexpr std::uint16_t kFlags = 0x203;
    explicit COwnedBaseMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};

class CBaseFlagMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 148;
    static constexpr std::uint16_t kFlags = 0x1;
    explicit CBaseFlagMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};
