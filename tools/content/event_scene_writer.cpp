/*
 * Builds the binary files of an event scene from plain specs: command streams, the file that holds
 * them, caption texts and timings, placement markers and character substitutions. Each writer
 * first reserves a zeroed head or entry table and fills its fields by byte position; data of
 * varying length is appended behind it and its place written back into the table. Positions are
 * kept as indexes, not pointers, because the vector may move when it grows.
 */
#include "tools/content/event_scene_writer.h"

#include <cstring>

#include "game/scene/event_scene_format.h"
#include "game/scene/event_stream_format.h"

namespace content {
namespace {

// Keeps the low 16 bits of the value, so callers can pass a full-width count, but it must fit in
// 16 bits. The bytes must already exist in the vector.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, value);
}

constexpr std::uint16_t kAtTime = 10040;
constexpr std::uint16_t kEndScene = 10;

}  // namespace

// A negative value keeps its two's complement bits: -1 is stored as 0xFFFFFFFF.
SEventOperandSpec IntOperand(std::int32_t value) {
    return {SEventStreamLayout::kKindInt, static_cast<std::uint32_t>(value)};
}

SEventOperandSpec ShortOperand(std::uint16_t value) {
    return {SEventStreamLayout::kKindShort, value};
}

// The operand carries the float's bit pattern, not a converted number: 1.0 is stored as
// 0x3F800000.
SEventOperandSpec FloatOperand(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return {SEventStreamLayout::kKindFloat, bits};
}

SEventRecordSpec AtTimeRecord(std::int32_t frame) {
    return {kAtTime, {IntOperand(frame), IntOperand(0)}};
}

SEventRecordSpec EndSceneRecord() {
    return {kEndScene, {}};
}

// Lays out the head, the records one behind another, and last the aux table, whose offset in the
// head can be filled in only once the size of the records is known.
std::vector<std::uint8_t> WriteEventStream(std::span<const SEventRecordSpec> records, std::uint32_t auxCount) {
    using Layout = SEventStreamLayout;
    std::vector<std::uint8_t> out(Layout::kData, 0);
    PutU16(out, Layout::kMagicField, Layout::kMagic);
    PutU16(out, Layout::kVersionField, Layout::kVersion);
    PutU16(out, Layout::kCommandCount, static_cast<std::uint32_t>(records.size()));
    PutU16(out, Layout::kCommandArea, 0);
    for (const SEventRecordSpec& record : records) {
        const std::size_t at = out.size();
        // The record grows by its header and its operands in one step, so the writes below stay
        // inside the vector. The operand count goes into a single byte, which limits a record to
        // 255 operands.
        out.resize(at + Layout::kRecordHeader + record.operands.size() * Layout::kOperandBytes, 0);
        out[at + Layout::kRecordOperandCount] = static_cast<std::uint8_t>(record.operands.size());
        PutU16(out, at + Layout::kRecordCode, record.code);
        std::size_t operand = at + Layout::kRecordHeader;
        for (const SEventOperandSpec& given : record.operands) {
            PutU16(out, operand + Layout::kOperandKind, given.kind);
            PutU32(out, operand + Layout::kOperandValue, given.value);
            operand += Layout::kOperandBytes;
        }
    }
    // Counted from the start of the record area, not of the stream, and held in 16 bits, so the
    // records together must stay below 65536 bytes. With no records it is 0.
    PutU16(out, Layout::kAuxTable, static_cast<std::uint32_t>(out.size() - Layout::kData));
    // The count is written even when it is 0; the entries behind it are zeros.
    AppendU32(out, auxCount);
    out.resize(out.size() + auxCount * Layout::kAuxEntryBytes, 0);
    return out;
}

std::vector<std::uint8_t> WriteEventSceneFile(std::span<const std::vector<std::uint8_t>> streams) {
    using Layout = SEventSceneFileLayout;
    std::vector<std::uint8_t> out(Layout::kEntries + streams.size() * Layout::kEntryBytes, 0);
    PutU32(out, Layout::kCount, static_cast<std::uint32_t>(streams.size()));
    for (std::size_t k = 0; k < streams.size(); ++k) {
        // The offset counts from the start of the file and must be taken before the stream is
        // appended. An empty stream gets the same offset as the one after it.
        PutU32(out, Layout::kEntries + k * Layout::kEntryBytes + Layout::kEntryOffset,
               static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), streams[k].begin(), streams[k].end());
    }
    return out;
}

std::vector<std::uint8_t> WriteCaptionTexts(std::span<const std::string> texts) {
    using Layout = SCaptionTextLayout;
    std::vector<std::uint8_t> out(Layout::kEntries + texts.size() * Layout::kEntryBytes, 0);
    PutU32(out, Layout::kCount, static_cast<std::uint32_t>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PutU32(out, Layout::kEntries + i * Layout::kEntryBytes + Layout::kEntryString,
               static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), texts[i].begin(), texts[i].end());
        // With the terminator even an empty text takes one byte and has an offset of its own;
        // after a text of two characters the next one starts 3 bytes on.
        out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> WriteCaptionTiming(std::span<const SCaptionEntrySpec> entries) {
    using Layout = SCaptionTimingLayout;
    std::vector<std::uint8_t> out(Layout::kEntries + entries.size() * Layout::kEntryBytes, 0);
    PutU32(out, Layout::kCount, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries stay in the order given; they are not sorted by start frame.
        const std::size_t at = Layout::kEntries + i * Layout::kEntryBytes;
        PutU32(out, at + Layout::kStartFrame, entries[i].startFrame);
        PutU32(out, at + Layout::kDurationFrames, entries[i].durationFrames);
        PutU32(out, at + Layout::kTextIndex, entries[i].textIndex);
        PutU32(out, at + Layout::kHold, entries[i].hold);
        PutU32(out, at + Layout::kDelayFrames, entries[i].delayFrames);
    }
    return out;
}

std::vector<std::uint8_t> WritePlacementMarkers(const std::vector<std::vector<SPlacementMarkerSpec>>& groups) {
    using Layout = SPlacementMarkerLayout;
    std::vector<std::uint8_t> out(Layout::kGroups + groups.size() * Layout::kGroupEntryBytes, 0);
    PutU32(out, Layout::kGroupCount, static_cast<std::uint32_t>(groups.size()));
    // Group offsets count from here, the end of the group table, so the first is 0. A group of 2
    // markers takes 4 + 2 * 16 = 36 bytes, which puts the next group at 36, and an empty group is
    // just its zero count.
    const std::size_t base = out.size();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        PutU32(out, Layout::kGroups + g * Layout::kGroupEntryBytes, static_cast<std::uint32_t>(out.size() - base));
        AppendU32(out, static_cast<std::uint32_t>(groups[g].size()));
        for (const SPlacementMarkerSpec& marker : groups[g]) {
            AppendU32(out, static_cast<std::uint32_t>(marker.x));
            AppendU32(out, static_cast<std::uint32_t>(marker.y));
            AppendU32(out, static_cast<std::uint32_t>(marker.z));
            AppendU32(out, static_cast<std::uint32_t>(marker.yaw));
        }
    }
    return out;
}

std::vector<std::uint8_t> WriteCharacterSubstitutions(std::span<const SCharacterSubstitutionSpec> entries) {
    using Layout = SCharacterSubstitutionLayout;
    std::vector<std::uint8_t> out(Layout::kEntries + entries.size() * Layout::kEntryBytes, 0);
    PutU32(out, Layout::kCount, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t e = 0; e < entries.size(); ++e) {
        // Entries have a fixed size, so the place follows from the index alone and the file does
        // not grow after its first allocation.
        const std::size_t at = Layout::kEntries + e * Layout::kEntryBytes;
        out[at + Layout::kTag] = entries[e].tag;
        out[at + Layout::kMode] = entries[e].mode;
        PutU16(out, at + Layout::kKey, entries[e].key);
        PutU16(out, at + Layout::kFrom, entries[e].from);
        PutU16(out, at + Layout::kTo, entries[e].to);
    }
    return out;
}

}  // namespace content
