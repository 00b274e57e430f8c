// The loaded battle message file, shared by its loader (battle_message_data.cpp) and the block loader
// (character_message_blocks.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/battle/battle_message_format.h"

struct SBattleMessageStore {
    // A copy of each section but the directory; empty when absent.
    std::vector<std::uint8_t> sections[kMessageSections];
    // One entry per block number of the directory; an empty entry is a block not loaded.
    std::vector<std::vector<std::uint8_t>> blocks;
    bool loaded = false;
};

SBattleMessageStore& GetBattleMessageStore();
// Where a section lies in a file image whose section table is whole: 0 when it lies outside the image.
int FindMessageSection(const std::uint8_t* image, std::uint32_t size, std::uint32_t section,
                       std::uint32_t* offset, std::uint32_t* length);
// Entry i of a counted table: 0 when the table or the entry lies outside the data.
int FindCountedEntry(const std::uint8_t* data, std::uint64_t size, std::uint32_t index, std::uint32_t* offset,
                     std::uint32_t* length);
// Loads the current language's file whole into a vector; empty when missing.
std::vector<std::uint8_t> LoadBattleMessageFile();
