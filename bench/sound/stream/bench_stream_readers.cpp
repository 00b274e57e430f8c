// The stream readers against the plain work they wrap, on the same bytes in the same run: Vorbis through
// the reader (callbacks, unscrambling, ReadBlock) from memory against a plain ov_read loop, and from an
// archive window through the decode ring; a 60 s WAV through the engine stream file, the ring and
// ReadBlock against CFileSystem::ReadAt of the same bytes in 32 KB pieces.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include "bench/support/ratio_reporter.h"

#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "platform/win32/win32_path.h"
#include "platform/win32/win32_sync.h"
#include "platform/xaudio2/xaudio2.h"
#include "sound/engine/sound_stream_file.h"
#include "sound/stream/pavo_vorbis_str_reader.h"
#include "sound/stream/pavo_wav_str_reader.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/wav_writer.h"

namespace {

using namespace xaudio2;

// The largest piece asked for in one call by all the read loops here, ReadBlock, ov_read and
// ReadAt alike, so the ratios compare reads with the same 32768-byte ceiling.
constexpr std::uint32_t kBlockBytes = 0x8000;
// Work memory for the readers that go through a ring: 0x40000 is 262144 bytes, room for eight
// blocks of kBlockBytes.
constexpr std::uint32_t kWorkBytes = 0x40000;
constexpr std::uint32_t kOggFrames = 48000 * 10;
constexpr std::uint32_t kWavFrames = 48000 * 60;
// Used twice, as the length of the padding written before the Ogg and as the start of the window
// opened on the archive; the two must stay equal or the reader starts on the wrong bytes. 6144 is
// one and a half times 4096, so the sound does not start on a 4 KB boundary.
constexpr std::uint64_t kArchiveOffset = 6144;  // the sound's place inside the archive file
constexpr std::int64_t kArenaSize = 4 << 20;

// Takes every buffer and does nothing with it.
class CNullVoice final : public IXAudio2SourceVoice {
public:
    void GetVoiceDetails(XAUDIO2_VOICE_DETAILS*) override {}
    HRESULT SetEffectChain(const XAUDIO2_EFFECT_CHAIN*) override { return 0; }
    HRESULT EnableEffect(UINT32, UINT32) override { return 0; }
    HRESULT DisableEffect(UINT32, UINT32) override { return 0; }
    HRESULT SetEffectParameters(UINT32, const void*, UINT32, UINT32) override { return 0; }
    HRESULT GetEffectParameters(UINT32, void*, UINT32) override { return 0; }
    HRESULT SetVolume(float, UINT32) override { return 0; }
    void GetVolume(float*) override {}
    HRESULT SetChannelVolumes(UINT32, const float*, UINT32) override { return 0; }
    void GetChannelVolumes(UINT32, float*) override {}
    HRESULT SetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, const float*, UINT32) override { return 0; }
    void GetOutputMatrix(IXAudio2Voice*, UINT32, UINT32, float*) override {}
    void DestroyVoice() override {}
    HRESULT Start(UINT32, UINT32) override { return 0; }
    HRESULT Stop(UINT32, UINT32) override { return 0; }
    // Touches only the data pointer, so the compiler has to produce it while the samples
    // themselves stay unread. Returning 0 reports success, so playback adds no cost of its own to
    // the measured reading.
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const XAUDIO2_BUFFER_WMA*) override {
        benchmark::DoNotOptimize(buffer->pAudioData);
        return 0;
    }
    HRESULT FlushSourceBuffers() override { return 0; }
    void GetState(XAUDIO2_VOICE_STATE*) override {}
    HRESULT SetFrequencyRatio(float, UINT32) override { return 0; }
};

// The sounds, and an archive-like file holding the looped-head Ogg and the WAV at offsets of their own.
class CBenchSounds {
public:
    CBenchSounds() {
        content::SOggVorbisSettings settings;
        ogg = content::EncodeOggVorbis(settings, content::MakeTones(2, 48000, kOggFrames));
        // Wraps the very Ogg bytes that the plain ov_read loop decodes, so both sides of the ratio
        // decode the same packets.
        xevb = content::WriteXevbFile({0, 0, 0x1, 0}, ogg);
        content::SWavSettings wavSettings;
        wavSettings.channels = 2;
        wav =
            content::WriteWavFile(content::EncodeWav(wavSettings, content::MakeTones(2, 48000, kWavFrames)));
        // The process id keeps two runs at the same time from writing into, or deleting, each
        // other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("varnholt-bench-stream-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // This stream is closed when the constructor ends. Sounds() hands out the object only
        // after that, so a benchmark never opens a half-flushed archive.
        std::ofstream archive(folder / "archive.bin", std::ios::binary);
        const std::vector<char> padding(kArchiveOffset, 0);
        archive.write(padding.data(), static_cast<std::streamsize>(padding.size()));
        archive.write(reinterpret_cast<const char*>(xevb.data()), static_cast<std::streamsize>(xevb.size()));
        std::ofstream(folder / "music.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    ~CBenchSounds() {
        // The overload with an error code reports a failed removal here instead of throwing; an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Folder() const { return win32::ToDriveForm(folder.string()); }

    std::vector<std::uint8_t> ogg;
    std::vector<std::uint8_t> xevb;
    std::vector<std::uint8_t> wav;

private:
    std::filesystem::path folder;
};

const CBenchSounds& Sounds() {
    // Built on the first call and shared by all benchmarks; it is destroyed at normal process
    // exit, which is when the folder goes away.
    static const CBenchSounds sounds;
    return sounds;
}

// The engine system with "DATA:" over the sounds' folder, for one benchmark.
class CFileSystemRig {
public:
    CFileSystemRig() {
        const zuno::S_SYSTEM_DESC description = {zuno::kSystemFlagHdd, 8, 1, 1, 0, 0, nullptr};
        system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
        // A non-null fileSystem means that the system was created and the mount succeeded, since a
        // failed mount sets it back to null. Callers therefore need to test this one pointer only.
        fileSystem = system != nullptr ? system->GetFileSystem() : nullptr;
        if (fileSystem != nullptr && fileSystem->Mount(Sounds().Folder().c_str(), "DATA:") != 0)
            fileSystem = nullptr;
    }
    ~CFileSystemRig() {
        // Runs before the members are destroyed, so the system is released while the arena it was
        // created in still exists.
        if (system != nullptr) system->Release();
    }
    // Has to hold at least the kArenaSize bytes that Create is told about. Being a member, it is
    // allocated before the constructor body runs.
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
    zuno::CDX9System* system = nullptr;
    zuno::CFileSystem* fileSystem = nullptr;
};

// Reads every block of the reader to its end, asking again while the ring is behind.
bool ReadToEnd(CPavoStrReaderBase& reader, std::uint8_t* buffer) {
    CNullVoice voice;
    StreamBufferDesc descriptor{};
    std::uint32_t loops = 0;
    for (;;) {
        // Three outcomes: a negative result is a failure, 1 means no block is ready yet, and
        // otherwise a block was delivered. Since 1 is not negative, it needs its own test below.
        const HRESULT result = reader.ReadBlock(&voice, buffer, kBlockBytes, &descriptor, &loops);
        if (result < 0) return false;
        if (result == 1) {
            // Wakes the decoder before giving up the time slice, so that it can refill the ring.
            // The retries happen inside the timed loop, so waiting for the ring counts against the
            // reader.
            reader.WakeDecoder();
            win32::Sleep(0);
            continue;
        }
        // Looked at only after a delivered block, because on a retry the descriptor may still hold
        // an earlier block's flags. The last block ends the read; without that flag the loop asks
        // for another.
        if (descriptor.flags & StreamBufferDesc::kLastBuffer) return true;
    }
}

struct SMemoryOgg {
    const std::uint8_t* data;
    std::size_t size;
    // Read position, kept within 0 to size by both callbacks; MemoryRead relies on this, as size -
    // at is unsigned and would wrap round otherwise.
    std::size_t at;
};

std::size_t MemoryRead(void* destination, std::size_t size, std::size_t count, void* source) {
    auto* m = static_cast<SMemoryOgg*>(source);
    // Clamps to what is left: with size 100 and at 80, a request for 50 bytes copies 20, and the
    // next one returns 0, which vorbisfile takes as the end of the data. The result counts bytes,
    // which equals fread's item count because vorbisfile asks with an item size of 1.
    const std::size_t n = std::min(size * count, m->size - m->at);
    std::memcpy(destination, m->data + m->at, n);
    m->at += n;
    return n;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<SMemoryOgg*>(source);
    // Signed arithmetic, so a target before the start shows up as negative and is refused below.
    // Seeking to the end itself is allowed: SEEK_END with offset 0 puts at on size, and the
    // MemoryTell that follows gives vorbisfile the length.
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                                  : static_cast<ogg_int64_t>(m->size);
    if (base + offset < 0 || base + offset > static_cast<ogg_int64_t>(m->size)) return -1;
    m->at = static_cast<std::size_t>(base + offset);
    return 0;
}

long MemoryTell(void* source) {
    return static_cast<long>(static_cast<SMemoryOgg*>(source)->at);
}

void BM_PlainOvRead(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(kBlockBytes);
    for (auto _ : state) {
        // A fresh source at position 0 for each iteration. Opening and clearing are timed too, as
        // the reader benchmarks also open their reader inside the loop.
        SMemoryOgg source{Sounds().ogg.data(), Sounds().ogg.size(), 0};
        OggVorbis_File file;
        // The close callback is null because the bytes belong to Sounds(); ov_clear then frees
        // only the decoder's own state.
        const ov_callbacks callbacks = {&MemoryRead, &MemorySeek, nullptr, &MemoryTell};
        if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("ov_open_callbacks failed");
            break;
        }
        int stream = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. One call decodes at
        // most one packet, so it usually returns far less than kBlockBytes, and 0 marks the end.
        while (ov_read(&file, reinterpret_cast<char*>(buffer.data()), kBlockBytes, 0, 2, 1, &stream) > 0) {
            benchmark::DoNotOptimize(buffer.data());
        }
        ov_clear(&file);
    }
}
BENCHMARK(BM_PlainOvRead)
    ->Unit(benchmark::kMillisecond)
    ->Apply(FastestOfFive);

void BM_VorbisReaderFromMemory(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(kBlockBytes);
    for (auto _ : state) {
        CPavoStrFile file;
        file.OpenMemory(Sounds().xevb.data(), static_cast<std::uint32_t>(Sounds().xevb.size()), nullptr);
        // No work memory is given: the sound lies in memory, so this run measures the reader
        // without a ring. The reader is declared after the file and so is destroyed before it.
        CPavoVorbisStrReader reader(nullptr, 0);
        // The order matters and the short circuit keeps it: open, then seek to the start, then
        // read, each step only if the one before returned success.
        if (reader.Open(&file, 0) != 0 || reader.Seek(0, CPavoStrReaderBase::kKeepLoopStart) != 0 ||
            !ReadToEnd(reader, buffer.data())) {
            state.SkipWithError("the reader failed");
            break;
        }
    }
}
BENCHMARK(BM_VorbisReaderFromMemory)
    ->Unit(benchmark::kMillisecond)
    ->Apply(FastestOfFive);

void BM_VorbisReaderFromArchiveWindow(benchmark::State& state) {
    CFileSystemRig rig;
    std::uint64_t archive = 0;
    // The archive is opened once, outside the timed loop; each iteration pays only for a window on
    // this handle, the reader and the decoding.
    if (rig.fileSystem == nullptr ||
        rig.fileSystem->Open("DATA:archive.bin", zuno::kFileAccessRead, 2, &archive, false) != 0) {
        state.SkipWithError("the archive did not open");
        return;
    }
    std::vector<std::uint8_t> buffer(kBlockBytes);
    std::vector<std::uint8_t> work(kWorkBytes);
    for (auto _ : state) {
        zuno::CSoundStreamFile file;
        file.OpenRange(archive, kArchiveOffset, Sounds().xevb.size(), zuno::kFileAccessRead, 2, nullptr);
        {
            // The inner block ends the reader's life before file.Close, since it was given a
            // pointer to the file. A failed read also falls through to that close.
            CPavoVorbisStrReader reader(work.data(), kWorkBytes);
            if (reader.Open(&file, 0) != 0 || reader.Seek(0, CPavoStrReaderBase::kKeepLoopStart) != 0 ||
                !ReadToEnd(reader, buffer.data())) {
                state.SkipWithError("the reader failed");
            }
        }
        file.Close(nullptr);
    }
    // Comes after the last window on the handle has been closed, and before the rig's destructor
    // releases the system that owns the file system.
    rig.fileSystem->Close(&archive);
}
BENCHMARK(BM_VorbisReaderFromArchiveWindow)
    ->Unit(benchmark::kMillisecond)
    ->Apply(FastestOfFive);

void BM_FileSystemReadAt32K(benchmark::State& state) {
    CFileSystemRig rig;
    std::uint64_t handle = 0;
    if (rig.fileSystem == nullptr ||
        rig.fileSystem->Open("DATA:music.wav", zuno::kFileAccessRead, 2, &handle, false) != 0) {
        state.SkipWithError("the WAV did not open");
        return;
    }
    const std::uint64_t size = Sounds().wav.size();
    std::vector<std::uint8_t> buffer(kBlockBytes);
    for (auto _ : state) {
        for (std::uint64_t at = 0; at < size; at += kBlockBytes) {
            std::uint64_t count = 0;
            // The last piece is cut to the remaining bytes: a size of 100000 gives three reads of
            // 32768 and one of 1696 at 98304. The explicit 64-bit type is needed because the two
            // arguments differ in width.
            rig.fileSystem->ReadAt(handle, at, buffer.data(), std::min<std::uint64_t>(kBlockBytes, size - at),
                                   &count);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    rig.fileSystem->Close(&handle);
}
BENCHMARK(BM_FileSystemReadAt32K)
    ->Unit(benchmark::kMillisecond)
    ->Apply(FastestOfFive);

void BM_WavReaderThroughRing(benchmark::State& state) {
    CFileSystemRig rig;
    if (rig.fileSystem == nullptr) {
        state.SkipWithError("no file system");
        return;
    }
    std::vector<std::uint8_t> buffer(kBlockBytes);
    std::vector<std::uint8_t> work(kWorkBytes);
    for (auto _ : state) {
        zuno::CSoundStreamFile file;
        // Opened by name in every iteration, unlike the ReadAt baseline, so this side's time also
        // contains opening and closing the file.
        if (file.OpenA("DATA:music.wav", nullptr) != 0) {
            state.SkipWithError("the WAV did not open");
            break;
        }
        {
            // Scoped like the archive case: the reader must be gone before the file it reads from
            // is closed.
            CPavoWavStrReader reader(work.data(), kWorkBytes);
            if (reader.Open(&file, 0) != 0 || reader.Seek(0, CPavoStrReaderBase::kKeepLoopStart) != 0 ||
                !ReadToEnd(reader, buffer.data())) {
                state.SkipWithError("the reader failed");
            }
        }
        file.Close(nullptr);
    }
}
BENCHMARK(BM_WavReaderThroughRing)
    ->Unit(benchmark::kMillisecond)
    ->Apply(FastestOfFive);

}  // namespace

// The names in the table must match the registered benchmarks exactly, including the repeats:5
// suffix that comes from the repetition count, so renaming a function or changing its repetitions
// means editing them too. As an example, 40 ms for the baseline against 50 ms for the reader gives
// 0.8.
int main(int argc, char** argv) {
    // Encodes the sounds and writes the files up front; otherwise the first timed loop to call
    // Sounds() would be charged for that work.
    Sounds();
    // Speed ratios: the baseline's time over ours, fastest repetitions.
    return RunWithRatios(
        argc, argv,
        {{"Vorbis reader from memory, speed / plain ov_read (want >= 0.9)", "BM_PlainOvRead/repeats:5",
          "BM_VorbisReaderFromMemory/repeats:5"},
         {"Vorbis reader from an archive window, speed / plain ov_read (want >= 0.8)",
          "BM_PlainOvRead/repeats:5", "BM_VorbisReaderFromArchiveWindow/repeats:5"},
         {"60 s WAV through stream file, ring and ReadBlock, speed / ReadAt in 32 KB pieces (want >= 0.5)",
          "BM_FileSystemReadAt32K/repeats:5", "BM_WavReaderThroughRing/repeats:5"}});
}
