// A scene stream of 10,000 records (100 time markers, each followed by 99 commands of two integer operands, and
// the scene's end) run as a scene plays it: the set-up pass, then every frame the play pass and the advance
// pass up to the end. The baseline reads the same records with the bounded reader alone: each header and each
// operand's kind and value once. The ratio is the playback's time over the reading's (want 2 or less). The
// program also counts the allocations playback makes (want none).
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/scene/event_command_stream.h"
#include "game/scene/event_scene.h"
#include "game/scene/event_stream_format.h"
#include "math/byte_reader.h"
#include "tools/content/event_scene_writer.h"

namespace {

using Layout = SEventStreamLayout;

constexpr std::int32_t kFrames = 100;
constexpr std::int32_t kCommandsPerFrame = 99;
constexpr std::int64_t kRecords = kFrames * (kCommandsPerFrame + 1) + 1;
// Commands of the character, sound, light and screen handlers.
constexpr std::uint16_t kCodes[] = {30, 200, 710, 500};

struct SStream {
    std::vector<std::uint8_t> section;
    CEventStreamReader reader;
    CEventCommandStream stream;
    CEventScene scene;
    bool ready = false;

    SStream() {
        std::vector<content::SEventRecordSpec> records;
        records.reserve(static_cast<std::size_t>(kRecords));
        for (std::int32_t frame = 0; frame < kFrames; ++frame) {
            records.push_back(content::AtTimeRecord(frame));
            for (std::int32_t c = 0; c < kCommandsPerFrame; ++c)
                records.push_back({kCodes[c % 4], {content::IntOperand(c), content::IntOperand(frame)}});
        }
        records.push_back(content::EndSceneRecord());
        section = content::WriteEventStream(records);
        reader.image = section.data();
        reader.imageSize = static_cast<std::uint32_t>(section.size());
        ready = reader.Parse() == 1 && reader.commandCount == kRecords;
    }

    // The whole scene: 1 when every pass ran to the end.
    int Play() {
        stream.Reset();
        stream.Bind(&reader, &scene, nullptr);
        if (stream.RunSetupPass() == 0) return 0;
        for (std::int32_t frame = 0; frame <= kFrames; ++frame) {
            if (stream.Play(frame) == 0) return 0;
            if (stream.Advance() == 0) return frame == kFrames ? 1 : 0;
        }
        return 0;
    }
};

SStream& Stream() {
    static SStream stream;
    return stream;
}

// Every record's header and operands through the bounded reader; the sum keeps the reads.
std::uint32_t ReadAlone(const SStream& s) {
    const std::uint32_t start = static_cast<std::uint32_t>(s.reader.commands - s.section.data());
    zuno::CByteReader reader(s.section.data() + start, static_cast<std::uint32_t>(s.section.size()) - start);
    std::uint32_t sum = 0;
    for (std::int64_t r = 0; r < kRecords; ++r) {
        reader.ReadU8();
        const std::uint8_t operands = reader.ReadU8();
        sum += reader.ReadU16();
        for (std::uint8_t o = 0; o < operands; ++o) {
            sum += reader.ReadU16();
            reader.ReadU16();
            sum += reader.ReadU32();
        }
    }
    return sum;
}

void BM_ReadRecordsAlone(benchmark::State& state) {
    const SStream& s = Stream();
    for (auto _ : state) benchmark::DoNotOptimize(ReadAlone(s));
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadRecordsAlone)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_PlayStream(benchmark::State& state) {
    SStream& s = Stream();
    if (!s.ready) {
        state.SkipWithError("the stream could not be made");
        return;
    }
    for (auto _ : state)
        if (s.Play() == 0) state.SkipWithError("the stream did not play to its end");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlayStream)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SStream& s = Stream();
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int round = 0; round < 10 && s.ready; ++round) s.Play();
    const std::uint64_t allocations =
        (zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore) + (CountNewCalls() - newBefore);
    RunAndPrintRatios({{"Playing a 10,000-record stream through its passes / reading its records alone (want <= 2)",
                         "BM_PlayStream/repeats:5", "BM_ReadRecordsAlone/repeats:5"}});
    std::printf("Event stream: allocations over 10 playbacks (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
