/*
 * Serialises two small stage records: the motion block, which is a plain section file of its
 * clips, and the switch source list, which is a count followed by fixed-size records. The switch
 * writer sizes its buffer up front and fills it by offset, low byte first, leaving unassigned
 * bytes zero.
 */
#include "tools/content/stage_records_writer.h"

#include "game/stage/stage_records_format.h"
#include "tools/content/stage_file_writer.h"

namespace content {

std::vector<std::uint8_t> WriteStageMotionBlock(const std::vector<std::vector<std::uint8_t>>& clips) {
    // The block is laid out as a section table of its clips.
    return WriteSectionFile(clips);
}

std::vector<std::uint8_t> WriteStageSwitchSources(const std::vector<SStageSwitchSource>& sources) {
    using Source = SStageSwitchSourceLayout;
    std::vector<std::uint8_t> out(Source::kRecords + sources.size() * Source::kBytes, 0);
    // Writes in place through the captured buffer, so both bytes must lie within the size
    // allocated above.
    auto put16 = [&out](std::size_t at, std::uint16_t value) {
        out[at] = static_cast<std::uint8_t>(value);
        out[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    put16(Source::kCount, static_cast<std::uint16_t>(sources.size()));
    // The count is a 32-bit value stored as two halves: 0x00010002 puts 0x0002 at kCount and
    // 0x0001 two bytes later.
    put16(Source::kCount + 2, static_cast<std::uint16_t>(sources.size() >> 16));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SStageSwitchSource& source = sources[i];
        const std::size_t at = Source::kRecords + i * Source::kBytes;
        put16(at + Source::kKey, source.key);
        out[at + Source::kParam] = source.param;
        out[at + Source::kKind] = source.kind;
        out[at + Source::kState] = source.state;
        put16(at + Source::kValueA, source.valueA);
        put16(at + Source::kValueB, source.valueB);
        // The cast keeps the two's complement bits, so an angle of -1 is stored as FF FF.
        put16(at + Source::kAngle, static_cast<std::uint16_t>(source.angle));
    }
    return out;
}

}  // namespace content
