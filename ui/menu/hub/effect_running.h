// Whether any instance of an effect is still running, for code that waits for an effect to end.
#pragma once

#include <cstdint>

namespace zuno {
class CEffectContainer;
}

// The instances of an effect, in place one after the other.
struct SEffectInstanceSet {
    zuno::CEffectContainer* instances = nullptr;
    std::uint32_t count = 0;
};

// True as soon as one instance is not finished; false when all are, or there are none.
bool IsAnyEffectInstanceRunning(const SEffectInstanceSet& set);
