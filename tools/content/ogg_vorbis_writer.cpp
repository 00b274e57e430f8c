/*
 * Turns interleaved float samples into an Ogg Vorbis stream held in memory, and puts finished Ogg
 * bytes behind the XEVB head. The encoder first emits its three header packets, then takes the
 * samples in small blocks; what it finishes passes from packets to pages to the output vector.
 * Wrapping takes the Ogg bytes as given, so the two steps share no state, and the tone generator
 * supplies input for the encoder.
 */
#include "tools/content/ogg_vorbis_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <vorbis/vorbisenc.h>

#include "sound/stream/xevb_format.h"

namespace content {

namespace {

constexpr std::uint32_t kChunkFrames = 1024;

// The page only points into the stream's own buffers, which the next call on the stream may reuse,
// so its bytes are copied at once.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Lowest byte first whatever the host's byte order: 0x0100 is stored as 00 01 00 00.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Every libvorbis object of one encode, cleared in reverse order of set-up.
struct SEncoder {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    // Set once dsp, block and stream are all set up; an encode refused earlier leaves it false,
    // and the destructor then clears only the comment and info.
    bool analysing = false;

    SEncoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~SEncoder() {
        if (analysing) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The libvorbis structs hold pointers to owned memory and to each other, so a copy would be
    // cleared twice.
    SEncoder(const SEncoder&) = delete;
    SEncoder& operator=(const SEncoder&) = delete;

    // Packets come out through the bitrate calls, hence the null packet for vorbis_analysis.
    // Without flush a part-filled page waits in the stream for later packets; the last call must
    // flush or that tail is lost.
    void Drain(std::vector<std::uint8_t>& out, bool flush) {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page) != 0) AppendPage(out, page);
            }
        }
        ogg_page page;
        while (flush && ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);
    }
};

}  // namespace

std::vector<std::uint8_t> EncodeOggVorbis(const SOggVorbisSettings& settings,
                                          std::span<const float> samples) {
    std::vector<std::uint8_t> out;
    const int channels = settings.channels;
    if (channels < 1 || channels > 8) return out;
    SEncoder e;
    if (vorbis_encode_init_vbr(&e.info, channels, static_cast<long>(settings.sampleRate), settings.quality) !=
        0)
        return out;
    // Must come before the header packets are made, since the comments are packed into the second
    // one.
    if (settings.loopStart.has_value()) {
        const std::string loop = "LOOP=" + std::to_string(*settings.loopStart);
        vorbis_comment_add(&e.comment, loop.c_str());
    }
    if (vorbis_analysis_init(&e.dsp, &e.info) != 0) return out;
    vorbis_block_init(&e.dsp, &e.block);
    ogg_stream_init(&e.stream, 0x56484F47);
    e.analysing = true;

    ogg_packet identification, comment, codebooks;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &identification, &comment, &codebooks);
    ogg_stream_packetin(&e.stream, &identification);
    ogg_stream_packetin(&e.stream, &comment);
    ogg_stream_packetin(&e.stream, &codebooks);
    // Flushing, rather than waiting for a full page, ends the headers on their own page, so audio
    // starts on a fresh one as Ogg Vorbis requires.
    ogg_page page;
    while (ogg_stream_flush(&e.stream, &page) != 0) AppendPage(out, page);

    // Samples left over from an incomplete last frame are dropped: 5 samples in 2 channels make 2
    // frames.
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    for (std::size_t done = 0; done < frames;) {
        // 2500 frames go in as 1024, 1024 and 452. The count is never 0 here, which would end the
        // stream early.
        const auto count = static_cast<int>(std::min<std::size_t>(kChunkFrames, frames - done));
        float** planes = vorbis_analysis_buffer(&e.dsp, count);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c) {
                planes[c][i] = std::clamp(samples[(done + i) * channels + c], -1.0f, 1.0f);
            }
        }
        vorbis_analysis_wrote(&e.dsp, count);
        e.Drain(out, false);
        done += static_cast<std::size_t>(count);
    }
    // A count of 0 tells the encoder that the input is over, so it releases the blocks it still
    // holds back.
    vorbis_analysis_wrote(&e.dsp, 0);
    e.Drain(out, true);
    return out;
}

std::vector<std::uint8_t> WriteXevbFile(const SXevbHead& head, std::span<const std::uint8_t> ogg) {
    // Sized once for head and data, so the optimised build has no bounds warning about a growing copy.
    std::vector<std::uint8_t> file(xevb_format::kHeadBytes + ogg.size(), 0);
    std::memcpy(file.data(), xevb_format::kMagic, 4);
    PutU32(file.data() + xevb_format::kDataSizeOffset, static_cast<std::uint32_t>(ogg.size()));
    PutU32(file.data() + xevb_format::kLoopStartOffset, head.loopStart);
    PutU32(file.data() + xevb_format::kChannelMaskOffset, head.channelMask);
    PutU32(file.data() + xevb_format::kFlagsOffset, head.flags);
    file[xevb_format::kTrackCountOffset] = head.trackCount;
    if (!ogg.empty()) std::memcpy(file.data() + xevb_format::kHeadBytes, ogg.data(), ogg.size());
    // Runs after the copy because it works in place; position 0 is the first Ogg byte, not the
    // start of the head.
    xevb_format::Scramble(file.data() + xevb_format::kHeadBytes, 0, ogg.size());
    return file;
}

std::vector<float> MakeTones(std::uint16_t channels, std::uint32_t sampleRate, std::uint32_t frames) {
    std::vector<float> samples(std::size_t{frames} * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            // Channel 0 sounds at 330 Hz, channel 1 at 550 Hz.
            const double hz = 220.0 * (c + 1) + 110.0;
            samples[std::size_t{i} * channels + c] =
                static_cast<float>(0.5 * std::sin(6.283185307179586 * hz * i / sampleRate));
        }
    }
    return samples;
}

}  // namespace content
