// Parameter tables: one file of the sample parameter set, picked by the input's first byte, replaced by
// the rest of the input; then the parameter database loads (with the text tables it brings along).
#include <cstdlib>

#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr std::uint32_t kFiles[] = {12848, 12849, 12850, 12851, 12852, 12853, 12854, 12855,
                                    12856, 12857, 12858, 12859, 12861, 12862, 12863, 12864,
                                    12906, 12907, 12908, 12909, 12910, 12911};

const content::ArchiveContent& Sample() {
    static const content::ArchiveContent archives = [] {
        content::ArchiveContent sample;
        content::AddSampleParamFiles(sample);
        content::AddSampleTexts(sample);
        return sample;
    }();
    return archives;
}

std::vector<fuzz::Bytes> Seeds() {
    return fuzz::SelectedFileSeeds(Sample(), kFiles);
}

void Run(fuzz::Input input) {
    content::ArchiveContent archives = Sample();
    fuzz::ReplaceSelectedFile(input, kFiles, &archives);
    if (!fuzz::StartArchives(archives)) std::abort();
    CreateParamDatabase(GetPool(1));
    ReleaseParamDatabase();
    ReleaseAllTextTables();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(param_tables, Seeds, Run)
