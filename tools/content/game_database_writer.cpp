/*
 * Writes the game's database tables as images of a header and fixed-size records, and fills an
 * archive map with a complete sample set. CDatabaseFileWriter owns one zeroed image and does the
 * bounds-checked little-endian writes; the Put functions translate one row struct each into field
 * writes on such a writer. Table builders first store explicit "none" values where zero would be a
 * real index, then overwrite the rows the sample uses, so that order matters.
 * AddSampleGameDatabase ties it together: it fills the unit tables, stores their images and adds
 * the remaining tables and event scene files.
 */
#include "tools/content/game_database_writer.h"

#include <bit>
#include <iterator>

#include "game/scene/event_scene_format.h"
#include "tools/content/ai_reaction_writer.h"
#include "tools/content/event_scene_writer.h"
#include "tools/content/unit_type_movement_writer.h"

namespace content {

// The image starts as zeros, so a field nobody sets reads as 0. The count is widened to size_t
// before the multiplication, which keeps large tables from wrapping at 32 bits.
CDatabaseFileWriter::CDatabaseFileWriter(std::uint32_t count, std::uint32_t recordBytes)
    : recordBytes(recordBytes), image(SDatabaseHeaderLayout::kBytes + std::size_t{count} * recordBytes) {
    for (std::uint32_t i = 0; i < 4; ++i)
        image[SDatabaseHeaderLayout::kCount + i] = static_cast<std::uint8_t>(count >> (8 * i));
}

void CDatabaseFileWriter::Put(std::uint32_t record, std::uint32_t at, std::uint32_t value,
                              std::uint32_t count) {
    const std::size_t offset = SDatabaseHeaderLayout::kBytes + std::size_t{record} * recordBytes + at;
    // A write that doesn't fit is dropped without a report. The first test keeps it from spilling
    // into the next record, the second catches a record number past the table's count. Callers
    // therefore have to size the table for the highest row they use, or that row goes missing
    // silently.
    if (at + count > recordBytes || offset + count > image.size()) return;
    // Lowest byte first, whatever the host's byte order: 0x1234 with a count of 2 is stored as 34
    // 12.
    for (std::uint32_t i = 0; i < count; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void CDatabaseFileWriter::SetU8(std::uint32_t record, std::uint32_t at, std::uint8_t value) {
    Put(record, at, value, 1);
}

void CDatabaseFileWriter::SetU16(std::uint32_t record, std::uint32_t at, std::uint16_t value) {
    Put(record, at, value, 2);
}

void CDatabaseFileWriter::SetU32(std::uint32_t record, std::uint32_t at, std::uint32_t value) {
    Put(record, at, value, 4);
}

// The cast keeps the two's complement bits, so -1 is stored as FF FF FF FF.
void CDatabaseFileWriter::SetS32(std::uint32_t record, std::uint32_t at, std::int32_t value) {
    Put(record, at, static_cast<std::uint32_t>(value), 4);
}

// Stores the float's bit pattern, not a converted integer: 1.0f is 0x3F800000 and goes out as 00
// 00 80 3F.
void CDatabaseFileWriter::SetF32(std::uint32_t record, std::uint32_t at, float value) {
    Put(record, at, std::bit_cast<std::uint32_t>(value), 4);
}

namespace {

// Record counts of the sample's tables. The second character count must leave room for the larger
// form's row, which AddSampleGameDatabase asserts at compile time.
constexpr std::uint32_t kSampleCharacters = 212;
constexpr std::uint32_t kSampleSecondCharacters = 4;
constexpr std::uint32_t kSampleKinds = 117;
// Enough move records for every pass over the first 250, and the sample's attack rows.
constexpr std::uint32_t kSampleMoves = SSampleAttacks::kBlow + 1;

// Kind rows with empty mask lists, no images and no skills, at scale 1; the sample unit's group row holds its
// hold gauge value.
std::vector<std::uint8_t> KindTable() {
    using Row = SKindRowLayout;
    CDatabaseFileWriter table(kSampleKinds, Row::kBytes);
    for (std::uint32_t row = 0; row < kSampleKinds; ++row) {
        // The record is zeroed and 0 is a usable index, so the end of a list or a missing image
        // has to be written out as all ones.
        for (int index = 0; index < Row::kMaskListLength; ++index)
            table.SetS32(row, Row::kMaskList + 4 * index, -1);
        for (int image = 0; image < Row::kPortraitCount; ++image)
            table.SetU16(row, Row::kPortraits + 2 * image, 0xFFFF);
        // Only the halfwords at bytes 2 and 4 of each timer pair are marked as none; the one at
        // byte 0 stays zero.
        for (int pair = 0; pair < Row::kTimerPairCount; ++pair)
            for (std::uint32_t frames : {2u, 4u})
                table.SetU16(row, Row::kTimerPairs + Row::kTimerPairBytes * pair + frames, 0xFFFF);
        table.SetF32(row, Row::kScale, 1.0f);
        // One 16-bit write covers two one-byte ids, leaving 0xFF in each.
        table.SetU16(row, Row::kSkillIds, 0xFFFF);  // both kNoSkill
    }
    // Has to stand outside the loop, since it concerns one row; the other rows keep a hold gauge
    // value of zero.
    table.SetU16(SSampleUnit::kGroup, Row::kHoldGaugeValue, SSampleUnit::kHoldGaugeValue);
    return table.Image();
}

// The 98 general rows, alike but for the AI of row 1; rows 0 and 1 name the sample's shared reaction lists.
std::vector<std::uint8_t> GeneralTable() {
    using Row = SGeneralRowLayout;
    CDatabaseFileWriter table(Row::kRowCount, Row::kBytes);
    for (std::uint32_t row = 0; row < Row::kRowCount; ++row) {
        table.SetU16(row, Row::kGauge1Max, SSampleUnit::kGeneralGauge1Max);
        table.SetU16(row, Row::kGauge2Max, SSampleUnit::kGeneralGauge2Max);
        table.SetU16(row, Row::kRecoveryFrames, SSampleUnit::kGeneralRecoveryFrames);
        // Every list slot is first marked as having no file. The block below then replaces slot 0
        // in the first rows, so swapping the two would wipe out the shared lists again.
        for (int file = 0; file < Row::kListFileCount; ++file) {
            table.SetU16(row, Row::kListAFiles + 2 * file, Row::kNoListFile);
            table.SetU16(row, Row::kListBFiles + 2 * file, Row::kNoListFile);
        }
        if (row < SSampleAiReactions::kRowCount) {
            table.SetU16(row, Row::kListAFiles, SSampleAiReactions::kSharedListA);
            table.SetU16(row, Row::kListBFiles, SSampleAiReactions::kSharedListB);
        }
        // Row 1 takes the second AI parameter set and all other rows take the first.
        PutAiParamRow(table, row, SSampleAi::kRows[row == 1 ? 1 : 0]);
    }
    return table.Image();
}

// Describes the sample unit in memory only; AddSampleGameDatabase writes it into the tables later
// through SUnitTypeTables::Put.
SUnitTypeRows SampleUnitType() {
    SUnitTypeRows type;
    type.modelId = static_cast<std::uint16_t>(SSampleUnit::kType);
    // A type of 212 or more has no unit effect definitions of its own: its units show the common ones.
    constexpr std::uint32_t kUsesCommonUnitEffects = 0x1;
    type.characterFlags = kUsesCommonUnitEffects;
    type.radius = SSampleUnit::kRadius;
    type.width = SSampleUnit::kWidth;
    type.height = SSampleUnit::kHeight;
    type.boneColumn = SSampleUnit::kBoneColumn;
    type.cameraDistance = SSampleUnit::kCameraDistance;
    type.typeFlags[0] = SSampleUnit::kTypeFlags;
    type.kind = SSampleUnit::kKind;
    for (int gauge = 0; gauge < SUnitTypeRowLayout::kGaugeCount; ++gauge)
        type.gaugeMaxima[gauge] = SSampleUnit::kGaugeMaxima[gauge];
    // The larger form is named twice, as the first pair and as the transform target, each time
    // with the group row that goes with it.
    const SUnitTypeRows::SPair larger = {static_cast<std::uint16_t>(SSampleUnit::kTransformType),
                                         static_cast<std::uint16_t>(SSampleUnit::kGroup)};
    type.pairs[0] = larger;
    type.transformTarget = larger;
    // Every variant shows the body and its drawn part.
    for (std::uint32_t& word : type.variantWords) word = 0x3;
    return type;
}

// The sample unit's larger form: the same skeleton, taller, transforming into nothing.
SUnitTypeRows SampleTransformType() {
    // Starts from the smaller form, so a change to SampleUnitType carries over to both unless it
    // touches the fields reset here.
    SUnitTypeRows type = SampleUnitType();
    type.modelId = static_cast<std::uint16_t>(SSampleUnit::kTransformType);
    type.height = SSampleUnit::kTransformHeight;
    // The copied pair and target name this very type, so without the reset the larger form would
    // transform into itself.
    type.pairs[0] = {};
    type.transformTarget = {};
    return type;
}

}  // namespace

// Touches just these four fields, so the gauges and list files that GeneralTable put into the same
// row survive.
void PutAiParamRow(CDatabaseFileWriter& table, std::uint32_t record, const SSampleAi::SRow& row) {
    using Row = SGeneralRowLayout;
    // The status bit shares the flag byte.
    table.SetU8(record, Row::kFlags, row.flags);
    table.SetU16(record, Row::kSightRange, row.sightRange);
    table.SetU16(record, Row::kEngageRange, row.engageRange);
    table.SetU16(record, Row::kLongEngageRange, row.longEngageRange);
}

// The block is a table with a single record, so it carries the usual header with a count of 1 and
// its field offsets count from behind that header. Each two-value array is stored as consecutive
// floats.
std::vector<std::uint8_t> WriteBattleAiBlock(const float playerCapacities[2], const float smallClassCapacities[2],
                                             const float largeClassCapacities[2], float closeAttackers,
                                             const float ringRadii[2], float replanFrames) {
    using L = SBattleAiBlockLayout;
    CDatabaseFileWriter block(1, L::kBytes);
    for (std::uint32_t i = 0; i < 2; ++i) {
        block.SetF32(0, L::kPlayerCapacities + 4 * i, playerCapacities[i]);
        block.SetF32(0, L::kSmallClassCapacities + 4 * i, smallClassCapacities[i]);
        block.SetF32(0, L::kLargeClassCapacities + 4 * i, largeClassCapacities[i]);
        block.SetF32(0, L::kRingRadii + 4 * i, ringRadii[i]);
    }
    block.SetF32(0, L::kCloseAttackers, closeAttackers);
    block.SetF32(0, L::kReplanFrames, replanFrames);
    return block.Image();
}

// Writes every field of the row struct, including those left at their defaults. A row that already
// held values, such as the effect ids set by MoveTable, ends up with the struct's values instead.
void PutAttackRow(CDatabaseFileWriter& table, std::uint32_t record, const SAttackFileRow& row) {
    using L = STable30Layout;
    table.SetU32(record, L::kHitFlagsA, row.hitFlagsA);
    table.SetU32(record, L::kHitFlagsB, row.hitFlagsB);
    table.SetU16(record, L::kPower, row.power);
    table.SetU16(record, L::kGuardDamage, row.guardDamage);
    table.SetF32(record, L::kHitWindowStart, row.windowStartFrames);
    table.SetF32(record, L::kHitWindowEnd, row.windowEndFrames);
    table.SetF32(record, L::kRehitInterval, row.rehitFrames);
    table.SetU8(record, L::kDirectionFlags, row.directionFlags);
    table.SetF32(record, L::kKnockBack, row.knockBack);
    table.SetF32(record, L::kKnockBackSpeed, row.knockBackSpeed);
    table.SetU32(record, L::kKindFlags, row.kindFlags);
    table.SetU32(record, L::kLaunchFlags, row.launchFlags);
    table.SetU16(record, L::kShapeSelector, row.shapeSelector);
    table.SetF32(record, L::kRadius, row.radius);
    table.SetF32(record, L::kHeight, row.height);
    table.SetF32(record, L::kRadiusGrowth, row.radiusGrowth);
    table.SetF32(record, L::kHeightGrowth, row.heightGrowth);
    // Each angle has its own offset in the layout, while the offset vector and the accelerations
    // are runs of three floats, 4 bytes apart.
    for (int i = 0; i < 3; ++i) {
        table.SetF32(record, L::kAngles[i], row.angles[i]);
        table.SetF32(record, L::kOffset + 4 * i, row.offset[i]);
        table.SetF32(record, L::kAccelerations + 4 * i, row.accelerations[i]);
    }
    table.SetF32(record, L::kSpeed, row.speed);
    table.SetF32(record, L::kLifetime, row.lifetimeFrames);
    table.SetU16(record, L::kFollowUpRow, row.followUpRow);
    table.SetU16(record, L::kPatternCount, row.patternCount);
    table.SetU16(record, L::kPattern, row.pattern);
    table.SetF32(record, L::kSpread, row.spread);
    for (int id = 0; id < L::kEffectIdCount; ++id) table.SetU16(record, L::kEffectIds + 2 * id, row.effects[id]);
    table.SetU16(record, L::kHitEffect, row.hitEffect);
    table.SetU8(record, L::kHitSound, row.hitSound);
    table.SetU16(record, L::kVoiceGroup, static_cast<std::uint16_t>(row.voiceGroup));
    table.SetU16(record, L::kSpecialKind, row.specialKind);
}

// Most rows are copies of an earlier one with a few fields changed, so editing `shot` or `column`
// also changes what was derived from them. The table must reach past the highest sample row,
// because writes beyond its end are dropped.
void PutSampleAttackRows(CDatabaseFileWriter& table) {
    using A = SSampleAttacks;
    // A shot of radius 30 flying 40 units a frame for a second.
    SAttackFileRow shot;
    // The hit window and the lifetime are equal, so the shot can hit during its whole flight. At
    // 40 units a frame, 60 frames carry it 2400 units.
    shot.windowEndFrames = 60.0f;
    shot.lifetimeFrames = 60.0f;
    shot.radius = 30.0f;
    shot.speed = 40.0f;
    shot.hitSound = A::kHitSound;
    shot.guardDamage = A::kGuardDamage;
    PutAttackRow(table, A::kSweptSphere, shot);

    // A column of radius 150 and height 300 that stands where it rises for half a second and grows.
    SAttackFileRow column = shot;
    column.shapeSelector = 1;
    column.kindFlags = 0x20;
    // The copied speed of 40 has to be cleared, or the column would travel like the shot.
    column.speed = 0.0f;
    column.radius = 150.0f;
    column.height = 300.0f;
    column.radiusGrowth = 2.0f;
    // Both values change together; shortening the lifetime alone would leave the copied 60-frame
    // hit window running past it.
    column.windowEndFrames = column.lifetimeFrames = 30.0f;
    PutAttackRow(table, A::kCylinder, column);

    // Three shots fanned over 30 degrees.
    SAttackFileRow fan = shot;
    // Pattern, count and spread are all that differ, so each fanned shot keeps the plain shot's
    // size, speed and lifetime.
    fan.pattern = 1;
    fan.patternCount = 3;
    fan.spread = 30.0f;
    PutAttackRow(table, A::kFan, fan);

    // A lobbed shot that falls a unit a frame faster every frame, aimed at the owner's target.
    SAttackFileRow aimed = shot;
    aimed.kindFlags = 0x4000;
    aimed.angles[1] = -45.0f;
    aimed.speed = 20.0f;
    aimed.accelerations[1] = -1.0f;
    // Twice the plain shot's time leaves room for the fall: 120 frames at one unit a frame each
    // change the vertical speed by 120, far more than the launch speed of 20.
    aimed.windowEndFrames = aimed.lifetimeFrames = 120.0f;
    PutAttackRow(table, A::kAimed, aimed);

    // The one sample row that sets power, knock-back and hitFlagsB; the others leave these at the
    // struct's defaults. Its values come from SSampleAttacks, so other users of those constants
    // see the same numbers.
    SAttackFileRow piercing = shot;
    piercing.kindFlags = 0x1;
    piercing.launchFlags = 0x200;
    piercing.speed = A::kPiercingSpeed;
    piercing.radius = A::kPiercingRadius;
    piercing.windowEndFrames = piercing.lifetimeFrames = 60.0f;
    piercing.power = A::kPiercingPower;
    piercing.knockBack = A::kPiercingKnockBack;
    piercing.knockBackSpeed = A::kPiercingKnockBackSpeed;
    piercing.hitFlagsB = A::kPiercingHitFlagsB;
    PutAttackRow(table, A::kPiercing, piercing);

    SAttackFileRow first = shot;
    // The link is a row number in this same table, so the second row must be written too. It is
    // done just below.
    first.followUpRow = static_cast<std::uint16_t>(A::kFollowUpSecond);
    PutAttackRow(table, A::kFollowUpFirst, first);
    // Inherits the column's shape, flags, height, growth and zero speed; only the radius and the
    // times are reduced.
    SAttackFileRow burst = column;
    burst.radius = 100.0f;
    burst.windowEndFrames = burst.lifetimeFrames = 20.0f;
    PutAttackRow(table, A::kFollowUpSecond, burst);

    // This row and the next differ from the plain shot in a single flag word each: hitFlagsA here,
    // launchFlags in the one after.
    SAttackFileRow grab = shot;
    grab.hitFlagsA = 0x20000;
    PutAttackRow(table, A::kGrab, grab);
    SAttackFileRow power = shot;
    power.launchFlags = 0x4000000;
    PutAttackRow(table, A::kPower, power);
    // The blow of the sample attack action, struck from frame 6 to 18 of its motion.
    SAttackFileRow blow;
    blow.windowStartFrames = A::kBlowWindowFrames[0];
    blow.windowEndFrames = A::kBlowWindowFrames[1];
    blow.hitSound = A::kHitSound;
    blow.guardDamage = A::kGuardDamage;
    PutAttackRow(table, A::kBlow, blow);
    // Also built from defaults. It lasts one frame, and its launch flag is what sets it apart from
    // an empty row.
    SAttackFileRow call;
    call.launchFlags = 0x8000;
    call.lifetimeFrames = 1.0f;
    PutAttackRow(table, A::kSupportCall, call);
}

// Writes all entries of the list. Those past the given events get SAttackEventFileRow's defaults,
// and events past kEntryCount are left out. A second call for the same record thus replaces the
// whole list instead of adding to it.
void PutAttackEventList(CDatabaseFileWriter& table, std::uint32_t record,
                        const std::vector<SAttackEventFileRow>& events) {
    using L = STable31Layout;
    for (int entry = 0; entry < L::kEntryCount; ++entry) {
        const SAttackEventFileRow event =
            static_cast<std::size_t>(entry) < events.size() ? events[entry] : SAttackEventFileRow{};
        const std::uint32_t at = L::kEntryBytes * static_cast<std::uint32_t>(entry);
        table.SetU16(record, at + L::kEntryBone, event.bone);
        table.SetF32(record, at + L::kEntryStart, event.startFrames);
        table.SetF32(record, at + L::kEntryInterval, event.intervalFrames);
        table.SetU8(record, at + L::kEntryMaxCount, event.maxCount);
        table.SetU16(record, at + L::kEntryRow, event.row);
    }
}

std::vector<std::uint8_t> SampleAttackEventTable() {
    using A = SSampleAttacks;
    CDatabaseFileWriter table(4, STable31Layout::kBytes);
    // Gives every list the default entries first. The lists filled further down are overwritten,
    // and the rest hold these defaults instead of raw zeros.
    for (std::uint32_t record = 0; record < 4; ++record) PutAttackEventList(table, record, {});
    SAttackEventFileRow shot;
    shot.startFrames = 6.0f;
    shot.row = static_cast<std::uint16_t>(A::kSweptSphere);
    SAttackEventFileRow fan;
    fan.startFrames = 12.0f;
    fan.row = static_cast<std::uint16_t>(A::kFan);
    fan.bone = SSampleAttackEvents::kBone;
    // The second shot follows 6 frames after the first, twice.
    SAttackEventFileRow again = shot;
    // A copy of the first event, so it launches the same attack row. The list then starts its
    // events at frames 6, 12 and 18.
    again.startFrames = 18.0f;
    again.intervalFrames = 6.0f;
    again.maxCount = 2;
    PutAttackEventList(table, SSampleAttackEvents::kList, {shot, fan, again});
    SAttackEventFileRow call;
    call.startFrames = SSampleAttackEvents::kSupportCallFrames;
    call.row = static_cast<std::uint16_t>(A::kSupportCall);
    PutAttackEventList(table, SSampleAttackEvents::kSupportCallList, {call});
    return table.Image();
}

namespace {

// Moves of a few frames with no chain, no effects and no end frame, and the sample's attack rows.
std::vector<std::uint8_t> MoveTable() {
    using Record = STable30Layout;
    CDatabaseFileWriter table(kSampleMoves, Record::kBytes);
    // Fills every record, the sample's attack rows included, before those are written over it.
    for (std::uint32_t record = 0; record < kSampleMoves; ++record) {
        table.SetF32(record, Record::kFirstFrames, 6.0f);
        table.SetF32(record, Record::kSecondFrames, 12.0f);
        table.SetF32(record, Record::kOptionalFrames, 999.0f);
        // All ones stand for no next row and no effect, because zero would name row 0 or effect 0.
        table.SetU16(record, Record::kNextRow, 0xFFFF);
        for (int id = 0; id < Record::kEffectIdCount; ++id)
            table.SetU16(record, Record::kEffectIds + 2 * id, 0xFFFF);
    }
    PutSampleAttackRows(table);
    // Comes last, so neither the default loop nor the attack rows can overwrite it.
    table.SetF32(Record::kConstantsRecord, Record::kHomingDelay, kSampleHomingDelay);
    return table.Image();
}


// One pair of the first two characters.
std::vector<std::uint8_t> PairSource() {
    using Record = SPairSourceLayout;
    CDatabaseFileWriter table(1, Record::kBytes);
    table.SetU16(0, Record::kValue, 0);
    table.SetU16(0, Record::kMembers, 0);
    table.SetU16(0, Record::kMembers + 2, 1);
    // Slots 0 and 1 hold the pair. The remaining ones need the explicit none value, since a zero
    // would list character 0 again.
    for (int slot = 2; slot < Record::kMemberCount; ++slot)
        table.SetU16(0, Record::kMembers + 2 * slot, 0xFFFF);
    return table.Image();
}

// The sample camera table: a row that only sets a follow preset for 9 frames (0.15 s), a row that plays
// event camera 0, and a disabled row.
std::vector<std::uint8_t> SampleCameraTable() {
    // CameraTableRow marks every value as unset and then fills in the times, so each row changes
    // only what it needs. The position in the final list is the row's number: 0 follow, 1 event, 2
    // disabled.
    SCameraTableFileRow follow = CameraTableRow(9.0f, 0.0f, 15.0f);
    follow.values[8] = 0.0f;  // end yaw behind the unit
    follow.importance = 20;
    SCameraTableFileRow event = CameraTableRow(30.0f, 0.0f, 15.0f);
    event.eventCamera = 0;
    event.importance = 60;
    SCameraTableFileRow disabled = CameraTableRow(9.0f, 0.0f, 15.0f);
    disabled.flags = 0x4000000;
    return WriteCameraTable({follow, event, disabled});
}

}  // namespace

// Returns the writer, not the image, so that callers can still fill in rows. A row nobody touches
// links to nothing, transforms into nothing and has no hit volumes.
CDatabaseFileWriter CharacterTableWriter(std::uint32_t count) {
    using Row = SCharacterRowLayout;
    CDatabaseFileWriter table(count, Row::kBytes);
    for (std::uint32_t row = 0; row < count; ++row) {
        // A link pair is two halfwords, hence the step of 4 with a second write at +2.
        for (int pair = 0; pair < Row::kLinkPairCount; ++pair) {
            table.SetU16(row, Row::kLinkPairs + 4 * pair, 0xFFFF);
            table.SetU16(row, Row::kLinkPairs + 4 * pair + 2, 0xFFFF);
        }
        // Steps through halfwords from the first pair to the end of the transform target, both of
        // its halves included. Whatever lies between the two in the layout is filled as well, so a
        // field inserted there would need its own value afterwards.
        for (std::uint32_t at = Row::kPairs; at < Row::kTransformTarget + 4; at += 2) table.SetU16(row, at, Row::kNoLink);
        // All mask bits start set. PutUnitType doesn't touch these words, so they stay that way
        // for the sample's types too.
        for (int word = 0; word < Row::kMaskWordCount; ++word)
            table.SetU32(row, Row::kMaskWords + 4 * word, 0xFFFFFFFF);
        table.SetU16(row, Row::kHitVolumeRow, SSampleHitVolumes::kNoRow);
    }
    return table;
}

// Angles are stored as floats, but offsets and sizes as 16-bit integers. A negative offset keeps
// its two's complement bits: -5 becomes 0xFFFB.
void PutHitShape(CDatabaseFileWriter& table, std::uint32_t record, const SHitShapeFileRecord& shape) {
    using L = SHitShapeLayout;
    table.SetU8(record, L::kFlags, shape.flags);
    table.SetU8(record, L::kKind, shape.kind);
    table.SetF32(record, L::kAngleX, shape.angles[0]);
    table.SetF32(record, L::kAngleY, shape.angles[1]);
    table.SetF32(record, L::kAngleZ, shape.angles[2]);
    for (std::uint32_t k = 0; k < 3; ++k) {
        table.SetU16(record, L::kOffset + 2 * k, static_cast<std::uint16_t>(shape.offset[k]));
        table.SetU16(record, L::kSizes + 2 * k, static_cast<std::uint16_t>(shape.sizes[k]));
    }
    table.SetU16(record, L::kValue, shape.value);
    table.SetU8(record, L::kByte, shape.byte);
}

// Rewrites the complete row. Entries from `count` up to kEntryCount get the struct's defaults, so
// `entries` may be null when `count` is 0. If cancelIndices is given it must hold kEntryCount
// values, however small `count` is, because every slot is read.
void PutHitVolumeRow(CDatabaseFileWriter& table, std::uint32_t row, const SHitVolumeFileEntry* entries,
                     std::uint32_t count, const std::int8_t* cancelIndices) {
    using L = STable29Layout;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(L::kEntryCount); ++i) {
        const SHitVolumeFileEntry entry = i < count ? entries[i] : SHitVolumeFileEntry{};
        const std::uint32_t at = L::kEntries + L::kEntryBytes * i;
        table.SetU8(row, at + L::kEntryFlags, entry.flags);
        table.SetU8(row, at + L::kEntrySwitch, entry.switchFlags);
        table.SetU16(row, at + L::kEntryBone, entry.bone);
        table.SetU16(row, at + L::kEntryShape, entry.shape);
        table.SetU16(row, at + L::kEntryCondition, entry.condition);
        // Cancel indices form their own byte array beside the entries, one byte for each entry
        // slot.
        table.SetU8(row, L::kCancelIndices + i,
                    cancelIndices != nullptr ? static_cast<std::uint8_t>(cancelIndices[i]) : 0);
    }
}

// Unlike the character table, this one needs no "none" values up front: its rows start as plain
// zeros.
CDatabaseFileWriter UnitTypeTableWriter(std::uint32_t count) {
    return CDatabaseFileWriter(count, SUnitTypeRowLayout::kBytes);
}

// The character and type tables of each half get the same count, because one row number from Row
// addresses both.
SUnitTypeTables::SUnitTypeTables(std::uint32_t firstCount, std::uint32_t secondCount)
    : firstCharacters(CharacterTableWriter(firstCount)),
      firstTypes(UnitTypeTableWriter(firstCount)),
      secondCharacters(CharacterTableWriter(secondCount)),
      secondTypes(UnitTypeTableWriter(secondCount)) {}

// Ids below kSecond are their own row. From there on the second table starts again at 0, so
// kSecond gives row 0 and kSecond + 3 gives row 3.
std::uint32_t SUnitTypeTables::Row(std::int32_t id) {
    constexpr std::int32_t kSecond = SCharacterRowLayout::kSecondTableFirstId;
    return static_cast<std::uint32_t>(id < kSecond ? id : id - kSecond);
}

// Compares with the same limit as Row. The two must agree, or an id would be written to the right
// row of the wrong table.
CDatabaseFileWriter& SUnitTypeTables::Characters(std::int32_t id) {
    return id < SCharacterRowLayout::kSecondTableFirstId ? firstCharacters : secondCharacters;
}

CDatabaseFileWriter& SUnitTypeTables::Types(std::int32_t id) {
    return id < SCharacterRowLayout::kSecondTableFirstId ? firstTypes : secondTypes;
}

// Fills both halves of a type with one id, which keeps its character row and its type row in step.
void SUnitTypeTables::Put(std::int32_t id, const SUnitTypeRows& type) {
    PutUnitType(Characters(id), Types(id), Row(id), type);
}

// Stores the images as they are at this moment. Rows changed afterwards don't reach the archives,
// so every Put and every direct field write has to come first. Entries already present under these
// file ids are replaced.
void SUnitTypeTables::AddTo(ArchiveContent& archives) const {
    using Files = SGameDatabaseFiles;
    archives[Files::kCharacterA1] = {firstCharacters.Image(), false};
    archives[Files::kCharacterA2] = {secondCharacters.Image(), false};
    archives[Files::kCharacterB1] = {firstTypes.Image(), false};
    archives[Files::kCharacterB2] = {secondTypes.Image(), false};
}

// Spreads one type over two tables at the same row number. Link pairs, mask words and the hit
// volume row are not part of SUnitTypeRows and keep what CharacterTableWriter stored; a type that
// needs hit volumes gets its row set separately.
void PutUnitType(CDatabaseFileWriter& characters, CDatabaseFileWriter& types, std::uint32_t row,
                 const SUnitTypeRows& type) {
    using C = SCharacterRowLayout;
    characters.SetU32(row, C::kFlags, type.characterFlags);
    characters.SetU16(row, C::kModelId, type.modelId);
    characters.SetU16(row, C::kRadius, type.radius);
    characters.SetU16(row, C::kWidth, type.width);
    characters.SetU16(row, C::kHeight, type.height);
    characters.SetU16(row, C::kBoneColumn, type.boneColumn);
    characters.SetU16(row, C::kSubId, type.subId);
    characters.SetU16(row, C::kVoiceTable, type.voiceTable);
    characters.SetU32(row, C::kCameraDistance, type.cameraDistance);
    characters.SetU16(row, C::kCameraHeightOffset, static_cast<std::uint16_t>(type.cameraHeightOffset));
    // Each pair is a type followed by its group row, 2 bytes each. These writes replace the
    // no-link values the table started with.
    for (std::uint32_t pair = 0; pair < C::kPairCount; ++pair) {
        characters.SetU16(row, C::kPairs + 4 * pair, type.pairs[pair].type);
        characters.SetU16(row, C::kPairs + 4 * pair + 2, type.pairs[pair].groupRow);
    }
    characters.SetU16(row, C::kTransformTarget, type.transformTarget.type);
    characters.SetU16(row, C::kTransformTarget + 2, type.transformTarget.groupRow);
    for (int column = 0; column < C::kCancelColumnCount; ++column) characters.SetU16(row, C::kCancelColumns + 2 * column, 0);
    for (int word = 0; word < C::kColumnCount; ++word)
        characters.SetU32(row, C::kColumnWords + 4 * word, type.variantWords[word]);
    using T = SUnitTypeRowLayout;
    types.SetU32(row, T::kTypeFlags, type.typeFlags[0]);
    types.SetU32(row, T::kTypeFlags + 4, type.typeFlags[1]);
    for (int mask = 0; mask < T::kPartMaskCount; ++mask) types.SetU16(row, T::kPartMasks + 2 * mask, type.partMasks[mask]);
    // The layout has 16 bits for a gauge maximum, so a value above 65535 would lose its upper
    // bits.
    for (int gauge = 0; gauge < T::kGaugeCount; ++gauge)
        types.SetU16(row, T::kGaugeMaxima + 2 * gauge, static_cast<std::uint16_t>(type.gaugeMaxima[gauge]));
    types.SetU32(row, T::kSpecialVariants, type.specialVariants);
    types.SetU16(row, T::kKind, static_cast<std::uint16_t>(type.kind));
}

// One record per role and one halfword per column. Everything is first set to no bone, then the
// sample unit's roles are entered in the given column alone; column 3, for example, starts at byte
// 6 of the record. Roles beyond the table's count are skipped by the setter.
CDatabaseFileWriter BoneTableWriter(std::uint32_t roles, std::uint16_t column) {
    using L = SBoneTableLayout;
    CDatabaseFileWriter table(roles, L::kBytes);
    for (std::uint32_t role = 0; role < roles; ++role)
        for (int c = 0; c < L::kColumnCount; ++c) table.SetU16(role, 2 * static_cast<std::uint32_t>(c), L::kNoBone);
    for (std::int32_t role : SSampleUnit::kBoneRoles)
        table.SetU16(static_cast<std::uint32_t>(role), 2u * column, SSampleUnit::BoneOfRole(role));
    return table;
}

// Fills all values with 65535 as the mark for "not set", then stores the three times in slots 16
// to 18. The fill must come first, as it covers those slots too.
SCameraTableFileRow CameraTableRow(float durationFrames, float holdFrames, float returnFrames) {
    SCameraTableFileRow row;
    for (float& value : row.values) value = 65535.0f;
    row.values[16] = durationFrames;
    row.values[17] = holdFrames;
    row.values[18] = returnFrames;
    return row;
}

// A row's place in the vector becomes its record number, which other tables and `next` links use,
// so inserting a row in the middle renumbers those behind it.
std::vector<std::uint8_t> WriteCameraTable(const std::vector<SCameraTableFileRow>& rows) {
    using L = STable33Layout;
    CDatabaseFileWriter table(static_cast<std::uint32_t>(rows.size()), L::kBytes);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const SCameraTableFileRow& row = rows[i];
        table.SetU32(i, L::kFlags, row.flags);
        table.SetU32(i, L::kEventCamera, row.eventCamera);
        for (int v = 0; v < L::kValueCount; ++v) table.SetF32(i, L::kValues + 4 * v, row.values[v]);
        table.SetU16(i, L::kNext, row.next);
        table.SetU16(i, L::kBoneColumn, static_cast<std::uint16_t>(row.boneColumn));
        table.SetU32(i, L::kImportance, row.importance);
        table.SetF32(i, L::kSpeed, row.speed);
    }
    return table.Image();
}

void AddSampleEventSceneFiles(ArchiveContent& archives) {
    using Scenes = SSampleEventScenes;
    constexpr std::uint16_t kPlaySoundCode = 200;
    constexpr std::int32_t kNoSoundHandle = 999;
    // A command belongs to the AtTime record before it, so the sound is listed right behind the
    // record for its frame. The end frame gets its own AtTime so that the scene runs until then.
    const SEventRecordSpec first[] = {
        AtTimeRecord(0),
        AtTimeRecord(Scenes::kSoundFrame),
        {kPlaySoundCode,
         {IntOperand(Scenes::kSoundCue), IntOperand(kNoSoundHandle), FloatOperand(1.0f), IntOperand(0),
          IntOperand(Scenes::kSoundBank)}},
        AtTimeRecord(Scenes::kEndFrame),
        EndSceneRecord()};
    // A section without commands: it just lasts until the end frame.
    const SEventRecordSpec second[] = {AtTimeRecord(0), AtTimeRecord(Scenes::kEndFrame), EndSceneRecord()};
    const std::vector<std::vector<std::uint8_t>> streams{WriteEventStream(first), WriteEventStream(second)};
    archives[SEventSceneFileLayout::kFileBase + Scenes::kPlainScene] = {WriteEventSceneFile(streams), false};
    const std::string texts[] = {Scenes::kCaptions[0], Scenes::kCaptions[1]};
    // Each caption text file receives the same two texts, so the text indices in the timing
    // entries are valid in all of them.
    for (const std::uint32_t file : SCaptionTextLayout::kFiles) archives[file] = {WriteCaptionTexts(texts), false};
    std::vector<SCaptionEntrySpec> entries;
    // The five numbers are start frame, duration, text index, hold and delay, in the order
    // SCaptionEntrySpec declares them.
    for (const auto& e : Scenes::kCaptionEntries) entries.push_back({e[0], e[1], e[2], e[3], e[4]});
    archives[SCaptionTimingLayout::kFileBase + Scenes::kCaptionTiming] = {WriteCaptionTiming(entries), false};
    // The segment is held whole until scene motions are read from it: a placeholder of zeros.
    archives[SEventSceneFiles::kMotionFileBase + Scenes::kMotionFile] = {std::vector<std::uint8_t>(16, 0), false};
}

// Turns each scene row into a full record. Lists that SEventSceneFileRow covers only in part, or
// not at all, are filled with explicit none values, because a zero would name entry 0.
std::vector<std::uint8_t> WriteEventSceneTable(const SEventSceneFileRow* rows, std::uint32_t count) {
    using L = SEventSceneRowLayout;
    CDatabaseFileWriter table(count, L::kBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        table.SetU16(i, L::kKind, rows[i].kind);
        table.SetU8(i, L::kAvailable, rows[i].available);
        table.SetU16(i, L::kStage, rows[i].stage);
        table.SetU16(i, L::kMusicTrack, rows[i].musicTrack);
        table.SetU8(i, L::kPrepared, rows[i].prepared);
        table.SetU16(i, L::kVariantCount, rows[i].variantCount);
        table.SetU8(i, L::kQuick, rows[i].quick);
        // The row has a single caption file, which goes into slot 0; the other slots say that
        // there is none.
        for (int f = 0; f < L::kCaptionFileCount; ++f)
            table.SetU16(i, L::kCaptionFiles + 2 * f, f == 0 ? rows[i].captionFile : L::kNoCaptionFile);
        // A segment takes 4 bytes and just its motion file is set. As with captions, only the
        // first segment can have one.
        for (int s = 0; s < L::kSegmentCount; ++s)
            table.SetU16(i, L::kSegments + 4 * s + L::kSegmentMotionFile,
                         s == 0 ? rows[i].motionFile : L::kNoEntry);
        // The source array may be shorter than the layout's list, so its size is checked before it
        // is read.
        for (int c = 0; c < L::kCharacterCount; ++c)
            table.SetU16(i, L::kCharacters + 2 * c,
                         c < static_cast<int>(std::size(rows[i].characters)) ? rows[i].characters[c] : L::kNoEntry);
        for (int p = 0; p < L::kCostumePairCount; ++p) {
            table.SetU16(i, L::kCostumePairs + 4 * p, rows[i].costumePairs[p][0]);
            table.SetU16(i, L::kCostumePairs + 4 * p + 2, rows[i].costumePairs[p][1]);
        }
        // Excluded tags, and the textures below, have no counterpart in the source row and are all
        // marked empty.
        for (int t = 0; t < L::kExcludedTagCount; ++t) table.SetU16(i, L::kExcludedTags + 2 * t, L::kNoEntry);
        table.SetS32(i, L::kCostumeOfCharacter0, rows[i].costumeOf0);
        table.SetS32(i, L::kCostumeOfCharacter9, rows[i].costumeOf9);
        for (int t = 0; t < L::kTextureCount; ++t) table.SetU16(i, L::kTextures + 2 * t, L::kNoEntry);
        for (int a = 0; a < 3; ++a) table.SetS32(i, L::kOrigin + 4 * a, rows[i].origin[a]);
        table.SetS32(i, L::kYaw, rows[i].yaw);
    }
    return table.Image();
}

// The record opens with one small sub-row per stage, kRowBytes apart, followed by the fields that
// apply to all stages.
void PutSupportCharacter(CDatabaseFileWriter& table, std::uint32_t record, const SSupportCharacterRows& rows) {
    using L = SSupportRowLayout;
    for (std::int32_t stage = 0; stage < L::kStageRows; ++stage) {
        const std::uint32_t at = L::kRowBytes * static_cast<std::uint32_t>(stage);
        table.SetU16(record, at + L::kRowTypeRow, rows.stages[stage].typeRow);
        table.SetU8(record, at + L::kRowRank2, rows.stages[stage].rank2);
        table.SetU8(record, at + L::kRowSpecial, rows.stages[stage].special);
    }
    table.SetU8(record, L::kFlags, rows.flags);
    table.SetU8(record, L::kBuffKey, rows.buffKey);
    table.SetU8(record, L::kDefaultCostume, rows.defaultCostume);
    table.SetU8(record, L::kCostumeCount, rows.costumeCount);
    for (std::uint32_t slot = 0; slot < L::kCostumeSlots; ++slot)
        table.SetU16(record, L::kCostumes + 2 * slot, rows.costumes[slot]);
}

void PutSupportTypeRow(CDatabaseFileWriter& table, std::uint32_t record, const SSupportTypeFileRow& row) {
    using L = SSupportTypeRowLayout;
    table.SetU16(record, L::kTypeId, row.typeId);
    table.SetU16(record, L::kGroupRow, row.groupRow);
    table.SetU8(record, L::kParameter, row.parameter);
    table.SetU8(record, L::kDisplay, row.display);
    table.SetU8(record, L::kRank1, row.rank1);
}

// One support character whose stages all share a type row, apart from the last, which uses the
// larger form.
std::vector<std::uint8_t> SampleSupportTable() {
    CDatabaseFileWriter table(1, SSupportRowLayout::kBytes);
    SSupportCharacterRows rows;
    for (auto& stage : rows.stages) stage = {SSampleSupport::kTypeRow, SSampleSupport::kRank2, 0};
    // Has to follow the loop, which gives this stage the ordinary type row as well.
    rows.stages[SSupportRowLayout::kStageRows - 1].typeRow = SSampleSupport::kLastStageTypeRow;
    rows.buffKey = SSampleSupport::kBuffKey;
    PutSupportCharacter(table, SSampleSupport::kCharacter, rows);
    return table.Image();
}

// The table has two records, so kTypeRow and kLastStageTypeRow must both be below 2; a higher
// number would be dropped by the setters. SampleSupportTable refers to these records by the same
// constants.
std::vector<std::uint8_t> SampleSupportTypeRows() {
    CDatabaseFileWriter table(2, SSupportTypeRowLayout::kBytes);
    // Both records differ only in their type; group, display and rank are shared, and the
    // parameter is 0.
    const auto row = [](std::int32_t type) {
        return SSupportTypeFileRow{static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(SSampleUnit::kGroup),
                                   0, SSampleSupport::kDisplay, SSampleSupport::kRank1};
    };
    PutSupportTypeRow(table, SSampleSupport::kTypeRow, row(SSampleUnit::kType));
    PutSupportTypeRow(table, SSampleSupport::kLastStageTypeRow, row(SSampleUnit::kTransformType));
    return table.Image();
}

std::vector<std::uint8_t> SampleBuffRows() {
    CDatabaseFileWriter table(1, SBuffRowLayout::kBytes);
    table.SetU8(0, 0, SSampleSupport::kBuffValues[0]);
    table.SetU8(0, 1, SSampleSupport::kBuffValues[1]);
    return table.Image();
}

// The order of the first half matters: unit rows are put, movement and hit volume rows are added
// to them, and only then are the images copied out by AddTo. The tables after that are independent
// of each other, but the numbers they share, such as hit volume and attack rows, come from the
// same sample constants and have to stay consistent.
void AddSampleGameDatabase(ArchiveContent& archives) {
    using Files = SGameDatabaseFiles;
    // Without this check a larger form beyond the second table would vanish silently, because the
    // writer ignores rows that don't exist.
    static_assert(SSampleUnit::kTransformType - SCharacterRowLayout::kSecondTableFirstId <
                  static_cast<std::int32_t>(kSampleSecondCharacters));
    SUnitTypeTables tables(kSampleCharacters, kSampleSecondCharacters);
    tables.Put(SSampleUnit::kType, SampleUnitType());
    tables.Put(SSampleUnit::kTransformType, SampleTransformType());
    // Movement values live in the type table, next to what Put wrote there, so both forms get the
    // same movement rows.
    for (const std::int32_t type : {SSampleUnit::kType, SSampleUnit::kTransformType})
        PutUnitTypeMovement(tables.Types(type), SUnitTypeTables::Row(type), SSampleUnitMovement::Rows());
    // Put leaves the hit volume row at "none", so it is set here for three models, which all share
    // a single row.
    for (const std::int32_t model : {SSampleHitVolumes::kModel, SSampleUnit::kType, SSampleUnit::kTransformType})
        tables.Characters(model).SetU16(SUnitTypeTables::Row(model), SCharacterRowLayout::kHitVolumeRow,
                                        SSampleHitVolumes::kRow);
    tables.AddTo(archives);
    archives[Files::kTable14] = {BoneTableWriter(SSampleUnit::kBoneTableRoles, SSampleUnit::kBoneColumn).Image(), false};
    archives[Files::kTable2532] = {GeneralTable(), false};
    archives[Files::kTable2533] = {WriteBattleAiBlock(SSampleAi::kPlayerCapacities, SSampleAi::kSmallClassCapacities,
                                                      SSampleAi::kLargeClassCapacities, SSampleAi::kCloseAttackers,
                                                      SSampleAi::kRingRadii, SSampleAi::kReplanFrames),
                                   false};
    CDatabaseFileWriter hitVolumes(4, STable29Layout::kBytes);
    // With no entries and a count of 0 each row is filled with default entries; the sample's own
    // row is then written over one of them.
    for (std::uint32_t row = 0; row < 4; ++row) PutHitVolumeRow(hitVolumes, row, nullptr, 0, nullptr);
    PutHitVolumeRow(hitVolumes, SSampleHitVolumes::kRow, SSampleHitVolumes::kEntries,
                    static_cast<std::uint32_t>(std::size(SSampleHitVolumes::kEntries)), nullptr);
    archives[Files::kTable29] = {hitVolumes.Image(), false};
    // The record count comes from the array itself, so shapes can be added there without a change
    // here. Hit volume entries name a shape by its position in it.
    CDatabaseFileWriter hitShapes(static_cast<std::uint32_t>(std::size(SSampleHitVolumes::kShapes)),
                                  SHitShapeLayout::kBytes);
    for (std::uint32_t i = 0; i < std::size(SSampleHitVolumes::kShapes); ++i)
        PutHitShape(hitShapes, i, SSampleHitVolumes::kShapes[i]);
    archives[Files::kTable27] = {hitShapes.Image(), false};
    archives[Files::kTable30] = {MoveTable(), false};
    archives[Files::kTable31] = {SampleAttackEventTable(), false};
    archives[Files::kTable33] = {SampleCameraTable(), false};
    archives[Files::kTable0] = {KindTable(), false};
    archives[Files::kPairSource] = {PairSource(), false};
    archives[Files::kTable14597] = {SampleSupportTable(), false};
    archives[Files::kTable14596] = {SampleSupportTypeRows(), false};
    archives[Files::kTable14598] = {SampleBuffRows(), false};
    // Tables whose records only the battle subsystems read: one empty record each until those readers
    // bring their own content.
    for (std::uint32_t id :
         {Files::kTable1, Files::kTable2, Files::kTable13, Files::kTable15, Files::kTable32}) {
        // One zeroed record of 16 bytes behind a header with count 1, so the file exists and isn't
        // empty.
        archives[id] = {CDatabaseFileWriter(1, 16).Image(), false};
    }
    archives[Files::kEventSceneTable] = {
        WriteEventSceneTable(SSampleEventScenes::kRows, static_cast<std::uint32_t>(std::size(SSampleEventScenes::kRows))),
        false};
    std::vector<std::vector<SPlacementMarkerSpec>> markers;
    // Each inner group becomes a vector of its own, and the four numbers of a marker are x, y, z
    // and yaw.
    for (const auto& group : SSampleEventScenes::kMarkers) {
        markers.emplace_back();
        for (const auto& m : group) markers.back().push_back({m[0], m[1], m[2], m[3]});
    }
    archives[SPlacementMarkerLayout::kFile] = {WritePlacementMarkers(markers), false};
    AddSampleEventSceneFiles(archives);
    // Each language table gets the same one-record placeholder as the tables above.
    for (std::uint32_t id : Files::kLanguageTables)
        archives[id] = {CDatabaseFileWriter(1, 16).Image(), false};
}

}  // namespace content
