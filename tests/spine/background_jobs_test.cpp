/*
 * Submits background jobs and checks the traces they leave: requests noted in the progress record,
 * the sound bank slot, the idle state of a character, voice flags and texture requests. The sound
 * set files are written in the constructor, so they exist before SetUp begins the session, and the
 * read manager is fetched once the session has begun. A test that needs a job's result submits it
 * and then blocks in WaitIdle; the voice flag test calls the job's function straight from the
 * table instead.
 */
#include "app/background_jobs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/back_read_mgr.h"
#include "app/game_session_param.h"
#include "spine/background_job_kinds.h"
#include "math/byte_reader.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/voice_line_table.h"
#include "tests/spine/session_load_fixture.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_effect_manager.h"
#include "sound/se/se_bank_format.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"

namespace {

class BackgroundJobsTest : public CSessionLoadFixture {
protected:
    // Gives the three written sets different cue counts, so the count read back from the bank
    // tells which set was loaded.
    static std::uint32_t CuesOfSet(std::uint32_t set) { return set == 0 ? 1 : set == 51 ? 2 : 3; }

    BackgroundJobsTest() {
        // A set's header file comes first, then its data file.
        for (const std::uint32_t set : {0u, 51u, 93u}) {
            content::SSeBankContent bank;
            for (std::uint32_t cue = 0; cue < CuesOfSet(set); ++cue) {
                content::SSeCueContent silent;
                silent.tracks.push_back(content::AddSeWave(&bank, std::vector<float>(48, 0.0f), 48000));
                bank.cues.push_back(silent);
            }
            const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
            // File numbers run in pairs from 17210: set 51 takes 17312 and 17313, set 93 takes
            // 17396 and 17397.
            extraFiles[17210 + 2 * set] = {
                content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header)};
            extraFiles[17211 + 2 * set] = {
                content::WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data)};
        }
    }

    // The cue count of the header registered in bank 7.
    static std::uint32_t LoadedSoundSetCues() {
        zuno::CSoundBankHeaderData* header = nullptr;
        zuno::CSoundBankData* data = nullptr;
        zuno::CSoundEffectManager* effects = GetSeManager().GetEffectManager();
        // A failed lookup and a missing header both give 0, a count no written set has, so neither
        // can pass for a loaded set.
        if (effects->GetBankObjects(CSeManager::kSoundSetBank, &header, &data) != 0 || header == nullptr)
            return 0;
        return zuno::LoadU16(header->GetPayload() + SSeBankHeaderLayout::kCueCount);
    }

    void SetUp() override {
        CSessionLoadFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to stop
        // by itself.
        if (HasFatalFailure()) return;
        BeginSession(CGameSessionParam::kBattleLoadSteps);
        reads = GetBackReadMgr();
        ASSERT_NE(reads, nullptr);
    }
    // Runs even when SetUp stopped early, so reads can still be null here.
    void TearDown() override {
        // Jobs a test left queued are dropped rather than run by the session's release.
        if (reads != nullptr) reads->Drain();
        CSessionLoadFixture::TearDown();
    }

    static std::uint32_t NotedCount() { return GetProgressRecord()->battle.jobRequestCount; }

    CBackReadMgr* reads = nullptr;
};

TEST_F(BackgroundJobsTest, KindsOutsideTheTableQueueAndNoteNothing) {
    // Kinds 6 and 23 are used elsewhere in these tests, so 5 and 24 probe just outside them; the
    // largest value would show an index that wraps.
    for (const std::uint32_t kind : {0u, 5u, 24u, 0xFFFFFFFFu}) {
        SubmitBackgroundJob(kind, 3, 0, 0, 0, 0, 0);
        EXPECT_FALSE(reads->HasJobs()) << kind;
        EXPECT_EQ(NotedCount(), 0u) << kind;
    }
}

TEST_F(BackgroundJobsTest, CharacterChangesAreNotedUpToSixtyFour) {
    SubmitBackgroundJob(6, 3, 1, 0, 0, 0, 0);
    SubmitBackgroundJob(9, 3, 0, 0, 0, 0, 0);
    SubmitBackgroundJob(7, 4, 0, 0, 0, 0, 0);
    SubmitBackgroundJob(8, 5, 0, 0, 1, 0, 0);
    // Four submissions leave three notes: kind 9 adds none, so kinds 7 and 8 follow directly on
    // kind 6.
    ASSERT_EQ(NotedCount(), 3u);
    const CBattleProgress& battle = GetProgressRecord()->battle;
    // Word 1 holds the kind and words 2 and 3 the first two arguments: submitting (6, 3, 1) gives
    // {0, 6, 3, 1}.
    const std::uint32_t expected[3][4] = {{0, 6, 3, 1}, {0, 7, 4, 0}, {0, 8, 5, 0}};
    for (int i = 0; i < 3; ++i) {
        CBackgroundJobRequest noted;
        std::memcpy(noted.words, battle.jobRequests[i], sizeof(noted.words));
        for (int w = 0; w < 4; ++w) EXPECT_EQ(noted.words[w], expected[i][w]) << i << ":" << w;
    }
    // Three requests are already noted, so 61 of these 70 fit and the other nine are not counted.
    for (int i = 0; i < 70; ++i) SubmitBackgroundJob(7, 9, 0, 0, 0, 0, 0);
    EXPECT_EQ(NotedCount(), 64u);
}

TEST_F(BackgroundJobsTest, SoundSetLoadsIntoBankSeven) {
    // Sets 0, 51 and 93 as writer-made pairs, told apart by their cue counts 1, 2 and 3; set 2 is missing.
    const struct {
        std::uint32_t set;
        // Sets 94 and 100 have no files of their own and are expected to end up with set 51.
        std::uint32_t loadedSet;
    } cases[] = {{0, 0}, {51, 51}, {93, 93}, {94, 51}, {100, 51}};
    CSeManager& sounds = GetSeManager();
    for (const auto& c : cases) {
        SubmitBackgroundJob(14, c.set, 0, 0, 0, 0, 0);
        ASSERT_EQ(reads->WaitIdle(true), 1);
        ASSERT_EQ(sounds.GetBankSlot(CSeManager::kSoundSetBank).loaded, 1) << c.set;
        EXPECT_EQ(sounds.GetBankSlot(CSeManager::kSoundSetBank).tag, 69) << c.set;
        // The slot is still marked loaded from the case before, so only the cue count shows a
        // change, such as 3 to 2 between sets 93 and 94.
        EXPECT_EQ(LoadedSoundSetCues(), CuesOfSet(c.loadedSet)) << c.set;
    }
    // A loaded set is unloaded before the next, so a set that fails leaves bank 7 empty.
    SubmitBackgroundJob(14, 2, 0, 0, 0, 0, 0);
    // The wait returns 1 for a failed load too; the failure shows in the slot alone.
    ASSERT_EQ(reads->WaitIdle(true), 1);
    EXPECT_EQ(sounds.GetBankSlot(CSeManager::kSoundSetBank).loaded, 0);
    EXPECT_EQ(sounds.GetBankSlot(CSeManager::kSoundSetBank).tag, -1);
}

TEST_F(BackgroundJobsTest, ResourceLoadIsIdleOnceTheCharactersJobRan) {
    SubmitBackgroundJob(7, 3, 0, 0, 0, 0, 0);
    // Asked before the wait, while the job is still pending: character 3 is busy, and character 4
    // is not held up by it.
    EXPECT_EQ(IsResourceLoadIdle(3), 0);
    EXPECT_EQ(IsResourceLoadIdle(4), 1);
    ASSERT_EQ(reads->WaitIdle(true), 1);
    EXPECT_EQ(IsResourceLoadIdle(3), 1);
}

TEST_F(BackgroundJobsTest, ReleasingASessionCharacterKeepsTheVoiceFlagsWhenAsked) {
    // A variant row naming resource row 40 with voice indices 5 and 6.
    VariantRow& variant = GetParamDatabase()->variantRows[0];
    variant.value0 = 40;
    variant.byte6 = 5;
    variant.byte7 = 6;
    ASSERT_NE(GetVoiceLineTable(), nullptr);
    CVoiceLineTable& voices = *GetVoiceLineTable();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        voices.wantedGroups[5] = 0xF;
        voices.wantedGroups[6] = 0xE;
        S_BACK_READ_ARGS arguments = {};
        arguments.words[1] = 23;
        arguments.words[2] = 40;
        arguments.words[3] = 0;
        arguments.words[5] = keep ? 1 : 0;
        // The table begins at the first job kind, so the kind is shifted down to an index. Calling
        // the function directly exposes its return value.
        EXPECT_EQ(BackgroundJobKinds[23 - kFirstBackgroundJobKind](&arguments), 1);
        // Without the keep flag only bit 0 survives: 0xF becomes 0x1, and 0xE, whose bit 0 is
        // clear, becomes 0.
        EXPECT_EQ(voices.wantedGroups[5], keep ? 0xF : 0x1);
        EXPECT_EQ(voices.wantedGroups[6], keep ? 0xE : 0x0);
    }
}

// The fixture has no texture files: the failing phase ends the job, and the request stays with its flags.
TEST_F(BackgroundJobsTest, FailedTextureSlotJobLeavesItsRequest) {
    SubmitBackgroundJob(11, 5, 1, 1, 0, 0, 0);
    ASSERT_EQ(reads->WaitIdle(true), 1);
    EXPECT_EQ(manager->texturePool->IsSlotLoaded(5), 0);
    EXPECT_EQ(manager->texturePool->GetRequestCount(), 1);
    EXPECT_EQ(manager->texturePool->GetRequestFlags(0), 0x101u);
}

}  // namespace
