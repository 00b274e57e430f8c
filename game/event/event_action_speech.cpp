// The mission-event actions that let officers speak in the speech window and raise battle situation
// messages.
#include <utility>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/data/game_database.h"
#include "game/data/mission_texts.h"
#include "game/event/event_action.h"
#include "game/event/event_action_local.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "draw2d/text/text_tags.h"

using namespace event_action;

namespace {

constexpr std::size_t kSpeechBytes = 512;
constexpr std::int32_t kNoColour = 255;
// Officer state bits that silence an officer unless the action forces it: out of action, defeated, withdrawn.
constexpr std::uint64_t kSilencedBits = 0x08 | 0x10 | 0x20;
// World units per map cell; the division is cut to whole cells, so a position of 1250 lies in cell
// 2.
constexpr float kCellSize = 500.0f;
// A generator value for an officer that has none.
constexpr std::uint16_t kNoValue = 0xFFFF;
// An area without a last attacker names officer 999.
constexpr std::uint32_t kNoOfficerValue = 999;

// The line with its button tags expanded (the text as it stands when it has none to expand) and, with a
// team, its colour tags turned into that team's codes.
void PrepareSpeech(char* out, const char* text, std::int32_t team) {
    // The expansion goes to a local buffer first, as the colour conversion then reads it and its
    // result is copied to out. The caller's buffer must hold kSpeechBytes, because that size is
    // assumed here and not passed in.
    char expanded[kSpeechBytes];
    if (ExpandButtonTags(expanded, sizeof(expanded), text) == 0) CopyText(expanded, sizeof(expanded), text);
    CopyText(out, kSpeechBytes, ConvertColorTags(expanded, team, kNoColour, kNoColour, kNoColour));
}

// Each slot takes two bytes, low byte first: 999 (0x03E7) in slot 2 puts 0xE7 in byte 4 and 0x03
// in byte 5. Anything above 16 bits is lost.
void PutValue(BattleMessageRequest& request, std::uint32_t slot, std::uint32_t value) {
    request.bytes[2 * slot] = static_cast<std::uint8_t>(value);
    request.bytes[2 * slot + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

int OfficerSaysBattleMessage::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    column = GetParam(2);
    showPosition = GetParam(3);
    value4 = GetParam(4);
    force = GetParam(5);
    noLog = GetParam(6);
    value7 = GetParam(7);
    return 1;
}

int OfficerSaysBattleMessage::Execute(std::uint8_t /*mask*/) {
    // The cost is paid before the officer is looked up, so it is also paid when Apply then finds
    // no reason to speak.
    PayMessageCost();
    return ExecuteOnOfficer(officerIndex);
}

void OfficerSaysBattleMessage::Apply(COfficer* officer) {
    CBattleMission* mission = GetBattleMission();
    IBattleHudService* hud = GetBattleHudService();
    if (officer == nullptr || mission == nullptr || hud == nullptr) return;
    // A nonzero force skips this silence test only; a missing officer, mission or HUD service
    // still ends the call above.
    if (force == 0 && officer->HasState(kSilencedBits) != 0) return;
    IBattleHudService::SOfficerLine line = {};
    // The HUD service picks the text, voice and style for this column and officer. When it returns
    // 0 there is no line and nothing is posted.
    if (hud->BuildOfficerLine(line, column, officer, officer->team, 1) == 0) return;
    // The last byte is forced to zero because the text is read as a C string from here on, and a
    // line that fills the whole array would otherwise run past its end.
    line.text[sizeof(line.text) - 1] = '\0';
    char expanded[kSpeechBytes];
    if (ExpandButtonTags(expanded, sizeof(expanded), line.text) == 0)
        CopyText(expanded, sizeof(expanded), line.text);
    // The two switches are read differently: only a noLog of exactly 1 turns logging off, while
    // any nonzero showPosition turns the position on.
    mission->PostSpeech(expanded, line.voiceId, officer->GetNameIndex(), officer->portrait, line.style,
                        officer->team, officer, noLog != 1 ? 1 : 0, showPosition != 0 ? 1 : 0);
}

int OfficerSpeech::Init(const std::uint8_t* /*entry*/) {
    speakerRow = GetParam(1);
    sideTest = GetParam(2);
    line = GetParam(3);
    officerIndex = GetOfficerParam(4);
    showPosition = GetParam(5);
    style = GetParam(6);
    force = GetParam(7);
    noLog = GetParam(8);
    nameOverride = GetParam(9);
    nameIndex = GetParam(10);
    portraitOverride = GetParam(11);
    portrait = GetParam(12);
    return 1;
}

int OfficerSpeech::Execute(std::uint8_t /*mask*/) {
    PayMessageCost();
    return ExecuteOnOfficer(officerIndex);
}

void OfficerSpeech::Apply(COfficer* officer) {
    CBattleMission* mission = GetBattleMission();
    if (officer == nullptr || mission == nullptr) return;
    // A speaker row that names no character shares no faction with the player.
    const std::int32_t faction = event_action::FactionOf(GetSpeakerCharacter(speakerRow));
    // Two characters without a faction must not count as allies, hence the test against kNoFaction
    // before the comparison.
    const bool sameFaction =
        faction != event_action::kNoFaction && faction == event_action::FactionOf(event_action::PlayerCharacter(0));
    // A sideTest of 0 lets the line through only when the speaker row does not share the player's
    // faction, and any other value only when it does. A row without a character therefore speaks
    // with 0 and stays silent with 1.
    if (sameFaction != (sideTest != 0)) return;
    if (force == 0 && officer->HasState(kSilencedBits) != 0) return;
    const auto* text = reinterpret_cast<const char*>(mission->GetDataText(groupIndex, line));
    if (text == nullptr) return;
    // The voice is looked up with the same group and line as the text, which keeps the two
    // matched. It is read only after the text is known to exist.
    const auto voice = static_cast<std::uint16_t>(mission->GetDataValue(groupIndex, line));
    char spoken[kSpeechBytes];
    PrepareSpeech(spoken, text, officer->team);
    // The overrides apply only when their switch is exactly 1; otherwise the officer's own name
    // and portrait are used. Team and officer passed on stay those of the real officer in either
    // case.
    mission->PostSpeech(spoken, voice, nameOverride == 1 ? nameIndex : officer->GetNameIndex(),
                        portraitOverride == 1 ? static_cast<std::uint8_t>(portrait) : officer->portrait,
                        static_cast<std::uint8_t>(style), officer->team, officer, noLog != 1 ? 1 : 0,
                        showPosition != 0 ? 1 : 0);
}

int RaiseBattleMessage::Init(const std::uint8_t* /*entry*/) {
    kind = GetParam(1);
    flagC = GetParam(2);
    flagD = GetParam(3);
    officerIndex = GetOfficerParam(4);
    secondOfficer = GetOfficerParam(5);
    areaKey = GetParam(6);
    flagF = GetParam(7);
    flagE = GetParam(8);
    return 1;
}

int RaiseBattleMessage::Execute(std::uint8_t /*mask*/) {
    CBattleMission* mission = GetBattleMission();
    // In online play only the host raises the message; the other machines finish the action
    // without posting.
    if (mission == nullptr || (IsOnlinePlay() && !OnlineHost())) return 1;
    const COfficer* officer = ResolveActionOfficer(officerIndex, playerMask);
    // An area message does not depend on an officer, so this state test is skipped for it. A
    // missing officer passes here and is dealt with by the kinds that need one.
    if (kind != kKindArea && officer != nullptr && officer->HasStateBit4() != 0) return 1;
    if (QuietPlayMode() && !OnlineHost()) return 1;
    BattleMessageRequest request;
    request.Init();
    // The header is built from single bytes: the lowest is always 1, the next holds flagE and the
    // third flagF. With both flags at 1 it is 0x00010101.
    request.header = 1u | (flagE == 1 ? 1u : 0u) << 8 | (flagF == 1 ? 1u : 0u) << 16;
    if (kind == kKindOfficer) {
        if (officer == nullptr) return 1;
        // The order of the values is the slot order of the message, so inserting or moving one
        // shifts what the receiver reads. The last two slots are filled with kNoValue because this
        // kind has nothing to put there.
        const std::uint32_t values[10] = {officer->defeater,
                                          officer->defeaterTeam,
                                          officer->ownIndex,
                                          officer->team,
                                          static_cast<std::uint32_t>(officer->pos[0] / kCellSize),
                                          static_cast<std::uint32_t>(officer->pos[1] / kCellSize),
                                          flagC == 1 ? 1u : 0u,
                                          flagD == 1 ? 1u : 0u,
                                          kNoValue,
                                          kNoValue};
        for (std::uint32_t i = 0; i < 10; ++i) PutValue(request, i, values[i]);
    } else if (kind == kKindArea) {
        const CBattleArea* area = ResolveActionArea(areaKey);
        if (area == nullptr) return 1;
        // The area's last attacker, as kind 2 names an officer's target: none is 999.
        const std::uint32_t attacker =
            area->lastAttackerOfficer < 0 ? kNoOfficerValue : static_cast<std::uint32_t>(area->lastAttackerOfficer);
        // An area fills just slots 0 to 3; the others stay as request.Init left them.
        const std::uint32_t values[4] = {area->id, static_cast<std::uint32_t>(area->previousOwner), attacker,
                                         area->lastAttackerTeam};
        for (std::uint32_t i = 0; i < 4; ++i) PutValue(request, i, values[i]);
    } else if (kind == kKindTwoOfficers) {
        const COfficer* second = ResolveActionOfficer(secondOfficer, playerMask);
        // The message is about two opponents, so a pair from the same team posts nothing.
        if (officer == nullptr || second == nullptr || officer->team == second->team) return 1;
        // The officer of team 0 always goes into slot 0 when one of the pair belongs to it. With
        // teams 1 and 0 the two are swapped; with teams 1 and 2 they keep the order of the
        // parameters.
        if (officer->team != 0 && second->team == 0) std::swap(officer, second);
        PutValue(request, 0, officer->ownIndex);
        PutValue(request, 1, second->ownIndex);
    } else {
        // A kind outside the three above ends the action here, so a request without values is
        // never posted.
        return 1;
    }
    mission->PostMessageGenerator(kind, request, 1);
    return 1;
}
