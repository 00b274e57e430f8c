// The mission-event actions that set the players' goals and run the mission objectives: their texts in the
// battle log and the objective panel, their marks on the battle map and their banners.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/data/mission_texts.h"
#include "game/event/event_action.h"
#include "game/event/event_action_local.h"
#include "game/event/message_markup.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "draw2d/text/text_tags.h"

using namespace event_action;

namespace {

// Sets the players' goals and starts, closes, replaces and links mission objectives, keeping the
// objective records in step with the log, the objective panel, the map and the banners. Messages
// are formatted first, then the target is looked up in the action's group, and several actions end
// early without an objective HUD. Starting an objective pushes its map marks before the log line
// and stores the panel entry that closing later needs. CloseObjective does the shared work of
// success and failure, while its callers set the new mode. The last actions fill the group's keyed
// slots, claimed on first use.
constexpr std::size_t kTextBytes = 256;
constexpr std::int32_t kNoColour = 255;
// The party side values the objective types pass with their tags.
constexpr int kSideAll = 4;
// The character and portrait value of an objective without a leader.
constexpr std::int32_t kNoCharacter = 206;
// Paired with kNoCharacter: LeaderPortrait returns both when there is no leader, and
// ShowLeaderCharacter shows no cut-in if either one is found.
constexpr std::int32_t kNoPortraitValue = 999;
// The message mark of an objective's officer.
constexpr std::uint8_t kOfficerMark = 3;
constexpr float kCellSize = 500.0f;
// Officers and areas that objectives leave off the battle map.
constexpr std::uint64_t kUnmarkedBits = 0x08 | 0x20;
constexpr std::uint64_t kNoMapEventsFlag = 0x200;
constexpr std::uint8_t kNoArea = 255;
constexpr std::uint8_t kMaxAchieved = 255;

// The message preparation of the objective types: text `message` of the action's group message block with
// its officer, party and area tags filled and its colour tags turned into codes, into text (kTextBytes);
// the empty text for a text the block lacks. Area keys name areas through the roster's key table.
void PrepareObjectiveMessage(const CEventAction& action, std::uint16_t message,
                             const std::uint16_t (&officers)[3], const std::uint16_t (&parties)[3],
                             const std::uint16_t (&areaKeys)[2], char* text) {
    const CBattleMission* mission = GetBattleMission();
    const std::uint8_t* source =
        mission != nullptr ? mission->GetMessageText(action.groupIndex, message) : nullptr;
    const COfficer* resolved[kMessageTagSlots] = {};
    // The officers array holds three entries, so this loop relies on kMessageTagSlots being no
    // larger than 3.
    for (std::uint32_t i = 0; i < kMessageTagSlots; ++i)
        resolved[i] = action.ResolveActionOfficer(officers[i], action.playerMask);
    const CBattleArea* const keyed[kMessageTagSlots] = {action.ResolveActionArea(areaKeys[0]),
                                                         action.ResolveActionArea(areaKeys[1])};
    char formatted[kTextBytes];
    // A missing source is formatted as an empty string, so the callers get a terminated text and
    // can post it without a test of their own.
    FormatMessageTags(
        formatted, sizeof(formatted),
        reinterpret_cast<const char*>(source != nullptr ? source : reinterpret_cast<const std::uint8_t*>("")),
        resolved, parties, keyed, 0, kSideAll, kSideAll);
    CopyText(text, kTextBytes, ConvertColorTags(formatted, kNoColour, kNoColour, kNoColour, kNoColour));
}

// The character and portrait value of the objective's first leader.
void LeaderPortrait(const CMissionObjective& objective, std::int32_t& character, std::int32_t& value) {
    // The outputs start as the no-leader pair, so the early returns below, for an empty leader
    // entry, no roster or no such officer, leave the caller with usable values.
    character = kNoCharacter;
    value = kNoPortraitValue;
    if (objective.leaders[0] == SMissionObjectiveImage::kNoLeader) return;
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* leader = roster != nullptr ? roster->GetOfficer(objective.leaders[0]) : nullptr;
    if (leader == nullptr) return;
    character = leader->characterId;
    value = leader->portrait;
}

// An objective shown without an announcer introduces its first leader's character, when it has one: a cut-in
// of it waits on the HUD's queue.
void ShowLeaderCharacter(const CMissionObjective& objective, IBattleHudService& hud) {
    constexpr std::int32_t kObjectiveCutIn = 1;
    std::int32_t character = 0;
    std::int32_t value = 0;
    LeaderPortrait(objective, character, value);
    if (character != kNoCharacter && value != kNoPortraitValue) hud.EnqueueCutIn(kObjectiveCutIn, character, value);
}

// Yields 1 or 2, and 1 even without a roster, so loops over it serve at least the first player and
// stay within two entries.
std::uint32_t PlayerCount() {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && roster->playerTable.count >= 2 ? 2 : 1;
}

void PostBanners(IBattleHudService& hud, std::uint32_t kind) {
    for (std::uint32_t p = 0; p < PlayerCount(); ++p) hud.PostBanner(static_cast<std::int32_t>(p), kind, 0);
}

// Marks the objective's officers for the next log line and blinks them and its areas on the battle map.
void MarkObjectiveTargets(const CMissionObjective& objective, IBattleHudService& hud) {
    // Must run before the objective's log line is posted, because the marks pushed here belong to
    // the next post. Officers and areas that fail a test are passed over one by one; the rest are
    // still marked.
    CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    if (mission == nullptr || roster == nullptr) return;
    // The stored count is cut to the array's size before it serves as a loop bound; the area loop
    // below does the same.
    const std::uint32_t officers =
        std::min<std::uint32_t>(objective.officerCount, SMissionObjectiveImage::kOfficers);
    for (std::uint32_t i = 0; i < officers; ++i) {
        const std::uint16_t index = objective.officers[i].officer;
        if (index >= static_cast<std::uint32_t>(roster->officerTable.count)) continue;
        const COfficer* officer = roster->GetOfficer(index);
        // An officer is shown when present, in action, not withdrawn, active with a squad and free
        // of state bit 4. The no-map-events flag hides the officer from either extended word,
        // hence the two are joined before the test.
        if (officer == nullptr || officer->HasStateBit0() == 0 || officer->HasState(kUnmarkedBits) != 0 ||
            officer->IsActiveWithSquad() == 0 || officer->HasStateBit4() != 0 ||
            ((officer->extA | officer->extB) & kNoMapEventsFlag) != 0)
            continue;
        // World position divided by the cell size gives the cell, with the fraction cut off: 1750
        // / 500 = 3.5 becomes cell 3. Cell and officer index travel as bytes.
        mission->PushMessageMark(kOfficerMark, static_cast<std::uint8_t>(officer->pos[0] / kCellSize),
                                 static_cast<std::uint8_t>(officer->pos[1] / kCellSize),
                                 static_cast<std::uint8_t>(officer->ownIndex));
        hud.BlinkOfficerOnMap(officer, 0);
    }
    const std::uint32_t areas = std::min<std::uint32_t>(objective.areaCount, SMissionObjectiveImage::kAreas);
    for (std::uint32_t i = 0; i < areas; ++i) {
        const std::uint8_t id = objective.areas[i].area;
        // The no-area value is tested apart from the table's count, because a table of 256 or more
        // entries would let 255 through as an index.
        if (id == kNoArea || id >= static_cast<std::uint32_t>(roster->areaTable.count)) continue;
        const CBattleArea* area = roster->GetArea(id);
        if (area == nullptr || (area->flags & CBattleArea::kReleased) != 0 ||
            (area->flags2 & CBattleArea::kNoMapAlert2) != 0)
            continue;
        hud.BlinkAreaOnMap(id, 0);
    }
}

// An objective achieved or failed: its panel entry and links go, the banners tell, the mission counts it and
// holds for a moment.
void CloseObjective(CMissionObjective& objective, IBattleHudService& hud, std::uint32_t banner,
                    bool achieved) {
    // Clears what the objective shows and counts the result, but leaves its state alone: the
    // caller has to call SetMode afterwards. The mission may be null here, which skips the
    // counters and the hold; the panel, banners and target lists are still dealt with.
    CBattleMission* mission = GetBattleMission();
    hud.RemoveObjectiveText(objective.panelEntry);
    PostBanners(hud, banner);
    if (achieved) {
        if (CBattleRoster* roster = GetBattleRoster()) {
            for (std::uint32_t p = 0; p < PlayerCount(); ++p) {
                std::uint8_t& count = roster->achievedObjectives[p];
                // The count is a byte, so it stops at 255 instead of wrapping round to 0.
                if (count < kMaxAchieved) ++count;
            }
        }
        if (mission != nullptr) ++mission->eventCounterA;
    } else if (mission != nullptr) {
        ++mission->eventCounterB;
    }
    objective.ClearTargetLists(nullptr);
    // The hold starts for success and failure alike; a removed or replaced objective does not come
    // through here and sets no hold.
    if (mission != nullptr) mission->actionTimer = ControlObjective::kHoldSeconds;
}

}  // namespace

// Replaces %s and %d from left to right, one for each pass, with names and numbers counted
// separately. For "%s holds %d gates" with the name A and the number 3, the first pass gives "A
// holds %d gates", the second "A holds 3 gates", and the third finds nothing and returns. It also
// stops when the four values of a kind are used up or a name's officer is null, leaving the
// remaining placeholders in the text.
void FormatActionPlaceholders(char* output, std::size_t bytes, const char* text,
                              const COfficer* const (&officers)[4], const std::int32_t (&numbers)[4]) {
    CopyText(output, bytes, text);
    std::uint32_t names = 0;
    std::uint32_t values = 0;
    for (;;) {
        char* name = std::strstr(output, "%s");
        char* number = std::strstr(output, "%d");
        if (name == nullptr && number == nullptr) return;
        // The earlier placeholder wins. A null number pointer has to be ruled out first, because
        // the two addresses can be compared only when both were found.
        const bool isName = number == nullptr || (name != nullptr && name < number);
        char* at = isName ? name : number;
        char insert[kTextBytes];
        if (isName) {
            if (names >= 4 || officers[names] == nullptr) return;
            CopyText(insert, sizeof(insert), officers[names++]->GetDisplayName());
        } else {
            if (values >= 4) return;
            std::snprintf(insert, sizeof(insert), "%d", static_cast<int>(numbers[values++]));
        }
        // The tail is saved before the write, since snprintf may not read from the buffer it is
        // writing to. The step of 2 skips the placeholder itself.
        char rest[kTextBytes];
        CopyText(rest, sizeof(rest), at + 2);
        const auto head = static_cast<std::size_t>(at - output);
        // The write is bounded by the space after the placeholder's start: with 8 characters
        // before it in a 256-byte buffer, 248 bytes remain, including the terminator. A longer
        // result is cut off.
        std::snprintf(at, bytes - head, "%s%s", insert, rest);
    }
}

// Officers come from parameters 3 to 6, areas from 7 to 9 and numbers from 10 to 13.
int SetPlayerGoal::Init(const std::uint8_t* /*entry*/) {
    player = GetParam(1);
    text = GetParam(2);
    for (std::uint32_t i = 0; i < 4; ++i) {
        officers[i] = GetOfficerParam(3 + i);
        numbers[i] = GetParam(10 + i);
    }
    for (std::uint32_t i = 0; i < 3; ++i) areas[i] = GetParam(7 + i);
    return 1;
}

// Builds the goal in three stages: placeholders, then message tags, then colours. The result goes
// into the player's record, the change is announced in the log, and the player's old targets are
// emptied.
int SetPlayerGoal::Execute(std::uint8_t /*mask*/) {
    CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    if (mission == nullptr || roster == nullptr) return 1;
    const COfficer* listed[4] = {};
    std::int32_t colours[4] = {kNoColour, kNoColour, kNoColour, kNoColour};
    const std::uint32_t placeholder = std::uint32_t{officerBase} + officerCount;
    // The index officerBase + officerCount ends the list: with a base of 0 and a count of 50, that
    // is 50. Any earlier index without an officer abandons the action before a record has been
    // changed. Entries after the end stay null and keep the neutral colour.
    for (std::uint32_t i = 0; i < 4 && officers[i] != placeholder; ++i) {
        listed[i] = roster->GetOfficer(officers[i]);
        if (listed[i] == nullptr) return 1;
        colours[i] = listed[i]->team;
    }
    const std::int32_t values[4] = {numbers[0], numbers[1], numbers[2], numbers[3]};
    char placed[kTextBytes];
    FormatActionPlaceholders(placed, sizeof(placed), GetMissionGoalText(text), listed, values);
    // Message tags take the first three officers, while the placeholders and the colours above and
    // below can use all four.
    const COfficer* tagged[kMessageTagSlots] = {listed[0], listed[1], listed[2]};
    const std::uint16_t noParties[kMessageTagSlots] = {};
    const CBattleArea* const keyed[kMessageTagSlots] = {ResolveActionArea(areas[0]), ResolveActionArea(areas[1]),
                                                         ResolveActionArea(areas[2])};
    char formatted[kTextBytes];
    FormatMessageTags(formatted, sizeof(formatted), placed, tagged, noParties, keyed, 0, kSideAll, kSideAll);
    char goal[kTextBytes];
    CopyText(goal, sizeof(goal), ConvertColorTags(formatted, colours[0], colours[1], colours[2], colours[3]));
    std::int32_t icon = 0;
    std::int32_t colour = 0;
    ParseMessageMarker(goal, &icon, &colour);
    // A player number past the table gives a null record. The announcement below still goes out,
    // and the action ends before the target lists are touched.
    CMissionPlayerRecord* record = player < CBattleMission::kPlayers ? &mission->players[player] : nullptr;
    if (record != nullptr) CopyText(record->goalText, sizeof(record->goalText), goal);
    // Goals set while the mission is starting are stored without an announcement.
    if (mission->state != CBattleMission::kStateStarting) {
        float time = kAnnounceTime;
        // Player 1 has a text of its own; other player numbers use the common one. The display
        // time starts at kAnnounceTime, and its address is passed along with the lookup.
        const char* announce = GetBattleText(player != 1 ? kAnnounceText : kSecondAnnounceText, &time);
        if (announce != nullptr) {
            char line[kTextBytes];
            std::snprintf(line, sizeof(line), "%s",
                          ConvertColorTags(announce, kNoColour, kNoColour, kNoColour, kNoColour));
            mission->PostBattleLog(line, time, 0, 0, 1);
        }
    }
    if (record == nullptr) return 1;
    // A new goal starts with empty officer, area and cell lists. Actions that add targets for this
    // goal must therefore run after this one, or their entries are lost.
    std::fill(std::begin(record->officers), std::end(record->officers), CMissionPlayerRecord::kNoOfficer);
    record->officerCount = 0;
    mission->ClearPlayerTargetAreas(player);
    std::fill(std::begin(record->cellX), std::end(record->cellX), std::uint8_t{0});
    std::fill(std::begin(record->cellZ), std::end(record->cellZ), std::uint8_t{0});
    record->cellCount = 0;
    return 1;
}

int ControlObjective::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    objective = GetParam(2);
    operation = GetParam(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        officers[i] = GetOfficerParam(4 + i);
        // The action carries one party, which is copied to the three tag slots.
        parties[i] = GetParam(7);
    }
    areas[0] = GetParam(8);
    areas[1] = GetParam(9);
    markSwitch = GetParam(10);
    for (std::uint32_t i = 0; i < 4; ++i) markColours[i] = GetParam(11 + i);
    return 1;
}

// Starts, closes or removes an objective according to operation. Without the objective, a mission
// or an objective HUD nothing changes, not even the objective's state.
int ControlObjective::Execute(std::uint8_t /*mask*/) {
    char text[kTextBytes];
    PrepareObjectiveMessage(*this, message, officers, parties, areas, text);
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    IBattleHudService* hud = GetBattleHudService();
    CBattleMission* mission = GetBattleMission();
    if (target == nullptr || hud == nullptr || mission == nullptr || !hud->HasObjectiveHud()) return 1;
    // Taken once before a branch changes anything. States below kAchieved count as open, and
    // closing and removing do their work only on those; starting does not ask for it.
    const bool open = target->state < kAchieved;
    if (operation == kStarted) {
        target->markSwitch = markSwitch == 1 ? 1 : 0;
        // Colours are taken only with the switch at 1. A value from kColours upward leaves the
        // objective's stored colour for that place as it was.
        for (std::uint32_t i = 0; i < 4 && markSwitch == 1; ++i) {
            if (markColours[i] < kColours) target->markColours[i] = static_cast<std::uint8_t>(markColours[i]);
        }
        // The marks have to be pushed before PostBattleLog below, which is the post they belong
        // to.
        MarkObjectiveTargets(*target, *hud);
        // Group 0 is treated as having no announcer, even when the objective names one. The same
        // answer picks the log line's mode and the kind of panel entry.
        const bool announced = groupIndex != 0 && target->announcer != kNoAnnouncer;
        mission->PostBattleLog(text, kLogTime, 1, announced ? 2 : 1, 0);
        std::int32_t character = 0;
        std::int32_t value = 0;
        LeaderPortrait(*target, character, value);
        const CBattleRoster* roster = GetBattleRoster();
        const COfficer* announcer =
            announced && roster != nullptr ? roster->GetOfficer(target->announcer) : nullptr;
        if (announced) {
            // The returned entry number is kept because RemoveObjectiveText needs it when the
            // objective closes. An announcer index without an officer still gives an announced
            // entry, with portrait 0.
            target->panelEntry = static_cast<std::int8_t>(
                hud->PostObjectiveText(groupIndex, objective, text,
                                       announcer != nullptr ? announcer->portrait : 0, character, value));
        } else {
            target->panelEntry = static_cast<std::int8_t>(hud->AddObjectiveText(groupIndex, objective, text));
            ShowLeaderCharacter(*target, *hud);
        }
        hud->SetLatestObjective(groupIndex, objective);
        PostBanners(*hud, kBannerNew);
    } else if (operation == kAchieved && open) {
        CloseObjective(*target, *hud, kBannerAchieved, true);
    } else if (operation == kFailed && open) {
        CloseObjective(*target, *hud, kBannerFailed, false);
    } else if (operation == kRemoved && open) {
        // Removal takes away the panel entry and the targets without a banner, a counter or a
        // hold.
        hud->RemoveObjectiveText(target->panelEntry);
        target->ClearTargetLists(nullptr);
    }
    target->SetMode(static_cast<std::uint8_t>(operation));
    return 1;
}

// The party of parameter 6 fills the three tag slots, and poster is a plain parameter that Execute
// uses directly as a roster index.
int RepostObjective::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    objective = GetParam(2);
    for (std::uint32_t i = 0; i < 3; ++i) {
        officers[i] = GetOfficerParam(3 + i);
        parties[i] = GetParam(6);
    }
    areas[0] = GetParam(7);
    areas[1] = GetParam(8);
    poster = GetParam(9);
    return 1;
}

// Posts the text of an objective again under the portrait of a chosen officer and puts the
// objective into the started mode. Its officers and areas are not marked anew, and its mark
// colours stay.
int RepostObjective::Execute(std::uint8_t /*mask*/) {
    char text[kTextBytes];
    PrepareObjectiveMessage(*this, message, officers, parties, areas, text);
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    if (target == nullptr) return 1;
    std::int32_t character = 0;
    std::int32_t value = 0;
    LeaderPortrait(*target, character, value);
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* posting = roster != nullptr ? roster->GetOfficer(poster) : nullptr;
    IBattleHudService* hud = GetBattleHudService();
    CBattleMission* mission = GetBattleMission();
    // The posting officer is required here, unlike the announcer in ControlObjective, since the
    // panel entry below reads the portrait directly.
    if (posting == nullptr || hud == nullptr || mission == nullptr || !hud->HasObjectiveHud()) return 1;
    mission->PostBattleLog(text, ControlObjective::kLogTime, 1, 2, 0);
    target->panelEntry = static_cast<std::int8_t>(
        hud->PostObjectiveText(groupIndex, objective, text, posting->portrait, character, value));
    // This banner goes to player 0 alone, not through PostBanners.
    hud->PostBanner(0, ControlObjective::kBannerNew, 0);
    target->SetMode(ControlObjective::kStarted);
    return 1;
}

// ---- objectives started, replaced and closed with a message ----

namespace {

// The mark switch and its colours of a starting objective.
void TakeMarkSwitch(CMissionObjective& objective, std::uint16_t markSwitch,
                    const std::uint16_t (&colours)[4]) {
    // The switch is written in any case, so a value other than 1 turns it off; the colours are
    // then left untouched.
    objective.markSwitch = markSwitch == 1 ? 1 : 0;
    for (std::uint32_t i = 0; i < 4 && markSwitch == 1; ++i) {
        if (colours[i] < ControlObjective::kColours)
            objective.markColours[i] = static_cast<std::uint8_t>(colours[i]);
    }
}

// Marks and blinks, the log line, the panel line and the banner of a starting objective; its panel entry is
// kept. Portrait-announced lines carry the leader's character.
void AnnounceObjective(CMissionObjective& target, IBattleHudService& hud, char* text, std::uint32_t group,
                       std::uint32_t slot, std::uint32_t banner, bool withLeader) {
    // Shared by the replacing action and the one that sets a state with a message. The caller has
    // to supply a HUD, while a missing mission drops just the log line. Marks come first, since
    // they go with that line, and SetMode closes the sequence, so callers need not set the started
    // mode themselves.
    CBattleMission* mission = GetBattleMission();
    MarkObjectiveTargets(target, hud);
    const bool announced = group != 0 && target.announcer != ControlObjective::kNoAnnouncer;
    if (mission != nullptr) mission->PostBattleLog(text, ControlObjective::kLogTime, 1, announced ? 2 : 1, 0);
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* announcer =
        announced && roster != nullptr ? roster->GetOfficer(target.announcer) : nullptr;
    // Without withLeader the plain panel line is used even for an announced objective, though its
    // log line keeps the announced mode, and no leader cut-in is queued.
    if (announced && withLeader) {
        std::int32_t character = 0;
        std::int32_t value = 0;
        LeaderPortrait(target, character, value);
        target.panelEntry = static_cast<std::int8_t>(
            hud.PostObjectiveText(static_cast<std::int32_t>(group), static_cast<std::int32_t>(slot), text,
                                  announcer != nullptr ? announcer->portrait : 0, character, value));
    } else {
        target.panelEntry = static_cast<std::int8_t>(
            hud.AddObjectiveText(static_cast<std::int32_t>(group), static_cast<std::int32_t>(slot), text));
        if (withLeader) ShowLeaderCharacter(target, hud);
    }
    hud.SetLatestObjective(static_cast<std::int32_t>(group), static_cast<std::int32_t>(slot));
    PostBanners(hud, banner);
    target.SetMode(ControlObjective::kStarted);
}

}  // namespace

// Parameter 2 names the objective that goes and parameter 3 the one that takes its place.
int ReplaceObjectiveWithMessage::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    retired = GetParam(2);
    objective = GetParam(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        officers[i] = GetOfficerParam(4 + i);
        parties[i] = GetParam(7);
    }
    areas[0] = GetParam(8);
    areas[1] = GetParam(9);
    markSwitch = GetParam(10);
    for (std::uint32_t i = 0; i < 4; ++i) markColours[i] = GetParam(11 + i);
    return 1;
}

// Brings in one objective for another: announce the new one, take over the old one's targets, then
// retire the old one. Both must exist in the group, or nothing is changed.
int ReplaceObjectiveWithMessage::Execute(std::uint8_t /*mask*/) {
    char text[kTextBytes];
    PrepareObjectiveMessage(*this, message, officers, parties, areas, text);
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    CMissionObjective* old = group != nullptr ? group->GetObjective(retired) : nullptr;
    if (target == nullptr || old == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    const bool shown = hud != nullptr && hud->HasObjectiveHud();
    if (shown) {
        TakeMarkSwitch(*target, markSwitch, markColours);
        AnnounceObjective(*target, *hud, text, groupIndex, objective, kBannerReplaced, false);
    }
    // The new objective drops its first leader before the copy, and this also happens without a
    // HUD. When both numbers name the same objective, the old leader is gone as well by the test
    // below, so nothing is copied onto itself.
    target->leaders[0] = SMissionObjectiveImage::kNoLeader;
    const CBattleRoster* roster = GetBattleRoster();
    // Targets are taken over only when the old objective's first leader is a real roster entry:
    // set, below the table's count and not null.
    if (old->leaders[0] != SMissionObjectiveImage::kNoLeader && roster != nullptr &&
        old->leaders[0] < static_cast<std::uint32_t>(roster->officerTable.count) &&
        roster->GetOfficer(old->leaders[0]) != nullptr)
        target->CopyTargets(old);
    // The test of shown also guards hud, which may be null up to here. An objective cannot retire
    // itself, and one that has already reached kAchieved or beyond keeps its state.
    if (!shown || old == target || old->state >= ControlObjective::kAchieved) return 1;
    hud->RemoveObjectiveText(old->panelEntry);
    // The replacing objective is handed over here, where the closing and removing paths pass null.
    old->ClearTargetLists(target);
    old->SetMode(kReplaced);
    return 1;
}

// Two officers are read, not three. The area classes are parameters 7 and 8 and their numbers 9
// and 10, so the first area is the pair (7, 9).
int SetObjectiveStateWithMessage::Init(const std::uint8_t* /*entry*/) {
    message = GetParam(1);
    objective = GetParam(2);
    operation = GetParam(3);
    officers[0] = GetOfficerParam(4);
    officers[1] = GetOfficerParam(5);
    party = GetParam(6);
    for (std::uint32_t i = 0; i < 2; ++i) {
        areaClasses[i] = GetParam(7 + i);
        areaNumbers[i] = GetParam(9 + i);
    }
    markSwitch = GetParam(11);
    for (std::uint32_t i = 0; i < 4; ++i) markColours[i] = GetParam(12 + i);
    return 1;
}

// Works like ControlObjective but names areas by class and number and pays the message cost. The
// cost is paid first, so it is also spent when the objective or its HUD turns out to be missing.
int SetObjectiveStateWithMessage::Execute(std::uint8_t /*mask*/) {
    PayMessageCost();
    const CBattleMission* running = GetBattleMission();
    const std::uint8_t* source = running != nullptr ? running->GetMessageText(groupIndex, message) : nullptr;
    const COfficer* resolved[kMessageTagSlots] = {ResolveActionOfficer(officers[0], playerMask),
                                                  ResolveActionOfficer(officers[1], playerMask), nullptr};
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* found[kMessageTagSlots] = {};
    for (std::uint32_t i = 0; i < 2 && roster != nullptr; ++i) {
        // The range test comes before the casts, because a larger value would lose its high byte
        // and name another area. A refused pair leaves its tag slot null.
        if (areaClasses[i] <= kMaxAreaKey && areaNumbers[i] <= kMaxAreaKey)
            found[i] = roster->FindAreaByIds(static_cast<std::uint8_t>(areaClasses[i]),
                                             static_cast<std::uint8_t>(areaNumbers[i]));
    }
    const std::uint16_t parties[kMessageTagSlots] = {party, party, party};
    char formatted[kTextBytes];
    FormatMessageTags(formatted, sizeof(formatted),
                      source != nullptr ? reinterpret_cast<const char*>(source) : "", resolved, parties,
                      found, 0, kSideAll, kSideAll);
    char text[kTextBytes];
    CopyText(text, kTextBytes, ConvertColorTags(formatted, kNoColour, kNoColour, kNoColour, kNoColour));
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    IBattleHudService* hud = GetBattleHudService();
    if (target == nullptr || hud == nullptr || !hud->HasObjectiveHud()) return 1;
    switch (operation) {
        case ControlObjective::kStarted:
            TakeMarkSwitch(*target, markSwitch, markColours);
            // Returns directly because AnnounceObjective has already set the started mode; the
            // other cases reach SetMode below.
            AnnounceObjective(*target, *hud, text, groupIndex, objective, ControlObjective::kBannerNew, true);
            return 1;
        case ControlObjective::kAchieved:
            CloseObjective(*target, *hud, ControlObjective::kBannerAchieved, true);
            break;
        case ControlObjective::kFailed:
            CloseObjective(*target, *hud, ControlObjective::kBannerFailed, false);
            break;
        case ControlObjective::kRemoved:
            hud->RemoveObjectiveText(target->panelEntry);
            target->ClearTargetLists(nullptr);
            break;
        default:
            break;
    }
    target->SetMode(static_cast<std::uint8_t>(operation));
    return 1;
}

// ---- objective links and keyed slots ----

namespace {

// An area's second flag word while an objective lists it, and the blink kind the objective gave it.
constexpr std::uint32_t kAreaObjectiveFlag = 0x200;
constexpr std::int32_t kObjectiveAreaBlink = 37;

void SetNotice(COfficer* officer, std::uint8_t code) {
    if (officer == nullptr) return;
    officer->noticeCode = code;
    officer->noticeTime = kObjectiveNoticeSeconds;
}

}  // namespace

// Puts a timed notice on the player officers this machine should tell. Online that is one officer:
// entry 0 for the host and entry 1 for the guest, falling back to 0 when the table lists fewer
// than two players. Offline it is entry 0, joined by entry 1 in a two-player game. A missing
// officer is skipped by SetNotice.
void NotifyObjectivePlayers(std::uint8_t code) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    const bool twoPlayers = roster->playerTable.count >= 2;
    if (IsOnlinePlay()) {
        SetNotice(roster->GetPlayerOfficer(!OnlineHost() && twoPlayers ? 1 : 0), code);
        return;
    }
    SetNotice(roster->GetPlayerOfficer(0), code);
    if (twoPlayers && TwoPlayerGame()) SetNotice(roster->GetPlayerOfficer(1), code);
}

// Returns the group's slot for a key, claiming a free one on first use. The method is const but
// writes the key into the slot. Null means no group, a key out of range or no free slot left, so
// callers have to test the result.
CGroupSlot* CEventAction::FindOrClaimGroupSlot(std::uint32_t key) const {
    const CMissionEventGroup* group = GetGroup();
    // Keys from kFreeKey upward are refused, because a slot claimed under the free marker would
    // still look empty.
    if (group == nullptr || key >= static_cast<std::uint32_t>(CGroupSlot::kFreeKey)) return nullptr;
    // The whole table is searched for the key before a free slot is taken. With slots {free, 7},
    // key 7 must find the second; a single pass that took the first free slot would create a
    // duplicate.
    for (std::uint32_t i = 0; i < CMissionEventGroup::kSlots; ++i) {
        CGroupSlot* slot = group->GetSlot(i);
        if (slot != nullptr && slot->key == static_cast<std::int32_t>(key)) return slot;
    }
    for (std::uint32_t i = 0; i < CMissionEventGroup::kSlots; ++i) {
        CGroupSlot* slot = group->GetSlot(i);
        if (slot != nullptr && slot->key == CGroupSlot::kFreeKey) {
            slot->key = static_cast<std::int32_t>(key);
            return slot;
        }
    }
    return nullptr;
}

// Links an area to an objective of the group or unlinks it. A missing objective or area makes it
// do nothing, so callers may pass the result of a lookup straight in.
void CEventAction::LinkAreaToObjective(CBattleArea* area, std::uint32_t objective, std::uint16_t value,
                                       std::uint16_t remove) const {
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    if (target == nullptr || area == nullptr) return;
    if (remove != 0) {
        // Unlinking undoes three things together: the list entry, the area's flag and its blink on
        // the map. The blink needs a HUD; the other two do not.
        target->RemoveArea(area->id);
        area->flags2 &= ~kAreaObjectiveFlag;
        if (IBattleHudService* hud = GetBattleHudService()) hud->RemoveMapIcon(kObjectiveAreaBlink, area->id);
        return;
    }
    // The limit is tested before the value is narrowed to the byte that the list stores.
    if (value <= kRecordMaxAreaValue) target->AddArea(area->id, static_cast<std::uint8_t>(value));
    area->flags2 |= kAreaObjectiveFlag;
}

// Makes an officer a target of an objective and returns 1, or returns 0 with nothing changed.
// AddOfficerToGroupObjective uses that answer to decide whether its second officer gets a turn.
int CEventAction::AddOfficerToObjective(std::uint32_t officerIndex, std::uint8_t mask,
                                        std::uint32_t objective) const {
    constexpr std::uint64_t kNotTaken = 0x20 | 0x10;
    constexpr std::uint32_t kNoSpecialBit = 31;
    // Officers of class 2 are targets only with this extended bit.
    constexpr std::uint32_t kClass2TargetBit = 44;
    constexpr std::uint8_t kHighestClass = 2;
    constexpr std::uint32_t kNoOfficerIndex = 999;
    COfficer* officer = ResolveActionOfficer(officerIndex, mask);
    // Class decides in two steps: 0 and 1 pass, 2 passes only with its extended bit, and 3 or
    // higher is refused. The state bits and extended bit 31 refuse an officer of any class.
    if (officer == nullptr || officer->HasState(kNotTaken) != 0 || officer->HasExtFlagBit(kNoSpecialBit) != 0 ||
        officer->kind > kHighestClass ||
        (officer->kind == kHighestClass && officer->HasExtFlagBit(kClass2TargetBit) == 0))
        return 0;
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    const CBattleRoster* roster = GetBattleRoster();
    if (target == nullptr || officer->ownIndex == kNoOfficerIndex || roster == nullptr) return 0;
    // The skip flag is read from the roster entry at the officer's own index, not from the
    // resolved pointer. A missing entry does not refuse the officer.
    const COfficer* entry = roster->GetOfficer(officer->ownIndex);
    if (entry != nullptr && (entry->gaugeFlags & COfficer::kGaugeObjectiveSkip) != 0) return 0;
    target->SetTarget(static_cast<std::uint16_t>(officer->ownIndex), officer->team);
    officer->gaugeFlags |= COfficer::kGaugeTargetTag;
    // An officer of team 0 also gets the top level unlocked on becoming a target.
    if (officer->team == 0) officer->UnlockTopLevel();
    return 1;
}

int AddOfficerToGroupObjective::Init(const std::uint8_t* /*entry*/) {
    objective = GetParam(1);
    tryFirst = GetParam(2);
    firstIndex = GetOfficerParam(3);
    secondOn = GetParam(4);
    secondIndex = GetOfficerParam(5);
    return 1;
}

// The second officer is a fallback: tried when the first is switched off or was refused, and left
// out once the first was taken.
int AddOfficerToGroupObjective::Execute(std::uint8_t /*mask*/) {
    const bool taken = tryFirst == 1 && AddOfficerToObjective(firstIndex, playerMask, objective) != 0;
    if (!taken && secondOn == 1) AddOfficerToObjective(secondIndex, playerMask, objective);
    return 1;
}

int LinkAreaToGroupObjective::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    value = GetParam(2);
    objective = GetParam(3);
    remove = GetParam(4);
    return 1;
}

int LinkAreaToGroupObjective::Execute(std::uint8_t /*mask*/) {
    LinkAreaToObjective(ResolveActionArea(areaKey), objective, value, remove);
    return 1;
}

int LinkTeamAreasToGroupObjective::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    objective = GetParam(2);
    remove = GetParam(3);
    return 1;
}

// Goes by who owns the areas at the moment it runs. An area that has changed hands since it was
// linked is therefore not reached by a later removal for the old team.
int LinkTeamAreasToGroupObjective::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
        // Released areas are passed over, and the team number itself is stored as the area's value
        // in the objective.
        if (area != nullptr && !IsAreaReleased(*area) && area->owner == team)
            LinkAreaToObjective(area, objective, team, remove);
    }
    return 1;
}

int LinkAreaPairToGroupObjective::Init(const std::uint8_t* /*entry*/) {
    areaClass = GetParam(1);
    // Read as signed, so 0xFFFF becomes -1 and is turned away by the test for negative numbers in
    // Execute.
    areaNumber = static_cast<std::int16_t>(GetParam(2));
    value = GetParam(3);
    objective = GetParam(4);
    remove = GetParam(5);
    return 1;
}

int LinkAreaPairToGroupObjective::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    // Both numbers must fit a byte before the casts below: class 256 would otherwise become 0 and
    // find a different area.
    if (roster == nullptr || areaClass > 0xFF || areaNumber < 0 || areaNumber > 0xFF) return 1;
    LinkAreaToObjective(
        roster->FindAreaByIds(static_cast<std::uint8_t>(areaClass), static_cast<std::uint8_t>(areaNumber)),
        objective, value, remove);
    return 1;
}

int LinkOfficerToObjectiveSlot::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    objectiveId = GetParam(2);
    flag = GetParam(3);
    remove = GetParam(4);
    return 1;
}

int LinkOfficerToObjectiveSlot::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

// The officer is tested before the slot is looked up, so a missing officer claims no slot. With an
// officer present, even a removal may claim one for a key not seen before.
void LinkOfficerToObjectiveSlot::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    CGroupSlot* slot = FindOrClaimGroupSlot(objectiveId);
    if (slot == nullptr) return;
    const auto own = static_cast<std::uint16_t>(officer->ownIndex);
    if (remove != 0) {
        slot->RemoveOfficer(own);
    } else {
        // The slot stores a plain 0 or 1: flag values other than 1 count as 0.
        slot->AddOfficer(own, flag == 1 ? 1 : 0);
    }
}

int LinkAreaToObjectiveSlot::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    value = GetParam(2);
    objectiveId = GetParam(3);
    remove = GetParam(4);
    return 1;
}

// The slot stays claimed even when the area turns out missing.
int LinkAreaToObjectiveSlot::Execute(std::uint8_t /*mask*/) {
    CGroupSlot* slot = FindOrClaimGroupSlot(objectiveId);
    const CBattleArea* area = slot != nullptr ? ResolveActionArea(areaKey) : nullptr;
    if (area == nullptr) return 1;
    // A removal ignores the value; when adding, a value above the limit leaves the slot's list as
    // it is.
    if (remove != 0) {
        slot->RemoveArea(area->id);
    } else if (value <= kRecordMaxAreaValue) {
        slot->AddArea(area->id, static_cast<std::uint8_t>(value));
    }
    return 1;
}

int LinkCellToObjectiveSlot::Init(const std::uint8_t* /*entry*/) {
    cellX = GetParam(1);
    cellZ = GetParam(2);
    objectiveId = GetParam(3);
    remove = GetParam(4);
    return 1;
}

// Changes the slot's cell list alone and pins nothing on the map, unlike the cell link of a full
// objective. Once the list holds kCells entries, further cells are dropped.
int LinkCellToObjectiveSlot::Execute(std::uint8_t /*mask*/) {
    CGroupSlot* slot = FindOrClaimGroupSlot(objectiveId);
    if (slot == nullptr) return 1;
    if (remove != 0) {
        slot->RemoveCell(cellX, cellZ);
    } else if (slot->cellCount < CGroupSlot::kCells) {
        slot->cells[slot->cellCount++] = {cellX, cellZ};
    }
    return 1;
}

int SetObjectiveSlotState::Init(const std::uint8_t* /*entry*/) {
    objectiveId = GetParam(1);
    done = GetParam(2);
    return 1;
}

// Finishes or activates the objective in a keyed slot and turns the map's focus to it. The slot
// may be claimed by this very call, so no earlier linking action is needed.
int SetObjectiveSlotState::Execute(std::uint8_t /*mask*/) {
    CGroupSlot* slot = FindOrClaimGroupSlot(objectiveId);
    if (slot == nullptr) return 1;
    IBattleHudService* hud = GetBattleHudService();
    if (done != 0) {
        // States above kDone are kept; the focus call follows either way.
        if (slot->state <= kDone) slot->state = kDone;
        if (hud != nullptr) hud->FocusMapObjective(slot->key, 0);
        return 1;
    }
    // A slot that is already done or beyond is not made active again, but the players' notice and
    // the map focus still follow.
    if (slot->state < kDone) slot->state = kActive;
    NotifyObjectivePlayers(kObjectiveNoticeNew);
    // A new objective holds the map's focus longer, so the name plates slide onto the map meanwhile.
    if (hud != nullptr) hud->FocusMapObjective(slot->key, 1);
    return 1;
}
