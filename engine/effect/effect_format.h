// Effect files: a 24-byte head, then the containers back to back, each followed by its emitters; a particle
// emitter carries its particle manager table image, which is copied byte for byte when the effect is
// cloned. Every reference inside a table image is a signed 32-bit offset from the field that holds it.
// Shared by the reader (effect_object.cpp, effect_image_validator.cpp) and the writer in tools/content/.
#pragma once

#include <cstdint>

namespace zuno::effect_format {

// File head.
inline constexpr std::uint32_t kMagic = 0x47314658;    // "XF1G"
inline constexpr std::uint32_t kVersion = 0x30303235;  // "5200"
inline constexpr std::uint32_t kHeadMagic = 0;
inline constexpr std::uint32_t kHeadVersion = 4;
inline constexpr std::uint32_t kHeadFlags = 12;
inline constexpr std::uint32_t kHeadContainerCount = 16;
inline constexpr std::uint32_t kHeadEntryOffset = 20;
inline constexpr std::uint32_t kHeadSize = 24;
// Header flag bits 16 to 19 become the object's flag bits 0 to 3.
inline constexpr std::uint32_t kHeadFlagShift = 16;
inline constexpr std::uint32_t kHeadFlagMask = 0xF;

// Container record: matrix, time, start, end, flags, emitter count, then the emitters.
inline constexpr std::uint32_t kContainerMatrixSize = 64;
inline constexpr std::uint32_t kContainerTimingSize = 16;  // time, start, end, flags
inline constexpr std::uint32_t kContainerFixedSize = kContainerMatrixSize + kContainerTimingSize + 4;
inline constexpr std::uint32_t kContainerFlagPlaying = 0x1;
inline constexpr std::uint32_t kContainerFlagStarted = 0x2;

// Emitter record: kind, matrix, time, start, end, flags, then the table image whose first word is its size.
inline constexpr std::uint32_t kEmitterKindParticle = 1;
inline constexpr std::uint32_t kEmitterHeadSize = 80;  // matrix and timing, as a container's
inline constexpr std::uint32_t kEmitterFixedSize = 4 + kEmitterHeadSize;
inline constexpr std::uint32_t kEmitterFlagEnabled = 0x1;

// Counts above this are refused, so that a stated count cannot size a huge allocation.
inline constexpr std::uint32_t kMaxCount = 65535;

// Particle manager table image.
namespace table {
inline constexpr std::uint32_t kSize = 0;
inline constexpr std::uint32_t kResetWord = 4;
inline constexpr std::uint32_t kControllerCount = 8;
inline constexpr std::uint32_t kInstanceCount = 12;
inline constexpr std::uint32_t kRecordCount = 16;
inline constexpr std::uint32_t kModifierCount = 20;
// The four offset tables, each offset relative to its own field; entries relative to their own word.
inline constexpr std::uint32_t kControllerTable = 24;
inline constexpr std::uint32_t kInstanceTable = 28;
inline constexpr std::uint32_t kRecordTable = 32;
inline constexpr std::uint32_t kModifierTable = 36;
inline constexpr std::uint32_t kFading = 40;    // 16 bits
inline constexpr std::uint32_t kFadeMode = 42;  // 16 bits: 0 none, 1 linear, other exponential
inline constexpr std::uint32_t kFadeDuration = 44;
inline constexpr std::uint32_t kFadeElapsed = 48;
inline constexpr std::uint32_t kFadeFactor = 52;
// The owning particle effect, which the table follows in its allocation: a self-relative offset written when
// the table is loaded or copied (0: an image no effect owns).
inline constexpr std::uint32_t kOwner = 56;
inline constexpr std::uint32_t kCopyWord = 60;  // cleared when the table is copied
inline constexpr std::uint32_t kFixedStepCount = 64;
inline constexpr std::uint32_t kFixedStepLength = 68;
inline constexpr std::uint32_t kHeadSize = 72;

inline constexpr std::uint16_t kFadeNone = 0;
inline constexpr std::uint16_t kFadeLinear = 1;

// The fixed part of each item an offset table names; an emitter record's word at 4 is its type.
inline constexpr std::uint32_t kRecordTypeWord = 4;
inline constexpr std::uint32_t kRecordTypeCount = 12;
inline constexpr std::uint32_t kMinControllerSize = 400;
inline constexpr std::uint32_t kMinInstanceSize = 160;  // the words the spawn commands read
// An emitter record's common part ends with its collision volume offset at 544.
inline constexpr std::uint32_t kMinRecordSize = 548;
inline constexpr std::uint32_t kRecordPoolField = 352;
inline constexpr std::uint32_t kMinModifierSize = 4;
}  // namespace table

// Emitter shape records (inline handler records of a table image).
namespace shape {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kRow = 8;
inline constexpr std::uint32_t kPlacement = 16;
inline constexpr std::uint32_t kParams = 80;
inline constexpr std::uint32_t kKindCount = 12;
// Kind 11 holds two texture references, at 80 and 88.
inline constexpr std::uint32_t kTextureRef0 = 80;
inline constexpr std::uint32_t kTextureRef1 = 88;
inline constexpr std::uint32_t kTextureRefEnd = kTextureRef1 + 8;
inline constexpr std::uint32_t kTexturePointKind = 11;
inline constexpr std::uint32_t kMaxParams = 11;
inline constexpr std::uint32_t kRecordSize = kParams + 4 * kMaxParams;
}  // namespace shape

// Emitter records: the common part that spawn programs, draw set-up and modules read.
namespace emitter {
inline constexpr std::uint32_t kFlags = 8;
// Particles of this record keep the point as sampled and inherit no velocity.
inline constexpr std::uint32_t kFlagUnmoved = 1u << 1;
inline constexpr std::uint32_t kFlagTemplatesUnscaled = 1u << 17;  // the spawn scale leaves templates alone
inline constexpr std::uint32_t kFlagPivotUnscaled = 1u << 18;      // ... and the pivot vector
inline constexpr std::uint32_t kFlagStarted = 1u << 4;
inline constexpr std::uint32_t kFlagRunning = 1u << 5;
inline constexpr std::uint32_t kFlagNoFirstBlock = 1u << 6;
inline constexpr std::uint32_t kFlagGrowStandalone = 1u << 7;
inline constexpr std::uint32_t kFlagGrowPool = 1u << 8;
// The two counts whose product is the particles of one block.
inline constexpr std::uint32_t kCountA = 12;
inline constexpr std::uint32_t kCountB = 16;
inline constexpr std::uint64_t kMaxBlockParticles = 1u << 20;
inline constexpr std::uint32_t kTemplate = 20;
inline constexpr std::uint32_t kOwnerTable = 24;
inline constexpr std::uint32_t kSpawnProgram = 28;
inline constexpr std::uint32_t kSlotTable = 32;  // 76 signed words: a particle byte offset or -1
inline constexpr std::uint32_t kSlotCount = 76;
inline constexpr std::uint32_t kTemplateLimit = 336;
inline constexpr std::uint32_t kTemplateShift = 340;
inline constexpr std::uint32_t kRegistryIndex = 344;  // run time: -1 without collision
// Run time, from 352 up to 440: the pool, the first and current blocks, a cleared word, the callbacks and
// the collision client and parameters; an image leaves them zero.
inline constexpr std::uint32_t kPool = 352;
inline constexpr std::uint32_t kFirstBlock = 360;
inline constexpr std::uint32_t kCurrentBlock = 368;
inline constexpr std::uint32_t kRuntimeWord = 376;
inline constexpr std::uint32_t kCallbackA = 384;  // function, object (a handle index), value
inline constexpr std::uint32_t kCallbackB = 400;
inline constexpr std::uint32_t kCollisionWorld = 416;  // run time: a pointer, null without collision
inline constexpr std::uint32_t kCollisionParamA = 424;
inline constexpr std::uint32_t kCollisionParamB = 432;
inline constexpr std::uint32_t kRuntimeEnd = 440;
inline constexpr std::uint32_t kModifier = 516;
inline constexpr std::uint32_t kFlags2 = 528;
inline constexpr std::uint32_t kFlag2KillAtEnd = 1u << 0;
inline constexpr std::uint32_t kFlag2KillTransparent = 1u << 1;
// A particle outside the view when registered for drawing dies instead of waiting to come back into view.
inline constexpr std::uint32_t kFlag2KillInvisible = 1u << 3;
inline constexpr std::uint32_t kRegion = 540;
inline constexpr std::uint32_t kCollisionVolume = 544;
inline constexpr std::uint32_t kAnimator = 512;
inline constexpr std::uint32_t kModuleCount = 520;
inline constexpr std::uint32_t kModuleList = 524;
inline constexpr std::uint32_t kDrawStateWord = 568;   // copied into particles by spawn kind 16
inline constexpr std::uint32_t kSecondAnimator = 576;  // layouts 3 and 5
inline constexpr std::uint32_t kTrailAnimator = 580;   // layout 7
inline constexpr std::uint32_t kPickMode = 576;        // layout 6: u16 mode, u16 count, offset to floats
inline constexpr std::uint32_t kPickCount = 578;
inline constexpr std::uint32_t kPickTable = 580;
inline constexpr std::uint32_t kExtendedSize = 584;  // records that use the words from 568 on
// The particle record's first word is its size, the stride of every slot; the head is 32 bytes.
inline constexpr std::uint32_t kParticleHeadSize = 32;
inline constexpr std::uint32_t kParticleState = 6;  // u16: bit 0 inside, bit 2 alive, bit 4 no modifier step
inline constexpr std::uint32_t kParticlePrevious = 8;
inline constexpr std::uint32_t kParticleNext = 16;
inline constexpr std::uint16_t kStateTaken = 7;
inline constexpr std::uint32_t kMaxParticleSize = 0x10000;
}  // namespace emitter

// Group records (types 3 and 8): the common part up to 511, then the group's own words. Their particles are
// moving emission points that feed child emitters through sub-emission controllers.
namespace group {
inline constexpr std::uint32_t kModifier = 512;
inline constexpr std::uint32_t kModuleCount = 516;
inline constexpr std::uint32_t kModuleList = 520;
inline constexpr std::uint32_t kFlags2 = 524;
inline constexpr std::uint32_t kFlag2KillAtEnd = 1u << 0;
inline constexpr std::uint32_t kFlag2KillFaint = 1u << 1;
inline constexpr std::uint32_t kFlag2KillFinished = 1u << 5;
inline constexpr std::uint32_t kRegion = 528;
inline constexpr std::uint32_t kControllerCount = 536;
inline constexpr std::uint32_t kInstanceCount = 540;
inline constexpr std::uint32_t kChildCount = 544;
inline constexpr std::uint32_t kFieldCount = 548;
// Lists of self-relative offsets, one per item.
inline constexpr std::uint32_t kControllerList = 552;
inline constexpr std::uint32_t kInstanceList = 556;
inline constexpr std::uint32_t kChildList = 560;
inline constexpr std::uint32_t kFieldList = 564;
inline constexpr std::uint32_t kCollisionVolume = 568;
inline constexpr std::uint32_t kAnimator = 580;  // type 8
inline constexpr std::uint32_t kSize = 584;
// Run-time words a type-8 group writes into each of its children, whatever their type: the group record,
// and the group particle being processed (null between emissions). They are pointers, so they lie in the
// common part's run-time words that no type uses (between what ClearRuntime clears at 440 to 463 and 480 to
// 495), never over a child's own fields past 512 (a trail's flags and ring size, a mesh's half extents).
inline constexpr std::uint32_t kChildParentEmitter = 464;
inline constexpr std::uint32_t kChildParticle = 472;
inline constexpr std::uint32_t kChildWordsEnd = 480;
// Nested groups go at most this deep.
inline constexpr std::uint32_t kMaxNesting = 8;

// Type-3 particle: matrix, transform block (its kind word is the owner state, its reference word counts the
// particle and its live children), age, life, then a counted list of emission states.
inline constexpr std::uint32_t kMatrix = 32;
inline constexpr std::uint32_t kTransform = 96;
inline constexpr std::uint32_t kAge = 320;
inline constexpr std::uint32_t kLife = 324;
inline constexpr std::uint32_t kStateCount = 328;
inline constexpr std::uint32_t kStates = 332;
inline constexpr int kAlphaSlot = 39;
// Type-8 particle: colour, render size, matrix, frame state (life at 136, age at 140), transform block and
// one emission state.
inline constexpr std::uint32_t kColour8 = 48;
inline constexpr std::uint32_t kMatrix8 = 64;
inline constexpr std::uint32_t kFrameState8 = 128;
inline constexpr std::uint32_t kTransform8 = 144;
inline constexpr std::uint32_t kState8 = 368;
inline constexpr std::uint32_t kMinParticle3 = kStates;
inline constexpr std::uint32_t kMinParticle8 = kState8 + 12;
// Emission state: an unused float, the rate, the accumulator.
inline constexpr std::uint32_t kStateSize = 12;
inline constexpr std::uint32_t kStateRate = 4;
inline constexpr std::uint32_t kStateAccumulator = 8;
// Owner states in the transform block's kind word.
inline constexpr std::int16_t kOwnerLive = 1;
inline constexpr std::int16_t kOwnerDying = 2;

// Sub-emission controller.
namespace sub {
inline constexpr std::uint32_t kFlags = 4;
inline constexpr std::uint32_t kModeMask = 0x7;
inline constexpr std::uint32_t kModePerSecond = 1;
inline constexpr std::uint32_t kModePerMeasure = 2;
inline constexpr std::uint32_t kFlagStarted = 1u << 3;
inline constexpr std::uint32_t kFlagFaded = 1u << 5;
inline constexpr std::uint32_t kFlagSpread = 1u << 6;
inline constexpr std::uint32_t kFlagOrientByShape = 1u << 7;
inline constexpr std::uint32_t kFlagAdvanceWhole = 1u << 8;
inline constexpr std::uint32_t kFlagParentType8 = 1u << 9;
inline constexpr std::uint32_t kTargetCount = 8;
inline constexpr std::uint32_t kStateIndex = 12;
inline constexpr std::uint32_t kShape = 16;
inline constexpr std::uint32_t kTargetList = 20;
// Offset from the controller's start to a record whose word 52 is the self-relative offset of the table.
inline constexpr std::uint32_t kTableRecord = 28;
inline constexpr std::uint32_t kTableRecordWord = 52;
inline constexpr std::uint32_t kParent = 32;  // run time: the group particle being processed
inline constexpr std::uint32_t kSize = 40;
}  // namespace sub
}  // namespace group

// Attribute slots of the emitter's table that the spawn commands name.
namespace slot {
inline constexpr int kColour = 1;
inline constexpr int kParam4 = 4;
inline constexpr int kWorldMatrix = 5;
inline constexpr int kWorldPosition = 6;
inline constexpr int kOrientation = 7;
inline constexpr int kOrientationInverse = 8;
inline constexpr int kSimulatedPosition = 9;
inline constexpr int kVelocity = 10;
inline constexpr int kAngularVelocity = 11;
inline constexpr int kFrameMatrix = 12;
inline constexpr int kFrameInverse = 13;
inline constexpr int kScaledVector = 14;
inline constexpr int kPivot = 15;
inline constexpr int kInertia = 16;
inline constexpr int kStartRotationInverse = 18;
inline constexpr int kOwner = 27;
inline constexpr int kMass = 28;
inline constexpr int kParam29 = 29;
inline constexpr int kParam30 = 30;
inline constexpr int kParam31 = 31;
inline constexpr int kParam32 = 32;
inline constexpr int kSize0 = 33;
inline constexpr int kSize1 = 34;
inline constexpr int kSize2 = 35;
inline constexpr int kRed = 36;  // .. 39: red, green, blue, alpha
inline constexpr int kAlpha = 39;
inline constexpr int kSpin = 40;
inline constexpr int kOne = 41;
inline constexpr int kCollisionBody = 58;
inline constexpr int kBaseSize0 = 61;
inline constexpr int kBaseSize1 = 62;
}  // namespace slot

// Spawn programs: a command count, then 4-byte commands {i16 kind, i16 sub-value}.
namespace spawn {
inline constexpr std::uint32_t kCount = 0;
inline constexpr std::uint32_t kCommands = 4;
inline constexpr std::uint32_t kCommandSize = 4;
inline constexpr std::uint32_t kKindCount = 20;
inline constexpr std::uint16_t kDrawSetUp = 0;
inline constexpr std::uint16_t kPlacement = 1;
inline constexpr std::uint16_t kVelocity = 2;
inline constexpr std::uint16_t kAngularVelocity = 3;
inline constexpr std::uint16_t kParentReference = 4;
inline constexpr std::uint16_t kScalarParameter = 5;
inline constexpr std::uint16_t kScaledTemplate = 6;  // .. 9
inline constexpr std::uint16_t kColourToValue = 10;
inline constexpr std::uint16_t kColourFactor = 11;
inline constexpr std::uint16_t kRigidInverse = 12;
inline constexpr std::uint16_t kCopyMatrix = 13;
inline constexpr std::uint16_t kCopyVector = 14;
inline constexpr std::uint16_t kCopyWord = 15;
inline constexpr std::uint16_t kDrawStateDefaults = 16;
inline constexpr std::uint16_t kCollisionBody = 17;
inline constexpr std::uint16_t kParentScaledSizes = 18;
inline constexpr std::uint16_t kStartRotationInverse = 19;
}  // namespace spawn

// Emitter instances: the words the spawn commands read. Program holders keep their root at byte 12.
namespace instance {
inline constexpr std::uint32_t kFlags = 4;
inline constexpr std::uint32_t kOrientMask = 0xF;  // 0 as placed, 1 radial, 2 and above radial in the plane
inline constexpr std::uint32_t kFlagInherit = 1u << 4;
inline constexpr std::uint32_t kFlagFirstReset = 1u << 5;
inline constexpr std::uint32_t kIntParameter = 8;
inline constexpr std::uint32_t kFrameRange = 12;
inline constexpr std::uint32_t kStartValue = 24;
inline constexpr std::uint32_t kStartRange = 28;
inline constexpr std::uint32_t kRecord = 32;
inline constexpr std::uint32_t kCountProgram = 36;
inline constexpr std::uint32_t kPlacementProgram = 40;
inline constexpr std::uint32_t kShape = 44;
inline constexpr std::uint32_t kSpinAxis = 48;
inline constexpr std::uint32_t kSpinAngle = 52;
inline constexpr std::uint32_t kSecondShape = 56;
inline constexpr std::uint32_t kAngularScale = 60;
inline constexpr std::uint32_t kParam28 = 64;
inline constexpr std::uint32_t kParam4 = 68;
inline constexpr std::uint32_t kParam29 = 72;
inline constexpr std::uint32_t kSpawnScale = 76;
inline constexpr std::uint32_t kParam30 = 80;
inline constexpr std::uint32_t kParam31 = 84;
inline constexpr std::uint32_t kParam32 = 88;
inline constexpr std::uint32_t kRedFactor = 92;  // .. 104: red, green, blue, alpha
inline constexpr std::uint32_t kGreenFactor = 96;
inline constexpr std::uint32_t kBlueFactor = 100;
inline constexpr std::uint32_t kAlphaFactor = 104;
inline constexpr std::uint32_t kTextureRecord = 108;
inline constexpr std::uint32_t kInheritance = 112;
inline constexpr std::uint32_t kVelocityScale = 124;
inline constexpr std::uint32_t kVelocityOffset = 128;
inline constexpr std::uint32_t kSource = 144;  // run time: the source of the current spawn
inline constexpr std::uint32_t kSpawnCount = 152;
inline constexpr std::uint32_t kSpawnIndex = 156;
inline constexpr std::uint32_t kSize = 160;
inline constexpr std::uint32_t kHolderRoot = 12;
// The scalar programs of the block, each a holder offset (the count program is one too).
inline constexpr std::uint32_t kScalarPrograms[] = {
    kCountProgram, kSpinAngle, kAngularScale, kParam28,   kParam4,      kParam29,    kSpawnScale,
    kParam30,      kParam31,   kParam32,      kRedFactor, kGreenFactor, kBlueFactor, kAlphaFactor};
// A source block (a controller, or the default source) is this large; instance programs read inside it.
inline constexpr std::uint32_t kSourceSize = 416;
}  // namespace instance

// A transform block's words: its kind (0 follows the attachments that slots A and B name among its
// container's, 1 a matrix), its mode (scale source, rotation mode and translation source, four bits each
// from bit 0; source 1 is attachment A, rotation mode 1 takes A's), and the slot and attach point of A.
namespace transform {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kMode = 6;
inline constexpr std::uint32_t kSlotA = 224;
inline constexpr std::uint32_t kPointA = 228;
inline constexpr std::int16_t kFollowAttachments = 0;
inline constexpr std::uint16_t kModeAllFromA = 0x111;
}  // namespace transform

// Emission controllers: rate, accumulator, shape, the instances they feed, modules and a transform block.
namespace controller {
inline constexpr std::uint32_t kFlags = 4;
inline constexpr std::uint32_t kModeMask = 0x7;
inline constexpr std::uint32_t kModePerSecond = 1;
inline constexpr std::uint32_t kModePerMeasure = 2;
inline constexpr std::uint32_t kFlagResetDone = 1u << 3;
inline constexpr std::uint32_t kFlagEnabled = 1u << 4;
inline constexpr std::uint32_t kFlagFaded = 1u << 5;
inline constexpr std::uint32_t kFlagSpread = 1u << 6;
inline constexpr std::uint32_t kFlagOrientByShape = 1u << 7;
inline constexpr std::uint32_t kFlagAdvanceWhole = 1u << 8;
inline constexpr std::uint32_t kElapsed = 8;
inline constexpr std::uint32_t kParams = 12;         // twelve floats, ids 5, 4, 6, 3, 7 .. 14
inline constexpr std::uint32_t kInitialParams = 60;  // their initial values, ids 24, 23, 25, 22, 26 .. 33
inline constexpr std::uint32_t kParamCount = 12;
inline constexpr std::uint32_t kRate = 108;
inline constexpr std::uint32_t kInitialRate = 112;
inline constexpr std::uint32_t kAccumulator = 116;
inline constexpr std::uint32_t kInstanceCount = 120;
inline constexpr std::uint32_t kModuleCount = 124;
inline constexpr std::uint32_t kShape = 128;
inline constexpr std::uint32_t kPristineShape = 132;
inline constexpr std::uint32_t kInstanceList = 136;
inline constexpr std::uint32_t kModuleList = 144;
inline constexpr std::uint32_t kTable = 148;
inline constexpr std::uint32_t kTransform = 160;
// The transform block ends the controller; a controller starts on this boundary so the block's pointers do.
inline constexpr std::uint32_t kSize = 400;
inline constexpr std::uint32_t kAlign = 16;
// Modules animate the words before the transform block.
inline constexpr std::uint32_t kModuleReach = kTransform;
// Parameter ids of the set-parameter command.
inline constexpr std::uint32_t kIdOrigin = 0;
inline constexpr std::uint32_t kIdMatrix = 1;
inline constexpr std::uint32_t kIdRate = 2;
inline constexpr std::uint32_t kIdVelocityScale = 8;
inline constexpr std::uint32_t kIdSlotA = 17;
inline constexpr std::uint32_t kIdPointB = 20;
inline constexpr std::uint32_t kIdInitialRate = 21;
inline constexpr std::uint32_t kIdLast = 33;
}  // namespace controller

// Emission placement records: count, flags, then two addresses.
namespace placement {
inline constexpr std::uint32_t kPosition = 1u << 0;
inline constexpr std::uint32_t kMatrix = 1u << 1;
inline constexpr std::uint32_t kPoint = 1u << 2;
inline constexpr std::uint32_t kPointMatrix = 1u << 3;
}  // namespace placement

// Settings emitters (types 10 and 11): the template bytes behind each word of the block that commands 12 and
// 13 carry; width 2 is read as a word, width 0 is not stored (read as 0).
namespace settings {
struct Field {
    std::uint16_t templateOffset;
    std::uint16_t width;
};
inline constexpr Field kType10[8] = {{48, 4}, {52, 4}, {56, 4}, {0, 0}, {68, 4}, {72, 4}, {42, 2}, {60, 4}};
inline constexpr Field kType11[14] = {{48, 4}, {52, 4}, {56, 4}, {60, 4}, {64, 4}, {68, 4}, {72, 4},
                                      {0, 0},  {84, 4}, {88, 4}, {42, 2}, {76, 4}, {92, 4}, {96, 4}};
// The template bytes the larger block reaches.
inline constexpr std::uint32_t kTemplateEnd = 100;
}  // namespace settings

// Texture frame animators: kind, rate (kind 4: two i16 scroll speeds), frame count, then the rectangles.
namespace animator {
inline constexpr std::uint32_t kKind = 0;
inline constexpr std::uint32_t kFlags = 4;  // the chain band's texture flags
inline constexpr std::uint32_t kRate = 8;
inline constexpr std::uint32_t kScrollU = 8;
inline constexpr std::uint32_t kScrollV = 10;
inline constexpr std::uint32_t kFrameCount = 12;
inline constexpr std::uint32_t kFrames = 16;
inline constexpr std::uint32_t kFrameSize = 16;
inline constexpr std::uint32_t kKindCount = 5;
}  // namespace animator

// Life curves: kind, bound flag, seven float parameters.
namespace curve {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kBound = 12;
inline constexpr std::uint32_t kParams = 16;
inline constexpr std::uint32_t kSize = 44;
inline constexpr std::uint32_t kKindCount = 12;
}  // namespace curve

// Particle modules: kind, destination offset A, bound flag, then fields by kind group.
namespace module {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kDestination = 8;
inline constexpr std::uint32_t kBound = 12;
inline constexpr std::uint32_t kTime = 16;
inline constexpr std::uint32_t kLife = 20;
inline constexpr std::uint32_t kBase = 24;
inline constexpr std::uint32_t kPeriod = 28;
inline constexpr std::uint32_t kCurve = 32;
inline constexpr std::uint32_t kProgram = 28;
inline constexpr std::uint32_t kEventBase = 20;  // kind 14
inline constexpr std::uint32_t kEventCount = 28;
inline constexpr std::uint32_t kEvents = 32;
inline constexpr std::uint32_t kPeriodicBase = 20;    // kind 16
inline constexpr std::uint32_t kPeriodicPeriod = 24;  // kinds 15 and 16
inline constexpr std::uint32_t kChild = 16;
inline constexpr std::uint32_t kStoredEmitter = 16;  // kind 27, run time
inline constexpr std::uint32_t kHeadSize = 16;
inline constexpr std::uint32_t kKindCount = 29;
// Composite modules nest at most this deep.
inline constexpr std::uint32_t kMaxNesting = 8;
}  // namespace module

// Falloffs: a distance profile, radius and width; kind 5 holds a scalar program with x at context offset 0.
namespace falloff {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kBound = 8;
inline constexpr std::uint32_t kRadius = 16;
inline constexpr std::uint32_t kWidth = 20;
inline constexpr std::uint32_t kProgram = 28;
inline constexpr std::uint32_t kSize = 24;
inline constexpr std::uint32_t kProgramKind = 5;
inline constexpr std::uint32_t kKindCount = 6;
}  // namespace falloff

// Influence fields: a weight at a point. Combinations (0 to 3) list children; the rest embed a falloff.
namespace influence {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kBound = 8;
inline constexpr std::uint32_t kChildCount = 16;
inline constexpr std::uint32_t kChildren = 20;
inline constexpr std::uint32_t kCentre = 16;  // point
inline constexpr std::uint32_t kBaseCentre = 32;
inline constexpr std::uint32_t kCentreOffset = 48;
inline constexpr std::uint32_t kPointFalloff = 64;
inline constexpr std::uint32_t kOrigin = 16;  // axis and plane
inline constexpr std::uint32_t kDirection = 32;
inline constexpr std::uint32_t kFrame = 48;
inline constexpr std::uint32_t kOriginOffset = 112;
inline constexpr std::uint32_t kDirectionOffset = 116;
inline constexpr std::uint32_t kLineFalloff = 128;
inline constexpr std::uint32_t kWeight = 16;  // scalar
inline constexpr std::uint32_t kReference = 20;
inline constexpr std::uint32_t kScalarFalloff = 32;
inline constexpr std::uint32_t kPoint = 4;
inline constexpr std::uint32_t kAxis = 5;
inline constexpr std::uint32_t kPlane = 6;
inline constexpr std::uint32_t kScalar = 7;
inline constexpr std::uint32_t kKindCount = 8;
}  // namespace influence

// Force fields: a common head, then the kind's current and initial values from byte 32.
namespace field {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kStarted = 8;
inline constexpr std::uint32_t kTime = 16;
inline constexpr std::uint32_t kModuleCount = 20;
inline constexpr std::uint32_t kModuleList = 24;
inline constexpr std::uint32_t kInfluence = 28;
inline constexpr std::uint32_t kParams = 32;
// Composites (0 and 10).
inline constexpr std::uint32_t kFrame = 32;
inline constexpr std::uint32_t kTable = 36;
inline constexpr std::uint32_t kAttachLock = 40;  // not 0: the attach-point command leaves the frame alone
inline constexpr std::uint32_t kChildCount = 44;
inline constexpr std::uint32_t kChildren = 48;
inline constexpr std::uint32_t kKindCount = 20;
inline constexpr std::uint32_t kMasked = 10;  // kinds 10 to 19: kind - 10 weighted by the influence
// Per kind 0 to 9: the record's bytes, and where its current values lie with their initial copies (current,
// initial, bytes), which Start copies over them.
struct S_FIELD_COPY {
    std::uint32_t current;
    std::uint32_t initial;
    std::uint32_t bytes;
};
struct S_FIELD_LAYOUT {
    std::uint32_t size;
    S_FIELD_COPY copies[2];
};
inline constexpr S_FIELD_LAYOUT kLayouts[10] = {
    {kChildren, {}},
    {64, {{32, 48, 16}}},
    {80, {{32, 48, 16}, {64, 72, 8}}},
    {112, {{32, 64, 32}, {96, 104, 8}}},
    {112, {{32, 64, 32}, {96, 104, 8}}},
    {144, {{32, 80, 48}, {128, 136, 8}}},
    {112, {{32, 64, 32}, {96, 104, 8}}},
    {120, {{32, 64, 32}, {96, 112, 8}}},
    {120, {{32, 64, 32}, {96, 112, 8}}},
    {128, {{32, 64, 32}, {96, 112, 16}}},
};
// A tree deeper than this is refused.
inline constexpr std::uint32_t kMaxDepth = 64;
}  // namespace field

// Field samplers: the kind's field references or external vector index from byte 16.
namespace sampler {
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kRow = 8;
inline constexpr std::uint32_t kField = 16;
inline constexpr std::uint32_t kFirstCount = 16;  // j
inline constexpr std::uint32_t kBoundCount = 20;  // m
inline constexpr std::uint32_t kFieldCount = 24;  // n
inline constexpr std::uint32_t kFields = 28;
inline constexpr std::uint32_t kExternal = 16;
inline constexpr std::uint32_t kEmbedded = 32;
inline constexpr std::uint32_t kSize = 32;  // the largest fixed body but the embedding kinds'
inline constexpr std::uint32_t kKindCount = 21;
inline constexpr std::uint32_t kExternalCount = 4;
// Embedded samplers nest at most this deep.
inline constexpr std::uint32_t kMaxNesting = 8;
}  // namespace sampler

// Mesh emitter records (type 7), beyond the common part.
namespace mesh {
inline constexpr std::uint32_t kRecordType = 7;
inline constexpr std::uint32_t kHalfExtents = 560;  // 3 floats: the meshes' bounding box
inline constexpr std::uint32_t kMode = 576;         // u16: 0 by distance, 1 by index, 2 to 5 by cycle
inline constexpr std::uint32_t kFrameCount = 578;   // u16 n
inline constexpr std::uint32_t kThresholds = 580;   // self-relative offset to n floats, ascending
inline constexpr std::uint32_t kNumbers = 584;      // self-relative offset to n u32 mesh numbers
inline constexpr std::uint32_t kContainer = 592;    // run time: the mesh container, set by a broadcast
inline constexpr std::uint32_t kRecordSize = 600;
inline constexpr std::uint16_t kModeCount = 6;
// Particle attributes the cycle modes read.
inline constexpr int kTimeSlot = 3;
inline constexpr int kPeriodSlot = 4;
}  // namespace mesh

}  // namespace zuno::effect_format
