/*
 * Builds the effect list, the effect info file and the empty mesh file as byte images. The first
 * two store a little-endian count in their head; the list goes on with a table of offsets and then
 * the entries, the info file with records of fixed size. Effect images are copied unchanged, and
 * the empty mesh file is what EffectMeshWriter builds when nothing was added to it.
 */
#include "tools/content/effect_list_writer.h"

#include "game/camera/effect_info_format.h"
#include "game/camera/effect_list_format.h"
#include "tools/content/effect_mesh_writer.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteEffectList(const std::vector<std::vector<std::uint8_t>>& effects) {
    const auto count = static_cast<std::uint32_t>(effects.size());
    std::vector<std::uint8_t> out(SEffectListLayout::kOffsets + std::size_t{count} * SEffectListLayout::kOffsetBytes);
    PutU32(out, SEffectListLayout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Taken before the entry header is added, so the offset counts from the start of the file
        // and names the header, not the image behind it. With 16-byte headers, a 100-byte effect
        // puts the next entry 116 bytes further on, without padding.
        const std::size_t at = out.size();
        PutU32(out, SEffectListLayout::kOffsets + 4 * i, static_cast<std::uint32_t>(at));
        out.resize(at + SEffectListEntryLayout::kHeaderBytes);
        PutU32(out, at + SEffectListEntryLayout::kDataSize, static_cast<std::uint32_t>(effects[i].size()));
        out.insert(out.end(), effects[i].begin(), effects[i].end());
    }
    return out;
}

std::vector<std::uint8_t> WriteEffectInfoFile(const std::vector<EffectInfoRecord>& records) {
    const auto count = static_cast<std::uint32_t>(records.size());
    std::vector<std::uint8_t> out(SEffectInfoFileLayout::kHeaderBytes +
                                  std::size_t{count} * SEffectInfoFileLayout::kRecordBytes);
    PutU32(out, SEffectInfoFileLayout::kCount, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = SEffectInfoFileLayout::kHeaderBytes + std::size_t{i} * SEffectInfoFileLayout::kRecordBytes;
        PutU32(out, at + SEffectInfoRecordLayout::kFlags, records[i].flags);
        out[at + SEffectInfoRecordLayout::kReserved4] = 255;
        out[at + SEffectInfoRecordLayout::kReserved5] = 255;
        out[at + SEffectInfoRecordLayout::kBehaviour] = records[i].behaviour;
    }
    return out;
}

std::vector<std::uint8_t> WriteEmptyEffectMeshFile() {
    return EffectMeshWriter().Build();
}

}  // namespace content
