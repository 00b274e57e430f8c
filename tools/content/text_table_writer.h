// Text table files and tag-name files.
//
// Text table (little-endian): a word written 0; at +4 + 4s the offset of section s from the file start;
// each section a u32 count n, n entries of {u32 offset of the string from the section start, u32 0}, then
// the strings, UTF-8, each ended by a zero byte.
//
// Tag-name file: u32 version 1; u32 offset T of the name table; at T a u32 count N, then N entries of
// {u32 offset of the zero-terminated name from T, u32 0}, then the names. Name i stands for the icon
// glyph U+E000 + i.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

using TextSection = std::vector<std::string>;

std::vector<std::uint8_t> BuildTextTable(const std::vector<TextSection>& sections);
std::vector<std::uint8_t> BuildTagNameFile(const std::vector<std::string>& names);

}  // namespace content
