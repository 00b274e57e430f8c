// What the session kinds do on the machine that receives them.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/ptr_array.h"
#include "flow/scene_state_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "online/net_command.h"
#include "online/net_message.h"
#include "online/network_system.h"
#include "online/online_session.h"

namespace {

// Online flags (the progress record's online flags word).
constexpr std::uint32_t kOnlineFlagAnswered = 0x40;
// Splits the roles of the two machines: without this flag a status message is answered and its
// random state taken over, with it a ready value of 1 counts as the peer's answer.
constexpr std::uint32_t kOnlineFlagCommits = 0x100;
constexpr std::uint32_t kOnlineFlagPeerNamed = 0x200;
constexpr std::uint32_t kOnlineFlagReady = 0x400;
constexpr std::uint32_t kOnlineFlagCommand7Zero = 0x800;
constexpr std::uint32_t kOnlineFlagCommand7One = 0x1000;
constexpr std::uint32_t kOnlineFlagCommand2 = 0x8000;
// Session flags the kinds set.
constexpr std::uint32_t kSessionFlag2 = 0x2;
constexpr std::uint32_t kSessionStartArrived = 0x4;
constexpr std::uint32_t kSessionAllReady = 0x8;
constexpr std::uint32_t kSessionReadyMachine = 0x100;
constexpr std::uint32_t kSessionPeerReady = 0x200;
constexpr std::uint32_t kSessionPeerAnswered = 0x400;
constexpr std::uint32_t kSessionStatusArrived = 0x800;
// Bits of the battle progress flag word.
constexpr std::uint32_t kProgressFlagBlocked = 0x8;
constexpr std::uint32_t kProgressFlagResult = 0x200;
constexpr std::uint32_t kProgressFlagCommand6 = 0x1000;
// Places in the progress record.
constexpr std::size_t kResultBannerWord = 166064;
constexpr std::size_t kBattleKindWord = 158684;
constexpr std::size_t kHandedValueA = 165308;
constexpr std::size_t kHandedValueB = 165312;
constexpr std::uint32_t kRunPeerStatusByte = 48;
// Counted in bytes from perRunState, while the four places above are counted from the start of the
// whole record.
constexpr std::uint32_t kRunPeerGrowth = 52;
constexpr std::uint32_t kRunSkipValue = 60;
constexpr std::uint32_t kSkipAgreed = 3;
// Scene states in which command 3 always counts.
constexpr std::int32_t kReadyStates[] = {31, 32, 33, 35, 38};
// Battle messages the result posts.
constexpr std::uint32_t kMessageWon = 11;
constexpr std::uint32_t kMessageTimeUp = 12;
constexpr std::uint32_t kSecondsPerMinute = 60;
constexpr std::uint32_t kMaxMissionState = 6;
// The result posts its message only while the mission's task list has room to spare.
constexpr std::uint32_t kResultTaskLimit = 32;

// The receiver refuses other senders before Apply; the kinds that index by the sender check again.
bool IsSessionPlayer(std::int32_t player) {
    return player >= 0 && player < COnlineSession::kPlayerCount;
}

// The kinds that ask this return 1 without touching any state when it holds, so the message counts
// as handled and is dropped.
bool Guarded() {
    return IsAloneInSession() || IsOnlineMessagingOff();
}

std::uint32_t OnlineFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->OnlineFlags() : 0;
}

// Clears first and sets afterwards, so a bit named in both masks ends up set. All other bits of
// the word keep their value.
void SetOnlineFlags(std::uint32_t set, std::uint32_t clear = 0) {
    if (CProgressRecord* record = GetProgressRecord())
        record->SetRunWord(kRunOnlineFlags, (record->OnlineFlags() & ~clear) | set);
}

void SetProgressFlags(std::uint32_t set) {
    if (CProgressRecord* record = GetProgressRecord()) record->battle.progressFlags |= set;
}

// Copies bytes instead of casting the pointer, which keeps the read valid whatever the alignment
// or declared type at that offset. The offset is not checked against the record's size, so T and
// offset must fit inside it.
template <typename T>
T RecordValue(const CProgressRecord& record, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, sizeof(T));
    return value;
}

template <typename T>
void SetRecordValue(CProgressRecord& record, std::size_t offset, T value) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + offset, &value, sizeof(T));
}

// Marks the record as filled even when word is 0; a reader that wants to know whether the block
// was written must look at written, not at filled.
void FillStatusRecord(COnlineStatusRecord& record, const std::uint8_t* block, std::uint32_t word) {
    std::memcpy(record.block, block, sizeof(record.block));
    record.written = word;
    record.filled = 1;
}

// The stage's time limit of the current entry, in seconds; 0 without one.
std::uint32_t StageTimeLimit(const CProgressRecord& record) {
    const CParamDatabase* database = GetParamDatabase();
    const std::uint32_t stage = record.battle.setup.stageEntry;
    // The stage entry comes from the battle setup and indexes the table directly, so one past the
    // end is answered with 0, just like a missing database.
    if (database == nullptr || stage >= std::size(database->battleRows)) return 0;
    // Minutes to seconds: a limit of 5 minutes gives 300.
    return database->battleRows[stage].TimeLimitMinutes() * kSecondsPerMinute;
}

// With the bonus switch at 1 only the machine holding the commits flag posts the message; with any
// other value both may.
bool MayPostResultMessage(const CProgressRecord& record) {
    return record.battle.setup.bonusSwitch != 1 || (record.OnlineFlags() & kOnlineFlagCommits) != 0;
}

// Drops the message silently once 32 tasks are queued; with 31 it still goes out. The player is
// cut to its low byte.
void PostResultMessage(CBattleMission& mission, std::uint32_t kind, std::uint32_t player) {
    if (mission.taskCount >= kResultTaskLimit) return;
    BattleMessageRequest request;
    request.Init();
    request.bytes[2] = static_cast<std::uint8_t>(player);
    mission.PostMessageGenerator(kind, request, 0);
}

}  // namespace

// A nonzero keepFlag leaves both the stored name and the named flag as they were. The sender is
// not looked at, so the last name to arrive is the one kept.
std::int32_t CNetMsgPeerName::Apply(std::int32_t) {
    if (keepFlag != 0) return 1;
    // The name is kept by the network system, not the record: the progress record's name word stays 0.
    CNetworkSystem& system = GetNetworkSystem();
    // Both buffer sizes are passed because the name comes from the other machine and must not be
    // relied on to fit or to end properly.
    SanitisePeerName(name, sizeof(name), CNetworkSystem::kReceivedNameBytes, system.receivedPeerName,
                     sizeof(system.receivedPeerName));
    SetOnlineFlags(kOnlineFlagPeerNamed);
    return 1;
}

// Returns 0 only for a sender that cannot index the player entries; a missing session still counts
// as handled. No guard is asked here, so the information is also stored when messaging is off.
std::int32_t CNetMsgPlayerInfo::Apply(std::int32_t sourcePlayer) {
    if (!IsSessionPlayer(sourcePlayer)) return 0;
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr) return 1;
    session->SetPlayer(sourcePlayer, country, characterEntry, recordByte, rankValue, flags[kFlag40],
                       flags[kFlag10]);
    if (COnlinePlayerEntry* entries = session->playerEntries) {
        COnlinePlayerEntry& entry = entries[sourcePlayer];
        // Sets or clears this one bit from the message and keeps the entry's others, such as the
        // confirmation.
        entry.flags = flags[kFlagPlayer8] != 0 ? entry.flags | COnlinePlayerEntry::kFlag8
                                                : entry.flags & ~COnlinePlayerEntry::kFlag8;
    }
    session->SetFromLocalProfile(flags[kFlagLocalProfile] != 0 ? 1 : 0);
    return 1;
}

std::int32_t CNetMsgStatusBlock::Apply(std::int32_t sourcePlayer) {
    if (!IsSessionPlayer(sourcePlayer)) return 0;
    if (Guarded()) return 1;
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr || session->statusRecords == nullptr) return 1;
    COnlineStatusRecord& record = session->statusRecords[sourcePlayer];
    // The first block wins: a repeated message for the same player changes nothing until the
    // record is marked empty again. CNetMsgBattleStart::Apply has no such check and overwrites
    // both records.
    if (record.filled == 0) FillStatusRecord(record, block, 1);
    return 1;
}

std::int32_t CNetMsgBattleStart::Apply(std::int32_t) {
    if (Guarded()) return 1;
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr) return 1;
    if (session->statusRecords != nullptr) {
        // Status words are reduced to 0 or 1 before they are stored, so 5 becomes 1. Both records
        // end up filled, even the one whose word is 0.
        for (int i = 0; i < 2; ++i) FillStatusRecord(session->statusRecords[i], blocks[i], statusWords[i] != 0);
    }
    // Set even when there are no status records, so this flag alone does not prove that the blocks
    // were stored.
    session->sessionFlags |= kSessionStartArrived;
    session->sharedSeed = sharedSeed;
    return 1;
}

std::int32_t CNetMsgConfirm::Apply(std::int32_t sourcePlayer) {
    if (!IsSessionPlayer(sourcePlayer)) return 0;
    if (Guarded()) return 1;
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr || session->playerEntries == nullptr) return 1;
    COnlinePlayerEntry& entry = session->playerEntries[sourcePlayer];
    // A second confirmation replaces the value while the flag simply stays set.
    entry.confirmedValue = value;
    entry.flags |= COnlinePlayerEntry::kConfirmed;
    return 1;
}

// Only player 1 is listened to; others are accepted without effect. Value 0 marks the peer ready,
// 1 answers or withdraws that depending on the commits flag, 2 clears the ready machine flag, and
// other values do nothing.
std::int32_t CNetMsgReady::Apply(std::int32_t sourcePlayer) {
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr || sourcePlayer != 1) return 1;
    if (value == 0) {
        session->sessionFlags |= kSessionPeerReady;
    } else if (value == 1) {
        if ((OnlineFlags() & kOnlineFlagCommits) != 0) {
            session->sessionFlags |= kSessionPeerAnswered;
        } else {
            session->sessionFlags &= ~kSessionPeerReady;
        }
    } else if (value == 2) {
        session->sessionFlags &= ~kSessionReadyMachine;
    }
    return 1;
}

std::int32_t CNetMsgStatus::Apply(std::int32_t sourcePlayer) {
    COnlineSession* session = GetOnlineSession();
    if (session == nullptr || sourcePlayer != 1) return 1;
    // Only a machine without the commits flag replies. The one holding it stays silent, which ends
    // the exchange instead of sending status messages back and forth. The local status is built
    // before it is sent.
    if ((OnlineFlags() & kOnlineFlagCommits) == 0) {
        session->BuildLocalStatus();
        SendStatusMessage();
        RandomState = randomState;
    }
    session->sessionFlags |= kSessionStatusArrived;
    if (session->statusRecords != nullptr) FillStatusRecord(session->statusRecords[sourcePlayer], block, 1);
    if (CProgressRecord* record = GetProgressRecord()) {
        record->SetRunWord(kRunPeerStatusByte, block[COnlineStatusRecord::kDefaultCharacter]);
        // The number of bytes written follows the type of growthValue, so changing that member's
        // type also changes how much of the record is overwritten.
        SetRecordValue(*record, offsetof(CProgressRecord, perRunState) + kRunPeerGrowth, growthValue);
    }
    return 1;
}

std::int32_t CNetMsgAllReady::Apply(std::int32_t) {
    if (Guarded()) return 1;
    if (COnlineSession* session = GetOnlineSession()) session->sessionFlags |= kSessionAllReady;
    return 1;
}

// Applies the outcome in a fixed order: message or banner and the decided flag in the record, then
// the mission's state and timer, then the acknowledgement. The mission's old state is read twice
// on the way, so it must not be overwritten earlier.
std::int32_t CNetMsgBattleResult::Apply(std::int32_t) {
    if (Guarded()) return 1;
    // Anything other than a win is treated as a loss, so an unknown kind cannot reach the mission
    // state.
    const std::int32_t kind = resultKind == kResultWon ? kResultWon : kResultLost;
    CProgressRecord* record = GetProgressRecord();
    CBattleMission* mission = GetBattleMission();
    if (record != nullptr && kind == kResultLost) {
        // A loss counts as time up when the sender says so or when the clock has reached the
        // limit: with 300 seconds, 300 does and 299 does not. A limit of 0, meaning no stage or
        // database, makes every such loss a time up.
        const bool timeUp = messageFlag != 0 ||
                            static_cast<std::uint32_t>(clockValue) >= StageTimeLimit(*record);
        if (timeUp) {
            // A mission already in the lost state gets no further message, though the flags below
            // are still written.
            if (mission != nullptr && MayPostResultMessage(*record) && mission->state != CBattleMission::kStateLost) {
                const CBattleRoster* roster = GetBattleRoster();
                const std::int32_t players = roster != nullptr ? roster->playerTable.count : 0;
                // The random player is drawn before PostResultMessage checks for room, so the draw
                // happens even if the message is then dropped.
                PostResultMessage(*mission, kMessageTimeUp, static_cast<std::uint32_t>(RandomBelow(players)));
            }
        } else {
            SetRecordValue<std::uint32_t>(*record, kResultBannerWord, 2);
        }
        record->battle.progressFlags |= kProgressFlagDecided;
        SetRecordValue<std::uint32_t>(*record, kBattleKindWord, 2);
    } else if (record != nullptr) {
        const std::uint8_t gameMode = record->battle.setup.gameMode;
        // Game modes 0 and 1 get no win message, but the battle is still marked as decided below.
        if (mission != nullptr && MayPostResultMessage(*record) && gameMode != 0 && gameMode != 1)
            PostResultMessage(*mission, kMessageWon, 0);
        record->battle.progressFlags |= kProgressFlagDecided;
    }
    if (mission != nullptr) {
        // Taken before the state is replaced below; afterwards the mission would look decided
        // every time and the session flag would never be cleared.
        const bool decided =
            mission->state == CBattleMission::kStateWon || mission->state == CBattleMission::kStateLost;
        COnlineSession* session = GetOnlineSession();
        if (!decided && session != nullptr && (IsOnlinePlay() || IsAloneInSession()))
            session->sessionFlags &= ~kSessionFlag2;
        // The unsigned comparison caps both ends: 7 would become 6, and so would -1.
        mission->state = static_cast<std::uint32_t>(kind) < kMaxMissionState ? static_cast<std::uint32_t>(kind)
                                                                               : kMaxMissionState;
        mission->missionTimer = static_cast<float>(clockValue);
    }
    // On the receiving side command 1 sets the same result flag that is set here next, so both
    // machines end up with it.
    SendNetCommand(1, 0);
    SetProgressFlags(kProgressFlagResult);
    return 1;
}

std::int32_t CNetMsgUnused23::Apply(std::int32_t) {
    return 1;
}

std::int32_t CNetMsgUnused29::Apply(std::int32_t) {
    return 1;
}

// Unlike the two kinds above, this one is refused with 0 unless the guard holds.
std::int32_t CNetMsgUnused35::Apply(std::int32_t) {
    return Guarded() ? 1 : 0;
}

std::int32_t CNetMsgCommand::Apply(std::int32_t sourcePlayer) {
    // A command past the table is refused, whoever sent it.
    if (command > kLastCommand) return 0;
    // Commands from anyone but player 1 are accepted and ignored; only an unknown command or a bad
    // officer index returns 0.
    if (GetOnlineSession() == nullptr || sourcePlayer != 1) return 1;
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 1;
    switch (command) {
        case 0:
            // Works as a switch: a nonzero value sets the flag and zero clears it.
            SetOnlineFlags(value != 0 ? kOnlineFlagAnswered : 0, value != 0 ? 0 : kOnlineFlagAnswered);
            break;
        case 1:
            SetProgressFlags(kProgressFlagResult);
            break;
        case 2:
            SetOnlineFlags(kOnlineFlagCommand2);
            break;
        case 3: {
            const std::int32_t state = GetSceneStateManager().currentId;
            const bool anyValue = std::find(std::begin(kReadyStates), std::end(kReadyStates), state) !=
                                  std::end(kReadyStates);
            // In the listed scene states the value is ignored. Elsewhere it must equal the value
            // handed over locally, so a command meant for another step does not set the ready
            // flag.
            if (anyValue || RecordValue<std::int32_t>(*record, kHandedValueB) == value)
                SetOnlineFlags(kOnlineFlagReady);
            break;
        }
        case 4:
            // Compares with the other handed value and has no exempt scene states.
            if (RecordValue<std::int32_t>(*record, kHandedValueA) == value) SetOnlineFlags(kOnlineFlagReady);
            break;
        case 5:
            // The skip is agreed only if the peer names the same skip value as this machine and
            // the blocked bit is clear; otherwise the request word stays as it is.
            if (static_cast<std::int32_t>(record->RunWord(kRunSkipValue)) == value &&
                (record->battle.progressFlags & kProgressFlagBlocked) == 0)
                record->SetRunWord(kRunSkipRequest, kSkipAgreed);
            break;
        case 6:
            SetProgressFlags(kProgressFlagCommand6);
            break;
        case 7:
            if (value == 0) SetOnlineFlags(kOnlineFlagCommand7Zero);
            if (value == 1) SetOnlineFlags(kOnlineFlagCommand7One);
            break;
        case 8: {
            // The officer is named by the peer: one past the roster is refused, not taken as the first.
            const CBattleRoster* roster = GetBattleRoster();
            if (roster == nullptr) return 1;
            // With 10 officers, 9 is the last index accepted. The negative check must come before
            // the cast to unsigned below.
            if (value < 0 || value >= roster->officerTable.count) return 0;
            if (COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(value)))
                officer->gaugeFlags |= COfficer::kGaugeFillRequest;
            break;
        }
        default:
            break;
    }
    return 1;
}
