/*
 * Picks an officer and one numbered line from that officer's message block, then copies text,
 * voice, style and portrait into an SSpeechLine. Requests come in with the officer already given,
 * or a speaker is first collected from the battle roster and drawn at random. Lines are then tried
 * from the most specific to the most general, and the output is written only once one is accepted,
 * so a failed call leaves it untouched. Variety comes from state kept between calls: the recent
 * speakers of each team here, and line counters and told-player bits in the officers themselves.
 */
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
// Fills an empty place in the speaker history, where roster indices are otherwise kept.
constexpr std::uint16_t kNoOfficer = 999;
// As SCollect::team it switches the team filter off, so officers of every team pass.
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
// Has three uses: a line without a partner list, the end mark inside a list, and the row passed
// when there is no partner officer.
constexpr std::uint8_t kNoPartner = 255;
// Byte 0 is the list's mode, so at most 31 partner rows follow it.
constexpr std::uint32_t kPartnerListBytes = 32;

// The last two speakers of each team, newest first.
std::uint16_t recentSpeakers[kTeams][2] = {{kNoOfficer, kNoOfficer}, {kNoOfficer, kNoOfficer},
                                           {kNoOfficer, kNoOfficer}};

// Without a progress record the mode counts as 0, which keeps the restricted lines out.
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

constexpr std::int32_t kSpeakingRanks = 3;

// The mute bit wins over everything. The forced bit lifts only the rank limit, so a forced officer
// of rank 5 may speak, but not when muted.
bool MaySpeak(const COfficer& officer) {
    return !IsMuted(officer) && (GetEntrySpeakerRank(officer.entryRow) < kSpeakingRanks || IsForced(officer));
}

std::uint32_t BlockOf(const COfficer& officer) {
    return GetEntryMessageBlock(officer.entryRow);
}

// Negative lines are refused here, so a failed search result of -1 can be passed on without harm.
// Fill relies on this check for a text that is not null.
bool IsLineUsable(std::uint32_t block, std::int32_t line) {
    if (line < 0) return false;
    const auto l = static_cast<std::uint32_t>(line);
    if (GetLineRestriction(block, l) != 0 && GameMode() < kFullMode) return false;
    return GetBlockLineText(block, l) != nullptr;
}

// Call only after IsLineUsable has accepted the line, since the text is read without a null check.
// The output keeps a pointer to the speaker, not a copy, so it is good only as long as that
// officer object is.
void Fill(SSpeechLine& out, const COfficer& speaker, std::int32_t line, std::int32_t team) {
    const std::uint32_t block = BlockOf(speaker);
    const auto l = static_cast<std::uint32_t>(line);
    std::memset(out.text, 0, sizeof(out.text));
    const char* text = GetBlockLineText(block, l);
    // One byte is held back so that the zeroed buffer keeps its terminator. If the cut falls on
    // the third byte of a three-byte UTF-8 character, the length steps back two bytes to its lead
    // byte, and the whole character is dropped.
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
    // Only the portrait is swapped for a hidden identity; the name index and portrait variant
    // remain the speaker's own.
    out.portrait = speaker.HasExtFlagBit(kHiddenIdentityBit) != 0 ? kHiddenPortrait : speaker.portrait;
    out.team = static_cast<std::uint8_t>(team);
    out.portraitVariant = speaker.portraitVariant;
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

// The forced bit overrides every condition here except the exclusion. A muted forced officer
// passes this test but is still stopped by MaySpeak in CollectSpeakers.
bool IsSuitable(const COfficer& officer, const COfficer* exclude) {
    if (&officer == exclude) return false;
    const bool suitable = !IsMuted(officer) && officer.kind <= 1 && officer.HasExtFlagBit(kNoOverlaySpeechBit) == 0 &&
                          officer.HasActiveSquad() != 0 && officer.HasState(COfficer::kStateDefeated) == 0;
    return suitable || IsForced(officer);
}

// Gathers roster indices in table order and stops at 33, so officers further down the table are
// not considered once the array is full.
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
        // Officers with the same team and entry row count as one speaker; only the first one
        // collected stays, so duplicates do not raise the odds of being drawn.
        const bool twin = std::any_of(out, out + count, [&](std::uint16_t k) {
            const COfficer* other = roster->GetOfficer(k);
            return other->team == officer->team && other->entryRow == officer->entryRow;
        });
        if (twin) continue;
        if (c.avoidRecent != 0 && officer->team < kTeams &&
            (recentSpeakers[officer->team][0] == i || recentSpeakers[officer->team][1] == i))
            continue;
        // Testing the line now means that the officer drawn later can really say it, at least for
        // this one line number.
        if (!MaySpeak(*officer) || !IsLineUsable(BlockOf(*officer), c.line)) continue;
        out[count++] = static_cast<std::uint16_t>(i);
    }
    return count;
}

// Needs a count of at least 1. The draw enters the history at once, before any line is tried, so
// an officer whose line then fails still counts as a recent speaker.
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

// The rotating line counters: counter k (1..10) belongs to the run of lines starting at first, wrapping
// after count lines; the value before a step is the line's offset.
struct SCounter {
    std::int32_t first;
    std::int32_t count;
};
constexpr SCounter kCounters[COfficer::kLineCursors] = {{0, 5},  {5, 3},   {131, 3}, {134, 3}, {31, 3},
                                                        {34, 3}, {47, 2}, {23, 3},  {55, 3},  {58, 3}};

std::int32_t StepCounter(COfficer& officer, std::int32_t counter) {
    const SCounter& c = kCounters[counter - 1];
    std::uint8_t& at = officer.lineCursor[counter - 1];
    const std::int32_t offset = at % c.count;
    at = static_cast<std::uint8_t>((offset + 1) % c.count);
    return c.first + offset;
}

// `tries` tries of the counter's lines; with noPartnerOnly only lines without a partner condition.
bool TryCounter(SSpeechLine& out, COfficer& speaker, std::int32_t counter, std::int32_t tries, std::int32_t team,
                bool noPartnerOnly = false) {
    // The counter moves on even when a line is refused or skipped, so the next request starts
    // after it. With as many tries as the run has lines, as in Milestone's five, each line gets
    // one chance.
    for (std::int32_t t = 0; t < tries; ++t) {
        const std::int32_t line = StepCounter(speaker, counter);
        if (noPartnerOnly && GetLinePartnerList(BlockOf(speaker), static_cast<std::uint32_t>(line)) != kNoPartner)
            continue;
        if (TryLine(out, speaker, line, team)) return true;
    }
    return false;
}

// The draws are independent and may hit the same unusable line again, which is why several callers
// follow up with a fixed line.
bool TryRandom(SSpeechLine& out, const COfficer& speaker, std::int32_t first, std::int32_t spread,
               std::int32_t tries, std::int32_t team) {
    for (std::int32_t t = 0; t < tries; ++t) {
        if (TryLine(out, speaker, first + RandomBelow(spread), team)) return true;
    }
    return false;
}

// Ages the history when nobody could be found. A team at {5, 9} becomes {999, 5}, which frees
// officer 9 for the next search, and a second failure frees 5 too. Teams out of range are ignored.
void PushNoSpeaker(std::int32_t team) {
    if (team < 0 || team >= kTeams) return;
    recentSpeakers[team][1] = recentSpeakers[team][0];
    recentSpeakers[team][0] = kNoOfficer;
}

// A speaker picked among those collected; null (with 999 pushed for the teams searched) when none.
COfficer* Collect(const SCollect& c, std::int32_t failTeam, bool failOthers) {
    std::uint16_t candidates[kMaxCandidates];
    const std::int32_t count = CollectSpeakers(c, candidates);
    if (count == 0) {
        if (failOthers) {
            for (std::int32_t t = 0; t < kTeams; ++t)
                if (t != failTeam) PushNoSpeaker(t);
        } else {
            PushNoSpeaker(failTeam);
        }
        return nullptr;
    }
    // The constness is dropped because the callers step the line counters stored in the officer.
    return const_cast<COfficer*>(PickSpeaker(candidates, count));
}

std::int32_t RelationOf(const COfficer& a, const COfficer& b) {
    return GetRelation(a.entryRow, b.entryRow);
}

// The partner lists of the parameter database: its table files place none, so every list is absent.
const std::uint8_t* GetPartnerListRecord(std::uint32_t) {
    // IsPartnerAdmitted turns null into a refusal, so FindPartnerLine yields -1 and its callers go
    // on to their other lines.
    return nullptr;
}

bool Milestone(SSpeechLine& out, COfficer& o, std::int32_t team) {
    return TryCounter(out, o, 1, 5, team);
}

// Tries a line written for this pair first, once per player: player index 3 uses bit 0x08 of b's
// toldPlayers. If both have such a line a coin toss decides who speaks. The bit is set only after
// a line was really said, so a failed try can be repeated. Otherwise b speaks, from counter 4 if
// the two are related, then from counter 3.
bool Rival(SSpeechLine& out, COfficer& b, COfficer& a) {
    // Only indices 0 to 7 fit the eight bits of toldPlayers.
    if (a.playerIndex < 8) {
        const auto bit = static_cast<std::uint8_t>(1u << a.playerIndex);
        if ((b.toldPlayers & bit) == 0) {
            const std::int32_t lineB = FindPartnerLine(137, 18, &b, BlockOf(b), a.entryRow);
            const std::int32_t lineA = FindPartnerLine(137, 18, &a, BlockOf(a), b.entryRow);
            bool said = false;
            if (lineB < 0 || (lineA >= 0 && RandomBelow(2) == 1)) {
                said = lineA >= 0 && TryLine(out, a, lineA, a.team);
            } else {
                said = TryLine(out, b, lineB, b.team);
            }
            if (said) {
                b.toldPlayers |= bit;
                return true;
            }
        }
    }
    if (RelationOf(b, a) != 0 && TryCounter(out, b, 4, 3, b.team)) return true;
    return TryCounter(out, b, 3, 3, b.team);
}

bool Speak(ESpeechBuilder builder, const SMessageSubjects& s, SSpeechLine& out) {
    COfficer* o = s.officer;
    switch (builder) {
        case ESpeechBuilder::kMilestone:
            return o != nullptr && Milestone(out, *o, s.team);
        case ESpeechBuilder::kBigMilestone:
            if (o == nullptr) return false;
            if (o->kind != 0) return Milestone(out, *o, s.team);
            return TryRandom(out, *o, 26, 3, 3, s.team) || TryLine(out, *o, 26, s.team);
        case ESpeechBuilder::kLastWords: {
            if (o == nullptr) return false;
            const std::int32_t base = 64 + (s.flag2 != 0 ? 2 : 0) + (s.flag != 0 ? 4 : 0);
            return TryRandom(out, *o, base, 2, 2, s.team) || TryLine(out, *o, 64, s.team);
        }
        case ESpeechBuilder::kCapture:
            return o != nullptr && TryCounter(out, *o, 2, 3, s.team);
        case ESpeechBuilder::kAreaPost:
            return o != nullptr && TryLine(out, *o, 61, s.team);
        case ESpeechBuilder::kRival:
            return o != nullptr && s.other != nullptr && Rival(out, *o, *s.other);
        case ESpeechBuilder::kSquadStrength:
            return o != nullptr && TryLine(out, *o, s.value == 0 ? 29 : 30, 0);
        case ESpeechBuilder::kThanks: {
            if (o == nullptr || s.other == nullptr) return false;
            const std::int32_t line = FindPartnerLine(31, 3, o, BlockOf(*o), s.other->entryRow);
            if (line >= 0 && TryLine(out, *o, line, 0)) return true;
            return TryCounter(out, *o, 5, 3, 0, true);
        }
        case ESpeechBuilder::kAreaDanger: {
            COfficer* speaker = Collect({nullptr, 1, 0, 1, 62, 1}, 0, false);
            return speaker != nullptr && TryLine(out, *speaker, 62, 0);
        }
        case ESpeechBuilder::kDecided: {
            const bool general = s.value == 4;
            const std::int32_t line = general ? 95 : 99 + s.value;
            COfficer* speaker = Collect({nullptr, 1, 0, 1, line, 0}, 0, false);
            if (speaker == nullptr) return false;
            if (general) return TryRandom(out, *speaker, 95, 4, 4, speaker->team);
            return TryLine(out, *speaker, line, speaker->team);
        }
        case ESpeechBuilder::kBattleEnd:
            if (o == nullptr || (s.value != 0 && s.value != 1)) return false;
            return TryLine(out, *o, s.value == 1 ? 103 : 104, 0);
        case ESpeechBuilder::kSpecialState:
            return o != nullptr && (TryLine(out, *o, 129 + RandomBelow(2), o->team) || TryLine(out, *o, 129, o->team));
        case ESpeechBuilder::kAllyReply: {
            COfficer* speaker = Collect({o, 0, s.team, 1, 34, 1}, s.team, false);
            if (speaker == nullptr) return false;
            const std::int32_t line =
                FindPartnerLine(37, 10, speaker, BlockOf(*speaker), o != nullptr ? o->entryRow : kNoPartner);
            if (line >= 0 && TryLine(out, *speaker, line, s.team)) return true;
            return TryCounter(out, *speaker, 6, 3, s.team);
        }
        case ESpeechBuilder::kAllyCheer: {
            COfficer* speaker = Collect({o, 0, s.team, 1, 47, 1}, s.team, false);
            if (speaker == nullptr) return false;
            const std::int32_t line =
                FindPartnerLine(49, 6, speaker, BlockOf(*speaker), o != nullptr ? o->entryRow : kNoPartner);
            if (line >= 0 && TryLine(out, *speaker, line, s.team)) return true;
            // With the flag clear only a partner line is worth saying, and the request ends
            // silently.
            if (s.flag == 0) return false;
            return TryRandom(out, *speaker, 47, 2, 2, s.team) || TryCounter(out, *speaker, 7, 2, s.team);
        }
        case ESpeechBuilder::kOtherSide: {
            if (o == nullptr) return false;
            // A valid otherTeam limits the search to that team; any other value searches all teams
            // but the officer's side given in s.team. The failure marks go to the same teams that
            // were searched.
            const bool one = s.otherTeam < kTeams;
            const SCollect collect = {o, 0, one ? s.otherTeam : s.team, one ? 1 : 0, 55, 1};
            COfficer* speaker = Collect(collect, one ? s.otherTeam : s.team, !one);
            if (speaker == nullptr) return false;
            if (RelationOf(*speaker, *o) != 0 && TryCounter(out, *speaker, 10, 3, speaker->team)) return true;
            return TryCounter(out, *speaker, 9, 3, speaker->team);
        }
        case ESpeechBuilder::kVictor: {
            // Unlike MaySpeak, this rank test makes no exception for forced officers.
            if (o == nullptr || IsMuted(*o) || GetEntrySpeakerRank(o->entryRow) > 2) return false;
            if (s.other != nullptr) {
                const std::int32_t line = FindPartnerLine(8, 15, o, BlockOf(*o), s.other->entryRow);
                if (line >= 0 && TryLine(out, *o, line, s.team)) return true;
                if (RelationOf(*o, *s.other) != 0 && TryCounter(out, *o, 8, 3, s.team)) return true;
            }
            return Milestone(out, *o, s.team);
        }
    }
    return false;
}

}  // namespace

// Byte 0 chooses the meaning of the rows after it: zero lists the admitted partners, non-zero the
// excluded ones. With {0, 5, 9, 255} row 5 is admitted and 7 is not; with a first byte of 1 it is
// the reverse. A null record admits nobody.
int IsPartnerAdmitted(const std::uint8_t* record, std::uint32_t partnerRow) {
    if (record == nullptr) return 0;
    bool listed = false;
    for (std::uint32_t i = 1; i < kPartnerListBytes && record[i] != kNoPartner; ++i) {
        if (record[i] == partnerRow) listed = true;
    }
    const bool exclusion = record[0] != 0;
    return exclusion != listed ? 1 : 0;
}

// Starts at a random line and wraps, so each line of the run is looked at no more than once: first
// 37, count 10 and start 8 give 45, 46, 37 and so on. Lines without a partner list are passed
// over. Returns -1 when none fits.
std::int32_t FindPartnerLine(std::int32_t first, std::int32_t count, const COfficer* speaker, std::uint32_t block,
                             std::uint32_t partnerRow) {
    if (count < 1 || speaker == nullptr) return -1;
    std::int32_t c = count > 1 ? RandomBelow(count) : 0;
    for (std::int32_t i = 0; i < count; ++i, c = (c + 1) % count) {
        const std::int32_t line = first + c;
        const auto l = static_cast<std::uint32_t>(line);
        if (!MaySpeak(*speaker) || !IsLineUsable(block, line)) continue;
        // The chance is a percentage: 30 passes on rolls 0 to 29, and 0 does not pass.
        if (RandomBelow(100) >= GetLineChance(block, l)) continue;
        const std::uint8_t list = GetLinePartnerList(block, l);
        if (list == kNoPartner) continue;
        if (IsPartnerAdmitted(GetPartnerListRecord(list), partnerRow) != 0) return line;
    }
    return -1;
}

int BuildSpeech(ESpeechBuilder builder, const SMessageSubjects& subjects, SSpeechLine& out) {
    return Speak(builder, subjects, out) ? 1 : 0;
}

// The history holds roster indices, which mean nothing for another roster; stale ones would keep
// unrelated officers from speaking.
void ResetRecentSpeakers() {
    for (auto& team : recentSpeakers) team[0] = team[1] = kNoOfficer;
}

// A non-zero ignoreMute skips the whole MaySpeak test, the rank limit included, but the line must
// still be usable.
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
    // For class 8 this is the line the candidates were collected for, so it still works when the
    // three random draws all missed.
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
