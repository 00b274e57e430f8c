// A unit controller of the battle roster: the officer it commands for, its unit, its state word and the two
// 16-bit combat values that a level-up replaces. The whole controller comes with the roster.
#pragma once

#include <cstdint>

class COfficer;
class CUnit;

class CUnitController {
public:
    static constexpr std::uint32_t kStateBit23 = 0x800000;

    int HasStateBit23() const { return (stateWord & kStateBit23) != 0 ? 1 : 0; }
    // Each stores the value clamped to 1..10,000 as the first or second combat value and returns it.
    std::uint32_t SetStatA(std::uint32_t value);
    std::uint32_t SetStatB(std::uint32_t value);

    std::uint32_t stateWord = 0;
    std::uint16_t combatValues[2] = {};
    // The character the unit plays; kNoCharacter for none.
    static constexpr std::uint8_t kNoCharacter = 255;
    std::uint8_t characterId = kNoCharacter;
    COfficer* officer = nullptr;
    CUnit* unit = nullptr;
};
