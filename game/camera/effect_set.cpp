/*
 * Records which effects a load should create, widening to everything when an index has no byte to
 * mark: with a size of 64, Set(64) raises the flag.
 */
#include "game/camera/effect_set.h"

#include <cstring>

void CEffectLoadMask::Set(std::uint32_t index) {
    if (loadEverything != 0 || index >= size || buffer == nullptr) {
        loadEverything = 1;
        return;
    }
    buffer[index] = 1;
}

void CEffectLoadMask::Merge(const CEffectLoadMask& other) {
    if (other.loadEverything != 0) {
        loadEverything = other.loadEverything;
        return;
    }
    if (other.buffer == nullptr) return;
    for (std::uint32_t i = 0; i < other.size; ++i) {
        // Going through Set means a selected index beyond this mask's size selects everything
        // instead of being lost.
        if (other.buffer[i] != 0) Set(i);
    }
}

void CEffectLoadMask::Clear() {
    if (buffer != nullptr) std::memset(buffer, 0, size);
    loadEverything = 0;
}
