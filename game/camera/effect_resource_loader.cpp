/*
 * Fills one effect resource slot from archive files, with the virtual getters deciding which slot
 * and which files. A full Load opens the list, makes textures and meshes, then creates the effects
 * and their info, and releases the slot when a step fails. The steps can also run apart: OpenList
 * first, LoadEffects later with a narrower mask. The stage, character and file loaders derive
 * their ids from the stored parameter, so it has to be stored before an id is asked for.
 * loadedParameter follows it only when LoadEffects succeeds.
 */
#include "game/camera/effect_resource_loader.h"

#include "app/file_read_manager.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/effect_set.h"

CEffectResourceSlot* CEffectResourceLoader::GetSlot() const {
    const std::int32_t index = GetSlotIndex();
    return index >= 0 && index < kSlotCount ? &slots[index] : nullptr;
}

zuno::IMemoryAllocator* CEffectResourceLoader::GetAllocator() const {
    const CFileReadManager* files = GetFileReadManager();
    return files != nullptr ? files->GetDefaultAllocator() : nullptr;
}

int CEffectResourceLoader::Load(std::int32_t value) {
    CEffectResourceSlot* slot = GetSlot();
    parameter = value;
    const std::int32_t list = GetListFileId();
    const std::int32_t data = GetDataFileId();
    const std::int32_t extra = GetExtraFileId();
    // A kNoFile step counts as done, and the chain stops at the first failure. The list goes first
    // because opening it drops the old effects before their textures and meshes are replaced.
    if ((list != kNoFile && slot->OpenList(list) == 0) ||
        (data != kNoFile && slot->LoadTextures(data, GetAllocator(), GetLoadFlags()) == 0) ||
        (extra != kNoFile && slot->LoadExtra(extra, GetAllocator()) == 0)) {
        slot->Release();
        return 0;
    }
    // The mask has no buffer; the flag alone selects every index.
    CEffectLoadMask everything;
    everything.loadEverything = 1;
    if (LoadEffects(everything, nullptr) == 0) {
        Unload();
        return 0;
    }
    return 1;
}

void CEffectResourceLoader::Unload() {
    if (CEffectResourceSlot* slot = GetSlot()) slot->Release();
    loaded = false;
}

int CEffectResourceLoader::OpenList(std::int32_t value, bool withTextures) {
    CEffectResourceSlot* slot = GetSlot();
    parameter = value;
    const std::int32_t list = GetListFileId();
    if (list != kNoFile && slot->OpenList(list) == 0) return 0;
    // Unlike Load, a failure here leaves in the slot what the earlier steps made.
    if (withTextures && LoadTextures() == 0) return 0;
    const std::int32_t extra = GetExtraFileId();
    return extra == kNoFile || slot->LoadExtra(extra, GetAllocator()) != 0 ? 1 : 0;
}

int CEffectResourceLoader::LoadTextures() {
    const std::int32_t data = GetDataFileId();
    if (data == kNoFile) return 1;
    return GetSlot()->LoadTextures(data, GetAllocator(), GetLoadFlags());
}

int CEffectResourceLoader::LoadEffects(const CEffectLoadMask& mask, zuno::IMemoryAllocator* effectAllocator) {
    CEffectResourceSlot* slot = GetSlot();
    // Textures and meshes fall back to slot 0 independently. The kSlot4 files name neither, so
    // slot 0 has to be loaded before that loader can succeed.
    const CEffectResourceSlot& shared = slots[0];
    zuno::CCountedResource* textures = slot->textureSet != nullptr ? slot->textureSet : shared.textureSet;
    zuno::CEffectMeshContainer* meshes = slot->meshContainer != nullptr ? slot->meshContainer : shared.meshContainer;
    if (textures == nullptr || meshes == nullptr) return 0;
    const std::int32_t list = GetListFileId();
    // Without a list, as for kShared, nothing is created: having textures and meshes is enough to
    // count as loaded.
    if (list != kNoFile) {
        if (slot->LoadEffects(list, mask, textures, meshes, GetAllocator(), effectAllocator) == 0) return 0;
        const std::int32_t info = GetInfoFileId();
        const int described =
            info != kNoFile ? slot->LoadEffectInfo(info) : slot->MakeDefaultEffectInfo(GetSlotIndex());
        if (described == 0) {
            slot->ReleaseEffects();
            return 0;
        }
    }
    loadedParameter = parameter;
    loaded = true;
    return 1;
}

zuno::IMemoryAllocator* CFixedEffectLoader::GetAllocator() const {
    return residentAllocator != nullptr ? residentAllocator : CEffectResourceLoader::GetAllocator();
}

int CBattleEffectLoader::Load(std::int32_t) {
    // Neither the parameter nor the slot is touched, so effects already there stay.
    return 0;
}

int CStageEffectLoader::Load(std::int32_t value) {
    // Value 24 reads list 5453; 25 would give 5454, which is character 0's extra file. The refused
    // value is still stored, so GetListFileId answers kNoFile afterwards.
    if (value < 0 || value >= kStageValues) {
        parameter = value;
        Unload();
        return 0;
    }
    return CEffectResourceLoader::Load(value);
}

std::int32_t CStageEffectLoader::GetListFileId() const {
    return parameter >= 0 && parameter < kStageValues ? kFirstList + parameter : kNoFile;
}

int CCharacterEffectLoader::Load(std::int32_t value) {
    // Character 120 reads extra 5574, data 5695 and list 5816. For 121 the extra id would be 5575,
    // character 0's data file.
    if (value < 0 || value >= kCharacters) {
        parameter = value;
        Unload();
        return 0;
    }
    return CEffectResourceLoader::Load(value);
}

std::int32_t CCharacterEffectLoader::GetListFileId() const {
    return HasCharacter() ? kFirstList + parameter : kNoFile;
}

std::int32_t CCharacterEffectLoader::GetDataFileId() const {
    return HasCharacter() ? kFirstData + parameter : kNoFile;
}

std::int32_t CCharacterEffectLoader::GetExtraFileId() const {
    return HasCharacter() ? kFirstExtra + parameter : kNoFile;
}
