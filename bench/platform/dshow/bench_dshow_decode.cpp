// The movie pictures the graph hands its renderer (decoded, converted to RGB24 and turned bottom-up with
// padded rows) beside plain decoding and conversion with the same libraries, on the same 1280 x 720 movie.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/dshow_local.h"
#include "tools/content/movie_writer.h"

namespace {

// Compares the time per picture of the project's movie decoder with a direct loop over
// libavformat, libavcodec and libswscale. Both play the same generated clip and go back to its
// start when it ends, so the timed loops can run for more pictures than the clip holds. The clip
// is written to the temporary directory on first use and deleted by main once the runs are over. A
// ratio above 1 means the decoder's picture costs more than the plain one.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 60;

// The static initialiser writes the file once, and later calls only return its path. All frames
// are held in memory until they are encoded: 1280 x 720 x 3 is 2,764,800 bytes each, about 166 MB
// for 60.
std::string MoviePath() {
    static const std::string path = [] {
        content::SMovieDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        for (int i = 0; i < kFrames; ++i) {
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
            // A ramp over the pixels, offset by 40 per colour channel and moved on by 5 per frame,
            // so successive pictures differ. Byte 4 of frame 2 is pixel 1, channel 1: 1 + 10 + 40
            // = 51. The remainder by 251 keeps values within a byte and shifts the ramp from row
            // to row.
            for (std::size_t p = 0; p < rgb.size(); ++p)
                rgb[p] = static_cast<std::uint8_t>((p / 3 + i * 5 + p % 3 * 40) % 251);
            desc.frames.push_back(std::move(rgb));
        }
        const std::vector<std::uint8_t> bytes = content::WriteMovie(desc);
        const std::string file =
            (std::filesystem::temp_directory_path() / "varnholt_bench_movie.wmv").string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return file;
    }();
    return path;
}

void BM_GraphPictures(benchmark::State& state) {
    std::string failure;
    auto decoder = dshow::CMovieDecoder::Open(MoviePath(), failure);
    if (!decoder) {
        state.SkipWithError(failure.c_str());
        return;
    }
    dshow::SMediaUnit unit;
    for (auto _ : state) {
        // A failed read is taken as the end of the movie: rewind and read again. The rewind is
        // inside the timed loop, as it is in the plain version.
        if (!decoder->ReadUnit(unit)) {
            decoder->Seek(0);
            decoder->ReadUnit(unit);
        }
        benchmark::DoNotOptimize(unit.pixels.data());
    }
}
BENCHMARK(BM_GraphPictures)->Unit(benchmark::kMillisecond);

void BM_PlainDecodeAndConvert(benchmark::State& state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, MoviePath().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("the movie does not open");
        return;
    }
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[video]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[video]->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // BGR24 has the byte order of Windows RGB24 pictures. The rows stay top-down here, so turning
    // the picture over is work that only the other benchmark carries.
    av_image_alloc(planes, strides, kWidth, kHeight, AV_PIX_FMT_BGR24, 64);
    for (auto _ : state) {
        for (;;) {
            // The decoder is asked for a picture before it is fed, since a packet need not yield
            // one at once. Packets are read only while it has none ready, and each iteration ends
            // with exactly one picture.
            if (avcodec_receive_frame(context, frame) == 0) break;
            if (av_read_frame(format, packet) < 0) {
                // The upper limit of 0 makes the seek land at or before the start. The decoder
                // must then be flushed, or it would carry pictures and state from the end of the
                // clip into the beginning.
                avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0);
                avcodec_flush_buffers(context);
                continue;
            }
            if (packet->stream_index == video) avcodec_send_packet(context, packet);
            // Each successful read hands over a reference to the packet's data, so it is dropped
            // for packets of other streams as well.
            av_packet_unref(packet);
        }
        // The same context comes back while sizes and formats stay unchanged, so only the first
        // picture pays for setting up the conversion.
        scale = sws_getCachedContext(scale, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
        av_frame_unref(frame);
        benchmark::DoNotOptimize(planes[0]);
    }
    // av_image_alloc makes one block, with the first plane pointer at its start, so this frees the
    // whole picture.
    av_freep(&planes[0]);
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
}
BENCHMARK(BM_PlainDecodeAndConvert)->Unit(benchmark::kMillisecond);

// Prints the console report and keeps each benchmark's time per picture for the ratio.

}  // namespace

int main(int argc, char** argv) {
    const int status = RunWithRatios(argc, argv,
                                     {{"graph picture / plain decode and convert (1280 x 720)",
                                       "BM_GraphPictures", "BM_PlainDecodeAndConvert"}});
    // Has to wait until the runs are over, because both benchmarks open the file by this path.
    std::filesystem::remove(MoviePath());
    return status;
}
