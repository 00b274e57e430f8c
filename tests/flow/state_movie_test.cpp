/*
 * Drives CStateMovie through Enter, updates until it pops, and Leave, and checks both the pop's
 * arguments and what the movie changes around it: the completed mark, the seen flags, the battle,
 * the sound banks and the render target format mode. WriteMovies has to come before Enter, because
 * the state plays from the files it puts in place. Run then moves the state and the movie's graph
 * on together and reads the pop from the scene state manager. That manager is shared by the cases,
 * so a test that enters several movies calls ResetManager between them.
 */
#include "flow/state_movie.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/movie_command_format.h"
#include "spine/movie_full_screen.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "app/pad_state.h"
#include "spine/subtitle_text_format.h"
#include "app/system_settings.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/unit/unit.h"
#include "platform/dshow/dshow.h"
#include "platform/media/media_headless.h"
#include "tests/support/movie_fixture.h"
#include "tools/content/movie_command_writer.h"
#include "tools/content/subtitle_text_writer.h"

namespace movie_test {
namespace {

constexpr std::uint32_t kSkipButton = 0x800;
constexpr std::uint32_t kRegionDefault = 2;

using PopArgs = std::array<std::int32_t, 4>;

// What the player does while the movie plays.
enum class EPlayer { Watches, PressesSkip };

class StateMovieTest : public CMovieFixture {
protected:
    void SetUp() override {
        CMovieFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        SystemSettings.values[kSettingRegion] = kRegionDefault;
        ResetManager();
    }
    // Stack slot 0 points to a member of this fixture, so it is emptied before the fixture is
    // destroyed and the shared manager is used again.
    void TearDown() override {
        FreeBattleManager();
        SystemSettings.values[kSettingRegion] = kRegionDefault;
        ResetManager();
        GetSceneStateManager().stack[0] = nullptr;
        GetSceneStateManager().top = 0;
        CMovieFixture::TearDown();
    }

    // Nothing requested, with the movie pushed over one state.
    void ResetManager() {
        // The mode has to leave ModePop, or the next Run would end before its first update. The -1
        // arguments show up any argument that a pop did not write, since the expected ones are 0
        // or 1.
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.stack[0] = &below;
        manager.top = 1;
        for (std::int32_t& argument : manager.enterArgs) argument = -1;
    }

    // The state under the movie on the stack. The manager holds only its address, so it is a
    // member and lives as long as the test.
    CSceneState below;

    // The archives with the subtitle files of these movies, and their movie files.
    void WriteMovies(std::initializer_list<std::int32_t> movies) {
        // Collects a subtitle file for each language and a command file for each movie, and writes
        // the movie file itself under the name GetMovieName gives. StartFiles comes last because
        // it takes the filled list. A movie left out of the call is a missing one for the test.
        content::ArchiveContent entries;
        for (int language = 0; language < kSubtitleLanguageCount; ++language)
            entries[kSubtitleTextFileBase + language] = {content::BuildSubtitleTextFile({"line"})};
        for (std::int32_t movie : movies) {
            entries[kMovieCommandFileBase + static_cast<std::uint32_t>(movie)] = {
                content::BuildMovieCommandFile({})};
            const std::string path = std::string("FILE_DX9/MOVIE/") + GetMovieName(movie) + ".wmv";
            ASSERT_TRUE(WriteMovieFile(path, MakeMovie(32, 32, 20, 10)));
        }
        StartFiles(entries);
    }

    // Runs the state until it pops (at most a few hundred frames); its pop arguments, or all -1 when it
    // never popped.
    static PopArgs Run(CStateMovie& state, EPlayer player) {
        CSceneStateManager& manager = GetSceneStateManager();
        // The frame limit turns a state that never pops into a failed comparison instead of an
        // endless test.
        for (int frame = 0; frame < 400 && manager.mode.load() != CSceneStateManager::ModePop; ++frame) {
            // The button goes down only once the movie is playing, so a skip is never tried in an
            // earlier phase. It is cleared right after the update, so that nothing later finds it
            // still pressed.
            GetPadState(0).pressed =
                player == EPlayer::PressesSkip && state.phase == CStateMovie::PhasePlaying ? kSkipButton : 0;
            state.Update(1.0f);
            GetPadState(0).pressed = 0;
            // The graph moves on by a tenth of a second per frame, and only while the movie plays,
            // so its end comes after a fixed number of frames and not by the real clock.
            if (CFullScreenMovie* movie = GetFullScreenMovie(); movie != nullptr && movie->playing != 0) {
                EXPECT_TRUE(Step(movie->graph, kSecond / 10));
            }
        }
        if (manager.mode.load() != CSceneStateManager::ModePop) return {-1, -1, -1, -1};
        return {manager.enterArgs[0], manager.enterArgs[1], manager.enterArgs[2], manager.enterArgs[3]};
    }
};

// One movie from Enter to its pop. The movie asked for and the one played differ where the region
// swaps them, as 21 becomes 118 in region 3. The first pop argument is 1 for a skip and 0
// otherwise, so only completed tells a movie watched to its end from one that could not start.
struct SMovieCase {
    const char* name;
    std::int32_t movie;
    std::uint32_t region;
    std::int32_t gallery;
    EPlayer player;
    PopArgs pop;
    std::int32_t played;
    std::int32_t completed;
};

// Movies 5, 21, 23 and 118 exist.
const SMovieCase kMovieCases[] = {
    {"watched to its end", 5, kRegionDefault, 0, EPlayer::Watches, {0, 0, 0, 0}, 5, 1},
    {"skipped", 5, kRegionDefault, 0, EPlayer::PressesSkip, {1, 0, 0, 0}, 5, 0},
    {"opening is unskippable", 21, kRegionDefault, 0, EPlayer::PressesSkip, {0, 0, 0, 0}, 21, 1},
    {"region 3 plays 118", 21, 3, 0, EPlayer::Watches, {0, 0, 0, 0}, 118, 1},
    {"a region of 4 counts as 0", 21, 4, 0, EPlayer::Watches, {0, 0, 0, 0}, 21, 1},
    {"118 is unskippable", 118, kRegionDefault, 0, EPlayer::PressesSkip, {0, 0, 0, 0}, 118, 1},
    {"23 is unskippable", 23, kRegionDefault, 0, EPlayer::PressesSkip, {0, 0, 0, 0}, 23, 1},
    {"23 skipped in the gallery", 23, kRegionDefault, 1, EPlayer::PressesSkip, {1, 0, 0, 0}, 23, 0},
    {"missing movie", 7, kRegionDefault, 0, EPlayer::Watches, {0, 0, 0, 0}, 7, 0},
    {"number past the movies", 119, kRegionDefault, 0, EPlayer::Watches, {0, 0, 0, 0}, 119, 0},
};

TEST_F(StateMovieTest, MovieRegionAndGalleryDecideWhatPlaysAndThePop) {
    WriteMovies({5, 21, 23, 118});
    for (const SMovieCase& c : kMovieCases) {
        SCOPED_TRACE(c.name);
        SystemSettings.values[kSettingRegion] = c.region;
        GetApplication().movieCompleted = 0;
        // A reference to the whole array keeps its size, which std::begin and std::end need.
        std::uint8_t (&seen)[128] = GetProgressRecord()->contentFlags.galleryColumn0;
        std::fill(std::begin(seen), std::end(seen), std::uint8_t{0});
        CStateMovie state;
        state.Enter(c.movie, c.gallery, 0, 0);
        EXPECT_EQ(state.moviePlayed, c.played);
        // Entering outside the gallery marks the movie that plays as seen, whether it can start or not.
        for (std::int32_t movie = 0; movie < 128; ++movie) {
            // The mark belongs to the movie that plays: for 21 in region 3, seen[21] stays 0. A
            // number from kNoMovie up leaves no mark, and neither does the gallery.
            const bool marked = c.gallery == 0 && movie == c.played && movie < kNoMovie;
            EXPECT_EQ(seen[movie], marked ? 0x20 : 0) << "movie " << movie;
        }
        EXPECT_EQ(Run(state, c.player), c.pop);
        EXPECT_EQ(GetApplication().movieCompleted, c.completed);
        state.Leave();
        // Leave has to remove the full screen movie however it ended: watched, skipped or not
        // started.
        EXPECT_EQ(GetFullScreenMovie(), nullptr);
        ResetManager();
    }
}

// On a machine without the decoders' libraries the start-up's movies pass as missing ones do.
TEST_F(StateMovieTest, WithoutTheDecodersLibrariesTheStartUpMoviesAreSkipped) {
    // Both files exist, so only the missing library can keep these movies from playing.
    WriteMovies({21, 23});
    media::SetMediaLibraryMissingForTest(true);
    for (std::int32_t movie : {23, 21}) {
        SCOPED_TRACE(movie);
        GetApplication().movieCompleted = 0;
        CStateMovie state;
        state.Enter(movie, 0, 0, 0);
        EXPECT_EQ(Run(state, EPlayer::Watches), (PopArgs{0, 0, 0, 0}));
        EXPECT_EQ(GetApplication().movieCompleted, 0);
        state.Leave();
        ResetManager();
    }
    // The switch is global and would reach later tests. The checks above do not stop the test when
    // they fail, so this line is still reached.
    media::SetMediaLibraryMissingForTest(false);
}

TEST_F(StateMovieTest, MovieModeOnePassesOverAnExistingMovie) {
    WriteMovies({5});
    SystemSettings.values[kSettingMovieMode] = 1;
    CStateMovie state;
    state.Enter(5, 0, 0, 0);
    // The pop is the same as for a movie watched to its end; the completed mark, still 0 below, is
    // what tells them apart.
    EXPECT_EQ(Run(state, EPlayer::Watches), (PopArgs{0, 0, 0, 0}));
    EXPECT_EQ(GetApplication().movieCompleted, 0);
    state.Leave();
}

// The second pop argument is 1 when the movie ended the battle, and the test derives the other
// expectations from it.
struct SBattleCase {
    std::int32_t movie;
    std::uint16_t character;
    PopArgs pop;
};

// The player skips each movie: only the movies that close the battle pop (1, 1).
const SBattleCase kBattleCases[] = {
    {12, 0, {1, 1, 0, 0}},  {12, 37, {1, 1, 0, 0}}, {12, 12, {1, 0, 0, 0}},
    {13, 12, {1, 1, 0, 0}}, {13, 37, {1, 0, 0, 0}}, {12, CUnitController::kNoCharacter, {1, 0, 0, 0}},
};

TEST_F(StateMovieTest, TheClosingMoviesOfAPlayerCharacterEndTheBattle) {
    WriteMovies({12, 13});
    CBattleManager* battle = CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)});
    ASSERT_NE(battle, nullptr);
    CUnitController controller;
    CUnit unit;
    unit.status.controller = &controller;
    battle->playerUnit[0] = &unit;
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    ASSERT_NE(mission, nullptr);
    for (const SBattleCase& c : kBattleCases) {
        // A case that ends the battle changes the mission, the battle flags and the progress
        // flags, so all three are put back before the next one.
        mission->state = CBattleMission::kStatePrepared;
        SCOPED_TRACE(testing::Message() << "movie " << c.movie << ", character " << int{c.character});
        controller.characterId = c.character;
        battle->stateFlags = 0;
        GetProgressRecord()->FlagWord() = 0;
        CStateMovie state;
        state.Enter(c.movie, 0, 0, 0);
        EXPECT_EQ(Run(state, EPlayer::PressesSkip), c.pop);
        // The battle flag, the progress flag and the mission's state have to change together with
        // the pop argument, or not at all.
        const bool ended = c.pop[1] == 1;
        EXPECT_EQ(battle->stateFlags & 0x20, ended ? 0x20u : 0u);
        EXPECT_EQ(GetProgressRecord()->FlagWord() & 0x2, ended ? 0x2u : 0u);
        EXPECT_EQ(mission->state, ended ? CBattleMission::kStateEnded : CBattleMission::kStatePrepared);
        state.Leave();
        ResetManager();
    }
    // The unit is a local of this test and is gone before TearDown frees the battle manager, so
    // the manager must not keep its address.
    battle->playerUnit[0] = nullptr;
    DestroyBattleMission();
}

TEST_F(StateMovieTest, InTheGalleryNoMovieEndsTheBattle) {
    WriteMovies({12});
    CBattleManager* battle = CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)});
    ASSERT_NE(battle, nullptr);
    CUnitController controller;
    // Character 37 with movie 12 ends the battle outside the gallery, so the gallery argument
    // alone makes the difference here.
    controller.characterId = 37;
    CUnit unit;
    unit.status.controller = &controller;
    battle->playerUnit[0] = &unit;
    CStateMovie state;
    state.Enter(12, 1, 0, 0);
    EXPECT_EQ(Run(state, EPlayer::PressesSkip), (PopArgs{1, 0, 0, 0}));
    EXPECT_EQ(battle->stateFlags & 0x20, 0u);
    state.Leave();
    battle->playerUnit[0] = nullptr;
}

TEST_F(StateMovieTest, TheEffectBanksFallSilentWhileAMovieShows) {
    WriteMovies({5});
    CSeManager& effects = GetSeManager();
    // Two different volumes show which option a bank follows. Both are exact as floats, so the
    // comparisons need no tolerance.
    effects.effectVolumeOption = 0.5f;
    effects.voiceVolumeOption = 0.25f;
    effects.RestoreBankVolumes();
    CStateMovie state;
    state.Enter(5, 0, 0, 0);
    for (std::int32_t bank = 0; bank < CSeManager::kBankCount; ++bank) {
        // While the movie shows, bank 0 keeps the effect volume, the other banks below the first
        // voice bank go to 0, and the voice banks keep theirs.
        const float expected = bank == 0 ? 0.5f : bank < CSeManager::kFirstVoiceBank ? 0.0f : 0.25f;
        EXPECT_EQ(effects.GetBankSlot(bank).volume, expected) << "bank " << bank;
    }
    EXPECT_EQ(Run(state, EPlayer::Watches), (PopArgs{0, 0, 0, 0}));
    state.Leave();
    for (std::int32_t bank = 0; bank < CSeManager::kBankCount; ++bank) {
        const float expected = bank < CSeManager::kFirstVoiceBank ? 0.5f : 0.25f;
        EXPECT_EQ(effects.GetBankSlot(bank).volume, expected) << "bank " << bank;
    }
    // The sound manager outlives the test, so the options go back to full volume and are applied
    // to the banks again.
    effects.effectVolumeOption = 1.0f;
    effects.voiceVolumeOption = 1.0f;
    effects.RestoreBankVolumes();
}

TEST_F(StateMovieTest, AQuitEndsAPlayingMovieAndLeaveRestoresTheFormatMode) {
    WriteMovies({5});
    GetApplication().SetRenderTargetFormatMode(2);
    CStateMovie state;
    state.Enter(5, 0, 0, 0);
    EXPECT_EQ(GetApplication().GetRenderTargetFormatMode(), 0);
    // The quit has to meet a movie that is already playing, so the state is first brought to that
    // phase, within ten updates.
    for (int frame = 0; frame < 10 && state.phase != CStateMovie::PhasePlaying; ++frame) state.Update(1.0f);
    ASSERT_EQ(state.phase, CStateMovie::PhasePlaying);
    GetApplication().quit = 1;
    // A quit pops like a movie watched to its end, not like a skip, but does not count as
    // completed.
    EXPECT_EQ(Run(state, EPlayer::Watches), (PopArgs{0, 0, 0, 0}));
    EXPECT_EQ(GetApplication().movieCompleted, 0);
    state.Leave();
    EXPECT_EQ(GetApplication().GetRenderTargetFormatMode(), 2);
}

TEST_F(StateMovieTest, TheMovieVolumeOptionSetsTheMoviesSoundLevel) {
    WriteMovies({5});
    struct SCase {
        std::uint8_t option;
        // The graph's audio volume, hundredths of a decibel.
        win32::LONG volume;
    };
    // The option, a signed byte, times 0.708 / 15 is the level, clamped to 0..1; the graph takes 15 times it.
    const SCase cases[] = {{15, -250}, {7, -1000}, {0, -10000}, {30, 0}, {200, -10000}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.option));
        GetProgressRecord()->options[kOptionsMovieVolume] = c.option;
        CStateMovie state;
        state.Enter(5, 0, 0, 0);
        for (int frame = 0; frame < 10 && state.phase != CStateMovie::PhasePlaying; ++frame)
            state.Update(1.0f);
        ASSERT_EQ(state.phase, CStateMovie::PhasePlaying);
        CFullScreenMovie* movie = GetFullScreenMovie();
        ASSERT_NE(movie, nullptr);
        dshow::IBasicAudio* audio = nullptr;
        ASSERT_EQ(
            movie->graph->graph->QueryInterface(dshow::IID_IBasicAudio, reinterpret_cast<void**>(&audio)),
            win32::S_OK);
        // The graph's volumes run from -10000 to 0, so a 1 that is still here afterwards means the
        // call wrote nothing.
        win32::LONG volume = 1;
        audio->get_Volume(&volume);
        // QueryInterface added a reference, which has to be given back before Leave takes the
        // movie down.
        audio->Release();
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(Run(state, EPlayer::PressesSkip), (PopArgs{1, 0, 0, 0}));
        state.Leave();
        ResetManager();
    }
}

}  // namespace
}  // namespace movie_test
