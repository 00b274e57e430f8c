/*
 * Splits one buffer into six counted tables without copying an entry: each table points into the
 * buffer, so it is valid only until the block is released. Creation either yields a block with
 * every table checked or frees the buffer and yields null.
 */
#include "game/stage/stage_model_block.h"

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_model_block_format.h"

namespace {

using L = SStageModelBlockLayout;

bool ReadTable(const CStageImageSectionTable& block, std::uint32_t index, std::uint32_t entryBytes,
               StageModelTable* table) {
    std::uint32_t size = 0;
    const std::uint8_t* at = block.GetSection(index, &size);
    *table = StageModelTable{};
    // A missing or empty section succeeds with an empty table; only a malformed one fails.
    if (at == nullptr || size == 0) return true;
    zuno::CByteReader reader(at, size);
    const std::uint32_t count = reader.ReadU32();
    // The product is 64-bit because 0x10000000 entries of 16 bytes would wrap to 0 in 32 bits and
    // pass. With 32 bytes left, two such entries fit and three fail.
    if (reader.HasError() || std::uint64_t{count} * entryBytes > reader.GetRemaining()) return false;
    *table = {at + L::kCountBytes, count};
    return true;
}

}  // namespace

CStageModelBlock* CStageModelBlock::Create(std::uint8_t* data, std::uint32_t size,
                                           zuno::IMemoryAllocator* allocator) {
    CStageModelBlock* block = NewGameObject<CStageModelBlock>(allocator);
    if (block == nullptr) {
        // Without a block there is nothing to call Release on, so the bytes are freed here.
        if (data != nullptr && allocator != nullptr) allocator->Free(data);
        return nullptr;
    }
    block->allocator = allocator;
    block->data = data;
    CStageImageSectionTable tables;
    if (data != nullptr && size != 0 &&
        (!tables.Read(data, size) ||
         !ReadTable(tables, L::kTypeTable, SStageTypeEntryLayout::kBytes, &block->types) ||
         !ReadTable(tables, L::kNodeClassTable, SStageNodeClassLayout::kBytes, &block->nodeClasses) ||
         !ReadTable(tables, L::kMaterialClassTable, SStageMaterialClassLayout::kBytes,
                    &block->materialClasses) ||
         !ReadTable(tables, L::kGateDefinitionTable, SStageGateDefinitionLayout::kBytes,
                    &block->gateDefinitions) ||
         !ReadTable(tables, L::kEffectSetTable, SStageEffectSetLayout::kBytes, &block->effectSets) ||
         !ReadTable(tables, L::kSoundSetTable, SStageSoundSetLayout::kBytes, &block->soundSets))) {
        // The block already holds the data, so this frees both.
        block->Release();
        return nullptr;
    }
    return block;
}

void CStageModelBlock::Release() {
    if (data != nullptr) allocator->Free(data);
    DeleteGameObject(this, allocator);
}
