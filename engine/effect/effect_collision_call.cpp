/*
 * Builds, looks up and destroys one call object per kind in fixed storage, with the g_calls
 * pointer as the only record of whether a kind is built.
 */
#include "engine/effect/effect_collision_call.h"

#include <cstddef>
#include <new>

namespace zuno {
namespace {

constexpr std::int32_t kCellCounts[kEffectCollisionCallCount] = {3, 2};

// Static storage, so that building the call objects allocates nothing.
alignas(CEffectCollisionCall) std::byte g_storage[kEffectCollisionCallCount][sizeof(CEffectCollisionCall)];
CEffectCollisionCall* g_calls[kEffectCollisionCallCount] = {};

bool IsCallKind(int kind) {
    return kind >= 0 && kind < kEffectCollisionCallCount;
}

}  // namespace

void ConstructEffectCollisionCall(int kind) {
    if (!IsCallKind(kind) || g_calls[kind] != nullptr) return;
    g_calls[kind] = new (g_storage[kind]) CEffectCollisionCall(kCellCounts[kind]);
}

void DestroyEffectCollisionCall(int kind) {
    if (!IsCallKind(kind) || g_calls[kind] == nullptr) return;
    g_calls[kind]->~CEffectCollisionCall();
    // Clearing the pointer turns a second destroy into a no-op and lets the same storage be built
    // again.
    g_calls[kind] = nullptr;
}

CEffectCollisionCall* GetEffectCollisionCall(int kind) {
    return IsCallKind(kind) ? g_calls[kind] : nullptr;
}

}  // namespace zuno
