#include "game/roster/ai_reaction_tables.h"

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
