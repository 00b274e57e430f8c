// A music program as a stream of its own: the head and the rest are read from the input through a memory
// file, then every graph walk and every list transition is planned over a copy of exactly the program's
// bytes, so that a read past them is caught.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/sound/music/music_program.h"
#include "sound/stream/pavo_str_file.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/music_program_writer.h"

namespace {

// A program is read through a memory file into a 64 KiB buffer, then copied out at its own length
// for planning. The kind returned by the header read picks the planner: graph programs are walked
// from node to node, list programs have their transitions chosen for pairs of entries. The
// planners only read the program, so the file is closed before they start.
constexpr std::uint32_t kProgramBuffer = 0x10000;

std::vector<fuzz::Bytes> Seeds() {
    content::SGraphProgramContent graph;
    graph.nodes = {{0, 0xffff, 1, -1}, {1, 0, 2, 3}, {1, 1, 1, -1}, {2, 0xffff, -1, -1}};
    graph.segments = {{0x200, 0x10, 0, 1000}, {0x210, 0x10, 20, 1000}};
    fuzz::Bytes graphBytes = content::WriteGraphProgram(graph);
    // Padded to 0x220, where the second segment's data ends (0x210 + 0x10), so the stream holds
    // all the data its segments name.
    graphBytes.resize(0x220);

    content::SListProgramContent list;
    list.margin = 30;
    content::SListEntryContent entry;
    entry.dataOffset = 0x300;
    entry.dataSize = 0x10;
    entry.rate = 1000;
    entry.length = 4000;
    entry.loopStart = 1000;
    entry.loopLength = 3000;
    entry.leadIn = 50;
    entry.transitions = {{-1,
                          {{kRuleWindow | 0x11, 0, 2000, 0, 200, 100},
                           {kRuleCue | kRuleRandom, 0, 4000, 0, 0, 0, 100},
                           {kRuleOverlapFadeDifference, 0, 3000, 0, 300, 100, 200}}}};
    list.entries = {entry, entry};
    // Both entries share the data at 0x300 and differ only in id, so the 0x310 bytes below cover
    // them both.
    list.entries[1].id = 1;
    fuzz::Bytes listBytes = content::WriteListProgram(list);
    listBytes.resize(0x310);
    return {graphBytes, listBytes};
}

void PlanGraph(const std::uint8_t* program) {
    const std::uint32_t nodes = GetGraphNodeCount(program);
    // The count comes from the input, so at most 64 start nodes are tried, giving 256 walks. The
    // result is still checked against the full count.
    for (std::uint32_t node = 0; node < std::min<std::uint32_t>(nodes, 64); ++node) {
        const std::int32_t at = static_cast<std::int32_t>(node);
        for (std::int32_t target = 0; target < 4; ++target) {
            const std::int32_t end = WalkGraph(program, at, target);
            // A walk answers a node index or a negative code no lower than kWalkCycle. Only an
            // index may be used to look up a segment.
            if (end >= static_cast<std::int32_t>(nodes) || end < kWalkCycle) __builtin_trap();
            if (end >= 0) GetGraphSegment(program, GetGraphNode(program, end).segment);
        }
    }
}

void PlanList(const std::uint8_t* program) {
    const std::int32_t entries =
        static_cast<std::int32_t>(std::min<std::uint32_t>(GetListEntryCount(program), 16));
    const std::uint32_t preroll = ProgramPreroll(program);
    // Starting from the same seed for each program makes the random rules choose alike whenever an
    // input is replayed.
    std::uint32_t seed = 1;
    for (std::int32_t from = 0; from < entries; ++from) {
        const SListEntry entry = GetListEntry(program, static_cast<std::uint32_t>(from));
        FindListEntry(program, static_cast<std::int32_t>(entry.id));
        for (std::uint32_t unit = 0; unit < 4; ++unit) ListStartPositionMs(entry, unit << 14, entry.length);
        for (std::int32_t to = 0; to < entries; ++to) {
            // The 16-entry cap above holds this to 16 * 16 * 5 = 1280 choices. The last elapsed
            // time is the largest 32-bit value, which pushes the time arithmetic to its limit.
            for (std::uint32_t elapsed : {0u, 100u, 1999u, 5000u, 0xffffffffu}) {
                SListQueueArgs args;
                ChooseListTransition(program, from, to, elapsed, preroll, &seed, &args);
            }
        }
    }
}

void Run(fuzz::Input input) {
    const fuzz::Bytes stream(input.begin(), input.end());
    CPavoStrFile file;
    if (file.OpenMemory(stream.data(), static_cast<std::uint32_t>(stream.size()), nullptr) != 0) return;
    std::vector<std::uint8_t> buffer(kProgramBuffer);
    const auto size = static_cast<std::uint32_t>(stream.size());
    const int kind = ReadProgramHeader(&file, 0, size, buffer.data(), kProgramBuffer, nullptr, nullptr);
    file.Close(nullptr);
    // Kinds up to kProgramPlain carry neither a graph nor a list to plan.
    if (kind <= kProgramPlain) return;
    std::uint32_t total = 0;
    CheckProgramHeader(buffer.data(), kProgramBuffer, &total);
    // At least 128 bytes are kept, so a total of 100 still gives 128, while 0x220 gives 544. The
    // total must not exceed kProgramBuffer, or the copy would run past the buffer.
    const std::vector<std::uint8_t> program(buffer.begin(), buffer.begin() + std::max(total, 128u));
    ListMargin(program.data());
    if (kind == kProgramGraph) {
        PlanGraph(program.data());
    } else {
        PlanList(program.data());
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(music_program, Seeds, Run)
