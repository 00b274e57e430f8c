// The mission-event actions that post texts and speech lines and link officers and cells to objectives.
#include <algorithm>
#include <cstring>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action.h"
#include "game/event/event_action_local.h"
#include "game/event/message_markup.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "draw2d/text/text_tags.h"

namespace {

// Fills the texts of mission-event actions for the battle log and for officers' speech, and enters
// officers and cells in a group's objectives. Init copies an action's parameters into its fields,
// and Execute later works from those fields. Group messages run through PrepareGroupMessage, which
// looks the text up, fills its tags and converts its colours. Spoken lines and officer links pass
// through ExecuteOnOfficer, with the work on the officer done in Apply. The posting and speaking
// actions pay the message cost before they look at the text, so it is paid even when nothing is
// posted.
constexpr std::size_t kMessageBytes = 256;
constexpr std::size_t kSpeechBytes = 512;
constexpr std::int32_t kNoColour = 255;
// The party side values the objective and log types pass with their tags.
constexpr int kSideAll = 4;
// Officer state bits that silence an officer unless the action forces it: out of action, 0x10, withdrawn.
constexpr std::uint64_t kSilencedBits = 0x08 | 0x10 | 0x20;
// The battle map's endless cell blink.
constexpr std::int32_t kCellBlinkKind = 38;
// Edge of one map cell in world units: cell 3 starts at 3 * 500 = 1500, and its middle is 1500 +
// 250 = 1750.
constexpr float kCellSize = 500.0f;
constexpr float kHalfCell = 250.0f;

const char* AsText(const std::uint8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// The message preparation of the group message types: text `message` of the action's group message block
// with its tags filled and its colour tags turned into codes, into text (kMessageBytes). 0, with nothing
// prepared, for text 0, a text past the block or a group without one.
int PrepareGroupMessage(const CEventAction& action, std::uint16_t message, const std::uint16_t (&officers)[3],
                        const std::uint16_t (&parties)[3], const CBattleArea* const (&areas)[kMessageTagSlots],
                        int longPartyList, int partySide0, int partySide1, char* text) {
    const CBattleMission* mission = GetBattleMission();
    // Text 0 stands for no message and is sorted out before the lookup; a missing mission gives
    // the same null source and the same result 0.
    const char* source = message != 0 && mission != nullptr ? AsText(mission->GetMessageText(action.groupIndex, message)) : nullptr;
    if (source == nullptr) return 0;
    const COfficer* resolved[kMessageTagSlots] = {};
    for (std::uint32_t i = 0; i < 3; ++i) resolved[i] = action.ResolveActionOfficer(officers[i], action.playerMask);
    char formatted[kMessageBytes];
    FormatMessageTags(formatted, sizeof(formatted), source, resolved, parties, areas, longPartyList, partySide0,
                      partySide1);
    // Colours are converted last, so the conversion works on the finished line with its tags
    // already filled in.
    event_action::CopyText(text, kMessageBytes, ConvertColorTags(formatted, kNoColour, kNoColour, kNoColour, kNoColour));
    return 1;
}

}  // namespace

// Releases kMessageCost from the mission's message weight and takes the same amount off the budget
// the owning event holds. The event's share stops at 0 when less than the cost is left. A missing
// group or event skips that second step, but the mission's weight has been released by then.
void CEventAction::PayMessageCost() {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return;
    mission->ReleaseMessageWeight(kMessageCost);
    const CMissionEventGroup* group = mission->FindEventGroup(groupIndex);
    if (CMissionEvent* event = group != nullptr ? group->GetEvent(eventIndex) : nullptr)
        event->heldBudget = std::max(event->heldBudget - kMessageCost, 0);
}

// partyMode has to be read before the party parameters, because it decides whether parameters 5 to
// 7 are taken at all. Parameter 11 is not read.
int PostGroupMessage::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    for (std::uint32_t i = 0; i < 3; ++i) officers[i] = GetOfficerParam(2 + i);
    areas[0] = GetParam(8);
    areas[1] = GetParam(9);
    displayTime = GetParam(10);
    partyMode = GetParam(12);
    partySide0 = GetParam(13);
    partySide1 = GetParam(14);
    if (partyMode != 1) {
        for (std::uint32_t i = 0; i < 3; ++i) parties[i] = GetParam(5 + i);
    }
    // In party mode the values name the party's slots; the third is left 0.
    return 1;
}

int PostGroupMessage::Execute(std::uint8_t /*mask*/) {
    PayMessageCost();
    char text[kMessageBytes];
    // The action carries two area keys, so the third tag slot stays null.
    const CBattleArea* const keyed[kMessageTagSlots] = {ResolveActionArea(areas[0]), ResolveActionArea(areas[1])};
    if (PrepareGroupMessage(*this, message, officers, parties, keyed, partyMode == 1 ? 1 : 0, partySide0,
                            partySide1, text) == 0)
        return 1;
    // The mission is not tested again: PrepareGroupMessage returns 1 only after it found the text
    // in a mission.
    GetBattleMission()->PostBattleLog(text, static_cast<float>(displayTime), 0, 0, 0);
    return 1;
}

int FormatGroupMessage::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    for (std::uint32_t i = 0; i < 3; ++i) {
        officers[i] = GetOfficerParam(2 + i);
        parties[i] = GetParam(5 + i);
    }
    areas[0] = GetParam(8);
    areas[1] = GetParam(9);
    return 1;
}

int FormatGroupMessage::Execute(std::uint8_t /*mask*/) {
    char text[kMessageBytes];
    const CBattleArea* const keyed[kMessageTagSlots] = {ResolveActionArea(areas[0]), ResolveActionArea(areas[1])};
    PrepareGroupMessage(*this, message, officers, parties, keyed, 0, kSideAll, kSideAll, text);
    return 1;
}

int PostGroupLogMessage::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    for (std::uint32_t i = 0; i < 3; ++i) {
        officers[i] = GetOfficerParam(2 + i);
        parties[i] = GetParam(5 + i);
    }
    // Classes and numbers are stored apart: parameters 8 and 10 make the first pair, 9 and 11 the
    // second.
    areaClasses[0] = GetParam(8);
    areaClasses[1] = GetParam(9);
    areaNumbers[0] = GetParam(10);
    areaNumbers[1] = GetParam(11);
    displayTime = GetParam(12);
    return 1;
}

int PostGroupLogMessage::Execute(std::uint8_t /*mask*/) {
    PayMessageCost();
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* areas[kMessageTagSlots] = {};
    for (std::uint32_t i = 0; i < 2 && roster != nullptr; ++i) {
        // Both halves are checked before they are cut to a byte, since 256 would turn into 0 and
        // name a different area. A pair out of range leaves its slot null, and the message is
        // still prepared.
        if (areaClasses[i] <= kMaxAreaKey && areaNumbers[i] <= kMaxAreaKey) {
            areas[i] = roster->FindAreaByIds(static_cast<std::uint8_t>(areaClasses[i]),
                                             static_cast<std::uint8_t>(areaNumbers[i]));
        }
    }
    char text[kMessageBytes];
    if (PrepareGroupMessage(*this, message, officers, parties, areas, 0, kSideAll, kSideAll, text) == 0) return 1;
    GetBattleMission()->PostBattleLog(text, static_cast<float>(displayTime), 0, 0, 0);
    return 1;
}

int OfficerSpeaksGroupLine::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(2);
    showPosition = GetParam(3);
    line = GetParam(1);
    style = GetParam(4);
    force = GetParam(5);
    noLog = GetParam(6);
    sideMode = GetParam(8);
    return 1;
}

int OfficerSpeaksGroupLine::Execute(std::uint8_t /*mask*/) {
    PayMessageCost();
    return ExecuteOnOfficer(officerIndex);
}

// Looks up the line's text and its voice value under the same group and line number, then expands
// button tags, converts colour tags and posts the speech. Nothing is said without an officer, a
// mission or a text.
void OfficerSpeaksGroupLine::Apply(COfficer* officer) {
    CBattleMission* mission = GetBattleMission();
    if (officer == nullptr || mission == nullptr) return;
    const char* text = AsText(mission->GetDataText(groupIndex, line));
    if (text == nullptr) return;
    const auto voice = static_cast<std::uint16_t>(mission->GetDataValue(groupIndex, line));
    COfficer* speaker = officer;
    const CBattleRoster* roster = GetBattleRoster();
    COfficer* player = roster != nullptr && roster->officerTable.count > 0 ? roster->GetOfficer(0) : nullptr;
    // With sideMode 1, an officer with the same character as roster entry 0 speaks through that
    // entry. This path also passes over the silencing states, which are tested just for the other
    // officers and just when force is 0.
    const bool asPlayer = sideMode == 1 && player != nullptr && officer->characterId == player->characterId;
    if (asPlayer) {
        speaker = player;
    } else if (force == 0 && officer->HasState(kSilencedBits) != 0) {
        return;
    }
    char expanded[kSpeechBytes];
    // When the expansion yields 0 the raw line is copied instead, so the colour step below has a
    // filled buffer to read.
    if (ExpandButtonTags(expanded, sizeof(expanded), text != nullptr ? text : "") == 0)
        event_action::CopyText(expanded, sizeof(expanded), text);
    char coloured[kSpeechBytes];
    event_action::CopyText(coloured, sizeof(coloured),
                ConvertColorTags(expanded, officer->team, kNoColour, kNoColour, kNoColour));
    // Name, portrait, team and colour come from the addressed officer even when the speaker is the
    // player's entry. noLog is turned round here: 1 passes 0, and other values pass 1.
    mission->PostSpeech(coloured, voice, officer->GetNameIndex(), officer->portrait,
                        static_cast<std::uint8_t>(style), officer->team, speaker, noLog != 1 ? 1 : 0,
                        showPosition != 0 ? 1 : 0);
}

int LinkOfficerToObjective::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    objective = GetParam(2);
    flag = GetParam(3);
    remove = GetParam(4);
    return 1;
}

int LinkOfficerToObjective::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// Keeps the objective's officer list and the officer's own mark in step. The mark lies in extB for
// flag 1 and in extA for other values, so both sides have to change together.
void LinkOfficerToObjective::Apply(COfficer* officer) {
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    if (officer == nullptr || target == nullptr) return;
    const auto own = static_cast<std::uint16_t>(officer->ownIndex);
    if (remove != 0) {
        target->RemoveOfficer(own);
        // Both words are cleared because the removing action need not carry the flag the officer
        // was linked with.
        officer->extA &= ~COfficer::kExtObjectiveMark;
        officer->extB &= ~COfficer::kExtObjectiveMark;
        return;
    }
    target->AddOfficer(own, flag == 1 ? 1 : 0);
    if (flag == 1) {
        officer->extB |= COfficer::kExtObjectiveMark;
    } else {
        officer->extA |= COfficer::kExtObjectiveMark;
    }
}

int LinkCellToObjective::Init(const std::uint8_t* /*entry*/) {
    cellX = GetParam(1);
    cellZ = GetParam(2);
    objective = GetParam(3);
    remove = GetParam(4);
    return 1;
}

// Adds the cell to the objective and pins its blink, or takes both away again. The objective's
// list is updated without a HUD too; just the map part is skipped then.
int LinkCellToObjective::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    if (target == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    if (remove != 0) {
        target->RemoveCell(cellX, cellZ);
        if (hud != nullptr) {
            // The icon is found by its world position, so this must be the cell's middle: cell (3,
            // 0) gives (1750, 250).
            hud->RemoveMapIconAt(kCellBlinkKind, cellX * kCellSize + kHalfCell, cellZ * kCellSize + kHalfCell);
        }
        return 1;
    }
    // The count is compared with the array's size before the write, so a full list takes no
    // further cell.
    if (target->cellCount < SMissionObjectiveImage::kCells) target->cells[target->cellCount++] = {cellX, cellZ};
    // Pinned: the kind-38 blink that the removal above takes off and the mid-battle save keeps.
    if (hud != nullptr) hud->PinMapCell(cellX, cellZ);
    return 1;
}
