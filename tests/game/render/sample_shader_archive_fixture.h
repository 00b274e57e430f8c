// Sample shader archives written to a temporary tree, being read, and a headless device to make shaders on.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_shaders.h"

class CSampleShaderArchiveFixture : public CArchiveFixture {
protected:
    explicit CSampleShaderArchiveFixture(const std::string& prefix) : CArchiveFixture(prefix) {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        content::AddSampleShaders(archives);
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
    }

    // Releases the device and the headless adapter after what the test made on them.
    void TearDown() override {
        if (device != nullptr) device->Release();
        CArchiveFixture::TearDown();
        d3d9::ResetAdapterForTest();
    }

    // Writes the archives as they stand, starts reading them and notes pool 1's use from then on.
    void StartReading() {
        ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        inUse = GetPool(1)->BytesInUse();
    }

    content::ArchiveContent archives;
    zuno::CDX9GraphicsDevice* device = nullptr;
    std::int32_t inUse = 0;
};
