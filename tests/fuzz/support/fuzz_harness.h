// A libFuzzer harness: the reader of one format fed whatever bytes come, and the seeds that the
// format's writer makes. A harness file names both with VARNHOLT_FUZZ_HARNESS. In the fuzz build
// (VARNHOLT_LIBFUZZER) that makes the file a libFuzzer program; in the test build it registers the
// harness with its folder's replay test, which runs it over its seeds and its kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

using Input = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

struct SHarness {
    const char* name;
    std::vector<Bytes> (*seeds)();
    void (*run)(Input input);
};

bool RegisterHarness(const SHarness& harness);
const std::vector<SHarness>& RegisteredHarnesses();

// Inputs of harnesses whose reader takes several files (or a name and a file) hold them one after the
// other, split by the marker below; parts past the last marker are empty.
inline constexpr char kPartMarker[] = "VHFZPART";
std::vector<Input> SplitParts(Input input, std::size_t count);
Bytes JoinParts(const std::vector<Bytes>& parts);
Bytes BytesOf(const char* text);

// Points every VARNHOLT_ place setting at a fresh temporary folder (removed at exit), as the test main
// does. With VARNHOLT_FUZZ_WRITE_SEEDS=FOLDER it writes the harness's seeds there as seed-N and ends the
// process instead: scripts/fuzz seeds the corpus so.
void InitializeLibFuzzer(const SHarness& harness);

}  // namespace fuzz

#if defined(VARNHOLT_LIBFUZZER)
#define VARNHOLT_FUZZ_HARNESS(name, seeds, run)                                         \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                \
        ::fuzz::InitializeLibFuzzer({#name, seeds, run});                               \
        return 0;                                                                       \
    }                                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        run(::fuzz::Input(data, size));                                                 \
        return 0;                                                                       \
    }
#else
#define VARNHOLT_FUZZ_HARNESS(name, seeds, run) \
    [[maybe_unused]] static const bool kRegistered_##name = ::fuzz::RegisterHarness({#name, seeds, run});
#endif
