// A registered cue bank read in place: the header payload's bank header, cue records and track records,
// read with unaligned little-endian loads once registration has checked that every record the engine
// reads lies inside the header payload; and the choice of the tracks one play of a cue sounds.
#pragma once

#include <cstdint>

#include "math/byte_reader.h"
#include "sound/se/se_bank_format.h"
#include "sound/se/se_random.h"

// Only tracks 0 to 31 can be chosen: a play's track mask is 32 bits wide.
inline constexpr std::uint32_t kSeMaxTracks = 32;
// Selection history exists for cues 0 to 127.
inline constexpr std::uint32_t kSeHistoryCues = 128;
inline constexpr std::uint8_t kSeNoHistory = 0xFF;

class SeTrack {
public:
    explicit SeTrack(const std::uint8_t* at) : at(at) {}

    std::uint32_t SampleRate() const { return U32(SSeTrackLayout::kFormat) & SSeTrackLayout::kRateMask; }
    std::uint32_t Codec() const {
        return (U32(SSeTrackLayout::kFormat) >> SSeTrackLayout::kCodecShift) & 0xF;
    }
    std::uint32_t Channels() const { return U32(SSeTrackLayout::kFormat) >> SSeTrackLayout::kChannelShift; }
    std::uint16_t BlockAlign() const { return zuno::LoadU16(at + SSeTrackLayout::kBlockAlign); }
    std::uint16_t SamplesPerBlock() const { return zuno::LoadU16(at + SSeTrackLayout::kSamplesPerBlock); }
    std::uint32_t ChannelMask() const { return U32(SSeTrackLayout::kChannelMask); }
    std::uint32_t Length() const { return U32(SSeTrackLayout::kLength); }
    std::uint32_t DataOffset() const { return U32(SSeTrackLayout::kDataOffset); }
    std::uint32_t DataSize() const { return U32(SSeTrackLayout::kDataSize); }
    std::uint32_t LoopStart() const { return U32(SSeTrackLayout::kLoopStart); }
    std::uint8_t Flags() const { return at[SSeTrackLayout::kFlags]; }
    std::uint8_t Variation() const { return at[SSeTrackLayout::kVariation] & 0x1F; }
    std::uint8_t LfeLevel() const { return at[SSeTrackLayout::kLfeLevel]; }
    std::uint8_t ReverbLevel() const { return at[SSeTrackLayout::kReverbLevel]; }
    float Volume() const { return F32(SSeTrackLayout::kVolume); }
    float VolumeRange() const { return F32(SSeTrackLayout::kVolumeRange); }
    float Pitch() const { return F32(SSeTrackLayout::kPitch); }
    float PitchRange() const { return F32(SSeTrackLayout::kPitchRange); }
    float PanX() const { return F32(SSeTrackLayout::kPanX); }
    float PanY() const { return F32(SSeTrackLayout::kPanY); }
    std::uint32_t Cutoff() const { return U32(SSeTrackLayout::kCutoff); }
    std::uint32_t CutoffRange() const { return U32(SSeTrackLayout::kCutoffRange); }
    std::uint32_t Delay() const { return U32(SSeTrackLayout::kDelay); }
    std::uint32_t DelayRange() const { return U32(SSeTrackLayout::kDelayRange); }

private:
    std::uint32_t U32(std::uint32_t offset) const { return zuno::LoadU32(at + offset); }
    float F32(std::uint32_t offset) const { return zuno::LoadF32(at + offset); }

    const std::uint8_t* at;
};

class SeCue {
public:
    explicit SeCue(const std::uint8_t* at) : at(at) {}

    std::uint16_t Flags() const { return zuno::LoadU16(at + SSeCueLayout::kFlags); }
    std::uint8_t Priority() const { return at[SSeCueLayout::kPriority]; }
    std::uint8_t TrackCount() const { return at[SSeCueLayout::kTrackCount]; }
    // The tracks the engine reads: at most kSeMaxTracks.
    std::uint32_t UsableTracks() const;
    std::uint8_t CueLimit() const { return at[SSeCueLayout::kCueLimit]; }
    std::uint8_t Group() const { return at[SSeCueLayout::kGroup]; }
    std::uint8_t GroupLimit() const { return at[SSeCueLayout::kGroupLimit]; }
    std::uint8_t Variations() const { return at[SSeCueLayout::kVariations]; }
    float MinDistance() const { return zuno::LoadF32(at + SSeCueLayout::kMinDistance); }
    float MaxDistance() const { return zuno::LoadF32(at + SSeCueLayout::kMaxDistance); }
    float DistanceFilter() const { return zuno::LoadF32(at + SSeCueLayout::kDistanceFilter); }
    std::uint32_t Duration() const { return zuno::LoadU32(at + SSeCueLayout::kDuration); }
    std::uint32_t DurationRange() const { return zuno::LoadU32(at + SSeCueLayout::kDurationRange); }
    std::uint32_t FadeIn() const { return zuno::LoadU32(at + SSeCueLayout::kFadeIn); }
    std::uint32_t FadeInRange() const { return zuno::LoadU32(at + SSeCueLayout::kFadeInRange); }
    std::uint32_t FadeOut() const { return zuno::LoadU32(at + SSeCueLayout::kFadeOut); }
    std::uint32_t FadeOutRange() const { return zuno::LoadU32(at + SSeCueLayout::kFadeOutRange); }
    // Track i's record offset from the cue's start.
    std::uint32_t TrackOffset(std::uint32_t i) const;
    // Track i, or null when i is not below the usable tracks.
    const std::uint8_t* Track(std::uint32_t i) const;

private:
    const std::uint8_t* at;
};

class SeBankHeader {
public:
    explicit SeBankHeader(const std::uint8_t* at) : at(at) {}

    std::uint8_t PriorityBias() const { return at[SSeBankHeaderLayout::kPriorityBias]; }
    std::uint16_t CueCount() const { return zuno::LoadU16(at + SSeBankHeaderLayout::kCueCount); }
    float Volume() const { return zuno::LoadF32(at + SSeBankHeaderLayout::kVolume); }
    std::uint32_t RouteKind() const { return zuno::LoadU32(at + SSeBankHeaderLayout::kRouteKind); }
    // The output route its route kind selects.
    std::uint8_t DefaultRoute() const;
    // The cue record, or null when the cue number is not below the count or its offset is 0.
    const std::uint8_t* Cue(std::uint32_t cue) const;

private:
    const std::uint8_t* at;
};

// 0 when the header payload starts with the tag and its cue table, every present cue's record and the
// records of the tracks the engine reads lie inside size bytes; -11 otherwise.
int CheckSeBankHeader(const void* header, std::uint32_t size);

struct SeTrackSelection {
    std::uint32_t mask;   // bit i: track i plays
    std::uint32_t count;  // voices needed
};

// Chooses the tracks of one play of the cue by its selection mode. history is the bank slot's byte for
// the cue, or null for cues from kSeHistoryCues on (they behave as if their previous choice were 0 and
// keep nothing). false when the chosen variation has no track.
bool SelectSeTracks(const SeCue& cue, std::uint8_t* history, SeRandom* random, SeTrackSelection* out);
