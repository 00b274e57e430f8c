// Least form: the machine does not step on its own and has no channel to a peer: its state, the channel's
// ready flag and the network system's peer-lost word change only when tests set them, its shutdown takes two
// fixed steps, and the online message routines only advance their two timers.
// The online session machine: it makes the session and its channel, and its handlers write the system
// message window's pending error code.
#pragma once

#include <cstdint>

class COnlineSessionMachine {
public:
    static constexpr std::int32_t kStateStarted = 1;
    // Written by the window before it sends the player information.
    static constexpr std::int32_t kStateSendInfo = 19;
    static constexpr std::int32_t kStateReady = 20;
    static constexpr std::int32_t kStateEstablished = 21;
    static constexpr int kWords = 8;

    // Clears the window's pending error unless the connection was lost, enters state 1, makes the session (set
    // up) and the channel (state 1) when they are missing, and fills the message registry.
    void Start();

    std::int32_t state = 0;
    std::int32_t words[kWords] = {-1, -1, -1, -1, 0, 0, 0, 0};
    // The channel to the peer reports ready.
    std::int32_t channelReady = 0;
    // The online message routines' two timers, in nominal frames.
    float messageTimers[2] = {};
};

// Steps the session machine; true when its state is 21, the session's status is 9 and the channel is ready.
bool IsSessionEstablished();
// True when there is no session machine, or once its shutdown steps are over (the machine is then destroyed
// and the session emptied); each call advances the network system's shutdown phase word (0, 1, 2).
bool WaitSessionShutdown();
// The online peer-lost predicate: the transport has reported the peer gone.
bool IsOnlinePeerLost();
// The online message routines of a battle frame with their two timers, step in nominal frames; nothing
// without a session machine.
void UpdateOnlineMessages(float step);
