/*
 * Assembles texture files in memory and works out how many bytes each mip level takes.
 * WriteTextureFile first checks the version, header size and field ranges, then lays down header,
 * image offset table, attribute area and images, patching offsets and sizes in as they become
 * known. SolidBlockImage uses the size calculation to make a plain test-sized image that can be
 * passed to the writer. Level data is not compared with the calculated sizes when a file is
 * written.
 */
#include "tools/content/texture_writer.h"

#include <algorithm>
#include <array>
#include <bit>

namespace content {

namespace {

using zuno::SGt1gAttributeBlockLayout;
using zuno::SGt1gExtensionLayout;
using zuno::SGt1gHeaderLayout;
using zuno::SGt1gImageRecordLayout;

// Bits per texel of the engine's size table.
struct SFormatBits {
    std::uint8_t code;
    std::uint8_t bits;
};
constexpr SFormatBits kFormatBits[] = {
    {0, 32},  {1, 32},  {2, 32},  {3, 64},  {4, 128}, {5, 32},  {6, 4},    {7, 8},    {8, 8},   {15, 8},
    {20, 16}, {22, 16}, {23, 16}, {24, 8},  {25, 16}, {26, 16}, {27, 16},  {28, 16},  {29, 16}, {30, 16},
    {31, 32}, {33, 32}, {35, 32}, {64, 32}, {65, 64}, {76, 64}, {105, 32}, {106, 16},
};

// A code that is not in the table gives 0, which makes the 2D and cube level sizes of that format
// 0 as well.
std::uint32_t BitsOf(std::uint32_t format) {
    for (const SFormatBits& entry : kFormatBits) {
        if (entry.code == format) return entry.bits;
    }
    return 0;
}

bool IsBlockCompressed(std::uint32_t format) {
    return (format >= 6 && format <= 8) || (format >= 16 && format <= 18) || format == 71 || format == 72 ||
           (format >= 80 && format <= 83) || (format >= 86 && format <= 102);
}

// Versions order as little-endian numbers: "1600" comes after "0600".
std::uint32_t VersionNumber(const std::string& version) {
    // The first character lands in the lowest byte: "0600" becomes 0x30303630 and "1600"
    // 0x30303631. Four characters are read without a check, so the caller must test the length
    // first.
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4; ++i)
        number |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(version[i])) << (8 * i);
    return number;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A field of a record word with its value.
struct SFieldValue {
    zuno::SGt1gField field;
    std::uint32_t value;
};
using RecordWord = std::array<SFieldValue, 7>;

// Fits and Pack both work from this list, so a field added here is range-checked and written
// together. The attribute count comes from the vector, which is how too many blocks are caught.
RecordWord WordAFields(const STextureImage& image) {
    using Record = SGt1gImageRecordLayout;
    return {{{Record::kKind, image.kind},
             {Record::kLevels, image.levels},
             {Record::kFormat, image.format},
             {Record::kLog2Width, image.log2Width},
             {Record::kLog2Height, image.log2Height},
             {Record::kLog2Depth, image.log2Depth},
             {Record::kAttributeBlocks, static_cast<std::uint32_t>(image.attributes.size())}}};
}

RecordWord WordBFields(const STextureImage& image) {
    using Record = SGt1gImageRecordLayout;
    return {{{Record::kAddressU, image.addressU},
             {Record::kAddressV, image.addressV},
             {Record::kMagFilter, image.magFilter},
             {Record::kMinFilter, image.minFilter},
             {Record::kMipFilter, image.mipFilter},
             {Record::kMaxAnisotropy, image.maxAnisotropy},
             {Record::kExtension, image.extensionFlag}}};
}

// Values are merged with OR and not checked here; FitsFields has to pass first.
std::uint32_t Pack(const RecordWord& fields) {
    std::uint32_t word = 0;
    for (const SFieldValue& f : fields) word |= f.field.Put(f.value);
    return word;
}

bool Fits(const RecordWord& fields) {
    return std::all_of(fields.begin(), fields.end(),
                       [](const SFieldValue& f) { return f.field.Fits(f.value); });
}

// Runs over every image before any output is built, so a bad field gives an empty result and not
// half a file. The mip limit is checked even for images that get no extension.
bool FitsFields(const STextureImage& image) {
    if (!Fits(WordAFields(image)) || !Fits(WordBFields(image))) return false;
    if (image.maxMipLevel > SGt1gExtensionLayout::kMaxMipLevelMask) return false;
    return std::all_of(image.attributes.begin(), image.attributes.end(),
                       [](const STextureAttributeBlock& block) {
                           return block.values.size() <= SGt1gAttributeBlockLayout::kMaxCount;
                       });
}

}  // namespace

std::vector<std::uint64_t> TextureLevelSizes(const STextureImage& image) {
    std::vector<std::uint64_t> sizes;
    if (image.kind > zuno::kTextureKindVolume) return sizes;
    const bool cube = image.kind == zuno::kTextureKindCube;
    const bool volume = image.kind == zuno::kTextureKindVolume;
    const bool blockCompressed = IsBlockCompressed(image.format);
    const std::uint64_t bits = BitsOf(image.format);
    std::uint64_t width = std::uint64_t{1} << image.log2Width;
    // A cube has square faces, so its log2Height is ignored here, though it is still written to
    // the record.
    std::uint64_t height = cube ? width : std::uint64_t{1} << image.log2Height;
    std::uint64_t depth = volume ? std::uint64_t{1} << image.log2Depth : 1;
    for (std::uint32_t level = 0; level < image.levels; ++level) {
        std::uint64_t bytes;
        if (volume) {
            bytes = (blockCompressed ? width * height / 4 : width * height) * depth;
        } else {
            // The product is formed before the division by 4. With 4 bits per texel an 8 x 8 level
            // takes 8 * 2 * 8 / 4 = 32 bytes, and a 1 x 1 level rounds down to 0.
            const std::uint64_t plane =
                blockCompressed ? width * (bits / 2) * height / 4 : width * (bits / 8) * height;
            bytes = cube ? plane * zuno::kCubeFaces : plane;
        }
        sizes.push_back(bytes);
        // Each side halves but stops at 1, so 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        width = std::max<std::uint64_t>(1, width / 2);
        height = std::max<std::uint64_t>(1, height / 2);
        depth = std::max<std::uint64_t>(1, depth / 2);
    }
    return sizes;
}

std::uint64_t TextureLevelDataSize(const STextureImage& image) {
    std::uint64_t total = 0;
    for (std::uint64_t size : TextureLevelSizes(image)) total += size;
    return total;
}

std::vector<std::uint8_t> WriteTextureFile(const std::string& version,
                                           const std::vector<STextureImage>& images,
                                           std::uint32_t headerSize) {
    using Header = SGt1gHeaderLayout;
    // The length test must stay first, because VersionNumber reads four characters.
    if (version.size() != 4 || !zuno::IsKnownGt1gVersion(VersionNumber(version))) return {};
    const std::uint32_t number = VersionNumber(version);
    const bool longHeader = number >= zuno::kGt1gFirstLongHeaderVersion;
    const bool extensions = number >= zuno::kGt1gFirstExtensionVersion;
    const std::uint32_t ownHeader = longHeader ? Header::kLongBytes : Header::kShortBytes;
    if (headerSize == 0) headerSize = ownHeader;
    if (headerSize < ownHeader) return {};
    if (!std::all_of(images.begin(), images.end(), FitsFields)) return {};

    // Built ahead of the file because the header holds its size. For short-header versions it
    // stays empty, while word A still counts the image's blocks.
    std::vector<std::uint8_t> area;
    if (longHeader) {
        for (const STextureImage& image : images) {
            for (const STextureAttributeBlock& block : image.attributes) {
                const std::size_t at = area.size();
                area.resize(at + SGt1gAttributeBlockLayout::kHeadBytes, 0);
                area[at] = static_cast<std::uint8_t>(block.word);
                area[at + 1] = static_cast<std::uint8_t>(block.word >> 8);
                // FitsFields has limited the count, so it fits this byte. The byte after it keeps
                // the 0 from the resize.
                area[at + SGt1gAttributeBlockLayout::kCount] = static_cast<std::uint8_t>(block.values.size());
                for (std::uint32_t value : block.values) PutU32(area, value);
            }
        }
    }

    std::vector<std::uint8_t> file(headerSize, 0);
    SetU32(file, Header::kMagic, zuno::kGt1gMagic);
    SetU32(file, Header::kVersion, number);
    SetU32(file, Header::kHeaderSize, headerSize);
    SetU32(file, Header::kImageCount, static_cast<std::uint32_t>(images.size()));
    if (longHeader) SetU32(file, Header::kAttributeSize, static_cast<std::uint32_t>(area.size()));
    // Equals headerSize, so with a padded header the offset table moves back along with everything
    // behind it.
    const std::size_t table = file.size();
    file.resize(table + Header::kImageOffsetBytes * images.size(), 0);
    file.insert(file.end(), area.begin(), area.end());

    for (std::size_t i = 0; i < images.size(); ++i) {
        const STextureImage& image = images[i];
        // Offsets count from the file's start. The slot is filled when the image's turn comes, as
        // the file's end is then exactly where its record begins.
        SetU32(file, table + Header::kImageOffsetBytes * i, static_cast<std::uint32_t>(file.size()));
        PutU32(file, Pack(WordAFields(image)));
        PutU32(file, Pack(WordBFields(image)));
        // Both conditions matter: an older version keeps the flag bits in word B but goes straight
        // from the record to the level data.
        if (extensions && image.extensionFlag != 0) {
            const std::size_t at = file.size();
            file.resize(at + SGt1gExtensionLayout::kBytes, 0);
            SetU32(file, at, SGt1gExtensionLayout::kBytes);
            SetU32(file, at + SGt1gExtensionLayout::kMipLodBias,
                   std::bit_cast<std::uint32_t>(image.mipLodBias));
            file[at + SGt1gExtensionLayout::kMaxMipLevel] = image.maxMipLevel;
            file[at + SGt1gExtensionLayout::kSrgb] = image.srgb;
        }
        file.insert(file.end(), image.levelData.begin(), image.levelData.end());
    }
    // Patched last, when nothing more will be appended.
    SetU32(file, Header::kFileSize, static_cast<std::uint32_t>(file.size()));
    return file;
}

STextureImage SolidBlockImage(std::uint32_t log2Width, std::uint32_t log2Height, std::uint16_t rgb565) {
    STextureImage image;
    image.format = 6;
    image.log2Width = log2Width;
    image.log2Height = log2Height;
    image.levelData.resize(TextureLevelDataSize(image));
    // Each 8-byte block gets only its first colour, low byte first. The second colour and the
    // texel indices stay 0, and index 0 picks the first colour in every texel. An 8 x 8 image has
    // 32 bytes, so four blocks.
    for (std::size_t block = 0; block < image.levelData.size(); block += 8) {
        image.levelData[block] = static_cast<std::uint8_t>(rgb565 & 0xFF);
        image.levelData[block + 1] = static_cast<std::uint8_t>(rgb565 >> 8);
    }
    return image;
}

}  // namespace content
