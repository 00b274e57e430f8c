#include "game/render/draw_pass_table.h"

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

CDrawPassTable* CreateDrawPassTable(zuno::IMemoryAllocator* allocator,
                                    zuno::IMemoryAllocator* secondAllocator) {
    RecordSeamCall("CreateDrawPassTable");
    if (CDrawPassTable* existing = GetDrawPassTable()) return existing;
    auto* table = NewGameObjectOfSize<CDrawPassTable>(allocator, CDrawPassTable::kBytes);
    if (table == nullptr) return nullptr;
    table->owner = allocator;
    table->secondAllocator = secondAllocator;
    BattleManagerTable[kDrawPassTableSlot] = table;
    return table;
}

void FreeDrawPassTable() {
    CDrawPassTable* table = GetDrawPassTable();
    if (table == nullptr) return;
    RecordSeamCall("FreeDrawPassTable");
    DeleteGameObject(table, table->owner);
    BattleManagerTable[kDrawPassTableSlot] = nullptr;
}

CDrawPassTable* GetDrawPassTable() {
    return static_cast<CDrawPassTable*>(BattleManagerTable[kDrawPassTableSlot]);
}

void BindShaderTables(CDrawPassTable* table) {
    RecordSeamCall("BindShaderTables");
    if (table != nullptr) table->shaderTablesBound = 1;
}
