#include "game/sound/se_manager.h"

#include <algorithm>

#include "game/seams/seam_log.h"
#include "game/sound/music/bank_cue_table.h"
#include "game/sound/voice_line_table.h"

namespace {
CSeManager g_seManager;
constexpr int kFirstSessionBank = 4;
constexpr std::int32_t kIdCount = 128;
constexpr std::int32_t kFirstVoiceTag = 164;

// Banks 1 and 2 mark their requests.
void SetBankFlag(CSeRequest* request, std::int32_t bank) {
    if (bank == 1 || bank == 2) {
        request->flags |= CSeRequest::kBankFlag;
    } else {
        request->flags &= ~CSeRequest::kBankFlag;
    }
}
}  // namespace

CSeManager::CSeManager() {
    std::fill(std::begin(bankTag), std::end(bankTag), -1);
}

int CSeManager::LoadBank(std::int32_t slot, std::int32_t /*kind*/, std::uint32_t headerFile,
                         std::uint32_t /*dataFile*/, zuno::IMemoryAllocator* /*allocator*/,
                         zuno::IMemoryAllocator* /*fileAllocator*/) {
    RecordSeamCall("CSeManager::LoadBank");
    if (slot < 0 || slot >= kBankCount) return 0;
    bankLoaded[slot] = 1;
    bankHeaderFile[slot] = headerFile;
    return 1;
}

int CSeManager::LoadVoiceBank(std::int32_t slot, std::int32_t tag, std::uint32_t /*dataFile*/,
                              std::uint32_t headerFile, const std::uint8_t* /*selection*/,
                              zuno::IMemoryAllocator* /*allocator*/, zuno::IMemoryAllocator* /*fileAllocator*/) {
    RecordSeamCall("CSeManager::LoadVoiceBank");
    if (slot < 0 || slot >= kBankCount) return 0;
    bankLoaded[slot] = 1;
    bankHeaderFile[slot] = headerFile;
    bankTag[slot] = tag;
    return 1;
}

CSeRequest* CSeManager::PlaySe(std::int32_t bank, std::int32_t id, std::int32_t autoRelease) {
    if (static_cast<std::uint32_t>(bank) >= kBankCount || bankLoaded[bank] == 0) return nullptr;
    if (id >= kIdCount || requestPool.TestAndSetRepeat(bank, id) != 0) return nullptr;
    CSeRequest* request = requestPool.Allocate();
    if (request == nullptr) return nullptr;
    request->Init(bank, id, autoRelease);
    SetBankFlag(request, bank);
    return request;
}

CSeRequest* CSeManager::PlaySeAt(std::int32_t bank, std::int32_t id, const float* position,
                                 std::int32_t autoRelease) {
    if (static_cast<std::uint32_t>(bank) >= kBankCount || bankLoaded[bank] == 0) return nullptr;
    CSeRequest* request = requestPool.AllocateAt(bank, id, position, autoRelease);
    if (request == nullptr) return nullptr;
    SetBankFlag(request, bank);
    return request;
}

bool CSeManager::HasCue(std::int32_t bank, std::int32_t cue) const {
    if (static_cast<std::uint32_t>(bank) >= kBankCount || cue < 0) return false;
    return GetCuePriority(bankHeader[bank], bankHeaderSize[bank], static_cast<std::uint32_t>(cue)) >= 0;
}

int CSeManager::CompareCuePriority(std::int32_t slotA, std::int32_t cueA, std::int32_t slotB,
                                   std::int32_t cueB) const {
    if (static_cast<std::uint32_t>(slotA) >= kBankCount || bankHeader[slotA] == nullptr) return -1;
    if (static_cast<std::uint32_t>(slotB) >= kBankCount || bankHeader[slotB] == nullptr) return 1;
    return GetCuePriority(bankHeader[slotA], bankHeaderSize[slotA], static_cast<std::uint32_t>(cueA)) -
           GetCuePriority(bankHeader[slotB], bankHeaderSize[slotB], static_cast<std::uint32_t>(cueB));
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
    if (slot < 0 || slot >= kBankCount) return;
    if (bankTag[slot] >= kFirstVoiceTag) {
        for (auto& sets : GetVoiceLineTable().voiceSets) {
            for (std::int16_t& set : sets) {
                if (set == slot) set = -1;
            }
        }
    }
    bankLoaded[slot] = 0;
    bankTag[slot] = -1;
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
