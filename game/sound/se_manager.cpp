#include "game/sound/se_manager.h"

#include "game/seams/seam_log.h"

namespace {
CSeManager g_seManager;
constexpr int kFirstSessionBank = 4;
}  // namespace

int CSeManager::LoadBank(std::int32_t slot, std::int32_t /*kind*/, std::uint32_t headerFile,
                         std::uint32_t /*dataFile*/, zuno::IMemoryAllocator* /*allocator*/,
                         zuno::IMemoryAllocator* /*fileAllocator*/) {
    RecordSeamCall("CSeManager::LoadBank");
    if (slot < 0 || slot >= kBankCount) return 0;
    bankLoaded[slot] = 1;
    bankHeaderFile[slot] = headerFile;
    return 1;
}

int CSeManager::LoadStageSounds(std::int32_t /*map*/) {
    RecordSeamCall("CSeManager::LoadStageSounds");
    bankLoaded[kStageBank] = 1;
    return 1;
}

int CSeManager::LoadStageSounds2(std::int32_t /*map*/) {
    RecordSeamCall("CSeManager::LoadStageSounds2");
    bankLoaded[kSecondStageBank] = 1;
    return 1;
}

void CSeManager::UnloadBank(std::int32_t slot) {
    switch (slot) {
        case kStageBank:
            RecordSeamCall("CSeManager::UnloadBank(5)");
            break;
        case kSecondStageBank:
            RecordSeamCall("CSeManager::UnloadBank(6)");
            break;
        default:
            RecordSeamCall("CSeManager::UnloadBank");
            break;
    }
    if (slot >= 0 && slot < kBankCount) bankLoaded[slot] = 0;
}

void CSeManager::StopAmbient() {
    RecordSeamCall("CSeManager::StopAmbient");
}

void CSeManager::ReleaseSessionSounds() {
    RecordSeamCall("CSeManager::ReleaseSessionSounds");
    for (int bank = kFirstSessionBank; bank < kBankCount; ++bank) bankLoaded[bank] = 0;
}

CSeManager& GetSeManager() {
    return g_seManager;
}
