/*
 * Checks a stream that inflates an image stored as zlib-packed chunks, reading it through a source
 * held in memory. An image is made from a known payload, in some tests damaged on purpose, then
 * attached and read back with Read, ReadByte and Skip in requests of several sizes. The delivered
 * counts and bytes, and the source's position, show which chunks were loaded, inflated or passed
 * over. The stream has to be open before Attach; Close lets it take another image and Release
 * gives back its memory. Several tests run twice, once with the source lending its bytes and once
 * with the stream copying them.
 */
#include "app/decompress_input_stream.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/compressed_image_format.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/engine_fixture.h"
#include "tools/content/compressed_image_writer.h"

namespace {

constexpr std::uint32_t kChunk = kCompressedChunkBytes;

// Bytes that compress somewhat but differ everywhere, so that a misplaced copy shows.
std::vector<std::uint8_t> Payload(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The slow part steps every seven bytes and wraps after 1792, so the data packs well,
        // while the generator's noise changes only the low four bits. At i = 14 the slow part is 2
        // and the result lies between 0 and 15.
        bytes[i] = static_cast<std::uint8_t>((i / 7) ^ ((state >> 16) & 0x0F));
    }
    return bytes;
}

// Packs the data as one zlib stream. compressBound gives room for the worst case, compress2 writes
// the true length into size, and the vector is then cut to it. The chunk's size word is left to
// the caller.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(data.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    packed.resize(size);
    return packed;
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // The lowest byte goes first: 0x0102 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// What the stream reads: the writer's image without the four bytes the reader passes over.
std::vector<std::uint8_t> StreamBytes(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> image = content::WriteCompressedImage(payload);
    return std::vector<std::uint8_t>(image.begin() + 4, image.end());
}

// Offsets of each chunk's size word in stream bytes.
std::vector<std::size_t> ChunkOffsets(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    // A chunk is a four-byte size word and that many packed bytes, and a zero word ends the list.
    // The walk stops at that word and not at the vector's end, so the image must be whole. A first
    // chunk of 100 bytes puts the second size word at 104.
    for (;;) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at, 4);
        if (size == 0) break;
        offsets.push_back(at);
        at += 4 + size;
    }
    return offsets;
}

// A source in memory, which lends its bytes in place unless told to make the stream copy them, as any
// other source does.
class CTestSource : public zuno::CByteArrayInputStream {
public:
    // A null result tells the stream that nothing can be lent, which sends it down its copying
    // path; delivered is then left unwritten.
    const std::uint8_t* ReadInPlace(std::uint32_t count, std::uint32_t* delivered) override {
        return inPlace ? CByteArrayInputStream::ReadInPlace(count, delivered) : nullptr;
    }
    bool inPlace = true;
};

constexpr bool kInPlaceAndCopied[] = {true, false};

class DecompressInputStreamTest : public CEngineFixture {
protected:
    // Opens the stream and gives it the bytes, which the caller keeps alive through the last read.
    // Loops come back here after Close without Release, so Open must also succeed on a stream that
    // still has its work memory. A failed ASSERT leaves only this helper, not the test.
    void Attach(const std::vector<std::uint8_t>& bytes, bool inPlace = true) {
        ASSERT_TRUE(stream.Open(Heap()));
        source.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        source.inPlace = inPlace;
        ASSERT_TRUE(stream.Attach(&source));
    }
    void TearDown() override {
        // The stream's work memory comes from the fixture's heap, so it goes back before the
        // fixture is torn down. A test may have released the stream already, so a second Release
        // must do no harm.
        stream.Release();
        CEngineFixture::TearDown();
    }

    CTestSource source;
    CDecompressInputStream stream;
};

TEST_F(DecompressInputStreamTest, DeliversEachPayloadWholeAndThenNothing) {
    for (bool inPlace : kInPlaceAndCopied) {
        for (std::size_t size : {0u, 1u, 32768u, 32769u, 100003u}) {
            SCOPED_TRACE(testing::Message() << size << (inPlace ? " in place" : " copied"));
            const std::vector<std::uint8_t> payload = Payload(size);
            const std::vector<std::uint8_t> bytes = StreamBytes(payload);
            Attach(bytes, inPlace);
            // The request is 100 bytes longer than the payload, so Read has to stop at the
            // payload's end and report the shorter count.
            std::vector<std::uint8_t> out(size + 100, 0xEE);
            EXPECT_EQ(stream.Read(out.data(), 0, static_cast<std::uint32_t>(out.size())), size);
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin()));
            EXPECT_EQ(stream.Read(out.data(), 0, 10), 0u);
            std::uint8_t byte = 0;
            EXPECT_EQ(stream.ReadByte(&byte), 0);
            stream.Close();
        }
    }
}

TEST_F(DecompressInputStreamTest, SmallReadsAcrossChunkBoundariesKeepTheOrder) {
    const std::vector<std::uint8_t> payload = Payload(3 * kChunk + 5000, 7);
    const std::vector<std::uint8_t> bytes = StreamBytes(payload);
    Attach(bytes);
    std::vector<std::uint8_t> out(payload.size());
    std::size_t at = 0;
    std::uint8_t byte = 0;
    ASSERT_EQ(stream.ReadByte(&byte), 1);
    out[at++] = byte;
    while (at < out.size()) {
        // The single byte read first shifts these requests by one against the chunks. Near the end
        // 999 may exceed the room left in out; the write stays inside because the stream delivers
        // only what remains of the payload.
        const std::uint32_t got = stream.Read(out.data(), static_cast<std::uint32_t>(at), 999);
        ASSERT_GT(got, 0u);
        at += got;
    }
    EXPECT_EQ(out, payload);
}

TEST_F(DecompressInputStreamTest, ReadingOneWholeChunkLoadsTheNext) {
    const std::vector<std::uint8_t> payload = Payload(3 * kChunk, 3);
    const std::vector<std::uint8_t> bytes = StreamBytes(payload);
    const std::vector<std::size_t> chunks = ChunkOffsets(bytes);
    ASSERT_EQ(chunks.size(), 3u);
    Attach(bytes);
    // Attaching loaded chunk 0 and the size word after it.
    EXPECT_EQ(source.GetPosition(), chunks[1] + 4);
    std::vector<std::uint8_t> out(kChunk);
    ASSERT_EQ(stream.Read(out.data(), 0, kChunk), kChunk);
    // Taking the last byte of chunk 0 loads chunk 1 at once, without waiting for the next request,
    // and with it the size word of chunk 2.
    EXPECT_EQ(source.GetPosition(), chunks[2] + 4);
    ASSERT_EQ(stream.Read(out.data(), 0, kChunk), kChunk);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), payload.begin() + kChunk));
}

TEST_F(DecompressInputStreamTest, SkipPassesWholeChunksWithoutInflatingThem) {
    const std::vector<std::uint8_t> payload = Payload(5 * kChunk, 5);
    std::vector<std::uint8_t> bytes = StreamBytes(payload);
    const std::vector<std::size_t> chunks = ChunkOffsets(bytes);
    // Chunks 1 and 2 would fail to inflate: a skip that counts them must have passed them untouched.
    for (int chunk : {1, 2}) bytes[chunks[chunk] + 4] ^= 0xFF;
    Attach(bytes);
    EXPECT_EQ(stream.Skip(100000), 100000u);
    // The skip passes chunks 0 to 2 whole and ends inside chunk 3. That chunk has to be loaded to
    // go on from its middle, which leaves the source just behind the size word of chunk 4.
    EXPECT_EQ(source.GetPosition(), chunks[4] + 4);
    std::vector<std::uint8_t> out(payload.size() - 100000);
    // One byte more than remains is requested, so the count also proves that the stream ends where
    // the payload does.
    EXPECT_EQ(stream.Read(out.data(), 0, static_cast<std::uint32_t>(out.size() + 1)), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), payload.begin() + 100000));
}

TEST_F(DecompressInputStreamTest, SkipCountsOnlyTheBytesThatExist) {
    const struct {
        std::size_t payload;
        std::uint32_t skip;
        std::uint32_t skipped;
    } cases[] = {
        {100, 50, 50},
        {kChunk + 10, 5 * kChunk, kChunk + 10},  // the short last chunk is not counted as a whole one
        {4 * kChunk + 1, 4 * kChunk, 4 * kChunk},
        {0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::vector<std::uint8_t> payload = Payload(c.payload, 9);
        const std::vector<std::uint8_t> bytes = StreamBytes(payload);
        Attach(bytes);
        EXPECT_EQ(stream.Skip(c.skip), c.skipped);
        std::uint8_t byte = 0;
        // A byte follows only if the skip ended before the payload did. With 4 * kChunk + 1 bytes
        // and a skip of 4 * kChunk, the single byte of the last chunk is still there to read.
        EXPECT_EQ(stream.ReadByte(&byte), c.skipped < c.payload ? 1 : 0);
        if (c.skipped < c.payload) {
            EXPECT_EQ(byte, payload[c.skipped]);
        }
        stream.Close();
    }
}

// Requests of a whole chunk or more inflate straight into the destination, smaller ones through the
// stream's buffer: a failing chunk behaves the same either way.
TEST_F(DecompressInputStreamTest, CorruptChunkMakesThatReadShortAndTheNextGoesOn) {
    const std::vector<std::uint8_t> payload = Payload(3 * kChunk, 11);
    std::vector<std::uint8_t> bytes = StreamBytes(payload);
    const std::vector<std::size_t> chunks = ChunkOffsets(bytes);
    // The damage lies ten bytes into the packed data of chunk 1, behind its size word, so the
    // chunk's length stays right and only inflating it fails.
    bytes[chunks[1] + 4 + 10] ^= 0x55;
    for (bool inPlace : kInPlaceAndCopied) {
        for (std::uint32_t step : {3 * kChunk, kChunk, 4096u, 1000u}) {
            SCOPED_TRACE(testing::Message() << step << (inPlace ? " in place" : " copied"));
            Attach(bytes, inPlace);
            // Room for every request in full.
            std::vector<std::uint8_t> out(2 * kChunk + step);
            std::uint32_t at = 0;
            std::uint32_t got = 0;
            while ((got = stream.Read(out.data(), at, step)) == step) at += got;
            at += got;
            // The full reads end at the damaged chunk, which adds no bytes. A step of 3 * kChunk
            // comes back short on its first read; a step of kChunk gets one full read and then 0.
            ASSERT_EQ(at, kChunk);
            while ((got = stream.Read(out.data(), at, step)) > 0) at += got;
            // Reading on after the short read continues with chunk 2, so its bytes land right
            // behind those of chunk 0 in out.
            ASSERT_EQ(at, 2 * kChunk);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + kChunk, payload.begin()));
            EXPECT_TRUE(
                std::equal(out.begin() + kChunk, out.begin() + 2 * kChunk, payload.begin() + 2 * kChunk));
            stream.Close();
        }
    }
}

TEST_F(DecompressInputStreamTest, BadChunksFailWithoutOverrunningTheBuffers) {
    // One byte too many for a chunk, packed as valid zlib data: the packed bytes themselves are
    // sound, and only the inflated length breaks the limit.
    const std::vector<std::uint8_t> tooLong = Deflate(Payload(kChunk + 1, 13));
    std::vector<std::uint8_t> inflatesPastTheChunk;
    PutLe32(inflatesPastTheChunk, static_cast<std::uint32_t>(tooLong.size()));
    inflatesPastTheChunk.insert(inflatesPastTheChunk.end(), tooLong.begin(), tooLong.end());
    PutLe32(inflatesPastTheChunk, 0);

    // A stored size whose bytes and size word would pass the 39,328-byte input buffer by one.
    std::vector<std::uint8_t> storedTooLarge;
    // With the limit of 39,328 this stores 39,325, and the four bytes of the next size word bring
    // the total to 39,329.
    PutLe32(storedTooLarge, kCompressedChunkInputLimit - 3);
    // The source holds more bytes than the size word claims, so the read fails because of the
    // stored size and not because the source ran out.
    storedTooLarge.resize(storedTooLarge.size() + kCompressedChunkInputLimit + 100, 0x78);

    for (bool inPlace : kInPlaceAndCopied) {
        for (const std::vector<std::uint8_t>* bytes : {&inflatesPastTheChunk, &storedTooLarge}) {
            // A destination of exactly one chunk is inflated into directly; the sanitizer sees any overrun.
            for (std::uint32_t count : {kChunk, 100u}) {
                SCOPED_TRACE(testing::Message() << count << (inPlace ? " in place" : " copied"));
                Attach(*bytes, inPlace);
                std::vector<std::uint8_t> out(count);
                EXPECT_EQ(stream.Read(out.data(), 0, count), 0u);
                // Nothing of an oversized chunk is taken from the source.
                if (bytes == &storedTooLarge) {
                    EXPECT_EQ(source.GetPosition(), 4u);
                }
                stream.Close();
            }
        }
    }
}

TEST_F(DecompressInputStreamTest, FirstSizeOfZeroReadsAsEmpty) {
    // A lone end word is a valid image without chunks: Attach accepts it, and every request then
    // gets 0.
    const std::vector<std::uint8_t> bytes = {0, 0, 0, 0};
    Attach(bytes);
    std::uint8_t out[4] = {};
    EXPECT_EQ(stream.Read(out, 0, 4), 0u);
    EXPECT_EQ(stream.Skip(4), 0u);
}

TEST_F(DecompressInputStreamTest, AttachNeedsAnOpenStreamAndAFirstSize) {
    // Three bytes are one short of a size word, so the second Attach below fails even though the
    // stream is open by then; the first fails because it is not.
    const std::vector<std::uint8_t> bytes = {1, 0, 0};
    source.SetData(bytes.data(), 3);
    EXPECT_FALSE(stream.Attach(&source));
    ASSERT_TRUE(stream.Open(Heap()));
    EXPECT_FALSE(stream.Attach(&source));
    std::uint8_t out[4] = {};
    EXPECT_EQ(stream.Read(out, 0, 4), 0u);
}

TEST_F(DecompressInputStreamTest, CloseClosesTheSourceAndTheStreamServesTheNextImage) {
    const std::vector<std::uint8_t> first = StreamBytes(Payload(kChunk + 100, 17));
    Attach(first);
    // The stream's memory is counted under tag 3. The bound is a minimum, as the heap may count
    // more than the size asked for.
    const std::int32_t workBytes = Heap()->BytesInUseByTag(3);
    EXPECT_GE(workBytes, CDecompressInputStream::kWorkMemorySize);
    stream.Close();
    // An empty source shows that closing the stream closed the source too.
    EXPECT_EQ(source.GetSize(), 0u);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.ReadByte(&byte), 0);

    const std::vector<std::uint8_t> payload = Payload(5000, 19);
    const std::vector<std::uint8_t> second = StreamBytes(payload);
    source.SetData(second.data(), static_cast<std::uint32_t>(second.size()));
    // Attach works here without another Open, because Close kept the work memory; only Release
    // below brings tag 3 back to zero.
    ASSERT_TRUE(stream.Attach(&source));
    std::vector<std::uint8_t> out(payload.size());
    EXPECT_EQ(stream.Read(out.data(), 0, static_cast<std::uint32_t>(out.size())), out.size());
    EXPECT_EQ(out, payload);
    stream.Release();
    EXPECT_EQ(Heap()->BytesInUseByTag(3), 0);
}

TEST_F(DecompressInputStreamTest, ChunksWithABadCheckValueOrCutShortFailTheRead) {
    const std::vector<std::uint8_t> payload = Payload(kChunk, 23);
    const std::vector<std::uint8_t> packed = Deflate(payload);
    std::vector<std::uint8_t> badCheck = packed;
    // A zlib stream ends with a check value over the inflated bytes. Changing its last byte leaves
    // the data itself intact, so only a reader that verifies the check notices.
    badCheck.back() ^= 0x01;
    // Ten bytes remove the four-byte check value and the end of the packed data. The size word
    // written below states the shortened length, so the chunk looks complete until it is inflated.
    std::vector<std::uint8_t> cutShort(packed.begin(), packed.end() - 10);
    for (const std::vector<std::uint8_t>* chunk : {&badCheck, &cutShort}) {
        std::vector<std::uint8_t> bytes;
        PutLe32(bytes, static_cast<std::uint32_t>(chunk->size()));
        bytes.insert(bytes.end(), chunk->begin(), chunk->end());
        PutLe32(bytes, 0);
        Attach(bytes);
        std::vector<std::uint8_t> out(kChunk);
        EXPECT_EQ(stream.Read(out.data(), 0, kChunk), 0u) << (chunk == &badCheck ? "bad check" : "cut short");
        stream.Close();
    }
}

// Everything a read needs exists once the stream is open: inflating chunks takes nothing from the
// engine's heaps or the system allocator.
TEST_F(DecompressInputStreamTest, InflatingChunksAllocatesNothing) {
    const std::vector<std::uint8_t> payload = Payload(3 * kChunk + 77, 29);
    const std::vector<std::uint8_t> bytes = StreamBytes(payload);
    // Open takes the work memory, so it comes before both counts start, as does the allocation of
    // out. The Attach helper would open the stream again inside the measured part, so its steps
    // are written out here.
    ASSERT_TRUE(stream.Open(Heap()));
    std::vector<std::uint8_t> out(payload.size());
    const std::uint64_t heapBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    std::uint32_t systemAllocations = 0;
    {
        CAllocationCounter counter;
        source.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        ASSERT_TRUE(stream.Attach(&source));
        EXPECT_EQ(stream.Read(out.data(), 0, static_cast<std::uint32_t>(out.size())), out.size());
        stream.Close();
        systemAllocations = counter.Count();
    }
    EXPECT_EQ(out, payload);
    // The engine's counter is a running total, so only the difference across the block counts.
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade() - heapBefore, 0u);
    EXPECT_EQ(systemAllocations, 0u);
}

}  // namespace
