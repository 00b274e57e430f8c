/*
 * Checks the contract between the graph and a video renderer: the type that is offered, the layout
 * and colours of the samples, and what the render call returns when the renderer refuses. The
 * parameterised tests open a movie through the fixture, run it and take the first picture with a
 * clock step of zero. Where the renderer's answers must be set before it joins, or no renderer may
 * be present, the graph is built by hand. The last test uses the base class alone, without a
 * graph, to check reference counts and aggregation.
 */
#include "platform/dshow/dshow_base_renderer.h"

#include <gtest/gtest.h>

#include "tests/platform/dshow/movie_graph_fixture.h"

namespace dshow_test {
namespace {

using namespace dshow;

// Picture size of one case. Rows of 64 pixels take 192 bytes and need no padding, 66 pixels go
// from 198 to 200, and 2 pixels go from 6 to 8.
struct SSize {
    int width;
    int height;
};

class RendererTypeTest : public MovieGraphTest, public ::testing::WithParamInterface<SSize> {};

// RGB24 rows bottom to top (positive height), each padded to 4 bytes: 66 pixels take 198 bytes and a
// row of 200.
TEST_P(RendererTypeTest, OffersRgb24WithTheBitmapHeaderAndSamplesOfThatSize) {
    const SSize size = GetParam();
    ASSERT_EQ(OpenMovie(MakeMovie(size.width, size.height, 3)), win32::S_OK);
    EXPECT_EQ(renderer->checkCalls, 1);
    EXPECT_TRUE(win32::IsEqualGUID(renderer->offered.majortype, MEDIATYPE_Video));
    EXPECT_TRUE(win32::IsEqualGUID(renderer->offered.subtype, MEDIASUBTYPE_RGB24));
    EXPECT_TRUE(win32::IsEqualGUID(renderer->offered.formattype, FORMAT_VideoInfo));
    EXPECT_EQ(renderer->offered.cbFormat, sizeof(VIDEOINFOHEADER));
    const BITMAPINFOHEADER& header = renderer->offeredFormat.bmiHeader;
    // The same rounding as in SampleToPicture, computed here on its own so that the header is
    // checked against the rule and not against the helper.
    const DWORD stride = (size.width * 3 + 3) & ~3;
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, size.width);
    EXPECT_EQ(header.biHeight, size.height);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, BI_RGB);
    EXPECT_EQ(header.biSizeImage, stride * size.height);
    // The file keeps times in milliseconds: over two frame gaps the average is within half of one.
    EXPECT_NEAR(renderer->offeredFormat.AvgTimePerFrame, kSecond / 30, 5000);

    control->Run();
    // A step of zero does not move the time; it lets the picture due at the start arrive, so
    // exactly one sample is expected.
    ASSERT_TRUE(Step(0));
    ASSERT_EQ(renderer->Rendered().size(), 1u);
    EXPECT_EQ(renderer->Rendered()[0].size(), stride * size.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RendererTypeTest,
                         ::testing::Values(SSize{64, 48}, SSize{66, 50}, SSize{2, 2}));

struct SPictureCase {
    content::EMovieVideoCodec codec;
    int width;
    int height;
};

class FirstPictureTest : public MovieGraphTest, public ::testing::WithParamInterface<SPictureCase> {};

TEST_P(FirstPictureTest, MatchesWhatWasEncodedWithinCodecTolerance) {
    const SPictureCase test = GetParam();
    auto desc = MakeMovie(test.width, test.height, 3);
    // The codec has to be chosen before OpenMovie, which encodes the description.
    desc.videoCodec = test.codec;
    ASSERT_EQ(OpenMovie(desc), win32::S_OK);
    control->Run();
    ASSERT_TRUE(Step(0));
    ASSERT_EQ(renderer->Rendered().size(), 1u);
    const SPictureDifference difference =
        ComparePictures(SampleToPicture(renderer->Rendered()[0], test.width, test.height), desc.frames[0]);
    // The codecs lose detail, so the picture is allowed a small average error and a larger one in
    // single bytes. A wrong row order or swapped channels would go far beyond both.
    EXPECT_LE(difference.mean, 2.0);
    EXPECT_LE(difference.largest, 24);
}

// These codecs work in blocks of 16 x 16 pixels. 64 x 48 is 4 by 3 whole blocks, while 66 x 50
// leaves 2 pixels over in each direction, so padding must not show up in the picture.
INSTANTIATE_TEST_SUITE_P(Codecs, FirstPictureTest,
                         ::testing::Values(SPictureCase{content::EMovieVideoCodec::Wmv2, 64, 48},
                                           SPictureCase{content::EMovieVideoCodec::Wmv1, 64, 48},
                                           SPictureCase{content::EMovieVideoCodec::Wmv2, 66, 50},
                                           SPictureCase{content::EMovieVideoCodec::Wmv2, 320, 240}));

TEST_F(MovieGraphTest, ARefusedTypeFailsTheRender) {
    const auto bytes = content::WriteMovie(MakeMovie(64, 48, 3));
    const std::wstring path = GamePath(WriteTestFile("refused.wmv", bytes));
    // A refusal in CheckMediaType becomes VFW_E_CANNOT_RENDER whichever error it gave, while a
    // failure in SetMediaType reaches the caller unchanged.
    const struct {
        const char* name;
        HRESULT check;
        HRESULT set;
        HRESULT expected;
    } cases[] = {
        {"refused", win32::E_FAIL, win32::S_OK, VFW_E_CANNOT_RENDER},
        {"not video info", win32::E_INVALIDARG, win32::S_OK, VFW_E_CANNOT_RENDER},
        {"accepted, then no texture", win32::S_OK, win32::E_FAIL, win32::E_FAIL},
        {"accepted", win32::S_OK, win32::S_OK, win32::S_OK},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  win32::S_OK);
        renderer = new CTestRenderer();
        renderer->AddRef();
        // Both answers are set before the renderer joins the graph. Open would create its own
        // renderer and leave no moment for this.
        renderer->checkAnswer = test.check;
        renderer->setAnswer = test.set;
        ASSERT_EQ(graph->AddFilter(renderer, L"VideoTextureRenderer"), win32::S_OK);
        EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), test.expected);
        // Clears the pointers for the next pass, which creates a new graph and renderer.
        ReleaseGraph();
    }
}

TEST_F(MovieGraphTest, PicturesNeedAVideoRendererInTheGraph) {
    const auto bytes = content::WriteMovie(MakeMovie(64, 48, 3));
    const std::wstring path = GamePath(WriteTestFile("alone.wmv", bytes));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              win32::S_OK);
    EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), VFW_E_CANNOT_RENDER);
}

TEST(BaseRenderer, StartsWithoutReferencesShowsNoPinsAndRefusesAggregation) {
    auto* renderer = new CTestRenderer();
    // An answer of 1 shows that the count began at zero, so whoever creates a renderer must add
    // the first reference.
    EXPECT_EQ(renderer->AddRef(), 1u);
    void* filter = nullptr;
    ASSERT_EQ(renderer->QueryInterface(IID_IBaseFilter, &filter), win32::S_OK);
    EXPECT_EQ(filter, static_cast<IBaseFilter*>(renderer));
    // Gives back the reference QueryInterface added through the filter pointer, which is the same
    // object; the count goes from 2 to 1.
    EXPECT_EQ(renderer->Release(), 1u);
    // Starts as a non-null value so that the check below proves the failed query cleared it.
    void* pin = &pin;
    EXPECT_EQ(renderer->QueryInterface(IID_IPin, &pin), win32::E_NOINTERFACE);
    EXPECT_EQ(pin, nullptr);
    IPin* found = nullptr;
    EXPECT_EQ(renderer->FindPin(L"In", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(renderer->Release(), 0u);

    // Passes an outer object to the base constructor, which CTestRenderer does not allow; the two
    // overrides only make the class complete.
    class CAggregated : public CBaseVideoRenderer {
    public:
        CAggregated(win32::IUnknown* outer, HRESULT* result)
            : CBaseVideoRenderer(CLSID_FilterGraph, L"aggregated", outer, result) {}
        HRESULT CheckMediaType(const CMediaType*) override { return win32::S_OK; }
        HRESULT DoRenderSample(IMediaSample*) override { return win32::S_OK; }
    };
    auto* outer = new CTestRenderer();
    outer->AddRef();
    HRESULT result = win32::S_OK;
    auto* aggregated = new CAggregated(outer, &result);
    // A constructor cannot return an error, so the refusal comes through the result argument,
    // which started as S_OK.
    EXPECT_EQ(result, CLASS_E_NOAGGREGATION);
    // The refused object exists all the same, and taking and dropping one reference lets it go.
    aggregated->AddRef();
    aggregated->Release();
    outer->Release();
}

}  // namespace
}  // namespace dshow_test
