#include "game/sound/voice_line_table.h"

#include <algorithm>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"

namespace {
CVoiceLineTable g_voiceLines;
SVoicePreload g_preload = {};
}  // namespace

void CVoiceLineTable::ResetHistory() {
    RecordSeamCall("CVoiceLineTable::ResetHistory");
    std::fill(std::begin(history), std::end(history), 0);
}

void CVoiceLineTable::ClearVoiceFlags() {
    RecordSeamCall("CVoiceLineTable::ClearVoiceFlags");
    std::fill(std::begin(flags), std::end(flags), std::uint16_t{0});
    std::fill(std::begin(history), std::end(history), 0);
}

int CVoiceLineTable::LoadSets(std::int32_t /*all*/) {
    RecordSeamCall("CVoiceLineTable::LoadSets");
    return 1;
}

void CVoiceLineTable::Update(std::int32_t /*unused*/) {
    RecordSeamCall("CVoiceLineTable::Update");
}

CVoiceLineTable& GetVoiceLineTable() {
    return g_voiceLines;
}

int PreloadVoiceFiles(std::int32_t /*unused*/, const std::int32_t* fileNumbers, std::int32_t count,
                      std::int32_t /*unused2*/) {
    RecordSeamCall("PreloadVoiceFiles");
    ReleaseVoicePreload();
    const CFileReadManager* reads = GetFileReadManager();
    const std::int32_t taken = fileNumbers != nullptr ? std::clamp(count, 0, SVoicePreload::kCapacity) : 0;
    if (taken == 0 || reads == nullptr) return 0;
    zuno::IMemoryAllocator* allocator = reads->GetDefaultAllocator();
    const auto blockBytes = static_cast<std::int32_t>(sizeof(SVoicePreloadEntry)) * taken;
    auto* entries = static_cast<SVoicePreloadEntry*>(allocator->Allocate(blockBytes, &kGameAllocInfo));
    if (entries == nullptr) return 0;
    for (std::int32_t i = 0; i < taken; ++i) {
        entries[i] = {fileNumbers[i], static_cast<std::uint32_t>(blockBytes), 0, 0};
    }
    g_preload.count = taken;
    g_preload.entries = entries;
    g_preload.allocator = allocator;
    return 1;
}

void ReleaseVoicePreload() {
    if (g_preload.entries != nullptr) g_preload.allocator->Free(g_preload.entries);
    g_preload = {};
}

const SVoicePreload& GetVoicePreload() {
    return g_preload;
}
