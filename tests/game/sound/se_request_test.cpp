/*
 * Drives the request pool against a real player to check how requests are handed out, refused,
 * faded, delayed and returned. A request taken from the pool starts its sound in a pool update,
 * and the device acts on it in the following step, so Frame runs the two in that order. Some tests
 * run only one half, to tell what the pool knows from what the device has done. Requests without
 * auto-release stay active after they finish until their owner releases them.
 */
#include "game/sound/se_request.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "game/sound/se_manager.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

constexpr float kOrigin[3] = {0.0f, 0.0f, -2.0f};

class SeRequestPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Start());
        content::SSeBankContent bank;
        // Ids 0 to 7 exist in each registered bank. Their tracks loop, so a sound lasts until it
        // is stopped or faded and does not run out during a test.
        for (int i = 0; i < 8; ++i) {
            content::SSeCueContent cue;
            cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(480), 48000));
            cue.tracks[0].flags = kSeTrackLoop;
            bank.cues.push_back(cue);
        }
        // Only slots 0, 3 and 4 hold a bank; the test of an empty bank relies on slot 9 staying
        // free.
        for (const std::uint32_t slot : {0u, 3u, 4u}) ASSERT_EQ(rig.RegisterBank(slot, bank), 0);
        pool.Init(rig.player);
    }

    void TearDown() override {
        pool.Shutdown();
        // The switch lives in the global manager and outlives this fixture, so it is put back for
        // the tests that follow.
        GetSeManager().filterOff = 0;
    }

    // A plain play, as the manager's play call makes it.
    CSeRequest* Play(std::int32_t bank, std::int32_t id, std::int32_t autoRelease) {
        // This path does not ask the repeat filter, unlike AllocateAt, so a test may play one
        // sound several times in a row.
        CSeRequest* request = pool.Allocate();
        if (request != nullptr) request->Init(bank, id, autoRelease);
        return request;
    }

    // A pool update and then the device's commit with one pass.
    void Frame(float step = 1.0f) {
        pool.Update(step);
        rig.Step();
    }

    bool Sounding(const CSeRequest* request) {
        // A handle of 0 means the request has not started, so the player is asked only about a
        // real one.
        return request->handle != 0 && (rig.Status(request->handle) & kSeStatusSounding) != 0;
    }

    bool Silent() {
        // Looks at everything collected so far, so output from an earlier sound must be cleared
        // first. Empty output also counts as silent.
        for (const float sample : rig.output) {
            if (sample != 0.0f) return false;
        }
        return true;
    }

    // Declared before the pool, and so destroyed after it, because the pool works on the rig's
    // player.
    pavo_test::CSePlayerRig rig;
    CSeRequestPool pool;
};

TEST_F(SeRequestPoolTest, The180thRequestGetsNull) {
    std::set<CSeRequest*> taken;
    // The set would come out smaller than 179 if a node were handed out twice.
    for (int i = 0; i < CSeRequestPool::kNodeCount; ++i) taken.insert(pool.Allocate());
    EXPECT_EQ(taken.size(), 179u);
    EXPECT_EQ(taken.count(nullptr), 0u);
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 0);

    // A request that is not in the active list is ignored; a released one is taken again.
    CSeRequest stranger;
    pool.Release(&stranger);
    EXPECT_EQ(pool.GetActiveCount(), 179);
    CSeRequest* some = *taken.begin();
    pool.Release(some);
    // The second release must change nothing: the count falls from 179 to 178 once, and the node
    // does not enter the free list twice.
    pool.Release(some);
    EXPECT_EQ(pool.GetActiveCount(), 178);
    // It is the only free node, so the pool has to give back this very one.
    EXPECT_EQ(pool.Allocate(), some);
}

TEST_F(SeRequestPoolTest, ARepeatedSoundIsRefusedForFiveUpdates) {
    CSeRequest* first = pool.AllocateAt(3, 5, kOrigin, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.AllocateAt(3, 5, kOrigin, 1), nullptr);
    // Trying again after each update also shows that a refused attempt does not renew the mark,
    // since the sound is accepted after the fifth update all the same.
    for (int update = 1; update <= 4; ++update) {
        Frame();
        EXPECT_EQ(pool.AllocateAt(3, 5, kOrigin, 1), nullptr) << update;
    }
    Frame();
    CSeRequest* again = pool.AllocateAt(3, 5, kOrigin, 1);
    ASSERT_NE(again, nullptr);
    Frame();
    EXPECT_TRUE(Sounding(again));
    EXPECT_EQ(again->flags & (CSeRequest::kPositional | CSeRequest::kStarted),
              CSeRequest::kPositional | CSeRequest::kStarted);
}

TEST_F(SeRequestPoolTest, BankZeroAndTheFilterSwitchLetRepeatsThrough) {
    EXPECT_EQ(pool.TestAndSetRepeat(0, 9), 0);
    EXPECT_EQ(pool.TestAndSetRepeat(0, 9), 0);
    EXPECT_EQ(pool.TestAndSetRepeat(4, 9), 0);
    // The call returns the earlier mark and sets it in one step, so the first question gives 0 and
    // the second 1.
    EXPECT_EQ(pool.TestAndSetRepeat(4, 9), 1);
    // Ids in one word but another bit, and the same id of another bank, are no repeats.
    EXPECT_EQ(pool.TestAndSetRepeat(4, 13), 0);
    EXPECT_EQ(pool.TestAndSetRepeat(5, 9), 0);
    GetSeManager().filterOff = 1;
    EXPECT_EQ(pool.TestAndSetRepeat(4, 9), 0);
    EXPECT_EQ(pool.TestAndSetRepeat(6, 1), 0);
    GetSeManager().filterOff = 0;
    // Asking while the filter was off left no mark, or this call would return 1.
    EXPECT_EQ(pool.TestAndSetRepeat(6, 1), 0);

    EXPECT_EQ(pool.AllocateAt(-1, 1, kOrigin, 1), nullptr);
    EXPECT_EQ(pool.AllocateAt(3, 128, kOrigin, 1), nullptr);
    EXPECT_EQ(pool.GetActiveCount(), 0);
}

TEST_F(SeRequestPoolTest, FadeOutAllAtZeroStopsAtOnceAndFinishesLater) {
    CSeRequest* kept = Play(3, 1, 0);
    CSeRequest* dropped = Play(3, 2, 1);
    Frame();
    ASSERT_TRUE(Sounding(kept));
    ASSERT_TRUE(Sounding(dropped));

    // A length of zero gives no step to divide out: the step stays 0 and the sound is stopped at
    // once.
    pool.FadeOutAll(0.0f, 0);
    for (const CSeRequest* r : {kept, dropped}) {
        EXPECT_NE(r->flags & CSeRequest::kFadingOut, 0u);
        EXPECT_EQ(r->fadeStep, 0.0f);
    }
    // Only the device runs here. The instances are gone already, while the pool learns of it in
    // its next update.
    rig.Step();
    EXPECT_EQ(rig.player->GetManager()->GetActiveInstanceCount(), 0u);

    pool.Update(1.0f);
    // The auto-release request went back to the pool; the kept one waits, finished, for its owner.
    EXPECT_EQ(pool.GetActiveCount(), 1);
    EXPECT_EQ(pool.GetActiveHead(), kept);
    EXPECT_NE(kept->flags & CSeRequest::kFinished, 0u);
    pool.Release(kept);
    EXPECT_EQ(pool.GetFreeCount(), 179);
}

TEST_F(SeRequestPoolTest, AFadeLowersTheVolumeStepByStepAndOnlyInItsBank) {
    CSeRequest* fading = Play(3, 1, 0);
    CSeRequest* other = Play(4, 1, 0);
    Frame();
    // A fade over 4 updates lowers the volume by 1 / 4 = 0.25 each time: 0.75, 0.5, 0.25, and the
    // fourth update finishes the request.
    pool.FadeOutBank(4.0f, 3);
    EXPECT_FLOAT_EQ(fading->fadeStep, 0.25f);
    EXPECT_EQ(other->flags & CSeRequest::kFadingOut, 0u);
    for (const float expected : {0.75f, 0.5f, 0.25f}) {
        Frame();
        EXPECT_FLOAT_EQ(fading->volume, expected);
        EXPECT_EQ(fading->flags & CSeRequest::kFinished, 0u);
    }
    Frame();
    EXPECT_NE(fading->flags & CSeRequest::kFinished, 0u);
    EXPECT_FLOAT_EQ(other->volume, 1.0f);

    // With the option, FadeOutAll hands the kept requests to the pool.
    pool.FadeOutAll(1.0f, 1);
    Frame();
    Frame();
    EXPECT_EQ(pool.GetActiveCount(), 0);
}

TEST_F(SeRequestPoolTest, AFadeByIdReachesThatSoundInEveryBankAndNoOther) {
    CSeRequest* first = Play(3, 2, 0);
    CSeRequest* second = Play(4, 2, 0);
    CSeRequest* other = Play(3, 1, 0);
    Frame();
    // The id comes first and the length second, the reverse of FadeOutBank.
    pool.FadeOutById(2, 4.0f);
    for (const CSeRequest* r : {first, second}) EXPECT_FLOAT_EQ(r->fadeStep, 0.25f);
    EXPECT_EQ(other->flags & CSeRequest::kFadingOut, 0u);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_NE(first->flags & CSeRequest::kFinished, 0u);
    EXPECT_NE(second->flags & CSeRequest::kFinished, 0u);
    EXPECT_FLOAT_EQ(other->volume, 1.0f);
}

TEST_F(SeRequestPoolTest, AMutedRequestKeepsItsVolumeAndPlaysSilent) {
    CSeRequest* muted = Play(3, 1, 0);
    muted->flags |= CSeRequest::kMuted;
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_TRUE(Sounding(muted));
    EXPECT_FLOAT_EQ(muted->volume, 1.0f);
    EXPECT_TRUE(Silent());

    // The same sound without the flag must be heard, which shows that the flag caused the silence.
    // StopAll returns the muted request to the pool, so its pointer is not used again.
    pool.StopAll();
    rig.output.clear();
    Play(3, 1, 0);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_FALSE(Silent());
}

TEST_F(SeRequestPoolTest, APanRampStopsExactlyAtItsTarget) {
    struct SCase {
        float rate;
        float target;
        std::vector<float> values;
    } cases[] = {
        {-0.3f, -0.5f, {-0.3f, -0.5f, -0.5f}},
        {0.4f, 0.6f, {0.4f, 0.6f, 0.6f}},
    };
    for (const SCase& c : cases) {
        CSeRequest* request = Play(3, 1, 0);
        Frame();
        request->panValue = 0.0f;
        request->panRate = c.rate;
        request->panTarget = c.target;
        request->flags |= CSeRequest::kPanRamp;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            Frame();
            EXPECT_FLOAT_EQ(request->panValue, c.values[i]) << c.rate << " update " << i;
        }
        EXPECT_EQ(request->flags & CSeRequest::kPanRamp, 0u) << c.rate;
        pool.Release(request);
    }
}

TEST_F(SeRequestPoolTest, ADelayedRequestStartsOnceItsDelayRunsOut) {
    CSeRequest* request = Play(3, 1, 1);
    // Each update takes its step of 1 off the delay. The second one brings it to 0 and starts the
    // sound in that same update.
    request->delay = 2.0f;
    Frame();
    EXPECT_EQ(request->handle, 0u);
    Frame();
    EXPECT_TRUE(Sounding(request));
    EXPECT_FLOAT_EQ(request->delay, 0.0f);
}

TEST_F(SeRequestPoolTest, ARequestOnAnEmptyBankFinishesAndAPositionMovesOnlyAStartedOne) {
    CSeRequest* nothing = Play(9, 1, 0);
    const float moved[3] = {1.0f, 2.0f, 3.0f};
    CSeRequest* positional = pool.AllocateAt(3, 2, kOrigin, 0);
    // Before its start the request has no sound to move and the call returns 0; after the frames
    // below it returns 1.
    EXPECT_EQ(positional->SetPosition(moved), 0);
    Frame();
    Frame();
    EXPECT_NE(nothing->flags & CSeRequest::kFinished, 0u);
    EXPECT_EQ(pool.GetActiveCount(), 2);
    EXPECT_EQ(positional->SetPosition(moved), 1);
}

TEST_F(SeRequestPoolTest, APoolStartedAgainTakesASoundItPlayedJustBeforeItsShutdown) {
    ASSERT_NE(pool.AllocateAt(3, 5, kOrigin, 1), nullptr);
    Frame();
    // One update is too few for the mark on bank 3's id 5 to expire, so the restart itself has to
    // clear it.
    pool.Shutdown();
    pool.Init(rig.player);
    EXPECT_NE(pool.AllocateAt(3, 5, kOrigin, 1), nullptr);
}

TEST_F(SeRequestPoolTest, StopAllAndShutdownEndEveryInstance) {
    for (int id = 0; id < 3; ++id) Play(3, id, 0);
    Frame();
    EXPECT_EQ(rig.player->GetManager()->GetActiveInstanceCount(), 3u);
    // The requests return to the pool immediately, but the player's instances end only with the
    // next device step.
    pool.StopAll();
    EXPECT_EQ(pool.GetActiveCount(), 0);
    EXPECT_EQ(pool.GetFreeCount(), 179);
    rig.Step();
    EXPECT_EQ(rig.player->GetManager()->GetActiveInstanceCount(), 0u);

    // Auto-releasing requests this time, ended by Shutdown in place of StopAll.
    for (int id = 0; id < 3; ++id) Play(4, id, 1);
    Frame();
    pool.Shutdown();
    rig.Step();
    EXPECT_EQ(rig.player->GetManager()->GetActiveInstanceCount(), 0u);
}

}  // namespace
