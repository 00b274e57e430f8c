#include "ui/battle/speech_line_builder.h"

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "ui/battle/battle_message_data.h"

namespace {

constexpr std::uint32_t kMutedBit = 14;
constexpr std::uint32_t kHiddenIdentityBit = 35;
constexpr std::uint32_t kNoOverlaySpeechBit = 48;
constexpr std::uint32_t kForcedSpeakerBit = 55;
constexpr std::uint16_t kHiddenPortrait = 117;
constexpr std::int32_t kMaxCandidates = 33;
constexpr std::int32_t kTeams = 3;
constexpr std::uint16_t kNoOfficer = 999;
constexpr std::int32_t kAnyTeam = 255;
// Game modes below this leave out the lines marked for the fuller modes.
constexpr std::int32_t kFullMode = 2;
constexpr std::int32_t kOpeningAnyClass = 8;
constexpr std::int32_t kOpeningLine = 80;
constexpr std::int32_t kOpeningClassLines = 83;
constexpr std::int32_t kReplyLine = 91;
constexpr std::int32_t kReplyToPlayerLine = 92;
constexpr std::int32_t kReplyOtherSide = 93;
constexpr std::int32_t kReplyRelated = 94;

// The last two speakers of each team, newest first.
std::uint16_t recentSpeakers[kTeams][2] = {{kNoOfficer, kNoOfficer}, {kNoOfficer, kNoOfficer},
                                           {kNoOfficer, kNoOfficer}};

std::int32_t GameMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

bool IsMuted(const COfficer& officer) {
    return officer.HasExtFlagBit(kMutedBit) != 0;
}

bool IsForced(const COfficer& officer) {
    return officer.HasExtFlagBit(kForcedSpeakerBit) != 0;
}

bool MaySpeak(const COfficer& officer) {
    return !IsMuted(officer);
}

std::uint32_t BlockOf(const COfficer& officer) {
    return GetEntryMessageBlock(officer.entryRow);
}

bool IsLineUsable(std::uint32_t block, std::int32_t line) {
    if (line < 0) return false;
    const auto l = static_cast<std::uint32_t>(line);
    if (GetLineRestriction(block, l) != 0 && GameMode() < kFullMode) return false;
    return GetBlockLineText(block, l) != nullptr;
}

void Fill(SSpeechLine& out, const COfficer& speaker, std::int32_t line, std::int32_t team) {
    const std::uint32_t block = BlockOf(speaker);
    const auto l = static_cast<std::uint32_t>(line);
    std::memset(out.text, 0, sizeof(out.text));
    const char* text = GetBlockLineText(block, l);
    std::size_t length = strnlen(text, sizeof(out.text) - 1);
    // A cut line ends on a whole character.
    if (text[length] != '\0') {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out.text, text, length);
    out.voiceId = GetLineVoiceId(block, l);
    out.style = GetLineStyle(block, l);
    out.speaker = &speaker;
    out.nameIndex = speaker.GetNameIndex();
    out.portrait = speaker.HasExtFlagBit(kHiddenIdentityBit) != 0 ? kHiddenPortrait : speaker.portrait;
    out.team = static_cast<std::uint8_t>(team);
}

bool TryLine(SSpeechLine& out, const COfficer& speaker, std::int32_t line, std::int32_t team) {
    if (!MaySpeak(speaker) || !IsLineUsable(BlockOf(speaker), line)) return false;
    Fill(out, speaker, line, team);
    return true;
}

struct SCollect {
    const COfficer* exclude;
    std::int32_t playerSide;
    std::int32_t team;
    std::int32_t sameTeam;
    std::int32_t line;
    std::int32_t avoidRecent;
};

bool IsSuitable(const COfficer& officer, const COfficer* exclude) {
    if (&officer == exclude) return false;
    const bool suitable = !IsMuted(officer) && officer.HasExtFlagBit(kNoOverlaySpeechBit) == 0 &&
                          officer.HasActiveSquad() != 0 && officer.HasState(COfficer::kStateDefeated) == 0;
    return suitable || IsForced(officer);
}

std::int32_t CollectSpeakers(const SCollect& c, std::uint16_t (&out)[kMaxCandidates]) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count && count < kMaxCandidates; ++i) {
        const COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(i));
        if (officer == nullptr || officer->HasState(COfficer::kStateExists) == 0) continue;
        if (!IsSuitable(*officer, c.exclude)) continue;
        if (c.playerSide != 0) {
            if (officer->HasState(COfficer::kStatePlayerOfficer) == 0) continue;
        } else if (c.team != kAnyTeam && (officer->team == c.team) != (c.sameTeam != 0)) {
            continue;
        }
        const bool twin = std::any_of(out, out + count, [&](std::uint16_t k) {
            const COfficer* other = roster->GetOfficer(k);
            return other->team == officer->team && other->entryRow == officer->entryRow;
        });
        if (twin) continue;
        if (c.avoidRecent != 0 && officer->team < kTeams &&
            (recentSpeakers[officer->team][0] == i || recentSpeakers[officer->team][1] == i))
            continue;
        if (!MaySpeak(*officer) || !IsLineUsable(BlockOf(*officer), c.line)) continue;
        out[count++] = static_cast<std::uint16_t>(i);
    }
    return count;
}

const COfficer* PickSpeaker(const std::uint16_t (&candidates)[kMaxCandidates], std::int32_t count) {
    const std::int32_t index = count == 1 ? 0 : RandomBelow(count);
    const std::uint16_t chosen = candidates[index];
    const COfficer* officer = GetBattleRoster()->GetOfficer(chosen);
    if (officer->team < kTeams) {
        recentSpeakers[officer->team][1] = recentSpeakers[officer->team][0];
        recentSpeakers[officer->team][0] = chosen;
    }
    return officer;
}

std::int32_t IndexOf(const COfficer* officer) {
    const CBattleRoster* roster = GetBattleRoster();
    for (std::int32_t i = 0; roster != nullptr && i < roster->officerTable.count; ++i) {
        if (roster->GetOfficer(static_cast<std::uint32_t>(i)) == officer) return i;
    }
    return -1;
}

}  // namespace

void ResetRecentSpeakers() {
    for (auto& team : recentSpeakers) team[0] = team[1] = kNoOfficer;
}

int BuildOfficerLine(SSpeechLine& out, std::int32_t line, const COfficer* officer, std::int32_t team,
                     std::int32_t ignoreMute) {
    if (officer == nullptr) return 0;
    if (ignoreMute == 0 && !MaySpeak(*officer)) return 0;
    if (!IsLineUsable(BlockOf(*officer), line)) return 0;
    Fill(out, *officer, line, team);
    return 1;
}

int BuildOpeningLine(SSpeechLine& out, std::int32_t lineClass, std::int32_t playerSide, std::int32_t* speaker) {
    std::uint16_t candidates[kMaxCandidates];
    const bool any = lineClass == kOpeningAnyClass;
    const std::int32_t line = any ? kOpeningLine : lineClass + kOpeningClassLines;
    const SCollect collect = {nullptr, any ? 0 : playerSide, any ? kAnyTeam : 0, 1, line, 0};
    const std::int32_t count = CollectSpeakers(collect, candidates);
    if (count == 0) return 0;
    const COfficer* officer = PickSpeaker(candidates, count);
    bool said = false;
    if (any) {
        for (int t = 0; t < 3 && !said; ++t)
            said = TryLine(out, *officer, kOpeningLine + RandomBelow(3), officer->team);
    } else {
        said = TryLine(out, *officer, line, officer->team);
    }
    if (!said) said = TryLine(out, *officer, kOpeningLine, officer->team);
    if (!said) return 0;
    if (speaker != nullptr) *speaker = IndexOf(officer);
    return 1;
}

int BuildOpeningReplyLine(SSpeechLine& out, const COfficer* opener, std::int32_t reply) {
    if (opener == nullptr) return 0;
    std::uint16_t candidates[kMaxCandidates];
    const SCollect collect = {opener, 0, kAnyTeam, 1, kReplyLine, 0};
    const std::int32_t count = CollectSpeakers(collect, candidates);
    if (count == 0) return 0;
    const COfficer* officer = PickSpeaker(candidates, count);
    std::int32_t line = kReplyOtherSide;
    if (officer->team == opener->team) {
        line = officer->team == 0 && reply != 0 ? kReplyToPlayerLine : kReplyLine;
    } else if (GetRelation(officer->entryRow, opener->entryRow) != 0) {
        line = kReplyRelated;
    }
    return TryLine(out, *officer, line, officer->team) ? 1 : 0;
}
