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

constexpr std::size_t kTextBytes = 256;
constexpr std::int32_t kNoColour = 255;
// The party side values the objective types pass with their tags.
constexpr int kSideAll = 4;
// The character and portrait value of an objective without a leader.
constexpr std::int32_t kNoCharacter = 206;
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
    for (std::uint32_t i = 0; i < kMessageTagSlots; ++i)
        resolved[i] = action.ResolveActionOfficer(officers[i], action.playerMask);
    const CBattleArea* const keyed[kMessageTagSlots] = {action.ResolveActionArea(areaKeys[0]),
                                                         action.ResolveActionArea(areaKeys[1])};
    char formatted[kTextBytes];
    FormatMessageTags(
        formatted, sizeof(formatted),
        reinterpret_cast<const char*>(source != nullptr ? source : reinterpret_cast<const std::uint8_t*>("")),
        resolved, parties, keyed, 0, kSideAll, kSideAll);
    CopyText(text, kTextBytes, ConvertColorTags(formatted, kNoColour, kNoColour, kNoColour, kNoColour));
}

// The character and portrait value of the objective's first leader.
void LeaderPortrait(const CMissionObjective& objective, std::int32_t& character, std::int32_t& value) {
    character = kNoCharacter;
    value = kNoPortraitValue;
    if (objective.leaders[0] == SMissionObjectiveImage::kNoLeader) return;
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* leader = roster != nullptr ? roster->GetOfficer(objective.leaders[0]) : nullptr;
    if (leader == nullptr) return;
    character = leader->characterId;
    value = leader->portrait;
}

std::uint32_t PlayerCount() {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && roster->playerTable.count >= 2 ? 2 : 1;
}

void PostBanners(IBattleHudService& hud, std::uint32_t kind) {
    for (std::uint32_t p = 0; p < PlayerCount(); ++p) hud.PostBanner(static_cast<std::int32_t>(p), kind, 0);
}

// Marks the objective's officers for the next log line and blinks them and its areas on the battle map.
void MarkObjectiveTargets(const CMissionObjective& objective, IBattleHudService& hud) {
    CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    if (mission == nullptr || roster == nullptr) return;
    const std::uint32_t officers =
        std::min<std::uint32_t>(objective.officerCount, SMissionObjectiveImage::kOfficers);
    for (std::uint32_t i = 0; i < officers; ++i) {
        const std::uint16_t index = objective.officers[i].officer;
        if (index >= static_cast<std::uint32_t>(roster->officerTable.count)) continue;
        const COfficer* officer = roster->GetOfficer(index);
        if (officer == nullptr || officer->HasStateBit0() == 0 || officer->HasState(kUnmarkedBits) != 0 ||
            officer->IsActiveWithSquad() == 0 || officer->HasStateBit4() != 0 ||
            ((officer->extA | officer->extB) & kNoMapEventsFlag) != 0)
            continue;
        mission->PushMessageMark(kOfficerMark, static_cast<std::uint8_t>(officer->pos[0] / kCellSize),
                                 static_cast<std::uint8_t>(officer->pos[1] / kCellSize),
                                 static_cast<std::uint8_t>(officer->ownIndex));
        hud.BlinkOfficerOnMap(officer, 0);
    }
    const std::uint32_t areas = std::min<std::uint32_t>(objective.areaCount, SMissionObjectiveImage::kAreas);
    for (std::uint32_t i = 0; i < areas; ++i) {
        const std::uint8_t id = objective.areas[i].area;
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
    CBattleMission* mission = GetBattleMission();
    hud.RemoveObjectiveText(objective.panelEntry);
    PostBanners(hud, banner);
    if (achieved) {
        if (CBattleRoster* roster = GetBattleRoster()) {
            for (std::uint32_t p = 0; p < PlayerCount(); ++p) {
                std::uint8_t& count = roster->achievedObjectives[p];
                if (count < kMaxAchieved) ++count;
            }
        }
        if (mission != nullptr) ++mission->eventCounterA;
    } else if (mission != nullptr) {
        ++mission->eventCounterB;
    }
    objective.ClearTargetLists(nullptr);
    if (mission != nullptr) mission->actionTimer = ControlObjective::kHoldSeconds;
}

}  // namespace

void FormatActionPlaceholders(char* output, std::size_t bytes, const char* text,
                              const COfficer* const (&officers)[4], const std::int32_t (&numbers)[4]) {
    CopyText(output, bytes, text);
    std::uint32_t names = 0;
    std::uint32_t values = 0;
    for (;;) {
        char* name = std::strstr(output, "%s");
        char* number = std::strstr(output, "%d");
        if (name == nullptr && number == nullptr) return;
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
        char rest[kTextBytes];
        CopyText(rest, sizeof(rest), at + 2);
        const auto head = static_cast<std::size_t>(at - output);
        std::snprintf(at, bytes - head, "%s%s", insert, rest);
    }
}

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

int SetPlayerGoal::Execute(std::uint8_t /*mask*/) {
    CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    if (mission == nullptr || roster == nullptr) return 1;
    const COfficer* listed[4] = {};
    std::int32_t colours[4] = {kNoColour, kNoColour, kNoColour, kNoColour};
    const std::uint32_t placeholder = std::uint32_t{officerBase} + officerCount;
    for (std::uint32_t i = 0; i < 4 && officers[i] != placeholder; ++i) {
        listed[i] = roster->GetOfficer(officers[i]);
        if (listed[i] == nullptr) return 1;
        colours[i] = listed[i]->team;
    }
    const std::int32_t values[4] = {numbers[0], numbers[1], numbers[2], numbers[3]};
    char placed[kTextBytes];
    FormatActionPlaceholders(placed, sizeof(placed), GetMissionGoalText(text), listed, values);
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
    CMissionPlayerRecord* record = player < CBattleMission::kPlayers ? &mission->players[player] : nullptr;
    if (record != nullptr) CopyText(record->goalText, sizeof(record->goalText), goal);
    if (mission->state != CBattleMission::kStateStarting) {
        float time = kAnnounceTime;
        const char* announce = GetBattleText(player != 1 ? kAnnounceText : kSecondAnnounceText, &time);
        if (announce != nullptr) {
            char line[kTextBytes];
            std::snprintf(line, sizeof(line), "%s",
                          ConvertColorTags(announce, kNoColour, kNoColour, kNoColour, kNoColour));
            mission->PostBattleLog(line, time, 0, 0, 1);
        }
    }
    if (record == nullptr) return 1;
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
        parties[i] = GetParam(7);
    }
    areas[0] = GetParam(8);
    areas[1] = GetParam(9);
    markSwitch = GetParam(10);
    for (std::uint32_t i = 0; i < 4; ++i) markColours[i] = GetParam(11 + i);
    return 1;
}

int ControlObjective::Execute(std::uint8_t /*mask*/) {
    char text[kTextBytes];
    PrepareObjectiveMessage(*this, message, officers, parties, areas, text);
    const CMissionEventGroup* group = GetGroup();
    CMissionObjective* target = group != nullptr ? group->GetObjective(objective) : nullptr;
    IBattleHudService* hud = GetBattleHudService();
    CBattleMission* mission = GetBattleMission();
    if (target == nullptr || hud == nullptr || mission == nullptr || !hud->HasObjectiveHud()) return 1;
    const bool open = target->state < kAchieved;
    if (operation == kStarted) {
        target->markSwitch = markSwitch == 1 ? 1 : 0;
        for (std::uint32_t i = 0; i < 4 && markSwitch == 1; ++i) {
            if (markColours[i] < kColours) target->markColours[i] = static_cast<std::uint8_t>(markColours[i]);
        }
        MarkObjectiveTargets(*target, *hud);
        const bool announced = groupIndex != 0 && target->announcer != kNoAnnouncer;
        mission->PostBattleLog(text, kLogTime, 1, announced ? 2 : 1, 0);
        std::int32_t character = 0;
        std::int32_t value = 0;
        LeaderPortrait(*target, character, value);
        const CBattleRoster* roster = GetBattleRoster();
        const COfficer* announcer =
            announced && roster != nullptr ? roster->GetOfficer(target->announcer) : nullptr;
        if (announced) {
            target->panelEntry = static_cast<std::int8_t>(
                hud->PostObjectiveText(groupIndex, objective, text,
                                       announcer != nullptr ? announcer->portrait : 0, character, value));
        } else {
            target->panelEntry = static_cast<std::int8_t>(hud->AddObjectiveText(groupIndex, objective, text));
        }
        hud->SetLatestObjective(groupIndex, objective);
        PostBanners(*hud, kBannerNew);
    } else if (operation == kAchieved && open) {
        CloseObjective(*target, *hud, kBannerAchieved, true);
    } else if (operation == kFailed && open) {
        CloseObjective(*target, *hud, kBannerFailed, false);
    } else if (operation == kRemoved && open) {
        hud->RemoveObjectiveText(target->panelEntry);
        target->ClearTargetLists(nullptr);
    }
    target->SetMode(static_cast<std::uint8_t>(operation));
    return 1;
}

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
    if (posting == nullptr || hud == nullptr || mission == nullptr || !hud->HasObjectiveHud()) return 1;
    mission->PostBattleLog(text, ControlObjective::kLogTime, 1, 2, 0);
    target->panelEntry = static_cast<std::int8_t>(
        hud->PostObjectiveText(groupIndex, objective, text, posting->portrait, character, value));
    hud->PostBanner(0, ControlObjective::kBannerNew, 0);
    target->SetMode(ControlObjective::kStarted);
    return 1;
}
