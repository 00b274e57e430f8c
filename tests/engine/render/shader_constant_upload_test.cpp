// Binding table entries to programs and uploading them, observed as the constant writes that reach the
// stand-in device.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_registers.h"
#include "tests/engine/render/constant_call_log.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using content::EShaderRegisterSet;
using zuno::CShaderParameterTable;
using zuno::S_SHADER_CONSTANT_RECORD;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_SHADER_PARAMETER_DESC_NODE;
using zuno::S_SHADER_PARAMETER_ENTRY;
using zuno::ShaderParamBit;

// Not zero, so an upload that ignored the start register would show. In a register word of the
// float set it reads 0x200A.
constexpr std::uint16_t kRegister = 10;

// Handle cases are bound with BindVertexConstants and Register cases with MergeVertexRegisters;
// the same data may then be sent as different calls.
enum class EPath { Handle, Register };

// One entry "p" of a type and count, programs declaring it at register 10, and a span to upload.
struct SUploadCase {
    const char* label;
    std::uint8_t type;
    // Zero stands for a single value, a larger number for an array of that many elements.
    std::uint16_t count;
    EPath path;
    std::uint16_t registerSet;  // of the register path, and of the program's declaration
    // May be smaller than the entry's count; an upload must not go past it.
    std::uint16_t registers;    // elements the program provides (the record's count)
    // First and length go into the entry's dirty span as they are; single values use 0 and 0.
    std::uint16_t first;
    std::uint16_t length;
    // In the order the device should receive them. An empty list means that nothing may be sent.
    std::vector<SConstantCall> expected;
};

// Element e of the test data holds 10e + 1, 10e + 2, ... in its components (ints likewise).
float Value(std::uint32_t element, std::uint32_t component) {
    // Element 2, component 1 gives 22. Components may run past 3: a matrix counts as one element
    // with components 0 to 15, so matrix 0 holds 1 to 16 and matrix 1 holds 11 to 26.
    return static_cast<float>(10 * element + component + 1);
}

SConstantCall FloatCall(std::uint32_t start, std::vector<float> floats) {
    // Members of a braced list are initialized from left to right, so the size is read before the
    // vector is moved from.
    return {
        true, EConstantBank::Float, start, static_cast<std::uint32_t>(floats.size() / 4), std::move(floats),
        {}};
}

SConstantCall IntCall(std::uint32_t start, std::vector<std::int32_t> words) {
    // An integer register takes four words, hence the division; {11, 0, 1, 0} counts as one
    // register.
    return {true, EConstantBank::Int, start, static_cast<std::uint32_t>(words.size() / 4),
            {},   std::move(words)};
}

SConstantCall BoolCall(std::uint32_t start, std::vector<std::int32_t> words) {
    // A boolean register takes a single word, so the count is the number of words, with no
    // division.
    return {true, EConstantBank::Bool, start, static_cast<std::uint32_t>(words.size()), {}, std::move(words)};
}

// float4 elements [first, first + n) of the test data.
std::vector<float> Vectors(std::uint32_t first, std::uint32_t n) {
    // Vectors(2, 1) gives 21, 22, 23, 24, the third element alone.
    std::vector<float> floats;
    for (std::uint32_t e = first; e < first + n; ++e) {
        for (std::uint32_t c = 0; c < 4; ++c) floats.push_back(Value(e, c));
    }
    return floats;
}

// Matrix m of the test data transposed.
std::vector<float> TransposedMatrix(std::uint32_t m) {
    std::vector<float> floats;
    for (std::uint32_t r = 0; r < 4; ++r) {
        // Each output row gathers one column of the source: matrix 0 comes out as 1, 5, 9, 13,
        // then 2, 6, 10, 14 and so on.
        for (std::uint32_t c = 0; c < 4; ++c) floats.push_back(Value(m, c * 4 + r));
    }
    return floats;
}

// The two paths differ most in partial spans. For elements [2,3) of a four-element array, the
// handle path sends elements 0 to 2 from register 10, while the register path sends element 2 to
// register 12. Both stop at the registers the program provides: two registers cut four elements to
// two, and a span starting at element 3 then sends nothing.
std::vector<SUploadCase> UploadCases() {
    // Scalars change shape with their target. By register, an int becomes {v, 0, 1, 0} in an
    // integer register and four copies of v in a float register; by handle it becomes {v, 0, 0,
    // 0}. Shorter vectors are padded with zeros and read from packed data, so the second float3 is
    // 4, 11, 12. A matrix takes four registers, so matrix 1 starts at register 14.
    return {
        {"float4[4] span [2,3) by handle: the prefix",
         zuno::kShaderParamFloat4,
         4,
         EPath::Handle,
         2,
         4,
         2,
         1,
         {FloatCall(kRegister, Vectors(0, 3))}},
        {"float4[4] span [2,3) by register: the span only",
         zuno::kShaderParamFloat4,
         4,
         EPath::Register,
         2,
         4,
         2,
         1,
         {FloatCall(kRegister + 2, Vectors(2, 1))}},
        {"float4[4] with 2 registers by handle",
         zuno::kShaderParamFloat4,
         4,
         EPath::Handle,
         2,
         2,
         0,
         4,
         {FloatCall(kRegister, Vectors(0, 2))}},
        {"float4[4] span past 2 registers by register",
         zuno::kShaderParamFloat4,
         4,
         EPath::Register,
         2,
         2,
         3,
         1,
         {}},
        {"float4 single by handle",
         zuno::kShaderParamFloat4,
         0,
         EPath::Handle,
         2,
         1,
         0,
         0,
         {FloatCall(kRegister, Vectors(0, 1))}},
        {"float4 single by register",
         zuno::kShaderParamFloat4,
         0,
         EPath::Register,
         2,
         1,
         0,
         0,
         {FloatCall(kRegister, Vectors(0, 1))}},
        {"int to an integer register",
         zuno::kShaderParamInt,
         0,
         EPath::Register,
         1,
         1,
         0,
         0,
         {IntCall(kRegister, {1, 0, 1, 0})}},
        {"int to a float register",
         zuno::kShaderParamInt,
         0,
         EPath::Register,
         2,
         1,
         0,
         0,
         {FloatCall(kRegister, {1, 1, 1, 1})}},
        {"int by handle",
         zuno::kShaderParamInt,
         0,
         EPath::Handle,
         1,
         1,
         0,
         0,
         {IntCall(kRegister, {1, 0, 0, 0})}},
        {"int[8] to integer registers",
         zuno::kShaderParamInt,
         8,
         EPath::Register,
         1,
         8,
         1,
         2,
         {IntCall(kRegister + 1, {11, 0, 1, 0}), IntCall(kRegister + 2, {21, 0, 1, 0})}},
        {"bool[3] to boolean registers",
         zuno::kShaderParamBool,
         3,
         EPath::Register,
         0,
         3,
         0,
         3,
         {BoolCall(kRegister, {1, 11, 21})}},
        {"bool[3] to float registers",
         zuno::kShaderParamBool,
         3,
         EPath::Register,
         2,
         3,
         1,
         2,
         {FloatCall(kRegister + 1, {11, 11, 11, 11}), FloatCall(kRegister + 2, {21, 21, 21, 21})}},
        {"float[3] by register, replicated",
         zuno::kShaderParamFloat,
         3,
         EPath::Register,
         2,
         3,
         1,
         1,
         {FloatCall(kRegister + 1, {2, 2, 2, 2})}},
        {"float2[2] by register",
         zuno::kShaderParamFloat2,
         2,
         EPath::Register,
         2,
         2,
         0,
         2,
         {FloatCall(kRegister, {1, 2, 0, 0}), FloatCall(kRegister + 1, {3, 4, 0, 0})}},
        {"float3[2] by handle",
         zuno::kShaderParamFloat3,
         2,
         EPath::Handle,
         2,
         2,
         0,
         2,
         {FloatCall(kRegister, {1, 2, 3, 0, 4, 11, 12, 0})}},
        {"float4x4[2] by register: eight registers, transposed",
         zuno::kShaderParamMatrix,
         2,
         EPath::Register,
         2,
         2,
         0,
         2,
         {FloatCall(kRegister, TransposedMatrix(0)), FloatCall(kRegister + 4, TransposedMatrix(1))}},
        {"float4x4[2] span [1,2) by register",
         zuno::kShaderParamMatrix,
         2,
         EPath::Register,
         2,
         2,
         1,
         1,
         {FloatCall(kRegister + 4, TransposedMatrix(1))}},
        {"float4x4 single by register",
         zuno::kShaderParamMatrix,
         0,
         EPath::Register,
         2,
         1,
         0,
         0,
         {FloatCall(kRegister, TransposedMatrix(0))}},
        {"float4x4 single by handle, column-major as the register path",
         zuno::kShaderParamMatrix,
         0,
         EPath::Handle,
         2,
         1,
         0,
         0,
         {FloatCall(kRegister, TransposedMatrix(0))}},
    };
}

content::SShaderConstant Declaration(const SUploadCase& c) {
    // A declaration needs at least one element, even if a case provides no registers.
    const std::uint16_t elements = std::max<std::uint16_t>(1, c.registers);
    // Matters for int and bool entries, which can be declared in a float register as well as in
    // their own set; the other types do not use it.
    const auto set = static_cast<EShaderRegisterSet>(c.registerSet);
    switch (c.type) {
        case zuno::kShaderParamFloat:
            return VectorConstant("p", kRegister, elements, 1);
        case zuno::kShaderParamFloat2:
            return VectorConstant("p", kRegister, elements, 2);
        case zuno::kShaderParamFloat3:
            return VectorConstant("p", kRegister, elements, 3);
        case zuno::kShaderParamInt:
            return IntConstant("p", kRegister, elements, set);
        case zuno::kShaderParamBool:
            return BoolConstant("p", kRegister, elements, set);
        case zuno::kShaderParamMatrix:
            return MatrixConstant("p", kRegister, elements);
        default:
            return VectorConstant("p", kRegister, elements);
    }
}

class ConstantUploadTest : public ShaderConstantsTest {};

// For each case the test builds a one-entry table, gives it values, binds it by the case's path,
// sets the dirty span and compares the device calls of one upload. The order counts, since binding
// marks a span of its own.
TEST_F(ConstantUploadTest, UploadsSendTheSpanThePathAndTheTypeAsk) {
    for (const SUploadCase& c : UploadCases()) {
        SCOPED_TRACE(c.label);
        // Descriptor, node and storage live for one round, so no case sees the state of another.
        const S_SHADER_PARAMETER_DESC desc[] = {{"p", zuno::kShaderStageVertex, c.type, c.count}};
        const S_SHADER_PARAMETER_DESC_NODE node = {nullptr, 0, 1, desc};
        zuno::TShaderParameterTableStorage<1> storage{};
        CShaderParameterTable& table = storage.table;
        // Decides from type and count where the entry's values live, which the branches on its
        // source below depend on.
        table.Initialize(&node);
        S_SHADER_PARAMETER_ENTRY& entry = table.Entry(0);

        float data[128];
        // Laid out as float4 elements. The narrower types read the same floats without gaps:
        // float2 elements are 1, 2 and then 3, 4.
        for (std::uint32_t i = 0; i < 128; ++i) data[i] = Value(i / 4, i % 4);
        std::int32_t words[8];
        // The values are 1, 11, 21 up to 71, one for each element of the longest integer case.
        for (std::uint32_t i = 0; i < 8; ++i) words[i] = static_cast<std::int32_t>(10 * i + 1);
        const bool integral = c.type == zuno::kShaderParamInt || c.type == zuno::kShaderParamBool;
        // Inline entries take their values through a setter; the others are given the address of
        // an array and its size in bytes.
        if (entry.source == zuno::kShaderSourceInline) {
            if (integral) {
                // A count of zero still means one value to set.
                table.SetIntValues(0, std::max<std::uint16_t>(1, c.count), words);
            } else {
                zuno::SetShaderParamFloats(&table, 0, data, 4);
            }
        } else if (integral) {
            ASSERT_TRUE(table.BindArrayKind2(0, words, sizeof(words)));
        } else {
            // A single value has no count to multiply, so 64 bytes are given: the sixteen floats
            // of one matrix.
            ASSERT_TRUE(table.BindArrayKind2(
                0, data, c.count == 0 ? 64u : c.count * zuno::ShaderParamElementSize(c.type)));
        }
        // For a single value the matrix layout of the data is element 0 (values 1 to 16).
        if (c.type == zuno::kShaderParamMatrix) {
            // Refilling after the bind works because the table reads the array at upload time.
            // With the earlier layout the fifth float would be 11, and the expected transposed
            // matrix needs 5 there.
            for (std::uint32_t i = 0; i < 32; ++i) data[i] = Value(i / 16, i % 16);
        }

        zuno::CDX9HLVertexShader* program = MakeVertexProgram({Declaration(c)});
        ASSERT_NE(program, nullptr);
        // The program is made current first, so that the constants are written while it is set.
        device->SetVertexShader(program);
        auto binding = Bind(program, {"p"});
        // The case decides how many registers count as provided, whatever the compiled declaration
        // says.
        binding->records[0].registerCount = c.registers;
        if (c.path == EPath::Handle) {
            // Forced, so the entry is bound and marked whatever the table held before.
            table.BindVertexConstants(&binding->list, 0, true);
        } else {
            zuno::S_REGISTER_OCCUPANCY occupancy{};
            // Set in the top four bits, register below: set 2 gives 0x200A, set 1 gives 0x100A and
            // set 0 gives 0x000A.
            binding->records[0].registerWord = static_cast<std::uint16_t>(c.registerSet << 12 | kRegister);
            // The occupancy starts empty, so one entry cannot collide with anything; -1 means no
            // conflict.
            ASSERT_EQ(table.MergeVertexRegisters(&binding->list, 0, &occupancy), -1);
            // Bit 0 stands for entry 0. Binding by handle sets it on its own; on this path the
            // test does.
            table.enabled |= 1;
        }
        // Set after binding, which marks the whole bound range; the other way round the case's own
        // span would be lost.
        entry.dirtyFirst = c.first;
        entry.dirtyLength = c.length;

        // Created this late so that just the upload's writes are compared.
        CConstantCallLog log;
        // The added bit asks for entry 0 even if binding or merging left it unmarked.
        table.Upload(device, table.dirty | 1);
        // Must stop the case on a mismatch, because the loop below indexes the log by the expected
        // calls.
        ASSERT_EQ(log.Calls().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const SConstantCall& call = log.Calls()[i];
            const SConstantCall& want = c.expected[i];
            EXPECT_EQ(call.bank, want.bank) << i;
            EXPECT_EQ(call.start, want.start) << i;
            EXPECT_EQ(call.count, want.count) << i;
            EXPECT_EQ(call.floats, want.floats) << i;
            EXPECT_EQ(call.words, want.words) << i;
        }
        // An upload uses up the span, even when the program's registers were too few for anything
        // to be sent.
        EXPECT_EQ(entry.dirtyLength, 0);
        // Takes the program off the device before the next case makes its own.
        device->SetVertexShader(nullptr);
    }
}

// Four float4 entries: "a" on both stages, "b" vertex only, "c" pixel only, "d" both.
constexpr S_SHADER_PARAMETER_DESC kPair[] = {
    {"a", 3, zuno::kShaderParamFloat4, 0},
    {"b", 1, zuno::kShaderParamFloat4, 4},
    {"c", 2, zuno::kShaderParamFloat4, 0},
    {"d", 3, zuno::kShaderParamFloat4, 4},
};
// The count must match both kPair and the four entries of the fixture's storage.
constexpr S_SHADER_PARAMETER_DESC_NODE kPairNode = {nullptr, 0, 4, kPair};

// One table and a program for each stage, with overlapping sets of constants, to follow handles,
// registers and dirty spans through binding and merging.
class ConstantBindingTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        table().Initialize(&kPairNode);
        // The array entries "b" and "d" need an array behind them before binding, because binding
        // marks the entries that have values. Both can share one, as these tests look at spans and
        // registers rather than contents.
        ASSERT_TRUE(table().BindArrayKind2(1, vectors, sizeof(vectors)));
        ASSERT_TRUE(table().BindArrayKind2(3, vectors, sizeof(vectors)));
        // "b" and "d" have four elements each but get two registers here, which leaves room for
        // the tests to raise the count.
        vertex =
            MakeVertexProgram({VectorConstant("a", 0), VectorConstant("b", 1, 2), VectorConstant("d", 3, 2)});
        // Gives "d" all four elements, unlike the vertex program, so its span can differ between
        // the stages.
        pixel = MakePixelProgram({VectorConstant("a", 0), VectorConstant("c", 1), VectorConstant("d", 2, 4)});
    }

    CShaderParameterTable& table() { return storage.table; }
    S_SHADER_PARAMETER_ENTRY& entry(std::int32_t index) { return table().Entry(index); }
    // Lists just the entries of one stage, so record and entry numbers part: for the vertex stage
    // the records are "a", "b", "d", and record 2 belongs to entry 3.
    std::vector<const char*> Slots(bool forVertex) {
        std::vector<const char*> names;
        AppendSlotNames(&names, &table(), forVertex, false);
        return names;
    }

    zuno::TShaderParameterTableStorage<4> storage{};
    zuno::S_VECTOR4 vectors[4] = {};
    zuno::CDX9HLVertexShader* vertex = nullptr;
    zuno::CDX9HLPixelShader* pixel = nullptr;
};

TEST_F(ConstantBindingTest, BindingTakesHandlesRegistersAndMarksValuedEntries) {
    auto list = Bind(vertex, Slots(true));
    table().BindVertexConstants(&list->list, 0, false);
    EXPECT_EQ(table().vertexProgram, vertex);
    EXPECT_NE(entry(0).vertexHandle, 0u);
    // Float set 2, register 1, as the vertex program declares "b".
    EXPECT_EQ(entry(1).vertexRegister, 0x2001);
    EXPECT_EQ(entry(1).vertexRegisterCount, 2);
    EXPECT_EQ(entry(0).vertexRegisterCount, 0) << "a single value takes no count";
    // Bit 2 stays clear because "c" belongs to the pixel stage, which is not bound yet.
    EXPECT_EQ(table().enabled, ShaderParamBit(0) | ShaderParamBit(1) | ShaderParamBit(3));
    EXPECT_EQ(table().dirty, ShaderParamBit(0) | ShaderParamBit(1) | ShaderParamBit(3));
    // Marked as far as the program reaches: two of the four elements.
    EXPECT_EQ(entry(1).dirtyLength, 2);

    // The same list again, unforced, changes nothing.
    table().dirty = 0;
    // Clears the marks of the first binding, so a mark seen later can come from the second one
    // alone.
    entry(1).dirtyLength = 0;
    table().BindVertexConstants(&list->list, 0, false);
    EXPECT_EQ(table().dirty, 0u);
    EXPECT_EQ(entry(1).dirtyLength, 0);

    // Forced, everything valued is marked again.
    table().BindVertexConstants(&list->list, 0, true);
    EXPECT_EQ(table().dirty, ShaderParamBit(0) | ShaderParamBit(1) | ShaderParamBit(3));
}

TEST_F(ConstantBindingTest, MoreRegistersAtTheSameRegisterMarkOnlyTheAddedOnes) {
    auto list = Bind(vertex, Slots(true));
    table().BindVertexConstants(&list->list, 0, false);
    table().dirty = 0;
    entry(1).dirtyLength = 0;
    // Grows "b" from two registers to four. The first two elements were covered by the earlier
    // binding, so the new span is first 2, length 2.
    list->records[1].registerCount = 4;
    table().BindVertexConstants(&list->list, 0, false);
    EXPECT_EQ(table().dirty, ShaderParamBit(1));
    EXPECT_EQ(entry(1).dirtyFirst, 2);
    EXPECT_EQ(entry(1).dirtyLength, 2);
    EXPECT_EQ(entry(1).vertexRegisterCount, 4);

    // A moved register marks the whole of what the program takes.
    table().dirty = 0;
    // Moves "b" from register 1 to 9. Nothing sent earlier is at the new place, so the span starts
    // again at 0 and covers four.
    list->records[1].registerWord = 0x2009;
    table().BindVertexConstants(&list->list, 0, false);
    EXPECT_EQ(entry(1).dirtyFirst, 0);
    EXPECT_EQ(entry(1).dirtyLength, 4);
    EXPECT_EQ(entry(1).vertexRegister, 0x2009);
}

TEST_F(ConstantBindingTest, AHandleOfZeroDisablesThatSideOnly) {
    auto vertexList = Bind(vertex, Slots(true));
    auto pixelList = Bind(pixel, Slots(false));
    table().BindVertexConstants(&vertexList->list, 0, false);
    table().BindPixelConstants(&pixelList->list, 0, false);
    // Makes sure the entry was enabled to begin with; otherwise the last check would prove
    // nothing.
    ASSERT_TRUE((table().enabled & ShaderParamBit(0)) != 0);

    // The fields are handle, register word and count. A handle of zero overrides the valid
    // register word, and the entry ends up with no register.
    vertexList->records[0] = {0, 0x2000, 1};
    table().BindVertexConstants(&vertexList->list, 0, false);
    EXPECT_EQ(entry(0).vertexHandle, 0u);
    EXPECT_EQ(entry(0).vertexRegister, zuno::kNoShaderRegister);
    EXPECT_TRUE((table().enabled & ShaderParamBit(0)) != 0) << "the pixel side still uses it";

    pixelList->records[0] = {0, 0x2000, 1};
    table().BindPixelConstants(&pixelList->list, 0, false);
    // With neither side left using it, the entry's enabled bit finally goes.
    EXPECT_FALSE((table().enabled & ShaderParamBit(0)) != 0);
}

TEST_F(ConstantBindingTest, ShortOrMissingListsUnbindTheSlotsTheyDoNotReach) {
    auto list = Bind(vertex, Slots(true));
    table().BindVertexConstants(&list->list, 0, false);
    // Shortens the list to the record of "a". The slots of "b" and "d" now lie past its end and
    // count as unbound, rather than keep their old handles.
    list->list.recordCount = 1;
    table().BindVertexConstants(&list->list, 0, false);
    EXPECT_NE(entry(0).vertexHandle, 0u);
    EXPECT_EQ(entry(1).vertexHandle, 0u);
    EXPECT_EQ(entry(3).vertexHandle, 0u);
    EXPECT_EQ(entry(3).vertexRegister, zuno::kNoShaderRegister);
    EXPECT_EQ(table().enabled, ShaderParamBit(0));

    // A base is the index of the table's first record in the list; 5 lies past the single record
    // left.
    table().BindVertexConstants(&list->list, 5, false);
    EXPECT_EQ(entry(0).vertexHandle, 0u) << "a base past the list unbinds the side";
    // No list at all also forgets the program, so a later bind cannot be taken for a repeat of the
    // old one.
    table().BindVertexConstants(nullptr, 0, false);
    EXPECT_EQ(table().vertexProgram, nullptr);
    EXPECT_EQ(table().enabled, 0u);
}

TEST_F(ConstantBindingTest, MergesShareOneLayoutAndReportTheFirstConflict) {
    // Carried through all the merges below, the way programs sharing a layout would meet: each
    // call sees the registers taken by those before.
    zuno::S_REGISTER_OCCUPANCY occupancy{};
    std::vector<S_SHADER_CONSTANT_RECORD> records = {{1, 0x2000, 1}, {1, 0x2001, 2}, {1, 0x2003, 2}};
    // Points into the vector, so the edits below reach the next merge without rebuilding the list,
    // as long as the vector is not resized.
    zuno::CShaderProgramEntry list = {vertex, 3, records.data()};
    EXPECT_EQ(table().MergeVertexRegisters(&list, 0, &occupancy), -1);
    EXPECT_EQ(entry(1).vertexRegister, 0x2001);
    EXPECT_EQ(entry(1).vertexHandle, 0u) << "merges assign registers, not handles";
    // "d" takes registers 3 and 4, so 4 must now be occupied.
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x2004, 1));

    // A second program asking for more of "d" at the same register grows it into free registers.
    records[2].registerCount = 4;
    // Registers 5 and 6 are free, so "d" can grow from two to four and the merge still answers -1.
    EXPECT_EQ(table().MergeVertexRegisters(&list, 0, &occupancy), -1);
    EXPECT_EQ(entry(3).vertexRegisterCount, 4);

    // Growing "b" would run into "d".
    records[1].registerCount = 3;
    // A third register for "b" would be 3, the first of "d". The answer is the place of the
    // conflict, and the old count of two stays.
    EXPECT_EQ(table().MergeVertexRegisters(&list, 0, &occupancy), 1);
    EXPECT_EQ(entry(1).vertexRegisterCount, 2);

    // A moved register, or none at all, conflicts; a record without a handle is skipped.
    records[1] = {1, 0x2001, 2};
    // "a" was given register 0 by the first merge, so asking for 2 conflicts at place 0, ahead of
    // the restored "b".
    records[0] = {1, 0x2002, 1};
    EXPECT_EQ(table().MergeVertexRegisters(&list, 0, &occupancy), 0);
    // Without a handle "a" is passed over, wrong register and all, and the conflict reported moves
    // on to "b".
    records[0] = {0, 0x2002, 1};
    records[1].registerWord = zuno::kNoShaderRegister;
    EXPECT_EQ(table().MergeVertexRegisters(&list, 0, &occupancy), 1);
}

TEST_F(ConstantBindingTest, OneStageUploadsUseOnlyTheirStageByHandle) {
    auto vertexList = Bind(vertex, Slots(true));
    auto pixelList = Bind(pixel, Slots(false));
    // Both programs are current, so a write to the vertex stage would be possible and would show
    // up in the log.
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    table().BindVertexConstants(&vertexList->list, 0, false);
    table().BindPixelConstants(&pixelList->list, 0, false);
    CConstantCallLog log;
    // Limited to entries that are both marked and in use by a bound program.
    table().UploadPixelOnly(device, table().dirty & table().enabled);
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(log.Calls().empty());
    for (const SConstantCall& call : log.Calls()) EXPECT_FALSE(call.vertex);
    // "d" is used by both stages, yet the upload for one stage clears its span.
    EXPECT_EQ(entry(3).dirtyLength, 0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// A register word carries its set in the top four bits, so equal indices in different sets must
// not collide, and a range a set cannot hold counts as occupied.
TEST(RegisterOccupancy, SetsHoldTheirOwnRegistersAndRefuseWhatTheyCannotHold) {
    zuno::S_REGISTER_OCCUPANCY occupancy{};
    // Takes float registers 30 to 33, a range that crosses a multiple of 32.
    zuno::MarkRegistersOccupied(&occupancy, 0x2000 | 30, 4);
    zuno::MarkRegistersOccupied(&occupancy, 0x1000 | 2, 1);
    // Runs past the last boolean register: of the five asked for, just 31 exists.
    zuno::MarkRegistersOccupied(&occupancy, 0x0000 | 31, 5);
    zuno::MarkRegistersOccupied(&occupancy, 0x3000 | 1, 1);
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x2000 | 33, 1));
    EXPECT_FALSE(zuno::AreRegistersOccupied(&occupancy, 0x2000 | 34, 10));
    // The range 0 to 2 touches the marked register at its very end.
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x1000 | 0, 3));
    // Registers 3 to 31 fill the integer set exactly to its end, and so still count as free.
    EXPECT_FALSE(zuno::AreRegistersOccupied(&occupancy, 0x1000 | 3, 29));
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x0000 | 31, 1));
    EXPECT_FALSE(zuno::AreRegistersOccupied(&occupancy, 0x2000 | 2, 1)) << "sets are apart";
    // The range would run from 1020 to 1027, while the last float register is 1023.
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x2000 | 1020, 8)) << "past 1,024 float registers";
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x0000 | 30, 3)) << "past 32 bool registers";
    // Register 5 was never marked; set 3 counts as occupied whatever was marked in it.
    EXPECT_TRUE(zuno::AreRegistersOccupied(&occupancy, 0x3000 | 5, 1)) << "a set without storage";
    // An empty range occupies nothing and is free.
    EXPECT_FALSE(zuno::AreRegistersOccupied(&occupancy, 0x2000 | 40, 0));
    // Counting on from 0xFFE goes past 0xFFF, the last index the low twelve bits can hold, and
    // would spill into the set bits.
    EXPECT_TRUE(zuno::AreRegistersOccupiedAfter(&occupancy, 0x2000 | 0xFFE, 1, 2)) << "would leave the set";
    // Register 28 plus 4 is 32, which lies in the marked range 30 to 33.
    EXPECT_TRUE(zuno::AreRegistersOccupiedAfter(&occupancy, 0x2000 | 28, 4, 1));
}

}  // namespace
}  // namespace zuno_test
