/*
 * Reads music programs from a stream, checks them and works out what should play next.
 * CheckProgramHeader bounds the tables by the program's size, and CheckProgram then follows the
 * links and data ranges inside them. The getters and the functions that choose the next piece rely
 * on both checks having passed. For a graph, WalkGraph finds the next node with audio and
 * FindGraphReplan finds a queued one to replace. For a list, ChooseListTransition tests the rules
 * between two entries and fills the queue arguments. The random seed and the in-flight slots
 * belong to the caller.
 */
#include "game/sound/music/music_program.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "game/sound/music/music_program_format.h"
#include "sound/stream/pavo_str_file.h"

namespace {

using Head = SMusicProgramHeaderLayout;
using GraphHead = SGraphHeaderLayout;
using ListHead = SListHeaderLayout;

// Used when the program stores a preroll of 0.
constexpr std::uint32_t kDefaultPreroll = 1000;
// A cue start this close to the target's loop end would loop at once.
constexpr std::int64_t kCueLoopEndGuard = 10;
// Goes into both the start position and previousEnd of a cue rule. The two must use the same
// value, or the target would start out of step with the music it follows.
constexpr std::int64_t kCueLeadMs = 500;
constexpr std::int64_t kSyncReachMs = 300;

bool Inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    return offset <= size && count <= size - offset;
}

bool IsMagic(const std::uint8_t* head, const char (&magic)[4]) {
    return std::memcmp(head + Head::kMagic, magic, 4) == 0;
}

// Only the magic decides. Data with neither magic counts as plain audio, not as an error.
int KindOf(const std::uint8_t* program) {
    if (IsMagic(program, GraphHead::kMagic)) return kProgramGraph;
    if (IsMagic(program, ListHead::kMagic)) return kProgramList;
    return kProgramPlain;
}

// The sign is tested before the cast, otherwise -2 would turn into a huge unsigned index.
bool IndexOrNone(std::int32_t index, std::uint32_t count) {
    return index == -1 || (index >= 0 && static_cast<std::uint32_t>(index) < count);
}

std::uint32_t Word(const std::uint8_t* program, std::uint32_t offset) {
    return zuno::LoadU32(program + offset);
}

bool CheckGraph(const std::uint8_t* program, std::uint32_t total, std::uint32_t streamBytes) {
    const std::uint32_t nodes = Word(program, GraphHead::kNodeCount);
    const std::uint32_t segments = Word(program, GraphHead::kSegmentCount);
    if (nodes == 0) return false;
    for (std::uint32_t i = 0; i < nodes; ++i) {
        // GetGraphNode can read here because CheckProgramHeader has bounded the node table. Links
        // are checked once, so the walks can follow them without testing again. The segment number
        // is not checked, since one beyond the segment count marks a node without audio.
        const SGraphNode node = GetGraphNode(program, static_cast<std::int32_t>(i));
        if (!IndexOrNone(node.next, nodes) || !IndexOrNone(node.alternative, nodes)) return false;
    }
    for (std::uint32_t i = 0; i < segments; ++i) {
        const SGraphSegment segment = GetGraphSegment(program, i);
        if (!Inside(segment.dataOffset, segment.dataSize, streamBytes)) return false;
    }
    // The program is itself part of the stream, so it cannot be longer than the stream.
    return total <= streamBytes;
}

bool CheckList(const std::uint8_t* program, std::uint32_t total, std::uint32_t streamBytes) {
    using T = SListTransitionLayout;
    const std::uint32_t entries = GetListEntryCount(program);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const SListEntry entry = GetListEntry(program, i);
        // Every ms conversion of the entry divides by its rate.
        if (entry.rate == 0 || !Inside(entry.dataOffset, entry.dataSize, streamBytes)) return false;
        // The table must lie inside the program before its records are read below. The product is
        // 64 bits wide, so a huge count cannot wrap to a small size.
        if (!Inside(entry.transitionTable, std::uint64_t{T::kBytes} * entry.transitionCount, total))
            return false;
        for (std::uint32_t t = 0; t < entry.transitionCount; ++t) {
            const std::uint8_t* transition = program + entry.transitionTable + T::kBytes * t;
            const auto target = zuno::LoadS32(transition + T::kTarget);
            const std::uint32_t rules = zuno::LoadU32(transition + T::kRuleCount);
            if (!IndexOrNone(target, entries) ||
                !Inside(zuno::LoadU32(transition + T::kRuleTable),
                        std::uint64_t{SListRuleLayout::kBytes} * rules, total))
                return false;
        }
    }
    return total <= streamBytes;
}

// x raised in steps of step until it reaches goal.
std::int64_t RaiseTo(std::int64_t x, std::int64_t goal, std::int64_t step) {
    if (x >= goal) return x;
    // Rounds the number of steps up, so step must be above 0. From 100 towards 950 in steps of 400
    // it takes (850 + 399) / 400 = 3 steps and gives 1300.
    return x + (goal - x + step - 1) / step * step;
}

// Where an entry's loop ends, in ms; 0 when it does not loop.
std::int64_t LoopEndMs(const SListEntry& entry) {
    if (entry.loopLength == 0) return 0;
    // Adds and multiplies in 64 bits, then divides by the rate, which CheckList has made sure is
    // not 0. A loop start of 48000 and a length of 96000 at rate 48000 end at 3000 ms.
    return (std::int64_t{entry.loopStart} + entry.loopLength) * 1000 / entry.rate;
}

std::int64_t Overlap(const SListRule& rule) {
    // The difference flag wins when both are set, as in RuleFlagsToNodeFlags. A fade-out of 800
    // and a fade-in of 300 overlap by 500. A fade-out shorter than the fade-in gives 0.
    if ((rule.flags & kRuleOverlapFadeDifference) != 0)
        return std::max<std::int64_t>(std::int64_t{rule.fadeOut} - rule.fadeIn, 0);
    if ((rule.flags & kRuleOverlapFadeOut) != 0) return rule.fadeOut;
    return 0;
}

std::int32_t ClampToInt(std::int64_t value) {
    // Start positions are summed in 64 bits from 32-bit fields and can leave the int range, so
    // they are held at its ends instead of wrapping.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The index must be below the transition's rule count, whose table CheckList has bounded.
SListRule GetRule(const std::uint8_t* program, std::uint32_t table, std::uint32_t index) {
    using R = SListRuleLayout;
    const std::uint8_t* at = program + table + R::kBytes * index;
    SListRule rule;
    rule.flags = zuno::LoadU32(at + R::kFlags);
    rule.windowStart = zuno::LoadU32(at + R::kWindowStart);
    rule.windowEnd = zuno::LoadU32(at + R::kWindowEnd);
    rule.start = zuno::LoadU32(at + R::kStart);
    rule.fadeOut = zuno::LoadU32(at + R::kFadeOut);
    rule.fadeIn = zuno::LoadU32(at + R::kFadeIn);
    rule.threshold = at[R::kThreshold];
    return rule;
}

// What one rule needs to decide and to queue.
struct SRuleContext {
    // The entries are held by reference, so a context must not outlive the entries it was built
    // from.
    const SListEntry& current;
    const SListEntry& target;
    std::int64_t elapsed;
    std::int64_t preroll;
    std::int64_t margin;
};

bool InWindow(const SListRule& rule, std::int64_t elapsed) {
    // The end is exclusive: a window from 1000 to 2000 fires at 1000 but no longer at 2000.
    return rule.windowStart <= elapsed && elapsed < rule.windowEnd;
}

// Whether a sync rule's next sync point is near enough to be queued now.
bool SyncPointDue(const SListRule& rule, const SRuleContext& c) {
    const std::int64_t overlap = Overlap(rule);
    // When the overlap is longer than the window, there is no sync point at all.
    if (rule.windowStart + overlap > rule.windowEnd) return false;
    std::int64_t x = rule.windowEnd - overlap;
    const std::int64_t lead = c.target.leadIn;
    const std::int64_t loopEnd = LoopEndMs(c.current);
    if (loopEnd != 0) {
        // A start of 0 means the target's lead-in has to play before the sync point. The point is
        // first moved on by whole loops until the lead-in fits, so the subtraction cannot go below
        // 0. With x 200, a lead-in of 500 and a loop end of 1000, x becomes 1200 and then 700.
        if (rule.start == 0) x = RaiseTo(x, lead, loopEnd) - lead;
        // Takes the first repeat that leaves room for the preroll. With 2500 elapsed and a preroll
        // of 1000, the 700 from above becomes 3700.
        x = RaiseTo(x, c.elapsed + c.preroll, loopEnd);
    } else {
        if (rule.start == 0) {
            if (x < lead) return false;
            x -= lead;
        }
        // Without a loop the point comes only once, so the rule stays silent when it has passed or
        // is closer than the preroll.
        if (x <= c.elapsed + c.preroll) return false;
    }
    // A point further away is left for a later call. In the example 3700 - 1000 - 2500 = 200,
    // which is within 300 even with a margin of 0.
    return x - c.preroll - c.elapsed <= c.margin + kSyncReachMs;
}

// The queue arguments of a rule that fires; false when a cue start falls on the target's loop end.
bool BuildQueueArgs(const SListRule& rule, const SRuleContext& c, SListQueueArgs* out) {
    const std::int64_t overlap = Overlap(rule);
    // Without a start of its own the rule begins the target's lead-in early: a lead-in of 500
    // gives a start of -500.
    std::int64_t start = rule.start != 0 ? std::int64_t{rule.start} : -std::int64_t{c.target.leadIn};
    std::uint32_t mode = RuleFlagsToNodeFlags(rule.flags);
    // A sync rule keeps this value, the window's end, and leaves 0x1 clear. Window and cue rules
    // set 0x1 and replace it with a short span.
    std::int64_t previousEnd = rule.windowEnd;
    if ((rule.flags & kRuleWindow) != 0) {
        mode |= 0x1;
        previousEnd = overlap;
    } else if ((rule.flags & kRuleCue) != 0) {
        // The start moves along with the time since the window opened. With a window start of
        // 10000, 12000 elapsed, a margin of 200 and no lead-in, it is 200 + 500 + 2000 = 2700.
        start += c.margin + kCueLeadMs + c.elapsed - rule.windowStart;
        if (c.target.loopLength != 0) {
            const std::int64_t loopEnd = LoopEndMs(c.target);
            const std::int64_t loopMs = std::int64_t{c.target.loopLength} * 1000 / c.target.rate;
            // Folds a start beyond the loop end back by whole loops: 2700 with a loop end of 2000
            // and a loop of 1500 ms becomes 1200. A loop shorter than 1 ms rounds to 0 and must
            // not be divided by.
            if (start > loopEnd && loopMs > 0) start -= (start - loopEnd + loopMs - 1) / loopMs * loopMs;
            if (loopEnd - start < kCueLoopEndGuard) return false;
        }
        mode |= 0x1;
        previousEnd = c.margin + kCueLeadMs + overlap;
    }
    // Written only after the refusal above, so a false answer leaves the caller's arguments as
    // they were.
    out->mode = mode;
    out->startMs = ClampToInt(start);
    out->fadeInMs = rule.fadeIn;
    out->fadeOutMs = rule.fadeOut;
    out->previousEnd = static_cast<std::uint32_t>(previousEnd);
    return true;
}

bool RuleFires(const SListRule& rule, const SRuleContext& c, SListQueueArgs* out) {
    // A rule with neither flag is a sync rule. It is judged by the distance to its next sync
    // point, not by whether the elapsed time lies in the window.
    if ((rule.flags & (kRuleWindow | kRuleCue)) != 0) {
        if (!InWindow(rule, c.elapsed)) return false;
    } else if (!SyncPointDue(rule, c)) {
        return false;
    }
    return BuildQueueArgs(rule, c, out);
}

// The transition of entry `from` towards `to`, or -1.
std::int32_t FindTransition(const std::uint8_t* program, const SListEntry& from, std::int32_t to) {
    using T = SListTransitionLayout;
    std::int32_t any = -1;
    for (std::uint32_t t = 0; t < from.transitionCount; ++t) {
        const auto target = zuno::LoadS32(program + from.transitionTable + T::kBytes * t + T::kTarget);
        if (target == to) return static_cast<std::int32_t>(t);
        // Remembers a record that fits any target, but goes on looking because an exact match
        // wins. Of several such records the last one is used.
        if (target == -1) any = static_cast<std::int32_t>(t);
    }
    return any;
}

}  // namespace

// The caller must supply the whole fixed-size head. The total is written only when a graph or list
// passes; for plain or invalid data it stays as it was.
int CheckProgramHeader(const std::uint8_t* head, std::uint32_t bufferSize, std::uint32_t* totalSize) {
    const int kind = KindOf(head);
    if (kind == kProgramPlain) return kProgramPlain;
    const std::uint8_t major = kind == kProgramGraph ? GraphHead::kMajor : ListHead::kMajor;
    if (Word(head, Head::kHeadWord) > Head::kMaxHeadWord || head[Head::kVersionMajor] != major ||
        head[Head::kVersionRevision] > 1)
        return kProgramInvalid;
    std::uint32_t total = 0;
    if (kind == kProgramGraph) {
        total = Word(head, GraphHead::kTotalSize);
        // Both tables must fit the size the program claims for itself. That size is compared with
        // the buffer further down, so the tables then lie in the buffer too.
        if (!Inside(Word(head, GraphHead::kNodeTable),
                    std::uint64_t{SGraphNodeLayout::kBytes} * Word(head, GraphHead::kNodeCount), total) ||
            !Inside(Word(head, GraphHead::kSegmentTable),
                    std::uint64_t{SGraphSegmentLayout::kBytes} * Word(head, GraphHead::kSegmentCount), total))
            return kProgramInvalid;
    } else {
        total = Word(head, ListHead::kTotalSize);
        if (!Inside(Word(head, ListHead::kEntryTable),
                    std::uint64_t{SListEntryLayout::kBytes} * Word(head, ListHead::kEntryCount), total))
            return kProgramInvalid;
    }
    // The head itself is always read whole, so a shorter total still has its 128 bytes in the buffer.
    if (total > bufferSize || bufferSize < Head::kBytes) return kProgramInvalid;
    *totalSize = total;
    return kind;
}

bool CheckProgram(const std::uint8_t* program, std::uint32_t total, std::uint32_t streamBytes) {
    std::uint32_t headTotal = 0;
    // A program may be shorter than the head, but the header check refuses a buffer smaller than
    // the head, so the larger of the two is passed. The comparison below still requires the stored
    // total to equal the given one.
    const int kind = CheckProgramHeader(program, std::max(total, Head::kBytes), &headTotal);
    if (kind <= 0 || headTotal != total) return false;
    return kind == kProgramGraph ? CheckGraph(program, total, streamBytes)
                                 : CheckList(program, total, streamBytes);
}

int ReadProgramHeader(CPavoStrFile* file, std::uint32_t streamBase, std::uint32_t streamBytes,
                      std::uint8_t* buffer, std::uint32_t bufferSize, bool (*mayReadRest)(void* user),
                      void* user) {
    if (file == nullptr || buffer == nullptr || bufferSize < Head::kBytes) return kProgramInvalid;
    // The head comes first because it holds the program's total size. A stream that proves to be
    // plain audio needs no further read.
    if (file->Read(buffer, Head::kBytes, streamBase, nullptr) != 0) return kProgramInvalid;
    std::uint32_t total = 0;
    const int kind = CheckProgramHeader(buffer, bufferSize, &total);
    if (kind <= kProgramPlain) return kind;
    if (total > Head::kBytes) {
        // Asked between the two reads, so the caller can give up before the longer one. A refusal
        // is reported as an invalid program.
        if (mayReadRest != nullptr && !mayReadRest(user)) return kProgramInvalid;
        // The position is 64 bits wide, so a stream base near the 32-bit limit does not wrap.
        if (file->Read(buffer + Head::kBytes, total - Head::kBytes, std::uint64_t{streamBase} + Head::kBytes,
                       nullptr) != 0)
            return kProgramInvalid;
    }
    // The links and ranges can be checked only now that the whole program is in the buffer.
    return CheckProgram(buffer, total, streamBytes) ? kind : kProgramInvalid;
}

std::uint32_t ProgramPreroll(const std::uint8_t* program) {
    const std::uint32_t offset = KindOf(program) == kProgramGraph ? GraphHead::kPreroll : ListHead::kPreroll;
    const std::uint32_t preroll = Word(program, offset);
    return preroll != 0 ? preroll : kDefaultPreroll;
}

std::uint32_t ProgramEnginePreroll(const std::uint8_t* program, std::uint32_t current) {
    std::uint64_t preroll = ProgramPreroll(program);
    if (KindOf(program) == kProgramList) preroll += ListMargin(program);
    // A sum below 100 ms keeps the current value. A list with a stored preroll of 0 and a margin
    // of 200 gives 1000 + 200 = 1200, while 60 + 30 = 90 changes nothing.
    return preroll > 99 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(preroll, 0xFFFFFFFFu)) : current;
}

std::uint32_t ListMargin(const std::uint8_t* program) {
    // Lists below this version count as having no margin, and the word at its place is not used.
    return Word(program, Head::kVersion) >= ListHead::kMarginVersion ? Word(program, ListHead::kMargin) : 0;
}

std::uint32_t RuleFlagsToNodeFlags(std::uint32_t ruleFlags) {
    std::uint32_t mode = 0;
    const std::uint32_t fadeOut = ruleFlags & kRuleFadeOutCurve;
    // The curve numbers 1 to 3 move up by 8 bits, so 2 becomes 0x200, and a fade-in value of 0x20
    // becomes 0x2000 below. Other values set no curve bits.
    if (fadeOut >= 1 && fadeOut <= 3) mode |= fadeOut << 8;
    const std::uint32_t fadeIn = ruleFlags & kRuleFadeInCurve;
    if (fadeIn >= 0x10 && fadeIn <= 0x30) mode |= fadeIn << 8;
    if ((ruleFlags & kRuleOverlapFadeDifference) != 0) {
        mode |= 0x10;
    } else if ((ruleFlags & kRuleOverlapFadeOut) != 0) {
        mode |= 0x20;
    }
    return mode;
}

// One step of a linear congruential generator that wraps at 32 bits. The answer lies in 0 to 255
// so that it can be compared with a rule's threshold byte. A seed of 0 becomes 2531011 and answers
// 38.
std::uint32_t NextRandomStep(std::uint32_t* seed) {
    *seed = *seed * 214013u + 2531011u;
    return (*seed >> 16) & 0xff;
}

// Relies on the used places standing together at the front with -1 behind them. Push and Remove
// keep it that way.
int SInFlightSlots::Count() const {
    int count = 0;
    while (count < kCapacity && slots[count] != -1) ++count;
    return count;
}

bool SInFlightSlots::Push(std::int32_t slot) {
    const int count = Count();
    if (count == kCapacity) return false;
    slots[count] = slot;
    return true;
}

void SInFlightSlots::Remove(std::int32_t slot) {
    int to = 0;
    // Closes the gap and keeps the order, as the order is that of queueing. Removing 7 from 4, 7,
    // 2 leaves 4, 2, -1.
    for (int from = 0; from < kCapacity; ++from) {
        if (slots[from] != slot) slots[to++] = slots[from];
    }
    while (to < kCapacity) slots[to++] = -1;
}

std::int32_t SInFlightSlots::Last() const {
    const int count = Count();
    return count == 0 ? -1 : slots[count - 1];
}

std::int32_t RefreshSectionSlots(SectionSlot* slots, std::int32_t count, const bool* held,
                                 SInFlightSlots* inFlight) {
    std::int32_t lastFree = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        // A key of 0 marks a free slot. Its index must leave the in-flight list at the same time,
        // or the list would still name the slot after it is filled with another node. The array
        // held needs one answer per slot.
        if (slots[i].key != 0 && !held[i]) {
            slots[i].key = 0;
            inFlight->Remove(i);
        }
        if (slots[i].key == 0) lastFree = i;
    }
    return lastFree;
}

std::uint32_t GetGraphNodeCount(const std::uint8_t* program) {
    return Word(program, GraphHead::kNodeCount);
}

SGraphNode GetGraphNode(const std::uint8_t* program, std::int32_t index) {
    using N = SGraphNodeLayout;
    SGraphNode node;
    // Links may be -1, so an index out of range is allowed and gets a default node.
    if (index < 0 || static_cast<std::uint32_t>(index) >= GetGraphNodeCount(program)) return node;
    const std::uint8_t* at = program + Word(program, GraphHead::kNodeTable) + N::kBytes * index;
    node.sectionId = zuno::LoadU16(at + N::kSectionId);
    node.segment = zuno::LoadU16(at + N::kSegment);
    node.next = zuno::LoadS32(at + N::kNext);
    node.alternative = zuno::LoadS32(at + N::kAlternative);
    return node;
}

SGraphSegment GetGraphSegment(const std::uint8_t* program, std::uint32_t index) {
    using S = SGraphSegmentLayout;
    SGraphSegment segment;
    if (index >= Word(program, GraphHead::kSegmentCount)) return segment;
    const std::uint8_t* at = program + Word(program, GraphHead::kSegmentTable) + S::kBytes * index;
    segment.dataOffset = zuno::LoadU32(at + S::kDataOffset);
    segment.dataSize = zuno::LoadU32(at + S::kDataSize);
    segment.leadIn = zuno::LoadU32(at + S::kLeadIn);
    segment.length = zuno::LoadU32(at + S::kLength);
    return segment;
}

bool GraphNodeHasSegment(const std::uint8_t* program, const SGraphNode& node) {
    // A node whose segment number is out of range has no audio and only leads on to other nodes.
    return node.segment < Word(program, GraphHead::kSegmentCount);
}

std::int32_t GraphSuccessor(const std::uint8_t* program, std::int32_t node, std::int32_t target) {
    const SGraphNode from = GetGraphNode(program, node);
    // A node already in the target section just carries on along its normal link.
    if (from.sectionId == target) return from.next;
    // An alternative chain may loop back on itself; no chain is longer than the node count.
    const std::uint32_t count = GetGraphNodeCount(program);
    std::int32_t at = from.alternative;
    for (std::uint32_t steps = 0; at != -1 && steps < count; ++steps) {
        const SGraphNode alternative = GetGraphNode(program, at);
        if (alternative.sectionId == target) {
            // An alternative of the target section without audio is an entrance, and its next node
            // is the answer. If node 3 has next 4 and alternative 7, and 7 is such an entrance
            // with next 9, the answer is 9. If 7 has audio or no next node, it is 4.
            if (!GraphNodeHasSegment(program, alternative) && alternative.next != -1) return alternative.next;
            break;
        }
        at = alternative.alternative;
    }
    return from.next;
}

std::int32_t WalkGraph(const std::uint8_t* program, std::int32_t start, std::int32_t target) {
    const std::int32_t first = GraphSuccessor(program, start, target);
    std::int32_t at = first;
    // Jump nodes may cycle without passing the first successor again: no walk is longer than the graph.
    const std::uint32_t count = GetGraphNodeCount(program);
    for (std::uint32_t steps = 0; steps < count; ++steps) {
        if (at == -1) return kWalkEnd;
        // Nodes without audio are passed through, so a node returned here can be queued. The start
        // node itself is not considered.
        if (GraphNodeHasSegment(program, GetGraphNode(program, at))) return at;
        at = GraphSuccessor(program, at, target);
        // Coming back to the first successor means that no node on the way had audio.
        if (at == first) return kWalkCycle;
    }
    return kWalkCycle;
}

std::int32_t FindGraphReplan(const std::uint8_t* program, const SectionSlot* slots,
                             const SInFlightSlots& inFlight, int from, std::int32_t target, int* place) {
    const int count = inFlight.Count();
    for (int at = std::max(from, 0); at < count; ++at) {
        const SectionSlot& slot = slots[inFlight.slots[at]];
        // What is queued for the target section already can stay.
        if (GetGraphNode(program, slot.node).sectionId == target) continue;
        // Repeats the walk from the node that led to this slot, now towards the new target. The
        // same result means the queue stands and the search ends. A walk that finds no audio moves
        // on to the next queued slot. Otherwise the new node replaces the one at this place, and
        // place is written only then.
        const std::int32_t end = WalkGraph(program, slot.origin, target);
        if (end == slot.node) return -1;
        if (end < 0) continue;
        *place = at;
        return end;
    }
    return -1;
}

std::uint32_t GetListEntryCount(const std::uint8_t* program) {
    return Word(program, ListHead::kEntryCount);
}

SListEntry GetListEntry(const std::uint8_t* program, std::uint32_t index) {
    using E = SListEntryLayout;
    SListEntry entry;
    if (index >= GetListEntryCount(program)) return entry;
    const std::uint8_t* at = program + Word(program, ListHead::kEntryTable) + E::kBytes * index;
    entry.id = zuno::LoadU32(at + E::kId);
    entry.dataOffset = zuno::LoadU32(at + E::kDataOffset);
    entry.dataSize = zuno::LoadU32(at + E::kDataSize);
    entry.rate = zuno::LoadU32(at + E::kRate);
    entry.length = zuno::LoadU32(at + E::kLength);
    entry.loopStart = zuno::LoadU32(at + E::kLoopStart);
    entry.loopLength = zuno::LoadU32(at + E::kLoopLength);
    entry.leadIn = zuno::LoadU32(at + E::kLeadIn);
    entry.transitionTable = zuno::LoadU32(at + E::kTransitionTable);
    entry.transitionCount = zuno::LoadU32(at + E::kTransitionCount);
    return entry;
}

std::int32_t FindListEntry(const std::uint8_t* program, std::int32_t section) {
    const std::uint32_t count = GetListEntryCount(program);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The stored id is unsigned and is compared as a signed section number. With duplicate ids
        // the first entry wins.
        if (static_cast<std::int32_t>(GetListEntry(program, i).id) == section)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::uint32_t ListStartPositionMs(const SListEntry& entry, std::uint32_t playFlags, std::uint32_t position) {
    if (entry.rate == 0) return 0;
    double ms = 0.0;
    // Two flag bits choose the unit of position: units of the entry's rate, milliseconds, or the
    // bits of a float giving a fraction of the length. At rate 48000 a position of 96000 gives
    // 2000 ms, and a fraction of 0.5 of a length of 480000 gives 5000 ms. Both bits together give
    // 0.
    switch (playFlags & 0xc000) {
        case 0x0000:
            ms = static_cast<double>(std::uint64_t{position} * 1000 / entry.rate);
            break;
        case 0x4000:
            return position;
        case 0x8000: {
            float fraction = 0.0f;
            std::memcpy(&fraction, &position, sizeof(fraction));
            ms = static_cast<double>(fraction) * entry.length / entry.rate * 1000.0;
            break;
        }
        default:
            return 0;
    }
    // A fraction from the request may be anything; only a position inside the u32 range is meaningful.
    if (!(ms > 0.0)) return 0;
    // Converting a double beyond the 32-bit range to an integer is undefined, so large values are
    // capped first.
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

bool ChooseListTransition(const std::uint8_t* program, std::int32_t from, std::int32_t to,
                          std::uint32_t elapsed, std::uint32_t preroll, std::uint32_t* randomSeed,
                          SListQueueArgs* out) {
    const std::uint32_t entries = GetListEntryCount(program);
    if (from < 0 || to < 0 || static_cast<std::uint32_t>(from) >= entries ||
        static_cast<std::uint32_t>(to) >= entries)
        return false;
    const SListEntry current = GetListEntry(program, static_cast<std::uint32_t>(from));
    const SListEntry target = GetListEntry(program, static_cast<std::uint32_t>(to));
    const std::int32_t transition = FindTransition(program, current, to);
    if (transition < 0) return false;
    const std::uint8_t* record = program + current.transitionTable +
                                 SListTransitionLayout::kBytes * static_cast<std::uint32_t>(transition);
    const std::uint32_t ruleTable = zuno::LoadU32(record + SListTransitionLayout::kRuleTable);
    const std::uint32_t ruleCount = zuno::LoadU32(record + SListTransitionLayout::kRuleCount);
    const SRuleContext context{current, target, elapsed, preroll, ListMargin(program)};
    // Rules are tried in table order and the first that fires decides, so their order is their
    // priority.
    for (std::uint32_t i = 0; i < ruleCount; ++i) {
        const SListRule rule = GetRule(program, ruleTable, i);
        // Filled locally, because a random rule may still hand over to another one after its
        // arguments have been built.
        SListQueueArgs args;
        if (!RuleFires(rule, context, &args)) continue;
        if ((rule.flags & kRuleRandom) != 0) {
            const std::uint32_t r = NextRandomStep(randomSeed);
            if (rule.threshold < r) {
                // A later rule of the record stands in, taken as it is, whatever its window says.
                for (std::uint32_t j = i + 1; j < ruleCount; ++j) {
                    const SListRule other = GetRule(program, ruleTable, j);
                    if (other.threshold >= r) return BuildQueueArgs(other, context, out);
                }
                // No later rule reaches the draw, so nothing is queued this time, even if another
                // rule would have fired.
                return false;
            }
        }
        *out = args;
        return true;
    }
    // No rule fires at this elapsed time. The seed has not moved, and a later call may find one
    // due.
    return false;
}
