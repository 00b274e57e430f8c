// Least form: usable objects cannot be used: they offer no action and keep their own save words as loaded.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CUsableMapObject : public TPropMapObjectWords<4> {
public:
    static constexpr std::int32_t kSize = 320;
    static constexpr std::int32_t kSizeType43 = 328;
    static constexpr std::uint16_t kFlags = 0x9;
    explicit CUsableMapObject(std::uint16_t flags) : TPropMapObjectWords<4>(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};

class CUsableMapObjectB : public TPropMapObjectWords<12> {
public:
    static constexpr std::int32_t kSize = 344;
    static constexpr std::uint16_t kFlags = 0x3;
    explicit CUsableMapObjectB(std::uint16_t flags) : TPropMapObjectWords<12>(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};

class CUsableMapObjectC : public TPropMapObjectWords<4> {
public:
    static constexpr std::int32_t kSize = 388;
    static constexpr std::uint16_t kFlags = 0xA;
    explicit CUsableMapObjectC(std::uint16_t flags) : TPropMapObjectWords<4>(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};
