// AI reaction files: list A, list B, the surround patterns and the attack table
// (game/roster/ai_reaction_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/roster/ai_reaction_format.h"
#include "tools/content/archive_writer.h"

namespace content {

struct SAiReactionChoice {
    std::uint8_t kind = 0;
    std::uint8_t weight = 0;
    std::uint16_t param = 0;
    std::int16_t value = 0;  // list B only
};

// Keys default to -1 and bounds to 0xFFFF: an entry that matches anything.
struct SAiListAEntry {
    std::int16_t stance = -1;
    std::int16_t reactionKind = -1;
    std::int16_t ownState = -1;
    std::int16_t targetState = -1;
    std::uint16_t minDistance = 0xFFFF;
    std::uint16_t maxDistance = 0xFFFF;
    std::int16_t situationBit = -1;
    std::int16_t variant = -1;
    std::uint16_t minGrade = 0xFFFF;
    SAiReactionChoice choices[SAiListAEntryLayout::kChoiceCount] = {};
    std::uint32_t requiredBits = 0;
};

struct SAiListBEntry {
    std::int16_t reactionKind = -1;
    std::int16_t ownState = -1;
    std::uint16_t minDistance = 0xFFFF;
    std::uint16_t maxDistance = 0xFFFF;
    std::int16_t minAngle = -1;
    std::int16_t maxAngle = -1;
    std::int16_t minHeight = -1;
    std::int16_t maxHeight = -1;
    std::int16_t variant = -1;
    std::uint16_t minGrade = 0xFFFF;
    SAiReactionChoice choices[SAiListBEntryLayout::kChoiceCount] = {};
    std::uint32_t requiredBits = 0;
};

struct SAiSurroundRule {
    std::uint8_t kind = 0;
    std::uint8_t weight = 0;
    std::int16_t value = 0;
};

// Keys default to -1 and bounds to 0xFFFF / -1: a pattern for any attacker, giving no orders until
// maxOrders is set.
struct SAiSurroundPattern {
    std::uint16_t period = 60;
    std::int16_t playerAction = -1;
    std::int16_t attackerAction = -1;
    std::int16_t playerStance = -1;
    std::int16_t attackerStance = -1;
    std::int16_t officerOrder = -1;
    std::uint16_t spreadCount = 0;
    std::uint16_t minDistance = 0xFFFF;
    std::uint16_t maxDistance = 0xFFFF;
    std::int16_t minAngle = -1;
    std::int16_t maxAngle = -1;
    std::int16_t minHeight = -1;
    std::int16_t maxHeight = -1;
    std::uint16_t lists = 2;
    std::uint16_t maxOrders = 0;
    std::uint8_t minGrade = 255;
    SAiSurroundRule rules[SAiSurroundPatternLayout::kRuleCount] = {};
    std::uint32_t conditions = 0;
    float countdowns[SAiSurroundPatternLayout::kPlayerCount] = {};
};

struct SAiAttackEntry {
    std::uint16_t frames = 0;
    std::uint32_t buttons = 0;
    std::uint32_t flags = 0;
};

// The count written; -1 writes the number of entries.
std::vector<std::uint8_t> WriteAiListA(const std::vector<SAiListAEntry>& entries, std::int64_t count = -1);
std::vector<std::uint8_t> WriteAiListB(const std::vector<SAiListBEntry>& entries, std::int64_t count = -1);
std::vector<std::uint8_t> WriteAiSurroundPatterns(const std::vector<SAiSurroundPattern>& entries,
                                                  std::int64_t count = -1);
std::vector<std::uint8_t> WriteAiAttackTable(const std::vector<SAiAttackEntry>& entries,
                                             std::int64_t count = -1);

// The reaction content of the sample tree: each sample AI row (0 and 1) names the shared lists below first
// and has its own lists; one surround pattern file and one attack table.
struct SSampleAiReactions {
    static constexpr std::uint32_t kRowCount = 2;
    static constexpr std::uint16_t kSharedListA = 0;
    static constexpr std::uint16_t kSharedListB = 0;
    // Row 0's units run in (a chase) until they are this near their target.
    static constexpr std::uint16_t kCloseInDistance = 250;
    // Row 0's strike: attack 0 of the attack table within this distance of a target in front.
    static constexpr std::uint16_t kStrikeDistance = 300;
    // The one surround pattern gives this many attackers ring places.
    static constexpr std::uint16_t kRingEntries = 3;
};
void AddSampleAiReactions(ArchiveContent& archives);

}  // namespace content
