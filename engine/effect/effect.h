// The emitter interface of an effect container, and the command word and typed parameter record with which
// the game's commands reach emitters. A command word: bits 0 to 7 the operation, bits 8 to 15 the group,
// bits 24 to 31 the target index within the group (0xFF = every item of it).
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CCamera;
struct S_PARTICLE_BLOCK;
class CEffectContainer;
class IEffectEngine;
class IInputStream;
class IMemoryAllocator;

namespace effect_command {
inline constexpr std::uint32_t kEveryTarget = 0xFF;
inline constexpr std::uint32_t kGroupEmitter = 0x80;
inline constexpr std::uint32_t kGroupControllers = 0x91;
inline constexpr std::uint32_t kGroupInstances = 0x92;
inline constexpr std::uint32_t kGroupRecords = 0x93;
inline constexpr std::uint32_t kGroupFieldTrees = 0x94;
inline constexpr std::uint32_t kGroupRecordsAlt = 0x95;

constexpr std::uint32_t Operation(std::uint32_t code) {
    return code & 0xFF;
}
constexpr std::uint32_t Group(std::uint32_t code) {
    return (code >> 8) & 0xFF;
}
constexpr std::uint32_t Target(std::uint32_t code) {
    return code >> 24;
}
constexpr std::uint32_t Make(std::uint32_t target, std::uint32_t group, std::uint32_t operation) {
    return target << 24 | 0xFF0000 | group << 8 | operation;
}
}  // namespace effect_command

// The typed value of a parameter command. With a provider the reader asks it for the value in the size and
// kind it wants; otherwise it converts the stored value (a non-zero kind means the stored word is a float).
struct S_EFFECT_PARAMETER {
    enum EKind : std::uint16_t {
        kInt = 0,
        kFloat = 1,
        kRaw = 2,
        kVector = 3,
        kMatrix = 4,
        kByte = 5,
        kShort = 7
    };
    using Provider = std::uint32_t (*)(S_EFFECT_PARAMETER* record, void* destination);

    static S_EFFECT_PARAMETER Float(std::uint32_t id, float value);

    std::int32_t GetInt();
    float GetFloat();
    std::uint8_t GetByte();
    std::uint16_t GetShort();
    // A stored float in [0, 1] becomes 0 to 255 (x 255 + 0.5, truncated).
    std::uint8_t GetColorByte();
    std::uint32_t GetRaw();
    void GetVector(S_VECTOR4* out);
    void GetMatrix(S_MATRIX44* out);

    std::uint32_t id;
    std::uint16_t size;
    std::uint16_t kind;
    // The value, or the address of the 16 or 64 bytes of a vector or a matrix.
    union {
        std::uint32_t word;
        float number;
        const void* address;
    };
    Provider provider;
};

class CEffect {
public:
    static constexpr std::uint32_t kEnabled = 0x1;
    static constexpr std::uint32_t kResetBit = 0x2;
    static constexpr std::uint32_t kKindParticle = 1;

    // Placement and timing, as the file stores them: 64 bytes of matrix, then time, start, end and flags.
    virtual bool Read(IInputStream* stream, IMemoryAllocator* allocator);
    virtual const std::uint8_t* ReadFromMemory(const std::uint8_t* data, IMemoryAllocator* allocator);
    virtual ~CEffect() = default;
    virtual void Reset();
    virtual void Prewarm() {}
    // One value for every emitter record; mesh emitters take it as their mesh container (pointer-sized).
    virtual void Broadcast(std::uintptr_t value) = 0;
    // Tears the emitter down and frees it to its allocator.
    virtual void Destroy() {}
    virtual void Update(float /*dt*/) {}
    virtual void Draw(IEffectEngine* /*engine*/, CCamera* /*camera*/) {}
    virtual void GetStats(std::uint32_t* /*count*/, std::uint32_t* /*bytes*/) {}
    // Group 0x80 and above: the base operations below (0 enable, 1 reset, 2 and 3 hooks, 4 burst with a
    // float, 5 emit at, 6 hook); every other operation and group does nothing.
    virtual void Command(std::uint32_t code, void* in, void* out);
    virtual void OnCommand2(void* /*in*/) {}
    virtual void OnCommand3(void* /*in*/) {}
    virtual void EmitBurst(float /*amount*/) {}
    virtual void EmitAt(const void* /*record*/) {}
    virtual void OnCommand6(void* /*in*/) {}
    virtual void StartFade() {}
    virtual void SetFadeFactor(float /*factor*/) {}
    virtual bool IsAlive() = 0;
    // Ten slots that nothing calls; kept so that the table keeps its order.
    virtual std::uint32_t Spare0() { return 0; }
    virtual bool Spare1(void*, void*, void*) { return false; }
    virtual bool Spare2(void*, void*) { return false; }
    virtual void Spare3(void*) {}
    virtual void Spare4(void*) {}
    virtual std::uint32_t Spare5(void*, void*) { return 0; }
    virtual std::uint32_t Spare6(void*, void*) { return 0; }
    virtual std::uint32_t Spare7() { return 0; }
    virtual std::uint32_t Spare8() { return 0; }
    // A new emitter of the same kind, placed in the given container; null when it cannot be made.
    virtual CEffect* Clone(CEffectContainer* container, IMemoryAllocator* allocator,
                           S_PARTICLE_BLOCK* pool) = 0;

    void SetEnabled(bool on) { flags = on ? flags | kEnabled : flags & ~kEnabled; }
    bool IsEnabled() const { return (flags & kEnabled) != 0; }

    IMemoryAllocator* allocator = nullptr;
    CEffectContainer* owner = nullptr;
    CEffectContainer* container = nullptr;
    S_MATRIX44 localMatrix{};
    float time = 0.0f;
    float startTime = 0.0f;
    float endTime = -1.0f;
    std::uint32_t flags = kEnabled;
    std::uint32_t kind = 0;
};

}  // namespace zuno
