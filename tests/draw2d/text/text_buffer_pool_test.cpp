/*
 * Checks that a pool hands each thread a text buffer of its own and gives all memory back. Create
 * takes the buffers from an allocator, Get picks one by the calling thread, with the application's
 * main thread treated apart from the others, and Destroy returns them. Get answers null before
 * Create, after Destroy and after a failed Create.
 */
#include "draw2d/text/text_buffer_pool.h"

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_thread.h"

namespace {

// A pool of its own on a small heap, with the calling thread as the application's main thread.
class TextBufferPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        allocator.Setup(heap.data(), static_cast<std::int64_t>(heap.size()), 8);
        GetApplication().mainThreadId = win32::GetCurrentThreadId();
    }
    void TearDown() override {
        // Runs even after tests that destroyed the pool themselves or never filled it, so Destroy
        // has to accept an empty pool.
        pool.Destroy();
        ResetApplication();
    }

    // The join makes the result readable without a race. The thread has ended by then, so the
    // pointer is good for comparing, not for writing.
    static char* GetOnOtherThread(CTextBufferPool& pool) {
        char* buffer = nullptr;
        std::thread([&] { buffer = pool.Get(); }).join();
        return buffer;
    }

    // Members are destroyed in reverse order, so the pool goes before its allocator and the
    // allocator before the heap under it.
    std::vector<std::uint8_t> heap = std::vector<std::uint8_t>(64 << 10);
    zuno::CMemoryAllocator allocator;
    CTextBufferPool pool;
};

TEST_F(TextBufferPoolTest, MainThreadAndOtherThreadsGetTheirOwnBuffer) {
    EXPECT_EQ(pool.Get(), nullptr);
    ASSERT_EQ(pool.Create(&allocator, 2), 1);
    EXPECT_EQ(pool.GetBufferSize(), 512u);
    char* mine = pool.Get();
    char* other = nullptr;
    char* otherAgain = nullptr;
    std::thread([&] {
        other = pool.Get();
        otherAgain = pool.Get();
    }).join();
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(mine, other);
    EXPECT_EQ(otherAgain, other);
    EXPECT_EQ(pool.Get(), mine);
}

// There are more workers than the two buffers asked for, and still each must get one of its own.
TEST_F(TextBufferPoolTest, WorkerThreadsRunningTogetherNeverShareABuffer) {
    ASSERT_EQ(pool.Create(&allocator, 2), 1);
    char* mine = pool.Get();
    constexpr int kWorkers = 3;
    char* got[kWorkers] = {};
    // Keeps all workers alive until each has its buffer; otherwise one could end early and its
    // buffer might rightly pass to the next.
    std::latch allHold(kWorkers);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            got[i] = pool.Get();
            // Each formats a whole buffer while the others hold theirs.
            if (got[i] != nullptr)
                std::fill_n(got[i], CTextBufferPool::kBufferSize, static_cast<char>('a' + i));
            // Must be reached by each worker, even one whose Get failed, or the others would wait
            // forever.
            allHold.arrive_and_wait();
            EXPECT_EQ(pool.Get(), got[i]);
            EXPECT_EQ(got[i][CTextBufferPool::kBufferSize - 1], static_cast<char>('a' + i));
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_NE(got[i], nullptr);
        EXPECT_NE(got[i], mine);
        for (int k = 0; k < i; ++k) EXPECT_NE(got[i], got[k]);
    }
}

TEST_F(TextBufferPoolTest, SecondCreateKeepsTheFirstBuffers) {
    ASSERT_EQ(pool.Create(&allocator, 2), 1);
    char* first = pool.Get();
    const std::int32_t inUse = allocator.BytesInUse();
    EXPECT_EQ(pool.Create(&allocator, 3), 0);
    EXPECT_EQ(pool.Get(), first);
    EXPECT_EQ(pool.GetCount(), 2u);
    EXPECT_EQ(allocator.BytesInUse(), inUse);
}

// The single buffer is reserved for the main thread, so another thread gets null instead of
// sharing it.
TEST_F(TextBufferPoolTest, OneBufferServesOnlyTheMainThread) {
    ASSERT_EQ(pool.Create(&allocator, 1), 1);
    EXPECT_NE(pool.Get(), nullptr);
    EXPECT_EQ(GetOnOtherThread(pool), nullptr);
}

TEST_F(TextBufferPoolTest, DestroyTwiceFreesOnce) {
    ASSERT_EQ(pool.Create(&allocator, 2), 1);
    pool.Destroy();
    EXPECT_EQ(allocator.BytesInUse(), 0);
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.GetBufferSize(), 0u);
    pool.Destroy();
    EXPECT_EQ(allocator.BytesInUse(), 0);
    EXPECT_EQ(pool.Get(), nullptr);
}

TEST_F(TextBufferPoolTest, AFailedCreateLeavesNothingBehind) {
    // Two buffers of 512 bytes need 1024, more than this heap holds.
    std::vector<std::uint8_t> tiny(720);
    zuno::CMemoryAllocator small;
    small.Setup(tiny.data(), static_cast<std::int64_t>(tiny.size()), 4);
    EXPECT_EQ(pool.Create(&small, 2), 0);
    // The heap and its allocator are locals that end before TearDown calls Destroy, so the failed
    // pool may keep nothing of them.
    EXPECT_EQ(small.BytesInUse(), 0);
    EXPECT_EQ(pool.Get(), nullptr);
    EXPECT_EQ(pool.Create(nullptr, 2), 0);
}

}  // namespace
