// Least form: no bank is read, the request pool is not started, and restricted mode and the volumes are not
// kept; the manager keeps which banks are loaded with their header files and tags, and answers cue lookups
// from the header payload set for a slot.
// The sound-effect manager: banks of sound effects, the ambient zone and the requests of a session.
#pragma once

#include <cstdint>

#include "game/sound/se_request.h"

namespace zuno {
class IMemoryAllocator;
}

class CSeManager {
public:
    static constexpr int kBankCount = 64;
    // Banks 5 and 6 hold the stage's sounds; banks 4 to 63 belong to the session.
    static constexpr int kStageBank = 5;
    static constexpr int kSecondStageBank = 6;

    // The bank slot that background sound sets use.
    static constexpr int kSoundSetBank = 7;

    CSeManager();

    // Loads a bank from its header and data files; 0 on failure.
    int LoadBank(std::int32_t slot, std::int32_t kind, std::uint32_t headerFile, std::uint32_t dataFile,
                 zuno::IMemoryAllocator* allocator, zuno::IMemoryAllocator* fileAllocator);
    // A character's voice bank with the cues whose selection byte is above 0; 0 on failure.
    int LoadVoiceBank(std::int32_t slot, std::int32_t tag, std::uint32_t dataFile, std::uint32_t headerFile,
                      const std::uint8_t* selection, zuno::IMemoryAllocator* allocator,
                      zuno::IMemoryAllocator* fileAllocator);
    // A request of (bank, id) that starts in the next pool update, or null: a bank above 63 or not loaded,
    // an id above 127, a repeat or an empty pool.
    CSeRequest* PlaySe(std::int32_t bank, std::int32_t id, std::int32_t autoRelease);
    // The same at a position (3 floats).
    CSeRequest* PlaySeAt(std::int32_t bank, std::int32_t id, const float* position, std::int32_t autoRelease);
    // Whether the bank has the cue.
    bool HasCue(std::int32_t bank, std::int32_t cue) const;
    // Priority of cue A minus that of cue B (above 0: A outranks B); -1 when slot A has no header, 1 when
    // slot B has none.
    int CompareCuePriority(std::int32_t slotA, std::int32_t cueA, std::int32_t slotB, std::int32_t cueB) const;
    // The map's two stage sound sets; 0 on failure.
    int LoadStageSounds(std::int32_t map);
    int LoadStageSounds2(std::int32_t map);
    // Nothing for a bank that is not loaded or out of range.
    void UnloadBank(std::int32_t slot);
    // Stops and releases the ambient zone.
    void StopAmbient();
    // Stops every request, unloads banks 4 to 63 and releases the voice sets.
    void ReleaseSessionSounds();

    std::uint8_t bankLoaded[kBankCount] = {};
    // Bit 0 switches the request pool's repeat filter off.
    std::int32_t filterOff = 0;
    // The tag each slot's content was loaded with, -1 = none.
    std::int32_t bankTag[kBankCount] = {};
    // Each slot's bank header payload and its size, null when none.
    const std::uint8_t* bankHeader[kBankCount] = {};
    std::uint32_t bankHeaderSize[kBankCount] = {};
    CSeRequestPool requestPool;
    // The header file of each loaded bank.
    std::uint32_t bankHeaderFile[kBankCount] = {};
};

CSeManager& GetSeManager();
