/*
 * Drives the sound effect manager through a player rig: a test builds a bank in memory, registers
 * it, asks for plays, and steps ticks and engine passes by hand. A play is only queued when asked
 * for; the next tick decides about limits and voices and starts it. For that reason the tests step
 * between a request and its check, and read the outcome from the handle's status, the active
 * instances and their source voices.
 */
#include "sound/se/pavo_se_manager.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sound/fx/biquad_coefficients.h"
#include "sound/se/pavo_se_player.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

using content::SSeBankContent;
using content::SSeCueContent;
using content::SSeTrackContent;
using pavo::impl::se::CSeVoice;
using pavo_test::CSePlayerRig;

// The rig owns the player, and the manager pointer is borrowed from it: null before Start and not
// to be used after the rig stops. The bank is the content under construction, to which LoopCue
// adds waves.
class SeManagerTest : public ::testing::Test {
protected:
    void Start(const SePlayerParams& params = pavo_test::kGameSePlayer) {
        ASSERT_TRUE(rig.Start(params));
        manager = rig.player->GetManager();
    }

    // A cue of one looping 10 ms ramp.
    SSeCueContent LoopCue(std::uint8_t priority = 0) {
        // The wave goes into the bank member while the cue is only returned. The caller has to
        // push the cue into that same bank, and has to empty the bank before calling this, not
        // after.
        SSeCueContent cue;
        cue.priority = priority;
        cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(480), 48000));
        cue.tracks[0].flags = kSeTrackLoop;
        return cue;
    }

    std::uint32_t Play(std::uint8_t cue, std::uint8_t bankIndex = 0, std::uint32_t cutoff = 0) {
        SePlayParams params{};
        params.bank = bankIndex;
        params.cue = cue;
        params.note = 60;
        params.volume = 1.0f;
        params.cutoff = cutoff;
        std::uint32_t handle = 0;
        // A result of 0 means the request was accepted. It may still be dropped at the next tick,
        // in which case the handle's status reads 0.
        EXPECT_EQ(rig.player->Play(0, &params, &handle), 0);
        return handle;
    }

    CSePlayerRig rig;
    CPavoSeManager* manager = nullptr;
    SSeBankContent bank;
};

TEST_F(SeManagerTest, TheLoopQuestionAnswersFromSlot0OfTheBank) {
    // The question is static, so it can be asked without a player. It then reports a bad argument
    // and leaves the answer alone, as it does again after Stop.
    EXPECT_EQ(CPavoSeManager::GetCueLoopFlag(0, 0, nullptr), kPavoBadArgument);
    std::uint8_t untouched = 7;
    EXPECT_EQ(CPavoSeManager::GetCueLoopFlag(0, 0, &untouched), kPavoBadArgument);
    EXPECT_EQ(untouched, 7);

    Start();
    // Cue 0 loops without end and answers 1. Cue 1 loops too, but its duration of 300 ends it, so
    // it answers 0. Cue 2 has no loop flag, and cue 3 is absent.
    bank.cues.resize(5);
    bank.cues[0].flags = kSeCueLoop;
    bank.cues[1].flags = kSeCueLoop;
    bank.cues[1].duration = 300;
    bank.cues[3].present = false;
    ASSERT_EQ(rig.RegisterBank(2, bank), 0);
    struct SCase {
        std::int32_t bank, cue;
        int result;
        std::uint8_t answer;
    };
    // A cue number from 0 to 255 that the bank lacks is still a success with answer 0xFF. A bank
    // that is unregistered or out of range, or a cue number outside 0 to 255, gives -5 and leaves
    // the 7 untouched.
    const SCase cases[] = {
        {2, 0, 0, 1},  {2, 1, 0, 0},   {2, 2, 0, 0},   {2, 3, 0, 0xFF}, {2, 5, 0, 0xFF}, {2, 255, 0, 0xFF},
        {1, 0, -5, 7}, {64, 0, -5, 7}, {-1, 0, -5, 7}, {2, 256, -5, 7}, {2, -1, -5, 7},
    };
    for (const SCase& c : cases) {
        std::uint8_t answer = 7;
        EXPECT_EQ(CPavoSeManager::GetCueLoopFlag(c.bank, c.cue, &answer), c.result) << c.bank << " " << c.cue;
        EXPECT_EQ(answer, c.answer) << c.bank << " " << c.cue;
    }
    rig.Stop();
    std::uint8_t answer = 7;
    EXPECT_EQ(CPavoSeManager::GetCueLoopFlag(2, 0, &answer), kPavoBadArgument);
    EXPECT_EQ(answer, 7);
}

TEST_F(SeManagerTest, RegistrationRefusesNullPointersAndOtherHeaders) {
    Start();
    bank.cues.push_back(LoopCue());
    // The player keeps pointers into these payloads and no copy, as the slot query below shows, so
    // they have to live until the bank is unregistered.
    const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
    const auto size = static_cast<std::uint32_t>(payloads.header.size());
    const auto dataSize = static_cast<std::uint32_t>(payloads.data.size());
    EXPECT_EQ(rig.player->RegisterBank(0, 0, nullptr, 0, payloads.data.data(), dataSize), kPavoBadArgument);
    EXPECT_EQ(rig.player->RegisterBank(0, 0, payloads.header.data(), size, nullptr, 0), kPavoBadArgument);
    EXPECT_EQ(rig.player->RegisterBank(64, 0, payloads.header.data(), size, payloads.data.data(), dataSize),
              kPavoBadArgument);
    // A changed first byte and a size one byte short both give -11: the header's content and its
    // stated length are both checked.
    std::vector<std::uint8_t> other = payloads.header;
    other[0] = 'Q';
    EXPECT_EQ(rig.player->RegisterBank(0, 0, other.data(), size, payloads.data.data(), dataSize), -11);
    EXPECT_EQ(
        rig.player->RegisterBank(0, 0, payloads.header.data(), size - 1, payloads.data.data(), dataSize),
        -11);
    // Both pointers start out non-null to show that an empty slot clears them. Asking about an
    // empty slot is no error, while a slot number out of range is.
    const void* header = &other;
    const void* data = &other;
    ASSERT_EQ(rig.player->GetBankSlot(0, 0, &header, &data), 0);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(rig.player->GetBankSlot(0, 1, &header, &data), kPavoBadArgument);
    ASSERT_EQ(rig.player->RegisterBank(0, 0, payloads.header.data(), size, payloads.data.data(), dataSize),
              0);
    ASSERT_EQ(rig.player->GetBankSlot(0, 0, &header, &data), 0);
    EXPECT_EQ(header, payloads.header.data());
    EXPECT_EQ(data, payloads.data.data());
    EXPECT_EQ(rig.player->UnregisterBank(0, 0), 0);
    EXPECT_EQ(rig.player->UnregisterBank(0, 1), kPavoBadArgument);
}

// Per-cue, per-group and per-bank limits, with and without flag 0x10 (keep the older sounds): which of two
// earlier plays and the new one still sound once the new one is committed.
TEST_F(SeManagerTest, LimitsStopOlderSoundsOrDropTheNewPlay) {
    // One row of limits and the outcome expected. The last array is compared with each play's
    // status: 1 for still sounding, 0 for ended or dropped.
    struct SCase {
        const char* what;
        std::uint16_t flags;
        std::uint8_t cueLimit, group, groupLimit, bankLimit;
        std::uint8_t priorities[3];  // cue priorities of the three plays (each its own cue)
        bool sameCue;
        std::uint32_t sounding[3];
    };
    // With a full bank the new play is measured against the weakest earlier one, here the 50 and
    // not the 60. An equal priority is enough to replace it, unless the cue keeps older sounds;
    // then it has to be higher. In the group rows three different cues share group 3, so the cue
    // limit plays no part.
    const SCase cases[] = {
        {"cue limit 2 stops the oldest", 0, 2, 0, 0, 0, {0, 0, 0}, true, {0, 1, 1}},
        {"cue limit 2 keeping the older drops the new",
         kSeCueKeepOlder,
         2,
         0,
         0,
         0,
         {0, 0, 0},
         true,
         {1, 1, 0}},
        {"group limit 2 stops the oldest", 0, 0, 3, 2, 0, {0, 0, 0}, false, {0, 1, 1}},
        {"group limit 2 keeping the older", kSeCueKeepOlder, 0, 3, 2, 0, {0, 0, 0}, false, {1, 1, 0}},
        {"bank limit 2: 50 replaces 50", 0, 0, 0, 0, 2, {50, 60, 50}, false, {0, 1, 1}},
        {"bank limit 2 keeping the older: 50 needs 51",
         kSeCueKeepOlder,
         0,
         0,
         0,
         2,
         {50, 60, 50},
         false,
         {1, 1, 0}},
        {"bank limit 2 keeping the older: 51 replaces 50",
         kSeCueKeepOlder,
         0,
         0,
         0,
         2,
         {50, 60, 51},
         false,
         {0, 1, 1}},
        {"bank limit 2: 49 is dropped", 0, 0, 0, 0, 2, {50, 60, 49}, false, {1, 1, 0}},
    };
    Start();
    std::uint8_t bankIndex = 0;
    for (const SCase& c : cases) {
        // Emptying the bank comes before LoopCue, which adds its wave to it. Each row also
        // registers under its own bank index, so no limit or sound of an earlier row counts in a
        // later one.
        bank = {};
        for (int i = 0; i < 3; ++i) {
            SSeCueContent cue = LoopCue(c.priorities[i]);
            cue.flags = c.flags;
            cue.cueLimit = c.cueLimit;
            cue.group = c.group;
            cue.groupLimit = c.groupLimit;
            bank.cues.push_back(cue);
        }
        ASSERT_EQ(rig.RegisterBank(bankIndex, bank), 0);
        const SeBankParameters parameters{0, c.bankLimit, 1.0f};
        ASSERT_EQ(manager->SetBankParameters(bankIndex, &parameters), 0);
        std::uint32_t handles[3];
        for (int i = 0; i < 3; ++i) {
            handles[i] = Play(c.sameCue ? 0 : static_cast<std::uint8_t>(i), bankIndex);
            // A step after each play starts it before the next is asked for, which settles which
            // one is the oldest.
            rig.Step();
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rig.Status(handles[i]), c.sounding[i]) << c.what << ", play " << i;
        // Some of these handles have already ended, so the result of Stop is not checked. The step
        // lets the stops take effect and frees the voices for the next row.
        for (const std::uint32_t handle : handles) rig.player->Stop(handle, 1);
        rig.Step();
        ++bankIndex;
    }
}

TEST_F(SeManagerTest, BankParametersAreChecked) {
    Start({0, 4, 1, 8, 4, 4});
    const SeBankParameters good{100, 8, 1.0f};
    EXPECT_EQ(manager->SetBankParameters(3, &good), 0);
    // Each row breaks one field: 101 is just above the accepted 100, 9 just above the 8, and the
    // volume has to lie within 0 and 1. NaN needs its own row because it fails every comparison,
    // so a check for only too low or too high would let it through.
    const SeBankParameters bad[] = {{101, 0, 1.0f}, {0, 9, 1.0f}, {0, 0, 1.5f}, {0, 0, -0.1f}, {0, 0, NAN}};
    for (const SeBankParameters& p : bad) EXPECT_EQ(manager->SetBankParameters(0, &p), kPavoBadArgument);
    // Index 3 was accepted above, and 4 is the first one past the end.
    EXPECT_EQ(manager->SetBankParameters(4, &good), kPavoBadArgument);
    EXPECT_EQ(manager->SetBankParameters(0, nullptr), kPavoBadArgument);
}

// With every voice busy at priority 40, a play of 40 steals the oldest and one of 39 finds no room.
TEST_F(SeManagerTest, APlayStealsTheOldestVoiceOfNoHigherPriority) {
    // Two voices in all, so two looping plays of one track each use them up.
    Start({0, 2, 1, 2, 8, 8});
    bank.cues.push_back(LoopCue(40));
    bank.cues.push_back(LoopCue(39));
    SSeCueContent keep = LoopCue(40);
    keep.flags = kSeCueKeepOlder;
    bank.cues.push_back(keep);
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    const std::uint32_t first = Play(0);
    rig.Step();
    const std::uint32_t second = Play(0);
    rig.Step();
    // The cases below depend on this: with a voice still free, no play would have to steal.
    ASSERT_EQ(manager->GetFreeVoiceCount(), 0u);

    const std::uint32_t lower = Play(1);
    rig.Step();
    EXPECT_EQ(rig.Status(lower), 0u);
    EXPECT_EQ(rig.Status(first), kSeStatusSounding);
    // A play that keeps the older sounds needs a priority above theirs.
    const std::uint32_t kept = Play(2);
    rig.Step();
    EXPECT_EQ(rig.Status(kept), 0u);
    EXPECT_EQ(rig.Status(first), kSeStatusSounding);

    // Both sounding plays have priority 40, so age decides: the first is taken and the second goes
    // on.
    const std::uint32_t equal = Play(0);
    rig.Step();
    EXPECT_EQ(rig.Status(first), 0u);
    EXPECT_EQ(rig.Status(second), kSeStatusSounding);
    EXPECT_EQ(rig.Status(equal), kSeStatusSounding);

    SePlayRequest request{};
    request.cue = 1;
    request.note = 60;
    request.volume = 1.0f;
    // These calls go to the manager directly and not through the player, so the test takes the
    // player's lock itself.
    win32::CCriticalSectionLock held(rig.player->GetLock());
    // Asked directly, the manager reports at once that priority 39 finds no voice among those at
    // 40. Through the player the same play was accepted and dropped at the tick.
    EXPECT_EQ(manager->Play(&request, false), -4);
    request.cue = 9;
    EXPECT_EQ(manager->Play(&request, false), kPavoBadArgument);
}

// Each tick takes one fresh operation set and commits it once: the changes of a tick reach the engine
// together at the next pass.
TEST_F(SeManagerTest, ATickCommitsItsChangesInOneOperationSet) {
    Start();
    bank.cues.push_back(LoopCue());
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    const std::uint32_t a = Play(0);
    const std::uint32_t b = Play(0);
    rig.Step();
    ASSERT_EQ(rig.player->SetVolume(a, 0.25f), 0);
    ASSERT_EQ(rig.player->SetVolume(b, 0.5f), 0);
    // Asking for the next set number uses one up. If this call gets n, the tick takes n + 1 and
    // the call after it gets n + 2; a tick that took one set for each change would push it
    // further.
    const std::uint32_t before = rig.core->NextOperationSet();
    ASSERT_EQ(rig.Update(), 0);
    EXPECT_EQ(rig.core->NextOperationSet(), before + 2);
    rig.Passes(1);
    std::vector<float> volumes;
    // The active list runs in the order of the plays, so the volume of a comes before that of b.
    for (const SeInstance* i = manager->GetFirstActiveInstance(); i != nullptr; i = i->next) {
        float volume = 0.0f;
        i->voices->source->GetVolume(&volume);
        volumes.push_back(volume);
    }
    EXPECT_EQ(volumes, (std::vector<float>{0.25f, 0.5f}));
}

// The tick after the engine's last pass of a voice retires its instance and destroys its source voice.
TEST_F(SeManagerTest, AnInstanceRetiresInTheTickItsLastVoiceStops) {
    Start();
    SSeCueContent cue;
    // Two tracks without the loop flag, 10 and 20 ms long, so the instance has to outlive its
    // first voice.
    cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(480), 48000));
    cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(960), 48000));
    bank.cues.push_back(cue);
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    const std::uint32_t handle = Play(0);
    rig.Step();
    CSeVoice* longer = manager->GetFirstActiveInstance()->voices->nextInInstance;
    std::uint8_t map[239] = {};
    int passes = 0;
    // Only passes run here and no tick, so the engine finishes the voice before the manager takes
    // note. The bound of 10 keeps a voice that never ends from hanging the test.
    for (; passes < 10 && longer->IsBusy(); ++passes) rig.Passes(1);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(manager->GetActiveInstanceCount(), 1u);
    manager->GetSoundingMap(map, sizeof(map));
    // The low 16 bits of a handle index the map. It already reads 0 here, while the instance still
    // counts as active until the tick.
    EXPECT_EQ(map[handle & 0xFFFF], 0);
    ASSERT_EQ(rig.Update(), 0);
    EXPECT_EQ(manager->GetActiveInstanceCount(), 0u);
    EXPECT_EQ(manager->GetFreeVoiceCount(), 128u);
    for (std::uint32_t i = 0; i < manager->GetVoiceCount(); ++i)
        EXPECT_EQ(manager->GetVoice(i)->source, nullptr);
    EXPECT_EQ(rig.Status(handle), 0u);
}

TEST_F(SeManagerTest, RegisteringOverAPlayingSlotStopsItsSoundsFirst) {
    Start();
    bank.cues.push_back(LoopCue());
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    const std::uint32_t handle = Play(0);
    rig.Step();
    ASSERT_EQ(rig.Status(handle), kSeStatusSounding);
    // No step follows before the checks: the call itself has to end the sounds and destroy their
    // source voices. XAudio2 reads submitted audio in place, so the old data has to be out of use
    // when the slot changes hands.
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    EXPECT_EQ(rig.Status(handle), 0u);
    EXPECT_EQ(manager->GetActiveInstanceCount(), 0u);
    for (std::uint32_t i = 0; i < manager->GetVoiceCount(); ++i)
        EXPECT_EQ(manager->GetVoice(i)->source, nullptr);
    // A pending play of the slot is dropped with the old pair.
    const std::uint32_t pending = Play(0);
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    EXPECT_EQ(rig.Status(pending), 0u);
}

// A paused instance keeps its elapsed time: a 1,000 ms duration paused at 400 ms ends 600 ms after the
// resume.
TEST_F(SeManagerTest, APauseKeepsTheElapsedTimeOfTheDuration) {
    Start();
    SSeCueContent cue = LoopCue();
    cue.duration = 1000;
    bank.cues.push_back(cue);
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    const std::uint32_t handle = Play(0);
    // Each step is 10 ms, so 40 of them make the 400 ms.
    rig.Step(40);
    ASSERT_EQ(rig.player->PauseAll(), 0);
    rig.Step();
    EXPECT_EQ(rig.Status(handle), kSeStatusSounding | kSeStatusPaused);
    // Two seconds pass during the pause, twice the whole duration. If paused time counted, the
    // sound would end right after the resume.
    rig.Step(200);
    ASSERT_EQ(rig.player->ResumeAll(), 0);
    rig.Step();
    int steps = 0;
    for (; steps < 100 && rig.Status(handle) != 0; ++steps) rig.Step();
    // 1,000 - 400 = 600 ms, or 60 steps of 10 ms. The bound of 100 only stops the loop if the
    // sound never ends.
    EXPECT_EQ(steps, 60);
}

// The voice's filter takes the lowest cutoff that is not 0 of the distance (3D), the request and the
// track; none when all are 0, nor at half the mixing rate and above.
TEST_F(SeManagerTest, TheLowestCutoffThatIsNotZeroFiltersTheVoice) {
    struct SCase {
        std::uint32_t track, request, expected;
    };
    // Half the mixing rate is 24,000: that value switches the filter off, while 23,999 still
    // filters. With 1,000 and 500 the lower one wins, whichever side it comes from, and a 0 never
    // counts as the lowest.
    const SCase cases[] = {{0, 0, 0},       {1000, 0, 1000}, {1000, 500, 500}, {500, 1000, 500},
                           {0, 2000, 2000}, {30000, 0, 0},   {24000, 0, 0},    {23999, 0, 23999}};
    Start();
    for (const SCase& c : cases) {
        SSeCueContent cue = LoopCue();
        cue.tracks[0].cutoff = c.track;
        bank.cues.push_back(cue);
    }
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    std::uint8_t number = 0;
    for (const SCase& c : cases) {
        const std::uint32_t handle = Play(number++, 0, c.request);
        rig.Step();
        // The record is read from the first active instance, so each case has to stop its sound
        // before the next one plays.
        const BiquadCoefficients& record = manager->GetFirstActiveInstance()->voices->filterRecord;
        // The record of an unfiltered voice: disabled, with b0 at 1 and the rest at 0, which
        // passes samples unchanged.
        BiquadCoefficients expected = {0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (c.expected != 0) {
            ASSERT_TRUE(
                DesignBiquad(&expected, kBiquadLowPass, c.expected / 48000.0f, kBiquadButterworthQ, 1.0f));
        }
        EXPECT_EQ(record.enabled, expected.enabled) << c.track << " " << c.request;
        EXPECT_EQ(record.b0, expected.b0) << c.track << " " << c.request;
        EXPECT_EQ(record.negA1, expected.negA1) << c.track << " " << c.request;
        rig.player->Stop(handle, 1);
        rig.Step();
    }

    // 3D: the distance low-pass of a cue with a distance factor joins in.
    bank = {};
    SSeCueContent far = LoopCue();
    far.distanceFilter = 1.0f;
    far.tracks[0].cutoff = 5000;
    bank.cues.push_back(far);
    ASSERT_EQ(rig.RegisterBank(1, bank), 0);
    // The request's own cutoff stays 0, so only the distance and the track compete.
    SePlayParams3D params{};
    params.bank = 1;
    params.note = 60;
    params.volume = 1.0f;
    params.position[2] = -12.0f;
    std::uint32_t handle = 0;
    ASSERT_EQ(rig.player->Play3D(0, &params, &handle), 0);
    rig.Step();
    // 16,000 / ((12 - 2) x 1 x 0.3 + 2) = 3,200 Hz, below the track's 5,000.
    BiquadCoefficients expected{};
    ASSERT_TRUE(DesignBiquad(&expected, kBiquadLowPass, 3200 / 48000.0f, kBiquadButterworthQ, 1.0f));
    EXPECT_EQ(manager->GetFirstActiveInstance()->voices->filterRecord.b0, expected.b0);
}

// A 3D play without panning keeps each track's own pan while its volume still falls with distance.
TEST_F(SeManagerTest, A3DPlayWithoutPanningKeepsTheTrackPan) {
    Start();
    SSeCueContent cue = LoopCue();
    // This pan is the front left corner, while the emitter is placed 10 to the right. Had the
    // position decided the pan, the sound would not land on the left.
    cue.tracks[0].panX = -1.0f;
    cue.tracks[0].panY = -1.0f;
    cue.tracks[0].volume = 0.5f;
    bank.cues.push_back(cue);
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    SePlayParams3D params{};
    params.note = 60;
    params.volume = 1.0f;
    params.position[0] = 10.0f;
    params.minDistance = 1.0f;
    params.maxDistance = 100.0f;
    std::uint32_t handle = 0;
    ASSERT_EQ(rig.player->Play3D(kSePlay3DDistances | kSePlay3DNoPan, &params, &handle), 0);
    rig.Step();
    const CSeVoice* voice = manager->GetFirstActiveInstance()->voices;
    ASSERT_NE(voice->source, nullptr);
    std::vector<float> matrix(8);
    // The matrix has one source channel and eight outputs. All of the signal goes to the first.
    voice->source->GetOutputMatrix(voice->mainSend, 1, 8, matrix.data());
    EXPECT_EQ(matrix, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0}));
    float volume = 0.0f;
    voice->source->GetVolume(&volume);
    // The minimum distance of 1 over the actual 10 gives 0.1, times the track's 0.5 makes 0.05.
    EXPECT_FLOAT_EQ(volume, 0.5f / 10.0f);
}

// The master level and a bank's volume scale every playing instance of the bank at the next tick.
TEST_F(SeManagerTest, MasterAndBankLevelsScaleThePlayingInstances) {
    Start();
    bank.cues.push_back(LoopCue());
    ASSERT_EQ(rig.RegisterBank(0, bank), 0);
    Play(0);
    rig.Step();
    auto volume = [&] {
        // The start value lies outside the range of a volume, so a read that fails cannot pass for
        // a level.
        float value = -1.0f;
        manager->GetFirstActiveInstance()->voices->source->GetVolume(&value);
        return value;
    };
    EXPECT_EQ(volume(), 1.0f);
    // The level has to lie within 0 and 1. Neither refused value changes it, and the next one
    // accepted is applied as usual.
    EXPECT_EQ(rig.player->SetMasterVolume(1.5f), kPavoBadArgument);
    EXPECT_EQ(rig.player->SetMasterVolume(-0.5f), kPavoBadArgument);
    ASSERT_EQ(rig.player->SetMasterVolume(0.5f), 0);
    rig.Step();
    EXPECT_EQ(volume(), 0.5f);
    const SeBankParameters parameters{0, 0, 0.5f};
    ASSERT_EQ(manager->SetBankParameters(0, &parameters), 0);
    rig.Step();
    // Master 0.5 times bank 0.5.
    EXPECT_EQ(volume(), 0.25f);
    // A ramp starts at the tick after it was asked for and runs its time on the device clock.
    ASSERT_EQ(manager->SetMasterVolume(1.0f, 100), 0);
    // This tick only starts the ramp, so the master is still at 0.5 and the product stays at 0.25.
    rig.Step();
    EXPECT_EQ(volume(), 0.25f);
    // 10 ms of 100 later the master is at 0.55.
    rig.Step();
    // The master has gone a tenth of the way from 0.5 to 1: 0.5 + 0.5 x 10 / 100 = 0.55. Times the
    // bank's 0.5 this makes 0.275.
    EXPECT_FLOAT_EQ(volume(), 0.5f * 0.55f);
}

}  // namespace
