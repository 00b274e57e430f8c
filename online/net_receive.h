// The receiving side of the online records. There is no transport: nothing in the game calls it; tests and
// the fuzz harness feed it bytes. Main thread only.
#pragma once

#include <cstdint>

// Makes the record the type byte names (from the registry), reads it from the caller's bytes and applies it
// as sent by session player sourcePlayer (0 or 1); the record then goes back to the pool. Apply's result, or
// 0 for a record refused whole: an unknown type, a sender other than 0 or 1, bytes short of the record or
// beyond its largest size, or values that cannot describe a record (nothing of it is applied).
std::int32_t ReceiveNetRecord(const std::uint8_t* bytes, std::int32_t size, std::int32_t sourcePlayer);
