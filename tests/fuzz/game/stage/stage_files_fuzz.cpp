// Stage files: the input as a stage file read through the stage reader (a "BTSC" image inflated chunk by
// chunk), cut by a table of fixed room and by an allocated table, each section streamed whole; a table's
// first two sections are then loaded as a stage terrain file's terrain and terrain shader.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_format.h"
#include "game/stage/stage_terrain.h"
#include "tests/fuzz/support/fuzz_engine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_file_writer.h"

namespace {

constexpr std::uint32_t kFileId = 3026;

class CInputSource final : public IStageFileSource {
public:
    explicit CInputSource(fuzz::Input input) : input(input) {}

    std::uint32_t GetFileSize(std::uint32_t) override { return static_cast<std::uint32_t>(input.size()); }
    bool ReadFile(std::uint32_t, void* destination, std::uint32_t offset, std::uint32_t count) override {
        if (std::uint64_t{offset} + count > input.size()) return false;
        std::memcpy(destination, input.data() + offset, count);
        return true;
    }
    void* LoadFile(std::uint32_t, zuno::IMemoryAllocator*, std::uint32_t*) override { return nullptr; }

private:
    fuzz::Input input;
};

std::vector<fuzz::Bytes> Seeds() {
    content::ArchiveContent sample;
    content::AddSampleTerrain(sample);
    content::AddSampleStage(sample);
    const fuzz::Bytes image(5000, 0x5A);
    return {sample[content::kSampleStageBaseFileId].bytes, sample[content::kSampleStageMainDataFileId].bytes,
            sample[content::kSampleStageTerrainFileId].bytes, content::WriteStageCompressedImage(image)};
}

void StreamWhole(const SStageSection& section) {
    CStageSectionStream stream(section);
    std::uint8_t bytes[4096];
    while (stream.Read(bytes, 0, sizeof(bytes)) != 0) {
    }
}

// The terrain and terrain shader sections in memory, given to a stage terrain as the stage loader gives
// them. Sections past 4 MB (a compressed image can claim 2 GB) are not loaded here.
void LoadTerrainSections(const CStageSectionTable& table) {
    constexpr std::uint32_t kLargestSection = 4 << 20;
    static CFailingAllocator heap(16 << 20);
    std::vector<std::uint8_t> sections[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        const SStageSection section = table.GetSection(i);
        if (section.size > kLargestSection) return;
        sections[i].resize(section.size);
        CStageSectionStream stream(section);
        if (stream.Read(sections[i].data(), 0, section.size) != section.size) return;
    }
    // The game's world first: the device joins its engine system.
    fuzz::EnterGameWorld();
    zuno::CDX9GraphicsDevice* device = fuzz::EngineDevice();
    CStageTerrain* terrain = CStageTerrain::Create(&heap);
    if (terrain == nullptr) return;
    const auto size = [&sections](std::uint32_t i) { return static_cast<std::uint32_t>(sections[i].size()); };
    if (terrain->LoadTerrain(device, sections[kStageTerrainSection].data(), size(kStageTerrainSection))) {
        terrain->LoadShader(device, sections[kStageTerrainShaderSection].data(),
                            size(kStageTerrainShaderSection));
    }
    terrain->Release();
    if (heap.BytesInUse() != 0) std::abort();
}

void Run(fuzz::Input input) {
    static std::vector<std::uint8_t> window(kStageBufferBytes);
    static CFailingAllocator allocator(2 << 20);
    CInputSource source(input);
    SetStageFileSource(&source);
    CStageFileReader reader;
    if (reader.Open(kFileId, window.data(), kStageBufferBytes, kStageMainDataWindowBytes, &allocator)) {
        const SStageSection whole = {&reader, 0, reader.GetSize()};
        CStageSectionTable table;
        if (table.ReadFixed(whole, CStageSectionTable::kFixedRoom)) {
            for (std::uint32_t i = 0; i < table.GetCount(); ++i) StreamWhole(table.GetSection(i));
            if (table.GetCount() > kStageTerrainShaderSection) LoadTerrainSections(table);
        }
        if (CStageSectionTable* allocated =
                CStageSectionTable::Create(&reader, 0, reader.GetSize(), &allocator)) {
            for (std::uint32_t i = 0; i < allocated->GetCount(); ++i) StreamWhole(allocated->GetSection(i));
            CStageSectionTable::Release(allocated);
        }
        // Chunks past the first few cost seconds each: the head of the image is enough.
        std::uint8_t byte = 0;
        for (std::uint32_t at = 0; at < reader.GetSize() && at < 3 * SStageCompressedLayout::kChunkBytes;
             at += SStageCompressedLayout::kChunkBytes) {
            reader.Read(&byte, at, 1);
        }
    }
    SetStageFileSource(nullptr);
    if (allocator.BytesInUse() != 0) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_files, Seeds, Run)
