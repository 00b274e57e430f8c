// The headless device with what the game's effect manager draws a sample effect through: the shader state
// manager, the engine effect shader from the sample archive, an effect system with the game's particle pool
// and a one-texel texture list; LoadSample makes an effect of the sample content and a copy to play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/effect/render/zuno_effect_shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/camera.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

// Stands in for a texture list of the game as a plain member of the fixture. It is not allocated
// by itself, so there is nothing for Destroy to free.
class CSampleTextures : public zuno::CEffectTextureList {
public:
    void Destroy() override {}
};

// SetUp builds the device, manager, shader, effect system and texture in that order; LoadSample
// and MakeList then add what a test needs. A failed ASSERT returns only from the function it
// stands in, so a derived SetUp has to ask HasFatalFailure() after each of these calls before it
// uses their results.
class SampleEffectDeviceTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        const std::vector<std::uint8_t> image = content::WriteShaderFile(content::SampleEffectShaderFile());
        zuno::CByteArrayInputStream shaderStream;
        shaderStream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        shader =
            zuno::CZUNOEffectShader::Create(device, zuno::ReadShaderArchive(&shaderStream, nullptr), nullptr);
        ASSERT_NE(shader, nullptr);
        const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
        effects = zuno::CEffectSystem::Create(device, &param, &heap);
        ASSERT_NE(effects, nullptr);
        // Taken before any effect exists, as the level the pool must return to once a test's
        // particles have died.
        poolFree = effects->GetParticlePool()->freeBytes;

        texture = device->CreateTexture(1, 1, 0, zuno::kFormatA8R8G8B8, 0);
        ASSERT_NE(texture, nullptr);
        textureRecord = texture->GetRecord();
        // The list holds the address of the member textureRecord, not of a local, so it stays
        // valid for as long as effects use the list.
        textures.list = {1, &textureRecord};
    }
    // SetUp can stop halfway, hence the null checks. The list, the copy and its source go before
    // the effect system that made or served them.
    void TearDown() override {
        if (list != nullptr) list->Release();
        if (effect != nullptr) effect->Destroy();
        if (source != nullptr) source->Destroy();
        if (texture != nullptr) texture->Release();
        if (effects != nullptr) effects->Release();
        if (shader != nullptr) {
            // The manager must not keep a released shader bound. It exists whenever the shader
            // does, because SetUp creates it first.
            manager->BindShader(nullptr);
            shader->Release();
        }
        if (manager != nullptr) manager->Release();
        // The generator is shared by all tests and some of them seed it; without the reset their
        // sequence would run on into the next test.
        zuno::EffectRandom::Reset();
        GraphicsDeviceTest::TearDown();
    }

    // The sample effect of that name as the source and a copy of it as the effect played.
    void LoadSample(const std::string& name) {
        std::vector<std::uint8_t> file;
        for (const content::SampleEffect& sample : content::BuildSampleEffects()) {
            // The bytes are copied out because the built samples live only as long as the loop. An
            // unknown name leaves the file empty, which the next assertion reports.
            if (sample.name == name) file = sample.file;
        }
        ASSERT_FALSE(file.empty()) << name;
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        source = effects->CreateEffectObject(&stream, &textures, &heap);
        ASSERT_NE(source, nullptr);
        effect = effects->CloneEffectObject(source, &heap);
        ASSERT_NE(effect, nullptr);
    }
    // The game's list (1,024 quads) and a camera at `eye` looking at `target`.
    void MakeList(const zuno::S_VECTOR4& eye, const zuno::S_VECTOR4& target) {
        list = zuno::CDX9EffectDisplayList::Create(device, 1024, 4096, &heap);
        ASSERT_NE(list, nullptr);
        zuno::CCamera view;
        const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        // 0.5 and 100 are the near and far distances. The frame test derives its depth bucket
        // width from their ratio, 200, so the two places have to change together.
        view.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 0.5f, 100.0f, 4.0f / 3.0f, 0.0f);
        // Copied by value, since the view is a local and the tests use the camera after this
        // returns.
        camera = view.camera;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CZUNOEffectShader* shader = nullptr;
    zuno::CEffectSystem* effects = nullptr;
    CFailingAllocator heap{32 << 20};
    std::uint32_t poolFree = 0;
    zuno::CDX9Texture* texture = nullptr;
    const zuno::S_TEXTURE_RECORD* textureRecord = nullptr;
    CSampleTextures textures;
    zuno::CEffectObject* source = nullptr;
    zuno::CEffectObject* effect = nullptr;
    zuno::CDX9EffectDisplayList* list = nullptr;
    zuno::S_CAMERA camera{};
};
