/*
 * Serialises two forms of music program. Both functions work out the table positions from the
 * element counts, get a zeroed image of the final size from Head, and then fill in the fields
 * little-endian at fixed offsets. The graph form is a header, nodes and segments; the list form is
 * a header, entries, transitions and rules, where entries point to their transitions and those to
 * their rules. Links and data offsets are written as given.
 */
#include "tools/content/music_program_writer.h"

#include <cstring>

namespace content {

namespace {

// Like Put32, writes in place, so the image must already reach past the field.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Makes the image for the whole program, not just its header. The array parameter takes exactly
// four characters, so a string literal with its NUL would not compile.
std::vector<std::uint8_t> Head(const char (&magic)[4], std::uint32_t version, std::size_t size) {
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data() + SMusicProgramHeaderLayout::kMagic, magic, 4);
    Put32(out, SMusicProgramHeaderLayout::kVersion, version);
    return out;
}

}  // namespace

std::vector<std::uint8_t> WriteGraphProgram(const SGraphProgramContent& program) {
    using H = SGraphHeaderLayout;
    using N = SGraphNodeLayout;
    using S = SGraphSegmentLayout;
    const std::size_t nodeTable = SMusicProgramHeaderLayout::kBytes;
    const std::size_t segmentTable = nodeTable + N::kBytes * program.nodes.size();
    // Covers the header and the two tables; the audio that the segments refer to is not counted.
    const std::size_t total = segmentTable + S::kBytes * program.segments.size();
    std::vector<std::uint8_t> out = Head(H::kMagic, program.version, total);
    Put32(out, H::kNodeCount, static_cast<std::uint32_t>(program.nodes.size()));
    Put32(out, H::kSegmentCount, static_cast<std::uint32_t>(program.segments.size()));
    Put32(out, H::kNodeTable, static_cast<std::uint32_t>(nodeTable));
    Put32(out, H::kSegmentTable, static_cast<std::uint32_t>(segmentTable));
    Put32(out, H::kTotalSize, static_cast<std::uint32_t>(total));
    Put32(out, H::kPreroll, program.preroll);
    for (std::size_t i = 0; i < program.nodes.size(); ++i) {
        const SGraphNodeContent& node = program.nodes[i];
        const std::size_t at = nodeTable + N::kBytes * i;
        Put16(out, at + N::kSectionId, node.sectionId);
        Put16(out, at + N::kSegment, node.segment);
        // The cast keeps the bits of a negative link: -1 is stored as 0xFFFFFFFF.
        Put32(out, at + N::kNext, static_cast<std::uint32_t>(node.next));
        Put32(out, at + N::kAlternative, static_cast<std::uint32_t>(node.alternative));
    }
    for (std::size_t i = 0; i < program.segments.size(); ++i) {
        const SGraphSegmentContent& segment = program.segments[i];
        const std::size_t at = segmentTable + S::kBytes * i;
        Put32(out, at + S::kDataOffset, segment.dataOffset);
        Put32(out, at + S::kDataSize, segment.dataSize);
        Put32(out, at + S::kLeadIn, segment.leadIn);
        Put32(out, at + S::kLength, segment.length);
    }
    return out;
}

std::vector<std::uint8_t> WriteListProgram(const SListProgramContent& program) {
    using H = SListHeaderLayout;
    using E = SListEntryLayout;
    using T = SListTransitionLayout;
    using R = SListRuleLayout;
    const std::size_t entryTable = SMusicProgramHeaderLayout::kBytes;
    // Counted ahead because all transitions come before the first rule, so the rule table's
    // position depends on the transitions of every entry.
    std::size_t transitions = 0;
    std::size_t rules = 0;
    for (const SListEntryContent& entry : program.entries) {
        transitions += entry.transitions.size();
        for (const SListTransitionContent& transition : entry.transitions) rules += transition.rules.size();
    }
    const std::size_t transitionTable = entryTable + E::kBytes * program.entries.size();
    const std::size_t ruleTable = transitionTable + T::kBytes * transitions;
    const std::size_t total = ruleTable + R::kBytes * rules;
    std::vector<std::uint8_t> out = Head(H::kMagic, program.version, total);
    Put32(out, H::kPreroll, program.preroll);
    Put32(out, H::kEntryCount, static_cast<std::uint32_t>(program.entries.size()));
    Put32(out, H::kEntryTable, static_cast<std::uint32_t>(entryTable));
    Put32(out, H::kTotalSize, static_cast<std::uint32_t>(total));
    Put32(out, H::kMargin, program.margin);
    // Two cursors run through the shared tables across all entries and are never reset. If the
    // first entry has 2 transitions, the second entry's start 2 records into the transition table.
    std::size_t nextTransition = transitionTable;
    std::size_t nextRule = ruleTable;
    for (std::size_t i = 0; i < program.entries.size(); ++i) {
        const SListEntryContent& entry = program.entries[i];
        const std::size_t at = entryTable + E::kBytes * i;
        Put32(out, at + E::kId, entry.id);
        Put32(out, at + E::kDataOffset, entry.dataOffset);
        Put32(out, at + E::kDataSize, entry.dataSize);
        Put32(out, at + E::kRate, entry.rate);
        Put32(out, at + E::kLength, entry.length);
        Put32(out, at + E::kLoopStart, entry.loopStart);
        Put32(out, at + E::kLoopLength, entry.loopLength);
        Put32(out, at + E::kLeadIn, entry.leadIn);
        // Stored before the loop below moves the cursor, so it names this entry's first
        // transition. An entry without any gets the cursor's current position and a count of 0.
        Put32(out, at + E::kTransitionTable, static_cast<std::uint32_t>(nextTransition));
        Put32(out, at + E::kTransitionCount, static_cast<std::uint32_t>(entry.transitions.size()));
        for (const SListTransitionContent& transition : entry.transitions) {
            Put32(out, nextTransition + T::kTarget, static_cast<std::uint32_t>(transition.target));
            // Also an offset from the program's start. The rules follow in the same nesting order,
            // which keeps each transition's rules contiguous.
            Put32(out, nextTransition + T::kRuleTable, static_cast<std::uint32_t>(nextRule));
            Put32(out, nextTransition + T::kRuleCount, static_cast<std::uint32_t>(transition.rules.size()));
            nextTransition += T::kBytes;
            for (const SListRuleContent& rule : transition.rules) {
                Put32(out, nextRule + R::kFlags, rule.flags);
                Put32(out, nextRule + R::kWindowStart, rule.windowStart);
                Put32(out, nextRule + R::kWindowEnd, rule.windowEnd);
                Put32(out, nextRule + R::kStart, rule.start);
                Put32(out, nextRule + R::kFadeOut, rule.fadeOut);
                Put32(out, nextRule + R::kFadeIn, rule.fadeIn);
                // A single byte, unlike the other rule fields; bytes of the record that no field
                // covers keep the zeros from Head.
                out[nextRule + R::kThreshold] = rule.threshold;
                nextRule += R::kBytes;
            }
        }
    }
    return out;
}

}  // namespace content
