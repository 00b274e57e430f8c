// The AI reaction files: list A (state-update reactions), list B (state-execution actions), the surround
// patterns and the attack table. Each file is a 32-bit entry count and then its entries from byte 16,
// little-endian.
#pragma once

#include <cstdint>

struct SAiReactionFileLayout {
    static constexpr std::uint32_t kEntriesOffset = 16;
    // Archive file ids: a row's own block is base + row, a shared block base + id.
    static constexpr std::uint32_t kListARowFile = 2422;
    static constexpr std::uint32_t kListASharedFile = 2412;
    static constexpr std::uint32_t kListBRowFile = 2314;
    static constexpr std::uint32_t kListBSharedFile = 2520;
    static constexpr std::uint32_t kSurroundPatternFile = 2530;
    static constexpr std::uint32_t kAttackTableFile = 2531;
    static constexpr std::uint32_t kSharedBlockCount = 4;
    // A shared id of 0xFFFF ends the row's list of shared blocks.
    static constexpr std::uint16_t kNoSharedBlock = 0xFFFF;
    static constexpr std::uint32_t kRowCount = 99;
};

// A key of -1 (0xFFFF) matches anything; an unsigned bound of 0xFFFF takes the default below.
struct SAiListAEntryLayout {
    static constexpr std::uint32_t kSize = 64;
    static constexpr std::uint32_t kStance = 0;
    static constexpr std::uint32_t kReactionKind = 2;
    static constexpr std::uint32_t kOwnState = 4;
    static constexpr std::uint32_t kTargetState = 6;
    static constexpr std::uint32_t kMinDistance = 8;
    static constexpr std::uint32_t kMaxDistance = 10;
    static constexpr std::uint32_t kSituationBit = 12;
    static constexpr std::uint32_t kVariant = 14;
    static constexpr std::uint32_t kMinGrade = 16;
    static constexpr std::uint32_t kChoices = 32;
    static constexpr std::uint32_t kChoiceCount = 4;
    static constexpr std::uint32_t kChoiceSize = 4;
    static constexpr std::uint32_t kRequiredBits = 48;
    static constexpr std::uint32_t kEntryNumber = 52;
    static constexpr std::uint32_t kNextNumber = 54;
    static constexpr std::uint32_t kNextPointer = 56;
    // Required bit that also lets the entry interrupt a running reaction.
    static constexpr std::uint32_t kInterruptBit = 0x01;
};

struct SAiListBEntryLayout {
    static constexpr std::uint32_t kSize = 96;
    static constexpr std::uint32_t kReactionKind = 0;
    static constexpr std::uint32_t kOwnState = 2;
    static constexpr std::uint32_t kMinDistance = 4;
    static constexpr std::uint32_t kMaxDistance = 6;
    static constexpr std::uint32_t kMinAngle = 8;
    static constexpr std::uint32_t kMaxAngle = 10;
    static constexpr std::uint32_t kMinHeight = 12;
    static constexpr std::uint32_t kMaxHeight = 14;
    static constexpr std::uint32_t kVariant = 16;
    static constexpr std::uint32_t kMinGrade = 18;
    static constexpr std::uint32_t kChoices = 20;
    static constexpr std::uint32_t kChoiceCount = 8;
    static constexpr std::uint32_t kChoiceSize = 6;
    static constexpr std::uint32_t kRequiredBits = 68;
    static constexpr std::uint32_t kEntryNumber = 72;
    static constexpr std::uint32_t kNextNumber = 74;
    static constexpr std::uint32_t kNextPointer = 80;
};

// Defaults of the bounds whose file value is 0xFFFF (unsigned) or -1 (signed).
struct SAiReactionBounds {
    static constexpr std::int32_t kMinDistance = 0;
    static constexpr std::int32_t kMaxDistance = 100000;
    static constexpr std::int32_t kMinAngle = -180;
    static constexpr std::int32_t kMaxAngle = 180;
    static constexpr std::int32_t kMinHeight = -10000;
    static constexpr std::int32_t kMaxHeight = 10000;
};

// The surround patterns (archive file 2530), the planner's orders around a human player's unit.
struct SAiSurroundPatternLayout {
    static constexpr std::uint32_t kSize = 96;
    static constexpr std::uint32_t kPeriod = 0;  // frames
    static constexpr std::uint32_t kPlayerAction = 2;
    static constexpr std::uint32_t kAttackerAction = 4;
    static constexpr std::uint32_t kPlayerStance = 6;
    static constexpr std::uint32_t kAttackerStance = 8;
    static constexpr std::uint32_t kOfficerOrder = 10;
    static constexpr std::uint32_t kSpreadCount = 12;
    // Also the chase limit of the chase rules, which is kDefaultChaseLimit for 0xFFFF.
    static constexpr std::uint32_t kMinDistance = 14;
    static constexpr std::uint32_t kMaxDistance = 16;
    static constexpr std::uint32_t kMinAngle = 18;
    static constexpr std::uint32_t kMaxAngle = 20;
    static constexpr std::uint32_t kMinHeight = 22;
    static constexpr std::uint32_t kMaxHeight = 24;
    static constexpr std::uint32_t kLists = 26;
    static constexpr std::uint32_t kMaxOrders = 28;
    static constexpr std::uint32_t kMinGrade = 30;  // byte; 255 = any
    static constexpr std::uint32_t kRules = 32;
    static constexpr std::uint32_t kRuleCount = 8;
    static constexpr std::uint32_t kRuleSize = 4;
    static constexpr std::uint32_t kConditions = 64;
    static constexpr std::uint32_t kEntryNumber = 68;
    static constexpr std::uint32_t kPreviousNumber = 70;
    static constexpr std::uint32_t kNextPointer = 72;
    static constexpr std::uint32_t kCountdowns = 80;  // f32 per player, seconds
    static constexpr std::uint32_t kPlayerCount = 2;
    static constexpr std::int32_t kDefaultChaseLimit = 1000;
    static constexpr std::uint8_t kAnyGrade = 255;
};

// The attack table (archive file 2531): what an AI attack presses and for how long. Entry i lies at byte
// 16 + 16 * i, so that the header is entry 0 and attack i the table's entry i + 1.
struct SAiAttackEntryLayout {
    static constexpr std::uint32_t kSize = 16;
    static constexpr std::uint32_t kFrames = 0;       // u16
    static constexpr std::uint32_t kButtonsLow = 2;   // u16, the buttons' low half
    static constexpr std::uint32_t kButtonsHigh = 4;  // u16
    static constexpr std::uint32_t kFlags = 8;        // u32
};

static_assert(SAiListAEntryLayout::kChoices + SAiListAEntryLayout::kChoiceCount * SAiListAEntryLayout::kChoiceSize ==
              SAiListAEntryLayout::kRequiredBits);
static_assert(SAiListBEntryLayout::kChoices + SAiListBEntryLayout::kChoiceCount * SAiListBEntryLayout::kChoiceSize ==
              SAiListBEntryLayout::kRequiredBits);
static_assert(SAiSurroundPatternLayout::kRules +
                  SAiSurroundPatternLayout::kRuleCount * SAiSurroundPatternLayout::kRuleSize ==
              SAiSurroundPatternLayout::kConditions);
static_assert(SAiSurroundPatternLayout::kCountdowns + 4 * SAiSurroundPatternLayout::kPlayerCount + 8 ==
              SAiSurroundPatternLayout::kSize);
static_assert(SAiAttackEntryLayout::kSize == SAiReactionFileLayout::kEntriesOffset);
