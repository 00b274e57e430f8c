// Least form: the rows' level byte, stance, target and weapon ids and minimum count are not compared (the
// unit's action state holds none of them yet), CheckGaugeConditions reports no failure, and a confirmed
// row sets no bit.
// The choice of a unit's next action row: the first row of a list whose conditions the unit's state meets.
// The rows are the transitions of an action record (game/data/character_action_format.h); it runs in the
// unit's think pass on its worker channel and reads only the rows and its arguments.
#pragma once

#include <cstdint>

// Walks the transition list of `owner` (an action record) and leaves the first row that passes in
// cursor[*cursorIndex]: its input bits in inputs[its input word], its state and environment masks, its keys
// (255: any), its context-mask bit (255: none), the time t inside its window (strict: a far start refuses a
// row that needs input), the random half and the gauge test. The other cursor slot holds the next row while
// the walk runs. False when no row passes.
bool SelectActionRow(bool strict, const std::uint8_t* owner, std::uint32_t stateMask,
                     std::uint32_t environmentMask, std::uint32_t contextMask, float t,
                     const std::uint32_t* inputs, const std::uint8_t* cursor[2], std::uint8_t key1,
                     std::uint8_t key2, std::int32_t* cursorIndex, std::uint32_t random, std::uint16_t count);
// True when a gauge condition of the row fails for the masked gauges.
bool CheckGaugeConditions(std::uint32_t mask, const std::uint8_t* row);
