// The device's own stream players for the music tests: a sound device over a heap of the test's own, with
// manual mixer passes and the engine file system's hard disk, released and checked empty afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "tests/engine/core/file_system_fixture.h"

class CMusicDeviceTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        xaudio2::SetManualPasses(true);
        ASSERT_NE(StartWithData(kHdd, 12), nullptr);
        heapBuffer.resize(8 << 20);
        heap.Inner().Setup(heapBuffer.data(), static_cast<std::int64_t>(heapBuffer.size()), 32);
        const zuno::SoundDeviceDesc desc{nullptr, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&desc, &heap);
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        for (zuno::CSoundStreamPlayer* player : taken) player->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0);
        }
        EXPECT_EQ(heap.BytesInUse(), 0);
        xaudio2::SetManualPasses(false);
        win32::CoUninitialize();
        zuno_test::CFileSystemTest::TearDown();
    }

    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    zuno::CSoundDevice* device = nullptr;
    // Device stream players the test took for itself, released before the device.
    std::vector<zuno::CSoundStreamPlayer*> taken;
};
