// A looping Ogg stream ("XEVB") on the stream player over the game's device graph, stepped by hand with a
// 30 s fade-in running: what the player's worker, voice and decoder threads cost against the audio time
// they produce. The passes (the mixing) run on the benchmark's thread and are left out: the threads' cost
// is the process's CPU time less this thread's, which also counts the idle device thread.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/pavo_stream_player.h"
#include "tools/content/ogg_vorbis_writer.h"

namespace {

using namespace xaudio2;

constexpr PavoDeviceParams kGameDevice = {0x180000, 0, 2, 0, 2};
constexpr std::uint32_t kWorkBytes = 0x80000;
constexpr std::uint32_t kSoundFrames = 48000 * 5;
constexpr int kPassesPerIteration = 100;  // one second of audio
constexpr double kIterationSeconds = 1.0;
constexpr std::uint32_t kLoopingInFade = kStreamStatePlaying | kStreamStateLooping | kStreamStateFadingIn;

double CpuSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const std::vector<std::uint8_t>& Xevb() {
    static const std::vector<std::uint8_t> file = [] {
        content::SOggVorbisSettings settings;
        settings.channels = 2;
        return content::WriteXevbFile(
            {}, content::EncodeOggVorbis(settings, content::MakeTones(2, 48000, kSoundFrames)));
    }();
    return file;
}

class CPlayerRig {
public:
    CPlayerRig() {
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        SetManualPasses(true);
        if (CPavoDeviceCore::Create(&core, &kGameDevice, coreMemory, sizeof(coreMemory)) != kPavoOk) return;
        engine = core->GetEngine();
        const StreamOpenParams params{0, kWorkBytes, work.data(), 0};
        playerMemory = ::operator new (CPavoStreamPlayer::GetRequiredMemory(), std::align_val_t{16});
        if (CPavoStreamPlayer::Create(&player, core, &params, playerMemory,
                                      CPavoStreamPlayer::GetRequiredMemory()) != kPavoOk)
            return;
        file.OpenMemory(Xevb().data(), static_cast<std::uint32_t>(Xevb().size()), nullptr);
    }
    ~CPlayerRig() {
        if (player != nullptr) player->~CPavoStreamPlayer();
        ::operator delete (playerMemory, std::align_val_t{16});
        if (engine != nullptr) engine->Release();
        if (core != nullptr) core->~CPavoDeviceCore();
        SetManualPasses(false);
        win32::CoUninitialize();
    }
    CPlayerRig(const CPlayerRig&) = delete;
    CPlayerRig& operator=(const CPlayerRig&) = delete;

    // Starts the endless loop with its fade-in and steps until it plays; false when it does not.
    bool Start() {
        if (player == nullptr) return false;
        StreamPlayRequest request{};
        request.fadeInMs = 30000;
        request.fadeCurve = kStreamFadeLinear;
        request.loopCount = CPavoStreamPlayer::kLoopForEver;
        if (player->Play(&file, 0, &request) != kPavoOk) return false;
        Commit();
        for (int pass = 0; pass < 1000 && player->GetStatus() != kLoopingInFade; ++pass) Pass();
        return player->GetStatus() == kLoopingInFade;
    }

    // One 10 ms pass, with a moment for the threads that feed the voice.
    void Pass() {
        RunPasses(engine, 1);
        TakeOutput(engine);
        win32::Sleep(1);
    }

    std::uint64_t SamplesPlayed() {
        StreamStatus status{};
        player->GetStreamStatus(&status);
        return status.samplesPlayedLow | std::uint64_t{status.samplesPlayedHigh} << 32;
    }

    void Commit() {
        core->GetJobThread()->Run([](void* device) { static_cast<CPavoDeviceCore*>(device)->Update(0); },
                                  core);
    }

    CPavoStreamPlayer* player = nullptr;

private:
    alignas(16) std::uint8_t coreMemory[8192] = {};
    CPavoDeviceCore* core = nullptr;
    IXAudio2* engine = nullptr;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    void* playerMemory = nullptr;
    CPavoStrFile file;
};

double bestShare = 0.0;

void BM_LoopingXevbWithFadeIn(benchmark::State& state) {
    CPlayerRig rig;
    if (!rig.Start()) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const std::uint64_t playedBefore = rig.SamplesPlayed();
    double threadSeconds = 0.0;
    double audioSeconds = 0.0;
    for (auto _ : state) {
        const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double self = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int pass = 0; pass < kPassesPerIteration; ++pass) rig.Pass();
        threadSeconds +=
            (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - self);
        audioSeconds += kIterationSeconds;
    }
    if (rig.player->GetStatus() != kLoopingInFade) {
        state.SkipWithError("the stream stopped or its fade-in ended");
        return;
    }
    // A voice that ran dry would make the threads look cheaper than they are.
    if (static_cast<double>(rig.SamplesPlayed() - playedBefore) < audioSeconds * 48000.0 * 0.95) {
        state.SkipWithError("the voice ran dry");
        return;
    }
    const double share = threadSeconds / audioSeconds;
    state.counters["threads_share_of_audio_time"] = share;
    if (bestShare == 0.0 || share < bestShare) bestShare = share;
}
BENCHMARK(BM_LoopingXevbWithFadeIn)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Xevb();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (bestShare > 0.0)
        std::printf(
            "looping stream's worker, voice and decoder threads, CPU share of the audio time (want <= 0.03): "
            "%.4f\n",
            bestShare);
    benchmark::Shutdown();
    return 0;
}
