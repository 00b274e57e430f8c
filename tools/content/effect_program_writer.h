// Operator programs as the engine's effect evaluator reads them (engine/effect/programs/
// effect_program_format.h): opcodes, constants, context offsets, self-relative offsets and lengths written by
// name, so that the code that builds a program reads like the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace content {

class EffectProgramWriter {
public:
    // An opcode at a position of that type (the numbers of effect_program_format.h).
    EffectProgramWriter& Scalar(std::uint32_t code) { return Raw(code); }
    EffectProgramWriter& Vector(std::uint32_t code) { return Raw(code); }
    EffectProgramWriter& Matrix(std::uint32_t code) { return Raw(code); }
    EffectProgramWriter& AnglePair(std::uint32_t code) { return Raw(code); }
    EffectProgramWriter& Object(std::uint32_t code) { return Raw(code); }
    EffectProgramWriter& Statement(std::uint32_t code) { return Raw(code); }

    EffectProgramWriter& Float(float value);
    EffectProgramWriter& Floats(std::initializer_list<float> values);
    EffectProgramWriter& Count(std::uint32_t count) { return Raw(count); }
    // A byte offset into the context.
    EffectProgramWriter& Field(std::uint32_t byteOffset) { return Raw(byteOffset); }
    EffectProgramWriter& Raw(std::uint32_t word);

    // A self-relative offset to where Label(name) stands, resolved by Words().
    EffectProgramWriter& OffsetTo(const std::string& name);
    EffectProgramWriter& Label(const std::string& name);
    // A length word counting the words from after it to End(name).
    EffectProgramWriter& Length(const std::string& name);
    EffectProgramWriter& End(const std::string& name);

    // Where Label(name) stands, or -1 when it was never placed.
    std::int64_t Find(const std::string& name) const;
    // The index the next word gets.
    std::uint32_t Position() const { return static_cast<std::uint32_t>(words.size()); }
    // The words with every offset and length filled in; a name never placed leaves its word 0.
    std::vector<std::uint32_t> Words() const;
    // The same, little-endian.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::vector<std::uint32_t> words;
    std::map<std::string, std::uint32_t> labels;
    std::map<std::string, std::uint32_t> ends;
    std::vector<std::pair<std::uint32_t, std::string>> offsets;
    std::vector<std::pair<std::uint32_t, std::string>> lengths;
};

}  // namespace content
