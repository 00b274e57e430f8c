/*
 * Turns an online error code and a small detail number into display text. MapOnlineErrorToMessage
 * picks a text index and may zero the detail; FormatOnlineError writes that entry, with the peer's
 * name where the message needs one, and AppendOnlineErrorDetail joins a suffix to it. Both work in
 * the one buffer g_text, so the message must be written before its suffix, and a returned pointer
 * shows only the latest text.
 */
#include "online/online_error.h"

#include <cstring>

#include "app/text_format.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

constexpr int kOnlineTextKind = 4;
constexpr int kOnlineTextSection = 5;
constexpr std::uint32_t kOnlineTextCount = 56;
constexpr std::int32_t kNameMessage = 6;
constexpr std::int32_t kFallbackMessage = 0;
constexpr std::int32_t kOtherMessage = 14;
constexpr std::uint32_t kSuffixOneOrThree = 28;
constexpr std::uint32_t kSuffixTwo = 29;
constexpr std::uint32_t kJoiningFormat = 30;

enum class EDetail { kUnchanged, kForcedZero, kClamped };

struct SErrorRow {
    std::uint32_t code;
    std::int32_t message;
    EDetail detail;
};

// 0x803C2004 and 0x9000000E are looked up apart: their message depends on the session.
constexpr SErrorRow kRows[] = {
    {0x803C4401u, 19, EDetail::kUnchanged}, {0x90000001u, 19, EDetail::kUnchanged},
    {0x90000002u, 20, EDetail::kUnchanged}, {0x90000004u, 2, EDetail::kUnchanged},
    {0x90000005u, 5, EDetail::kForcedZero}, {0x90000008u, 21, EDetail::kUnchanged},
    {0x90000010u, 21, EDetail::kUnchanged}, {0x9000000Bu, 0, EDetail::kForcedZero},
    {0x90000030u, 0, EDetail::kForcedZero}, {0x9000000Cu, 14, EDetail::kClamped},
    {0x9000000Du, 7, EDetail::kForcedZero}, {0x90000020u, 6, EDetail::kClamped},
    {0x90000080u, 6, EDetail::kClamped},    {0x90000040u, 9, EDetail::kForcedZero},
    {0x90000050u, 15, EDetail::kClamped},   {0x90000070u, 24, EDetail::kUnchanged},
    {0x90000090u, 25, EDetail::kUnchanged}, {0x900000A0u, 10, EDetail::kUnchanged},
    {0x900000A1u, 27, EDetail::kUnchanged},
};

char g_text[kOnlineErrorTextBytes];

const char* Entry(std::uint32_t index) {
    // An index past the 56 entries gives an empty text instead of a table lookup.
    return index < kOnlineTextCount ? GetTableText(kOnlineTextKind, kOnlineTextSection, index) : "";
}

// Under the clamped rule details below 3 pass and 3 or more become 0, which drops the suffix: code
// 0x90000050 with detail 3 shows message 15 alone, while 0x90000001 with detail 3 keeps it and
// gains suffix 28.
void ApplyDetailRule(EDetail rule, std::int32_t* detail) {
    if (rule == EDetail::kForcedZero || (rule == EDetail::kClamped && *detail >= 3)) *detail = 0;
}

// The name for the two codes whose message names the other player: the session's peer name (for 0x90000080
// only once this machine committed the battle), else the name the peer's name record left; null without one.
const char* PeerNameFor(std::uint32_t code) {
    const COnlineSession* session = GetOnlineSession();
    if (session != nullptr && session->peerName[0] != '\0') {
        if (code == 0x90000020u) return session->peerName;
        const CProgressRecord* record = GetProgressRecord();
        const bool committed =
            record != nullptr && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0;
        // Without the committed flag, 0x90000080 falls through to the received name even though
        // the session has one.
        if (code == 0x90000080u && committed) return session->peerName;
    }
    const char* received = GetNetworkSystem().receivedPeerName;
    return received[0] != '\0' ? received : nullptr;
}

}  // namespace

std::int32_t MapOnlineErrorToMessage(std::uint32_t code, std::int32_t* detail) {
    if (code == 0x803C2004u || code == 0x9000000Eu) {
        ApplyDetailRule(EDetail::kClamped, detail);
        // No session gives message 14; any session gives message 0.
        return GetOnlineSession() == nullptr ? kOtherMessage : kFallbackMessage;
    }
    for (const SErrorRow& row : kRows) {
        if (row.code != code) continue;
        ApplyDetailRule(row.detail, detail);
        return row.message;
    }
    // An unlisted code keeps its detail, so a suffix may still follow message 14.
    return kOtherMessage;
}

const char* FormatOnlineError(std::uint32_t code, std::int32_t detail) {
    // detail is a local copy, so a change made by the mapping reaches the suffix but not the
    // caller.
    std::int32_t index = MapOnlineErrorToMessage(code, &detail);
    if (index == kNameMessage) {
        if (const char* name = PeerNameFor(code)) {
            const STextArg argument = STextArg::String(name);
            FormatText(g_text, Entry(kNameMessage), &argument, 1);
            AppendOnlineErrorDetail(detail);
            return g_text;
        }
        // Message 6 needs a name to fill in; without one, entry 0 is shown.
        index = kFallbackMessage;
    }
    // Entries are shown as they stand, but for a doubled percent sign, which reads as one.
    FormatText(g_text, Entry(static_cast<std::uint32_t>(index)), nullptr, 0);
    AppendOnlineErrorDetail(detail);
    return g_text;
}

void AppendOnlineErrorDetail(std::int32_t detail) {
    std::uint32_t suffix = 0;
    if (detail == 1 || detail == 3) {
        suffix = kSuffixOneOrThree;
    } else if (detail == 2) {
        suffix = kSuffixTwo;
    } else {
        return;
    }
    // g_text is itself an argument, so the joined text is built apart and copied back; formatting
    // in place would overwrite the source while it is being read.
    char joined[kOnlineErrorTextBytes];
    const STextArg arguments[2] = {STextArg::String(g_text), STextArg::String(Entry(suffix))};
    FormatText(joined, Entry(kJoiningFormat), arguments, 2);
    std::memcpy(g_text, joined, sizeof(g_text));
}

std::int32_t IsOnlineErrorWithFollowUp(std::uint32_t code) {
    switch (code) {
        case 0x90000005u:
        case 0x9000000Bu:
        case 0x9000000Cu:
        case 0x9000000Du:
        case 0x90000020u:
            return 1;
        case 0x9000000Eu: {
            const COnlineSession* session = GetOnlineSession();
            // Answers 1 with no session or with an established one; a session in another status
            // gives 0.
            return session == nullptr || session->status == COnlineSession::kStatusEstablished ? 1 : 0;
        }
        default:
            return 0;
    }
}
