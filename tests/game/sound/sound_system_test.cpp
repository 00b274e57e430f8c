/*
 * Starts, stops and steers the sound system over archives and a music folder made for each test.
 * SetUp fills an in-memory file set, a test may take a file away to provoke a failed start, and
 * Open then writes the archives and creates the file read manager, so changes to the set must come
 * before Open. The start and stop tests compare pool 4's used block count from before Create with
 * the count at the end, which shows that a full or partial start gave its memory back. The sound
 * system is static state, so TearDown shuts it down and resets it even where Create failed.
 */
#include "game/sound/sound_system.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/sound/music_link_format.h"
#include "game/seams/seam_log.h"
#include "game/sound/voice_index_format.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"

namespace {

using Strings = std::vector<std::string>;

// Reduces the recorded calls to their names; an empty result is how the tests state that Create or
// Shutdown recorded none.
Strings TakeNames() {
    Strings names;
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}

class SoundSystemTest : public CArchiveFixture {
protected:
    SoundSystemTest() : CArchiveFixture("sound_system_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // checked for here before the folder is used.
        if (HasFatalFailure()) return;
        content::AddSampleSoundBanks(files);
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
        // Switched on before Create and off after Shutdown, so the mode spans the device's whole
        // life.
        xaudio2::SetManualPasses(true);
        TakeSeamCalls();
    }

    // Kept apart from SetUp so that a test can erase files first. A failed ASSERT leaves Open but
    // not the test that called it.
    void Open() {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    }

    void TearDown() override {
        CSoundSystem::Shutdown();
        CSoundSystem::ResetToStatic();
        xaudio2::SetManualPasses(false);
        ReleaseFileReadManager();
        TakeSeamCalls();
        CArchiveFixture::TearDown();
    }

    content::ArchiveContent files;
};

TEST_F(SoundSystemTest, CreateStartsThePlayersAfterTheDeviceAndShutdownStopsThemOnce) {
    Open();
    // Taken after Open, so the file read manager's own start is not part of the comparison.
    const std::int32_t soundBlocks = GetPool(4)->CountUsedBlocks();
    CSoundSystem::Shutdown();
    EXPECT_TRUE(TakeNames().empty()) << "shutdown before create";

    ASSERT_EQ(CSoundSystem::Create(), 1);
    EXPECT_TRUE(TakeNames().empty());
    // The reference is kept across Shutdown: the player object has to outlive the stop, and its
    // pointers are what must become null.
    const CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    EXPECT_NE(music.streamPlayer, nullptr);
    EXPECT_NE(music.streamset, nullptr);
    EXPECT_EQ(CSoundSystem::GetAllocator(), GetPool(4));
    EXPECT_NE(GetSeManager().GetEffectManager(), nullptr);
    EXPECT_EQ(GetSeManager().GetBankSlot(0).loaded, 1);
    EXPECT_NE(CSoundSystem::GetVoiceStreamPlayer().GetStreamPlayer(), nullptr);
    EXPECT_EQ(CSoundSystem::GetVoiceStreamPlayer().GetVoiceCount(),
              static_cast<std::uint32_t>(content::kSampleVoiceCount));

    CSoundSystem::Shutdown();
    EXPECT_TRUE(TakeNames().empty());
    EXPECT_EQ(music.streamPlayer, nullptr);
    EXPECT_EQ(music.streamset, nullptr);
    EXPECT_EQ(music.linkBuffer, nullptr);
    EXPECT_EQ(GetSeManager().GetEffectManager(), nullptr);
    EXPECT_EQ(CSoundSystem::GetVoiceStreamPlayer().GetStreamPlayer(), nullptr);
    EXPECT_EQ(CSoundSystem::GetDeviceCore(), nullptr);
    EXPECT_EQ(CSoundSystem::GetAllocator(), nullptr);
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), soundBlocks);
    CSoundSystem::Shutdown();
    EXPECT_TRUE(TakeNames().empty()) << "second shutdown";
}

TEST_F(SoundSystemTest, ACommonBankMissingUnwindsTheMusicPlayerAndTheDevice) {
    files.erase(content::kSampleSoundBankFiles[0].dataFileId);
    Open();
    // The baseline is read before the failing Create, so an equal count afterwards means that the
    // music player and device started before the banks were undone too.
    const std::int32_t soundBlocks = GetPool(4)->CountUsedBlocks();
    EXPECT_EQ(CSoundSystem::Create(), 0);
    EXPECT_TRUE(TakeNames().empty()) << "the voice player is never started";
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().streamPlayer, nullptr);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().linkBuffer, nullptr);
    EXPECT_STREQ(GetSoundStartFailure(), "the sound banks could not be loaded");
    EXPECT_EQ(zuno::CSoundDevice::GetDevice(), nullptr);
    EXPECT_EQ(CSoundSystem::GetAllocator(), nullptr);
    EXPECT_EQ(GetSeManager().GetEffectManager(), nullptr);
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), soundBlocks);
    CSoundSystem::Shutdown();
    EXPECT_TRUE(TakeNames().empty());
}

TEST_F(SoundSystemTest, AMissingVoiceIndexUnwindsEveryPlayerAndTheDevice) {
    files.erase(SVoiceIndexLayout::kIndexFileId);
    Open();
    const std::int32_t soundBlocks = GetPool(4)->CountUsedBlocks();
    EXPECT_EQ(CSoundSystem::Create(), 0);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().streamPlayer, nullptr);
    // Missing content is not reported as a missing device: the flag stays false and the failure
    // text carries the cause.
    EXPECT_FALSE(IsSoundDeviceMissing());
    EXPECT_STREQ(GetSoundStartFailure(), "the voice index could not be loaded");
    EXPECT_EQ(zuno::CSoundDevice::GetDevice(), nullptr);
    EXPECT_EQ(GetSeManager().GetEffectManager(), nullptr);
    EXPECT_EQ(CSoundSystem::GetVoiceStreamPlayer().GetStreamPlayer(), nullptr);
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), soundBlocks);
}

TEST_F(SoundSystemTest, AMissingMusicLinkFileFailsCreateWithoutCallingTheDeviceMissing) {
    // The + 1 drops the path's first character, because a right-hand path that begins with a
    // separator would replace the folder's directories in operator/ instead of extending them.
    std::filesystem::remove(folder / (kMusicLinkPath + 1));
    Open();
    const std::int32_t soundBlocks = GetPool(4)->CountUsedBlocks();
    EXPECT_EQ(CSoundSystem::Create(), 0);
    EXPECT_FALSE(IsSoundDeviceMissing());
    EXPECT_STREQ(GetSoundStartFailure(), "the music link file could not be loaded");
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().streamPlayer, nullptr);
    EXPECT_EQ(zuno::CSoundDevice::GetDevice(), nullptr);
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), soundBlocks);
}

TEST_F(SoundSystemTest, TheListenerFacesLevelAndMovesByTheChangeSinceTheLastCall) {
    Open();
    ASSERT_EQ(CSoundSystem::Create(), 1);
    // The cases depend on their order, since each velocity is the position minus that of the call
    // before, with the first measured from the origin. The second is (2, 1, 3) - (2, 1, 0) = (0,
    // 0, 3) and the third (1, 1, 3) - (2, 1, 3) = (-1, 0, 0).
    const struct {
        const char* what;
        float position[3];
        float front[3];
        float up[3];
        zuno::S_VECTOR4 velocity;
        // The front loses its height: (1, 0.5, 0) is sent as (1, 0, 0). A vertical front has
        // nothing left, up or down, and becomes (0, 0, 1).
        zuno::S_VECTOR4 front2;
        // An up vector whose y is 0 gets a y of 1 and keeps the rest, so (1, 0, 0) is sent as (1,
        // 1, 0).
        zuno::S_VECTOR4 up2;
    } cases[] = {
        {"first call",
         {2.0f, 1.0f, 0.0f},
         {1.0f, 0.5f, 0.0f},
         {0.0f, 1.0f, 0.0f},
         {2.0f, 1.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f}},
        {"front straight up",
         {2.0f, 1.0f, 3.0f},
         {0.0f, 1.0f, 0.0f},
         {0.0f, 1.0f, 0.0f},
         {0.0f, 0.0f, 3.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {0.0f, 1.0f, 0.0f, 0.0f}},
        {"up without y",
         {1.0f, 1.0f, 3.0f},
         {0.0f, -1.0f, 0.0f},
         {1.0f, 0.0f, 0.0f},
         {-1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {1.0f, 1.0f, 0.0f, 0.0f}},
    };
    CPavoDeviceCore* core = CSoundSystem::GetDeviceCore();
    for (const auto& c : cases) {
        CSoundSystem::SetListener(c.position, c.front, c.up);
        PavoListener sent{};
        ASSERT_EQ(core->GetListener(&sent), 0) << c.what;
        EXPECT_EQ(sent.position.x, c.position[0]) << c.what;
        EXPECT_EQ(sent.position.z, c.position[2]) << c.what;
        const zuno::S_VECTOR4* got[3] = {&sent.velocity, &sent.front, &sent.up};
        const zuno::S_VECTOR4* want[3] = {&c.velocity, &c.front2, &c.up2};
        // Exact comparison holds because the inputs are whole numbers and halves, which a float
        // stores without rounding.
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(got[v]->x, want[v]->x) << c.what << " vector " << v;
            EXPECT_EQ(got[v]->y, want[v]->y) << c.what << " vector " << v;
            EXPECT_EQ(got[v]->z, want[v]->z) << c.what << " vector " << v;
        }
        EXPECT_EQ(sent.distanceScale, 0.01f) << c.what;
    }
}

}  // namespace
