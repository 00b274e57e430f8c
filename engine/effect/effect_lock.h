// The effect system's one process-wide lock: a recursive engine critical section shared by every effect
// system, created with the first system and destroyed with the last. It guards the effect random generator.
#pragma once

#include <cstdint>

namespace zuno {

class CDX9CriticalSection;

// Lock order: taken on its own. Acquire and Release take the engine's global lock for the count while not
// holding this one; a draw holds only this one. It never nests with a particle pool's lock.
class EffectLock {
public:
    // Adds a reference to the existing lock, or creates it (tag 2, from the engine system's allocator) with a
    // count of 1. Whether a lock exists now; false without an engine system or when the allocation fails.
    static bool Acquire();
    // Drops a reference; the last one destroys the lock. The new count (0 when there was no lock).
    static std::int32_t Release();
    // The lock, or null while no effect system exists.
    static CDX9CriticalSection* Get();
    static std::int32_t ReferenceCount();
};

// Holds the effect lock for one scope; holds nothing while there is none.
class CEffectLockScope {
public:
    CEffectLockScope();
    ~CEffectLockScope();
    CEffectLockScope(const CEffectLockScope&) = delete;
    CEffectLockScope& operator=(const CEffectLockScope&) = delete;

private:
    CDX9CriticalSection* section;
};

}  // namespace zuno
