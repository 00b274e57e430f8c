#include "game/camera/unit_model.h"

#include "math/byte_reader.h"
#include "game/battle/battle_manager.h"
#include "game/camera/swing_chain.h"
#include "game/data/game_database_format.h"
#include "game/seams/seam_log.h"

int CUnitModel::Create(CUnit* /*unit*/, std::int32_t type, std::int32_t /*modelParam*/,
                       std::int32_t costumeId, std::uint32_t /*modelVariant*/, bool bodyKind) {
    RecordSeamCall("CUnitModel::Create");
    ReleaseSwingChain();
    // Units of the body kind swing a chain; without a free one the unit runs without it.
    if (bodyKind) AttachSwingChain();
    modelTypeId = static_cast<std::int16_t>(type);
    costume = static_cast<std::int16_t>(costumeId);
    // The character data stands for the model record: its width as the depth, and its height.
    if (characterData != nullptr) {
        recordSizes[0] = zuno::LoadU16(characterData + SCharacterRowLayout::kWidth);
        recordSizes[1] = zuno::LoadU16(characterData + SCharacterRowLayout::kHeight);
    }
    return 1;
}

void CUnitModel::StartColorFlash(const zuno::S_VECTOR4& colour, float inSeconds, float outSeconds) {
    RecordSeamCall("CUnitModel::StartColorFlash");
    flashColour = colour;
    flashTimes[0] = inSeconds;
    flashTimes[1] = outSeconds;
}

void CUnitModel::StartModelEffect() {
    RecordSeamCall("CUnitModel::StartModelEffect");
    ++modelEffectCount;
}

bool CUnitModel::AttachSwingChain() {
    swingChain = BattleSwingChains.Acquire();
    if (swingChain == nullptr) return false;
    swingChain->Attach();
    return true;
}

void CUnitModel::ReleaseSwingChain() {
    if (swingChain == nullptr) return;
    BattleSwingChains.Release(swingChain);
    swingChain = nullptr;
}

void CUnitModel::Release() {
    RecordSeamCall("CUnitModel::Release");
    ReleaseSwingChain();
    instance = nullptr;
    characterData = nullptr;
    modelTypeId = -1;
    costume = -1;
}

void CUnitModel::SetPartStatePattern(std::int32_t part, std::uint8_t pattern, float blend) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.statePattern = pattern;
    look.stateBlend = blend;
    look.displayBits |= kPartState;
    stateMask |= 1u << (part & 31);
}

void CUnitModel::ClearPartState(std::int32_t part) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.statePattern = SUnitModelPartLook::kNoPattern;
    look.displayBits &= static_cast<std::uint8_t>(~kPartState);
    stateMask &= ~(1u << (part & 31));
}

void CUnitModel::StartPartPattern(std::int32_t part, std::uint8_t pattern, float blend) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.requestPattern = pattern;
    look.requestBlend = blend;
    requestMask |= 1u << (part & 31);
}

void CUnitModel::ResetPartPattern(std::int32_t part, float blend) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.requestPattern = SUnitModelPartLook::kNoPattern;
    look.requestBlend = blend;
    requestMask &= ~(1u << (part & 31));
}

void CUnitModel::StartPartColourFade(std::int32_t part, const std::uint8_t* entry, std::int32_t phase) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.colourMode = SUnitModelPartLook::kColourFade;
    look.colourEntry = entry;
    look.colourPhase = phase;
}

void CUnitModel::StartPartColourPulse(std::int32_t part, const std::uint8_t* entry, std::int32_t phase) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.colourMode = SUnitModelPartLook::kColourPulse;
    look.colourEntry = entry;
    look.colourPhase = phase;
}

void CUnitModel::StopPartColour(std::int32_t part) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.colourMode = SUnitModelPartLook::kColourNone;
    look.colourEntry = nullptr;
    look.colourTimeLeft = 0.0f;
}
