// Sound-effect cue banks: a header payload (the bank header, its cue offset table, the cue records and
// their track records) and a data payload (the wave data the tracks point into). Little-endian; offsets in
// bytes. The engine's bank objects wrap each payload in their own 12-byte file head; what is described
// here is the payload that the sound-effect manager registers and reads in place.
#pragma once

#include <cstdint>

// The bank header: the tag, the bank's priority bias, the cue count, the bank volume, the route kind (1 to 4
// select output routes 3 to 6, anything else route 1), then one u32 offset per cue from the header's start
// (0: the cue is absent).
struct SSeBankHeaderLayout {
    static constexpr std::uint8_t kTag[4] = {'Y', 'Q', 'B', '2'};
    static constexpr std::uint32_t kPriorityBias = 5;
    static constexpr std::uint32_t kCueCount = 6;
    static constexpr std::uint32_t kVolume = 12;
    static constexpr std::uint32_t kRouteKind = 16;
    static constexpr std::uint32_t kCueOffsets = 24;
    static constexpr std::uint32_t kBytes = 24;
};

// A cue record: its fixed part, then its tracks 72 bytes apart from offset 44, or, under kSeCueTrackLayout,
// from the u16 offset at 44 with the u16 stride at 46 (both from the cue's start).
struct SSeCueLayout {
    static constexpr std::uint32_t kFlags = 0;
    static constexpr std::uint32_t kPriority = 2;
    static constexpr std::uint32_t kTrackCount = 3;
    static constexpr std::uint32_t kCueLimit = 4;    // instances of the cue at once, 0: no limit
    static constexpr std::uint32_t kGroup = 5;       // 0: no group
    static constexpr std::uint32_t kGroupLimit = 6;  // instances of the group in the bank slot, 0: no limit
    static constexpr std::uint32_t kVariations = 7;  // 0: every track is its own choice
    static constexpr std::uint32_t kMinDistance = 8;
    static constexpr std::uint32_t kMaxDistance = 12;
    static constexpr std::uint32_t kDistanceFilter = 16;  // 0 or less: no distance low-pass
    static constexpr std::uint32_t kDuration = 20;        // ms, 0: until the sound ends
    static constexpr std::uint32_t kDurationRange = 24;
    static constexpr std::uint32_t kFadeIn = 28;
    static constexpr std::uint32_t kFadeInRange = 32;
    static constexpr std::uint32_t kFadeOut = 36;
    static constexpr std::uint32_t kFadeOutRange = 40;
    static constexpr std::uint32_t kTracks = 44;
    static constexpr std::uint32_t kFirstTrackOffset = 44;
    static constexpr std::uint32_t kTrackStride = 46;
    static constexpr std::uint32_t kBytes = 44;
    static constexpr std::uint32_t kBytesWithTrackLayout = 48;
};

// Cue flags.
inline constexpr std::uint16_t kSeCueLoop = 0x0001;
inline constexpr std::uint16_t kSeCueKeepOlder = 0x0010;  // at a limit the new play is dropped
inline constexpr std::uint16_t kSeCueSelectTracks = 0x0020;
inline constexpr std::uint16_t kSeCuePanCentre = 0x0040;  // 3D plays pan across left, centre and right
inline constexpr std::uint16_t kSeCueSelectionMode = 0x3000;
inline constexpr std::uint16_t kSeCueTrackLayout = 0x4000;

// Selection modes under kSeCueSelectTracks.
inline constexpr std::uint16_t kSeSelectRandom = 0x0000;
inline constexpr std::uint16_t kSeSelectRandomNoRepeat = 0x1000;
inline constexpr std::uint16_t kSeSelectSequence = 0x2000;
inline constexpr std::uint16_t kSeSelectFirst = 0x3000;

// A track record. The format word holds the rate (bits 0-19), the codec (20-23) and the channel count
// (24-31).
struct SSeTrackLayout {
    static constexpr std::uint32_t kFormat = 0;
    static constexpr std::uint32_t kBlockAlign = 4;       // ADPCM bytes per block
    static constexpr std::uint32_t kSamplesPerBlock = 6;  // ADPCM
    static constexpr std::uint32_t kChannelMask = 8;
    static constexpr std::uint32_t kLength = 12;  // sample frames
    static constexpr std::uint32_t kDataOffset = 16;
    static constexpr std::uint32_t kDataSize = 20;
    static constexpr std::uint32_t kLoopStart = 24;  // sample frames; the loop runs to the end
    static constexpr std::uint32_t kFlags = 28;
    static constexpr std::uint32_t kVariation = 29;    // low 5 bits
    static constexpr std::uint32_t kLfeLevel = 30;     // percent
    static constexpr std::uint32_t kReverbLevel = 31;  // percent
    static constexpr std::uint32_t kVolume = 32;
    static constexpr std::uint32_t kVolumeRange = 36;
    static constexpr std::uint32_t kPitch = 40;  // octaves
    static constexpr std::uint32_t kPitchRange = 44;
    static constexpr std::uint32_t kPanX = 48;    // left-right, -1..1
    static constexpr std::uint32_t kPanY = 52;    // front-rear, -1..1
    static constexpr std::uint32_t kCutoff = 56;  // Hz, 0: none
    static constexpr std::uint32_t kCutoffRange = 60;
    static constexpr std::uint32_t kDelay = 64;  // ms
    static constexpr std::uint32_t kDelayRange = 68;
    static constexpr std::uint32_t kBytes = 72;

    static constexpr std::uint32_t kRateMask = 0xFFFFF;
    static constexpr std::uint32_t kCodecShift = 20;
    static constexpr std::uint32_t kChannelShift = 24;
};

// Codecs.
inline constexpr std::uint32_t kSeCodecPcm16 = 0;
inline constexpr std::uint32_t kSeCodecAdpcm = 1;

// Track flags.
inline constexpr std::uint8_t kSeTrackLoop = 0x01;
inline constexpr std::uint8_t kSeTrackSharedRandom = 0x10;  // one draw for both volume and pitch
inline constexpr std::uint8_t kSeTrackIgnorePan = 0x20;     // the request's pan is not added
inline constexpr std::uint8_t kSeTrackPanCentre = 0x40;

constexpr std::uint32_t MakeSeTrackFormat(std::uint32_t rate, std::uint32_t codec, std::uint32_t channels) {
    return (rate & SSeTrackLayout::kRateMask) | (codec << SSeTrackLayout::kCodecShift) |
           (channels << SSeTrackLayout::kChannelShift);
}
