// Shaders made from shader archives. One routine builds every shader class: it measures the archive's
// accessories, takes one zeroed block (tag 6) for the shader object, its accessories, its parameter table,
// its program tables and its two parameter-block copies, constructs the plain class or, when the archive
// brings accessories, its decorator, and sets the shader up on the device. Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"

namespace zuno {

class CDX9GraphicsDevice;
class CFurUtilShader;
class CPhysicallyBasedFurShader;
class CPhysicallyBasedStandardShader;
class CStandardShader;
class CTwinkleEyeShader;
class CTwinkleEyeTranslucenceShader;
class IInputStream;

struct S_SHADER_CREATION_OPTIONS {
    // The class's own parameter description (its last node); null when it has none.
    const S_SHADER_PARAMETER_DESC_NODE* ownParameters = nullptr;
    // False: each variant's programs are made when it is first drawn.
    bool createPrograms = true;
    // The decorator even when no accessory is built, for callers typed on it.
    bool alwaysDecorated = false;
    // Taken as the last extra table, after at most three of the accessories'.
    CShaderParameterTable* lastTable = nullptr;
};

// The own parameter description of a shader class; a class without a specialisation cannot be created
// through CreateShader.
template <class T>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CShader>();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CStandardShader>();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CFurUtilShader>();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CTwinkleEyeShader>();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CTwinkleEyeTranslucenceShader>();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CPhysicallyBasedStandardShader>();
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CPhysicallyBasedFurShader>();

// The engine's default allocator when `allocator` is null.
IMemoryAllocator* ResolveShaderAllocator(IMemoryAllocator* allocator);

// The offsets of the parts of one shader block; total 0 when the block cannot be had (larger than an
// allocation can count).
struct S_SHADER_BLOCK_LAYOUT {
    std::uint64_t tableAt;  // of the parameter table; equal to vertexAt when there is none
    std::uint64_t vertexAt;
    std::uint64_t pixelAt;
    std::uint64_t blocksAt;
    std::uint64_t total;
};
S_SHADER_BLOCK_LAYOUT LayoutShaderBlock(std::uint64_t objectBytes, std::uint64_t accessoryBytes,
                                        std::uint64_t parameterCount, const S_SHADER_FILE_HEADER& header);

// A shader of class T (its decorator when accessories are built) with one reference, or null when the
// archive's accessories cannot be measured or built, memory runs out, the set-up or a program fails. The
// caller's reference to the archive is consumed in every case; the shader keeps its own.
template <class T>
T* CreateShaderWithOptions(CDX9GraphicsDevice* device, CShaderFile* archive, IMemoryAllocator* allocator,
                           const S_SHADER_CREATION_OPTIONS& options);

template <class T>
T* CreateShader(CDX9GraphicsDevice* device, CShaderFile* archive, IMemoryAllocator* allocator) {
    S_SHADER_CREATION_OPTIONS options;
    options.ownParameters = GetShaderClassParameters<T>();
    return CreateShaderWithOptions<T>(device, archive, allocator, options);
}

// Reads an archive from the stream (allocator null: the engine's default); null when it does not read,
// or when its tag is not "QMWD".
CShaderFile* ReadShaderArchive(IInputStream* stream, IMemoryAllocator* allocator);

template <class T>
T* LoadShader(CDX9GraphicsDevice* device, IInputStream* stream, IMemoryAllocator* allocator) {
    allocator = ResolveShaderAllocator(allocator);
    CShaderFile* archive = ReadShaderArchive(stream, allocator);
    if (archive == nullptr) return nullptr;
    return CreateShader<T>(device, archive, allocator);
}

template <class T>
T* CreateShaderWithOptions(CDX9GraphicsDevice* device, CShaderFile* archive, IMemoryAllocator* allocator,
                           const S_SHADER_CREATION_OPTIONS& options) {
    using TDecorated = CShaderDecorator<T>;
    if (archive == nullptr) return nullptr;
    allocator = ResolveShaderAllocator(allocator);
    std::uint32_t accessoryBytes = 0;
    std::uint32_t accessoryParameters = 0;
    if (device == nullptr || allocator == nullptr ||
        !CShader::MeasureAccessories<CShaderAccessoryCreator>(archive, &accessoryBytes,
                                                              &accessoryParameters)) {
        archive->Release();
        return nullptr;
    }
    const S_SHADER_PARAMETER_DESC_NODE* own = options.ownParameters;
    const bool decorated = accessoryBytes != 0 || options.alwaysDecorated;
    const std::uint64_t objectBytes = decorated ? TDecorated::AccessoryStorageOffset() : sizeof(T);
    const std::uint64_t ownCount = own != nullptr ? std::uint64_t{own->first} + own->count : 0;
    const std::uint64_t parameterCount = ownCount + accessoryParameters;
    const S_SHADER_FILE_HEADER& h = archive->Header();
    const S_SHADER_BLOCK_LAYOUT layout = LayoutShaderBlock(objectBytes, accessoryBytes, parameterCount, h);
    void* memory = layout.total != 0 ? allocator->AllocateAlignedZeroed(
                                           static_cast<std::int32_t>(layout.total), 16, &CShader::kAllocInfo)
                                     : nullptr;
    if (memory == nullptr) {
        archive->Release();
        return nullptr;
    }
    auto* bytes = static_cast<std::uint8_t*>(memory);
    T* shader = nullptr;
    const auto fail = [&shader, allocator, memory, archive]() -> T* {
        if (shader != nullptr) shader->~T();
        allocator->Free(memory);
        archive->Release();
        return nullptr;
    };
    const S_SHADER_PARAMETER_DESC_NODE* description = own;
    CShaderParameterTable* extraTables[CShader::kMaxExtraTables] = {};
    std::int32_t extraCount = 0;
    if (decorated) {
        auto* wrapped = ::new (memory) TDecorated();
        shader = wrapped;
        wrapped->flags &= ~kShaderFlagAccessoriesApplied;
        if (!CShader::CreateAccessories<CShaderAccessoryCreator, CShaderAccessory>(
                bytes + TDecorated::AccessoryStorageOffset(), archive, &wrapped->accessories)) {
            return fail();
        }
        for (CShaderAccessory* accessory = wrapped->accessories; accessory != nullptr;
             accessory = accessory->next)
            description = accessory->AttachParameters(description);
        // The table holds what the creators counted, and no more.
        if (description != nullptr && std::uint64_t{description->first} + description->count > parameterCount)
            return fail();
        // At most four tables, the last table's place kept for it: a giver beyond ends the asking.
        const std::int32_t room = CShader::kMaxExtraTables - (options.lastTable != nullptr ? 1 : 0);
        for (CShaderAccessory* accessory = wrapped->accessories; accessory != nullptr;
             accessory = accessory->next) {
            CShaderParameterTable* table = accessory->GetExtraParameterTable(allocator);
            if (table == nullptr) continue;
            if (extraCount == room) break;
            extraTables[extraCount++] = table;
        }
    } else {
        shader = ::new (memory) T();
    }
    if (options.lastTable != nullptr) extraTables[extraCount++] = options.lastTable;
    CShaderParameterTable* table =
        parameterCount != 0 ? ::new (bytes + layout.tableAt) CShaderParameterTable() : nullptr;
    if (!shader->Setup(device, allocator, archive, table, description, extraCount, extraTables,
                       reinterpret_cast<CShaderProgramEntry**>(bytes + layout.vertexAt),
                       reinterpret_cast<CShaderProgramEntry**>(bytes + layout.pixelAt),
                       h.blockSize != 0 ? bytes + layout.blocksAt : nullptr)) {
        return fail();
    }
    if (options.createPrograms && !shader->CreateAllPrograms()) return fail();
    archive->Release();
    return shader;
}

extern template CShader* CreateShaderWithOptions<CShader>(CDX9GraphicsDevice*, CShaderFile*,
                                                          IMemoryAllocator*,
                                                          const S_SHADER_CREATION_OPTIONS&);
extern template CStandardShader* CreateShaderWithOptions<CStandardShader>(CDX9GraphicsDevice*, CShaderFile*,
                                                                          IMemoryAllocator*,
                                                                          const S_SHADER_CREATION_OPTIONS&);
extern template CFurUtilShader* CreateShaderWithOptions<CFurUtilShader>(CDX9GraphicsDevice*, CShaderFile*,
                                                                        IMemoryAllocator*,
                                                                        const S_SHADER_CREATION_OPTIONS&);
extern template CTwinkleEyeShader* CreateShaderWithOptions<CTwinkleEyeShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);
extern template CTwinkleEyeTranslucenceShader* CreateShaderWithOptions<CTwinkleEyeTranslucenceShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);
extern template CPhysicallyBasedStandardShader* CreateShaderWithOptions<CPhysicallyBasedStandardShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);
extern template CPhysicallyBasedFurShader* CreateShaderWithOptions<CPhysicallyBasedFurShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);

}  // namespace zuno
