// Least form: no bank is read and no sound plays; the manager keeps which banks are loaded and their
// header files.
// The sound-effect manager: banks of sound effects, the ambient zone and the requests of a session.
#pragma once

#include <cstdint>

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

    // Loads a bank from its header and data files; 0 on failure.
    int LoadBank(std::int32_t slot, std::int32_t kind, std::uint32_t headerFile, std::uint32_t dataFile,
                 zuno::IMemoryAllocator* allocator, zuno::IMemoryAllocator* fileAllocator);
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
    // The header file of each loaded bank.
    std::uint32_t bankHeaderFile[kBankCount] = {};
};

CSeManager& GetSeManager();
