/*
 * Checks three stages of handling compiled shader code: the token walk that accepts or refuses it,
 * the reading of its constant table, and the setters that write a constant's values into device
 * registers. Most table tests turn SShaderConstant descriptions into code with CShaderCodeWriter
 * and read it back through D3DXGetShaderConstantTable, while the refusal tests use hand-made words
 * or damage good code. The setter tests first fill the registers with marker values, then write
 * through a table and read the registers back from the device, so both the values and the extent
 * of a write are checked.
 */
#include "platform/d3d9/d3dx9_shader.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_shader_code.h"
#include "tests/platform/d3d9/device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace d3d9 {
namespace {

using content::CShaderCodeWriter;
using content::EShaderConstantClass;
using content::EShaderConstantType;
using content::EShaderRegisterSet;
using content::EShaderStage;
using content::SShaderConstant;

constexpr DWORD kVs30 = D3DVS_VERSION(3, 0);
constexpr DWORD kPs20 = D3DPS_VERSION(2, 0);
constexpr DWORD kEnd = kShaderEndToken;
// The writer puts the table block right after the version token, the comment token and the 'CTAB' tag.
constexpr UINT kBlockWord = 3;

// Compiled code in a heap block of exactly its own size, so that any read past it is caught.
class CExactCode {
public:
    // The parameter hides the member of the same name, so both initialisers read the vector and
    // the body needs this-> to reach the heap block.
    explicit CExactCode(const std::vector<DWORD>& words)
        : words(new DWORD[words.size()]), count(words.size()) {
        std::memcpy(this->words.get(), words.data(), words.size() * sizeof(DWORD));
    }
    // The pointer is good only while this object lives. Bytes() gives the matching size in bytes,
    // not in words, as the shader functions expect.
    const DWORD* Words() const { return words.get(); }
    UINT Bytes() const { return static_cast<UINT>(count * sizeof(DWORD)); }

private:
    std::unique_ptr<DWORD[]> words;
    std::size_t count;
};

// Gives back the one reference the caller received. unique_ptr does not call its deleter on null,
// so a failed read can be held in a CTablePointer as well.
struct SReleaser {
    void operator()(win32::IUnknown* object) const { object->Release(); }
};
using CTablePointer = std::unique_ptr<ID3DXConstantTable, SReleaser>;

// The count is in registers while rows, columns and elements describe the declared type, and the
// two may disagree: an array of 8 float4 can own just 3 registers. A constant that is not an array
// has one element.
SShaderConstant Constant(std::string name, EShaderRegisterSet set, std::uint16_t index, std::uint16_t count,
                         EShaderConstantClass constantClass, EShaderConstantType type, std::uint16_t rows,
                         std::uint16_t columns, std::uint16_t elements = 1) {
    return {std::move(name), set, index, count, constantClass, type, rows, columns, elements};
}

// Both stages are written as model 3.0. The checks here are EXPECTs because a fatal gtest
// assertion cannot be used in a function that returns a value.
std::vector<DWORD> WriteCode(EShaderStage stage, const std::vector<SShaderConstant>& constants) {
    CShaderCodeWriter writer(stage, 3, 0);
    for (const SShaderConstant& constant : constants) writer.AddConstant(constant);
    EXPECT_TRUE(writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u}));  // a move between two registers
    EXPECT_TRUE(writer.AddInstruction(0x0000, {}));                          // nop
    return writer.Write();
}

// A failed read is reported but still returns, with a null pointer, so callers have to ASSERT on
// the result before using it. The code copy is freed on return.
CTablePointer ReadTable(const std::vector<DWORD>& code) {
    const CExactCode exact(code);
    ID3DXConstantTable* table = nullptr;
    EXPECT_EQ(D3DXGetShaderConstantTable(exact.Words(), exact.Bytes(), &table), D3D_OK);
    return CTablePointer(table);
}

TEST(ValidateShaderCode, FindsTheEndTokenWithinTheSizeForTheRightStage) {
    struct Case {
        const char* name;
        std::vector<DWORD> words;
        bool pixelStage;
        HRESULT expected;
    };
    // The walk steps over whole tokens. 0x0002FFFE is a comment of 2 words and 0x02000001 an
    // instruction with 2 operand words, so the words they cover are not looked at as tokens. Thus
    // an end token inside a comment, or as the single operand of 0x01000001, does not end the
    // code. Words after the real end token do not matter. A length that runs past the size is
    // refused: 0x0005FFFE claims 5 words where 1 is left.
    const Case cases[] = {
        {"smallest vertex code", {kVs30, kEnd}, false, D3D_OK},
        {"smallest pixel code", {kPs20, kEnd}, true, D3D_OK},
        {"pixel model 2.x", {D3DPS_VERSION(2, 1), kEnd}, true, D3D_OK},
        {"instructions, a comment and data after the end",
         {kVs30, 0x0002FFFEu, 1, 2, 0x02000001u, 0x800F0000u, 0x90E40000u, kEnd, 0x12345678u},
         false,
         D3D_OK},
        {"vertex code given as pixel code", {kVs30, kEnd}, true, D3DERR_INVALIDCALL},
        {"pixel code given as vertex code", {kPs20, kEnd}, false, D3DERR_INVALIDCALL},
        {"not a version token", {0x12340300u, kEnd}, false, D3DERR_INVALIDCALL},
        {"model 1.1 has no instruction lengths", {D3DVS_VERSION(1, 1), kEnd}, false, D3DERR_INVALIDCALL},
        {"no end token", {kVs30, 0x00000000u}, false, D3DERR_INVALIDCALL},
        {"version token only", {kVs30}, false, D3DERR_INVALIDCALL},
        {"end token only inside a comment", {kVs30, 0x0002FFFEu, kEnd, kEnd}, false, D3DERR_INVALIDCALL},
        {"end token only as an operand", {kVs30, 0x01000001u, kEnd}, false, D3DERR_INVALIDCALL},
        {"comment longer than the code", {kVs30, 0x0005FFFEu, kEnd}, false, D3DERR_INVALIDCALL},
        {"instruction longer than the code", {kVs30, 0x0F000001u, kEnd}, false, D3DERR_INVALIDCALL},
    };
    for (const Case& test : cases) {
        const CExactCode code(test.words);
        EXPECT_EQ(ValidateShaderCode(code.Words(), code.Bytes(), test.pixelStage), test.expected)
            << test.name;
    }
}

TEST(ValidateShaderCode, NeverLooksPastTheGivenSize) {
    const CExactCode code({kVs30, kEnd});
    EXPECT_EQ(ValidateShaderCode(code.Words(), code.Bytes(), false), D3D_OK);
    // The code is 8 bytes long. 7 bytes cut the end token short, 4 leave just the version token
    // and 0 leaves nothing, so each of these sizes must fail.
    EXPECT_EQ(ValidateShaderCode(code.Words(), code.Bytes() - 1, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(ValidateShaderCode(code.Words(), 4, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(ValidateShaderCode(code.Words(), 0, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(ValidateShaderCode(nullptr, 8, false), D3DERR_INVALIDCALL);
}

// Covers the four register sets, arrays and single values, and a matrix. mL2W spans registers 8 to
// 391, so its index and count need more than one byte. These entries are only described and looked
// up, not written to a device.
const std::vector<SShaderConstant> kRoundTripConstants = {
    Constant("g_vPosOffset", EShaderRegisterSet::Float4, 0, 1, EShaderConstantClass::Vector,
             EShaderConstantType::Float, 1, 4),
    Constant("matProj", EShaderRegisterSet::Float4, 4, 4, EShaderConstantClass::MatrixColumns,
             EShaderConstantType::Float, 4, 4),
    Constant("mL2W", EShaderRegisterSet::Float4, 8, 384, EShaderConstantClass::Vector,
             EShaderConstantType::Float, 1, 4, 384),
    Constant("g_iLights", EShaderRegisterSet::Int4, 1, 1, EShaderConstantClass::Vector,
             EShaderConstantType::Int, 1, 4),
    Constant("g_bFlags", EShaderRegisterSet::Bool, 3, 2, EShaderConstantClass::Scalar,
             EShaderConstantType::Bool, 1, 1, 2),
    Constant("g_sDiffuse", EShaderRegisterSet::Sampler, 2, 1, EShaderConstantClass::Object,
             EShaderConstantType::Sampler2D, 1, 1),
};

TEST(D3DXGetShaderConstantTable, ReadsBackWhatTheWriterWrote) {
    const std::vector<DWORD> code = WriteCode(EShaderStage::Vertex, kRoundTripConstants);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(ValidateShaderCode(code.data(), static_cast<UINT>(code.size() * sizeof(DWORD)), false), D3D_OK);
    // The table is read from a copy that is freed before it is used: it keeps what it needs.
    const CTablePointer table = ReadTable(code);
    ASSERT_NE(table, nullptr);

    D3DXCONSTANTTABLE_DESC tableDesc;
    ASSERT_EQ(table->GetDesc(&tableDesc), D3D_OK);
    EXPECT_STREQ(tableDesc.Creator, "varnholt content");
    EXPECT_EQ(tableDesc.Version, kVs30);
    EXPECT_EQ(tableDesc.Constants, kRoundTripConstants.size());

    for (const SShaderConstant& expected : kRoundTripConstants) {
        // A parent handle of 0 searches the top level of the table, and a handle of 0 in the
        // answer means not found.
        const D3DXHANDLE handle = table->GetConstantByName(0, expected.name.c_str());
        ASSERT_NE(handle, 0u) << expected.name;
        D3DXCONSTANT_DESC desc;
        // Starts at 5 so that the 1 expected below must have been stored by the call.
        UINT count = 5;
        ASSERT_EQ(table->GetConstantDesc(handle, &desc, &count), D3D_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(desc.Name, expected.name);
        EXPECT_EQ(desc.RegisterSet, static_cast<UINT>(expected.registerSet)) << expected.name;
        EXPECT_EQ(desc.RegisterIndex, expected.registerIndex) << expected.name;
        EXPECT_EQ(desc.RegisterCount, expected.registerCount) << expected.name;
        EXPECT_EQ(desc.Class, static_cast<UINT>(expected.constantClass)) << expected.name;
        EXPECT_EQ(desc.Type, static_cast<UINT>(expected.type)) << expected.name;
        EXPECT_EQ(desc.Rows, expected.rows) << expected.name;
        EXPECT_EQ(desc.Columns, expected.columns) << expected.name;
        EXPECT_EQ(desc.Elements, expected.elements) << expected.name;
        // Each component counts 4 bytes whatever its type: matProj has 4 * 4 * 4 = 64, and the two
        // bools of g_bFlags have 8.
        EXPECT_EQ(desc.Bytes, 4u * expected.rows * expected.columns * expected.elements) << expected.name;
        EXPECT_EQ(desc.DefaultValue, nullptr);
        // For a constant that is not a sampler, GetSamplerIndex answers ~0u rather than its
        // register index.
        const UINT samplerIndex =
            expected.registerSet == EShaderRegisterSet::Sampler ? expected.registerIndex : ~0u;
        EXPECT_EQ(table->GetSamplerIndex(handle), samplerIndex) << expected.name;
    }
}

TEST(D3DXGetShaderConstantTable, LookupsThatMissAnswerNoHandle) {
    const CTablePointer table = ReadTable(WriteCode(EShaderStage::Pixel, kRoundTripConstants));
    ASSERT_NE(table, nullptr);
    // Names match exactly: another case or a shorter prefix finds nothing, and neither does a null
    // name. Searching below matProj finds nothing either, as the parent limits the search to that
    // constant's own members.
    const D3DXHANDLE known = table->GetConstantByName(0, "matProj");
    EXPECT_NE(known, 0u);
    EXPECT_EQ(table->GetConstantByName(0, "MATPROJ"), 0u);
    EXPECT_EQ(table->GetConstantByName(0, "matPro"), 0u);
    EXPECT_EQ(table->GetConstantByName(0, nullptr), 0u);
    EXPECT_EQ(table->GetConstantByName(known, "matProj"), 0u);

    D3DXCONSTANT_DESC desc;
    EXPECT_EQ(table->GetConstantDesc(0, &desc, nullptr), D3DERR_INVALIDCALL);
    // With six constants in the table this is handle 7, which must be refused just like handle 0.
    EXPECT_EQ(table->GetConstantDesc(static_cast<D3DXHANDLE>(kRoundTripConstants.size() + 1), &desc, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(table->GetSamplerIndex(0), ~0u);
}

TEST(D3DXGetShaderConstantTable, CodeWithoutAValidTableFails) {
    struct Case {
        const char* name;
        std::vector<DWORD> words;
    };
    // The search for the table has to skip comments with another tag or with no words at all, and
    // stop at the end token. In the last case the comment holds the tag and one more word, so the
    // block has 4 bytes while its first word claims a 28 byte header.
    const Case cases[] = {
        {"no comment at all", {kVs30, kEnd}},
        {"a comment of another kind", {kVs30, 0x0002FFFEu, 0x47554244u, 0, kEnd}},
        {"an empty comment", {kVs30, 0x0000FFFEu, kEnd}},
        {"a table tag after the end token", {kVs30, kEnd, 0x0001FFFEu, 0x42415443u}},
        {"not a version token", {0x00000300u, 0x0001FFFEu, 0x42415443u, kEnd}},
        {"a table block too small for its header", {kPs20, 0x0002FFFEu, 0x42415443u, 28, kEnd}},
    };
    for (const Case& test : cases) {
        const CExactCode code(test.words);
        ID3DXConstantTable* table = nullptr;
        EXPECT_EQ(D3DXGetShaderConstantTable(code.Words(), code.Bytes(), &table), D3DERR_INVALIDCALL)
            << test.name;
        EXPECT_EQ(table, nullptr) << test.name;
    }
}

TEST(D3DXGetShaderConstantTable, TableThatLeavesItsBlockFails) {
    const std::vector<DWORD> good = WriteCode(
        EShaderStage::Vertex, {Constant("g_a", EShaderRegisterSet::Float4, 0, 1, EShaderConstantClass::Vector,
                                        EShaderConstantType::Float, 1, 4)});
    // Word 1 is the comment token, whose upper half is the comment's length in words. One of those
    // words is the tag, so the block itself has one word less, times 4 for bytes. Offsets inside
    // the table count from the start of this block.
    const UINT blockBytes = ((good[1] >> 16) - 1) * 4;
    constexpr UINT kInfo = 28;          // the one constant's info follows the header
    constexpr UINT kType = kInfo + 20;  // its type info follows the infos
    // The offset is in bytes from the block's start and must be a multiple of 4, since the
    // division would drop any remainder.
    auto put32 = [](std::vector<DWORD>& code, UINT offset, DWORD value) {
        code[kBlockWord + offset / 4] = value;
    };
    // Replaces one half of a word and keeps the other. For kType + 6 = 54 the word is 54 / 4 = 13
    // within the block and the shift is (54 % 4) * 8 = 16, the upper half. The offset must be
    // even.
    auto put16 = [](std::vector<DWORD>& code, UINT offset, WORD value) {
        DWORD& word = code[kBlockWord + offset / 4];
        const UINT shift = (offset % 4) * 8;
        word = (word & ~(0xFFFFu << shift)) | (DWORD{value} << shift);
    };
    struct Case {
        const char* name;
        // Damages a copy of the good code in place. Each function changes one property, apart from
        // the creator case, which needs both a text without an end and an offset to it.
        std::function<void(std::vector<DWORD>&)> corrupt;
    };
    const Case cases[] = {
        {"header size below the header", [&](auto& c) { put32(c, 0, 4); }},
        {"header size beyond the block", [&](auto& c) { put32(c, 0, blockBytes + 4); }},
        {"creator beyond the block", [&](auto& c) { put32(c, 4, blockBytes); }},
        {"creator far beyond the block", [&](auto& c) { put32(c, 4, 0xFFFFFFF0u); }},
        {"creator without its terminator",
         [&](auto& c) {
             // The last four bytes of the block become nonzero and the creator offset points at
             // them, so a search for the terminating zero would run out of the block.
             put32(c, blockBytes - 4, 0x41414141u);
             put32(c, 4, blockBytes - 4);
         }},
        {"more constants than the block holds", [&](auto& c) { put32(c, 12, 0x10000000u); }},
        {"constant infos beyond the block", [&](auto& c) { put32(c, 16, blockBytes - 10); }},
        {"name beyond the block", [&](auto& c) { put32(c, kInfo, blockBytes + 100); }},
        {"type info beyond the block", [&](auto& c) { put32(c, kInfo + 12, blockBytes - 8); }},
        {"default value beyond the block", [&](auto& c) { put32(c, kInfo + 16, blockBytes - 8); }},
        {"unknown register set", [&](auto& c) { put16(c, kInfo + 4, 4); }},
        {"unknown class", [&](auto& c) { put16(c, kType, 6); }},
        {"no rows", [&](auto& c) { put16(c, kType + 4, 0); }},
        {"five columns", [&](auto& c) { put16(c, kType + 6, 5); }},
        {"no elements", [&](auto& c) { put16(c, kType + 8, 0); }},
        {"comment longer than the code", [&](auto& c) { c[1] += 0x00100000u; }},
    };
    for (const Case& test : cases) {
        // Every case starts from a fresh copy, so damage does not add up from one case to the
        // next.
        std::vector<DWORD> words = good;
        test.corrupt(words);
        const CExactCode code(words);
        ID3DXConstantTable* table = nullptr;
        EXPECT_EQ(D3DXGetShaderConstantTable(code.Words(), code.Bytes(), &table), D3DERR_INVALIDCALL)
            << test.name;
        EXPECT_EQ(table, nullptr) << test.name;
    }
    // The undamaged code must still be accepted. Otherwise the cases above could all fail for a
    // reason they share rather than for their own damage.
    const CExactCode code(good);
    ID3DXConstantTable* table = nullptr;
    EXPECT_EQ(D3DXGetShaderConstantTable(code.Words(), code.Bytes(), &table), D3D_OK);
    ASSERT_NE(table, nullptr);
    // Released by hand, not through CTablePointer, to see that the caller held the only reference.
    EXPECT_EQ(table->Release(), 0u);
}

// Float registers start at kUnset, int registers at 99 and bool registers at 7, so that a write outside
// a constant shows.
constexpr float kUnset = 99.0f;

// Sets up a device with marked registers and a vertex table for each test. Tests write through the
// table and compare what Floats reads back, using Unset for registers that must not have changed.
class ConstantTableSetters : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below could use a device that was never made.
        if (HasFatalFailure()) return;
        const std::vector<float> unset(kVertexShaderFloatRegisters * 4, kUnset);
        ASSERT_EQ(device->SetVertexShaderConstantF(0, unset.data(), kVertexShaderFloatRegisters), D3D_OK);
        // The buffer was sized for the vertex registers and is reused here, so the pixel register
        // count must not be larger than the vertex one.
        ASSERT_EQ(device->SetPixelShaderConstantF(0, unset.data(), kPixelShaderFloatRegisters), D3D_OK);
        const std::vector<int> unsetInts(kShaderIntRegisters * 4, 99);
        ASSERT_EQ(device->SetVertexShaderConstantI(0, unsetInts.data(), kShaderIntRegisters), D3D_OK);
        const std::vector<BOOL> unsetBools(kShaderBoolRegisters, 7);
        ASSERT_EQ(device->SetVertexShaderConstantB(0, unsetBools.data(), kShaderBoolRegisters), D3D_OK);
        table = ReadTable(WriteCode(EShaderStage::Vertex, Constants()));
        ASSERT_NE(table, nullptr);
    }

    static std::vector<SShaderConstant> Constants() {
        using S = EShaderRegisterSet;
        using C = EShaderConstantClass;
        using T = EShaderConstantType;
        // Gaps follow the array and matrix constants so that a write running too far lands on a
        // marker: g_array owns registers 10 to 12, g_rows 20 to 23, g_columns 30 to 32 and
        // g_scalars 40 to 42. The int and bool registers are numbered separately from the float
        // ones.
        return {
            Constant("g_vector", S::Float4, 2, 1, C::Vector, T::Float, 1, 4),
            Constant("g_array", S::Float4, 10, 3, C::Vector, T::Float, 1, 4, 8),  // the compiler kept 3 of 8
            Constant("g_rows", S::Float4, 20, 4, C::MatrixRows, T::Float, 4, 4),
            Constant("g_columns", S::Float4, 30, 3, C::MatrixColumns, T::Float, 4, 3),
            Constant("g_scalars", S::Float4, 40, 3, C::Scalar, T::Float, 1, 1, 3),
            Constant("g_float3s", S::Float4, 44, 2, C::Vector, T::Float, 1, 3, 2),
            Constant("g_intInFloats", S::Float4, 50, 1, C::Scalar, T::Int, 1, 1),
            Constant("g_boolInFloats", S::Float4, 51, 1, C::Scalar, T::Bool, 1, 1),
            Constant("g_big", S::Float4, 60, 40, C::Vector, T::Float, 1, 4, 40),
            Constant("g_ints", S::Int4, 1, 1, C::Vector, T::Int, 1, 4),
            Constant("g_flags", S::Bool, 2, 3, C::Scalar, T::Bool, 1, 1, 3),
            Constant("g_sampler", S::Sampler, 5, 1, C::Object, T::Sampler2D, 1, 1),
        };
    }

    // An unknown name is reported but still returns 0, which the setters refuse, so the calling
    // test fails at its own check as well.
    D3DXHANDLE Handle(const char* name) {
        const D3DXHANDLE handle = table->GetConstantByName(0, name);
        EXPECT_NE(handle, 0u) << name;
        return handle;
    }

    // Reads count whole registers, four floats each, from the device itself rather than from the
    // table. The last argument picks the pixel registers instead of the vertex ones.
    std::vector<float> Floats(UINT first, UINT count, bool pixel = false) {
        std::vector<float> out(count * 4);
        const HRESULT hr = pixel ? device->GetPixelShaderConstantF(first, out.data(), count)
                                 : device->GetVertexShaderConstantF(first, out.data(), count);
        EXPECT_EQ(hr, D3D_OK);
        return out;
    }

    static std::vector<float> Unset(UINT count) { return std::vector<float>(count * 4, kUnset); }

    CTablePointer table;
};

TEST_F(ConstantTableSetters, VectorArrayIsClippedToTheRegistersTheConstantOwns) {
    std::vector<D3DXVECTOR4> vectors(8);
    // Vector i is (i + 0.5, i + 0.25, -i, 2i), so vector 2 is (2.5, 2.25, -2, 4). Vectors 3 to 7
    // have no register in g_array and must be dropped without an error. Vector 0 holds -0, which
    // compares equal to the 0 expected.
    for (UINT i = 0; i < vectors.size(); ++i) vectors[i] = {i + 0.5f, i + 0.25f, -1.0f * i, 2.0f * i};
    ASSERT_EQ(table->SetVectorArray(device, Handle("g_array"), vectors.data(), 8), D3D_OK);
    const std::vector<float> expected = {0.5f, 0.25f, 0, 0, 1.5f, 1.25f, -1, 2, 2.5f, 2.25f, -2, 4};
    EXPECT_EQ(Floats(10, 3), expected);
    EXPECT_EQ(Floats(9, 1), Unset(1));
    EXPECT_EQ(Floats(13, 1), Unset(1));
}

TEST_F(ConstantTableSetters, MatricesFillRowsOrColumnsByTheirClass) {
    const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // For a constant of the row class, register 20 + r takes row r. For the column class below,
    // register 30 + c takes column c, so register 30 holds 1, 5, 9, 13.
    ASSERT_EQ(table->SetMatrix(device, Handle("g_rows"), &m), D3D_OK);
    EXPECT_EQ(Floats(20, 4), std::vector<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    // A 4x3 column-major constant keeps one column per register: the first three columns of m.
    ASSERT_EQ(table->SetMatrixArray(device, Handle("g_columns"), &m, 1), D3D_OK);
    EXPECT_EQ(Floats(30, 3), std::vector<float>({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}));
    EXPECT_EQ(Floats(33, 1), Unset(1));

    // A matrix given to a vector array fills one element per row.
    ASSERT_EQ(table->SetMatrix(device, Handle("g_array"), &m), D3D_OK);
    EXPECT_EQ(Floats(10, 4),
              std::vector<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, kUnset, kUnset, kUnset, kUnset}));
}

TEST_F(ConstantTableSetters, ScalarsArePackedIntoTheConstantsComponents) {
    const float values[] = {1, 2, 3, 4, 5, 6};
    // Each scalar owns a whole register: the value goes into x and the other three components
    // become 0 instead of keeping the marker. Three of the six values fit, and the rest are
    // dropped.
    ASSERT_EQ(table->SetFloatArray(device, Handle("g_scalars"), values, 6), D3D_OK);
    EXPECT_EQ(Floats(40, 4),
              std::vector<float>({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, kUnset, kUnset, kUnset, kUnset}));

    // Six floats reach one and a half rows; the rest of the matrix keeps its registers.
    ASSERT_EQ(table->SetFloatArray(device, Handle("g_rows"), values, 6), D3D_OK);
    EXPECT_EQ(Floats(20, 3), std::vector<float>({1, 2, 3, 4, 5, 6, 0, 0, kUnset, kUnset, kUnset, kUnset}));

    // A single float given to a vector sets x and clears the others, so it does not leave old y, z
    // and w values behind.
    ASSERT_EQ(table->SetFloat(device, Handle("g_vector"), 7.5f), D3D_OK);
    EXPECT_EQ(Floats(2, 1), std::vector<float>({7.5f, 0, 0, 0}));

    // Raw values of a float3 array: 12 bytes per element, one register each.
    ASSERT_EQ(table->SetValue(device, Handle("g_float3s"), values, sizeof(values)), D3D_OK);
    EXPECT_EQ(Floats(44, 2), std::vector<float>({1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST_F(ConstantTableSetters, IntAndBoolRegistersReadBackAsWritten) {
    const INT ints[] = {3, -4, 5, 6};
    ASSERT_EQ(table->SetIntArray(device, Handle("g_ints"), ints, 4), D3D_OK);
    INT readInts[8];
    // Reads one register more than g_ints owns, so the second group of four must still hold 99.
    ASSERT_EQ(device->GetVertexShaderConstantI(1, readInts, 2), D3D_OK);
    EXPECT_EQ(std::vector<INT>(readInts, readInts + 8), std::vector<INT>({3, -4, 5, 6, 99, 99, 99, 99}));

    // Floats given to an int constant round to the nearest integer.
    const D3DXVECTOR4 vector{1.6f, 2.4f, -1.6f, 3.0f};
    ASSERT_EQ(table->SetVector(device, Handle("g_ints"), &vector), D3D_OK);
    ASSERT_EQ(device->GetVertexShaderConstantI(1, readInts, 1), D3D_OK);
    EXPECT_EQ(std::vector<INT>(readInts, readInts + 4), std::vector<INT>({2, 2, -2, 3}));

    const BOOL bools[] = {5, 0, -1, 1};
    // g_flags owns registers 2 to 4, so the fourth value is dropped. Nonzero values are stored as
    // 1, which turns 5 and -1 into 1. The read covers registers 1 to 5, with an untouched 7 at
    // either end.
    ASSERT_EQ(table->SetBoolArray(device, Handle("g_flags"), bools, 4), D3D_OK);
    BOOL readBools[5];
    ASSERT_EQ(device->GetVertexShaderConstantB(1, readBools, 5), D3D_OK);
    EXPECT_EQ(std::vector<BOOL>(readBools, readBools + 5), std::vector<BOOL>({7, 1, 0, 1, 7}));

    // A float given to a bool constant becomes false at 0. Register 2 changes from 1 to 0, while
    // register 3 already holds 0 from the array above.
    ASSERT_EQ(table->SetFloat(device, Handle("g_flags"), 0.0f), D3D_OK);
    ASSERT_EQ(device->GetVertexShaderConstantB(2, readBools, 2), D3D_OK);
    EXPECT_EQ(readBools[0], 0);
    EXPECT_EQ(readBools[1], 0);
}

TEST_F(ConstantTableSetters, ValuesTakeTheDeclaredTypeInFloatRegisters) {
    // The declared type decides the value and the register set decides how it is stored. In an int
    // constant 2.6 is rounded to 3 and kept as 3.0f, and in a bool constant 12 becomes 1.0f.
    ASSERT_EQ(table->SetInt(device, Handle("g_intInFloats"), 7), D3D_OK);
    EXPECT_EQ(Floats(50, 1), std::vector<float>({7, 0, 0, 0}));
    ASSERT_EQ(table->SetFloat(device, Handle("g_intInFloats"), 2.6f), D3D_OK);
    EXPECT_EQ(Floats(50, 1), std::vector<float>({3, 0, 0, 0}));
    ASSERT_EQ(table->SetBool(device, Handle("g_boolInFloats"), 12), D3D_OK);
    EXPECT_EQ(Floats(51, 1), std::vector<float>({1, 0, 0, 0}));
    // SetValue reads raw bytes in the constant's declared type, so these four bytes are taken as
    // the int -3 and stored as -3.0f, not copied as a bit pattern.
    const INT raw = -3;
    ASSERT_EQ(table->SetValue(device, Handle("g_intInFloats"), &raw, sizeof(raw)), D3D_OK);
    EXPECT_EQ(Floats(50, 1), std::vector<float>({-3, 0, 0, 0}));
}

TEST_F(ConstantTableSetters, LongArraysReachEveryRegister) {
    std::vector<D3DXVECTOR4> vectors(40);
    for (UINT i = 0; i < vectors.size(); ++i) vectors[i] = {float(i), float(i) + 0.5f, 1.0f, -float(i)};
    ASSERT_EQ(table->SetVectorArray(device, Handle("g_big"), vectors.data(), 40), D3D_OK);
    const std::vector<float> read = Floats(60, 40);
    // Compares bytes rather than values, so all 160 floats must arrive unchanged, including the -0
    // in the last component of vector 0. The array ends at register 99, and 100 must keep its
    // marker.
    EXPECT_EQ(std::memcmp(read.data(), vectors.data(), read.size() * sizeof(float)), 0);
    EXPECT_EQ(Floats(100, 1), Unset(1));
}

TEST_F(ConstantTableSetters, PixelTablesWritePixelRegisters) {
    const CTablePointer pixel = ReadTable(WriteCode(
        EShaderStage::Pixel, {Constant("g_color", EShaderRegisterSet::Float4, 3, 1,
                                       EShaderConstantClass::Vector, EShaderConstantType::Float, 1, 4)}));
    ASSERT_NE(pixel, nullptr);
    const D3DXVECTOR4 color{0.25f, 0.5f, 0.75f, 1.0f};
    // The call takes no stage, so the choice of registers has to come from the code the table was
    // read from. Vertex register 3 must keep its marker.
    ASSERT_EQ(pixel->SetVector(device, pixel->GetConstantByName(0, "g_color"), &color), D3D_OK);
    EXPECT_EQ(Floats(3, 1, true), std::vector<float>({0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(Floats(3, 1), Unset(1));
}

TEST_F(ConstantTableSetters, BadCallsFailAndWriteNothing) {
    const D3DXVECTOR4 vector{1, 2, 3, 4};
    // The table has twelve constants, so this is handle 13, past the last of them.
    const D3DXHANDLE unknown = static_cast<D3DXHANDLE>(Constants().size() + 1);
    EXPECT_EQ(table->SetVector(device, 0, &vector), D3DERR_INVALIDCALL);
    EXPECT_EQ(table->SetVector(device, unknown, &vector), D3DERR_INVALIDCALL);
    EXPECT_EQ(table->SetFloat(device, unknown, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(table->SetVector(nullptr, Handle("g_vector"), &vector), D3DERR_INVALIDCALL);
    EXPECT_EQ(table->SetVector(device, Handle("g_vector"), nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(table->SetFloatArray(device, Handle("g_scalars"), nullptr, 2), D3DERR_INVALIDCALL);
    // A sampler constant names a texture stage and has no value to store, so setting it fails even
    // with a valid handle.
    EXPECT_EQ(table->SetInt(device, Handle("g_sampler"), 1), D3DERR_INVALIDCALL);
    // Registers 0 to 63 take in g_vector and g_scalars, the float constants that the refused calls
    // named.
    EXPECT_EQ(Floats(0, 64), Unset(64));
    // Nothing to write is no error.
    EXPECT_EQ(table->SetFloatArray(device, Handle("g_scalars"), nullptr, 0), D3D_OK);
}

}  // namespace
}  // namespace d3d9
