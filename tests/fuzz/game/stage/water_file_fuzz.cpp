// The stage's water files: the first byte selects the reader (0 the region file, 1 the colour file), the rest
// is the file. Every region the reader counts is read, and the sea's shape taken from the first.
#include <cstring>
#include <vector>

#include "game/stage/water_file_reader.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/sample_stage_water.h"
#include "tools/content/water_file_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::int32_t g_checksum;

enum : std::uint8_t { kRegionFile = 0, kColourFile = 1, kReaderCount = 2 };

fuzz::Bytes Selected(std::uint8_t reader, const std::vector<std::uint8_t>& bytes) {
    fuzz::Bytes out = {reader};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<fuzz::Bytes> Seeds() {
    const S_WATER_REGION removed = {2000, 2000, 4000, 4000, S_WATER_REGION::kRemove, 0, 0, 0};
    const S_WATER_REGION moved = {-30000, -30000, 30000, 30000, S_WATER_REGION::kMove, 0, -50, 0};
    return {
        Selected(kRegionFile, content::WriteWaterRegionFile({content::kSampleSea})),
        Selected(kRegionFile, content::WriteWaterRegionFile({content::kSampleSea, removed, moved})),
        Selected(kRegionFile, content::WriteWaterRegionFile({content::kSampleSea}, 40)),
        Selected(kColourFile,
                 content::WriteWaterColourFile(content::kSampleWaterColourA, content::kSampleWaterColourB)),
    };
}

void Run(fuzz::Input input) {
    if (input.empty()) return;
    const std::uint8_t* data = input.data() + 1;
    const auto size = static_cast<std::uint32_t>(input.size() - 1);
    // A copy of exactly the file's bytes, so that a read past its end is seen.
    std::vector<std::uint8_t> file(data, data + size);
    std::int32_t sum = 0;
    if (input[0] % kReaderCount == kRegionFile) {
        const std::int32_t count = CountWaterRegions(file.data(), size);
        std::vector<S_WATER_REGION> regions(static_cast<std::size_t>(count));
        ReadWaterRegions(file.data(), size, regions.data(), count);
        for (const S_WATER_REGION& region : regions) sum += region.mode + region.minX + region.offsetY;
        const SStageSeaShape shape = ReadStageSeaShape(file.data(), size);
        sum += static_cast<std::int32_t>(shape.tileX + shape.tileZ + shape.offsetX) + shape.defaultWater;
    } else {
        zuno::S_VECTOR4 a = {};
        zuno::S_VECTOR4 b = {};
        if (ReadWaterColours(file.data(), size, &a, &b)) {
            std::int32_t bits = 0;
            std::memcpy(&bits, &a.w, sizeof(bits));
            sum += bits;
            std::memcpy(&bits, &b.x, sizeof(bits));
            sum += bits;
        }
    }
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(water_file, Seeds, Run)
