// The game's view of the battle HUD (game/battle/battle_hud_service.h): each entry forwards to the HUD's
// own function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/battle/battle_hud_service.h"

// Implements the battle's HUD interface without any data members, so an instance has no state to
// set up, save or reset, and widgets may come and go between calls. For the map methods that
// return int and add or remove icons, 1 says only that a map was there to take the request, not
// that anything changed.
class CBattleHudService final : public IBattleHudService {
public:
    std::uint8_t* WriteHudImage(std::uint8_t* start, std::uint8_t* limit) override;
    // Returns the widget's own result, or 0 when there is no unit icon widget, so 0 does not tell
    // the two cases apart.
    int AttachUnitIcon(std::int32_t kind, const CUnit* unit, std::int32_t value,
                       std::int32_t alternate) override;
    void LoadBattleMessageData(int mode) override;
    void FreeBattleMessageData() override;
    bool IsNoticeShown() const override;
    void RefreshOfficerMapIcons(const COfficer* officer) override;
    // Suited to being called every frame with the same cell, because an existing blink is kept.
    void PlaceMapCellIcon(std::int32_t cellX, std::int32_t cellZ) override;
    void PlaceOfficerMapIcon(const COfficer* officer) override;
    void RemoveMapIcon(std::int32_t kind, std::int32_t key) override;
    void RemoveMapIconAt(std::int32_t kind, float x, float z) override;
    void AlertOfficerOnMap(std::int32_t kind, const COfficer* officer) override;
    void PostBanner(std::int32_t slot, std::uint32_t kind, std::uint32_t value) override;
    // The log builders pass 0 for endless here and in BlinkAreaOnMap.
    void BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) override;
    void PinMapCell(std::int32_t cellX, std::int32_t cellZ) override;
    void NotifyMapOfArea(std::int32_t area, std::int32_t eventKind, std::int32_t side) override;
    void BlinkAreaOnMap(std::int32_t area, std::int32_t endless) override;
    // True only if a map exists and its marker call returned nonzero.
    bool AlertAreaOnMap(std::int32_t kind, std::int32_t area, std::int32_t priority) override;
    void NotifyMapOfGate(const CAreaGate* gate, std::int32_t team) override;
    void PostBattleLogLine(const char* text, std::int32_t colour, std::int32_t icon, float displayTime,
                           std::int32_t flag) override;
    // The team and the flag are accepted for the interface but have no effect in this
    // implementation.
    void PostSpeechLine(const char* text, std::uint16_t nameIndex, std::uint8_t portrait,
                        std::uint8_t portraitVariant, std::uint8_t style, std::uint8_t team,
                        std::uint16_t voiceId, std::int32_t flag, const COfficer* officer,
                        std::int32_t showPosition) override;
    bool HasObjectiveHud() const override;
    std::int32_t PostObjectiveText(std::int32_t group, std::int32_t objective, const char* text,
                                   std::int32_t portrait, std::int32_t character,
                                   std::int32_t value) override;
    std::int32_t AddObjectiveText(std::int32_t group, std::int32_t objective, const char* text) override;
    // Does nothing unless both the objective panel and the objective state exist.
    void RemoveObjectiveText(std::int32_t entry) override;
    void SetLatestObjective(std::int32_t group, std::int32_t objective) override;
    void BlinkOfficerOnMap(const COfficer* officer, std::int32_t endless) override;
    void ShowOfficerRouteOnMap(const COfficer* officer, float x, float z) override;
    void LinkOfficersOnMap(const COfficer* officer, const COfficer* target) override;
    void ShowNotice(const char* text, std::int32_t id, float displayTime) override;
    void CloseNotice() override;
    // Sets the colour mask and the first three style values together. CloseNotice later overwrites
    // the first of them, so colours have to be set again before a notice that needs the open
    // style.
    void SetNoticeColours(std::uint32_t mask) override;
    void ShowUnlockNotice(std::int32_t entry, std::int32_t kind) override;
    int BuildOfficerLine(SOfficerLine& line, std::int32_t column, const COfficer* officer, std::int32_t team,
                         std::int32_t ignoreMute) override;
    void SetMapPointMarker(std::int32_t cellX, std::int32_t cellZ) override;
    void ReleaseMapPoint() override;
    // Returns 1 with both outputs written, or 0 with both left untouched when there is no map or
    // no matching marker. Callers must test the result before reading the cell.
    int FindGateMarkerCell(std::int32_t blockX, std::int32_t blockZ, std::int32_t side, std::int32_t* cellX,
                           std::int32_t* cellZ) override;
    int AddMapZoneIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) override;
    int AddMapCellArrow(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) override;
    int AddMapRectIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) override;
    // Returns 1 even when no blink of that type was found.
    int RemoveMapIconsOfType(std::int32_t type) override;
    int AddMapCellMarker(std::int32_t cellX, std::int32_t cellZ) override;
    int RemoveMapCellMarker(std::int32_t cellX, std::int32_t cellZ) override;
    int AddMapPointerIcon(std::int32_t team, std::int32_t officer, std::int32_t cellX, std::int32_t cellZ,
                          std::int32_t follow, std::int32_t toX, std::int32_t toZ) override;
    int FocusMapObjective(std::int32_t key, std::int32_t held) override;
    // Returns 1 if any of the single or paired speech and log windows is busy, otherwise 0;
    // missing windows count as idle.
    int AreMessageWindowsBusy() const override;
    void ClearSpeechWindows() override;
    std::int32_t GetMessageKindWeight(std::uint32_t kind) const override;
    int BuildOpeningLine(SOfficerLine& line, std::int32_t lineClass, std::int32_t playerSide,
                         std::int32_t* speaker) override;
    int BuildOpeningReplyLine(SOfficerLine& line, const COfficer* opener, std::int32_t reply) override;
    // The buffer must hold at least one byte to get a line; a null buffer or size 0 gives 0
    // seconds. A line that is too long is cut at a whole character.
    float BuildBattleLogText(ELogBuilder builder, const SMessageSubjects& subjects, char* out,
                             std::size_t size) override;
    int BuildSpeechLine(ESpeechBuilder builder, const SMessageSubjects& subjects, SOfficerLine& line) override;
    // A null officer gives 0.
    std::int32_t GetSpeakerRank(const COfficer* officer) const override;

    void EnqueueCutIn(std::int32_t kind, std::int32_t entryRow, std::int32_t portrait) override;
};
