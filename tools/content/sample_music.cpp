/*
 * Synthesizes the sample music from sine tones, packs it into one link file and supplies the
 * parameter rows for the same tracks. BuildSampleMusicLink gathers four streams and assigns each
 * track one of them by index; the two program streams get their audio appended by WithPieces.
 * SampleMusicRows uses the same track constants as the link builder, which keeps section counts in
 * step with the streams. AddSampleMusic writes the link under the content root.
 */
#include "tools/content/sample_music.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "game/sound/music/music_program_format.h"
#include "tools/content/music_link_writer.h"
#include "tools/content/music_program_writer.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/wav_writer.h"

namespace content {

namespace {

constexpr std::uint32_t kRate = 22050;
// Half a second per segment and entry: whole periods of every pitch below, so a loop joins without a step.
constexpr std::uint32_t kPieceFrames = kRate / 2;
// The same half second as kPieceFrames, 11025 / 22050, in milliseconds; change the two together.
constexpr std::uint32_t kPieceMs = 500;

std::vector<float> Sine(float hertz, std::uint32_t frames) {
    std::vector<float> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[i] = 0.3f * std::sin(6.2831853f * hertz * static_cast<float>(i) / kRate);
    return samples;
}

std::vector<std::uint8_t> WavPiece(float hertz) {
    SWavSettings settings;
    // Must be the rate Sine computes with, or the tone plays at another pitch.
    settings.sampleRate = kRate;
    return WriteWavFile(EncodeWav(settings, Sine(hertz, kPieceFrames)));
}

// A program followed by its pieces; offsets count from the program's first byte.
template <class TProgram, class TPlace>
std::vector<std::uint8_t> WithPieces(TProgram program, std::vector<std::vector<std::uint8_t>> pieces,
                                     std::vector<std::uint8_t> (*write)(const TProgram&), TPlace place) {
    // The first write only measures the program, whose offsets are not known yet. The second
    // write, after the offsets are filled in, must give the same size, so the length of the output
    // may not depend on those values.
    const std::size_t head = write(program).size();
    std::uint32_t offset = static_cast<std::uint32_t>(head);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // With a program of 100 bytes and pieces of 40 and 60, the offsets become 100 and 140. The
        // pieces are appended below in the same order and without padding, which these sums rely
        // on.
        place(program, i, offset, static_cast<std::uint32_t>(pieces[i].size()));
        offset += static_cast<std::uint32_t>(pieces[i].size());
    }
    std::vector<std::uint8_t> stream = write(program);
    for (const std::vector<std::uint8_t>& piece : pieces)
        stream.insert(stream.end(), piece.begin(), piece.end());
    return stream;
}

std::vector<std::uint8_t> GraphStream() {
    SGraphProgramContent graph;
    // The player starts at the successor of the first node, so that node is a jump into section 0; section 1
    // reaches section 2 through its jump alternative.
    graph.nodes = {{0, 0xffff, 1, -1}, {0, 0, 2, -1}, {1, 1, 2, 3}, {2, 0xffff, 4, -1}, {2, 2, 4, -1}};
    // One segment per WAV piece below, since piece i fills segment i; the nodes refer to segments
    // 0 to 2.
    graph.segments.resize(3);
    for (SGraphSegmentContent& segment : graph.segments) segment.length = kPieceMs;
    return WithPieces(
        graph, {WavPiece(220.0f), WavPiece(330.0f), WavPiece(440.0f)}, &WriteGraphProgram,
        [](SGraphProgramContent& program, std::size_t i, std::uint32_t offset, std::uint32_t size) {
            program.segments[i].dataOffset = offset;
            program.segments[i].dataSize = size;
        });
}

std::vector<std::uint8_t> ListStream() {
    SListProgramContent list;
    // Needs one entry for each of the two pieces below, because piece i is placed in entry i
    // without a range check.
    list.entries.resize(kSampleListSections);
    for (std::uint32_t id = 0; id < kSampleListSections; ++id) {
        SListEntryContent& entry = list.entries[id];
        entry.id = id;
        entry.rate = kRate;
        // List entries count their length in frames, 11025 here, whereas the graph segments take
        // milliseconds.
        entry.length = kPieceFrames;
        entry.loopLength = kPieceFrames;
    }
    // Entry 0 may move on to entry 1; the window from 0 to 500 ms spans the whole entry.
    list.entries[0].transitions = {{1, {{kRuleWindow, 0, kPieceMs}}}};
    return WithPieces(
        list, {WavPiece(262.0f), WavPiece(392.0f)}, &WriteListProgram,
        [](SListProgramContent& program, std::size_t i, std::uint32_t offset, std::uint32_t size) {
            program.entries[i].dataOffset = offset;
            program.entries[i].dataSize = size;
        });
}

}  // namespace

std::vector<std::uint8_t> BuildSampleMusicLink() {
    SOggVorbisSettings settings;
    settings.channels = 1;
    settings.sampleRate = kRate;
    const std::vector<std::uint8_t> ogg = EncodeOggVorbis(settings, Sine(294.0f, kRate));
    // An empty link tells AddSampleMusic that encoding failed, and it then returns before touching
    // the disk.
    if (ogg.empty()) return {};
    SMusicLinkContent link;
    // The order fixes the stream indices used below: 0 Ogg, 1 graph program, 2 list program, 3
    // WAV.
    link.streams = {WriteXevbFile({}, ogg), GraphStream(), ListStream(), WavPiece(349.0f)};
    for (std::uint32_t track = 0; track < kMusicTrackCount; ++track) {
        // Each pass appends exactly one index, so the position in trackStreams is the track
        // number. The list track must come after the graph track, or this first branch would give
        // it stream 0.
        if (track < kSampleGraphTrack) {
            link.trackStreams.push_back(0);
        } else if (track == kSampleGraphTrack) {
            link.trackStreams.push_back(1);
        } else if (track == kSampleListTrack) {
            link.trackStreams.push_back(2);
        } else {
            link.trackStreams.push_back(3);
        }
    }
    return WriteMusicLink(link);
}

std::vector<SParamValue> SampleMusicRows() {
    using R = SMusicRowLayout;
    std::vector<SParamValue> values;
    for (std::uint32_t track = 0; track < kMusicTrackCount; ++track) {
        std::uint32_t sections = 1;
        if (track == kSampleGraphTrack) sections = kSampleGraphSections;
        if (track == kSampleListTrack) sections = kSampleListSections;
        std::uint32_t categories = 0;
        // Categories form a bit mask: tracks 0 to 4 share one bit, track 5 has its own, and later
        // tracks keep 0, belonging to none.
        if (track < 5) categories = 1u << kSampleSharedCategory;
        if (track == 5) categories = 1u << kSampleSingleCategory;
        values.push_back({R::kTable, track, R::kSectionCount, sections, 1});
        values.push_back({R::kTable, track, R::kLevelPercent, track % 2 == 0 ? 100u : 80u, 1});
        values.push_back({R::kTable, track, R::kCategories, categories, 2});
        values.push_back({R::kTable, track, R::kPoolFlags, track < kSamplePoolTracks ? 1u : 0u, 1});
    }
    return values;
}

bool AddSampleMusic(const std::string& root) {
    const std::vector<std::uint8_t> link = BuildSampleMusicLink();
    if (link.empty()) return false;
    // The game names the file from the content root.
    const std::filesystem::path path = std::filesystem::path(root) / (kMusicLinkPath + 1);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(link.data()), static_cast<std::streamsize>(link.size()));
    return static_cast<bool>(file);
}

}  // namespace content
