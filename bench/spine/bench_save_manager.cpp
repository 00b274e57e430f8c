// Saving: sealing and opening a save image against two plain copies of its bytes; a full save (folders,
// free space, seal, staging write, flush, rename) and a whole automatic save request (the image taken from
// the record, the save on its own worker thread) against one write and fsync of the same bytes. The files go
// to a tmpfs folder, so that the disk does not hide the program's own cost.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/pad_state.h"
#include "app/save_format.h"
#include "spine/save_manager.h"
#include "bench/support/game_rig.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_simple_thread.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "platform/win32/win32_sync.h"
#include "tools/content/archive_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr win32::DWORD kWorkerBound = 10000;

std::vector<std::uint8_t> PlainImage() {
    std::vector<std::uint8_t> image(kSaveImageSize);
    for (std::size_t i = 4; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return image;
}

// The game's pools, the sample parameter database (the progress record's reset reads it), a progress record
// and a save manager that has saved once, so that automatic saves run. Everything, the documents folder
// included, lies in a tmpfs folder.
struct SSaving {
    CArchiveRig rig;

    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
        if (!rig.Start(archives, "/dev/shm")) return false;
        ::setenv("VARNHOLT_HOME", rig.Folder().c_str(), 1);
        if (CreateParamDatabase(GetPool(1)) != 1 || CProgressRecord::Create(GetPool(1)) != 1 ||
            CreateSaveManager(GetPool(1)) != 1) {
            return false;
        }
        CSaveManager& manager = *GetSaveManager();
        manager.BeginRequest(kSaveKindSave, GetPool(6));
        // Both dialogs are answered with the confirm button once they take input.
        for (int frame = 0; frame < 512; ++frame) {
            const CSystemDialog* dialogs[2] = {&manager.GetConfirmDialog(), &manager.GetMessageDialog()};
            GetPadState(0).pressed = 0;
            for (const CSystemDialog* dialog : dialogs) {
                if (dialog->GetState() == CSystemDialog::kStateOpen && dialog->inputDelay == 0)
                    GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
            }
            if (Step(manager) == 0) break;
        }
        GetPadState(0).pressed = 0;
        const bool saved = (manager.GetOutcome() & kSaveOutcomeWritten) != 0;
        manager.EndRequest();
        return saved;
    }

    void Stop() {
        DestroySaveManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        rig.Stop();
    }

    // One step, after the worker of the previous one has finished.
    static std::int32_t Step(CSaveManager& manager) {
        if (CNamedThread* worker = manager.GetWorker()) {
            win32::WaitForSingleObject(worker->GetThread()->GetHandle(), kWorkerBound);
        }
        return manager.Step();
    }
};

SSaving* g_saving = nullptr;

void BM_TwoCopies(benchmark::State& state) {
    std::vector<std::uint8_t> image = PlainImage();
    std::vector<std::uint8_t> copy(kSaveImageSize);
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), kSaveImageSize);
        benchmark::ClobberMemory();
        std::memcpy(image.data(), copy.data(), kSaveImageSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSaveImageSize);
}
BENCHMARK(BM_TwoCopies)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_SealAndOpen(benchmark::State& state) {
    std::vector<std::uint8_t> image = PlainImage();
    for (auto _ : state) {
        SealSaveImage(image.data(), image.size());
        benchmark::ClobberMemory();
        if (OpenSaveImage(image.data(), image.size()) != 1) state.SkipWithError("checksum mismatch");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSaveImageSize);
}
BENCHMARK(BM_SealAndOpen)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_WriteAndFsync(benchmark::State& state) {
    const std::vector<std::uint8_t> image = PlainImage();
    const std::string path = (g_saving->rig.Folder() / "plain.dat").string();
    for (auto _ : state) {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool written =
            file >= 0 && ::write(file, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
            ::fsync(file) == 0;
        if (file >= 0) ::close(file);
        if (!written) state.SkipWithError("the plain write failed");
    }
}
BENCHMARK(BM_WriteAndFsync)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_FullSave(benchmark::State& state) {
    std::vector<std::uint8_t> image = PlainImage();
    for (auto _ : state) {
        if (WriteSaveFile(image.data()) != (kSaveOutcomeWritten | kSaveOutcomeStagingWritten)) {
            state.SkipWithError("the save failed");
        }
    }
}
BENCHMARK(BM_FullSave)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_AutomaticSave(benchmark::State& state) {
    CSaveManager& manager = *GetSaveManager();
    for (auto _ : state) {
        manager.BeginRequest(kSaveKindAutoSave, GetPool(6));
        while (SSaving::Step(manager) != 0) {
        }
        if (manager.GetOutcome() != (kSaveOutcomeWritten | kSaveOutcomeStagingWritten)) {
            state.SkipWithError("the save failed");
        }
        manager.EndRequest();
    }
}
BENCHMARK(BM_AutomaticSave)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRig<SSaving>(
        argc, argv, "the save manager could not save",
        {{"two copies / seal and open (speed, want >= 0.3)", "BM_TwoCopies/repeats:5/real_time",
          "BM_SealAndOpen/repeats:5/real_time"},
         {"write and fsync / full save (speed, want >= 0.5)", "BM_WriteAndFsync/repeats:5/real_time",
          "BM_FullSave/repeats:5/real_time"},
         {"write and fsync / automatic save request (speed, includes starting its thread)",
          "BM_WriteAndFsync/repeats:5/real_time", "BM_AutomaticSave/repeats:5/real_time"}},
        &g_saving);
}
