// The record operator programs are evaluated against in these tests, and the run of one program: verified
// against the record's size, evaluated, and checked to leave the cursor on the word after the root.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect/programs/effect_program.h"
#include "engine/effect/programs/effect_program_format.h"
#include "engine/effect/programs/effect_program_verifier.h"
#include "tools/content/effect_program_writer.h"

namespace effect_test {

using W = content::EffectProgramWriter;
namespace ep = zuno::effect_program;

// Byte offsets of the record's fields.
inline constexpr std::uint32_t kF0 = 0;  // floats 2, 3, 4, 0.5, 8, 1, -1, 10
inline constexpr std::uint32_t kF1 = 4;
inline constexpr std::uint32_t kF2 = 8;
inline constexpr std::uint32_t kF3 = 12;
inline constexpr std::uint32_t kF4 = 16;
inline constexpr std::uint32_t kVectorA = 32;    // (3, 0, 4, 7)
inline constexpr std::uint32_t kVectorB = 48;    // (1, 2, 3, 1)
inline constexpr std::uint32_t kMatrix = 64;     // translation by (1, 2, 3)
inline constexpr std::uint32_t kRelative = 128;  // -128: a relative rebind here lands on the record's start
inline constexpr std::uint32_t kHandle = 132;    // 0: the first entry of the handle table
inline constexpr std::uint32_t kRecord = 136;    // an inline handler record bound to object row 0

struct SRecord {
    float floats[8] = {2, 3, 4, 0.5f, 8, 1, -1, 10};
    zuno::S_VECTOR4 a = {3, 0, 4, 7};
    zuno::S_VECTOR4 b = {1, 2, 3, 1};
    zuno::S_MATRIX44 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    std::int32_t relative = -128;
    std::uint32_t handle = 0;
    std::uint32_t record[4] = {0, 5, 0, 0};
    std::uint32_t pad[2] = {};
};
static_assert(sizeof(SRecord) == 160);

// The record a handle names: its first float is 100.
struct SOther {
    float floats[4] = {100, 200, 300, 400};
};

class EffectProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        zuno::SetEffectHandleTable(&handles);
        *zuno::GetEffectProgramRegisters() = {};
    }
    void TearDown() override {
        zuno::SetEffectHandleTable(nullptr);
        *zuno::GetEffectProgramRegisters() = {};
    }

    // The program's words followed by a sentinel; verified first, then run by `evaluate` from word 0. Values
    // that program constants refer to follow the root from the label "data".
    template <class Evaluate>
    void Run(ep::EValueType type, const W& writer, Evaluate evaluate) {
        words = writer.Words();
        const std::int64_t data = writer.Find("data");
        const auto rootWords = static_cast<std::uint32_t>(data >= 0 ? data : std::int64_t(words.size()));
        words.push_back(0xDEADBEEF);
        zuno::S_EFFECT_PROGRAM_FAULT fault{};
        std::uint32_t end = 0;
        const zuno::S_EFFECT_PROGRAM_CHECK check = {words.data(), static_cast<std::uint32_t>(words.size()), 0,
                                                    type, sizeof(SRecord)};
        ASSERT_TRUE(zuno::VerifyEffectProgram(check, &fault, &end))
            << fault.reason << " at word " << fault.word;
        zuno::EffectCursor cursor = words.data();
        evaluate(cursor, reinterpret_cast<const std::uint8_t*>(&record));
        EXPECT_EQ(cursor - words.data(), rootWords) << "the cursor ends after the root";
        EXPECT_EQ(end, rootWords) << "the verifier ends after the root";
    }

    float Scalar(const W& writer) {
        float result = 0.0f;
        Run(ep::EValueType::kScalar, writer, [&](zuno::EffectCursor& cursor, const std::uint8_t* context) {
            result = zuno::EvalEffectScalar(cursor, context);
        });
        return result;
    }

    zuno::S_VECTOR4 Vector(const W& writer) {
        zuno::S_VECTOR4 result{};
        Run(ep::EValueType::kVector, writer, [&](zuno::EffectCursor& cursor, const std::uint8_t* context) {
            zuno::S_VECTOR4 buffer = {-9, -9, -9, -9};
            result = *zuno::EvalEffectVector(cursor, context, &buffer);
        });
        return result;
    }

    zuno::S_MATRIX44 Matrix(const W& writer, const zuno::S_MATRIX44& start = {}) {
        zuno::S_MATRIX44 result{};
        Run(ep::EValueType::kMatrix, writer, [&](zuno::EffectCursor& cursor, const std::uint8_t* context) {
            zuno::S_MATRIX44 buffer = start;
            result = *zuno::EvalEffectMatrix(cursor, context, &buffer);
        });
        return result;
    }

    SRecord record;
    SOther other;
    const std::uint8_t* entries[1] = {reinterpret_cast<const std::uint8_t*>(&other)};
    zuno::S_EFFECT_HANDLE_TABLE handles = {entries, 1};
    std::vector<std::uint32_t> words;
};

// Writers of the small operands the tables repeat.
inline W& Constant(W& w, float value) {
    return w.Scalar(ep::scalar::kConstant).Float(value);
}
inline W& VectorConstant(W& w, const char* label) {
    return w.Vector(ep::vector::kConstant).OffsetTo(label);
}
inline W& Compose(W& w, float x, float y, float z, float rawW) {
    w.Vector(ep::vector::kCompose);
    Constant(w, x);
    Constant(w, y);
    Constant(w, z);
    return w.Float(rawW);
}

}  // namespace effect_test
