// The sample tree's common bank 0, read from the written archives as the game reads it (data file, then
// header file) and registered through the engine's sound-effect player: its cues reach the master.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "math/byte_reader.h"
#include "engine/core/input_stream.h"
#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_effect_manager.h"
#include "sound/se/pavo_se_player.h"
#include "tests/sound/engine/counting_allocator.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/sample_content.h"
#include "tools/content/sample_sound_banks.h"

namespace {

// An entry of archive A, which holds the common banks, as it lies in the file (the sample stores them
// plain).
std::vector<std::uint8_t> ReadArchiveEntry(const std::filesystem::path& root, std::uint32_t id) {
    std::ifstream archive(root / kArchiveFolder / kArchiveLayouts[0].fileName, std::ios::binary);
    std::uint8_t entry[SArchiveEntryLayout::kBytes] = {};
    // Entries follow the archive header in id order, each of a fixed size. The id is widened first
    // so that the product is computed as a file offset.
    archive.seekg(SArchiveHeaderLayout::kBytes + std::streamoff{id} * SArchiveEntryLayout::kBytes);
    archive.read(reinterpret_cast<char*>(entry), sizeof(entry));
    // The block number is 64 bits wide, stored as two 32-bit words with the low one first.
    const std::uint64_t block = zuno::LoadU32(entry) | std::uint64_t{zuno::LoadU32(entry + 4)} << 32;
    // An unpacked size of zero marks an entry that is stored plain, so its bytes can be used as
    // read.
    EXPECT_EQ(zuno::LoadU32(entry + SArchiveEntryLayout::kUnpackedSize), 0u) << id;
    std::vector<std::uint8_t> bytes(zuno::LoadU32(entry + SArchiveEntryLayout::kStoredSize));
    // The entry gives its position in blocks, so it is multiplied by the block size to get a byte
    // offset.
    archive.seekg(static_cast<std::streamoff>(block * kArchiveBlockSize));
    archive.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Stream errors stick, so this one check also catches a failed open, a failed seek or a short
    // read further up.
    EXPECT_TRUE(archive.good()) << id;
    return bytes;
}

TEST(SampleBankPlaybackTest, BankZerosCuesAreHeardAndOnlyTheLoopKeepsSounding) {
    const char* home = std::getenv("VARNHOLT_HOME");
    const std::filesystem::path root =
        std::filesystem::path(home != nullptr ? home : "/tmp") / "sample_banks";
    ASSERT_TRUE(content::WriteSampleContent(root.string()));
    const std::vector<std::uint8_t> dataFile =
        ReadArchiveEntry(root, content::kSampleSoundBankFiles[0].dataFileId);
    const std::vector<std::uint8_t> headerFile =
        ReadArchiveEntry(root, content::kSampleSoundBankFiles[0].headerFileId);

    win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
    // With manual passes, sound advances only when the test calls RunPasses, so the result does
    // not depend on real time.
    xaudio2::SetManualPasses(true);
    // Declared ahead of the device because the device allocates from it and must be gone before it
    // is destroyed.
    zuno_test::CCountingAllocator heap;
    const zuno::SoundDeviceDesc desc{nullptr, 0x180000, 0, 2, 2, nullptr};
    zuno::CSoundDevice* device = zuno::CSoundDevice::Create(&desc, &heap);
    ASSERT_NE(device, nullptr);
    xaudio2::IXAudio2* engine = device->GetDeviceCore()->GetEngine();
    zuno::CSoundEffectManager* manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    ASSERT_NE(manager, nullptr);

    zuno::CByteArrayInputStream stream;
    stream.SetData(dataFile.data(), static_cast<std::uint32_t>(dataFile.size()));
    zuno::CSoundBankData* data = device->CreateBankData(&stream, nullptr);
    // The same stream object is set to the header file's bytes once the bank data has been created
    // from the first ones.
    stream.SetData(headerFile.data(), static_cast<std::uint32_t>(headerFile.size()));
    zuno::CSoundBankHeaderData* header = device->CreateBankHeader(&stream, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(manager->SetBank(0, 0, header, data));
    // The test gives up its own references before playing anything, so the cues below also show
    // that the manager keeps the bank alive by itself.
    header->Release();
    data->Release();

    // The name labels a failed check; the loop flag is the expected answer both for the handle's
    // status and for sound in the last pass.
    struct SCase {
        const char* what;
        std::uint8_t cue;
        bool loops;
    };
    const SCase cases[] = {
        {"16-bit", content::kSamplePcmCue, false},
        {"ADPCM", content::kSampleAdpcmCue, false},
        {"looping", content::kSampleLoopingCue, true},
    };
    CPavoSePlayer* player = manager->GetPlayer();
    for (const SCase& c : cases) {
        SePlayParams play{};
        play.cue = c.cue;
        play.note = 60;
        play.volume = 1.0f;
        std::uint32_t handle = 0;
        ASSERT_EQ(player->Play(0, &play, &handle), 0) << c.what;
        // 300 ms: three times a one-shot cue's length.
        float peak = 0.0f;
        float lastPeak = 0.0f;
        // Thirty passes make up the 300 ms, so a pass is 10 ms. A one-shot of 100 ms ends after
        // about ten of them, which leaves some twenty passes for its voice to finish and fall
        // silent.
        for (int pass = 0; pass < 30; ++pass) {
            device->Update(0);
            xaudio2::RunPasses(engine, 1);
            // Reset in each pass, so after the loop it holds the peak of the final pass alone,
            // while the other peak covers the whole run. The first tells whether the cue still
            // sounds, the second whether it was ever heard.
            lastPeak = 0.0f;
            for (const float sample : xaudio2::TakeOutput(engine))
                lastPeak = std::max(lastPeak, std::fabs(sample));
            peak = std::max(peak, lastPeak);
        }
        EXPECT_GT(peak, 0.1f) << c.what;
        std::uint32_t status = 0;
        ASSERT_EQ(player->GetStatus(handle, &status), 0) << c.what;
        // Status and output are checked apart, so a voice that is silent but still reported as
        // sounding fails, and so does the reverse.
        EXPECT_EQ((status & kSeStatusSounding) != 0, c.loops) << c.what;
        EXPECT_EQ(lastPeak > 0.1f, c.loops) << c.what;
        // The looping cue would go on sounding, so each case is stopped and its handle released
        // before the next one starts.
        player->Stop(handle, 1);
        player->ReleaseHandle(handle);
        for (int pass = 0; pass < 3; ++pass) {
            device->Update(0);
            xaudio2::RunPasses(engine, 1);
        }
        // Output from the closing passes is thrown away; otherwise the tail of this cue would
        // count towards the next case's peak.
        xaudio2::TakeOutput(engine);
    }

    // The manager and the engine reference go first, so that the device's Release can return zero,
    // showing that nothing else still holds it.
    manager->Release();
    engine->Release();
    EXPECT_EQ(device->Release(), 0);
    // With the device gone, a block still listed here would be a leak by the device, the manager
    // or the bank objects.
    EXPECT_EQ(heap.LiveCount(), 0u);
    // The manual mode is switched off again so that it does not carry over into later tests in the
    // same process.
    xaudio2::SetManualPasses(false);
    win32::CoUninitialize();
}

}  // namespace
