// The progress image of a save: checked, and applied to a live progress record (made over the sample
// parameter database) when it passes.
#include <cstdlib>

#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

// The record made anew over the sample parameter database for each run (other harnesses of the
// process load and release the database too); null when it cannot be made.
CProgressRecord* MakeRecord() {
    static const content::ArchiveContent archives = [] {
        content::ArchiveContent sample;
        content::AddSampleParamFiles(sample);
        content::AddSampleTexts(sample);
        return sample;
    }();
    if (!fuzz::StartArchives(archives) || CreateParamDatabase(GetPool(1)) != 1 ||
        CProgressRecord::Create(GetPool(1)) != 1) {
        std::abort();
    }
    return GetProgressRecord();
}

void ReleaseRecord() {
    GetProgressRecord()->Destroy();
    ReleaseParamDatabase();
    ReleaseAllTextTables();
    fuzz::StopArchives();
}

std::vector<fuzz::Bytes> Seeds() {
    CProgressRecord* record = MakeRecord();
    fuzz::Bytes image(kSaveImageBaseSize + kSnapshotLengthLimit);
    std::uint8_t* cursor = image.data();
    if (record->WriteSaveImage(&cursor) != 1) std::abort();
    image.resize(static_cast<std::size_t>(cursor - image.data()));
    ReleaseRecord();
    return {image};
}

void Run(fuzz::Input input) {
    SSaveImageLayout layout{};
    CProgressRecord::ValidateSaveImage(input.data(), static_cast<std::uint32_t>(input.size()), &layout);
    CProgressRecord* record = MakeRecord();
    const std::uint8_t* cursor = input.data();
    record->ReadSaveImage(&cursor, static_cast<std::uint32_t>(input.size()));
    ReleaseRecord();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(progress_image, Seeds, Run)
