// Internals of the movie graph shared by its source files: the decoder and the movie source filter.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace dshow {

// Bytes per picture row handed to the renderer: three per pixel, padded to a multiple of 4.
constexpr LONG PictureStride(LONG width) {
    return (width * 3 + 3) & ~3;
}

// One decoded unit for the streaming thread to present at its time: a picture (RGB24 rows bottom to top,
// PictureStride(width) x height bytes) or a block of sound, which carries no data while sound is
// discarded.
struct SMediaUnit {
    REFERENCE_TIME time = 0;
    bool picture = false;
    std::vector<BYTE> pixels;
};

struct SMovieInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    LONG width = 0;
    LONG height = 0;
    REFERENCE_TIME duration = 0;
    REFERENCE_TIME averageFrameTime = 0;
};

// Reads and decodes one movie file. Used by one thread at a time: the graph's streaming thread while it
// runs, else the thread that drives the graph.
class CMovieDecoder {
public:
    // Opens the file and demuxes it once to check it: a file that does not open, whose data is short or
    // inconsistent, or whose first unit does not decode, gives null and says where it failed.
    static std::unique_ptr<CMovieDecoder> Open(const std::string& hostPath, std::string& failure);
    ~CMovieDecoder();

    const SMovieInfo& Info() const;
    // ReadUnit answers pictures while video plays, else sound blocks; sound that plays beside pictures is
    // decoded as it is read and discarded.
    void SelectStreams(bool video, bool audio);
    // The next ReadUnit answers the unit showing `position` (from the start of the movie). False when the
    // file cannot seek.
    bool Seek(REFERENCE_TIME position);
    // False at the end of the movie.
    bool ReadUnit(SMediaUnit& unit);

private:
    struct SState;
    explicit CMovieDecoder(std::unique_ptr<SState> state);
    std::unique_ptr<SState> state;
};

// The movie file source (the ASF reader's stand-in): loads one file and shows an "Output" pin when the
// file has pictures.
class CMovieSource final : public IBaseFilter, public IFileSourceFilter {
public:
    CMovieSource();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT FindPin(const wchar_t* id, IPin** pin) override;
    HRESULT Load(const wchar_t* fileName, const AM_MEDIA_TYPE* type) override;

    // Null until a file has loaded; the graph that renders this source drives it.
    CMovieDecoder* Decoder() const { return decoder.get(); }
    // Where the last load failed, for tests and the debugger.
    const std::string& LoadFailure() const { return loadFailure; }

private:
    ~CMovieSource() override;

    std::atomic<ULONG> refs{1};
    std::unique_ptr<CMovieDecoder> decoder;
    std::string loadFailure;
};

// The source's output pin; it keeps its source alive.
class CMovieSourcePin final : public IPin {
public:
    explicit CMovieSourcePin(CMovieSource* source);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    CMovieSource* Source() const { return source; }

private:
    ~CMovieSourcePin() override;

    std::atomic<ULONG> refs{1};
    CMovieSource* source;
};

}  // namespace dshow
