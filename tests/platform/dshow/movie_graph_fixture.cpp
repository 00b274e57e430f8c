/*
 * Makes movies with known contents, plays them in a filter graph and keeps what arrives for
 * comparison. A description from MakeMovie is written to a file by OpenMovie, and Open builds the
 * graph around a CTestRenderer. The streaming thread hands samples to that renderer, which copies
 * them under a lock; the test thread fetches copies and turns them back into pictures with
 * SampleToPicture. Time moves only when a test steps the clock. ReleaseGraph has to run between
 * two calls of Open, and TearDown runs it once more at the end.
 */
#include "tests/platform/dshow/movie_graph_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_path.h"

namespace dshow_test {

using namespace dshow;

// Red and green run from 32 to 224 across the picture. Blue fits a byte up to index 29, which
// gives 248; index 30 would wrap to 0, so longer movies no longer have a distinct blue for each
// frame.
std::vector<std::uint8_t> MakePicture(int width, int height, int index) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            // The lower bound of 1 avoids a division by zero when the picture is a single pixel
            // wide; the row below does the same for the height.
            pixel[0] = static_cast<std::uint8_t>(32 + x * 192 / std::max(width - 1, 1));
            pixel[1] = static_cast<std::uint8_t>(32 + y * 192 / std::max(height - 1, 1));
            pixel[2] = static_cast<std::uint8_t>(16 + 8 * index);
        }
    }
    return rgb;
}

// Undoes the blue of MakePicture. Averaging over the picture and rounding absorbs codec errors of
// almost 4 levels: a mean of 33.5 gives 2.19 and so frame 2. The picture must hold at least one
// pixel.
int FrameOfPicture(const std::vector<std::uint8_t>& rgb) {
    double blue = 0.0;
    for (std::size_t i = 2; i < rgb.size(); i += 3) blue += rgb[i];
    blue /= static_cast<double>(rgb.size() / 3);
    return static_cast<int>(std::lround((blue - 16.0) / 8.0));
}

content::SMovieDesc MakeMovie(int width, int height, int frames, int rateNumerator, int rateDenominator) {
    content::SMovieDesc desc;
    desc.width = width;
    desc.height = height;
    desc.frameRateNumerator = rateNumerator;
    desc.frameRateDenominator = rateDenominator;
    for (int i = 0; i < frames; ++i) desc.frames.push_back(MakePicture(width, height, i));
    return desc;
}

// Samples are interleaved, the same value for left and right, so 5.0 seconds give 220,500 pairs or
// 441,000 values. The fraction of a sample is dropped.
std::vector<std::int16_t> MakeSound(double seconds) {
    const int count = static_cast<int>(seconds * 44100);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < count; ++i) {
        const auto value = static_cast<std::int16_t>(4000.0 * std::sin(i * 2.0 * M_PI * 440.0 / 44100.0));
        samples.push_back(value);
        samples.push_back(value);
    }
    return samples;
}

std::vector<std::uint8_t> SampleToPicture(const std::vector<std::uint8_t>& sample, int width, int height) {
    // Rounds the row up to a multiple of 4: for 66 pixels 198 + 3 = 201, which the mask brings
    // down to 200.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // The sample begins with the bottom row. At height 50, picture row 0 is therefore read
        // from sample row 49. The sample must hold stride times height bytes.
        const std::uint8_t* row = sample.data() + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            // Samples store blue first, so the outer two channels change places.
            pixel[0] = row[x * 3 + 2];
            pixel[1] = row[x * 3 + 1];
            pixel[2] = row[x * 3 + 0];
        }
    }
    return rgb;
}

SPictureDifference ComparePictures(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    SPictureDifference difference;
    // Pictures that cannot be compared count as entirely different, so a tolerance check fails
    // instead of passing on no data. This also keeps the loop inside both buffers and the mean
    // from dividing by zero.
    if (a.size() != b.size() || a.empty()) {
        difference.mean = 255.0;
        difference.largest = 255;
        return difference;
    }
    double total = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(a[i] - b[i]);
        total += delta;
        difference.largest = std::max(difference.largest, delta);
    }
    difference.mean = total / static_cast<double>(a.size());
    return difference;
}

CTestRenderer::CTestRenderer() : CBaseVideoRenderer(CLSID_FilterGraph, nullptr, nullptr, nullptr) {}

// Records the offer before answering, so a test can look at a refused type as well.
HRESULT CTestRenderer::CheckMediaType(const CMediaType* type) {
    ++checkCalls;
    // This copies the members only. The format block still belongs to the caller's type, which is
    // why the header is copied out separately below.
    offered = *type;
    // The block is read as a VIDEOINFOHEADER only if the type says so and it is long enough;
    // otherwise offeredFormat keeps its former contents.
    if (win32::IsEqualGUID(*type->FormatType(), FORMAT_VideoInfo) &&
        type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        std::memcpy(&offeredFormat, type->Format(), sizeof(VIDEOINFOHEADER));
    }
    return checkAnswer;
}

// Has its own answer, so a test can accept a type in CheckMediaType and still fail the connection
// afterwards.
HRESULT CTestRenderer::SetMediaType(const CMediaType* /*type*/) {
    return setAnswer;
}

HRESULT CTestRenderer::DoRenderSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), win32::S_OK);
    // The bytes are copied because the buffer belongs to the sample and may be used again after
    // this call. Copying before taking the lock keeps the lock short.
    std::vector<std::uint8_t> copy(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> guard(lock);
    rendered.push_back(std::move(copy));
    threads.push_back(std::this_thread::get_id());
    samplesChanged.notify_all();
    return win32::S_OK;
}

// First samples are kept apart from rendered ones, but both calls add to the thread list. There is
// no notification because WaitForRendered looks at rendered samples only.
void CTestRenderer::OnReceiveFirstSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), win32::S_OK);
    std::vector<std::uint8_t> copy(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> guard(lock);
    firstSamples.push_back(std::move(copy));
    threads.push_back(std::this_thread::get_id());
}

// Returns a copy made under the lock, so the caller can walk through it while the streaming thread
// goes on adding.
std::vector<std::vector<std::uint8_t>> CTestRenderer::Rendered() const {
    std::lock_guard<std::mutex> guard(lock);
    return rendered;
}

std::vector<std::vector<std::uint8_t>> CTestRenderer::FirstSamples() const {
    std::lock_guard<std::mutex> guard(lock);
    return firstSamples;
}

std::vector<std::thread::id> CTestRenderer::Threads() const {
    std::lock_guard<std::mutex> guard(lock);
    return threads;
}

bool CTestRenderer::WaitForRendered(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    // The condition is tested before waiting, so samples that have already arrived are not missed.
    // The answer is false if the count is not reached within ten seconds.
    return samplesChanged.wait_for(guard, std::chrono::seconds(10), [&] { return rendered.size() >= count; });
}

std::string WriteTestFile(const std::string& relativePath, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path =
        std::filesystem::path(win32::GetPlatformHome()) / "movies" / relativePath;
    std::filesystem::create_directories(path.parent_path());
    // The stream closes on return, so the whole file is on disk before the caller opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::wstring GamePath(const std::string& hostPath) {
    const std::string drive = win32::ToDriveForm(hostPath);
    // Widens character by character, which is right for ASCII paths only.
    return std::wstring(drive.begin(), drive.end());
}

void MovieGraphTest::SetUp() {
    ASSERT_TRUE(win32::SUCCEEDED(win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED)));
    SetHandSteppedClock(true);
}

void MovieGraphTest::TearDown() {
    // The graph goes first, while COM and the stepped clock it was built with are still on.
    ReleaseGraph();
    SetHandSteppedClock(false);
    win32::CoUninitialize();
}

// Expects the graph pointers to be null on entry. Each failure returns at once and leaves what was
// made so far in the members for ReleaseGraph; control, seeking and events are then still null.
HRESULT MovieGraphTest::Open(const std::wstring& path) {
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph));
    if (win32::FAILED(result)) return result;
    renderer = new CTestRenderer();
    // The test holds its own reference beside the graph's, so it can read the renderer until
    // ReleaseGraph.
    renderer->AddRef();
    result = graph->AddFilter(renderer, L"VideoTextureRenderer");
    if (win32::FAILED(result)) return result;
    result = CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&source));
    if (win32::FAILED(result)) return result;
    result = graph->AddFilter(source, L"SOURCE");
    if (win32::FAILED(result)) return result;
    IFileSourceFilter* file = nullptr;
    result = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    if (win32::FAILED(result)) return result;
    result = file->Load(path.c_str(), nullptr);
    // Released before the result is looked at, so a failed load does not leak the interface.
    file->Release();
    if (win32::FAILED(result)) return result;

    IPin* output = nullptr;
    sourceHasOutput = win32::SUCCEEDED(source->FindPin(L"Output", &output));
    if (sourceHasOutput) {
        result = graph->Render(output);
        output->Release();
    } else {
        IBasicAudio* audio = nullptr;
        graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
        result = graph->RenderFile(path.c_str(), nullptr);
        if (audio != nullptr) {
            audio->put_Volume(kVolumeFull);
            audio->Release();
        }
    }
    if (win32::FAILED(result)) return result;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    return win32::S_OK;
}

HRESULT MovieGraphTest::OpenMovie(const content::SMovieDesc& desc, const std::string& name) {
    const std::vector<std::uint8_t> bytes = content::WriteMovie(desc);
    // ASSERT cannot be used in a function that returns a value. Empty bytes mean that the writer
    // refused the description.
    EXPECT_FALSE(bytes.empty());
    return Open(GamePath(WriteTestFile(name, bytes)));
}

namespace {

// Takes the pointer by reference so that the member itself becomes null, which makes a second
// release harmless.
template <class T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// Interfaces obtained from the graph go first, then the graph, then the test's own references to
// the two filters. It may be called on a half-built graph or twice in a row.
void MovieGraphTest::ReleaseGraph() {
    ReleaseAndClear(control);
    ReleaseAndClear(seeking);
    ReleaseAndClear(events);
    ReleaseAndClear(graph);
    ReleaseAndClear(source);
    ReleaseAndClear(renderer);
}

std::vector<LONG> MovieGraphTest::TakeEvents() {
    std::vector<LONG> taken;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout of 0 takes only what is already queued and never waits. The parameters of each
    // event have to be given back.
    while (events->GetEvent(&code, &param1, &param2, 0) == win32::S_OK) {
        taken.push_back(code);
        EXPECT_EQ(events->FreeEventParams(code, param1, param2), win32::S_OK);
    }
    return taken;
}

REFERENCE_TIME MovieGraphTest::Position() {
    // If the call fails, -1 remains, which no expected position equals.
    LONGLONG position = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&position), win32::S_OK);
    return position;
}

}  // namespace dshow_test
