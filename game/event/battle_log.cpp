// The battle log and speech posts of the battle mission: the texts are prepared for the HUD's windows and
// kept, newest 255, with the battle clock and the map marks they refer to.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/message_markup.h"
#include "game/roster/officer.h"
#include "draw2d/text/text_tags.h"

namespace {

// The speaker's cell mark of a speech.
constexpr std::uint8_t kSpeakerMark = 5;
constexpr std::size_t kSpeechTextBytes = 512;
// Officer state bits that keep a speaker's position off the map: out of action, defeated, withdrawn.
constexpr std::uint64_t kHiddenSpeakerBits = 0x08 | 0x10 | 0x20;
constexpr std::uint8_t kLogStyles[] = {BattleLogEntry::kStyleLog, BattleLogEntry::kStyleLogKind1,
                                       BattleLogEntry::kStyleLogKind2};

// Copies at most N - 1 characters and always ends the text; the length.
template <std::size_t N>
std::size_t CopyText(char (&destination)[N], const char* source) {
    if (source == nullptr) source = "";
    const std::size_t length = strnlen(source, N - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return length;
}

constexpr BattleLogEntry kBlankEntry = [] {
    BattleLogEntry entry = {};
    entry.voiceId = BattleLogEntry::kNoVoice;
    return entry;
}();

// Clears the entry and gives it the text and the battle clock; the text's length.
std::size_t StartEntry(const CBattleMission& mission, BattleLogEntry& entry, const char* text) {
    // Field by field: one fill or copy of the whole entry costs more than the post's other steps together.
    if (text == nullptr) text = "";
    const std::size_t length = strnlen(text, sizeof(entry.text) - 1);
    std::memcpy(entry.text, text, length);
    std::memset(entry.text + length, 0, sizeof(entry.text) - length);
    constexpr std::size_t kFields = offsetof(BattleLogEntry, clock);
    std::memcpy(reinterpret_cast<char*>(&entry) + kFields, reinterpret_cast<const char*>(&kBlankEntry) + kFields,
                sizeof(entry) - kFields);
    entry.clock = mission.GetBattleClock();
    return length;
}

// The generic button glyphs become the controller's, the action glyphs the first player's buttons; what does
// not fit the entry is cut. A text without icon glyphs stays as it is.
void RemapGlyphs(BattleLogEntry& entry, std::size_t length) {
    if (!MayHoldIconGlyph(entry.text, length)) return;
    char controller[kButtonTagLimit];
    char actions[kButtonTagLimit];
    RemapControllerGlyphs(entry.text, controller, 1);
    RemapActionGlyphs(0, controller, actions);
    CopyText(entry.text, actions);
}

void TakeMarks(BattleLogEntry& entry, SMessageSpanEntry (&list)[CBattleMission::kSpanEntries],
               std::uint8_t& count) {
    const std::uint8_t taken = std::min<std::uint8_t>(count, BattleLogEntry::kMarks);
    for (std::uint8_t i = 0; i < taken; ++i) {
        const SMessageSpanEntry& mark = list[i];
        entry.markKinds[i] = mark.kind;
        if (mark.kind == 1 || mark.kind == 3) {
            entry.markFirst[i] = mark.a;
            entry.markSecond[i] = mark.b;
        } else if (mark.kind == 2 || mark.kind == 4) {
            entry.markFirst[i] = mark.c;
        }
    }
    entry.markCount = taken;
    std::fill(std::begin(list), std::end(list), SMessageSpanEntry{});
    count = 0;
}

bool PresentationOff() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagLocked) != 0;
}

bool ShowsSpeaker(const COfficer* officer) {
    return officer != nullptr && officer->HasState(COfficer::kStateExists) != 0 &&
           officer->HasState(kHiddenSpeakerBits) == 0 && officer->HasActiveSquad() != 0;
}

}  // namespace

BattleLogEntry& CBattleMission::TakeLogSlot(int* answer) {
    logRepeatTimer = kLogRepeatSeconds;
    if (battleLogCount < kLogKept) {
        *answer = static_cast<int>(++battleLogCount);
        return battleLog[battleLogCount - 1];
    }
    std::memmove(battleLog, battleLog + 1, (kLogKept - 1) * sizeof(BattleLogEntry));
    battleLogCount = kLogKept;
    *answer = static_cast<int>(kLogKept + 1);
    return battleLog[kLogKept - 1];
}

int CBattleMission::AppendLogEntry(const BattleLogEntry& entry) {
    int answer = 0;
    TakeLogSlot(&answer) = entry;
    return answer;
}

int CBattleMission::PostBattleLog(char* text, float displayTime, int flag, int kind, int useSecondMarks) {
    // The entry is made in its slot: a post copies nothing but the text.
    int answer = 0;
    BattleLogEntry& entry = TakeLogSlot(&answer);
    std::size_t length = StartEntry(*this, entry, text);
    if (kind >= 0 && kind < static_cast<int>(std::size(kLogStyles))) entry.style = kLogStyles[kind];
    if (useSecondMarks != 0) {
        TakeMarks(entry, messageSpanB, messageSpanBCount);
    } else {
        TakeMarks(entry, messageSpanA, messageSpanACount);
    }
    std::int32_t icon = -1;
    std::int32_t colour = 0;
    if (text != nullptr && ParseMessageMarker(text, &icon, &colour) != 0) {
        std::memset(entry.text, 0, sizeof(entry.text));
        length = CopyText(entry.text, text);
    } else {
        colour = 0;
    }
    entry.colour = static_cast<std::uint8_t>(colour);
    IBattleHudService* hud = GetBattleHudService();
    if (hud != nullptr && !PresentationOff())
        hud->PostBattleLogLine(entry.text, colour, icon, displayTime, flag == 0 ? 1 : 0);
    RemapGlyphs(entry, length);
    return answer;
}

int CBattleMission::PostSpeech(const char* text, std::uint16_t voiceId, std::uint16_t nameIndex,
                               std::uint8_t portrait, std::uint8_t style, std::uint8_t team, COfficer* officer,
                               int append, int showPosition, std::uint8_t portraitVariant) {
    BattleLogEntry entry;
    const std::size_t length = StartEntry(*this, entry, text);
    entry.style = BattleLogEntry::kStyleSpeech;
    entry.nameIndex = nameIndex;
    entry.portrait = portrait;
    entry.speechStyle = style;
    entry.voiceId = voiceId;
    entry.team = team;
    const int shown = showPosition != 0 && ShowsSpeaker(officer) ? 1 : 0;
    char expanded[kSpeechTextBytes];
    if (ExpandButtonTags(expanded, sizeof(expanded), entry.text) == 0) CopyText(expanded, entry.text);
    if (IBattleHudService* hud = GetBattleHudService()) {
        hud->PostSpeechLine(expanded, nameIndex, portrait, portraitVariant, style, team, voiceId,
                            append == 0 ? 1 : 0, officer, shown);
    }
    if (officer != nullptr) entry.named = officer->namedFlag != 0 ? 1 : 0;
    if (shown != 0) {
        entry.markKinds[0] = kSpeakerMark;
        entry.markFirst[0] = officer->areaCellByte[0];
        entry.markSecond[0] = officer->areaCellByte[1];
        entry.markCount = 1;
    }
    std::fill(std::begin(messageSpanA), std::end(messageSpanA), SMessageSpanEntry{});
    messageSpanACount = 0;
    RemapGlyphs(entry, length);
    return append != 0 ? AppendLogEntry(entry) : static_cast<int>(battleLogCount);
}
