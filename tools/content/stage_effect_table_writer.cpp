/*
 * Turns the stage's effect and sound entries into flat tables of fixed-size records, in the order
 * given. There is no head or count, so the number of entries shows only in the size, and an empty
 * list gives an empty result.
 */
#include "tools/content/stage_effect_table_writer.h"

#include "game/stage/stage_effect_table_format.h"

namespace content {

namespace {

// Writes in place, low byte first; -1 becomes four 0xFF bytes. The table must already reach at +
// 4.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
    const auto word = static_cast<std::uint32_t>(value);
    for (std::size_t b = 0; b < 4; ++b) out[at + b] = static_cast<std::uint8_t>(word >> (8 * b));
}

}  // namespace

std::vector<std::uint8_t> WriteStageEffectTable(const std::vector<SStageEffectEntry>& entries) {
    using Layout = SStageEffectTableLayout;
    // Sized in full because PutWord does not grow it; record bytes that no field covers stay zero.
    std::vector<std::uint8_t> out(entries.size() * Layout::kBytes, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = i * Layout::kBytes;
        PutWord(out, at + Layout::kKey, entries[i].key);
        PutWord(out, at + Layout::kRow, entries[i].row);
        PutWord(out, at + Layout::kParameter, entries[i].parameter);
    }
    return out;
}

std::vector<std::uint8_t> WriteStageSoundTable(const std::vector<SStageSoundEntry>& entries) {
    using Layout = SStageSoundTableLayout;
    std::vector<std::uint8_t> out(entries.size() * Layout::kBytes, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = i * Layout::kBytes;
        PutWord(out, at + Layout::kKey, entries[i].key);
        PutWord(out, at + Layout::kSoundId, entries[i].soundId);
        PutWord(out, at + Layout::kParameter, entries[i].parameter);
    }
    return out;
}

}  // namespace content
