#include "game/sound/voice_line_table.h"

#include <algorithm>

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

void PreloadVoiceFiles(std::int32_t /*unused*/, const std::int32_t* fileNumbers, std::int32_t count,
                       std::int32_t /*unused2*/) {
    RecordSeamCall("PreloadVoiceFiles");
    g_preload.count = 0;
    if (fileNumbers == nullptr) return;
    g_preload.count = std::clamp(count, 0, SVoicePreload::kCapacity);
    std::copy(fileNumbers, fileNumbers + g_preload.count, g_preload.fileNumbers);
}

const SVoicePreload& GetVoicePreload() {
    return g_preload;
}
