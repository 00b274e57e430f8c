#include "ui/battle/battle_hud_service.h"

#include "game/roster/officer.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/battle_message_data.h"
#include "ui/battle/hud_banner_widget.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/hud_unit_icon_widget.h"

std::uint8_t* CBattleHudService::WriteHudImage(std::uint8_t* start, std::uint8_t* limit) {
    return SaveHudState(start, limit);
}

int CBattleHudService::AttachUnitIcon(std::int32_t kind, const CUnit* unit, std::int32_t value,
                                      std::int32_t alternate) {
    CHudUnitIconWidget* widget = GetHudUnitIconWidget();
    return widget != nullptr ? widget->AttachIcon(kind, unit, value, alternate) : 0;
}

void CBattleHudService::LoadBattleMessageData(int mode) {
    ::LoadBattleMessageData(mode);
}

void CBattleHudService::FreeBattleMessageData() {
    ::FreeBattleMessageData();
}

bool CBattleHudService::IsNoticeShown() const {
    const CHudNoticeWidget* notice = GetHudNoticeWidget();
    return notice != nullptr && notice->id >= 0 && notice->state == CHudNoticeWidget::kStateShown;
}

void CBattleHudService::RefreshOfficerMapIcons(const COfficer* officer) {
    if (CBattleMap* map = GetBattleMap()) map->layers.RefreshOfficerIcons(officer);
}

void CBattleHudService::PlaceMapCellIcon(std::int32_t cellX, std::int32_t cellZ) {
    if (CBattleMap* map = GetBattleMap()) map->layers.PlaceBlinkingCellIcon(cellX, cellZ);
}

void CBattleHudService::PlaceOfficerMapIcon(const COfficer* officer) {
    if (CBattleMap* map = GetBattleMap()) map->layers.PlaceOfficerIcon(officer);
}

void CBattleHudService::RemoveMapIcon(std::int32_t kind, std::int32_t key) {
    if (CBattleMap* map = GetBattleMap()) map->layers.RemoveIcon(kind, key);
}

void CBattleHudService::RemoveMapIconAt(std::int32_t kind, float x, float z) {
    if (CBattleMap* map = GetBattleMap()) map->layers.RemoveIconAt(kind, x, z);
}

void CBattleHudService::AlertOfficerOnMap(std::int32_t kind, const COfficer* officer) {
    CBattleMap* map = GetBattleMap();
    if (map == nullptr || officer == nullptr) return;
    if (map->layers.AddAlertMarker(kind, static_cast<std::int32_t>(officer->ownIndex), officer->team) != 0)
        map->AlertAt(officer->pos[0], officer->pos[1]);
}

void CBattleHudService::PostBanner(std::int32_t slot, std::uint32_t kind, std::uint32_t value) {
    if (CHudBannerWidget* banner = GetHudBannerWidget(slot)) banner->PostBanner(kind, value);
}

void CBattleHudService::BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) {
    ::BlinkMapCell(cellX, cellZ, endless);
}

void CBattleHudService::NotifyMapOfArea(std::int32_t area, std::int32_t eventKind, std::int32_t side) {
    ::NotifyBattleMapOfArea(area, eventKind, side);
}

void CBattleHudService::BlinkAreaOnMap(std::int32_t area, std::int32_t endless) {
    if (CBattleMap* map = GetBattleMap()) map->AddAreaBlink(area, endless);
}

bool CBattleHudService::AlertAreaOnMap(std::int32_t kind, std::int32_t area, std::int32_t priority) {
    CBattleMap* map = GetBattleMap();
    return map != nullptr && map->layers.AddAlertMarker(kind, area, priority) != 0;
}

void CBattleHudService::NotifyMapOfGate(const CAreaGate* gate, std::int32_t team) {
    ::NotifyBattleMapOfGate(gate, team);
}

// The HUD has no battle log or speech window slot yet: the mission keeps the line in its log only.
void CBattleHudService::PostBattleLogLine(const char* /*text*/, std::int32_t /*colour*/, std::int32_t /*icon*/,
                                          float /*displayTime*/, std::int32_t /*flag*/) {}

void CBattleHudService::PostSpeechLine(const char* /*text*/, std::uint16_t /*nameIndex*/,
                                       std::uint8_t /*portrait*/, std::uint8_t /*style*/, std::uint8_t /*team*/,
                                       std::uint16_t /*voiceId*/, std::int32_t /*flag*/,
                                       const COfficer* /*officer*/, std::int32_t /*showPosition*/) {}
