/*
 * Plays a short generated clip through the full-screen movie player, one update at a time, and
 * checks when it starts, pauses, ends and gives its memory back. Three clocks advance separately:
 * the movie's own update, the media graph's time and the screen fade, so a test has to move each
 * one itself and then run a frame for the movie to notice. A skip passes through a pad press, a
 * fade, the question, its answer and a second fade, and the tests walk those stages in that order.
 * The progress record, pad state, sound requests and backdrop texture are shared by the whole
 * process, so helpers and teardown reset what they touch.
 */
#include "spine/movie_full_screen.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/movie_graph.h"
#include "spine/movie_subtitle_track.h"
#include "app/pad_state.h"
#include "app/system_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_headless.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "online/net_command.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/net_send_recorder.h"
#include "app/texture_settings.h"
#include "tools/content/movie_command_writer.h"
#include "tools/content/sample_ui.h"
#include "tools/content/subtitle_text_writer.h"
#include "ui/menu_window.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/system_message_window.h"

namespace movie_test {
namespace {

// Goes with kMoviePath below: Start(5) opens PM005.wmv, so changing one without the other leaves
// Start with no file to open.
constexpr int kMovie = 5;
// The backdrop window as the question opens: enabled, visible and in its opening fade.
constexpr std::uint32_t kBackdropOpening =
    CMenuWindow::kFlagEnabled | CMenuWindow::kFlagVisible | CMenuWindow::kFlagOpening;
constexpr const char* kMoviePath = "FILE_DX9/MOVIE/PM005.wmv";

// No movie exists after SetUp. Each test calls Make or Play itself, because some state, such as
// the movie mode setting, has to be in place before the movie is created.
class FullScreenMovieTest : public CMovieFixture {
protected:
    void SetUp() override {
        CMovieFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this check is
        // needed to keep the rest from running on a half-built fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WriteMovieFile(kMoviePath, MakeMovie(32, 32, 20, 10)));
        StartFiles({});
    }

    CFullScreenMovie* Make() {
        // The ASSERT macros need a function returning void, so the helpers that return the movie
        // use EXPECT.
        EXPECT_TRUE(CFullScreenMovie::Create(GetPool(1)));
        return GetFullScreenMovie();
    }
    CFullScreenMovie* Play() {
        CFullScreenMovie* movie = Make();
        EXPECT_TRUE(movie->Start(kMovie));
        return movie;
    }
    // One frame with these player-0 buttons pressed.
    static bool Frame(CFullScreenMovie* movie, std::uint32_t pressed = 0) {
        // The press lasts for exactly one update: set before it and cleared after it, so the next
        // Frame call starts with no button down. The result is true once the movie is over.
        GetPadState(0).pressed = pressed;
        const bool over = movie->Update(1.0f);
        GetPadState(0).pressed = 0;
        return over;
    }
    // A frame with only the movie's dialog drawn, over the sample backdrop texture.
    const d3d9::CFrameLog& DrawDialogFrame(CFullScreenMovie* movie) {
        // Created on first use and kept in a global, so a second call in the same test reuses it;
        // TearDown releases it.
        if (UiBackdropTexture == nullptr) {
            const std::vector<std::uint8_t> image = content::BuildSampleBackdropTexture();
            UiBackdropTexture =
                CreateTextureFromFileImage(image.data(), static_cast<std::uint32_t>(image.size()), 0);
        }
        EXPECT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
        EXPECT_TRUE(device->Begin2D());
        movie->DrawDialog();
        device->End2D();
        device->EndFrame();
        device->Present();
        // The log is read only after Present, when the frame is complete.
        return d3d9::GetLastFrameLog(device->GetD3DDevice());
    }
    void TearDown() override {
        // The question's sounds wait in the process-wide request pool: later tests must not start them.
        GetSeManager().GetRequestPool().StopAll();
        ReleaseUiBackdropTexture();
        CMovieFixture::TearDown();
    }
    // Frames with the question answered through player 0's pad until it has closed; true when a frame ended
    // the movie.
    static bool AnswerQuestion(CFullScreenMovie* movie, std::int32_t choice) {
        bool over = false;
        // The limit of 120 frames turns a question that never closes into a failed expectation in
        // the caller instead of an endless loop.
        for (int frame = 0; frame < 120 && movie->skipQuestion.GetState() != CSystemDialog::kStateClosed;
             ++frame) {
            PressForDialog(movie->skipQuestion, choice);
            // Update stands on the left of the || on purpose: with the operands swapped, a true
            // result would short-circuit the later updates and the dialog would stop advancing.
            over = movie->Update(1.0f) || over;
        }
        ReleaseDialogPads();
        return over;
    }
    // Runs the question's fade to its end, as the render step's updates would: the end state comes on the
    // update after the one that reaches the end value.
    static void FinishFade() {
        // Only the fade advances here. The movie reacts to the finished fade on its next Update,
        // so callers follow this with a Frame.
        for (int update = 0; update < 2; ++update)
            GetScreenFxManager()->Update(CFullScreenMovie::kQuestionFadeSeconds);
    }
};

TEST_F(FullScreenMovieTest, StartsAndPlaysTheNumberedMovie) {
    CFullScreenMovie* movie = Play();
    // Fatal, because the checks below dereference the graph.
    ASSERT_NE(movie->graph, nullptr);
    EXPECT_EQ(movie->movieIndex, kMovie);
    EXPECT_EQ(movie->playing, 1);
    EXPECT_EQ(movie->opened, 1);
    EXPECT_EQ(movie->graph->state, CMovieGraph::kRunning);
    EXPECT_FLOAT_EQ(movie->graph->frameRate, kMovieFrameRate);
    EXPECT_EQ(movie->graph->drawWidth, 1280);
    EXPECT_FALSE(Frame(movie));
    EXPECT_EQ(movie->status, kMovieStatusRunning);
    ASSERT_TRUE(Step(movie->graph, kSecond));
    EXPECT_FALSE(Frame(movie));
    // The frame number follows the graph's time, not the number of updates: only two updates have
    // run, yet one second of playback gives 60.
    EXPECT_EQ(movie->frame, 60);
    // The clip is over by two seconds, and the very next update reports it and clears playing.
    ASSERT_TRUE(Step(movie->graph, 2 * kSecond));
    EXPECT_TRUE(Frame(movie));
    EXPECT_EQ(movie->playing, 0);
}

TEST_F(FullScreenMovieTest, StartIsRefusedWhileAnotherMovieIsHeldOrForABadNumber) {
    CFullScreenMovie* movie = Make();
    EXPECT_FALSE(movie->Start(119));
    EXPECT_FALSE(movie->Start(-1));
    EXPECT_FALSE(movie->Start(kMovie + 1));
    // A refused number is not kept: after 119, -1 and 6 the index reads 119, not the last number
    // tried.
    EXPECT_EQ(movie->movieIndex, 119);
    // The earlier refusals do not block a valid start. The second call fails with the same valid
    // number because a movie is already held.
    ASSERT_TRUE(movie->Start(kMovie));
    EXPECT_FALSE(movie->Start(kMovie));
    EXPECT_EQ(movie->movieIndex, kMovie);
}

TEST_F(FullScreenMovieTest, MovieModeOneMakesNoGraphAndEveryMovieIsSkipped) {
    // Has to be set before Make, since the graph is already missing right after creation. Update
    // then returns true straight away, so a caller waiting for the end of the movie is not held
    // up.
    SystemSettings.values[kSettingMovieMode] = 1;
    CFullScreenMovie* movie = Make();
    EXPECT_EQ(movie->graph, nullptr);
    EXPECT_FALSE(movie->Start(kMovie));
    EXPECT_TRUE(movie->Update(1.0f));
}

TEST_F(FullScreenMovieTest, ALostConnectionEndsTheMovie) {
    CFullScreenMovie* movie = Play();
    GetProgressRecord()->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    // The online flag alone does not end the movie; this frame shows that it takes the pending
    // error set next.
    EXPECT_FALSE(Frame(movie));
    GetSystemMessageWindow().pendingError = CSystemMessageWindow::kErrorConnectionLost;
    EXPECT_TRUE(Frame(movie));
    EXPECT_EQ(movie->stopped, 1);
    EXPECT_EQ(movie->graph->state, CMovieGraph::kStopped);
}

TEST_F(FullScreenMovieTest, StopClearsTheRelayedSkipWords) {
    CFullScreenMovie* movie = Play();
    CProgressRecord* record = GetProgressRecord();
    // Stop clears bit 0x400 of the flags word and keeps the rest, so 0x410 becomes 0x10, while the
    // other two words go to zero. The record is a byte array, hence the memcpy for reading and
    // writing whole words.
    const std::uint32_t flags = 0x410, request = 3, after = 9;
    std::memcpy(record->perRunState + 36, &flags, 4);
    std::memcpy(record->perRunState + 56, &request, 4);
    std::memcpy(record->perRunState + 60, &after, 4);
    movie->Stop();
    std::uint32_t words[3];
    std::memcpy(&words[0], record->perRunState + 36, 4);
    std::memcpy(&words[1], record->perRunState + 56, 4);
    std::memcpy(&words[2], record->perRunState + 60, 4);
    EXPECT_EQ(words[0], 0x10u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0u);
}

// What the movie has done by the end of the flow. Plays means the press had no effect; StaysPaused
// means the question was answered but the movie neither ended nor ran on.
enum class EOutcome { Ended, Resumed, StaysPaused, Plays };

struct SSkipCase {
    const char* name;
    // Buttons that count as a skip; zero means that no press does.
    std::uint32_t skipMask;
    std::int32_t askBeforeSkip;
    bool withTrack;
    // -1: the question is not expected to open.
    std::int32_t answer;
    EOutcome outcome;
};

class SkipQuestionTest : public FullScreenMovieTest, public ::testing::WithParamInterface<SSkipCase> {};

TEST_P(SkipQuestionTest, FollowsThePadAndTheAnswer) {
    const SSkipCase& test = GetParam();
    if (test.withTrack) {
        ASSERT_TRUE(CreateMovieSubtitleTrack(GetPool(6)));
    }
    CFullScreenMovie* movie = Play();
    movie->skipMask = test.skipMask;
    movie->askBeforeSkip = test.askBeforeSkip;
    EXPECT_FALSE(Frame(movie));

    // Two buttons go down together, and a mask holding just one of them still matches, so the
    // press need not equal the mask.
    const bool endedAtOnce = Frame(movie, kPadStart | kPadRD);
    // Rows without a question are settled within the frame of the press, so none of the fade and
    // dialog steps below apply to them.
    if (test.answer < 0) {
        EXPECT_EQ(endedAtOnce, test.outcome == EOutcome::Ended);
        EXPECT_EQ(movie->graph->state,
                  test.outcome == EOutcome::Ended ? CMovieGraph::kStopped : CMovieGraph::kRunning);
        return;
    }
    // The movie pauses behind a 0.2 s fade; the question opens once the fade has ended.
    EXPECT_FALSE(endedAtOnce);
    EXPECT_EQ(movie->graph->state, CMovieGraph::kPaused);
    EXPECT_EQ(movie->questionPending, 1);
    EXPECT_TRUE(GetScreenFxManager()->IsSlotBusy(CScreenFxManager::kFade1));
    // A further movie update without any fade progress must leave the question closed: the end of
    // the fade opens it, not the number of updates.
    EXPECT_FALSE(Frame(movie));
    EXPECT_EQ(movie->skipQuestion.GetState(), CSystemDialog::kStateClosed);
    FinishFade();
    EXPECT_FALSE(Frame(movie));
    ASSERT_EQ(movie->skipQuestion.GetState(), CSystemDialog::kStateOpening);
    // Two samples while the question is up, none again once the movie runs on.
    EXPECT_EQ(GetApplication().pendingMultiSample, 1);
    // Answer 1, which resumes the movie, is preselected, so confirming without moving the cursor
    // does not skip.
    EXPECT_EQ(movie->skipQuestion.chosen, 1);
    EXPECT_STREQ(movie->skipQuestion.GetText(), GetTableText(4, 3, 76));
    EXPECT_EQ(movie->questionOpened, 1);
    ASSERT_NE(GetBackdropWindow(), nullptr);
    EXPECT_EQ(GetBackdropWindow()->flags & kBackdropOpening, kBackdropOpening);
    // The question's backdrop covers the screen.
    const d3d9::CFrameLog& frame = DrawDialogFrame(movie);
    ASSERT_EQ(frame.Draws().size(), 1u);
    EXPECT_EQ(frame.Draws()[0].vertexCount, 4u);

    // Answering never ends the movie by itself, not even for a skip. The outcome is read only
    // after another frame, a finished fade and one more frame.
    EXPECT_FALSE(AnswerQuestion(movie, test.answer));
    EXPECT_EQ(movie->skipQuestion.GetState(), CSystemDialog::kStateClosed);
    EXPECT_FALSE(Frame(movie));
    FinishFade();
    const bool over = Frame(movie);
    switch (test.outcome) {
        case EOutcome::Ended:
            EXPECT_TRUE(over);
            EXPECT_EQ(movie->graph->state, CMovieGraph::kStopped);
            break;
        case EOutcome::Resumed:
            EXPECT_FALSE(over);
            EXPECT_EQ(movie->graph->state, CMovieGraph::kRunning);
            EXPECT_EQ(GetApplication().pendingMultiSample, 0);
            // Closing: no longer enabled, its close fade running.
            EXPECT_EQ(GetBackdropWindow()->flags & (CMenuWindow::kFlagEnabled | CMenuWindow::kFlagClosing),
                      CMenuWindow::kFlagClosing);
            break;
        // Reached only by StaysPaused, as the Plays rows have answer -1 and returned earlier.
        default:
            EXPECT_FALSE(over);
            EXPECT_EQ(movie->graph->state, CMovieGraph::kPaused);
            break;
    }
}

// The name field becomes the last part of the test name, as in
// Flows/SkipQuestionTest.FollowsThePadAndTheAnswer/Skip, so names must be unique and free of
// spaces. The last two rows differ only in the subtitle track: without one, a confirmed skip
// leaves the movie paused.
INSTANTIATE_TEST_SUITE_P(
    Flows, SkipQuestionTest,
    ::testing::Values(SSkipCase{"NoQuestion", kPadStart, 0, true, -1, EOutcome::Ended},
                      SSkipCase{"NoSkipButton", 0, 1, true, -1, EOutcome::Plays},
                      SSkipCase{"OtherButton", kPadSelect, 1, true, -1, EOutcome::Plays},
                      SSkipCase{"Continue", kPadStart, 1, true, 1, EOutcome::Resumed},
                      SSkipCase{"Skip", kPadStart, 1, true, 0, EOutcome::Ended},
                      SSkipCase{"SkipWithoutSubtitles", kPadStart, 1, false, 0, EOutcome::StaysPaused}),
    [](const ::testing::TestParamInfo<SSkipCase>& info) { return std::string(info.param.name); });

// While the skip fade-out runs the movie waits; the stop comes once the fade has ended.
TEST_F(FullScreenMovieTest, ASkipStopsOnlyAfterTheFadeOut) {
    // Needed for the skip to end the movie; without a track it would stay paused, as the
    // SkipWithoutSubtitles row shows.
    ASSERT_TRUE(CreateMovieSubtitleTrack(GetPool(6)));
    CFullScreenMovie* movie = Play();
    movie->skipMask = kPadStart;
    movie->askBeforeSkip = 1;
    Frame(movie, kPadStart);
    FinishFade();
    Frame(movie);
    // The question fades in while it is up.
    FinishFade();
    EXPECT_FALSE(AnswerQuestion(movie, 0));
    EXPECT_EQ(movie->skipConfirmed, 1);
    // Three steps of 0.05 s make 0.15 s, and the fade is still running after each of them, so the
    // movie has to stay paused throughout.
    for (int i = 0; i < 3; ++i) {
        GetScreenFxManager()->Update(0.05f);
        EXPECT_FALSE(Frame(movie));
        EXPECT_EQ(movie->graph->state, CMovieGraph::kPaused);
    }
    FinishFade();
    EXPECT_TRUE(Frame(movie));
}

TEST_F(FullScreenMovieTest, MessagingOffSkipsWithoutAsking) {
    CFullScreenMovie* movie = Play();
    movie->skipMask = kPadStart;
    movie->askBeforeSkip = 1;
    // Bit 0x2 of the flags word at offset 36 overrides askBeforeSkip: the movie ends in the frame
    // of the press, with no pause or question.
    GetProgressRecord()->perRunState[36] = 0x2;
    EXPECT_TRUE(Frame(movie, kPadStart));
}

// A skip in online play goes to the remote player as command 5 and the movie plays on; without a session,
// or with the second player local, the skip is handled here.
TEST_F(FullScreenMovieTest, AnOnlineSkipIsRelayedToTheRemotePlayer) {
    struct SRelayCase {
        std::uint8_t onlineFlags;
        bool session;
        std::int32_t askBeforeSkip;
        bool relayed;
        bool ended;
    };
    // Bit 0x10 together with a session relays the skip, whatever askBeforeSkip says. Adding 0x2
    // (0x12) keeps it local and ends the movie at once, even when asking is on. The last row has
    // no flags, so it takes the ordinary local path: the question is pending, and the movie is
    // neither relayed nor ended in this frame.
    const SRelayCase cases[] = {
        {0x10, true, 0, true, false}, {0x10, true, 1, true, false}, {0x10, false, 0, false, true},
        {0x12, true, 0, false, true}, {0x12, true, 1, false, true}, {0x00, true, 1, false, false},
    };
    COnlineSession session;
    // A channel without endpoints: the command is built and released, and reaches nobody.
    COnlineChannel channel;
    GetNetworkSystem().channel = &channel;
    CNetSendRecorder sent;
    for (const SRelayCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int{c.onlineFlags} << " " << c.session << " " << c.askBeforeSkip);
        CFullScreenMovie* movie = Play();
        movie->skipMask = kPadStart;
        movie->askBeforeSkip = c.askBeforeSkip;
        // Wipes the request word and flags left by the previous row, so that each row sees only
        // its own press.
        std::memset(GetProgressRecord()->perRunState, 0, sizeof(GetProgressRecord()->perRunState));
        GetProgressRecord()->perRunState[36] = c.onlineFlags;
        SetOnlineSession(c.session ? &session : nullptr);
        // Drops anything recorded before the press, so the count below belongs to this press
        // alone.
        sent.Take();
        EXPECT_EQ(Frame(movie, kPadStart), c.ended);
        const std::vector<std::vector<std::uint8_t>> records = sent.Take();
        ASSERT_EQ(records.size(), c.relayed ? 1u : 0u);
        std::uint32_t request = 0;
        // The word at offset 56 holds 3 after a relay; it is one of the words that Stop clears.
        std::memcpy(&request, GetProgressRecord()->perRunState + 56, 4);
        EXPECT_EQ(request, c.relayed ? 3u : 0u);
        if (c.relayed) {
            // Command 5 with the value 0; no session machine registered the kinds, so the type byte is 0xFF.
            EXPECT_EQ(records[0], (std::vector<std::uint8_t>{0xFF, 1, 0, 0, 0, 5, 0, 0, 0, 0}));
            EXPECT_EQ(movie->graph->state, CMovieGraph::kRunning);
            EXPECT_EQ(movie->questionPending, 0);
        }
        SetOnlineSession(nullptr);
        // The movie is a single global object, so it is destroyed here before the next row's Play
        // creates a new one.
        CFullScreenMovie::Destroy();
    }
    // The channel is a local variable, so the global pointer to it must not outlive this test.
    GetNetworkSystem().channel = nullptr;
}

TEST_F(FullScreenMovieTest, DrawShowsThePictureAndSubtitlesOnlyWhileNoQuestionIsUp) {
    CFullScreenMovie* movie = Play();
    ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    ASSERT_TRUE(device->Begin2D());
    movie->Draw();
    // The overlay's state, then the default one: blended, no depth writes, the depth test passing always.
    const std::pair<d3d9::D3DRENDERSTATETYPE, d3d9::DWORD> states[] = {
        {d3d9::D3DRS_ALPHABLENDENABLE, 1}, {d3d9::D3DRS_ZWRITEENABLE, 0}, {d3d9::D3DRS_ZFUNC, 8}};
    // Read before End2D, so the values are those Draw left behind. Comparison 8 is D3DCMP_ALWAYS.
    for (const auto& [state, expected] : states) {
        d3d9::DWORD value = 0;
        device->GetD3DDevice()->GetRenderState(state, &value);
        EXPECT_EQ(value, expected) << state;
    }
    device->End2D();
    device->EndFrame();
    device->Present();
    EXPECT_EQ(d3d9::GetLastFrameLog(device->GetD3DDevice()).Draws().size(), 1u);
    // The backdrop texture is loaded by the helper, so an empty log means that the closed question
    // drew nothing, not that its texture was missing.
    EXPECT_TRUE(DrawDialogFrame(movie).Draws().empty());
}

TEST_F(FullScreenMovieTest, ReleaseAndDestroyGiveEverythingBack) {
    // Both levels are taken before the movie exists, so its own allocation counts too. Release
    // must bring pool 6 back to its level while the object stays readable; pool 1, which holds the
    // object, is compared only after Destroy.
    const std::int32_t pool6 = GetPool(6)->BytesInUse();
    const std::int32_t pool1 = GetPool(1)->BytesInUse();
    CFullScreenMovie* movie = Play();
    movie->Release();
    EXPECT_EQ(movie->graph, nullptr);
    EXPECT_EQ(movie->released, 1);
    EXPECT_EQ(GetPool(6)->BytesInUse(), pool6);
    CFullScreenMovie::Destroy();
    EXPECT_EQ(GetFullScreenMovie(), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), pool1);
}

}  // namespace
}  // namespace movie_test
