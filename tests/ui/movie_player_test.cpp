/*
 * Takes the movie player through its life: InitMovie reserves a heap block and a graph, the test
 * opens a movie file on that graph, Resume, Stop and Update drive it, and ReleaseMovie gives the
 * memory back. A movie can be opened only after InitMovie, because the test uses the player's
 * graph directly. Time moves on through the fixture's Step, not by waiting.
 */
#include "ui/movie_player.h"

#include <string>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "tests/support/movie_fixture.h"

namespace movie_test {
namespace {

class MoviePlayerTest : public CMovieFixture {
protected:
    void TearDown() override {
        // Runs after tests that have released already or did not call InitMovie, so it has to
        // accept a player without a graph.
        player.ReleaseMovie();
        CMovieFixture::TearDown();
    }
    // The UI's 2D manager opens an event movie this way.
    void OpenEventMovie(std::int32_t eventId) {
        wchar_t path[96];
        ASSERT_GE(GetEventMoviePath(path, 96, eventId), 0);
        const std::wstring wide(path);
        // 20 / 10 gives the 2 s that GetDuration is expected to report.
        ASSERT_TRUE(WriteMovieFile(std::string(wide.begin(), wide.end()), MakeMovie(16, 16, 20, 10)));
        ASSERT_EQ(player.graph->Open(kMovieFrameRate, path), win32::S_OK);
    }

    CMoviePlayer player;
};

TEST_F(MoviePlayerTest, InitReservesTheHeapAndTheGraphOnceAndReleaseGivesThemBack) {
    const std::int32_t pool8 = GetPool(8)->BytesInUse();
    const std::int32_t pool6 = GetPool(6)->BytesInUse();
    ASSERT_TRUE(player.InitMovie());
    ASSERT_NE(player.graph, nullptr);
    EXPECT_GE(GetPool(8)->BytesInUse() - pool8, CMoviePlayer::kHeapBlockSize);
    EXPECT_GT(GetPool(6)->BytesInUse(), pool6);
    void* fromHeap = player.heap.Allocate(4096, &kGameAllocInfo);
    ASSERT_NE(fromHeap, nullptr);
    EXPECT_GE(static_cast<std::uint8_t*>(fromHeap), static_cast<std::uint8_t*>(player.block) + 64);
    player.heap.Free(fromHeap);

    const std::int32_t held = GetPool(8)->BytesInUse();
    // A second call is refused and takes nothing more from the pool; otherwise the first block
    // would be lost.
    EXPECT_FALSE(player.InitMovie());
    EXPECT_EQ(GetPool(8)->BytesInUse(), held);

    player.ReleaseMovie();
    EXPECT_EQ(player.graph, nullptr);
    EXPECT_EQ(player.block, nullptr);
    EXPECT_EQ(GetPool(8)->BytesInUse(), pool8);
    EXPECT_EQ(GetPool(6)->BytesInUse(), pool6);
    EXPECT_EQ(player.heap.Allocate(16, &kGameAllocInfo), nullptr);
}

TEST_F(MoviePlayerTest, WithoutAGraphNothingPlays) {
    EXPECT_EQ(player.GetStatus(), kMovieStatusStopped);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_FALSE(player.Stop());
    EXPECT_TRUE(player.Update());
    // Update returns true while nothing is meant to play, and false once playing is set but no
    // movie runs.
    player.playing = 1;
    EXPECT_FALSE(player.Update());
    EXPECT_TRUE(player.StopAndReset());
    EXPECT_EQ(player.stoppedOnce, 0);
}

TEST_F(MoviePlayerTest, PlaysAnEventMovieUntilItEnds) {
    ASSERT_TRUE(player.InitMovie());
    OpenEventMovie(15961);
    EXPECT_EQ(player.GetDuration(), 2 * kSecond);
    player.Resume();
    EXPECT_EQ(player.playing, 1);
    EXPECT_EQ(player.hold, 1);
    EXPECT_EQ(player.GetStatus(), kMovieStatusRunning);
    player.counter = 5;
    EXPECT_TRUE(player.Update());
    EXPECT_EQ(player.counter, 0);
    // Three seconds lie past the movie's two, so the next update reports its end.
    ASSERT_TRUE(Step(player.graph, 3 * kSecond));
    EXPECT_FALSE(player.Update());
    EXPECT_EQ(player.GetStatus(), kMovieStatusStopped);

    EXPECT_TRUE(player.StopAndReset());
    EXPECT_EQ(player.stoppedOnce, 1);
    EXPECT_EQ(player.playing, 0);
    EXPECT_TRUE(player.Update());
}

TEST_F(MoviePlayerTest, StopHoldsTheMovieAndUpdateRunsAnUnheldOne) {
    ASSERT_TRUE(player.InitMovie());
    OpenEventMovie(15729);
    player.Resume();
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.GetStatus(), kMovieStatusStopped);
    EXPECT_EQ(player.hold, 0);
    // Stop has cleared hold. With playing set over a paused graph, Update has to run the graph
    // itself and set hold again.
    player.playing = 1;
    player.graph->Pause();
    EXPECT_TRUE(player.Update());
    EXPECT_EQ(player.graph->state, CMovieGraph::kRunning);
    EXPECT_EQ(player.hold, 1);
}

}  // namespace
}  // namespace movie_test
