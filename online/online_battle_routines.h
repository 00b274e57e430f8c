// Least form: the routines do not send or apply anything yet: the peer-lost predicate reads the network
// system's word, and the message routines only advance their two timers.
// The online routines of a battle frame: whether the transport reported the peer gone, and the periodic
// message routines with their two timers.
#pragma once

// The online peer-lost predicate: the transport has reported the peer gone.
bool IsOnlinePeerLost();
// The online message routines of a battle frame with their two timers, step in nominal frames; nothing
// without a session machine.
void UpdateOnlineMessages(float step);
