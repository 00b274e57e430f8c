/*
 * Passes party data to and from the game system manager, checking for null first because there may
 * be no session.
 */
#include "game/battle/party_session.h"

#include "spine/game_system_manager.h"

// Callers find the total right after this many ratios, so the two counts must agree.
static_assert(CGameSystemManager::kExperienceRatios == kPartyExperienceRatios);

const float* GetPartyExperienceCurve() {
    const CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? system->experienceCurve : nullptr;
}

void NotePartnerChanged() {
    if (CGameSystemManager* system = GetGameSystemManager()) system->partnerChanged = 1;
}
