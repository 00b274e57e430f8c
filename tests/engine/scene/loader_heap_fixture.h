// A heap of its own for the scene loaders under test, which must have given back every byte they took by
// the end of each test; and the patch that corrupts one word of a written file.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"

class CLoaderHeapFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 20;

    void SetUp() override { heap.Setup(buffer.get(), kHeap, 16); }
    void TearDown() override { EXPECT_EQ(heap.BytesInUse(), 0); }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
};

inline void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}
