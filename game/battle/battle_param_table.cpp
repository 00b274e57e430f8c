/*
 * Keeps the file image as loaded and hands out pointers straight into it, without copying values.
 * Creation stores the pool that Load needs, and GetFloat checks against the size Load recorded.
 * Those pointers last only until the next successful Load or Destroy.
 */
#include "game/battle/battle_param_table.h"

#include <bit>

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "engine/core/memory_allocator.h"

// Parameters are handed out by address, as they lie in the file.
static_assert(std::endian::native == std::endian::little);

namespace {
CBattleParamTable* g_table = nullptr;
}

int CBattleParamTable::Load(std::uint32_t fileId) {
    std::uint32_t bytes = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(fileId, dataPool, &bytes));
    if (image == nullptr) return 0;
    if (bytes < SBattleParamTableLayout::kHeaderBytes) {
        dataPool->Free(image);
        return 0;
    }
    // Freed only once the new image has passed its checks, so a failed load leaves the earlier
    // table in use.
    if (data != nullptr) dataPool->Free(data);
    data = image;
    size = bytes;
    loaded = 1;
    return 1;
}

const float* CBattleParamTable::GetFloat(std::int32_t i) const {
    using Layout = SBattleParamTableLayout;
    if (data == nullptr || i < 0) return nullptr;
    // Widened to 64 bits because index 1073741823 gives 4294967308, which would wrap to 12 in 32
    // bits and pass the check below.
    const std::uint64_t at =
        Layout::kHeaderBytes + std::uint64_t{Layout::kValueBytes} * static_cast<std::uint32_t>(i);
    // The whole value must fit: with 24 bytes, index 1 ends at 24 and passes, index 2 would end at
    // 28.
    if (at + Layout::kValueBytes > size) return nullptr;
    return reinterpret_cast<const float*>(data + at);
}

void CBattleParamTable::Destroy() {
    ReleaseGameSingleton<CBattleParamTable, &CBattleParamTable::owner>(g_table, [](CBattleParamTable* table) {
        // The image came from dataPool, so it goes back there and not to owner.
        if (table->data != nullptr) table->dataPool->Free(table->data);
    });
}

CBattleParamTable* CreateBattleParamTable(zuno::IMemoryAllocator* owner, zuno::IMemoryAllocator* dataPool) {
    return CreateGameSingleton<CBattleParamTable, &CBattleParamTable::owner>(
        g_table, owner, [dataPool](CBattleParamTable* table) { table->dataPool = dataPool; });
}

CBattleParamTable* GetBattleParamTable() {
    return g_table;
}
