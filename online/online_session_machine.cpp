/*
 * Moves an online connection through numbered states, one Step per call, and closes it again.
 * Start makes the session and channel if they are missing; Step then compares the state with the
 * session's status and the channel's endpoints and moves on, waits or fails. A failure stores an
 * error code with the message service, and FailAndClose also marks a close for a later step.
 * Closing has its own phase: RequestClose opens it and FinishClose waits for the endpoints and the
 * session before it releases them. StepOnlineSession drives the normal run, while
 * StepOnlineShutdown must be called repeatedly until it gives 1.
 */
#include "online/online_session_machine.h"

#include <algorithm>

#include "engine/core/dx9_system.h"
#include "game/data/progress_record.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "online/system_message_service.h"
#include "platform/win32/win32_time.h"

namespace {

constexpr std::uint32_t kErrorConnection = 0x90000009u;
constexpr std::uint32_t kErrorJoinedFull = 0x90000001u;
constexpr std::uint32_t kErrorHostLimited = 0x9000000Au;
// This code and the next two are among those after which the message window's flow counts as
// finally failed.
constexpr std::uint32_t kErrorSearchFailed = 0x9000000Bu;
constexpr std::uint32_t kErrorJoinFailed = 0x9000000Cu;
constexpr std::uint32_t kErrorNothingFound = 0x9000000Du;
// Session statuses the machine tests.
constexpr std::int32_t kStatusFailed = -1;
constexpr std::int32_t kStatusReady = 1;
constexpr std::int32_t kStatusSearching = 2;
constexpr std::int32_t kStatusSearchingMore = 3;
constexpr std::int32_t kStatusJoining = 5;
// While the session has either closing status, FinishClose waits; it puts either leaving status
// back to joined.
constexpr std::int32_t kStatusClosingA = 6;
constexpr std::int32_t kStatusClosingB = 8;
constexpr std::int32_t kStatusJoined = 9;
constexpr std::int32_t kStatusLeavingA = 10;
constexpr std::int32_t kStatusLeavingB = 12;
// Channel states.
constexpr std::int32_t kChannelOpen = 3;
// Connection status bits (the network system's shutdown flags).
constexpr std::uint32_t kAwaitShutdown = 0x20;
// Set by RequestClose for an endpoint that is no longer healthy, so that FinishClose does not wait
// for it.
constexpr std::uint32_t kEndpointAFailed = 0x40;
constexpr std::uint32_t kEndpointBFailed = 0x80;
// The two progress words a host's start limits (166188 and 166192 in the record).
constexpr std::uint32_t kRunHostLimitFirst = 12;
constexpr std::uint32_t kRunHostLimitSecond = 16;
constexpr std::int32_t kHostLimit = 2;
// The run-time clock counts milliseconds.
constexpr std::uint64_t kProcessorClockRate = 1000;

// Null until SetSystemMessageService is called; Start and Fail then skip the service but still
// change the state.
ISystemMessageService* g_messages = nullptr;

// A missing session reads as 0, the status of one that is not set up, so the states that need a
// ready session fail in both cases.
std::int32_t SessionStatus() {
    const COnlineSession* session = GetOnlineSession();
    return session != nullptr ? session->status : 0;
}

// Clock counts: the performance counter when the engine reports one, else the run-time processor clock.
std::int64_t ReadTimer() {
    // TimerRate makes the same choice of clock. The two must agree, or ElapsedSeconds would divide
    // counts of one clock by the rate of the other.
    const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system != nullptr && system->HasPerformanceCounter()) {
        win32::LARGE_INTEGER count{};
        win32::QueryPerformanceCounter(&count);
        return count.QuadPart;
    }
    return win32::clock();
}

std::uint64_t TimerRate() {
    const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    // The test for a zero frequency keeps ElapsedSeconds from dividing by zero.
    if (system != nullptr && system->HasPerformanceCounter() && system->GetTimerFrequency() != 0)
        return system->GetTimerFrequency();
    return kProcessorClockRate;
}

}  // namespace

// closePending is left alone, so after a plain failure with no close pending the machine rests in
// the failed state.
void COnlineSessionMachine::Fail(std::uint32_t code) {
    state = kStateFailed;
    if (ISystemMessageService* messages = GetSystemMessageService()) messages->StoreError(code);
}

void COnlineSessionMachine::FailAndClose(std::uint32_t code) {
    Fail(code);
    // The close is not started here: the step that finds the failed state with this mark set calls
    // RequestClose.
    closePending = 1;
}

void COnlineSessionMachine::SampleTimer() {
    timerNow = ReadTimer();
}

std::uint64_t COnlineSessionMachine::ElapsedSeconds() const {
    // A negative start means the timer was never started. That, or a clock reading before the
    // start, counts as no time passed. At 1000 counts a second, 10000 to 15500 gives 5.
    if (timerStart < 0 || timerNow < timerStart) return 0;
    // Whole seconds; dividing the rate down to microseconds first would leave 0 for the processor clock.
    return static_cast<std::uint64_t>(timerNow - timerStart) / TimerRate();
}

std::int32_t COnlineSessionMachine::Start() {
    // An error left from an earlier attempt must not show up for the new one.
    if (ISystemMessageService* messages = GetSystemMessageService()) messages->ClearPendingError();
    state = kStateStarted;
    CNetworkSystem& network = GetNetworkSystem();
    COnlineSession* session = network.session != nullptr ? network.session : network.CreateSession();
    // Has no effect on a session that is already set up, so a reused session keeps its players and
    // its seed.
    if (session != nullptr) session->SetUp();
    if (network.channel == nullptr) {
        COnlineChannel* channel = network.CreateChannel();
        // Only an untouched channel is moved on; one with any other state keeps it.
        if (channel != nullptr && channel->state == COnlineChannel::kStateNone)
            channel->state = COnlineChannel::kStateCreated;
    }
    RegisterNetMessageFactories();
    return 1;
}

std::int32_t COnlineSessionMachine::StepEndpointWait(const COnlineEndpoint* endpoint, std::int32_t next) {
    // Only a transport makes endpoints: without one the wait can never end, so it fails.
    if (endpoint == nullptr) {
        Fail(kErrorConnection);
        return 0;
    }
    if (endpoint->state == COnlineEndpoint::kStateReady) {
        state = next;
        return 1;
    }
    // The ready state was dealt with above, so any other state from 0 to 4 means keep waiting, and
    // a value outside that range is a failure.
    if (endpoint->state < 0 || endpoint->state > 4) Fail(kErrorConnection);
    return 0;
}

std::int32_t COnlineSessionMachine::Step() {
    CNetworkSystem& network = GetNetworkSystem();
    COnlineChannel* channel = network.channel;
    // The status is read once, so the whole step judges by the same value. A step makes at most
    // one state change, and a wait simply returns and is tried again on the next call.
    const std::int32_t status = SessionStatus();
    switch (state) {
        case 1:
            state = kStateWaiting;
            return 1;
        case 3:
            if (status != kStatusReady || channel == nullptr) {
                FailAndClose(kErrorConnection);
                return 0;
            }
            // A channel that has just been created is opened on the spot; one found in any state
            // other than created or open fails the connection.
            if (channel->state == COnlineChannel::kStateCreated) channel->state = kChannelOpen;
            if (channel->state != kChannelOpen) {
                FailAndClose(kErrorConnection);
                return 0;
            }
            state = 4;
            return 1;
        case 4:
            // This state only watches for the loss of the ready status. Nothing in Step moves it
            // forward, so any other change of state has to come from outside.
            if (status != kStatusReady) FailAndClose(kErrorConnection);
            return 0;
        case 5: {
            if (status != kStatusReady) {
                FailAndClose(kErrorConnection);
                return 0;
            }
            CProgressRecord* record = GetProgressRecord();
            if (network.roleWord == 1 && record != nullptr) {
                // Caps the first word at 2 and keeps the second below it: 4 and 3 become 2 and 1,
                // and 1 and 1 become 1 and 0. The comparison is signed, hence the casts.
                const auto first = std::min(static_cast<std::int32_t>(record->RunWord(kRunHostLimitFirst)), kHostLimit);
                const auto second = std::min(static_cast<std::int32_t>(record->RunWord(kRunHostLimitSecond)), first - 1);
                record->SetRunWord(kRunHostLimitFirst, static_cast<std::uint32_t>(first));
                record->SetRunWord(kRunHostLimitSecond, static_cast<std::uint32_t>(second));
            }
            FailAndClose(kErrorHostLimited);
            return 0;
        }
        case 6:
            if (GetOnlineSession() != nullptr && status == kStatusJoined) FailAndClose(kErrorJoinedFull);
            return 0;
        case 7:
            if (status == kStatusFailed) {
                Fail(kErrorJoinFailed);
            } else if (status == kStatusJoining) {
                SampleTimer();
                // A wait that was never started starts now.
                if (timerStart < 0) timerStart = timerNow;
                // The time limit applies only while the status is still joining; a status that has
                // become joined is accepted below however long it took.
                if (ElapsedSeconds() >= kJoinWaitSeconds) FailAndClose(kErrorConnection);
            } else if (status == kStatusJoined) {
                state = 6;
                return 1;
            } else {
                Fail(kErrorConnection);
            }
            return 0;
        case 8:
            if (status == kStatusReady) {
                timerStart = ReadTimer();
                const COnlineSession* session = GetOnlineSession();
                foundCount = session != nullptr ? session->foundCount : 0;
                if (foundCount <= 0) {
                    FailAndClose(kErrorNothingFound);
                    return 0;
                }
                // -1 stands for no choice yet: the ready state waits until a selection of 0 or
                // more is stored here.
                selectedPeer = -1;
                state = kStateReady;
                return 1;
            }
            // Both searching statuses mean wait. Unlike the join, the search has no time limit in
            // this state.
            if (status == kStatusSearching || status == kStatusSearchingMore) return 0;
            if (status == kStatusJoined) {
                state = 6;
                return 1;
            }
            FailAndClose(status == kStatusFailed ? kErrorSearchFailed : kErrorConnection);
            return 0;
        case 9:
            // Waits until the session has settled as failed or ready. Only then does a pending
            // close begin, or the machine go idle.
            if (status != kStatusFailed && status != kStatusReady) return 0;
            if (closePending != 0) {
                RequestClose();
                closePending = 0;
                state = kStateClosing;
            } else {
                state = kStateIdle;
            }
            return 1;
        case kStateFailed:
            if (closePending == 0) return 0;
            RequestClose();
            // The mark is used up here, so one failure asks for one close.
            closePending = 0;
            state = kStateClosing;
            return 1;
        case kStateClosing:
            // FinishClose may leave the phase unchanged, and the next step then tries again. In
            // phase kCloseDone no branch here acts; StepClose is what reports that phase as
            // complete.
            if (closePhase == kCloseRequested) {
                FinishClose();
            } else if (closePhase == kCloseReset) {
                closePhase = kCloseNone;
                state = kStateIdle;
            } else if (closePhase == kCloseNone || closePhase == 2) {
                // The machine ends here: nothing of it is touched after the release.
                network.ReleaseSessionMachine();
            }
            return 1;
        case 12:
        case 14:
            Fail(kErrorConnection);
            return 0;
        case 13:
            // Endpoint B is waited for on the way to state 14 and endpoint A on the way to 18. A
            // missing channel is passed on as a null endpoint and fails at once.
            return StepEndpointWait(channel != nullptr ? channel->endpointB : nullptr, 14);
        case 15:
            return StepEndpointWait(channel != nullptr ? channel->endpointA : nullptr, 18);
        case 18:
            state = kStateEstablished;
            return 1;
        case kStateReady:
            if (selectedPeer < 0) return 0;
            timerStart = ReadTimer();
            FailAndClose(kErrorJoinFailed);
            return 0;
        // States without a case of their own stay as they are until other code changes them.
        default:
            return 0;
    }
}

std::int32_t COnlineSessionMachine::RequestClose() {
    // A close already under way is left alone, so repeated requests neither restart it nor change
    // the noted bits.
    if (closePhase != kCloseNone) return 1;
    CNetworkSystem& network = GetNetworkSystem();
    if (const COnlineChannel* channel = network.channel) {
        const COnlineEndpoint* a = channel->endpointA;
        const COnlineEndpoint* b = channel->endpointB;
        if (a != nullptr && !a->IsHealthy()) network.shutdownFlags |= kEndpointAFailed;
        if (b != nullptr && !b->IsHealthy()) network.shutdownFlags |= kEndpointBFailed;
        // The wait is dropped only when both endpoints exist and both have failed. If A has failed
        // and B is healthy, 0x40 and 0x20 are set and FinishClose waits for B alone. With no
        // endpoints 0x20 is set too, but FinishClose clears it at once.
        const bool bothFailed = a != nullptr && b != nullptr && !a->IsHealthy() && !b->IsHealthy();
        if (!bothFailed) network.shutdownFlags |= kAwaitShutdown;
    }
    closePhase = kCloseRequested;
    return 1;
}

std::int32_t COnlineSessionMachine::StepClose() {
    switch (closePhase) {
        case kCloseRequested:
            // Gives 0 even if this call completes the close; the caller sees the finished phase on
            // its next call.
            FinishClose();
            return 0;
        case kCloseReset:
            closePhase = kCloseNone;
            state = kStateIdle;
            return 0;
        case kCloseNone:
        case 2:
        // Closed: only a transport would move the phase on to 4, so without one the close is complete here
        // (waiting for it would hold the shutdown for ever).
        case kCloseDone:
            return 1;
        default:
            return 0;
    }
}

std::int32_t COnlineSessionMachine::FinishClose() {
    CNetworkSystem& network = GetNetworkSystem();
    COnlineChannel* channel = network.channel;
    if ((network.shutdownFlags & kAwaitShutdown) != 0) {
        const bool waitA = channel != nullptr && channel->endpointA != nullptr &&
                           (network.shutdownFlags & kEndpointAFailed) == 0;
        const bool waitB = channel != nullptr && channel->endpointB != nullptr &&
                           (network.shutdownFlags & kEndpointBFailed) == 0;
        // An endpoint that has not failed is waited for until the channel's pointer to it is null.
        // Every return of this method is 1, so progress shows in closePhase and not in the result.
        if (waitA || waitB) return 1;
        network.shutdownFlags &= ~kAwaitShutdown;
    }
    COnlineSession* session = GetOnlineSession();
    const std::int32_t status = SessionStatus();
    if (status == kStatusClosingA || status == kStatusClosingB) return 1;
    if (status == kStatusLeavingA || status == kStatusLeavingB) {
        // The session cannot be null here, because SessionStatus gives 0 without one. Once back at
        // joined, the status passes both tests on the next call and the release goes ahead.
        session->status = kStatusJoined;
        return 1;
    }
    if (channel != nullptr) channel->ReleaseEndpoints();
    if (session != nullptr) session->Release();
    network.flagWord &= ~CNetworkSystem::kFlagConnecting;
    // Drops the failure bits as well, so a later close starts from a clean set.
    network.shutdownFlags = 0;
    closePhase = kCloseDone;
    return 1;
}

std::int32_t StepOnlineSession() {
    CNetworkSystem& network = GetNetworkSystem();
    if (network.sessionMachine == nullptr) return 0;
    network.sessionMachine->Step();
    // The step may have released the machine.
    const COnlineSessionMachine* machine = network.sessionMachine;
    const COnlineChannel* channel = network.channel;
    const COnlineSession* session = GetOnlineSession();
    // Worked out afresh on each call: it needs a connected endpoint A, the machine in its
    // established state and the session at status 9, and falls back to 0 as soon as one of them is
    // lost.
    return channel != nullptr && channel->endpointA != nullptr && channel->endpointA->connected != 0 &&
                   session != nullptr && machine != nullptr &&
                   machine->state == COnlineSessionMachine::kStateEstablished &&
                   session->status == COnlineSession::kStatusEstablished
               ? 1
               : 0;
}

std::int32_t StepOnlineShutdown() {
    CNetworkSystem& network = GetNetworkSystem();
    COnlineSessionMachine* machine = network.sessionMachine;
    if (machine == nullptr) return 1;
    // The phases run on within one call where they can. With no endpoints and a ready session, the
    // first call requests and finishes the close but gives 0; the second sees it done, releases
    // the machine and gives 1.
    if (network.shutdownPhase == 0) {
        machine->RequestClose();
        network.shutdownPhase = 1;
    }
    if (network.shutdownPhase == 1) {
        if (machine->StepClose() == 0) return 0;
        network.shutdownPhase = 2;
    }
    network.ReleaseSessionMachine();
    // Back to 0 so that the next machine's shutdown begins with its own close request.
    network.shutdownPhase = 0;
    return 1;
}

// Only the pointer is kept, so the service must outlive its use here or be replaced by null first.
void SetSystemMessageService(ISystemMessageService* service) {
    g_messages = service;
}

ISystemMessageService* GetSystemMessageService() {
    return g_messages;
}
