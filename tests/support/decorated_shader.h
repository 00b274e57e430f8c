// A shader with the accessories its archive lists, made the way a shader kind with accessories makes one:
// the engine's registered creators measure and build the accessories, and one block from the allocator
// holds the decorated shader, its accessories, their parameter table, both program tables and the two
// parameter blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno_test {

using CDecoratedShader = zuno::CShaderDecorator<zuno::CShader>;

// Null, with the block freed, when a required accessory has no creator, a creator refuses its entry, the
// block cannot be had or the set-up fails. The shader takes its own reference on the archive; Destroy
// frees the whole block.
inline CDecoratedShader* CreateDecoratedShader(zuno::CDX9GraphicsDevice* device,
                                               zuno::IMemoryAllocator* allocator,
                                               zuno::CShaderFile* archive) {
    const auto round = [](std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t{15}; };
    std::uint32_t accessoryBytes = 0;
    std::uint32_t parameterCount = 0;
    if (!zuno::CShader::MeasureAccessories<zuno::CShaderAccessoryCreator>(archive, &accessoryBytes,
                                                                          &parameterCount)) {
        return nullptr;
    }
    const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
    const std::uint64_t tableAt = CDecoratedShader::AccessoryStorageOffset() + accessoryBytes;
    const std::uint64_t tableBytes =
        parameterCount != 0 ? round(sizeof(zuno::CShaderParameterTable) +
                                    std::uint64_t{parameterCount} * sizeof(zuno::S_SHADER_PARAMETER_ENTRY))
                            : 0;
    const std::uint64_t vertexAt = tableAt + tableBytes;
    const std::uint64_t pixelAt =
        vertexAt + round(std::uint64_t{h.vertexProgramCount} * sizeof(zuno::CShaderProgramEntry*));
    const std::uint64_t blocksAt =
        pixelAt + round(std::uint64_t{h.pixelProgramCount} * sizeof(zuno::CShaderProgramEntry*));
    const std::uint64_t total = blocksAt + round(2 * std::uint64_t{h.blockSize});
    // Allocations are counted in 32 bits: a larger block would come back short.
    if (total > INT32_MAX) return nullptr;
    void* memory =
        allocator->AllocateAligned(static_cast<std::int32_t>(total), 16, &zuno::CShader::kAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(memory);
    auto* shader = ::new (memory) CDecoratedShader();
    const auto fail = [shader, allocator, memory]() -> CDecoratedShader* {
        shader->~CDecoratedShader();
        allocator->Free(memory);
        return nullptr;
    };
    if (!zuno::CShader::CreateAccessories<zuno::CShaderAccessoryCreator, zuno::CShaderAccessory>(
            bytes + CDecoratedShader::AccessoryStorageOffset(), archive, &shader->accessories)) {
        return fail();
    }
    zuno::CShaderParameterTable* extraTables[zuno::CShader::kMaxExtraTables] = {};
    std::int32_t extraCount = 0;
    const zuno::S_SHADER_PARAMETER_DESC_NODE* description =
        zuno::CShader::ChainAccessoryParameters(shader->accessories, allocator, extraTables, &extraCount);
    // The table has room for the parameters the creators counted, and no more.
    if (description != nullptr && description->first + description->count > parameterCount) return fail();
    zuno::CShaderParameterTable* table =
        description != nullptr ? ::new (bytes + tableAt) zuno::CShaderParameterTable() : nullptr;
    if (!shader->Setup(device, allocator, archive, table, description, extraCount, extraTables,
                       reinterpret_cast<zuno::CShaderProgramEntry**>(bytes + vertexAt),
                       reinterpret_cast<zuno::CShaderProgramEntry**>(bytes + pixelAt),
                       h.blockSize != 0 ? bytes + blocksAt : nullptr)) {
        return fail();
    }
    return shader;
}

}  // namespace zuno_test
