/*
 * Turns in-memory voice-line tables into the byte images of their files and builds a small sample
 * set of them. Each writer sizes a zero-filled buffer from the layout constants and the input,
 * then stores fields at computed offsets, so bytes no field covers stay zero. The writers share no
 * state and can run in any order. The sample builder fills the same structures, runs them through
 * the writers and stores the results in the archive content under their file ids.
 */
#include "tools/content/voice_line_writer.h"

namespace content {

namespace {

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// buffer is not grown, so the four bytes at the offset must already exist.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutChoice(std::vector<std::uint8_t>& out, std::size_t at, const SVoiceWeightedChoice& choice) {
    out[at] = choice.weight;
    out[at + 1] = choice.value;
}

}  // namespace

std::vector<std::uint8_t> WriteVoiceLineTable(const std::vector<SVoiceLineEntry>& entries) {
    using L = SLineTableLayout;
    // The full size is set up front because every later store indexes into the buffer. An empty
    // list still gives a header, with a count of 0.
    std::vector<std::uint8_t> out(L::kEntries + L::kEntryBytes * entries.size(), 0);
    Put32(out, L::kEntryCount, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = L::kEntries + L::kEntryBytes * i;
        for (std::size_t c = 0; c < L::kChoices; ++c) {
            // A choice left at its defaults is written too: its cue byte becomes kEndCue instead
            // of the buffer's zero.
            const SVoiceLineChoice& choice = entries[i].choices[c];
            out[at + L::kChoiceBytes * c + L::kPlayerWeight] = choice.playerWeight;
            out[at + L::kChoiceBytes * c + L::kOtherWeight] = choice.otherWeight;
            out[at + L::kChoiceBytes * c + L::kCue] = choice.cue;
        }
        out[at + L::kFallback] = entries[i].fallback;
    }
    return out;
}

std::vector<std::uint8_t> WriteVoicePairTables(const std::vector<SVoicePairBlock>& blocks) {
    using P = SPairTableLayout;
    // No count is stored here; only the length of the result tells how many blocks it holds.
    std::vector<std::uint8_t> out(P::kBlocks + P::kBlockBytes * blocks.size(), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::size_t block = P::kBlocks + P::kBlockBytes * b;
        for (std::size_t e = 0; e < P::kEntriesPerTable; ++e) {
            for (std::size_t c = 0; c < P::kChoices; ++c) {
                // Both tables have the same inner shape, so one offset serves them, with kTable2
                // added for the second.
                const std::size_t within = P::kEntryBytes * e + P::kChoiceBytes * c;
                PutChoice(out, block + within, blocks[b].table1[e][c]);
                PutChoice(out, block + P::kTable2 + within, blocks[b].table2[e][c]);
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> WriteVoiceReactionTable(const std::vector<SVoiceReactionRow>& rows) {
    using R = SReactionTableLayout;
    // The size does not depend on the input: the table has kRowCount rows however many are given,
    // and rows past that are ignored.
    std::vector<std::uint8_t> out(R::kRows + R::kEntryBytes * R::kColumns * R::kRowCount, 0);
    for (std::size_t row = 0; row < R::kRowCount; ++row) {
        for (std::size_t column = 0; column < R::kColumns; ++column) {
            for (std::size_t c = 0; c < R::kChoices; ++c) {
                const std::size_t at =
                    R::kRows + R::kEntryBytes * (R::kColumns * row + column) + R::kChoiceBytes * c;
                // A missing row is written as default choices, weight 0 and value 255. Leaving it
                // to the zero fill would give value 0 instead.
                PutChoice(out, at, row < rows.size() ? rows[row][column][c] : SVoiceWeightedChoice{});
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> WriteVoiceCueGroups(const std::vector<std::array<std::uint8_t, 128>>& characters) {
    using G = SCueGroupLayout;
    std::vector<std::uint8_t> out(G::kCharacters + G::kCharacterBytes * characters.size(), 0);
    for (std::size_t c = 0; c < characters.size(); ++c) {
        for (std::size_t cue = 0; cue < G::kCharacterBytes; ++cue)
            out[G::kCharacters + G::kCharacterBytes * c + cue] = characters[c][cue];
    }
    return out;
}

void AddSampleVoiceLines(ArchiveContent& archives) {
    constexpr std::uint8_t kCharacters = 3;
    // Situations from 20 on are never filled below, so they keep zero weights and the end cue.
    std::vector<SVoiceLineEntry> lines(kCharacters * SLineTableLayout::kSituations);
    std::vector<SVoicePairBlock> pairs(kCharacters);
    std::vector<std::array<std::uint8_t, 128>> groups(kCharacters);
    for (std::uint8_t c = 0; c < kCharacters; ++c) {
        for (std::uint8_t s = 0; s < 20; ++s) {
            SVoiceLineEntry& entry = lines[c * SLineTableLayout::kSituations + s];
            // Situation 7 gets cues 7 and 27. The player weights add up to 100, the other weights
            // only to 70.
            entry.choices[0] = {60, 40, static_cast<std::uint8_t>(s)};
            entry.choices[1] = {40, 30, static_cast<std::uint8_t>(s + 20)};
            entry.fallback = static_cast<std::uint8_t>(s);
            groups[c][s] = 0x1;
            groups[c][s + 20] = 0x2;
        }
        for (std::uint8_t d = 0; d < kCharacters; ++d) {
            // Character 0 with d = 2 gets cues 42 and 45 here and 48 in the second table. Entries
            // past the third keep their defaults.
            pairs[c].table1[d] = {
                {{50, static_cast<std::uint8_t>(40 + d)}, {50, static_cast<std::uint8_t>(43 + d)}}};
            pairs[c].table2[d] = {{{100, static_cast<std::uint8_t>(46 + d)}, {0, 255}}};
        }
    }
    // Character 0's first situation, for the sound test's weighted line: 40, 30 and 20 in a hundred, the
    // last tenth silent, a weight of 0 never taken.
    SVoiceLineEntry& first = lines[0];
    // Replaces what the loop stored in entry 0, so this has to come after it.
    first.choices[0] = {40, 40, 0};
    first.choices[1] = {30, 30, 20};
    first.choices[2] = {20, 20, 1};
    first.choices[3] = {0, 0, 21};
    first.fallback = 0;
    std::vector<SVoiceReactionRow> reactions(4);
    reactions[0][0] = {{{50, 1}, {50, 255}}};
    reactions[3][2] = {{{30, 5}, {70, 6}}};
    archives[SVoiceLineFiles::kLineTable] = {WriteVoiceLineTable(lines), true};
    archives[SVoiceLineFiles::kPairTables] = {WriteVoicePairTables(pairs), true};
    archives[SVoiceLineFiles::kReactionTable] = {WriteVoiceReactionTable(reactions), true};
    archives[SVoiceLineFiles::kCueGroups] = {WriteVoiceCueGroups(groups), false};
    archives[SVoiceLineFiles::kExtraA] = {std::vector<std::uint8_t>(32, 0), false};
    archives[SVoiceLineFiles::kExtraB] = {std::vector<std::uint8_t>(32, 0), false};
}

}  // namespace content
