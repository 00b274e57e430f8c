/*
 * Exercises CPavoSePlayer from memory sizing and creation to the samples that reach the master.
 * Plays are requests: Play or Play3D claims a slot and may return a handle, and the rig's Step
 * moves the player on, so a new play reads as pending until a step has run. A slot goes back to
 * the free list once it is silent, its handle has been given back and a step has followed, which
 * is why the tests stop, release and step in that order. 2D and 3D plays draw on separate groups
 * of slots in one player.
 */
#include "sound/se/pavo_se_player.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

using content::SSeBankContent;
using content::SSeCueContent;
using pavo_test::CSePlayerRig;
using pavo_test::kGameSePlayer;

// The gain of a centred 2D mono track in front left and in front right, 1/sqrt(2). The squares of
// the two gains add up to 1, so the power stays that of the source.
constexpr float kFold = 0.70710677f;

TEST(SePlayerMemoryTest, TheGameRecordTakesItsFormulasBytes) {
    // 239 x 112 + 128 x 784 + align16(164 x 64) + align16(240) + 224.
    EXPECT_EQ(CPavoSePlayer::GetRequiredMemory(&kGameSePlayer), 138080u);
    // Each slot past the first of a bank holds two pointers and a history: 152 bytes.
    const SePlayerParams twoSlots = {0, 3, 2, 1, 1, 0};
    // One slot of 112 bytes and one voice of 784. Each of the 3 banks takes 164 + 152 = 316 bytes,
    // 948 together, which rounds up to 960. The one byte for the single slot rounds up to 16, and
    // 224 bytes are fixed.
    EXPECT_EQ(CPavoSePlayer::GetRequiredMemory(&twoSlots), 112u + 784 + 960 + 16 + 224);
}

// Manual passes are a setting shared by the whole process, so TearDown switches them off again and
// tests that run later do not inherit them.
class SePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { xaudio2::SetManualPasses(true); }
    void TearDown() override { xaudio2::SetManualPasses(false); }
};

TEST_F(SePlayerTest, CreateRefusesBadRecordsAndTooLittleMemory) {
    CSePlayerRig rig;
    ASSERT_TRUE(rig.Start());
    alignas(16) static std::uint8_t memory[200000];
    // Starts out non-null, so the check after the first refusal proves that Create itself clears
    // the output pointer when it fails.
    CPavoSePlayer* player = reinterpret_cast<CPavoSePlayer*>(memory);
    const std::uint32_t size = CPavoSePlayer::GetRequiredMemory(&kGameSePlayer);
    EXPECT_EQ(CPavoSePlayer::Create(&player, rig.core, &kGameSePlayer, memory, size - 1), kPavoBadArgument);
    EXPECT_EQ(player, nullptr);
    EXPECT_EQ(CPavoSePlayer::Create(nullptr, rig.core, &kGameSePlayer, memory, size), kPavoBadArgument);
    EXPECT_EQ(CPavoSePlayer::Create(&player, nullptr, &kGameSePlayer, memory, size), kPavoBadArgument);
    // The block must start on a 16-byte boundary. The array has room to spare, so moving 8 bytes
    // into it breaks the alignment and nothing else.
    EXPECT_EQ(CPavoSePlayer::Create(&player, rig.core, &kGameSePlayer, memory + 8, size), kPavoBadArgument);
    // The fields after the first are banks, slots per bank, voices, 2D slots and 3D slots. Each
    // record breaks one limit: 120 + 121 and 241 + 0 both exceed the total of 2D and 3D slots, 0 +
    // 0 leaves none, and the rest put banks, slots per bank or voices at 0 or just past their
    // maximum.
    const SePlayerParams refused[] = {
        {0, 64, 1, 128, 120, 121}, {0, 64, 1, 128, 241, 0}, {0, 64, 1, 128, 0, 0},
        {0, 0, 1, 128, 1, 1},      {0, 65, 1, 128, 1, 1},   {0, 64, 0, 128, 1, 1},
        {0, 64, 17, 1, 1, 1},      {0, 64, 1, 0, 1, 1},     {0, 64, 1, 129, 1, 1},
    };
    for (const SePlayerParams& params : refused) {
        // The whole array is offered, which is more than these records need. The largest, with 17
        // slots per bank, takes 167392 bytes, so a refusal comes from the record and not from the
        // size.
        EXPECT_EQ(CPavoSePlayer::Create(&player, rig.core, &params, memory, sizeof(memory)), kPavoBadArgument)
            << params.bankCount << " " << params.slotsPerBank << " " << params.voiceCount << " "
            << params.slots2D << " " << params.slots3D;
        EXPECT_EQ(player, nullptr);
    }
    // The device holds the rig's player: a second one finds no slot.
    const SePlayerParams small = {0, 1, 1, 1, 0, 1};
    EXPECT_EQ(CPavoSePlayer::Create(&player, rig.core, &small, memory, sizeof(memory)), kPavoNoSlot);
    rig.Stop();
}

class SePlayerHandleTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body. The single track is 480 samples
    // at 48000 Hz, 10 ms, and loops, so a play keeps its slot until a test stops it or replaces
    // its bank.
    void SetUp() override {
        ASSERT_TRUE(rig.Start());
        SSeCueContent cue;
        cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(480), 48000));
        cue.tracks[0].flags = kSeTrackLoop;
        bank.cues.push_back(cue);
        ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    }

    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a
    // failed play the returned handle is 0.
    std::uint32_t Play() {
        SePlayParams params{};
        params.note = 60;
        params.volume = 1.0f;
        std::uint32_t handle = 0;
        EXPECT_EQ(rig.player->Play(0, &params, &handle), 0);
        return handle;
    }

    // Passes no flags, so the zeroed distances in the parameters are not checked.
    std::uint32_t Play3D() {
        SePlayParams3D params{};
        params.note = 60;
        params.volume = 1.0f;
        std::uint32_t handle = 0;
        EXPECT_EQ(rig.player->Play3D(0, &params, &handle), 0);
        return handle;
    }

    CSePlayerRig rig;
    // Kept after SetUp so that a test can register the same content a second time.
    SSeBankContent bank;
};

// The upper half of a handle is the counter and the lower half the slot. From 0xFFFE the first
// play gets 0xFFFF and slot 0. The next count would be 0x10000, whose low half is 0; with slot 0
// that would make the handle 0, which stands for no play, so the counter moves on to 0x10001 and
// the handle shows 1.
TEST_F(SePlayerHandleTest, HandlesCarryACounterAboveTheSlotAndSkipAZeroLowHalf) {
    SetSeHandleCounterForTest(0xFFFE);
    const std::uint32_t first = Play();
    EXPECT_EQ(first, 0xFFFF0000u);
    const std::uint32_t second = Play();
    EXPECT_EQ(second, 0x00010001u);
    // 3D slots follow the 60 plain ones, so the first positional play gets slot 60, 0x3C.
    const std::uint32_t positional = Play3D();
    EXPECT_EQ(positional, 0x0002003Cu);
    // Given back and silent, the slots return to the end of the free list; the old handles are stale.
    ASSERT_EQ(rig.player->Stop(first, 1), 0);
    ASSERT_EQ(rig.player->ReleaseHandle(first), 0);
    rig.Step();
    ASSERT_EQ(rig.player->Stop(second, 1), 0);
    ASSERT_EQ(rig.player->ReleaseHandle(second), 0);
    rig.Step();
    // Slots 0 and 1 are free again but stand behind the unused ones, so slot 2 comes next. This
    // puts off the reuse of a slot for as long as possible.
    const std::uint32_t next = Play();
    EXPECT_EQ(next & 0xFFFF, 2u);
    EXPECT_EQ(next >> 16, 3u);
    std::uint32_t status = 0;
    EXPECT_EQ(rig.player->GetStatus(first, &status), kPavoStaleHandle);
}

TEST_F(SePlayerHandleTest, The61st2DPlayFindsNoSlotWhile3DPlaysGoOn) {
    for (int i = 0; i < 60; ++i) Play();
    SePlayParams params{};
    // A value other than 0 shows that the failed call overwrites the handle.
    std::uint32_t handle = 5;
    EXPECT_EQ(rig.player->Play(0, &params, &handle), kPavoNoRequestSlot);
    EXPECT_EQ(handle, 0u);
    EXPECT_NE(Play3D(), 0u);
}

// Each case starts from valid distances of 1 and 2 and spoils one thing, so the result belongs to
// that change. The distance and send level limits count only when their flag is set, and a refused
// play leaves the handle at 0.
TEST_F(SePlayerHandleTest, Play3DChecksItsVectorsDistancesAndSendLevel) {
    struct SCase {
        const char* what;
        std::uint32_t flags;
        void (*spoil)(SePlayParams3D*);
        int result;
    };
    const SCase cases[] = {
        {"a position that is not finite", 0, [](SePlayParams3D* p) { p->position[1] = INFINITY; }, -5},
        {"a velocity that is NaN", 0, [](SePlayParams3D* p) { p->velocity[2] = NAN; }, -5},
        {"w is not looked at", 0, [](SePlayParams3D* p) { p->position[3] = NAN; }, 0},
        {"distances unchecked without flag 0x1", 0, [](SePlayParams3D* p) { p->minDistance = -1.0f; }, 0},
        {"a minimum of 0", kSePlay3DDistances, [](SePlayParams3D* p) { p->minDistance = 0.0f; }, -5},
        {"minimum above maximum", kSePlay3DDistances,
         [](SePlayParams3D* p) {
             p->minDistance = 5.0f;
             p->maxDistance = 4.0f;
         },
         -5},
        {"a send level of 10", kSePlay3DSendLevel, [](SePlayParams3D* p) { p->sendLevel = 10.0f; }, 0},
        {"a send level above 10", kSePlay3DSendLevel, [](SePlayParams3D* p) { p->sendLevel = 10.5f; }, -5},
    };
    for (const SCase& c : cases) {
        SePlayParams3D params{};
        params.minDistance = 1.0f;
        params.maxDistance = 2.0f;
        c.spoil(&params);
        std::uint32_t handle = 9;
        EXPECT_EQ(rig.player->Play3D(c.flags, &params, &handle), c.result) << c.what;
        EXPECT_EQ(handle != 0, c.result == 0) << c.what;
    }
}

// Fixes the order of the checks. SetVolume tests the range first, so 1.5 with an old handle is a
// bad argument, while SetPositionVector tests the handle first, so a broken vector on a plain
// handle is reported as stale. A handle of the wrong kind, 2D for 3D or the reverse, counts as
// stale too.
TEST_F(SePlayerHandleTest, PerHandleCallsCheckTheRangeTheHandleAndTheirValues) {
    const std::uint32_t plain = Play();
    const std::uint32_t positional = Play3D();
    // The fourth component is ignored, so NaN there must not cause a refusal.
    const float vector[4] = {1.0f, 2.0f, 3.0f, NAN};
    const float broken[4] = {1.0f, NAN, 3.0f, 0.0f};
    EXPECT_EQ(rig.player->SetPan(positional, 0.5f), kPavoStaleHandle);
    EXPECT_EQ(rig.player->SetPan(plain, 0.5f), 0);
    EXPECT_EQ(rig.player->SetPan(plain, 1.5f), kPavoBadArgument);
    EXPECT_EQ(rig.player->SetPosition(plain, 1.0f, 2.0f, 3.0f), kPavoStaleHandle);
    EXPECT_EQ(rig.player->SetPosition(positional, 1.0f, 2.0f, 3.0f), 0);
    EXPECT_EQ(rig.player->SetPositionVector(positional, vector), 0);
    EXPECT_EQ(rig.player->SetPositionVector(positional, broken), kPavoBadArgument);
    EXPECT_EQ(rig.player->SetPositionVector(plain, broken), kPavoStaleHandle);
    EXPECT_EQ(rig.player->SetVolume(plain, 1.0f), 0);
    EXPECT_EQ(rig.player->SetVolume(plain, 1.5f), kPavoBadArgument);
    // Flipping bit 16 changes the counter but keeps the slot, which gives a handle of another play
    // in the same place.
    EXPECT_EQ(rig.player->SetVolume(plain ^ 0x10000, 1.5f), kPavoBadArgument);
    EXPECT_EQ(rig.player->SetVolume(plain ^ 0x10000, 0.5f), kPavoStaleHandle);
    EXPECT_EQ(rig.player->SetVolume(0, 0.5f), kPavoStaleHandle);
    EXPECT_EQ(rig.player->GetStatus(plain, nullptr), kPavoBadArgument);

    // Given back, a handle is stale at once, though its slot may still sound.
    EXPECT_EQ(rig.player->ReleaseHandle(plain), 0);
    std::uint32_t status = 9;
    EXPECT_EQ(rig.player->GetStatus(plain, &status), kPavoStaleHandle);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(rig.player->ReleaseHandle(plain), kPavoStaleHandle);
    EXPECT_EQ(rig.player->Stop(plain, 0), kPavoStaleHandle);
    EXPECT_EQ(rig.player->Resume(plain), kPavoStaleHandle);
}

// The status is a set of bits: 1 while the play is alive, 2 while it is still pending, 4 while it
// is paused. Pending and paused is 1 + 2 + 4 = 7, sounding and paused is 1 + 4 = 5, and 0 means
// finished.
TEST_F(SePlayerHandleTest, AStatusFollowsItsRequestFromPendingToSoundingToPausedToFinished) {
    const std::uint32_t handle = Play();
    EXPECT_EQ(rig.Status(handle), 3u);
    ASSERT_EQ(rig.player->PauseAll(), 0);
    EXPECT_EQ(rig.Status(handle), 7u);
    // A paused play waits.
    rig.Step();
    EXPECT_EQ(rig.Status(handle), 7u);
    // Resume on one handle also lifts a pause that PauseAll set.
    ASSERT_EQ(rig.player->Resume(handle), 0);
    rig.Step();
    EXPECT_EQ(rig.Status(handle), 1u);
    ASSERT_EQ(rig.player->PauseAll(), 0);
    rig.Step();
    EXPECT_EQ(rig.Status(handle), 5u);
    ASSERT_EQ(rig.player->ResumeAll(), 0);
    ASSERT_EQ(rig.player->Stop(handle, 0), 0);
    rig.Step();
    EXPECT_EQ(rig.Status(handle), 0u);
}

TEST_F(SePlayerHandleTest, AStopBeforeTheCommitMeansThePlayNeverSounds) {
    const std::uint32_t held = Play();
    ASSERT_EQ(rig.player->Stop(held, 0), 0);
    rig.Step();
    EXPECT_EQ(rig.Status(held), 0u);
    EXPECT_EQ(rig.player->GetManager()->GetActiveInstanceCount(), 0u);

    // Played without a handle: the slot returns at the first commit after it falls silent.
    SePlayParams params{};
    params.note = 60;
    params.volume = 1.0f;
    // The stopped play still holds its slot because its handle has not been given back, so 59 more
    // plays fill all 60.
    for (int i = 0; i < 59; ++i) ASSERT_EQ(rig.player->Play(0, &params, nullptr), 0);
    std::uint32_t handle = 0;
    EXPECT_EQ(rig.player->Play(0, &params, &handle), kPavoNoRequestSlot);
    ASSERT_EQ(rig.player->ReleaseHandle(held), 0);
    rig.Step();
    // Exactly one slot came back, the released one. The 59 looping plays still hold theirs, so the
    // play after this one fails.
    EXPECT_EQ(rig.player->Play(0, &params, &handle), 0);
    EXPECT_EQ(rig.player->Play(0, &params, &handle), kPavoNoRequestSlot);
    // Nobody stopped the looping plays, yet after bank 0 is registered again a slot is free.
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    EXPECT_EQ(rig.player->Play(0, &params, &handle), 0);
}

// The game's device and player with the reverb at 0: cue 0 in 2D and cue 1 in 3D at (10, 0, -10), with
// distances 1 and 100, stepped until both end. Both tracks pan to the centre and the front.
TEST(SePlayerOutputTest, TheMasterHearsThePanLawAndTheDistance) {
    CSePlayerRig rig;
    ASSERT_TRUE(rig.Start());
    // With the reverb silent the output is the direct sound alone, which can be compared sample by
    // sample.
    ASSERT_EQ(rig.core->SetReverb(&kDefaultPavoReverbEnvironment, 0.0f), kPavoOk);
    const std::vector<float> first = pavo_test::SeRamp(1200, 0.5f);
    std::vector<float> second(960);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = 0.8f * std::sin(static_cast<float>(i) * 0.05f);
    SSeBankContent bank;
    for (const std::vector<float>* samples : std::vector<const std::vector<float>*>{&first, &second}) {
        SSeCueContent cue;
        cue.tracks.push_back(content::AddSeWave(&bank, *samples, 48000));
        cue.tracks[0].panY = -1.0f;
        bank.cues.push_back(cue);
    }
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);

    SePlayParams plain{};
    plain.note = 60;
    plain.volume = 1.0f;
    std::uint32_t a = 0;
    ASSERT_EQ(rig.player->Play(0, &plain, &a), 0);
    SePlayParams3D positional{};
    positional.cue = 1;
    positional.note = 60;
    positional.volume = 1.0f;
    // 10 to the right and 10 along negative z is 45 degrees to the right of the front, so this
    // play is expected in front right alone.
    positional.position[0] = 10.0f;
    positional.position[2] = -10.0f;
    positional.minDistance = 1.0f;
    positional.maxDistance = 100.0f;
    std::uint32_t b = 0;
    ASSERT_EQ(rig.player->Play3D(kSePlay3DDistances, &positional, &b), 0);
    EXPECT_EQ(rig.Status(a), 3u);
    EXPECT_EQ(rig.Status(b), 3u);
    rig.Step();
    EXPECT_EQ(rig.Status(a), 1u);
    EXPECT_EQ(rig.Status(b), 1u);
    // The limit of 10 steps lets a play that never ends fail the checks below instead of hanging
    // the test.
    for (int step = 0; step < 10 && (rig.Status(a) != 0 || rig.Status(b) != 0); ++step) rig.Step();
    EXPECT_EQ(rig.Status(a), 0u);
    EXPECT_EQ(rig.Status(b), 0u);

    // What a sample is after being stored as 16 bits: scaled by 32767 and rounded, then read back
    // over 32768, so 1.0 becomes 0.99997. Past the end it gives 0, because the second wave stops
    // at frame 960 and the first at 1200.
    auto stored = [](const std::vector<float>& samples, std::size_t i) {
        return i < samples.size() ? static_cast<float>(std::lround(samples[i] * 32767.0f)) / 32768.0f : 0.0f;
    };
    // The 3D gain is the minimum distance over the actual one: 1 / sqrt(200), about 0.071.
    const float distance = std::sqrt(200.0f);
    ASSERT_GE(rig.output.size(), 2 * first.size());
    // The output interleaves left and right, so frame i is at 2i and 2i + 1. Frame i matches
    // sample i directly, since note 60 at 48000 Hz plays without a change of pitch.
    for (std::size_t i = 0; i < rig.output.size() / 2; ++i) {
        ASSERT_NEAR(rig.output[2 * i], kFold * stored(first, i), 1e-4f) << "front left, frame " << i;
        ASSERT_NEAR(rig.output[2 * i + 1], kFold * stored(first, i) + stored(second, i) / distance, 1e-4f)
            << "front right, frame " << i;
    }

    ASSERT_EQ(rig.player->ReleaseHandle(a), 0);
    ASSERT_EQ(rig.player->ReleaseHandle(b), 0);
    rig.Step();
    // Every slot is free again: 60 plain and 179 positional plays fit.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(rig.player->Play(0, &plain, nullptr), 0) << i;
    // Together with the plain plays this makes 239, the slot count in the game record's memory
    // formula.
    for (int i = 0; i < 179; ++i) ASSERT_EQ(rig.player->Play3D(0, &positional, nullptr), 0) << i;
}

}  // namespace
