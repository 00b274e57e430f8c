/*
 * Turns the records of CharacterShaderTable into loaded shaders with the shared textures attached.
 * LoadSharedTextures has to run before CreateAll, since binding passes on whatever pointer
 * sharedTextures holds at that moment. For each record CreateAll reads the archive file, builds
 * the shader class its class code asks for and attaches textures by its flagsB. A failure there
 * returns 0 and leaves the earlier shaders in place for ReleaseShaders to free.
 */
#include "game/render/character_shader_set.h"

#include <cstring>

#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/fur_util_shader.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_file_format.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/standard_shader.h"
#include "engine/render/twinkle_eye_shader.h"
#include "game/render/outline_shader.h"
#include "game/render/shader_constant_setters.h"

namespace {

// A class code without a case loads as CStandardShader, so a new shader class needs its own case
// here.
zuno::CShader* LoadOfClass(std::uint32_t classCode, zuno::IInputStream* stream,
                           zuno::IMemoryAllocator* allocator) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    switch (classCode) {
        case kCharacterFur:
            return zuno::LoadShader<zuno::CFurUtilShader>(device, stream, allocator);
        case kCharacterEye:
            return zuno::LoadShader<zuno::CTwinkleEyeShader>(device, stream, allocator);
        case kCharacterTranslucentEye:
            return zuno::LoadShader<zuno::CTwinkleEyeTranslucenceShader>(device, stream, allocator);
        case kCharacterOutline:
            return zuno::LoadShader<COutlineShader>(device, stream, allocator);
        case kCharacterPhysicallyBased:
            return zuno::LoadShader<zuno::CPhysicallyBasedStandardShader>(device, stream, allocator);
        case kCharacterPhysicallyBasedFur:
            return zuno::LoadShader<zuno::CPhysicallyBasedFurShader>(device, stream, allocator);
        default:
            return zuno::LoadShader<zuno::CStandardShader>(device, stream, allocator);
    }
}

// Character shaders draw in their shadow depth range.
void SetCharacterDepthRange() {
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::GetInstance();
    if (manager == nullptr) return;
    // The manager is shared, so the projection constants are rebuilt only when the range differs.
    // Exact float comparison works because the same constants are stored.
    if (manager->shadowNear != CCharacterShaderSet::kCharacterShadowNear ||
        manager->shadowFar != CCharacterShaderSet::kCharacterShadowFar) {
        manager->shadowNear = CCharacterShaderSet::kCharacterShadowNear;
        manager->shadowFar = CCharacterShaderSet::kCharacterShadowFar;
        manager->UpdateShadowProjectionConstants();
    }
    manager->Release();
}

}  // namespace

int CCharacterShaderSet::CreateAll() {
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) {
        zuno::CShader* shader = CreateShader(i);
        // Stored before the test, so on failure slot i is null and the shaders before it still
        // belong to the set.
        shaders[i] = shader;
        if (shader == nullptr) return 0;
        const std::uint8_t give = CharacterShaderTable[i].flagsB;
        if ((give & kGiveSpecularMap) != 0) SetShaderTextureFromSet(shader, 6, sharedTextures[4]);
        BindAlbedoTextures(i);
        if ((give & kGiveToonMap) != 0) SetShaderTextureFromSet(shader, 135, sharedTextures[3]);
    }
    return 1;
}

zuno::CShader* CCharacterShaderSet::CreateShader(std::int32_t index) {
    if (allocator == nullptr || index < 0 || index >= kCharacterShaderCount) return nullptr;
    const S_CHARACTER_SHADER_RECORD& record = CharacterShaderTable[index];
    if ((record.flagsA & kCharacterShaderSkip) != 0) return nullptr;
    std::uint32_t size = 0;
    void* image = LoadFileById(record.fileId, allocator, &size);
    if (image == nullptr) {
        failedFileId = record.fileId;
        return nullptr;
    }
    // The archive says how long it is; a length beyond what was read is not believed.
    std::uint32_t length = size;
    // The length field is the four bytes at offset 8, hence the minimum of 12. With 1000 bytes
    // read, a field of 900 cuts the stream to 900 and one of 1200 leaves it at 1000.
    if (size >= 12) {
        std::uint32_t fileSize = 0;
        std::memcpy(&fileSize, static_cast<const std::uint8_t*>(image) + 8, sizeof fileSize);
        if (fileSize <= size) length = fileSize;
    }
    zuno::CByteArrayInputStream stream;
    // The stream reads from image, so both paths below free it only after the loader has returned.
    stream.SetData(image, length);
    // Handled apart from LoadOfClass because a successful load also sets the shared shadow range.
    if (record.classCode == kCharacterStandardDepthRange) {
        zuno::CShader* shader = zuno::LoadShader<zuno::CStandardShader>(zuno::CDX9GraphicsDevice::GetDevice(),
                                                                        &stream, allocator);
        if (shader != nullptr) SetCharacterDepthRange();
        allocator->Free(image);
        if (shader == nullptr) failedFileId = record.fileId;
        return shader;
    }
    zuno::CShader* shader = LoadOfClass(record.classCode, &stream, allocator);
    allocator->Free(image);
    if (shader == nullptr) failedFileId = record.fileId;
    return shader;
}

void CCharacterShaderSet::BindAlbedoTextures(std::int32_t index) {
    if (index < 0 || index >= kCharacterShaderCount || shaders[index] == nullptr) return;
    const std::uint8_t give = CharacterShaderTable[index].flagsB;
    // All three go to kind 130, so the order counts when several flags are set: flags 0 and 1
    // together give texture 1 first and then texture 0, and flag 2 comes after both.
    if ((give & kGiveAlbedo1) != 0) SetShaderTextureFromSet(shaders[index], 130, sharedTextures[1]);
    if ((give & kGiveAlbedo0) != 0) SetShaderTextureFromSet(shaders[index], 130, sharedTextures[0]);
    if ((give & kGiveAlbedo2) != 0) SetShaderTextureFromSet(shaders[index], 130, sharedTextures[2]);
}

int CCharacterShaderSet::LoadSharedTextures() {
    if (allocator == nullptr) return 0;
    for (std::int32_t i = 0; i < kSharedTextureCount; ++i) {
        std::uint32_t size = 0;
        void* image = LoadFileById(kSharedTextureFiles[i], allocator, &size);
        // A missing or empty file is no failure: the slot keeps what it had, and a null there is
        // later bound as null.
        if (image == nullptr) continue;
        if (size == 0) {
            allocator->Free(image);
            continue;
        }
        zuno::CDX9TexContext* texture = CreateTextureFromFileImage(image, size, 0);
        allocator->Free(image);
        // A file that is present but makes no texture fails the whole load, and the textures
        // already made are released too.
        if (texture == nullptr) {
            failedFileId = kSharedTextureFiles[i];
            ReleaseSharedTextures();
            return 0;
        }
        if (sharedTextures[i] != nullptr) sharedTextures[i]->Release();
        sharedTextures[i] = texture;
    }
    return 1;
}

void CCharacterShaderSet::ReleaseSharedTextures() {
    for (zuno::CDX9TexContext*& texture : sharedTextures) {
        if (texture != nullptr) texture->Release();
        texture = nullptr;
    }
}

void CCharacterShaderSet::ReleaseShaders() {
    for (zuno::CShader*& shader : shaders) {
        // The set gives up its one reference; a shader still held elsewhere lives on until its
        // last holder releases it.
        if (shader != nullptr && shader->Release() == 0) shader->Destroy();
        shader = nullptr;
    }
}
