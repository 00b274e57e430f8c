// The engine's stream player: one library stream player and its reader work buffer in one block from the
// device's allocator. The game's sound layer calls the library player inside it directly.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

class CPavoStreamPlayer;

namespace zuno {

class IMemoryAllocator;

class CSoundStreamPlayer : public CCountedResource {
public:
    static constexpr std::uint32_t kMaxFilterHz = 24000;

    // Stops at once, shuts the library player down and frees the block.
    void Destroy() override;

    CPavoStreamPlayer* GetPlayer() const { return player; }
    // False above 24000 Hz; else filter 0 becomes that low-pass (0: none).
    bool SetFilterFrequency(std::uint32_t hz);
    // SetFilterFrequency as the game's sound layer reads it: -256 when refused, else 1.
    int SetLowPass(std::uint32_t hz);

private:
    friend class CSoundDevice;
    CSoundStreamPlayer(IMemoryAllocator* allocator, void* block) : allocator(allocator), block(block) {}
    ~CSoundStreamPlayer() override = default;

    IMemoryAllocator* allocator;
    void* block;  // starts with the work buffer
    CPavoStreamPlayer* player = nullptr;
};

}  // namespace zuno
