// Least form: no online batch exists: the event-run entries are only recorded and a session never counts as
// connected.
// The pending online batch of event runs and queued tasks that this machine reports to its peer.
#pragma once

#include <cstdint>

// Appends the event-run record (random state, event, group) to the pending batch; 0 when the batch became
// full, else 1.
int AppendEventEntry(std::uint32_t groupIndex, std::uint32_t eventIndex, std::uint32_t randomState);
// The same, only in an online battle; 1 otherwise.
int AppendEventEntryIfOnline(std::uint32_t groupIndex, std::uint32_t eventIndex, std::uint32_t randomState);
// 1 when the online flag 0x02 is clear and the session exists in state 1.
int IsSessionConnected();
