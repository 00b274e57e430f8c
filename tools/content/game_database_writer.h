// Game database files (game/data/game_database_format.h), and any file of the same header and records.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/game_database_format.h"
#include "tools/content/archive_writer.h"

namespace content {

class CDatabaseFileWriter {
public:
    // count records of recordBytes bytes, all zero.
    CDatabaseFileWriter(std::uint32_t count, std::uint32_t recordBytes);

    // Each setter writes at a byte offset inside a record; one past the records is ignored.
    void SetU8(std::uint32_t record, std::uint32_t at, std::uint8_t value);
    void SetU16(std::uint32_t record, std::uint32_t at, std::uint16_t value);
    void SetU32(std::uint32_t record, std::uint32_t at, std::uint32_t value);
    void SetS32(std::uint32_t record, std::uint32_t at, std::int32_t value);
    void SetF32(std::uint32_t record, std::uint32_t at, float value);

    const std::vector<std::uint8_t>& Image() const { return image; }

private:
    void Put(std::uint32_t record, std::uint32_t at, std::uint32_t value, std::uint32_t count);

    std::uint32_t recordBytes;
    std::vector<std::uint8_t> image;
};

// A camera-table row as the file keeps it: angles in degrees and times in frames, 65535 for a value not
// given.
struct SCameraTableFileRow {
    std::uint32_t flags = 0;
    std::uint32_t eventCamera = 0xFFFFFFFF;
    float values[STable33Layout::kValueCount] = {};
    std::uint16_t next = 0xFFFF;
    std::int16_t boneColumn = -1;
    std::uint32_t importance = 0;
    float speed = 1.0f;
};
// A row with every camera value not given and the three times in frames.
SCameraTableFileRow CameraTableRow(float durationFrames, float holdFrames, float returnFrames);
// The camera table file (table 33) of the rows.
std::vector<std::uint8_t> WriteCameraTable(const std::vector<SCameraTableFileRow>& rows);

// An attack row (table 30) as the file keeps it: times in frames (a re-hit interval of 999 or more: never
// again) and angles in degrees, the spread of patterns 1 to 3 too.
struct SAttackFileRow {
    std::uint32_t hitFlagsA = 0;
    std::uint32_t hitFlagsB = 0;
    std::uint16_t power = 100;
    // What a hit takes off the struck unit's guard; a hit on a guard that is left is shrugged off.
    std::uint16_t guardDamage = 0;
    float windowStartFrames = 0.0f;
    float windowEndFrames = 0.0f;
    float rehitFrames = 999.0f;
    std::uint8_t directionFlags = 0;
    // How far and how fast the struck unit is pushed back.
    float knockBack = 0.0f;
    float knockBackSpeed = 0.0f;
    std::uint32_t kindFlags = 0;
    std::uint32_t launchFlags = 0;
    std::uint16_t shapeSelector = 0;  // non-zero: an upright cylinder; zero: a swept sphere
    float radius = 0.0f;
    float height = 0.0f;
    float radiusGrowth = 0.0f;
    float heightGrowth = 0.0f;
    float angles[3] = {};  // yaw, pitch, roll
    float offset[3] = {};
    float speed = 0.0f;
    float accelerations[3] = {};  // forward, vertical, right
    float lifetimeFrames = 0.0f;
    std::uint16_t followUpRow = STable30Layout::kNoRow;
    std::uint16_t patternCount = 1;
    std::uint16_t pattern = 0;
    float spread = 0.0f;
    std::uint16_t effects[STable30Layout::kEffectIdCount] = {0xFFFF, 0xFFFF};
    std::uint16_t hitEffect = 0xFFFF;
    std::uint8_t hitSound = 0;
    std::int16_t voiceGroup = -1;
    std::uint16_t specialKind = 0;
};
// Writes the attack row into the table at `record`; its own index is the database's to write.
void PutAttackRow(CDatabaseFileWriter& table, std::uint32_t record, const SAttackFileRow& row);

// The attack rows of the sample's table 30, one for each thing an attack can be.
struct SSampleAttacks {
    static constexpr std::uint32_t kSweptSphere = 240;
    static constexpr std::uint32_t kCylinder = 241;
    static constexpr std::uint32_t kFan = 242;
    static constexpr std::uint32_t kAimed = 243;
    // Passes through everything in its path with the middle camera shake, each unit struck once.
    static constexpr std::uint32_t kPiercing = 244;
    // Ends where it strikes and bursts into the next row there.
    static constexpr std::uint32_t kFollowUpFirst = 245;
    static constexpr std::uint32_t kFollowUpSecond = 246;
    // Takes hold of the unit it strikes (hit flag A 0x20000); grows its owner's power (launch flag 0x4000000).
    static constexpr std::uint32_t kGrab = 247;
    static constexpr std::uint32_t kPower = 248;
    // Calls its player owner's support characters in around it (launch flag 0x8000); it strikes nothing.
    static constexpr std::uint32_t kSupportCall = 249;
    // The blow the sample attack action's first body volume strikes with (its window in frames of the action's
    // motion), carried on bone kBlowBone as hit shape kBlowShape: a sphere of kBlowRadius kBlowReach ahead of
    // the bone.
    static constexpr std::uint32_t kBlow = 250;
    static constexpr float kBlowWindowFrames[2] = {6.0f, 18.0f};
    static constexpr std::uint8_t kBlowBone = 1;
    static constexpr std::uint16_t kBlowShape = 2;
    static constexpr std::int16_t kBlowRadius = 60;
    static constexpr std::int16_t kBlowReach = 60;
    static constexpr std::uint32_t kRows[] = {kSweptSphere, kCylinder, kFan, kAimed, kPiercing, kFollowUpFirst,
                                              kFollowUpSecond, kGrab, kPower};
    static constexpr std::uint8_t kHitSound = 2;
    // The shot's and the blow's guard damage: one hit breaks a whole sample guard (kGaugeMaxima[0]).
    static constexpr std::uint16_t kGuardDamage = 120;
    static constexpr float kPiercingSpeed = 150.0f;
    static constexpr float kPiercingRadius = 30.0f;
    // The piercing shot pushes a struck unit back a little, slowly enough to stay a light hit, and starts
    // the timed ailment 0x80 (hit flag B 0x8), which the hit's own damage already counts: at the world's
    // attack of 100 against a sample unit's defence of 2,000 its power takes 150 health (power x 0.05 x the
    // level 1.0012 + 0.5 of the ailment, truncated).
    static constexpr std::uint16_t kPiercingPower = 2000;
    static constexpr std::int32_t kPiercingDamage = 150;
    static constexpr float kPiercingKnockBack = 120.0f;
    static constexpr float kPiercingKnockBackSpeed = 20.0f;
    static constexpr std::uint32_t kPiercingHitFlagsB = 0x8;
    static constexpr std::uint32_t kPiercingAilment = 0x80;
};
// How long the sample's homing props lie still (the constants block's delay, hundredths of a second).
inline constexpr float kSampleHomingDelay = 10.0f;
// The sample's attack rows written into a table of at least 247 records.
void PutSampleAttackRows(CDatabaseFileWriter& table);

// An action attack event (table 31) as the file keeps it: times in frames (an interval of 999 or more: none).
struct SAttackEventFileRow {
    float startFrames = 0.0f;
    float intervalFrames = 999.0f;
    std::uint8_t maxCount = 1;
    std::uint16_t row = STable31Layout::kEndOfList;
    std::uint16_t bone = 0;
};
// Writes the events as the list of `record`, ended by a row of kEndOfList when fewer than 16 are given.
void PutAttackEventList(CDatabaseFileWriter& table, std::uint32_t record,
                        const std::vector<SAttackEventFileRow>& events);

// The sample's attack event list: the sample attack action's three events, a shot at its start, a fan from
// bone kBone and a second shot; and the support call's list, its call at the action's start.
struct SSampleAttackEvents {
    static constexpr std::uint16_t kList = 0;
    static constexpr std::uint16_t kBone = 2;
    static constexpr std::uint32_t kEventCount = 3;
    static constexpr std::uint16_t kSupportCallList = 1;
    static constexpr float kSupportCallFrames = 0.0f;
};
// The sample's table 31: the sample list, the support call's list and two lists that end at once.
std::vector<std::uint8_t> SampleAttackEventTable();

// A unit type as its character row (A1, A2), its type row (B1, B2) and its group row (table 0) hold it.
struct SUnitTypeRows {
    std::uint32_t characterFlags = 0;
    std::uint16_t modelId = 0;
    std::uint16_t radius = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t boneColumn = 0;
    std::uint16_t subId = 0;
    std::uint16_t voiceTable = SCharacterRowLayout::kNoVoiceTable;
    std::uint32_t cameraDistance = 0;
    std::int16_t cameraHeightOffset = 0;
    // The character row's 16 variant words (column words).
    std::uint32_t variantWords[SCharacterRowLayout::kColumnCount] = {};
    // The pair table (also the units spawned with it) and the default transformation target; type
    // SCharacterRowLayout::kNoLink for none.
    struct SPair {
        std::uint16_t type = SCharacterRowLayout::kNoLink;
        std::uint16_t groupRow = SCharacterRowLayout::kNoLink;
    };
    SPair pairs[SCharacterRowLayout::kPairCount] = {};
    SPair transformTarget = {};
    std::uint32_t typeFlags[2] = {};
    std::uint16_t partMasks[SUnitTypeRowLayout::kPartMaskCount] = {};
    std::int16_t gaugeMaxima[SUnitTypeRowLayout::kGaugeCount] = {};
    std::uint32_t specialVariants = 0;
    std::int16_t kind = 0;
};
// Writes the type's character row and type row into their tables at `row` (the id, less 212 for the second
// tables); the cancel columns are left clear.
void PutUnitType(CDatabaseFileWriter& characters, CDatabaseFileWriter& types, std::uint32_t row,
                 const SUnitTypeRows& type);
// Character rows with no links, no pairs, no transformation target and every mask bit open.
CDatabaseFileWriter CharacterTableWriter(std::uint32_t count);
// Unit type rows, all zero.
CDatabaseFileWriter UnitTypeTableWriter(std::uint32_t count);
// The character and type tables of both id ranges: A1 and B1 below SCharacterRowLayout::kSecondTableFirstId,
// A2 and B2 from it. A type's rows are written by its id; an id past its table is ignored.
struct SUnitTypeTables {
    SUnitTypeTables(std::uint32_t firstCount, std::uint32_t secondCount);
    // The row of an id in its table.
    static std::uint32_t Row(std::int32_t id);
    CDatabaseFileWriter& Characters(std::int32_t id);
    CDatabaseFileWriter& Types(std::int32_t id);
    void Put(std::int32_t id, const SUnitTypeRows& type);
    // Files A1, A2, B1 and B2.
    void AddTo(ArchiveContent& archives) const;

    CDatabaseFileWriter firstCharacters;
    CDatabaseFileWriter firstTypes;
    CDatabaseFileWriter secondCharacters;
    CDatabaseFileWriter secondTypes;
};
// The bone table (file 14) of `roles` rows without a bone, then the bone of each role of the sample unit in
// `column`.
CDatabaseFileWriter BoneTableWriter(std::uint32_t roles, std::uint16_t column);

// The unit type of the sample tree and its group row: what the sample's battles spawn. Its id is also its
// model id and model pool slot (the sample character model), in the second tables; the sample characters'
// unit variant row names it.
struct SSampleUnit {
    static constexpr std::int32_t kType = 212;
    static constexpr std::int32_t kGroup = 1;
    static constexpr std::uint16_t kRadius = 40;
    static constexpr std::uint16_t kWidth = 80;
    static constexpr std::uint16_t kHeight = 170;
    static constexpr std::uint16_t kBoneColumn = 3;
    // The follow camera stands this far behind the unit.
    static constexpr std::uint32_t kCameraDistance = 450;
    // Type flag word 0: the unit grows with its power level.
    static constexpr std::uint32_t kTypeFlags = 0x20;
    // The type's kind: a body kind, whose units take a swing chain on their model's swing run.
    static constexpr std::int16_t kKind = 7;
    // The larger form the sample unit transforms into (its pair-table entry 0 and its default target), in
    // the same group row.
    static constexpr std::int32_t kTransformType = 213;
    static constexpr std::uint16_t kTransformHeight = 220;
    static constexpr std::int16_t kGaugeMaxima[SUnitTypeRowLayout::kGaugeCount] = {120, 90, 60};
    // A third of it is a player's hold gauge.
    static constexpr std::int16_t kHoldGaugeValue = 300;
    // The roles the sample skeleton has a bone for: the attach points', the look-at's, the grab's (25) and
    // role 182.
    static constexpr std::int32_t kBoneRoles[] = {2, 4, 5, 6, 11, 12, 21, 22, 25, 98, 99, 100, 101, 182};
    static constexpr std::uint32_t kBoneTableRoles = 183;
    // The bone the sample skeleton has for a role of kBoneRoles.
    static constexpr std::uint16_t BoneOfRole(std::int32_t role) { return static_cast<std::uint16_t>(role % 64); }
    // The general rows' first two gauge maxima and recovery time.
    static constexpr std::int16_t kGeneralGauge1Max = 150;
    static constexpr std::int16_t kGeneralGauge2Max = 110;
    static constexpr std::int16_t kGeneralRecoveryFrames = 300;
};

// A record of the hit shape table (file 27) as the file keeps it; an action's blow shapes share it.
struct SHitShapeFileRecord {
    std::uint8_t flags = 0;
    std::uint8_t kind = SHitShapeLayout::kKindSphere;
    float angles[3] = {};  // about x, y and z, radians
    std::int16_t offset[3] = {};
    std::int16_t sizes[3] = {};
    std::uint16_t value = 0;
    std::uint8_t byte = 0;
};
// One volume entry of a hit volume row (table 29).
struct SHitVolumeFileEntry {
    std::uint8_t flags = 0;
    std::uint8_t switchFlags = 0;
    std::uint16_t bone = 0;
    std::uint16_t shape = 0xFFFF;
    std::uint16_t condition = 8;
};
// Writes a hit shape record at `record`.
void PutHitShape(CDatabaseFileWriter& table, std::uint32_t record, const SHitShapeFileRecord& shape);
// Writes a hit volume row: `count` entries, the rest with shape 0xFFFF (past any table: empty), and the
// sixteen cancel indices (null: all 0).
void PutHitVolumeRow(CDatabaseFileWriter& table, std::uint32_t row, const SHitVolumeFileEntry* entries,
                     std::uint32_t count, const std::int8_t* cancelIndices);

// The hit volumes of the sample tree: character row 0 (model 0) names hit volume row 0, and so do the rows of
// the sample unit's two forms (a unit's model id is its type): a conditional capsule about the head on bone
// 2, whose condition (index 8 and more) is always met, and a sphere about the body on bone 1 (in the sample
// motion's standing pose about 160 and 50 above the feet). They lie apart, so that a shot at body height
// strikes the sphere alone, and the sphere is no wider than a unit's body. Every other character row names
// none. The shape table also holds the sample blow's.
struct SSampleHitVolumes {
    static constexpr std::uint16_t kRow = 0;
    static constexpr std::int32_t kModel = 0;
    static constexpr std::uint16_t kNoRow = 0xFFFF;
    static constexpr SHitShapeFileRecord kShapes[] = {
        {0, SHitShapeLayout::kKindSphere, {}, {0, 60, 0}, {40, 0, 0}, 0, 0},
        {0, SHitShapeLayout::kKindCapsule, {}, {0, 110, 0}, {10, 40, 20}, 0, 0},
        {0, SHitShapeLayout::kKindSphere, {}, {0, 0, SSampleAttacks::kBlowReach}, {SSampleAttacks::kBlowRadius, 0, 0},
         0xFFFF, SSampleAttacks::kHitSound},
    };
    static constexpr SHitVolumeFileEntry kEntries[] = {
        {STable29Layout::kConditional, STable29Layout::kSwitchesOn, 2, 1, 8},
        {0, 0, 1, 0, 8},
    };
};

// The AI content of the sample tree: an ordinary fighting row 0, which the general rows past 1 repeat, and a
// ranged row 1 (each names the shared reaction lists of tools/content/ai_reaction_writer.h), and the AI
// block's attacker counts, rings and re-plan period.
struct SSampleAi {
    struct SRow {
        std::uint8_t flags;
        std::uint16_t sightRange;
        std::uint16_t engageRange;
        std::uint16_t longEngageRange;
    };
    static constexpr SRow kRows[] = {{0, 3000, 1500, 4000}, {SGeneralRowLayout::kFlagRanged, 5000, 3000, 6000}};
    static constexpr float kPlayerCapacities[2] = {4.0f, 3.0f};
    static constexpr float kSmallClassCapacities[2] = {3.0f, 1.0f};
    static constexpr float kLargeClassCapacities[2] = {2.0f, 1.0f};
    static constexpr float kCloseAttackers = 2.0f;
    static constexpr float kRingRadii[2] = {300.0f, 600.0f};
    static constexpr float kReplanFrames = 30.0f;
};
// Writes the AI fields of a general row; its reaction list ids are left as the caller wrote them.
void PutAiParamRow(CDatabaseFileWriter& table, std::uint32_t record, const SSampleAi::SRow& row);
// The AI block file (2533) of the given counts, rings and period.
std::vector<std::uint8_t> WriteBattleAiBlock(const float playerCapacities[2], const float smallClassCapacities[2],
                                             const float largeClassCapacities[2], float closeAttackers,
                                             const float ringRadii[2], float replanFrames);

// An event scene row as the table keeps it (the fields the game reads).
struct SEventSceneFileRow {
    std::uint16_t kind = 0;
    std::uint8_t available = 1;
    std::uint16_t stage = 0;
    std::uint16_t musicTrack = 80;
    std::uint8_t prepared = 0;
    std::int32_t origin[3] = {};
    std::int32_t yaw = 0;
    std::uint16_t variantCount = 0;
    std::uint8_t quick = 0;
    // The first caption timing file and the first motion segment's file (none when kNoCaptionFile, kNoEntry).
    std::uint16_t captionFile = SEventSceneRowLayout::kNoCaptionFile;
    std::uint16_t motionFile = SEventSceneRowLayout::kNoEntry;
    // The first scene character slots (kNoEntry: empty; the others are empty), the two costume override pairs
    // {character, costume} and the costumes of characters 0 and 9 (-1: none).
    std::uint16_t characters[4] = {SEventSceneRowLayout::kNoEntry, SEventSceneRowLayout::kNoEntry,
                                   SEventSceneRowLayout::kNoEntry, SEventSceneRowLayout::kNoEntry};
    std::uint16_t costumePairs[2][2] = {{SEventSceneRowLayout::kNoEntry, 0}, {SEventSceneRowLayout::kNoEntry, 0}};
    std::int32_t costumeOf0 = -1;
    std::int32_t costumeOf9 = -1;
};
// The event scene table (file 14594) of rows 0 .. count - 1, row i from rows[i].
std::vector<std::uint8_t> WriteEventSceneTable(const SEventSceneFileRow* rows, std::uint32_t count);
// The sample scene 0's scene file, caption texts (every language), caption timing and first motion segment.
void AddSampleEventSceneFiles(ArchiveContent& archives);

// The sample tree's event scenes: a plain scene 0 and a closing scene 1 that decides the battle.
struct SSampleEventScenes {
    static constexpr std::int32_t kPlainScene = 0;
    static constexpr std::int32_t kDecidingScene = 1;
    // Scene 0's caption timing file (14841 + value) and first motion segment file (14720 + value).
    static constexpr std::uint16_t kCaptionTiming = 0;
    static constexpr std::uint16_t kMotionFile = 0;
    static constexpr SEventSceneFileRow kRows[] = {
        {0, 1, 0, 80, 0, {1000, 0, 2000}, 90, 0, 0, kCaptionTiming, kMotionFile},
        {SEventSceneRowLayout::kKindClosing, 1, 0, 80, 0},
    };
    // Scene 0's two streams: the first plays cue kSoundCue of the scene's bank (bank 7) at kSoundFrame, both
    // end the scene at kEndFrame; its captions are texts 0 and 1 (voices 1 and 2), the second held for half
    // a second.
    static constexpr std::int32_t kSoundFrame = 30;
    static constexpr std::int32_t kEndFrame = 240;
    static constexpr std::int32_t kSoundCue = 0;
    static constexpr std::int32_t kSoundBank = 7;
    static constexpr const char* kCaptions[2] = {"The gate must hold.", "Then we hold it together."};
    static constexpr std::uint32_t kCaptionEntries[2][5] = {{10, 100, 0, 0, 0}, {120, 90, 1, 1, 30}};
    // The stage placement markers (file 14595): two groups of two.
    static constexpr std::int32_t kMarkers[2][2][4] = {{{1000, 0, 2000, 90}, {-1000, 0, 500, 180}},
                                                      {{0, 0, 0, 0}, {3000, 0, 3000, 270}}};
};

// A support character entry as the support table (file 14597) keeps it; its stage rows name support type rows.
struct SSupportCharacterRows {
    struct SStageRow {
        std::uint16_t typeRow = 0;
        std::uint8_t rank2 = 0;
        std::uint8_t special = 0;
    };
    SStageRow stages[SSupportRowLayout::kStageRows] = {};
    std::uint8_t flags = SSupportRowLayout::kFlagOwnRows;
    std::uint8_t buffKey = 0;
    std::uint8_t defaultCostume = 0;
    std::uint8_t costumeCount = 0;
    std::uint16_t costumes[SSupportRowLayout::kCostumeSlots] = {};
};
void PutSupportCharacter(CDatabaseFileWriter& table, std::uint32_t record, const SSupportCharacterRows& rows);
// A support type row (file 14596).
struct SSupportTypeFileRow {
    std::uint16_t typeId = 0;
    std::uint16_t groupRow = 0;
    std::uint8_t parameter = 0;
    std::uint8_t display = 0;
    std::uint8_t rank1 = 0;
};
void PutSupportTypeRow(CDatabaseFileWriter& table, std::uint32_t record, const SSupportTypeFileRow& row);

// The sample's support character: entry 0 spawns the sample unit on stages 0 to 21 (type row 0) and its larger
// form from stage 22 on (type row 1); its buff key and the pair table's entry for {key, entry 0} name buff
// row 0.
struct SSampleSupport {
    static constexpr std::uint8_t kCharacter = 0;
    static constexpr std::uint16_t kTypeRow = 0;
    static constexpr std::uint16_t kLastStageTypeRow = 1;
    static constexpr std::uint8_t kRank1 = 3;
    static constexpr std::uint8_t kRank2 = 2;
    static constexpr std::uint8_t kDisplay = 1;
    static constexpr std::uint8_t kBuffKey = 1;
    static constexpr std::uint8_t kBuffValues[2] = {12, 34};
};
// The sample's support table, support type rows and buff rows.
std::vector<std::uint8_t> SampleSupportTable();
std::vector<std::uint8_t> SampleSupportTypeRows();
std::vector<std::uint8_t> SampleBuffRows();

// The game database files of the sample tree: 0, 1, 2, 13 to 19, 27 to 33, 2309 to 2313, 2532, 2533,
// 14594 (the sample event scenes), 14596, 14597 and 14598, with the sample unit type.
void AddSampleGameDatabase(ArchiveContent& archives);

}  // namespace content
