// Save files: the input is a save's plain content from offset 4 (title, lines, progress image), made
// into a save file as the game seals it; the file is opened again and its progress image checked.
#include <algorithm>
#include <cstdlib>

#include "app/save_manager.h"
#include "game/data/progress_record.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace {

constexpr std::size_t kPlainAt = 4;

std::vector<fuzz::Bytes> Seeds() {
    fuzz::Bytes plain(kSaveProgressOffset - kPlainAt + 64, 0);
    const char title[] = "Varnholt";
    std::copy(title, title + sizeof(title), plain.begin());
    return {plain};
}

void Run(fuzz::Input input) {
    static fuzz::Bytes image(kSaveImageSize);
    std::fill(image.begin(), image.end(), 0);
    std::copy_n(input.begin(), std::min(input.size(), image.size() - kPlainAt), image.begin() + kPlainAt);
    if (SealSaveImage(image.data(), image.size()) != 1 || OpenSaveImage(image.data(), image.size()) != 1) {
        std::abort();
    }
    SSaveImageLayout layout{};
    CProgressRecord::ValidateSaveImage(image.data() + kSaveProgressOffset, kSaveProgressAreaSize, &layout);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(save_file, Seeds, Run)
