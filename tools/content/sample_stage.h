// The sample tree's stage 0: its base file (3025) with a map-object block whose texture set holds one
// texture, its main data (3026) stored as a "BTSC" image, its stage texture (3121) and its keyed effect
// (3245) and sound (3277) tables, and its sky model and texture (3185, 3186: tools/content/sample_stage_sky.h).
// Its terrain file (3027) is tools/content/sample_terrain.h's.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleStageBaseFileId = 3025;
inline constexpr std::uint32_t kSampleStageMainDataFileId = 3026;
inline constexpr std::uint32_t kSampleStageTextureFileId = 3121;
// The material class of the sample's solid objects (the crate): its parts stop sweeps.
inline constexpr std::uint8_t kSolidMaterialClass = 1;
// The stage sound keys of the sample gate's moving and end sounds, and the sounds of the second stage bank
// they play: the moving sound loops, the end sound plays once.
inline constexpr std::int16_t kSampleGateMovingSoundKey = 0;
inline constexpr std::int16_t kSampleGateEndSoundKey = 1;
inline constexpr std::int32_t kSampleGateMovingSoundId = 0;
inline constexpr std::int32_t kSampleGateEndSoundId = 1;
// The sample stage's keyed sound table; its third key finds sound 128, which never plays.
inline constexpr std::uint32_t kSampleStageSoundTableFileId = 3277;
inline constexpr std::int16_t kSampleSilentSoundKey = 2;
inline constexpr std::int32_t kSampleSilentSoundId = 128;
// The sample stage's keyed effect table: key 0 is the stage's own effect 0, key 1 the effect row 155.
inline constexpr std::uint32_t kSampleStageEffectTableFileId = 3245;
inline constexpr std::int32_t kSampleOwnEffectKey = 0;
inline constexpr std::int32_t kSampleRowEffectKey = 1;
inline constexpr std::int32_t kSampleRowEffectRow = 155;

// Cells (column, row) of 500 units on the sample stage that tests look for.
struct SSampleStage {
    // Blocked, walled on its four sides and solid to cameras; east of every spawned battle unit.
    static constexpr std::uint32_t kWalledCell[2] = {8, 5};
    // Collision kind 2: blocked where its z offset is at least its x offset.
    static constexpr std::uint32_t kHalfBlockedCell[2] = {8, 6};
    // Split kind 1: area 1 where the x offset is at most the z offset, area 2 elsewhere.
    static constexpr std::uint32_t kSplitCell[2] = {5, 9};
    // Where the breakable wall and the door stand (world x, z), and the door's kind-entry key.
    static constexpr float kBreakable[2] = {750.0f, 3750.0f};
    static constexpr float kDoor[2] = {1250.0f, 4250.0f};
    static constexpr std::uint16_t kDoorKey = 2;
    // The breakable's fragment group: one fragment per definition.
    static constexpr std::uint32_t kBreakableFragments = 2;
    // The moving object (map object 4) goes out along +x by kReach over kDuration seconds, comes back as
    // long, then rests kPause seconds.
    struct SMovingObject {
        static constexpr std::uint32_t kIndex = 4;
        static constexpr float kHome[2] = {3750.0f, 1250.0f};
        static constexpr float kReach = 200.0f;
        static constexpr float kDuration = 2.0f;
        static constexpr float kPause = 1.0f;
    };
    // The key of the stage's one switch, which turns forward a quarter at a time.
    static constexpr std::uint16_t kSwitchKey = 1;
    // The owned base (map object 6, unturned) and the two cells to its sides that the area grid marks as
    // gate cells: the base's gate stands on them.
    static constexpr std::uint32_t kOwnedBaseIndex = 6;
    static constexpr float kOwnedBase[2] = {3750.0f, 3750.0f};
    static constexpr std::uint32_t kBaseGateCells[2][2] = {{7, 7}, {8, 7}};
    // The lever (a usable of type 43) that works the door: a link record of type 6 joins its model group to
    // the door's. The camera-zone object (node kind 5) in the corner far from where battles spawn their units
    // asks for camera zone record 0 of the stage parameter table.
    static constexpr std::uint32_t kSwitchIndex = 9;
    static constexpr float kSwitch[2] = {750.0f, 4750.0f};
    static constexpr std::uint32_t kDoorIndex = 8;
    static constexpr std::uint32_t kCameraZoneIndex = 10;
    static constexpr float kCameraZone[2] = {250.0f, 250.0f};
};

// The gimmick event table (file 12915): kind 0, the door's, holds one unit that runs once, on the frame an
// attack of id kSampleGimmickAttackBit is processed: it opens the door (gate state 2), sets gimmick
// variable 0 to 1, raises the door kSampleDoorRise over kSampleDoorRiseFrames (a move track) and loops the
// gate's moving sound at the door in sound slot 0. Kind 1 holds no unit.
inline constexpr std::uint16_t kSampleGimmickAttackBit = 5;
inline constexpr std::uint16_t kSampleDoorRise = 100;
inline constexpr std::uint16_t kSampleDoorRiseFrames = 60;
std::vector<std::uint8_t> SampleGimmickTable();
// The gimmick path file (3213, stage 0): one path of three points whose middle one bends (a curve of three
// control points).
std::vector<std::uint8_t> SampleGimmickPaths();

// The main data image before its compression: the sections the stage data is built from.
std::vector<std::uint8_t> SampleStageMainData();
// The base file's section 0: the stage model block that the sample's map objects name their types by.
std::vector<std::uint8_t> SampleStageModelBlock();
void AddSampleStage(ArchiveContent& archives);

}  // namespace content
