// A 10-opcode scalar operator program evaluated against particle-like records, against the same expression
// written in C++ over the same records.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/effect/programs/effect_program.h"
#include "engine/effect/programs/effect_program_format.h"
#include "tools/content/effect_program_writer.h"

namespace {

namespace ep = zuno::effect_program;
namespace sc = ep::scalar;

// This must stay a power of two, because the benchmarks wrap their index with a mask: (1023 + 1) &
// 1023 is 0.
constexpr int kRecords = 1024;

// Program() addresses a, b and c by their byte offsets 0, 4 and 8, so reordering or resizing these
// members means changing the program too.
struct SRecord {
    float a;
    float b;
    float c;
    float pad;
};

const std::vector<SRecord>& Records() {
    static const std::vector<SRecord> records = [] {
        std::vector<SRecord> out(kRecords);
        // c starts at 2 and grows, so the divisor c + 3 is at least 5. Record 0 is (0, 1, 2) and
        // evaluates to (1 * 0.5) / 5 = 0.1.
        for (int i = 0; i < kRecords; ++i) out[i] = {0.01f * i, 1.0f + 0.5f * i, 2.0f + 0.25f * i, 0.0f};
        return out;
    }();
    return records;
}

// ((a * 2.5 + 1) * (b - 0.5)) / (c + 3): ten opcodes.
const std::vector<std::uint32_t>& Program() {
    static const std::vector<std::uint32_t> words = [] {
        content::EffectProgramWriter w;
        // Words are in prefix order, each operator ahead of its operands, and an operator with a
        // constant takes it after its operand. Hence 2.5 closes the inner multiply before 1.0
        // closes the add around it.
        w.Scalar(sc::kDivide).Scalar(sc::kMultiply).Scalar(sc::kAddConstant).Scalar(sc::kMultiplyConstant);
        w.Scalar(sc::kField).Field(0).Float(2.5f).Float(1.0f);
        w.Scalar(sc::kAddConstant).Scalar(sc::kField).Field(4).Float(-0.5f);
        w.Scalar(sc::kAdd).Scalar(sc::kField).Field(8).Scalar(sc::kConstant).Float(3.0f);
        return w.Words();
    }();
    return words;
}

void BM_Program_Scalar10(benchmark::State& state) {
    const std::vector<SRecord>& records = Records();
    const std::uint32_t* program = Program().data();
    int at = 0;
    for (auto _ : state) {
        // Each evaluation gets its own cursor, which leaves `program` at the first word for the
        // next one.
        zuno::EffectCursor cursor = program;
        const float value =
            zuno::EvalEffectScalar(cursor, reinterpret_cast<const std::uint8_t*>(&records[at]));
        benchmark::DoNotOptimize(value);
        at = (at + 1) & (kRecords - 1);
    }
}
BENCHMARK(BM_Program_Scalar10)->Apply(FastestOfFive);

void BM_Cpp_Scalar10(benchmark::State& state) {
    const std::vector<SRecord>& records = Records();
    int at = 0;
    for (auto _ : state) {
        const SRecord* record = &records[at];
        // Hiding the pointer from the optimiser forces the fields to be loaded from memory, as the
        // interpreter has to do.
        benchmark::DoNotOptimize(record);
        // The odd `+ -0.5f` mirrors the program, which adds a negative constant.
        const float value = ((record->a * 2.5f + 1.0f) * (record->b + -0.5f)) / (record->c + 3.0f);
        benchmark::DoNotOptimize(value);
        at = (at + 1) & (kRecords - 1);
    }
}
BENCHMARK(BM_Cpp_Scalar10)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Throughput ratio: the C++ expression's time over the program's, fastest repetitions.
    return RunWithRatios(argc, argv,
                         {{"10-opcode scalar program throughput / the same expression in C++ (want >= 0.2)",
                           "BM_Cpp_Scalar10/repeats:5", "BM_Program_Scalar10/repeats:5"}});
}
