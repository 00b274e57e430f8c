/*
 * Turns a battle event into one line of log text and returns the seconds to show it, with 0 for no
 * line. BuildBattleLog picks a builder by kind; the builder checks its subjects, works out a text
 * number from teams, ranks and flags, fills the shared message arguments and has the text copied
 * into the caller's buffer. The arguments must be set before the text is fetched, since its
 * expansion draws on them. Many builders then blink the place on the map and push a matching mark
 * to the mission. The number functions depend on their parameters alone.
 */
#include "ui/battle/battle_log_builder.h"

#include <cstring>

#include "app/text_format.h"
#include "game/battle/battle_mission.h"
#include "game/event/message_markup.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "ui/battle/battle_message_data.h"

namespace {

// Area flags the log texts read: neutral, the captain's post, and in the second word the held mark and no
// map alerts.
constexpr std::uint32_t kAreaNeutral = 0x2;
constexpr std::uint32_t kAreaCaptainPost = 0x4;
constexpr std::uint32_t kAreaHeldMark2 = 0x100;
constexpr std::uint32_t kAreaNoMapAlert2 = 0x1;
// The pending log alerts' kinds: a map cell, an area.
constexpr std::uint8_t kAlertCell = 1;
constexpr std::uint8_t kAlertArea = 2;
// Highest officer rank that still counts as low. Ranks up to 2 get the texts that can name the
// officer; 3 and above get texts chosen by team.
constexpr std::int32_t kLowRanks = 2;
constexpr std::uint32_t kDecidedText = 39;
constexpr std::uint32_t kBattleEndText = 41;
constexpr std::uint32_t kTimeUpText = 43;
// The two squad texts and their successors form one run: value 0 gives 32 or 33, any other value
// 34 or 35, the odd one when the flag is set.
constexpr std::uint32_t kSquadFirstText = 32;
constexpr std::uint32_t kSquadSecondText = 34;
constexpr std::uint32_t kReliefText = 36;
constexpr std::uint32_t kAreaOfficerText = 37;
constexpr std::uint32_t kAreaDangerText = 38;
constexpr std::uint32_t kAreaCaptainText = 31;
constexpr std::uint32_t kEncounterText = 46;
constexpr std::uint32_t kAreaHeldText = 47;
constexpr std::uint32_t kAreaHeldOtherText = 48;
constexpr std::int32_t kSpecialOwnTexts = 49;
constexpr std::int32_t kSpecialTypeTexts = 197;
constexpr std::int32_t kLastSpecialText = 212;
constexpr std::uint32_t kSpecialEndTeam0 = 212;
constexpr std::uint32_t kSpecialEndOther = 211;

// Drops the bytes of a character the cut left unfinished.
void EndOnCharacter(char* out, std::size_t length) {
    // Steps back over UTF-8 continuation bytes to the last lead byte and compares the bytes
    // present with the count it calls for. For "ab" followed by E3 81, length is 4 and the lead
    // sits at index 2; it needs 3 bytes but has 2, so the text ends as "ab". The buffer must have
    // room for out[length].
    std::size_t end = length;
    while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xC0) == 0xC0) {
        const unsigned char lead = static_cast<unsigned char>(out[end - 1]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (length - (end - 1) < need) {
            out[end - 1] = '\0';
            return;
        }
    }
    out[length] = '\0';
}

// Needs size of at least 1, since size - 1 would wrap around at 0; BuildBattleLog turns that case
// away first.
void CopyCut(char* out, std::size_t size, const char* text) {
    const std::size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    // A terminator at this position means the whole text fitted. Otherwise the copy was cut and
    // may end inside a character.
    if (text[length] == '\0') {
        out[length] = '\0';
        return;
    }
    EndOnCharacter(out, length);
}

// Marks the cell stored in the officer's area bytes, not the exact position. The blink and the
// mission's mark are independent, so either still happens when the other's owner is absent.
void PinOfficer(const COfficer* officer) {
    if (IsOfficerAvailable(officer) == 0) return;
    const std::int32_t x = officer->areaCellByte[0];
    const std::int32_t z = officer->areaCellByte[1];
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkMapCell(x, z, 0);
    if (CBattleMission* mission = GetBattleMission())
        mission->PushMessageMark(kAlertCell, officer->areaCellByte[0], officer->areaCellByte[1], 0);
}

void MarkArea(const CBattleArea* area, bool evenNeutral) {
    // An area flagged for no map alerts gets neither blink nor mark. A neutral area is skipped
    // too, unless the caller asks for it with evenNeutral.
    if (area == nullptr || (area->flags2 & kAreaNoMapAlert2) != 0) return;
    if (!evenNeutral && (area->flags & kAreaNeutral) != 0) return;
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkAreaOnMap(area->id, 0);
    if (CBattleMission* mission = GetBattleMission()) mission->PushMessageMark(kAlertArea, 0, 0, area->id);
}

// The mission's mark stores each coordinate as a byte, so cells must lie between 0 and 255 for the
// mark to agree with the blink.
void MarkCell(std::int32_t x, std::int32_t z) {
    if (IBattleHudService* hud = GetBattleHudService()) hud->BlinkMapCell(x, z, 0);
    if (CBattleMission* mission = GetBattleMission())
        mission->PushMessageMark(kAlertCell, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z), 0);
}

// The argument block is shared by all messages. Clearing it first keeps an officer or area of an
// earlier line from showing up in this one.
BattleMessageArgs& FreshArgs() {
    BattleMessageArgs& args = GetBattleMessageArgs();
    ClearMessageArgs(args);
    return args;
}

// Writes text n (expanded, or as written with raw) into out: its seconds, 0 without the text.
float Emit(std::uint32_t n, bool raw, char* out, std::size_t size) {
    const char* text = raw ? GetRawBattleLogText(n) : GetBattleLogText(n);
    // Leaves before touching the buffer, so on 0 the caller's buffer still holds its old contents.
    if (text == nullptr) return 0.0f;
    CopyCut(out, size, text);
    return GetLogDisplaySeconds(n);
}

std::int32_t RankOf(const COfficer* officer) {
    return officer->kind;
}

float KillCount(const SMessageSubjects& s, char* out, std::size_t size) {
    FreshArgs().officers[0] = s.officer;
    const auto count = static_cast<std::uint32_t>(s.value);
    const std::uint32_t n = KillCountLogNumber(count, s.team);
    const char* format = GetBattleLogText(n);
    if (format == nullptr) return 0.0f;
    // The text is the count's format: one number, every other conversion shown as written.
    const STextArg arg = STextArg::Number(s.value);
    // A negative result is handled as a cut line: the end is trimmed to a whole character, as
    // CopyCut does.
    if (FormatText(out, size, format, &arg, 1) < 0) EndOnCharacter(out, strnlen(out, size - 1));
    PinOfficer(s.officer);
    return GetLogDisplaySeconds(n);
}

float Defeat(const SMessageSubjects& s, char* out, std::size_t size) {
    const COfficer* defeated = s.officer;
    if (defeated == nullptr) return 0.0f;
    const COfficer* killer = s.other;
    // The killer counts only if still available, on the team the event recorded, and facing a
    // victim who is also on the recorded team, with the two teams different. Otherwise the line is
    // chosen as if no killer were known, though the recorded teams still steer the choice.
    if (killer != nullptr && !(IsOfficerAvailable(killer) != 0 && killer->team == s.otherTeam &&
                               defeated->team == s.team && s.otherTeam != s.team)) {
        killer = nullptr;
    }
    int swapped = 0;
    const std::uint32_t n = DefeatLogNumber(killer != nullptr ? 1 : 0, killer != nullptr ? RankOf(killer) : 0,
                                            s.otherTeam, s.team, s.flag, &swapped);
    BattleMessageArgs& args = FreshArgs();
    // Some texts name the killer first. A swap is reported only when a killer is present, so slot
    // 0 is never emptied by it.
    args.officers[0] = swapped != 0 ? killer : defeated;
    args.officers[1] = swapped != 0 ? defeated : killer;
    const float seconds = Emit(n, false, out, size);
    if (seconds != 0.0f) MarkCell(s.cellX, s.cellZ);
    return seconds;
}

float AreaCapture(const SMessageSubjects& s, char* out, std::size_t size) {
    const CBattleArea* area = s.area;
    if (area == nullptr) return 0.0f;
    const bool post = (area->flags & kAreaCaptainPost) != 0;
    const COfficer* officer = s.other;
    // The capturing officer is credited only if available and on the recorded team, and that team
    // must own the area by now unless the area is a captain's post.
    if (officer != nullptr && !((s.otherTeam == area->owner || post) && officer->team == s.otherTeam &&
                                IsOfficerAvailable(officer) != 0)) {
        officer = nullptr;
    }
    int namesOfficer = 0;
    int markNeutral = 0;
    const std::uint32_t n = AreaCaptureLogNumber(post ? 1 : 0, (area->flags2 & kAreaHeldMark2) != 0 ? 1 : 0,
                                                 s.team, officer != nullptr ? 1 : 0,
                                                 officer != nullptr ? RankOf(officer) : 0, s.otherTeam,
                                                 &namesOfficer, &markNeutral);
    BattleMessageArgs& args = FreshArgs();
    args.areas[0] = area;
    // Slot 0 stays empty for texts that do not name the officer, even though the officer's rank
    // helped choose the text.
    if (namesOfficer != 0) args.officers[0] = officer;
    const float seconds = Emit(n, false, out, size);
    if (seconds != 0.0f) MarkArea(area, markNeutral != 0);
    return seconds;
}

// A text about one officer in slot 0 (required with `required`), pinned on the map.
float AboutOfficer(const COfficer* officer, bool required, std::uint32_t n, char* out, std::size_t size) {
    if (required && officer == nullptr) return 0.0f;
    FreshArgs().officers[0] = officer;
    const float seconds = Emit(n, false, out, size);
    if (seconds != 0.0f) PinOfficer(officer);
    return seconds;
}

// A text about an area in area slot 0 with an officer in slot 0 (required with needOfficer), marked on the map.
float AboutArea(const CBattleArea* area, const COfficer* officer, bool needOfficer, std::uint32_t n, char* out,
                std::size_t size) {
    if (area == nullptr || (needOfficer && officer == nullptr)) return 0.0f;
    BattleMessageArgs& args = FreshArgs();
    args.areas[0] = area;
    args.officers[0] = officer;
    const float seconds = Emit(n, false, out, size);
    if (seconds != 0.0f) MarkArea(area, false);
    return seconds;
}

}  // namespace

// Bit 0 of the number is the team and bit 1 marks a round thousand: 3000 kills for team 0 give 2,
// 500 for team 1 give 1. A count of 0 also passes as round.
std::uint32_t KillCountLogNumber(std::uint32_t count, std::int32_t team) {
    constexpr std::uint32_t kThousand = 1000;
    return (count % kThousand == 0 ? 2u : 0u) + (team != 0 ? 1u : 0u);
}

std::uint32_t DefeatLogNumber(int killerPresent, std::int32_t killerRank, std::int32_t tk, std::int32_t tv, int f,
                              int* swapped) {
    *swapped = 0;
    const std::uint32_t flag = f != 0 ? 1 : 0;
    // A set flag takes this branch even with a killer present, so rank is ignored and nothing is
    // swapped. Victim team 1 and killer team 0 with the flag give 6 + 1 = 7.
    if (killerPresent == 0 || f != 0) {
        if (tv == 0) return 16 + flag;
        return (tk == 0 ? 6 : 11) + flag;
    }
    // A high-ranking killer selects by team: victim team 0 and killer team 1 give 14, victim team
    // 1 and killer team 0 give 5. The slots keep the victim first.
    if (killerRank > kLowRanks) {
        if (tv == 0) return tk == 1 ? 14 : 15;
        return tk == 0 ? 5 : tk == 1 ? 9 : 10;
    }
    // For a low-ranking killer the victim stays first when on team 0. Otherwise the killer takes
    // slot 0, with text 4 for killer team 0 and 8 for the rest.
    if (tv == 0) return 13;
    *swapped = 1;
    return tk == 0 ? 4 : 8;
}

std::uint32_t AreaCaptureLogNumber(int captainPost, int heldMark, std::int32_t ta, int officerPresent,
                                   std::int32_t rank, std::int32_t to, int* namesOfficer, int* markNeutral) {
    *namesOfficer = 0;
    *markNeutral = 1;
    // A captain's post ignores the officer and looks only at the area's team. The held mark
    // matters just for team 0, where it turns 28 into 27.
    if (captainPost != 0) {
        if (ta == 0) return heldMark != 0 ? 27 : 28;
        if (ta == 1) return 29;
        return ta == 2 ? 30 : 0;
    }
    if (officerPresent == 0) return ta == 0 ? 27 : 20;
    *markNeutral = 0;
    // High ranks choose by both teams without naming the officer: rank 3 with to = 1 and ta = 0
    // gives 25. At rank 2 the same teams give 24, and the officer is named.
    if (rank > kLowRanks) {
        if (to == 0) return 19;
        if (to == 1) return ta == 0 ? 25 : 22;
        if (to == 2) return ta == 0 ? 26 : 23;
        return 0;
    }
    *namesOfficer = 1;
    if (to == 0) return 18;
    return ta == 0 ? 24 : 21;
}

std::int32_t SpecialStateLogNumber(std::int32_t speakerRank, std::int32_t specialText, std::int32_t stateType,
                                   std::int32_t team) {
    // Texts come in pairs, the even step for team 0 and the next number for others. Rank 1 with
    // special text 3 on team 1 gives 49 + 6 + 1 = 56; rank 2 with state type 2 on team 0 gives 197
    // + 4 = 201.
    const std::int32_t base =
        speakerRank <= 1 ? kSpecialOwnTexts + 2 * specialText : kSpecialTypeTexts + 2 * stateType;
    // Tested before the team step is added. State type 8 gives 213 and so no text, reported as -1.
    if (base > kLastSpecialText) return -1;
    return team != 0 ? base + 1 : base;
}

float BuildBattleLog(ELogBuilder builder, const SMessageSubjects& s, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0.0f;
    switch (builder) {
        case ELogBuilder::kKillCount:
            return KillCount(s, out, size);
        case ELogBuilder::kDefeat:
            return Defeat(s, out, size);
        case ELogBuilder::kAreaCapture:
            return AreaCapture(s, out, size);
        case ELogBuilder::kDecided:
            FreshArgs();
            return Emit(kDecidedText, true, out, size);
        case ELogBuilder::kBattleEnd:
            // Value 1 uses the raw time-up text and needs no officer. Value 0 needs one for slot
            // 0, and other values give no line. None of these marks the map.
            if (s.value == 1) {
                FreshArgs();
                return Emit(kTimeUpText, true, out, size);
            }
            if (s.value != 0 || s.officer == nullptr) return 0.0f;
            FreshArgs().officers[0] = s.officer;
            return Emit(kBattleEndText, false, out, size);
        case ELogBuilder::kSquadStrength:
            return AboutOfficer(s.officer, false,
                                (s.value == 0 ? kSquadFirstText : kSquadSecondText) + (s.flag != 0 ? 1 : 0), out,
                                size);
        case ELogBuilder::kRelief: {
            if (s.officer == nullptr) return 0.0f;
            BattleMessageArgs& args = FreshArgs();
            // The other officer goes first and is not required; the event's own officer takes slot
            // 1 and is the one pinned.
            args.officers[0] = s.other;
            args.officers[1] = s.officer;
            const float seconds = Emit(kReliefText, false, out, size);
            if (seconds != 0.0f) PinOfficer(s.officer);
            return seconds;
        }
        case ELogBuilder::kAreaOfficer:
            return AboutArea(s.area, s.officer, true, kAreaOfficerText, out, size);
        case ELogBuilder::kAreaDanger:
            return AboutArea(s.area, nullptr, false, kAreaDangerText, out, size);
        case ELogBuilder::kAreaCaptain:
            return AboutArea(s.area, s.officer, true, kAreaCaptainText, out, size);
        case ELogBuilder::kEncounter: {
            if (s.officer == nullptr || s.other == nullptr) return 0.0f;
            BattleMessageArgs& args = FreshArgs();
            args.officers[0] = s.officer;
            args.officers[1] = s.other;
            const float seconds = Emit(kEncounterText, false, out, size);
            if (seconds != 0.0f) PinOfficer(s.officer);
            return seconds;
        }
        case ELogBuilder::kAreaHold:
            // Checked here as well as in AboutArea because the owner is read to choose the text
            // before that call is made.
            if (s.area == nullptr) return 0.0f;
            return AboutArea(s.area, nullptr, false, s.area->owner == 0 ? kAreaHeldText : kAreaHeldOtherText, out,
                             size);
        case ELogBuilder::kSpecialState: {
            // The officer's entry row and team feed the number, so the null test must come before
            // them and cannot be left to AboutOfficer.
            if (s.officer == nullptr) return 0.0f;
            const std::int32_t n = SpecialStateLogNumber(GetEntrySpeakerRank(s.officer->entryRow),
                                                         GetEntrySpecialText(s.officer->entryRow), s.value,
                                                         s.officer->team);
            if (n < 0) return 0.0f;
            return AboutOfficer(s.officer, true, static_cast<std::uint32_t>(n), out, size);
        }
        case ELogBuilder::kSpecialStateEnd:
            if (s.officer == nullptr) return 0.0f;
            return AboutOfficer(s.officer, true, s.officer->team == 0 ? kSpecialEndTeam0 : kSpecialEndOther, out,
                                size);
    }
    // Reached only for a builder value that has no case above; it gives no line.
    return 0.0f;
}
