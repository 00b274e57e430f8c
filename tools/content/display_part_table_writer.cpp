/*
 * Lays records out in one zeroed buffer, a header followed by fixed-size records, and fills each
 * field at its layout offset with the low byte first. The sample functions build three records,
 * pass them through the same writer and store the image under the layout's file id.
 */
#include "tools/content/display_part_table_writer.h"

namespace content {

namespace {

using Layout = SDisplayPartTableLayout;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutColumn(std::vector<std::uint8_t>& out, std::uint32_t at,
               const SDisplayPartTableRecord::Column& words) {
    for (std::uint32_t i = 0; i < Layout::kColumnWords; ++i) PutU32(out, at + 4 * i, words[i]);
}

}  // namespace

std::vector<std::uint8_t> WriteDisplayPartTables(const std::vector<SDisplayPartTableRecord>& records) {
    // The buffer gets its final size here because the helpers below write in place and never grow
    // it.
    std::vector<std::uint8_t> out(Layout::kHeaderBytes + records.size() * Layout::kBytes, 0);
    PutU32(out, Layout::kCount, static_cast<std::uint32_t>(records.size()));
    std::uint32_t at = Layout::kHeaderBytes;
    for (const SDisplayPartTableRecord& record : records) {
        // The id is 16 bits wide, so it goes in as two bytes; PutU32 would also overwrite the two
        // bytes after it.
        out[at + Layout::kModelId] = static_cast<std::uint8_t>(record.modelId);
        out[at + Layout::kModelId + 1] = static_cast<std::uint8_t>(record.modelId >> 8);
        PutU32(out, at + Layout::kHidden1, record.hidden1);
        PutU32(out, at + Layout::kHidden2, record.hidden2);
        PutColumn(out, at + Layout::kVariants, record.variants);
        PutColumn(out, at + Layout::kAdd, record.add);
        PutColumn(out, at + Layout::kRemove, record.remove);
        at += Layout::kBytes;
    }
    return out;
}

std::vector<SDisplayPartTableRecord> SampleDisplayPartTables() {
    std::vector<SDisplayPartTableRecord> records;
    for (const std::uint16_t id : {kSampleDisplayBodies[0], kSampleDisplayBodies[1], kSampleDisplayHead}) {
        SDisplayPartTableRecord record;
        record.modelId = id;
        // Bit 31 is the last part and bit 0 is part 0: 0x7FFFFFFF lacks only bit 31, which the add
        // word 0x80000000 supplies.
        record.variants.fill(0x7FFFFFFFu);
        record.add[1] = 0x80000000u;
        record.remove[1] = 0x1u;
        records.push_back(record);
    }
    return records;
}

void AddSampleDisplayPartTables(ArchiveContent& archives) {
    archives[Layout::kFileId] = {WriteDisplayPartTables(SampleDisplayPartTables())};
}

}  // namespace content
