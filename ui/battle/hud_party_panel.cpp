#include "ui/battle/hud_party_panel.h"

#include "game/seams/seam_log.h"

int CHudPartyPanel::Init(std::int32_t slots, std::int32_t owner) {
    RecordSeamCall("CHudPartyPanel::Init");
    CHudWidget::Init(slots, owner);
    partnerCharacter = kNoCharacter;
    pendingIconKind = kNoIconRequest;
    pendingIconValue = 0;
    cutInRunning = 0;
    return 1;
}
