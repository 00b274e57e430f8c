/*
 * Checks ReleaseBufferPair, which gives a record's two blocks back to their allocators, drops one
 * reference to its resource and clears part of the record. Each test fills a record, through
 * FullPair or by hand, releases it and looks at the heaps, the number of destroyed resources and
 * the fields left behind.
 */
#include "engine/core/buffer_pair.h"

#include <memory>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "tests/support/engine_fixture.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kInfo = {43, 0};

class CCountedResource : public zuno::CSafeResource {
public:
    // The base counts from zero, so this AddRef is the maker's own reference: FullPair(2) adds one
    // more, and one release leaves 1.
    explicit CCountedResource(int* destroyed) : destroyed(destroyed) { AddRef(); }
    // Deletes the object itself, so it has to come from new; the counter lives in the fixture and
    // can still be read afterwards.
    void Destroy() override {
        ++*destroyed;
        delete this;
    }

private:
    int* destroyed;
};

class BufferPairTest : public CEngineFixture {
protected:
    static constexpr std::int64_t kHeapBytes = 64 * 1024;

    void SetUp() override {
        CEngineFixture::SetUp();
        primaryHeap.Setup(primaryBuffer.get(), kHeapBytes, 8);
        secondaryHeap.Setup(secondaryBuffer.get(), kHeapBytes, 8);
    }

    // A record with both blocks, a resource with the given references and every word set.
    S_BUFFER_PAIR FullPair(std::int32_t references) {
        auto* resource = new CCountedResource(&destroyed);
        for (std::int32_t i = 1; i < references; ++i) resource->AddRef();
        // The fields are filled by position, so this list must follow any change in the order of
        // the struct's members.
        return S_BUFFER_PAIR{resource,        secondaryHeap.Allocate(256, &kInfo),
                             &primaryHeap,    primaryHeap.Allocate(512, &kInfo),
                             {1, 2, 3, 4, 5}, {6, 7, 8},
                             &secondaryHeap};
    }

    // Both buffers are declared before the heaps that work in them, so they are destroyed after
    // the heaps.
    std::unique_ptr<std::uint8_t[]> primaryBuffer{new std::uint8_t[kHeapBytes]};
    std::unique_ptr<std::uint8_t[]> secondaryBuffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator primaryHeap;
    zuno::CMemoryAllocator secondaryHeap;
    int destroyed = 0;
};

TEST_F(BufferPairTest, FreesBothBlocksAndDestroysTheLastReference) {
    S_BUFFER_PAIR pair = FullPair(1);
    ReleaseBufferPair(&pair);

    EXPECT_EQ(primaryHeap.BytesInUse(), 0);
    EXPECT_EQ(secondaryHeap.BytesInUse(), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pair.resource, nullptr);
    EXPECT_EQ(pair.secondaryBlock, nullptr);
    EXPECT_EQ(pair.primaryAllocator, nullptr);
    EXPECT_EQ(pair.primaryBlock, nullptr);
    for (std::uint32_t word : pair.primaryWords) EXPECT_EQ(word, 0u);
    // The three words and the secondary allocator stay for the record's next use.
    EXPECT_EQ(pair.words[0], 6u);
    EXPECT_EQ(pair.words[2], 8u);
    EXPECT_EQ(pair.secondaryAllocator, &secondaryHeap);
}

TEST_F(BufferPairTest, SharedResourceLosesOneReference) {
    S_BUFFER_PAIR pair = FullPair(2);
    // Taken before the release, which sets the record's pointer to null; the second reference
    // keeps the object alive.
    auto* resource = static_cast<CCountedResource*>(pair.resource);
    ReleaseBufferPair(&pair);

    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(resource->GetRefCount(), 1);
    EXPECT_EQ(pair.resource, nullptr);
    resource->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(BufferPairTest, MissingPartsAreSkipped) {
    // The allocators are null as well, so the release must not use one whose block is missing.
    S_BUFFER_PAIR pair = {nullptr, nullptr, nullptr, nullptr, {1, 2, 3, 4, 5}, {6, 7, 8}, nullptr};
    ReleaseBufferPair(&pair);
    // Without a primary block its words are not the release's to clear.
    EXPECT_EQ(pair.primaryWords[0], 1u);
    EXPECT_EQ(pair.primaryWords[4], 5u);
    EXPECT_EQ(destroyed, 0);
}

}  // namespace
