// xWMA decoding with libavcodec's WMA decoders. The decoded-bytes table decides where every packet's
// frames go: a packet fills exactly its span, padded with silence when the decoder gives fewer frames and
// cut when it gives more. The decoder keeps every frame it makes (its output runs one frame behind its
// input, and the table accounts for that).
#include "platform/xaudio2/xaudio2_local.h"

#include <algorithm>
#include <cstring>

#include "platform/media/media_library.h"

namespace xaudio2 {

namespace {

// The decoder wants the encoder's options, which xWMA formats usually leave out (cbSize 0); these are the
// options xWMA encoders use.
constexpr std::uint16_t kWma2DefaultEncodeOptions = 0x001F;
constexpr std::uint16_t kWma3DefaultDecodeFlags = 0x00E0;
// A fresh decoder's first frame lacks the frame before it to overlap with.
constexpr UINT32 kPrerollPackets = 1;
// A packet holds a few codec frames of at most 8,192 samples per channel each (2,048 for WMA 2 at the
// usual rates); no packet decodes to more than this.
constexpr UINT32 kMaxPacketFrames = 65536;

constexpr DWORD kDefaultMasks[7] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};

void PutU16(std::vector<BYTE>& data, std::size_t at, UINT32 value) {
    data[at] = static_cast<BYTE>(value);
    data[at + 1] = static_cast<BYTE>(value >> 8);
}

std::vector<BYTE> CodecOptions(const SSourceFormat& format) {
    const bool wma2 = format.wmaTag == WAVE_FORMAT_WMAUDIO2;
    const std::size_t needed = wma2 ? 6 : 18;
    if (format.codecData.size() >= needed) return format.codecData;
    std::vector<BYTE> options(wma2 ? 10 : 18, 0);
    if (wma2) {
        PutU16(options, 4, kWma2DefaultEncodeOptions);
    } else {
        PutU16(options, 0, 16);
        PutU16(options, 2, kDefaultMasks[format.channels] & 0xFFFF);
        PutU16(options, 4, kDefaultMasks[format.channels] >> 16);
        PutU16(options, 14, kWma3DefaultDecodeFlags);
    }
    return options;
}

}  // namespace

struct CWmaDecoder::SCodec {
    explicit SCodec(const media::SMediaLibrary* lib) : lib(lib) {}

    const media::SMediaLibrary* lib;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~SCodec() {
        lib->avcodec_free_context(&context);
        lib->av_packet_free(&packet);
        lib->av_frame_free(&frame);
    }
};

std::unique_ptr<CWmaDecoder> CWmaDecoder::Create(const SSourceFormat& format) {
    // WMA 2 carries mono and stereo only.
    if (format.wmaTag == WAVE_FORMAT_WMAUDIO2 && format.channels > 2) return nullptr;
    // Without the libraries the voice fails as one of a format that does not decode.
    const media::SMediaLibrary* lib = media::GetMediaLibrary();
    if (lib == nullptr) return nullptr;
    std::unique_ptr<CWmaDecoder> decoder(new CWmaDecoder());
    decoder->lib = lib;
    decoder->format = format;
    decoder->channels = format.channels;
    decoder->blockAlign = format.blockAlign;
    if (!decoder->OpenCodec()) return nullptr;
    return decoder;
}

bool CWmaDecoder::OpenCodec() {
    const bool wma2 = format.wmaTag == WAVE_FORMAT_WMAUDIO2;
    const AVCodec* found = lib->avcodec_find_decoder(wma2 ? AV_CODEC_ID_WMAV2 : AV_CODEC_ID_WMAPRO);
    if (found == nullptr) return false;
    codec = std::make_unique<SCodec>(lib);
    SCodec& c = *codec;
    c.context = lib->avcodec_alloc_context3(found);
    c.packet = lib->av_packet_alloc();
    c.frame = lib->av_frame_alloc();
    if (c.context == nullptr || c.packet == nullptr || c.frame == nullptr) return false;
    c.context->sample_rate = static_cast<int>(format.sampleRate);
    lib->av_channel_layout_default(&c.context->ch_layout, static_cast<int>(format.channels));
    c.context->block_align = static_cast<int>(format.blockAlign);
    c.context->bit_rate = std::int64_t{format.wmaBytesPerSecond} * 8;
    c.context->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    const std::vector<BYTE> options = CodecOptions(format);
    c.context->extradata =
        static_cast<std::uint8_t*>(lib->av_mallocz(options.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c.context->extradata == nullptr) return false;
    std::memcpy(c.context->extradata, options.data(), options.size());
    c.context->extradata_size = static_cast<int>(options.size());
    if (lib->avcodec_open2(c.context, found, nullptr) < 0) return false;
    const AVSampleFormat sampleFormat = c.context->sample_fmt;
    return sampleFormat == AV_SAMPLE_FMT_FLTP || sampleFormat == AV_SAMPLE_FMT_FLT;
}

CWmaDecoder::~CWmaDecoder() = default;

bool CWmaDecoder::DecodePacket(const BYTE* data, float* out, UINT32 frames) {
    SCodec& c = *codec;
    lib->av_packet_unref(c.packet);
    // The packet is copied into padded memory: the decoder may read a little past the bytes it is given.
    if (lib->av_new_packet(c.packet, static_cast<int>(blockAlign)) < 0) return false;
    std::memcpy(c.packet->data, data, blockAlign);
    if (lib->avcodec_send_packet(c.context, c.packet) < 0) {
        lib->avcodec_flush_buffers(c.context);
        return false;
    }
    bool ok = true;
    UINT32 written = 0;
    for (;;) {
        const int received = lib->avcodec_receive_frame(c.context, c.frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            lib->avcodec_flush_buffers(c.context);
            return false;
        }
        if (static_cast<UINT32>(c.frame->ch_layout.nb_channels) != channels) {
            ok = false;
        } else if (out != nullptr) {
            const UINT32 take = std::min<UINT32>(static_cast<UINT32>(c.frame->nb_samples), frames - written);
            const bool planar = c.frame->format == AV_SAMPLE_FMT_FLTP;
            for (UINT32 i = 0; i < take; ++i) {
                for (UINT32 ch = 0; ch < channels; ++ch) {
                    out[(written + i) * channels + ch] =
                        planar ? reinterpret_cast<const float*>(c.frame->extended_data[ch])[i]
                               : reinterpret_cast<const float*>(c.frame->extended_data[0])[i * channels + ch];
                }
            }
            written += take;
        }
        lib->av_frame_unref(c.frame);
    }
    return ok;
}

bool CWmaDecoder::TableFitsPackets(const XAUDIO2_BUFFER_WMA& wma, UINT32 channels) {
    const UINT32 frameBytes = channels * 2;
    UINT32 previous = 0;
    for (UINT32 i = 0; i < wma.PacketCount; ++i) {
        if ((wma.pDecodedPacketCumulativeBytes[i] - previous) / frameBytes > kMaxPacketFrames) return false;
        previous = wma.pDecodedPacketCumulativeBytes[i];
    }
    return true;
}

bool CWmaDecoder::Decode(const XAUDIO2_BUFFER& buffer, const XAUDIO2_BUFFER_WMA& wma, UINT32 first,
                         UINT32 last, bool restart, std::vector<float>* frames) {
    const UINT32 frameBytes = channels * 2;
    const UINT32* table = wma.pDecodedPacketCumulativeBytes;
    auto packetStart = [&](UINT32 i) { return i == 0 ? 0 : table[i - 1] / frameBytes; };
    const UINT32 startFrame = packetStart(first);
    frames->assign(std::size_t{table[last] / frameBytes - startFrame} * channels, 0.0f);
    // A fresh decoder: flushing one keeps the overlap of its last frame, which a new stream must not hear.
    if ((restart || codec == nullptr) && !OpenCodec()) {
        codec.reset();
        return false;
    }
    if (restart) {
        for (UINT32 i = first >= kPrerollPackets ? first - kPrerollPackets : 0; i < first; ++i) {
            DecodePacket(buffer.pAudioData + std::size_t{i} * blockAlign, nullptr, 0);
        }
    }
    bool ok = true;
    for (UINT32 i = first; i <= last; ++i) {
        const UINT32 span = table[i] / frameBytes - packetStart(i);
        float* out = frames->data() + std::size_t{packetStart(i) - startFrame} * channels;
        if (!DecodePacket(buffer.pAudioData + std::size_t{i} * blockAlign, out, span)) {
            std::fill(out, out + std::size_t{span} * channels, 0.0f);
            ok = false;
        }
    }
    return ok;
}

}  // namespace xaudio2
