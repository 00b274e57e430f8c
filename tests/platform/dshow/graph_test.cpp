/*
 * Drives the movie playback graph through its COM interfaces, from creation to playback, seeking,
 * state changes, events, volume and refused calls. Most tests open a generated movie through the
 * fixture, which connects a source, the graph and a test renderer that records the samples it
 * receives. Time normally moves only when a test calls Step, so the pictures due at a position can
 * be counted exactly; two tests switch to the host clock instead. Samples arrive on another
 * thread, and each picture carries its frame number, which lets a test check order as well as
 * count. Interfaces obtained inside a test are released there.
 */
#include "platform/dshow/dshow.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/win32_com.h"
#include "tests/platform/dshow/movie_graph_fixture.h"

namespace dshow_test {
namespace {

using namespace dshow;

// An id that belongs to no class the tests create, used to get the class-not-registered answer.
constexpr GUID kUnknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(MovieGraphCreation, FailsOnAThreadWithoutCom) {
    HRESULT result = win32::S_OK;
    // Starts as a non-null pointer, so finding null afterwards proves that the failed call cleared
    // it.
    void* object = &result;
    // COM is initialised per thread, so a new thread starts without it whatever earlier tests did
    // on this one. The join makes sure both results are written before they are checked.
    std::thread([&] {
        result =
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object);
    }).join();
    EXPECT_EQ(result, win32::CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
}

struct SCreateCase {
    const char* name;
    const GUID* classId;
    // When set, the call passes an outer object, which the graph must refuse.
    bool aggregated;
    DWORD context;
    const GUID* iid;
    HRESULT expected;
};

// Each row changes one thing from a working call: the interface, the class, the context or the
// outer object. Asking an existing class for an interface it lacks gives E_NOINTERFACE, while an
// unknown class or a context other than in-process gives REGDB_E_CLASSNOTREG.
TEST(MovieGraphCreation, CreatesTheGraphAndTheSourceOnly) {
    const SCreateCase cases[] = {
        {"graph", &CLSID_FilterGraph, false, CLSCTX_INPROC_SERVER, &IID_IGraphBuilder, win32::S_OK},
        {"graph control", &CLSID_FilterGraph, false, CLSCTX_INPROC_SERVER, &IID_IMediaControl, win32::S_OK},
        {"source", &CLSID_WMAsfReader, false, CLSCTX_INPROC_SERVER, &IID_IBaseFilter, win32::S_OK},
        {"source file", &CLSID_WMAsfReader, false, CLSCTX_INPROC_SERVER, &IID_IFileSourceFilter, win32::S_OK},
        {"graph as pin", &CLSID_FilterGraph, false, CLSCTX_INPROC_SERVER, &IID_IPin, win32::E_NOINTERFACE},
        {"source as graph", &CLSID_WMAsfReader, false, CLSCTX_INPROC_SERVER, &IID_IGraphBuilder,
         win32::E_NOINTERFACE},
        {"unknown class", &kUnknownClass, false, CLSCTX_INPROC_SERVER, &IID_IGraphBuilder,
         REGDB_E_CLASSNOTREG},
        {"out of process", &CLSID_FilterGraph, false, 0x4, &IID_IGraphBuilder, REGDB_E_CLASSNOTREG},
        {"aggregated", &CLSID_FilterGraph, true, CLSCTX_INPROC_SERVER, &IID_IGraphBuilder,
         CLASS_E_NOAGGREGATION},
    };
    // SUCCEEDED also accepts S_FALSE, the answer when this thread has already initialised COM.
    // Either success needs the matching CoUninitialize below.
    ASSERT_TRUE(win32::SUCCEEDED(win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED)));
    for (const SCreateCase& test : cases) {
        SCOPED_TRACE(test.name);
        win32::IUnknown* outer = nullptr;
        void* holder = nullptr;
        // Any live COM object would do as the outer one; a second graph is simply at hand. It is
        // released at the end of the row.
        if (test.aggregated) {
            ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                       &holder),
                      win32::S_OK);
            outer = static_cast<IGraphBuilder*>(holder);
        }
        // Preset to non-null so that the next check can tell a cleared pointer from an untouched
        // one.
        void* object = &holder;
        EXPECT_EQ(CoCreateInstance(*test.classId, outer, test.context, *test.iid, &object), test.expected);
        // A pointer comes back exactly when the call succeeds; on each failure it must be null.
        EXPECT_EQ(object != nullptr, test.expected == win32::S_OK);
        if (object != nullptr) static_cast<win32::IUnknown*>(object)->Release();
        if (outer != nullptr) outer->Release();
    }
    win32::CoUninitialize();
}

TEST_F(MovieGraphTest, GraphAnswersEachOfItsInterfacesAsOneObject) {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              win32::S_OK);
    for (const GUID* iid :
         {&IID_IGraphBuilder, &IID_IMediaControl, &IID_IMediaSeeking, &IID_IMediaEvent, &IID_IBasicAudio}) {
        void* object = nullptr;
        ASSERT_EQ(graph->QueryInterface(*iid, &object), win32::S_OK);
        auto* unknown = static_cast<win32::IUnknown*>(object);
        // Every interface shares the one count: two references now, one after this release.
        EXPECT_EQ(unknown->Release(), 1u);
        void* graphAgain = nullptr;
        ASSERT_EQ(unknown->QueryInterface(IID_IGraphBuilder, &graphAgain), win32::S_OK);
        // Going from any interface back to IGraphBuilder must give the same pointer, which is what
        // lets callers treat the five as one object.
        EXPECT_EQ(graphAgain, static_cast<void*>(graph));
        // Gives back the reference taken through graphAgain, so the count is 1 again for the next
        // interface.
        graph->Release();
    }
    void* none = &none;
    EXPECT_EQ(graph->QueryInterface(IID_IPin, &none), win32::E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

// A frame rate as a fraction, so that 30000/1001 can be given exactly, with the length of the
// movie in frames.
struct SRate {
    int numerator;
    int denominator;
    int frames;
};

class MovieFrameRateTest : public MovieGraphTest, public ::testing::WithParamInterface<SRate> {};

// Stepped at the middle of each frame, every step brings exactly the next picture; EC_COMPLETE comes when
// the position reaches the end and not a step before.
TEST_P(MovieFrameRateTest, DeliversEveryFrameInOrderAtItsRateThenCompletes) {
    const SRate rate = GetParam();
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, rate.frames, rate.numerator, rate.denominator)), win32::S_OK);
    // Reference time counts units of 100 ns. Multiplying before dividing keeps the precision:
    // 30000/1001 gives 10,010,000,000 / 30000 = 333666, with the fraction dropped.
    const REFERENCE_TIME period = kSecond * rate.denominator / rate.numerator;
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), win32::S_OK);
    // The period was rounded down, so the product can fall slightly short of the real duration;
    // 10000 units allow 1 ms of difference.
    EXPECT_NEAR(duration, period * rate.frames, 10000);

    ASSERT_TRUE(win32::SUCCEEDED(control->Run()));
    // Half a period puts each later position in the middle of a frame, where a rounding error in
    // the period cannot move it into a neighbouring one.
    ASSERT_TRUE(Step(period / 2));
    for (int frame = 1; frame <= rate.frames; ++frame) {
        EXPECT_EQ(renderer->Rendered().size(), static_cast<std::size_t>(frame));
        EXPECT_EQ(Position(), period / 2 + (frame - 1) * period);
        EXPECT_TRUE(TakeEvents().empty());
        // No step after the last frame, since a whole period from its middle would pass the end
        // and complete the movie too early for the checks below.
        if (frame < rate.frames) {
            ASSERT_TRUE(Step(period));
        }
    }
    // Moves to one unit before the end, where completion must not have been signalled yet. The
    // single unit that follows must signal it.
    ASSERT_TRUE(Step(duration - 1 - Position()));
    EXPECT_TRUE(TakeEvents().empty());
    ASSERT_TRUE(Step(1));
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});
    EXPECT_EQ(Position(), duration);

    const auto rendered = renderer->Rendered();
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(rate.frames));
    for (int frame = 0; frame < rate.frames; ++frame) {
        EXPECT_EQ(FrameOfPicture(SampleToPicture(rendered[frame], 64, 48)), frame);
    }
    // Samples have to come from the graph's own stream thread. Delivery on the caller's thread
    // would block the game during playback.
    for (const std::thread::id thread : renderer->Threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

// Covers whole rates with exact and inexact periods, such as 400000 units at 25 and 333333 at 30,
// and one fractional rate.
INSTANTIATE_TEST_SUITE_P(Rates, MovieFrameRateTest,
                         ::testing::Values(SRate{30, 1, 15}, SRate{25, 1, 10}, SRate{24, 1, 12},
                                           SRate{60, 1, 20}, SRate{30000, 1001, 12}));

TEST_F(MovieGraphTest, PausedGraphShowsItsFirstPictureAndHoldsThePosition) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 10)), win32::S_OK);
    control->Pause();
    // A value that is no filter state, so a match below shows that GetState wrote its result.
    OAFilterState state = -1;
    // Pausing finishes once the first picture has reached the renderer; the call waits up to 5
    // seconds for that.
    EXPECT_EQ(control->GetState(5000, &state), win32::S_OK);
    EXPECT_EQ(state, State_Paused);
    // A whole second passes on the clock, yet a paused graph must neither move its position nor
    // render more.
    ASSERT_TRUE(Step(kSecond));
    // The picture shown while paused is recorded in FirstSamples and not in Rendered, which keeps
    // the preview apart from timed playback.
    ASSERT_EQ(renderer->FirstSamples().size(), 1u);
    EXPECT_EQ(FrameOfPicture(SampleToPicture(renderer->FirstSamples()[0], 64, 48)), 0);
    EXPECT_TRUE(renderer->Rendered().empty());
    EXPECT_EQ(Position(), 0);

    control->Run();
    // A step of zero moves no time but lets the picture already due be rendered. Picture 0 now
    // counts as rendered, and running does not deliver it as a first sample a second time.
    ASSERT_TRUE(Step(0));
    ASSERT_EQ(renderer->Rendered().size(), 1u);
    EXPECT_EQ(FrameOfPicture(SampleToPicture(renderer->Rendered()[0], 64, 48)), 0);
    EXPECT_EQ(renderer->FirstSamples().size(), 1u);
}

// The game loops a movie this way: on EC_COMPLETE it seeks to 0 and runs again.
TEST_F(MovieGraphTest, SeekingToZeroAfterTheEndPlaysTheMovieAgain) {
    constexpr int kFrames = 8;
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, kFrames)), win32::S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), win32::S_OK);
    control->Run();
    // One step covers the whole movie. The later count of 16 shows that the pictures passed over
    // in it are delivered, not dropped.
    ASSERT_TRUE(Step(duration));
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});

    LONGLONG start = 0;
    ASSERT_EQ(
        seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
        win32::S_OK);
    control->Run();
    EXPECT_EQ(Position(), 0);
    ASSERT_TRUE(Step(0));
    // Picture 0 is due at position 0, so it arrives without time moving: 8 from the first pass and
    // 1 from the second.
    EXPECT_EQ(renderer->Rendered().size(), static_cast<std::size_t>(kFrames + 1));
    ASSERT_TRUE(Step(duration));
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});

    const auto rendered = renderer->Rendered();
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(2 * kFrames));
    for (int i = 0; i < 2 * kFrames; ++i) {
        // The second pass starts over at picture 0, so index 8 maps to 0 and index 15 to 7.
        EXPECT_EQ(FrameOfPicture(SampleToPicture(rendered[i], 64, 48)), i % kFrames);
    }
}

TEST_F(MovieGraphTest, SeekingWhilePausedShowsThePictureAtThePosition) {
    auto desc = MakeMovie(64, 48, 30);
    // With a key frame every 4 frames counted from 0, pictures 13, 2 and 29 lie between key
    // frames. Showing them exactly means decoding forward from an earlier one and not stopping at
    // it.
    desc.keyFrameInterval = 4;
    ASSERT_EQ(OpenMovie(desc), win32::S_OK);
    const REFERENCE_TIME period = kSecond / 30;
    control->Pause();
    ASSERT_TRUE(Step(0));
    // The order covers a first seek forwards, one backwards, one to the last picture and one back
    // to the start.
    for (const int frame : {13, 2, 29, 0}) {
        SCOPED_TRACE(frame);
        // Aims at the middle of the frame: for 13, with a period of 333333, that is 4333329 +
        // 166666 = 4499995.
        LONGLONG target = frame * period + period / 2;
        ASSERT_EQ(
            seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            win32::S_OK);
        ASSERT_TRUE(Step(0));
        EXPECT_EQ(Position(), target);
        // Each seek while paused delivers a new first sample, so the newest entry belongs to this
        // target.
        EXPECT_EQ(FrameOfPicture(SampleToPicture(renderer->FirstSamples().back(), 64, 48)), frame);
    }
    EXPECT_TRUE(renderer->Rendered().empty());
}

TEST_F(MovieGraphTest, StopJoinsTheStreamAndKeepsThePosition) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 10)), win32::S_OK);
    const REFERENCE_TIME period = kSecond / 30;
    control->Run();
    ASSERT_TRUE(Step(2 * period + period / 2));
    // At two and a half periods, pictures 0, 1 and 2 have come due.
    ASSERT_EQ(renderer->Rendered().size(), 3u);
    EXPECT_EQ(control->Stop(), win32::S_OK);
    OAFilterState state = -1;
    // No waiting time is allowed: once Stop has returned, the stopped state must already be
    // settled.
    EXPECT_EQ(control->GetState(0, &state), win32::S_OK);
    EXPECT_EQ(state, State_Stopped);
    ASSERT_TRUE(Step(kSecond));
    EXPECT_EQ(renderer->Rendered().size(), 3u);
    EXPECT_EQ(Position(), 2 * period + period / 2);

    control->Run();
    // Playback resumes at 2.5 periods and moves to 3.5, so exactly one more picture, number 3, is
    // due. A stop that rewound would deliver picture 0 again.
    ASSERT_TRUE(Step(period));
    const auto rendered = renderer->Rendered();
    ASSERT_EQ(rendered.size(), 4u);
    EXPECT_EQ(FrameOfPicture(SampleToPicture(rendered[3], 64, 48)), 3);
}

TEST_F(MovieGraphTest, EachStateSettlesAsTheGameWaitsForIt) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 10)), win32::S_OK);
    struct SStep {
        // A pointer to member function, so the table can name the call to make next to the state
        // it must lead to.
        HRESULT (IMediaControl::*call)();
        OAFilterState expected;
    };
    // The steps go through pause, run and stop from different starting states, including running
    // straight from stopped.
    const SStep steps[] = {{&IMediaControl::Pause, State_Paused}, {&IMediaControl::Run, State_Running},
                           {&IMediaControl::Pause, State_Paused}, {&IMediaControl::Stop, State_Stopped},
                           {&IMediaControl::Run, State_Running},  {&IMediaControl::Stop, State_Stopped}};
    for (const SStep& step : steps) {
        const HRESULT answer = (control->*step.call)();
        // S_FALSE means that the change was accepted but is still under way.
        EXPECT_TRUE(answer == win32::S_OK || answer == win32::S_FALSE);
        OAFilterState state = -1;
        // Without waiting, the state may still be intermediate, but the value written must already
        // name the target. The second call waits for it to settle.
        HRESULT settled = control->GetState(0, &state);
        EXPECT_TRUE(settled == win32::S_OK || settled == VFW_S_STATE_INTERMEDIATE);
        EXPECT_EQ(state, step.expected);
        settled = control->GetState(5000, &state);
        EXPECT_EQ(settled, win32::S_OK);
        EXPECT_EQ(state, step.expected);
    }
    EXPECT_EQ(control->GetState(0, nullptr), win32::E_POINTER);
}

TEST_F(MovieGraphTest, ReleasingARunningGraphJoinsItsStreamAndGivesBackTheRenderer) {
    // Real time has to drive this movie, as the test waits for the renderer instead of stepping.
    // The choice is made before the movie is opened.
    SetHandSteppedClock(false);
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 30)), win32::S_OK);
    control->Run();
    // Waiting for one rendered picture ensures that the stream is really delivering when the graph
    // is released.
    ASSERT_TRUE(renderer->WaitForRendered(1));
    CTestRenderer* kept = renderer;
    // This reference keeps the renderer alive past ReleaseGraph, so that its count can still be
    // read.
    kept->AddRef();
    ReleaseGraph();
    // Only this test's reference is left once the graph and its thread are gone.
    EXPECT_EQ(kept->Release(), 0u);
}

TEST_F(MovieGraphTest, HostClockPlaysTheMovieToItsEnd) {
    SetHandSteppedClock(false);
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 10)), win32::S_OK);
    // Step reports failure when there is no hand-stepped clock to move.
    EXPECT_FALSE(Step(0));
    control->Run();
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // Blocks until the first event, which must be the completion. Ten seconds is only an upper
    // limit for a movie of about a third of a second.
    ASSERT_EQ(events->GetEvent(&code, &param1, &param2, 10000), win32::S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->FreeEventParams(code, param1, param2), win32::S_OK);
    const auto rendered = renderer->Rendered();
    ASSERT_EQ(rendered.size(), 10u);
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ(FrameOfPicture(SampleToPicture(rendered[frame], 64, 48)), frame);
}

TEST_F(MovieGraphTest, NoEventPendingAnswersAbort) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 4)), win32::S_OK);
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout of 0 polls and 20 waits briefly; both end in E_ABORT because a graph that has not
    // been run has no event to give.
    EXPECT_EQ(events->GetEvent(&code, &param1, &param2, 0), E_ABORT);
    EXPECT_EQ(events->GetEvent(&code, &param1, &param2, 20), E_ABORT);
    EXPECT_EQ(events->GetEvent(nullptr, &param1, &param2, 0), win32::E_POINTER);
}

// The scale runs from -10000, or -100 dB, to 0, which is full volume. Values outside it are
// refused and not clamped.
TEST_F(MovieGraphTest, VolumeIsKeptInHundredthsOfADecibel) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 4)), win32::S_OK);
    IBasicAudio* audio = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), win32::S_OK);
    const struct {
        LONG volume;
        HRESULT expected;
        LONG kept;
    } cases[] = {
        {-10000, win32::S_OK, -10000}, {-2500, win32::S_OK, -2500},      {0, win32::S_OK, 0},
        {1, win32::E_INVALIDARG, 0},   {-10001, win32::E_INVALIDARG, 0}, {-50, win32::S_OK, -50},
    };
    // The rows share one audio object, so order matters: 1 and -10001 are refused and must leave
    // the 0 set by the row before them.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.volume);
        EXPECT_EQ(audio->put_Volume(test.volume), test.expected);
        // Starts out of range, so a get_Volume that wrote nothing would not match any expected
        // value.
        LONG volume = 1;
        EXPECT_EQ(audio->get_Volume(&volume), win32::S_OK);
        EXPECT_EQ(volume, test.kept);
    }
    EXPECT_EQ(audio->get_Volume(nullptr), win32::E_POINTER);
    audio->Release();
}

TEST_F(MovieGraphTest, SeekingAnswersItsCapabilitiesAndRefusesWhatItCannotDo) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 4)), win32::S_OK);
    DWORD capabilities = 0;
    ASSERT_EQ(seeking->GetCapabilities(&capabilities), win32::S_OK);
    // Compared for equality, so an extra capability fails the test just as a missing one does.
    EXPECT_EQ(capabilities, AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetDuration);

    LONGLONG position = kSecond / 10;
    LONGLONG negative = -1;
    const struct {
        const char* name;
        LONGLONG* current;
        DWORD currentFlags;
        DWORD stopFlags;
        HRESULT expected;
    } cases[] = {
        {"absolute", &position, AM_SEEKING_AbsolutePositioning, AM_SEEKING_NoPositioning, win32::S_OK},
        {"nothing", nullptr, AM_SEEKING_NoPositioning, AM_SEEKING_NoPositioning, win32::S_OK},
        {"relative", &position, 0x2, AM_SEEKING_NoPositioning, win32::E_INVALIDARG},
        {"with modifiers", &position, AM_SEEKING_AbsolutePositioning | 0x8, AM_SEEKING_NoPositioning,
         win32::E_INVALIDARG},
        {"stop set", &position, AM_SEEKING_AbsolutePositioning, AM_SEEKING_AbsolutePositioning,
         win32::E_INVALIDARG},
        {"negative", &negative, AM_SEEKING_AbsolutePositioning, AM_SEEKING_NoPositioning,
         win32::E_INVALIDARG},
        {"no position", nullptr, AM_SEEKING_AbsolutePositioning, AM_SEEKING_NoPositioning, win32::E_POINTER},
    };
    // Only the first row moves the position, to a tenth of a second. The second asks for no change
    // and the rest are refused, so the check after the loop also proves that refused calls have no
    // side effect. A stop position is refused by its flag, although the stop pointer is null in
    // every row.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(seeking->SetPositions(test.current, test.currentFlags, nullptr, test.stopFlags),
                  test.expected);
    }
    EXPECT_EQ(Position(), kSecond / 10);
    EXPECT_EQ(seeking->GetCurrentPosition(nullptr), win32::E_POINTER);
    EXPECT_EQ(seeking->GetDuration(nullptr), win32::E_POINTER);
}

TEST_F(MovieGraphTest, AGraphWithNothingRenderedHasNothingToSeekAndCompletesAtOnce) {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              win32::S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    LONGLONG value = 0;
    DWORD capabilities = 0;
    // The pointers are valid here, so E_NOTIMPL comes from the graph having no movie to seek in
    // and not from its arguments.
    EXPECT_EQ(seeking->GetDuration(&value), win32::E_NOTIMPL);
    EXPECT_EQ(seeking->GetCurrentPosition(&value), win32::E_NOTIMPL);
    EXPECT_EQ(seeking->GetCapabilities(&capabilities), win32::E_NOTIMPL);
    EXPECT_EQ(
        seeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
        win32::E_NOTIMPL);
    // With no stream to start there is nothing to wait for: Run answers S_OK at once, and
    // completion is queued without any step of the clock.
    EXPECT_EQ(control->Run(), win32::S_OK);
    EXPECT_EQ(TakeEvents(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(MovieGraphTest, RenderRefusesWhatItCannotConnect) {
    ASSERT_EQ(OpenMovie(MakeMovie(64, 48, 4)), win32::S_OK);
    IPin* output = nullptr;
    ASSERT_EQ(source->FindPin(L"Output", &output), win32::S_OK);
    // Opening the movie has already connected this pin to the renderer, so it cannot be rendered
    // again.
    EXPECT_EQ(graph->Render(output), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(graph->Render(nullptr), win32::E_POINTER);
    EXPECT_EQ(graph->RenderFile(L"movie.wmv", L"list"), win32::E_INVALIDARG);
    // The same filter is refused even under a new name, because the graph already holds it.
    EXPECT_EQ(graph->AddFilter(source, L"SOURCE again"), win32::E_FAIL);
    EXPECT_EQ(graph->AddFilter(nullptr, L"none"), win32::E_POINTER);

    // A source outside the graph, then a second movie for a graph that already plays one.
    IBaseFilter* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&other)),
              win32::S_OK);
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)), win32::S_OK);
    const std::wstring path = GamePath(WriteTestFile("other.wmv", content::WriteMovie(MakeMovie(32, 32, 2))));
    ASSERT_EQ(file->Load(path.c_str(), nullptr), win32::S_OK);
    // A source takes one file in its lifetime; loading the same path again is refused too.
    EXPECT_EQ(file->Load(path.c_str(), nullptr), win32::E_UNEXPECTED);
    IPin* otherOutput = nullptr;
    ASSERT_EQ(other->FindPin(L"Output", &otherOutput), win32::S_OK);
    // The pin is valid and its file is loaded, but its filter is not in the graph yet. After
    // AddFilter the answer changes to VFW_E_CANNOT_RENDER, as the graph already has its one movie.
    EXPECT_EQ(graph->Render(otherOutput), win32::E_INVALIDARG);
    ASSERT_EQ(graph->AddFilter(other, L"OTHER"), win32::S_OK);
    EXPECT_EQ(graph->Render(otherOutput), VFW_E_CANNOT_RENDER);

    control->Run();
    // This pin is connected as well, so the answer shows that the check for a stopped graph comes
    // before the check for a connection.
    EXPECT_EQ(graph->Render(output), VFW_E_NOT_STOPPED);
    // Balances the references this test took through FindPin, QueryInterface and CoCreateInstance.
    // The graph keeps its own reference to the filter that was added.
    otherOutput->Release();
    file->Release();
    other->Release();
    output->Release();
}

}  // namespace
}  // namespace dshow_test
