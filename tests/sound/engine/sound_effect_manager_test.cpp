// The engine's sound-effect player over a device with its own core, on engine passes the test runs: bank
// objects registered through it keep a use while the library holds their payloads, and every creation
// goes back to the allocator it came from.
#include "sound/engine/sound_effect_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_device.h"
#include "sound/se/pavo_se_player.h"
#include "tests/sound/engine/counting_allocator.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"

namespace {

using zuno::CSoundBankData;
using zuno::CSoundBankHeaderData;
using zuno::CSoundDevice;
using zuno::CSoundEffectManager;

constexpr zuno::SoundDeviceDesc kGameDevice = {nullptr, 0x180000, 0, 2, 2, nullptr};

struct SBankPair {
    CSoundBankHeaderData* header;
    CSoundBankData* data;
};

class SoundEffectManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        xaudio2::SetManualPasses(true);
        device = CSoundDevice::Create(&kGameDevice, &heap);
        ASSERT_NE(device, nullptr);
        engine = device->GetDeviceCore()->GetEngine();
    }

    void TearDown() override {
        if (manager != nullptr) manager->Release();
        if (engine != nullptr) engine->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0);
        }
        EXPECT_EQ(heap.LiveCount(), 0u);
        EXPECT_EQ(heap.ForeignFrees(), 0);
        xaudio2::SetManualPasses(false);
        win32::CoUninitialize();
    }

    // A bank of one looping cue of a quiet ramp, its header and data read from their files.
    SBankPair LoadBank(float amplitude) {
        content::SSeBankContent bank;
        content::SSeCueContent cue;
        cue.flags = kSeCueLoop;
        cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(480, amplitude), 48000));
        cue.tracks[0].flags = kSeTrackLoop;
        bank.cues.push_back(cue);
        const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
        return {LoadHeader(payloads.header), LoadData(payloads.data)};
    }

    CSoundBankHeaderData* LoadHeader(const std::vector<std::uint8_t>& payload) {
        const std::vector<std::uint8_t> file =
            content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payload);
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return device->CreateBankHeader(&stream, nullptr);
    }

    CSoundBankData* LoadData(const std::vector<std::uint8_t>& payload) {
        const std::vector<std::uint8_t> file = content::WriteSoundBankFile(zuno::kSoundBankDataTag, payload);
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return device->CreateBankData(&stream, nullptr);
    }

    // What slot 0 of the bank holds in the library.
    std::pair<const void*, const void*> Slot(std::uint32_t bank) {
        const void* header = nullptr;
        const void* data = nullptr;
        EXPECT_EQ(manager->GetPlayer()->GetBankSlot(bank, 0, &header, &data), 0);
        return {header, data};
    }

    // A commit and one pass; the loudest sample the master heard in it.
    float Step() {
        device->Update(0);
        xaudio2::RunPasses(engine, 1);
        float peak = 0.0f;
        for (const float sample : xaudio2::TakeOutput(engine)) peak = std::max(peak, std::fabs(sample));
        return peak;
    }

    zuno_test::CCountingAllocator heap;
    CSoundDevice* device = nullptr;
    xaudio2::IXAudio2* engine = nullptr;
    CSoundEffectManager* manager = nullptr;
};

TEST_F(SoundEffectManagerTest, EveryCreationTakesTag15AndItsDestroyFreesAll) {
    const auto live = heap.Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.tag, 15u);
    EXPECT_EQ(live.begin()->second.alignment, 16);

    manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRefCount(), 1);
    EXPECT_EQ(manager->GetDevice(), device);
    EXPECT_EQ(manager->GetParams().slots3D, 179u);
    ASSERT_TRUE(heap.Live().contains(manager));
    EXPECT_EQ(heap.Live()[manager].tag, 15u);
    EXPECT_EQ(heap.Live()[manager].alignment, 16);
    EXPECT_GE(heap.BlockSize(manager),
              static_cast<std::int32_t>(CPavoSePlayer::GetRequiredMemory(&pavo_test::kGameSePlayer)));

    // Banks registered in several slots go with the manager.
    for (std::uint32_t bank : {0u, 5u, 63u}) {
        const SBankPair pair = LoadBank(0.1f);
        ASSERT_TRUE(manager->SetBank(bank, 0, pair.header, pair.data));
        EXPECT_EQ(heap.Live()[pair.header].tag, 15u);
        EXPECT_EQ(heap.Live()[pair.data].alignment, 16);
        pair.header->Release();
        pair.data->Release();
    }
    EXPECT_EQ(heap.LiveCount(), 8u);
    manager->Release();
    manager = nullptr;
    EXPECT_EQ(heap.LiveCount(), 1u);

    // The device holds one sound-effect player: a new one registers in the place the last one left.
    manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    EXPECT_NE(manager, nullptr);
}

TEST_F(SoundEffectManagerTest, RefusedCreationsFreeWhatTheyTook) {
    manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    ASSERT_NE(manager, nullptr);
    struct SCase {
        const char* what;
        SePlayerParams params;
    };
    const SCase cases[] = {
        {"second player on the device", {0, 1, 1, 1, 1, 0}},
        {"no banks", {0, 0, 1, 1, 1, 0}},
        {"too many request slots", {0, 64, 1, 128, 200, 200}},
        {"a size past the allocator's range", {0, 64, 1, 128, 20000000, 0}},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(device->CreateSoundEffectManager(c.params), nullptr) << c.what;
        EXPECT_EQ(heap.LiveCount(), 2u) << c.what;
    }
}

TEST_F(SoundEffectManagerTest, SetBankHoldsAUseWhileTheLibraryHoldsThePayload) {
    manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    ASSERT_NE(manager, nullptr);
    CSoundBankHeaderData* header = nullptr;
    CSoundBankData* data = nullptr;
    EXPECT_EQ(manager->GetBankObjects(0, &header, &data), -5);
    EXPECT_EQ(manager->GetBankObjects(64, &header, &data), -5);
    EXPECT_EQ(manager->GetBankObjects(0, nullptr, &data), -5);

    const SBankPair first = LoadBank(0.25f);
    ASSERT_TRUE(manager->SetBank(0, 0, first.header, first.data));
    EXPECT_EQ(first.header->GetRefCount(), 2);
    EXPECT_EQ(first.data->GetRefCount(), 2);
    EXPECT_EQ(Slot(0), std::make_pair(static_cast<const void*>(first.header->GetPayload()),
                                      static_cast<const void*>(first.data->GetPayload())));
    ASSERT_EQ(manager->GetBankObjects(0, &header, &data), 0);
    EXPECT_EQ(header, first.header);
    EXPECT_EQ(data, first.data);
    // Registering the pair again changes no count.
    ASSERT_TRUE(manager->SetBank(0, 0, first.header, first.data));
    EXPECT_EQ(first.header->GetRefCount(), 2);

    // The caller lets go: the manager's use keeps the pair alive while its loop plays.
    first.header->Release();
    first.data->Release();
    SePlayParams play{};
    play.note = 60;
    play.volume = 1.0f;
    std::uint32_t handle = 0;
    ASSERT_EQ(manager->GetPlayer()->Play(0, &play, &handle), 0);
    float peak = 0.0f;
    for (int pass = 0; pass < 5; ++pass) peak = std::max(peak, Step());
    EXPECT_GT(peak, 0.05f);

    // A new pair replaces it: the old one is freed once the library let it go, mid-loop.
    const SBankPair second = LoadBank(0.25f);
    const std::size_t before = heap.LiveCount();
    ASSERT_TRUE(manager->SetBank(0, 0, second.header, second.data));
    EXPECT_EQ(heap.LiveCount(), before - 2);
    EXPECT_FALSE(heap.Live().contains(first.header));
    EXPECT_EQ(second.header->GetRefCount(), 2);
    manager->GetPlayer()->ReleaseHandle(handle);
    Step();
    second.header->Release();
    second.data->Release();
}

TEST_F(SoundEffectManagerTest, AFailedSetBankDropsWhatTheLibraryLetGo) {
    manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    ASSERT_NE(manager, nullptr);
    const SBankPair previous = LoadBank(0.1f);
    ASSERT_TRUE(manager->SetBank(0, 0, previous.header, previous.data));

    // A missing data object is refused before the library touches the slot: the old pair stays held.
    const SBankPair next = LoadBank(0.1f);
    EXPECT_FALSE(manager->SetBank(0, 0, next.header, nullptr));
    EXPECT_EQ(next.header->GetRefCount(), 1);
    EXPECT_EQ(previous.header->GetRefCount(), 2);
    EXPECT_EQ(Slot(0).first, previous.header->GetPayload());

    // A header that is not a cue bank: the library empties the slot before it looks, so the old pair
    // loses the manager's use as well as the new one's.
    CSoundBankHeaderData* notABank = LoadHeader(std::vector<std::uint8_t>(64, 0x5A));
    ASSERT_NE(notABank, nullptr);
    EXPECT_FALSE(manager->SetBank(0, 0, notABank, next.data));
    EXPECT_EQ(Slot(0), std::make_pair(static_cast<const void*>(nullptr), static_cast<const void*>(nullptr)));
    EXPECT_EQ(notABank->GetRefCount(), 1);
    EXPECT_EQ(next.data->GetRefCount(), 1);
    EXPECT_EQ(previous.header->GetRefCount(), 1);
    EXPECT_EQ(previous.data->GetRefCount(), 1);
    CSoundBankHeaderData* header = nullptr;
    CSoundBankData* data = nullptr;
    EXPECT_EQ(manager->GetBankObjects(0, &header, &data), -5);

    // A bank past the player's count is refused with no use taken.
    EXPECT_FALSE(manager->SetBank(64, 0, next.header, next.data));
    EXPECT_EQ(next.header->GetRefCount(), 1);

    for (zuno::CCountedResource* object :
         {static_cast<zuno::CCountedResource*>(previous.header),
          static_cast<zuno::CCountedResource*>(previous.data),
          static_cast<zuno::CCountedResource*>(next.header), static_cast<zuno::CCountedResource*>(next.data),
          static_cast<zuno::CCountedResource*>(notABank)}) {
        EXPECT_EQ(object->Release(), 0);
    }
}

TEST_F(SoundEffectManagerTest, ABankTheGameUnloadsThroughThePlayerIsNotDroppedAgain) {
    manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
    ASSERT_NE(manager, nullptr);
    const SBankPair pair = LoadBank(0.1f);
    ASSERT_TRUE(manager->SetBank(3, 0, pair.header, pair.data));
    pair.header->Release();
    pair.data->Release();

    // The game's unload: fetch the objects, unregister through the player, drop the manager's uses.
    CSoundBankHeaderData* header = nullptr;
    CSoundBankData* data = nullptr;
    ASSERT_EQ(manager->GetBankObjects(3, &header, &data), 0);
    ASSERT_EQ(manager->GetPlayer()->UnregisterBank(3, 0), 0);
    header->Release();
    data->Release();
    EXPECT_EQ(heap.LiveCount(), 2u);
    EXPECT_EQ(manager->GetBankObjects(3, &header, &data), -5);

    // The freed pair is never touched again: not by the next SetBank, nor by Destroy.
    const SBankPair next = LoadBank(0.1f);
    ASSERT_TRUE(manager->SetBank(3, 0, next.header, next.data));
    EXPECT_EQ(next.header->GetRefCount(), 2);
    next.header->Release();
    next.data->Release();
    manager->Release();
    manager = nullptr;
    EXPECT_EQ(heap.LiveCount(), 1u);
}

}  // namespace
