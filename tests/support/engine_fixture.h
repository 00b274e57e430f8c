// A running engine system over a small arena, for tests of game objects that need its locks, threads
// and default allocator.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"

class CEngineFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kArenaSize = 8 << 20;

    void SetUp() override {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override {
        while (zuno::CDX9System* current = zuno::CDX9System::GetSystem()) current->Release();
    }
    zuno::IMemoryAllocator* Heap() const { return system->GetAllocator(); }

    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    zuno::CDX9System* system = nullptr;
};
