// The wave format records that sound data and the mixer describe samples with. They are file layouts
// (RIFF "fmt " chunks): packed, little-endian, with their documented tags and sub-format identifiers.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"
#include "platform/win32/win32_unknown.h"

namespace xaudio2 {

using win32::BOOL;
using win32::BYTE;
using win32::DWORD;
using win32::HRESULT;
using win32::WORD;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;
inline constexpr WORD WAVE_FORMAT_WMAUDIO3 = 0x0162;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of format data after these 18
};

struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    win32::GUID SubFormat;
};

struct ADPCMCOEFSET {
    std::int16_t iCoef1;
    std::int16_t iCoef2;
};

// MS-ADPCM with its seven standard coefficient pairs (cbSize 32).
struct ADPCMWAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wSamplesPerBlock;
    WORD wNumCoef;
    ADPCMCOEFSET aCoef[7];
};

#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
static_assert(sizeof(ADPCMWAVEFORMAT) == 18 + 32);

// The extensible sub-formats: the format tag in the first field over a common base.
inline constexpr win32::GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr win32::GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

}  // namespace xaudio2
