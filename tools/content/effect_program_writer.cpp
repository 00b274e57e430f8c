/*
 * Collects a program as 32-bit words and resolves named references afterwards. OffsetTo and Length
 * append a zero word and note its index, Label and End note the current position, and Words
 * patches a copy, so a name may be used before it is placed. Labels and ends are separate sets of
 * names.
 */
#include "tools/content/effect_program_writer.h"

#include <bit>

namespace content {

EffectProgramWriter& EffectProgramWriter::Float(float value) {
    return Raw(std::bit_cast<std::uint32_t>(value));
}

EffectProgramWriter& EffectProgramWriter::Floats(std::initializer_list<float> values) {
    for (float value : values) Float(value);
    return *this;
}

EffectProgramWriter& EffectProgramWriter::Raw(std::uint32_t word) {
    words.push_back(word);
    return *this;
}

EffectProgramWriter& EffectProgramWriter::OffsetTo(const std::string& name) {
    // Noted before Raw appends, so that it is the index of the placeholder itself.
    offsets.emplace_back(Position(), name);
    return Raw(0);
}

EffectProgramWriter& EffectProgramWriter::Label(const std::string& name) {
    // Placing a name again moves it for each offset that uses it, earlier ones too.
    labels[name] = Position();
    return *this;
}

EffectProgramWriter& EffectProgramWriter::Length(const std::string& name) {
    lengths.emplace_back(Position(), name);
    return Raw(0);
}

EffectProgramWriter& EffectProgramWriter::End(const std::string& name) {
    ends[name] = Position();
    return *this;
}

std::int64_t EffectProgramWriter::Find(const std::string& name) const {
    const auto label = labels.find(name);
    return label != labels.end() ? std::int64_t{label->second} : std::int64_t{-1};
}

std::vector<std::uint32_t> EffectProgramWriter::Words() const {
    std::vector<std::uint32_t> out = words;
    for (const auto& [at, name] : offsets) {
        const auto label = labels.find(name);
        // The distance is in bytes from the offset word itself: from word 2 to a label at 5 it is
        // 12, and from word 5 back to 2 it is -12, stored as 0xFFFFFFF4.
        if (label != labels.end())
            out[at] = static_cast<std::uint32_t>((std::int64_t{label->second} - at) * 4);
    }
    for (const auto& [at, name] : lengths) {
        const auto end = ends.find(name);
        // A length word at 2 with its end at 6 gives 3, for words 3 to 5, so the end must come
        // after the length word.
        if (end != ends.end()) out[at] = end->second - at - 1;
    }
    return out;
}

std::vector<std::uint8_t> EffectProgramWriter::Bytes() const {
    std::vector<std::uint8_t> out;
    for (std::uint32_t word : Words()) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return out;
}

}  // namespace content
