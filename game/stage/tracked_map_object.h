// Least form: tracked, animated and trap objects stand still: no track is followed, no animation played and no trap sprung.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CTrackedMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 168;
    static constexpr std::uint16_t kFlags = 0x2;
    explicit CTrackedMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};

class CAnimatedMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 232;
    static constexpr std::uint16_t kFlags = 0x3;
    explicit CAnimatedMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};

class CTrapMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 148;
    static constexpr std::uint16_t kFlags = 0x3;
    explicit CTrapMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};
