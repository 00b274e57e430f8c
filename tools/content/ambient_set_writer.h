// A stage's ambient sound file (game/sound/ambient_set_format.h): the 64-byte head before a payload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

// The smallest payload the reader accepts: the "SLOD" header, version 4, its own size and the zero word,
// and nothing after it.
std::vector<std::uint8_t> WriteEmptyAmbientPayload();
// The file: "_OLS", "0000", the total size with the head, then the payload.
std::vector<std::uint8_t> WriteAmbientSetFile(std::span<const std::uint8_t> payload);

}  // namespace content
