/*
 * Encodes sound-effect banks in two steps: AddSeWave turns float samples into wave bytes at the
 * end of a bank's data and answers a track describing them, and WriteSeBank lays out the header
 * payload and copies the data beside it. The caller has to put the answered track into a cue
 * itself, as AddSeWave changes nothing but the data. WriteSeBank sizes every present cue with
 * CueBytes before it writes, because the Put helpers store into existing bytes and never extend
 * the buffer. CueBytes and WriteCue must therefore agree on where tracks lie.
 */
#include "tools/content/se_bank_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/content/wav_writer.h"

namespace content {

namespace {

void Put8(std::vector<std::uint8_t>& out, std::size_t at, std::uint8_t value) {
    out[at] = value;
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Stores the low byte first whatever the host's order: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Stores the float's bit pattern, not a converted number: 1.0 is 0x3F800000 and is written as 00
// 00 80 3F.
void PutF(std::vector<std::uint8_t>& out, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Put32(out, at, bits);
}

void WriteTrack(std::vector<std::uint8_t>& out, std::size_t at, const SSeTrackContent& t) {
    using L = SSeTrackLayout;
    // Rate, codec and channel count share one packed word; the other fields are written singly and
    // unchecked.
    Put32(out, at + L::kFormat, MakeSeTrackFormat(t.sampleRate, t.codec, t.channels));
    Put16(out, at + L::kBlockAlign, t.blockAlign);
    Put16(out, at + L::kSamplesPerBlock, t.samplesPerBlock);
    Put32(out, at + L::kChannelMask, t.channelMask);
    Put32(out, at + L::kLength, t.length);
    Put32(out, at + L::kDataOffset, t.dataOffset);
    Put32(out, at + L::kDataSize, t.dataSize);
    Put32(out, at + L::kLoopStart, t.loopStart);
    Put8(out, at + L::kFlags, t.flags);
    Put8(out, at + L::kVariation, t.variation);
    Put8(out, at + L::kLfeLevel, t.lfeLevel);
    Put8(out, at + L::kReverbLevel, t.reverbLevel);
    PutF(out, at + L::kVolume, t.volume);
    PutF(out, at + L::kVolumeRange, t.volumeRange);
    PutF(out, at + L::kPitch, t.pitch);
    PutF(out, at + L::kPitchRange, t.pitchRange);
    PutF(out, at + L::kPanX, t.panX);
    PutF(out, at + L::kPanY, t.panY);
    Put32(out, at + L::kCutoff, t.cutoff);
    Put32(out, at + L::kCutoffRange, t.cutoffRange);
    Put32(out, at + L::kDelay, t.delay);
    Put32(out, at + L::kDelayRange, t.delayRange);
}

// Bytes of a cue record: its fixed part and every track.
std::size_t CueBytes(const SSeCueContent& cue) {
    const std::size_t tracks = cue.tracks.size();
    if ((cue.flags & kSeCueTrackLayout) == 0) return SSeCueLayout::kBytes + tracks * SSeTrackLayout::kBytes;
    // Measures to the end of the last track, not a full stride past it. Three tracks at offset 64
    // with stride 100 end at 264 plus one track record.
    const std::size_t end =
        tracks == 0 ? 0 : cue.firstTrackOffset + (tracks - 1) * cue.trackStride + SSeTrackLayout::kBytes;
    // The fixed part sets the minimum, which also covers a cue with no tracks.
    return std::max<std::size_t>(SSeCueLayout::kBytesWithTrackLayout, end);
}

void WriteCue(std::vector<std::uint8_t>& out, std::size_t at, const SSeCueContent& cue) {
    using L = SSeCueLayout;
    Put16(out, at + L::kFlags, cue.flags);
    Put8(out, at + L::kPriority, cue.priority);
    // The count is held in one byte, so a cue must have no more than 255 tracks.
    Put8(out, at + L::kTrackCount, static_cast<std::uint8_t>(cue.tracks.size()));
    Put8(out, at + L::kCueLimit, cue.cueLimit);
    Put8(out, at + L::kGroup, cue.group);
    Put8(out, at + L::kGroupLimit, cue.groupLimit);
    Put8(out, at + L::kVariations, cue.variations);
    PutF(out, at + L::kMinDistance, cue.minDistance);
    PutF(out, at + L::kMaxDistance, cue.maxDistance);
    PutF(out, at + L::kDistanceFilter, cue.distanceFilter);
    Put32(out, at + L::kDuration, cue.duration);
    Put32(out, at + L::kDurationRange, cue.durationRange);
    Put32(out, at + L::kFadeIn, cue.fadeIn);
    Put32(out, at + L::kFadeInRange, cue.fadeInRange);
    Put32(out, at + L::kFadeOut, cue.fadeOut);
    Put32(out, at + L::kFadeOutRange, cue.fadeOutRange);
    const bool laidOut = (cue.flags & kSeCueTrackLayout) != 0;
    if (laidOut) {
        Put16(out, at + L::kFirstTrackOffset, cue.firstTrackOffset);
        Put16(out, at + L::kTrackStride, cue.trackStride);
    }
    // These positions must match the ones CueBytes measured. With a custom layout the first offset
    // should clear the cue's fixed fields and the stride should be no smaller than a track record,
    // since tracks are written last and would overwrite what they overlap.
    const std::size_t first = laidOut ? cue.firstTrackOffset : L::kTracks;
    const std::size_t stride = laidOut ? cue.trackStride : SSeTrackLayout::kBytes;
    for (std::size_t i = 0; i < cue.tracks.size(); ++i)
        WriteTrack(out, at + first + i * stride, cue.tracks[i]);
}

}  // namespace

SSeTrackContent AddSeWave(SSeBankContent* bank, std::span<const float> samples, std::uint32_t sampleRate,
                          bool adpcm, std::uint16_t adpcmBlockAlign) {
    SSeTrackContent track;
    track.sampleRate = sampleRate;
    // Taken before anything is appended, so it marks where this wave starts in the shared data;
    // the size is found at the end from how far the data grew.
    track.dataOffset = static_cast<std::uint32_t>(bank->data.size());
    if (adpcm) {
        SWavSettings settings;
        settings.encoding = EWavEncoding::MsAdpcm;
        settings.sampleRate = sampleRate;
        settings.bitsPerSample = 4;
        settings.adpcmBlockAlign = adpcmBlockAlign;
        const SWavSound sound = EncodeWav(settings, samples);
        track.codec = kSeCodecAdpcm;
        // The encoder was given the raw argument, so the 256 chosen here for 0 has to match the
        // block size it uses for 0.
        track.blockAlign = adpcmBlockAlign != 0 ? adpcmBlockAlign : 256;
        // A mono MS-ADPCM block opens with 7 bytes that already hold two samples, and each later
        // byte holds two more: 256 bytes give 249 * 2 + 2 = 500. The block size must not be below
        // 7.
        track.samplesPerBlock = static_cast<std::uint16_t>((track.blockAlign - 7) * 2 + 2);
        track.length = static_cast<std::uint32_t>(samples.size());
        bank->data.insert(bank->data.end(), sound.data.begin(), sound.data.end());
    } else {
        for (const float sample : samples) {
            // Clamping keeps the scaled value within 16 bits. Full scale is symmetric: -1 becomes
            // -32767, stored as 01 80, and 0.5 rounds to 16384, stored as 00 40.
            const float clamped = std::clamp(sample, -1.0f, 1.0f);
            const auto value = static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
            bank->data.push_back(static_cast<std::uint8_t>(value));
            bank->data.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
        }
        track.length = static_cast<std::uint32_t>(samples.size());
    }
    track.dataSize = static_cast<std::uint32_t>(bank->data.size()) - track.dataOffset;
    return track;
}

SSeBankPayloads WriteSeBank(const SSeBankContent& bank) {
    using H = SSeBankHeaderLayout;
    // First pass: cues start behind a table of one 32-bit offset per cue, absent ones included, so
    // that a cue's index stays its place in the table.
    std::size_t size = H::kCueOffsets + 4 * bank.cues.size();
    std::vector<std::size_t> offsets;
    for (const SSeCueContent& cue : bank.cues) {
        offsets.push_back(cue.present ? size : 0);
        // Rounds the record up to a multiple of four, so 45 bytes take 48 and the next cue keeps
        // the same alignment.
        if (cue.present) size += (CueBytes(cue) + 3) & ~std::size_t{3};
    }
    SSeBankPayloads payloads;
    std::vector<std::uint8_t>& out = payloads.header;
    // The zero fill also supplies the padding and any gaps between widely spaced tracks.
    out.assign(size, 0);
    std::memcpy(out.data(), H::kTag, sizeof(H::kTag));
    Put8(out, H::kPriorityBias, bank.priorityBias);
    Put16(out, H::kCueCount, static_cast<std::uint16_t>(bank.cues.size()));
    PutF(out, H::kVolume, bank.volume);
    Put32(out, H::kRouteKind, bank.routeKind);
    for (std::size_t c = 0; c < bank.cues.size(); ++c) {
        Put32(out, H::kCueOffsets + 4 * c, static_cast<std::uint32_t>(offsets[c]));
        if (bank.cues[c].present) WriteCue(out, offsets[c], bank.cues[c]);
    }
    payloads.data = bank.data;
    return payloads;
}

}  // namespace content
