#include "game/unit/attack_instance.h"

#include "game/seams/seam_log.h"

bool CAttackInstance::ReleaseFromPool() {
    RecordSeamCall("CAttackInstance::ReleaseFromPool");
    const bool live = (flags & kFlagLive) != 0;
    flags &= ~kFlagLive;
    return live;
}
