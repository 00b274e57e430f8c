/*
 * Drives a movie's command track by hand: a test builds command and text files in memory, loads
 * them, sets the movie's frame and status, and calls the track's update. The results are read from
 * the track's current text, the caption banner, the pad motors, the seam log, or the quads the
 * device received. The track, movie, banner, pads and progress record are shared objects reached
 * through getters, so a test resets or empties what an earlier step left before it checks again. A
 * load must come before the first update, and an update before a draw that is to show a subtitle.
 */
#include "spine/movie_subtitle_track.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "spine/movie_command_format.h"
#include "spine/movie_full_screen.h"
#include "app/movie_graph.h"
#include "app/pad_state.h"
#include "spine/subtitle_text_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/movie_command_writer.h"
#include "tools/content/sample_movie.h"
#include "tools/content/sample_ui.h"
#include "tools/content/subtitle_text_writer.h"
#include "ui/caption_banner.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/text/font.h"
#include "draw2d/text/font_format.h"

namespace movie_test {
namespace {

constexpr int kMovie = 5;
// Command files are numbered from a base by movie, so this id and the number passed to the track's
// load must come from the same constant.
constexpr std::uint32_t kCommandFile = kMovieCommandFileBase + kMovie;

// A track loaded with the commands and texts given, and a full-screen movie whose frame and status the
// test sets. The UI's font and 2D renderer draw the subtitles.
class SubtitleTrackTest : public CMovieFixture {
protected:
    // A fatal failure in the base SetUp returns from that function only, so it is checked here
    // before its objects are used. The movie is created before the track, whose updates depend on
    // the movie's frame and status.
    void SetUp() override {
        CMovieFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CFullScreenMovie::Create(GetPool(1)));
        movie = GetFullScreenMovie();
        ASSERT_TRUE(CreateMovieSubtitleTrack(GetPool(6)));
        track = GetMovieSubtitleTrack();
        Init2DRenderer();
    }
    // What this fixture added goes first, the 2D commands and then the font, and the base fixture
    // is taken down last, the reverse of SetUp.
    void TearDown() override {
        Clear2DCommandArena();
        GetFont().Release();
        CMovieFixture::TearDown();
    }

    // A command is {type, start, a, b}. Type 0 is a subtitle and type 1 a vibration, both with
    // their end frame in a and a text index or strength in b; type 2 is a caption with its kind in
    // a and its index in b. The same texts go into the file of each language, so the language
    // setting does not affect tests that load this way.
    void Load(const std::vector<content::SMovieCommandDesc>& commands,
              const std::vector<std::string>& texts) {
        content::ArchiveContent entries;
        entries[kCommandFile] = {content::BuildMovieCommandFile(commands)};
        for (int language = 0; language < kSubtitleLanguageCount; ++language)
            entries[kSubtitleTextFileBase + language] = {content::BuildSubtitleTextFile(texts)};
        LoadEntries(entries);
    }
    // Taken by value because the font texture is added to the caller's set. The files must be
    // started before the font and the track can load from them.
    void LoadEntries(content::ArchiveContent entries) {
        entries[kFontFileId] = {content::BuildSampleUiTexture(), true};
        StartFiles(entries);
        ASSERT_TRUE(GetFont().Load());
        // Turns the subtitle switch on; with 0 here the track draws no subtitle.
        GetProgressRecord()->options[3] = 1;
        ASSERT_TRUE(track->Load(kMovie));
    }
    // The track's draw in a frame of its own: the glyph quads the device received.
    std::vector<CUiFixture::SQuad> DrawFrame() {
        EXPECT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
        EXPECT_TRUE(device->Begin2D());
        track->Draw();
        Flush2DCommands(device);
        device->End2D();
        device->EndFrame();
        device->Present();
        return CUiFixture::Quads(d3d9::GetLastFrameLog(device->GetD3DDevice()));
    }
    // One update at frame f while the movie runs.
    void RunAt(std::int64_t f, std::int32_t status = kMovieStatusRunning) {
        // Update takes no arguments and works from the movie's state, so both fields are set
        // before it is called.
        movie->frame = f;
        movie->status = status;
        track->Update();
    }
    // The marker keeps a null text, meaning no subtitle, apart from a subtitle whose text is
    // empty.
    std::string Shown() const { return track->currentText != nullptr ? track->currentText : "<none>"; }

    CFullScreenMovie* movie = nullptr;
    CMovieSubtitleTrack* track = nullptr;
};

// The range includes the start and excludes the end: 199 still shows and 200 does not. The last
// case steps back from 200 to 150 and the text returns, so a subtitle that has ended is not used
// up.
TEST_F(SubtitleTrackTest, ASubtitleShowsFromItsStartUpToItsEnd) {
    Load({{0, 100, 200, 0}}, {"first"});
    const std::pair<std::int64_t, const char*> cases[] = {{99, "<none>"}, {100, "first"},  {150, "first"},
                                                          {199, "first"}, {200, "<none>"}, {150, "first"}};
    for (const auto& [frame, text] : cases) {
        RunAt(frame);
        EXPECT_EQ(Shown(), text) << frame;
    }
}

TEST_F(SubtitleTrackTest, OfOverlappingSubtitlesTheLaterInTheFileShows) {
    Load({{0, 10, 100, 0}, {0, 50, 80, 1}, {0, 90, 200, 2}}, {"zero", "one", "two"});
    // At 60 commands 0 and 1 both cover the frame and 1 wins. At 85 command 1 has ended at 80, so
    // 0 is back. At 95 commands 0 and 2 overlap and 2 wins.
    const std::pair<std::int64_t, const char*> cases[] = {
        {20, "zero"}, {60, "one"}, {85, "zero"}, {95, "two"}};
    for (const auto& [frame, text] : cases) {
        RunAt(frame);
        EXPECT_EQ(Shown(), text) << frame;
    }
}

TEST_F(SubtitleTrackTest, EachCaptionFiresOnceInStartOrder) {
    ASSERT_EQ(CreateCaptionBanner(), 1);
    // The file order is 50, 40, 120, so start order has to come from the track. The kind 0x10003
    // must reach the banner as 3, without its bit 16.
    Load({{2, 50, 4, 7}, {2, 40, 1, 8}, {2, 120, 0x10003, 9}}, {"text"});
    // Taking the log also empties it, so each call counts the shows since the call before.
    const auto shows = [] {
        int count = 0;
        for (const SSeamCall& call : TakeSeamCalls())
            count += std::string(call.name) == "CCaptionBanner::Show";
        return count;
    };
    RunAt(30);
    EXPECT_EQ(shows(), 0);
    // The first update past its start comes late: the caption at 50 fires then, the one at 40 never.
    RunAt(70);
    EXPECT_EQ(shows(), 1);
    EXPECT_EQ(GetCaptionBanner()->captionIndex, 7);
    EXPECT_EQ(GetCaptionBanner()->kind, 4);
    EXPECT_EQ(track->lastCaptionStart, 50);
    // Neither update fires: at 80 the latest start passed is still 50, which has fired, and at 45
    // the start 40 lies before the last one fired. Going back in the movie therefore replays no
    // caption.
    RunAt(80);
    RunAt(45);
    EXPECT_EQ(shows(), 0);
    RunAt(130);
    EXPECT_EQ(shows(), 1);
    EXPECT_EQ(GetCaptionBanner()->captionIndex, 9);
    EXPECT_EQ(GetCaptionBanner()->kind, 3);
}

TEST_F(SubtitleTrackTest, VibrationStrengthsAreClampedToTheTable) {
    struct SCase {
        std::int32_t parameter;
        float motor1;
        float motor0;
    };
    // Parameters -3 and 0 give the same strengths, as do 2 and 7, so out-of-range values take the
    // nearest end of a table of three. Motor 1 gets the first strength and motor 0 the second.
    const SCase cases[] = {
        {-3, 0.1f, 0.1f}, {0, 0.1f, 0.1f}, {1, 0.5f, 0.25f}, {2, 1.0f, 0.5f}, {7, 1.0f, 0.5f}};
    std::vector<content::SMovieCommandDesc> commands;
    // Command i runs from 100 * i to 100 * i + 30, so just one is active at a time. The update at
    // 100 * i + 10 leaves 20 frames, the duration expected of the motor.
    for (int i = 0; i < 5; ++i) commands.push_back({1, 100 * i, 100 * i + 30, cases[i].parameter});
    Load(commands, {"text"});
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].parameter);
        // Without the reset a motor could still hold the strength of the previous case.
        ResetPadStates();
        RunAt(100 * i + 10);
        const CPadState& player = GetPadState(0);
        EXPECT_FLOAT_EQ(player.motors[1].strength, cases[i].motor1);
        EXPECT_FLOAT_EQ(player.motors[0].strength, cases[i].motor0);
        EXPECT_EQ(player.motors[1].frames, 20);
        EXPECT_EQ(player.motors[0].kind, 1);
    }
}

TEST_F(SubtitleTrackTest, VibrationReachesALocalSecondPlayerOnly) {
    Load({{1, 0, 30, 2}}, {"text"});
    // This flag brings the second pad in; the same vibration then goes to pad 1 with the strengths
    // of parameter 2.
    GetProgressRecord()->battle.progressFlags |= kProgressFlagSecondPlayer;
    RunAt(10);
    EXPECT_FLOAT_EQ(GetPadState(1).motors[1].strength, 1.0f);
    EXPECT_FLOAT_EQ(GetPadState(1).motors[0].strength, 0.5f);

    ResetPadStates();
    // In online play with others (bit 0x10 of the online flags word, 166,212) player 1 is remote.
    GetProgressRecord()->perRunState[166212 - 166176] = 0x10;
    RunAt(11);
    EXPECT_FLOAT_EQ(GetPadState(1).motors[1].strength, 0.0f);
    EXPECT_FLOAT_EQ(GetPadState(0).motors[1].strength, 1.0f);

    // Both pads start from zero again, so a strength of 0 below means that this update set nothing
    // on a pad with vibration disabled.
    ResetPadStates();
    GetPadState(0).vibrationEnabled = 0;
    RunAt(12);
    EXPECT_FLOAT_EQ(GetPadState(0).motors[1].strength, 0.0f);
}

TEST_F(SubtitleTrackTest, WhileTheQuestionIsOpenTheMotorsClearAndNoCommandRuns) {
    ASSERT_EQ(CreateCaptionBanner(), 1);
    // At frame 10 the subtitle and the vibration are active and the caption at 20 is still to
    // come, so the paused update at 30 would fire it if commands ran.
    Load({{0, 0, 100, 0}, {1, 0, 100, 2}, {2, 20, 0, 3}}, {"text"});
    GetProgressRecord()->battle.progressFlags |= kProgressFlagSecondPlayer;
    RunAt(10);
    ASSERT_EQ(Shown(), "text");
    ASSERT_FLOAT_EQ(GetPadState(1).motors[0].strength, 0.5f);
    // Empties the log, so that the check at the end covers the paused update alone.
    TakeSeamCalls();
    RunAt(30, kMovieStatusPaused);
    // The motors are written with strength 0 and 0 frames rather than left to run out, for both
    // pads, since the second player's flag is set.
    for (int player = 0; player < 2; ++player) {
        for (int motor = 0; motor < 2; ++motor) {
            EXPECT_EQ(GetPadState(player).motors[motor].kind, 1);
            EXPECT_FLOAT_EQ(GetPadState(player).motors[motor].strength, 0.0f);
            EXPECT_EQ(GetPadState(player).motors[motor].frames, 0);
        }
    }
    // The paused update leaves the track's own frame at 10, and -1 still stands for no caption
    // fired yet.
    EXPECT_EQ(track->currentFrame, 10u);
    EXPECT_EQ(track->lastCaptionStart, -1);
    EXPECT_TRUE(TakeSeamCalls().empty());
}

TEST_F(SubtitleTrackTest, NothingRunsWithoutAMovieFrame) {
    Load({{0, 0, 100, 0}}, {"text"});
    // The subtitle covers frame 0 by its range, yet 0 counts as no frame, as -1 does. Frame 1 is
    // the first at which a command that starts at 0 can run.
    for (std::int64_t frame : {0, -1}) {
        RunAt(frame);
        EXPECT_EQ(Shown(), "<none>");
        EXPECT_TRUE(DrawFrame().empty());
    }
}

// The glyphs on a 640 x 480 back buffer: design x by 0.5, y by 2/3. Every glyph is 28 design pixels high;
// its width is the font's width for the glyph times the size / 28.
TEST_F(SubtitleTrackTest, TextTooWideTakesTheLargestSizeThatFits) {
    struct SCase {
        std::string text;
        std::int32_t glyphWidth;  // design pixels of the first glyph
        std::int32_t lines;
    };
    std::string twoLines;
    for (int i = 0; i < 60; ++i) twoLines += "ab ";
    std::string manyLines = "a";
    // The first line is already there, so the loop adds 41 more to reach 42.
    for (int i = 1; i < 42; ++i) manyLines += "\na";
    const SCase cases[] = {
        // 'S' is 17 wide at size 28.
        {"Short line.", 17, 1},
        // Three lines at 28 and 27 (88 and 85 high); at 26 two lines of 31 "ab " (1,085 wide), 'a' 14.
        {twoLines, 14, 2},
        // One word of 50 'W' (25 wide): 1,250 at 28, 1,100 at 25, 1,050 at 24.
        {std::string(50, 'W'), 21, 1},
        // 42 lines fit at no size: drawn at size 1 ('a' 0 wide) with the lines of size 2.
        {manyLines, 0, 42},
    };
    std::vector<content::SMovieCommandDesc> commands;
    std::vector<std::string> texts;
    for (const SCase& test : cases) {
        // Text i gets the ten frames from 10 * i, and the update at 10 * i + 5 falls in the
        // middle, so one load serves all cases and the subtitles do not overlap.
        const auto start = static_cast<std::int32_t>(10 * texts.size());
        commands.push_back({0, start, start + 10, static_cast<std::int32_t>(texts.size())});
        texts.push_back(test.text);
    }
    Load(commands, texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        RunAt(static_cast<std::int64_t>(10 * i + 5));
        const std::vector<CUiFixture::SQuad> quads = DrawFrame();
        ASSERT_FALSE(quads.empty());
        const CUiFixture::SVertex& topLeft = quads[0].corners[0];
        // The vertices lie half a pixel up and left, the usual Direct3D 9 shift that lines texels
        // up with pixels; adding 0.5 gives the real position, 48 for design x 96.
        EXPECT_FLOAT_EQ(topLeft.x + 0.5f, 96 * 0.5f);
        // The block is fixed at its bottom, design y 661, and grows upwards by 28 a line. One line
        // starts at 633, which is 422 on screen; 42 lines start at -515, above the top edge.
        EXPECT_FLOAT_EQ(topLeft.y + 0.5f, static_cast<float>(661 - 28 * cases[i].lines) * 480.0f / 720.0f);
        // Widths are cut to whole design pixels: 'W' at size 24 is 25 * 24 / 28 = 21.4, so 21,
        // which is 10.5 on screen.
        EXPECT_FLOAT_EQ(quads[0].corners[1].x - topLeft.x, static_cast<float>(cases[i].glyphWidth) * 0.5f);
        EXPECT_NEAR(quads[0].corners[2].y - topLeft.y, 28 * 480.0f / 720.0f, 1e-3f);
    }
}

TEST_F(SubtitleTrackTest, TheSubtitleSwitchOffDrawsNoSubtitleButTheBanner) {
    ASSERT_EQ(CreateCaptionBanner(), 1);
    Load({{0, 0, 100, 0}, {2, 0, 0, 0}}, {"text"});
    // Both commands start at 0 and so are due by frame 5. The switch is changed after this update,
    // so it acts on the draw alone.
    RunAt(5);
    GetProgressRecord()->options[3] = 0;
    TakeSeamCalls();
    EXPECT_TRUE(DrawFrame().empty());
    GetProgressRecord()->options[3] = 1;
    // One quad for each letter of "text".
    EXPECT_EQ(DrawFrame().size(), 4u);
    const std::vector<SSeamCall> calls = TakeSeamCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_STREQ(calls.back().name, "CCaptionBanner::Draw");
    const auto isBannerDraw = [](const SSeamCall& call) {
        return std::string(call.name) == "CCaptionBanner::Draw";
    };
    // The log was last emptied before the first of the two frames, so the count covers both. The
    // banner's draw is also the last call logged, after the subtitle's.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isBannerDraw), 1);
}

// A count that passes the file runs only the commands the file holds.
TEST_F(SubtitleTrackTest, ACommandCountPastTheFileIsCutToTheFile) {
    std::vector<std::uint8_t> file = content::BuildMovieCommandFile({{0, 0, 100, 0}, {0, 10, 100, 1}});
    // The count sits in the first bytes, low byte first, so these two make it 65,535 while the
    // file still holds two commands.
    file[0] = 0xFF;
    file[1] = 0xFF;
    content::ArchiveContent entries;
    entries[kCommandFile] = {file};
    entries[kSubtitleTextFileBase] = {content::BuildSubtitleTextFile({"zero", "one"})};
    LoadEntries(entries);
    // The count read from the file is kept as it is; code that walks the commands has to use the
    // usable count, which is limited by the file's size.
    EXPECT_EQ(track->commandCount, 0xFFFF);
    EXPECT_EQ(track->GetUsableCommandCount(), 2u);
    RunAt(20);
    EXPECT_EQ(Shown(), "one");
}

TEST_F(SubtitleTrackTest, TextsOutsideTheFileOrTheTableAreEmpty) {
    std::vector<std::uint8_t> texts = content::BuildSubtitleTextFile({"zero", "one", "two"});
    // Entry 1 points past the file; entry 2's text loses its terminator.
    texts[4 + 8] = 0xF0;
    texts[4 + 9] = 0xFF;
    texts.pop_back();
    content::ArchiveContent entries;
    entries[kCommandFile] = {content::BuildMovieCommandFile({})};
    entries[kSubtitleTextFileBase] = {texts};
    LoadEntries(entries);
    // A bad entry does not spoil its neighbours. Index 3 is just past the file's count, 2048 just
    // past the table, and -1 before it; a caller gets an empty string for these and not null.
    EXPECT_STREQ(track->GetText(0), "zero");
    EXPECT_STREQ(track->GetText(1), "");
    EXPECT_STREQ(track->GetText(2), "");
    EXPECT_STREQ(track->GetText(3), "");
    EXPECT_STREQ(track->GetText(2048), "");
    EXPECT_STREQ(track->GetText(-1), "");
}

TEST_F(SubtitleTrackTest, TextCountsBeyondTheFileOrTheTableAreCut) {
    std::vector<std::string> many(2100, "t");
    // The table holds 2,048 texts, so 2047 is the last index that can be read although the file
    // has 2,100.
    many[2047] = "last kept";
    std::vector<std::uint8_t> texts = content::BuildSubtitleTextFile(many);
    content::ArchiveContent entries;
    entries[kCommandFile] = {content::BuildMovieCommandFile({{0, 0, 10, 2047}, {0, 0, 10, 2048}})};
    entries[kSubtitleTextFileBase] = {texts};
    LoadEntries(entries);
    EXPECT_EQ(track->textCount, 2048u);
    EXPECT_STREQ(track->GetText(2047), "last kept");
    // Both commands cover frame 1 and the later one wins, with text index 2048. Shown is "" and
    // not the marker: the subtitle counts as active but has no text.
    RunAt(1);
    EXPECT_EQ(Shown(), "");

    // A count larger than the entries the file holds.
    std::vector<std::uint8_t> shortFile = content::BuildSubtitleTextFile({"a", "b"});
    // Leaves the count and a single 8-byte entry. The count of 200 is therefore cut to 1, and text
    // 0 is empty because the string it points to is gone.
    shortFile.resize(4 + 8);
    shortFile[0] = 200;
    entries[kSubtitleTextFileBase] = {shortFile};
    // LoadEntries starts the files again with the new entries, so the file manager of the first
    // load is released before it.
    ReleaseFileReadManager();
    LoadEntries(entries);
    EXPECT_EQ(track->textCount, 1u);
    EXPECT_STREQ(track->GetText(0), "");
}

TEST_F(SubtitleTrackTest, TheTextFileFollowsTheInterfaceLanguage) {
    content::ArchiveContent entries;
    entries[kCommandFile] = {content::BuildMovieCommandFile({})};
    const char* names[5] = {"english", "french", "italian", "german", "spanish"};
    for (int i = 0; i < 5; ++i)
        entries[kSubtitleTextFileBase + i] = {content::BuildSubtitleTextFile({names[i]})};
    StartFiles(entries);
    // Languages 0 and 1 both read the first file; from 2 on, the file is the language less 1, so 5
    // reads the fifth. The choice is made at load, hence the load after each change of language.
    const std::pair<std::uint8_t, const char*> cases[] = {{0, "english"}, {1, "english"}, {2, "french"},
                                                          {3, "italian"}, {4, "german"},  {5, "spanish"}};
    for (const auto& [language, name] : cases) {
        GetApplication().language = language;
        ASSERT_TRUE(track->Load(kMovie));
        EXPECT_STREQ(track->GetText(0), name) << int{language};
    }
}

TEST_F(SubtitleTrackTest, LoadFailsForMissingFilesAndMovieNumbersOutOfRange) {
    content::ArchiveContent entries;
    entries[kCommandFile] = {content::BuildMovieCommandFile({})};
    StartFiles(entries);
    // The command file is there but its text file is not, and one of the two is not enough. For
    // the next movie number the command file itself is missing.
    EXPECT_FALSE(track->Load(kMovie));
    EXPECT_FALSE(track->Load(kMovie + 1));
    EXPECT_FALSE(track->Load(119));
    EXPECT_FALSE(track->Load(-1));
    // Unload must also cope with a track whose loads failed, and leave both pointers null.
    track->Unload();
    EXPECT_EQ(track->commands, nullptr);
    EXPECT_EQ(track->texts, nullptr);
}

// The banner is one global: the track's unload destroys it, and every user then skips it.
TEST_F(SubtitleTrackTest, UnloadDestroysTheBannerAndFreesBothFiles) {
    // Taken before the banner and the track's files exist, so equal bytes after the unload mean
    // that the track kept nothing in this pool.
    const std::int32_t filesBefore = GetPool(6)->BytesInUse();
    ASSERT_EQ(CreateCaptionBanner(), 1);
    // A second create while the banner exists also returns 1, and one unload is still enough to
    // remove it.
    ASSERT_EQ(CreateCaptionBanner(), 1);
    CCaptionBanner* banner = GetCaptionBanner();
    ASSERT_NE(banner, nullptr);
    Load({{2, 0, 0, 1}}, {"text"});
    RunAt(3);
    // A banner that has been shown has a timer of 0 or more; a fresh one is negative.
    EXPECT_GE(banner->timer, 0.0f);
    track->Unload();
    EXPECT_EQ(GetCaptionBanner(), nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), filesBefore);
    // The caption at 0 is due again after the reload, but there is no banner now, so both the
    // update and the draw have to pass over the null pointer.
    ASSERT_TRUE(track->Load(kMovie));
    RunAt(4);
    track->Draw();
    ASSERT_EQ(CreateCaptionBanner(), 1);
    EXPECT_LT(GetCaptionBanner()->timer, 0.0f);
}

// The sample tree's movies: their command files and their subtitles in every language load and run.
TEST_F(SubtitleTrackTest, TheSampleMoviesLoadInEveryLanguage) {
    content::ArchiveContent entries;
    ASSERT_TRUE(content::AddSampleMovie(entries, "."));
    StartFiles(entries);
    for (const int movie : {content::kSampleMovieNumber, content::kSampleOpeningMovieNumber}) {
        // Language 1 is left out because it reads the same text file as 0.
        for (std::uint8_t language : {0, 2, 3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "movie " << movie << " language " << int{language});
            GetApplication().language = language;
            ASSERT_TRUE(track->Load(movie));
            EXPECT_EQ(track->textCount, 4u);
            // Both movies have a subtitle with a non-empty text at frame 30 in these languages, so
            // a change to the sample content must keep one there.
            RunAt(30);
            EXPECT_NE(Shown(), "<none>");
            EXPECT_NE(Shown(), "");
        }
    }
}

}  // namespace
}  // namespace movie_test
