/*
 * Keeps one CDrawPassTable in a slot of BattleManagerTable: the shared singleton helpers create
 * and release it there, and the getter casts the slot's untyped pointer back.
 */
#include "game/render/draw_pass_table.h"

#include "app/game_singleton.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

CDrawPassTable* CreateDrawPassTable(zuno::IMemoryAllocator* allocator,
                                    zuno::IMemoryAllocator* secondAllocator) {
    RecordSeamCall("CreateDrawPassTable");
    // The helper takes a single allocator, so the lambda stores the second one.
    return CreateGameSingleton<CDrawPassTable>(
        BattleManagerTable[kDrawPassTableSlot], allocator,
        [secondAllocator](CDrawPassTable* table) { table->secondAllocator = secondAllocator; });
}

void FreeDrawPassTable() {
    ReleaseGameSingleton<CDrawPassTable>(BattleManagerTable[kDrawPassTableSlot],
                                         [](CDrawPassTable*) { RecordSeamCall("FreeDrawPassTable"); });
}

CDrawPassTable* GetDrawPassTable() {
    return static_cast<CDrawPassTable*>(BattleManagerTable[kDrawPassTableSlot]);
}

void BindShaderTables(CDrawPassTable* table) {
    RecordSeamCall("BindShaderTables");
    // A null table is still logged, then ignored.
    if (table != nullptr) table->shaderTablesBound = 1;
}
