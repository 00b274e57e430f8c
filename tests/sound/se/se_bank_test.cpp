/*
 * Checks the sound bank header from the bytes the content writer lays out to the tracks a play
 * chooses. Each test describes a bank as content, has the writer turn it into a header, and reads
 * that through SeBankHeader, SeCue and SeTrack, which take pointers into the bytes, so the vector
 * has to outlive them. CheckSeBankHeader decides whether a header may be read at all.
 * SelectSeTracks then turns a cue, an optional history byte and a random generator into a mask of
 * tracks, and the history carries the last choice from one play to the next.
 */
#include "sound/se/se_bank.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tools/content/se_bank_writer.h"

namespace {

using content::SSeBankContent;
using content::SSeCueContent;
using content::SSeTrackContent;

// The length and data size are just numbers in the record. No wave is added to the bank, since
// these tests look at the header alone.
SSeTrackContent Track(std::uint8_t variation = 0) {
    SSeTrackContent track;
    track.length = 100;
    track.dataSize = 200;
    track.variation = variation;
    return track;
}

// An absent cue keeps its number in the cue table, so the cues after it do not move, but looking
// it up gives null.
SSeCueContent Absent() {
    SSeCueContent cue;
    cue.present = false;
    return cue;
}

SSeCueContent Cue(std::uint32_t tracks, std::uint16_t flags = 0, std::uint8_t variations = 0) {
    SSeCueContent cue;
    cue.flags = flags;
    cue.variations = variations;
    for (std::uint32_t i = 0; i < tracks; ++i) cue.tracks.push_back(Track());
    return cue;
}

std::vector<std::uint8_t> Header(const SSeBankContent& bank) {
    return content::WriteSeBank(bank).header;
}

// Reads one 4-byte entry of the cue table. The value counts from the start of the header, so it
// can index the vector directly.
std::uint32_t CueOffset(const std::vector<std::uint8_t>& header, std::uint32_t cue) {
    return zuno::LoadU32(header.data() + SSeBankHeaderLayout::kCueOffsets + 4 * cue);
}

TEST(SeBankTest, TheWriterLaysOutHeaderCuesAndTracksInBothLayouts) {
    SSeBankContent bank;
    bank.priorityBias = 7;
    bank.volume = 0.5f;
    bank.routeKind = 2;
    bank.cues.push_back(Cue(2));
    bank.cues.push_back(Absent());
    SSeCueContent laidOut = Cue(3, kSeCueTrackLayout);
    // Moves this cue's tracks away from the default places. Track 2 is then at 60 + 2 x 80 = 220
    // bytes into the cue, where the default layout would put it at 44 + 2 x 72 = 188.
    laidOut.firstTrackOffset = 60;
    laidOut.trackStride = 80;
    laidOut.tracks[2].variation = 21;
    laidOut.tracks[2].volume = 0.25f;
    laidOut.tracks[2].sampleRate = 22050;
    laidOut.tracks[2].codec = kSeCodecAdpcm;
    bank.cues.push_back(laidOut);
    const std::vector<std::uint8_t> header = Header(bank);
    ASSERT_EQ(CheckSeBankHeader(header.data(), static_cast<std::uint32_t>(header.size())), 0);

    const SeBankHeader view(header.data());
    EXPECT_EQ(view.PriorityBias(), 7);
    EXPECT_EQ(view.CueCount(), 3);
    // 0.5 and 0.25 are exact in binary, so the volumes can be compared for equality.
    EXPECT_EQ(view.Volume(), 0.5f);
    // Route kind 2 maps to route 4, as the table in the next test shows.
    EXPECT_EQ(view.DefaultRoute(), 4);
    // Null has two causes here: cue 1 is in the table but absent, and cue 3 is past the count of
    // 3.
    EXPECT_EQ(view.Cue(1), nullptr);
    EXPECT_EQ(view.Cue(3), nullptr);
    const SeCue first(view.Cue(0));
    EXPECT_EQ(first.Track(1), view.Cue(0) + 44 + 72);
    EXPECT_EQ(first.Track(2), nullptr);
    const SeCue third(view.Cue(2));
    ASSERT_EQ(third.Track(2), view.Cue(2) + 60 + 160);
    const SeTrack track(third.Track(2));
    EXPECT_EQ(track.Variation(), 21);
    EXPECT_EQ(track.Volume(), 0.25f);
    EXPECT_EQ(track.SampleRate(), 22050u);
    EXPECT_EQ(track.Codec(), kSeCodecAdpcm);
    EXPECT_EQ(track.Channels(), 1u);
}

TEST(SeBankTest, RouteKindsOneToFourSelectTheExtraRoutes) {
    const std::uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 0xFFFFFFFF};
    // Kinds 1 to 4 map to the kind plus 2. Zero and values out of range, up to the largest 32-bit
    // number, fall back to route 1.
    const std::uint8_t routes[] = {1, 3, 4, 5, 6, 1, 1};
    for (int i = 0; i < 7; ++i) {
        SSeBankContent bank;
        bank.routeKind = kinds[i];
        // The temporary header vector lives until the end of the full expression, long enough for
        // DefaultRoute to read from it.
        EXPECT_EQ(SeBankHeader(Header(bank).data()).DefaultRoute(), routes[i]) << kinds[i];
    }
}

// Every record the engine reads must lie inside the header: the tag, the cue table, each cue's fixed part
// (and its track layout words) and the records of its first 32 tracks.
TEST(SeBankTest, RegistrationRefusesAHeaderWhoseRecordsLieOutsideIt) {
    SSeBankContent bank;
    bank.cues.push_back(Cue(2));
    bank.cues.push_back(Absent());
    const std::vector<std::uint8_t> good = Header(bank);
    const auto size = static_cast<std::uint32_t>(good.size());

    struct SCase {
        const char* what;
        std::vector<std::uint8_t> header;
        std::uint32_t size;
    };
    std::vector<SCase> cases;
    std::vector<std::uint8_t> tag = good;
    tag[3] = '1';
    cases.push_back({"another tag", tag, size});
    cases.push_back({"shorter than the tag", good, 3});
    cases.push_back({"the last track cut", good, size - 1});
    // Two cues need 8 bytes of offsets, so 6 bytes cut the second entry in half.
    cases.push_back({"the cue table cut", good, SSeBankHeaderLayout::kCueOffsets + 6});
    std::vector<std::uint8_t> count = good;
    // 200 entries would take 800 bytes of offsets.
    count[SSeBankHeaderLayout::kCueCount] = 200;
    cases.push_back({"more cues than the table holds", count, size});
    std::vector<std::uint8_t> offset = good;
    // Leaves 10 bytes for a cue whose fixed part alone takes 44.
    std::uint32_t far = size - 10;
    std::memcpy(offset.data() + SSeBankHeaderLayout::kCueOffsets, &far, 4);
    cases.push_back({"a cue record past the end", offset, size});
    // The case above holds its own copy of the vector, so the same one can be changed again. Here
    // the offset plus 44 wraps in 32 bits: 0xFFFFFFF0 + 44 gives 28, which would look as if it lay
    // inside the header. The check must not be fooled by that sum.
    far = 0xFFFFFFF0u;
    std::memcpy(offset.data() + SSeBankHeaderLayout::kCueOffsets, &far, 4);
    cases.push_back({"a cue offset near 4 GB", offset, size});
    std::vector<std::uint8_t> layout = good;
    const std::uint32_t cue = CueOffset(good, 0);
    // The cue starts with its 16-bit flags, low byte first, so the layout flag goes into the
    // second byte.
    layout[cue + 1] = static_cast<std::uint8_t>(kSeCueTrackLayout >> 8);
    layout[cue + SSeCueLayout::kFirstTrackOffset] = 0xFF;
    layout[cue + SSeCueLayout::kFirstTrackOffset + 1] = 0xFF;
    cases.push_back({"a track layout pointing past the end", layout, size});
    std::vector<std::uint8_t> tracks = good;
    // The record holds two tracks and ends the header, so a third would start right at its end.
    tracks[cue + SSeCueLayout::kTrackCount] = 3;
    cases.push_back({"more tracks than the record holds", tracks, size});

    // The unchanged header passes, so each refusal below is due to the one change its case makes.
    EXPECT_EQ(CheckSeBankHeader(good.data(), size), 0);
    for (const SCase& c : cases) EXPECT_EQ(CheckSeBankHeader(c.header.data(), c.size), -11) << c.what;
}

TEST(SeBankTest, TracksFrom32OnAreNeitherCheckedNorChosen) {
    SSeBankContent bank;
    bank.cues.push_back(Cue(34));
    std::vector<std::uint8_t> header = Header(bank);
    // Cut into tracks 32 and 33: the engine never reads them.
    const auto size = static_cast<std::uint32_t>(header.size() - 100);
    ASSERT_EQ(CheckSeBankHeader(header.data(), size), 0);
    const SeCue cue(SeBankHeader(header.data()).Cue(0));
    EXPECT_EQ(cue.UsableTracks(), 32u);
    EXPECT_EQ(cue.Track(32), nullptr);
    SeRandom random;
    SeTrackSelection selection{};
    ASSERT_TRUE(SelectSeTracks(cue, nullptr, &random, &selection));
    // The mask has one bit per track, so 32 tracks fill it. No history is needed, because a cue
    // without the select flag plays all its usable tracks.
    EXPECT_EQ(selection.mask, 0xFFFFFFFFu);
    EXPECT_EQ(selection.count, 32u);
}

// These are the values rand gives in the Microsoft C runtime from seed 1. The random cases further
// down rely on this sequence.
TEST(SeBankTest, TheGeneratorFromSeedOneGivesItsKnownValues) {
    SeRandom random;
    EXPECT_EQ(random.Next(), 41u);
    EXPECT_EQ(random.Next(), 18467u);
    EXPECT_EQ(random.Next(), 6334u);
    EXPECT_EQ(random.Next(), 26500u);
    // An integer 0..n scales the value: 19169 / 32768 x 4 truncates to 2.
    EXPECT_EQ(random.Below(3), 2u);
}

// Four plays of a cue in each mode, from a fresh history, and the history left.
TEST(SeBankTest, EachSelectionModeChoosesItsWay) {
    struct SCase {
        const char* what;
        std::uint16_t flags;
        std::uint32_t tracks;
        std::uint8_t variations;
        // Bit n stands for track n, so 0x5 means that tracks 0 and 2 play together.
        std::uint32_t masks[4];
    };
    // Sequences wrap after the last choice, so the fourth play of three tracks is track 0 again.
    // When a cue has variations, the choice is among those and not among tracks, and all tracks of
    // the chosen one play.
    const SCase cases[] = {
        {"all tracks without the select flag", 0, 3, 0, {0x7, 0x7, 0x7, 0x7}},
        {"one choice plays every track", kSeCueSelectTracks, 1, 0, {0x1, 0x1, 0x1, 0x1}},
        {"in sequence from 0", kSeCueSelectTracks | kSeSelectSequence, 3, 0, {0x1, 0x2, 0x4, 0x1}},
        {"always the first", kSeCueSelectTracks | kSeSelectFirst, 3, 0, {0x1, 0x1, 0x1, 0x1}},
        // Values 41, 18467, 6334, 26500 of the generator: x 3 / 32768 gives 0, 1, 0, 2.
        {"random", kSeCueSelectTracks | kSeSelectRandom, 3, 0, {0x1, 0x2, 0x1, 0x4}},
        {"random, two choices never repeat",
         kSeCueSelectTracks | kSeSelectRandomNoRepeat,
         2,
         0,
         {0x1, 0x2, 0x1, 0x2}},
        // Variations: tracks 0 and 2 are variation 0, track 1 variation 1.
        {"in sequence over variations", kSeCueSelectTracks | kSeSelectSequence, 3, 2, {0x5, 0x2, 0x5, 0x2}},
    };
    for (const SCase& c : cases) {
        SSeBankContent bank;
        SSeCueContent cue = Cue(c.tracks, c.flags, c.variations);
        if (c.variations != 0) cue.tracks[1].variation = 1;
        bank.cues.push_back(cue);
        const std::vector<std::uint8_t> header = Header(bank);
        const SeCue view(SeBankHeader(header.data()).Cue(0));
        // Each case gets a new generator and an empty history. With shared ones the expected masks
        // would depend on the order of the cases.
        SeRandom random;
        std::uint8_t history = kSeNoHistory;
        for (int play = 0; play < 4; ++play) {
            SeTrackSelection selection{};
            ASSERT_TRUE(SelectSeTracks(view, &history, &random, &selection)) << c.what;
            EXPECT_EQ(selection.mask, c.masks[play]) << c.what << ", play " << play;
            EXPECT_EQ(selection.count, static_cast<std::uint32_t>(__builtin_popcount(c.masks[play])))
                << c.what << ", play " << play;
        }
    }
}

TEST(SeBankTest, RandomWithoutRepeatNeverChoosesThePreviousChoiceTwice) {
    SSeBankContent bank;
    bank.cues.push_back(Cue(5, kSeCueSelectTracks | kSeSelectRandomNoRepeat));
    const std::vector<std::uint8_t> header = Header(bank);
    const SeCue cue(SeBankHeader(header.data()).Cue(0));
    SeRandom random;
    std::uint8_t history = kSeNoHistory;
    // No play can choose an empty mask here, so 0 lets the first play pass the comparison.
    std::uint32_t previous = 0;
    for (int play = 0; play < 200; ++play) {
        SeTrackSelection selection{};
        ASSERT_TRUE(SelectSeTracks(cue, &history, &random, &selection));
        ASSERT_EQ(selection.count, 1u);
        EXPECT_NE(selection.mask, previous);
        previous = selection.mask;
    }
}

TEST(SeBankTest, CuesWithoutHistoryActAsIfTheirPreviousChoiceWere0) {
    SSeBankContent bank;
    bank.cues.push_back(Cue(3, kSeCueSelectTracks | kSeSelectSequence));
    const std::vector<std::uint8_t> header = Header(bank);
    const SeCue cue(SeBankHeader(header.data()).Cue(0));
    SeRandom random;
    for (int play = 0; play < 3; ++play) {
        SeTrackSelection selection{};
        ASSERT_TRUE(SelectSeTracks(cue, nullptr, &random, &selection));
        // With the previous choice taken as 0, the sequence goes to track 1 on each play and never
        // moves on. This differs from kSeNoHistory, from which a sequence starts at track 0.
        EXPECT_EQ(selection.mask, 0x2u);
    }
}

TEST(SeBankTest, AVariationWithoutTracksFailsThePlay) {
    SSeBankContent bank;
    // Two variations, but every track belongs to variation 0.
    bank.cues.push_back(Cue(2, kSeCueSelectTracks | kSeSelectSequence, 2));
    const std::vector<std::uint8_t> header = Header(bank);
    const SeCue cue(SeBankHeader(header.data()).Cue(0));
    SeRandom random;
    std::uint8_t history = kSeNoHistory;
    SeTrackSelection selection{};
    EXPECT_TRUE(SelectSeTracks(cue, &history, &random, &selection));
    EXPECT_EQ(selection.mask, 0x3u);
    // The second play moves on to variation 1, finds no track there and fails. The history still
    // records the 1, so the sequence would wrap to variation 0 on the next play instead of failing
    // on the same gap again.
    EXPECT_FALSE(SelectSeTracks(cue, &history, &random, &selection));
    EXPECT_EQ(history, 1);
}

}  // namespace
