// The engine's sound-effect player: the library's player in the object's own allocation, and the bank
// objects whose payloads it registered. The manager holds one use of each while the library holds its
// payload, so a bank is never freed under the player. Bank calls come from the game's sound-effect
// manager thread only; the game calls the library player itself directly.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "sound/se/pavo_se_manager.h"

class CPavoSePlayer;

namespace zuno {

class CSoundDevice;
class CSoundBankHeaderData;
class CSoundBankData;
class IMemoryAllocator;

class CSoundEffectManager : public CCountedResource {
public:
    // Unregisters every bank slot, drops the uses the manager holds, shuts the player down and frees all.
    void Destroy() override;

    // Registers the pair's payloads into slot 0 of the bank (either may be null, which the library
    // refuses) and drops the uses of the pair it replaced once the library let it go. False when the
    // library refuses the pair; the previous pair's uses are then dropped too if the library no longer
    // holds it, as after a header that is not a cue bank.
    bool SetBank(std::uint32_t bank, std::uint32_t reserved, CSoundBankHeaderData* header,
                 CSoundBankData* data);
    // The registered objects behind slot 0's payloads (either null when the slot does not show it); -5 for
    // a bad bank or null outputs, and when the slot shows no object of the manager's.
    int GetBankObjects(std::uint32_t bank, CSoundBankHeaderData** header, CSoundBankData** data);

    CPavoSePlayer* GetPlayer() const { return player; }
    CSoundDevice* GetDevice() const { return device; }
    const SePlayerParams& GetParams() const { return params; }

private:
    friend class CSoundDevice;
    CSoundEffectManager(CSoundDevice* device, IMemoryAllocator* allocator)
        : device(device), allocator(allocator) {}
    ~CSoundEffectManager() override = default;

    // The objects the manager registered into slot 0 of a bank, with their payloads. An entry counts only
    // while the slot shows its payload: the game may unregister a bank through the player and drop the
    // manager's uses itself, so an entry the slot no longer shows is never touched.
    struct SBankObjects {
        CSoundBankHeaderData* header;
        const void* headerPayload;
        CSoundBankData* data;
        const void* dataPayload;
    };

    // The recorded objects whose payloads slot 0 of the bank shows now (null for the others).
    SBankObjects Registered(std::uint32_t bank);

    CSoundDevice* device;
    IMemoryAllocator* allocator;
    CPavoSePlayer* player = nullptr;
    SePlayerParams params{};
    SBankObjects banks[kSeMaxBanks] = {};
};

}  // namespace zuno
