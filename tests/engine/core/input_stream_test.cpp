/*
 * Checks streams that deliver bytes in order from three sources: a caller's array, a small class
 * that supplies single bytes, and a file opened through the file system. The shared rule is that a
 * call answers how many bytes it really read or skipped, so a request past the end is cut short
 * and one at the end answers 0. The memory tests attach an array before reading, while the file
 * tests open a handle first and then give it to the stream. After a close the stream holds neither
 * array nor handle.
 */
#include "engine/core/input_stream.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/file_system.h"
#include "tests/engine/core/file_system_fixture.h"

namespace {

using zuno::CByteArrayInputStream;
using zuno::CSimpleFileInputStream;
using zuno_test::CFileSystemTest;
using zuno_test::PatternByte;

TEST(ByteArrayInputStreamTest, EmptyStreamAnswersZeroToEveryCall) {
    // The first pass never attaches data and the second attaches an array with size 0; a caller
    // must not be able to tell them apart.
    for (bool attached : {false, true}) {
        CByteArrayInputStream stream;
        const std::uint8_t data[1] = {9};
        if (attached) stream.SetData(data, 0);
        std::uint8_t out[4] = {};
        EXPECT_EQ(stream.Read(out, 0, 4), 0u);
        EXPECT_EQ(stream.Skip(4), 0u);
        EXPECT_EQ(stream.ReadByte(out), 0);
        // Had the size of 0 been ignored, the 9 from the array would show up here.
        EXPECT_EQ(out[0], 0);
    }
}

TEST(ByteArrayInputStreamTest, CallsAnswerWhatIsLeft) {
    struct SCase {
        const char* call;
        std::uint32_t start;  // bytes consumed before the call, of 10
        std::uint32_t count;
        std::uint32_t answer;
    };
    // The answer is the smaller of count and 10 - start: from 6 with count 10 it is 4, and from 10
    // it is 0.
    const SCase cases[] = {
        {"read", 6, 10, 4},     {"read", 0, 3, 3},     {"read", 10, 1, 0},
        {"skip", 6, 10, 4},     {"skip", 2, 5, 5},     {"skip", 10, 1, 0},
        {"in place", 6, 10, 4}, {"in place", 0, 3, 3}, {"in place", 10, 1, 0},
    };
    std::uint8_t data[10];
    // The values run from 1 to 10, so a copied byte can't be mistaken for the zeros that out
    // starts with.
    for (int i = 0; i < 10; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " from " + std::to_string(c.start));
        CByteArrayInputStream stream;
        stream.SetData(data, 10);
        ASSERT_EQ(stream.Skip(c.start), c.start);
        std::uint8_t out[16] = {};
        const bool read = std::strcmp(c.call, "read") == 0;
        if (std::strcmp(c.call, "in place") == 0) {
            // No case expects 99, so the call has to write the count even when it is 0.
            std::uint32_t delivered = 99;
            // With start 10 the expected pointer is data + 10, one past the last byte and not
            // null; only the count of 0 tells the end.
            EXPECT_EQ(stream.ReadInPlace(c.count, &delivered), data + c.start);
            EXPECT_EQ(delivered, c.answer);
        } else {
            EXPECT_EQ(read ? stream.Read(out, 2, c.count) : stream.Skip(c.count), c.answer);
        }
        // The position moves by what was delivered, not by what was asked: 6 + 4 gives 10, never
        // 16.
        EXPECT_EQ(stream.GetPosition(), c.start + c.answer);
        if (read) {
            EXPECT_EQ(std::memcmp(out + 2, data + c.start, c.answer), 0);
            EXPECT_EQ(out[1], 0);
            EXPECT_EQ(out[2 + c.answer], 0);
        }
    }
}

TEST(ByteArrayInputStreamTest, ReadByteThenEndAndCloseEmpties) {
    const std::uint8_t data[2] = {0xAB, 0xCD};
    CByteArrayInputStream stream;
    stream.SetData(data, 2);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.ReadByte(&byte), 1);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(stream.ReadByte(&byte), 1);
    EXPECT_EQ(byte, 0xCD);
    EXPECT_EQ(stream.ReadByte(&byte), 0);

    stream.SetData(data, 2);
    stream.Close();
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetPosition(), 0u);
    EXPECT_EQ(stream.ReadByte(&byte), 0);
}

// Only ReadByte of its own, so Skip and Read are the interface's.
class CByteOnlyStream : public zuno::IInputStream {
public:
    explicit CByteOnlyStream(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::int32_t ReadByte(std::uint8_t* out) override {
        // At the end neither the output byte nor next changes, so asking again keeps answering 0.
        if (next >= bytes.size()) return 0;
        *out = bytes[next++];
        return 1;
    }
    // Public so that a test can see how many bytes a call really consumed.
    std::size_t next = 0;

private:
    std::vector<std::uint8_t> bytes;
};

TEST(InputStreamTest, DefaultSkipAndReadGoByteByByteAndNothingIsInPlace) {
    CByteOnlyStream stream({1, 2, 3, 4, 5});
    EXPECT_EQ(stream.Skip(2), 2u);
    // Three of the five bytes are left, so the loop over ReadByte stops at its first 0 and answers
    // 3.
    EXPECT_EQ(stream.Skip(5), 3u);
    EXPECT_EQ(stream.next, 5u);

    CByteOnlyStream reader({7, 8, 9});
    std::uint8_t out[8] = {};
    EXPECT_EQ(reader.Read(out, 3, 5), 3u);
    const std::uint8_t expected[8] = {0, 0, 0, 7, 8, 9, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
    EXPECT_EQ(reader.Read(out, 0, 1), 0u);
    reader.Close();

    // Bytes that are not in memory are never handed out in place.
    CByteOnlyStream source({1, 2, 3});
    std::uint32_t delivered = 0;
    EXPECT_EQ(source.ReadInPlace(2, &delivered), nullptr);
    // The refusal must consume nothing, so the caller can still read the same bytes by copying.
    EXPECT_EQ(source.next, 0u);
}

using SimpleFileInputStreamTest = CFileSystemTest;

TEST_F(SimpleFileInputStreamTest, ReadsSkipsAndStopsAtTheEnd) {
    zuno::CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 1000);
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", zuno::kFileAccessRead, 2, &handle, false), 0);
    CSimpleFileInputStream stream;
    stream.SetHandle(handle);

    std::uint8_t out[64] = {};
    // The numbers trace through the 1000-byte file: 10 read and 90 skipped put the next byte at
    // index 100, and after that byte 899 are left for the skip of 5000.
    EXPECT_EQ(stream.Read(out, 4, 10), 10u);
    EXPECT_TRUE(MatchesPattern(out + 4, 0, 10));
    EXPECT_EQ(stream.Skip(90), 90u);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.ReadByte(&byte), 1);
    EXPECT_EQ(byte, PatternByte(100));
    EXPECT_EQ(stream.Skip(5000), 899u);
    EXPECT_EQ(stream.Read(out, 0, 10), 0u);
    EXPECT_EQ(stream.ReadByte(&byte), 0);
    EXPECT_EQ(stream.Skip(1), 0u);
    stream.Close();
}

TEST_F(SimpleFileInputStreamTest, ClosingTwiceClosesTheFileOnce) {
    zuno::CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("a.bin", 10);
    WriteFile("b.bin", 10);
    std::uint64_t first = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/a.bin", zuno::kFileAccessRead, 2, &first, false), 0);
    CSimpleFileInputStream stream;
    stream.SetHandle(first);
    stream.Close();
    // The handle is zeroed by the first close, which is what leaves the second one without a file
    // to close.
    EXPECT_EQ(stream.GetHandle(), 0u);
    EXPECT_EQ(fileSystem->GetState(first), zuno::kFileStateIdle);

    // The freed record serves the next open; the second close must leave that file alone.
    std::uint64_t second = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/b.bin", zuno::kFileAccessRead, 2, &second, false), 0);
    stream.Close();
    EXPECT_EQ(fileSystem->GetState(second), zuno::kFileStateOpen);
    EXPECT_EQ(fileSystem->Close(&second), 0);
}

TEST_F(SimpleFileInputStreamTest, StaleOrMissingHandleDeliversNothing) {
    zuno::CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("a.bin", 10);
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/a.bin", zuno::kFileAccessRead, 2, &handle, false), 0);
    // Copied beforehand because Close takes the variable by address; the copy still names the
    // closed file.
    const std::uint64_t stale = handle;
    ASSERT_EQ(fileSystem->Close(&handle), 0);
    for (std::uint64_t h : {std::uint64_t{0}, stale}) {
        CSimpleFileInputStream stream;
        stream.SetHandle(h);
        std::uint8_t out[4] = {};
        EXPECT_EQ(stream.Read(out, 0, 4), 0u);
        EXPECT_EQ(stream.ReadByte(out), 0);
        EXPECT_EQ(stream.Skip(4), 0u);
    }
}

}  // namespace
