/*
 * Exercises the shader parameter table, which holds a value or a buffer reference per entry and
 * records what has to be sent to the device again. The fixture builds a seven-entry table from a
 * two-node description. The tests then bind buffers, write through the setters, and read back the
 * dirty mask and each entry's dirty span. Array entries without inline storage must be bound
 * before a write or mark has any effect, and tests clear the dirty mask by hand to isolate the
 * next step. The later tests cover creation from an allocator, slot numbering under an active
 * mask, and slot counting.
 */
#include "engine/render/shader_parameter_table.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_param_setters.h"

namespace zuno_test {
namespace {

using zuno::CShaderParameterTable;
using zuno::S_MATRIX44;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_SHADER_PARAMETER_DESC_NODE;
using zuno::S_SHADER_PARAMETER_ENTRY;
using zuno::S_VECTOR4;
using zuno::ShaderParamBit;

// Two nodes, the higher one at the head: entries 0-2 and 3-6.
constexpr S_SHADER_PARAMETER_DESC kLow[] = {
    {"vec", 3, zuno::kShaderParamFloat4, 4},
    {"one", 1, zuno::kShaderParamFloat4, 0},
    {"flags", 2, zuno::kShaderParamBool, 3},
};
// The second field is a mask of program sides: 1 is vertex, 2 is pixel, 3 is both and 0 is
// neither. With 0, "count" still holds a value but gets no slot on either side.
constexpr S_SHADER_PARAMETER_DESC kHigh[] = {
    {"mat", 1, zuno::kShaderParamMatrix, 0},
    {"ints", 3, zuno::kShaderParamInt, 8},
    {"count", 0, zuno::kShaderParamInt, 0},
    {"mats", 2, zuno::kShaderParamMatrix, 2},
};
// The numbers are the index of the node's first entry and its entry count, so an entry's table
// index is the first index plus its position: "ints" is 3 + 1 = 4.
constexpr S_SHADER_PARAMETER_DESC_NODE kLowNode = {nullptr, 0, 3, kLow};
constexpr S_SHADER_PARAMETER_DESC_NODE kDescription = {&kLowNode, 3, 4, kHigh};

// The order must follow the table indexes, low node first, because tests use these names directly
// as entry indexes and as dirty bits.
enum : std::int32_t { kVec, kOne, kFlags, kMat, kInts, kCount, kMats };

// GoogleTest builds a new fixture object for each test, so every test starts with zeroed arrays.
// The setters compare against stored values, so these zeros decide whether a first write counts as
// a change.
class ParameterTableTest : public ::testing::Test {
protected:
    void SetUp() override { table().Initialize(&kDescription); }

    CShaderParameterTable& table() { return storage.table; }
    S_SHADER_PARAMETER_ENTRY& entry(std::int32_t index) { return table().Entry(index); }
    bool Dirty(std::int32_t index) { return (table().dirty & ShaderParamBit(index)) != 0; }

    // The template argument must cover all entries of the description, here 3 + 4 = 7.
    zuno::TShaderParameterTableStorage<7> storage{};
    S_VECTOR4 vectors[4] = {};
    S_MATRIX44 matrices[2] = {};
    std::int32_t words[8] = {};
};

TEST_F(ParameterTableTest, InitialisationFollowsTheInlineRuleAndNumbersSlotsInIndexOrder) {
    struct SExpected {
        std::uint16_t source;
        std::int16_t vertexSlot;
        std::int16_t pixelSlot;
    };
    // Source 1 marks entries whose value lives inside the entry and 0 marks array or matrix
    // entries still waiting for a buffer. Each side has its own slot counter that skips entries
    // not on that side: "mats" is entry 6 but pixel slot 3, after "vec", "flags" and "ints".
    constexpr SExpected kExpected[] = {{0, 0, 0}, {1, 1, -1},  {1, -1, 1}, {0, 2, -1},
                                       {0, 3, 2}, {1, -1, -1}, {0, -1, 3}};
    EXPECT_EQ(table().entryCount, 7u);
    EXPECT_EQ(table().vertexSlots, 4u);
    EXPECT_EQ(table().pixelSlots, 4u);
    for (std::int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entry(i).source, kExpected[i].source);
        EXPECT_EQ(entry(i).vertexSlot, kExpected[i].vertexSlot);
        EXPECT_EQ(entry(i).pixelSlot, kExpected[i].pixelSlot);
        EXPECT_EQ(entry(i).vertexRegister, zuno::kNoShaderRegister);
        EXPECT_EQ(entry(i).pixelRegister, zuno::kNoShaderRegister);
    }
}

TEST_F(ParameterTableTest, BindingClipsTheCountAndTheDirtySpan) {
    // The whole array is 64 bytes, so all four vectors are available and the mark below covers
    // elements 1 to 3.
    ASSERT_TRUE(table().BindArrayKind2(kVec, vectors, sizeof(vectors)));
    zuno::MarkShaderConstantRangeDirty(&table(), kVec, 1, 3);
    ASSERT_EQ(entry(kVec).dirtyFirst, 1);
    ASSERT_EQ(entry(kVec).dirtyLength, 3);

    // 40 bytes hold two whole 16-byte vectors, and the remaining 8 bytes count for nothing. The
    // old span 1 to 3 is cut at element 2, which leaves first 1 and length 1. The byte size itself
    // is stored unrounded.
    ASSERT_TRUE(table().BindArrayKind4(kVec, vectors, 40));
    EXPECT_EQ(entry(kVec).source, zuno::kShaderSourceBuffer4);
    EXPECT_EQ(entry(kVec).elementCount, 2);
    EXPECT_EQ(entry(kVec).dirtyFirst, 1);
    EXPECT_EQ(entry(kVec).dirtyLength, 1);
    EXPECT_EQ(entry(kVec).value.buffer.data, vectors);
    EXPECT_EQ(entry(kVec).value.buffer.bytes, 40u);
}

TEST_F(ParameterTableTest, UnbindingRestoresTheCountClearsTheBitAndZeroesTheValue) {
    // Binding 40 bytes lowers the count to 2, so the 4 expected after unbinding can only be the
    // declared count coming back.
    ASSERT_TRUE(table().BindArrayKind2(kVec, vectors, 40));
    zuno::MarkShaderConstantRangeDirty(&table(), kVec, 0, 2);
    ASSERT_TRUE(Dirty(kVec));
    ASSERT_TRUE(table().BindArrayKind2(kVec, nullptr, 0));
    EXPECT_EQ(entry(kVec).source, zuno::kShaderSourceUnset);
    EXPECT_EQ(entry(kVec).elementCount, 4);
    EXPECT_FALSE(Dirty(kVec));
    EXPECT_EQ(entry(kVec).value.buffer.data, nullptr);
    EXPECT_EQ(entry(kVec).value.buffer.bytes, 0u);
}

TEST_F(ParameterTableTest, InlineOnlyEntriesRefuseBuffers) {
    // These three keep their value inside the entry, including the bool array, so a refused bind
    // must leave source and count as they were.
    for (const std::int32_t index : {kOne, kFlags, kCount}) {
        SCOPED_TRACE(index);
        const S_SHADER_PARAMETER_ENTRY before = entry(index);
        EXPECT_FALSE(table().BindArrayKind4(index, vectors, sizeof(vectors)));
        EXPECT_EQ(entry(index).source, before.source);
        EXPECT_EQ(entry(index).elementCount, before.elementCount);
    }
    // A single matrix lives in a buffer, so it takes one, and its count stays 0.
    EXPECT_TRUE(table().BindArrayKind2(kMat, matrices, sizeof(S_MATRIX44)));
    EXPECT_EQ(entry(kMat).elementCount, 0);
}

TEST_F(ParameterTableTest, BoolValuesMarkOnlyWhatChanged) {
    // The inline value starts at zero, so writing zeros is no change and sets no dirty bit.
    const std::int32_t zeros[3] = {0, 0, 0};
    table().SetBoolValues(kFlags, 3, zeros);
    EXPECT_EQ(table().dirty, 0u);

    const std::int32_t flags[3] = {1, 0, 1};
    table().SetBoolValues(kFlags, 3, flags);
    EXPECT_TRUE(Dirty(kFlags));
    EXPECT_EQ(entry(kFlags).dirtyFirst, 0);
    EXPECT_EQ(entry(kFlags).dirtyLength, 3);
    EXPECT_EQ(entry(kFlags).value.ints[2], 1);

    // Clearing the mask by hand stands in for an upload, so that a repeated write of equal values
    // can be seen to mark nothing.
    table().dirty = 0;
    table().SetBoolValues(kFlags, 3, flags);
    EXPECT_EQ(table().dirty, 0u);
}

TEST_F(ParameterTableTest, SetValuesIgnoresUnknownTypes) {
    ASSERT_TRUE(table().BindArrayKind2(kVec, vectors, sizeof(vectors)));
    const S_VECTOR4 data[4] = {{1, 2, 3, 4}};
    // The unknown types are tried first, while the buffer is still zero, so a stray write would
    // show in both the mask and the data.
    for (const std::int32_t type : {0, 8, -1}) {
        table().SetValues(kVec, type, 1, data);
        EXPECT_EQ(table().dirty, 0u) << type;
        EXPECT_EQ(vectors[0].x, 0.0f) << type;
    }
    table().SetValues(kVec, zuno::kShaderParamFloat4, 1, data);
    EXPECT_TRUE(Dirty(kVec));
    EXPECT_EQ(vectors[0].w, 4.0f);
}

TEST_F(ParameterTableTest, ArraySettersWidenFromZeroAndStayInsideTheBuffer) {
    ASSERT_TRUE(table().BindArrayKind2(kInts, words, sizeof(words)));
    // The span is now element 5 alone. Writing elements 0 to 2 extends it to the smallest range
    // that holds both, 0 to 5, hence length 6 even though elements 3 and 4 did not change.
    zuno::MarkShaderConstantRangeDirty(&table(), kInts, 5, 1);
    const std::int32_t values[3] = {7, 8, 9};
    table().SetIntValues(kInts, 3, values);
    EXPECT_EQ(entry(kInts).dirtyFirst, 0);
    EXPECT_EQ(entry(kInts).dirtyLength, 6);
    EXPECT_EQ(words[2], 9);

    // A count past the bound buffer writes only what fits.
    const std::int32_t many[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The ninth element is outside the bound size and serves as a guard: it must stay 0 when
    // twelve values are offered for eight places.
    std::int32_t guarded[9] = {};
    ASSERT_TRUE(table().BindArrayKind2(kInts, guarded, 8 * sizeof(std::int32_t)));
    table().SetIntValues(kInts, 12, many);
    EXPECT_EQ(guarded[7], 8);
    EXPECT_EQ(guarded[8], 0);
    EXPECT_EQ(entry(kInts).dirtyLength, 8);
}

TEST_F(ParameterTableTest, LookupsByNameAndHint) {
    EXPECT_EQ(zuno::FindShaderParameterIndex(&kDescription, "ints"), kInts);
    // A handle carries the table index in the low byte and the position within its node above it.
    // "ints" is entry 4 at position 1, so 4 + 256 = 260.
    EXPECT_EQ(zuno::FindShaderParameterHandle(&kDescription, "ints"), kInts | 1 << 8);
    EXPECT_EQ(zuno::FindShaderParameterHandle(&kDescription, "flags"), kFlags | 2 << 8);
    // Names are matched with regard to case, and a miss gives -1.
    EXPECT_EQ(zuno::FindShaderParameterIndex(&kDescription, "Ints"), -1);

    const std::int32_t handle = zuno::FindShaderParameterHandle(&kDescription, "mats");
    struct SCase {
        std::int32_t hint;
        const char* name;
        std::int32_t expected;
    };
    const SCase cases[] = {
        {handle, "mats", handle},               // the kept handle
        {kFlags | 2 << 8, "mats", handle},      // stale: found by the full search
        {kVec | 1 << 8, "one", kOne | 1 << 8},  // the local index hits in another node
        {-1, "count", kCount | 2 << 8},         // a hint past every entry
        {handle, "missing", -1},
    };
    // The position in the hint is tried in the nodes before the full search. For the "one" case,
    // position 1 is "ints" in the high node but "one" in the low node, so the result carries index
    // 1 instead of the hint's index 0.
    for (const SCase& c : cases) {
        EXPECT_EQ(table().FindParameterWithHint(c.hint, c.name), c.expected) << c.name << " " << c.hint;
    }
}

TEST_F(ParameterTableTest, MarkAllDirtyCoversWhatTheProgramsTakeAndLeavesUnsetEntries) {
    ASSERT_TRUE(table().BindArrayKind2(kVec, vectors, sizeof(vectors)));
    // The span takes the larger register count of the two sides, 9, and is then limited to the 4
    // bound elements.
    entry(kVec).vertexRegisterCount = 2;
    entry(kVec).pixelRegisterCount = 9;
    table().MarkAllDirty();
    // "mat", "ints" and "mats" have no buffer and stay unmarked. Inline entries are marked even
    // without a buffer.
    EXPECT_EQ(table().dirty,
              ShaderParamBit(kVec) | ShaderParamBit(kOne) | ShaderParamBit(kFlags) | ShaderParamBit(kCount));
    EXPECT_EQ(entry(kVec).dirtyLength, 4);
    EXPECT_EQ(entry(kFlags).dirtyLength, 0);
}

TEST_F(ParameterTableTest, InlineSettersCompareBeforeStoring) {
    const S_VECTOR4 value = {1, 2, 3, 4};
    zuno::SetShaderParamFloat4(&table(), kOne, &value);
    EXPECT_TRUE(Dirty(kOne));
    table().dirty = 0;
    zuno::SetShaderParamFloat4(&table(), kOne, &value);
    EXPECT_EQ(table().dirty, 0u);
    // Only the two given components are compared, and 1 and 2 are already stored, so nothing is
    // marked.
    zuno::SetShaderParamFloat2(&table(), kOne, 1, 2);
    EXPECT_EQ(table().dirty, 0u);
    const S_VECTOR4 nan = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
    zuno::SetShaderParamFloat4(&table(), kOne, &nan);
    table().dirty = 0;
    // NaN is unequal to itself, so storing the same NaN again marks the entry each time.
    zuno::SetShaderParamFloat4(&table(), kOne, &nan);
    EXPECT_TRUE(Dirty(kOne));

    zuno::SetShaderParamInt(&table(), kCount, 0);
    EXPECT_FALSE(Dirty(kCount));
    zuno::SetShaderParamInt(&table(), kCount, 5);
    EXPECT_TRUE(Dirty(kCount));
    EXPECT_EQ(entry(kCount).value.ints[0], 5);
    // A single value has no element range, so its span length stays 0 and only the mask bit tells
    // that it changed.
    EXPECT_EQ(entry(kCount).dirtyLength, 0);
}

TEST_F(ParameterTableTest, MatrixSetterCopiesOnlyADifferentMatrix) {
    S_MATRIX44 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    zuno::SetShaderParamMatrix(&table(), kMat, &m);
    EXPECT_EQ(table().dirty, 0u) << "no buffer, nothing to write";

    ASSERT_TRUE(table().BindArrayKind2(kMat, matrices, sizeof(S_MATRIX44)));
    zuno::SetShaderParamMatrix(&table(), kMat, &m);
    EXPECT_TRUE(Dirty(kMat));
    EXPECT_EQ(matrices[0].m[3][3], 1.0f);
    table().dirty = 0;
    zuno::SetShaderParamMatrix(&table(), kMat, &m);
    EXPECT_EQ(table().dirty, 0u);
    // The comparison is by float value, not by bytes: a matrix with a NaN is copied and marked
    // again on each call, although its bytes are identical.
    m.m[2][1] = std::numeric_limits<float>::quiet_NaN();
    zuno::SetShaderParamMatrix(&table(), kMat, &m);
    table().dirty = 0;
    zuno::SetShaderParamMatrix(&table(), kMat, &m);
    EXPECT_TRUE(Dirty(kMat)) << "a NaN never compares equal";
}

TEST_F(ParameterTableTest, RangeMarksNeedABufferAndWidenTheSpan) {
    zuno::MarkShaderConstantRangeDirty(&table(), kVec, 0, 2);
    EXPECT_EQ(table().dirty, 0u);
    ASSERT_TRUE(table().BindArrayKind2(kVec, vectors, sizeof(vectors)));
    // Marks of element 2 and then element 0 join into one span from 0 to 2, which also takes in
    // the unmarked element 1.
    zuno::MarkShaderConstantRangeDirty(&table(), kVec, 2, 1);
    zuno::MarkShaderConstantRangeDirty(&table(), kVec, 0, 1);
    EXPECT_TRUE(Dirty(kVec));
    EXPECT_EQ(entry(kVec).dirtyFirst, 0);
    EXPECT_EQ(entry(kVec).dirtyLength, 3);
}

TEST_F(ParameterTableTest, ValuesFromRecordsTakeTheirCode) {
    ASSERT_TRUE(table().BindArrayKind2(kMat, matrices, sizeof(S_MATRIX44)));
    const float record[16] = {5, 6, 7, 8, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Code 2 supplies three floats: the third arrives as 7, while the fourth keeps its zero
    // although the record holds an 8 there.
    table().SetValueFromRecord(kOne, record, 2);
    EXPECT_EQ(entry(kOne).value.floats[2], 7.0f);
    EXPECT_EQ(entry(kOne).value.floats[3], 0.0f);
    const std::int32_t count = 3;
    table().SetValueFromRecord(kCount, &count, 4);
    EXPECT_EQ(entry(kCount).value.ints[0], 3);
    table().SetValueFromRecord(kMat, record, 6);
    EXPECT_EQ(matrices[0].m[0][3], 8.0f);
    table().dirty = 0;
    // Codes 7 and -1 match no value kind and must leave the mask alone.
    table().SetValueFromRecord(kCount, &count, 7);
    table().SetValueFromRecord(kOne, record, -1);
    EXPECT_EQ(table().dirty, 0u);
}

TEST(ParameterTableCreate, OneBlockWithExtraBytesFromTheAllocator) {
    constexpr std::int64_t kHeap = 1 << 16;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kHeap]);
    zuno::CMemoryAllocator allocator;
    allocator.Setup(buffer.get(), kHeap, 16);
    CShaderParameterTable* table = CShaderParameterTable::Create(&allocator, &kDescription, 100);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->allocator, &allocator);
    EXPECT_EQ(table->entryCount, 7u);
    // The extra bytes start right behind the last entry, so header, entries and extra data share
    // one allocation and a single Free returns them all.
    EXPECT_EQ(table->ExtraBytes(), static_cast<void*>(table->Entries() + 7));
    EXPECT_GE(allocator.BytesInUseByTag(6),
              static_cast<std::int32_t>(sizeof(CShaderParameterTable) + 7 * sizeof(S_SHADER_PARAMETER_ENTRY) +
                                        100));
    allocator.Free(table);

    // The extra bytes alone equal the heap size, so header and entries cannot fit as well.
    // Creation then returns null and leaves no bytes in use.
    EXPECT_EQ(CShaderParameterTable::Create(&allocator, &kDescription, kHeap), nullptr);
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// The draw table gives program slots only to the current shader's parameters.
TEST(ParameterTableActivity, ParametersThatLeaveAndReenterTheMaskAreRenumbered) {
    zuno::TShaderParameterTableStorage<7> storage{};
    zuno::S_SHADER_DRAW_ACTIVITY activity{};
    CShaderParameterTable& table = storage.table;
    table.Initialize(&kDescription);
    table.activity = &activity;

    // Slots are numbered among the masked entries only: "ints" falls to slot 1 on both sides
    // because just "vec" precedes it.
    table.SetActiveMask(ShaderParamBit(kVec) | ShaderParamBit(kInts) | ShaderParamBit(kMats));
    EXPECT_EQ(activity.activeCount, 3u);
    EXPECT_EQ(table.Entry(kInts).vertexSlot, 1);
    EXPECT_EQ(table.Entry(kInts).pixelSlot, 1);
    EXPECT_EQ(table.Entry(kMats).pixelSlot, 2);
    EXPECT_EQ(table.vertexSlots, 2u);
    EXPECT_EQ(table.pixelSlots, 3u);
    table.Entry(kInts).vertexRegister = 0x2005;
    table.Entry(kMats).pixelRegister = 0x2010;

    // "flags" now comes before "mats" on the pixel side, so "mats" moves from slot 2 to 1. Its
    // register survives because it was in the old mask as well.
    table.SetActiveMask(ShaderParamBit(kMats) | ShaderParamBit(kFlags));
    EXPECT_EQ(table.Entry(kMats).pixelSlot, 1);
    EXPECT_EQ(table.Entry(kMats).pixelRegister, 0x2010) << "stayed in the mask";

    // "ints" was absent from the previous mask, so the register set earlier must not come back
    // with it. Bit 50 lies beyond the seven entries.
    table.SetActiveMask(ShaderParamBit(kInts) | ShaderParamBit(kMats) | (std::uint64_t{1} << 50));
    EXPECT_EQ(activity.activeCount, 2u) << "bits past the entries are ignored";
    EXPECT_EQ(activity.indexes[0], kInts);
    EXPECT_EQ(table.Entry(kInts).vertexSlot, 0);
    EXPECT_EQ(table.Entry(kInts).vertexRegister, zuno::kNoShaderRegister) << "re-entered the mask";
    EXPECT_EQ(table.vertexSlots, 1u);
}

TEST_F(ParameterTableTest, SlotsCountOnlySelectedParametersWithARegisterOnThatSide) {
    // Register 0 is a real register and differs from the value for no register, so "vec" counts on
    // the vertex side.
    entry(kVec).vertexRegister = 0;
    entry(kVec).pixelRegister = 4;
    entry(kOne).vertexRegister = 1;
    // "mat" is declared for the vertex side only, yet it counts for pixel: the count goes by the
    // register, not by the declared side.
    entry(kMat).pixelRegister = 2;
    const std::uint64_t all = 0x7F;
    EXPECT_EQ(zuno::CountShaderParameterSlots(table(), all, zuno::EShaderSide::kVertex), 2u);
    EXPECT_EQ(zuno::CountShaderParameterSlots(table(), all, zuno::EShaderSide::kPixel), 2u);
    EXPECT_EQ(
        zuno::CountShaderParameterSlots(table(), zuno::ShaderParamBit(kOne), zuno::EShaderSide::kVertex), 1u);
    EXPECT_EQ(zuno::CountShaderParameterSlots(table(), zuno::ShaderParamBit(kOne), zuno::EShaderSide::kPixel),
              0u);
    // Bits beyond the table select nothing.
    EXPECT_EQ(zuno::CountShaderParameterSlots(table(), ~all, zuno::EShaderSide::kVertex), 0u);
}

}  // namespace
}  // namespace zuno_test
