// The movie and xWMA decoders' libraries (libavformat, libavcodec, libswscale, libavutil), opened with
// dlopen on the first movie or xWMA voice rather than linked: they bring about a hundred more shared
// libraries, which would all load at every start. The callers reach each function through the table here;
// a machine without the libraries starts all the same, and its movies and xWMA sounds fail to load as
// damaged files do.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace media {

enum EMediaLibrary { kFormatLibrary, kCodecLibrary, kScaleLibrary, kUtilLibrary, kMediaLibraryCount };

// Every function the platform layer calls, with the library that exports it.
#define VARNHOLT_MEDIA_FUNCTIONS(X)                 \
    X(kFormatLibrary, avformat_open_input)          \
    X(kFormatLibrary, avformat_find_stream_info)    \
    X(kFormatLibrary, avformat_seek_file)           \
    X(kFormatLibrary, avformat_close_input)         \
    X(kFormatLibrary, av_find_best_stream)          \
    X(kFormatLibrary, av_guess_frame_rate)          \
    X(kFormatLibrary, av_read_frame)                \
    X(kFormatLibrary, av_stream_get_parser)         \
    X(kCodecLibrary, avcodec_find_decoder)          \
    X(kCodecLibrary, avcodec_alloc_context3)        \
    X(kCodecLibrary, avcodec_parameters_to_context) \
    X(kCodecLibrary, avcodec_open2)                 \
    X(kCodecLibrary, avcodec_send_packet)           \
    X(kCodecLibrary, avcodec_receive_frame)         \
    X(kCodecLibrary, avcodec_flush_buffers)         \
    X(kCodecLibrary, avcodec_free_context)          \
    X(kCodecLibrary, av_packet_alloc)               \
    X(kCodecLibrary, av_new_packet)                 \
    X(kCodecLibrary, av_packet_unref)               \
    X(kCodecLibrary, av_packet_free)                \
    X(kScaleLibrary, sws_getCachedContext)          \
    X(kScaleLibrary, sws_scale)                     \
    X(kScaleLibrary, sws_freeContext)               \
    X(kUtilLibrary, av_frame_alloc)                 \
    X(kUtilLibrary, av_frame_unref)                 \
    X(kUtilLibrary, av_frame_free)                  \
    X(kUtilLibrary, av_image_check_size)            \
    X(kUtilLibrary, av_image_alloc)                 \
    X(kUtilLibrary, av_channel_layout_default)      \
    X(kUtilLibrary, av_mallocz)                     \
    X(kUtilLibrary, av_free)                        \
    X(kUtilLibrary, av_rescale)                     \
    X(kUtilLibrary, av_rescale_q)

// One entry per function, named after it.
struct SMediaLibrary {
#define VARNHOLT_MEDIA_ENTRY(library, name) decltype(&::name) name = nullptr;
    VARNHOLT_MEDIA_FUNCTIONS(VARNHOLT_MEDIA_ENTRY)
#undef VARNHOLT_MEDIA_ENTRY
};

// The sonames of the libraries whose headers this was built with, in EMediaLibrary order; the dynamic
// loader looks for them on its usual path.
extern const char* const kMediaLibraryNames[kMediaLibraryCount];

// Opens the libraries of these names and finds every function: true with `library` filled; false, with
// nothing left open and the loader's reason in `failure`, when a library or a function is missing. What
// opens stays loaded for the life of the process.
bool OpenMediaLibrary(const char* const (&names)[kMediaLibraryCount], SMediaLibrary* library,
                      std::string* failure);

// The process's table, opened with kMediaLibraryNames on the first call; null on a machine without the
// libraries, which the first call also tells the debug output. Any thread may call it.
const SMediaLibrary* GetMediaLibrary();

}  // namespace media
