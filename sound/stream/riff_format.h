// RIFF sounds as the stream readers walk them: a 12-byte head {"RIFF", u32 size R, form}, then chunks
// of an 8-byte head {four-character id, u32 size} and their data, each padded to an even size. The WAV
// form carries "fmt ", "data" and optionally a sampler chunk ("smpl") whose first loop loops the sound;
// the xWMA form carries "fmt ", the decoded-bytes table "dpds" and the packets in "data".
#pragma once

#include <cstdint>

namespace riff_format {

constexpr std::uint32_t FourCc(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24;
}

inline constexpr std::uint32_t kRiff = FourCc("RIFF");
inline constexpr std::uint32_t kWaveForm = FourCc("WAVE");
inline constexpr std::uint32_t kXwmaForm = FourCc("XWMA");
inline constexpr std::uint32_t kFormatChunk = FourCc("fmt ");
inline constexpr std::uint32_t kDataChunk = FourCc("data");
inline constexpr std::uint32_t kSamplerChunk = FourCc("smpl");
inline constexpr std::uint32_t kDecodedBytesChunk = FourCc("dpds");

// The head: magic at 0, the size R at 4 (the file holds R + 8 bytes), the form at 8.
inline constexpr std::uint32_t kHeadBytes = 12;
inline constexpr std::uint32_t kSizeOffset = 4;
inline constexpr std::uint32_t kFormOffset = 8;
inline constexpr std::uint32_t kChunkHeadBytes = 8;

// "fmt " holds at most a WAVEFORMATEXTENSIBLE.
inline constexpr std::uint32_t kMaxFormatBytes = 40;

// "smpl": a 36-byte sampler head, then 24-byte loop records; the readers use the head's loop count and
// sampler-data size and the first loop's type, start and end (all u32, offsets from the chunk data).
inline constexpr std::uint32_t kSamplerHeadBytes = 36;
inline constexpr std::uint32_t kSamplerLoopBytes = 24;
inline constexpr std::uint32_t kSamplerReadBytes = kSamplerHeadBytes + kSamplerLoopBytes;  // 60
inline constexpr std::uint32_t kSamplerLoopCountOffset = 28;
inline constexpr std::uint32_t kSamplerDataSizeOffset = 32;
inline constexpr std::uint32_t kSamplerLoopTypeOffset = 40;
inline constexpr std::uint32_t kSamplerLoopStartOffset = 44;
inline constexpr std::uint32_t kSamplerLoopEndOffset = 48;
inline constexpr std::uint32_t kSamplerLoopForward = 0;

// "dpds": one u32 per packet, the cumulative bytes of 16-bit PCM after it.
inline constexpr std::uint32_t kDecodedBytesEntryBytes = 4;

}  // namespace riff_format
