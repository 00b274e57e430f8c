// One feeding pass of the music stream engine over four library players, each holding a queued segment
// (one playing, three prepared and waiting for their time), against reading the four players' status
// records alone. The passes run by hand: the engine is given the device's players and starts no thread.
#include <cstdint>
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
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/stream/pavo_stream_player.h"
#include "tools/content/wav_writer.h"

namespace {

constexpr std::int32_t kPlayers = 4;
constexpr std::int64_t kArena = 8 << 20;

class CQueuedEngine {
public:
    bool Start() {
        folder = std::filesystem::temp_directory_path() / "varnholt_bench_at_stream_engine";
        std::filesystem::create_directories(folder);
        content::SWavSettings settings;
        settings.channels = 2;
        const std::vector<std::uint8_t> wav =
            content::WriteWavFile(content::EncodeWav(settings, std::vector<float>(48000 * 4, 0.25f)));
        std::ofstream(folder / "segment.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));

        const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 12, 2, 0, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArena);
        if (system == nullptr || system->GetFileSystem() == nullptr) return false;
        zuno::CFileSystem* fileSystem = system->GetFileSystem();
        if (fileSystem->Mount(win32::ToDriveForm(folder.string()).c_str(), "DATA:") != 0) return false;
        if (fileSystem->Open("DATA:segment.wav", zuno::kFileAccessRead, 2, &file, false) != 0) return false;

        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        xaudio2::SetManualPasses(true);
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
        const ATStreamEngineCreateInfo info{device, kPlayers, 1000, 0x80000, 0x80000, 6, 0, players};
        engine = ATStreamEngine::Create(&info, nullptr);
        if (engine == nullptr) return false;
        // Every segment is prepared at once, and none of the three behind the first falls due.
        engine->SetPreroll(1000000);
        for (std::int32_t i = 0; i < kPlayers; ++i) {
            if (engine->QueueSegment(file, 0, wav.size(), 0, 600000, 0, i + 1) == 0) return false;
        }
        for (int attempt = 0; attempt < 5000; ++attempt) {
            engine->FeedPass();
            engine->CommitVoices();
            if (Settled()) return true;
            win32::Sleep(1);
        }
        return false;
    }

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
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Every player holds a started stream and none is busy with a command.
    bool Settled() {
        for (CPavoStreamPlayer* player : streamPlayers) {
            const std::uint32_t status = player->GetStatus();
            if ((status & 0x1) == 0 || (status & 0x2) != 0) return false;
        }
        return true;
    }

    std::filesystem::path folder;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArena]};
    zuno::CDX9System* system = nullptr;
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

CQueuedEngine* g_engine = nullptr;

void BM_EnginePass(benchmark::State& state) {
    for (auto _ : state) g_engine->engine->FeedPass();
}
BENCHMARK(BM_EnginePass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_FourStatusRecords(benchmark::State& state) {
    for (auto _ : state) {
        for (CPavoStreamPlayer* player : g_engine->streamPlayers) {
            PavoStreamInfo info{};
            player->GetBufferInfo(&info);
            benchmark::DoNotOptimize(info);
        }
    }
}
BENCHMARK(BM_FourStatusRecords)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<CQueuedEngine>(
        argc, argv, "the music stream engine did not prepare its four segments",
        {{"one engine pass over 4 players, time / their 4 status records (want <= 2.0)",
          "BM_EnginePass/repeats:5", "BM_FourStatusRecords/repeats:5"}},
        &g_engine);
}
