#include "game/unit/attack_instance.h"

#include "game/seams/seam_log.h"

bool CAttackInstance::ReleaseFromPool() {
    RecordSeamCall("CAttackInstance::ReleaseFromPool");
    const bool live = (flags & kFlagLive) != 0;
    flags &= ~kFlagLive;
    return live;
}

namespace {

std::int32_t lastAttackId = 0;

}  // namespace

void CAttackInstance::Launch(CUnit* launcher, const std::uint8_t* attackRow, const zuno::S_VECTOR4 (&at)[4]) {
    RecordSeamCall("CAttackInstance::Launch");
    flags = kFlagLive;
    owner = launcher;
    row = attackRow;
    for (int i = 0; i < 4; ++i) placement[i] = at[i];
    attackId = ++lastAttackId;
}
