/*
 * Turns session and battle state into outgoing net records. A sender first checks that it may
 * send, then fills a record and hands it to SendOnStack, which serialises it into a stack buffer
 * of the capacity given here and shows the bytes to the sink if one is set. The result is worked
 * out apart from the write, so a record that did not fit does not change what its sender returns.
 */
#include "online/net_command.h"

#include <cstring>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "online/net_message.h"
#include "online/network_system.h"
#include "online/online_session.h"

namespace {

// The stream capacity of each sender.
constexpr std::int32_t kCommandCapacity = 12;
constexpr std::int32_t kStatusBlockCapacity = 20;
// The record takes 40 bytes: 2 of header, a 4-byte seed and two parts of 16 + 1. A capacity below
// the record's size would make the write yield 0 bytes, so it must grow with the record.
constexpr std::int32_t kBattleStartCapacity = 44;
constexpr std::int32_t kConfirmCapacity = 8;
constexpr std::int32_t kReadyCapacity = 12;
constexpr std::int32_t kStatusCapacity = 28;
constexpr std::int32_t kAllReadyCapacity = 4;
constexpr std::int32_t kBattleResultCapacity = 20;
constexpr std::int32_t kGimmickTriggerCapacity = 12;

NetSendSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Senders that ask this first return 1 before building a record, so that 1 says nothing about an
// endpoint and the sink sees no bytes.
bool Guarded() {
    return IsAloneInSession() || IsOnlineMessagingOff();
}

const COnlineChannel* Channel() {
    return GetNetworkSystem().channel;
}

// An integer because senders return it unchanged as their own result; a missing channel and a
// missing endpoint both give 0.
std::int32_t HasEndpointA() {
    const COnlineChannel* channel = Channel();
    return channel != nullptr && channel->endpointA != nullptr ? 1 : 0;
}

std::int32_t HasEndpointB() {
    const COnlineChannel* channel = Channel();
    return channel != nullptr && channel->endpointB != nullptr ? 1 : 0;
}

// The session and its channel, which every sender but the guarded ones needs.
COnlineSession* SessionWithChannel() {
    COnlineSession* session = GetOnlineSession();
    return session != nullptr && Channel() != nullptr ? session : nullptr;
}

// Null when the session has no status records; callers then send the record with its block still
// zero.
const std::uint8_t* LocalStatusBlock(const COnlineSession& session) {
    return session.statusRecords != nullptr ? session.statusRecords[0].block : nullptr;
}

}  // namespace

void SetNetSendSinkForTest(NetSendSink sink, void* context) {
    g_sink = sink;
    g_sinkContext = context;
}

std::int32_t SendOnStack(CNetMessage& record, std::uint8_t* buffer, std::int32_t capacity) {
    const std::int32_t written = WriteNetRecord(record, buffer, capacity);
    // The buffer is a local array of the sender, so the sink must copy whatever it wants to keep.
    // A failed write still reaches it, with size 0.
    if (g_sink != nullptr) g_sink(buffer, written, g_sinkContext);
    return written;
}

std::int32_t SendNetCommand(std::uint32_t command, std::int32_t value) {
    // The command is unsigned, so a negative number converted to it is huge and refused as well: 8
    // passes, 9 does not.
    if (SessionWithChannel() == nullptr || command > CNetMsgCommand::kLastCommand) return 0;
    CNetMsgCommand record;
    record.command = command;
    record.value = value;
    SendOnStack<kCommandCapacity>(record);
    return HasEndpointA();
}

std::int32_t SendStatusBlock() {
    if (Guarded()) return 1;
    const COnlineSession* session = SessionWithChannel();
    if (session == nullptr) return 0;
    CNetMsgStatusBlock record;
    if (const std::uint8_t* block = LocalStatusBlock(*session)) std::memcpy(record.block, block, sizeof(record.block));
    SendOnStack<kStatusBlockCapacity>(record);
    return HasEndpointB();
}

std::int32_t COnlineSession::SendBattleStart() {
    if (Guarded()) return 1;
    if (Channel() == nullptr) return 0;
    CNetMsgBattleStart record;
    record.sharedSeed = sharedSeed;
    if (statusRecords != nullptr) {
        // The record has room for two players, so kPlayerCount must not exceed 2.
        for (int i = 0; i < kPlayerCount; ++i) {
            std::memcpy(record.blocks[i], statusRecords[i].block, sizeof(record.blocks[i]));
            // Only the low byte of written travels.
            record.statusWords[i] = static_cast<std::uint8_t>(statusRecords[i].written);
        }
    }
    SendOnStack<kBattleStartCapacity>(record);
    return 0;
}

std::int32_t SendConfirmValue() {
    if (Guarded()) return 1;
    const COnlineSession* session = SessionWithChannel();
    if (session == nullptr) return 0;
    CNetMsgConfirm record;
    // Without player entries the value goes out as 0, the same as a confirmed value of 0.
    record.value = session->playerEntries != nullptr ? session->playerEntries[0].confirmedValue : 0;
    SendOnStack<kConfirmCapacity>(record);
    return HasEndpointA();
}

std::int32_t SendReadyMessage() {
    if (SessionWithChannel() == nullptr) return 0;
    CNetMsgReady record;
    record.value = 0;
    SendOnStack<kReadyCapacity>(record);
    return HasEndpointA();
}

std::int32_t SendStatusMessage() {
    const COnlineSession* session = SessionWithChannel();
    if (session == nullptr) return 0;
    CNetMsgStatus record;
    if (const std::uint8_t* block = LocalStatusBlock(*session)) {
        std::memcpy(record.block, block, sizeof(record.block));
        const std::uint8_t* growth = block + COnlineStatusRecord::kGrowthValue;
        // Joins two bytes, low one first, whatever the machine's byte order or the address's
        // alignment: 0x34 then 0x12 gives 0x1234.
        record.growthValue = static_cast<std::uint16_t>(growth[0] | growth[1] << 8);
    }
    record.randomState = RandomState.load();
    SendOnStack<kStatusCapacity>(record);
    return HasEndpointA();
}

std::int32_t COnlineSession::SendAllReady() {
    if (Guarded()) return 1;
    if (Channel() == nullptr) return 0;
    CNetMsgAllReady record;
    SendOnStack<kAllReadyCapacity>(record);
    return HasEndpointA();
}

std::int32_t SendBattleResult() {
    if (Guarded()) return 1;
    // Checked before the pending flag is touched, so a result that finds no channel stays waiting
    // for a later call.
    if (Channel() == nullptr) return 0;
    SNetMessageBookkeeping& bookkeeping = GetNetMessageBookkeeping();
    if (bookkeeping.battleEndPending == 0) return 1;
    // Cleared before the write, so one pending result gives one record and a repeated call returns
    // 1 above.
    bookkeeping.battleEndPending = 0;
    CNetMsgBattleResult record;
    record.resultKind = bookkeeping.battleResultKind;
    const CBattleMission* mission = GetBattleMission();
    // Without a mission the clock and the message flag go out as 0, but the result is still sent.
    record.clockValue = mission != nullptr ? static_cast<std::int32_t>(mission->missionTimer) : 0;
    record.reserved = 0;
    record.messageFlag = mission != nullptr ? mission->byte0 : 0;
    SendOnStack<kBattleResultCapacity>(record);
    return 0;
}

std::int32_t SendGimmickTrigger(std::uint16_t serial, std::uint16_t unit) {
    if (SessionWithChannel() == nullptr) return 0;
    CNetMsgGimmickTrigger record;
    record.controllerGroup = serial;
    record.controller = unit;
    SendOnStack<kGimmickTriggerCapacity>(record);
    return HasEndpointA();
}
