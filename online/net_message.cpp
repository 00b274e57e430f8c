#include "online/net_message.h"

#include <cstring>

#include "app/game_session_param.h"
#include "game/seams/seam_log.h"
#include "online/network_system.h"

namespace {

template <typename Kind>
CNetMessage* CreateRecord() {
    void* place = AllocOnlineBlock(static_cast<std::int32_t>(sizeof(Kind)));
    if (place == nullptr) return nullptr;
    auto* record = new (place) Kind;
    record->headerValue = CNetMessage::kHeaderFromFactory;
    return record;
}

// Type 1 carries the host's session parameters, which start from their defaults.
CNetMessage* CreatePlayerInfo() {
    CNetMessage* record = CreateRecord<CNetMsgPlayerInfo>();
    if (record == nullptr) return nullptr;
    CGameSessionParam defaults;
    defaults.Reset();
    static_assert(sizeof(defaults.words) <= sizeof(CNetMsgPlayerInfo::body));
    std::memcpy(static_cast<CNetMsgPlayerInfo*>(record)->body, defaults.words, sizeof(defaults.words));
    return record;
}

template <typename Kind>
constexpr SNetMessageKind Entry() {
    return {Kind::kNumber, Kind::kRecordBytes, &Kind::typeNumber, CreateRecord<Kind>};
}

}  // namespace

const SNetMessageKind kNetMessageKinds[kNetMessageKindCount] = {
    Entry<CNetMsgPeerName>(),
    {CNetMsgPlayerInfo::kNumber, CNetMsgPlayerInfo::kRecordBytes, &CNetMsgPlayerInfo::typeNumber,
     CreatePlayerInfo},
    Entry<CNetMsgStatusBlock>(),
    Entry<CNetMsgBattleStart>(),
    Entry<CNetMsgConfirm>(),
    Entry<CNetMsgReady>(),
    Entry<CNetMsgStatus>(),
    Entry<CNetMsgAllReady>(),
    Entry<CNetMsgEventBatch>(),
    Entry<CNetMsgBattleResult>(),
    Entry<CNetMsgSquadTargets>(),
    Entry<CNetMsgMemberDefeated>(),
    Entry<CNetMsgPlayerUnitState>(),
    Entry<CNetMsgSquadWeakened>(),
    Entry<CNetMsgAreaEvent>(),
    Entry<CNetMsgGroupAddSquad>(),
    Entry<CNetMsgAreaCounter>(),
    Entry<CNetMsgOfficerPlacement>(),
    Entry<CNetMsgOfficerHandover>(),
    Entry<CNetMsgGroupOrder>(),
    Entry<CNetMsgSquadEvent>(),
    Entry<CNetMsgOfficerRecover>(),
    Entry<CNetMsgUnused23>(),
    Entry<CNetMsgGimmickTrigger>(),
    Entry<CNetMsgPlayerSpecial>(),
    Entry<CNetMsgPlayerLinkFlag>(),
    Entry<CNetMsgCommand>(),
    Entry<CNetMsgUnused29>(),
    Entry<CNetMsgUnitState>(),
    Entry<CNetMsgSquadDamage>(),
    Entry<CNetMsgUnitMotion>(),
    Entry<CNetMsgUnitMove>(),
    Entry<CNetMsgSquadPosition>(),
    Entry<CNetMsgUnused35>(),
    Entry<CNetMsgAreaCaptains>(),
    Entry<CNetMsgOfficerValue>(),
};

std::int32_t CNetMessage::Apply(std::int32_t) {
    RecordSeamCall("CNetMessage::Apply");
    return 1;
}

void CNetMessage::operator delete(void* pointer) {
    FreeOnlineBlock(pointer);
}

SNetMessageBookkeeping& GetNetMessageBookkeeping() {
    static SNetMessageBookkeeping bookkeeping;
    return bookkeeping;
}
