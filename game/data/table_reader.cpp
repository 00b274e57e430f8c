/*
 * Reads a signed field through the aligned unsigned read: 0xFFFFFFFF becomes -1.
 */
#include "game/data/table_reader.h"

std::int32_t CTableReader::ReadS32() {
    return static_cast<std::int32_t>(ReadU32());
}
