#include "online/online_session_machine.h"

#include "game/seams/seam_log.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "online/system_message_service.h"

namespace {
constexpr std::int32_t kShutdownDone = 2;
ISystemMessageService* g_messages = nullptr;
}  // namespace

void COnlineSessionMachine::Start() {
    RecordSeamCall("COnlineSessionMachine::Start");
    if (g_messages != nullptr) g_messages->ClearPendingError();
    state = kStateStarted;
    CNetworkSystem& network = GetNetworkSystem();
    COnlineSession* session = network.session != nullptr ? network.session : network.CreateSession();
    if (session != nullptr) session->SetUp();
    if (network.channel == nullptr) {
        COnlineChannel* channel = network.CreateChannel();
        if (channel != nullptr && channel->state == COnlineChannel::kStateNone)
            channel->state = COnlineChannel::kStateCreated;
    }
    RegisterNetMessageFactories();
}

bool IsSessionEstablished() {
    RecordSeamCall("IsSessionEstablished");
    const COnlineSessionMachine* machine = GetNetworkSystem().sessionMachine;
    const COnlineSession* session = GetOnlineSession();
    return machine != nullptr && session != nullptr &&
           machine->state == COnlineSessionMachine::kStateEstablished &&
           session->status == COnlineSession::kStatusEstablished && machine->channelReady != 0;
}

bool WaitSessionShutdown() {
    RecordSeamCall("WaitSessionShutdown");
    CNetworkSystem& system = GetNetworkSystem();
    if (system.sessionMachine == nullptr) return true;
    if (system.shutdownPhase < kShutdownDone) ++system.shutdownPhase;
    if (system.shutdownPhase < kShutdownDone) return false;
    system.DestroySessionMachine();
    if (system.channel != nullptr) system.channel->ReleaseEndpoints();
    if (system.session != nullptr) system.session->Release();
    return true;
}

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

void SetSystemMessageService(ISystemMessageService* service) {
    g_messages = service;
}

ISystemMessageService* GetSystemMessageService() {
    return g_messages;
}
