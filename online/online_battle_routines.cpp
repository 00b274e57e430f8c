/*
 * Reports the peer-lost word and advances the session machine's message timers, recording each
 * call first, so a call without a machine is recorded too.
 */
#include "online/online_battle_routines.h"

#include "game/seams/seam_log.h"
#include "online/network_system.h"
#include "online/online_session_machine.h"

bool IsOnlinePeerLost() {
    RecordSeamCall("IsOnlinePeerLost");
    return GetNetworkSystem().peerLost != 0;
}

void UpdateOnlineMessages(float step) {
    RecordSeamCall("UpdateOnlineMessages");
    COnlineSessionMachine* machine = GetNetworkSystem().sessionMachine;
    if (machine == nullptr) return;
    for (float& timer : machine->messageTimers) timer += step;
}
