// A record as a peer would send it: the input's first byte picks the sending player (0, 1 or the refused 2,
// low two bits modulo 3), whether messaging is off (bit 2) and whether the session has others in it (bit
// 3); the rest is the record, received against a set-up session, its channel and a small roster. Whatever
// the bytes, nothing is read or written outside the record, the roster or the session's tables.
#include <cstdlib>
#include <cstring>

#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "online/net_message.h"
#include "online/net_receive.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"

namespace {

constexpr std::uint8_t kMessagingOff = 0x4;
constexpr std::uint8_t kWithOthers = 0x8;
constexpr int kOfficers = 3;

COfficer g_officers[kOfficers];

// The session machine's start, once: the pool, the session, its channel and the registry; and a roster of
// three officers for the officer command.
void EnterOnlineWorld() {
    static const bool entered = [] {
        fuzz::EnterGameWorld();
        if (CProgressRecord::Create(GetPool(1)) != 1) std::abort();
        CNetworkSystem& network = GetNetworkSystem();
        network.InitMessagePool();
        COnlineSessionMachine* machine = network.CreateSessionMachine();
        if (machine == nullptr) std::abort();
        machine->Start();
        if (GetOnlineSession() == nullptr || network.factoryTable == nullptr) std::abort();
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) std::abort();
        for (COfficer& officer : g_officers) roster->officerTable.PushBack(&officer);
        return true;
    }();
    (void)entered;
}

fuzz::Bytes Seed(CNetMessage& record, std::uint8_t shape) {
    fuzz::Bytes bytes(1 + kNetLargestRecordBytes);
    bytes[0] = shape;
    const std::int32_t size = WriteNetRecord(record, bytes.data() + 1, kNetLargestRecordBytes);
    bytes.resize(1 + static_cast<std::size_t>(size));
    return bytes;
}

// Every kind as its factory makes it, from player 1 with others in the session; then a full event batch,
// a whole unit state, a named peer and the officer command.
std::vector<fuzz::Bytes> Seeds() {
    EnterOnlineWorld();
    std::vector<fuzz::Bytes> seeds;
    for (const SNetMessageKind& kind : kNetMessageKinds) {
        CNetMessage* record = kind.create();
        if (record == nullptr) std::abort();
        record->headerValue = CNetMessage::kHeaderFromSender;
        seeds.push_back(Seed(*record, 1 | kWithOthers));
        delete record;
    }
    CNetMsgEventBatch batch;
    batch.count = CNetMsgEventBatch::kMaxEntries;
    seeds.push_back(Seed(batch, 1 | kWithOthers));
    CNetMsgUnitState state;
    state.kind = CNetMsgUnitState::kKindFull;
    state.x = 1.5f;
    seeds.push_back(Seed(state, 0 | kWithOthers));
    CNetMsgPeerName name;
    std::memcpy(name.name, "Peer [1] 100%", 14);
    seeds.push_back(Seed(name, 1));
    CNetMsgCommand command;
    command.command = 8;
    command.value = 2;
    seeds.push_back(Seed(command, 1 | kWithOthers));
    return seeds;
}

void Run(fuzz::Input input) {
    if (input.empty()) return;
    EnterOnlineWorld();
    const std::uint8_t shape = input[0];
    COnlineSession* session = GetOnlineSession();
    session->Release();
    session->SetUp();
    session->memberCount = (shape & kWithOthers) != 0 ? 2 : 1;
    CProgressRecord* record = GetProgressRecord();
    record->SetRunWord(kRunOnlineFlags, (shape & kMessagingOff) != 0 ? 0x2 : 0);
    const fuzz::Input bytes = input.subspan(1);
    const std::int32_t result =
        ReceiveNetRecord(bytes.data(), static_cast<std::int32_t>(bytes.size()), (shape & 0x3) % 3);
    if (result != 0 && result != 1) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(net_record, Seeds, Run)
