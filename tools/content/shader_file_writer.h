// Compiled shader archives ("QMWD") for test fixtures and the sample content
// (engine/render/shader_file_format.h): the header, the six variant tables, the parameter blocks, the pass
// table, binding descriptions with their names, the program directories with the programs, and the
// accessory entries with their options.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/shader_file_format.h"

namespace content {

struct SShaderBindingEntry {
    std::uint16_t primaryCode = 0;
    std::uint16_t secondaryCode = 0;
    std::int16_t samplerWord = -1;
    std::int16_t registerWord = -1;
    std::string name;
};

struct SShaderBinding {
    std::uint16_t extraSamplers = 0;
    std::vector<SShaderBindingEntry> entries;
};

struct SShaderPass {
    std::int16_t vertexProgram = -1;
    std::int16_t pixelProgram = -1;
    std::int32_t binding = -1;  // index into the archive's bindings; -1 = none
};

struct SShaderAccessoryEntry {
    std::string name;
    std::uint32_t flags = 0;  // zuno::kAccessoryRequired
    std::vector<std::pair<std::string, std::uint32_t>> options;
};

struct SShaderFile {
    std::uint16_t targetWord = 0;
    std::uint32_t vertexModel = 0;
    std::uint32_t pixelModel = 0;
    std::uint32_t passCount = 1;
    std::uint64_t constantMask = 0;
    std::vector<zuno::S_SHADER_LIGHT_RECORD> lightRecords;
    std::vector<std::uint32_t> featureRecords;
    std::vector<zuno::S_SHADER_SKIN_RECORD> skinRecords;
    std::vector<zuno::S_SHADER_MATERIAL_RECORD> materialRecords;
    std::vector<zuno::S_SHADER_TEXTURE_RECORD> textureRecords;
    std::vector<zuno::S_SHADER_LEVEL_RECORD> levelRecords;
    std::uint32_t blockSize = 0;
    std::vector<std::vector<std::uint8_t>> blocks;  // each blockSize bytes (padded or cut)
    // In pass-table order; records the list does not reach name no programs and no binding.
    std::vector<SShaderPass> passes;
    std::vector<SShaderBinding> bindings;
    std::vector<std::vector<std::uint32_t>> vertexPrograms;  // compiled code words
    std::vector<std::vector<std::uint32_t>> pixelPrograms;
    std::vector<SShaderAccessoryEntry> accessories;
    std::vector<std::uint8_t> defaultData;  // empty: the header's inline data (zeros)
    std::uint32_t contentVersion = 0;       // four characters, e.g. zuno::ShaderFourCC("1000"); 0 = none
    // Effect archives: four characters at the header's byte 48, e.g. zuno::ShaderFourCC("2300"); 0 = none.
    std::uint32_t effectRevision = 0;
    std::string techniqueName;              // empty: none
};

// Pass records the archive must hold: every combination of variant indices and blocks, 0 counting as 1,
// times the passes per variant.
std::uint64_t ShaderPassRecordCount(const SShaderFile& file);

std::vector<std::uint8_t> WriteShaderFile(const SShaderFile& file);

}  // namespace content
