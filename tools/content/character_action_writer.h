// Character action files of a character kind (game/data/character_action_format.h).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/data/character_action_format.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"

namespace content {

std::vector<std::uint8_t> WriteLinkFile(const std::vector<std::uint16_t>& values);

// A conditional action entry (-1 and 0xFFFF: any).
struct SConditionalActionSpec {
    std::uint16_t actionId = 0;
    std::uint32_t requiredA = 0;
    std::uint32_t requiredB = 0;
    std::int16_t keyId = -1;
    std::int16_t groupRow = -1;
    std::uint16_t combo = 0xFFFF;
    std::uint16_t rank = 0xFFFF;
    std::uint16_t gauge = 0xFFFF;
    std::uint32_t flags = 0;
};

// A transition entry (255 and 0xFFFF: any); the window in seconds of motion time.
struct STransitionSpec {
    std::uint16_t target = 0;
    std::uint16_t alternate = 0;
    std::uint32_t flags = 0;
    std::uint32_t selectFlags = 0;
    std::uint32_t inputBits = 0;
    std::uint16_t inputWord = 0;
    std::uint8_t keyId = 255;
    std::uint8_t groupRow = 255;
    std::uint32_t requiredA = 0;
    std::uint32_t requiredB = 0;
    float windowStart = 0.0f;
    float windowEnd = 1000.0f;
    float blendTime = 0.0f;
    std::uint8_t maskBit = 255;
    std::uint8_t level = 255;
    std::uint16_t identity = 0xFFFF;
    std::uint16_t stance = 0xFFFF;
    std::uint16_t rank = 0xFFFF;
    std::uint16_t style = 0xFFFF;
    std::vector<SConditionalActionSpec> conditionals;
};

struct SActionPhaseSpec {
    float start = 0.0f;
    std::uint16_t valueA = 0;
    std::uint16_t valueB = 0;
};

// What an action points at past the records: its transitions, its conditional lists and its phase table
// (empty: none).
struct SActionLinksSpec {
    std::vector<STransitionSpec> transitions;
    std::vector<SConditionalActionSpec> conditionals;
    std::vector<SConditionalActionSpec> followUpConditionals;
    std::vector<SActionPhaseSpec> phases;
};

// The action file of the records with each record's lists appended after them (by record index).
std::vector<std::uint8_t> WriteActionFile(const CDatabaseFileWriter& actions,
                                          const std::map<std::uint32_t, SActionLinksSpec>& links);

// One record of a kind's action effect list (the effect file): an effect row played on a bone over a
// window of an action, with its placement and emitter parameters. The defaults are the values a packed
// record leaves out; -1.0 leaves an emitter parameter as it is.
struct SActionEffectRecord {
    std::int16_t actionId = 0;
    std::uint16_t key = 0;
    std::uint16_t effectRow = 0xFFFF;
    std::int16_t bone = -1;
    std::int16_t startFrame = 0;
    std::int16_t endFrame = 0;
    std::uint32_t flags = 0;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    std::uint32_t conditionMask = 0;
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[3] = {0.0f, 0.0f, 0.0f};
    // Emitter parameters 0 to 11.
    float params[12] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    std::int16_t unused = 0;
    std::int16_t fadeFrames = 0;
};
// Writes the 112 bytes of record `record` of an effect list.
void SetActionEffect(CDatabaseFileWriter& list, std::uint32_t record, const SActionEffectRecord& effect);

// The six files of a kind, filled by field offset.
struct SCharacterActionContent {
    SCharacterActionContent(std::uint32_t actionCount, std::uint32_t hitCount, std::uint32_t timedCount,
                            std::uint32_t soundCount, std::uint32_t effectCount)
        : actions(actionCount, SActionRecordLayout::kBytes),
          hits(hitCount, SHitRecordLayout::kBytes),
          timed(timedCount, STimedRecordLayout::kBytes),
          sounds(soundCount, SSoundEntryLayout::kBytes),
          effects(effectCount, SEffectRecordLayout::kBytes),
          links(actionCount, 0) {}

    CDatabaseFileWriter actions;
    CDatabaseFileWriter hits;
    CDatabaseFileWriter timed;
    CDatabaseFileWriter sounds;
    CDatabaseFileWriter effects;
    std::vector<std::uint16_t> links;
    // The lists of the actions, by record index.
    std::map<std::uint32_t, SActionLinksSpec> actionLinks;
};
// Kinds above 116 write their sound entries and links to the files they share with kind 0.
void AddCharacterActionFiles(ArchiveContent& archives, std::int32_t kind,
                             const SCharacterActionContent& content);

// The sample character's kind (its group row's action slot) and its actions.
struct SSampleActions {
    static constexpr std::int32_t kKind = 1;
    static constexpr std::uint16_t kIdle = 0;
    static constexpr std::uint16_t kWalk = 1;
    static constexpr std::uint16_t kRun = 2;
    static constexpr std::uint16_t kAttack = 3;
    static constexpr std::uint16_t kFall = 25;
    static constexpr std::uint16_t kLanding = 26;
    static constexpr std::uint16_t kSpecial = 90;
    static constexpr std::uint16_t kSpecialStrong = 92;
    // The reactions to a hit: a knock-back along the ground (move type 7) and a launch into the air (move
    // type 8) that ends in the landing, which brakes the slide (move type 9).
    static constexpr std::uint16_t kKnockback = 100;
    static constexpr std::uint16_t kLaunch = 101;
    static constexpr std::uint16_t kKnockbackMoveType = 7;
    static constexpr std::uint16_t kLaunchMoveType = 8;
    static constexpr std::uint16_t kLandingMoveType = 9;
    // The support call: its attack calls the player's support characters in (SSampleAttacks::kSupportCall).
    static constexpr std::uint16_t kSupportCall = 102;
    static constexpr std::uint32_t kCount = 103;
    // The buttons of the attack, of the special and of the support call, and the stick's direction bit ahead of
    // the unit.
    static constexpr std::uint32_t kAttackButton = 0x1;
    static constexpr std::uint32_t kSpecialButton = 0x2;
    static constexpr std::uint32_t kSupportCallButton = 0x8;
    static constexpr std::uint32_t kAhead = 0x100;
    // The attack's window for the special, in seconds of its motion.
    static constexpr float kAttackWindowStart = 0.2f;
    static constexpr float kAttackWindowEnd = 0.4f;
    // The attack's timed effect: effect table 0's row on bone 0 from frame 6 to frame 24 of its motion.
    static constexpr std::uint16_t kAttackEffectRow = 0;
    static constexpr std::int16_t kAttackEffectStartFrame = 6;
    static constexpr std::int16_t kAttackEffectEndFrame = 24;
};

// The files for the sample tree: kind 116's common actions 1000 to 1031, a hit attached to the first, a
// timed record and a sound event; the sample character's actions of SSampleActions, all playing the common
// motions: idle, walk while the stick is held ahead below 0.7 and run above it, the attack on its button
// with a window for the special, the fall with its landing, the special pair, the knock-back and launch
// reactions, and the support call on its button from idle.
void AddSampleCharacterActions(ArchiveContent& archives);

}  // namespace content
