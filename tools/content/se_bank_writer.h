// Sound-effect cue banks (sound/se/se_bank_format.h): the header payload with its cue table, cues and
// tracks in either layout, and the data payload of 16-bit PCM or MS-ADPCM wave data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound/se/se_bank_format.h"

namespace content {

struct SSeTrackContent {
    std::uint32_t sampleRate = 48000;
    std::uint32_t codec = kSeCodecPcm16;
    std::uint32_t channels = 1;
    std::uint16_t blockAlign = 0;
    std::uint16_t samplesPerBlock = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t length = 0;  // sample frames
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t loopStart = 0;
    std::uint8_t flags = 0;
    std::uint8_t variation = 0;
    std::uint8_t lfeLevel = 0;
    std::uint8_t reverbLevel = 0;
    float volume = 1.0f;
    float volumeRange = 0.0f;
    float pitch = 0.0f;
    float pitchRange = 0.0f;
    float panX = 0.0f;
    float panY = 0.0f;
    std::uint32_t cutoff = 0;
    std::uint32_t cutoffRange = 0;
    std::uint32_t delay = 0;
    std::uint32_t delayRange = 0;
};

struct SSeCueContent {
    bool present = true;  // an absent cue has offset 0
    std::uint16_t flags = 0;
    std::uint8_t priority = 0;
    std::uint8_t cueLimit = 0;
    std::uint8_t group = 0;
    std::uint8_t groupLimit = 0;
    std::uint8_t variations = 0;
    float minDistance = 1.0f;
    float maxDistance = 100.0f;
    float distanceFilter = 0.0f;
    std::uint32_t duration = 0;
    std::uint32_t durationRange = 0;
    std::uint32_t fadeIn = 0;
    std::uint32_t fadeInRange = 0;
    std::uint32_t fadeOut = 0;
    std::uint32_t fadeOutRange = 0;
    // Under kSeCueTrackLayout: where the first track lies from the cue's start, and the track stride.
    std::uint16_t firstTrackOffset = SSeCueLayout::kBytesWithTrackLayout;
    std::uint16_t trackStride = SSeTrackLayout::kBytes;
    std::vector<SSeTrackContent> tracks;
};

struct SSeBankContent {
    std::uint8_t priorityBias = 0;
    float volume = 1.0f;
    std::uint32_t routeKind = 0;
    std::vector<SSeCueContent> cues;
    std::vector<std::uint8_t> data;  // the data payload
};

struct SSeBankPayloads {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> data;
};

// Appends mono samples of -1..1 (clamped) to the bank's data as 16-bit PCM, or as MS-ADPCM in blocks of
// adpcmBlockAlign bytes (0: 256), and answers a track that plays them: format, length, offset and size.
SSeTrackContent AddSeWave(SSeBankContent* bank, std::span<const float> samples, std::uint32_t sampleRate,
                          bool adpcm = false, std::uint16_t adpcmBlockAlign = 0);

// The two payloads; the header's cues follow its cue table in order.
SSeBankPayloads WriteSeBank(const SSeBankContent& bank);

}  // namespace content
