// Character icons: up to seven icon variants for each of 150 character image keys. The battle roster requests
// the icons of the characters in a battle, a battle load step creates every requested icon from one texture
// pack, and the HUD and battle map draw them. Main thread, but the creation pass may run on a loader thread
// while the main thread draws, so every icon slot is published atomically.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CCharacterIconTable {
public:
    static constexpr std::int32_t kKeyCount = 150;
    static constexpr std::int32_t kVariantCount = 7;
    // Requests beyond this many pending variants are refused unless every key is being requested.
    static constexpr std::int32_t kPendingLimit = 256;

    // Reads the availability file; 0 when it cannot be read or is damaged. Once, at UI start-up.
    int LoadAvailability();
    // The availability file's image: clears every availability byte, then sets bit v of key e for each
    // non-zero flag byte; rows past 150 are ignored. 0, with nothing available, for an image shorter than its
    // byte count says.
    int ReadAvailability(const void* image, std::uint32_t size);
    // Makes the key's available variants that are neither created nor pending pending (while there is room).
    // Non-zero when some variant of the key is available and created or pending afterwards; 0 otherwise and
    // for a key past 149.
    int Request(std::int32_t key);
    // Creates every pending variant from one read of the icon pack. When the pack cannot be read the pending
    // bits stay and only the count is reset. 1.
    int LoadPending();
    // Requests every available variant of every key and creates them; 0, doing nothing, while a creation pass
    // runs or requests are pending.
    int RequestAll();
    // Drops every icon and every pending request; availability stays.
    void Release();
    // The first created variant of the key in order 0 to 6; null when none or for a key past 149. Any thread.
    zuno::CDX9TexContext* GetFirstIcon(std::int32_t key) const;

    std::uint8_t available[kKeyCount] = {};
    std::uint8_t pending[kKeyCount] = {};
    std::atomic<zuno::CDX9TexContext*> icons[kKeyCount][kVariantCount] = {};
    std::int32_t pendingCount = 0;
    std::atomic<std::int32_t> creating{0};
    std::int32_t requestAll = 0;
};

CCharacterIconTable& GetCharacterIconTable();
// The process-wide table's first created icon of the key; null when none.
zuno::CDX9TexContext* GetCharacterIconTexture(std::int32_t key);
// Releases the process-wide table.
void ReleaseCharacterIconTable();
