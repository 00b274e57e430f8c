/*
 * Writes texture files with the content tool, loads them through the device and compares record
 * fields and texel rows with what went in. MakeImage fills an image with patterned level data,
 * WriteTextureFile turns images into bytes, Load streams them into a CDX9TexContext, and
 * ExpectImageContents walks a loaded record's levels through ExpectLevel. Often a second image
 * follows the one under test: it matches when the loader consumed exactly the first one's bytes.
 * Bad files must return null, say where they failed and leave nothing allocated. The last tests
 * cover a texture made without a file and an Ex device.
 */
#include "engine/core/dx9_tex_context.h"

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/texture_writer.h"

namespace zuno_test {
namespace {

using content::STextureAttributeBlock;
using content::STextureImage;
using content::TextureLevelSizes;
using content::WriteTextureFile;
using zuno::CDX9GraphicsDevice;
using zuno::CDX9TexContext;
using zuno::S_DX9_GD_CREATE_PARAM;
using zuno::S_TEXTURE_LOAD_FAILURE;
using zuno::S_TEXTURE_RECORD;

// Passed as the largest argument, this drops nothing. That argument is an exponent of two: 6
// limits the longer side to 64.
constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;
constexpr std::uint32_t kA8R8G8B8 = 1;
constexpr std::uint32_t kDxt1 = 6;
constexpr std::uint32_t kDxt5 = 8;
constexpr std::uint32_t kA8 = 15;

std::vector<std::uint8_t> Pattern(std::uint64_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // The step of 7 is odd, so 256 neighbouring bytes all differ, and a read from a wrong offset
    // shows unless it is off by a multiple of 256. The seed gives two images different bytes at
    // the same offset.
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + 1);
    return bytes;
}

// An image whose level data is a pattern of exactly the size the loader reads.
STextureImage MakeImage(std::uint32_t kind, std::uint32_t format, std::uint32_t log2Width,
                        std::uint32_t log2Height, std::uint32_t log2Depth, std::uint32_t levels,
                        std::uint32_t seed) {
    STextureImage image;
    image.kind = kind;
    image.format = format;
    image.log2Width = log2Width;
    image.log2Height = log2Height;
    image.log2Depth = log2Depth;
    image.levels = levels;
    // TextureLevelDataSize works from the shape fields, so they must be set before this.
    image.levelData = Pattern(content::TextureLevelDataSize(image), seed);
    return image;
}

bool IsBlockCompressed(std::uint32_t format) {
    return format == kDxt1 || format == kDxt5;
}

std::uint32_t BitsOf(std::uint32_t format) {
    switch (format) {
        case kDxt1:
            return 4;
        case kDxt5:
        case kA8:
            return 8;
        // 32 bits is right for kA8R8G8B8, the one other format used here; a new format may need a
        // case of its own.
        default:
            return 32;
    }
}

// Compares one level (one face of a cube) with the file's bytes for it: each plane's rows (block rows for
// block-compressed formats; one short row for a plane below one block row) at the start of the locked
// rows. Volume slices hold one byte per texel whatever the format.
void ExpectLevel(d3d9::IDirect3DBaseTexture9* texture, std::uint32_t kind, std::uint32_t format,
                 std::uint32_t face, std::uint32_t level, std::uint32_t width, std::uint32_t height,
                 std::uint32_t depth, const std::uint8_t* expected) {
    SCOPED_TRACE("face " + std::to_string(face) + " level " + std::to_string(level));
    d3d9::SContentView view{};
    ASSERT_TRUE(d3d9::ViewTextureContents(texture, face, level, &view));
    ASSERT_EQ(view.width, width);
    ASSERT_EQ(view.height, height);
    const bool blockCompressed = IsBlockCompressed(format);
    // Bytes per texel of width in one row. A compressed row is four texels high, so DXT1 needs 4 *
    // 4 / 8 = 2 bytes: a width of 8 takes 16 bytes, two blocks of 8.
    const std::uint64_t unit = kind == 2 ? 1 : (blockCompressed ? BitsOf(format) / 2 : BitsOf(format) / 8);
    std::uint64_t rowBytes = width * unit;
    std::uint32_t rows = blockCompressed ? height / 4 : height;
    // A compressed level lower than 4 has part of a block row: DXT1 at 2 x 2 gives 4 * 2 / 4 = 2
    // bytes, and 1 x 1 gives 2 * 1 / 4 = 0, so nothing is compared there.
    if (rows == 0) {
        rows = 1;
        rowBytes = rowBytes * height / 4;
    }
    const std::uint32_t slices = kind == 2 ? depth : 1;
    for (std::uint32_t slice = 0; slice < slices; ++slice) {
        for (std::uint32_t row = 0; row < rows; ++row) {
            // The texture is addressed by its own pitches and the file by tightly packed rows, so
            // padding after a row is not compared.
            const std::uint8_t* got =
                view.data + std::size_t{slice} * view.slicePitch + std::size_t{row} * view.rowPitch;
            const std::uint8_t* want = expected + (std::size_t{slice} * rows + row) * rowBytes;
            ASSERT_EQ(std::memcmp(got, want, rowBytes), 0) << "slice " << slice << " row " << row;
        }
    }
}

// Every level of a loaded image against the file's level data, from the first level the texture kept.
void ExpectImageContents(const S_TEXTURE_RECORD& record, const STextureImage& image,
                         std::uint32_t firstLevel) {
    const std::vector<std::uint64_t> sizes = TextureLevelSizes(image);
    std::uint64_t offset = 0;
    // Dropped levels still sit in the file, so their sizes are added up to find the first kept
    // one.
    for (std::uint32_t level = 0; level < firstLevel; ++level) offset += sizes[level];
    // The record holds the size left after dropping, so the halving starts from there.
    std::uint32_t width = record.width;
    std::uint32_t height = record.height;
    std::uint32_t depth = record.depth;
    for (std::uint32_t level = 0; level < record.GetLevelCount(); ++level) {
        const std::uint64_t size = sizes[firstLevel + level];
        if (image.kind == 1) {
            // A cube level is stored as six equal faces in a row before the next level begins.
            for (std::uint32_t face = 0; face < 6; ++face) {
                ExpectLevel(record.texture, 1, image.format, face, level, width, width, 1,
                            image.levelData.data() + offset + face * (size / 6));
            }
        } else {
            ExpectLevel(record.texture, image.kind, image.format, 0, level, width, height, depth,
                        image.levelData.data() + offset);
        }
        offset += size;
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        // For a cube this value starts at 6, but the cube branch passes a depth of 1 and does not
        // use it.
        depth = std::max(1u, depth / 2);
    }
}

class TextureLoadTest : public GraphicsDeviceTest {
protected:
    CDX9TexContext* Load(const std::vector<std::uint8_t>& file, std::uint32_t drop = 0,
                         std::uint32_t largest = kNoLimit, S_TEXTURE_LOAD_FAILURE* failure = nullptr) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return device->CreateTextureFromStream(&stream, drop, largest, failure);
    }

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    CDX9GraphicsDevice* device = nullptr;
};

// ---- the writer read back, every version, kind, extension and attribute case -----------------------------

class TextureRoundTripTest : public TextureLoadTest, public ::testing::WithParamInterface<std::uint32_t> {};

STextureImage SubjectOfKind(std::uint32_t kind) {
    // The DXT1 image reaches below one block: its 2 x 2 and 1 x 1 levels take the short-row path
    // of ExpectLevel.
    STextureImage image = kind == 0   ? MakeImage(0, kDxt1, 3, 3, 0, 4, 1)      // 8x8, levels down to 1x1
                          : kind == 1 ? MakeImage(1, kA8R8G8B8, 2, 2, 0, 3, 2)  // edge 4
                                      : MakeImage(2, kA8, 3, 2, 1, 4, 3);       // 8x4x2
    // The values differ enough for swapped nibbles to show: U 1 and V 2 pack to 0x21, and mip 2,
    // min 2 and mag 1 pack to 0x221.
    image.addressU = 1;
    image.addressV = 2;
    image.magFilter = 1;
    image.minFilter = 2;
    image.mipFilter = 2;
    image.maxAnisotropy = 3;
    return image;
}

TEST_P(TextureRoundTripTest, WriterFilesReadBackWithPackedAndPaddedPitches) {
    const std::uint32_t kind = GetParam();
    for (const d3d9::EPitchMode pitch : {d3d9::EPitchMode::Packed, d3d9::EPitchMode::Padded}) {
        // A loader that copied a level in one piece would pass with packed rows and fail with
        // padded ones.
        d3d9::SetPitchModeForTest(pitch);
        for (const char* version : zuno::kGt1gVersionNames) {
            for (const bool extension : {false, true}) {
                for (const bool attributes : {false, true}) {
                    SCOPED_TRACE(std::string(version) + (extension ? " extension" : "") +
                                 (attributes ? " attributes" : "") +
                                 (pitch == d3d9::EPitchMode::Padded ? " padded" : " packed"));
                    STextureImage subject = SubjectOfKind(kind);
                    if (extension) {
                        subject.extensionFlag = 1;
                        subject.mipLodBias = -0.5f;
                        subject.maxMipLevel = 3;
                        subject.srgb = 1;
                    }
                    // The first block carries two words and the second none, so the run takes (4 +
                    // 8) + 4 = 16 bytes.
                    if (attributes) subject.attributes = {{0x1234, {1, 2}}, {7, {}}};
                    STextureImage follower = MakeImage(0, kA8R8G8B8, 2, 1, 0, 2, 9);
                    // The follower has attributes even when the subject has none, so one file can
                    // mix images with and without a run.
                    follower.attributes = {{5, {0xABCDEF01}}};
                    const std::vector<std::uint8_t> file = WriteTextureFile(version, {subject, follower});
                    ASSERT_FALSE(file.empty());

                    CDX9TexContext* context = Load(file);
                    ASSERT_NE(context, nullptr);
                    ASSERT_EQ(context->GetRecordCount(), 2u);
                    const S_TEXTURE_RECORD& record = *context->GetRecord(0);
                    ASSERT_NE(record.texture, nullptr);
                    EXPECT_EQ(record.formatWord,
                              S_TEXTURE_RECORD::MakeFormatWord(subject.format, kind, subject.levels));
                    EXPECT_EQ(record.width, 1u << subject.log2Width);
                    EXPECT_EQ(record.height, kind == 1 ? record.width : 1u << subject.log2Height);
                    EXPECT_EQ(record.depth, kind == 0 ? 1u : kind == 1 ? 6u : 1u << subject.log2Depth);
                    EXPECT_EQ(record.sampler.addressWord, 0x21);
                    EXPECT_EQ(record.sampler.filterWord, 0x221);
                    EXPECT_EQ(record.sampler.maxAnisotropy, 3);
                    EXPECT_EQ(record.sampler.loaderByte, 0);
                    // Only "0600" and "1600" carry the extension.
                    const bool read =
                        extension && (std::string(version) == "0600" || std::string(version) == "1600");
                    // The other versions must load the same image with these three fields at zero.
                    EXPECT_EQ(record.sampler.mipLodBias, read ? -0.5f : 0.0f);
                    EXPECT_EQ(record.sampler.maxMipLevel, read ? 3 : 0);
                    EXPECT_EQ(record.sampler.srgbRead, read ? 1 : 0);
                    ExpectImageContents(record, subject, 0);
                    ExpectImageContents(*context->GetRecord(1), follower, 0);

                    // The attribute area arrives from "0500" on; each run ends with its last-block byte set.
                    const bool hasArea = std::string(version) >= "0500";
                    std::uint8_t* area = context->GetList()->GetAttributeArea();
                    if (hasArea && attributes) {
                        EXPECT_EQ(record.attributeBlocks, area);
                        // A block starts with a two-byte id, a word count and the last-block byte,
                        // and its words follow. The first block is 4 + 2 * 4 = 12 bytes long, so
                        // byte 12 + 3 is the second block's last-block byte, while the first one's
                        // is 0.
                        EXPECT_EQ(area[0] | (area[1] << 8), 0x1234);
                        EXPECT_EQ(area[2], 2);
                        EXPECT_EQ(area[3], 0);
                        EXPECT_EQ(area[12 + 3], 1);
                    } else {
                        EXPECT_EQ(record.attributeBlocks, nullptr);
                    }
                    const S_TEXTURE_RECORD& second = *context->GetRecord(1);
                    if (hasArea) {
                        // The follower's run begins after the subject's 16 bytes, or at the start
                        // of the area when the subject has none.
                        ASSERT_EQ(second.attributeBlocks, area + (attributes ? 16 : 0));
                        EXPECT_EQ(second.attributeBlocks[3], 1);
                        std::uint32_t value;
                        std::memcpy(&value, second.attributeBlocks + 4, 4);
                        EXPECT_EQ(value, 0xABCDEF01u);
                    } else {
                        EXPECT_EQ(second.attributeBlocks, nullptr);
                    }
                    EXPECT_EQ(context->Release(), 0);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TextureRoundTripTest, ::testing::Values(0u, 1u, 2u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             // These become part of the test names, where googletest takes
                             // letters, digits and underscores but no spaces.
                             return std::string(info.param == 0   ? "Texture2D"
                                                : info.param == 1 ? "Cube"
                                                                  : "Volume");
                         });

TEST_F(TextureLoadTest, FileSizeIsTheThirdWordAndTheOffsetTableNamesEachImage) {
    const STextureImage first = MakeImage(0, kA8, 2, 2, 0, 1, 1);
    const STextureImage second = MakeImage(0, kA8, 1, 1, 0, 1, 2);
    // A header size of 36 moves the table away from offset 28, where the other "0600" files here
    // have it. Two entries take 8 bytes, so the first record is at 44; after its 8 bytes and 16
    // bytes of 4 x 4 texels, the second is at 68.
    const std::vector<std::uint8_t> file = WriteTextureFile("0600", {first, second}, 36);
    std::uint32_t words[3];
    std::memcpy(words, file.data() + 8, 4);
    EXPECT_EQ(words[0], file.size());
    std::memcpy(&words[1], file.data() + 36, 8);
    EXPECT_EQ(words[1], 36u + 8u);
    EXPECT_EQ(words[2], 36u + 8u + 8u + 16u);
    CDX9TexContext* context = Load(file);
    ASSERT_NE(context, nullptr);
    // The longer header loads too, so the loader must go by the size stored in the file and not by
    // a fixed one.
    ExpectImageContents(*context->GetRecord(1), second, 0);
    context->Release();
}

// ---- mip dropping ----------------------------------------------------------------------------------------

TEST_F(TextureLoadTest, DroppedLevelsAreSkippedInTheStream) {
    struct SCase {
        std::uint32_t kind;
        std::uint32_t log2Width, log2Height, log2Depth, levels;
        std::uint32_t drop, largest;
        std::uint32_t width, height, depth, keptLevels, dropped;
    };
    // Levels are dropped for drop and for largest, but the last one stays whatever they ask: 256 x
    // 128 with 2 levels and limit 6 stops at 128 x 64, and a single level loses none. With drop 1
    // and limit 6, 256 reaches 64 through 2 dropped levels in all, not 3. A cube's depth stays 6
    // while a volume's is halved with its sides.
    const SCase cases[] = {
        {0, 8, 8, 0, 9, 2, kNoLimit, 64, 64, 1, 7, 2},
        {0, 8, 7, 0, 9, 0, 6, 64, 32, 1, 7, 2},
        {0, 8, 7, 0, 3, 0, 6, 64, 32, 1, 1, 2},
        {0, 8, 7, 0, 2, 0, 6, 128, 64, 1, 1, 1},
        {0, 8, 8, 0, 1, 2, kNoLimit, 256, 256, 1, 1, 0},
        {0, 8, 8, 0, 9, 1, 6, 64, 64, 1, 7, 2},
        {0, 8, 8, 0, 9, 0, 0x7FFFFFFF, 256, 256, 1, 9, 0},
        {1, 3, 3, 0, 4, 1, kNoLimit, 4, 4, 6, 3, 1},
        {2, 3, 3, 2, 4, 1, kNoLimit, 4, 4, 2, 3, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " " + std::to_string(1 << c.log2Width) + "x" +
                     std::to_string(1 << c.log2Height) + " levels " + std::to_string(c.levels) + " drop " +
                     std::to_string(c.drop) + " largest " + std::to_string(c.largest));
        const STextureImage image = MakeImage(c.kind, c.kind == 1 ? kA8R8G8B8 : kA8, c.log2Width,
                                              c.log2Height, c.log2Depth, c.levels, 4);
        // A second image proves that exactly the dropped bytes were passed over.
        const STextureImage after = MakeImage(0, kA8, 1, 1, 0, 1, 5);
        CDX9TexContext* context = Load(WriteTextureFile("0600", {image, after}), c.drop, c.largest);
        ASSERT_NE(context, nullptr);
        const S_TEXTURE_RECORD& record = *context->GetRecord(0);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
        EXPECT_EQ(record.depth, c.depth);
        EXPECT_EQ(record.GetLevelCount(), c.keptLevels);
        EXPECT_EQ(record.texture->GetLevelCount(), c.keptLevels);
        EXPECT_EQ(record.sampler.loaderByte, 0);
        // The comparison starts at the file level that is now the texture's level 0.
        ExpectImageContents(record, image, c.dropped);
        ExpectImageContents(*context->GetRecord(1), after, 0);
        context->Release();
    }
}

TEST_F(TextureLoadTest, MipFilterNeedsTwoRemainingLevels) {
    STextureImage image = MakeImage(0, kA8, 3, 3, 0, 2, 1);
    image.mipFilter = 2;
    for (const std::uint32_t drop : {0u, 1u}) {
        CDX9TexContext* context = Load(WriteTextureFile("0500", {image}), drop);
        ASSERT_NE(context, nullptr);
        // The mip filter sits above the low byte of the filter word. Dropping one of the two
        // levels leaves nothing to filter between, so the file's value gives way to 0.
        EXPECT_EQ(context->GetRecord(0)->sampler.filterWord >> 8, drop == 0 ? 2u : 0u);
        context->Release();
    }
}

TEST_F(TextureLoadTest, Dxt1FourByFourWithThreeLevelsTakesTenBytes) {
    const STextureImage image = MakeImage(0, kDxt1, 2, 2, 0, 3, 1);
    // At half a byte per texel, 4 x 4 takes 8 bytes and 2 x 2 takes 2, while 1 x 1 rounds down to
    // none. A loader that read whole 8-byte blocks for the small levels would run into the next
    // image.
    EXPECT_EQ(TextureLevelSizes(image), (std::vector<std::uint64_t>{8, 2, 0}));
    const STextureImage after = MakeImage(0, kA8, 2, 2, 0, 1, 2);
    for (const d3d9::EPitchMode pitch : {d3d9::EPitchMode::Packed, d3d9::EPitchMode::Padded}) {
        d3d9::SetPitchModeForTest(pitch);
        CDX9TexContext* context = Load(WriteTextureFile("0300", {image, after}));
        ASSERT_NE(context, nullptr);
        ExpectImageContents(*context->GetRecord(0), image, 0);
        ExpectImageContents(*context->GetRecord(1), after, 0);
        context->Release();
    }
}

// ---- contexts --------------------------------------------------------------------------------------------

TEST_F(TextureLoadTest, NoImagesGiveAContextWithoutAList) {
    CDX9TexContext* context = Load(WriteTextureFile("1600", {}));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetRecordCount(), 0u);
    EXPECT_EQ(context->GetList(), nullptr);
    // With no list there are no records to point at, and the call must leave the context usable.
    context->FillRecordPointers();
    EXPECT_EQ(context->GetRefCount(), 1);
    EXPECT_EQ(context->Release(), 0);
}

TEST_F(TextureLoadTest, ContextPointsAtTheRecordsOfItsListAndFreesEverythingOnTheLastRelease) {
    // Taken after the device exists, so the final comparison covers what the three contexts
    // allocated.
    const std::int32_t bytesBefore = system->GetAllocator()->BytesInUse();
    const std::vector<std::uint8_t> file =
        WriteTextureFile("0500", {MakeImage(0, kA8, 1, 1, 0, 1, 1), MakeImage(0, kA8, 2, 1, 0, 2, 2)});
    CDX9TexContext* first = Load(file);
    CDX9TexContext* middle = Load(file);
    CDX9TexContext* last = Load(file);
    ASSERT_TRUE(first != nullptr && middle != nullptr && last != nullptr);
    zuno::S_DX9_GD_TEX_CTX_LIST* list = middle->GetList();
    EXPECT_EQ(list->GetRefCount(), 1);
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(middle->GetRecord(i), &list->GetRecords()[i]);
    EXPECT_EQ(middle->GetRecord(2), nullptr);
    // New blocks go to the head of the device's list.
    EXPECT_EQ(last->GetList()->GetNext(), list);
    EXPECT_EQ(list->GetNext(), first->GetList());

    EXPECT_EQ(middle->AddRef(), 2);
    EXPECT_EQ(middle->Release(), 1);
    EXPECT_EQ(middle->Release(), 0);
    // Freeing the middle context must link its neighbours to each other, in both directions.
    EXPECT_EQ(last->GetList()->GetNext(), first->GetList());
    EXPECT_EQ(first->GetList()->GetPrevious(), last->GetList());
    last->Release();
    // With the head gone, the oldest block becomes the head and has nothing before it.
    EXPECT_EQ(first->GetList()->GetPrevious(), nullptr);
    first->Release();
    EXPECT_EQ(system->GetAllocator()->BytesInUse(), bytesBefore);
}

TEST_F(TextureLoadTest, UnknownKindsOwnNoTextureAndNoLevelData) {
    STextureImage unknown = MakeImage(0, kA8, 2, 2, 0, 1, 1);
    unknown.kind = 5;
    // The loader takes no level data for such a kind, so bytes left here would be read as the
    // start of the next image.
    unknown.levelData.clear();
    const STextureImage after = MakeImage(0, kA8, 2, 2, 0, 1, 2);
    CDX9TexContext* context = Load(WriteTextureFile("0400", {unknown, after}));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetRecord(0)->texture, nullptr);
    ExpectImageContents(*context->GetRecord(1), after, 0);
    context->Release();
}

TEST_F(TextureLoadTest, LevelDataPastTheEndFailsBeforeAnyTextureIsMade) {
    struct SCase {
        const char* name;
        STextureImage image;
        std::size_t cut;  // bytes cut from the file's end
    };
    STextureImage cube = MakeImage(1, kA8R8G8B8, 3, 3, 0, 1, 4);
    // A 34-byte file that declares an 8192 x 8192 cube: nothing may be sized by it.
    STextureImage hugeCube;
    hugeCube.kind = 1;
    hugeCube.format = kA8R8G8B8;
    // 6 faces * 8192 * 8192 * 4 bytes is about 1.5 GB of declared data, against 2 bytes present.
    hugeCube.log2Width = 13;
    hugeCube.levelData.assign(2, 0);
    const std::vector<SCase> cases = {
        {"2D, half a row short", MakeImage(0, kA8R8G8B8, 3, 3, 0, 2, 3), 16},
        {"cube, last face short", cube, 1},
        {"cube declaring 1.5 GB", hugeCube, 0},
    };
    const std::size_t liveBefore = d3d9::GetLiveObjects().size();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = WriteTextureFile("0200", {c.image});
        // Cutting at the end leaves the header, table and record intact, so the check of the level
        // data is the one that fails.
        file.resize(file.size() - c.cut);
        S_TEXTURE_LOAD_FAILURE failure{};
        EXPECT_EQ(Load(file, 0, kNoLimit, &failure), nullptr);
        EXPECT_EQ(failure.image, 0);
        // The failure points at the record, behind a 20-byte header and a table with one 4-byte
        // entry, and not at the byte where the data ran out.
        EXPECT_EQ(failure.offset, 20u + 4u);
        EXPECT_STREQ(failure.reason, "level data past the end of the file");
        EXPECT_EQ(d3d9::GetLiveObjects().size(), liveBefore);
    }
}

TEST_F(TextureLoadTest, BadFilesFailWithNothingLeftBehind) {
    // The file comes in by value, so each patched case damages its own copy.
    const auto setWord = [](std::vector<std::uint8_t> file, std::size_t at, std::uint32_t value) {
        std::memcpy(file.data() + at, &value, 4);
        return file;
    };
    const STextureImage plain = MakeImage(0, kA8, 2, 2, 0, 1, 1);
    STextureImage withBlocks = plain;
    withBlocks.attributes = {{1, {1, 2}}};
    STextureImage flagged = plain;
    flagged.extensionFlag = 1;
    const std::vector<std::uint8_t> good = WriteTextureFile("0600", {plain, plain});
    const std::vector<std::uint8_t> oldGood = WriteTextureFile("0400", {plain});
    const std::vector<std::uint8_t> blocks = WriteTextureFile("0500", {withBlocks});
    // Header 28, offset table 4, area 12: the image record starts at 44.
    const std::size_t blockRecord = 44;
    // The patches below change one field of a record's first word and keep the rest: levels sit in
    // bits 4 to 7 and the format in bits 8 to 15, and the attribute-run case changes the top four
    // bits.
    std::uint32_t wordA;
    std::memcpy(&wordA, blocks.data() + blockRecord, 4);
    const std::size_t goodRecord = 28 + 8;
    std::uint32_t goodA;
    std::memcpy(&goodA, good.data() + goodRecord, 4);

    struct SCase {
        const char* name;
        std::vector<std::uint8_t> file;
        // -1 means that the load failed before it reached an image; otherwise this is the index of
        // the image.
        std::int32_t image;
    };
    // Some counts wrap 32-bit sums: 0xFFFFFFFF entries of 4 bytes give 0xFFFFFFFC, and the 28-byte
    // header brings that to 24, which would seem to fit. In the attribute words case the count
    // byte becomes 255, far more than the 12-byte area holds. Four levels are one more than a 4 x
    // 4 image has (4, 2, 1).
    std::vector<SCase> cases = {
        {"bad magic", setWord(good, 0, 0x47315448), -1},
        {"unknown version", setWord(good, 4, 0x30303730), -1},
        {"header of 19 bytes", std::vector<std::uint8_t>(oldGood.begin(), oldGood.begin() + 19), -1},
        {"0500 header of 24 bytes", std::vector<std::uint8_t>(blocks.begin(), blocks.begin() + 24), -1},
        {"header size below 20", setWord(oldGood, 12, 16), -1},
        {"0500 header size below 28", setWord(blocks, 12, 24), -1},
        {"image count overflows", setWord(good, 16, 0x7FFFFFFF), -1},
        {"image count wraps the table", setWord(good, 16, 0xFFFFFFFF), -1},
        {"attribute size overflows", setWord(blocks, 24, 0xFFFFFFF0), -1},
        {"attribute area short", setWord(blocks, 24, 4096), -1},
        {"attribute run past the area", setWord(blocks, blockRecord, (wordA & 0x0FFFFFFF) | (2u << 28)), 0},
        {"attribute words past the area", setWord(blocks, 28 + 4, 0x00FF0001), 0},
        {"more levels than the sizes", setWord(good, goodRecord, (goodA & ~0xF0u) | (4u << 4)), 0},
        {"no levels", setWord(good, goodRecord, goodA & ~0xF0u), 0},
        {"format without a Direct3D format", setWord(good, goodRecord, (goodA & ~0xFF00u) | (9u << 8)), 0},
        {"second image fails", setWord(good, goodRecord + 8 + 16, (goodA & ~0xFF00u) | (9u << 8)), 1},
        {"short image record", std::vector<std::uint8_t>(good.begin(), good.begin() + goodRecord + 6), 0},
        {"short extension",
         [&] {
             std::vector<std::uint8_t> file = WriteTextureFile("1600", {flagged});
             // Takes off the 16 bytes of texels and the last 4 bytes of the extension in front of
             // them.
             file.resize(file.size() - 16 - 4);
             return file;
         }(),
         0},
    };
    const std::size_t liveBefore = d3d9::GetLiveObjects().size();
    const std::int32_t bytesBefore = system->GetAllocator()->BytesInUse();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        S_TEXTURE_LOAD_FAILURE failure{};
        EXPECT_EQ(Load(c.file, 0, kNoLimit, &failure), nullptr);
        EXPECT_NE(failure.reason, nullptr);
        EXPECT_EQ(failure.image, c.image);
        // This matters most when the second image fails: whatever was made for the first one has
        // to be gone as well.
        EXPECT_EQ(d3d9::GetLiveObjects().size(), liveBefore);
        EXPECT_EQ(system->GetAllocator()->BytesInUse(), bytesBefore);
    }
    // An empty stream and a null one also give null, here without a failure record to fill in.
    zuno::CByteArrayInputStream empty;
    EXPECT_EQ(device->CreateTextureFromStream(&empty, 0, kNoLimit), nullptr);
    EXPECT_EQ(device->CreateTextureFromStream(nullptr, 0, kNoLimit), nullptr);
}

TEST_F(TextureLoadTest, FailureSaysWhereTheFileWentWrong) {
    const STextureImage plain = MakeImage(0, kA8, 2, 2, 0, 1, 1);
    std::vector<std::uint8_t> file = WriteTextureFile("0600", {plain, plain});
    // The second record starts after the header (28), the table (8) and the first image (8 + 16).
    file.resize(28 + 8 + 24 + 4);
    S_TEXTURE_LOAD_FAILURE failure{};
    EXPECT_EQ(Load(file, 0, kNoLimit, &failure), nullptr);
    EXPECT_EQ(failure.image, 1);
    // The record starts at 60, although the file goes on to 64 with 4 of the record's 8 bytes.
    EXPECT_EQ(failure.offset, 28u + 8u + 24u);
    EXPECT_STREQ(failure.reason, "short image record");
}

// ---- single textures -------------------------------------------------------------------------------------

TEST_F(TextureLoadTest, CreateTextureMakesASingleLevelClampedLinearTexture) {
    zuno::CDX9Texture* texture = device->CreateTexture(64, 32, 0, kA8R8G8B8, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetRefCount(), 1);
    const S_TEXTURE_RECORD& record = *texture->GetRecord();
    EXPECT_EQ(record.texture, texture->GetD3DTexture());
    // The packing is the same as for loaded textures: U and V are both 1 in the address word, and
    // mag and min are both 1 in the filter word, with a mip filter of 0 as there is a single
    // level.
    EXPECT_EQ(record.sampler.addressWord, 0x11);
    EXPECT_EQ(record.sampler.filterWord, 0x11);
    EXPECT_EQ(record.width, 64);
    EXPECT_EQ(record.height, 32);
    EXPECT_EQ(record.depth, 1);
    EXPECT_EQ(record.formatWord, S_TEXTURE_RECORD::MakeFormatWord(kA8R8G8B8, 0, 1));
    EXPECT_FALSE(texture->IsInList());

    void* bits = nullptr;
    // Lock returns the row pitch: 64 texels of 4 bytes are 256, so 256 * 32 bytes fill the level.
    EXPECT_EQ(texture->Lock(&bits, 0, 0), 256);
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 0x5A, 256 * 32);
    texture->GetD3DTexture()->UnlockRect(0);
    d3d9::SContentView view{};
    ASSERT_TRUE(d3d9::ViewTextureContents(record.texture, 0, 0, &view));
    EXPECT_EQ(view.data[256 * 32 - 1], 0x5A);
    EXPECT_EQ(texture->Release(), 0);

    EXPECT_EQ(device->CreateTexture(64, 32, 0, 9, 0), nullptr);
}

TEST_F(GraphicsDeviceTest, FileTexturesOfAnExDeviceAreDynamicInTheDefaultPool) {
    d3d9::IDirect3D9* direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    param.direct3D = direct3D;
    CDX9GraphicsDevice* device = MakeDevice(param);
    // The test gives up its own reference here, so the device has to manage without it from now
    // on.
    direct3D->Release();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->IsEx());
    const STextureImage image = MakeImage(0, kA8R8G8B8, 2, 2, 0, 1, 1);
    const std::vector<std::uint8_t> file = WriteTextureFile("0600", {image});
    zuno::CByteArrayInputStream stream;
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    CDX9TexContext* context = device->CreateTextureFromStream(&stream, 0, kNoLimit);
    ASSERT_NE(context, nullptr);
    d3d9::D3DSURFACE_DESC desc{};
    // Kind 0 loads as a 2D texture, which is what allows this cast.
    ASSERT_EQ(static_cast<d3d9::IDirect3DTexture9*>(context->GetRecord(0)->texture)->GetLevelDesc(0, &desc),
              d3d9::D3D_OK);
    // Direct3D 9Ex devices have no managed pool, and a default-pool texture has to be dynamic
    // before it can be locked and filled.
    EXPECT_EQ(desc.Pool, d3d9::D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, d3d9::D3DUSAGE_DYNAMIC);
    ExpectImageContents(*context->GetRecord(0), image, 0);
    context->Release();
}

}  // namespace
}  // namespace zuno_test
