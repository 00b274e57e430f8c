/*
 * Opens a movie through the FFmpeg libraries, reads all its packets once to check it, and then
 * hands out decoded units: pictures as bottom-up RGB24, or bare times when only sound is played.
 * One stream drives the output, the pictures if they are played, else the sound. Checking leaves
 * the file at its end, so a seek must come before decoding; it queues the unit that shows the
 * wanted position and the one after it, and reading empties that queue before it decodes more. The
 * demuxer, packet and frame are shared by these steps without a lock, so calls on one decoder must
 * not overlap.
 */
#include "platform/dshow/dshow_local.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

#include "platform/media/media_library.h"

namespace dshow {

namespace {

// Larger pictures are refused: the graph would hand the renderer more than it can ever draw.
constexpr LONG kMaxPictureSide = 4096;
// FFmpeg states container times in microseconds; one is ten 100-ns units.
constexpr REFERENCE_TIME kUnitsPerMicrosecond = 10;
constexpr AVRational kReferenceTimeBase = {1, 10000000};
// Stream ends that differ from the stated duration by rounding only are consistent.
constexpr REFERENCE_TIME kEndTolerance = 20000;
// Stated durations and start times beyond two days are damage; within it no time arithmetic can overflow.
constexpr std::int64_t kTimeLimitMicroseconds = 2LL * 24 * 3600 * 1000000;

// Each frees its object through the libraries that made it.
struct SFormatDeleter {
    // Stays null in an empty pointer made from nullptr, as OpenDecoder returns on failure;
    // unique_ptr does not call the deleter then.
    const media::SMediaLibrary* lib = nullptr;
    void operator()(AVFormatContext* format) const { lib->avformat_close_input(&format); }
};
struct SCodecDeleter {
    const media::SMediaLibrary* lib = nullptr;
    void operator()(AVCodecContext* codec) const { lib->avcodec_free_context(&codec); }
};
struct SFrameDeleter {
    const media::SMediaLibrary* lib = nullptr;
    void operator()(AVFrame* frame) const { lib->av_frame_free(&frame); }
};
struct SPacketDeleter {
    const media::SMediaLibrary* lib = nullptr;
    void operator()(AVPacket* packet) const { lib->av_packet_free(&packet); }
};
struct SImageDeleter {
    const media::SMediaLibrary* lib = nullptr;
    void operator()(std::uint8_t* image) const { lib->av_free(image); }
};

using CFormat = std::unique_ptr<AVFormatContext, SFormatDeleter>;
using CCodec = std::unique_ptr<AVCodecContext, SCodecDeleter>;
using CFrame = std::unique_ptr<AVFrame, SFrameDeleter>;
using CPacket = std::unique_ptr<AVPacket, SPacketDeleter>;
using CImage = std::unique_ptr<std::uint8_t, SImageDeleter>;

// Answers null on any failure; the context is owned from the moment it exists, so the early
// returns free it.
CCodec OpenDecoder(const media::SMediaLibrary* lib, const AVStream* stream) {
    const AVCodec* codec = lib->avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    CCodec context(lib->avcodec_alloc_context3(codec), {lib});
    if (!context) return nullptr;
    if (lib->avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    if (lib->avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

// What the check of every packet learnt about one stream.
struct SStreamScan {
    int packets = 0;
    // Packets that carry a time; the start fields mean nothing while this is 0.
    int timedPackets = 0;
    // In the stream's own time base, unlike the fields below. The lowest value lets the first
    // packet pass the test for time running backwards.
    std::int64_t lastDts = std::numeric_limits<std::int64_t>::min();
    REFERENCE_TIME firstStart = 0;
    REFERENCE_TIME lastStart = 0;
    // Length of the packet with the latest start, 0 if it states none.
    REFERENCE_TIME lastLength = 0;
    // Smallest step forward from the latest start so far, 0 until there is one.
    REFERENCE_TIME smallestGap = 0;
};

}  // namespace

struct CMovieDecoder::SState {
    explicit SState(const media::SMediaLibrary* lib)
        : lib(lib),
          format(nullptr, {lib}),
          video(nullptr, {lib}),
          audio(nullptr, {lib}),
          packet(nullptr, {lib}),
          frame(nullptr, {lib}),
          scratch(nullptr, {lib}) {}

    const media::SMediaLibrary* lib = nullptr;
    CFormat format;
    CCodec video;
    CCodec audio;
    // -1 when there is no such stream, or, for sound, no decoder for it.
    int videoIndex = -1;
    int audioIndex = -1;
    bool playVideo = false;
    bool playAudio = false;
    // The sent end of input: the decoders give what they hold, then end.
    bool draining = false;
    CPacket packet;
    CFrame frame;
    // A plain pointer that the destructor frees; it stays null until a picture is converted, which
    // sws_freeContext accepts.
    SwsContext* scale = nullptr;
    // One converted picture, rows top to bottom; its rows are padded for the scaler and may be
    // longer than the renderer's.
    CImage scratch;
    int scratchStride = 0;
    SMovieInfo info;
    // The container's start time in 100-ns units, taken off timestamps so that positions count
    // from 0.
    REFERENCE_TIME origin = 0;
    // Time of the latest unit, from which a unit without a timestamp gets its own.
    REFERENCE_TIME lastTime = 0;
    // Units that Seek had to decode to find its place, at most two, still to be handed out.
    std::deque<SMediaUnit> ahead;

    ~SState() { lib->sws_freeContext(scale); }

    AVCodecContext* Primary() const { return playVideo ? video.get() : playAudio ? audio.get() : nullptr; }
    // Answers the sound's index even when nothing is played, so Primary must be checked first.
    int PrimaryIndex() const { return playVideo ? videoIndex : audioIndex; }

    // Times a damaged file states may be anywhere: they saturate rather than wrap.
    REFERENCE_TIME TimeOf(std::int64_t timestamp, int streamIndex) const {
        // With a time base of 1/90000, timestamp 180000 becomes 20000000; an origin of 5000000
        // then leaves 15000000, or 1.5 seconds.
        const std::int64_t time =
            lib->av_rescale_q(timestamp, format->streams[streamIndex]->time_base, kReferenceTimeBase);
        REFERENCE_TIME relative = 0;
        if (__builtin_sub_overflow(time, origin, &relative)) {
            // The subtraction overflows only when time and origin differ in sign, so the sign of
            // time tells which end was passed.
            return time < 0 ? std::numeric_limits<REFERENCE_TIME>::min()
                            : std::numeric_limits<REFERENCE_TIME>::max();
        }
        return relative;
    }

    bool Check(std::string& failure);
    bool Decode(SMediaUnit& unit);
    bool MakeUnit(SMediaUnit& unit);
    void DiscardSound();
};

// Demuxes every packet once: a read error, a packet cut short by the end of the file, time running
// backwards, or streams that end well before the stated duration make the file unusable.
bool CMovieDecoder::SState::Check(std::string& failure) {
    // Slot 0 is the pictures and slot 1 the sound, in the same order as the indices below.
    SStreamScan scans[2];
    const int indices[2] = {videoIndex, audioIndex};
    int result = 0;
    while ((result = lib->av_read_frame(format.get(), packet.get())) >= 0) {
        const int which = packet->stream_index == videoIndex   ? 0
                          : packet->stream_index == audioIndex ? 1
                                                               : -1;
        if (which < 0) {
            lib->av_packet_unref(packet.get());
            continue;
        }
        const AVStream* stream = format->streams[packet->stream_index];
        // A demuxer that cuts packets by their stated length never reads past the end for a whole one;
        // streams with a parser read ahead to find where packets end.
        const bool cutShort =
            format->pb != nullptr && format->pb->eof_reached && lib->av_stream_get_parser(stream) == nullptr;
        const bool corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        // Each time stands in for the other when one is missing; with neither, the packet skips
        // the time checks.
        const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : dts;
        SStreamScan& scan = scans[which];
        const bool backwards = dts != AV_NOPTS_VALUE && dts < scan.lastDts;
        if (dts != AV_NOPTS_VALUE) scan.lastDts = dts;
        bool outside = false;
        if (pts != AV_NOPTS_VALUE) {
            const REFERENCE_TIME start = TimeOf(pts, packet->stream_index);
            // For a stated 10 seconds (100000000), starts from -100000000 up to just below
            // 100020000 pass; the room below 0 admits packets that lead in before the start.
            outside = start < -info.duration || start >= info.duration + kEndTolerance;
            const REFERENCE_TIME gap = start - scan.lastStart;
            // Packets come in decoding order, so a start may step back; such gaps are negative and
            // are not counted.
            if (scan.timedPackets > 0 && gap > 0 && (scan.smallestGap == 0 || gap < scan.smallestGap)) {
                scan.smallestGap = gap;
            }
            scan.firstStart = scan.timedPackets > 0 ? std::min(scan.firstStart, start) : start;
            scan.lastStart = scan.timedPackets > 0 ? std::max(scan.lastStart, start) : start;
            ++scan.timedPackets;
            // True when this packet is the latest so far, as lastStart has just been updated.
            if (start == scan.lastStart) {
                scan.lastLength = lib->av_rescale_q(std::max<std::int64_t>(packet->duration, 0),
                                                    stream->time_base, kReferenceTimeBase);
            }
        }
        ++scan.packets;
        // The verdicts are already held in flags, so the packet can be released ahead of the early
        // return.
        lib->av_packet_unref(packet.get());
        if (cutShort || corrupt || backwards || outside) {
            failure = cutShort    ? "a packet is cut short by the end of the file"
                      : corrupt   ? "a packet is marked corrupt"
                      : backwards ? "packet times run backwards"
                                  : "a packet lies outside the stated duration";
            return false;
        }
    }
    if (result != AVERROR_EOF) {
        failure = "reading the packets failed";
        return false;
    }
    REFERENCE_TIME dataEnd = 0;
    REFERENCE_TIME tolerance = kEndTolerance;
    for (int which = 0; which < 2; ++which) {
        if (indices[which] < 0) continue;
        const SStreamScan& scan = scans[which];
        if (scan.packets == 0) {
            failure = "a stream has no packets";
            return false;
        }
        // The stream that reaches furthest counts. At 25 pictures a second, a last start of
        // 99600000 plus 400000 gives an end of 100000000, and half a gap raises the tolerance to
        // 200000.
        dataEnd = std::max(dataEnd, scan.lastStart + std::max(scan.lastLength, scan.smallestGap));
        tolerance = std::max(tolerance, scan.smallestGap / 2);
    }
    if (info.duration > dataEnd + tolerance) {
        failure = "the data ends before the stated duration";
        return false;
    }
    // The container may not state the frame rate; the pictures' own times tell it best.
    const SStreamScan& pictures = scans[0];
    if (videoIndex >= 0 && pictures.timedPackets >= 2) {
        // 250 pictures have 249 gaps between them: 99600000 / 249 = 400000, or 40 ms. This
        // replaces the rate guessed in Open.
        info.averageFrameTime = (pictures.lastStart - pictures.firstStart) / (pictures.timedPackets - 1);
    }
    return true;
}

// Takes out every frame the packet yields, because a decoder whose output is left inside stops
// accepting input. The shared frame is free here, as Decode calls this only after its own decoder
// had none to give; the packet stays the caller's to release.
void CMovieDecoder::SState::DiscardSound() {
    if (lib->avcodec_send_packet(audio.get(), packet.get()) < 0) return;
    while (lib->avcodec_receive_frame(audio.get(), frame.get()) == 0) lib->av_frame_unref(frame.get());
}

// The next decoded unit of the played stream, in file order. Packets that do not decode are skipped.
bool CMovieDecoder::SState::Decode(SMediaUnit& unit) {
    AVCodecContext* primary = Primary();
    if (primary == nullptr) return false;
    for (;;) {
        // Asked before more input is sent, since one packet may yield several frames and a decoder
        // that still holds output can refuse a packet.
        const int received = lib->avcodec_receive_frame(primary, frame.get());
        if (received == 0) {
            const bool made = MakeUnit(unit);
            lib->av_frame_unref(frame.get());
            if (made) return true;
            continue;
        }
        // EAGAIN means the decoder wants another packet; other errors, and the end after draining,
        // finish the stream.
        if (received != AVERROR(EAGAIN) || draining) return false;
        if (lib->av_read_frame(format.get(), packet.get()) < 0) {
            // A read error is treated like the end of the file. The null packet makes the decoder
            // release the pictures it holds back for reordering.
            draining = true;
            lib->avcodec_send_packet(primary, nullptr);
            continue;
        }
        if (packet->stream_index == PrimaryIndex()) {
            lib->avcodec_send_packet(primary, packet.get());
        } else if (playVideo && playAudio && packet->stream_index == audioIndex) {
            DiscardSound();
        }
        lib->av_packet_unref(packet.get());
    }
}

bool CMovieDecoder::SState::MakeUnit(SMediaUnit& unit) {
    const std::int64_t timestamp = frame->best_effort_timestamp;
    unit.time =
        timestamp != AV_NOPTS_VALUE ? TimeOf(timestamp, PrimaryIndex()) : lastTime + info.averageFrameTime;
    // Set before the conversion that may still fail, so a skipped picture keeps its place when the
    // next one has no timestamp.
    lastTime = unit.time;
    unit.picture = playVideo;
    if (!playVideo) {
        // The caller may pass a unit that still holds an earlier picture.
        unit.pixels.clear();
        return true;
    }
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return false;
    // Pictures whose size changed midway are scaled to the size the renderer accepted.
    scale = lib->sws_getCachedContext(scale, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), info.width, info.height,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The call may already have freed the old context, so its null result is stored rather than
    // kept aside; the next picture then starts afresh.
    if (scale == nullptr) return false;
    std::uint8_t* scratchPlanes[4] = {scratch.get(), nullptr, nullptr, nullptr};
    const int scratchStrides[4] = {scratchStride, 0, 0, 0};
    if (lib->sws_scale(scale, frame->data, frame->linesize, 0, frame->height, scratchPlanes,
                       scratchStrides) <= 0) {
        return false;
    }
    // The renderer takes rows bottom to top, each padded to 4 bytes.
    const LONG stride = PictureStride(info.width);
    const std::size_t rowBytes = static_cast<std::size_t>(info.width) * 3;
    // Filling with zeros first settles the padding: at width 101 a row has 303 bytes of pixels and
    // one zero byte. At height 480, scratch row 0 is then copied to row 479.
    unit.pixels.assign(static_cast<std::size_t>(stride) * info.height, 0);
    for (LONG row = 0; row < info.height; ++row) {
        std::memcpy(unit.pixels.data() + static_cast<std::size_t>(info.height - 1 - row) * stride,
                    scratch.get() + static_cast<std::size_t>(row) * scratchStride, rowBytes);
    }
    return true;
}

CMovieDecoder::CMovieDecoder(std::unique_ptr<SState> state) : state(std::move(state)) {}

// Defined here because deleting the state needs SState to be complete.
CMovieDecoder::~CMovieDecoder() = default;

// Answers null with the reason in failure. The duration, origin, packet and frame must be set
// before Check, which uses them all.
std::unique_ptr<CMovieDecoder> CMovieDecoder::Open(const std::string& hostPath, std::string& failure) {
    const media::SMediaLibrary* lib = media::GetMediaLibrary();
    if (lib == nullptr) {
        failure = "the movie libraries are missing";
        return nullptr;
    }
    auto state = std::make_unique<SState>(lib);
    AVFormatContext* format = nullptr;
    if (lib->avformat_open_input(&format, hostPath.c_str(), nullptr, nullptr) < 0) {
        failure = "the file does not open as a movie";
        return nullptr;
    }
    // Owned only from here: avformat_open_input frees its own context when it fails.
    state->format.reset(format);
    if (lib->avformat_find_stream_info(format, nullptr) < 0) {
        failure = "the streams cannot be read";
        return nullptr;
    }
    state->videoIndex = lib->av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    state->audioIndex = lib->av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A search that finds nothing answers a negative error code; these are folded into -1.
    state->videoIndex = std::max(state->videoIndex, -1);
    state->audioIndex = std::max(state->audioIndex, -1);
    SMovieInfo& info = state->info;
    if (state->videoIndex >= 0) {
        AVStream* stream = format->streams[state->videoIndex];
        const int width = stream->codecpar->width;
        const int height = stream->codecpar->height;
        if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
            lib->av_image_check_size(width, height, 0, nullptr) < 0) {
            failure = "the picture size is out of range";
            return nullptr;
        }
        state->video = OpenDecoder(lib, stream);
        // Pictures that cannot be decoded refuse the whole file, unlike sound.
        if (!state->video) {
            failure = "the pictures have no decoder";
            return nullptr;
        }
        info.hasVideo = true;
        info.width = width;
        info.height = height;
        const AVRational rate = lib->av_guess_frame_rate(format, stream, nullptr);
        // 25/1 pictures a second gives 400000. It stands only if Check finds fewer than two timed
        // pictures.
        if (rate.num > 0 && rate.den > 0)
            info.averageFrameTime = lib->av_rescale(10000000, rate.den, rate.num);
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        if (lib->av_image_alloc(planes, strides, width, height, AV_PIX_FMT_BGR24, 64) < 0) {
            failure = "no memory for a picture";
            return nullptr;
        }
        // The first plane's address is also that of the whole allocation, so it is the one to
        // free.
        state->scratch.reset(planes[0]);
        state->scratchStride = strides[0];
    }
    if (state->audioIndex >= 0) {
        state->audio = OpenDecoder(lib, format->streams[state->audioIndex]);
        // A sound track without a decoder is left out; the pictures still play.
        if (!state->audio) state->audioIndex = -1;
    }
    info.hasAudio = state->audioIndex >= 0;
    if (!info.hasVideo && !info.hasAudio) {
        failure = "no stream decodes";
        return nullptr;
    }
    // Check measures packet times and the end of the data against the duration, so a file without
    // one is refused.
    if (format->duration == AV_NOPTS_VALUE || format->duration <= 0) {
        failure = "no stated duration";
        return nullptr;
    }
    const std::int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    if (format->duration > kTimeLimitMicroseconds || start < -kTimeLimitMicroseconds ||
        start > kTimeLimitMicroseconds) {
        failure = "the stated duration or start is out of range";
        return nullptr;
    }
    info.duration = format->duration * kUnitsPerMicrosecond;
    state->origin = start * kUnitsPerMicrosecond;
    state->packet.reset(lib->av_packet_alloc());
    state->frame.reset(lib->av_frame_alloc());
    if (!state->packet || !state->frame) {
        failure = "no memory for decoding";
        return nullptr;
    }
    if (!state->Check(failure)) return nullptr;

    std::unique_ptr<CMovieDecoder> decoder(new CMovieDecoder(std::move(state)));
    // Streams must be chosen before the seek, as Decode yields nothing without a played one.
    decoder->SelectStreams(decoder->state->info.hasVideo, decoder->state->info.hasAudio);
    // Seek also succeeds when nothing decodes, so the empty queue is tested separately.
    if (!decoder->Seek(0) || decoder->state->ahead.empty()) {
        failure = "the first unit does not decode";
        return nullptr;
    }
    return decoder;
}

const SMovieInfo& CMovieDecoder::Info() const {
    return state->info;
}

// A stream the movie lacks stays off even if asked for. Queued units and decoder contents are left
// alone, so a change should be followed by a Seek.
void CMovieDecoder::SelectStreams(bool video, bool audio) {
    state->playVideo = video && state->info.hasVideo;
    state->playAudio = audio && state->info.hasAudio;
}

bool CMovieDecoder::Seek(REFERENCE_TIME position) {
    SState& s = *state;
    // Cleared before the file is moved, so a failed seek leaves no units from the old position.
    s.ahead.clear();
    s.draining = false;
    s.lastTime = 0;
    // Back to the container's clock, in microseconds: position 15000000 with origin 5000000 gives
    // 2000000.
    const std::int64_t target = (position + s.origin) / kUnitsPerMicrosecond;
    if (s.lib->avformat_seek_file(s.format.get(), -1, std::numeric_limits<std::int64_t>::min(), target,
                                  target, 0) < 0) {
        return false;
    }
    // Both decoders drop the frames they hold from the old position, and leave the drained state
    // they may be in.
    if (s.video) s.lib->avcodec_flush_buffers(s.video.get());
    if (s.audio) s.lib->avcodec_flush_buffers(s.audio.get());
    // The seek lands on a key frame at or before the position; decode on to the unit that shows it.
    SMediaUnit current;
    if (!s.Decode(current)) return true;
    // A unit shows until the next one starts, so one more must be decoded to know. At position
    // 1000000, with units at 800000 and 1200000, both are queued; past the last unit, that last
    // one is.
    for (;;) {
        SMediaUnit next;
        if (!s.Decode(next)) {
            s.ahead.push_back(std::move(current));
            return true;
        }
        if (next.time > position) {
            s.ahead.push_back(std::move(current));
            s.ahead.push_back(std::move(next));
            return true;
        }
        current = std::move(next);
    }
}

// Queued units come first because the file already stands beyond them. False means that no more
// units decode.
bool CMovieDecoder::ReadUnit(SMediaUnit& unit) {
    if (!state->ahead.empty()) {
        unit = std::move(state->ahead.front());
        state->ahead.pop_front();
        return true;
    }
    return state->Decode(unit);
}

}  // namespace dshow
