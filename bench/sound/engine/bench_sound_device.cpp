// The engine sound device's per-frame commit, zuno::CSoundDevice::Update(0), as the game runs it: the
// game's device and sound-effect player with 64 looping cues whose volume changes every frame, two stream
// players looping a stream with a level change pending every frame, and an in-memory player with its four
// voices playing. Engine passes (10 ms) run between frames, outside the timing, as a 60-frame second
// needs them. Against the same commit with nothing playing and the 16.7 ms of a frame.
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_bank_data.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_effect_manager.h"
#include "sound/se/pavo_se_player.h"
#include "sound/stream/pavo_in_memory_stream_player.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/pavo_stream_player.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"
#include "tools/content/wav_writer.h"

namespace {

// The frame length is in microseconds because both benchmarks below report in that unit; a commit
// of 167 us gives 167 / 16700 = 0.01 of a frame.
constexpr double kFrameMicroseconds = 16700.0;
constexpr std::uint32_t kCues = 64;
constexpr std::uint32_t kStreamPlayers = 2;
constexpr std::uint32_t kInMemoryVoices = 4;
constexpr std::uint32_t kStreamWorkBytes = 0x40000;

std::vector<std::uint8_t> ToneWav(std::uint16_t channels, std::uint32_t frames) {
    content::SWavSettings settings;
    settings.channels = channels;
    return content::WriteWavFile(content::EncodeWav(settings, content::MakeTones(channels, 48000, frames)));
}

// Owns the device, the manager, an engine pointer and the players, which are built in place inside
// memory from Block. The order is construct, Start once, then RunFramePasses, PrepareFrame and
// device->Update(0) for each frame. The destructor copes with a Start that stopped halfway.
class CDeviceRig {
public:
    CDeviceRig() : heapBuffer(kHeapBytes) {
        heap.Inner().Setup(heapBuffer.data(), kHeapBytes, 32);
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        // Manual passes are switched on before Start creates the device, so the engine advances
        // only when RunFramePasses asks for it.
        xaudio2::SetManualPasses(true);
    }

    ~CDeviceRig() {
        // The players were created on the device core, so they are shut down before the manager,
        // engine and device are released. Their destructors are called by hand because they live
        // in raw blocks, and those blocks are freed only afterwards.
        if (inMemory != nullptr) {
            inMemory->Shutdown();
            inMemory->~CPavoInMemoryStreamPlayer();
        }
        for (CPavoStreamPlayer* player : streamPlayers) {
            player->Shutdown();
            player->~CPavoStreamPlayer();
        }
        if (manager != nullptr) manager->Release();
        if (engine != nullptr) engine->Release();
        if (device != nullptr) device->Release();
        // This must be the aligned form of delete, with the same alignment that Block passed to
        // operator new.
        for (void* block : blocks) ::operator delete (block, std::align_val_t{16});
        xaudio2::SetManualPasses(false);
        win32::CoUninitialize();
    }

    // The game's device, player and stream players; with playing, every one of them sounding.
    bool Start(bool playing) {
        const zuno::SoundDeviceDesc desc{nullptr, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&desc, &heap);
        if (device == nullptr) return false;
        engine = device->GetDeviceCore()->GetEngine();
        manager = device->CreateSoundEffectManager(pavo_test::kGameSePlayer);
        if (manager == nullptr || !RegisterBank()) return false;
        for (std::uint32_t i = 0; i < kStreamPlayers; ++i) {
            CPavoStreamPlayer* player = nullptr;
            void* memory = Block(CPavoStreamPlayer::GetRequiredMemory());
            const StreamOpenParams params{0, kStreamWorkBytes, Block(kStreamWorkBytes), 1};
            if (CPavoStreamPlayer::Create(&player, device->GetDeviceCore(), &params, memory,
                                          CPavoStreamPlayer::GetRequiredMemory()) != 0) {
                return false;
            }
            // Only players that were created successfully enter the list, so the destructor and
            // the per-frame loops need no null checks.
            streamPlayers.push_back(player);
        }
        const InMemoryPlayerParams inMemoryParams{0, kInMemoryVoices, 0, 0, 1};
        // The size is computed from the same parameters that Create receives; changing one without
        // the other would make the block the wrong size.
        const std::uint32_t inMemorySize = CPavoInMemoryStreamPlayer::GetRequiredMemory(&inMemoryParams);
        if (CPavoInMemoryStreamPlayer::Create(&inMemory, device->GetDeviceCore(), &inMemoryParams,
                                              Block(inMemorySize), inMemorySize) != 0) {
            return false;
        }
        return !playing || Play();
    }

    // One frame before the timed commit: new volumes and levels pending, ended voice lines started again.
    void PrepareFrame() {
        // The value climbs by 0.01 and drops to 0.1 once it has passed 0.9, so no two successive
        // frames set the same volume and each commit has a real change to carry.
        value = value > 0.9f ? 0.1f : value + 0.01f;
        for (const std::uint32_t handle : handles) manager->GetPlayer()->SetVolume(handle, value);
        for (CPavoStreamPlayer* player : streamPlayers) player->SetLevel(value);
        // Handles exist only after Play has started cues. In the idle run the list is empty and
        // voiceFile was never opened, so no voice line may be started.
        if (!handles.empty()) RestartEndedVoices();
    }

    // The passes of the frame that was committed: one, and every third frame two.
    void RunFramePasses() {
        xaudio2::RunPasses(engine, ++frames % 3 == 0 ? 2 : 1);
        xaudio2::TakeOutput(engine);
    }

    zuno::CSoundDevice* device = nullptr;

private:
    static constexpr std::int64_t kHeapBytes = 4 << 20;

    // Returns raw 16-byte aligned memory that stays valid until the rig is destroyed; the caller
    // constructs and destroys whatever lives in it.
    void* Block(std::uint32_t size) {
        void* block = ::operator new (size, std::align_val_t{16});
        blocks.push_back(block);
        return block;
    }

    // Six looping cues, one per codec and rate, registered as bank 0.
    bool RegisterBank() {
        content::SSeBankContent bank;
        // The nesting fixes the cue numbers: 0 to 2 are PCM at 22050, 44100 and 48000 Hz, and 3 to
        // 5 are ADPCM at the same rates. Cue 4 is therefore ADPCM at 44100 Hz.
        for (const bool adpcm : {false, true}) {
            for (const std::uint32_t rate : {22050u, 44100u, 48000u}) {
                content::SSeCueContent cue;
                cue.flags = kSeCueLoop;
                cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(rate / 10), rate, adpcm));
                cue.tracks[0].flags = kSeTrackLoop;
                bank.cues.push_back(cue);
            }
        }
        const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
        const std::vector<std::uint8_t> headerFile =
            content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header);
        const std::vector<std::uint8_t> dataFile =
            content::WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data);
        zuno::CByteArrayInputStream stream;
        stream.SetData(headerFile.data(), static_cast<std::uint32_t>(headerFile.size()));
        zuno::CSoundBankHeaderData* header = device->CreateBankHeader(&stream, nullptr);
        stream.SetData(dataFile.data(), static_cast<std::uint32_t>(dataFile.size()));
        zuno::CSoundBankData* data = device->CreateBankData(&stream, nullptr);
        // SetBank is reached only when both halves were created. The references held here are
        // dropped below whether or not it succeeded.
        const bool registered = header != nullptr && data != nullptr && manager->SetBank(0, 0, header, data);
        if (header != nullptr) header->Release();
        if (data != nullptr) data->Release();
        return registered;
    }

    // Starts the cues, the music and the voice lines, then runs some frames so that timing begins
    // with everything already under way.
    bool Play() {
        CPavoSePlayer* player = manager->GetPlayer();
        for (std::uint32_t i = 0; i < kCues; ++i) {
            std::uint32_t handle = 0;
            int result;
            // Even numbers play plainly and odd ones in 3D, 32 of each. With i % 6 the plain plays
            // use cues 0, 2 and 4 and the positional ones 1, 3 and 5, so all six cues are heard.
            if (i % 2 == 0) {
                SePlayParams params{};
                params.cue = static_cast<std::uint8_t>(i % 6);
                params.note = 60;
                params.volume = 0.5f;
                result = player->Play(0, &params, &handle);
            } else {
                SePlayParams3D params{};
                params.cue = static_cast<std::uint8_t>(i % 6);
                params.note = 60;
                params.volume = 0.5f;
                params.position[0] = static_cast<float>(i);
                params.position[2] = -10.0f;
                result = player->Play3D(0, &params, &handle);
            }
            if (result != 0) return false;
            handles.push_back(handle);
        }
        // Two seconds of stereo music and half a second of mono voice at 48 kHz. Both are members
        // because the files are opened on pointers into these vectors, which must not be resized
        // or reassigned while in use.
        music = ToneWav(2, 48000 * 2);
        voiceLine = ToneWav(1, 48000 / 2);
        if (musicFile.OpenMemory(music.data(), static_cast<std::uint32_t>(music.size()), nullptr) != 0 ||
            voiceFile.OpenMemory(voiceLine.data(), static_cast<std::uint32_t>(voiceLine.size()), nullptr) !=
                0) {
            return false;
        }
        for (CPavoStreamPlayer* streamPlayer : streamPlayers) {
            StreamPlayRequest request{};
            // The music loops without end and needs no restart, unlike the half-second voice line.
            // Both players read the same musicFile.
            request.loopCount = CPavoStreamPlayer::kLoopForEver;
            if (streamPlayer->Play(&musicFile, 0, &request) != 0) return false;
        }
        RestartEndedVoices();
        for (int frame = 0; frame < 10; ++frame) {
            device->Update(0);
            RunFramePasses();
        }
        // Checked after the ten frames rather than straight after the Play calls, so a cue that
        // was accepted but then dropped also fails the start.
        return manager->GetPlayer()->GetManager()->GetActiveInstanceCount() == kCues;
    }

    // Serves both the first start, when no channel is playing yet, and the later restarts from
    // PrepareFrame.
    void RestartEndedVoices() {
        for (std::uint32_t channel = 0; channel < kInMemoryVoices; ++channel) {
            std::uint32_t status = 0;
            inMemory->GetChannelStatus(channel, &status, nullptr);
            // A channel with either of the two low status bits set is left alone; the others are
            // started.
            if ((status & 0x3) != 0) continue;
            InMemoryPlayParams params{};
            params.volume = 0.5f;
            std::uint32_t id = 0;
            // The channel is passed as a bit mask, so channel 2 becomes 4. The result is not
            // checked: a channel that did not start is tried again on the next frame.
            inMemory->Play(1u << channel, &voiceFile, 0, &params, &id);
        }
    }

    // Declared before heap, so it is destroyed after the allocator that was set up on it.
    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    std::vector<void*> blocks;
    xaudio2::IXAudio2* engine = nullptr;
    zuno::CSoundEffectManager* manager = nullptr;
    std::vector<CPavoStreamPlayer*> streamPlayers;
    CPavoInMemoryStreamPlayer* inMemory = nullptr;
    std::vector<std::uint32_t> handles;
    std::vector<std::uint8_t> music;
    std::vector<std::uint8_t> voiceLine;
    CPavoStrFile musicFile;
    CPavoStrFile voiceFile;
    float value = 0.0f;
    int frames = 0;
};

void RunFrames(benchmark::State& state, bool playing) {
    CDeviceRig rig;
    if (!rig.Start(playing)) {
        state.SkipWithError("the device or a player did not start");
        return;
    }
    for (auto _ : state) {
        // Only Update is timed. The passes belong to the previous commit and come first;
        // PrepareFrame follows, so its changes are still pending when the clock resumes.
        state.PauseTiming();
        rig.RunFramePasses();
        rig.PrepareFrame();
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig.device->Update(0));
    }
}

void BM_UpdatePlaying(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_UpdatePlaying)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_UpdateIdle(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_UpdateIdle)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookup is by full name, including the suffix for the five repetitions, so renaming a
    // benchmark or changing its repetitions means changing these strings too.
    const double playing = reporter.TimeOf("BM_UpdatePlaying/repeats:5");
    if (playing > 0) {
        std::printf(
            "device update with 64 cues, 2 stream players and 4 voice lines, share of a 16.7 ms frame "
            "(want <= 0.02): %.4f\n",
            playing / kFrameMicroseconds);
    }
    reporter.PrintRatio("the same update, time / with nothing playing", "BM_UpdatePlaying/repeats:5",
                        "BM_UpdateIdle/repeats:5");
    benchmark::Shutdown();
    return 0;
}
