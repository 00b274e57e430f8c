/*
 * Takes the comic movie player through its life: setting up its heaps, filling two slots from the
 * preload list, refusing movies it cannot open, and playing the active slot's movie to its end.
 * Each test works on the fixture's one player, picks the comic before listing or writing movies,
 * and calls Init before loading. Slots, list and playback state are read straight from the
 * player's fields.
 */
#include "ui/comic/movie_player.h"

#include <string>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "tests/support/movie_fixture.h"
#include "ui/comic/comic_format.h"

namespace movie_test {
namespace {

// Shuts the player down before the base fixture goes, because its heaps come from the memory
// pools. Where a test has already called Shutdown, this is a second call.
class ComicMoviePlayerTest : public CMovieFixture {
protected:
    void TearDown() override {
        player.Shutdown();
        CMovieFixture::TearDown();
    }
    // Writes movie k of the player's comic.
    void WriteComicMovie(std::int32_t k) {
        wchar_t path[96];
        ASSERT_GE(GetEventMoviePath(path, 96, player.ArchiveIdOf(k)), 0);
        // Narrows the path one character at a time, which holds only while it is plain ASCII.
        const std::wstring wide(path);
        ASSERT_TRUE(WriteMovieFile(std::string(wide.begin(), wide.end()), MakeMovie(16, 16, 20, 10)));
    }

    CMoviePlayer player;
};

TEST_F(ComicMoviePlayerTest, InitSetsUpTheArenaAndBothSlotHeapsAndShutdownGivesThemBack) {
    const std::int32_t pool8 = GetPool(8)->BytesInUse();
    const std::int32_t pool6 = GetPool(6)->BytesInUse();
    ASSERT_EQ(player.Init(), 1);
    // At least, not exactly, since the pool may count overhead of its own on top of the arena and
    // the two slot heaps.
    EXPECT_GE(GetPool(8)->BytesInUse() - pool8, CMoviePlayer::kArenaBytes + 2 * CMoviePlayer::kSlotHeapBytes);
    EXPECT_GT(GetPool(6)->BytesInUse(), pool6);
    for (zuno::CSafeMemoryAllocator* heap : {&player.arena, &player.slotHeaps[0], &player.slotHeaps[1]}) {
        void* block = heap->Allocate(4096, &kGameAllocInfo);
        ASSERT_NE(block, nullptr);
        heap->Free(block);
    }
    EXPECT_EQ(player.slotMovies[0], CMoviePlayer::kNoMovie);
    EXPECT_EQ(player.slotMovies[1], CMoviePlayer::kNoMovie);

    player.Shutdown();
    EXPECT_EQ(player.graph, nullptr);
    EXPECT_EQ(GetPool(8)->BytesInUse(), pool8);
    EXPECT_EQ(GetPool(6)->BytesInUse(), pool6);
    EXPECT_EQ(player.arena.Allocate(16, &kGameAllocInfo), nullptr);
}

TEST_F(ComicMoviePlayerTest, ListedMoviesTakeTheTwoSlotsAndAThirdWaitsForOneToClose) {
    player.comic = 1;
    player.AddToPreload(3);
    player.AddToPreload(5);
    // Movie 3 is listed twice but takes one slot, so 5 still gets the other.
    player.AddToPreload(3);
    player.AddToPreload(6);
    ASSERT_EQ(player.Init(), 1);
    ASSERT_EQ(player.PreloadListed(), 1);
    EXPECT_EQ(player.slotMovies[0], 3);
    EXPECT_EQ(player.slotMovies[1], 5);
    EXPECT_EQ(player.EnsureLoaded(5), 1);
    // Movie 6 is listed and not loaded, yet none is reported while both slots are taken.
    EXPECT_EQ(player.FindNextUnloaded(3), CMoviePlayer::kNoMovie);
    EXPECT_EQ(player.EnsureLoaded(6), 0);
    player.Close(0);
    // Movie 3 is unloaded too by now, but the answer is 6, listed after it.
    EXPECT_EQ(player.FindNextUnloaded(3), 6);
    EXPECT_EQ(player.EnsureLoaded(6), 1);
    EXPECT_EQ(player.slotMovies[0], 6);
    // Only slots 0 and 1 exist; closing slot 2 leaves movie 5 where it is.
    player.Close(2);
    EXPECT_EQ(player.slotMovies[1], 5);
}

TEST_F(ComicMoviePlayerTest, MoviesWithoutANameOrOutsideTheComicOpenNothing) {
    ASSERT_EQ(player.Init(), 1);
    // Comic 0 has only movie 0.
    EXPECT_EQ(player.EnsureLoaded(1), 0);
    EXPECT_EQ(player.EnsureLoaded(16), 0);
    EXPECT_EQ(player.EnsureLoaded(-1), 0);
    EXPECT_EQ(player.Open(static_cast<std::int32_t>(kComicMovieFileBase), 2), 0);
    EXPECT_EQ(player.EnsureLoaded(0), 1);
    EXPECT_EQ(player.slotMovies[0], 0);
}

TEST_F(ComicMoviePlayerTest, TheActiveSlotsMoviePlaysUntilItEndsAndStopsOnlyWhenActive) {
    player.comic = 1;
    WriteComicMovie(3);
    WriteComicMovie(5);
    player.AddToPreload(3);
    player.AddToPreload(5);
    ASSERT_EQ(player.Init(), 1);
    ASSERT_EQ(player.PreloadListed(), 1);
    player.activeSlot = 1;
    ASSERT_EQ(player.Play(), 1);
    EXPECT_EQ(player.graphMovie, 5);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.graph->GetStatusNumber(), kMovieStatusRunning);
    // Movie 3 is loaded, but the active slot is 1 and holds movie 5, so nothing is stopped.
    EXPECT_EQ(player.StopIfActive(3), 0);
    player.activeSlot = 0;
    ASSERT_EQ(player.Play(), 1);
    EXPECT_EQ(player.graphMovie, 3);
    // Three seconds carry the graph past the end of the movie, which the player notices in its
    // next Update.
    ASSERT_TRUE(Step(player.graph, 3 * kSecond));
    EXPECT_TRUE(player.Update());
    EXPECT_EQ(player.ended, 1);
    EXPECT_FALSE(player.IsPlaying());
    // An ended movie still counts as the active one.
    EXPECT_EQ(player.StopIfActive(3), 1);
}

}  // namespace
}  // namespace movie_test
