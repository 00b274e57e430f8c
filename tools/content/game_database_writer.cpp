#include "tools/content/game_database_writer.h"

#include <bit>

namespace content {

CDatabaseFileWriter::CDatabaseFileWriter(std::uint32_t count, std::uint32_t recordBytes)
    : recordBytes(recordBytes), image(SDatabaseHeaderLayout::kBytes + std::size_t{count} * recordBytes) {
    for (std::uint32_t i = 0; i < 4; ++i)
        image[SDatabaseHeaderLayout::kCount + i] = static_cast<std::uint8_t>(count >> (8 * i));
}

void CDatabaseFileWriter::Put(std::uint32_t record, std::uint32_t at, std::uint32_t value,
                              std::uint32_t count) {
    const std::size_t offset = SDatabaseHeaderLayout::kBytes + std::size_t{record} * recordBytes + at;
    if (at + count > recordBytes || offset + count > image.size()) return;
    for (std::uint32_t i = 0; i < count; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void CDatabaseFileWriter::SetU16(std::uint32_t record, std::uint32_t at, std::uint16_t value) {
    Put(record, at, value, 2);
}

void CDatabaseFileWriter::SetU32(std::uint32_t record, std::uint32_t at, std::uint32_t value) {
    Put(record, at, value, 4);
}

void CDatabaseFileWriter::SetS32(std::uint32_t record, std::uint32_t at, std::int32_t value) {
    Put(record, at, static_cast<std::uint32_t>(value), 4);
}

void CDatabaseFileWriter::SetF32(std::uint32_t record, std::uint32_t at, float value) {
    Put(record, at, std::bit_cast<std::uint32_t>(value), 4);
}

namespace {

constexpr std::uint32_t kSampleCharacters = 212;
constexpr std::uint32_t kSampleSecondCharacters = 4;
constexpr std::uint32_t kSampleKinds = 117;
// Enough move records for every pass over the first 250.
constexpr std::uint32_t kSampleMoves = 250;

// Character rows with no links and every mask bit open.
std::vector<std::uint8_t> CharacterTable(std::uint32_t count) {
    using Row = SCharacterRowLayout;
    CDatabaseFileWriter table(count, Row::kBytes);
    for (std::uint32_t row = 0; row < count; ++row) {
        for (int pair = 0; pair < Row::kLinkPairCount; ++pair) {
            table.SetU16(row, Row::kLinkPairs + 4 * pair, 0xFFFF);
            table.SetU16(row, Row::kLinkPairs + 4 * pair + 2, 0xFFFF);
        }
        for (int word = 0; word < Row::kMaskWordCount; ++word)
            table.SetU32(row, Row::kMaskWords + 4 * word, 0xFFFFFFFF);
    }
    return table.Image();
}

// Kind rows with empty mask lists and no images.
std::vector<std::uint8_t> KindTable() {
    using Row = SKindRowLayout;
    CDatabaseFileWriter table(kSampleKinds, Row::kBytes);
    for (std::uint32_t row = 0; row < kSampleKinds; ++row) {
        for (int index = 0; index < Row::kMaskListLength; ++index)
            table.SetS32(row, Row::kMaskList + 4 * index, -1);
        for (int image = 0; image < Row::kPortraitCount; ++image)
            table.SetU16(row, Row::kPortraits + 2 * image, 0xFFFF);
    }
    return table.Image();
}

// Moves of a few frames with no chain, no effects and no end frame.
std::vector<std::uint8_t> MoveTable() {
    using Record = STable30Layout;
    CDatabaseFileWriter table(kSampleMoves, Record::kBytes);
    for (std::uint32_t record = 0; record < kSampleMoves; ++record) {
        table.SetF32(record, Record::kFirstFrames, 6.0f);
        table.SetF32(record, Record::kSecondFrames, 12.0f);
        table.SetF32(record, Record::kOptionalFrames, 999.0f);
        table.SetU16(record, Record::kNextRow, 0xFFFF);
        for (int id = 0; id < Record::kEffectIdCount; ++id)
            table.SetU16(record, Record::kEffectIds + 2 * id, 0xFFFF);
    }
    return table.Image();
}

std::vector<std::uint8_t> Table31() {
    using Record = STable31Layout;
    CDatabaseFileWriter table(4, Record::kBytes);
    for (std::uint32_t record = 0; record < 4; ++record) {
        for (int entry = 0; entry < Record::kEntryCount; ++entry)
            table.SetF32(record, Record::kEntryBytes * entry + Record::kEntryOptionalFrames, 999.0f);
    }
    return table.Image();
}

// One pair of the first two characters.
std::vector<std::uint8_t> PairSource() {
    using Record = SPairSourceLayout;
    CDatabaseFileWriter table(1, Record::kBytes);
    table.SetU16(0, Record::kValue, 0);
    table.SetU16(0, Record::kMembers, 0);
    table.SetU16(0, Record::kMembers + 2, 1);
    for (int slot = 2; slot < Record::kMemberCount; ++slot)
        table.SetU16(0, Record::kMembers + 2 * slot, 0xFFFF);
    return table.Image();
}

// The sample camera table: a row that only sets a follow preset for 9 frames (0.15 s), a row that plays
// event camera 0, and a disabled row.
std::vector<std::uint8_t> SampleCameraTable() {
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

SCameraTableFileRow CameraTableRow(float durationFrames, float holdFrames, float returnFrames) {
    SCameraTableFileRow row;
    for (float& value : row.values) value = 65535.0f;
    row.values[16] = durationFrames;
    row.values[17] = holdFrames;
    row.values[18] = returnFrames;
    return row;
}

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

void AddSampleGameDatabase(ArchiveContent& archives) {
    using Files = SGameDatabaseFiles;
    archives[Files::kCharacterA1] = {CharacterTable(kSampleCharacters), false};
    archives[Files::kCharacterA2] = {CharacterTable(kSampleSecondCharacters), false};
    archives[Files::kCharacterB1] = {CharacterTable(kSampleCharacters), false};
    archives[Files::kCharacterB2] = {CharacterTable(kSampleSecondCharacters), false};
    archives[Files::kTable29] = {CDatabaseFileWriter(4, STable29Layout::kBytes).Image(), false};
    archives[Files::kTable30] = {MoveTable(), false};
    archives[Files::kTable31] = {Table31(), false};
    archives[Files::kTable33] = {SampleCameraTable(), false};
    archives[Files::kTable0] = {KindTable(), false};
    archives[Files::kPairSource] = {PairSource(), false};
    // Tables whose records only the battle subsystems read: one empty record each until those readers
    // bring their own content.
    for (std::uint32_t id :
         {Files::kTable1, Files::kTable2, Files::kTable13, Files::kTable14, Files::kTable15, Files::kTable27,
          Files::kTable32, Files::kTable2532, Files::kTable2533, Files::kTable14594, Files::kTable14596,
          Files::kTable14597, Files::kTable14598}) {
        archives[id] = {CDatabaseFileWriter(1, 16).Image(), false};
    }
    for (std::uint32_t id : Files::kLanguageTables)
        archives[id] = {CDatabaseFileWriter(1, 16).Image(), false};
}

}  // namespace content
