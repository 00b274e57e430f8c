/*
 * Runs the sound-effect manager on real archives and a hand-stepped device, checking which banks
 * load, which plays are refused and how volumes, voice banks and the ambient set behave. A test
 * edits the map of archive files, then Start writes it out and creates the sound system, whose
 * creation initialises the manager. Files changed after that reach the manager only through Reopen
 * and a fresh load. The manager is reached through a global accessor, so teardown shuts the sound
 * system down before the file reader and the archive folder go.
 */
#include "game/sound/se_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/sound/ambient/ambient_sound_zone.h"
#include "game/sound/sound_system.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_effect_manager.h"
#include "sound/se/pavo_se_player.h"
#include "sound/se/se_bank_format.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/sound_frame.h"
#include "tools/content/ambient_set_writer.h"
#include "tools/content/restricted_table_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"

namespace {

// As an index into the file numbers this gives 3384 and 3385 for one stage bank, 3448 and 3449 for
// the other, and 3509 for the ambient set.
constexpr std::uint32_t kSecondStage = 3;

// A bank of count silent one-shot cues, the cue j with priority 10 + j.
content::SSeBankContent SilentBank(int count) {
    // Each cue gets its own 480-frame wave, so the size of a loaded bank tells how many cues were
    // kept.
    content::SSeBankContent bank;
    for (int cue = 0; cue < count; ++cue) {
        content::SSeCueContent silent;
        silent.priority = static_cast<std::uint8_t>(10 + cue);
        silent.tracks.push_back(content::AddSeWave(&bank, std::vector<float>(480, 0.0f), 48000));
        bank.cues.push_back(silent);
    }
    return bank;
}

// Puts a bank's two halves into the map under their own numbers, replacing what was there. The
// archives are written from this map, so call it before Start or follow it with Reopen.
void AddPair(content::ArchiveContent& files, std::uint32_t dataFile, std::uint32_t headerFile,
             const content::SSeBankPayloads& payloads) {
    files[dataFile] = {content::WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data)};
    files[headerFile] = {content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header)};
}

// Overwrites four bytes in place, lowest byte first: 0x10000 becomes 00 00 01 00. The vector must
// already reach at + 3, as nothing here grows it.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The sample tree's sound files in the archives, the sound system's device stepped by hand and the
// sound-effect manager initialised over them.
class SeManagerTest : public CArchiveFixture {
protected:
    SeManagerTest() : CArchiveFixture("se_manager_") {}

    // Only fills the file map and the music folder; nothing is opened until Start, which leaves
    // each test room to add, replace or erase files first.
    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base class returns only from the base SetUp, so the failure has
        // to be tested for here.
        if (HasFatalFailure()) return;
        content::AddSampleSoundBanks(files);
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    }

    // Writes the archives, starts the reads and creates the sound system, which initialises the manager.
    void Start() {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        // The file reader must exist before the sound system, because creating the system makes
        // the manager load its common banks from the archives.
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        // Set before the device is created, so that the engine advances only when a test asks for
        // a frame.
        xaudio2::SetManualPasses(true);
        ASSERT_EQ(CSoundSystem::Create(), 1);
        // Reached only when every step above succeeded, so TearDown does not shut down a sound
        // system that was never created.
        started = true;
    }

    void TearDown() override {
        if (started) {
            CSoundSystem::Shutdown();
            xaudio2::SetManualPasses(false);
        }
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    // One frame: the sound system's update with the manager's and the device's commit, and one engine pass;
    // the loudest sample heard.
    float Frame() { return MixSoundFrame(); }

    // Rewrites the archives and reopens them under the running device.
    void Reopen() {
        // The reader is released before the archives are rewritten and created again afterwards,
        // so that later loads see the new contents. Banks already loaded are left alone; a test
        // that wants them reloaded must ask the manager.
        ReleaseFileReadManager();
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    content::ArchiveContent files;
    CSeManager& manager = GetSeManager();
    bool started = false;
};

TEST_F(SeManagerTest, InitLoadsTheCommonBanksWithTheirSettings) {
    Start();
    for (std::int32_t bank = 0; bank < CSeManager::kBankCount; ++bank) {
        const SSeBankSlot& slot = manager.GetBankSlot(bank);
        // This gives 18 for banks 0 to 2 and from 9 up, 32 for bank 5, and 16 for banks 3, 4, 6, 7
        // and 8.
        const std::int32_t second = bank <= 2 || bank >= 9 ? 18 : bank == 5 ? 32 : 16;
        EXPECT_EQ(slot.firstSetting, 0) << bank;
        EXPECT_EQ(slot.secondSetting, second) << bank;
        EXPECT_EQ(slot.volume, 1.0f) << bank;
        EXPECT_EQ(slot.loaded, bank < 4 ? 1 : 0) << bank;
        // Only banks 0 to 3 are loaded at start, tagged with their own number; -1 marks an empty
        // slot.
        EXPECT_EQ(slot.tag, bank < 4 ? bank : -1) << bank;
    }
    const SePlayerParams& counts = manager.GetEffectManager()->GetParams();
    EXPECT_EQ(counts.bankCount, 64u);
    EXPECT_EQ(counts.slotsPerBank, 1u);
    EXPECT_EQ(counts.voiceCount, 128u);
    EXPECT_EQ(counts.slots2D, 60u);
    EXPECT_EQ(counts.slots3D, 179u);
    ASSERT_NE(manager.GetRestrictedTable(), nullptr);
    // The entries begin 16 bytes into the table, one byte per id. Zero lets a sound play in
    // restricted mode, and id 0 is one of those the sample allows.
    EXPECT_EQ(manager.GetRestrictedTable()[16 + 0], 0);
    EXPECT_EQ(manager.GetRestrictedTable()[16 + 5], 1);
}

TEST_F(SeManagerTest, InitFailsWithoutACommonBankAndLeavesTheTableNullWhenItIsShort) {
    Start();
    // Every case starts from this untouched copy, so exactly one file differs from the sample each
    // time.
    const content::ArchiveContent sample = files;
    std::vector<std::uint8_t> shortTable = files[2534].bytes;
    // One byte short of the last id.
    shortTable.resize(143);
    // A common bank without its data or header makes Init return 0, while a missing or short table
    // still gives 1. The table takes 16 + 128 = 144 bytes, so 143 is the longest length that must
    // be rejected.
    const struct {
        const char* what;
        std::uint32_t file;
        std::vector<std::uint8_t> bytes;
        int init;
    } cases[] = {{"no bank 0 data", 2541, {}, 0},
                 {"no bank 3 header", 2540, {}, 0},
                 {"no restricted table", 2534, {}, 1},
                 {"a short restricted table", 2534, shortTable, 1}};
    for (const auto& c : cases) {
        files = sample;
        // An entry without bytes takes the place of the missing file; the number itself stays in
        // the map.
        files[c.file] = {c.bytes};
        Reopen();
        // Init has already run once inside Start. Without this Shutdown the banks and table of the
        // earlier run could hide the failure.
        manager.Shutdown();
        EXPECT_EQ(manager.Init(), c.init) << c.what;
        EXPECT_EQ(manager.GetRestrictedTable(), nullptr) << c.what;
    }
}

TEST_F(SeManagerTest, PlayCallsAnswerNullForWhatMayNotPlay) {
    Start();
    // The code packs the bank above a seven-bit id: 0x181 is 385, which is 3 * 128 + 1, hence bank
    // 3 and cue 1.
    CSeRequest* byCode = manager.PlaySeByCode(0x181);
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(byCode->play.bank, 3);
    EXPECT_EQ(byCode->play.cue, 1);
    EXPECT_NE(byCode->flags & CSeRequest::kAutoRelease, 0u);
    EXPECT_EQ(byCode->flags & CSeRequest::kBankFlag, 0u);
    // The last argument 0 turns auto-release off, so the test has to return this request to the
    // pool itself at the end.
    CSeRequest* bankOne = manager.PlaySe(1, 0, 0);
    ASSERT_NE(bankOne, nullptr);
    EXPECT_NE(bankOne->flags & CSeRequest::kBankFlag, 0u);
    const float at[3] = {1.0f, 0.0f, 2.0f};
    CSeRequest* positional = manager.PlaySeAt(2, 1, at, 1);
    ASSERT_NE(positional, nullptr);
    EXPECT_NE(positional->flags & CSeRequest::kPositional, 0u);
    EXPECT_NE(positional->flags & CSeRequest::kBankFlag, 0u);

    // The repeat row names the sound bankOne has just taken. No frame runs in between, so the mark
    // is still set and both play calls must refuse it.
    const struct {
        const char* what;
        std::int32_t bank;
        std::int32_t id;
    } refused[] = {{"bank 64", 64, 0},
                   {"negative bank", -1, 0},
                   {"unloaded bank", 5, 0},
                   {"id 128", 0, 128},
                   {"repeat", 1, 0}};
    for (const auto& r : refused) {
        EXPECT_EQ(manager.PlaySe(r.bank, r.id, 1), nullptr) << r.what;
        EXPECT_EQ(manager.PlaySeAt(r.bank, r.id, at, 1), nullptr) << r.what;
    }
    manager.GetRequestPool().Release(bankOne);
}

TEST_F(SeManagerTest, RestrictedModeLetsOnlyTheTablesBankZeroSoundsPlay) {
    Start();
    // The mode is a plain field consulted by the play calls, so it takes effect without an update.
    manager.restrictedMode = 1;
    // The sample table allows bank 0's ids 0 and 1.
    EXPECT_NE(manager.PlaySe(0, 0, 1), nullptr);
    EXPECT_NE(manager.PlaySe(0, 1, 1), nullptr);
    EXPECT_EQ(manager.PlaySe(0, 2, 1), nullptr);
    EXPECT_EQ(manager.PlaySe(3, 0, 1), nullptr);
    // Bank 3's id 0 was refused a moment ago and plays now with no frame in between, so a refusal
    // by the mode must not mark the sound as a repeat.
    manager.restrictedMode = 0;
    EXPECT_NE(manager.PlaySe(0, 2, 1), nullptr);
    EXPECT_NE(manager.PlaySe(3, 0, 1), nullptr);
}

TEST_F(SeManagerTest, RestrictedModeWithoutItsTablePlaysNothing) {
    // Erased before Start, so the manager's first Init already runs without the table and still
    // has to succeed.
    files.erase(2534);
    Start();
    ASSERT_EQ(manager.GetRestrictedTable(), nullptr);
    manager.restrictedMode = 1;
    // Bank 0's id 0 is allowed by the sample table, so only the table's absence can refuse it
    // here.
    EXPECT_EQ(manager.PlaySe(0, 0, 1), nullptr);
    manager.restrictedMode = 0;
    EXPECT_NE(manager.PlaySe(0, 0, 1), nullptr);
}

TEST_F(SeManagerTest, StageBanksLoadOnceAndBattleEndKeepsTheCommonBanks) {
    AddPair(files, 3378 + 2 * kSecondStage, 3379 + 2 * kSecondStage, content::WriteSeBank(SilentBank(2)));
    AddPair(files, 3442 + 2 * kSecondStage, 3443 + 2 * kSecondStage, content::WriteSeBank(SilentBank(2)));
    Start();
    // A stage number outside the range counts as success with nothing to load: the result is 1,
    // but slot 5 and the stage index stay unset.
    EXPECT_EQ(manager.LoadStageBanks(40), 1);
    EXPECT_EQ(manager.LoadStageBanks(-1), 1);
    EXPECT_EQ(manager.GetBankSlot(5).loaded, 0);
    EXPECT_EQ(manager.stageBankIndex, CSeManager::kNoStage);

    ASSERT_EQ(manager.LoadStageBanks(content::kSampleSoundStage), 1);
    EXPECT_EQ(manager.GetBankSlot(5).tag, 5);
    EXPECT_EQ(manager.GetBankSlot(6).tag, 37);
    EXPECT_EQ(manager.stageBankIndex, 0);
    // While one stage's banks are held, a load for another stage returns 0 and leaves them in
    // place; UnloadBattleBanks has to come first.
    EXPECT_EQ(manager.LoadStageBanks(kSecondStage), 0);
    EXPECT_EQ(manager.GetBankSlot(5).tag, 5);

    ASSERT_EQ(manager.LoadFixedBank7A(nullptr, nullptr), 1);
    EXPECT_EQ(manager.bank7Kind, 94);
    // Bank 7, unlike the stage banks, can be loaded again while it is occupied, and its kind moves
    // from 94 to 95.
    ASSERT_EQ(manager.LoadFixedBank7B(nullptr, nullptr), 1);
    EXPECT_EQ(manager.bank7Kind, 95);
    EXPECT_EQ(manager.GetBankSlot(7).tag, 69);
    // This request is not auto-released, so the zero active count below shows that the unload
    // itself ends requests still in use.
    ASSERT_NE(manager.PlaySe(5, 0, 0), nullptr);

    manager.UnloadBattleBanks();
    for (std::int32_t bank = 0; bank < CSeManager::kBankCount; ++bank)
        EXPECT_EQ(manager.GetBankSlot(bank).loaded, bank < 4 ? 1 : 0) << bank;
    EXPECT_EQ(manager.GetRequestPool().GetActiveCount(), 0);
    EXPECT_EQ(manager.stageBankIndex, CSeManager::kNoStage);
    EXPECT_EQ(manager.bank7Kind, CSeManager::kNoBank7Kind);
    ASSERT_EQ(manager.LoadStageBanks(kSecondStage), 1);
    // The tag follows the stage: 5 + 3 = 8 here, against 5 + 0 for the sample stage.
    EXPECT_EQ(manager.GetBankSlot(5).tag, 5 + static_cast<std::int32_t>(kSecondStage));
}

TEST_F(SeManagerTest, BankHeadersThatLeaveTheirFilesFailTheLoad) {
    // A well-formed pair from which each case spoils one field. The same pair is loaded last, to
    // show that the spoilt fields, not the slot or the files, caused the refusals.
    const content::SSeBankPayloads good = content::WriteSeBank(SilentBank(2));
    // The first cue's place is read from the header itself, so the cases keep hitting the right
    // fields if the writer moves its cues.
    const std::uint32_t firstCue = zuno::LoadU32(good.header.data() + SSeBankHeaderLayout::kCueOffsets);
    const std::uint32_t firstTrack = firstCue + SSeCueLayout::kTracks;
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        // The width of the field to overwrite. Writing more would also damage its neighbour, and
        // the load could then fail for another reason.
        int bytes;
    } cases[] = {
        {"cue count above 128", SSeBankHeaderLayout::kCueCount, 129, 2},
        {"cue table past the header", SSeBankHeaderLayout::kCueCount, 1000, 2},
        {"cue past the header", SSeBankHeaderLayout::kCueOffsets, 0x10000, 4},
        {"entries past the header", firstCue + SSeCueLayout::kTrackCount, 200, 1},
        {"entry position past the data", firstTrack + SSeTrackLayout::kDataOffset, 0x100000, 4},
        {"entry size past the data", firstTrack + SSeTrackLayout::kDataSize, 0x100000, 4},
    };
    Start();
    std::uint32_t id = 3500;
    for (const auto& c : cases) {
        content::SSeBankPayloads bad = good;
        if (c.bytes == 1) bad.header[c.at] = static_cast<std::uint8_t>(c.value);
        // Two-byte fields are stored low byte first: 1000 is 0x03E8 and goes in as E8 03.
        if (c.bytes == 2) {
            bad.header[c.at] = static_cast<std::uint8_t>(c.value);
            bad.header[c.at + 1] = static_cast<std::uint8_t>(c.value >> 8);
        }
        if (c.bytes == 4) PutU32(bad.header, c.at, c.value);
        AddPair(files, id, id + 1, bad);
        id += 2;
    }
    AddPair(files, id, id + 1, good);
    Reopen();
    // The second loop walks the same numbers in the same order: 3500 and 3501 for the first case,
    // 3510 and 3511 for the sixth, then 3512 and 3513 for the good pair.
    id = 3500;
    for (const auto& c : cases) {
        EXPECT_EQ(manager.LoadBank(8, 70, id, id + 1, nullptr, nullptr), 0) << c.what;
        // A refused load must leave the slot empty, which is what lets the next case use slot 8
        // again.
        EXPECT_EQ(manager.GetBankSlot(8).loaded, 0) << c.what;
        id += 2;
    }
    EXPECT_EQ(manager.LoadBank(8, 70, id, id + 1, nullptr, nullptr), 1);
    EXPECT_EQ(manager.LoadBank(8, 70, 17000, 17001, nullptr, nullptr), 0) << "missing files";
}

TEST_F(SeManagerTest, VoiceOptionChangesOnlyTheVoiceBanks) {
    Start();
    manager.voiceVolumeOption = 0.4f;
    manager.voiceVolumeChanged = 1;
    // Update applies the voice option and clears the change flag, so a later change of the option
    // needs the flag set again.
    manager.Update(1.0f);
    EXPECT_EQ(manager.voiceVolumeChanged, 0);
    for (std::int32_t bank = 0; bank < CSeManager::kBankCount; ++bank)
        EXPECT_EQ(manager.GetBankSlot(bank).volume, bank >= 9 ? 0.4f : 1.0f) << bank;
    manager.effectVolumeOption = 0.2f;
    // Bank 0 takes the effect option and banks 1 to 8 go to zero. Banks from 9 up keep the 0.4 set
    // earlier, as voices are not effects here.
    manager.MuteEffectBanks();
    for (std::int32_t bank = 0; bank < CSeManager::kBankCount; ++bank) {
        const float expected = bank == 0 ? 0.2f : bank < 9 ? 0.0f : 0.4f;
        EXPECT_EQ(manager.GetBankSlot(bank).volume, expected) << bank;
    }
    manager.RestoreBankVolumes();
    EXPECT_EQ(manager.GetBankSlot(8).volume, 0.2f);
    EXPECT_EQ(manager.GetBankSlot(9).volume, 0.4f);
}

TEST_F(SeManagerTest, VoiceBankKeepsTheChosenCuesAndTheirPriorities) {
    AddPair(files, 3600, 3601, content::WriteSeBank(SilentBank(6)));
    Start();
    // One entry per cue id. Nonzero entries, here 1 and 3, keep their cue; the four cues left at
    // zero are dropped.
    std::uint8_t selection[128] = {};
    selection[1] = 1;
    selection[4] = 3;
    ASSERT_EQ(manager.LoadVoiceBank(20, 170, 3600, 3601, selection, nullptr, nullptr), 1);
    EXPECT_EQ(manager.GetBankSlot(20).tag, 170);
    // The kept cues stay at their original ids 1 and 4 and are not renumbered, so callers go on
    // using the ids of the full bank.
    EXPECT_TRUE(manager.HasCue(20, 1));
    EXPECT_TRUE(manager.HasCue(20, 4));
    EXPECT_FALSE(manager.HasCue(20, 2));
    EXPECT_FALSE(manager.IsCueLooping(20, 1));
    EXPECT_TRUE(manager.IsCueLooping(0, content::kSampleLoopingCue));
    // Priorities 14 and 11; slot 30 holds nothing.
    EXPECT_EQ(manager.CompareCuePriority(20, 4, 20, 1), 3);
    // With no cue on one side the result is a plain sign: -1 when the first is absent, 1 when the
    // second is.
    EXPECT_EQ(manager.CompareCuePriority(30, 0, 20, 1), -1);
    EXPECT_EQ(manager.CompareCuePriority(20, 1, 30, 0), 1);
    zuno::CSoundBankHeaderData* header = nullptr;
    zuno::CSoundBankData* data = nullptr;
    ASSERT_EQ(manager.GetEffectManager()->GetBankObjects(20, &header, &data), 0);
    // Two 480-frame 16-bit blocks, packed.
    EXPECT_EQ(data->GetPayloadSize(), 2u * 960u);
    manager.UnloadBank(20);
    EXPECT_EQ(manager.GetBankSlot(20).loaded, 0);
    EXPECT_FALSE(manager.HasCue(20, 1));
}

TEST_F(SeManagerTest, AmbientSetLoadsFromItsHeadAndStopsWithoutGoing) {
    // Eighty zero bytes make a file that exists but lacks the head the loader looks for, so the
    // failure differs from that of stage 5, which has no file.
    files[3506 + kSecondStage] = {std::vector<std::uint8_t>(80, 0)};
    Start();
    EXPECT_EQ(manager.LoadAmbientSet(40), 1);
    EXPECT_EQ(manager.GetAmbientSet(), nullptr);
    EXPECT_EQ(manager.LoadAmbientSet(kSecondStage), 0) << "no _OLS head";
    EXPECT_EQ(manager.LoadAmbientSet(5), 0) << "no file";
    EXPECT_EQ(manager.GetAmbientSet(), nullptr);

    ASSERT_EQ(manager.LoadAmbientSet(content::kSampleSoundStage), 1);
    CAmbientSoundZone* set = manager.GetAmbientSet();
    ASSERT_NE(set, nullptr);
    // The countdown drops by one per tick: the first tick takes 2 to 1 and starts nothing, the
    // second reaches 0, starts the set and uses up the fade-in.
    manager.ambientStartCountdown = 2;
    manager.ambientFadeIn = 300;
    manager.TickAmbientStart();
    EXPECT_EQ(set->GetStatus() & CAmbientSoundZone::kStatusStarted, 0u);
    manager.TickAmbientStart();
    EXPECT_NE(set->GetStatus() & CAmbientSoundZone::kStatusStarted, 0u);
    EXPECT_EQ(manager.ambientFadeIn, 0);

    // A pending start must be cancelled by the stop, or the set would begin again five ticks
    // later.
    manager.ambientStartCountdown = 5;
    manager.StopAmbient(500);
    EXPECT_EQ(manager.GetAmbientSet(), set);
    EXPECT_EQ(set->GetStatus() & CAmbientSoundZone::kStatusStarted, 0u);
    EXPECT_EQ(manager.ambientStartCountdown, 0);
    manager.UnloadAmbientSet();
    EXPECT_EQ(manager.GetAmbientSet(), nullptr);
}

TEST_F(SeManagerTest, BankZeroSoundTwoIsHeardInTheMaster) {
    Start();
    ASSERT_NE(manager.PlaySe(0, content::kSampleLoopingCue, 0), nullptr);
    float peak = 0.0f;
    // The loudest of ten frames counts, so the test does not depend on which pass first carries
    // the sound.
    for (int frame = 0; frame < 10; ++frame) peak = std::max(peak, Frame());
    EXPECT_GT(peak, 0.1f);
}

}  // namespace
