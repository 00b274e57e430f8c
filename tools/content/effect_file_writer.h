// Effect files as the engine's effect object reads them (engine/effect/effect_format.h): the 24-byte head,
// then each container with its matrix, timing and emitters, each emitter with its table image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

// 16 floats, row-major, row vectors, translation in the fourth row.
using Matrix = std::array<float, 16>;

// Time, start and end in seconds, then the flags (bit 0: playing for a container, enabled for an emitter).
struct EffectTiming {
    float time = 0.0f;
    float start = 0.0f;
    float end = -1.0f;  // below 0: no fixed end
    std::uint32_t flags = 1;
};

class EffectFileWriter {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Timing = EffectTiming;

    EffectFileWriter();

    // Header flag bits 0 to 3 of the object (stored in bits 16 to 19).
    EffectFileWriter& ObjectFlags(std::uint32_t flags);
    // Bytes between the head and the first container (the entry offset grows by their count).
    EffectFileWriter& ExtraHead(std::uint32_t count);
    // A version other than "5200", for tests of refusal.
    EffectFileWriter& Version(std::uint32_t version);
    EffectFileWriter& Container(const Matrix& matrix, Timing timing);
    // An emitter of the last container; kind 1 is a particle effect, other kinds for tests of refusal.
    EffectFileWriter& Emitter(const Bytes& image, Timing timing = {}, std::uint32_t kind = 1);

    Bytes Build() const;

private:
    struct EmitterEntry {
        std::uint32_t kind;
        Timing timing;
        Bytes image;
    };
    struct ContainerEntry {
        Matrix matrix;
        Timing timing;
        std::vector<EmitterEntry> emitters;
    };
    std::uint32_t objectFlags = 0;
    std::uint32_t extraHead = 0;
    std::uint32_t version;
    std::vector<ContainerEntry> containers;
};

// The identity placement.
Matrix EffectIdentity();

}  // namespace content
