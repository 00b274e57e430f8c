/*
 * Exercises the code that reads, checks and plays from a music program, a byte image that is
 * either a graph of nodes or a list of entries with transition rules. The content writer builds
 * each image, and many tests then patch single words to reach one limit at a time.
 * CheckProgramHeader tells the kind, and CheckProgram goes further into tables, indices and data
 * ranges. The graph and list functions take only a bare pointer and no size, so an image should
 * pass those checks before it reaches them. Random choices run on a seed owned by the caller,
 * which keeps every draw repeatable.
 */
#include "game/sound/music/music_program.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "game/sound/music/music_program_format.h"
#include "sound/stream/pavo_str_file.h"
#include "tools/content/music_program_writer.h"

namespace {

constexpr std::uint32_t kBuffer = 0x10000;
constexpr std::uint32_t kStreamBytes = 0x8000;

// Stores the value low byte first, whatever the host's byte order. Nothing checks the range, so
// four bytes must exist from `at` onwards.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Two sections: node 0 leads in, 1 and 2 play section 1 in turn, 3 ends the program in section 2.
content::SGraphProgramContent TwoSectionGraph() {
    content::SGraphProgramContent graph;
    // Each node gives its section id, segment index, next node and alternative node. 0xffff marks
    // a node without a segment, and -1 means there is no such node.
    graph.nodes = {{0, 0xffff, 1, -1}, {1, 0, 2, -1}, {1, 1, 1, -1}, {2, 1, -1, -1}};
    // Each segment gives data offset, data size, lead-in and length. The second one ends at 0x1800
    // + 0x800 = 0x2000, well inside kStreamBytes.
    graph.segments = {{0x1000, 0x800, 0, 2000}, {0x1800, 0x800, 50, 2000}};
    return graph;
}

// Builds an entry whose loop runs to its very end, since the length is the loop start plus the
// loop length. A loop length of 0 makes an entry that does not loop; such a caller has to set the
// length itself.
content::SListEntryContent LoopingEntry(std::uint32_t id, std::uint32_t loopStart, std::uint32_t loopLength) {
    content::SListEntryContent entry;
    entry.id = id;
    entry.dataOffset = 0x1000;
    entry.dataSize = 0x800;
    entry.rate = 1000;  // a sample per ms keeps the cases readable
    entry.length = loopStart + loopLength;
    entry.loopStart = loopStart;
    entry.loopLength = loopLength;
    return entry;
}

// Passes the claimed buffer size separately from the real vector, so a test can move the limit
// without resizing the bytes. The total written by the check is dropped, as the cases look only at
// the kind.
int HeaderKind(const std::vector<std::uint8_t>& program, std::uint32_t bufferSize = kBuffer) {
    std::uint32_t total = 0;
    return CheckProgramHeader(program.data(), bufferSize, &total);
}

TEST(MusicProgramHeader, AnswersTheKindOrRefusesABadHead) {
    const std::vector<std::uint8_t> graph = content::WriteGraphProgram(TwoSectionGraph());
    content::SListProgramContent listContent;
    listContent.entries = {LoopingEntry(7, 0, 1000)};
    const std::vector<std::uint8_t> list = content::WriteListProgram(listContent);
    struct SCase {
        const char* name;
        const std::vector<std::uint8_t>& base;
        std::size_t at;
        std::uint32_t word;  // replaces the word at `at`, or a byte when byte is set
        bool byte;
        int kind;
    };
    // Some counts are picked to overflow 32-bit arithmetic. 0x6666667 entries of 40 bytes come to
    // 2^32 + 24, which would wrap to 24 and look small enough to fit, and 0x40000000 segments of
    // 16 bytes would wrap to 0. The bounds check has to refuse both.
    const SCase cases[] = {
        {"graph as written", graph, SMusicProgramHeaderLayout::kHeadWord, 0, false, kProgramGraph},
        {"head word 128", graph, SMusicProgramHeaderLayout::kHeadWord, 128, false, kProgramGraph},
        {"head word 129", graph, SMusicProgramHeaderLayout::kHeadWord, 129, false, kProgramInvalid},
        {"graph major 2", graph, SMusicProgramHeaderLayout::kVersionMajor, 2, true, kProgramInvalid},
        {"revision 1", graph, SMusicProgramHeaderLayout::kVersionRevision, 1, true, kProgramGraph},
        {"revision 2", graph, SMusicProgramHeaderLayout::kVersionRevision, 2, true, kProgramInvalid},
        {"other magic", graph, 0, 'O', true, kProgramPlain},
        {"node table past the total", graph, SGraphHeaderLayout::kNodeTable, 0x200, false, kProgramInvalid},
        {"segment count past the total", graph, SGraphHeaderLayout::kSegmentCount, 0x40000000, false,
         kProgramInvalid},
        {"total past the buffer", graph, SGraphHeaderLayout::kTotalSize, kBuffer + 1, false, kProgramInvalid},
        {"list as written", list, SMusicProgramHeaderLayout::kHeadWord, 0, false, kProgramList},
        {"list major 3", list, SMusicProgramHeaderLayout::kVersionMajor, 3, true, kProgramInvalid},
        {"entry table past the total", list, SListHeaderLayout::kEntryTable, 0x100, false, kProgramInvalid},
        {"entry count wraps", list, SListHeaderLayout::kEntryCount, 0x6666667, false, kProgramInvalid},
    };
    for (const SCase& c : cases) {
        // Each case patches a fresh copy, so no change carries over into the next one.
        std::vector<std::uint8_t> program = c.base;
        if (c.byte) {
            program[c.at] = static_cast<std::uint8_t>(c.word);
        } else {
            Put32(program, c.at, c.word);
        }
        EXPECT_EQ(HeaderKind(program), c.kind) << c.name;
    }
    // The image is untouched, but the buffer is said to be one byte shorter than the program's
    // total.
    EXPECT_EQ(HeaderKind(graph, static_cast<std::uint32_t>(graph.size()) - 1), kProgramInvalid);
}

TEST(MusicProgramCheck, RefusesTablesIndicesAndDataOutsideTheirRange) {
    using N = SGraphNodeLayout;
    using E = SListEntryLayout;
    using T = SListTransitionLayout;
    content::SListProgramContent listContent;
    listContent.entries = {LoopingEntry(1, 0, 1000), LoopingEntry(2, 0, 1000)};
    listContent.entries[0].transitions = {{1, {{kRuleWindow, 0, 100}}}};
    const std::vector<std::uint8_t> graph = content::WriteGraphProgram(TwoSectionGraph());
    const std::vector<std::uint8_t> list = content::WriteListProgram(listContent);
    // The tables follow the head without gaps, so offsets can be summed: for the graph, 128 + 4 *
    // 12 = 176 is the first segment; for the list, 128 + 2 * 40 = 208 is the first transition. A
    // change in the writer's table order would make the patches below hit other fields.
    const std::uint32_t node = SMusicProgramHeaderLayout::kBytes;
    const std::uint32_t segment = node + N::kBytes * 4;
    const std::uint32_t entry = SMusicProgramHeaderLayout::kBytes;
    const std::uint32_t transition = entry + E::kBytes * 2;
    const auto listTotal = static_cast<std::uint32_t>(list.size());
    struct SCase {
        const char* name;
        const std::vector<std::uint8_t>& base;
        std::uint32_t at;
        std::uint32_t word;
        bool valid;
    };
    // The range cases miss by little. Segment 1 moved to 0x7801 with 0x800 bytes ends at 0x8001,
    // one byte past the stream, and so does the entry at 0x1000 with a size of 0x7001. A 16-byte
    // transition placed 8 bytes before the total, or a 28-byte rule placed 20 before it, overruns
    // by 8.
    const SCase cases[] = {
        {"graph as written", graph, node + N::kNext, 2, true},
        {"next past the nodes", graph, node + N::kBytes + N::kNext, 4, false},
        {"next below -1", graph, node + N::kBytes + N::kNext, 0xfffffffe, false},
        {"alternative past the nodes", graph, node + 3 * N::kBytes + N::kAlternative, 4, false},
        {"segment data past the stream", graph, segment + SGraphSegmentLayout::kBytes, kStreamBytes - 0x7ff,
         false},
        {"no nodes", graph, SGraphHeaderLayout::kNodeCount, 0, false},
        {"list as written", list, entry + E::kRate, 1000, true},
        {"entry rate 0", list, entry + E::kBytes + E::kRate, 0, false},
        {"entry data past the stream", list, entry + E::kDataSize, kStreamBytes - 0xfff, false},
        {"target any entry", list, transition + T::kTarget, 0xffffffff, true},
        {"target past the entries", list, transition + T::kTarget, 2, false},
        {"target below -1", list, transition + T::kTarget, 0xfffffffe, false},
        {"transitions past the total", list, entry + E::kTransitionTable, listTotal - 8, false},
        {"rules past the total", list, transition + T::kRuleTable, listTotal - 20, false},
    };
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> program = c.base;
        Put32(program, c.at, c.word);
        EXPECT_EQ(CheckProgram(program.data(), static_cast<std::uint32_t>(program.size()), kStreamBytes),
                  c.valid)
            << c.name;
    }
    // The program itself must lie inside its stream.
    EXPECT_FALSE(CheckProgram(list.data(), listTotal, listTotal - 1));
}

// A memory file that counts its reads.
class CCountingFile : public CPavoStrFile {
public:
    explicit CCountingFile(const std::vector<std::uint8_t>& bytes) {
        OpenMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    }
    // Counts before calling the base class, so a read that fails or comes up short is counted too.
    int Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error) override {
        ++reads;
        return CPavoStrFile::Read(buffer, bytes, position, error);
    }
    int reads = 0;
};

// Stands for a caller that calls the read off. Passing it where a read still succeeds proves that
// the callback was not asked.
bool Refuse(void*) {
    return false;
}

// `user` must point to an int, which counts how often the reader asked for leave to go on.
bool CountAndAgree(void* user) {
    ++*static_cast<int*>(user);
    return true;
}

TEST(MusicProgramRead, ReadsTheHeadThenTheRestFromTheStreamsPlace) {
    constexpr std::uint32_t kBase = 0x40;
    const std::vector<std::uint8_t> graph = content::WriteGraphProgram(TwoSectionGraph());
    // The program sits at a non-zero base, so a reader that ignored the base would find only 0xEE
    // filler. The same filler later serves as a stream without a known magic.
    std::vector<std::uint8_t> file(kBase + 0x2000, 0xEE);
    std::memcpy(file.data() + kBase, graph.data(), graph.size());
    const std::uint32_t streamBytes = 0x2000;

    CCountingFile reader(file);
    std::vector<std::uint8_t> buffer(kBuffer);
    int asked = 0;
    EXPECT_EQ(ReadProgramHeader(&reader, kBase, streamBytes, buffer.data(), kBuffer, CountAndAgree, &asked),
              kProgramGraph);
    // One read fetches the head, which holds the total size, and the second fetches the rest. The
    // callback is asked once, between the two.
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + graph.size()), graph);

    CCountingFile refused(file);
    EXPECT_EQ(ReadProgramHeader(&refused, kBase, streamBytes, buffer.data(), kBuffer, Refuse, nullptr),
              kProgramInvalid);
    // The refusal comes after the head was read, so that read is spent but the second one never
    // happens.
    EXPECT_EQ(refused.reads, 1);

    // The rest would not fit the buffer.
    CCountingFile small(file);
    // 0x80 bytes have room for the 128-byte head but not for the program of 128 + 4 * 12 + 2 * 16
    // = 208 bytes.
    EXPECT_EQ(ReadProgramHeader(&small, kBase, streamBytes, buffer.data(), 0x80, nullptr, nullptr),
              kProgramInvalid);

    // The file ends inside the program.
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + kBase + graph.size() - 1);
    // The stream size passed in still claims 0x2000 bytes, so the sizes in the head look fine and
    // it is the short second read that has to be noticed.
    CCountingFile shortFile(cut);
    EXPECT_EQ(ReadProgramHeader(&shortFile, kBase, streamBytes, buffer.data(), kBuffer, nullptr, nullptr),
              kProgramInvalid);

    // A plain stream is one read of its head.
    CCountingFile plain(file);
    // Base 0x240 lies in the filler, behind the program. The answer is plain rather than invalid
    // although the callback refuses, so the callback is not consulted for a plain stream.
    EXPECT_EQ(ReadProgramHeader(&plain, kBase + 0x200, streamBytes, buffer.data(), kBuffer, Refuse, nullptr),
              kProgramPlain);
    EXPECT_EQ(plain.reads, 1);
}

TEST(MusicProgramRead, AProgramOfExactlyItsHeadIsReadOnce) {
    // A list without entries has no tables, so its total equals the head and nothing is left for a
    // second read. Refuse therefore never gets a say, and the kind still comes back.
    const std::vector<std::uint8_t> list = content::WriteListProgram({});
    ASSERT_EQ(list.size(), SMusicProgramHeaderLayout::kBytes);
    CCountingFile reader(list);
    std::vector<std::uint8_t> buffer(kBuffer);
    EXPECT_EQ(ReadProgramHeader(&reader, 0, 128, buffer.data(), kBuffer, Refuse, nullptr), kProgramList);
    EXPECT_EQ(reader.reads, 1);
}

TEST(MusicProgramHeader, PrerollAndListMargin) {
    content::SGraphProgramContent graph = TwoSectionGraph();
    graph.preroll = 50;
    EXPECT_EQ(ProgramPreroll(content::WriteGraphProgram(graph).data()), 50u);
    graph.preroll = 0;
    // A stored pre-roll of 0 means the default of 1000 ms, not an immediate start.
    EXPECT_EQ(ProgramPreroll(content::WriteGraphProgram(graph).data()), 1000u);

    content::SListProgramContent list;
    list.preroll = 300;
    list.margin = 40;
    EXPECT_EQ(ProgramPreroll(content::WriteListProgram(list).data()), 300u);
    EXPECT_EQ(ListMargin(content::WriteListProgram(list).data()), 40u);
    // The margin was set to 40, but for a list carrying this version ListMargin answers 0, so the
    // version has to be looked at before the field is used.
    list.version = 0x0101ffff;
    EXPECT_EQ(ListMargin(content::WriteListProgram(list).data()), 0u);
}

TEST(MusicProgramHeader, EnginePrerollChangesOnlyAbove99Ms) {
    const auto Graph = [](std::uint32_t preroll) {
        content::SGraphProgramContent graph = TwoSectionGraph();
        graph.preroll = preroll;
        return content::WriteGraphProgram(graph);
    };
    const auto List = [](std::uint32_t preroll, std::uint32_t margin) {
        content::SListProgramContent list;
        list.preroll = preroll;
        list.margin = margin;
        return content::WriteListProgram(list);
    };
    // A list's margin is added to its pre-roll before the limit is applied: 60 + 39 = 99 keeps the
    // current value, while 60 + 50 = 110 replaces it. A stored 0 first turns into the default
    // 1000, so it replaces a current 700, and with a margin of 20 it gives 1020.
    const struct {
        const char* name;
        std::vector<std::uint8_t> program;
        std::uint32_t current;
        std::uint32_t preroll;
    } cases[] = {
        {"graph 50", Graph(50), 1000, 1000},
        {"graph 0", Graph(0), 700, 1000},
        {"graph 100", Graph(100), 1000, 100},
        {"list 60 with margin 50", List(60, 50), 1000, 110},
        {"list 60 with margin 39", List(60, 39), 1000, 1000},
        {"list 0 with margin 20", List(0, 20), 700, 1020},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramEnginePreroll(c.program.data(), c.current), c.preroll) << c.name;
}

// The two curve codes move up by eight bits, 0x2 to 0x200 and 0x30 to 0x3000, and a code of 4 is
// dropped instead of spilling over. In the last case 0x2000 adds 0x20, while the window and random
// flags add nothing, which gives 0x3220.
TEST(MusicProgramRules, FlagsMapToTheQueueMode) {
    const struct {
        std::uint32_t flags;
        std::uint32_t mode;
    } cases[] = {
        {0, 0},
        {0x1, 0x100},
        {0x3, 0x300},
        {0x4, 0},  // no such curve code
        {0x20, 0x2000},
        {0x40, 0},
        {0x1000, 0x10},
        {0x2000, 0x20},
        {0x3000, 0x10},  // the fade difference wins
        {kRuleWindow | kRuleRandom | 0x2 | 0x30 | 0x2000, 0x3220},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleFlagsToNodeFlags(c.flags), c.mode) << std::hex << c.flags;
}

TEST(MusicProgramRules, RandomStepIsTheLinearCongruenceWithRFromBits16To23) {
    std::uint32_t seed = 1;
    // The step multiplies by 214013 and adds 2531011, so seed 1 becomes 2745024, or 0x29e2c0. Bits
    // 16 to 23 of that are 0x29, which is the 41 returned.
    EXPECT_EQ(NextRandomStep(&seed), 41u);
    EXPECT_EQ(seed, 2745024u);
    seed = 0xffffffffu;  // wraps at 32 bits
    EXPECT_EQ(NextRandomStep(&seed), 35u);
    EXPECT_EQ(seed, 2316998u);
    seed = 0x12345678u;
    const std::uint32_t r = NextRandomStep(&seed);
    EXPECT_EQ(seed, 0xb3e97b5bu);
    // Only this case has a non-zero top byte: 0xb3 must be masked off to leave 0xe9. The two
    // earlier seeds would pass without the mask.
    EXPECT_EQ(r, 0xe9u);
}

// Node 1 plays section 1 and offers section 2 through its alternative chain 4 -> 5 -> 6: node 4 is a jump
// to node 3 for section 2, node 5 a jump to node 2 for section 1, node 6 plays section 3 itself.
// Nodes 7 to 9 are jumps, 8 and 9 circling; node 10 jumps to the end; node 11 jumps into the circle.
std::vector<std::uint8_t> BranchingGraph() {
    content::SGraphProgramContent graph;
    graph.nodes = {
        {0, 0xffff, 1, -1},   // 0
        {1, 0, 2, 4},         // 1
        {1, 1, 1, -1},        // 2
        {2, 2, -1, -1},       // 3
        {2, 0xffff, 3, 5},    // 4
        {1, 0xffff, 2, 6},    // 5
        {3, 0, 0, -1},        // 6
        {4, 0xffff, 8, -1},   // 7
        {4, 0xffff, 9, -1},   // 8
        {4, 0xffff, 8, -1},   // 9
        {5, 0xffff, -1, -1},  // 10
        {6, 0xffff, 7, -1},   // 11
    };
    // The nodes name segments 0 to 2 only, so these three are enough for the graph to pass
    // CheckProgram.
    graph.segments = {{0, 16, 0, 100}, {16, 16, 0, 100}, {32, 16, 0, 100}};
    return content::WriteGraphProgram(graph);
}

TEST(MusicProgramGraph, SuccessorTakesAJumpAlternativeForTheTarget) {
    const std::vector<std::uint8_t> graph = BranchingGraph();
    ASSERT_TRUE(CheckProgram(graph.data(), static_cast<std::uint32_t>(graph.size()), kStreamBytes));
    // From node 1 with target 2 the chain starts at node 4, which is of section 2 and has no
    // segment, so its next, node 3, is the answer. For target 3 the chain reaches node 6, which
    // has a segment and is therefore no jump, and node 1 keeps its ordinary next, node 2.
    const struct {
        std::int32_t node;
        std::int32_t target;
        std::int32_t successor;
    } cases[] = {
        {1, 1, 2},  // its own section: its next, though node 5 also names section 1
        {1, 2, 3},  // jump alternative for section 2
        {1, 3, 2},  // the alternative for section 3 has a segment: nothing changes
        {1, 9, 2},  // no alternative for the section
        {0, 2, 1}, {3, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GraphSuccessor(graph.data(), c.node, c.target), c.successor)
            << c.node << " to " << c.target;
    }
}

TEST(MusicProgramGraph, WalkStopsAtASegmentTheEndOrACycle) {
    const std::vector<std::uint8_t> graph = BranchingGraph();
    // The walk starts with the successor of the start node, so the start's own segment does not
    // count. Node 6 steps to node 0, which has no segment, and then to node 1, where it stops.
    // Node 11 steps 7, 8, 9, 8 and so on; comparing with the first successor alone would never end
    // there, so a limit on the steps is needed as well.
    const struct {
        std::int32_t start;
        std::int32_t target;
        std::int32_t end;
    } cases[] = {
        {0, 1, 1},           {1, 2, 3},         {2, 1, 1},  // section 1 loops over nodes 1 and 2
        {3, 2, kWalkEnd},    {10, 5, kWalkEnd}, {6, 4, 1},
        {7, 4, kWalkCycle},   // meets its first successor 8 again
        {11, 4, kWalkCycle},  // circles 8 -> 9 without meeting its first successor 7: ends by its bound
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WalkGraph(graph.data(), c.start, c.target), c.end) << c.start << " to " << c.target;
    }
}

TEST(MusicProgramSlots, RefreshFreesWhatTheEngineDroppedKeepingTheQueueOrder) {
    // A key of 0 marks a free slot, so slot 2 is free from the start.
    SectionSlot slots[4] = {{11, 1}, {12, 1}, {0, 0}, {14, 1}};
    SInFlightSlots inFlight;
    for (std::int32_t slot : {3, 0, 1}) ASSERT_TRUE(inFlight.Push(slot));
    const bool held[4] = {false, true, false, true};
    // Slot 0 is in use but no longer held, so its key is cleared and it leaves the in-flight list,
    // where 3, 0, 1 closes up to 3, 1. Slots 0 and 2 are free afterwards and the call answers 2.
    EXPECT_EQ(RefreshSectionSlots(slots, 4, held, &inFlight), 2);
    EXPECT_EQ(slots[0].key, 0u);
    EXPECT_EQ(slots[1].key, 12u);
    EXPECT_EQ(inFlight.Count(), 2);
    EXPECT_EQ(inFlight.slots[0], 3);
    EXPECT_EQ(inFlight.slots[1], 1);
    EXPECT_EQ(inFlight.Last(), 1);

    const bool allHeld[4] = {true, true, true, true};
    // Giving the two free slots a key leaves none to hand out, and the answer becomes -1.
    slots[0].key = 20;
    slots[2].key = 21;
    EXPECT_EQ(RefreshSectionSlots(slots, 4, allHeld, &inFlight), -1);

    SInFlightSlots full;
    for (std::int32_t slot : {0, 1, 2, 3}) ASSERT_TRUE(full.Push(slot));
    // The list has room for four slots and refuses a fifth without changing what it holds.
    // Removing one moves the later ones forward, so the first place is again the oldest.
    EXPECT_FALSE(full.Push(4));
    full.Remove(0);
    EXPECT_EQ(full.slots[0], 1);
    EXPECT_EQ(full.Last(), 3);
    // An empty list answers -1, so callers must test the result before using it as an index.
    EXPECT_EQ(SInFlightSlots{}.Last(), -1);
}

TEST(MusicProgramGraph, ReplanFindsTheFirstQueuedSegmentOffTheTarget) {
    const std::vector<std::uint8_t> graph = BranchingGraph();
    // Slot 0 plays node 1 planned from node 0, slot 1 node 2 planned from node 1, slot 2 node 2 planned from
    // node 3 (whose walk ends the program).
    const SectionSlot slots[3] = {{5, 1, 0, 1, 0}, {6, 1, 1, 2, 1}, {7, 1, 3, 2, 1}};
    SInFlightSlots queued;
    queued.Push(0);
    queued.Push(1);
    SInFlightSlots endFirst;
    endFirst.Push(2);
    endFirst.Push(1);
    // For target 2, slot 0 was planned from node 0, whose walk gives back its own node 1, and the
    // search ends there. Slot 1 would change, since the walk from node 1 now leads to node 3, but
    // it is found only when the search starts at place 1. A walk that ends the program does not
    // stop the search: with slot 2 in front, slot 1 is still reached.
    const struct {
        const char* name;
        const SInFlightSlots& inFlight;
        int from;
        std::int32_t target;
        std::int32_t node;
        int place;
    } cases[] = {
        {"every slot on the target", queued, 0, 1, -1, -1},
        {"first slot walks back to its own node", queued, 0, 2, -1, -1},
        {"looking on after a failed replacement", queued, 1, 2, 3, 1},
        {"a walk to the end leaves the slot", endFirst, 0, 2, 3, 1},
        {"past the list", queued, 2, 2, -1, -1},
    };
    for (const auto& c : cases) {
        // -1 is also what the cases without a result expect, so those cases hold whether or not
        // the function writes the place.
        int place = -1;
        EXPECT_EQ(FindGraphReplan(graph.data(), slots, c.inFlight, c.from, c.target, &place), c.node)
            << c.name;
        EXPECT_EQ(place, c.place) << c.name;
    }
}

// Entry 0 (id 10) loops 1000..5000 ms, entry 1 (id 20) loops 0..2000 ms with a lead-in of 100 ms, entry 2
// (id 30) does not loop; each of entries 0 and 2 has one transition to any entry holding `rules`.
std::vector<std::uint8_t> RuleList(const std::vector<content::SListRuleContent>& rules,
                                   std::uint32_t margin) {
    content::SListProgramContent list;
    list.margin = margin;
    list.entries = {LoopingEntry(10, 1000, 4000), LoopingEntry(20, 0, 2000), LoopingEntry(30, 0, 0)};
    // This lead-in shows up below as a start of -100: unless a rule names its own start, the new
    // entry begins that much early.
    list.entries[1].leadIn = 100;
    list.entries[2].length = 8000;
    list.entries[0].transitions = {{-1, rules}};
    list.entries[2].transitions = {{-1, rules}};
    return content::WriteListProgram(list);
}

TEST(MusicProgramList, RulesFireAtTheirMomentWithTheirQueueArguments) {
    constexpr std::uint32_t kWindowFade = kRuleWindow | 0x1 | 0x20 | kRuleOverlapFadeOut;
    // The window takes its start but not its end: 1000 fires, 999 and 2000 do not. The mode 0x2121
    // is made of 0x100 and 0x2000 for the two curves, 0x20 for the overlapping fade-out and 0x1.
    const content::SListRuleContent window{kWindowFade, 1000, 2000, 0, 300, 200};
    // The cue starts the new entry as far in as the old one has played, plus 500 ms: 1000 + 500 -
    // 100 = 1400, and a margin of 100 adds to both the start and the previous end. At 2590 the sum
    // is 2990, folded by entry 1's loop of 2000 to 990. At 1595 it is 1995, just short of the loop
    // end, and nothing fires.
    const content::SListRuleContent cue{kRuleCue, 0, 10000};
    // A start of its own takes the place of the lead-in, and time counts from the rule's 200 ms:
    // 600 + (1000 - 200) + 500 = 1900.
    const content::SListRuleContent cueAt{kRuleCue, 200, 10000, 600};
    // The point is 3000 - 100 = 2900, compared with elapsed time plus pre-roll plus margin. At
    // 1700 that is 2700, near enough to fire. At 1500 it is 400 ms short and must wait, while a
    // margin of 100 cuts the gap to 300 and it fires. Without a loop, 1900 reaches 2900 exactly
    // and the chance is gone.
    const content::SListRuleContent sync{0, 0, 3000};
    // The fade-out of 3500 ms is longer than the 3000 ms before the point, so it cannot overlap
    // there and the rule is refused.
    const content::SListRuleContent syncOverlapping{kRuleOverlapFadeOut, 0, 3000, 0, 3500};
    struct SCase {
        const char* name;
        content::SListRuleContent rule;
        std::int32_t from;
        std::uint32_t elapsed;
        std::uint32_t margin;
        bool fires;
        SListQueueArgs args;
    };
    const SCase cases[] = {
        {"window open", window, 0, 1000, 0, true, {0x2121, -100, 200, 300, 300}},
        {"window before", window, 0, 999, 0, false, {}},
        {"window closed", window, 0, 2000, 0, false, {}},
        {"cue", cue, 0, 1000, 0, true, {0x1, 1400, 0, 0, 500}},
        {"cue with margin", cue, 0, 1000, 100, true, {0x1, 1500, 0, 0, 600}},
        {"cue folded into the loop", cue, 0, 2590, 0, true, {0x1, 990, 0, 0, 500}},
        {"cue at the loop end", cue, 0, 1595, 0, false, {}},
        {"cue with a start", cueAt, 0, 1000, 0, true, {0x1, 1900, 0, 0, 500}},
        // Looping entry 0: sync point 3000 less the target's lead-in 100, raised past elapsed + pre-roll.
        {"sync near", sync, 0, 1700, 0, true, {0, -100, 0, 0, 3000}},
        {"sync too early", sync, 0, 1500, 0, false, {}},
        {"sync next loop", sync, 0, 6700, 0, true, {0, -100, 0, 0, 3000}},
        {"sync too early with margin", sync, 0, 1500, 100, true, {0, -100, 0, 0, 3000}},
        {"sync without loop", sync, 2, 1700, 0, true, {0, -100, 0, 0, 3000}},
        {"sync without loop passed", sync, 2, 1900, 0, false, {}},
        {"sync overlap past the point", syncOverlapping, 0, 1700, 0, false, {}},
    };
    for (const SCase& c : cases) {
        const std::vector<std::uint8_t> list = RuleList({c.rule}, c.margin);
        ASSERT_TRUE(CheckProgram(list.data(), static_cast<std::uint32_t>(list.size()), kStreamBytes))
            << c.name;
        std::uint32_t seed = 1;
        SListQueueArgs args;
        EXPECT_EQ(ChooseListTransition(list.data(), c.from, 1, c.elapsed, 1000, &seed, &args), c.fires)
            << c.name;
        // The arguments have meaning only after a true answer, so they are not compared otherwise.
        if (!c.fires) continue;
        EXPECT_EQ(args.mode, c.args.mode) << c.name;
        EXPECT_EQ(args.startMs, c.args.startMs) << c.name;
        EXPECT_EQ(args.fadeInMs, c.args.fadeInMs) << c.name;
        EXPECT_EQ(args.fadeOutMs, c.args.fadeOutMs) << c.name;
        EXPECT_EQ(args.previousEnd, c.args.previousEnd) << c.name;
        // None of these rules is random, so the seed must come back unchanged.
        EXPECT_EQ(seed, 1u) << c.name;
    }
}

TEST(MusicProgramList, RandomChoiceTakesTheFirstLaterRuleAtOrAboveTheDraw) {
    // Seed 1 draws 41.
    const content::SListRuleContent closed{kRuleWindow, 5000, 6000, 0, 0, 0};
    struct SCase {
        const char* name;
        std::vector<content::SListRuleContent> rules;
        bool fires;
        std::uint32_t fadeIn;
    };
    // The fade-in serves as a tag that tells which rule was taken. With a draw of 41, threshold 40
    // gives its place away, 10 is passed over and 41 is taken, although its window is closed at 50
    // ms. In the last case the second rule's window is open, but its threshold of 0 is below the
    // draw, so nothing fires.
    const SCase cases[] = {
        {"threshold at the draw keeps the rule", {{kRuleWindow | kRuleRandom, 0, 100, 0, 0, 1, 41}}, true, 1},
        {"a later rule stands in, window or not",
         {{kRuleWindow | kRuleRandom, 0, 100, 0, 0, 1, 40},
          {closed.flags, 5000, 6000, 0, 0, 2, 10},
          {closed.flags, 5000, 6000, 0, 0, 3, 41}},
         true,
         3},
        {"no rule left",
         {{kRuleWindow | kRuleRandom, 0, 100, 0, 0, 1, 40}, {kRuleWindow, 0, 100, 0, 0, 2, 0}},
         false,
         0},
    };
    for (const SCase& c : cases) {
        const std::vector<std::uint8_t> list = RuleList(c.rules, 0);
        std::uint32_t seed = 1;
        SListQueueArgs args;
        EXPECT_EQ(ChooseListTransition(list.data(), 0, 1, 50, 1000, &seed, &args), c.fires) << c.name;
        // The seed has moved by exactly one step in each case, even when several rules were tried
        // or none was left.
        EXPECT_EQ(seed, 2745024u) << c.name;
        if (c.fires) {
            EXPECT_EQ(args.fadeInMs, c.fadeIn) << c.name;
        }
    }
    // A random rule that does not fire draws nothing.
    const std::vector<std::uint8_t> list = RuleList({{kRuleWindow | kRuleRandom, 0, 100, 0, 0, 1, 0}}, 0);
    std::uint32_t seed = 1;
    SListQueueArgs args;
    // At 100 ms the window 0 to 100 has just closed. The moment is tested before the draw, so
    // polling a rule that is not due does not disturb the random sequence.
    EXPECT_FALSE(ChooseListTransition(list.data(), 0, 1, 100, 1000, &seed, &args));
    EXPECT_EQ(seed, 1u);
}

TEST(MusicProgramList, TargetsAndTransitions) {
    // Entry 0 reaches entry 1 by its first transition to 1, any other entry by its last transition to any.
    content::SListProgramContent content;
    // Entries 0 and 2 share id 10, and the lookup by id must answer the first of them.
    content.entries = {LoopingEntry(10, 0, 1000), LoopingEntry(20, 0, 1000), LoopingEntry(10, 0, 1000),
                       LoopingEntry(40, 0, 1000)};
    // The different fade-in times identify which of the four transitions was chosen.
    const auto Fade = [](std::uint32_t fadeIn) {
        return std::vector<content::SListRuleContent>{{kRuleWindow, 0, 1000, 0, 0, fadeIn}};
    };
    content.entries[0].transitions = {{-1, Fade(1)}, {1, Fade(2)}, {1, Fade(3)}, {-1, Fade(4)}};
    const std::vector<std::uint8_t> list = content::WriteListProgram(content);
    ASSERT_TRUE(CheckProgram(list.data(), static_cast<std::uint32_t>(list.size()), kStreamBytes));

    EXPECT_EQ(FindListEntry(list.data(), 10), 0);
    EXPECT_EQ(FindListEntry(list.data(), 40), 3);
    EXPECT_EQ(FindListEntry(list.data(), 99), -1);

    const struct {
        std::int32_t from;
        std::int32_t to;
        bool fires;
        std::uint32_t fadeIn;
    } cases[] = {{0, 1, true, 2}, {0, 3, true, 4}, {1, 0, false, 0}, {0, -1, false, 0}, {0, 4, false, 0}};
    // Entry 1 has no transitions at all, and targets -1 and 4 lie outside the four entries; each
    // of these answers false rather than reading past a table. Here -1 is not a wildcard, as it is
    // in a stored transition.
    for (const auto& c : cases) {
        std::uint32_t seed = 0;
        SListQueueArgs args;
        EXPECT_EQ(ChooseListTransition(list.data(), c.from, c.to, 10, 1000, &seed, &args), c.fires)
            << c.from << " to " << c.to;
        if (c.fires) {
            EXPECT_EQ(args.fadeInMs, c.fadeIn) << c.from << " to " << c.to;
        }
    }
}

TEST(MusicProgramList, StartPositionInMilliseconds) {
    SListEntry entry;
    entry.rate = 48000;
    entry.length = 96000;
    // Copies the float's bits into the position word, because with the fraction flag that word
    // holds a float and not a number of samples.
    const auto Bits = [](float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    };
    // The entry lasts 96000 / 48000 = 2 seconds, so a fraction of 0.25 is 500 ms and sample 72000
    // is 1500 ms. The limits matter because converting NaN, a negative or a huge float straight to
    // an unsigned integer is undefined. With both unit bits set, no unit applies and the start is
    // 0.
    const struct {
        const char* name;
        std::uint32_t flags;
        std::uint32_t position;
        std::uint32_t ms;
    } cases[] = {
        {"samples", 0x0001, 72000, 1500},
        {"ms", 0x4000, 777, 777},
        {"fraction", 0x8000, Bits(0.25f), 500},
        {"fraction not a number", 0x8000, Bits(std::numeric_limits<float>::quiet_NaN()), 0},
        {"fraction below 0", 0x8000, Bits(-1.0f), 0},
        {"fraction far past the end", 0x8000, Bits(1e30f), 0xffffffffu},
        {"no unit", 0xc000, 777, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ListStartPositionMs(entry, c.flags, c.position), c.ms) << c.name;
}

TEST(MusicProgramWriter, GraphOfTwoNodesAndTwoSegmentsReadsBack) {
    content::SGraphProgramContent content;
    content.preroll = 600;
    content.nodes = {{3, 0, 1, -1}, {4, 1, -1, 0}};
    content.segments = {{0x100, 0x40, 0, 1500}, {0x140, 0x80, 25, 2500}};
    const std::vector<std::uint8_t> graph = content::WriteGraphProgram(content);
    // 128-byte head, 12-byte nodes, 16-byte segments.
    ASSERT_EQ(graph.size(), 128u + 2 * 12 + 2 * 16);
    EXPECT_EQ(std::memcmp(graph.data(), "ATSP", 4), 0);
    EXPECT_EQ(graph[15], 3);
    // These fixed offsets pin the stored layout itself; reading back through the getters alone
    // would not notice a change made to writer and reader alike. Node 1 begins at 128 + 12 = 140.
    EXPECT_EQ(graph[128 + 12], 4);            // node 1's section id
    EXPECT_EQ(graph[128 + 24 + 16 + 8], 25);  // segment 1's lead-in

    // The file reaches past segment 1's data, which ends at 0x140 + 0x80 = 0x1c0, and the 184-byte
    // program stays clear of the first data at 0x100.
    std::vector<std::uint8_t> file(0x200, 0);
    std::memcpy(file.data(), graph.data(), graph.size());
    CCountingFile reader(file);
    std::vector<std::uint8_t> buffer(kBuffer);
    ASSERT_EQ(ReadProgramHeader(&reader, 0, 0x200, buffer.data(), kBuffer, nullptr, nullptr), kProgramGraph);
    EXPECT_EQ(ProgramPreroll(buffer.data()), 600u);
    EXPECT_EQ(GetGraphNodeCount(buffer.data()), 2u);
    const SGraphNode node = GetGraphNode(buffer.data(), 1);
    EXPECT_EQ(node.sectionId, 4);
    EXPECT_EQ(node.segment, 1);
    EXPECT_EQ(node.next, -1);
    // 0 is a real node index here, so it must not be taken for the absence of an alternative,
    // which is -1.
    EXPECT_EQ(node.alternative, 0);
    const SGraphSegment segment = GetGraphSegment(buffer.data(), 1);
    EXPECT_EQ(segment.dataOffset, 0x140u);
    EXPECT_EQ(segment.dataSize, 0x80u);
    EXPECT_EQ(segment.leadIn, 25u);
    EXPECT_EQ(segment.length, 2500u);
    EXPECT_EQ(WalkGraph(buffer.data(), 0, 4), 1);
}

TEST(MusicProgramWriter, ListOfTwoLoopingEntriesWithEveryRuleKindReadsBack) {
    content::SListProgramContent content;
    content.preroll = 800;
    content.margin = 20;
    content.entries = {LoopingEntry(100, 500, 3000), LoopingEntry(200, 0, 4000)};
    content.entries[1].leadIn = 60;
    // At 100 ms the first window and the cue have not opened yet, and the sync point is still far
    // off. The last rule has threshold 255, the largest value an 8-bit draw can have, so it keeps
    // its place whatever the seed.
    content.entries[0].transitions = {{1,
                                       {{kRuleWindow, 9000, 9500},
                                        {kRuleCue, 8000, 9000},
                                        {0, 0, 3500},
                                        {kRuleWindow | kRuleRandom, 0, 3500, 0, 400, 300, 255}}}};
    content.entries[1].transitions = {{-1, {{kRuleWindow, 0, 4000}}}};
    const std::vector<std::uint8_t> list = content::WriteListProgram(content);
    // 128-byte head, 40-byte entries, 16-byte transitions, 28-byte rules.
    ASSERT_EQ(list.size(), 128u + 2 * 40 + 2 * 16 + 5 * 28);
    EXPECT_EQ(std::memcmp(list.data(), "ATSL", 4), 0);
    EXPECT_EQ(list[15], 1);
    EXPECT_EQ(list[128 + 40], 200);                     // entry 1's id
    // The target -1 is stored as a 32-bit word, so its low byte reads 0xff.
    EXPECT_EQ(list[128 + 80 + 16 + 4], 0xff);           // transition 1 targets any entry
    EXPECT_EQ(list[128 + 80 + 32 + 3 * 28 + 24], 255);  // rule 3's threshold

    ASSERT_TRUE(CheckProgram(list.data(), static_cast<std::uint32_t>(list.size()), kStreamBytes));
    EXPECT_EQ(ProgramPreroll(list.data()), 800u);
    EXPECT_EQ(ListMargin(list.data()), 20u);
    const SListEntry entry = GetListEntry(list.data(), 0);
    EXPECT_EQ(entry.id, 100u);
    EXPECT_EQ(entry.loopStart, 500u);
    EXPECT_EQ(entry.loopLength, 3000u);
    EXPECT_EQ(entry.transitionCount, 1u);
    EXPECT_EQ(FindListEntry(list.data(), 200), 1);
    // Only the random window rule is open at 100 ms; its threshold keeps it.
    std::uint32_t seed = 7;
    SListQueueArgs args;
    ASSERT_TRUE(ChooseListTransition(list.data(), 0, 1, 100, 800, &seed, &args));
    EXPECT_EQ(args.fadeOutMs, 400u);
    EXPECT_EQ(args.fadeInMs, 300u);
    // The rule names no start of its own, so the start is entry 1's lead-in of 60, negated.
    EXPECT_EQ(args.startMs, -60);
}

}  // namespace
