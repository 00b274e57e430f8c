// What the movie tests share: movies written with the content writer into the test's home folder, a
// renderer that keeps what the graph gives it, and a graph built the way the game builds one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_base_renderer.h"
#include "tools/content/movie_writer.h"

namespace dshow_test {

using dshow::HRESULT;
using dshow::REFERENCE_TIME;

constexpr REFERENCE_TIME kSecond = 10000000;

// Picture i of a test movie: red rises from left to right, green from top to bottom, and the blue of
// the whole picture tells the frame: 16 + 8 x i.
std::vector<std::uint8_t> MakePicture(int width, int height, int index);
int FrameOfPicture(const std::vector<std::uint8_t>& rgb);

content::SMovieDesc MakeMovie(int width, int height, int frames, int rateNumerator = 30,
                              int rateDenominator = 1);
// One second of a quiet tone per `seconds`, stereo at 44,100 Hz.
std::vector<std::int16_t> MakeSound(double seconds);

// The pictures a renderer received, turned back into top-down R, G, B rows.
std::vector<std::uint8_t> SampleToPicture(const std::vector<std::uint8_t>& sample, int width, int height);

// Mean and largest difference of two pictures, over every byte.
struct SPictureDifference {
    double mean = 0.0;
    int largest = 0;
};
SPictureDifference ComparePictures(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

class CTestRenderer : public dshow::CBaseVideoRenderer {
public:
    CTestRenderer();

    HRESULT CheckMediaType(const dshow::CMediaType* type) override;
    HRESULT SetMediaType(const dshow::CMediaType* type) override;
    HRESULT DoRenderSample(dshow::IMediaSample* sample) override;
    void OnReceiveFirstSample(dshow::IMediaSample* sample) override;

    // What the test makes the renderer answer.
    HRESULT checkAnswer = win32::S_OK;
    HRESULT setAnswer = win32::S_OK;

    // What it saw; the samples arrive on the streaming thread.
    int checkCalls = 0;
    dshow::AM_MEDIA_TYPE offered{};
    dshow::VIDEOINFOHEADER offeredFormat{};
    std::vector<std::vector<std::uint8_t>> Rendered() const;
    std::vector<std::vector<std::uint8_t>> FirstSamples() const;
    std::vector<std::thread::id> Threads() const;
    // Waits (a few seconds at most) until this many samples were rendered.
    bool WaitForRendered(std::size_t count);

private:
    ~CTestRenderer() override = default;

    mutable std::mutex lock;
    std::condition_variable samplesChanged;
    std::vector<std::vector<std::uint8_t>> rendered;
    std::vector<std::vector<std::uint8_t>> firstSamples;
    std::vector<std::thread::id> threads;
};

// Writes a file below the test's home folder; answers the host path.
std::string WriteTestFile(const std::string& relativePath, const std::vector<std::uint8_t>& bytes);
// The game's form of a host path: drive form, backslashes.
std::wstring GamePath(const std::string& hostPath);

// COM on, hand-stepped clock on, and the interfaces of a graph built as the game builds one.
class MovieGraphTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The game's sequence: graph, renderer, source, load, "Output" pin rendered, or (without one) the
    // whole file rendered with full volume; then control, seeking and events.
    HRESULT Open(const std::wstring& path);
    HRESULT OpenMovie(const content::SMovieDesc& desc, const std::string& name = "movie.wmv");
    void ReleaseGraph();

    bool Step(REFERENCE_TIME step) { return dshow::StepClock(graph, step); }
    // The events waiting now, in order.
    std::vector<dshow::LONG> TakeEvents();
    REFERENCE_TIME Position();

    dshow::IGraphBuilder* graph = nullptr;
    dshow::IBaseFilter* source = nullptr;
    dshow::IMediaControl* control = nullptr;
    dshow::IMediaSeeking* seeking = nullptr;
    dshow::IMediaEvent* events = nullptr;
    CTestRenderer* renderer = nullptr;
    bool sourceHasOutput = false;
};

}  // namespace dshow_test
