// Archives: the input is archive A whole (header, entry table and data, as the archive writer lays it
// out); the other three are written empty. Every entry of ids 0 to 15 and a few past them are loaded.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/archive_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::ArchiveContent archives;
    fuzz::Bytes text(5000);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("archive "[i % 8]);
    archives[0] = {text, false};
    archives[2] = {text, true};
    archives[5] = {fuzz::Bytes(70000, 0x5A), true};
    archives[7] = {fuzz::BytesOf("x"), false};
    return {content::BuildArchiveImage(0, archives), content::BuildArchiveImage(0, {})};
}

void Run(fuzz::Input input) {
    // Archives B to D once; A is the input.
    static const bool written = fuzz::StartArchives({});
    if (!written) std::abort();
    fuzz::StopArchives();
    {
        std::ofstream file(std::string(kArchiveFolder) + "/" + kArchiveLayouts[0].fileName,
                           std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    if (CreateFileReadManager(GetPool(1)) == nullptr) return;
    for (const std::uint32_t id : {0u,  1u,  2u,  3u,  4u,  5u,    6u,    7u,    8u,     9u,    10u,
                                   11u, 12u, 13u, 14u, 15u, 1000u, 3024u, 3025u, 17402u, 17403u}) {
        std::uint32_t size = 0;
        if (void* image = LoadFileById(id, GetPool(6), &size)) GetPool(6)->Free(image);
    }
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(archive, Seeds, Run)
