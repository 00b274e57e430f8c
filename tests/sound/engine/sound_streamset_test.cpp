// Stream sets made by the engine's sound device from writer-made "_L1G" images: from their own copy, over a
// caller's block, by name through the engine file system, and the bad heads that load nothing.
#include "sound/engine/sound_streamset.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_streamset_format.h"
#include "tests/engine/core/file_system_fixture.h"
#include "tools/content/streamset_writer.h"

namespace {

using zuno::CSoundStreamset;

// One mebibyte (1 << 20 = 1048576 bytes), enough for the device plus the sets a test makes.
constexpr std::int64_t kHeapBytes = 1 << 20;

// Gives each test a sound device on a private heap, so that leaks show as used blocks. With no set
// alive the heap holds one block, which goes when the device is released. That is why tests
// compare CountUsedBlocks() with 1 while TearDown expects zero bytes.
class SoundStreamsetTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        heapBuffer.resize(kHeapBytes);
        // The heap works inside heapBuffer's storage, so the vector must not be resized after this
        // call.
        heap.Inner().Setup(heapBuffer.data(), kHeapBytes, 32);
        const zuno::SoundDeviceDesc desc{&core, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&desc, &heap);
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        // The device lives on the heap too, so it has to go before the bytes are counted. The null
        // check covers a SetUp that stopped early.
        if (device != nullptr) device->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
        zuno_test::CFileSystemTest::TearDown();
    }

    // The input stream is local and gone on return, so whatever a set needs later must come from
    // its own copy, the caller's block or the named file.
    CSoundStreamset* Create(const std::vector<std::uint8_t>& image, const char* name = nullptr,
                            const void* block = nullptr, std::uint32_t blockSize = 0) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return device->CreateStreamset(&stream, name, block, blockSize);
    }

    // Reads through the set's file object, as a playing stream would, with start counted from the
    // beginning of that file. A failed read is reported but still returns the zero-filled buffer.
    static std::vector<std::uint8_t> Read(CSoundStreamset* set, std::uint32_t start, std::uint32_t bytes) {
        std::vector<std::uint8_t> out(bytes);
        EXPECT_EQ(set->GetFile()->Read(out.data(), bytes, start, nullptr), 0);
        return out;
    }

    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    CPavoDeviceCore core;
    zuno::CSoundDevice* device = nullptr;
};

const std::vector<std::vector<std::uint8_t>> kStreams = {{1, 2, 3, 4, 5}, {9, 8, 7}};

// With neither name nor block the whole image is kept, so the kept size and the file size both
// equal the image size.
TEST_F(SoundStreamsetTest, AWholeSetPlaysFromItsOwnCopy) {
    const std::vector<std::uint8_t> image = content::WriteStreamset(kStreams);
    CSoundStreamset* set = Create(image);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetRefCount(), 1);
    EXPECT_EQ(set->GetKeptSize(), image.size());
    EXPECT_EQ(set->GetFile()->GetState(), CPavoStrFile::kMemory);
    EXPECT_EQ(set->GetFile()->GetSize(), image.size());
    ASSERT_EQ(set->GetStreamCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        std::uint32_t start = 0;
        std::uint32_t bytes = 0;
        ASSERT_TRUE(set->GetStreamRange(i, &start, &bytes));
        EXPECT_EQ(Read(set, start, bytes), kStreams[i]) << i;
    }
    // Index 2 is one past the last stream. It is refused, and null outputs are accepted on that
    // path.
    EXPECT_FALSE(set->GetStreamRange(2, nullptr, nullptr));
    EXPECT_EQ(set->Release(), 0);
}

TEST_F(SoundStreamsetTest, TheTwentyEightByteImageReadsTheCallersBlock) {
    // The head takes 24 bytes and each start 4, so one stream makes 28. The start of 0 counts from
    // the beginning of the caller's block, not of the image.
    const std::uint32_t starts[] = {0};
    const std::vector<std::uint8_t> image = content::WriteStreamsetHead({28, 28, 0, 1}, starts);
    ASSERT_EQ(image.size(), 28u);
    const std::vector<std::uint8_t> voice{10, 20, 30, 40, 50, 60};
    CSoundStreamset* set = Create(image, nullptr, voice.data(), static_cast<std::uint32_t>(voice.size()));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetKeptSize(), 28u);
    EXPECT_EQ(set->GetStreamCount(), 1u);
    // The same address shows that the block is used in place, not copied, so it must outlive the
    // set.
    EXPECT_EQ(set->GetFile()->GetMemoryPointer(0), voice.data());
    EXPECT_EQ(Read(set, 0, 6), voice);
    EXPECT_EQ(set->Release(), 0);
}

TEST_F(SoundStreamsetTest, ALinkHeadOpensTheSetByName) {
    ASSERT_NE(StartWithData(), nullptr);
    std::vector<std::vector<std::uint8_t>> streams(80);
    // Each stream has its own length (100 to 179 bytes) and fill value, so a range taken from the
    // wrong entry cannot compare equal.
    for (std::uint32_t i = 0; i < 80; ++i) streams[i].assign(100 + i, static_cast<std::uint8_t>(i));
    const std::vector<std::uint8_t> file = content::WriteStreamset(streams);
    std::ofstream(folder / "link.g1l", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    // The game reads the first 344 bytes, makes their total cover them alone and opens the set by the
    // file's name: only the head is kept, and the last stream still runs to the file's end.
    std::vector<std::uint8_t> head(file.begin(), file.begin() + 344);
    // The total is stored low byte first: 344 is 0x158, giving 0x58, 0x01, 0, 0. The 344 bytes are
    // the 24-byte head and 80 starts of 4 bytes.
    head[zuno::kStreamsetTotalSizeOffset] = 344 & 0xFF;
    head[zuno::kStreamsetTotalSizeOffset + 1] = 344 >> 8;
    head[zuno::kStreamsetTotalSizeOffset + 2] = 0;
    head[zuno::kStreamsetTotalSizeOffset + 3] = 0;
    CSoundStreamset* set = Create(head, "DATA:link.g1l");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetKeptSize(), 344u);
    EXPECT_EQ(set->GetFile()->GetState(), CPavoStrFile::kFixedDisk);
    EXPECT_EQ(set->GetFile()->GetSize(), file.size());
    ASSERT_EQ(set->GetStreamCount(), 80u);
    std::uint32_t start = 0;
    std::uint32_t bytes = 0;
    // The last stream has no following start to end it, so its 179 bytes depend on the size of the
    // opened file, not on the patched total.
    ASSERT_TRUE(set->GetStreamRange(79, &start, &bytes));
    EXPECT_EQ(Read(set, start, bytes), streams[79]);
    EXPECT_EQ(set->Release(), 0);

    // A name that cannot be opened fails the whole creation, and the kept head must be freed
    // again, leaving the device's block alone.
    EXPECT_EQ(Create(head, "DATA:none.g1l"), nullptr);
    EXPECT_EQ(heap.CountUsedBlocks(), 1);
}

TEST_F(SoundStreamsetTest, AStreamPlayingFromTheSetKeepsItAlive) {
    CSoundStreamset* set = Create(content::WriteStreamset(kStreams));
    ASSERT_NE(set, nullptr);
    CPavoStrFile* file = set->GetFile();
    // Two references on the file add just one to the set (1 to 2). The set's own Release then
    // leaves 1, which lasts until the file's second Release frees the set. Neither pointer may be
    // used after that.
    file->AddRef();
    file->AddRef();
    EXPECT_EQ(set->GetRefCount(), 2);
    EXPECT_EQ(set->Release(), 1);
    file->Release();
    EXPECT_EQ(set->GetRefCount(), 1);
    // Two starts of 4 bytes follow the head, so the first stream's five bytes begin 8 bytes after
    // it.
    EXPECT_EQ(Read(set, zuno::kStreamsetHeadSize + 8, 5), kStreams[0]);
    file->Release();
    EXPECT_EQ(heap.CountUsedBlocks(), 1);
}

TEST_F(SoundStreamsetTest, BadImagesLoadNothing) {
    const std::vector<std::uint8_t> good = content::WriteStreamset(kStreams);
    // Copies the good image and overwrites one 32-bit field, low byte first, so each case differs
    // from a loadable image in a single place.
    auto withWord = [&](std::uint32_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> image = good;
        for (std::uint32_t i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return image;
    };
    std::vector<std::uint8_t> tag = good;
    tag[1] = 'X';
    std::vector<std::uint8_t> version = good;
    version[7] = '1';
    const std::vector<std::uint8_t> block{1, 2, 3};

    struct SCase {
        const char* what;
        std::vector<std::uint8_t> image;
        const void* block;
    };
    // The total 0xFFFFFFFE rounded up to a multiple of 4 wraps to 0 in 32 bits, so a size check
    // made after rounding would miss it. The last case lacks one byte of what its total promises.
    const SCase cases[] = {
        {"short head", {good.begin(), good.begin() + 23}, nullptr},
        {"tag", tag, nullptr},
        {"version", version, nullptr},
        {"total below the head", withWord(zuno::kStreamsetTotalSizeOffset, 23), nullptr},
        {"header size below the head", withWord(zuno::kStreamsetHeaderSizeOffset, 4), block.data()},
        {"total that overflows when rounded", withWord(zuno::kStreamsetTotalSizeOffset, 0xFFFFFFFE), nullptr},
        {"total past the stream", withWord(zuno::kStreamsetTotalSizeOffset, 1000), nullptr},
        {"short kept bytes", {good.begin(), good.end() - 1}, nullptr},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Create(c.image, nullptr, c.block, 3), nullptr) << c.what;
        // Checked after each case, so a leak is reported against the image that caused it.
        EXPECT_EQ(heap.CountUsedBlocks(), 1) << c.what;
    }

    // A stream that cannot tell its length: the short read fails after the allocation and frees it.
    struct SUnknownLength : zuno::IInputStream {
        // Answers 1 for a byte and 0 at the end. Nothing else is overridden, so the base class
        // supplies the rest of the stream's behaviour.
        std::int32_t ReadByte(std::uint8_t* out) override {
            if (position >= bytes.size()) return 0;
            *out = bytes[position++];
            return 1;
        }
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    } unknown;
    // Two bytes are missing while the head still claims the full total, so the shortage shows only
    // during the read.
    unknown.bytes.assign(good.begin(), good.end() - 2);
    EXPECT_EQ(device->CreateStreamset(&unknown, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(heap.CountUsedBlocks(), 1);
}

}  // namespace
