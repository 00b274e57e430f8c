/*
 * Serialises a character kind's actions and their side data into six archive files, and builds the
 * sample content from them. Fixed-size records are filled by field offset first; WriteActionFile
 * then copies the action records and appends each one's transitions, conditional lists and phase
 * table, storing in the record the distance from its own start to each list. Lists nested in a
 * transition are measured from that transition instead. Positions are kept as offsets into one
 * growing vector, so they stay valid when an append reallocates it. The sample functions fill the
 * shared kind and the sample character, both ending in AddCharacterActionFiles.
 */
#include "tools/content/character_action_writer.h"

#include <cstring>

namespace content {

std::vector<std::uint8_t> WriteLinkFile(const std::vector<std::uint16_t>& values) {
    // The file starts with kValues zero bytes, then two bytes per value, low byte first: 0x1234
    // becomes 34 12.
    std::vector<std::uint8_t> file(SLinkFileLayout::kValues, 0);
    for (std::uint16_t value : values) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return file;
}

namespace {

// No action of the sample changes the maximum of gauge 2.
constexpr float kNoGauge2Factor = -2.0f;

// Overwrites `bytes` bytes in place, low byte first, and drops the higher ones. It never grows the
// image, so the caller must have resized it to cover the field; `bytes` may be at most 4, the
// width of the value.
void Put(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Stores the float's bit pattern, not a converted integer: 1.0 is 0x3F800000 and lands as 00 00 80
// 3F.
void PutF32(std::vector<std::uint8_t>& image, std::size_t at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Put(image, at, bits, 4);
}

// Appends the list and answers the offset of its first entry from `from` (0 for an empty list).
std::uint32_t AppendConditionals(std::vector<std::uint8_t>& image, std::size_t from,
                                 const std::vector<SConditionalActionSpec>& list) {
    using Entry = SConditionalActionLayout;
    // 0 can stand for "no list" because a real list begins at the image's end, which lies past
    // `from`.
    if (list.empty()) return 0;
    const std::size_t first = image.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SConditionalActionSpec& c = list[i];
        const std::size_t at = image.size();
        image.resize(at + Entry::kBytes, 0);
        // The link is the distance from this entry to the next, the same for each since they are
        // contiguous; 0 on the last one ends the list.
        Put(image, at + Entry::kNext, i + 1 < list.size() ? Entry::kBytes : 0, 4);
        Put(image, at + Entry::kActionId, c.actionId, 2);
        // The signed fields pass through 16 bits, so the default -1 is stored as 0xFFFF.
        Put(image, at + Entry::kKeyId, static_cast<std::uint16_t>(c.keyId), 2);
        Put(image, at + Entry::kRequiredA, c.requiredA, 4);
        Put(image, at + Entry::kRequiredB, c.requiredB, 4);
        Put(image, at + Entry::kGroupRow, static_cast<std::uint16_t>(c.groupRow), 2);
        Put(image, at + Entry::kCombo, c.combo, 2);
        Put(image, at + Entry::kRank, c.rank, 2);
        Put(image, at + Entry::kGauge, c.gauge, 2);
        Put(image, at + Entry::kFlags, c.flags, 4);
    }
    return static_cast<std::uint32_t>(first - from);
}

// Returns the first entry's distance from `from`, or 0 for an empty list, like AppendConditionals.
std::uint32_t AppendTransitions(std::vector<std::uint8_t>& image, std::size_t from,
                                const std::vector<STransitionSpec>& list) {
    using Entry = STransitionLayout;
    if (list.empty()) return 0;
    // The entries first, one after another, then each one's conditional list.
    const std::size_t first = image.size();
    // All entries are reserved before any conditional list is appended, because kNext assumes a
    // stride of Entry::kBytes and a list in between would break it. With entry size E, conditional
    // size C and two transitions of one conditional each, the lists lie 2E and 2E + C past
    // `first`; the entries store 2E and E + C, each counted from its own start.
    image.resize(first + list.size() * Entry::kBytes, 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const STransitionSpec& t = list[i];
        const std::size_t at = first + i * Entry::kBytes;
        Put(image, at + Entry::kNext, i + 1 < list.size() ? Entry::kBytes : 0, 4);
        Put(image, at + Entry::kTarget, t.target, 2);
        Put(image, at + Entry::kAlternate, t.alternate, 2);
        Put(image, at + Entry::kFlags, t.flags, 4);
        Put(image, at + Entry::kSelectFlags, t.selectFlags, 4);
        Put(image, at + Entry::kInputBits, t.inputBits, 4);
        Put(image, at + Entry::kInputWord, t.inputWord, 2);
        Put(image, at + Entry::kKeyId, t.keyId, 1);
        Put(image, at + Entry::kGroupRow, t.groupRow, 1);
        Put(image, at + Entry::kRequiredA, t.requiredA, 4);
        Put(image, at + Entry::kRequiredB, t.requiredB, 4);
        PutF32(image, at + Entry::kWindowStart, t.windowStart);
        PutF32(image, at + Entry::kWindowEnd, t.windowEnd);
        PutF32(image, at + Entry::kBlendTime, t.blendTime);
        Put(image, at + Entry::kMaskBit, t.maskBit, 1);
        Put(image, at + Entry::kLevel, t.level, 1);
        Put(image, at + Entry::kIdentity, t.identity, 2);
        Put(image, at + Entry::kStance, t.stance, 2);
        Put(image, at + Entry::kRank, t.rank, 2);
        Put(image, at + Entry::kStyle, t.style, 2);
        // The append runs while the arguments are evaluated, before Put indexes the image, so a
        // reallocation does no harm. The base is this transition's offset `at`, not the action
        // record.
        Put(image, at + Entry::kConditionals, AppendConditionals(image, at, t.conditionals), 4);
    }
    return static_cast<std::uint32_t>(first - from);
}

// The fields not passed keep their defaults: a window from 0 to 1000 seconds, no required
// condition bits, and 255 or 0xFFFF for any.
STransitionSpec InputTransition(std::uint16_t target, std::uint16_t word, std::uint32_t bits, float blendTime) {
    STransitionSpec t;
    t.target = target;
    t.inputWord = word;
    t.inputBits = bits;
    t.blendTime = blendTime;
    return t;
}

void AddSampleCharacterOwnActions(ArchiveContent& archives) {
    using Action = SActionRecordLayout;
    using Sample = SSampleActions;
    // The transition input words: trigger A, hold A, not held in A, hold B, not held in B.
    constexpr std::uint16_t kTriggerA = 6;
    constexpr std::uint16_t kHoldA = 7;
    constexpr std::uint16_t kNotHeldA = 8;
    constexpr std::uint16_t kHoldB = 10;
    constexpr std::uint16_t kNotHeldB = 11;
    // Condition word A: landed this frame; word B: a grade below 6.
    constexpr std::uint32_t kLanded = 0x10;
    constexpr std::uint32_t kLowGrade = 0x2;
    constexpr float kBlend = 0.1f;
    // Walk (move type 1) and run (move type 3), turning 12 degrees a frame throughout their motion.
    constexpr std::uint16_t kWalkMoveType = 1;
    constexpr std::uint16_t kRunMoveType = 3;
    constexpr float kTurnDegreesPerFrame = 12.0f;
    constexpr float kTurnEndFrame = 900.0f;

    // The record index is the action id, so 103 records are needed to reach the support call at
    // 102 although the ids have wide gaps. There are no hits, timed records or sounds, and one
    // effect record.
    SCharacterActionContent own(Sample::kCount, 0, 0, 0, 1);
    // The attack's effect: the fountain on bone 0 over a window of its motion.
    SActionEffectRecord attackEffect;
    attackEffect.actionId = static_cast<std::int16_t>(Sample::kAttack);
    attackEffect.key = 1;
    attackEffect.effectRow = Sample::kAttackEffectRow;
    attackEffect.bone = 0;
    attackEffect.startFrame = Sample::kAttackEffectStartFrame;
    attackEffect.endFrame = Sample::kAttackEffectEndFrame;
    SetActionEffect(own.effects, 0, attackEffect);
    // Gives every record its defaults, gaps included. It has to run before the per-action settings
    // below, which replace some of these fields, such as the effect group of the attack and of the
    // support call.
    for (std::uint32_t action = 0; action < Sample::kCount; ++action) {
        own.actions.SetU16(action, Action::kEffectGroup, 0xFFFF);
        own.actions.SetU16(action, Action::kCameraRow, 0xFFFF);
        own.actions.SetU16(action, Action::kAttachGroup1000, 0xFFFF);
        own.actions.SetU16(action, Action::kAttachGroup4000, 0xFFFF);
        own.actions.SetF32(action, Action::kFirstFrames, 30.0f);
        own.actions.SetU32(action, Action::kAttributeWords, Action::kAttrCommonMotions);
        own.actions.SetF32(action, Action::kSpeedScale, 1.0f);
        own.actions.SetF32(action, Action::kBlendTime, kBlend);
        own.actions.SetF32(action, Action::kGauge2Factor, kNoGauge2Factor);
    }
    const auto followUp = [&](std::uint16_t action, std::uint16_t next) {
        own.actions.SetU16(action, Action::kFollowUp, next);
    };
    // An action that follows itself repeats until a transition leaves it. Those given no follow-up
    // keep 0, which is kIdle, so the attack, the specials and the landing return to idle.
    followUp(Sample::kWalk, Sample::kWalk);
    followUp(Sample::kRun, Sample::kRun);
    // Walking moves along the facing, which turns toward the stick; running moves along the stick.
    for (const std::uint16_t move : {Sample::kWalk, Sample::kRun}) {
        // At 12 degrees a frame a half turn takes 15 frames; the end frame of 900 lies far beyond
        // the 30 frames set above.
        own.actions.SetF32(move, Action::kAngleRate, kTurnDegreesPerFrame);
        own.actions.SetF32(move, Action::kTurnEndFrame, kTurnEndFrame);
    }
    own.actions.SetU16(Sample::kWalk, Action::kMoveType, kWalkMoveType);
    own.actions.SetU16(Sample::kRun, Action::kMoveType, kRunMoveType);
    followUp(Sample::kFall, Sample::kFall);
    // This writes the whole word, so the common motions bit set by the loop has to be given again
    // beside the airborne one.
    own.actions.SetU32(Sample::kFall, Action::kAttributeWords, Action::kAttrCommonMotions | Action::kAttrAirborne);
    own.actions.SetF32(Sample::kAttack, Action::kBlendInTime, 5.0f / 60.0f);
    own.actions.SetU16(Sample::kAttack, Action::kEffectGroup, SSampleAttackEvents::kList);
    // The kAttrB flags belong to the second 32-bit attribute word, 4 bytes after the first.
    // Writing there leaves the common motions bit in the first word untouched.
    own.actions.SetU32(Sample::kAttack, Action::kAttributeWords + 4, Action::kAttrBAttacking);
    // Its first body volume strikes with the sample blow; the second carries none (bone 255 is past any
    // skeleton).
    own.actions.SetU8(Sample::kAttack, Action::kBlowBones, SSampleAttacks::kBlowBone);
    own.actions.SetU8(Sample::kAttack, Action::kBlowBones + 1, 255);
    own.actions.SetU16(Sample::kAttack, Action::kBlowShapes, SSampleAttacks::kBlowShape);
    own.actions.SetU16(Sample::kAttack, Action::kBlowRow, static_cast<std::uint16_t>(SSampleAttacks::kBlow));
    own.actions.SetF32(Sample::kAttack, Action::kBlowSizeFactor, 1.0f);
    own.actions.SetU16(Sample::kSpecial, Action::kMoveType, 90);
    own.actions.SetU16(Sample::kSpecialStrong, Action::kMoveType, 92);
    for (const std::uint16_t special : {Sample::kSpecial, Sample::kSpecialStrong})
        own.actions.SetU32(special, Action::kAttributeWords + 4, Action::kAttrBSpecial);

    // Walk and run test the same direction bit, kAhead, and differ only in the input word, hold A
    // against hold B. The two button actions start with no blend. The support call is listed here
    // alone, so neither walk nor run leads to it.
    own.actionLinks[Sample::kIdle].transitions = {
        InputTransition(Sample::kAttack, kTriggerA, Sample::kAttackButton, 0.0f),
        InputTransition(Sample::kWalk, kHoldA, Sample::kAhead, kBlend),
        InputTransition(Sample::kRun, kHoldB, Sample::kAhead, kBlend),
        InputTransition(Sample::kSupportCall, kTriggerA, Sample::kSupportCallButton, 0.0f)};
    own.actions.SetU16(Sample::kSupportCall, Action::kEffectGroup, SSampleAttackEvents::kSupportCallList);
    own.actionLinks[Sample::kWalk].transitions = {
        InputTransition(Sample::kAttack, kTriggerA, Sample::kAttackButton, 0.0f),
        InputTransition(Sample::kRun, kHoldB, Sample::kAhead, kBlend),
        InputTransition(Sample::kIdle, kNotHeldA, Sample::kAhead, kBlend)};
    // Easing the stick from run to walk satisfies both the walk entry (held in A) and the idle
    // entry (not held in B); walk is listed ahead of idle.
    own.actionLinks[Sample::kRun].transitions = {
        InputTransition(Sample::kAttack, kTriggerA, Sample::kAttackButton, 0.0f),
        InputTransition(Sample::kWalk, kHoldA, Sample::kAhead, kBlend),
        InputTransition(Sample::kIdle, kNotHeldB, Sample::kAhead, kBlend)};
    // The special from the attack's window: the strong one for a unit of a low grade.
    STransitionSpec special = InputTransition(Sample::kSpecial, kTriggerA, Sample::kSpecialButton, kBlend);
    special.windowStart = Sample::kAttackWindowStart;
    special.windowEnd = Sample::kAttackWindowEnd;
    // The transition targets the normal special and the conditional entry names the strong one
    // with its condition: a unit of grade 3 meets kLowGrade and gets action 92, one of grade 6
    // does not and gets 90. The entry's other fields stay at "any".
    special.conditionals.resize(1);
    special.conditionals[0].actionId = Sample::kSpecialStrong;
    special.conditionals[0].requiredB = kLowGrade;
    own.actionLinks[Sample::kAttack].transitions = {special};
    // Names no input word or button, only the landed condition, within the default window. The
    // launch reuses the same transition below.
    STransitionSpec land;
    land.target = Sample::kLanding;
    land.requiredA = kLanded;
    own.actionLinks[Sample::kFall].transitions = {land};
    // The reactions play on until they end: the knock-back back to idle, the launch until it lands. The
    // knock-back has no variant from behind.
    own.actions.SetU16(Sample::kKnockback, Action::kMoveType, Sample::kKnockbackMoveType);
    own.actions.SetU32(Sample::kKnockback, Action::kAttributeWords,
                       Action::kAttrCommonMotions | Action::kAttrNoRearVariant);
    own.actions.SetU16(Sample::kLaunch, Action::kMoveType, Sample::kLaunchMoveType);
    // Again the full word, with the common motions bit repeated.
    own.actions.SetU32(Sample::kLaunch, Action::kAttributeWords,
                       Action::kAttrCommonMotions | Action::kAttrAirborne | Action::kAttrAirReaction |
                           Action::kAttrNoRearVariant);
    own.actions.SetF32(Sample::kLaunch, Action::kGravity, 1.0f);
    // Repeating itself keeps the launch going past its 30 frames, so the landing transition is
    // what ends it.
    followUp(Sample::kLaunch, Sample::kLaunch);
    own.actionLinks[Sample::kLaunch].transitions = {land};
    own.actions.SetU16(Sample::kLanding, Action::kMoveType, Sample::kLandingMoveType);
    own.links = std::vector<std::uint16_t>(Sample::kCount, 0);
    AddCharacterActionFiles(archives, Sample::kKind, own);
}

}  // namespace

std::vector<std::uint8_t> WriteActionFile(const CDatabaseFileWriter& actions,
                                          const std::map<std::uint32_t, SActionLinksSpec>& links) {
    using Action = SActionRecordLayout;
    // Works on a copy, so the caller's records keep their own link fields and can be written
    // again.
    std::vector<std::uint8_t> image = actions.Image();
    // The record count is derived from the image before anything is appended; taken later, it
    // would count list bytes as records.
    const std::uint32_t count = static_cast<std::uint32_t>((image.size() - SDatabaseHeaderLayout::kBytes) /
                                                           Action::kBytes);
    for (const auto& [index, link] : links) {
        // An index without a record is skipped, since its link fields would fall outside the
        // record area.
        if (index >= count) continue;
        const std::size_t record = SDatabaseHeaderLayout::kBytes + std::size_t{index} * Action::kBytes;
        // Each list goes to the current end of the image, and its offset is counted from this
        // record's start. An empty list writes 0. The map is walked in ascending index order, so
        // equal input gives an equal file.
        Put(image, record + Action::kTransitions, AppendTransitions(image, record, link.transitions), 4);
        Put(image, record + Action::kConditionals, AppendConditionals(image, record, link.conditionals), 4);
        Put(image, record + Action::kFollowUpConditionals,
            AppendConditionals(image, record, link.followUpConditionals), 4);
        // Without phases the phase table field keeps whatever the record already held.
        if (link.phases.empty()) continue;
        const std::size_t phases = image.size();
        // The table has a fixed size whatever the number of phases given; phases beyond kEntries
        // are not written.
        image.resize(phases + SActionPhaseLayout::kBytes, 0);
        // Entries not given never start.
        for (std::size_t i = 0; i < SActionPhaseLayout::kEntries; ++i) {
            const std::size_t at = phases + i * SActionPhaseLayout::kEntryBytes;
            if (i >= link.phases.size()) {
                // The resize left this start at 0, which would be reached at once, so a time far
                // beyond any motion is stored. The two values stay 0.
                PutF32(image, at + SActionPhaseLayout::kStart, 1.0e9f);
                continue;
            }
            PutF32(image, at + SActionPhaseLayout::kStart, link.phases[i].start);
            Put(image, at + SActionPhaseLayout::kValueA, link.phases[i].valueA, 2);
            Put(image, at + SActionPhaseLayout::kValueB, link.phases[i].valueB, 2);
        }
        Put(image, record + Action::kPhaseTable, static_cast<std::uint32_t>(phases - record), 4);
    }
    return image;
}

void SetActionEffect(CDatabaseFileWriter& list, std::uint32_t record, const SActionEffectRecord& effect) {
    using L = SEffectRecordLayout;
    // Signed fields are stored as their 16-bit pattern, so a bone of -1 becomes 0xFFFF.
    list.SetU16(record, L::kActionId, static_cast<std::uint16_t>(effect.actionId));
    list.SetU16(record, L::kKey, effect.key);
    list.SetU16(record, L::kEffectId, effect.effectRow);
    list.SetU16(record, L::kBone, static_cast<std::uint16_t>(effect.bone));
    list.SetU16(record, L::kStartFrame, static_cast<std::uint16_t>(effect.startFrame));
    list.SetU16(record, L::kEndFrame, static_cast<std::uint16_t>(effect.endFrame));
    list.SetU32(record, L::kEventFlags, effect.flags);
    for (std::uint32_t i = 0; i < 3; ++i) list.SetF32(record, L::kScale + 4 * i, effect.scale[i]);
    list.SetU32(record, L::kConditionMask, effect.conditionMask);
    for (std::uint32_t i = 0; i < 4; ++i) list.SetF32(record, L::kRotation + 4 * i, effect.rotation[i]);
    for (std::uint32_t i = 0; i < 3; ++i) list.SetF32(record, L::kTranslation + 4 * i, effect.translation[i]);
    // The twelve emitter parameters are not contiguous in the record: 6 has a field of its own, 0
    // to 3 and 8 to 11 form two runs of four, and 4, 5 and 7 share a run of three.
    list.SetF32(record, L::kParam6, effect.params[6]);
    for (std::uint32_t i = 0; i < 4; ++i) {
        list.SetF32(record, L::kParams8To11 + 4 * i, effect.params[8 + i]);
        list.SetF32(record, L::kParams0To3 + 4 * i, effect.params[i]);
    }
    list.SetF32(record, L::kParams457, effect.params[4]);
    list.SetF32(record, L::kParams457 + 4, effect.params[5]);
    list.SetF32(record, L::kParams457 + 8, effect.params[7]);
    list.SetU16(record, L::kUnused, static_cast<std::uint16_t>(effect.unused));
    list.SetU16(record, L::kFadeFrames, static_cast<std::uint16_t>(effect.fadeFrames));
}

// Assigning by file id replaces what was stored there. For kinds that share their sound and link
// files with kind 0, the last call therefore decides the contents of those two.
void AddCharacterActionFiles(ArchiveContent& archives, std::int32_t kind,
                             const SCharacterActionContent& content) {
    const SCharacterActionFiles ids = GetCharacterActionFiles(kind);
    archives[ids.action] = {WriteActionFile(content.actions, content.actionLinks), false};
    archives[ids.hit] = {content.hits.Image(), false};
    archives[ids.timed] = {content.timed.Image(), false};
    archives[ids.sound] = {content.sounds.Image(), false};
    archives[ids.link] = {WriteLinkFile(content.links), false};
    archives[ids.effect] = {content.effects.Image(), false};
}

void AddSampleCharacterActions(ArchiveContent& archives) {
    using Action = SActionRecordLayout;
    using Hit = SHitRecordLayout;
    using Sound = SSoundEntryLayout;
    // Ids 1000 to 1031, up to the falls that end a hold (1030 and 1031).
    constexpr std::uint32_t kSharedActions = 32;
    // Record n is action 1000 + n here, unlike the sample character's own list. One hit, one timed
    // record and one sound are made, and an effect file without records.
    SCharacterActionContent shared(kSharedActions, 1, 1, 1, 0);
    // Action 0 takes the hits of group 5 that attach by flag 0x1000; every action lasts 30 frames and
    // names no camera row.
    shared.actions.SetU16(0, Action::kAttachGroup1000, 5);
    for (std::uint32_t action = 0; action < kSharedActions; ++action) {
        shared.actions.SetU16(action, Action::kEffectGroup, 0xFFFF);
        shared.actions.SetF32(action, Action::kFirstFrames, 30.0f);
        shared.actions.SetU16(action, Action::kCameraRow, 0xFFFF);
        // Action 0 is left out so that its group 5, set before the loop, survives.
        if (action > 0) shared.actions.SetU16(action, Action::kAttachGroup1000, 0xFFFF);
        shared.actions.SetU16(action, Action::kAttachGroup4000, 0xFFFF);
        shared.actions.SetF32(action, Action::kGauge2Factor, kNoGauge2Factor);
    }
    // The hit is tied to action 0 by its group 5 together with the attach flag; the timed record
    // below carries the hit's id, 7, as its key.
    shared.hits.SetU16(0, Hit::kId, 7);
    shared.hits.SetU16(0, Hit::kGroup, 5);
    shared.hits.SetU32(0, Hit::kFlags, Hit::kFlagAttach1000);
    shared.hits.SetF32(0, Hit::kTime, 12.0f);
    shared.timed.SetU16(0, STimedRecordLayout::kKey, 7);
    // Action 1000's first event: cue 1,200 (never looping) from frame 6 to frame 36.
    shared.sounds.SetU16(0, Sound::kKey, 1000);
    shared.sounds.SetU16(0, Sound::kCue, 1200);
    shared.sounds.SetU16(0, Sound::kValue, 3);
    shared.sounds.SetU16(0, Sound::kStart, 6);
    shared.sounds.SetU16(0, Sound::kEnd, 36);
    shared.links = std::vector<std::uint16_t>(kSharedActions, 0);
    shared.links[0] = 1;
    shared.links[1] = 2;
    AddCharacterActionFiles(archives, kSharedCharacterKind, shared);
    AddSampleCharacterOwnActions(archives);
}

}  // namespace content
