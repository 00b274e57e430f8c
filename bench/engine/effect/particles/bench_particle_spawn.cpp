// One spawn of a ten-command program on a 128-byte particle against a function that stores the same values,
// and a four-module list over 100,000 particles against a loop that computes the same curves in C++.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"

#include "engine/effect/effect_format.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace {

namespace inst = zuno::effect_format::instance;
using Bytes = std::vector<std::uint8_t>;

// An image with one record and its instance; the record and instance found as the loader finds them.
struct Rig {
    // The parameters hide the members of the same names, hence `this->`. Both pointers lead into
    // the buffer of `image`, so that vector must not be resized afterwards. Moving a Rig keeps the
    // buffer and the pointers valid; a copy would still point into the source's image.
    explicit Rig(const content::EmitterRecordWriter& record, const content::EmitterInstanceWriter& instance) {
        image =
            content::EffectImageBuilder().Record(0, record.Build()).InstanceOf(0, instance.Build()).Build();
        this->record = Item(zuno::effect_format::table::kRecordTable);
        this->instance = Item(zuno::effect_format::table::kInstanceTable);
    }
    // Follows two self-relative offsets and returns the table's first item. If the field at 16
    // holds 48, the entry is at 64; if that entry holds 32, the item is at 96. The words are read
    // with memcpy, so the byte buffer needs no particular alignment.
    std::uint8_t* Item(std::uint32_t field) {
        std::int32_t offset;
        std::memcpy(&offset, image.data() + field, 4);
        std::uint8_t* entry = image.data() + field + offset;
        std::memcpy(&offset, entry, 4);
        return entry + offset;
    }
    Bytes image;
    std::uint8_t* record;
    std::uint8_t* instance;
};

// Spawn: colour at 32, values 36 to 48, the constant at 52, sizes 56 to 64, mass 68 and its copy at 80.
constexpr std::uint32_t kSpawnStride = 128;

Rig& SpawnRig() {
    static Rig rig = [] {
        Bytes tpl(kSpawnStride, 0);
        // The first word of a template is the particle's own size.
        std::memcpy(tpl.data(), &kSpawnStride, 4);
        const std::uint8_t colour[4] = {10, 20, 30, 40};
        std::memcpy(tpl.data() + 32, colour, 4);
        const float sizes[3] = {1.0f, 2.0f, 3.0f};
        std::memcpy(tpl.data() + 56, sizes, 12);
        const float mass = 5.0f;
        std::memcpy(tpl.data() + 68, &mass, 4);
        content::EmitterRecordWriter record;
        // Each slot pairs an id with the byte offset of that value in the particle. The offsets
        // must agree with the template above and with the literal offsets in the hand-written
        // loop.
        record.Slot(1, 32).Slot(36, 36).Slot(37, 40).Slot(38, 44).Slot(39, 48).Slot(41, 52);
        record.Slot(33, 56).Slot(34, 60).Slot(35, 64).Slot(28, 68).Slot(43, 80).Template(tpl);
        record.Spawn(content::SpawnProgramWriter()
                         .ColourToValue(0)
                         .ColourToValue(1)
                         .ColourToValue(2)
                         .ColourToValue(3)
                         .ScalarParameter(5)
                         .ScaledSizes(3)
                         .CopyWord(43)
                         .ScaledSizes(1)
                         .ScalarParameter(5)
                         .CopyWord(43));
        // The scale of 2 has to equal scaleSource in BM_Spawn_Cpp10, or the two sides would store
        // different sizes.
        return Rig(record, content::EmitterInstanceWriter().Constant(inst::kSpawnScale, 2.0f));
    }();
    return rig;
}

void BM_Spawn_Program10(benchmark::State& state) {
    Rig& rig = SpawnRig();
    const std::uint8_t* program = zuno::FindSpawnProgram(rig.record);
    const std::uint8_t* tpl = zuno::particle_data::TemplateAt(rig.record, 0);
    alignas(16) std::uint8_t particle[kSpawnStride];
    // The template is copied once, before timing. Each iteration then runs the commands over the
    // same particle, so the 128-byte copy is not part of the measurement.
    std::memcpy(particle, tpl, kSpawnStride);
    const zuno::S_MATRIX44 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const zuno::S_VECTOR4 p = {0, 0, 0, 1};
    const zuno::SpawnContext context = {rig.instance, &m, &p, nullptr};
    for (auto _ : state) {
        zuno::RunSpawnProgram(program, rig.record, particle, context);
        benchmark::DoNotOptimize(particle);
        // The compiler has to assume the particle's bytes are read here, so it cannot merge the
        // stores of successive iterations.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spawn_Program10)->Apply(FastestOfFive);

// The same ten values written by hand, the spawn scale still read from the template and a stored constant.
void BM_Spawn_Cpp10(benchmark::State& state) {
    Rig& rig = SpawnRig();
    const std::uint8_t* tpl = zuno::particle_data::TemplateAt(rig.record, 0);
    alignas(16) std::uint8_t particle[kSpawnStride];
    std::memcpy(particle, tpl, kSpawnStride);
    // A volatile read in each iteration keeps the scale unknown to the compiler, which could
    // otherwise fold the multiplications.
    volatile float scaleSource = 2.0f;
    for (auto _ : state) {
        const float scale = scaleSource;
        // The first and third bytes trade places: the value at 36 comes from byte 34 and the one
        // at 44 from byte 32.
        const int order[4] = {2, 1, 0, 3};
        for (int i = 0; i < 4; ++i) {
            // Integer arithmetic rounds byte * 4096 / 255 up before the scaling to 0..1. Byte 30
            // gives 123134 / 255 = 482, then 482 / 4096 = 0.1177; 0 stays 0 and 255 becomes
            // exactly 1.
            const float v =
                static_cast<float>((4096u * particle[32 + order[i]] + 254u) / 255u) * (1.0f / 4096.0f);
            std::memcpy(particle + 36 + 4 * i, &v, 4);
        }
        const float one = 1.0f;
        std::memcpy(particle + 52, &one, 4);
        for (int i = 0; i < 3; ++i) {
            float v;
            // The source is the template and not the particle, so repeated iterations store 2, 4
            // and 6 each time instead of doubling the last result.
            std::memcpy(&v, tpl + 56 + 4 * i, 4);
            v *= scale;
            std::memcpy(particle + 56 + 4 * i, &v, 4);
        }
        std::memcpy(particle + 80, particle + 68, 4);
        benchmark::DoNotOptimize(particle);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spawn_Cpp10)->Apply(FastestOfFive);

// Modules: age at 32, life 36, base 40, alpha 44, size 48, spin 52, periodic 56; 64-byte particles.
constexpr std::uint32_t kModuleStride = 64;
constexpr int kParticles = 100000;

Rig& ModuleRig() {
    static Rig rig = [] {
        Bytes tpl(kModuleStride, 0);
        std::memcpy(tpl.data(), &kModuleStride, 4);
        using Module = content::ParticleModuleWriter;
        content::EmitterRecordWriter record;
        // The offsets in each call follow the layout above: output first, then age, life and base,
        // with 0 where the curve takes none. BM_Modules_Cpp4 repeats these curves by hand, so a
        // changed key here needs the same change there.
        record.Template(tpl)
            .Module(Module::Curve(0, 44, 32, 0, 0, content::LifeCurve(0, {0, 0.5f, 1, -1})))
            .Module(Module::Curve(2, 48, 32, 0, 40, content::LifeCurve(2, {0, 0.5f, 1, 1})))
            .Module(Module::Curve(1, 52, 32, 36, 0, content::LifeCurve(1, {0, 2, 1, 0})))
            .Module(Module::PeriodicCurve(9, 56, 32, 0, 0, 1.0f, content::LifeCurve(0, {0, 1, 0, 1})));
        Rig out(record, content::EmitterInstanceWriter());
        // Start runs once on the finished image, ahead of any ApplyAll.
        zuno::particle_modules::Start(out.record);
        return out;
    }();
    return rig;
}

// Both module benchmarks work on this one array. The hand-written loop writes only bytes 44 to 59,
// so the age, life and base it reads stay the same from pass to pass.
std::vector<std::uint8_t>& Particles() {
    static std::vector<std::uint8_t> particles = [] {
        std::vector<std::uint8_t> out(std::size_t{kParticles} * kModuleStride, 0);
        for (int i = 0; i < kParticles; ++i) {
            std::uint8_t* p = out.data() + std::size_t(i) * kModuleStride;
            // Ages run from 0 to just under 3 against a life of 2, so about a third of the
            // particles are past the end of their curves and exercise the clamps.
            const float age = 0.00003f * static_cast<float>(i);
            const float life = 2.0f;
            const float base = 1.5f;
            std::memcpy(p + 32, &age, 4);
            std::memcpy(p + 36, &life, 4);
            std::memcpy(p + 40, &base, 4);
        }
        return out;
    }();
    return particles;
}

void BM_Modules_List4(benchmark::State& state) {
    Rig& rig = ModuleRig();
    std::vector<std::uint8_t>& particles = Particles();
    // The count is taken after the rig and the particles have been fetched, because building them
    // on first use allocates. Any later increase must come from the timed loop.
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        for (int i = 0; i < kParticles; ++i) {
            zuno::particle_modules::ApplyAll(rig.record, particles.data() + std::size_t(i) * kModuleStride,
                                             1.0f / 60.0f);
        }
        benchmark::ClobberMemory();
    }
    if (CountNewCalls() != before) state.SkipWithError("the module list allocated");
}
BENCHMARK(BM_Modules_List4)->Apply(FastestOfFive);

float Clamp01(float x) {
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

void BM_Modules_Cpp4(benchmark::State& state) {
    std::vector<std::uint8_t>& particles = Particles();
    const float h = 1.0f / 60.0f;
    for (auto _ : state) {
        for (int i = 0; i < kParticles; ++i) {
            std::uint8_t* p = particles.data() + std::size_t(i) * kModuleStride;
            float age, life, base, spin;
            std::memcpy(&age, p + 32, 4);
            std::memcpy(&life, p + 36, 4);
            std::memcpy(&base, p + 40, 4);
            std::memcpy(&spin, p + 52, 4);
            // Alpha falls from 1 to 0 over two seconds: 0.5 at age 1, and 0 from age 2 on.
            const float alpha = -1.0f * Clamp01(0.5f * age) + 1.0f;
            const float r = Clamp01(0.5f * age);
            // A smoothstep takes the size from base to twice base. At age 1, r is 0.5, the step is
            // 0.25 * 2 = 0.5, and the size is 1.5 * 1.5 = 2.25.
            const float size = base * (r * r * (3.0f - 2.0f * r) + 1.0f);
            const float n = 1.0f / life;
            const float t = age * n;
            float step = h * n;
            const float d = t - 0.0f;
            // When the curve's start lies within this step, the value restarts at 1 and only the
            // time since the start counts. At age 0.012, d is 0.006 and the full step 0.00833, so
            // the step shrinks to 0.006.
            if (step >= d) {
                spin = 1.0f;
                if (d > 0.0f) step = d;
            }
            // Implicit decay of the stored value, the one output that is read back, so it carries
            // over from pass to pass. With the step of 0.006 it is 1 / 1.012 = 0.988; a particle
            // whose curve has not begun gets 1.
            spin = d <= 0.0f ? 1.0f : (spin - 0.0f) / (2.0f * step + 1.0f);
            // The fractional part of the age gives a period of one second: age 2.25 yields 0.25.
            const float c = age - std::floor(age);
            const float periodic = Clamp01(c);
            std::memcpy(p + 44, &alpha, 4);
            std::memcpy(p + 48, &size, 4);
            std::memcpy(p + 52, &spin, 4);
            std::memcpy(p + 56, &periodic, 4);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Modules_Cpp4)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The limits let the spawn program take up to four times as long as the plain stores, and the
    // module list about three times as long as the loop.
    return RunWithRatios(
        argc, argv,
        {{"spawn of 10 commands throughput / the same stores by hand (want >= 0.25)",
          "BM_Spawn_Cpp10/repeats:5", "BM_Spawn_Program10/repeats:5"},
         {"4-module list over 100,000 particles throughput / the same curves by hand (want >= 0.33)",
          "BM_Modules_Cpp4/repeats:5", "BM_Modules_List4/repeats:5"}});
}
