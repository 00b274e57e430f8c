// A headless graphics device with a shader state manager viewing through a test camera, and a heap that
// the stage's shaders and terrain are made from, so that a test can tell that a release left nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_file_writer.h"

namespace stage_test {

class StageShaderTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 22;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(heapBuffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        camera.nearClip = 1.0f;
        camera.farClip = 100000.0f;
        camera.fieldOfView = 1.0f;
        camera.aspect = 1.0f;
        view.camera = &camera;
        manager->viewBlock = &view;
    }

    void TearDown() override {
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        if (manager != nullptr) {
            manager->viewBlock = &manager->defaultView;
            EXPECT_EQ(manager->Release(), 0);
        }
        EXPECT_EQ(heap.BytesInUse(), 0) << "everything made from the heap was given back";
        GraphicsDeviceTest::TearDown();
    }

    // The archive written from the description, with one reference; null when it does not read.
    zuno::CShaderFile* Archive(const content::SShaderFile& file) {
        const std::vector<std::uint8_t> bytes = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return zuno::CShaderFile::CreateShaderFile(&stream, &heap, &heap);
    }

    static void Drop(zuno::CShader* shader) {
        if (shader != nullptr && shader->Release() == 0) shader->Destroy();
    }

    std::unique_ptr<std::uint8_t[]> heapBuffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::S_CAMERA camera{};
    zuno::S_SHADER_VIEW view{};
};

}  // namespace stage_test
