// Loading a character's voice bank that keeps 20 of its 128 cues (reading both files, cutting the cue
// table, packing the kept sample data and registering the pair, then unloading it), against
// LoadFileById of the same two files alone, each freed at once. The ratio is the plain reads' time over
// the voice bank's: its speed relative to the reads alone.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/file_read_manager.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_bank_file_format.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"

namespace {

constexpr std::uint32_t kDataFile = 3600;
constexpr std::uint32_t kHeaderFile = 3601;
constexpr std::int32_t kSlot = 20;
constexpr std::int32_t kTag = 170;
constexpr int kCues = 128;
// Every sixth cue from cue 3: 20 of the 128.
constexpr int kFirstKept = 3;
constexpr int kKeptStep = 6;
// A quarter of a second of 48 kHz 16-bit mono per cue: about 3 MB of data in all.
constexpr int kSamplesPerCue = 12000;

struct SVoiceBank {
    CArchiveRig rig{32 << 20};
    std::uint8_t selection[kCues] = {};
    bool soundSystem = false;

    bool Start() {
        content::ArchiveContent files;
        content::AddSampleSoundBanks(files);
        content::SSeBankContent bank;
        std::vector<float> tone(kSamplesPerCue);
        for (int cue = 0; cue < kCues; ++cue) {
            for (int i = 0; i < kSamplesPerCue; ++i)
                tone[i] = static_cast<float>((i + cue) % 64) / 64.0f - 0.5f;
            content::SSeCueContent voice;
            voice.priority = static_cast<std::uint8_t>(cue);
            voice.tracks.push_back(content::AddSeWave(&bank, tone, 48000));
            bank.cues.push_back(voice);
        }
        const content::SSeBankPayloads payloads = content::WriteSeBank(bank);
        files[kDataFile] = {content::WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data)};
        files[kHeaderFile] = {content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header)};
        for (int cue = kFirstKept; cue < kCues; cue += kKeptStep) selection[cue] = 1;
        // The sound system's music player reads the loose music link file at its start.
        if (!rig.Start(files) || !content::AddSampleMusic(rig.Folder().string())) return false;
        // The mixer is stepped by hand and never stepped: nothing but the load runs while it is measured.
        xaudio2::SetManualPasses(true);
        soundSystem = CSoundSystem::Create() == 1;
        return soundSystem;
    }

    void Stop() {
        if (soundSystem) CSoundSystem::Shutdown();
        xaudio2::SetManualPasses(false);
        rig.Stop();
    }
};

SVoiceBank* g_bank = nullptr;

void BM_LoadFileByIdAlone(benchmark::State& state) {
    zuno::IMemoryAllocator* pool = GetFileReadManager()->GetDefaultAllocator();
    LoadFilesAlone(state, {kDataFile, kHeaderFile}, [pool](std::uint32_t) { return pool; });
}
BENCHMARK(BM_LoadFileByIdAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_LoadVoiceBank(benchmark::State& state) {
    CSeManager& manager = GetSeManager();
    for (auto _ : state) {
        if (manager.LoadVoiceBank(kSlot, kTag, kDataFile, kHeaderFile, g_bank->selection, nullptr, nullptr) !=
            1) {
            state.SkipWithError("the voice bank did not load");
            return;
        }
        manager.UnloadBank(kSlot);
    }
}
BENCHMARK(BM_LoadVoiceBank)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SVoiceBank>(
        argc, argv, "the archives or the sound system could not be set up",
        {{"LoadFileById of its two files alone / LoadVoiceBank keeping 20 of 128 cues (speed, want >= 0.5)",
          "BM_LoadFileByIdAlone/repeats:5/real_time", "BM_LoadVoiceBank/repeats:5/real_time"}},
        &g_bank);
}
