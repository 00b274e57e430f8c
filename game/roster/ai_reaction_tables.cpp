#include "game/roster/ai_reaction_tables.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

void CAiReactionTables::Init() {
    RecordSeamCall("CAiReactionTables::Init");
}

void CAiReactionTables::ReleaseAll() {
    RecordSeamCall("CAiReactionTables::ReleaseAll");
}

int CAiReactionTables::LoadListA(std::uint32_t, zuno::IMemoryAllocator*) {
    RecordSeamCall("CAiReactionTables::LoadListA");
    return 1;
}

int CAiReactionTables::LoadListB(std::uint32_t, zuno::IMemoryAllocator*) {
    RecordSeamCall("CAiReactionTables::LoadListB");
    return 1;
}

int CAiReactionTables::LoadSurroundPatterns(zuno::IMemoryAllocator*) {
    RecordSeamCall("CAiReactionTables::LoadSurroundPatterns");
    return 1;
}

namespace {
CAiReactionTables* g_reactionTables = nullptr;
}

CAiReactionTables* CAiReactionTables::Create(zuno::IMemoryAllocator* allocator) {
    Release();
    CAiReactionTables* tables = NewGameObject<CAiReactionTables>(allocator);
    if (tables == nullptr) return nullptr;
    tables->allocator = allocator;
    tables->Init();
    g_reactionTables = tables;
    return tables;
}

void CAiReactionTables::Release() {
    CAiReactionTables* tables = g_reactionTables;
    if (tables == nullptr) return;
    tables->ReleaseAll();
    g_reactionTables = nullptr;
    DeleteGameObject(tables, tables->allocator);
}

CAiReactionTables* CAiReactionTables::Get() {
    return g_reactionTables;
}
