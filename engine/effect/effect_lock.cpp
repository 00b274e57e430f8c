#include "engine/effect/effect_lock.h"

#include <atomic>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"

namespace zuno {

namespace {

// Written under the engine's global lock; read by drawing threads while an effect system keeps it alive.
std::atomic<CDX9CriticalSection*> g_effectLock{nullptr};

}  // namespace

bool EffectLock::Acquire() {
    CGlobalLock global;
    if (CDX9CriticalSection* lock = g_effectLock.load(std::memory_order_relaxed)) {
        lock->AddRef();
        return true;
    }
    CDX9System* system = CDX9System::GetSystem();
    if (system == nullptr) return false;
    CDX9CriticalSection* lock = system->CreateCriticalSection();
    g_effectLock.store(lock, std::memory_order_release);
    return lock != nullptr;
}

std::int32_t EffectLock::Release() {
    CDX9CriticalSection* lock = nullptr;
    {
        CGlobalLock global;
        lock = g_effectLock.load(std::memory_order_relaxed);
        if (lock == nullptr) return 0;
        if (lock->GetRefCount() > 1) return lock->Release();
        g_effectLock.store(nullptr, std::memory_order_release);
    }
    // The last reference: the global lock is recursive, so Release may take it again.
    return lock->Release();
}

CDX9CriticalSection* EffectLock::Get() {
    return g_effectLock.load(std::memory_order_acquire);
}

std::int32_t EffectLock::ReferenceCount() {
    CGlobalLock global;
    CDX9CriticalSection* lock = g_effectLock.load(std::memory_order_relaxed);
    return lock != nullptr ? lock->GetRefCount() : 0;
}

CEffectLockScope::CEffectLockScope() : section(EffectLock::Get()) {
    if (section != nullptr) section->Enter();
}

CEffectLockScope::~CEffectLockScope() {
    if (section != nullptr) section->Leave();
}

}  // namespace zuno
