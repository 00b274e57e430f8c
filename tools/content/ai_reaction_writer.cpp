/*
 * Serialises AI reaction entries into little-endian file images and adds a small sample set of
 * them to the archive content. Each list writer takes from Header a zeroed buffer of the final
 * size with the count at its start, then stores fields at offsets from the layout constants, so
 * bytes that no field covers stay zero. The buffers never grow afterwards, which lets the Put
 * helpers index directly. AddSampleAiReactions changes a few defaults per entry, runs the entries
 * through the four writers and files the results under archive ids.
 */
#include "tools/content/ai_reaction_writer.h"

#include <cstring>

namespace content {
namespace {

// Stores the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12. Callers may
// therefore pass a wider value without masking it. Both bytes must already exist in the buffer.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first, so 0x11223344 becomes 44 33 22 11.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value);
    Put16(out, at + 2, value >> 16);
}

// The buffer is sized by the real number of entries even when count overrides the number written:
// two entries with a count of 5 give a header saying 5 over data for 2. Any negative count writes
// the real number.
std::vector<std::uint8_t> Header(std::size_t entries, std::uint32_t entrySize, std::int64_t count) {
    std::vector<std::uint8_t> out(SAiReactionFileLayout::kEntriesOffset + entries * entrySize, 0);
    Put32(out, 0, count < 0 ? static_cast<std::uint32_t>(entries) : static_cast<std::uint32_t>(count));
    return out;
}

}  // namespace

std::vector<std::uint8_t> WriteAiListA(const std::vector<SAiListAEntry>& entries, std::int64_t count) {
    using L = SAiListAEntryLayout;
    std::vector<std::uint8_t> out = Header(entries.size(), L::kSize, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SAiListAEntry& e = entries[i];
        const std::size_t at = SAiReactionFileLayout::kEntriesOffset + i * L::kSize;
        // The cast keeps the bit pattern of a signed key, so the default -1 is stored as FF FF,
        // the same bytes as an unset 0xFFFF bound.
        Put16(out, at + L::kStance, static_cast<std::uint16_t>(e.stance));
        Put16(out, at + L::kReactionKind, static_cast<std::uint16_t>(e.reactionKind));
        Put16(out, at + L::kOwnState, static_cast<std::uint16_t>(e.ownState));
        Put16(out, at + L::kTargetState, static_cast<std::uint16_t>(e.targetState));
        Put16(out, at + L::kMinDistance, e.minDistance);
        Put16(out, at + L::kMaxDistance, e.maxDistance);
        Put16(out, at + L::kSituationBit, static_cast<std::uint16_t>(e.situationBit));
        Put16(out, at + L::kVariant, static_cast<std::uint16_t>(e.variant));
        Put16(out, at + L::kMinGrade, e.minGrade);
        // A list A choice is kind, weight and a 16-bit param. The choice's value member is not
        // written here, so setting it leaves the file unchanged.
        for (std::uint32_t c = 0; c < L::kChoiceCount; ++c) {
            const std::size_t choice = at + L::kChoices + c * L::kChoiceSize;
            out[choice] = e.choices[c].kind;
            out[choice + 1] = e.choices[c].weight;
            Put16(out, choice + 2, e.choices[c].param);
        }
        Put32(out, at + L::kRequiredBits, e.requiredBits);
    }
    return out;
}

std::vector<std::uint8_t> WriteAiListB(const std::vector<SAiListBEntry>& entries, std::int64_t count) {
    using L = SAiListBEntryLayout;
    std::vector<std::uint8_t> out = Header(entries.size(), L::kSize, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SAiListBEntry& e = entries[i];
        const std::size_t at = SAiReactionFileLayout::kEntriesOffset + i * L::kSize;
        Put16(out, at + L::kReactionKind, static_cast<std::uint16_t>(e.reactionKind));
        Put16(out, at + L::kOwnState, static_cast<std::uint16_t>(e.ownState));
        Put16(out, at + L::kMinDistance, e.minDistance);
        Put16(out, at + L::kMaxDistance, e.maxDistance);
        // Angles and heights are signed and stored in two's complement: -45 becomes 0xFFD3. A
        // bound of -1 has the same bytes as an unset one.
        Put16(out, at + L::kMinAngle, static_cast<std::uint16_t>(e.minAngle));
        Put16(out, at + L::kMaxAngle, static_cast<std::uint16_t>(e.maxAngle));
        Put16(out, at + L::kMinHeight, static_cast<std::uint16_t>(e.minHeight));
        Put16(out, at + L::kMaxHeight, static_cast<std::uint16_t>(e.maxHeight));
        Put16(out, at + L::kVariant, static_cast<std::uint16_t>(e.variant));
        Put16(out, at + L::kMinGrade, e.minGrade);
        for (std::uint32_t c = 0; c < L::kChoiceCount; ++c) {
            const std::size_t choice = at + L::kChoices + c * L::kChoiceSize;
            out[choice] = e.choices[c].kind;
            out[choice + 1] = e.choices[c].weight;
            Put16(out, choice + 2, e.choices[c].param);
            // List B adds a signed 16-bit value after the param, so its choices need two bytes
            // more than the four written for list A.
            Put16(out, choice + 4, static_cast<std::uint16_t>(e.choices[c].value));
        }
        Put32(out, at + L::kRequiredBits, e.requiredBits);
    }
    return out;
}

std::vector<std::uint8_t> WriteAiSurroundPatterns(const std::vector<SAiSurroundPattern>& entries,
                                                  std::int64_t count) {
    using L = SAiSurroundPatternLayout;
    std::vector<std::uint8_t> out = Header(entries.size(), L::kSize, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SAiSurroundPattern& e = entries[i];
        const std::size_t at = SAiReactionFileLayout::kEntriesOffset + i * L::kSize;
        Put16(out, at + L::kPeriod, e.period);
        Put16(out, at + L::kPlayerAction, static_cast<std::uint16_t>(e.playerAction));
        Put16(out, at + L::kAttackerAction, static_cast<std::uint16_t>(e.attackerAction));
        Put16(out, at + L::kPlayerStance, static_cast<std::uint16_t>(e.playerStance));
        Put16(out, at + L::kAttackerStance, static_cast<std::uint16_t>(e.attackerStance));
        Put16(out, at + L::kOfficerOrder, static_cast<std::uint16_t>(e.officerOrder));
        Put16(out, at + L::kSpreadCount, e.spreadCount);
        Put16(out, at + L::kMinDistance, e.minDistance);
        Put16(out, at + L::kMaxDistance, e.maxDistance);
        Put16(out, at + L::kMinAngle, static_cast<std::uint16_t>(e.minAngle));
        Put16(out, at + L::kMaxAngle, static_cast<std::uint16_t>(e.maxAngle));
        Put16(out, at + L::kMinHeight, static_cast<std::uint16_t>(e.minHeight));
        Put16(out, at + L::kMaxHeight, static_cast<std::uint16_t>(e.maxHeight));
        Put16(out, at + L::kLists, e.lists);
        Put16(out, at + L::kMaxOrders, e.maxOrders);
        // A single byte here, unlike the 16-bit minGrade of lists A and B; Put16 would spill into
        // the following byte. The unset value is accordingly 255, not 0xFFFF.
        out[at + L::kMinGrade] = e.minGrade;
        for (std::uint32_t r = 0; r < L::kRuleCount; ++r) {
            const std::size_t rule = at + L::kRules + r * L::kRuleSize;
            out[rule] = e.rules[r].kind;
            out[rule + 1] = e.rules[r].weight;
            Put16(out, rule + 2, static_cast<std::uint16_t>(e.rules[r].value));
        }
        Put32(out, at + L::kConditions, e.conditions);
        for (std::uint32_t p = 0; p < L::kPlayerCount; ++p) {
            std::uint32_t bits = 0;
            // Copies the float's bits, where a cast to an integer would convert the number
            // instead: 1.0f is written as 00 00 80 3F.
            std::memcpy(&bits, &e.countdowns[p], sizeof bits);
            Put32(out, at + L::kCountdowns + 4 * p, bits);
        }
    }
    return out;
}

std::vector<std::uint8_t> WriteAiAttackTable(const std::vector<SAiAttackEntry>& entries, std::int64_t count) {
    using L = SAiAttackEntryLayout;
    std::vector<std::uint8_t> out = Header(entries.size(), L::kSize, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SAiAttackEntry& e = entries[i];
        const std::size_t at = SAiReactionFileLayout::kEntriesOffset + i * L::kSize;
        Put16(out, at + L::kFrames, e.frames);
        // The mask is written as two halves at separate offsets. Put16 drops the upper bits, so
        // the low half needs no masking: 0x00020001 stores 1 here and 2 in the high half.
        Put16(out, at + L::kButtonsLow, e.buttons);
        Put16(out, at + L::kButtonsHigh, e.buttons >> 16);
        Put32(out, at + L::kFlags, e.flags);
    }
    return out;
}

// Assigns by file id, so content already present under one of these ids is replaced. The entries
// leave the compressed flag at false and are stored plain.
void AddSampleAiReactions(ArchiveContent& archives) {
    using Files = SAiReactionFileLayout;
    // Shared: whatever the situation, a short pause (kind 1) or engaging (kind 2); with nothing better to do,
    // a short idle.
    SAiListAEntry anyReaction;
    anyReaction.requiredBits = SAiListAEntryLayout::kInterruptBit;
    // The order is kind, weight, param, value. Kind 1 gets weight 60 and kind 2 weight 40,
    // together 100.
    anyReaction.choices[0] = {1, 60, 60, 0};
    anyReaction.choices[1] = {2, 40, 0, 0};
    SAiListBEntry idle;
    idle.choices[0] = {0, 100, 0, 30};
    archives[Files::kListASharedFile + SSampleAiReactions::kSharedListA] = {WriteAiListA({anyReaction})};
    archives[Files::kListBSharedFile + SSampleAiReactions::kSharedListB] = {WriteAiListB({idle})};

    // Row 0 fights up close: engage within 400, then attack what stands in front within 300 or chase it;
    // farther off it runs in to 250 whatever its reaction.
    SAiListAEntry close;
    // minDistance keeps its 0xFFFF default, so only the upper bound restricts the distance.
    close.maxDistance = 400;
    close.requiredBits = SAiListAEntryLayout::kInterruptBit;
    close.choices[0] = {2, 100, 0, 0};
    SAiListBEntry strike;
    // The same kind that close's only choice gives, which ties this entry to a unit that is
    // engaging; closeIn leaves the key unset.
    strike.reactionKind = 2;
    strike.maxDistance = SSampleAiReactions::kStrikeDistance;
    strike.minAngle = -45;
    strike.maxAngle = 45;
    strike.choices[0] = {1, 70, 0, 0};
    strike.choices[1] = {2, 30, 90, 0};
    SAiListBEntry closeIn;
    // The run-in starts at 250 while the strike reaches 300, so the two ranges overlap. An
    // engaging unit with a target in front at 280 fits both entries, and their order in the file
    // decides.
    closeIn.minDistance = SSampleAiReactions::kCloseInDistance;
    closeIn.choices[0] = {3, 100, 60, 0};
    archives[Files::kListARowFile] = {WriteAiListA({close})};
    // The search takes a row's entries last to first: the strike is tried before the run-in.
    archives[Files::kListBRowFile] = {WriteAiListB({closeIn, strike})};

    // Row 1 is ranged: it holds its distance (kind 3) and shoots from 800 to 6000.
    SAiListAEntry far;
    // The same 800 to 6000 range is repeated in shoot below; change both together, or the unit can
    // hold its distance where no shot matches.
    far.minDistance = 800;
    far.maxDistance = 6000;
    far.requiredBits = SAiListAEntryLayout::kInterruptBit;
    far.choices[0] = {3, 100, 120, 0};
    SAiListBEntry shoot;
    shoot.reactionKind = 3;
    shoot.minDistance = 800;
    shoot.maxDistance = 6000;
    shoot.choices[0] = {1, 100, 0, 1};
    archives[Files::kListARowFile + 1] = {WriteAiListA({far})};
    archives[Files::kListBRowFile + 1] = {WriteAiListB({shoot})};

    // One pattern: every two seconds three attackers of a player's lists (A, then B) take ring places.
    SAiSurroundPattern ring;
    // Two seconds at 60 counts to the second.
    ring.period = 120;
    ring.spreadCount = 3;
    ring.lists = 2;
    // Equal to the spreadCount above, which is a literal 3 and does not follow the constant.
    ring.maxOrders = SSampleAiReactions::kRingEntries;
    ring.rules[0] = {4, 100, 120};
    archives[Files::kSurroundPatternFile] = {WriteAiSurroundPatterns({ring})};
    // An entry's position is its attack number: attack 0 is 30 frames with buttons 0x1, attack 1
    // is 45 frames with buttons 0x2 and flags 0x2. Inserting one in front renumbers the others.
    archives[Files::kAttackTableFile] = {WriteAiAttackTable({{30, 0x1, 0}, {45, 0x2, 0x2}})};
}

}  // namespace content
