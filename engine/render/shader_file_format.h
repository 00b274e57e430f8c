// Compiled shader archives ("QMWD", version "7110"), little-endian. The resident part (the 184-byte header,
// then every table) comes first and the program part (the compiled programs) follows it directly. Offsets
// in the header count from the file's first byte; program directory offsets count from the program part.
//
// Tables: six variant tables A to F, the parameter blocks, the pass table (one 8-byte record per
// combination of variant indices, parameter block and pass), binding descriptions with names, the vertex
// and pixel program directories, and the accessory offset table with its entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno {

constexpr std::uint32_t ShaderFourCC(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24);
}

inline constexpr std::uint32_t kShaderFileMagic = ShaderFourCC("QMWD");
inline constexpr std::uint32_t kShaderFileVersion = ShaderFourCC("7110");
inline constexpr std::uint32_t kShaderFileHeaderBytes = 184;
// Built-in constant mask bit that forbids target word 1.
inline constexpr std::uint64_t kShaderTargetRestrictedBit = std::uint64_t{1} << 35;

inline constexpr std::uint32_t kShaderAxisCount = 6;  // A lighting, B features, C skinning, D material,
                                                      // E texture layout, F level
inline constexpr std::uint32_t kShaderRecordBytes[kShaderAxisCount] = {48, 4, 16, 8, 40, 4};

struct S_SHADER_FILE_HEADER {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t fileSize;
    std::uint16_t reserved12;
    std::uint16_t targetWord;
    std::uint8_t inlineDefaultData[36];
    std::uint32_t vertexModel;  // required program model codes; 0 = no requirement
    std::uint32_t pixelModel;
    std::uint32_t passCount;  // passes of every variant combination
    std::uint64_t builtInConstantMask;
    std::uint32_t axisCounts[kShaderAxisCount];
    std::uint32_t blockCount;
    std::uint32_t blockSize;
    std::uint32_t vertexProgramCount;
    std::uint32_t pixelProgramCount;
    std::uint32_t accessoryCount;
    std::uint32_t defaultDataOffset;  // 0: the inline data
    std::uint32_t axisOffsets[kShaderAxisCount];
    std::uint32_t blockOffset;
    std::uint32_t passTableOffset;
    std::uint32_t vertexDirectoryOffset;
    std::uint32_t pixelDirectoryOffset;
    std::uint32_t accessoryTableOffset;
    // The four characters of the content the archive was built for ("1000" and up scale terrain heights
    // in the programs); 0 for none.
    std::uint32_t contentVersion;
    std::uint32_t techniqueNameOffset;  // of a zero-terminated name in the resident part; 0 = none
    std::uint8_t reserved172[4];
    std::uint32_t residentSize;  // header included
    std::uint32_t programSize;
};
static_assert(sizeof(S_SHADER_FILE_HEADER) == kShaderFileHeaderBytes);
static_assert(offsetof(S_SHADER_FILE_HEADER, vertexModel) == 52);
static_assert(offsetof(S_SHADER_FILE_HEADER, builtInConstantMask) == 64);
static_assert(offsetof(S_SHADER_FILE_HEADER, axisCounts) == 72);
static_assert(offsetof(S_SHADER_FILE_HEADER, blockCount) == 96);
static_assert(offsetof(S_SHADER_FILE_HEADER, defaultDataOffset) == 116);
static_assert(offsetof(S_SHADER_FILE_HEADER, axisOffsets) == 120);
static_assert(offsetof(S_SHADER_FILE_HEADER, blockOffset) == 144);
static_assert(offsetof(S_SHADER_FILE_HEADER, accessoryTableOffset) == 160);
static_assert(offsetof(S_SHADER_FILE_HEADER, contentVersion) == 164);
static_assert(offsetof(S_SHADER_FILE_HEADER, techniqueNameOffset) == 168);
static_assert(offsetof(S_SHADER_FILE_HEADER, residentSize) == 176);

// Axis A: lighting and shadow set-up.
struct S_SHADER_LIGHT_RECORD {
    std::uint32_t flags;
    std::uint32_t lightCounts[4];  // directional, point, spot, hemisphere
    std::uint32_t renderMode;
    std::uint32_t stateWords[2];
    std::uint32_t shadowWord;
    std::uint32_t shadowType;
    std::uint32_t selector;
    std::uint32_t unused;
};
static_assert(sizeof(S_SHADER_LIGHT_RECORD) == 48);

// Axis C: skinning.
struct S_SHADER_SKIN_RECORD {
    std::uint32_t flags;
    std::uint32_t skinCode;
    std::uint32_t matrixCount;
    std::uint32_t extraCount;
};
static_assert(sizeof(S_SHADER_SKIN_RECORD) == 16);

// Axis D: material features.
struct S_SHADER_MATERIAL_RECORD {
    std::uint32_t flags;
    std::uint32_t featureWord;
};
static_assert(sizeof(S_SHADER_MATERIAL_RECORD) == 8);

// Axis E: texture layout; of the first pair only the second word (the texture-set word) is scored.
struct S_SHADER_TEXTURE_RECORD {
    std::uint32_t flags;
    std::uint32_t textureCount;
    std::uint16_t pairs[8][2];
};
static_assert(sizeof(S_SHADER_TEXTURE_RECORD) == 40);

// Axis F: three signed level values and a byte not read.
struct S_SHADER_LEVEL_RECORD {
    std::int8_t levels[3];
    std::uint8_t unused;
};
static_assert(sizeof(S_SHADER_LEVEL_RECORD) == 4);

struct S_SHADER_PASS_RECORD {
    std::int16_t vertexProgram;  // negative: none
    std::int16_t pixelProgram;
    std::uint32_t bindingOffset;  // of the pass's binding description
};
static_assert(sizeof(S_SHADER_PASS_RECORD) == 8);

// A binding description is a u16 entry count, a u16 extra-sampler count, then the entries.
struct S_SHADER_BINDING_HEAD {
    std::uint16_t entryCount;
    std::uint16_t extraSamplers;
};
static_assert(sizeof(S_SHADER_BINDING_HEAD) == 4);

struct S_SHADER_BINDING_ENTRY {
    std::uint16_t primaryCode;  // 0: none
    std::uint16_t secondaryCode;
    std::int16_t samplerWord;   // negative: none; with bit 6 the stage is 64 minus the word
    std::int16_t registerWord;  // negative: none
    std::uint32_t nameOffset;   // a zero-terminated name in the resident part
};
static_assert(sizeof(S_SHADER_BINDING_ENTRY) == 12);

inline constexpr std::int16_t kSamplerWordStageFlag = 0x40;
// Slots of one half of a register table: seven rows of eight.
inline constexpr std::uint32_t kShaderBindingSlots = 56;

// Register-table slot of a binding code: bits 0-2 the column, 3-6 the row, 7 and up a group of six rows.
constexpr std::uint32_t ShaderBindingSlot(std::uint16_t code) {
    return (code & 7u) + 8u * (((code >> 3) & 15u) + 6u * (code >> 7));
}

struct S_SHADER_PROGRAM_RECORD {
    std::uint32_t offset;  // within the program part
    std::uint32_t size;
};
static_assert(sizeof(S_SHADER_PROGRAM_RECORD) == 8);

// An accessory entry: u32 name hash, u32 flags, u32 parameter count n, n {u32 name hash, u32 value}, then the
// zero-terminated name. Offsets in the accessory table count from the table's start.
struct S_SHADER_ACCESSORY_HEAD {
    std::uint32_t nameHash;
    std::uint32_t flags;
    std::uint32_t parameterCount;
};
static_assert(sizeof(S_SHADER_ACCESSORY_HEAD) == 12);

struct S_SHADER_ACCESSORY_OPTION {
    std::uint32_t nameHash;
    std::uint32_t value;
};
static_assert(sizeof(S_SHADER_ACCESSORY_OPTION) == 8);

inline constexpr std::uint32_t kAccessoryRequired = 2;

// h = h x 27 + c over the name's signed characters, from 0: the hash of accessory and option names.
constexpr std::uint32_t HashAccessoryName(const char* name) {
    std::uint32_t hash = 0;
    for (; *name != '\0'; ++name) {
        hash = hash * 27u +
               static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*name)));
    }
    return hash;
}

// Program model codes of the header.
inline constexpr std::uint32_t kVertexModel11 = 1;
inline constexpr std::uint32_t kVertexModel20 = 0x10;
inline constexpr std::uint32_t kVertexModel30 = 0x20;
inline constexpr std::uint32_t kPixelModel11 = 0x10001;
inline constexpr std::uint32_t kPixelModel14 = 0x10005;
inline constexpr std::uint32_t kPixelModel20 = 0x10010;
inline constexpr std::uint32_t kPixelModel30 = 0x10020;

// What a model code needs of the device: a version (major x 256 + minor) and whether the extended caps of
// that stage must be present. False for a code that is not known.
struct S_SHADER_MODEL_NEED {
    std::uint32_t version;
    bool extended;
};
constexpr bool ShaderModelNeed(std::uint32_t code, S_SHADER_MODEL_NEED* need) {
    switch (code) {
        case 1:
        case 0x10001:
        case 0x10002:
        case 0x10003:
            *need = {0x101, false};
            return true;
        case 0x10005:
            *need = {0x104, false};
            return true;
        case 0x10:
        case 0x10010:
            *need = {0x200, false};
            return true;
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x10011:
        case 0x10012:
        case 0x10013:
        case 0x10014:
            *need = {0x200, true};
            return true;
        case 0x20:
        case 0x2F:
        case 0x10020:
        case 0x1002F:
            *need = {0x300, false};
            return true;
        default:
            return false;
    }
}

}  // namespace zuno
