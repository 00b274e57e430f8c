// One feeding pass of the music stream engine over four library players, each holding a queued segment
// (one playing, three prepared and waiting for their time), against reading the four players' status
// records alone; the passes run by hand. Then 1,000 joins on the engine's own thread, over players that
// play on the tick count: how late each successor is unpaused, against how late a 3-ms sleep wakes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/music/at_stream_engine.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_path.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/stream/pavo_stream_player.h"
#include "tools/content/wav_writer.h"

namespace {

constexpr std::int32_t kPlayers = 4;
constexpr std::int64_t kArena = 8 << 20;

// Start builds the file system, device, players and engine, then steps the engine until its
// players settle; BM_EnginePass and BM_FourStatusRecords read the result through g_engine. There
// is no cleaning destructor, so Stop must be called. The object holds pointers into its own
// members and must stay where it is.
class CQueuedEngine {
public:
    // Returns false at the first step that fails and leaves what was made so far for Stop to
    // release.
    bool Start() {
        folder = std::filesystem::temp_directory_path() / "varnholt_bench_at_stream_engine";
        std::filesystem::create_directories(folder);
        content::SWavSettings settings;
        settings.channels = 2;
        const std::vector<std::uint8_t> wav =
            content::WriteWavFile(content::EncodeWav(settings, std::vector<float>(48000 * 4, 0.25f)));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before it is opened through the mounted folder.
        std::ofstream(folder / "segment.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));

        const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 12, 2, 0, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArena);
        if (system == nullptr || system->GetFileSystem() == nullptr) return false;
        zuno::CFileSystem* fileSystem = system->GetFileSystem();
        if (fileSystem->Mount(win32::ToDriveForm(folder.string()).c_str(), "DATA:") != 0) return false;
        if (fileSystem->Open("DATA:segment.wav", zuno::kFileAccessRead, 2, &file, false) != 0) return false;

        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        // Set before the device is created, so the mixer does not run by itself during the
        // measured passes.
        xaudio2::SetManualPasses(true);
        // The heap keeps working in this storage, so the vector must not be resized again while
        // the device lives.
        heapBuffer.resize(16 << 20);
        heap.Inner().Setup(heapBuffer.data(), static_cast<std::int64_t>(heapBuffer.size()), 32);
        const zuno::SoundDeviceDesc deviceDesc{nullptr, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&deviceDesc, &heap);
        if (device == nullptr) return false;
        for (std::int32_t i = 0; i < kPlayers; ++i) {
            zuno::CSoundStreamPlayer* made = device->CreateStreamPlayer();
            if (made == nullptr) return false;
            library[i].Attach(made);
            players[i] = &library[i];
            made->AddRef();
            streamPlayers[i] = made->GetPlayer();
            owned[i] = made;
        }
        const ATStreamEngineCreateInfo info{device, kPlayers, 1000, 0x80000, 0x80000, 6, 0, players, 1};
        engine = ATStreamEngine::Create(&info, nullptr);
        if (engine == nullptr) return false;
        // Every segment is prepared at once, and none of the three behind the first falls due.
        engine->SetPreroll(1000000);
        // All four segments read the same open file over its whole length; 0 from QueueSegment
        // means it was not taken.
        for (std::int32_t i = 0; i < kPlayers; ++i) {
            if (engine->QueueSegment(file, 0, wav.size(), 0, 600000, 0, i + 1) == 0) return false;
        }
        // Each try feeds, commits and then checks. The 5,000 tries with a sleep of at least 1 ms
        // between them make a player that never settles fail Start after some seconds instead of
        // hanging it.
        for (int attempt = 0; attempt < 5000; ++attempt) {
            engine->FeedPass();
            engine->CommitVoices();
            if (Settled()) return true;
            win32::Sleep(1);
        }
        return false;
    }

    // The order follows who uses whom: the engine goes before the players, the players before the
    // device, and the file is closed before the system whose file system opened it. The null
    // checks let it run after a Start that stopped halfway.
    void Stop() {
        if (engine != nullptr) engine->Release();
        for (zuno::CSoundStreamPlayer* made : owned) {
            if (made != nullptr) made->Release();
        }
        if (device != nullptr) device->Release();
        xaudio2::SetManualPasses(false);
        win32::CoUninitialize();
        if (system != nullptr) {
            if (file != 0) system->GetFileSystem()->Close(&file);
            system->Release();
        }
        // The folder goes last, once the file in it is closed, since Windows does not normally
        // delete an open file. The error code keeps a failed removal from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Every player holds a started stream and none is busy with a command.
    bool Settled() {
        for (CPavoStreamPlayer* player : streamPlayers) {
            // Bit 0x1 must be set and bit 0x2 clear. A status of 0x9 passes too, so a player that
            // is prepared but still waiting counts as settled.
            const std::uint32_t status = player->GetStatus();
            if ((status & 0x1) == 0 || (status & 0x2) != 0) return false;
        }
        return true;
    }

    std::filesystem::path folder;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArena]};
    zuno::CDX9System* system = nullptr;
    // Zero means not opened; Stop closes only a nonzero handle.
    std::uint64_t file = 0;
    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    zuno::CSoundDevice* device = nullptr;
    CLibrarySlotPlayer library[kPlayers];
    IStreamSlotPlayer* players[kPlayers] = {};
    CPavoStreamPlayer* streamPlayers[kPlayers] = {};
    // The bench's own reference on each player, so that reading them never outlives them.
    zuno::CSoundStreamPlayer* owned[kPlayers] = {};
    ATStreamEngine* engine = nullptr;
};

// Benchmark functions receive only their State, so they reach the rig through this pointer. It is
// set just around the measured runs.
CQueuedEngine* g_engine = nullptr;

constexpr int kJoins = 1000;
// Each segment plays 30 ms and its successor takes over 10 ms before its end.
constexpr std::uint32_t kSegmentMs = 30;
// Used only to compute when a successor is due. The engine is not given it, so it has to agree
// with the engine's own lead time.
constexpr std::uint32_t kTakeOverMs = 10;

// A player that plays from its resume on the tick count until its segment's end, then goes quiet. Each
// resume's tick goes into the shared log. The engine thread calls it under the engine lock.
class CJoinPlayer final : public IStreamSlotPlayer {
public:
    // The log is borrowed and must outlive the player.
    explicit CJoinPlayer(std::vector<std::uint32_t>* log) : resumes(log) {}
    int Play(CPavoStrFile*, std::uint32_t, const StreamPlayRequest*) override {
        // Prepared but not yet playing: the segment's clock starts in Resume, not here.
        status = 0x9;
        return 0;
    }
    int Stop(std::uint32_t, std::uint32_t) override {
        status = 0;
        return 0;
    }
    void Pause() override {}
    void Resume() override {
        // Only a prepared segment can start, so a repeated Resume adds no second entry. The final
        // check of the log's size relies on one entry for each segment.
        if (status != 0x9) return;
        resumedAt = win32::GetTickCount();
        resumes->push_back(resumedAt);
        status = 0x1;
    }
    int GetBufferInfo(PavoStreamInfo* info) override {
        *info = PavoStreamInfo{};
        // The unsigned difference stays right when the tick count wraps. It has meaning only after
        // a resume, so it is used below only in state 0x1.
        const std::uint32_t played = win32::GetTickCount() - resumedAt;
        // The end of a segment is noticed here, when the engine asks, and not in GetStatus, which
        // returns the stored state.
        if (status == 0x1 && played >= kSegmentMs) status = 0;
        info->status.state = status;
        info->status.info.sampleRate = 48000;
        // 48,000 samples a second are 48 a millisecond, so 10 ms after the resume it reports 480.
        info->status.samplesPlayedLow = status == 0x1 ? played * 48 : 0;
        return 0;
    }
    std::uint32_t GetStatus() override { return status; }
    int GetDeviceIndex() const override { return -1; }
    int SetMasterLevel(float) override { return 0; }
    int SetVolume(float) override { return 0; }
    int SetPitch(float) override { return 0; }
    int SetAuxLevel(float) override { return 0; }
    int SetLowPass(std::uint32_t) override { return 0; }
    int SetChannelLevels(std::uint32_t, const StreamGroupLevel*) override { return 0; }
    int SetLoop(bool) override { return 0; }
    // The players are local objects of JoinLatenessBeyondSleep, so the engine's release must not
    // delete them.
    void Release() override {}

private:
    std::vector<std::uint32_t>* resumes;
    std::uint32_t status = 0;
    std::uint32_t resumedAt = 0;
};

double Percentile99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For 1,000 values this is index 990, with nine values after it. The index stays below the
    // size for any list that is not empty.
    return values.empty() ? 0.0 : values[values.size() * 99 / 100];
}

// The 99th percentile of how late each successor was unpaused, less that of a 3-ms sleep's wake-up, in
// ms, into *beyond; false when the joins did not all happen.
bool JoinLatenessBeyondSleep(std::uint64_t file, double* beyond) {
    std::vector<std::uint32_t> resumes;
    // Room for all 1,001 entries up front, so logging a resume on the engine's thread never has to
    // reallocate.
    resumes.reserve(kJoins + 1);
    CJoinPlayer first(&resumes);
    CJoinPlayer second(&resumes);
    IStreamSlotPlayer* joinPlayers[2] = {&first, &second};
    const ATStreamEngineCreateInfo info{nullptr, 2, 1000, 0x80000, 0x80000, 6, 0, joinPlayers, 0};
    ATStreamEngine* engine = ATStreamEngine::Create(&info, nullptr);
    if (engine == nullptr) return false;
    int queued = 0;
    // 1,001 segments make 1,000 joins, because the first one follows nothing. When the engine
    // takes no more, the loop sleeps and tries again; the limit on tries keeps a stuck engine from
    // hanging the program.
    for (int wait = 0; wait < 200000 && queued <= kJoins; ++wait) {
        if (engine->QueueSegment(file, 0, 0x1000, 0, kSegmentMs, 0, 1) != 0) {
            ++queued;
        } else {
            win32::Sleep(1);
        }
    }
    for (int wait = 0; wait < 10000 && !engine->IsIdle(); ++wait) win32::Sleep(1);
    // The log is read only after the engine is released, since the engine's thread writes to it.
    engine->Release();
    if (resumes.size() != kJoins + 1) return false;

    std::vector<double> late;
    for (int i = 1; i <= kJoins; ++i) {
        // Measured from the previous actual resume, so one late join does not add to the next. A
        // resume at tick 1000 makes its successor due at 1020; one at 1023 is 3 ms late. The
        // signed cast turns an early one, such as 1018, into -2.
        const std::uint32_t due = resumes[i - 1] + kSegmentMs - kTakeOverMs;
        late.push_back(static_cast<double>(static_cast<std::int32_t>(resumes[i] - due)));
    }
    std::vector<double> sleeps;
    win32::LARGE_INTEGER frequency{};
    win32::QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < kJoins; ++i) {
        win32::LARGE_INTEGER before{};
        win32::LARGE_INTEGER after{};
        win32::QueryPerformanceCounter(&before);
        win32::Sleep(3);
        win32::QueryPerformanceCounter(&after);
        // Ticks become milliseconds, less the 3 asked for: at 10,000,000 ticks a second, 45,000
        // ticks are 4.5 ms, so 1.5 ms late.
        sleeps.push_back(static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                             static_cast<double>(frequency.QuadPart) -
                         3.0);
    }
    // Subtracting the sleep's figure takes out the delay the system adds to any short wait. The
    // result is negative when the engine is more punctual than the sleep.
    std::printf("unpause lateness p99 %.1f ms, 3-ms sleep lateness p99 %.1f ms\n", Percentile99(late),
                Percentile99(sleeps));
    *beyond = Percentile99(late) - Percentile99(sleeps);
    return true;
}

void BM_EnginePass(benchmark::State& state) {
    // Only the feeding pass is timed; the voices are not committed here as they are in Start.
    for (auto _ : state) g_engine->engine->FeedPass();
}
BENCHMARK(BM_EnginePass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_FourStatusRecords(benchmark::State& state) {
    for (auto _ : state) {
        for (CPavoStreamPlayer* player : g_engine->streamPlayers) {
            PavoStreamInfo info{};
            player->GetBufferInfo(&info);
            // Keeps the compiler from dropping a status record that nothing else reads.
            benchmark::DoNotOptimize(info);
        }
    }
}
BENCHMARK(BM_FourStatusRecords)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CQueuedEngine rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the music stream engine did not prepare its four segments\n");
        rig.Stop();
        return 1;
    }
    g_engine = &rig;
    RunAndPrintRatios({{"one engine pass over 4 players, time / their 4 status records (want <= 2.0)",
                        "BM_EnginePass/repeats:5", "BM_FourStatusRecords/repeats:5"}});
    g_engine = nullptr;
    double beyond = 0.0;
    // Run after the ratio, so its engine thread does not disturb those timings, and before Stop,
    // which closes the file it passes on.
    const bool joined = JoinLatenessBeyondSleep(rig.file, &beyond);
    // Comes before the result is checked, so a failed join run is cleaned up as well.
    rig.Stop();
    benchmark::Shutdown();
    if (!joined) {
        std::fprintf(stderr, "the engine did not make its %d joins\n", kJoins);
        return 1;
    }
    // The limit is only printed: the exit code is 1 for a failed setup or missing joins, not for a
    // slow result.
    std::printf("unpause lateness p99 beyond a 3-ms sleep's, ms (want <= 10): %.1f\n", beyond);
    return 0;
}
