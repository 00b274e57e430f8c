#include "online/online_session.h"

#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "online/online_flags.h"

namespace {
COnlineSession* g_session = nullptr;

constexpr std::int32_t kCharacterLimit = 999;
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

std::int32_t COnlineSession::CountReadyPlayers() const {
    std::int32_t count = 0;
    for (const SPlayer& player : players) {
        if ((player.flags & kPlayerReady) != 0) ++count;
    }
    return count;
}

void COnlineSession::SetPlayerInfo(std::int32_t slot, std::int32_t value, std::int32_t character,
                                   std::int32_t first, std::int32_t second, std::int32_t flag40,
                                   std::int32_t flag10) {
    RecordSeamCall("COnlineSession::SetPlayerInfo");
    if (slot < 0 || slot >= kPlayerCount) return;
    SPlayer& player = players[slot];
    player.values[0] = value;
    player.values[1] = character < 0 || character >= kCharacterLimit ? 0 : character;
    player.values[2] = first;
    player.values[3] = second;
    player.flags = flag40 != 0 ? player.flags | kPlayerFlag40 : player.flags & ~kPlayerFlag40;
    player.flags = flag10 != 0 ? player.flags | kPlayerFlag10 : player.flags & ~kPlayerFlag10;
    player.flags |= kPlayerReady;
}

void COnlineSession::SendSettings() {
    RecordSeamCall("COnlineSession::SendSettings");
}

void COnlineSession::SetPeerName(const char* received, std::size_t size) {
    std::size_t length = 0;
    if (received != nullptr) {
        while (length < size && length < kPeerNameLimit && received[length] != '\0') ++length;
    }
    // A cut inside a multi-byte character drops the whole character.
    if (length < size && received != nullptr && received[length] != '\0') {
        while (length > 0 && (static_cast<unsigned char>(received[length]) & 0xC0u) == 0x80u) --length;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (received[i] == '[') peerName[kept++] = '[';
        peerName[kept++] = received[i];
    }
    peerName[kept] = '\0';
}
