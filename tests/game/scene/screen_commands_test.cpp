// The camera, effect and screen commands of an event scene, run through a stream's passes.
#include "game/scene/screen_commands.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/scene/caption_banner_service.h"
#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_environment.h"
#include "spine/game_system_manager.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/event_scene_writer.h"

namespace {

using content::AtTimeRecord;
using content::FloatOperand;
using content::IntOperand;
using content::SEventRecordSpec;

constexpr std::uint16_t kSetCameraMotion = 130;
constexpr std::uint16_t kVibratePads = 220;
constexpr std::uint16_t kSetCameraCutBit = 290;
constexpr std::uint16_t kSetFadeQuad = 430;
constexpr std::uint16_t kArmClosingSkip = 450;
constexpr std::uint16_t kSetPictureOverlay = 480;
constexpr std::uint16_t kSetEffectTime = 520;
constexpr std::uint16_t kShowCaptionBanner = 530;
constexpr std::uint16_t kStartViewTransform = 590;
constexpr std::uint16_t kEndViewTransform = 600;

SEventRecordSpec Ints(std::uint16_t code, std::initializer_list<std::int32_t> values) {
    SEventRecordSpec record{code, {}};
    for (const std::int32_t v : values) record.operands.push_back(IntOperand(v));
    return record;
}

// Builds an event stream from record specs and runs its passes on one scene. The scene outlives a
// reload, so what one command leaves in it is still there for the next stream within the same
// test.
class ScreenCommandTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        if (HasFatalFailure()) return;
        ResetPadStates();
    }
    void TearDown() override {
        // The scene goes first, while the pools the base fixture releases last still exist. The
        // progress record is created by one test only, hence the null check.
        scene.reset();
        ReleaseGameSystemManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ResetPadStates();
        CRosterPoolsFixture::TearDown();
    }

    void Load(const std::vector<SEventRecordSpec>& records) {
        // The reader is given a pointer into these bytes, so they live in a member and not in a
        // local. Replacing them makes the old image invalid, which is why reader and stream are
        // both reset before they are used again.
        section = content::WriteEventStream(records);
        reader.Reset();
        reader.image = section.data();
        reader.imageSize = static_cast<std::uint32_t>(section.size());
        ASSERT_EQ(reader.Parse(), 1);
        stream.Reset();
        stream.Bind(&reader, scene.get(), nullptr);
    }
    // The records at frame 0 of the play pass.
    int PlayAtZero(const std::vector<SEventRecordSpec>& commands) {
        // The time record must come first: it puts the commands after it at frame 0, the frame
        // that is then played. The result is that of the play pass, 1 on success and 0 when a
        // command fails.
        std::vector<SEventRecordSpec> records{AtTimeRecord(0)};
        records.insert(records.end(), commands.begin(), commands.end());
        Load(records);
        return stream.Play(0);
    }

    std::vector<std::uint8_t> section;
    CEventStreamReader reader;
    CEventCommandStream stream;
    std::unique_ptr<CEventScene> scene = std::make_unique<CEventScene>();
};

TEST_F(ScreenCommandTest, TheSetupPassListsEachCutFrameOnceAndKeepsTheFirst64) {
    // Five cuts at frames 0, 0, 10, 10 and 25 must give the list 0, 10, 25. The second frame 10
    // has a time record of its own, so the frame is what counts and not the record. The last cut
    // has four operands instead of one and is listed all the same.
    Load({AtTimeRecord(0), Ints(kSetCameraMotion, {1}), Ints(kSetCameraMotion, {2}), AtTimeRecord(10),
          Ints(kSetCameraMotion, {3}), AtTimeRecord(10), Ints(kSetCameraMotion, {4}), AtTimeRecord(25),
          {kSetCameraMotion, {IntOperand(5), IntOperand(1), FloatOperand(0.0f), FloatOperand(0.0f)}}});
    // A marker no cut could produce: if a repeated frame were listed again, a fourth entry would
    // overwrite it.
    scene->cutFrames[3] = -7;
    ASSERT_EQ(stream.RunSetupPass(), 1);
    EXPECT_EQ(scene->cutFrames[0], 0);
    EXPECT_EQ(scene->cutFrames[1], 10);
    EXPECT_EQ(scene->cutFrames[2], 25);
    EXPECT_EQ(scene->cutFrames[3], -7) << "two cuts at one frame make one entry";
    EXPECT_EQ(scene->segmentIndex, 0) << "the count becomes the playback cursor";

    std::vector<SEventRecordSpec> many;
    for (std::int32_t cut = 1; cut <= 65; ++cut) {
        many.push_back(AtTimeRecord(cut));
        many.push_back(Ints(kSetCameraMotion, {cut}));
    }
    // A new scene, so that the list starts empty and the three cuts above take none of the 64
    // places.
    scene = std::make_unique<CEventScene>();
    Load(many);
    ASSERT_EQ(stream.RunSetupPass(), 1);
    EXPECT_EQ(scene->cutFrames[0], 1);
    EXPECT_EQ(scene->cutFrames[63], 64) << "the 65th cut is dropped";
}

TEST_F(ScreenCommandTest, PadsVibrateByStrengthForTheFirstPlayerAndTheSecondOnlyOffline) {
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    CProgressRecord* record = GetProgressRecord();
    struct SCase {
        const char* what;
        std::int32_t strength;
        std::uint32_t flags;
        float weak[2];
        float strong[2];
    };
    // In both arrays the index is the player. The weak values are checked against motor 0 and the
    // strong ones against motor 1. Strengths outside 0 to 3 still succeed but leave the pads as
    // the reset left them.
    const SCase cases[] = {
        {"strength 0", 0, 0, {0.1f, 0.0f}, {0.1f, 0.0f}},
        {"strength 1", 1, 0, {0.25f, 0.0f}, {0.5f, 0.0f}},
        {"strength 2", 2, 0, {0.5f, 0.0f}, {1.0f, 0.0f}},
        {"strength 3", 3, 0, {0.5f, 0.0f}, {0.5f, 0.0f}},
        {"strength 4 is past the table", 4, 0, {0.0f, 0.0f}, {0.0f, 0.0f}},
        {"strength -1", -1, 0, {0.0f, 0.0f}, {0.0f, 0.0f}},
        {"a second local player", 2, kProgressFlagSecondPlayer, {0.5f, 0.5f}, {1.0f, 1.0f}},
        {"the locked flag stops both", 2, kProgressFlagLocked | kProgressFlagSecondPlayer, {}, {}},
    };
    for (const SCase& c : cases) {
        ResetPadStates();
        record->battle.progressFlags = c.flags;
        EXPECT_EQ(PlayAtZero({Ints(kVibratePads, {c.strength, 40})}), 1) << c.what;
        for (int player = 0; player < 2; ++player) {
            const CPadState& pad = GetPadState(player);
            EXPECT_FLOAT_EQ(pad.motors[0].strength, c.weak[player]) << c.what << " player " << player;
            EXPECT_FLOAT_EQ(pad.motors[1].strength, c.strong[player]) << c.what << " player " << player;
        }
    }
    // The last case was the locked one, so no frame count may have reached the pad either. The run
    // after it, with the flags cleared, shows that the second operand is the count: 40.
    EXPECT_EQ(GetPadState(0).motors[1].frames, 0);
    ResetPadStates();
    record->battle.progressFlags = 0;
    PlayAtZero({Ints(kVibratePads, {1, 40})});
    EXPECT_EQ(GetPadState(0).motors[1].frames, 40);
    EXPECT_EQ(PlayAtZero({Ints(kVibratePads, {1})}), 0) << "a missing operand fails the command";
}

TEST_F(ScreenCommandTest, CutBitsFadeQuadSkipArmAndPictureOverlay) {
    scene->cameraCut = 0xFFFFFFFFu;
    // From all bits set, 33 wraps to bit 1 and clears it, which gives 0xFFFFFFFD. Bit 4 is cleared
    // and then set again, because 0x10001 has 1 in its low half, so it leaves no trace in the
    // result.
    EXPECT_EQ(PlayAtZero({Ints(kSetCameraCutBit, {33, 0}), Ints(kSetCameraCutBit, {4, 0}),
                          Ints(kSetCameraCutBit, {4, 0x10001})}),
              1);
    EXPECT_EQ(scene->cameraCut, 0xFFFFFFFDu) << "bit 33 is bit 1; a flag compares its low 16 bits with 1";

    scene->fadeQuad.Initialize();
    PlayAtZero({Ints(kSetFadeQuad, {0, 1, 1, 10, 20, 30})});
    EXPECT_EQ(scene->fadeQuad.timer, 0.0f) << "0 frames leaves the quad idle";
    // The timer is in seconds at 60 frames each: 60 frames give 1.0, and the 30 below give 0.5
    // with a minus sign for the covering direction.
    PlayAtZero({Ints(kSetFadeQuad, {60, 1, 1, 10, 20, 30})});
    EXPECT_FLOAT_EQ(scene->fadeQuad.timer, 1.0f);
    EXPECT_EQ(scene->fadeQuad.alpha, 255);
    EXPECT_EQ(scene->fadeQuad.colour[1], 20);
    PlayAtZero({Ints(kSetFadeQuad, {30, 1, 0, 0, 0, 0})});
    EXPECT_FLOAT_EQ(scene->fadeQuad.timer, -0.5f) << "covering";

    // The command stands before any time record, so it belongs to no frame. The setup pass goes
    // over it without effect and the immediate pass carries it out.
    Load({Ints(kArmClosingSkip, {})});
    stream.RunSetupPass();
    EXPECT_EQ(scene->kind2SkipArmed, 0) << "the setup pass does not arm";
    stream.RunImmediatePass();
    EXPECT_EQ(scene->kind2SkipArmed, 1);

    // Both commands stand at frame 0 and the later one decides picture, value and layout. The
    // rectangles checked below are those the first one filled in for layout 0.
    Load({AtTimeRecord(0), Ints(kSetPictureOverlay, {7, 3, 0}), Ints(kSetPictureOverlay, {8, 5, 2})});
    stream.Play(0);
    stream.Advance();
    EXPECT_EQ(scene->pictureOverlay.picture, 8);
    EXPECT_EQ(scene->pictureOverlay.layout, 2);
    EXPECT_EQ(scene->pictureOverlay.value, 5.0f);
    EXPECT_EQ(scene->pictureOverlay.rects[2][2], 2048.0f) << "layout 0's rectangles kept by layout 2";
    EXPECT_EQ(scene->pictureOverlay.rects[2][3], 1024.0f);
}

TEST_F(ScreenCommandTest, TheEffectTimeIsSetOnlyAtTheFrameTheClockReached) {
    Load({AtTimeRecord(5), {kSetEffectTime, {FloatOperand(2.5f)}}, AtTimeRecord(20),
          {kSetEffectTime, {FloatOperand(4.0f)}}});
    // Frame 5 lies behind the clock by now, so its command is passed over and not made up for. The
    // command at 20 runs because the clock stops exactly there.
    stream.Play(10);
    EXPECT_EQ(scene->timeOverride, 0) << "the clock jumped over frame 5";
    EXPECT_EQ(scene->timeNow, -1.0f);
    stream.Play(20);
    EXPECT_EQ(scene->timeOverride, 1);
    EXPECT_EQ(scene->timeNow, 4.0f);
}

// Stands in for the real banner and notes the text and kind of each request, so that the test can
// compare the whole list and would also notice a second call.
class CShownBanner final : public ICaptionBannerService {
public:
    int CreateBanner() override { return 1; }
    void UpdateBanner(float) override {}
    void DrawBanner() override {}
    void DestroyBanner() override {}
    void ShowBanner(std::uint32_t text, std::int32_t kind) override { shown.push_back({text, kind}); }
    std::vector<std::pair<std::uint32_t, std::int32_t>> shown;
};

TEST_F(ScreenCommandTest, TheCaptionBannerShowsItsTextWhenThereIsOne) {
    EXPECT_EQ(PlayAtZero({Ints(kShowCaptionBanner, {12})}), 1) << "no banner: nothing, success";
    CShownBanner banner;
    ICaptionBannerService* registered = GetCaptionBannerService();
    SetCaptionBannerService(&banner);
    PlayAtZero({Ints(kShowCaptionBanner, {12})});
    // The service points at a local object, so the former one is put back before that object goes
    // out of scope.
    SetCaptionBannerService(registered);
    EXPECT_EQ(banner.shown, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{12, 1}}));
}

TEST_F(ScreenCommandTest, TheViewBlendStartsAndEndsOnTheFirstPlayersView) {
    // An angle in degrees, six floats and a length in frames. The checks below show where they go:
    // 90 degrees become half of pi, 3 and 4 the current pair A, 5 and 6 its target, 2 part of
    // target pair B, and 30 frames half a second.
    const SEventRecordSpec start{kStartViewTransform,
                                 {IntOperand(90), FloatOperand(1), FloatOperand(2), FloatOperand(3), FloatOperand(4),
                                  FloatOperand(5), FloatOperand(6), IntOperand(30)}};
    EXPECT_EQ(PlayAtZero({start, Ints(kEndViewTransform, {0, 0})}), 1) << "no game-system manager: success";

    ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
    // A reference to the live state, so each check below sees what the latest command did.
    const CSceneEnvironmentController::SViewBlend& blend = GetGameSystemManager()->GetPlayerState(0)->viewBlend;
    EXPECT_EQ(blend.duration, -1.0f) << "idle before any command";
    PlayAtZero({start});
    EXPECT_FLOAT_EQ(blend.angle, 3.14159265f / 2.0f);
    EXPECT_EQ(blend.pairA[1], 4.0f);
    EXPECT_EQ(blend.targetPairA[0], 5.0f);
    EXPECT_EQ(blend.targetPairB[1], 2.0f);
    EXPECT_EQ(blend.startCopy[4], 4.0f);
    EXPECT_FLOAT_EQ(blend.duration, 0.5f);
    EXPECT_EQ(blend.holdTime, -1.0f);
    EXPECT_EQ(blend.vector.w, 1.0f);
    EXPECT_EQ(blend.active, 0);

    // The view moved on: ending it runs from where it began back toward where it stands.
    GetGameSystemManager()->GetPlayerState(0)->viewBlend.pairA[0] = 9.0f;
    // The current value 9 becomes the target and the 3 kept from the start becomes the current
    // value again. The 60 frames make one second, and the active flag goes from 0 to 1.
    PlayAtZero({Ints(kEndViewTransform, {0, 60})});
    EXPECT_EQ(blend.targetPairA[0], 9.0f);
    EXPECT_EQ(blend.pairA[0], 3.0f);
    EXPECT_FLOAT_EQ(blend.duration, 1.0f);
    EXPECT_EQ(blend.active, 1);
    EXPECT_EQ(blend.elapsed, 0.0f);

    PlayAtZero({Ints(kEndViewTransform, {0, -5})});
    EXPECT_EQ(blend.angle, 0.0f) << "0 frames or less clears at once";
    EXPECT_EQ(blend.targetPairA[0], 0.0f);
    EXPECT_EQ(blend.duration, -1.0f);
    EXPECT_EQ(blend.active, 0);
    EXPECT_EQ(blend.vector.w, 1.0f);
}

}  // namespace
