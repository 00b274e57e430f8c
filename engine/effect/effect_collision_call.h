// The effect system's collision call objects: each binds one of the collision handler's two member
// functions (particle against geometry, broad-phase pair) with the 32-bit argument cells of one call. One
// static object of each kind is built before the entry point, without a target, and torn down at exit.
#pragma once

#include <cstdint>

namespace zuno {

class CEffectCollisionHandler;

class CEffectCollisionCall {
public:
    static constexpr int kMaxCells = 3;

    explicit CEffectCollisionCall(std::int32_t cellCount) : cellCount(cellCount) {}
    CEffectCollisionCall(const CEffectCollisionCall&) = delete;
    CEffectCollisionCall& operator=(const CEffectCollisionCall&) = delete;
    virtual ~CEffectCollisionCall() = default;

    CEffectCollisionHandler* target = nullptr;
    std::int32_t cellCount;
    std::uint32_t cells[kMaxCells] = {};
};

// The particle call takes three argument cells, the pair call two.
inline constexpr int kEffectCollisionParticleCall = 0;
inline constexpr int kEffectCollisionPairCall = 1;
inline constexpr int kEffectCollisionCallCount = 2;

// Builds the call object of that kind in its static storage; nothing for another kind or one already built.
void ConstructEffectCollisionCall(int kind);
// Destroys it again at exit; nothing when it is not built.
void DestroyEffectCollisionCall(int kind);
// The call object of that kind, or null while it is not built.
CEffectCollisionCall* GetEffectCollisionCall(int kind);

}  // namespace zuno
