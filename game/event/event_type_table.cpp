/*
 * Fills the switch tables from their files and holds the one instance of each. A Create call runs
 * the matching Load function as its initialiser, which reads the file by id and lets
 * ReadTypeSwitches copy out one byte per record. Switches are cleared before any step that can
 * fail, so a refused file leaves no half-filled table.
 */
#include "game/event/event_type_table.h"

#include <cstring>

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"

namespace {

CEventConditionTypeTable* g_conditionTypeTable = nullptr;
CEventActionTypeTable* g_actionTypeTable = nullptr;

int LoadSwitchFile(std::uint32_t fileId, std::uint8_t* switches, std::uint32_t tableTypes) {
    // Cleared here as well as in ReadTypeSwitches, since the allocator and file checks can return
    // before that function runs.
    std::memset(switches, 0, tableTypes);
    zuno::IMemoryAllocator* allocator = GetDefaultGameAllocator();
    if (allocator == nullptr) return 0;
    std::uint32_t size = 0;
    auto* image = static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, &size));
    if (image == nullptr) return 0;
    const int loaded = ReadTypeSwitches(image, size, switches, tableTypes);
    // Freed whether or not the image was accepted; the switches have been copied, so nothing
    // points into it.
    allocator->Free(image);
    return loaded;
}

template <class Table>
void ClearTable(Table* table) {
    std::memset(table->switches, 0, sizeof(table->switches));
}

}  // namespace

int ReadTypeSwitches(const std::uint8_t* image, std::uint32_t size, std::uint8_t* switches,
                     std::uint32_t tableTypes) {
    using Layout = STypeSwitchFileLayout;
    std::memset(switches, 0, tableTypes);
    zuno::CByteReader reader(image, size);
    const std::uint32_t count = reader.ReadU32();
    // All records are checked for before the first is copied. The product is formed in 64 bits so
    // that it cannot wrap and pass as a small size.
    if (reader.HasError() || count > tableTypes ||
        reader.GetRemaining() < std::uint64_t{count} * Layout::kRecordBytes)
        return 0;
    // Types from count up to tableTypes keep the 0 written above.
    for (std::uint32_t type = 0; type < count; ++type)
        switches[type] = image[Layout::kRecords + type * Layout::kRecordBytes + Layout::kSwitch];
    return 1;
}

int LoadConditionTypeTable(CEventConditionTypeTable& table) {
    return LoadSwitchFile(STypeSwitchFileLayout::kConditionFileId, table.switches,
                          CEventConditionTypeTable::kTypes);
}

int LoadActionTypeTable(CEventActionTypeTable& table) {
    return LoadSwitchFile(STypeSwitchFileLayout::kActionFileId, table.switches,
                          CEventActionTypeTable::kTypes);
}

CEventConditionTypeTable* CreateConditionTypeTable() {
    return CreateGameSingleton<CEventConditionTypeTable>(
        g_conditionTypeTable, GetDefaultGameAllocator(),
        [](CEventConditionTypeTable* table) { return LoadConditionTypeTable(*table) != 0; });
}

CEventActionTypeTable* CreateActionTypeTable() {
    return CreateGameSingleton<CEventActionTypeTable>(
        g_actionTypeTable, GetDefaultGameAllocator(),
        [](CEventActionTypeTable* table) { return LoadActionTypeTable(*table) != 0; });
}

void DestroyConditionTypeTable() {
    ReleaseGameSingleton<CEventConditionTypeTable>(g_conditionTypeTable,
                                                   ClearTable<CEventConditionTypeTable>);
}

void DestroyActionTypeTable() {
    ReleaseGameSingleton<CEventActionTypeTable>(g_actionTypeTable, ClearTable<CEventActionTypeTable>);
}

const CEventConditionTypeTable* GetConditionTypeTable() {
    return g_conditionTypeTable;
}

const CEventActionTypeTable* GetActionTypeTable() {
    return g_actionTypeTable;
}
