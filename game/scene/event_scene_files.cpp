/*
 * Decodes the event scene's binary files from a buffer the caller holds. Stream spans and caption
 * strings point into that buffer, so it must outlive them, while timing entries and placement
 * markers are copied out. Timing files need CountCaptionEntries first, because ReadCaptionEntry
 * relies on its bounds check and makes none itself.
 */
#include "game/scene/event_scene_files.h"

#include <cstring>

#include "game/scene/event_stream_format.h"
#include "math/byte_reader.h"

std::int32_t LocateSceneStreams(const std::uint8_t* file, std::uint32_t size,
                                SSceneStreamSpan out[SEventSceneFileLayout::kStreams]) {
    using Layout = SEventSceneFileLayout;
    // Cleared first, so an early return leaves every stream missing.
    for (std::int32_t k = 0; k < Layout::kStreams; ++k) out[k] = SSceneStreamSpan{};
    zuno::CByteReader reader(file, size);
    const std::uint32_t count = reader.ReadU32();
    if (reader.HasError()) return 0;
    // The table itself must fit; counted in 64 bits so a huge count cannot wrap.
    if (Layout::kEntries + static_cast<std::uint64_t>(count) * Layout::kEntryBytes > size) return 0;
    const std::int32_t used = count < static_cast<std::uint32_t>(Layout::kStreams)
                                  ? static_cast<std::int32_t>(count)
                                  : Layout::kStreams;
    for (std::int32_t k = 0; k < used; ++k) {
        const std::uint32_t start = zuno::LoadU32(file + Layout::kEntries + k * Layout::kEntryBytes);
        if (start >= size) continue;
        // The section ends at the nearest entry that begins after it.
        std::uint32_t end = size;
        // Entries may come in any order, so all of them are searched, including those past the
        // third. With offsets 100, 400 and 250 in a 600-byte file, the sections end at 250, 600
        // and 400.
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::uint32_t other = zuno::LoadU32(file + Layout::kEntries + j * Layout::kEntryBytes);
            if (other > start && other < end) end = other;
        }
        if (end - start < SEventStreamLayout::kData) continue;
        out[k].data = file + start;
        out[k].size = end - start;
    }
    // The table check already keeps count below 2^29, since size has 32 bits; the limit only keeps
    // the cast in range.
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(count);
}

int ReadCaptionTexts(const std::uint8_t* file, std::uint32_t size,
                     const char* strings[SCaptionTextLayout::kMaxTexts]) {
    using Layout = SCaptionTextLayout;
    for (std::uint32_t i = 0; i < Layout::kMaxTexts; ++i) strings[i] = "";
    if (file == nullptr || size > Layout::kMaxBytes || size < Layout::kEntries) return 0;
    std::uint32_t count = zuno::LoadU32(file + Layout::kCount);
    if (count > Layout::kMaxTexts) count = Layout::kMaxTexts;
    // Tests the limited count: a file declaring 2000 texts needs room for 1024 entries, 8196 bytes
    // in all, and the 32-bit sum cannot wrap.
    if (Layout::kEntries + count * Layout::kEntryBytes > size) return 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at =
            zuno::LoadU32(file + Layout::kEntries + i * Layout::kEntryBytes + Layout::kEntryString);
        if (at >= size) continue;
        // The terminator must lie inside the file, or reading the string would run past the
        // buffer.
        if (std::memchr(file + at, 0, size - at) == nullptr) continue;
        strings[i] = reinterpret_cast<const char*>(file + at);
    }
    return 1;
}

std::int32_t CountCaptionEntries(const std::uint8_t* file, std::uint32_t size) {
    using Layout = SCaptionTimingLayout;
    if (file == nullptr || size < Layout::kEntries) return -1;
    const std::uint32_t count = zuno::LoadU32(file + Layout::kCount);
    // Passing this also bounds count to about 214 million, so the signed result cannot turn
    // negative and be mistaken for -1.
    if (Layout::kEntries + static_cast<std::uint64_t>(count) * Layout::kEntryBytes > size) return -1;
    return static_cast<std::int32_t>(count);
}

SCaptionEntry ReadCaptionEntry(const std::uint8_t* file, std::uint32_t i) {
    using Layout = SCaptionTimingLayout;
    const std::uint8_t* at = file + Layout::kEntries + i * Layout::kEntryBytes;
    SCaptionEntry entry;
    entry.startFrame = zuno::LoadU32(at + Layout::kStartFrame);
    entry.durationFrames = zuno::LoadU32(at + Layout::kDurationFrames);
    entry.textIndex = zuno::LoadU32(at + Layout::kTextIndex);
    entry.hold = zuno::LoadU32(at + Layout::kHold);
    entry.delayFrames = zuno::LoadU32(at + Layout::kDelayFrames);
    return entry;
}

int ReadPlacementMarkers(const std::uint8_t* file, std::uint32_t size, SPlacementMarkerTable* table) {
    using Layout = SPlacementMarkerLayout;
    *table = SPlacementMarkerTable{};
    zuno::CByteReader header(file, size);
    const std::uint32_t groups = header.ReadU32();
    if (header.HasError() || groups > Layout::kMaxGroups) return 0;
    // At most 31 groups get here, so base is at most 252 and cannot wrap.
    const std::uint32_t base = Layout::kGroups + groups * Layout::kGroupEntryBytes;
    if (base > size) return 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t offset = zuno::LoadU32(file + Layout::kGroups + g * Layout::kGroupEntryBytes);
        // Compared by subtraction because base + offset could wrap for a huge offset; the check
        // above keeps size - base from going below zero.
        if (offset > size - base) return 0;
        zuno::CByteReader reader(file + base + offset, size - base - offset);
        const std::uint32_t markers = reader.ReadU32();
        if (reader.HasError() || markers > Layout::kMaxMarkers) return 0;
        SPlacementMarkerGroup group;
        group.count = markers;
        for (std::uint32_t m = 0; m < markers; ++m) {
            group.markers[m].x = static_cast<std::int32_t>(reader.ReadU32());
            group.markers[m].y = static_cast<std::int32_t>(reader.ReadU32());
            group.markers[m].z = static_cast<std::int32_t>(reader.ReadU32());
            group.markers[m].yaw = static_cast<std::int32_t>(reader.ReadU32());
        }
        // One check covers all the marker reads. The group is still a local copy, so a truncated
        // one never reaches the table.
        if (reader.HasError()) return 0;
        table->groups[g] = group;
        // Raised group by group: if group 2 fails, the table still counts groups 0 and 1.
        table->groupCount = g + 1;
    }
    return 1;
}
