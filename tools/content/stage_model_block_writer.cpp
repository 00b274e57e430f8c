/*
 * Serialises the stage model block as a section file of counted tables. WriteStageModelBlock
 * passes each list to WriteTable, which sizes and zeroes the table, writes the count and calls
 * back once per row to fill in the fields. Row order is kept, so a row's index in the input vector
 * is its index in the file.
 */
#include "tools/content/stage_model_block_writer.h"

#include <cstring>

#include "game/stage/stage_model_block_format.h"
#include "tools/content/stage_file_writer.h"

namespace content {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Writes by shifts, so the result is little-endian on any host; out must already hold at + 4
// bytes.
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The count word, then count entries of entryBytes, each filled by put(entry bytes, index).
template <class Put>
std::vector<std::uint8_t> WriteTable(std::size_t count, std::uint32_t entryBytes, Put put) {
    // The whole table is allocated as zeros first, so put needs to write only the fields it knows
    // and any gap in a row stays zero. An empty list still yields its count word.
    std::vector<std::uint8_t> out(SStageModelBlockLayout::kCountBytes + count * entryBytes, 0);
    PutU32(out, 0, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) put(out, SStageModelBlockLayout::kCountBytes + i * entryBytes, i);
    return out;
}

}  // namespace

std::vector<std::uint8_t> WriteStageModelBlock(const SStageModelBlockFile& file) {
    using T = SStageTypeEntryLayout;
    using N = SStageNodeClassLayout;
    using M = SStageMaterialClassLayout;
    // Starts with every table empty. The layout's constants pick the slots, so the order of the
    // assignments below does not matter.
    std::vector<std::vector<std::uint8_t>> tables(SStageModelBlockLayout::kTables);
    tables[SStageModelBlockLayout::kTypeTable] = WriteTable(
        file.types.size(), T::kBytes, [&](std::vector<std::uint8_t>& out, std::size_t at, std::size_t i) {
            PutU32(out, at + T::kTypeId, file.types[i].typeId);
            PutU32(out, at + T::kParameter, file.types[i].parameter);
        });
    tables[SStageModelBlockLayout::kNodeClassTable] =
        WriteTable(file.nodeClasses.size(), N::kBytes,
                   [&](std::vector<std::uint8_t>& out, std::size_t at, std::size_t i) {
                       for (std::size_t k = 0; k < 3; ++k) {
                           std::uint32_t bits = 0;
                           // Copies the float's bit pattern, where a cast would convert the value:
                           // 1.0f must go out as 0x3F800000, bytes 00 00 80 3F, and not as the
                           // integer 1.
                           std::memcpy(&bits, &file.nodeClasses[i].values[k], sizeof(bits));
                           PutU32(out, at + N::kValues + 4 * k, bits);
                       }
                       out[at + N::kByte] = file.nodeClasses[i].byte;
                   });
    tables[SStageModelBlockLayout::kMaterialClassTable] =
        WriteTable(file.materialClasses.size(), M::kBytes,
                   [&](std::vector<std::uint8_t>& out, std::size_t at, std::size_t i) {
                       const SStageMaterialClass& entry = file.materialClasses[i];
                       // The signed mask keeps its bits, so -1 is stored as 0xFF.
                       out[at + M::kMask] = static_cast<std::uint8_t>(entry.mask);
                       PutU16(out, at + M::kBits, entry.bits);
                       out[at + M::kMask2] = entry.mask2;
                       out[at + M::kBits2] = entry.bits2;
                   });
    using G = SStageGateDefinitionLayout;
    tables[SStageModelBlockLayout::kGateDefinitionTable] =
        WriteTable(file.gateDefinitions.size(), G::kBytes,
                   [&](std::vector<std::uint8_t>& out, std::size_t at, std::size_t i) {
                       const SStageGateDefinition& gate = file.gateDefinitions[i];
                       for (std::size_t k = 0; k < G::kSlots; ++k) {
                           // Roles and kinds are two parallel arrays in the row, not pairs: slot 2
                           // has its role at kRoles + 8 and its kind at kKinds + 2. An empty role
                           // of -1 becomes FF FF FF FF.
                           PutU32(out, at + G::kRoles + 4 * k, static_cast<std::uint32_t>(gate.roles[k]));
                           out[at + G::kKinds + k] = gate.kinds[k];
                       }
                       out[at + G::kNoLink] = gate.noLink;
                       out[at + G::kEmitterMode] = gate.emitterMode;
                       std::uint32_t bits = 0;
                       std::memcpy(&bits, &gate.duration, sizeof(bits));
                       PutU32(out, at + G::kDuration, bits);
                   });
    // Effect and sound sets have the same row type and differ only in the row size taken from
    // their layouts.
    const auto writeRows = [](const std::vector<SStageSetRow>& rows, std::uint32_t bytes) {
        return WriteTable(rows.size(), bytes, [&](std::vector<std::uint8_t>& out, std::size_t at, std::size_t i) {
            // The 16 words fill 32 bytes, so the row size passed in must be at least that, or the
            // last row would run past the table. A word of -1 is stored as FF FF.
            for (std::size_t k = 0; k < rows[i].words.size(); ++k)
                PutU16(out, at + 2 * k, static_cast<std::uint16_t>(rows[i].words[k]));
        });
    };
    tables[SStageModelBlockLayout::kEffectSetTable] = writeRows(file.effectSets, SStageEffectSetLayout::kBytes);
    tables[SStageModelBlockLayout::kSoundSetTable] = writeRows(file.soundSets, SStageSoundSetLayout::kBytes);
    return WriteSectionFile(tables);
}

}  // namespace content
