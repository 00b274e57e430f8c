#include "online/online_session.h"

#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "online/online_flags.h"

namespace {
COnlineSession* g_session = nullptr;
}  // namespace

COnlineSession* GetOnlineSession() {
    RecordSeamCall("GetOnlineSession");
    return g_session;
}

void SetOnlineSession(COnlineSession* session) {
    RecordSeamCall("SetOnlineSession");
    g_session = session;
}

bool IsOnlinePlay() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    const std::uint32_t flags = record->OnlineFlags();
    return (flags & SOnlineFlags::kOffline) == 0 && (flags & SOnlineFlags::kPlaying) != 0;
}
