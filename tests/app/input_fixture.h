// A working folder of its own, an engine system with a local file system, a heap for the game objects, the
// input interface and a window in front, all handed to the main window's input records as the shell does.
// Pads, keyboard, configuration and pad records are released and reset around every test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/input_config.h"
#include "app/keyboard.h"
#include "app/pad_state.h"
#include "engine/core/dx9_standard_pad.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_virtual.h"
#include "tests/support/window_input_fixture.h"
#include "tools/content/archive_writer.h"

class CInputFixture : public CWindowInputFixture {
protected:
    static constexpr std::int64_t kArenaSize = 4 << 20;
    static constexpr std::int64_t kHeapSize = 4 << 20;

    void SetUp() override {
        CWindowInputFixture::SetUp();
        if (HasFatalFailure()) return;
        const char* home = std::getenv("VARNHOLT_HOME");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(home != nullptr ? home : "/tmp") /
                 (std::string("input_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);

        const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 64, 1, 1, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
        ASSERT_NE(system, nullptr);
        heap.Setup(heapArena.get(), kHeapSize, 16);

        ResetAppWindow();
        CAppWindow& appWindow = GetAppWindow();
        appWindow.window = window;
        appWindow.directInput = input;
        appWindow.inputRecords[0] = {window, input, 5};
        ResetPadStates();
    }

    void TearDown() override {
        ReleaseInputConfig();
        ReleaseKeyboard();
        ReleaseFileReadManager();
        zuno::CDX9StandardPad::ReleaseAll();
        ResetAppWindow();
        ResetPadStates();
        while (zuno::CDX9System* left = zuno::CDX9System::GetSystem()) left->Release();
        std::filesystem::current_path(previousFolder);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        CWindowInputFixture::TearDown();
    }

    // The archives with these entries, and the file read manager over them.
    void StartFiles(const content::ArchiveContent& entries) {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(&heap), nullptr);
    }

    static int AttachPad(std::uint16_t vendor = 0x1234, std::uint16_t product = 0x0001) {
        dinput::SVirtualPadDesc desc;
        desc.vendorId = vendor;
        desc.productId = product;
        desc.buttonCount = 16;
        const int port = dinput::AttachVirtualPad(desc);
        EXPECT_GE(port, 0);
        return port;
    }

    // A key goes down or up and the keyboard reads it with the next update.
    static void Key(std::uint8_t scanCode, bool down) { dinput::PushVirtualKey(scanCode, down); }

    std::filesystem::path folder;
    std::filesystem::path previousFolder;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    std::unique_ptr<std::uint8_t[]> heapArena{new std::uint8_t[kHeapSize]};
    zuno::CDX9System* system = nullptr;
    zuno::CMemoryAllocator heap;
};
