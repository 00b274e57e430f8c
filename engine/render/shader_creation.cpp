/*
 * Explicitly instantiates the shader-building template for seven shader classes and holds the
 * non-template steps it relies on. A load settles the allocator, reads the archive and checks its
 * tag. Creation then takes the class's own parameter description, lays out one block from byte
 * counts and the archive header, and builds the shader in it. The layout only computes offsets;
 * allocation and construction stay in the template, which must follow the same conditions.
 */
#include "engine/render/shader_creation.h"

#include <cstdint>

#include "engine/core/dx9_system.h"
#include "engine/render/fur_util_shader.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/standard_shader.h"
#include "engine/render/twinkle_eye_shader.h"

namespace zuno {

namespace {

// Adding 15 and clearing the low four bits rounds up: 0 stays 0, 1 gives 16, 16 stays 16, 17 gives
// 32.
constexpr std::uint64_t Round16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

}  // namespace

template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CShader>() {
    // With null the class contributes no parameters, so a table is made only if accessories add
    // some.
    return nullptr;
}
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CStandardShader>() {
    return nullptr;
}
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CFurUtilShader>() {
    return CFurUtilShader::GetParameterDescription(false);
}
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CTwinkleEyeShader>() {
    return CTwinkleEyeShader::GetParameterDescription();
}
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CTwinkleEyeTranslucenceShader>() {
    return CTwinkleEyeTranslucenceShader::GetParameterDescription();
}
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CPhysicallyBasedStandardShader>() {
    return CPhysicallyBasedStandardShader::GetParameterDescription();
}
template <>
const S_SHADER_PARAMETER_DESC_NODE* GetShaderClassParameters<CPhysicallyBasedFurShader>() {
    // Shares the fur utility class's description function; only the argument differs from that
    // class's own specialisation.
    return CFurUtilShader::GetParameterDescription(true);
}

// Resolving twice is harmless, since a non-null allocator comes straight back. The result is still
// null when no system exists, so callers check it.
IMemoryAllocator* ResolveShaderAllocator(IMemoryAllocator* allocator) {
    if (allocator != nullptr) return allocator;
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

// Example with 4-byte pointers: object 100, accessories 32, no parameters, 3 vertex and 2 pixel
// programs, block size 40. The table offset is 112 + 32 = 144, vertex 144, pixel 156, blocks 164
// rounded to 176, total 176 + 80 = 256.
S_SHADER_BLOCK_LAYOUT LayoutShaderBlock(std::uint64_t objectBytes, std::uint64_t accessoryBytes,
                                        std::uint64_t parameterCount, const S_SHADER_FILE_HEADER& header) {
    S_SHADER_BLOCK_LAYOUT layout{};
    // The accessory bytes are added unrounded, so they must already be a multiple of 16 for the
    // table to stay aligned.
    layout.tableAt = Round16(objectBytes) + accessoryBytes;
    // The creating template constructs a table under this same non-zero test. If the two differed,
    // the table would overlap the program pointers.
    const std::uint64_t tableBytes =
        parameterCount != 0
            ? Round16(sizeof(CShaderParameterTable) + parameterCount * sizeof(S_SHADER_PARAMETER_ENTRY))
            : 0;
    layout.vertexAt = layout.tableAt + tableBytes;
    // The counts are widened before multiplying, so the size check below sees the full total, not
    // a wrapped one.
    layout.pixelAt =
        layout.vertexAt + std::uint64_t{header.vertexProgramCount} * sizeof(CShaderProgramEntry*);
    layout.blocksAt =
        Round16(layout.pixelAt + std::uint64_t{header.pixelProgramCount} * sizeof(CShaderProgramEntry*));
    const std::uint64_t total = layout.blocksAt + Round16(2 * std::uint64_t{header.blockSize});
    // Allocations are counted in 32 bits: a larger block would come back short.
    layout.total = total <= INT32_MAX ? total : 0;
    return layout;
}

CShaderFile* ReadShaderArchive(IInputStream* stream, IMemoryAllocator* allocator) {
    allocator = ResolveShaderAllocator(allocator);
    if (stream == nullptr || allocator == nullptr) return nullptr;
    CShaderFile* archive = CShaderFile::CreateShaderFile(stream, allocator, allocator);
    if (archive == nullptr) return nullptr;
    // On a wrong tag the reference is released here, because the caller receives only null and
    // could not release it.
    if (archive->Header().magic != kShaderFileMagic) {
        archive->Release();
        return nullptr;
    }
    return archive;
}

// The header declares these instantiations extern, so each one there needs its definition here or
// its users fail to link. Instantiating needs the complete class, hence the shader headers
// included above.
template CShader* CreateShaderWithOptions<CShader>(CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*,
                                                   const S_SHADER_CREATION_OPTIONS&);
template CStandardShader* CreateShaderWithOptions<CStandardShader>(CDX9GraphicsDevice*, CShaderFile*,
                                                                   IMemoryAllocator*,
                                                                   const S_SHADER_CREATION_OPTIONS&);
template CFurUtilShader* CreateShaderWithOptions<CFurUtilShader>(CDX9GraphicsDevice*, CShaderFile*,
                                                                 IMemoryAllocator*,
                                                                 const S_SHADER_CREATION_OPTIONS&);
template CTwinkleEyeShader* CreateShaderWithOptions<CTwinkleEyeShader>(CDX9GraphicsDevice*, CShaderFile*,
                                                                       IMemoryAllocator*,
                                                                       const S_SHADER_CREATION_OPTIONS&);
template CTwinkleEyeTranslucenceShader* CreateShaderWithOptions<CTwinkleEyeTranslucenceShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);
template CPhysicallyBasedStandardShader* CreateShaderWithOptions<CPhysicallyBasedStandardShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);
template CPhysicallyBasedFurShader* CreateShaderWithOptions<CPhysicallyBasedFurShader>(
    CDX9GraphicsDevice*, CShaderFile*, IMemoryAllocator*, const S_SHADER_CREATION_OPTIONS&);

}  // namespace zuno
