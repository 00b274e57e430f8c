// 10,000 ribbon trails of 16 samples falling under gravity, each step updated through the emitter type table
// and built into ribbon vertices through their draw callbacks, against a hand-written loop over the same
// particles doing the same ageing, integration, sample laying and trimming and writing the same vertices.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/trail_format.h"
#include "engine/effect/render/effect_draw_context.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace {

namespace em = zuno::effect_format::emitter;
namespace tp = zuno::trail_particle;
using Bytes = std::vector<std::uint8_t>;
using zuno::S_EFFECT_VERTEX;
using zuno::S_VECTOR4;

constexpr int kParticles = 10000;
constexpr std::uint16_t kSamples = 16;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kInterval = 1.0f / 30.0f;  // a sample every other step
constexpr float kDecay = 0.5f;
constexpr float kWeight = 1.0f;
constexpr float kGravity = -9.8f;
constexpr float kWidth = 0.05f;
constexpr std::uint32_t kColour = 0xFF8040C0u;
// The sample ring ends the trail's own part of the particle. Velocity takes the next 16 bytes and
// mass the 4 after it; the stride is 32 past the ring, which leaves 12 bytes unused.
constexpr std::uint32_t kRingEnd = zuno::TrailParticleBytes(4, kSamples);
constexpr std::uint32_t kVelocity = kRingEnd;
constexpr std::uint32_t kMass = kRingEnd + 16;
constexpr std::uint32_t kStride = kRingEnd + 32;
// Each ribbon has a pair of vertices at the head and a pair per sample: 2 * 16 + 2 = 34, or
// 340,000 for the 10,000 trails. Both benchmarks check their output against this number.
constexpr std::uint32_t kVertices = kParticles * (2 * kSamples + 2);
constexpr float kEpsilon = 1.1920929e-05f;

template <class T>
T Get(const std::uint8_t* p, std::uint32_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof(v));
    return v;
}
template <class T>
void Set(std::uint8_t* p, std::uint32_t at, const T& v) {
    std::memcpy(p + at, &v, sizeof(v));
}

S_VECTOR4 Sub(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
// Computes a + b * s on all four components. The fourth matters here, because trail points carry
// their width in w and it gets interpolated along with the position.
S_VECTOR4 Mad(const S_VECTOR4& a, const S_VECTOR4& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s};
}
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The trail record with a gravity modifier, its 10,000 particles thrown up in a ring, warmed up for a
// second so that every ring is full, and a frame with room for every ribbon.
struct TrailRig {
    // Finds the record in the image, gives it a pool, then fills and warms it up. The record
    // pointer points into the image vector, which therefore must keep its storage.
    TrailRig() {
        Bytes tpl(kStride, 0);
        Set(tpl.data(), 0, kStride);
        Set(tpl.data(), tp::kColour, kColour);
        Set(tpl.data(), tp::kIntensity, 1.0f);
        Set(tpl.data(), tp::kWidth, kWidth);
        Set(tpl.data(), tp::kFrameState + 8, 1.0e9f);
        Set(tpl.data(), kMass, 1.0f);
        using Modifier = content::ParticleModifierWriter;
        const Bytes item = content::EmitterRecordWriter()
                               .Flags(em::kFlagRunning | em::kFlagGrowPool)
                               .Word(em::kCountA, 1024)
                               .Word(em::kCountB, 1)
                               .Slot(9, tp::kPosition)
                               .Slot(10, kVelocity)
                               .Slot(28, kMass)
                               .Template(tpl)
                               .Modifier(Modifier::Forces({Modifier::Force(0, {0.0f, kGravity, 0.0f, 0.0f})}))
                               .Build();
        content::TrailSettings trail;
        trail.sampleCount = kSamples;
        trail.interval = kInterval;
        trail.decay = kDecay;
        trail.curvatureWeight = kWeight;
        image = content::EffectImageBuilder()
                    .TrailRecord(4, item, trail, content::SpriteCommand{0, 0, 1, 0, 0, 0})
                    .Build();
        std::int32_t offset;
        std::memcpy(&offset, image.data() + zuno::effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + zuno::effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        record = entry + offset;

        heap.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 64);
        pool = zuno::EffectBuddyPool::Create(&heap, 1u << 24);
        zuno::EmitterTypeTable::ResetEmitter(record);
        std::memcpy(record + zuno::effect_format::table::kRecordPoolField, &pool, sizeof(pool));
        zuno::EmitterTypeTable::AcquirePool(record, &heap);
        for (int i = 0; i < kParticles; ++i) {
            std::uint8_t* p = zuno::EmitterTypeTable::TakeSlot(record);
            if (p == nullptr) break;
            ++taken;
            // Copies the template from byte 32 onwards and leaves the first 32 bytes of the slot
            // as TakeSlot returned them. Position and velocity are written afterwards, since the
            // copy would overwrite them.
            std::memcpy(p + 32, zuno::particle_data::TemplateAt(record, 32), kStride - 32);
            // 10,000 steps of 0.000628 come to 6.28 radians, so the starting points go once round
            // a circle of radius 1, each moving outwards at 3 and upwards at 10.
            const float a = 0.000628f * static_cast<float>(i);
            Set(p, tp::kPosition, S_VECTOR4{std::cos(a), 0.0f, std::sin(a), 1.0f});
            Set(p, kVelocity, S_VECTOR4{3.0f * std::cos(a), 10.0f, 3.0f * std::sin(a), 0.0f});
        }
        // One second at a sample every 1/30 second lays about 30 samples, well over the 16 a ring
        // holds.
        for (int i = 0; i < 60; ++i) zuno::EmitterTypeTable::EmitterTick(record, kStep, 0);

        context.Init();
        frame.vertices = vertices.data();
        frame.primitives = primitives.data();
        frame.primitiveCapacity = kParticles;
        // The rotation part is the identity, so the translation (0, -20, 200) in the last row
        // places the eye at (0, 20, -200).
        const zuno::S_MATRIX44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -20, 200, 1}}};
        zuno::ComputeEffectViewBasis(&frame.basis, view);
    }
    // The body runs before the members are destroyed, so the pool is torn down while its heap and
    // buffer still exist.
    ~TrailRig() { zuno::EffectBuddyPool::Destroy(pool); }

    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{24} << 20);
    zuno::CMemoryAllocator heap;
    zuno::S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
    int taken = 0;
    zuno::S_EFFECT_DRAW_CONTEXT context;
    zuno::S_EFFECT_DISPLAY_FRAME frame{};
    std::vector<S_EFFECT_VERTEX> vertices = std::vector<S_EFFECT_VERTEX>(kVertices);
    std::vector<zuno::S_EFFECT_PRIMITIVE> primitives = std::vector<zuno::S_EFFECT_PRIMITIVE>(kParticles);
};

TrailRig& Rig() {
    static TrailRig rig;
    return rig;
}

void BM_Trails_Table10K(benchmark::State& state) {
    TrailRig& rig = Rig();
    if (rig.taken != kParticles) state.SkipWithError("the pool did not hold 10,000 particles");
    std::uint32_t built = 0;
    for (auto _ : state) {
        zuno::EmitterTypeTable::EmitterTick(rig.record, kStep, 0);
        // The frame is bound anew on each step, and built is compared with a single frame's worth
        // of vertices, so the check relies on the count starting over here.
        rig.context.BindFrame(&rig.frame, kVertices);
        zuno::EmitterTypeTable::ForEachLive(rig.record, [&](std::uint8_t* p, zuno::S_PARTICLE_BLOCK*) {
            rig.context.BuildCommand(*reinterpret_cast<const zuno::S_EFFECT_DRAW_COMMAND*>(p + tp::kCommand),
                                     nullptr);
        });
        built = rig.context.verticesUsed;
        benchmark::ClobberMemory();
    }
    if (built != kVertices) state.SkipWithError("not every trail was built whole");
}
BENCHMARK(BM_Trails_Table10K)->Apply(FastestOfFive);

// ---- by hand: the same work written out for this one layout ---------------------------------------------

std::uint8_t* SampleAt(std::uint8_t* p, std::uint32_t k) {
    return p + tp::kSamples + k * tp::kSampleSize;
}
// Rounds to the nearest byte and clamps: 0.5 gives 128, and 1 or more gives 255. Negative values
// and NaN fail both comparisons and give 0.
std::uint32_t Alpha(float intensity) {
    const float v = intensity * 255.0f + 0.5f;
    return v >= 255.0f ? 255u : v > 0.0f ? static_cast<std::uint32_t>(v) : 0u;
}

// Ages the particle and its samples, integrates the motion, lays the samples that have come due
// and trims the tail. It must run before HandRibbon, which reads the ring indices and times stored
// here.
void HandStep(std::uint8_t* p) {
    Set(p, tp::kFrameState + 12, Get<float>(p, tp::kFrameState + 12) + kStep);
    S_VECTOR4 v = Get<S_VECTOR4>(p, kVelocity);
    v.y += kGravity / Get<float>(p, kMass) * kStep;
    Set(p, kVelocity, v);
    S_VECTOR4 head = Mad(Get<S_VECTOR4>(p, tp::kPosition), v, kStep);
    Set(p, tp::kPosition, head);
    // The width goes into w only after the position has been stored, so the particle keeps its own
    // w while the samples interpolated towards this head receive the width.
    head.w = kWidth;

    // The ring runs from newest upwards to oldest, wrapping at 16. A new sample therefore goes
    // into the slot just below newest, and the next younger neighbour of a slot is one index down.
    std::uint32_t n = p[tp::kNewest];
    std::uint32_t o = p[tp::kNewest + 1];
    // Dividing by 1 + step * decay fades the intensity without letting it reach or cross zero.
    // With these constants the divisor is about 1.00833, so an intensity of 1 becomes about 0.9917
    // after one step.
    const float divisor = kStep * kDecay + 1.0f;
    for (std::uint32_t k = n, i = 0; i < kSamples; ++i, k = (k + 1) % kSamples) {
        std::uint8_t* s = SampleAt(p, k);
        const float intensity = Get<float>(s, tp::kSampleIntensity) / divisor;
        Set(s, tp::kSampleIntensity, intensity);
        Set(s, tp::kSampleTime, Get<float>(s, tp::kSampleTime) + kStep);
        s[tp::kSampleColour + 3] = static_cast<std::uint8_t>(Alpha(intensity));
        if (k == o) break;
    }
    const float f = Get<float>(SampleAt(p, n), tp::kSampleTime);
    // The newest sample's age f is also the time span from that sample to the head, across which
    // the curve below is fitted.
    if (f > kInterval) {
        const S_VECTOR4 newest = Get<S_VECTOR4>(SampleAt(p, n), 0);
        const S_VECTOR4 d = Sub(head, newest);
        const S_VECTOR4 a = Get<S_VECTOR4>(p, tp::kTangent);
        const S_VECTOR4 b = Get<S_VECTOR4>(p, tp::kCurvature);
        const float u = 1.0f / f;
        // The curve is newest + a*s + r1*s^2 + cubic*s^3 over s from 0 to f. It leaves the newest
        // sample along the stored tangent, and the way r1 is derived makes it meet the head at s =
        // f whatever weight the cubic term gets.
        const S_VECTOR4 r0 = Mad(a, d, -u);
        // e is how far the head lies from where the stored tangent and curvature, extrapolated
        // over f - kStep, would have put it.
        const S_VECTOR4 e = Mad(d, Mad(a, b, (f - kStep) * 0.5f), kStep - f);
        const float j = Dot3(e, e) * u * u;
        // With e at zero the weight is 1 / f^2 and the cubic term acts in full, which makes the
        // end tangent d / f. As e grows against r0 the weight falls towards 0 and the curve turns
        // quadratic. kEpsilon keeps the division defined when both vanish.
        const float w = (1.0f - j / (kWeight * Dot3(r0, r0) + j + kEpsilon)) * u * u;
        const S_VECTOR4 cubic = {r0.x * w, r0.y * w, r0.z * w, r0.w * w};
        const S_VECTOR4 r1 = Mad({-r0.x * u, -r0.y * u, -r0.z * u, -r0.w * u}, cubic, -f);
        // Truncation leaves the remainder as the age of the last sample laid. If f is 2.5
        // intervals, two samples are laid with ages of 1.5 and 0.5 intervals.
        const auto due = static_cast<std::uint32_t>(f / kInterval);
        for (std::uint32_t i = 1; i <= due; ++i) {
            const float s = static_cast<float>(i) * kInterval;
            const float time = f - s;
            n = n == 0 ? kSamples - 1 : n - 1;
            // When newest runs into oldest the ring is full, and oldest moves back one slot to
            // give its place up. With newest 0 and oldest 15, the new sample takes slot 15 and
            // oldest becomes 14.
            if (n == o) o = o == 0 ? kSamples - 1 : o - 1;
            std::uint8_t* sample = SampleAt(p, n);
            const float intensity = 1.0f / (time * kDecay + 1.0f);
            Set(sample, 0, Mad(Mad(Mad(newest, a, s), r1, s * s), cubic, s * s * s));
            Set(sample, tp::kSampleTime, time);
            Set(sample, tp::kSampleIntensity, intensity);
            Set(sample, tp::kSampleColour, (kColour & 0xFFFFFFu) | (Alpha(intensity) << 24));
            sample[tp::kSampleKeypoint] = i == due ? 1 : 0;
        }
        const float l = static_cast<float>(due) * kInterval;
        // The derivative of the curve at l, the point of the last sample laid, so the next segment
        // starts in the direction in which this one passed it.
        Set(p, tp::kTangent, Mad(Mad(a, r1, 2.0f * l), cubic, 3.0f * l * l));
        Set(p, tp::kCurvature, Mad({r1.x * 2, r1.y * 2, r1.z * 2, r1.w * 2}, cubic, 3.0f * l));
        SampleAt(p, o)[tp::kSampleKeypoint] = 1;
    }
    const float length = (kSamples - 1) * kInterval;
    std::uint8_t* oldest = SampleAt(p, o);
    const float oldestTime = Get<float>(oldest, tp::kSampleTime);
    // Cuts the tail to exactly 0.5 seconds. With the oldest sample at 0.52 and its neighbour at
    // 0.48, q is 0.5 and the end moves halfway between them. If the neighbour has also reached the
    // limit, the end collapses onto it.
    if (oldestTime > length) {
        const std::uint8_t* next = SampleAt(p, o == 0 ? kSamples - 1 : o - 1);
        const float nextTime = Get<float>(next, tp::kSampleTime);
        S_VECTOR4 point = Get<S_VECTOR4>(next, 0);
        if (length > nextTime) {
            const float q = (length - nextTime) / (oldestTime - nextTime);
            point = Mad({point.x * (1 - q), point.y * (1 - q), point.z * (1 - q), point.w * (1 - q)},
                        Get<S_VECTOR4>(oldest, 0), q);
        }
        Set(oldest, 0, point);
        Set(oldest, tp::kSampleTime, length);
    }
    p[tp::kNewest] = static_cast<std::uint8_t>(n);
    p[tp::kNewest + 1] = static_cast<std::uint8_t>(o);
}

S_EFFECT_VERTEX* HandRibbon(const std::uint8_t* p, const S_VECTOR4& eye, const S_VECTOR4& right,
                            S_EFFECT_VERTEX* out) {
    const std::uint32_t n = p[tp::kNewest];
    const std::uint32_t o = p[tp::kNewest + 1];
    // Counts the slots from newest to oldest inclusive across the wrap: newest 15 and oldest 14
    // give (14 + 16 - 15) % 16 + 1 = 16, and equal indices give 1.
    const std::uint32_t count = (o + kSamples - n) % kSamples + 1;
    S_VECTOR4 head = Get<S_VECTOR4>(p, tp::kPosition);
    const S_VECTOR4 toHead = Sub(head, eye);
    S_VECTOR4 side = right;
    // Looks for the first sample far enough from the head, as seen from the eye, to give a
    // dependable sideways direction. The last sample is accepted with a much lower threshold, and
    // failing that the camera's right vector stays in use.
    for (std::uint32_t k = n, i = 0; i < count; ++i, k = (k + 1) % kSamples) {
        const S_VECTOR4 c =
            Cross(Sub(Get<S_VECTOR4>(SampleAt(const_cast<std::uint8_t*>(p), k), 0), head), toHead);
        const float cc = Dot3(c, c);
        if (cc > kWidth * kWidth * 0.25f || i + 1 == count) {
            if (cc > kWidth * kWidth * kEpsilon)
                side = {c.x / std::sqrt(cc), c.y / std::sqrt(cc), c.z / std::sqrt(cc), 0};
            break;
        }
    }
    const float du = 1.0f / ((kSamples - 1) * kInterval);
    // Both captures are by reference, so each call uses the side vector current at that moment and
    // moves the output on by two vertices.
    const auto pair = [&](const S_VECTOR4& at, float w, std::uint32_t colour, float u) {
        *out++ = {at.x + side.x * w, at.y + side.y * w, at.z + side.z * w, 1.0f, colour, 0, u, 0.0f};
        *out++ = {at.x - side.x * w, at.y - side.y * w, at.z - side.z * w, 1.0f, colour, 0, u, 1.0f};
    };
    pair(head, kWidth, Get<std::uint32_t>(p, tp::kColour), 0.0f);
    for (std::uint32_t k = n, i = 0; i < count; ++i, k = (k + 1) % kSamples) {
        const std::uint8_t* s = p + tp::kSamples + k * tp::kSampleSize;
        const S_VECTOR4 point = Get<S_VECTOR4>(s, 0);
        // The last sample has no successor to take a direction from, so it reuses the side of the
        // pair before it.
        if (i + 1 < count) {
            const S_VECTOR4 q = Get<S_VECTOR4>(p + tp::kSamples + ((k + 1) % kSamples) * tp::kSampleSize, 0);
            const S_VECTOR4 c = Cross(Sub(q, i == 0 ? head : point), Sub(q, eye));
            const float cc = Dot3(c, c);
            if (cc > point.w * point.w * kEpsilon) {
                // Normalises the cross product and flips it when it points against the previous
                // side, which keeps the two edges from swapping and twisting the ribbon.
                const float r = (Dot3(c, side) < 0.0f ? -1.0f : 1.0f) / std::sqrt(cc);
                side = {c.x * r, c.y * r, c.z * r, 0.0f};
            }
        }
        pair(point, point.w, Get<std::uint32_t>(s, tp::kSampleColour), Get<float>(s, tp::kSampleTime) * du);
    }
    return out;
}

void BM_Trails_Cpp10K(benchmark::State& state) {
    // The same trails as in the table benchmark, already warmed up by the rig, so this loop
    // continues from whatever state that one left.
    TrailRig& rig = Rig();
    const S_VECTOR4 eye = rig.frame.basis.position;
    const S_VECTOR4 right = rig.frame.basis.right;
    std::size_t built = 0;
    for (auto _ : state) {
        S_EFFECT_VERTEX* out = rig.vertices.data();
        zuno::EmitterTypeTable::ForEachLive(rig.record, [&](std::uint8_t* p, zuno::S_PARTICLE_BLOCK*) {
            HandStep(p);
            out = HandRibbon(p, eye, right, out);
        });
        built = static_cast<std::size_t>(out - rig.vertices.data());
        benchmark::ClobberMemory();
    }
    if (built != kVertices) state.SkipWithError("not every trail was built whole");
}
BENCHMARK(BM_Trails_Cpp10K)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Hand time over table time is the table path's relative throughput. The names need the
    // "/repeats:5" suffix that explicit repetitions add.
    return RunWithRatios(
        argc, argv,
        {{"10,000 trails of 16 samples updated and built throughput / by hand (want >= 0.33)",
          "BM_Trails_Cpp10K/repeats:5", "BM_Trails_Table10K/repeats:5"}});
}
