// Texture contexts and the "GT1G" texture file loader.
#include "engine/core/dx9_tex_context.h"

#include <algorithm>
#include <limits>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/gt1g_format.h"
#include "engine/core/input_stream.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// AllocateZeroed is given its size as a signed 32-bit number, so larger sums must be refused
// before they are cast.
constexpr std::uint64_t kLargestAllocation = std::numeric_limits<std::int32_t>::max();

// The stream, counting what it consumed so that a failure can say where it happened.
class CCountingStream {
public:
    // Counting starts at 0 from wherever the stream stands now, so offsets of two counters over
    // one stream have to be added to give a position in the file.
    explicit CCountingStream(IInputStream* stream) : stream(stream) {}

    // Clamping the answer to count keeps the offset right and the result within the buffer size
    // even if the stream reports more than was asked for.
    std::uint32_t Read(void* destination, std::uint32_t count) {
        const std::uint32_t got = std::min(stream->Read(destination, 0, count), count);
        offset += got;
        return got;
    }
    // A short read still consumes what was there and moves the offset, so a caller that needs the
    // starting position must take it beforehand.
    bool ReadExact(void* destination, std::uint32_t count) { return Read(destination, count) == count; }
    std::uint64_t GetRemaining() const { return stream->GetRemaining(); }
    // Stops at the end of the stream.
    void Skip(std::uint64_t count) {
        // The 64-bit distance goes to the stream in parts of at most 1 GiB, each fitting its
        // 32-bit count: 2.5 GiB becomes calls of 1, 1 and 0.5 GiB. Leaving on a short part also
        // keeps the loop from spinning forever once the stream has ended and skips 0 bytes.
        while (count > 0) {
            const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0x40000000));
            const std::uint32_t skipped = std::min(stream->Skip(part), part);
            offset += skipped;
            count -= skipped;
            if (skipped < part) return;
        }
    }
    std::uint64_t GetOffset() const { return offset; }

private:
    IInputStream* stream;
    std::uint64_t offset = 0;
};

// The fields of an image record.
struct SImageRecord {
    std::uint32_t kind;
    std::uint32_t levels;
    std::uint32_t format;
    // The three sizes are exponents: 8 stands for 256 texels. A cube uses the width for its height
    // too, and the depth counts for volumes alone.
    std::uint32_t log2Width;
    std::uint32_t log2Height;
    std::uint32_t log2Depth;
    std::uint32_t attributeBlocks;
    std::uint32_t addressU;
    std::uint32_t addressV;
    std::uint32_t magFilter;
    std::uint32_t minFilter;
    std::uint32_t mipFilter;
    std::uint32_t maxAnisotropy;
    // Nonzero announces an extension after the record, but LoadImage heeds it just from
    // kGt1gFirstExtensionVersion on.
    std::uint32_t extension;
};

SImageRecord ParseImageRecord(std::uint32_t a, std::uint32_t b) {
    using Record = SGt1gImageRecordLayout;
    // The values are matched to the fields by position, so this order must stay that of
    // SImageRecord. The first seven come from word A, the last seven from word B.
    return {Record::kKind.Get(a),
            Record::kLevels.Get(a),
            Record::kFormat.Get(a),
            Record::kLog2Width.Get(a),
            Record::kLog2Height.Get(a),
            Record::kLog2Depth.Get(a),
            Record::kAttributeBlocks.Get(a),
            Record::kAddressU.Get(b),
            Record::kAddressV.Get(b),
            Record::kMagFilter.Get(b),
            Record::kMinFilter.Get(b),
            Record::kMipFilter.Get(b),
            Record::kMaxAnisotropy.Get(b),
            Record::kExtension.Get(b)};
}

// The size fields of word A as the drop steps change them.
struct SImageSize {
    std::uint32_t log2Width;
    std::uint32_t log2Height;
    std::uint32_t log2Depth;
    std::uint32_t levels;
};

// Drops up to dropCount levels while two or more remain, then as many as bring the larger of width and
// height down to 1 << largest (keeping at least one level). Answers the levels dropped.
std::uint32_t DropLevels(SImageSize* size, std::uint32_t dropCount, std::uint32_t largest) {
    // Example: 1024 x 256 (10, 8) with 9 levels, dropCount 1 and largest 8. The loop leaves (9, 7)
    // and 8 levels; the width is still 1 too large, so a second level goes, leaving 256 x 64 with
    // 7 levels, and the answer is 2. A side already at 0 stays there while the others shrink.
    std::uint32_t dropped = 0;
    while (dropped < dropCount && size->levels >= 2) {
        if (size->log2Width > 0) --size->log2Width;
        if (size->log2Height > 0) --size->log2Height;
        if (size->log2Depth > 0) --size->log2Depth;
        --size->levels;
        ++dropped;
    }
    const std::uint32_t largestSide = std::max(size->log2Width, size->log2Height);
    if (largestSide <= largest) return dropped;
    std::uint32_t excess = largestSide - largest;
    // With too few levels the limit gives way. A width of 12 with 3 levels and largest 8 has an
    // excess of 4, but just 2 levels can go, so it ends at 10 with one level. The subtraction
    // needs levels to be at least 1, which LoadImage checks beforehand.
    if (size->levels > excess) {
        size->levels -= excess;
    } else {
        excess = size->levels - 1;
        size->levels = 1;
    }
    size->log2Width -= std::min(size->log2Width, excess);
    size->log2Height -= std::min(size->log2Height, excess);
    size->log2Depth -= std::min(size->log2Depth, excess);
    return dropped + excess;
}

// How level data lies in the file. A plane (a 2D level, a cube face, a volume slice) of w x h texels
// takes w x unit x h bytes, a quarter of that for block-compressed formats, whose rows are rows of
// 4-texel blocks. Volume slices take one byte per texel whatever the format (unit 1).
struct SPlaneLayout {
    bool blockCompressed;
    // Bytes per texel for plain formats. For block-compressed ones it is the bytes a row of blocks
    // takes per texel of width.
    std::uint32_t unit;

    // Widening before the multiplication keeps large sizes from overflowing 32 bits. Compressed
    // example: 64 x 64 with unit 2 gives 64 * 2 * 64 / 4 = 2048 bytes, which is 16 block rows of
    // 128. The division rounds down, so 1 x 1 with unit 2 takes 0 bytes.
    std::uint64_t PlaneBytes(std::uint32_t width, std::uint32_t height) const {
        const std::uint64_t bytes = std::uint64_t{width} * unit * height;
        return blockCompressed ? bytes / 4 : bytes;
    }
    std::uint64_t RowBytes(std::uint32_t width) const { return std::uint64_t{width} * unit; }
    std::uint32_t Rows(std::uint32_t height) const { return blockCompressed ? height / 4 : height; }
};

// Stopping at 1 lets the longer side go on shrinking alone: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
std::uint32_t Half(std::uint32_t value) {
    return std::max(1u, value >> 1);
}

SPlaneLayout FileLayout(const SImageRecord& image) {
    const bool blockCompressed = IsBlockCompressedFormat(image.format);
    if (image.kind == kTextureKindVolume) return {blockCompressed, 1};
    const std::uint32_t bits = GetFormatBits(image.format);
    // One row of blocks covers four rows of texels, hence bits * 4 / 8 = bits / 2 bytes per texel
    // of width: 4 bits give 2. A plain 32-bit format gives 4.
    return {blockCompressed, blockCompressed ? bits / 2 : bits / 8};
}

// The bytes of all the image's levels in the file, dropped ones included.
std::uint64_t LevelDataBytes(const SImageRecord& image) {
    // Walks the chain as SkipDroppedLevels does, and the two must agree on sizes. A 4 x 4 2D image
    // of 32 bits with 3 levels adds up to 64 + 16 + 4 = 84 bytes. A cube takes its height from the
    // width and counts its faces at each level, while a volume's depth halves along with its
    // sides.
    const SPlaneLayout layout = FileLayout(image);
    std::uint32_t width = 1u << image.log2Width;
    std::uint32_t height = image.kind == kTextureKindCube ? width : 1u << image.log2Height;
    std::uint32_t depth = image.kind == kTextureKindVolume ? 1u << image.log2Depth : 1;
    const std::uint32_t faces = image.kind == kTextureKindCube ? kCubeFaces : 1;
    std::uint64_t bytes = 0;
    for (std::uint32_t level = 0; level < image.levels; ++level) {
        bytes += layout.PlaneBytes(width, height) * faces * depth;
        width = Half(width);
        height = Half(height);
        depth = Half(depth);
    }
    return bytes;
}

// Reads one plane into locked memory: in one call when the pitch matches the packed rows, otherwise row
// by row, never writing past a row's pitch. A short stream leaves the rest of the plane as it was.
void ReadPlane(CCountingStream& stream, const SPlaneLayout& layout, std::uint8_t* bits, std::uint32_t pitch,
               std::uint32_t width, std::uint32_t height) {
    const std::uint64_t planeBytes = layout.PlaneBytes(width, height);
    std::uint64_t rowBytes = layout.RowBytes(width);
    // The stream takes a 32-bit count, so a plane too large for one call goes row by row even when
    // it is packed.
    if (rowBytes == pitch && planeBytes <= std::numeric_limits<std::uint32_t>::max()) {
        stream.Read(bits, static_cast<std::uint32_t>(planeBytes));
        return;
    }
    std::uint32_t rows = layout.Rows(height);
    if (rows == 0) {
        // A block-compressed plane shorter than one block row goes to the start of the first row.
        rows = 1;
        rowBytes = planeBytes;
    }
    // When a file row is longer than the pitch, its tail is skipped so that the next row still
    // starts at the right place in the stream. When the pitch is longer, the padding after the row
    // is not touched.
    const auto kept = static_cast<std::uint32_t>(std::min<std::uint64_t>(rowBytes, pitch));
    for (std::uint32_t row = 0; row < rows; ++row) {
        stream.Read(bits + std::size_t{row} * pitch, kept);
        if (rowBytes > kept) stream.Skip(rowBytes - kept);
    }
}

// Loads the images of one stream, one LoadImage call per image in file order. The images are found
// by stream position alone, so each call must start where the previous one ended, and the
// attribute area has to be read through Stream() before the first. After a failure the position
// lies somewhere inside the image and loading cannot go on. Textures belong to the records they
// are stored in; the loader releases none.
class CTextureFileLoader {
public:
    CTextureFileLoader(IInputStream* stream, d3d9::IDirect3DDevice9* device, bool ex, std::uint32_t version,
                       std::uint32_t dropCount, std::uint32_t largest)
        : stream(stream), device(device), ex(ex), version(version), dropCount(dropCount), largest(largest) {}

    // Reading through this counter, and not the raw stream, keeps later failure offsets correct.
    CCountingStream& Stream() { return stream; }
    const char* GetReason() const { return reason; }
    std::uint64_t GetFailureOffset() const { return failureOffset; }

    // Reads image record, extension and level data into the record; false when the load must fail.
    bool LoadImage(S_TEXTURE_RECORD* record, SImageRecord* image);

private:
    // Answers false so that callers can return it directly. The text is kept as a pointer, so it
    // must outlive the loader; string literals do.
    bool Fail(const char* why, std::uint64_t offset) {
        reason = why;
        failureOffset = offset;
        return false;
    }
    bool CreateTexture(S_TEXTURE_RECORD* record, const SImageRecord& image);
    bool Read2D(d3d9::IDirect3DTexture9* texture, const SPlaneLayout& layout, const S_TEXTURE_RECORD& record);
    bool ReadCube(d3d9::IDirect3DCubeTexture9* texture, const SPlaneLayout& layout,
                  const S_TEXTURE_RECORD& record);
    bool ReadVolume(d3d9::IDirect3DVolumeTexture9* texture, const SPlaneLayout& layout,
                    const S_TEXTURE_RECORD& record);
    void SkipDroppedLevels(const SPlaneLayout& layout, const SImageRecord& image, std::uint32_t dropped);

    CCountingStream stream;
    d3d9::IDirect3DDevice9* device;
    // Chooses the pool and usage of the textures in CreateTexture.
    bool ex;
    std::uint32_t version;
    std::uint32_t dropCount;
    // The largest width or height wanted, as an exponent: 8 means 256 texels.
    std::uint32_t largest;
    const char* reason = nullptr;
    // Counted from where the loader's stream began, not from the start of the file; the caller
    // adds its base.
    std::uint64_t failureOffset = 0;
};

bool CTextureFileLoader::LoadImage(S_TEXTURE_RECORD* record, SImageRecord* image) {
    // Most failures below report the start of the image record, not the byte reached when the
    // fault was noticed.
    const std::uint64_t start = stream.GetOffset();
    std::uint8_t bytes[SGt1gImageRecordLayout::kBytes + SGt1gExtensionLayout::kBytes];
    if (!stream.ReadExact(bytes, SGt1gImageRecordLayout::kBytes)) return Fail("short image record", start);
    *image = ParseImageRecord(LoadU32(bytes + SGt1gImageRecordLayout::kWordA),
                              LoadU32(bytes + SGt1gImageRecordLayout::kWordB));

    float mipLodBias = 0.0f;
    std::uint8_t maxMipLevel = 0;
    std::uint8_t srgb = 0;
    // Both conditions are needed: in an older version a nonzero field has no bytes behind it, and
    // reading them would eat into the level data. Without an extension the zero defaults above
    // stand.
    if (version >= kGt1gFirstExtensionVersion && image->extension != 0) {
        const std::uint64_t at = stream.GetOffset();
        const std::uint8_t* extension = bytes + SGt1gImageRecordLayout::kBytes;
        if (!stream.ReadExact(bytes + SGt1gImageRecordLayout::kBytes, SGt1gExtensionLayout::kBytes))
            return Fail("short extension", at);
        mipLodBias = LoadF32(extension + SGt1gExtensionLayout::kMipLodBias);
        maxMipLevel = extension[SGt1gExtensionLayout::kMaxMipLevel] & SGt1gExtensionLayout::kMaxMipLevelMask;
        srgb = extension[SGt1gExtensionLayout::kSrgb];
    }

    // Other kinds make no texture and own no level data: what follows is the next image.
    if (image->kind > kTextureKindVolume) return true;

    // The full chain runs down to one texel on the longest side that counts for the kind: 256 x 64
    // in 2D gives max(8, 6, 0) + 1 = 9 levels. Zero levels are refused too, since DropLevels
    // subtracts 1 from the count.
    const std::uint32_t log2Height = image->kind == kTextureKindCube ? image->log2Width : image->log2Height;
    const std::uint32_t log2Depth = image->kind == kTextureKindVolume ? image->log2Depth : 0;
    const std::uint32_t fullChain = std::max({image->log2Width, log2Height, log2Depth}) + 1;
    if (image->levels == 0 || image->levels > fullChain) return Fail("level count outside the sizes", start);
    // Nothing is sized by levels the file does not hold.
    if (LevelDataBytes(*image) > stream.GetRemaining())
        return Fail("level data past the end of the file", start);

    SImageSize size = {image->log2Width, image->log2Height, image->log2Depth, image->levels};
    const std::uint32_t dropped = DropLevels(&size, dropCount, largest);
    // The byte carries the number of dropped levels to CreateTexture, which passes them over in
    // the stream and sets it back to 0.
    record->sampler.loaderByte = static_cast<std::uint8_t>(dropped);
    // U goes in the low four bits and V above it: U 1 and V 3 give 0x31.
    record->sampler.addressWord = static_cast<std::uint16_t>(image->addressU | (image->addressV << 4));
    // An image left with a single level gets mip filter 0, also when dropping levels brought it
    // there. The filters are packed four bits apart: mag 2, min 3 and mip 1 give 0x132.
    const std::uint32_t mipFilter = size.levels >= 2 ? image->mipFilter : 0;
    record->sampler.filterWord =
        static_cast<std::uint16_t>(image->magFilter | (image->minFilter << 4) | (mipFilter << 8));
    record->sampler.maxAnisotropy = static_cast<std::uint8_t>(image->maxAnisotropy);
    record->sampler.maxMipLevel = maxMipLevel;
    record->sampler.mipLodBias = mipLodBias;
    record->sampler.srgbRead = srgb;
    record->width = static_cast<std::uint16_t>(1u << size.log2Width);
    record->height = static_cast<std::uint16_t>(1u << size.log2Height);
    record->depth = 1;
    // The height field of a cube is not used; its edge is the width, and the depth holds the
    // number of faces.
    if (image->kind == kTextureKindCube) {
        record->height = record->width;
        record->depth = kCubeFaces;
    } else if (image->kind == kTextureKindVolume) {
        record->depth = static_cast<std::uint16_t>(1u << size.log2Depth);
    }
    // Takes the levels that are kept, not those in the file. It has to be set before
    // CreateTexture, which asks the record for its level count.
    record->formatWord = S_TEXTURE_RECORD::MakeFormatWord(image->format, image->kind, size.levels);
    if (!CreateTexture(record, *image)) return Fail("texture creation or lock failed", start);
    return true;
}

bool CTextureFileLoader::CreateTexture(S_TEXTURE_RECORD* record, const SImageRecord& image) {
    const auto format = static_cast<d3d9::D3DFORMAT>(GetD3DFormat(image.format));
    // An Ex device does not accept the managed pool, so textures go to the default pool there,
    // where they need dynamic usage to be lockable for the fill.
    const d3d9::DWORD usage = ex ? d3d9::D3DUSAGE_DYNAMIC : 0;
    const d3d9::D3DPOOL pool = ex ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED;
    const std::uint32_t levels = record->GetLevelCount();
    const SPlaneLayout planes = FileLayout(image);

    if (image.kind == kTextureKind2D) {
        d3d9::IDirect3DTexture9* texture = nullptr;
        if (device->CreateTexture(record->width, record->height, levels, usage, format, pool, &texture,
                                  nullptr) != d3d9::D3D_OK) {
            return false;
        }
        // Stored before anything is read: if a lock fails later, the list's Destroy finds the
        // texture here and releases it.
        record->texture = texture;
        // The stream stands at the file's largest level, so the dropped ones must be passed over
        // before the reading starts at the record's smaller size.
        SkipDroppedLevels(planes, image, record->sampler.loaderByte);
        record->sampler.loaderByte = 0;
        return Read2D(texture, planes, *record);
    }
    if (image.kind == kTextureKindCube) {
        d3d9::IDirect3DCubeTexture9* texture = nullptr;
        if (device->CreateCubeTexture(record->width, levels, usage, format, pool, &texture, nullptr) !=
            d3d9::D3D_OK) {
            return false;
        }
        record->texture = texture;
        SkipDroppedLevels(planes, image, record->sampler.loaderByte);
        record->sampler.loaderByte = 0;
        return ReadCube(texture, planes, *record);
    }
    d3d9::IDirect3DVolumeTexture9* texture = nullptr;
    if (device->CreateVolumeTexture(record->width, record->height, record->depth, levels, usage, format, pool,
                                    &texture, nullptr) != d3d9::D3D_OK) {
        return false;
    }
    record->texture = texture;
    SkipDroppedLevels(planes, image, record->sampler.loaderByte);
    record->sampler.loaderByte = 0;
    return ReadVolume(texture, planes, *record);
}

// Dropped levels are passed over in the stream at the file's own sizes.
void CTextureFileLoader::SkipDroppedLevels(const SPlaneLayout& layout, const SImageRecord& image,
                                           std::uint32_t dropped) {
    // Sizes come from the image and not the record, which is already reduced. Dropping 2 levels of
    // a 256 x 256 2D image of 32 bits skips 262144 + 65536 bytes.
    std::uint32_t width = 1u << image.log2Width;
    std::uint32_t height = image.kind == kTextureKindCube ? width : 1u << image.log2Height;
    std::uint32_t depth = image.kind == kTextureKindVolume ? 1u << image.log2Depth : 1;
    const std::uint32_t faces = image.kind == kTextureKindCube ? kCubeFaces : 1;
    for (std::uint32_t level = 0; level < dropped; ++level) {
        stream.Skip(layout.PlaneBytes(width, height) * faces * depth);
        width = Half(width);
        height = Half(height);
        depth = Half(depth);
    }
}

// Fills the levels from the largest kept one down. Each is unlocked before the next is locked, so
// a failed lock returns with none still held.
bool CTextureFileLoader::Read2D(d3d9::IDirect3DTexture9* texture, const SPlaneLayout& layout,
                                const S_TEXTURE_RECORD& record) {
    std::uint32_t width = record.width;
    std::uint32_t height = record.height;
    for (std::uint32_t level = 0; level < record.GetLevelCount(); ++level) {
        d3d9::D3DLOCKED_RECT locked{};
        if (texture->LockRect(level, &locked, nullptr, 0) != d3d9::D3D_OK) return false;
        ReadPlane(stream, layout, static_cast<std::uint8_t*>(locked.pBits),
                  static_cast<std::uint32_t>(locked.Pitch), width, height);
        texture->UnlockRect(level);
        width = Half(width);
        height = Half(height);
    }
    return true;
}

bool CTextureFileLoader::ReadCube(d3d9::IDirect3DCubeTexture9* texture, const SPlaneLayout& layout,
                                  const S_TEXTURE_RECORD& record) {
    std::uint32_t edge = record.width;
    for (std::uint32_t level = 0; level < record.GetLevelCount(); ++level) {
        // All faces of a level come before the next level, which is why SkipDroppedLevels can
        // multiply a level by its faces. The index is used directly as the Direct3D face number:
        // +X, -X, +Y, -Y, +Z, -Z.
        for (std::uint32_t face = 0; face < kCubeFaces; ++face) {
            const auto cubeFace = static_cast<d3d9::D3DCUBEMAP_FACES>(face);
            d3d9::D3DLOCKED_RECT locked{};
            if (texture->LockRect(cubeFace, level, &locked, nullptr, 0) != d3d9::D3D_OK) return false;
            ReadPlane(stream, layout, static_cast<std::uint8_t*>(locked.pBits),
                      static_cast<std::uint32_t>(locked.Pitch), edge, edge);
            texture->UnlockRect(cubeFace, level);
        }
        edge = Half(edge);
    }
    return true;
}

bool CTextureFileLoader::ReadVolume(d3d9::IDirect3DVolumeTexture9* texture, const SPlaneLayout& layout,
                                    const S_TEXTURE_RECORD& record) {
    std::uint32_t width = record.width;
    std::uint32_t height = record.height;
    std::uint32_t depth = record.depth;
    for (std::uint32_t level = 0; level < record.GetLevelCount(); ++level) {
        d3d9::D3DLOCKED_BOX locked{};
        if (texture->LockBox(level, &locked, nullptr, 0) != d3d9::D3D_OK) return false;
        auto* bits = static_cast<std::uint8_t*>(locked.pBits);
        const std::uint64_t sliceBytes = layout.PlaneBytes(width, height);
        const std::uint64_t levelBytes = sliceBytes * depth;
        // Slices that lie in memory as tightly as in the file are read in one call: 64 x 64 with 8
        // slices is 8 * 4096 = 32768 bytes. Otherwise each slice starts at its own multiple of the
        // slice pitch and ReadPlane deals with the row pitch.
        if (sliceBytes == static_cast<std::uint32_t>(locked.SlicePitch) &&
            levelBytes <= std::numeric_limits<std::uint32_t>::max()) {
            stream.Read(bits, static_cast<std::uint32_t>(levelBytes));
        } else {
            for (std::uint32_t slice = 0; slice < depth; ++slice) {
                ReadPlane(stream, layout,
                          bits + std::size_t{slice} * static_cast<std::uint32_t>(locked.SlicePitch),
                          static_cast<std::uint32_t>(locked.RowPitch), width, height);
            }
        }
        texture->UnlockBox(level);
        width = Half(width);
        height = Half(height);
        depth = Half(depth);
    }
    return true;
}

// Gives the image's run of k blocks from the cursor on: the record points at the first, and each block's
// last-block byte is 0 but in the final one. False when the run leaves the area.
bool AssignAttributeBlocks(S_TEXTURE_RECORD* record, std::uint8_t* area, std::uint32_t areaSize,
                           std::uint32_t* cursor, std::uint32_t count) {
    // The blocks vary in length, so a run can be found just by walking it from the end of the
    // previous image's run. The count must not be 0, or the record would point at a block that is
    // not its own; the caller checks this.
    CByteReader reader(area, areaSize);
    reader.Skip(*cursor);
    for (std::uint32_t block = 0; block < count; ++block) {
        const std::uint32_t start = reader.GetOffset();
        reader.Skip(SGt1gAttributeBlockLayout::kCount);
        const std::uint8_t words = reader.ReadU8();
        // Reading the count left the reader one byte past it. This skip reaches the end of the
        // head because the last-block byte directly follows the count; after it come the block's
        // 4-byte words.
        reader.Skip(SGt1gAttributeBlockLayout::kHeadBytes - SGt1gAttributeBlockLayout::kLast);
        reader.Skip(4u * words);
        // Checked before the write below, so a block that runs out of the area is never marked.
        if (reader.HasError()) return false;
        area[start + SGt1gAttributeBlockLayout::kLast] = block + 1 == count ? 1 : 0;
    }
    // Uses the cursor while it still holds the start of the run. On failure the cursor does not
    // move, so the caller can report where the run began.
    record->attributeBlocks = area + *cursor;
    *cursor = reader.GetOffset();
    return true;
}

// Null once the system is gone; the Destroy methods then still run the destructor but skip the
// Free.
IMemoryAllocator* ObjectAllocator() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

}  // namespace

// ---- list block and context ------------------------------------------------------------------------------

void S_DX9_GD_TEX_CTX_LIST::Destroy() {
    for (std::uint32_t i = 0; i < imageCount; ++i) {
        // Null for images of kinds that make no texture and for those a failed load never reached.
        if (records[i].texture != nullptr) records[i].texture->Release();
    }
    // Unlinking needs the device's lock and list head; without a device there is no chain left to
    // mend. A block with no predecessor changes the head just when it is the head itself.
    if (CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice()) {
        device->deviceLock->Enter();
        if (previous != nullptr) {
            previous->next = next;
        } else if (device->texContextLists == this) {
            device->texContextLists = next;
        }
        if (next != nullptr) next->previous = previous;
        device->deviceLock->Leave();
    }
    // The object was built by placement new, so destructor and Free are separate steps. The
    // records and the attribute area share this block and go with it, hence the textures are
    // released first.
    this->~S_DX9_GD_TEX_CTX_LIST();
    if (IMemoryAllocator* allocator = ObjectAllocator()) allocator->Free(this);
}

std::int32_t CDX9TexContext::Release() {
    // The count is copied because Destroy frees this object, after which the member can no longer
    // be read.
    const std::int32_t count = --refCount;
    if (count == 0) Destroy();
    return count;
}

void CDX9TexContext::Destroy() {
    // The context gives back the list reference made at creation, while its member is still valid.
    // It is null for a file without images.
    if (list != nullptr) list->Release();
    this->~CDX9TexContext();
    if (IMemoryAllocator* allocator = ObjectAllocator()) allocator->Free(this);
}

void CDX9TexContext::FillRecordPointers() {
    if (list == nullptr) return;
    // Relies on pointerCount being equal to the list's image count, as CreateTextureFromStream
    // sets it.
    for (std::uint32_t i = 0; i < pointerCount; ++i) pointers[i] = &list->GetRecords()[i];
}

// ---- loader ----------------------------------------------------------------------------------------------

CDX9TexContext* CDX9GraphicsDevice::CreateTextureFromStream(IInputStream* stream, std::uint32_t dropLevels,
                                                            std::uint32_t largestSize,
                                                            S_TEXTURE_LOAD_FAILURE* failure) {
    // Image -1 marks a failure that belongs to the file as a whole. The same values with no reason
    // are written at the start, so after a success the caller finds a null reason.
    const auto fail = [failure](std::int32_t image, std::uint64_t offset, const char* reason) {
        if (failure != nullptr) *failure = {image, offset, reason};
        return static_cast<CDX9TexContext*>(nullptr);
    };
    if (failure != nullptr) *failure = {-1, 0, nullptr};
    if (stream == nullptr || d3dDevice == nullptr) return fail(-1, 0, "no stream or no device");
    // Taken before the first read, so it covers the header as well and can be compared with sizes
    // counted from the file's start.
    const std::uint64_t fileBytes = stream->GetRemaining();

    using Header = SGt1gHeaderLayout;
    CCountingStream header(stream);
    std::uint8_t bytes[Header::kLongBytes];
    if (!header.ReadExact(bytes, Header::kShortBytes)) return fail(-1, 0, "short header");
    const std::uint32_t magic = LoadU32(bytes + Header::kMagic);
    const std::uint32_t version = LoadU32(bytes + Header::kVersion);
    const std::uint32_t headerSize = LoadU32(bytes + Header::kHeaderSize);
    const std::uint32_t imageCount = LoadU32(bytes + Header::kImageCount);
    if (magic != kGt1gMagic) return fail(-1, Header::kMagic, "bad magic");
    if (!IsKnownGt1gVersion(version)) return fail(-1, Header::kVersion, "unknown version");
    std::uint32_t attributeSize = 0;
    std::uint32_t readHeader = Header::kShortBytes;
    // The short part is read first because the version in it decides whether the rest exists.
    // Older files have no attribute area and keep the size 0.
    if (version >= kGt1gFirstLongHeaderVersion) {
        if (!header.ReadExact(bytes + Header::kShortBytes, Header::kLongBytes - Header::kShortBytes)) {
            return fail(-1, Header::kShortBytes, "short header");
        }
        attributeSize = LoadU32(bytes + Header::kAttributeSize);
        readHeader = Header::kLongBytes;
    }
    // Guards the subtraction in the skip below, which would wrap around to a huge distance.
    if (headerSize < readHeader) return fail(-1, Header::kHeaderSize, "header size below the header");

    // The block holds the head, the records and the attribute area; the context the pointer array.
    const std::uint64_t listBytes = std::uint64_t{sizeof(S_DX9_GD_TEX_CTX_LIST)} +
                                    std::uint64_t{imageCount} * sizeof(S_TEXTURE_RECORD) + attributeSize;
    const std::uint64_t contextBytes =
        std::uint64_t{sizeof(CDX9TexContext)} + std::uint64_t{imageCount} * sizeof(S_TEXTURE_RECORD*);
    // The sums are made in 64 bits, so a huge image count shows up here instead of wrapping to a
    // small allocation.
    if (listBytes > kLargestAllocation || contextBytes > kLargestAllocation) {
        return fail(-1, Header::kImageCount, "image count or attribute size too large");
    }
    if (std::uint64_t{headerSize} + std::uint64_t{imageCount} * 4 + attributeSize > fileBytes) {
        return fail(-1, 16, "offset table or attribute area past the end of the file");
    }

    // A header may be longer than the part understood here; the rest is passed over. So is the
    // offset table, since the images are read one after another.
    header.Skip(headerSize - readHeader);
    header.Skip(std::uint64_t{imageCount} * Header::kImageOffsetBytes);

    S_DX9_GD_TEX_CTX_LIST* list = nullptr;
    if (imageCount != 0) {
        void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(listBytes), &kAllocInfo);
        if (memory == nullptr) return fail(-1, Header::kImageCount, "no memory for the images");
        list = new (memory) S_DX9_GD_TEX_CTX_LIST();
        auto* records = reinterpret_cast<S_TEXTURE_RECORD*>(static_cast<std::uint8_t*>(memory) +
                                                            sizeof(S_DX9_GD_TEX_CTX_LIST));
        for (std::uint32_t i = 0; i < imageCount; ++i) new (&records[i]) S_TEXTURE_RECORD{};
        list->imageCount = imageCount;
        list->records = records;
        list->attributeArea = reinterpret_cast<std::uint8_t*>(records + imageCount);
        list->attributeSize = attributeSize;
        // This is the reference that the context takes over below; if the context gets no memory,
        // it is given back there.
        list->AddRef();
        // The block joins the front of the device's chain once its fields are set, so whoever
        // walks the chain under the lock sees a complete head. Its records are still empty then.
        deviceLock->Enter();
        list->next = texContextLists;
        if (texContextLists != nullptr) texContextLists->previous = list;
        texContextLists = list;
        deviceLock->Leave();
    }
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(contextBytes), &kAllocInfo);
    if (memory == nullptr) {
        // Dropping the reference also takes the list out of the device's chain, which needs
        // deviceLock; it is no longer held here.
        if (list != nullptr) list->Release();
        return fail(-1, Header::kImageCount, "no memory for the context");
    }
    CDX9TexContext* context = new (memory) CDX9TexContext();
    context->pointerCount = imageCount;
    context->list = list;
    context->pointers =
        reinterpret_cast<S_TEXTURE_RECORD**>(static_cast<std::uint8_t*>(memory) + sizeof(CDX9TexContext));
    context->FillRecordPointers();
    // A file without images is a success and gives an empty context, not null.
    if (list == nullptr) return context;

    // Failures from here on release the context, and with it the list and the textures made so far.
    const auto failLoad = [&](std::int32_t image, std::uint64_t offset, const char* reason) {
        context->Release();
        return fail(image, offset, reason);
    };
    CTextureFileLoader loader(stream, d3dDevice, isEx, version, dropLevels, largestSize);
    // The loader counts from 0 at this point, so its offsets need the bytes already consumed
    // added. This is also where the attribute area starts, if there is one.
    const std::uint64_t base = header.GetOffset();
    if (attributeSize != 0 && !loader.Stream().ReadExact(list->attributeArea, attributeSize)) {
        return failLoad(-1, base, "short attribute area");
    }
    // Carried across all images: the runs lie in the area one behind another in image order, so
    // none may be passed over.
    std::uint32_t attributeCursor = 0;
    for (std::uint32_t i = 0; i < imageCount; ++i) {
        S_TEXTURE_RECORD* record = &list->records[i];
        SImageRecord image{};
        if (!loader.LoadImage(record, &image)) {
            return failLoad(static_cast<std::int32_t>(i), base + loader.GetFailureOffset(),
                            loader.GetReason());
        }
        // Without an area the block count is ignored and the record gets no attribute pointer;
        // that is not a failure.
        if (image.attributeBlocks != 0 && attributeSize != 0 &&
            !AssignAttributeBlocks(record, list->attributeArea, attributeSize, &attributeCursor,
                                   image.attributeBlocks)) {
            return failLoad(static_cast<std::int32_t>(i), base + attributeCursor,
                            "attribute run past the area");
        }
    }
    return context;
}

}  // namespace zuno
