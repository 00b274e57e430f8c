#include "online/online_session_machine.h"

#include <optional>

#include "game/seams/seam_log.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "ui/system_message_window.h"

namespace {
// The session the machine makes when none exists.
std::optional<COnlineSession> g_ownSession;

constexpr std::int32_t kShutdownDone = 2;
}  // namespace

void COnlineSessionMachine::Start() {
    RecordSeamCall("COnlineSessionMachine::Start");
    CSystemMessageWindow& window = GetSystemMessageWindow();
    if (window.pendingError != CSystemMessageWindow::kErrorConnectionLost) window.pendingError = 0;
    state = kStateStarted;
    if (GetOnlineSession() == nullptr) SetOnlineSession(&g_ownSession.emplace());
}

bool IsSessionEstablished() {
    RecordSeamCall("IsSessionEstablished");
    const COnlineSessionMachine* machine = GetNetworkSystem().sessionMachine;
    const COnlineSession* session = GetOnlineSession();
    return machine != nullptr && session != nullptr &&
           machine->state == COnlineSessionMachine::kStateEstablished &&
           session->state == COnlineSession::kStateEstablished && machine->channelReady != 0;
}

bool WaitSessionShutdown() {
    RecordSeamCall("WaitSessionShutdown");
    CNetworkSystem& system = GetNetworkSystem();
    if (system.sessionMachine == nullptr) return true;
    if (system.shutdownPhase < kShutdownDone) ++system.shutdownPhase;
    if (system.shutdownPhase < kShutdownDone) return false;
    system.DestroySessionMachine();
    if (g_ownSession.has_value() && GetOnlineSession() == &*g_ownSession) {
        SetOnlineSession(nullptr);
        g_ownSession.reset();
    }
    return true;
}

void ResetOnlineMessageState() {
    RecordSeamCall("ResetOnlineMessageState");
}
