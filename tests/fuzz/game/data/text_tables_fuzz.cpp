// Text tables and tag names: one text file of the sample set (English and French columns), picked by the
// input's first byte, replaced by the rest of the input; then every table loads, the extra one too, and
// each text is looked up.
#include <cstdlib>
#include <cstring>

#include "app/application.h"
#include "game/data/text_tables.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/sample_texts.h"

namespace {

// Kinds 0 to 5 and the tag names of the English column (12866..12872), then the French column.
constexpr std::uint32_t kFiles[] = {12866, 12867, 12868, 12869, 12870, 12871, 12872,
                                    12874, 12875, 12876, 12877, 12878, 12879, 12880};

const content::ArchiveContent& Sample() {
    static const content::ArchiveContent archives = [] {
        content::ArchiveContent sample;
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
    const std::uint32_t id = fuzz::ReplaceSelectedFile(input, kFiles, &archives);
    if (!fuzz::StartArchives(archives)) std::abort();
    GetApplication().language = id >= 12874 ? 2 : 1;
    if (LoadAllTextTables() == 1) {
        LoadExtraTextTable();
        for (int kind = 0; kind < 6; ++kind) {
            for (int section = 0; section < GetTextSectionCount(kind); ++section) {
                for (std::uint32_t i = 0; i < GetTextSectionCapacity(kind, section) && i < 64; ++i) {
                    const char* text = GetTableText(kind, section, i);
                    if (text != nullptr) static_cast<void>(std::strlen(text));
                }
            }
        }
        FreeExtraTextTable();
    }
    ReleaseAllTextTables();
    ResetApplication();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(text_tables, Seeds, Run)
