// Game database files, little-endian: a 16-byte header whose first word is the record count, then
// fixed-size records from offset 16. Tables converted on load hold their frame counts and angles as
// 32-bit floats in frames and degrees. The character action files, the stage tables, the motion mask and
// the content index start with the same header.
#pragma once

#include <cstdint>

struct SDatabaseHeaderLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kBytes = 16;
};

// Archive files of the tables; most tables are named after their file.
struct SGameDatabaseFiles {
    static constexpr std::uint32_t kTable0 = 0;
    static constexpr std::uint32_t kTable1 = 1;
    static constexpr std::uint32_t kTable2 = 2;
    static constexpr std::uint32_t kTable13 = 13;
    static constexpr std::uint32_t kTable14 = 14;
    static constexpr std::uint32_t kTable15 = 15;
    static constexpr std::uint32_t kCharacterA2 = 16;
    static constexpr std::uint32_t kCharacterB2 = 17;
    static constexpr std::uint32_t kCharacterA1 = 18;
    static constexpr std::uint32_t kCharacterB1 = 19;
    static constexpr std::uint32_t kTable27 = 27;
    static constexpr std::uint32_t kPairSource = 28;
    static constexpr std::uint32_t kTable29 = 29;
    static constexpr std::uint32_t kTable30 = 30;
    static constexpr std::uint32_t kTable31 = 31;
    static constexpr std::uint32_t kTable32 = 32;
    static constexpr std::uint32_t kTable33 = 33;
    static constexpr std::uint32_t kTable2532 = 2532;
    static constexpr std::uint32_t kTable2533 = 2533;
    static constexpr std::uint32_t kTable14594 = 14594;
    static constexpr std::uint32_t kTable14596 = 14596;
    static constexpr std::uint32_t kTable14597 = 14597;
    static constexpr std::uint32_t kTable14598 = 14598;
    static constexpr std::uint32_t kEventSceneTable = kTable14594;
    // English (and any other language), French, Italian, German, Spanish.
    static constexpr std::uint32_t kLanguageTables[5] = {2309, 2310, 2311, 2312, 2313};
};

// Character tables A1, A2, B1 and B2: the row flags (bit 1: the row is shared; bit 18: its linked rows
// take the texture variant), the texture base slot, the variant count, four link pairs {u16 linked row,
// u16 linked character kind} (0xFFFF: none; two end the list), 16 column words and the mask words.
struct SCharacterRowLayout {
    static constexpr std::uint32_t kBytes = 608;
    // Ids from here on are rows of the second table of each pair (A2, B2), less this id.
    static constexpr std::int32_t kSecondTableFirstId = 212;
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint32_t kTextureBase = 4;
    static constexpr std::uint32_t kVariantCount = 8;
    static constexpr std::uint32_t kLinkPairs = 64;
    static constexpr int kLinkPairCount = 4;
    static constexpr std::uint16_t kNoLink = 0xFFFF;  // ends a link pair list
    static constexpr std::uint32_t kColumnWords = 96;
    static constexpr int kColumnCount = 16;
    static constexpr std::uint32_t kMaskWords = 160;
    static constexpr int kMaskWordCount = (kBytes - kMaskWords) / 4;
    static constexpr std::uint32_t kFlagShared = 0x2;
    static constexpr std::uint32_t kFlagLinkedVariant = 0x40000;

    // What a unit of the type takes from its row: the model, the sizes (u16 each, before the unit's scale),
    // the type's column in the bone table, the sub-id and the voice table (kNoVoiceTable and above: none).
    static constexpr std::uint32_t kModelId = 12;
    // What the unit model reads of the row of its model id: the foot offset (the field framing cameras read
    // as the width), the row of the hit volume table, and the clone field (kSharedModelData: the parts
    // share the loaded model data, else each model clones it).
    static constexpr std::uint32_t kHitVolumeRow = 10;
    static constexpr std::uint32_t kCloneField = 26;
    static constexpr std::uint16_t kSharedModelData = 0xFFFF;
    static constexpr std::uint32_t kRadius = 14;
    static constexpr std::uint32_t kWidth = 16;
    static constexpr std::uint32_t kHeight = 18;
    static constexpr std::uint32_t kFootOffset = kWidth;
    // Flags the unit model reads: the model's own flag, bounds with the wide margin, the parts' third option,
    // and two kinds of bounds taken from the parts (the first also wide).
    static constexpr std::uint32_t kFlagModelFlag = 0x20;
    static constexpr std::uint32_t kFlagWideBounds = 0x100;
    static constexpr std::uint32_t kFlagPartOption = 0x1000;
    static constexpr std::uint32_t kFlagWidePartBounds = 0x80000;
    static constexpr std::uint32_t kFlagPartBounds = 0x1000000;
    static constexpr std::uint32_t kBoneColumn = 20;
    static constexpr std::uint32_t kSubId = 22;
    static constexpr std::uint32_t kVoiceTable = 24;
    static constexpr std::uint16_t kNoVoiceTable = 150;
    // Up to eight units spawned with the unit, {u16 type, u16 group row}; a type of kNoLink ends the list.
    // The same eight entries are the character's pair table, which its attacks summon and transform from
    // by entry number (a type of kNoLink: none).
    static constexpr std::uint32_t kLinkedUnits = 28;
    static constexpr int kLinkedUnitCount = 8;
    static constexpr std::uint32_t kPairs = kLinkedUnits;
    static constexpr std::uint16_t kPairCount = kLinkedUnitCount;
    // The type and group row an empty transformation slot turns the unit into (a type of kNoLink: none).
    static constexpr std::uint32_t kTransformTarget = 60;
    // What the cameras keep of the character: how far behind the unit the follow camera stands (u32) and
    // how much higher than its eye and target the motion and event cameras look (i16).
    static constexpr std::uint32_t kCameraDistance = 80;
    static constexpr std::uint32_t kCameraHeightOffset = 84;
    // The battle voice characters of a resource row: the main one (u32), the second one (u16); 0xFFFF: none.
    static constexpr std::uint32_t kVoiceCharacter = 56;
    static constexpr std::uint32_t kSecondVoiceCharacter = 86;
    // The row's i16 columns 96 to 126: a negative one sets its bit of the unit's cancel mask.
    static constexpr std::uint32_t kCancelColumns = 192;
    static constexpr int kCancelColumnCount = 31;
    // Flags a unit of the type reads.
    static constexpr std::uint32_t kFlagVoice = 0x1;
    // A summoned unit of the type takes its summoner's side (the bit kFlagShared names for the resources).
    static constexpr std::uint32_t kFlagTakesSide = 0x2;
    static constexpr std::uint32_t kFlagDetailLevel = 0x10;
    static constexpr std::uint32_t kFlagKind1000 = 0x400;
    static constexpr std::uint32_t kFlagGaugeTint = 0x2000;
    static constexpr std::uint32_t kFlagKind20000 = 0x8000;
    static constexpr std::uint32_t kFlagLinkedUnits = 0x200000;
    static constexpr std::uint32_t kFlagCameraTarget = 0x400000;
    // A transformation into the type keeps the unit's costume; it starts a transform timer.
    static constexpr std::uint32_t kFlagKeepsCostume = 0x40000;
    static constexpr std::uint32_t kFlagTransformTimer = 0x20000;
    static constexpr std::uint32_t kFlagKind1000000 = 0x2000000;
    // A squad member of the type comes out at its squad's gather point and beside its gate (spawn placement).
    static constexpr std::uint32_t kFlagFreeSpawnSpot = 0x1000000;
    static constexpr std::uint32_t kFlagFlaggedVariant = 0x4000000;
};

// The header of character table A1: the radius a unit's collision scale is measured against (f32; 0 counts
// as 1).
struct SCharacterTableHeaderLayout {
    static constexpr std::uint32_t kRadiusBase = 4;
};

// Unit type tables B1 and B2 (the type's parameter row; ids as for the character tables): the 64-bit type
// flags, the two part masks (bit p: part p goes to that part list), the three gauge maxima (i16), the mask of
// the type's special variants, a word, six words the unit keeps and the type's kind (i16).
struct SUnitTypeRowLayout {
    static constexpr std::uint32_t kBytes = 352;
    static constexpr std::uint32_t kTypeFlags = 0;
    static constexpr std::uint32_t kPartMasks = 8;
    static constexpr int kPartMaskCount = 2;
    static constexpr std::uint32_t kGaugeMaxima = 14;
    static constexpr int kGaugeCount = 3;
    static constexpr std::uint32_t kSpecialVariants = 20;
    static constexpr std::uint32_t kWord = 24;
    static constexpr std::uint32_t kWords = 36;
    static constexpr int kWordCount = 6;
    static constexpr std::uint32_t kKind = 64;
    // The type's support level (u16): a support unit keeps it when it is at most kMaxSupportLevel.
    static constexpr std::uint32_t kSupportLevel = 66;
    static constexpr std::uint16_t kMaxSupportLevel = 90;
    // Type flags (word 0): the height ratio follows the height.
    static constexpr std::uint32_t kFlagHeightRatio = 0x10;
};

// Table 14, the bone table: one row of 216 u16 bone indexes per bone role, one column per skeleton
// (0xFFFF: the skeleton has no bone of the role).
struct SBoneTableLayout {
    static constexpr std::uint32_t kBytes = 432;
    static constexpr int kColumnCount = 216;
    static constexpr std::uint16_t kNoBone = 0xFFFF;
};

// Table 0, one row per character kind: the flag word (bit 0: the kind has linked kinds), its motion set,
// its bit group, four s32 mask word indexes (-1 ends the list) that the action loader reads as four u16
// linked hit kinds followed by four u16 linked timed kinds, and two u16 portrait image ids (0xFFFF: none).
struct SKindRowLayout {
    static constexpr std::uint32_t kBytes = 144;
    static constexpr std::uint32_t kFlags = 16;
    static constexpr std::uint32_t kFlagLinkedKinds = 0x1;
    static constexpr std::uint32_t kMotionSet = 24;
    static constexpr std::uint32_t kBitGroup = 38;
    // A u16 the battle preload tests: not 0xFFFF, an officer of every side's colour needs all its colours.
    static constexpr std::uint32_t kWord21 = 42;
    static constexpr std::uint32_t kMaskList = 88;
    static constexpr int kMaskListLength = 4;
    static constexpr std::uint32_t kLinkedHitKinds = 88;
    static constexpr std::uint32_t kLinkedTimedKinds = 96;
    static constexpr int kLinkSlots = 4;
    static constexpr std::uint32_t kPortraits = 120;
    static constexpr int kPortraitCount = 2;

    // A unit's group row is its kind's row: its motion set above, the attack value (u16), a status word, two
    // timer pairs {i16 value, u16 frames, u16 frames; 0xFFFF: none}, two more status words, the scale (f32),
    // the value a third of which is the hold gauge's maximum (i16) and the kind's two skill ids (255: none).
    static constexpr std::uint32_t kAttackValue = 26;
    static constexpr std::uint32_t kStatusWord = 28;
    static constexpr std::uint32_t kTimerPairs = 40;
    static constexpr std::uint32_t kTimerPairBytes = 6;
    static constexpr int kTimerPairCount = 2;
    static constexpr std::uint32_t kStatusWords = 52;
    static constexpr std::uint32_t kScale = 60;
    static constexpr std::uint32_t kHoldGaugeValue = 64;
    static constexpr std::uint32_t kSkillIds = 66;
    static constexpr std::uint8_t kNoSkill = 255;
    // Flags: the model word; no attack value.
    static constexpr std::uint32_t kFlagModelWord = 0x40;
    static constexpr std::uint32_t kFlagNoAttackValue = 0x10800000;
};

// Table 2532, the general rows, which are also the AI parameter rows: 98 rows (indexes 0..97) of 272 bytes.
// The flags (byte 0; 0x10 marks the unit's status), the level factors (f32 pairs from byte 48), the first two
// gauges' maxima and the recovery time in frames (i16 each) and a status word; for the AI the sight, engage
// and long engage ranges (u16) and the reaction list files (four u16 ids each for lists A and B, 0xFFFF ends
// a list).
struct SGeneralRowLayout {
    static constexpr std::uint32_t kBytes = 272;
    static constexpr std::int32_t kRowCount = 98;
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint8_t kFlagStatus = 0x10;
    // AI flags: wide approach tests, always keep the target (the first player), a ranged unit.
    static constexpr std::uint8_t kFlagWideApproach = 0x01;
    static constexpr std::uint8_t kFlagKeepTarget = 0x02;
    static constexpr std::uint8_t kFlagRanged = 0x04;
    static constexpr std::uint32_t kSightRange = 4;
    static constexpr std::uint32_t kEngageRange = 6;
    static constexpr std::uint32_t kLongEngageRange = 10;
    static constexpr std::uint32_t kListAFiles = 32;
    static constexpr std::uint32_t kListBFiles = 40;
    static constexpr int kListFileCount = 4;
    static constexpr std::uint16_t kNoListFile = 0xFFFF;
    static constexpr std::uint32_t kGauge1Max = 104;
    static constexpr std::uint32_t kGauge2Max = 106;
    static constexpr std::uint32_t kRecoveryFrames = 108;
    // The power factor of each of the four levels (f32), against or for a player.
    static constexpr std::uint32_t kLevelPowerFactors = 12;
    static constexpr std::uint8_t kLevelCount = 4;
    static constexpr std::uint32_t kStatusWord = 112;
};

// File 2533, the AI block: one record of 32-bit floats straight after the header, so that its fields sit at
// file bytes 16 to 63. How many units of the small classes (0..3) and of the large classes (4, 5) may attack
// one unit at once, as a pair {small, large} for a human player's unit, a small-class unit and a large-class
// unit; the close attackers of a human player's unit (the limit of its list A); the two surround ring radii
// and the re-plan period of the engagement planner in frames.
struct SBattleAiBlockLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kPlayerCapacities = 0;
    static constexpr std::uint32_t kSmallClassCapacities = 8;
    static constexpr std::uint32_t kLargeClassCapacities = 16;
    static constexpr std::uint32_t kCloseAttackers = 24;
    static constexpr std::uint32_t kRingRadii = 36;
    static constexpr int kRingCount = 2;
    static constexpr std::uint32_t kReplanFrames = 44;
};

// Table 15, the skill table: one 16-byte row per skill id, its value bytes in two halves of 8 (a unit takes
// byte i of each half for entry index i).
struct SSkillRowLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kHalfBytes = 8;
};

// Table 29, the hit volume table: per row sixteen signed cancel indices (indexed by condition index) and
// sixteen 8-byte volume entries: a flag byte (kConditional), a second flag byte (kSwitchesOn: the condition
// switches the volume on), the bone (u16), the shape (u16, a record of the hit shape table) and the
// condition index (u16; 8 or more: always met). The loader caps condition indices at 8; kValues names them.
struct STable29Layout {
    static constexpr std::uint32_t kBytes = 176;
    static constexpr std::uint32_t kCancelIndices = 32;
    static constexpr std::uint32_t kEntries = 48;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr int kEntryCount = 16;
    static constexpr std::uint32_t kEntryFlags = 0;
    static constexpr std::uint32_t kEntrySwitch = 1;
    static constexpr std::uint32_t kEntryBone = 2;
    static constexpr std::uint32_t kEntryShape = 4;
    static constexpr std::uint32_t kEntryCondition = 6;
    static constexpr std::uint8_t kConditional = 0x1;
    static constexpr std::uint8_t kSwitchesOn = 0x1;
    static constexpr std::uint32_t kValues = kEntries + kEntryCondition;
    static constexpr std::uint32_t kValueStride = kEntryBytes;
    static constexpr int kValueCount = kEntryCount;
};

// The hit shape table (file 27): 32-byte records of a flag byte, the kind (1 sphere, 2 capsule), rotation
// angles about x, y and z (f32, radians), an offset (three i16) and three sizes (i16, along the first,
// second and third axis). The shapes of an action's blows share the layout and add a value (u16) and a
// byte passed to the attack.
struct SHitShapeLayout {
    static constexpr std::uint32_t kBytes = 32;
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint32_t kKind = 1;
    static constexpr std::uint32_t kAngleX = 4;
    static constexpr std::uint32_t kAngleY = 8;
    static constexpr std::uint32_t kAngleZ = 12;
    static constexpr std::uint32_t kOffset = 16;
    static constexpr std::uint32_t kSizes = 22;
    static constexpr std::uint32_t kValue = 28;
    static constexpr std::uint32_t kByte = 30;
    static constexpr std::uint8_t kKindSphere = 1;
    static constexpr std::uint8_t kKindCapsule = 2;
};

// Table 30, the move and effect rows: frame counts, a frame count where 999 or more means none, angles in
// degrees, the next row of a chain, a kind whose angle is converted for kinds 1 to 3, two effect ids and
// the record's own index. Record 3 is the block of global battle constants.
struct STable30Layout {
    static constexpr std::uint32_t kBytes = 208;
    static constexpr std::uint32_t kFirstFrames = 16;
    static constexpr std::uint32_t kSecondFrames = 20;
    static constexpr std::uint32_t kOptionalFrames = 24;
    static constexpr std::uint32_t kFrameCounts[] = {164, kSecondFrames, kFirstFrames, 68, 76, 84, 92};
    static constexpr std::uint32_t kAngles[] = {124, 128, 132};
    static constexpr std::uint32_t kNextRow = 168;
    static constexpr std::uint32_t kKind = 172;
    static constexpr std::uint32_t kKindAngle = 176;
    static constexpr std::uint32_t kEffectIds = 180;
    static constexpr int kEffectIdCount = 2;
    static constexpr std::uint32_t kAttackKind = 204;  // u16, what a struck gimmick's contact records
    static constexpr std::uint32_t kIndex = 206;
    static constexpr std::uint32_t kConstantsRecord = 3;
    // Of the constants block: how long a homing prop lies still before it moves (f32, hundredths of a
    // second; a field no load converts).
    static constexpr std::uint32_t kHomingDelay = 88;

    // The attack fields (a row of this table is an attack row).
    static constexpr std::uint32_t kHitFlagsA = 0;
    static constexpr std::uint32_t kHitFlagsB = 4;
    static constexpr std::uint32_t kPower = 8;
    static constexpr std::uint32_t kGuardDamage = 10;  // u16
    static constexpr std::uint32_t kStunDamage = 12;   // f32
    static constexpr std::uint32_t kHitWindowStart = kFirstFrames;
    static constexpr std::uint32_t kHitWindowEnd = kSecondFrames;
    static constexpr std::uint32_t kRehitInterval = kOptionalFrames;
    static constexpr std::uint32_t kDirectionFlags = 28;
    static constexpr std::uint32_t kKnockBack = 32;  // the knock-back distance
    // What a hit does to the struck unit: its knock-back speed, its ground and air launch speeds (f32), the
    // scale of its reaction motion (f32), the reaction variant (u16; 5 and 6 or more pick by chance), its
    // ground and air reaction actions (u16, kNoRow: none) and the reaction's sound (i16).
    static constexpr std::uint32_t kKnockBackSpeed = 36;
    static constexpr std::uint32_t kGroundLaunch = 40;
    static constexpr std::uint32_t kAirLaunch = 44;
    static constexpr std::uint32_t kReactionMotionScale = 48;
    static constexpr std::uint32_t kReactionVariant = 52;
    static constexpr std::uint32_t kGroundReaction = 54;
    static constexpr std::uint32_t kAirReaction = 56;
    static constexpr std::uint32_t kReactionSound = 58;
    static constexpr std::uint32_t kDeathCause = 60;  // u8; 253 names a special death
    static constexpr std::uint32_t kElement = 62;     // i16, 1 to 9
    static constexpr std::uint32_t kKindFlags = 96;
    static constexpr std::uint32_t kLaunchFlags = 100;
    static constexpr std::uint32_t kSweepFromLaunch = 104;
    // The same word read as the shape: non-zero an upright cylinder, zero a sphere swept from its launch point.
    static constexpr std::uint32_t kShapeSelector = kSweepFromLaunch;
    static constexpr std::uint32_t kRadius = 108;
    static constexpr std::uint32_t kHeight = 112;
    static constexpr std::uint32_t kRadiusGrowth = 116;
    static constexpr std::uint32_t kHeightGrowth = 120;
    static constexpr std::uint32_t kYaw = 124;
    static constexpr std::uint32_t kPitch = 128;
    static constexpr std::uint32_t kRoll = 132;
    static constexpr std::uint32_t kOffset = 136;
    static constexpr std::uint32_t kSpeed = 148;
    static constexpr std::uint32_t kAccelerations = 152;
    static constexpr std::uint32_t kLifetime = 164;
    static constexpr std::uint32_t kFollowUpRow = kNextRow;
    static constexpr std::uint32_t kPatternCount = 170;
    static constexpr std::uint32_t kPattern = kKind;
    static constexpr std::uint32_t kSpread = kKindAngle;
    static constexpr std::uint32_t kHitEffect = 184;
    static constexpr std::uint32_t kHitSound = 188;
    // The screen burst of a player's hit: its code (u8: 2 x kind + variant bit, above 27 none), its size
    // value (u16), two limit values (u8) and its cooldown (f32 seconds, negative: 9999).
    static constexpr std::uint32_t kBurstCode = 194;
    static constexpr std::uint32_t kBurstSize = 196;
    static constexpr std::uint32_t kBurstLimitA = 198;
    static constexpr std::uint32_t kBurstLimitB = 199;
    static constexpr std::uint32_t kBurstCooldown = 200;
    static constexpr std::uint32_t kVoiceGroup = 190;
    // The special kind of a special row; else an index into the owner's pair and voice tables.
    static constexpr std::uint32_t kSpecialKind = 192;
    static constexpr std::uint16_t kNoRow = 0xFFFF;
    // Kind flags bit 31: a special row.
    static constexpr std::uint32_t kKindSpecial = 0x80000000u;
};

// Table 31, the action attack event lists (the effect groups an action names): 16 events of 16 bytes, the
// list ending at the first row of kEndOfList. An event: the attach bone (u16), its start time (frames), its
// interval (frames, 999 or more meaning none), the most times it fires in one action (u8) and the attack row
// of table 30 that it launches and whose chain of effects it shows.
struct STable31Layout {
    static constexpr std::uint32_t kBytes = 256;
    static constexpr std::uint32_t kEntryBytes = 16;
    static constexpr int kEntryCount = 16;
    static constexpr std::uint32_t kEntryBone = 0;
    static constexpr std::uint32_t kEntryFrames = 4;
    static constexpr std::uint32_t kEntryOptionalFrames = 8;
    static constexpr std::uint32_t kEntryMaxCount = 12;
    static constexpr std::uint32_t kEntryEffectRow = 14;
    static constexpr std::uint32_t kEntryStart = kEntryFrames;
    static constexpr std::uint32_t kEntryInterval = kEntryOptionalFrames;
    static constexpr std::uint32_t kEntryRow = kEntryEffectRow;
    static constexpr std::uint16_t kEndOfList = 0xFFFF;
};

// Table 32, one remap row per character kind: up to 62 pairs {u16 from, u16 to}, a from of 0xFFFF ends.
struct STable32Layout {
    static constexpr std::uint32_t kBytes = 256;
    static constexpr std::uint32_t kPairBytes = 4;
    static constexpr int kPairCount = 62;
};

// Table 33, the camera table: angles in degrees (65535 or more stay as they are) and frame counts. A row:
// flags, the event camera, 19 camera values (65535 or more: not given), the next row (0xFFFF: none), the
// unit table column of the bone (-1: none), the importance and the event camera's speed.
struct STable33Layout {
    static constexpr std::uint32_t kBytes = 96;
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint32_t kEventCamera = 4;
    static constexpr std::uint32_t kValues = 8;
    static constexpr int kValueCount = 19;
    static constexpr std::uint32_t kNext = 84;
    static constexpr std::uint32_t kBoneColumn = 86;
    static constexpr std::uint32_t kImportance = 88;
    static constexpr std::uint32_t kSpeed = 92;
    static constexpr std::uint32_t kAngles[] = {8, 12, 16, 32, 40, 44, 48, 64};
    static constexpr std::uint32_t kFrameCounts[] = {72, 76, 80};
};

// File 28, the source of the pair table: a value and ten u16 members (0xFFFF: none); a record whose first
// member is 0xFFFF is not used.
struct SPairSourceLayout {
    static constexpr std::uint32_t kBytes = 24;
    static constexpr std::uint32_t kValue = 0;
    static constexpr std::uint32_t kMembers = 2;
    static constexpr int kMemberCount = 10;
};

// The event scene table (file 14594): 188-byte rows by scene id 0 to 189. Read here: the kind word (1 a
// victory scene placed by the first player's unit, 2 a closing scene; both decide the battle once played),
// its variant count, the available byte (0: the scene is not played), the quick byte (the scene runs all its
// commands at once), its files, the stage number, the scene's music track (80 or more: none), the prepared
// byte (the scene is started ready-made and ends with its movie) and its placement.
struct SEventSceneRowLayout {
    static constexpr std::uint32_t kBytes = 188;
    static constexpr std::uint32_t kKind = 0;
    static constexpr std::uint32_t kVariantCount = 2;
    static constexpr std::uint32_t kAvailable = 4;
    static constexpr std::uint32_t kQuick = 6;
    // Four caption timing files (kNoCaptionFile: none), eight motion segments {u16 switch segment, u16 motion
    // file} (kNoEntry: none), 40 scene character ids and two scene textures (kNoEntry: none).
    static constexpr std::uint32_t kCaptionFiles = 8;
    static constexpr int kCaptionFileCount = 4;
    static constexpr std::uint16_t kNoCaptionFile = 999;
    static constexpr std::uint32_t kSegments = 16;
    static constexpr int kSegmentCount = 8;
    static constexpr std::uint32_t kSegmentMotionFile = 2;
    static constexpr std::uint32_t kCharacters = 48;
    static constexpr int kCharacterCount = 40;
    static constexpr std::uint32_t kTextures = 128;
    static constexpr int kTextureCount = 2;
    static constexpr std::uint16_t kNoEntry = 0xFFFF;
    // The scene's origin (three s32) and yaw in degrees (s32), for kinds 0 and 2.
    static constexpr std::uint32_t kOrigin = 164;
    static constexpr std::uint32_t kYaw = 176;
    static constexpr std::uint32_t kStage = 132;
    static constexpr std::uint32_t kMusicTrack = 134;
    static constexpr std::uint32_t kPrepared = 162;
    // Two costume overrides {u16 character, u16 costume}, the six substitution tags the scene leaves out, and
    // the costumes (s32, -1 none) of characters 0 and 9.
    static constexpr std::uint32_t kCostumePairs = 142;
    static constexpr int kCostumePairCount = 2;
    static constexpr std::uint32_t kExcludedTags = 150;
    static constexpr int kExcludedTagCount = 6;
    static constexpr std::uint32_t kCostumeOfCharacter0 = 180;
    static constexpr std::uint32_t kCostumeOfCharacter9 = 184;
    static constexpr std::uint16_t kKindVictory = 1;
    static constexpr std::uint16_t kKindClosing = 2;
    static constexpr std::int32_t kLastScene = 189;
};

// File 14597, the support table: one record per support character entry. A row per stage 0..22 of {u16 support
// type row (file 14596), u8 second rank value, u8 special-status flag}; a stage past 22 takes the row of stage
// 22. Then the character's flag byte (kFlagOwnRows: the stage rows are its own, else a costume's type row
// serves every stage), its buff key, its default costume, its costume count and up to kCostumeSlots costume
// type rows (u16).
struct SSupportRowLayout {
    static constexpr std::uint32_t kBytes = 112;
    static constexpr std::int32_t kStageRows = 23;
    static constexpr std::uint32_t kRowBytes = 4;
    static constexpr std::uint32_t kRowTypeRow = 0;
    static constexpr std::uint32_t kRowRank2 = 2;
    static constexpr std::uint32_t kRowSpecial = 3;
    static constexpr std::uint32_t kFlags = 92;
    static constexpr std::uint32_t kBuffKey = 93;
    static constexpr std::uint32_t kDefaultCostume = 94;
    static constexpr std::uint32_t kCostumeCount = 95;
    static constexpr std::uint32_t kCostumes = 96;
    static constexpr std::uint32_t kCostumeSlots = 8;
    static constexpr std::uint8_t kFlagOwnRows = 0x8;
};

// File 14596, the support type rows: the unit type id and group row (u16 each) a support character spawns
// as, its model parameter, its display byte and its first rank value (u8 each).
struct SSupportTypeRowLayout {
    static constexpr std::uint32_t kBytes = 8;
    static constexpr std::uint32_t kTypeId = 0;
    static constexpr std::uint32_t kGroupRow = 2;
    static constexpr std::uint32_t kParameter = 4;
    static constexpr std::uint32_t kDisplay = 5;
    static constexpr std::uint32_t kRank1 = 6;
};

// File 14598, the buff values: the row a pair-table value names for {buff key, support character} holds the
// two values the buff gives (u8 each).
struct SBuffRowLayout {
    static constexpr std::uint32_t kBytes = 2;
};
