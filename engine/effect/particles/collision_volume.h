// Particle collision volumes: the body an emitter's particles take in the game's collision (a box, a sphere,
// two axial kinds with a radius and a length, or none), and the collision service the bodies are made in.
// The service lies outside the effect system; nothing installs one yet, so volumes create no bodies.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

// The collision service's operations the effect system calls. Handles are 32-bit; 0 means no body. Each
// create operation takes the volume's block from its position on (position, rotation or axis, sizes).
class EffectCollisionService {
public:
    virtual ~EffectCollisionService() = default;
    virtual std::uint32_t CreateBoxBody(const std::uint8_t* block) = 0;
    virtual std::uint32_t CreateSphereBody(const std::uint8_t* block) = 0;
    virtual std::uint32_t CreateAxialBody2(const std::uint8_t* block) = 0;
    virtual std::uint32_t CreateAxialBody3(const std::uint8_t* block) = 0;
    virtual void ReleaseBody(std::uint32_t handle) = 0;
    virtual void BindBody(std::uint32_t handle, std::uint32_t paramA, std::uint32_t paramB,
                          std::uint8_t* particle) = 0;
    virtual void MoveBody(std::uint32_t handle, const S_VECTOR4& position) = 0;
    virtual void MoveRotateBody(std::uint32_t handle, const S_VECTOR4& position,
                                const S_VECTOR4& rotation) = 0;
};

// The process-wide service, null while none is installed; installing null removes it.
EffectCollisionService* GetEffectCollisionService();
void SetEffectCollisionService(EffectCollisionService* service);

struct S_COLLISION_VOLUME {
    static constexpr std::uint32_t kKindCount = 5;
    static constexpr std::uint32_t kBox = 0;
    static constexpr std::uint32_t kSphere = 1;
    static constexpr std::uint32_t kAxial2 = 2;
    static constexpr std::uint32_t kAxial3 = 3;
    static constexpr std::uint32_t kNone = 4;

    void Bind() { row = kind; }
    int GetSizeCount() const;
    float GetSize(int index) const;
    // The body's placement relative to the particle.
    void GetMatrix(S_MATRIX44* out) const;
    // Rewrites the pose words from m (its rotation re-orthonormalised through a quaternion).
    void SetPose(const S_MATRIX44& m);
    // A body in the installed service; 0 without a service or for the none kind.
    std::uint32_t CreateBody() const;

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
    // Box: position, three rotation rows, half extents. Sphere: radius at rows[0].x. Axial kinds: the unit
    // axis in rows[0], radius and length at rows[1].x and rows[1].y. None: its size at position.x.
    S_VECTOR4 position;
    S_VECTOR4 rows[3];
    float halfExtents[3];
    std::uint32_t unused2;
};
static_assert(sizeof(S_COLLISION_VOLUME) == 96);

}  // namespace zuno
