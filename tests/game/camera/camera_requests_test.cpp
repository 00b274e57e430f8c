/*
 * Queues camera requests for a player (keyframe paths, motion settings and return flights) and
 * starts them one after another as the transition step would. BeginCameraRequests opens a sequence
 * with its priority and, if asked, the view's yaw; the queue calls then fill nine slots in order,
 * and DispatchNextRequest starts the slot at the read index and moves the index on. Starting an
 * entry does not free its slot; clearing or beginning anew does. The first fixture supplies a
 * battle, a unit and a small motion built in memory, the second loads sound banks to check the cue
 * a starting request asks for.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/motion_data.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/unit_model.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/sound/sound_system.h"
#include "game/unit/unit.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"

namespace {

constexpr float kPi = 3.1415927f;

// A camera motion of 30 frames whose first frame has the eye at (0, 50, -300) looking at (0, 50, 0), field of
// view 0.8 and roll 0.
std::vector<std::uint8_t> CameraMotion() {
    // A single curve segment with the value in its last coefficient and the others 0, which holds
    // the same value throughout.
    const auto constant = [](float value) {
        return content::SMotionA1Curve{{{0.0f, 0.0f, 0.0f, value}}, {1.0f}};
    };
    content::SMotionA1 motion = content::MotionA1Head(1.0f, 30);
    // In order: eye x, y, z, target x, y, z, roll, field of view. Eye x is the one curve that
    // changes, starting from 0, so a key taken from a later frame would not match the tests.
    const std::vector<content::SMotionA1Curve> curves = {
        content::SMotionA1Curve{{{0.0f, 0.0f, 100.0f, 0.0f}}, {1.0f}},
        constant(50.0f),
        constant(-300.0f),
        constant(0.0f),
        constant(50.0f),
        constant(0.0f),
        constant(0.0f),
        constant(0.8f)};
    motion.tracks = {{{0, zuno::kMotionA1CameraKind, curves}}};
    return content::WriteMotionA1(motion);
}

// 0 looks along +z and pi/2 along +x, as the arguments are x before z. The height difference does
// not count.
float ViewYaw(const CCameraPositionSlot& slot) {
    return std::atan2(slot.target.x - slot.eye.x, slot.target.z - slot.eye.z);
}

// A one-player battle whose view follows a unit at (1000, 0, 2000) facing +x.
class CameraRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        heap.Setup(motionBuffer.get(), kMotionHeap, 16);
        file = CameraMotion();
        // The bytes, the heap and the motion pointer are members, and TearDown releases the motion
        // before the members are destroyed.
        motion = zuno::LoadMotionDataFromMemory(file.data(), static_cast<std::uint32_t>(file.size()), &heap);
        ASSERT_NE(motion, nullptr);
        BattleCreateParams params;
        params.allocator = &battleHeap;
        // With one player, player 0 has a camera set and player 1 has none, which the refusal test
        // relies on.
        params.playerCount = 1;
        CBattleManager* battle = CreateBattleManager(&battleHeap, params);
        ASSERT_NE(battle, nullptr);
        director = battle->cameraDirector;
        set = director->GetPlayerCameraSet(0);
        ASSERT_NE(set, nullptr);
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit->position = {1000.0f, 0.0f, 2000.0f, 1.0f};
        unit->basePosition = unit->position;
        unit->facing = {1.0f, 0.0f, 0.0f, 0.0f};
        unit->identity.height = 200.0f;
        unit->identity.scale = 1.0f;
        unit->cameraDistance = 600;
        set->followCamera.AttachToUnit(16.0f / 9.0f, unit.get());
    }
    // Runs even when an ASSERT in SetUp gave up halfway, hence the checks on the record and the
    // motion. The battle goes first, while the unit its camera follows and the heap it was created
    // from still exist.
    void TearDown() override {
        FreeBattleManager();
        ReleaseStageFrameDriver();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
        if (motion != nullptr) motion->Release();
    }

    // A setting request that plays the test motion in the world frame.
    CCameraRequest SettingRequest() const {
        CCameraRequest request;
        request.setting.Reset();
        request.setting.motion = motion;
        for (int i = 0; i < 4; ++i) request.setting.placement.m[i][i] = 1.0f;
        return request;
    }
    // A one-key path from the present view to a shot over the unit.
    static CCameraKeyframeSet Path() {
        CCameraKeyframeSet path;
        path.Reset();
        path.startFromView = 1;
        path.keys[0].to.eye = {1000.0f, 400.0f, 1500.0f, 1.0f};
        path.keys[0].to.target = {1000.0f, 100.0f, 2000.0f, 1.0f};
        path.keys[0].duration = 1.0f;
        return path;
    }
    // What the transition step does with flag 0x100: every queued entry is started in turn.
    int DispatchAll() {
        // The loop ends at the first 0, which comes both when the queue is used up and when a
        // start is refused, so the count is what tells the two apart.
        int started = 0;
        while (director->DispatchNextRequest(0) != 0) ++started;
        return started;
    }

    static constexpr std::int64_t kMotionHeap = 1 << 16;
    std::unique_ptr<std::uint8_t[]> motionBuffer{new std::uint8_t[kMotionHeap]};
    zuno::CMemoryAllocator heap;
    std::vector<std::uint8_t> file;
    zuno::CMotionData* motion = nullptr;
    CFailingAllocator battleHeap{64 << 20};
    CCameraDirector* director = nullptr;
    CPlayerCameraSet* set = nullptr;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

TEST_F(CameraRequestsTest, NineEntriesFitBetweenClearsWhateverTheirKind) {
    const CCameraRequest setting = SettingRequest();
    const CCameraKeyframeSet path = Path();
    const struct {
        const char* name;
        std::function<int()> queue;
    } cases[] = {
        {"paths", [&] { return director->QueueKeyframeRequest(0, path); }},
        {"returns", [&] { return director->QueueReturnRequest(0); }},
        {"settings", [&] { return director->QueueCameraRequest(setting); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(director->BeginCameraRequests(0, 137, 0), 1);
        EXPECT_FALSE(director->HasPendingCameraRequest(0));
        // The second round shows that clearing gives back all nine slots, and that the queue can
        // be refilled without beginning a new sequence.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < CPlayerCameraSet::kRequests; ++i) EXPECT_EQ(c.queue(), 1) << i;
            EXPECT_EQ(c.queue(), 0) << "the tenth";
            EXPECT_EQ(set->requestCount, 9);
            EXPECT_TRUE(director->HasPendingCameraRequest(0));
            EXPECT_EQ(director->ClearCameraRequests(0), 1);
            EXPECT_FALSE(director->HasPendingCameraRequest(0));
        }
    }
}

TEST_F(CameraRequestsTest, APlayerWithoutACameraSetQueuesNothing) {
    EXPECT_EQ(director->BeginCameraRequests(1, 137, 1), 0);
    EXPECT_EQ(director->QueueKeyframeRequest(1, Path()), 0);
    EXPECT_EQ(director->QueueReturnRequest(1), 0);
    EXPECT_EQ(director->ClearCameraRequests(1), 0);
    EXPECT_FALSE(director->HasPendingCameraRequest(1));
    EXPECT_EQ(director->DispatchNextRequest(1), 0);
    // The array has an element for player 1 even in this battle, so a queue call that skipped its
    // check would leave a count here.
    EXPECT_EQ(director->sets[1].requestCount, 0);
}

TEST_F(CameraRequestsTest, BeginningASequenceEmptiesTheQueueAndKeepsItsPriorityAndTheViewsYaw) {
    const struct {
        // Kept as 0 or 1, so a 7 comes back as 1.
        std::int32_t keepYaw;
        std::int32_t pending;
    } cases[] = {{0, 0}, {1, 1}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepYaw);
        director->QueueReturnRequest(0);
        // A value other than the view's yaw of pi/2, so the first row can show that the stored yaw
        // is left alone when keepYaw is 0.
        set->returnYaw = 0.25f;
        EXPECT_EQ(director->BeginCameraRequests(0, 136, c.keepYaw), 1);
        EXPECT_EQ(set->requestCount, 0);
        EXPECT_EQ(set->requestReadIndex, 0);
        EXPECT_EQ(set->requestPriority, 136);
        EXPECT_EQ(set->returnYawPending, c.pending);
        // The follow camera was snapped behind the unit, which faces +x.
        EXPECT_NEAR(set->returnYaw, c.pending != 0 ? kPi / 2.0f : 0.25f, 1e-4f);
    }
}

TEST_F(CameraRequestsTest, AnOnBoneRequestFliesToTheFirstFrameOfItsMotionThenPlaysIt) {
    unit->identity.boneCount = 4;
    // A setting's bone goes through this table to a model matrix: bone 2 uses matrix 3, while bone
    // 9 maps to 7, which is beyond the 4 matrices and so falls back to the unit's position.
    unit->boneRemap[2] = 3;
    unit->boneRemap[9] = 7;
    std::vector<zuno::S_MATRIX44> bones(4);
    bones[3].m[3][0] = 1010.0f;
    bones[3].m[3][1] = 150.0f;
    bones[3].m[3][2] = 1990.0f;
    bones[3].m[3][3] = 1.0f;
    unit->boneMatrices = bones.data();
    const zuno::S_VECTOR4 atUnit = {1000.0f, 0.0f, 2000.0f, 1.0f};
    const zuno::S_VECTOR4 atBone = {1010.0f, 150.0f, 1990.0f, 1.0f};
    const zuno::S_VECTOR4 atPlacement = {-50.0f, 10.0f, 70.0f, 1.0f};
    const struct {
        const char* name;
        bool withUnit;
        std::int32_t bone;
        bool leaving;
        std::int32_t relative;
        zuno::S_VECTOR4 origin;
    } cases[] = {
        {"the unit's bone", true, 2, false, 0, atBone},
        {"bone 0 is the unit's position", true, 0, false, 0, atUnit},
        {"a bone the unit's model does not have", true, 9, false, 0, atUnit},
        {"a bone beyond the unit's table", true, 300, false, 0, atUnit},
        {"a unit on its way out", true, 2, true, 0, atUnit},
        {"no unit: the placement", false, 2, false, 0, atPlacement},
        {"relative to the motion's target", true, 2, false, 1, atBone},
    };
    CModelInstance model;
    unit->model.instance = &model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the removal flag on the model's current half the bones are not used, so the origin
        // is the unit's position although bone 2 has a matrix.
        unit->model.CurrentHalf().flags = c.leaving ? CUnitModel::kFrameRemove : 0;
        CCameraRequest request = SettingRequest();
        request.onBone = 1;
        request.playSound = 1;
        request.setting.unit = c.withUnit ? unit.get() : nullptr;
        request.setting.boneIndex = c.bone;
        request.setting.relativeToMotionStart = c.relative;
        // Filled in for the rows with a unit as well, which shows that the placement's position is
        // not added when a unit is set.
        request.setting.placement.m[3][0] = atPlacement.x;
        request.setting.placement.m[3][1] = atPlacement.y;
        request.setting.placement.m[3][2] = atPlacement.z;
        director->BeginCameraRequests(0, 136, 0);
        // One call takes two slots: a half-second flight from the present view to the motion's
        // first frame, then the setting itself.
        ASSERT_EQ(director->QueueCameraRequest(request), 1);
        ASSERT_EQ(set->requestCount, 2);
        const CCameraRequest& flight = set->requests[0];
        EXPECT_EQ(flight.isSetting, 0);
        EXPECT_EQ(flight.isReturn, 0);
        EXPECT_EQ(flight.keyframes.count, 1);
        EXPECT_EQ(flight.keyframes.startFromView, 1);
        const CCameraKeyframe& key = flight.keyframes.keys[0];
        EXPECT_EQ(key.duration, 0.5f);
        EXPECT_EQ(key.hold, 0.0f);
        EXPECT_EQ(key.kind, 0);
        // The motion's first frame: eye 300 behind its target at height 50. A unit facing +x turns the frame
        // so that behind is -x; the placement is not turned.
        const float back = c.relative != 0 ? 0.0f : 50.0f;
        const zuno::S_VECTOR4 eye = c.withUnit ? zuno::S_VECTOR4{-300.0f, back, 0.0f, 1.0f}
                                               : zuno::S_VECTOR4{0.0f, back, -300.0f, 1.0f};
        EXPECT_NEAR(key.to.eye.x, c.origin.x + eye.x, 1e-2f);
        EXPECT_NEAR(key.to.eye.y, c.origin.y + eye.y, 1e-2f);
        EXPECT_NEAR(key.to.eye.z, c.origin.z + eye.z, 1e-2f);
        EXPECT_NEAR(key.to.target.x, c.origin.x, 1e-2f);
        EXPECT_NEAR(key.to.target.y, c.origin.y + back, 1e-2f);
        EXPECT_NEAR(key.to.target.z, c.origin.z, 1e-2f);
        EXPECT_FLOAT_EQ(key.to.fov, 0.8f);
        EXPECT_EQ(key.to.roll, 0.0f);
        const CCameraRequest& play = set->requests[1];
        EXPECT_EQ(play.isSetting, 1);
        EXPECT_EQ(play.isReturn, 0);
        EXPECT_EQ(play.playSound, 1);
        EXPECT_EQ(play.setting.motion, motion);
    }
    // The model is a local, while the unit belongs to the fixture and lives on into TearDown, so
    // the model's address is taken out again.
    unit->model.instance = nullptr;
}

TEST_F(CameraRequestsTest, AnOnBoneRequestNeedsTwoEntries) {
    CCameraRequest request = SettingRequest();
    request.onBone = 1;
    const struct {
        const char* name;
        int queued;
        // A 0 does not mean that the queue is unchanged: with one slot left the flight has already
        // taken it when the setting finds none, and the flight is not taken back.
        int result;
        int count;
        int lastIsSetting;
    } cases[] = {
        {"with 7 queued both go in", 7, 1, 9, 1},
        {"with 8 queued the flight goes in and the setting is refused", 8, 0, 9, 0},
        {"with 9 queued nothing goes in", 9, 0, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        director->BeginCameraRequests(0, 136, 0);
        for (int i = 0; i < c.queued; ++i) director->QueueKeyframeRequest(0, Path());
        EXPECT_EQ(director->QueueCameraRequest(request), c.result);
        EXPECT_EQ(set->requestCount, c.count);
        // Slot 8 is the last. With 7 queued the flight takes slot 7 and the setting slot 8; with 8
        // queued the flight itself lands there.
        EXPECT_EQ(set->requests[8].isSetting, c.lastIsSetting);
    }
}

TEST_F(CameraRequestsTest, DispatchStartsTheEntriesInOrderAndTheLastNoLongerCountsAsPending) {
    director->BeginCameraRequests(0, 137, 0);
    director->QueueKeyframeRequest(0, Path());
    director->QueueCameraRequest(SettingRequest());
    director->QueueReturnRequest(0);
    // A return is flown as a keyframe path, so the third entry ends in the path mode again.
    const ECameraMode modes[] = {kCameraModePath, kCameraModeSettingEvent, kCameraModePath};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(director->HasPendingCameraRequest(0));
        EXPECT_EQ(director->DispatchNextRequest(0), 1);
        EXPECT_EQ(set->mode, modes[i]);
        EXPECT_EQ(set->requestReadIndex, i + 1);
        EXPECT_EQ(set->activeRequest, nullptr);
    }
    // The return flight still plays, yet nothing waits any more.
    EXPECT_EQ(set->mode, kCameraModePath);
    EXPECT_FALSE(director->HasPendingCameraRequest(0));
    EXPECT_EQ(director->DispatchNextRequest(0), 0);
    // The count stays at 3: a started entry keeps its slot until the next clear or beginning, and
    // the read index alone tells what is left.
    EXPECT_EQ(set->requestCount, 3);
}

TEST_F(CameraRequestsTest, ARefusedStartEndsTheWholeSequence) {
    const struct {
        const char* name;
        // The -1 is taken as 4294967295 and so beats 256, where a signed comparison would refuse
        // it.
        std::int32_t sequence;
        std::uint32_t running;
        int started;
    } cases[] = {
        {"a higher running priority refuses", 136, 137, 0},
        {"an equal one accepts", 137, 137, 3},
        {"priorities compare unsigned", -1, 256, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set->mode = kCameraModeFollow;
        set->priority = c.running;
        director->BeginCameraRequests(0, c.sequence, 0);
        director->QueueKeyframeRequest(0, Path());
        director->QueueKeyframeRequest(0, Path());
        director->QueueReturnRequest(0);
        EXPECT_EQ(DispatchAll(), c.started);
        EXPECT_EQ(set->mode, c.started != 0 ? kCameraModePath : kCameraModeFollow);
        EXPECT_FALSE(director->HasPendingCameraRequest(0));
        // After a refusal the count is 0, so the two entries behind the refused one are dropped
        // and cannot start later; after three starts it is still 3.
        EXPECT_EQ(set->requestCount, c.started);
    }
}

TEST_F(CameraRequestsTest, AReturnEntryEndsBehindTheUnitOrOnTheYawKeptAtTheStart) {
    const struct {
        const char* name;
        std::int32_t keepYaw;
        float viewYaw;
        float endYaw;
    } cases[] = {
        {"behind the unit", 0, -2.0f, kPi / 2.0f},
        {"on the kept yaw", 1, -2.0f, -2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set->mode = kCameraModeFollow;
        set->priority = CPlayerCameraSet::kDefaultPriority;
        // The player turned the view before the sequence began.
        zuno::S_CAMERA& view = set->followCamera.camera;
        view.target = {1000.0f, 100.0f, 2000.0f, 1.0f};
        // Places the eye 600 behind the target on the ground plane, so that the direction from eye
        // to target has the wanted yaw.
        view.eye = {1000.0f - 600.0f * std::sin(c.viewYaw), 300.0f, 2000.0f - 600.0f * std::cos(c.viewYaw),
                    1.0f};
        // Has to come after the view is turned, as the yaw is read here and not when the return
        // starts. With keepYaw 0 the flight ends at pi/2, behind the unit facing +x.
        director->BeginCameraRequests(0, 137, c.keepYaw);
        director->QueueReturnRequest(0);
        ASSERT_EQ(director->DispatchNextRequest(0), 1);
        EXPECT_EQ(set->mode, kCameraModePath);
        const CCameraKeyframe& key = set->pathCamera.setup.keys[0];
        EXPECT_NEAR(ViewYaw(key.to), c.endYaw, 1e-3f);
        EXPECT_EQ(key.duration, 0.5f);
        EXPECT_EQ(set->pathCamera.setup.count, 1);
        // The follow camera stands where the flight ends.
        EXPECT_NEAR(set->followCamera.GetViewYaw(), c.endYaw, 1e-3f);
        // The flight's last eye and the follow camera's agree, so handing over to the follow mode
        // causes no jump.
        EXPECT_NEAR(key.to.eye.x, set->followCamera.camera.eye.x, 1e-3f);
        EXPECT_NEAR(key.to.eye.z, set->followCamera.camera.eye.z, 1e-3f);
    }
}

// The sample sound banks loaded, so that a starting request's sound can be heard being asked for.
class CameraRequestSoundTest : public CArchiveFixture {
protected:
    CameraRequestSoundTest() : CArchiveFixture("camera_request_sound_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::AddSampleSoundBanks(files);
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
        // Sound banks and music are written before the file read manager and the sound system are
        // created, and TearDown takes these down in the opposite order.
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        xaudio2::SetManualPasses(true);
        ASSERT_EQ(CSoundSystem::Create(), 1);
        soundStarted = true;
        BattleCreateParams params;
        params.allocator = &battleHeap;
        params.playerCount = 1;
        CBattleManager* battle = CreateBattleManager(&battleHeap, params);
        ASSERT_NE(battle, nullptr);
        director = battle->cameraDirector;
    }
    void TearDown() override {
        FreeBattleManager();
        ReleaseStageFrameDriver();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
        if (soundStarted) {
            CSoundSystem::Shutdown();
            xaudio2::SetManualPasses(false);
        }
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    content::ArchiveContent files;
    // Set once the sound system has come up, so that TearDown, which runs after a failed SetUp
    // too, does not shut down one that never started.
    bool soundStarted = false;
    CFailingAllocator battleHeap{64 << 20};
    CCameraDirector* director = nullptr;
};

TEST_F(CameraRequestSoundTest, AStartingEntryPlaysSound37WhenItAsksForIt) {
    CSeRequestPool& sounds = GetSeManager().GetRequestPool();
    CCameraKeyframeSet path;
    path.Reset();
    path.keys[0].duration = 1.0f;
    const struct {
        const char* name;
        bool isPath;
        // Serves both as the value put into playSound and as the number of sounds expected to be
        // active.
        std::int32_t plays;
    } cases[] = {
        {"a path that asks", true, 1},
        {"a path that does not", true, 0},
        {"a setting that asks", false, 1},
        {"a setting that does not", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the sound of the row before, which would otherwise be counted in this one.
        sounds.StopAll();
        director->GetPlayerCameraSet(0)->priority = CPlayerCameraSet::kDefaultPriority;
        director->BeginCameraRequests(0, 137, 0);
        if (c.isPath) {
            path.playSound = c.plays;
            director->QueueKeyframeRequest(0, path);
        } else {
            // The request is given no motion, since only the sound at its start is looked at.
            CCameraRequest request;
            request.playSound = c.plays;
            director->QueueCameraRequest(request);
        }
        director->DispatchNextRequest(0);
        ASSERT_EQ(sounds.GetActiveCount(), c.plays);
        // With nothing active there is no head entry to look at.
        if (c.plays == 0) continue;
        EXPECT_EQ(sounds.GetActiveHead()->play.bank, 0);
        EXPECT_EQ(sounds.GetActiveHead()->play.cue, 37);
    }
}

}  // namespace
