// A graphics device and a heap of its own for the model tests: each test must have given back every byte
// and every device object it took by its end. Models are read from written files through a byte stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"

class CModelTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 21;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        deviceObjects = d3d9::GetLiveObjects().size();
    }

    void TearDown() override {
        EXPECT_EQ(heap.BytesInUse(), 0);
        EXPECT_EQ(d3d9::GetLiveObjects().size(), deviceObjects) << "device objects left behind";
        GraphicsDeviceTest::TearDown();
    }

    zuno::CModelData* Load(const std::vector<std::uint8_t>& bytes,
                           zuno::S_MODEL_LOAD_FAILURE* failure = nullptr) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return zuno::CModelData::CreateModelData(&stream, device, &heap, nullptr, failure);
    }

    // A file that must not load: null, with nothing left on the heap or the device, and the reason given.
    void ExpectRefused(const std::vector<std::uint8_t>& bytes, const std::string& reason) {
        zuno::S_MODEL_LOAD_FAILURE failure{};
        zuno::CModelData* model = Load(bytes, &failure);
        EXPECT_EQ(model, nullptr) << reason;
        if (model != nullptr) model->Release();
        ASSERT_NE(failure.reason, nullptr) << reason;
        EXPECT_EQ(std::string(failure.reason), reason);
        EXPECT_EQ(heap.BytesInUse(), 0) << reason;
        EXPECT_EQ(d3d9::GetLiveObjects().size(), deviceObjects) << reason;
    }

    static std::vector<std::uint8_t> Write(const content::SModelContent& model) {
        return content::WriteModel(content::ModelFileOf(model));
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    std::size_t deviceObjects = 0;
};

inline std::uint32_t ReadU32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

inline std::vector<std::uint8_t> FloatBytes(float value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, sizeof(value));
    return bytes;
}
