/*
 * Loads the data effects share, reads effect parameters and routes commands to an effect's
 * methods. Read and ReadFromMemory take the same layout, a matrix and then a timing record, from a
 * stream or from memory. A parameter getter asks the provider when there is one and otherwise uses
 * what the parameter itself holds.
 */
#include "engine/effect/effect.h"

#include <cstring>

#include "engine/core/input_stream.h"

namespace zuno {

namespace {
constexpr std::uint32_t kTimingSize = 16;

// The record is four 4-byte fields in the machine's own byte order; memcpy lets it start at an
// unaligned address.
void StoreTiming(CEffect* effect, const std::uint8_t* timing) {
    std::memcpy(&effect->time, timing, 4);
    std::memcpy(&effect->startTime, timing + 4, 4);
    std::memcpy(&effect->endTime, timing + 8, 4);
    std::memcpy(&effect->flags, timing + 12, 4);
}
}  // namespace

S_EFFECT_PARAMETER S_EFFECT_PARAMETER::Float(std::uint32_t id, float value) {
    S_EFFECT_PARAMETER p{};
    p.id = id;
    p.size = 4;
    p.kind = kFloat;
    p.number = value;
    p.provider = nullptr;
    return p;
}

namespace {
// Asks the provider for a value of the given size and kind.
template <class T>
T Provide(S_EFFECT_PARAMETER* p, std::uint16_t size, std::uint16_t kind) {
    // Size and kind tell the provider what to write, so they are set before the call, replacing
    // what the parameter held. The value starts at zero in case nothing is written.
    p->size = size;
    p->kind = kind;
    T value{};
    p->provider(p, &value);
    return value;
}
}  // namespace

std::int32_t S_EFFECT_PARAMETER::GetInt() {
    if (provider != nullptr) return Provide<std::int32_t>(this, 4, kInt);
    // The number is cut toward zero, 2.9 giving 2; a word of 0xFFFFFFFF gives -1.
    return kind != 0 ? static_cast<std::int32_t>(number) : static_cast<std::int32_t>(word);
}

float S_EFFECT_PARAMETER::GetFloat() {
    if (provider != nullptr) return Provide<float>(this, 4, kFloat);
    return kind != 0 ? number : static_cast<float>(static_cast<std::int32_t>(word));
}

std::uint8_t S_EFFECT_PARAMETER::GetByte() {
    if (provider != nullptr) return Provide<std::uint8_t>(this, 1, kByte);
    // Only the low 8 bits survive: 300 becomes 44.
    return static_cast<std::uint8_t>(kind != 0 ? static_cast<std::int32_t>(number) : word);
}

std::uint16_t S_EFFECT_PARAMETER::GetShort() {
    if (provider != nullptr) return Provide<std::uint16_t>(this, 2, kShort);
    return static_cast<std::uint16_t>(kind != 0 ? static_cast<std::int32_t>(number) : word);
}

// A stored number is scaled and rounded: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255. Nothing
// is clamped, so it must lie in 0 to 1. A provider's byte or a stored word is not scaled.
std::uint8_t S_EFFECT_PARAMETER::GetColorByte() {
    if (provider != nullptr) return Provide<std::uint8_t>(this, 1, kByte);
    return static_cast<std::uint8_t>(kind != 0 ? static_cast<std::int32_t>(number * 255.0f + 0.5f) : word);
}

std::uint32_t S_EFFECT_PARAMETER::GetRaw() {
    if (provider != nullptr) return Provide<std::uint32_t>(this, 4, kRaw);
    return word;
}

// Without a provider, address must point to a whole vector; the kind is not checked.
void S_EFFECT_PARAMETER::GetVector(S_VECTOR4* out) {
    if (provider != nullptr) {
        size = 16;
        kind = kVector;
        provider(this, out);
        return;
    }
    std::memcpy(out, address, sizeof(*out));
}

void S_EFFECT_PARAMETER::GetMatrix(S_MATRIX44* out) {
    if (provider != nullptr) {
        size = 64;
        kind = kMatrix;
        provider(this, out);
        return;
    }
    std::memcpy(out, address, sizeof(*out));
}

// On a short count the allocator is already set and the matrix may be overwritten, but the timing
// is untouched.
bool CEffect::Read(IInputStream* stream, IMemoryAllocator* from) {
    allocator = from;
    std::uint8_t timing[kTimingSize];
    if (stream->Read(&localMatrix, 0, sizeof(localMatrix)) != sizeof(localMatrix)) return false;
    if (stream->Read(timing, 0, kTimingSize) != kTimingSize) return false;
    StoreTiming(this, timing);
    return true;
}

// Has no length to check against, so the caller must make sure that the matrix and the 16 timing
// bytes are there. Answers the address just past them.
const std::uint8_t* CEffect::ReadFromMemory(const std::uint8_t* data, IMemoryAllocator* from) {
    allocator = from;
    std::memcpy(&localMatrix, data, sizeof(localMatrix));
    StoreTiming(this, data + sizeof(localMatrix));
    return data + sizeof(localMatrix) + kTimingSize;
}

void CEffect::Reset() {
    flags &= ~kResetBit;
    time = 0.0f;
}

void CEffect::Command(std::uint32_t code, void* in, void* /*out*/) {
    if (effect_command::Group(code) < effect_command::kGroupEmitter) return;
    switch (effect_command::Operation(code)) {
        case 0:
            // The pointer itself is the switch: non-null enables, and nothing is read through it.
            SetEnabled(in != nullptr);
            break;
        case 1:
            Reset();
            break;
        case 2:
            OnCommand2(in);
            break;
        case 3:
            OnCommand3(in);
            break;
        case 4: {
            float amount = 0.0f;
            if (in != nullptr) std::memcpy(&amount, in, sizeof(amount));
            EmitBurst(amount);
            break;
        }
        case 5:
            EmitAt(in);
            break;
        case 6:
            OnCommand6(in);
            break;
        default:
            break;
    }
}

}  // namespace zuno
