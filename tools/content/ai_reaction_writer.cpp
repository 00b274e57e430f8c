#include "tools/content/ai_reaction_writer.h"

#include <cstring>

namespace content {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value);
    Put16(out, at + 2, value >> 16);
}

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
        Put16(out, at + L::kStance, static_cast<std::uint16_t>(e.stance));
        Put16(out, at + L::kReactionKind, static_cast<std::uint16_t>(e.reactionKind));
        Put16(out, at + L::kOwnState, static_cast<std::uint16_t>(e.ownState));
        Put16(out, at + L::kTargetState, static_cast<std::uint16_t>(e.targetState));
        Put16(out, at + L::kMinDistance, e.minDistance);
        Put16(out, at + L::kMaxDistance, e.maxDistance);
        Put16(out, at + L::kSituationBit, static_cast<std::uint16_t>(e.situationBit));
        Put16(out, at + L::kVariant, static_cast<std::uint16_t>(e.variant));
        Put16(out, at + L::kMinGrade, e.minGrade);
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
        Put16(out, at + L::kButtonsLow, e.buttons);
        Put16(out, at + L::kButtonsHigh, e.buttons >> 16);
        Put32(out, at + L::kFlags, e.flags);
    }
    return out;
}

}  // namespace content
