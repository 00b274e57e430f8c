/*
 * Answers event-run appends without storing them: only the call's name is recorded, the arguments
 * are dropped, and both append functions return 1 on every path.
 */
#include "online/event_entries.h"

#include "game/seams/seam_log.h"
#include "online/online_session.h"

int AppendEventEntry(std::uint32_t /*groupIndex*/, std::uint32_t /*eventIndex*/,
                     std::uint32_t /*randomState*/) {
    RecordSeamCall("AppendEventEntry");
    return 1;
}

int AppendEventEntryIfOnline(std::uint32_t groupIndex, std::uint32_t eventIndex, std::uint32_t randomState) {
    return IsOnlinePlay() ? AppendEventEntry(groupIndex, eventIndex, randomState) : 1;
}

int IsSessionConnected() {
    return 0;
}
