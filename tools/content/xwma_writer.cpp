/*
 * Encodes float samples to WMA version 2 with libavcodec and wraps the packets in a RIFF file of
 * type XWMA. The encoder is fed fixed-size frames with silence behind them and its packets are
 * collected; a decoder set up from the encoder then measures how many frames each packet yields.
 * From those counts come the running table of decoded bytes and the point where the packet list is
 * cut off. A separate step writes the format, table and data chunks from the finished sound.
 */
#include "tools/content/xwma_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "sound/stream/riff_format.h"

namespace content {

namespace {

constexpr std::uint16_t kTagWma2 = 0x0161;

// One deleter serves all three libavcodec types by overload. The free functions take the pointer's
// address and null it, which here touches only the local parameter.
struct SCodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using UContext = std::unique_ptr<AVCodecContext, SCodecDeleter>;
using UFrame = std::unique_ptr<AVFrame, SCodecDeleter>;
using UPacket = std::unique_ptr<AVPacket, SCodecDeleter>;

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void PutText(std::vector<std::uint8_t>& out, const char* fourCc) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(fourCc[i]));
}

// Drains the encoder after each send. Needing more input and having reached the end both count as
// success; only other errors return false.
bool Receive(AVCodecContext* encoder, AVPacket* packet, std::vector<std::vector<std::uint8_t>>* packets) {
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        // The bytes are copied out because the unref below releases the packet's buffer.
        packets->emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

// The frames each packet gives when the packets are decoded in order, as the mixer decodes them.
bool CountDecodedFrames(const AVCodecContext& encoder, const std::vector<std::vector<std::uint8_t>>& packets,
                        std::vector<std::uint32_t>* frames) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
    UContext decoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    UFrame frame(av_frame_alloc());
    UPacket packet(av_packet_alloc());
    if (decoder == nullptr || frame == nullptr || packet == nullptr) return false;
    // The packets carry no stream header, so the decoder has to get its parameters and extradata
    // from the opened encoder.
    decoder->sample_rate = encoder.sample_rate;
    av_channel_layout_copy(&decoder->ch_layout, &encoder.ch_layout);
    decoder->block_align = encoder.block_align;
    decoder->bit_rate = encoder.bit_rate;
    decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;  // as the mixer decodes: every frame the packets give
    // This must come from FFmpeg's allocator because freeing the context frees it too. The zeroed
    // padding is there for bit readers that run past the end.
    decoder->extradata =
        static_cast<std::uint8_t*>(av_mallocz(encoder.extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (decoder->extradata == nullptr) return false;
    std::memcpy(decoder->extradata, encoder.extradata, encoder.extradata_size);
    decoder->extradata_size = encoder.extradata_size;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
    // One decoder takes the packets in order, since its output for a packet depends on the packets
    // before it.
    for (const auto& bytes : packets) {
        if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return false;
        std::memcpy(packet->data, bytes.data(), bytes.size());
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0) return false;
        av_packet_unref(packet.get());
        std::uint32_t count = 0;
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            count += static_cast<std::uint32_t>(frame->nb_samples);
            av_frame_unref(frame.get());
        }
        // Pushed even when the count is 0, so that entry i still belongs to packet i.
        frames->push_back(count);
    }
    return true;
}

}  // namespace

// Returns a sound with an empty format on any failure, so the format can be tested for success.
SXwmaSound EncodeXwma(const SXwmaSettings& settings, std::span<const float> samples) {
    SXwmaSound sound;
    if (settings.channels < 1 || settings.channels > 2) return sound;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    UContext encoder(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    UFrame frame(av_frame_alloc());
    UPacket packet(av_packet_alloc());
    if (encoder == nullptr || frame == nullptr || packet == nullptr) return sound;
    encoder->sample_rate = static_cast<int>(settings.sampleRate);
    av_channel_layout_default(&encoder->ch_layout, settings.channels);
    encoder->bit_rate = settings.bitRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The block alignment is needed later as the fixed size of each stored packet, so an encoder
    // without one is refused.
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || encoder->block_align <= 0) return sound;

    const std::size_t channels = settings.channels;
    const std::size_t frames = samples.size() / channels;
    const std::size_t frameSize = static_cast<std::size_t>(encoder->frame_size);
    // Enough silence behind the source to flush it out of the codec.
    const std::size_t total = frames + 3 * frameSize;
    std::vector<std::vector<std::uint8_t>> packets;
    // With 5000 source frames and a frame size of 2048, the total is 11144 and the loop sends six
    // frames.
    for (std::size_t at = 0; at < total; at += frameSize) {
        // Sample count, format and layout have to be set before the buffer is requested, as they
        // determine its size. They are set again each round because the unref after sending resets
        // the frame.
        frame->nb_samples = static_cast<int>(frameSize);
        frame->format = AV_SAMPLE_FMT_FLTP;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0) {
            return sound;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            // The encoder takes planar floats, one plane per channel, while the source is
            // interleaved.
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (std::size_t i = 0; i < frameSize; ++i) {
                const std::size_t source = at + i;
                plane[i] = source < frames ? std::clamp(samples[source * channels + c], -1.0f, 1.0f) : 0.0f;
            }
        }
        const int sent = avcodec_send_frame(encoder.get(), frame.get());
        av_frame_unref(frame.get());
        if (sent < 0 || !Receive(encoder.get(), packet.get(), &packets)) return sound;
    }
    // A null frame tells the encoder that the input has ended, so it gives out the packets it
    // still holds.
    if (avcodec_send_frame(encoder.get(), nullptr) < 0 || !Receive(encoder.get(), packet.get(), &packets))
        return sound;

    std::vector<std::uint32_t> decoded;
    if (!CountDecodedFrames(*encoder, packets, &decoded)) return sound;
    // The first packet's frames are the codec's warm-up (its output runs one frame behind its input).
    const std::uint32_t frameBytes = settings.channels * 2;
    // One frame more than the source, because the warm-up packet is entered in the table as a
    // single frame.
    const auto wanted = static_cast<std::uint32_t>(frames + 1);
    std::uint32_t cumulative = 0;
    // Stops at the packet that reaches the wanted count, dropping the later ones. For 5000 source
    // frames and 2048 per packet the running counts are 1, 2049, 4097 and 5001, the last cut from
    // 6145; in mono the table holds 2, 4098, 8194 and 10002 bytes. If the first packet decodes to
    // nothing, the loop never runs.
    for (std::size_t i = 0; i < packets.size() && cumulative < wanted && decoded[0] > 0; ++i) {
        cumulative = i == 0 ? 1 : std::min<std::uint32_t>(cumulative + decoded[i], wanted);
        sound.decodedBytes.push_back(cumulative * frameBytes);
        sound.data.insert(sound.data.end(), packets[i].begin(), packets[i].end());
        // Brings the data to a whole number of blocks, filling a short packet with zeros, so
        // packet n starts at n times the block alignment.
        sound.data.resize(sound.decodedBytes.size() * static_cast<std::size_t>(encoder->block_align), 0);
    }
    // Too few decoded frames to cover the source; the partly filled sound is discarded for an
    // empty one.
    if (cumulative < wanted) return SXwmaSound{};

    sound.blockAlign = static_cast<std::uint16_t>(encoder->block_align);
    sound.frames = wanted;
    PutU16(sound.format, kTagWma2);
    PutU16(sound.format, settings.channels);
    PutU32(sound.format, settings.sampleRate);
    PutU32(sound.format, static_cast<std::uint32_t>(encoder->bit_rate / 8));
    PutU16(sound.format, sound.blockAlign);
    PutU16(sound.format, 16);
    // The size of the codec's extradata, which has to follow directly.
    PutU16(sound.format, static_cast<std::uint32_t>(encoder->extradata_size));
    sound.format.insert(sound.format.end(), encoder->extradata, encoder->extradata + encoder->extradata_size);
    return sound;
}

std::vector<std::uint8_t> WriteXwmaFile(const SXwmaSound& sound) {
    std::vector<std::uint8_t> file;
    const auto formatBytes = static_cast<std::uint32_t>(sound.format.size());
    // This has to agree with the loop below, which writes four bytes per entry. The table's size
    // is then even and needs no pad byte.
    const auto tableBytes =
        static_cast<std::uint32_t>(sound.decodedBytes.size() * riff_format::kDecodedBytesEntryBytes);
    const auto dataBytes = static_cast<std::uint32_t>(sound.data.size());
    PutText(file, "RIFF");
    // Covers everything after this field: the form type, three chunk heads, their contents and the
    // pad bytes of the format and data chunks.
    PutU32(file, 4 + 8 + formatBytes + (formatBytes & 1) + 8 + tableBytes + 8 + dataBytes + (dataBytes & 1));
    PutText(file, "XWMA");
    PutText(file, "fmt ");
    PutU32(file, formatBytes);
    file.insert(file.end(), sound.format.begin(), sound.format.end());
    if (formatBytes & 1) file.push_back(0);
    PutText(file, "dpds");
    PutU32(file, tableBytes);
    // The entries are running totals, not per-packet sizes, so the last one is the decoded length
    // of the whole sound.
    for (std::uint32_t bytes : sound.decodedBytes) PutU32(file, bytes);
    PutText(file, "data");
    PutU32(file, dataBytes);
    file.insert(file.end(), sound.data.begin(), sound.data.end());
    if (dataBytes & 1) file.push_back(0);
    return file;
}

}  // namespace content
