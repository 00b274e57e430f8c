/*
 * Encodes pictures and 16-bit samples into an ASF file held in memory, using FFmpeg's encoders and
 * muxer. WriteMovie checks the description, then a CMovieEncoder runs once: it opens the streams,
 * the output and the header, sends frames and sound blocks in time order, drains the encoders and
 * writes the trailer. The muxed bytes reach SMemoryFile through the write and seek callbacks. A
 * step that fails ends the run with an empty result, and the unique_ptr members release what was
 * allocated so far.
 */
#include "tools/content/movie_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace content {

namespace {

// Frees the context's streams with it, which is why the encoder keeps its stream pointers raw. A
// custom I/O context is not freed here and has its own deleter.
struct SFormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct SCodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct SFrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct SPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SScaleDeleter {
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};
struct SIoDeleter {
    void operator()(AVIOContext* io) const {
        // Freed through the context, because FFmpeg may have replaced the buffer it was given, and
        // avio_context_free leaves the buffer to the caller.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using CFormat = std::unique_ptr<AVFormatContext, SFormatDeleter>;
using CCodec = std::unique_ptr<AVCodecContext, SCodecDeleter>;
using CFrame = std::unique_ptr<AVFrame, SFrameDeleter>;
using CPacket = std::unique_ptr<AVPacket, SPacketDeleter>;
using CScale = std::unique_ptr<SwsContext, SScaleDeleter>;
using CIo = std::unique_ptr<AVIOContext, SIoDeleter>;

// The muxer goes back to fill in the header's sizes, so the memory file must seek.
struct SMemoryFile {
    std::vector<std::uint8_t> bytes;
    // May lie past the end after a seek; the next write then fills the gap with zeros.
    std::size_t position = 0;
};

int WriteMemory(void* opaque, std::uint8_t* data, int size) {
    auto* file = static_cast<SMemoryFile*>(opaque);
    // Grows only for the part past the end: with 100 bytes and position 90, a 20-byte write
    // replaces 10 bytes and extends the file to 110.
    if (file->position + size > file->bytes.size()) file->bytes.resize(file->position + size);
    std::memcpy(file->bytes.data() + file->position, data, size);
    file->position += size;
    return size;
}

std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<SMemoryFile*>(opaque);
    const auto size = static_cast<std::int64_t>(file->bytes.size());
    std::int64_t target = offset;
    // FFmpeg may combine AVSEEK_FORCE with the seek mode, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
        // A query for the size only; the position must not move.
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            target += static_cast<std::int64_t>(file->position);
            break;
        case SEEK_END:
            target += size;
            break;
        default:
            return -1;
    }
    if (target < 0) return -1;
    file->position = static_cast<std::size_t>(target);
    return target;
}

bool IsUsable(const SMovieDesc& desc) {
    const bool hasVideo = !desc.frames.empty();
    const bool hasAudio = !desc.samples.empty();
    if (!hasVideo && !hasAudio) return false;
    if (hasVideo) {
        // YUV 4:2:0 stores one chroma sample for each 2 x 2 block of pixels, hence the even sizes.
        if (desc.width < 2 || desc.height < 2 || desc.width % 2 != 0 || desc.height % 2 != 0) return false;
        if (desc.width > 4096 || desc.height > 4096) return false;
        if (desc.frameRateNumerator <= 0 || desc.frameRateDenominator <= 0 || desc.keyFrameInterval <= 0) {
            return false;
        }
        // EncodeVideoFrame hands the scaler a bare pointer, so the length has to match exactly: a
        // 4 x 2 picture needs 24 bytes.
        const std::size_t frameBytes = static_cast<std::size_t>(desc.width) * desc.height * 3;
        for (const auto& frame : desc.frames) {
            if (frame.size() != frameBytes) return false;
        }
    }
    if (hasAudio) {
        if (desc.channels < 1 || desc.channels > 2 || desc.sampleRate <= 0) return false;
        // Only whole sample frames are taken: 7 samples in stereo are refused.
        if (desc.samples.size() % desc.channels != 0) return false;
    }
    return true;
}

// Sends one frame (or the end, for null) to an encoder and writes whatever packets it gives back.
bool Encode(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
            AVPacket* packet) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    for (;;) {
        const int result = avcodec_receive_packet(codec, packet);
        // EAGAIN means that the encoder wants more input, the normal end after a frame; EOF is the
        // normal end after draining.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        // The muxer may pick its own time base when the header is written. With 1/1000, picture 3
        // at 30 frames a second goes from time 3 to time 100.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the same one
        // serves the next round.
        if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
}

// Good for one Run, which moves the bytes out. It keeps only a reference to the description, which
// must outlive it.
class CMovieEncoder {
public:
    explicit CMovieEncoder(const SMovieDesc& desc) : desc(desc) {}

    std::vector<std::uint8_t> Run() {
        AVFormatContext* rawFormat = nullptr;
        if (avformat_alloc_output_context2(&rawFormat, nullptr, "asf", nullptr) < 0) return {};
        format.reset(rawFormat);
        // Streams have to be added before the header is written, as the header describes them. A
        // kind without data gets no encoder, and EncodeAll tests for that.
        if (!desc.frames.empty() && !OpenVideo()) return {};
        if (!desc.samples.empty() && !OpenAudio()) return {};
        if (!OpenOutput()) return {};
        if (avformat_write_header(format.get(), nullptr) < 0) return {};
        packet.reset(av_packet_alloc());
        if (!packet || !EncodeAll()) return {};
        if (av_write_trailer(format.get()) < 0) return {};
        // Pushes what is still in the I/O buffer to the memory file before its bytes are taken.
        avio_flush(io.get());
        return std::move(file.bytes);
    }

private:
    bool OpenVideo() {
        const AVCodecID id = desc.videoCodec == EMovieVideoCodec::Wmv1 ? AV_CODEC_ID_WMV1 : AV_CODEC_ID_WMV2;
        const AVCodec* encoder = avcodec_find_encoder(id);
        if (encoder == nullptr) return false;
        video.reset(avcodec_alloc_context3(encoder));
        if (!video) return false;
        video->width = desc.width;
        video->height = desc.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // The inverse of the frame rate, so a picture's time is simply its index: at 30000/1001,
        // picture 30 stands at 1.001 seconds.
        video->time_base = AVRational{desc.frameRateDenominator, desc.frameRateNumerator};
        video->framerate = AVRational{desc.frameRateNumerator, desc.frameRateDenominator};
        video->gop_size = desc.keyFrameInterval;
        // A fine fixed quantiser: the tests compare decoded pictures with what went in.
        video->flags |= AV_CODEC_FLAG_QSCALE;
        // The quality is given in lambda units; the factor converts quantiser 2 to them.
        video->global_quality = FF_QP2LAMBDA * 2;
        // Has to be set before the encoder opens, since it decides whether the codec's setup data
        // goes to the container's header or into the packets.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video.get(), encoder, nullptr) < 0) return false;
        videoStream = avformat_new_stream(format.get(), nullptr);
        if (videoStream == nullptr) return false;
        // Copied only after opening, which is when the encoder fills in its setup data.
        if (avcodec_parameters_from_context(videoStream->codecpar, video.get()) < 0) return false;
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;

        // Source and target have the same size, so this only converts RGB to planar YUV.
        scale.reset(sws_getContext(desc.width, desc.height, AV_PIX_FMT_RGB24, desc.width, desc.height,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr));
        videoFrame.reset(av_frame_alloc());
        if (!scale || !videoFrame) return false;
        videoFrame->format = video->pix_fmt;
        videoFrame->width = desc.width;
        videoFrame->height = desc.height;
        return av_frame_get_buffer(videoFrame.get(), 0) >= 0;
    }

    bool OpenAudio() {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (encoder == nullptr) return false;
        audio.reset(avcodec_alloc_context3(encoder));
        if (!audio) return false;
        // Planar floats, one plane per channel; EncodeAudioBlock fills the planes on that
        // assumption.
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = desc.sampleRate;
        av_channel_layout_default(&audio->ch_layout, desc.channels);
        audio->bit_rate = 64000 * desc.channels;
        // Sound times count samples per channel, matching the sample index that EncodeAll
        // advances.
        audio->time_base = AVRational{1, desc.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio.get(), encoder, nullptr) < 0) return false;
        audioStream = avformat_new_stream(format.get(), nullptr);
        if (audioStream == nullptr) return false;
        if (avcodec_parameters_from_context(audioStream->codecpar, audio.get()) < 0) return false;
        audioStream->time_base = audio->time_base;

        audioFrame.reset(av_frame_alloc());
        // The encoder sets its block size on opening. With a size of 0, EncodeAll would never get
        // past the first block.
        if (!audioFrame || audio->frame_size <= 0) return false;
        audioFrame->format = audio->sample_fmt;
        audioFrame->nb_samples = audio->frame_size;
        audioFrame->sample_rate = audio->sample_rate;
        if (av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout) < 0) return false;
        return av_frame_get_buffer(audioFrame.get(), 0) >= 0;
    }

    bool OpenOutput() {
        constexpr int kBufferSize = 4096;
        // Has to come from FFmpeg's allocator, because the I/O context may reallocate it and the
        // deleter releases it with av_freep.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (buffer == nullptr) return false;
        io.reset(avio_alloc_context(buffer, kBufferSize, 1, &file, nullptr, WriteMemory, SeekMemory));
        if (!io) {
            // Without a context nothing owns the buffer yet, so it is released by hand.
            av_free(buffer);
            return false;
        }
        io->seekable = AVIO_SEEKABLE_NORMAL;
        format->pb = io.get();
        // Tells FFmpeg that the I/O context belongs to the caller and must not be closed by the
        // library.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        return true;
    }

    // Frames and sound blocks go out in time order, so that the container interleaves them.
    bool EncodeAll() {
        // Samples per channel. IsUsable checks the channel count only when there are samples, so a
        // silent movie may carry 0 here; the maximum avoids dividing by it.
        const std::size_t totalSamples = desc.samples.size() / std::max(desc.channels, 1);
        std::size_t frameIndex = 0;
        std::size_t sampleIndex = 0;
        for (;;) {
            const bool videoLeft = video && frameIndex < desc.frames.size();
            const bool audioLeft = audio && sampleIndex < totalSamples;
            if (!videoLeft && !audioLeft) break;
            // A stream that has run out counts as infinitely late, so the other one is chosen
            // until it ends too.
            const double videoTime = videoLeft ? static_cast<double>(frameIndex) * desc.frameRateDenominator /
                                                     desc.frameRateNumerator
                                               : std::numeric_limits<double>::max();
            const double audioTime = audioLeft ? static_cast<double>(sampleIndex) / desc.sampleRate
                                               : std::numeric_limits<double>::max();
            // A tie goes to the picture. At 30 frames a second with blocks of 2048 samples at
            // 44100 Hz, the order is picture 0 (0 s), block 0 (0 s), picture 1 (0.033 s), block 1
            // (0.046 s), picture 2 (0.067 s).
            if (videoTime <= audioTime) {
                if (!EncodeVideoFrame(frameIndex++)) return false;
            } else {
                if (!EncodeAudioBlock(sampleIndex, totalSamples)) return false;
                sampleIndex += audio->frame_size;
            }
        }
        // Encoders can hold packets back, so both are drained before Run writes the trailer;
        // afterwards they accept no more frames.
        if (video && !Encode(format.get(), video.get(), videoStream, nullptr, packet.get())) return false;
        if (audio && !Encode(format.get(), audio.get(), audioStream, nullptr, packet.get())) return false;
        return true;
    }

    bool EncodeVideoFrame(std::size_t index) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        if (av_frame_make_writable(videoFrame.get()) < 0) return false;
        const std::uint8_t* source[1] = {desc.frames[index].data()};
        const int sourceStride[1] = {desc.width * 3};
        // The target rows can be padded for alignment, so the frame's own line sizes are passed
        // instead of the width.
        sws_scale(scale.get(), source, sourceStride, 0, desc.height, videoFrame->data, videoFrame->linesize);
        videoFrame->pts = static_cast<std::int64_t>(index);
        return Encode(format.get(), video.get(), videoStream, videoFrame.get(), packet.get());
    }

    // The last block is padded with silence: the encoder takes whole blocks only.
    bool EncodeAudioBlock(std::size_t first, std::size_t total) {
        if (av_frame_make_writable(audioFrame.get()) < 0) return false;
        for (int channel = 0; channel < desc.channels; ++channel) {
            auto* out = reinterpret_cast<float*>(audioFrame->data[channel]);
            for (int i = 0; i < audio->frame_size; ++i) {
                const std::size_t sample = first + i;
                // Picks one channel out of the interleaved samples (in stereo, sample 5 of channel
                // 1 is element 11) and scales it to -1 up to just below 1: 16384 becomes 0.5.
                out[i] = sample < total ? desc.samples[sample * desc.channels + channel] / 32768.0f : 0.0f;
            }
        }
        // Past the encoder's start-up delay, so that no packet time is negative and the container does not
        // shift the pictures to make room.
        audioFrame->pts = static_cast<std::int64_t>(first) + audio->initial_padding;
        return Encode(format.get(), audio.get(), audioStream, audioFrame.get(), packet.get());
    }

    const SMovieDesc& desc;
    SMemoryFile file;
    // Members are destroyed in reverse order, so the format context goes before the I/O context it
    // points to, and that before the memory file its callbacks use.
    CIo io;
    CFormat format;
    CCodec video;
    CCodec audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    CScale scale;
    CFrame videoFrame;
    CFrame audioFrame;
    CPacket packet;
};

}  // namespace

std::vector<std::uint8_t> WriteMovie(const SMovieDesc& desc) {
    if (!IsUsable(desc)) return {};
    return CMovieEncoder(desc).Run();
}

}  // namespace content
