/*
 * Serialises model files, motion packs and two motion formats into byte vectors, and fills archive
 * slots with a small sample set. WriteOffsetFile is the shared container: it takes finished blobs
 * and lays them out behind a count and an offset table. The motion writers turn structures into
 * such blobs, the Sample functions supply contents for them, and AddSamplePoolFiles joins samples,
 * writers and container slot by slot.
 */
#include "tools/content/pool_file_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tools/content/game_database_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

using zuno::SMotionA1Layout;
using zuno::SMotionA2Layout;

// Shifting makes the bytes little-endian on any host: 0x11223344 is stored as 44 33 22 11.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites bytes that must already exist; callers resize first.
void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void SetU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A model or model pair file with its leading blob, or a motion pack without one: the count word, the
// leading offset (0 when the leading blob is empty) and one offset per blob (0 for an empty one), then the
// blobs in order, each on a 16-byte boundary.
std::vector<std::uint8_t> WriteOffsetFile(std::uint32_t count, const std::vector<std::uint8_t>* leading,
                                          const std::vector<std::vector<std::uint8_t>>& blobs) {
    static_assert(SPoolFileLayout::kCount == SMotionPackLayout::kCount);
    const std::size_t offsets = leading != nullptr ? SPoolFileLayout::kOffsets : SMotionPackLayout::kOffsets;
    std::vector<std::uint8_t> file(offsets + 4 * blobs.size(), 0);
    SetU32(file, SPoolFileLayout::kCount, count);
    // Pads before a blob, not after it: in a file of 20 bytes the next blob starts at 32, and the
    // last one ends the file. An empty blob returns before the padding, and its 0 cannot be
    // mistaken for a position because the header comes first.
    const auto append = [&file](const std::vector<std::uint8_t>& blob) -> std::uint32_t {
        if (blob.empty()) return 0;
        file.resize((file.size() + 15) / 16 * 16, 0);
        const auto at = static_cast<std::uint32_t>(file.size());
        file.insert(file.end(), blob.begin(), blob.end());
        return at;
    };
    // Null means the layout has no leading word at all; a pointer to an empty vector keeps the
    // word, as 0.
    if (leading != nullptr) {
        const std::uint32_t at = append(*leading);
        SetU32(file, SPoolFileLayout::kLeadingOffset, at);
    }
    std::size_t slot = offsets;
    for (const std::vector<std::uint8_t>& blob : blobs) {
        const std::uint32_t at = append(blob);
        SetU32(file, slot, at);
        slot += 4;
    }
    return file;
}

}  // namespace

// The info block is its own word count and then the words, so it is never empty: info {7} gives
// the 8 bytes of 1 and 7. The file's count includes this block, hence the added 1.
std::vector<std::uint8_t> WriteModelFile(const std::vector<std::uint32_t>& info,
                                         const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> block;
    PutU32(block, static_cast<std::uint32_t>(info.size()));
    for (std::uint32_t word : info) PutU32(block, word);
    return WriteOffsetFile(static_cast<std::uint32_t>(parts.size() + 1), &block, parts);
}

// Each level reserves its entry table, then appends its children on 16-byte boundaries and fills
// in the entries. Offsets are in units of 16 bytes from the parent: a track from the track table,
// a channel from its track, keys from their channel. Positions are kept as indices because a
// resize may move the buffer.
std::vector<std::uint8_t> WriteMotionA1(const SMotionA1& motion) {
    using Layout = SMotionA1Layout;
    const auto align = [](std::vector<std::uint8_t>& out) { out.resize((out.size() + 15) / 16 * 16, 0); };
    // Takes the larger size so that the header is whole even when a short track table ends inside
    // it.
    std::vector<std::uint8_t> file(
        std::max<std::size_t>(Layout::kHeaderBytes, Layout::kTrackTable + 4 * motion.tracks.size()), 0);
    align(file);
    SetU32(file, Layout::kMagic, zuno::kMotionA1Magic);
    SetU32(file, Layout::kVersion, motion.version);
    file[Layout::kFlags] = motion.flags;
    SetU32(file, Layout::kLength, std::bit_cast<std::uint32_t>(motion.length));
    SetU16(file, Layout::kSizeValue, motion.sizeValue);
    for (std::size_t t = 0; t < motion.tracks.size(); ++t) {
        const std::vector<SMotionA1Channel>& channels = motion.tracks[t];
        const std::size_t track = file.size();
        SetU32(file, Layout::kTrackTable + 4 * t,
               static_cast<std::uint32_t>((track - Layout::kTrackTable) / 16));
        file.resize(track + Layout::kTrackHeadBytes + Layout::kChannelEntryBytes * channels.size(), 0);
        SetU16(file, track, static_cast<std::uint16_t>(channels.size()));
        for (std::size_t c = 0; c < channels.size(); ++c) {
            align(file);
            const std::size_t channel = file.size();
            const std::size_t entry = track + Layout::kTrackHeadBytes + Layout::kChannelEntryBytes * c;
            SetU32(file, entry, channels[c].boneId);
            SetU32(file, entry + 4, static_cast<std::uint32_t>((channel - track) / 16));
            file.resize(channel + 4 + Layout::kCurveEntryBytes * channels[c].curves.size(), 0);
            SetU32(file, channel, channels[c].kind);
            for (std::size_t i = 0; i < channels[c].curves.size(); ++i) {
                const SMotionA1Curve& curve = channels[c].curves[i];
                align(file);
                const std::size_t keys = file.size();
                // Just the number of keys is stored, so curve.times must be as long as curve.keys.
                // A key is 16 bytes: with two of them the times begin 32 bytes after the keys do.
                SetU32(file, channel + 4 + Layout::kCurveEntryBytes * i,
                       static_cast<std::uint32_t>(curve.keys.size()));
                SetU32(file, channel + 8 + Layout::kCurveEntryBytes * i,
                       static_cast<std::uint32_t>((keys - channel) / 16));
                for (const std::array<float, 4>& key : curve.keys) {
                    for (float value : key) PutU32(file, std::bit_cast<std::uint32_t>(value));
                }
                for (float time : curve.times) PutU32(file, std::bit_cast<std::uint32_t>(time));
            }
        }
        align(file);
    }
    align(file);
    SetU32(file, Layout::kSizeUnits, static_cast<std::uint32_t>(file.size() / Layout::kSizeUnit));
    return file;
}

SMotionA1 MotionA1Head(float length, std::uint16_t sizeValue) {
    SMotionA1 motion;
    motion.length = length;
    motion.sizeValue = sizeValue;
    return motion;
}

// One channel turning about y: 0.38 and 0.71 are the sines of 22.5 and 45 degrees, so the turn
// reaches 90 degrees by way of 45.
SMotionA1 SampleBoneMotionA1() {
    // Two linear segments per curve: y goes 0 -> 0.38 -> 0.71 while w follows the half-angle cosine.
    const auto linear = [](float from, float mid, float to) {
        // Coefficients run from the highest power down, over a parameter going from 0 to 1 within
        // each segment. For y the first key has slope 0.38 from 0, the second slope 0.33 from
        // 0.38; the times are the segments' ends.
        return SMotionA1Curve{{{0.0f, 0.0f, mid - from, from}, {0.0f, 0.0f, to - mid, mid}}, {0.5f, 1.0f}};
    };
    const SMotionA1Curve zero = linear(0.0f, 0.0f, 0.0f);
    SMotionA1 motion;
    motion.length = 1.0f;
    motion.sizeValue = 64;
    motion.flags = zuno::kMotionA1AllQuaternions;
    motion.tracks = {{{0, 2, {zero, linear(0.0f, 0.38f, 0.71f), zero, linear(1.0f, 0.92f, 0.71f)}}}};
    return motion;
}

SMotionA1 SampleCameraMotionA1() {
    const auto constant = [](float value) { return SMotionA1Curve{{{0.0f, 0.0f, 0.0f, value}}, {2.0f}}; };
    SMotionA1 motion;
    motion.length = 2.0f;
    motion.sizeValue = 64;
    // Only the first of the eight curves moves: slope 4 from -2 brings it to 2 at the end of its
    // single segment.
    motion.tracks = {{{0,
                       zuno::kMotionA1CameraKind,
                       {SMotionA1Curve{{{0.0f, 0.0f, 4.0f, -2.0f}}, {2.0f}}, constant(1.5f), constant(-6.0f),
                        constant(0.0f), constant(1.0f), constant(0.0f), constant(0.0f), constant(0.8f)}}}};
    return motion;
}

std::vector<std::uint8_t> WriteMotionA2(const SMotionA2& motion) {
    using Header = SMotionA2Layout;
    // The body lies as it will in the block: the channel table, the curve area, zeros up to the keys. The
    // file is sized once, before the header is written.
    const std::uint32_t curves = Header::kBlockHeadBytes + Header::kChannelBytes * motion.channels;
    const std::uint32_t keys = (curves + motion.curveBytes + Header::kKeyAlignment - 1) /
                               Header::kKeyAlignment * Header::kKeyAlignment;
    // keys is a position within the block, so the block's head is subtracted and the file header
    // counted instead. Widening motion.keys first keeps the product out of 32-bit arithmetic.
    std::vector<std::uint8_t> file(
        Header::kHeaderBytes + (keys - Header::kBlockHeadBytes) + std::size_t{motion.keys} * Header::kKeyBytes, 0);
    SetU32(file, Header::kMagic, zuno::kMotionA2Magic);
    SetU32(file, Header::kVersion, zuno::kMotionA2Version0300);
    SetU32(file, Header::kFrameRate, std::bit_cast<std::uint32_t>(motion.frameRate));
    SetU16(file, Header::kLength, motion.length);
    SetU16(file, Header::kChannelWord, static_cast<std::uint16_t>(motion.channels << Header::kChannelShift));
    SetU32(file, Header::kCurveBytes, motion.curveBytes);
    SetU32(file, Header::kKeyCount, motion.keys);
    return file;
}

// Packs three values as signed integers, the first one highest, under a shared exponent at bit 60.
// A stored n stands for n * 2^(exponent - kExponentBias), so one large value coarsens the other
// two. Three zeros give the word 0.
std::uint64_t QuantiseMotionA2Word(const std::array<float, 3>& values) {
    constexpr std::int64_t kLimit = std::int64_t{1} << (SMotionA2Layout::kComponentBits - 1);
    std::int32_t exponent = 0;
    // Finds the smallest exponent at which all three rounded values fit, since each step up halves
    // the precision. With 20-bit components the limit is 524288: a value scaled to 600000 fails at
    // exponent 0 and fits at 1 as 300000. When 0 to 14 all fail, 15 is used untested.
    for (; exponent < 15; ++exponent) {
        bool fits = true;
        for (float value : values) {
            const double scaled =
                std::nearbyint(std::ldexp(double{value}, SMotionA2Layout::kExponentBias - exponent));
            fits = fits && scaled >= -kLimit && scaled < kLimit;
        }
        if (fits) break;
    }
    std::uint64_t word = std::uint64_t(exponent) << 60;
    for (std::size_t j = 0; j < 3; ++j) {
        const double scaled =
            std::nearbyint(std::ldexp(double{values[j]}, SMotionA2Layout::kExponentBias - exponent));
        // Takes effect only at exponent 15, where values too large saturate instead of wrapping.
        const auto clamped = static_cast<std::int64_t>(std::clamp<double>(scaled, -kLimit, kLimit - 1));
        // The mask removes a negative value's sign extension, which would overwrite the fields
        // above it.
        word |= (static_cast<std::uint64_t>(clamped) & 0xFFFFF)
                << (SMotionA2Layout::kComponentBits * (2 - j));
    }
    return word;
}

// Gathers channel words, curves and packed keys in three vectors, because each channel word needs
// the curve bytes so far and each curve the keys so far. They are then joined behind a header
// whose form depends on the version.
std::vector<std::uint8_t> WriteMotionA2Curves(const SMotionA2Content& motion) {
    using Layout = SMotionA2Layout;
    std::vector<std::uint8_t> channels(4 * motion.channels.size(), 0);
    std::vector<std::uint8_t> curves;
    std::vector<std::uint8_t> keys;
    std::uint32_t keyCount = 0;
    for (std::size_t i = 0; i < motion.channels.size(); ++i) {
        const SMotionA2Channel& channel = motion.channels[i];
        // The last field is the channel's first curve as a 4-byte word index into the curve area,
        // so it is taken before the curves are appended.
        SetU32(channels, 4 * i,
               static_cast<std::uint32_t>(channel.curves.size()) |
                   (std::uint32_t{channel.bone} << Layout::kBoneShift) |
                   static_cast<std::uint32_t>(curves.size() / 4) << Layout::kCurveOffsetShift);
        for (const SMotionA2Curve& curve : channel.curves) {
            const std::size_t at = curves.size();
            // Times are 16-bit and padded to whole words, three of them filling 8 bytes; the word
            // index in the channel entry relies on this.
            curves.resize(at + Layout::kCurveHeadBytes + (curve.times.size() * 2 + 3) / 4 * 4, 0);
            SetU16(curves, at, curve.kind);
            SetU16(curves, at + 2, static_cast<std::uint16_t>(curve.times.size()));
            // The index of the curve's first key among those of all channels: 0, 2 and 4 for the
            // curves of SampleMotionA2. The stored count is that of the times, so a curve needs as
            // many keys as times.
            SetU32(curves, at + 4, keyCount);
            for (std::size_t t = 0; t < curve.times.size(); ++t)
                SetU16(curves, at + 8 + 2 * t, curve.times[t]);
            for (const MotionA2Cubic& key : curve.keys) {
                for (const std::array<float, 3>& coefficient : key) {
                    const std::uint64_t word = QuantiseMotionA2Word(coefficient);
                    PutU32(keys, static_cast<std::uint32_t>(word));
                    PutU32(keys, static_cast<std::uint32_t>(word >> 32));
                }
                ++keyCount;
            }
        }
    }
    const bool longHeader = motion.version == zuno::kMotionA2Version0400;
    // In these two versions the channel word is the bare count and mapFlag is not written;
    // otherwise the count is shifted up and the flag joined to it.
    const bool countAlone =
        motion.version == zuno::kMotionA2Version0100 || motion.version == zuno::kMotionA2Version0200;
    std::vector<std::uint8_t> file(longHeader ? Layout::kLongHeaderBytes : Layout::kHeaderBytes, 0);
    SetU32(file, Layout::kMagic, zuno::kMotionA2Magic);
    SetU32(file, Layout::kVersion, motion.version);
    SetU32(file, Layout::kFrameRate, std::bit_cast<std::uint32_t>(motion.frameRate));
    SetU16(file, Layout::kLength, motion.length);
    const auto count = static_cast<std::uint16_t>(motion.channels.size());
    SetU16(
        file, Layout::kChannelWord,
        countAlone ? count : static_cast<std::uint16_t>((count << Layout::kChannelShift) | motion.mapFlag));
    SetU32(file, Layout::kCurveBytes, static_cast<std::uint32_t>(curves.size()));
    SetU32(file, Layout::kKeyCount, keyCount);
    // The padding counts from the block's 44-byte head, not from the file start.
    const std::size_t curveEnd = Layout::kBlockHeadBytes + channels.size() + curves.size();
    const std::size_t padding =
        (curveEnd + Layout::kKeyAlignment - 1) / Layout::kKeyAlignment * Layout::kKeyAlignment - curveEnd;
    file.insert(file.end(), channels.begin(), channels.end());
    file.insert(file.end(), curves.begin(), curves.end());
    file.resize(file.size() + padding, 0);
    file.insert(file.end(), keys.begin(), keys.end());
    return file;
}

// Coefficients start with the constant term here, the reverse of the A1 keys, and times mark where
// segments begin. The curves are continuous at 30: the first key's terms add up to the second's
// constant, 0 + 0.5 = 0.5 for the rotation and 1 + 0.05 = 1.05 for the scale.
SMotionA2Content SampleMotionA2() {
    SMotionA2Curve rotation;
    rotation.kind = zuno::kMotionA2RotationCurve;
    rotation.times = {0, 30};
    rotation.keys = {MotionA2Cubic{{{0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {}, {}}},
                     MotionA2Cubic{{{0.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}, {}, {}}}};
    SMotionA2Curve translation;
    translation.kind = zuno::kMotionA2TranslationCurve;
    translation.times = {0, 30};
    translation.keys = {MotionA2Cubic{{{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 2.0f}, {}, {}}},
                        MotionA2Cubic{{{0.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 2.0f}, {}, {}}}};
    // A breath: the scale swells by a twentieth and settles back.
    SMotionA2Curve scale;
    scale.kind = zuno::kMotionA2ScaleCurve;
    scale.times = {0, 30};
    scale.keys = {MotionA2Cubic{{{1.0f, 1.0f, 1.0f}, {0.05f, 0.05f, 0.05f}, {}, {}}},
                  MotionA2Cubic{{{1.05f, 1.05f, 1.05f}, {-0.05f, -0.05f, -0.05f}, {}, {}}}};
    SMotionA2Channel channel;
    channel.curves = {rotation, translation, scale};
    SMotionA2Content motion;
    motion.channels = {channel};
    return motion;
}

std::vector<std::uint8_t> WriteMotionPack(const std::vector<std::vector<std::uint8_t>>& motions) {
    return WriteOffsetFile(static_cast<std::uint32_t>(motions.size()), nullptr, motions);
}

// The texture is counted even when empty, though its offset is then 0.
std::vector<std::uint8_t> WriteModelPairFile(const std::vector<std::uint8_t>& texture,
                                             const std::vector<std::vector<std::uint8_t>>& models) {
    return WriteOffsetFile(static_cast<std::uint32_t>(models.size() + 1), &texture, models);
}

std::vector<std::uint8_t> WritePoolTexture() {
    STextureImage image;
    image.log2Width = 2;
    image.log2Height = 2;
    // The size is computed from the image, so the dimensions are set first; log2 values of 2 mean
    // 4 by 4 texels.
    image.levelData = std::vector<std::uint8_t>(TextureLevelDataSize(image), 0x80);
    return WriteTextureFile("0600", {image});
}

// Files are assigned by slot id, so an entry already under the same id is replaced and a later
// step wins over an earlier one.
void AddSamplePoolFiles(ArchiveContent& archives) {
    for (std::int32_t row = kFirstSharedRow; row <= kLastSharedRow; ++row) {
        const std::vector<std::uint8_t> model =
            row == kSamplePropModelRow ? WriteSamplePropModel() : WriteSampleClothModel();
        archives[GetModelSlotFileId(row)] = {WriteModelFile({static_cast<std::uint32_t>(row)}, {model}), false};
        archives[GetTextureSlotFileId(row + kSharedRowTextureOffset)] = {WritePoolTexture(), false};
    }
    // The order in the pack fixes the indices: bone motion 0, camera motion 1.
    archives[GetMotionSlotFileId(87)] = {
        WriteMotionPack({WriteMotionA1(SampleBoneMotionA1()), WriteMotionA1(SampleCameraMotionA1())}), false};
    archives[GetMotionSlotFileId(88)] = {WriteMotionPack({WriteMotionA2Curves(SampleMotionA2())}), false};
    for (const std::uint32_t file : kSharedCharacterImageFiles) archives[file] = {WritePoolTexture(), false};
    using Characters = SSampleCharacterPool;
    // A character's part 0 is the body whose skeleton the others hang from and is never drawn; part 1 is
    // what the battle shows of it.
    for (std::int32_t row = Characters::kFirstRow; row < Characters::kFirstRow + Characters::kRowCount; ++row)
        archives[GetModelSlotFileId(row)] = {
            WriteModelFile({static_cast<std::uint32_t>(row)},
                           {WriteSampleClothModel(), WriteSampleCharacterClothModel()}),
            false};
    // The sample unit types' slots (their type ids) hold the same model.
    for (const std::int32_t slot : {SSampleUnit::kType, SSampleUnit::kTransformType})
        archives[GetModelSlotFileId(slot)] = {
            WriteModelFile({static_cast<std::uint32_t>(slot)},
                           {WriteSampleClothModel(), WriteSampleCharacterClothModel()}),
            false};
    // The characters' texture and motion set are stored once, not per row.
    archives[GetTextureSlotFileId(Characters::kTextureSlot)] = {WritePoolTexture(), false};
    archives[GetMotionSlotFileId(Characters::kMotionSet)] = {
        WriteMotionPack({WriteMotionA1(SampleBoneMotionA1())}), false};
}

}  // namespace content
