/*
 * Tests stage file reading from the raw file up to nested section tables. A reader fills a
 * caller's buffer one window at a time from an in-memory source, and reads a plain file or a
 * zlib-compressed image through the same calls. Section tables and streams then cut ranges out of
 * that reader. Images and tables are built in memory, some damaged on purpose, and the tests check
 * the bytes returned, the requests that reached the source and the allocator's balance. A file
 * must be in the source before the reader opens it.
 */
#include "game/stage/stage_file_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/game/stage/stage_file_source_double.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_file_writer.h"

namespace {

constexpr std::uint32_t kFile = 3026;
constexpr std::uint32_t kMB = 1u << 20;

// The product alone repeats every 256 bytes, so the shift mixes in a value that changes every
// 8192: byte 0 is 0, byte 8192 is 1 and byte 1 MB is 128. A window loaded from the wrong megabyte
// next door therefore fails the comparison. The whole pattern repeats after 2 MB.
std::vector<std::uint8_t> Pattern(std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131u) ^ (i >> 13));
    return bytes;
}

// Overwrites four bytes in the host's byte order, at any alignment. The vector must already reach
// at + 4, since nothing here grows it.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

class StageFileReaderTest : public ::testing::Test {
protected:
    bool Open(std::uint32_t window) {
        return reader.Open(kFile, buffer.data(), kStageBufferBytes, window, &allocator);
    }

    // The double registers itself as the stage's file source when constructed and clears that on
    // destruction. Declared first, it is destroyed last, so the source is still registered while
    // the reader is destroyed.
    CStageFileSourceDouble source;
    CFailingAllocator allocator{4 * kMB};
    // The reader gets a bare pointer into this vector, so the vector must not be resized while a
    // file is open. It is declared before the reader and so outlives it.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kStageBufferBytes);
    CStageFileReader reader;
};

TEST_F(StageFileReaderTest, ReadAcrossTwoWindowsReturnsEveryByteLoadingEachWindowOnce) {
    const std::vector<std::uint8_t> file = Pattern(2 * kMB + 300);
    source.files[kFile] = file;
    ASSERT_TRUE(Open(kStageMainDataWindowBytes));
    EXPECT_EQ(reader.GetSize(), file.size());

    std::vector<std::uint8_t> out(1000);
    // Drops whatever Open requested, so the counts below cover Read alone.
    source.reads.clear();
    // The range takes the last 500 bytes of window 0 and the first 500 of window 1, which gives
    // two requests and leaves window 1 loaded.
    EXPECT_EQ(reader.Read(out.data(), kMB - 500, 1000), 1000u);
    EXPECT_EQ(std::memcmp(out.data(), file.data() + kMB - 500, 1000), 0);
    ASSERT_EQ(source.reads.size(), 2u);
    EXPECT_EQ(source.reads[0].offset, 0u);
    EXPECT_EQ(source.reads[0].count, kMB);
    EXPECT_EQ(source.reads[1].offset, kMB);
    EXPECT_EQ(reader.GetWindowStart(), static_cast<std::int64_t>(kMB));

    // The last window holds only what is left of the file; a read past the end comes up short, zero-filled.
    std::vector<std::uint8_t> tail(400, 0xAA);
    // The third window starts at 2 MB and has 300 bytes. Starting 200 bytes into it leaves 100 of
    // the 400 asked for, and the other 300 must lose their 0xAA fill.
    EXPECT_EQ(reader.Read(tail.data(), 2 * kMB + 200, 400), 100u);
    EXPECT_EQ(source.reads.back().count, 300u);
    EXPECT_EQ(std::memcmp(tail.data(), file.data() + 2 * kMB + 200, 100), 0);
    EXPECT_EQ(tail[100], 0);
    EXPECT_EQ(tail[399], 0);

    const std::size_t before = source.reads.size();
    // A read that starts exactly at the end returns 0 without asking the source for anything.
    EXPECT_EQ(reader.Read(out.data(), reader.GetSize(), 10), 0u);
    EXPECT_EQ(source.reads.size(), before);

    // Whole windows are read in one request straight into the destination.
    std::vector<std::uint8_t> whole(file.size());
    // One request covers two full windows and the 300-byte tail. It bypasses the window buffer, so
    // the window at 2 MB loaded earlier stays valid for the next read.
    EXPECT_EQ(reader.Read(whole.data(), 0, reader.GetSize()), file.size());
    EXPECT_EQ(whole, file);
    ASSERT_EQ(source.reads.size(), before + 1);
    EXPECT_EQ(source.reads.back().count, file.size());
    // A whole window and a tail that the loaded last window already holds.
    EXPECT_EQ(reader.Read(whole.data(), kMB, kMB + 100), kMB + 100);
    EXPECT_EQ(std::memcmp(whole.data(), file.data() + kMB, kMB + 100), 0);
    ASSERT_EQ(source.reads.size(), before + 2);
    EXPECT_EQ(source.reads.back().offset, kMB);
    EXPECT_EQ(source.reads.back().count, kMB);
}

TEST_F(StageFileReaderTest, FailedWindowZeroFillsTheRestAndEmptiesTheReader) {
    source.files[kFile] = Pattern(3 * kMB);
    // The double fails a read whose end lies past this value. Window 0 ends at 1 MB and loads;
    // window 1 ends at 2 MB and fails.
    source.failFrom[kFile] = kMB + 1;
    ASSERT_TRUE(Open(kStageMainDataWindowBytes));

    std::vector<std::uint8_t> out(2000, 0xAA);
    // The result is 0 although the first 1000 bytes were delivered from window 0, so a caller
    // cannot take the return value as the number of valid bytes after a failure.
    EXPECT_EQ(reader.Read(out.data(), kMB - 1000, 2000), 0u);
    EXPECT_EQ(std::memcmp(out.data(), source.files[kFile].data() + kMB - 1000, 1000), 0);
    EXPECT_EQ(out[1000], 0);
    EXPECT_EQ(out[1999], 0);
    // A failed load also sets the size to 0, so later reads return nothing, even for window 0,
    // which loaded without trouble.
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_EQ(reader.Read(out.data(), 0, 10), 0u);
}

TEST_F(StageFileReaderTest, OpenRefusesMissingFilesAndWindowsLargerThanTheBuffer) {
    EXPECT_FALSE(Open(kStageMainDataWindowBytes));
    source.files[kFile] = Pattern(100);
    // The window is one byte larger than the buffer it would be loaded into. The next Open shows
    // that a window larger than the file is accepted.
    EXPECT_FALSE(reader.Open(kFile, buffer.data(), kMB, kMB + 1, &allocator));
    ASSERT_TRUE(reader.Open(kFile, buffer.data(), kMB, 1000, &allocator));
    std::vector<std::uint8_t> out(100);
    EXPECT_EQ(reader.Read(out.data(), 0, 100), 100u);
    EXPECT_EQ(out, source.files[kFile]);
}

TEST_F(StageFileReaderTest, CompressedImageReadsItsSecondChunkForTheFifthMegabyte) {
    const std::vector<std::uint8_t> image = Pattern(5 * kMB);
    source.files[kFile] = content::WriteStageCompressedImage(image);
    // Stops the test here if the writer produced no image, before the reader is tried on it.
    ASSERT_FALSE(source.files[kFile].empty());
    ASSERT_TRUE(Open(kStageMainDataWindowBytes));
    EXPECT_TRUE(reader.IsCompressed());
    EXPECT_EQ(reader.GetSize(), 5 * kMB);

    std::vector<std::uint8_t> out(kMB);
    EXPECT_EQ(reader.Read(out.data(), 4 * kMB, kMB), kMB);
    // Pattern repeats every 2 MB, so the bytes at 4 MB equal those at 0. The chunk number and the
    // window start are what tell the two places apart.
    EXPECT_EQ(reader.GetCurrentChunk(), 1);
    EXPECT_EQ(reader.GetWindowStart(), static_cast<std::int64_t>(4 * kMB));
    EXPECT_EQ(std::memcmp(out.data(), image.data() + 4 * kMB, kMB), 0);
    // Across the chunk boundary: chunk 0 is inflated again, then chunk 1.
    EXPECT_EQ(reader.Read(out.data(), 4 * kMB - 10, 20), 20u);
    EXPECT_EQ(std::memcmp(out.data(), image.data() + 4 * kMB - 10, 20), 0);
    // Nothing of the inflater stays allocated.
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// A one-chunk image whose chunk 0 holds the given stream.
std::vector<std::uint8_t> OneChunkImage(std::uint32_t size, const std::vector<std::uint8_t>& stream) {
    // The four bytes after the header stand before the stream and stay zero. The chunk offset
    // points at them, not at the stream itself.
    std::vector<std::uint8_t> file(SStageCompressedLayout::kHeaderBytes + 4, 0);
    // The declared size is independent of what the stream inflates to, which lets the tests claim
    // one byte too few or too many.
    PutU32(file, 0, SStageCompressedLayout::kMagic);
    PutU32(file, SStageCompressedLayout::kSizeOffset, size);
    PutU32(file, SStageCompressedLayout::kChunkOffsetsOffset, SStageCompressedLayout::kHeaderBytes);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// Compresses the data into one zlib stream. With a dictionary the stream's header records that one
// is needed, and inflating stops to ask for it before giving any output.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data, const char* dictionary) {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    if (dictionary != nullptr) {
        // zlib takes a dictionary only between deflateInit and the first deflate call.
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary),
                             static_cast<uInt>(std::strlen(dictionary)));
    }
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete the
    // stream. The vector is cut to the real length afterwards.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A zlib stream of stored blocks of the data, then `emptyBlocks` empty blocks and an empty last block:
// its last 5 x (emptyBlocks + 1) + 4 bytes give no output.
std::vector<std::uint8_t> StoredStream(const std::vector<std::uint8_t>& data, std::uint32_t emptyBlocks) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    // A stored block is a five-byte head and then the raw bytes. The head is the last-block flag,
    // the length and its complement, both low byte first. With the flag in bit 0 and the other
    // bits zero, the block type is "stored".
    const auto block = [&out](bool last, const std::uint8_t* bytes, std::size_t n) {
        const auto length = static_cast<std::uint16_t>(n);
        const auto complement = static_cast<std::uint16_t>(~length);
        out.insert(out.end(), {std::uint8_t{last}, static_cast<std::uint8_t>(length),
                               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(complement),
                               static_cast<std::uint8_t>(complement >> 8)});
        out.insert(out.end(), bytes, bytes + n);
    };
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465.
    for (std::size_t at = 0; at < data.size(); at += 0xFFFF)
        block(false, data.data() + at, std::min<std::size_t>(0xFFFF, data.size() - at));
    for (std::uint32_t i = 0; i < emptyBlocks; ++i) block(false, nullptr, 0);
    block(true, nullptr, 0);
    // The stream closes with the Adler-32 of the uncompressed data, high byte first, unlike the
    // block lengths. The inner call supplies the checksum's starting value.
    const uLong check = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(check >> shift));
    return out;
}

TEST_F(StageFileReaderTest, AStreamEndingInTheNextReadCompletesItsChunk) {
    // Seven empty blocks, the last block and the check value: a tail of 44 bytes without output, so the
    // window is full before the first read's input is spent and the stream ends 1 to 40 bytes into the second
    // read.
    constexpr std::uint32_t kEmptyBlocks = 7;
    constexpr std::uint32_t kSilentTail = 5 * (kEmptyBlocks + 1) + 4;
    // The first input read also covers the bytes in front of the stream, so it holds this much of
    // the stream itself.
    constexpr std::uint32_t kFirstReadStream =
        kStageInflateInputBytes - SStageCompressedLayout::kChunkPrefixBytes;
    // The zlib header and the heads of the seven data blocks.
    constexpr std::uint32_t kDataOverhead = 2 + 5 * 7;
    for (std::uint32_t past = 1; past <= 40; ++past) {
        SCOPED_TRACE(past);
        // Overhead 37, data and tail 44 add up to the first read's share plus `past`. The data
        // thus ends 44 - past bytes before the first read does: 43 bytes for 1, and 4 bytes for
        // 40.
        const std::vector<std::uint8_t> data = Pattern(kFirstReadStream + past - kDataOverhead - kSilentTail);
        const std::vector<std::uint8_t> stream = StoredStream(data, kEmptyBlocks);
        // Holds only while the data needs exactly seven stored blocks. If the input size changes
        // enough to need another number, kDataOverhead must change with it.
        ASSERT_EQ(stream.size(), kFirstReadStream + past);
        source.files[kFile] = OneChunkImage(static_cast<std::uint32_t>(data.size()), stream);
        ASSERT_TRUE(Open(kStageBufferBytes));
        std::vector<std::uint8_t> out(data.size());
        EXPECT_EQ(reader.Read(out.data(), 0, static_cast<std::uint32_t>(out.size())), data.size());
        EXPECT_EQ(out, data);
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }

    // A window filled as the first read ends, with the stream's data going on in the next, is past the chunk.
    const std::vector<std::uint8_t> data = Pattern(kFirstReadStream);
    // The first read's share of the stream less its header and seven block heads is the data it
    // can yield. Declaring that as the chunk's size fills the window at the very byte where the
    // input runs out, while 37 data bytes are still to come.
    const std::uint32_t firstReadData = kFirstReadStream - kDataOverhead;
    source.files[kFile] = OneChunkImage(firstReadData, StoredStream(data, 0));
    ASSERT_TRUE(Open(kStageBufferBytes));
    std::vector<std::uint8_t> out(16, 0xAA);
    EXPECT_EQ(reader.Read(out.data(), 0, 16), 0u);
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

TEST_F(StageFileReaderTest, DamagedCompressedImagesFailTheirLoad) {
    const std::vector<std::uint8_t> data = Pattern(3000);
    const std::vector<std::uint8_t> good = Deflate(data, nullptr);
    std::vector<std::uint8_t> corrupt = good;
    corrupt[0] = 0x00;  // no zlib header: Z_DATA_ERROR
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));

    // `opens` separates damage found in the header, which Open refuses, from damage in the stream,
    // which shows up only when Read inflates the chunk.
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> file;
        bool opens;
    };
    std::vector<SCase> cases = {
        {"a dictionary is asked for", OneChunkImage(3000, Deflate(data, "dictionary")), true},
        {"bad data", OneChunkImage(3000, corrupt), true},
        {"the file ends inside the stream", OneChunkImage(3000, cut), true},
        {"the stream inflates past the chunk", OneChunkImage(2999, good), true},
        {"the stream ends early", OneChunkImage(3001, good), true},
        {"over 500 chunks", OneChunkImage(500 * SStageCompressedLayout::kChunkBytes + 1, good), false},
        {"a chunk offset past the file", OneChunkImage(3000, good), false},
        {"a header cut short", std::vector<std::uint8_t>{0x42, 0x54, 0x53, 0x43, 0, 0, 0, 0}, false},
    };
    // Index 6 is the chunk offset row, so rows added above it must move this index. The new offset
    // leaves three bytes of the file, fewer than the four that stand before a stream.
    PutU32(cases[6].file, SStageCompressedLayout::kChunkOffsetsOffset,
           static_cast<std::uint32_t>(cases[6].file.size() - 3));
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        source.files[kFile] = test.file;
        ASSERT_EQ(Open(kStageBufferBytes), test.opens);
        if (!test.opens) continue;
        std::vector<std::uint8_t> out(16, 0xAA);
        EXPECT_EQ(reader.Read(out.data(), 0, 16), 0u);
        EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0));
        EXPECT_EQ(reader.GetSize(), 0u);
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }

    // The good stream reads; the inflater's buffers refused fail it.
    source.files[kFile] = OneChunkImage(3000, good);
    ASSERT_TRUE(Open(kStageBufferBytes));
    std::vector<std::uint8_t> out(3000);
    EXPECT_EQ(reader.Read(out.data(), 0, 3000), 3000u);
    EXPECT_EQ(out, data);
    // Opening again drops the window the last read filled, so the next read has to inflate, and
    // therefore allocate, once more.
    ASSERT_TRUE(Open(kStageBufferBytes));
    allocator.FailRequest(2);
    EXPECT_EQ(reader.Read(out.data(), 0, 3000), 0u);
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// ---- streams and tables ----

class StageSectionTableTest : public StageFileReaderTest {
protected:
    // A failed ASSERT in a helper returns from the helper alone, so the calling test carries on.
    void Use(const std::vector<std::uint8_t>& file) {
        source.files[kFile] = file;
        ASSERT_TRUE(Open(kStageMainDataWindowBytes));
    }
    // Takes the size at the time of the call, so it must follow a successful Open. The section
    // refers to the fixture's reader and not to a copy of the file.
    SStageSection Whole() { return {&reader, 0, reader.GetSize()}; }
};

TEST_F(StageSectionTableTest, SectionsRunToTheNextOffsetAndTheLastToTheRangeEnd) {
    // The count and three offsets take 16 bytes, so the sections start at 16, 19 and 19 and the
    // file ends at 21. The empty section shares its offset with the one after it.
    Use(content::WriteSectionFile({{1, 2, 3}, {}, {4, 5}}));
    CStageSectionTable table;
    ASSERT_TRUE(table.ReadFixed(Whole(), kStageTerrainSectionRoom));
    ASSERT_EQ(table.GetCount(), 3u);
    const std::uint32_t sizes[] = {3, 0, 2};
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(table.GetSection(i).size, sizes[i]) << i;
    EXPECT_EQ(table.GetSection(0).start, 16u);
    // An index equal to the count gives an empty section.
    EXPECT_EQ(table.GetSection(3).size, 0u);

    CStageSectionStream stream(table.GetSection(2));
    std::uint8_t bytes[4] = {};
    // The second argument is an offset into the destination, so the section's two bytes land in
    // bytes[1] and bytes[2].
    EXPECT_EQ(stream.Read(bytes, 1, 4), 2u);
    EXPECT_EQ(bytes[1], 4);
    EXPECT_EQ(bytes[2], 5);
    EXPECT_EQ(stream.ReadByte(bytes), 0);
    CStageSectionStream skipping(table.GetSection(0));
    // A skip is clamped to what is left and returns the distance really moved.
    EXPECT_EQ(skipping.Skip(10), 3u);
    EXPECT_EQ(skipping.GetRemaining(), 0u);

    CStageSectionTable* allocated = CStageSectionTable::Create(&reader, 0, reader.GetSize(), &allocator);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(allocated->GetCount(), 3u);
    EXPECT_EQ(allocated->GetSection(2).start, table.GetSection(2).start);
    CStageSectionTable::Release(allocated);
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

TEST_F(StageSectionTableTest, DamagedTablesHaveNoSections) {
    const std::vector<std::uint8_t> three = content::WriteSectionFile({{1}, {2}, {3}});
    std::vector<std::uint8_t> backwards = three;
    PutU32(backwards, 8, 12);  // section 1 before section 0
    std::vector<std::uint8_t> past = three;
    PutU32(past, 12, 100);
    std::vector<std::uint8_t> huge = three;
    // At four bytes an offset, this count needs 2^32 bytes, which wraps to 0 in 32-bit arithmetic.
    // A size check made that way would let the table through.
    PutU32(huge, 0, 0x40000000);
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> file;
        std::uint32_t room;
        bool fixedReads;
    };
    const SCase cases[] = {
        {"within its room", three, 4, true},          {"exactly its room", three, 3, true},
        {"over its room", three, 2, false},           {"offsets going backwards", backwards, 4, false},
        {"an offset past the range", past, 4, false}, {"a count the range cannot hold", huge, 4, false},
        {"a count cut short", {3, 0}, 4, false},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        Use(test.file);
        CStageSectionTable table;
        EXPECT_EQ(table.ReadFixed(Whole(), test.room), test.fixedReads);
        EXPECT_EQ(table.GetCount(), test.fixedReads ? 3u : 0u);
        // The room limits ReadFixed alone. The row with room 2 holds a sound table, so the
        // allocated table and the image table must still read it. A new row with room 2 would
        // count as intact too.
        const bool intact = test.fixedReads || test.room == 2;
        CStageSectionTable* allocated = CStageSectionTable::Create(&reader, 0, reader.GetSize(), &allocator);
        EXPECT_EQ(allocated != nullptr, intact);
        CStageSectionTable::Release(allocated);
        CStageImageSectionTable image;
        EXPECT_EQ(image.Read(test.file.data(), static_cast<std::uint32_t>(test.file.size())), intact);
        EXPECT_EQ(image.GetCount(), intact ? 3u : 0u);
    }
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

TEST(SectionedBlockTest, SectionsZeroAndTwoExistOnlyWhenTheTableHoldsThem) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> block;
        std::int32_t first;   // first byte of section 0, -1 for none
        std::int32_t third;   // of section 2
    } cases[] = {
        {"no sections", content::WriteSectionFile({}), -1, -1},
        {"two sections", content::WriteSectionFile({{4}, {5}}), 4, -1},
        {"three sections", content::WriteSectionFile({{4}, {5}, {6, 7}}), 4, 6},
        {"a damaged table", {3, 0}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = static_cast<std::uint32_t>(c.block.size());
        // Starts at a value no case expects, so the size must be written even when there is no
        // section. The second call likewise has to replace the first one's result.
        std::uint32_t bytes = 99;
        const std::uint8_t* first = GetSection0(c.block.data(), size, &bytes);
        EXPECT_EQ(first != nullptr ? *first : -1, c.first);
        EXPECT_EQ(bytes, c.first < 0 ? 0u : 1u);
        const std::uint8_t* third = GetSection2(c.block.data(), size, &bytes);
        EXPECT_EQ(third != nullptr ? *third : -1, c.third);
        EXPECT_EQ(bytes, c.third < 0 ? 0u : 2u);
    }
}

}  // namespace

// ---- the sample stage ----

TEST_F(StageSectionTableTest, SampleStageFilesCutAsTheLoaderCutsThem) {
    content::ArchiveContent archives;
    content::AddSampleTerrain(archives);
    content::AddSampleStage(archives);
    // The source gets just these four files, so each id computed below must come to one of them or
    // its Open fails.
    for (std::uint32_t id : {3025u, 3026u, 3027u, 3121u}) {
        ASSERT_EQ(archives.count(id), 1u) << id;
        source.files[id] = archives[id].bytes;
    }
    const std::uint32_t base = StageBaseFileId(0);

    ASSERT_TRUE(reader.Open(base + kStageMainDataFileDelta, buffer.data(), kStageBufferBytes,
                            kStageMainDataWindowBytes, &allocator));
    EXPECT_TRUE(reader.IsCompressed());
    std::vector<std::uint8_t> mainData(reader.GetSize());
    EXPECT_EQ(reader.Read(mainData.data(), 0, reader.GetSize()), mainData.size());
    EXPECT_EQ(mainData, content::SampleStageMainData());

    ASSERT_TRUE(reader.Open(base + kStageTerrainFileDelta, buffer.data(), kStageBufferBytes,
                            kStageBufferBytes, &allocator));
    CStageSectionTable terrain;
    ASSERT_TRUE(terrain.ReadFixed(Whole(), kStageTerrainSectionRoom));
    EXPECT_EQ(terrain.GetCount(), 2u);

    // The terrain sections refer to this same reader, so they are finished with before it moves on
    // to another file.
    ASSERT_TRUE(reader.Open(base, buffer.data(), kStageBufferBytes, kStageBufferBytes, &allocator));
    CStageSectionTable sections;
    ASSERT_TRUE(sections.ReadFixed(Whole(), kStageBaseSectionRoom));
    CStageSectionTable section1;
    // Each table is read from a section of the one before: base file, section 1, map object block,
    // then its parts. The reader must stay on the base file until the texture bytes have been
    // read.
    ASSERT_TRUE(section1.ReadFixed(sections.GetSection(kStageBaseMapObjectSection), kStageBaseSection1Room));
    CStageSectionTable block;
    ASSERT_TRUE(
        block.ReadFixed(section1.GetSection(kStageMapObjectBlockEntry), CStageSectionTable::kFixedRoom));
    ASSERT_EQ(block.GetCount(), kStageMapObjectPartCount);
    const SStageSection textures = block.GetSection(kStageMapObjectTexturePart);
    std::uint8_t magic[4] = {};
    CStageSectionStream stream(textures);
    EXPECT_EQ(stream.Read(magic, 0, 4), 4u);
    EXPECT_EQ(std::memcmp(magic, "GT1G", 4), 0);
    // The texture file's id must be among those copied above, since operator[] would otherwise add
    // an empty entry with no bytes to compare.
    EXPECT_EQ(std::memcmp(source.files[StageTextureFileId(0)].data(), "GT1G", 4), 0);
}
