/*
 * Builds the game's effect shader from its archive file and ties it to the engine's shader
 * templates. The file image lives in the file pool only while Create reads it through a byte
 * stream, whereas the shader is given the caller's allocator.
 */
#include "game/camera/effect_shader.h"

#include "app/file_read_manager.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"

// Stands ahead of the explicit instantiation below, as C++ requires a specialization to be
// declared before a use that would instantiate the general template.
template <>
const zuno::S_SHADER_PARAMETER_DESC_NODE* zuno::GetShaderClassParameters<CGameEffectShader>() {
    return zuno::CZUNOEffectShaderBase::GetParameterDescription();
}

template CGameEffectShader* zuno::CreateShaderWithOptions<CGameEffectShader>(
    zuno::CDX9GraphicsDevice*, zuno::CShaderFile*, zuno::IMemoryAllocator*,
    const zuno::S_SHADER_CREATION_OPTIONS&);

CGameEffectShader* CGameEffectShader::Create(zuno::CDX9GraphicsDevice* device, zuno::IInputStream* stream,
                                             zuno::IMemoryAllocator* allocator) {
    return zuno::LoadShader<CGameEffectShader>(device, stream, allocator);
}

void CGameEffectShader::End() {
    zuno::CZUNOEffectShader::End();
    // Raised after the base End, so nothing it does to the flags can undo them.
    flags |= kFlagRebindTextures | kFlagCheckLayout | kFlagRegistersRebuilt;
}

CGameEffectShader* LoadGameEffectShader(zuno::CDX9GraphicsDevice* device, zuno::IMemoryAllocator* allocator) {
    const CFileReadManager* files = GetFileReadManager();
    zuno::IMemoryAllocator* pool = files != nullptr ? files->GetDefaultAllocator() : nullptr;
    std::uint32_t size = 0;
    // Without a pool the image stays null, so one test covers both failures.
    void* image = pool != nullptr ? LoadFileById(CGameEffectShader::kArchiveFileId, pool, &size) : nullptr;
    if (image == nullptr) return nullptr;
    zuno::CByteArrayInputStream stream;
    stream.SetData(image, size);
    CGameEffectShader* shader = CGameEffectShader::Create(device, &stream, allocator);
    pool->Free(image);
    // Blocks are rebound only when the option was really added; a shader that already has it is
    // returned as created.
    if (shader != nullptr && (shader->optionWord & zuno::CZUNOEffectShaderBase::kOptionLayoutCheck) == 0) {
        shader->optionWord |= zuno::CZUNOEffectShaderBase::kOptionLayoutCheck;
        shader->RebindParameterBlocks();
    }
    return shader;
}
