/*
 * Keeps the uses of bank objects in step with the payload pointers that the sound-effect player
 * holds. The player is given raw payloads, so the manager records which object each came from, and
 * Registered trusts a record only while the player's slot 0 still shows the same pointer. SetBank,
 * GetBankObjects and Destroy all go through that check before they report or drop an object.
 */
#include "sound/engine/sound_effect_manager.h"

#include "engine/core/memory_allocator.h"
#include "sound/core/pavo_conventions.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/se/pavo_se_player.h"

namespace zuno {

namespace {

void DropUses(CSoundBankHeaderData* header, CSoundBankData* data) {
    if (header != nullptr) header->Release();
    if (data != nullptr) data->Release();
}

}  // namespace

CSoundEffectManager::SBankObjects CSoundEffectManager::Registered(std::uint32_t bank) {
    SBankObjects shown{};
    const void* header = nullptr;
    const void* data = nullptr;
    if (bank >= params.bankCount || player->GetBankSlot(bank, 0, &header, &data) != kPavoOk) return shown;
    const SBankObjects& recorded = banks[bank];
    // Header and data are matched separately, so one can be shown without the other. A payload
    // that fits no record shows as null.
    if (header != nullptr && header == recorded.headerPayload) {
        shown.header = recorded.header;
        shown.headerPayload = header;
    }
    if (data != nullptr && data == recorded.dataPayload) {
        shown.data = recorded.data;
        shown.dataPayload = data;
    }
    return shown;
}

bool CSoundEffectManager::SetBank(std::uint32_t bank, std::uint32_t reserved, CSoundBankHeaderData* header,
                                  CSoundBankData* data) {
    if (bank >= params.bankCount) return false;
    // Must be read before RegisterBank changes the slot, or the old pair could no longer be found.
    const SBankObjects previous = Registered(bank);
    // The new pair is held before the library sees it, the old one until the library has let it go.
    if (header != nullptr) header->AddRef();
    if (data != nullptr) data->AddRef();
    const int result = player->RegisterBank(
        bank, reserved, header != nullptr ? header->GetPayload() : nullptr,
        header != nullptr ? header->GetPayloadSize() : 0, data != nullptr ? data->GetPayload() : nullptr,
        data != nullptr ? data->GetPayloadSize() : 0);
    if (result != kPavoOk) {
        DropUses(header, data);
        // The library unregisters the old pair before it checks the new one: whatever it no longer holds
        // would otherwise keep the manager's use for ever.
        const SBankObjects kept = Registered(bank);
        // If the player dropped the old header but kept the old data, only the header's use is
        // released.
        DropUses(kept.header == nullptr ? previous.header : nullptr,
                 kept.data == nullptr ? previous.data : nullptr);
        banks[bank] = kept;
        return false;
    }
    banks[bank] = {header, header->GetPayload(), data, data->GetPayload()};
    // Setting the same pair again raises each count by one and lowers it here, so it never reaches
    // zero in between.
    DropUses(previous.header, previous.data);
    return true;
}

int CSoundEffectManager::GetBankObjects(std::uint32_t bank, CSoundBankHeaderData** header,
                                        CSoundBankData** data) {
    if (header == nullptr || data == nullptr) return kPavoBadArgument;
    const SBankObjects shown = Registered(bank);
    *header = shown.header;
    *data = shown.data;
    return shown.header == nullptr && shown.data == nullptr ? kPavoBadArgument : kPavoOk;
}

void CSoundEffectManager::Destroy() {
    for (std::uint32_t bank = 0; bank < params.bankCount; ++bank) {
        // Read first, since after the unregistering below nothing would match.
        const SBankObjects held = Registered(bank);
        for (std::uint32_t slot = 0; slot < params.slotsPerBank; ++slot) {
            const void* header = nullptr;
            const void* data = nullptr;
            player->GetBankSlot(bank, slot, &header, &data);
            if (header != nullptr || data != nullptr) player->UnregisterBank(bank, slot);
        }
        // Dropped only after the bank's slots are unregistered, as the last drop frees the payload
        // memory.
        DropUses(held.header, held.data);
    }
    player->Shutdown();
    // The player lies in the manager's own block, so it is ended by hand and freed with it.
    player->~CPavoSePlayer();
    IMemoryAllocator* owner = allocator;
    this->~CSoundEffectManager();
    owner->Free(this);
}

}  // namespace zuno
