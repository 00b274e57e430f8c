#include "tools/content/texture_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace content {

namespace {

constexpr std::uint32_t kShortHeader = 20;
constexpr std::uint32_t kLongHeader = 28;
constexpr std::uint32_t kExtensionSize = 12;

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

bool FitsFields(const STextureImage& image) {
    const std::uint32_t fourBits[] = {
        image.kind,          image.log2Width,     image.log2Height, image.log2Depth, image.levels,
        image.addressU,      image.addressV,      image.magFilter,  image.minFilter, image.mipFilter,
        image.maxAnisotropy, image.extensionFlag, image.maxMipLevel};
    if (std::any_of(std::begin(fourBits), std::end(fourBits), [](std::uint32_t v) { return v > 15; })) {
        return false;
    }
    if (image.format > 255 || image.attributes.size() > 15) return false;
    return std::all_of(image.attributes.begin(), image.attributes.end(),
                       [](const STextureAttributeBlock& block) { return block.values.size() <= 255; });
}

}  // namespace

std::vector<std::uint64_t> TextureLevelSizes(const STextureImage& image) {
    std::vector<std::uint64_t> sizes;
    if (image.kind > 2) return sizes;
    const bool blockCompressed = IsBlockCompressed(image.format);
    const std::uint64_t bits = BitsOf(image.format);
    std::uint64_t width = std::uint64_t{1} << image.log2Width;
    std::uint64_t height = image.kind == 1 ? width : std::uint64_t{1} << image.log2Height;
    std::uint64_t depth = image.kind == 2 ? std::uint64_t{1} << image.log2Depth : 1;
    for (std::uint32_t level = 0; level < image.levels; ++level) {
        std::uint64_t bytes;
        if (image.kind == 2) {
            bytes = (blockCompressed ? width * height / 4 : width * height) * depth;
        } else {
            const std::uint64_t plane =
                blockCompressed ? width * (bits / 2) * height / 4 : width * (bits / 8) * height;
            bytes = image.kind == 1 ? plane * 6 : plane;
        }
        sizes.push_back(bytes);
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
    if (std::find(std::begin(kTextureVersions), std::end(kTextureVersions), version) ==
        std::end(kTextureVersions)) {
        return {};
    }
    const std::uint32_t number = VersionNumber(version);
    const bool longHeader = number >= VersionNumber("0500");
    const bool extensions = number >= VersionNumber("0600");
    const std::uint32_t ownHeader = longHeader ? kLongHeader : kShortHeader;
    if (headerSize == 0) headerSize = ownHeader;
    if (headerSize < ownHeader) return {};
    if (!std::all_of(images.begin(), images.end(), FitsFields)) return {};

    std::vector<std::uint8_t> area;
    if (longHeader) {
        for (const STextureImage& image : images) {
            for (const STextureAttributeBlock& block : image.attributes) {
                area.push_back(static_cast<std::uint8_t>(block.word));
                area.push_back(static_cast<std::uint8_t>(block.word >> 8));
                area.push_back(static_cast<std::uint8_t>(block.values.size()));
                area.push_back(0);
                for (std::uint32_t value : block.values) PutU32(area, value);
            }
        }
    }

    std::vector<std::uint8_t> file;
    file.insert(file.end(), {'G', 'T', '1', 'G'});
    file.insert(file.end(), version.begin(), version.end());
    PutU32(file, 0);  // the file size, set at the end
    PutU32(file, headerSize);
    PutU32(file, static_cast<std::uint32_t>(images.size()));
    if (longHeader) {
        PutU32(file, 0);
        PutU32(file, static_cast<std::uint32_t>(area.size()));
    }
    file.resize(headerSize, 0);
    const std::size_t table = file.size();
    file.resize(table + 4 * images.size(), 0);
    file.insert(file.end(), area.begin(), area.end());

    for (std::size_t i = 0; i < images.size(); ++i) {
        const STextureImage& image = images[i];
        SetU32(file, table + 4 * i, static_cast<std::uint32_t>(file.size()));
        PutU32(file, image.kind | (image.levels << 4) | (image.format << 8) | (image.log2Width << 16) |
                         (image.log2Height << 20) | (image.log2Depth << 24) |
                         (static_cast<std::uint32_t>(image.attributes.size()) << 28));
        PutU32(file, image.addressU | (image.addressV << 4) | (image.magFilter << 12) |
                         (image.minFilter << 16) | (image.mipFilter << 20) | (image.maxAnisotropy << 24) |
                         (image.extensionFlag << 28));
        if (extensions && image.extensionFlag != 0) {
            PutU32(file, kExtensionSize);
            std::uint32_t bias;
            std::memcpy(&bias, &image.mipLodBias, sizeof(bias));
            PutU32(file, bias);
            file.insert(file.end(), {image.maxMipLevel, 0, 0, image.srgb});
        }
        file.insert(file.end(), image.levelData.begin(), image.levelData.end());
    }
    SetU32(file, 8, static_cast<std::uint32_t>(file.size()));
    return file;
}

}  // namespace content
