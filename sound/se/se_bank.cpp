/*
 * Checks a cue bank's header payload once, then reads it in place through raw pointers. The record
 * readers test no sizes themselves, so CheckSeBankHeader must have accepted the payload before
 * they are used, and the bytes must stay in memory unchanged afterwards. Choosing tracks turns a
 * cue's selection mode and a history byte held by the caller into a track mask and a voice count.
 */
#include "sound/se/se_bank.h"

#include <algorithm>
#include <cstring>

namespace {

// The route each route kind selects: kinds 1 to 4 the extra submixes' routes.
constexpr std::uint8_t kRouteOfKind[] = {1, 3, 4, 5, 6};

// Whether bytes [offset, offset + count) lie inside the reader's data, asked of the reader.
bool Inside(const std::uint8_t* data, std::uint32_t size, std::uint64_t offset, std::uint32_t count) {
    // Compared in 64 bits, so an offset past 4 GiB is refused before the cast below could cut it
    // to a small value.
    if (offset > size) return false;
    zuno::CByteReader reader(data, size);
    reader.Skip(static_cast<std::uint32_t>(offset));
    reader.Skip(count);
    return !reader.HasError();
}

std::uint32_t AllTracks(std::uint32_t count) {
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out; 3 tracks give
    // 0b111.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

}  // namespace

std::uint32_t SeCue::UsableTracks() const {
    return std::min<std::uint32_t>(TrackCount(), kSeMaxTracks);
}

std::uint32_t SeCue::TrackOffset(std::uint32_t i) const {
    if ((Flags() & kSeCueTrackLayout) != 0) {
        return zuno::LoadU16(at + SSeCueLayout::kFirstTrackOffset) +
               zuno::LoadU16(at + SSeCueLayout::kTrackStride) * i;
    }
    return SSeCueLayout::kTracks + SSeTrackLayout::kBytes * i;
}

const std::uint8_t* SeCue::Track(std::uint32_t i) const {
    return i < UsableTracks() ? at + TrackOffset(i) : nullptr;
}

std::uint8_t SeBankHeader::DefaultRoute() const {
    const std::uint32_t kind = RouteKind();
    return kind >= 1 && kind <= 4 ? kRouteOfKind[kind] : kRouteOfKind[0];
}

const std::uint8_t* SeBankHeader::Cue(std::uint32_t cue) const {
    if (cue >= CueCount()) return nullptr;
    const std::uint32_t offset = zuno::LoadU32(at + SSeBankHeaderLayout::kCueOffsets + 4 * cue);
    return offset != 0 ? at + offset : nullptr;
}

int CheckSeBankHeader(const void* header, std::uint32_t size) {
    constexpr int kBadHeader = -11;
    const auto* data = static_cast<const std::uint8_t*>(header);
    zuno::CByteReader reader(data, size);
    std::uint8_t tag[sizeof(SSeBankHeaderLayout::kTag)];
    reader.ReadBytes(tag, sizeof(tag));
    if (reader.HasError() || std::memcmp(tag, SSeBankHeaderLayout::kTag, sizeof(tag)) != 0) return kBadHeader;
    reader.Skip(SSeBankHeaderLayout::kCueCount - sizeof(tag));
    const std::uint16_t cues = reader.ReadU16();
    reader.Skip(SSeBankHeaderLayout::kCueOffsets - SSeBankHeaderLayout::kCueCount - 2);
    for (std::uint32_t c = 0; c < cues && !reader.HasError(); ++c) {
        const std::uint32_t offset = reader.ReadU32();
        if (reader.HasError()) break;
        if (offset == 0) continue;
        // The fixed 44 bytes must be inside before the flags and the track count are read.
        if (!Inside(data, size, offset, SSeCueLayout::kBytes)) return kBadHeader;
        const SeCue cue(data + offset);
        // The two u16 layout fields sit at 44 and 46, beyond the fixed part, and TrackOffset reads
        // them.
        if ((cue.Flags() & kSeCueTrackLayout) != 0 &&
            !Inside(data, size, offset, SSeCueLayout::kBytesWithTrackLayout))
            return kBadHeader;
        for (std::uint32_t i = 0; i < cue.UsableTracks(); ++i) {
            if (!Inside(data, size, std::uint64_t{offset} + cue.TrackOffset(i), SSeTrackLayout::kBytes))
                return kBadHeader;
        }
    }
    return reader.HasError() ? kBadHeader : 0;
}

bool SelectSeTracks(const SeCue& cue, std::uint8_t* history, SeRandom* random, SeTrackSelection* out) {
    const std::uint32_t tracks = cue.UsableTracks();
    const std::uint32_t variations = cue.Variations();
    const std::uint32_t choices = variations > 0 ? variations : tracks;
    // Zero or one choice must not reach the draws and the modulo below. A cue without tracks
    // yields an empty mask and still returns true.
    if ((cue.Flags() & kSeCueSelectTracks) == 0 || choices <= 1) {
        *out = {AllTracks(tracks), tracks};
        return true;
    }
    const std::uint8_t previous = history != nullptr ? *history : 0;
    std::uint32_t choice = 0;
    switch (cue.Flags() & kSeCueSelectionMode) {
        case kSeSelectRandom:
            choice = random->Below(choices - 1);
            break;
        case kSeSelectRandomNoRepeat:
            if (previous == kSeNoHistory) {
                choice = random->Below(choices - 1);
            } else {
                // A step shorter than choices cannot come back to previous: with 4 choices,
                // previous 2 and a skip of 1 give (2 + 1 + 1) % 4 = 0.
                const std::uint32_t skip = choices > 2 ? random->Below(choices - 2) : 0;
                choice = (previous + skip + 1) % choices;
            }
            break;
        case kSeSelectSequence:
            // A fresh history (0xFF) steps to 0.
            choice = static_cast<std::uint8_t>(previous + 1) % choices;
            break;
        default:
            choice = 0;
            break;
    }
    // Stored even when the search below finds no track, so a sequence moves past an empty
    // variation at the next play.
    if (history != nullptr) *history = static_cast<std::uint8_t>(choice);
    if (variations == 0) {
        *out = {1u << choice, 1};
        return true;
    }
    SeTrackSelection selection{0, 0};
    for (std::uint32_t i = 0; i < tracks; ++i) {
        // Variation() is 5 bits wide, so a choice of 32 or more matches no track and the result is
        // false.
        if (SeTrack(cue.Track(i)).Variation() == choice) {
            selection.mask |= 1u << i;
            ++selection.count;
        }
    }
    *out = selection;
    return selection.count > 0;
}
