// Least form: gates keep the base object's gate state and save words; they do not open or close over time, move their parts or change navigation links, and a lock gate's lock is not read.
#pragma once

#include <cstdint>

#include "game/stage/prop_map_object.h"

class CGateMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 236;
    static constexpr std::uint16_t kFlags = 0x23;
    explicit CGateMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
};

// A gate opened by a switch: its lock word follows the base record.
class CLockGateMapObject : public TPropMapObjectWords<4> {
public:
    static constexpr std::int32_t kSize = 252;
    static constexpr std::uint16_t kFlags = 0x23;
    explicit CLockGateMapObject(std::uint16_t flags) : TPropMapObjectWords<4>(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
    // 1 while the gate is locked: its link stays closed until the lock is lifted.
    std::uint32_t GetLockWord() const {
        return kindWords[0] | (std::uint32_t{kindWords[1]} << 8) | (std::uint32_t{kindWords[2]} << 16) |
               (std::uint32_t{kindWords[3]} << 24);
    }
    void SetLockWord(std::uint32_t word) {
        for (int b = 0; b < 4; ++b) kindWords[b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
};
