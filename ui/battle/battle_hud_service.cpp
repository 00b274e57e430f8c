/*
 * Carries the battle's requests to the HUD on screen. A call finds the widget, window or map it
 * needs through a global getter and passes the arguments on, sometimes adding a fixed choice such
 * as a default portrait or a style value. Where a lookup checked here gives null, the request is
 * dropped or answered with 0 or false. Nothing is kept between calls: notices, objectives and map
 * icons live in the HUD's own structures. Control can also come back, since the log builder behind
 * BuildBattleLogText uses the service interface to blink the map.
 */
#include "ui/battle/battle_hud_service.h"

#include "game/roster/officer.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/battle_message_data.h"
#include "ui/battle/hud_banner_widget.h"
#include "ui/battle/hud_cut_in_widget.h"
#include "ui/battle/hud_battle_log_window.h"
#include "ui/battle/hud_message_pair.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/hud_unit_icon_widget.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/hud_speech_window.h"
#include "ui/battle/objective_panel.h"
#include "ui/battle/battle_log_builder.h"
#include "ui/battle/speech_line_builder.h"

namespace {

// The portrait AddObjectiveText passes: none.
constexpr std::int32_t kNoPortrait = 999;
// The first style value of a closed notice.
constexpr float kNoticeClosedStyle = 0.25f;
// Officer blinks that last until removed; the blink type of a cell rectangle and its cells.
constexpr std::int32_t kEndless = -1;
constexpr std::int32_t kCellBlinkType = 13;
// World units along one side of a coarse cell, so coarse cell 4 starts at 10000.
// FindGateMarkerCell works in a finer grid of 500 units, five to a coarse cell, so the two kinds
// of cell index must not be mixed.
constexpr float kCoarseCellUnits = 2500.0f;

}  // namespace

std::uint8_t* CBattleHudService::WriteHudImage(std::uint8_t* start, std::uint8_t* limit) {
    return SaveHudState(start, limit);
}

int CBattleHudService::AttachUnitIcon(std::int32_t kind, const CUnit* unit, std::int32_t value,
                                      std::int32_t alternate) {
    CHudUnitIconWidget* widget = GetHudUnitIconWidget();
    return widget != nullptr ? widget->AttachIcon(kind, unit, value, alternate) : 0;
}

// The leading :: matters here and in the other forwards that share a name with their target:
// without it the name would resolve to this member, which would call itself without end.
void CBattleHudService::LoadBattleMessageData(int mode) {
    ::LoadBattleMessageData(mode);
}

void CBattleHudService::FreeBattleMessageData() {
    ::FreeBattleMessageData();
}

bool CBattleHudService::IsNoticeShown() const {
    const CHudNoticeWidget* notice = GetHudNoticeWidget();
    // The state alone is not enough: a notice with a negative id counts as not shown even while
    // its state says shown.
    return notice != nullptr && notice->id >= 0 && notice->state == CHudNoticeWidget::kStateShown;
}

// Makes the same call as PlaceOfficerMapIcon, so refreshing and placing are one operation. The
// blink is keyed by the officer's squad index, whereas AlertOfficerOnMap uses the officer's own
// index.
void CBattleHudService::RefreshOfficerMapIcons(const COfficer* officer) {
    CBattleMap* map = GetBattleMap();
    if (map != nullptr && officer != nullptr)
        map->layers.SetOfficerBlink(officer->ownSquadIndex, 0, kEndless, 0, 0);
}

void CBattleHudService::PlaceMapCellIcon(std::int32_t cellX, std::int32_t cellZ) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return;
    // Placed every frame: the cell's blink is added once and then kept.
    const float x = static_cast<float>(cellX) * kCoarseCellUnits;
    // Cell indices become the world coordinates of the cell's low corner. Cell (2, 3) gives x =
    // 5000 and z = 7500, and a matching blink then has the bounds 5000, 7500, 7500, 10000.
    const float z = static_cast<float>(cellZ) * kCoarseCellUnits;
    const CPtrArray& blinks = map->layers.blinkIcons;
    // A linear search over the live blinks. Without it, a caller that places the icon every frame
    // would add another blink for the same cell each time.
    for (std::int32_t i = 0; i < blinks.count; ++i) {
        const CMapBlinkIcon& b = *At<CMapBlinkIcon>(blinks, i);
        // Exact float comparison works because these are whole multiples of 2500, which a float
        // holds exactly at map sizes. It relies on the stored bounds being the same products; a
        // changed cell size or an added margin on one side would stop the match.
        if (b.type == kCellBlinkType && b.bounds[0] == x && b.bounds[1] == z &&
            b.bounds[2] == x + kCoarseCellUnits && b.bounds[3] == z + kCoarseCellUnits)
            return;
    }
    // One cell is passed as a rectangle whose two corners are the same cell, so the corners are
    // inclusive.
    map->layers.AddRectBlink(cellX, cellZ, cellX, cellZ);
}

void CBattleHudService::PlaceOfficerMapIcon(const COfficer* officer) {
    CBattleMap* map = GetBattleMap();
    if (map != nullptr && officer != nullptr)
        map->layers.SetOfficerBlink(officer->ownSquadIndex, 0, kEndless, 0, 0);
}

void CBattleHudService::RemoveMapIcon(std::int32_t kind, std::int32_t key) {
    if (CBattleMap* map = GetBattleMap()) map->layers.RemoveBlinkIcons(kind, key);
}

// The kind moves from first to last in the forwarded call. It is an integer beside two floats, so
// a wrong order would still compile through implicit conversion.
void CBattleHudService::RemoveMapIconAt(std::int32_t kind, float x, float z) {
    if (CBattleMap* map = GetBattleMap()) map->layers.RemoveBlinkIconsAt(x, z, kind);
}

void CBattleHudService::AlertOfficerOnMap(std::int32_t kind, const COfficer* officer) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr || officer == nullptr) return;
    // The map is alerted at the officer's position only when the marker call returns nonzero, so a
    // marker that was not added brings no alert.
    if (map->layers.AddAlertMarker(kind, static_cast<std::int32_t>(officer->ownIndex), officer->team) != 0)
        map->AlertAt(officer->pos[0], officer->pos[1]);
}

// The slot picks which banner widget receives the post. Kind and value turn signed on the way, so
// a value above 2147483647 would arrive negative.
void CBattleHudService::PostBanner(std::int32_t slot, std::uint32_t kind, std::uint32_t value) {
    CHudBannerWidget* banner = GetHudBannerWidget(slot);
    if (banner != nullptr) banner->PostBanner(static_cast<std::int32_t>(kind), static_cast<std::int32_t>(value));
}

void CBattleHudService::BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) {
    ::BlinkMapCell(cellX, cellZ, endless);
}

void CBattleHudService::PinMapCell(std::int32_t cellX, std::int32_t cellZ) {
    if (CBattleMap* map = GetBattleMap()) map->PinCell(cellX, cellZ);
}

void CBattleHudService::NotifyMapOfArea(std::int32_t area, std::int32_t eventKind, std::int32_t side) {
    ::NotifyBattleMapOfArea(area, eventKind, side);
}

void CBattleHudService::BlinkAreaOnMap(std::int32_t area, std::int32_t endless) {
    if (CBattleMap* map = GetBattleMap()) map->AddAreaBlink(area, endless);
}

// Uses the same marker call as AlertOfficerOnMap, but hands the outcome to the caller and does not
// alert the map at a position.
bool CBattleHudService::AlertAreaOnMap(std::int32_t kind, std::int32_t area, std::int32_t priority) {
    CBattleMap* map = GetBattleMap();
    return map != nullptr && map->layers.AddAlertMarker(kind, area, priority) != 0;
}

void CBattleHudService::NotifyMapOfGate(const CAreaGate* gate, std::int32_t team) {
    ::NotifyBattleMapOfGate(gate, team);
}

// Without the HUD's window the mission keeps the line in its log only.
void CBattleHudService::PostBattleLogLine(const char* text, std::int32_t colour, std::int32_t icon,
                                          float displayTime, std::int32_t flag) {
    if (CHudBattleLogWindow* log = GetHudBattleLogWindow()) log->Post(text, colour, icon, 0.0f, displayTime, flag);
}

// The post is filled by position, so its values must stay in the order of SSpeechPost's fields.
// The voice id widens from 16 bits to a signed integer, which leaves -1 free to mean no voice.
void CBattleHudService::PostSpeechLine(const char* text, std::uint16_t nameIndex, std::uint8_t portrait,
                                       std::uint8_t portraitVariant, std::uint8_t style, std::uint8_t /*team*/,
                                       std::uint16_t voiceId, std::int32_t /*flag*/, const COfficer* officer,
                                       std::int32_t showPosition) {
    CHudSpeechWindow* speech = GetHudSpeechWindow();
    if (speech == nullptr) return;
    // Voice 0 is a line without voice.
    const SSpeechPost post = {text,  nameIndex, portrait, portraitVariant, style, voiceId != 0 ? voiceId : -1,
                              0,     officer,   showPosition};
    speech->Post(post);
}

int CBattleHudService::AreMessageWindowsBusy() const {
    const CHudSpeechWindow* speech = GetHudSpeechWindow();
    const CHudBattleLogWindow* log = GetHudBattleLogWindow();
    const CHudMessagePair* pair = GetHudMessagePair();
    // Four windows count: the single speech and log windows, and the two of the message pair. The
    // pair can exist while either of its windows is missing, hence the separate null tests.
    const bool busy = (speech != nullptr && speech->IsBusy()) || (log != nullptr && log->IsBusy()) ||
                      (pair != nullptr && ((pair->speech != nullptr && pair->speech->IsBusy()) ||
                                           (pair->log != nullptr && pair->log->IsBusy())));
    return busy ? 1 : 0;
}

std::int32_t CBattleHudService::GetMessageKindWeight(std::uint32_t kind) const {
    return GetGeneratorKindWeight(kind);
}

int CBattleHudService::BuildOpeningLine(SOfficerLine& line, std::int32_t lineClass, std::int32_t playerSide,
                                        std::int32_t* speaker) {
    return ::BuildOpeningLine(line, lineClass, playerSide, speaker);
}

int CBattleHudService::BuildOpeningReplyLine(SOfficerLine& line, const COfficer* opener, std::int32_t reply) {
    return ::BuildOpeningReplyLine(line, opener, reply);
}

float CBattleHudService::BuildBattleLogText(ELogBuilder builder, const SMessageSubjects& subjects, char* out,
                                            std::size_t size) {
    // The result is the display time in seconds, with 0 when no line was built.
    return BuildBattleLog(builder, subjects, out, size);
}

int CBattleHudService::BuildSpeechLine(ESpeechBuilder builder, const SMessageSubjects& subjects,
                                       SOfficerLine& line) {
    return BuildSpeech(builder, subjects, line);
}

std::int32_t CBattleHudService::GetSpeakerRank(const COfficer* officer) const {
    return officer != nullptr ? GetEntrySpeakerRank(officer->entryRow) : 0;
}

// Cancels speech in both places it can appear, the single window and the message pair. The log
// windows are left alone, so AreMessageWindowsBusy may still return 1 afterwards.
void CBattleHudService::ClearSpeechWindows() {
    if (CHudSpeechWindow* speech = GetHudSpeechWindow()) speech->Cancel(1);
    const CHudMessagePair* pair = GetHudMessagePair();
    if (pair != nullptr && pair->speech != nullptr) pair->speech->Cancel(1);
}

bool CBattleHudService::HasObjectiveHud() const {
    // Both parts are needed: the objective state and the banner widget in slot 0.
    return GetBattleHud().objectiveState != nullptr && GetHudBannerWidget(0) != nullptr;
}

std::int32_t CBattleHudService::PostObjectiveText(std::int32_t group, std::int32_t objective,
                                                  const char* text, std::int32_t portrait,
                                                  std::int32_t character, std::int32_t value) {
    return ::PostObjectiveText(group, objective, text, portrait, character, value, 0);
}

std::int32_t CBattleHudService::AddObjectiveText(std::int32_t group, std::int32_t objective,
                                                 const char* text) {
    SBattleHud& hud = GetBattleHud();
    // The slot table is cast without a runtime check, so kHudObjectivePanel must hold nothing but
    // an objective panel widget.
    auto* panel = static_cast<CHudObjectivePanelWidget*>(hud.slots[kHudObjectivePanel]);
    return ::AddObjectiveText(panel, hud.objectiveState, group, objective, text, kNoPortrait);
}

void CBattleHudService::RemoveObjectiveText(std::int32_t entry) {
    SBattleHud& hud = GetBattleHud();
    auto* panel = static_cast<CHudObjectivePanelWidget*>(hud.slots[kHudObjectivePanel]);
    if (panel != nullptr && hud.objectiveState != nullptr)
        ::RemoveObjectiveText(panel, hud.objectiveState, entry);
}

void CBattleHudService::SetLatestObjective(std::int32_t group, std::int32_t objective) {
    SBattleHud& hud = GetBattleHud();
    // Without a map neither field changes. Group and objective are written together, so the pair
    // stays consistent.
    if (hud.map == nullptr) return;
    hud.latestObjectiveGroup = group;
    hud.latestObjective = objective;
}

void CBattleHudService::BlinkOfficerOnMap(const COfficer* officer, std::int32_t endless) {
    if (CBattleMap* map = GetBattleMap()) map->BlinkOfficer(officer, endless);
}

void CBattleHudService::ShowOfficerRouteOnMap(const COfficer* officer, float x, float z) {
    ShowOfficerRouteOnBattleMap(officer, x, z);
}

void CBattleHudService::LinkOfficersOnMap(const COfficer* officer, const COfficer* target) {
    if (CBattleMap* map = GetBattleMap()) map->AddOfficerLink(officer, target);
}

void CBattleHudService::ShowNotice(const char* text, std::int32_t id, float displayTime) {
    if (CHudNoticeWidget* notice = GetHudNoticeWidget()) notice->ShowNotice(text, id, displayTime);
}

void CBattleHudService::CloseNotice() {
    CHudNoticeWidget* notice = GetHudNoticeWidget();
    if (notice == nullptr) return;
    notice->CloseNotice();
    // Written after CloseNotice so that this value stands whatever the call left in the style. It
    // also replaces the first value set by SetNoticeColours, changing -0.25 to 0.25.
    notice->styleValues[0] = kNoticeClosedStyle;
}

void CBattleHudService::SetNoticeColours(std::uint32_t mask) {
    CHudNoticeWidget* notice = GetHudNoticeWidget();
    if (notice == nullptr) return;
    notice->colourMask = mask;
    notice->styleValues[0] = -0.25f;
    notice->styleValues[1] = -0.2f;
    notice->styleValues[2] = 0.0f;
}

void CBattleHudService::ShowUnlockNotice(std::int32_t entry, std::int32_t kind) {
    // The HUD holds a single unlock notice, so a second call replaces the first one's entry and
    // kind. The on mark is raised last, once both are in place.
    SBattleHud::SUnlockNotice& notice = GetBattleHud().unlockNotice;
    notice.entry = entry;
    notice.kind = kind;
    notice.on = 1;
}

int CBattleHudService::BuildOfficerLine(SOfficerLine& line, std::int32_t column, const COfficer* officer,
                                        std::int32_t team, std::int32_t ignoreMute) {
    return ::BuildOfficerLine(line, column, officer, team, ignoreMute);
}

void CBattleHudService::SetMapPointMarker(std::int32_t cellX, std::int32_t cellZ) {
    if (CBattleMap* map = GetBattleMap()) map->SetTargetCell(cellX, cellZ);
}

void CBattleHudService::ReleaseMapPoint() {
    // Only marks the pulse layer as finished; nothing is removed at this point.
    if (CBattleMap* map = GetBattleMap()) map->layers.pulseLayer.finished = 1;
}

// Converts the middle of a gate marker into a cell. With start x 1200 and end x 2400 the middle is
// 1800, times 0.002 is 3.6, and the cast gives cell 3. The cast drops the fraction toward zero, so
// a middle of -300 would give cell 0 and not -1.
int CBattleHudService::FindGateMarkerCell(std::int32_t blockX, std::int32_t blockZ, std::int32_t side,
                                          std::int32_t* cellX, std::int32_t* cellZ) {
    constexpr float kCellsPerUnit = 0.002f;
    const CBattleMap* map = GetBattleMap();
    const CMapGateMarker* marker = map != nullptr ? map->layers.FindGateMarker(blockX, blockZ, side) : nullptr;
    if (marker == nullptr) return 0;
    float start[4];
    float end[4];
    marker->GetStartPoint(start);
    // Each point has four floats, of which index 0 serves as x and index 2 as z; the height
    // between them is not used.
    marker->GetEndPoint(end);
    *cellX = static_cast<std::int32_t>((start[0] + end[0]) * 0.5f * kCellsPerUnit);
    *cellZ = static_cast<std::int32_t>((start[2] + end[2]) * 0.5f * kCellsPerUnit);
    return 1;
}

int CBattleHudService::AddMapZoneIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    // Despite the method's name, what is added is a looping arrow from the first cell to the
    // second. AddMapCellArrow goes to the layers directly for the other form.
    map->AddLoopingCellArrow(x0, z0, x1, z1);
    return 1;
}

int CBattleHudService::AddMapCellArrow(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    map->layers.AddCellArrow(x0, z0, x1, z1);
    return 1;
}

int CBattleHudService::AddMapRectIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    // Unlike PlaceMapCellIcon, this does not look for an existing blink first, so repeated calls
    // each ask for another one.
    map->layers.AddRectBlink(x0, z0, x1, z1);
    return 1;
}

int CBattleHudService::RemoveMapIconsOfType(std::int32_t type) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    map->layers.RemoveBlinkIconsOfType(type);
    return 1;
}

int CBattleHudService::AddMapCellMarker(std::int32_t cellX, std::int32_t cellZ) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    map->layers.AddCellGimmickMarker(cellX, cellZ);
    return 1;
}

int CBattleHudService::RemoveMapCellMarker(std::int32_t cellX, std::int32_t cellZ) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    map->layers.RemoveCellGimmickMarker(cellX, cellZ);
    return 1;
}

int CBattleHudService::AddMapPointerIcon(std::int32_t team, std::int32_t officer, std::int32_t cellX,
                                         std::int32_t cellZ, std::int32_t follow, std::int32_t toX,
                                         std::int32_t toZ) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    // The argument order changes here: the team comes first in this method but last in the map's
    // call. All of them are integers, so the compiler would not notice a mix-up.
    map->AddLinkLine(officer, cellX, cellZ, follow, toX, toZ, team);
    return 1;
}

int CBattleHudService::FocusMapObjective(std::int32_t key, std::int32_t held) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr) return 0;
    // Any nonzero held value selects the holding form of focus; 0 selects the plain one.
    if (held != 0) {
        map->HoldFocus(key);
    } else {
        map->SetFocus(key);
    }
    return 1;
}

void CBattleHudService::EnqueueCutIn(std::int32_t kind, std::int32_t entryRow, std::int32_t portrait) {
    ::EnqueueCutIn(kind, entryRow, portrait);
}
