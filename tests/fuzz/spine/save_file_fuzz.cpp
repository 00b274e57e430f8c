// Save files: the input is a save's plain content from offset 4 (title, lines, progress image), made
// into a save file as the game seals it; the file is opened again and its progress image checked.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/memory_pools.h"
#include "spine/save_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr std::size_t kPlainAt = 4;

// The plain content of a new game's save: its title and the image of a fresh progress record (made over
// the sample parameter database).
std::vector<fuzz::Bytes> Seeds() {
    content::ArchiveContent archives;
    content::AddSampleParamFiles(archives);
    content::AddSampleTexts(archives);
    if (!fuzz::StartArchives(archives) || CreateParamDatabase(GetPool(1)) != 1 ||
        CProgressRecord::Create(GetPool(1)) != 1) {
        std::abort();
    }
    fuzz::Bytes plain(kSaveProgressOffset - kPlainAt + kSaveImageBaseSize + kSnapshotLengthLimit, 0);
    const char title[] = "Varnholt";
    std::memcpy(plain.data(), title, sizeof(title));
    std::uint8_t* cursor = plain.data() + kSaveProgressOffset - kPlainAt;
    if (GetProgressRecord()->WriteSaveImage(&cursor) != 1) std::abort();
    plain.resize(static_cast<std::size_t>(cursor - plain.data()));
    GetProgressRecord()->Destroy();
    ReleaseParamDatabase();
    ReleaseAllTextTables();
    fuzz::StopArchives();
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
