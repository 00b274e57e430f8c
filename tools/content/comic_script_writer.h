// Comic scripts and message tables (ui/comic/comic_format.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/comic/comic_format.h"

namespace content {

// The script with its count and the commands as given.
std::vector<std::uint8_t> WriteComicScript(const std::vector<SComicCommand>& commands);
// A command of `type` whose words 1.. are `words` (the rest 0).
SComicCommand ComicCommand(std::int32_t type, std::initializer_list<std::int32_t> words = {});
// The texts back to back after the entries, each zero-terminated.
std::vector<std::uint8_t> WriteMessageTable(const std::vector<std::string>& texts);

}  // namespace content
