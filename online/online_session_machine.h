// The online session machine: it steps a session from its start through searching, joining and waiting to
// the connected state (21), or through a closing sequence that ends with an error code stored in the system
// message window. Most of its states wait for values only a transport reports (the session status, the
// channel's endpoints and their states, the found count); without one the machine waits in state 2. Main
// thread only.
#pragma once

#include <cstdint>

class COnlineSessionMachine {
public:
    static constexpr std::int32_t kStateIdle = 0;
    static constexpr std::int32_t kStateStarted = 1;
    static constexpr std::int32_t kStateWaiting = 2;
    static constexpr std::int32_t kStateFailed = 10;
    static constexpr std::int32_t kStateClosing = 11;
    // Written by the window before it sends the player information.
    static constexpr std::int32_t kStateSendInfo = 19;
    // Waiting for the player to pick one of the sessions found.
    static constexpr std::int32_t kStateReady = 20;
    static constexpr std::int32_t kStateEstablished = 21;
    // Close phases: none, requested, closed, reset to idle (the transport's).
    static constexpr std::int32_t kCloseNone = 0;
    static constexpr std::int32_t kCloseRequested = 1;
    static constexpr std::int32_t kCloseDone = 3;
    static constexpr std::int32_t kCloseReset = 4;
    // The wait of state 7 for a session that is still being made.
    static constexpr std::uint64_t kJoinWaitSeconds = 20;

    // Keeps only a lost connection as the stored error, enters state 1, makes and sets up the session and
    // makes the channel (state 1) when they are missing, and fills the message registry; 1.
    std::int32_t Start();
    // Runs the current state's handler once; 1 handled, 0 waiting or failed. State 11 may release the
    // machine itself: nothing of it may be used after a Step that ended there.
    std::int32_t Step();
    // Marks the endpoints that failed and asks for the close; 1.
    std::int32_t RequestClose();
    // 1 once the close has nothing more to do.
    std::int32_t StepClose();
    // Waits for the endpoints to shut, then releases the endpoints and the session; 1.
    std::int32_t FinishClose();

    std::int32_t state = kStateIdle;
    std::int32_t closePhase = kCloseNone;
    std::int32_t foundCount = 0;
    // The slot of the session the player picked; -1 while none.
    std::int32_t selectedPeer = 0;
    // Set with a failure that must close the session: state 10 then starts closing.
    std::int32_t closePending = 0;
    std::int32_t reserved = 0;
    // Clock counts (see ReadTimer); -1 until started or sampled.
    std::int64_t timerStart = -1;
    std::int64_t timerNow = -1;
    // The battle frame's online message routines' two timers, in nominal frames.
    float messageTimers[2] = {};

private:
    // state 10 and the code unless one is stored; closing also sets close pending.
    void Fail(std::uint32_t code);
    void FailAndClose(std::uint32_t code);
    void SampleTimer();
    // Whole seconds from the timer start to its last sample.
    std::uint64_t ElapsedSeconds() const;
    // States 13 and 15: the endpoint's state 3 moves on, 0, 1, 2 and 4 wait, a missing endpoint or any
    // other state fails.
    std::int32_t StepEndpointWait(const struct COnlineEndpoint* endpoint, std::int32_t next);
};

// Steps the machine once; 1 when the session is connected: the channel's endpoint A exists and reports the
// peer connected, the machine is in state 21 and the session's status is 9. 0 without a machine.
std::int32_t StepOnlineSession();
// One shutdown step (request the close, close, release the machine); 1 when the shutdown is complete or
// there is no machine, else 0.
std::int32_t StepOnlineShutdown();
