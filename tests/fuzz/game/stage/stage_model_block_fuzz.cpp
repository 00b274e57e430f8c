// Stage model block: the input is base-file section 0; every table entry the block keeps is read whole.
#include <cstring>

#include "app/memory_pools.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_model_block_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_model_block_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::uint32_t g_checksum;

// The first seed fills all three tables, with three types, one node class and one material class.
// The second is a default file with nothing in any table, so the corpus also starts from the case
// where the loops in Run may have nothing to read.
std::vector<fuzz::Bytes> Seeds() {
    content::SStageModelBlockFile file;
    file.types = {{0, 0}, {5, 0}, {4, 2}};
    file.nodeClasses = {{{1.0f, 2.0f, 0.0f}, 1}};
    file.materialClasses = {{-1, 3, 4, 5}};
    return {content::WriteStageModelBlock(file), content::WriteStageModelBlock({})};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::IMemoryAllocator* heap = GetPool(1);
    // One byte more than the input is requested, so an empty input still asks for a non-zero
    // allocation. Create is told the real size, so the extra byte is never offered as file
    // content. Run does not free this buffer itself.
    auto* data =
        static_cast<std::uint8_t*>(heap->Allocate(static_cast<std::int32_t>(input.size() + 1), nullptr));
    if (data == nullptr) return;
    std::memcpy(data, input.data(), input.size());
    CStageModelBlock* block = CStageModelBlock::Create(data, static_cast<std::uint32_t>(input.size()), heap);
    if (block == nullptr) return;
    std::uint32_t sum = 0;
    // Entries are indexed by byte, so the bound is the record count times the record size: three
    // types give 3 * kBytes reads.
    for (std::uint32_t i = 0; i < block->types.count * SStageTypeEntryLayout::kBytes; ++i)
        sum += block->types.entries[i];
    for (std::uint32_t i = 0; i < block->nodeClasses.count * SStageNodeClassLayout::kBytes; ++i)
        sum += block->nodeClasses.entries[i];
    for (std::uint32_t i = 0; i < block->materialClasses.count * SStageMaterialClassLayout::kBytes; ++i)
        sum += block->materialClasses.entries[i];
    block->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_model_block, Seeds, Run)
