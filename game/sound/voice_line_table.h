// Least form: no voice set or voice file is loaded and no line plays; the table keeps the flags, the
// history and the preloaded file numbers.
// The per-character voice flags and the recent-line history, and the preload of a battle's voice files.
#pragma once

#include <cstdint>

class CVoiceLineTable {
public:
    static constexpr int kCharacterCount = 91;
    static constexpr int kHistoryLength = 8;

    // Clears the recent-line history.
    void ResetHistory();
    // Clears the 91 flag words and the history.
    void ClearVoiceFlags();
    // Loads the voice sets of the flagged characters (every line with all set) and releases those of the
    // others; 0 when a set finds no free slot.
    int LoadSets(std::int32_t all);
    void Update(std::int32_t unused);

    std::uint16_t flags[kCharacterCount] = {};
    std::int32_t history[kHistoryLength] = {};
};

CVoiceLineTable& GetVoiceLineTable();

// The voice files a battle preloads.
struct SVoicePreload {
    static constexpr int kCapacity = 128;
    std::int32_t count;
    std::int32_t fileNumbers[kCapacity];
};

// Frees the previous preload block, then preloads the voice files of the numbers (at most 128 are taken).
// The first and last arguments are always 0.
void PreloadVoiceFiles(std::int32_t unused, const std::int32_t* fileNumbers, std::int32_t count,
                       std::int32_t unused2);
const SVoicePreload& GetVoicePreload();
