/*
 * Tests movie playback from the single picture up to the whole graph. The renderer tests hand
 * samples straight to CVideoTextureRenderer: SetMediaType sizes the texture, then DoRenderSample
 * converts the rows into it. The graph tests write a small movie file, open it with CMovieGraph,
 * and move it on with Run, clock steps and PumpEvents, reading back texels, draw records or frame
 * numbers. The last tests look up movie names and build their paths without any device.
 */
#include "app/movie_graph.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/memory_pools.h"
#include "app/movie_names.h"
#include "app/movie_renderer.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "game/render/screen_target_pool.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_base_renderer.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/movie_fixture.h"
#include "draw2d/tagged_pool.h"

namespace movie_test {
namespace {

using win32::HRESULT;

// A picture handed to the renderer by the test.
class CTestSample final : public dshow::IMediaSample {
public:
    // The parameter hides the member of the same name: inside std::move, `bytes` is the parameter,
    // and the member is what gets initialised.
    explicit CTestSample(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

    HRESULT QueryInterface(win32::REFIID, void** object) override {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    // The counts are dummies: the sample lives on the test's stack and a Release never deletes it.
    // A renderer that kept the pointer after DoRenderSample would be left with a dead object.
    win32::ULONG AddRef() override { return 1; }
    win32::ULONG Release() override { return 1; }
    HRESULT GetPointer(win32::BYTE** buffer) override {
        *buffer = bytes.data();
        return win32::S_OK;
    }
    win32::LONG GetActualDataLength() override { return static_cast<win32::LONG>(bytes.size()); }

    std::vector<std::uint8_t> bytes;
};

// The type the graph offers for a video of this size.
struct SOfferedType {
    // pbFormat points at the `format` member of this same object, so the offer has to stay alive
    // while the renderer reads it.
    SOfferedType(win32::LONG width, win32::LONG height) {
        format.bmiHeader.biSize = sizeof(dshow::BITMAPINFOHEADER);
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = height;
        format.bmiHeader.biBitCount = 24;
        type.majortype = dshow::MEDIATYPE_Video;
        type.subtype = dshow::MEDIASUBTYPE_RGB24;
        type.formattype = dshow::FORMAT_VideoInfo;
        type.cbFormat = sizeof(format);
        type.pbFormat = reinterpret_cast<win32::BYTE*>(&format);
    }
    // Declared before `type` so that it is destroyed after it; the pointer inside `type` then
    // never outlives the block it points to.
    dshow::VIDEOINFOHEADER format{};
    dshow::CMediaType type{};
};

class MovieRendererTest : public CMovieFixture {
protected:
    void SetUp() override {
        CMovieFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be looked for here before anything is built on the fixture.
        if (HasFatalFailure()) return;
        HRESULT result = win32::S_OK;
        renderer = new CVideoTextureRenderer(&result);
        ASSERT_NE(renderer, nullptr);
        // The test holds a reference of its own, which TearDown gives back while the base fixture
        // is still up.
        renderer->AddRef();
    }
    void TearDown() override {
        // Null when a test has already released the renderer itself, as the reset test does.
        if (renderer != nullptr) renderer->Release();
        CMovieFixture::TearDown();
    }

    CVideoTextureRenderer* renderer = nullptr;
};

TEST_F(MovieRendererTest, SizesItsTextureForTheAdapter) {
    struct SCase {
        win32::LONG width, height;
        bool powerOfTwo;
        int textureWidth, textureHeight;
    };
    // With the power-of-two cap each side grows to the next power of two, 640 to 1024 and 480 to
    // 512, and a side of 1 becomes 2. Without the cap the texture has the exact video size.
    const SCase cases[] = {
        {640, 480, true, 1024, 512}, {640, 480, false, 640, 480},   {642, -480, true, 1024, 512},
        {1, 1, true, 2, 2},          {1280, 720, true, 2048, 1024},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
        // The caps are changed between cases on one renderer, so SetMediaType must read them
        // afresh and replace the texture of the case before.
        GetAppWindow().deviceCaps.TextureCaps = test.powerOfTwo ? d3d9::D3DPTEXTURECAPS_POW2 : 0;
        const SOfferedType offered(test.width, test.height);
        ASSERT_EQ(renderer->SetMediaType(&offered.type), win32::S_OK);
        ASSERT_NE(renderer->GetTexture(), nullptr);
        const zuno::S_TEXTURE_RECORD* record = renderer->GetTexture()->GetRecord();
        EXPECT_EQ(record->width, test.textureWidth);
        EXPECT_EQ(record->height, test.textureHeight);
        EXPECT_EQ(record->GetFormat(), 1u);
        EXPECT_EQ(renderer->GetWidth(), test.width);
        // A negative height in a bitmap header marks rows stored top to bottom; the size reported
        // is its absolute value.
        EXPECT_EQ(renderer->GetHeight(), std::abs(test.height));
    }
}

TEST_F(MovieRendererTest, AcceptsOnlyRgb24VideoWithAVideoInfoBlock) {
    SOfferedType rgb24(64, 48);
    EXPECT_EQ(renderer->CheckMediaType(nullptr), win32::E_POINTER);
    EXPECT_EQ(renderer->CheckMediaType(&rgb24.type), win32::S_OK);
    SOfferedType otherFormat(64, 48);
    // Each bad offer differs from the good one in a single GUID, filled with a real GUID of
    // another kind. A wrong format type answers E_INVALIDARG, a wrong major type or subtype
    // E_FAIL.
    otherFormat.type.formattype = dshow::MEDIATYPE_Video;
    EXPECT_EQ(renderer->CheckMediaType(&otherFormat.type), win32::E_INVALIDARG);
    SOfferedType otherSubtype(64, 48);
    otherSubtype.type.subtype = dshow::FORMAT_VideoInfo;
    EXPECT_EQ(renderer->CheckMediaType(&otherSubtype.type), win32::E_FAIL);
    SOfferedType otherMajor(64, 48);
    otherMajor.type.majortype = dshow::MEDIASUBTYPE_RGB24;
    EXPECT_EQ(renderer->CheckMediaType(&otherMajor.type), win32::E_FAIL);

    EXPECT_EQ(renderer->SetMediaType(nullptr), win32::E_POINTER);
    SOfferedType shortBlock(64, 48);
    // One byte less than the structure is enough to refuse the block, since its fields could not
    // all be read.
    shortBlock.type.cbFormat = sizeof(dshow::VIDEOINFOHEADER) - 1;
    EXPECT_EQ(renderer->SetMediaType(&shortBlock.type), win32::E_INVALIDARG);
    SOfferedType empty(0, 48);
    EXPECT_EQ(renderer->SetMediaType(&empty.type), win32::E_INVALIDARG);
    // None of the refused types may leave a texture behind.
    EXPECT_EQ(renderer->GetTexture(), nullptr);
}

// 642 pixels make rows 1,928 bytes apart; narrower rows end in groups of four and single pixels.
TEST_F(MovieRendererTest, ConvertsEveryPixelOfEachRowInSourceOrder) {
    constexpr int kHeight = 6;
    // The stride is three bytes per pixel rounded up to a multiple of four: 642 * 3 = 1926 gives
    // 1928, 23 * 3 = 69 gives 72, and 3 * 3 = 9 gives 12.
    const std::pair<int, std::int64_t> cases[] = {{642, 1928}, {23, 72}, {3, 12}};
    for (const auto& [width, stride] : cases) {
        SCOPED_TRACE(width);
        const SOfferedType offered(width, kHeight);
        ASSERT_EQ(renderer->SetMediaType(&offered.type), win32::S_OK);
        ASSERT_EQ(renderer->GetSourceStride(), stride);
        // The padding at the end of each row keeps 0xEE, so a converter that ran the rows together
        // would bring it into the texels and fail the comparison.
        std::vector<std::uint8_t> bytes(stride * kHeight, 0xEE);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = &bytes[y * stride + x * 3];
                pixel[0] = static_cast<std::uint8_t>(x);
                // Column and row are coded into the colour so that a misplaced pixel shows. The
                // second byte takes the column's high bits, because 642 columns do not fit in one
                // byte. Column 641 of row 5 has bytes 0x81, 0x52, 0xFA and becomes the texel
                // 0xFFFA5281, with alpha forced to full.
                pixel[1] = static_cast<std::uint8_t>(x >> 8 | y << 4);
                pixel[2] = static_cast<std::uint8_t>(255 - y);
                expected.push_back(pixel[0] | pixel[1] << 8 | pixel[2] << 16 | 0xFF000000u);
            }
        }
        CTestSample sample(bytes);
        ASSERT_EQ(renderer->DoRenderSample(&sample), win32::S_OK);
        EXPECT_EQ(ReadTexels(renderer->GetTexture(), width, kHeight), expected);
    }
}

TEST_F(MovieRendererTest, DropsShortPicturesAndRefusesPicturesWithoutATexture) {
    EXPECT_EQ(renderer->DoRenderSample(nullptr), win32::E_POINTER);
    // 48 bytes would fill a 4 by 4 picture (stride 12, four rows), so this one is refused for want
    // of a texture and not for its length.
    CTestSample early(std::vector<std::uint8_t>(48, 1));
    EXPECT_EQ(renderer->DoRenderSample(&early), win32::E_UNEXPECTED);

    const SOfferedType offered(4, 4);
    ASSERT_EQ(renderer->SetMediaType(&offered.type), win32::S_OK);
    CTestSample full(std::vector<std::uint8_t>(48, 0x11));
    ASSERT_EQ(renderer->DoRenderSample(&full), win32::S_OK);
    // One byte short of 48. The picture is refused before any of it is copied, so the texture
    // still shows the 0x11 picture afterwards.
    CTestSample shortOne(std::vector<std::uint8_t>(47, 0x77));
    EXPECT_EQ(renderer->DoRenderSample(&shortOne), win32::E_FAIL);
    EXPECT_EQ(ReadTexels(renderer->GetTexture(), 4, 4), std::vector<std::uint32_t>(16, 0xFF111111u));
}

TEST_F(MovieRendererTest, ItsResetPathLetsTheUiBorrowPlainTargetsAgain) {
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    // Takes the device through a whole loss and reset: the flag is set first, the reset is then
    // allowed, and Present is the call that carries it out. What the flag holds afterwards shows
    // whether the reset path reached the pool.
    const auto resetWithThePoolHeld = [&] {
        PlainTargetPool->held = true;
        ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
        d3d9::AllowDeviceReset(device->GetD3DDevice());
        device->Present();
        EXPECT_FALSE(device->IsDeviceLost());
    };
    resetWithThePoolHeld();
    EXPECT_FALSE(PlainTargetPool->held);

    // Once the renderer has gone, nothing clears the flag.
    renderer->Release();
    // This was the last reference, and the renderer took itself off the device as it went. The
    // null keeps TearDown from releasing it a second time.
    renderer = nullptr;
    EXPECT_EQ(device->GetSecondDeviceLostResolver(), nullptr);
    resetWithThePoolHeld();
    EXPECT_TRUE(PlainTargetPool->held);
    ReleaseTaggedPools();
}

class MovieGraphTest : public CMovieFixture {
protected:
    void TearDown() override {
        // The graph holds a renderer with a texture on the fixture's device, so it closes before
        // the base class takes the fixture down. Closing one that is already closed is allowed.
        graph.Close();
        CMovieFixture::TearDown();
    }
    HRESULT Open(const content::SMovieDesc& desc) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a result.
        EXPECT_TRUE(WriteMovieFile("movie.wmv", desc));
        return graph.Open(kMovieFrameRate, L"movie.wmv");
    }

    CMovieGraph graph;
};

// Mirrors the 28-byte vertex the 2D draw writes to the stream. The bytes are copied straight into
// it, so the order and size of the fields must match.
struct SVertex {
    float x, y, z, w;
    std::uint32_t colour;
    float u, v;
};

TEST_F(MovieGraphTest, DrawsThePictureUpsideDownFromTheUsedPartOfAPowerOfTwoTexture) {
    // Set before opening, because the texture gets its size while the graph is being connected.
    GetAppWindow().deviceCaps.TextureCaps = d3d9::D3DPTEXTURECAPS_POW2;
    ASSERT_EQ(Open(MakeMovie(640, 480, 2)), win32::S_OK);
    EXPECT_EQ(graph.state, CMovieGraph::kOpening);
    EXPECT_EQ(graph.videoWidth, 640);
    EXPECT_EQ(graph.videoHeight, 480);
    EXPECT_FLOAT_EQ(graph.aspect, 640.0f / 480.0f);
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    ASSERT_TRUE(device->Begin2D());
    // The last two arguments are width and height, and the far corner is the last pixel inside: 10
    // + 300 - 1 = 309, less the half pixel, gives 308.5. The top edge samples v = 480 / 512 and
    // the bottom edge 0, which turns the picture over, because its rows lie in the texture in
    // source order.
    graph.DrawFrame(10, 20, 300, 200);
    device->End2D();
    device->EndFrame();
    device->Present();
    const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
    ASSERT_EQ(frame.Draws().size(), 1u);
    const d3d9::SDrawRecord& draw = frame.Draws()[0];
    EXPECT_EQ(frame.Textures(draw).textures[0], graph.renderer->GetTexture()->GetD3DTexture());
    const auto bytes = frame.StreamBytes(draw, 0);
    ASSERT_GE(bytes.size(), (draw.firstVertex + 4) * sizeof(SVertex));
    SVertex corners[4];
    std::memcpy(corners, bytes.data() + draw.firstVertex * sizeof(SVertex), sizeof(corners));
    // Corners top-left, top-right, bottom-left, bottom-right of (10, 20) to (309, 219), half a pixel up and
    // left.
    const float expected[4][4] = {{9.5f, 19.5f, 0.0f, 480.0f / 512.0f},
                                  {308.5f, 19.5f, 640.0f / 1024.0f, 480.0f / 512.0f},
                                  {9.5f, 218.5f, 0.0f, 0.0f},
                                  {308.5f, 218.5f, 640.0f / 1024.0f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(corners[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(corners[i].y, expected[i][1]);
        EXPECT_FLOAT_EQ(corners[i].u, expected[i][2]);
        EXPECT_FLOAT_EQ(corners[i].v, expected[i][3]);
        EXPECT_EQ(corners[i].colour, 0xFFFFFFFFu);
    }
}

TEST_F(MovieGraphTest, AMovieWithSoundOnlyReportsTheDefaultSize) {
    content::SMovieDesc desc;
    // The movie gets samples and no pictures, so no video type ever reaches the renderer. It
    // exists without a texture, and the graph falls back to its default size.
    desc.samples = std::vector<std::int16_t>(44100, 0);
    ASSERT_EQ(Open(desc), win32::S_OK);
    EXPECT_EQ(graph.videoWidth, 1280);
    EXPECT_EQ(graph.videoHeight, 720);
    EXPECT_FLOAT_EQ(graph.aspect, 1280.0f / 720.0f);
    EXPECT_EQ(graph.renderer->GetTexture(), nullptr);
}

TEST_F(MovieGraphTest, AMissingFileFailsToOpenAndCloses) {
    EXPECT_EQ(graph.Open(kMovieFrameRate, L"FILE_DX9/MOVIE/NONE.wmv"), dshow::kMovieFileNotFound);
    EXPECT_EQ(graph.control, nullptr);
    EXPECT_EQ(graph.GetCurrentFrame(), -1);
    // A failed Open leaves the graph in a state that Close can still clean up; the fixture then
    // closes it once more.
    graph.Close();
    EXPECT_EQ(graph.state, CMovieGraph::kClosed);
    EXPECT_EQ(graph.graph, nullptr);
    EXPECT_EQ(graph.renderer, nullptr);
}

// A graph opened again gives the first movie up: nothing of it stays in pool 6.
TEST_F(MovieGraphTest, OpeningAgainReplacesTheFirstMovie) {
    ASSERT_EQ(Open(MakeMovie(32, 16, 2)), win32::S_OK);
    // Both movies have 512 pixels and 1,536 bytes per picture, so the pool must hold the same
    // amount after the second Open. Anything left over from the first would raise it.
    const std::int32_t held = GetPool(6)->BytesInUse();
    ASSERT_TRUE(WriteMovieFile("second.wmv", MakeMovie(16, 32, 2)));
    ASSERT_EQ(graph.Open(kMovieFrameRate, L"second.wmv"), win32::S_OK);
    EXPECT_EQ(graph.videoWidth, 16);
    EXPECT_EQ(graph.videoHeight, 32);
    EXPECT_EQ(GetPool(6)->BytesInUse(), held);
}

// Positions in 100-ns units give frames at 59.94 per second, rounded.
TEST_F(MovieGraphTest, FrameNumbersFollowThePositionAtTheOpeningRate) {
    ASSERT_EQ(Open(MakeMovie(16, 16, 40, 10)), win32::S_OK);
    graph.WaitStateSettled();
    graph.Run();
    ASSERT_TRUE(graph.WaitStateSettled());
    struct SCase {
        std::int64_t step;
        std::int32_t frame;
    };
    // The steps add up: 0, 0.01, 1.0 and 2.5 seconds. Times 59.94 they give 0, 0.5994, 59.94 and
    // 149.85, which round to 0, 1, 60 and 150. The movie's own picture rate plays no part.
    const SCase cases[] = {
        {0, 0}, {kSecond / 100, 1}, {kSecond - kSecond / 100, 60}, {kSecond + kSecond / 2, 150}};
    for (const SCase& test : cases) {
        ASSERT_TRUE(Step(&graph, test.step));
        EXPECT_EQ(graph.GetCurrentFrame(), test.frame) << test.step;
    }
}

TEST_F(MovieGraphTest, CompletionStopsTheGraphOrLoopsIt) {
    ASSERT_EQ(Open(MakeMovie(16, 16, 5, 10)), win32::S_OK);
    graph.Run();
    ASSERT_TRUE(graph.WaitStateSettled());
    // Set after Run: the flag is read when completion is handled. With it set the graph goes back
    // to frame 0 and keeps running; with it clear the next completion stops the graph.
    graph.loop = 1;
    ASSERT_TRUE(Step(&graph, kSecond));
    graph.PumpEvents();
    EXPECT_EQ(graph.state, CMovieGraph::kRunning);
    EXPECT_EQ(graph.GetCurrentFrame(), 0);
    graph.loop = 0;
    ASSERT_TRUE(Step(&graph, kSecond));
    graph.PumpEvents();
    EXPECT_EQ(graph.state, CMovieGraph::kStopped);
    EXPECT_EQ(graph.GetStatusNumber(), kMovieStatusStopped);
}

TEST_F(MovieGraphTest, VolumeLevelsReachTheGraphsAudio) {
    // DirectShow counts volume in hundredths of a decibel, from -10000 for silence to 0 for full.
    // Level 0 is silent and 15 is full, and levels outside 0 to 15 also play at full volume.
    const std::pair<std::int32_t, win32::LONG> cases[] = {{0, -10000}, {1, -3000}, {7, -500}, {14, -50},
                                                          {15, 0},     {-1, 0},    {99, 0}};
    // Before a file is open there is no audio to set, and the call says so.
    EXPECT_EQ(graph.SetVolumeLevel(3), win32::E_FAIL);
    ASSERT_EQ(Open(MakeMovie(16, 16, 2)), win32::S_OK);
    dshow::IBasicAudio* audio = nullptr;
    ASSERT_EQ(graph.graph->QueryInterface(dshow::IID_IBasicAudio, reinterpret_cast<void**>(&audio)),
              win32::S_OK);
    for (const auto& [level, volume] : cases) {
        EXPECT_EQ(graph.SetVolumeLevel(level), win32::S_OK) << level;
        // 1 is outside the volume range, so a get_Volume that wrote nothing would fail the
        // comparison.
        win32::LONG current = 1;
        audio->get_Volume(&current);
        EXPECT_EQ(current, volume) << level;
    }
    audio->Release();
}

// The streaming thread copies pictures while the main thread draws and reads the texture under the
// renderer's lock: every read sees one whole picture, and the pictures come in order.
TEST_F(MovieGraphTest, TheMainThreadSeesWholePicturesWhileTheStreamDelivers) {
    // The clock runs by itself here instead of being stepped, so that the streaming thread really
    // competes with this one.
    dshow::SetHandSteppedClock(false);
    constexpr int kFrames = 20;
    ASSERT_EQ(Open(MakeMovie(64, 48, kFrames, 40)), win32::S_OK);
    graph.Run();
    ASSERT_TRUE(graph.WaitStateSettled());
    // Before the first picture a reading of -1 is accepted; once a picture has been seen, any
    // lower number fails.
    int last = -1;
    int reads = 0;
    // The limit keeps a stream that never ends from hanging the test: 20000 polls with a sleep of
    // 1 ms each make at least 20 seconds.
    for (int poll = 0; poll < 20000 && graph.state == CMovieGraph::kRunning; ++poll) {
        // The lock covers both the draw and the read, so the picture read is the one drawn and no
        // copy can land between them. Present and PumpEvents run outside it.
        graph.renderer->Lock();
        ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
        ASSERT_TRUE(device->Begin2D());
        graph.DrawFrame(0, 0, 640, 480);
        device->End2D();
        device->EndFrame();
        const int shown = FrameOfTexels(ReadTexels(graph.renderer->GetTexture(), 64, 48));
        graph.renderer->Unlock();
        device->Present();
        ASSERT_GE(shown, last) << "a picture came out of order or torn";
        last = shown;
        ++reads;
        graph.PumpEvents();
        win32::Sleep(1);
    }
    EXPECT_EQ(graph.state, CMovieGraph::kStopped);
    // The stream can deliver its last picture and end between two polls; once stopped, the texture
    // holds the last picture whole.
    graph.renderer->Lock();
    const int final = FrameOfTexels(ReadTexels(graph.renderer->GetTexture(), 64, 48));
    graph.renderer->Unlock();
    EXPECT_GE(final, last);
    EXPECT_EQ(final, kFrames - 1);
    // More reads than pictures means that the main thread looked in between deliveries and did not
    // merely follow them.
    EXPECT_GT(reads, kFrames);
}

TEST(MovieNames, TableEntriesAndPaths) {
    EXPECT_STREQ(GetMovieName(0), "PM000");
    EXPECT_STREQ(GetMovieName(21), "PM021_EU");
    EXPECT_STREQ(GetMovieName(23), "VIREO_LOGO");
    EXPECT_STREQ(GetMovieName(118), "PM021_NA");
    // 118 is the last row, so 119 is the first index past the end.
    EXPECT_EQ(GetMovieName(119), nullptr);
    EXPECT_EQ(GetMovieName(-1), nullptr);
    wchar_t path[64];
    ASSERT_TRUE(GetMoviePath(path, 64, 23));
    EXPECT_EQ(std::wstring(path), L"FILE_DX9/MOVIE/VIREO_LOGO.wmv");
    // The path of row 23 has 29 characters plus its terminator, so it fits in 64 but not in 10.
    EXPECT_FALSE(GetMoviePath(path, 10, 23));
    EXPECT_FALSE(GetMoviePath(path, 64, 119));
}

TEST(MovieNames, EventIdsFindTheirRowAndPath) {
    struct SCase {
        std::int32_t id;
        std::int32_t row;
        const wchar_t* path;
    };
    // The ids have gaps: 15729 is row 0 but 15730 has no row, and 15961 is row 26. They have to be
    // looked up and cannot be turned into a row by subtraction.
    const SCase cases[] = {
        {15729, 0, L"FILE_DX9/EVENT/COMIC_EVENT/MOVIE_WMV/MX000_dm00.wmv"},
        {15961, 26, L"FILE_DX9/EVENT/COMIC_EVENT/MOVIE_WMV/MX014_ds00.wmv"},
        {16545, 88, L"FILE_DX9/EVENT/COMIC_EVENT/MOVIE_WMV/MX051_dm00.wmv"},
        {15730, -1, nullptr},
        {0, -1, nullptr},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.id);
        // The text stands in for a caller's buffer: an unknown id must answer -1 and leave it
        // alone.
        wchar_t path[80] = L"untouched";
        EXPECT_EQ(GetEventMoviePath(path, 80, test.id), test.row);
        EXPECT_EQ(std::wstring(path), test.path != nullptr ? test.path : L"untouched");
    }
    wchar_t small[8] = L"kept";
    // The id is known, but the path does not fit in 8 characters. The answer is -1 as for an
    // unknown id, and nothing is written.
    EXPECT_EQ(GetEventMoviePath(small, 8, 15961), -1);
    EXPECT_EQ(std::wstring(small), L"kept");
}

}  // namespace
}  // namespace movie_test
