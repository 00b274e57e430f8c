#include "tools/content/game_database_writer.h"

#include <bit>

namespace content {

CDatabaseFileWriter::CDatabaseFileWriter(std::uint32_t count, std::uint32_t recordBytes)
    : recordBytes(recordBytes), image(kDatabaseHeaderBytes + std::size_t{count} * recordBytes) {
    for (std::uint32_t i = 0; i < 4; ++i) image[i] = static_cast<std::uint8_t>(count >> (8 * i));
}

void CDatabaseFileWriter::Put(std::uint32_t record, std::uint32_t at, std::uint32_t value,
                              std::uint32_t count) {
    const std::size_t offset = kDatabaseHeaderBytes + std::size_t{record} * recordBytes + at;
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
    CDatabaseFileWriter table(count, kCharacterRowBytes);
    for (std::uint32_t row = 0; row < count; ++row) {
        for (std::uint32_t pair = 0; pair < 4; ++pair) {
            table.SetU16(row, 64 + 4 * pair, 0xFFFF);
            table.SetU16(row, 66 + 4 * pair, 0xFFFF);
        }
        for (std::uint32_t word = 0; word < 112; ++word) table.SetU32(row, 160 + 4 * word, 0xFFFFFFFF);
    }
    return table.Image();
}

// Kind rows with empty mask lists and no images.
std::vector<std::uint8_t> KindTable() {
    CDatabaseFileWriter table(kSampleKinds, kKindRowBytes);
    for (std::uint32_t row = 0; row < kSampleKinds; ++row) {
        for (std::uint32_t index = 0; index < 4; ++index) table.SetS32(row, 88 + 4 * index, -1);
        table.SetU16(row, 120, 0xFFFF);
        table.SetU16(row, 122, 0xFFFF);
    }
    return table.Image();
}

// Moves of a few frames with no chain, no effects and no end frame.
std::vector<std::uint8_t> MoveTable() {
    CDatabaseFileWriter table(kSampleMoves, kMoveRecordBytes);
    for (std::uint32_t record = 0; record < kSampleMoves; ++record) {
        table.SetF32(record, 16, 6.0f);
        table.SetF32(record, 20, 12.0f);
        table.SetF32(record, 24, 999.0f);
        table.SetU16(record, 168, 0xFFFF);
        table.SetU16(record, 180, 0xFFFF);
        table.SetU16(record, 182, 0xFFFF);
    }
    return table.Image();
}

std::vector<std::uint8_t> Table31() {
    CDatabaseFileWriter table(4, kTable31RecordBytes);
    for (std::uint32_t record = 0; record < 4; ++record) {
        for (std::uint32_t entry = 0; entry < 16; ++entry) table.SetF32(record, 16 * entry + 8, 999.0f);
    }
    return table.Image();
}

// One pair of the first two characters.
std::vector<std::uint8_t> PairSource() {
    CDatabaseFileWriter table(1, kPairRecordBytes);
    table.SetU16(0, 0, 0);
    table.SetU16(0, 2, 0);
    table.SetU16(0, 4, 1);
    for (std::uint32_t slot = 2; slot < 10; ++slot) table.SetU16(0, 2 + 2 * slot, 0xFFFF);
    return table.Image();
}

}  // namespace

void AddSampleGameDatabase(ArchiveContent& archives) {
    archives[18] = {CharacterTable(kSampleCharacters), false};
    archives[16] = {CharacterTable(kSampleSecondCharacters), false};
    archives[19] = {CharacterTable(kSampleCharacters), false};
    archives[17] = {CharacterTable(kSampleSecondCharacters), false};
    archives[29] = {CDatabaseFileWriter(4, kTable29RecordBytes).Image(), false};
    archives[30] = {MoveTable(), false};
    archives[31] = {Table31(), false};
    archives[33] = {CDatabaseFileWriter(4, kTable33RecordBytes).Image(), false};
    archives[0] = {KindTable(), false};
    archives[28] = {PairSource(), false};
    // Tables whose records only the battle subsystems read: one empty record each until those readers
    // bring their own content.
    for (std::uint32_t id : {1u, 2u, 13u, 14u, 15u, 27u, 32u, 2309u, 2310u, 2311u, 2312u, 2313u, 2532u, 2533u,
                             14594u, 14596u, 14597u, 14598u}) {
        archives[id] = {CDatabaseFileWriter(1, 16).Image(), false};
    }
}

}  // namespace content
