// Character icon files, shared by the reader (ui/resources/character_icon_table.cpp) and the writer
// (tools/content/icon_availability_writer.cpp).
//
// The availability file, little-endian: u32 byte count (seven flag bytes per image key), 12 bytes that are
// not read, then from byte 16 seven bytes per image key: byte v non-zero means icon variant v of that key
// exists. The icon pack is a texture pack whose item key x 7 + variant is that variant's icon.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kIconAvailabilityFileId = 3542;
inline constexpr std::uint32_t kCharacterIconPackFileId = 3543;
inline constexpr std::uint32_t kIconAvailabilityHeaderBytes = 16;
inline constexpr std::uint32_t kIconVariantsPerKey = 7;
