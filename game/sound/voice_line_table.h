// Least form: no voice set or voice file is loaded and no line plays; the table keeps the flags, the
// history and the preloaded file numbers.
// The per-character voice flags and the recent-line history, and the preload of a battle's voice files.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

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

// One voice file in the preload block: its number, and where its data lies in the block.
struct SVoicePreloadEntry {
    std::int32_t fileNumber;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t reserved;
};

// The voice files a battle preloads: one block, on the file read manager's pool, that begins with an entry
// per file. The voice data is not read yet, so every size is 0.
struct SVoicePreload {
    static constexpr int kCapacity = 128;
    std::int32_t count = 0;
    SVoicePreloadEntry* entries = nullptr;  // the block; null when none is held
    zuno::IMemoryAllocator* allocator = nullptr;
};

// Frees the previous preload block, then takes a new one for the voice files of the numbers (at most 128
// are taken); 0 when the block cannot be had. The first and last arguments are always 0.
int PreloadVoiceFiles(std::int32_t unused, const std::int32_t* fileNumbers, std::int32_t count,
                      std::int32_t unused2);
// Frees the preload block; for the sound system's shutdown.
void ReleaseVoicePreload();
const SVoicePreload& GetVoicePreload();
