// Character action files of character kind k, each with the game database's header (a u32 record count in
// 16 bytes, records from offset 16): actions (file 34 + k), hits (151 + k; kind 116: 268), timed records
// (273 + k), sound entries (394 + k), the link file (511 + k: one u16 per action from offset 16) and the
// effect file (628 + k). Kinds above 116 share kind 0's sound and link files. A linked kind a's hit file
// is 268 + a and its timed file 389 + a.
//
// Records keep their file layout in memory. Where a loaded record refers to another, it holds the byte
// offset of that record from the start of its table (0 = none).
#pragma once

#include <cstdint>

#include "game/data/game_database_format.h"

// Kind 116 holds the actions shared by every battle.
inline constexpr std::int32_t kSharedCharacterKind = 116;

struct SCharacterActionFiles {
    std::uint32_t action;
    std::uint32_t hit;
    std::uint32_t timed;
    std::uint32_t sound;
    std::uint32_t link;
    std::uint32_t effect;
};

// The files of kind (a negative kind counts as 0).
constexpr SCharacterActionFiles GetCharacterActionFiles(std::int32_t kind) {
    const std::uint32_t k = kind > 0 ? static_cast<std::uint32_t>(kind) : 0;
    const std::uint32_t soundAndLink = kind > kSharedCharacterKind ? 0 : k;
    return {
        34 + k, kind == kSharedCharacterKind ? 268 : 151 + k, 273 + k, 394 + soundAndLink, 511 + soundAndLink,
        628 + k};
}
// The hit file of linked hit kind a and the timed file of linked timed kind b.
constexpr std::uint32_t GetLinkedHitFileId(std::uint32_t kind) {
    return 268 + kind;
}
constexpr std::uint32_t GetLinkedTimedFileId(std::uint32_t kind) {
    return 389 + kind;
}

// Action records: frame counts (the second becomes the sum of both on load), a frame count where 999 or
// more means none, value pairs v = 1 to 4 at +80 + 8v, the effect group (0xFFFF: none), an angle rate in
// degrees per frame, and the groups of hits that attach by flag 0x1000 and by flag 0x4000. The loader
// writes the rest: +224 the action id, +228 the byte offset of its first sound event in the sound-event
// table, +232 its number of sound-event entries, +234 the link file's value, +236 the number of hits of
// its group, +240 the last hit of its group and +244 that hit's timed record.
struct SActionRecordLayout {
    static constexpr std::uint32_t kBytes = 272;
    // The action's two attribute words, which a unit mirrors while the action runs.
    static constexpr std::uint32_t kAttributeWords = 0;
    // The move type (u16; 7 and 8 are the launch kinds) and its sub type (u16; 13 charges a special attack).
    static constexpr std::uint32_t kMoveType = 8;
    static constexpr std::uint32_t kSubType = 10;
    // The action gauge cost (i16; negative refills).
    static constexpr std::uint32_t kActionGaugeCost = 12;
    // The index of the action's motion in its motion table (u16).
    static constexpr std::uint32_t kMotionIndex = 14;
    // Seconds of the blend into the action and of the blend-in lead before its end window; the playback
    // speed scale (f32 each).
    static constexpr std::uint32_t kBlendTime = 28;
    static constexpr std::uint32_t kBlendInTime = 32;
    static constexpr std::uint32_t kSpeedScale = 36;
    // The default follow-up action id (u16) and the two phase defaults (u16 each).
    static constexpr std::uint32_t kFollowUp = 40;
    static constexpr std::uint32_t kPhaseDefaults = 42;
    // A flag byte: 0x8 makes a fall start common action 1000 rather than 1002.
    static constexpr std::uint32_t kFlagByte = 46;
    static constexpr std::uint8_t kFlagFallFirst = 0x8;
    // The action's transition list, conditional list, conditional follow-up list and phase table: each a
    // u32 byte offset from the start of this record to data after the file's records (0: none).
    static constexpr std::uint32_t kTransitions = 48;
    static constexpr std::uint32_t kConditionals = 52;
    static constexpr std::uint32_t kFollowUpConditionals = 56;
    static constexpr std::uint32_t kPhaseTable = 60;
    static constexpr std::uint32_t kListFields[] = {kTransitions, kConditionals, kFollowUpConditionals};
    // Attribute word A (the first): airborne, an air reaction, no rear variant, faces its attacker.
    static constexpr std::uint32_t kAttrAirborne = 0x1;
    static constexpr std::uint32_t kAttrAirReaction = 0x2;
    static constexpr std::uint32_t kAttrNoRearVariant = 0x1000000;
    static constexpr std::uint32_t kAttrFaceAttacker = 0x2000000;
    // Falls start the common falling actions; the slot holds the blend; fixed playback speed; no fall
    // test; plays from the common motion table.
    static constexpr std::uint32_t kAttrCommonFalls = 0x100;
    static constexpr std::uint32_t kAttrHoldBlend = 0x4000;
    static constexpr std::uint32_t kAttrFixedSpeed = 0x8000;
    static constexpr std::uint32_t kAttrNoFallTest = 0x40;
    static constexpr std::uint32_t kAttrLowReference = 0x800000;
    static constexpr std::uint32_t kAttrCommonMotions = 0x80000000u;
    // Attribute word B: special action (bit 0), speed bonuses, random speed, speed rank, usable in a paired
    // sequence.
    static constexpr std::uint32_t kAttrBSpecial = 0x1;
    static constexpr std::uint32_t kAttrBSpeedBonus = 0x2;
    // The same bit marks an attack: while it plays the unit's attack context follows it and its body volumes
    // strike with its blows.
    static constexpr std::uint32_t kAttrBAttacking = kAttrBSpeedBonus;
    static constexpr std::uint32_t kAttrBRandomSpeed = 0x80;
    static constexpr std::uint32_t kAttrBSpeedRank = 0x4000000;
    static constexpr std::uint32_t kAttrBPaired = 0x20000000;
    // Attribute word B: valid in the alternate set; has a variant for units of kind flag 0x1000.
    static constexpr std::uint32_t kAttrBAlternateValid = 0x400;
    static constexpr std::uint32_t kAttrBKindVariant = 0x80000;
    // The gravity the action falls under (f32, a factor of 0.98 per 1/60 s).
    static constexpr std::uint32_t kGravity = 64;
    // The unit's motion-speed value while the action plays (f32) and the factor of gauge 2's maximum it sets
    // (f32; below 0: none, -1 restores the base maximum).
    static constexpr std::uint32_t kMotionSpeed = 68;
    static constexpr std::uint32_t kGauge2Factor = 72;
    static constexpr std::uint32_t kFirstFrames = 16;
    static constexpr std::uint32_t kSecondFrames = 20;
    static constexpr std::uint32_t kOptionalFrames = 24;
    static constexpr std::uint32_t kValuePairs = 80;
    static constexpr std::uint32_t kValuePairBytes = 8;
    static constexpr std::uint32_t kEffectGroup = 84;
    static constexpr std::uint32_t kFrameCounts[] = {kFirstFrames, kSecondFrames, 80,  88,  92,  96,  100,
                                                     104,          108,           112, 116, 128, 136, 144,
                                                     152,          164,           172, 188, 204};
    // The turn rate (degrees per frame in the file, radians per second once loaded) and the motion time up to
    // which the unit may still turn (a frame count, seconds once loaded).
    static constexpr std::uint32_t kAngleRate = 184;
    static constexpr std::uint32_t kTurnEndFrame = 188;
    // The blows of the unit's two body volumes while the action runs: per volume (pair 0 and 1) the bone that
    // carries it (u8) and its entry of the hit shape table (u16); the attack-table row they strike with, whose
    // hit window is read against the motion time (u16; 0: the action strikes nothing, as a record left zero
    // must not strike with the table's first row); and the factor of the sizes of the shape entries flagged
    // for it (f32).
    static constexpr std::uint32_t kBlowBones = 192;
    static constexpr std::uint32_t kBlowShapes = 194;
    static constexpr std::uint32_t kBlowRow = 198;
    static constexpr std::uint32_t kBlowSizeFactor = 200;
    static constexpr std::uint16_t kNoBlowRow = 0;
    static constexpr std::uint32_t kBlowPairs = 2;
    // The camera-table row of the action (u16; 0xFFFF: none).
    static constexpr std::uint32_t kCameraRow = 210;
    static constexpr std::uint32_t kAttachGroup1000 = 214;
    static constexpr std::uint32_t kAttachGroup4000 = 216;
    // Written by the loader: the action's effect events, a run of records of its kind's action effect list
    // (u16 count, u16 index of the first).
    static constexpr std::uint32_t kEffectEventCount = 218;
    static constexpr std::uint32_t kFirstEffectEvent = 220;
    static constexpr std::uint32_t kId = 224;
    static constexpr std::uint32_t kFirstEvent = 228;
    static constexpr std::uint32_t kEventCount = 232;
    static constexpr std::uint32_t kLinkValue = 234;
    static constexpr std::uint32_t kGroupHitCount = 236;
    static constexpr std::uint32_t kGroupHit = 240;
    static constexpr std::uint32_t kGroupTimed = 244;
    // The two header words and the two display values (u16) a unit mirrors on entry, its two extra values
    // (i16; the second is the paired-sequence step) and its lock flags: 0x4 no turning toward a target,
    // 0x400000 a target within the charge reach, 0x800000 a target within 3,000.
    static constexpr std::uint32_t kHeaderWords = 248;
    static constexpr std::uint32_t kDisplayValues = 256;
    static constexpr std::uint32_t kExtraValues = 260;
    static constexpr std::uint32_t kLockFlags = 264;
    static constexpr std::uint32_t kLockNoTurn = 0x4;
    static constexpr std::uint32_t kLockChargeReach = 0x400000;
    static constexpr std::uint32_t kLockFar = 0x800000;
};

// Hit records: the hit id, the group to attach to, the value pair selector (1 to 4: copy that pair of the
// attached action), the pair and a time in frames, and the flags. The loader writes the sequence number,
// the linked-kind flag and the links to the previous hit of the group and to the hit's timed record.
struct SHitRecordLayout {
    static constexpr std::uint32_t kBytes = 80;
    static constexpr std::uint32_t kId = 0;
    static constexpr std::uint32_t kGroup = 2;
    static constexpr std::uint32_t kSelector = 14;
    static constexpr std::uint32_t kPair = 16;
    static constexpr std::uint32_t kTime = 24;
    static constexpr std::uint32_t kFlags = 28;
    static constexpr std::uint32_t kSequence = 58;
    static constexpr std::uint32_t kLinked = 60;
    static constexpr std::uint32_t kPreviousIndex = 62;
    static constexpr std::uint32_t kPrevious = 64;
    static constexpr std::uint32_t kTimed = 68;
    static constexpr std::uint32_t kFlagAttach1000 = 0x1000;
    static constexpr std::uint32_t kFlagAttach4000 = 0x4000;
};

// Timed records: the key (the id of the hit it belongs to; 0xFFFF: none) and the id; the loader writes the
// sequence number and the link to the previous record of the same key.
struct STimedRecordLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kId = 2;
    static constexpr std::uint32_t kSequence = 26;
    static constexpr std::uint32_t kPreviousIndex = 30;
    static constexpr std::uint32_t kPrevious = 32;
};

// Sound entries: the key (an action id), the cue, value a, the start frame and the end frame (0xFFFF:
// none).
struct SSoundEntryLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kCue = 2;
    static constexpr std::uint32_t kValue = 4;
    static constexpr std::uint32_t kStart = 6;
    static constexpr std::uint32_t kEnd = 8;
};

// The link file: one u16 per action.
struct SLinkFileLayout {
    static constexpr std::uint32_t kValues = SDatabaseHeaderLayout::kBytes;
    static constexpr std::uint32_t kValueBytes = 2;
};

// Effect file records: the action effect list, one record per effect event of an action, in seven 16-byte
// groups. Group 0, the header: the action id (i16; it orders the records), the slot key, the effect row of
// effect table 0 (the effect id), the bone (i16, -1: bone 0's matrix, not attached), the start and end frames
// (i16, 1/60 s) and the event flags. Group 1: scale x, y, z and the condition mask; group 2: a rotation
// quaternion; group 3: the translation and emitter parameter 6; group 4: emitter parameters 8 to 11; group 5:
// parameters 0 to 3; group 6: parameters 4, 5 and 7, an unused i16 and the fade frames (i16). A group whose
// values all equal its defaults (kDefault*) is left out when the list is packed; a parameter of -1.0 leaves
// the emitter's value as it is.
struct SEffectRecordLayout {
    static constexpr std::uint32_t kBytes = 112;
    static constexpr std::uint32_t kGroupBytes = 16;
    static constexpr std::uint32_t kGroups = 7;
    static constexpr std::uint32_t kActionId = 0;
    static constexpr std::uint32_t kKey = 2;
    static constexpr std::uint32_t kEffectId = 4;
    static constexpr std::uint32_t kBone = 6;
    static constexpr std::uint32_t kStartFrame = 8;
    static constexpr std::uint32_t kEndFrame = 10;
    static constexpr std::uint32_t kEventFlags = 12;
    static constexpr std::uint32_t kScale = 16;  // 3 floats
    static constexpr std::uint32_t kConditionMask = 28;
    static constexpr std::uint32_t kRotation = 32;  // x, y, z, w
    static constexpr std::uint32_t kTranslation = 48;  // 3 floats
    static constexpr std::uint32_t kParam6 = 60;
    static constexpr std::uint32_t kParams8To11 = 64;
    static constexpr std::uint32_t kParams0To3 = 80;
    static constexpr std::uint32_t kParams457 = 96;  // parameters 4, 5 and 7
    static constexpr std::uint32_t kUnused = 108;
    static constexpr std::uint32_t kFadeFrames = 110;
    static constexpr float kDefaultScale = 1.0f;
    static constexpr float kDefaultRotationW = 1.0f;
    static constexpr float kNoParameter = -1.0f;
    // Event flags: not while the unit's reaction latch is set; scale by the unit's size / 35; stop at once on
    // an action change; play while the model is hidden from effects; align to the ground; parameter 6 times
    // the action scale factor for characters 0 and 86.
    static constexpr std::uint32_t kFlagNotInReaction = 0x10;
    static constexpr std::uint32_t kFlagSizeScaled = 0x100;
    static constexpr std::uint32_t kFlagStopOnChange = 0x400;
    static constexpr std::uint32_t kFlagWhileHidden = 0x800;
    static constexpr std::uint32_t kFlagAlignToGround = 0x8000;
    static constexpr std::uint32_t kFlagScaledParam6 = 0x2000000;
};

// What follows an action file's records: the lists and phase tables its actions point at. Every entry lies
// wholly inside the file after the records; a list's next field is a byte offset forward from its own entry
// (0: the last), so that every walk ends.
//
// A transition: where the action may go next, with the selector's conditions (255 and 0xFFFF: any) and
// the window of the current motion (seconds of motion time) in which it may start.
struct STransitionLayout {
    static constexpr std::uint32_t kBytes = 64;
    static constexpr std::uint32_t kNext = 0;
    static constexpr std::uint32_t kTarget = 4;
    static constexpr std::uint32_t kAlternate = 6;
    // Flags of the change: 0x1 hold the blend, 0x2 always wait for the end window, 0x10 redirect through
    // the alternate id, 0x20 the same while the alternate-action counter runs, 0x100 charge target.
    static constexpr std::uint32_t kFlags = 8;
    static constexpr std::uint32_t kFlagHold = 0x1;
    static constexpr std::uint32_t kFlagPending = 0x2;
    static constexpr std::uint32_t kFlagRedirect = 0x10;
    static constexpr std::uint32_t kFlagRedirectCounted = 0x20;
    static constexpr std::uint32_t kFlagChargeTarget = 0x100;
    // Flags of the selector: 0x4 a coin of at least 50, 0x8 any input bit, 0x20 confirm, 0x40 second style,
    // 0x80 strict start, 0x800 exact level, 0x2000 and 0x8000 the second and third identity value.
    static constexpr std::uint32_t kSelectFlags = 12;
    static constexpr std::uint32_t kSelectCoin = 0x4;
    static constexpr std::uint32_t kSelectAnyInput = 0x8;
    static constexpr std::uint32_t kSelectConfirm = 0x20;
    static constexpr std::uint32_t kSelectStrictStart = 0x80;
    // More selector flags: gauges 0 and 1 against their first (0x1) or second (0x2) threshold, gauges 2 and 3,
    // the alternative weapon, the exact level and the two alternative stances.
    static constexpr std::uint32_t kSelectGaugeFirst = 0x1;
    static constexpr std::uint32_t kSelectGaugeSecond = 0x2;
    static constexpr std::uint32_t kSelectGauge2 = 0x20000;
    static constexpr std::uint32_t kSelectGauge3 = 0x40000;
    static constexpr std::uint32_t kSelectAlternateWeapon = 0x40;
    static constexpr std::uint32_t kSelectExactLevel = 0x800;
    static constexpr std::uint32_t kSelectFirstAlternateStance = 0x2000;
    static constexpr std::uint32_t kSelectSecondAlternateStance = 0x8000;
    static constexpr std::uint32_t kInputBits = 16;
    static constexpr std::uint32_t kInputWord = 20;  // u16, 0..15
    static constexpr std::uint32_t kKeyId = 22;      // u8
    static constexpr std::uint32_t kGroupRow = 23;   // u8
    static constexpr std::uint32_t kRequiredA = 24;
    static constexpr std::uint32_t kRequiredB = 28;
    static constexpr std::uint32_t kWindowStart = 32;
    static constexpr std::uint32_t kWindowEnd = 36;
    static constexpr std::uint32_t kBlendTime = 40;  // seconds
    static constexpr std::uint32_t kMaskBit = 44;    // u8
    static constexpr std::uint32_t kLevel = 45;      // u8
    // The stance, target id, minimum count and weapon id the row asks for (u16 each; 0xFFFF: any).
    static constexpr std::uint32_t kIdentity = 46;
    static constexpr std::uint32_t kStance = 48;
    static constexpr std::uint32_t kRank = 50;
    static constexpr std::uint32_t kStyle = 52;
    // The transition's conditional list: an offset from this entry (0: none).
    static constexpr std::uint32_t kConditionals = 56;
};

// A conditional action: the action a list gives when the unit meets the entry's requirements (-1 and
// 0xFFFF: any).
struct SConditionalActionLayout {
    static constexpr std::uint32_t kBytes = 32;
    static constexpr std::uint32_t kNext = 0;
    static constexpr std::uint32_t kActionId = 4;
    static constexpr std::uint32_t kKeyId = 6;  // i16
    static constexpr std::uint32_t kRequiredA = 8;
    static constexpr std::uint32_t kRequiredB = 12;
    static constexpr std::uint32_t kGroupRow = 16;  // i16
    static constexpr std::uint32_t kCombo = 18;
    static constexpr std::uint32_t kRank = 20;
    static constexpr std::uint32_t kGauge = 22;
    static constexpr std::uint32_t kFlags = 24;
    static constexpr std::uint32_t kFlagComboEqual = 0x1;
};

// An action's phase table: four entries of {start (f32, motion time), value a, value b (u16)}.
struct SActionPhaseLayout {
    static constexpr std::uint32_t kEntries = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kBytes = kEntries * kEntryBytes;
    static constexpr std::uint32_t kStart = 0;
    static constexpr std::uint32_t kValueA = 4;
    static constexpr std::uint32_t kValueB = 6;
};
