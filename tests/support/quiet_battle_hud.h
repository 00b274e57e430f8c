// A battle HUD service that answers every entry as a battle without a HUD would: nothing shown, nothing
// placed. Tests derive from it and override the entries they watch, so an entry the game comes to call
// joins here once.
#pragma once

#include <cstdint>

#include "game/battle/battle_hud_service.h"

// Each entry ignores its arguments, except that WriteHudImage hands its first one back, and
// answers with a fixed value. The class keeps no state, so one call never changes the answer to
// another and the entries can be called in any order. Nothing is written through the pointers and
// references passed in, so a caller must go by the returned value before it reads an output. The
// override on each entry makes the build fail when the interface changes a signature, instead of
// leaving a stale entry that nobody calls.
class CQuietBattleHud : public IBattleHudService {
public:
    virtual ~CQuietBattleHud() = default;

    // The returned pointer is where the caller's next write would go. Giving back start unchanged
    // means zero bytes were written, so the limit needs no check, even when start already equals
    // it.
    std::uint8_t* WriteHudImage(std::uint8_t* start, std::uint8_t* /*limit*/) override { return start; }
    int AttachUnitIcon(std::int32_t, const CUnit*, std::int32_t, std::int32_t) override { return 0; }
    void LoadBattleMessageData(int) override {}
    void FreeBattleMessageData() override {}
    bool IsNoticeShown() const override { return false; }
    void RefreshOfficerMapIcons(const COfficer*) override {}
    void PlaceMapCellIcon(std::int32_t, std::int32_t) override {}
    void PlaceOfficerMapIcon(const COfficer*) override {}
    void RemoveMapIcon(std::int32_t, std::int32_t) override {}
    void RemoveMapIconAt(std::int32_t, float, float) override {}
    void AlertOfficerOnMap(std::int32_t, const COfficer*) override {}
    void PostBanner(std::int32_t, std::uint32_t, std::uint32_t) override {}
    void BlinkMapCell(std::int32_t, std::int32_t, std::int32_t) override {}
    void PinMapCell(std::int32_t, std::int32_t) override {}
    void NotifyMapOfArea(std::int32_t, std::int32_t, std::int32_t) override {}
    void BlinkAreaOnMap(std::int32_t, std::int32_t) override {}
    bool AlertAreaOnMap(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    void NotifyMapOfGate(const CAreaGate*, std::int32_t) override {}
    void PostBattleLogLine(const char*, std::int32_t, std::int32_t, float, std::int32_t) override {}
    void PostSpeechLine(const char*, std::uint16_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                        std::uint16_t, std::int32_t, const COfficer*, std::int32_t) override {}
    bool HasObjectiveHud() const override { return false; }
    // The answer is -1, unlike the 0 of the other integer entries, because 0 could be taken for
    // the first entry of a list. A test that needs a posted objective to be found later must
    // override this and return a number of its own.
    std::int32_t PostObjectiveText(std::int32_t, std::int32_t, const char*, std::int32_t, std::int32_t,
                                   std::int32_t) override {
        return -1;
    }
    std::int32_t AddObjectiveText(std::int32_t, std::int32_t, const char*) override { return -1; }
    // Accepts any number, including the -1 that both objective entries above give out, so a caller
    // may hand that result straight back.
    void RemoveObjectiveText(std::int32_t) override {}
    void SetLatestObjective(std::int32_t, std::int32_t) override {}
    void BlinkOfficerOnMap(const COfficer*, std::int32_t) override {}
    void ShowOfficerRouteOnMap(const COfficer*, float, float) override {}
    void LinkOfficersOnMap(const COfficer*, const COfficer*) override {}
    void ShowNotice(const char*, std::int32_t, float) override {}
    void CloseNotice() override {}
    void SetNoticeColours(std::uint32_t) override {}
    void ShowUnlockNotice(std::int32_t, std::int32_t) override {}
    // The 0 comes with an untouched line: whatever the caller's SOfficerLine held before the call
    // is still there after it.
    int BuildOfficerLine(SOfficerLine&, std::int32_t, const COfficer*, std::int32_t, std::int32_t) override {
        return 0;
    }
    void SetMapPointMarker(std::int32_t, std::int32_t) override {}
    void ReleaseMapPoint() override {}
    // The two output pointers are not written, not even with zeros, so null is accepted for them
    // and the caller's variables keep their earlier values.
    int FindGateMarkerCell(std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) override {
        return 0;
    }
    int AddMapZoneIcon(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int AddMapCellArrow(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int AddMapRectIcon(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    int RemoveMapIconsOfType(std::int32_t) override { return 0; }
    int AddMapCellMarker(std::int32_t, std::int32_t) override { return 0; }
    int RemoveMapCellMarker(std::int32_t, std::int32_t) override { return 0; }
    int AddMapPointerIcon(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                          std::int32_t) override {
        return 0;
    }
    int FocusMapObjective(std::int32_t, std::int32_t) override { return 0; }
    int AreMessageWindowsBusy() const override { return 0; }
    void ClearSpeechWindows() override {}
    std::int32_t GetMessageKindWeight(std::uint32_t) const override { return 0; }
    int BuildOpeningLine(SOfficerLine&, std::int32_t, std::int32_t, std::int32_t*) override { return 0; }
    int BuildOpeningReplyLine(SOfficerLine&, const COfficer*, std::int32_t) override { return 0; }
    // The character buffer gets no text and no terminating zero. A caller that prints it after
    // this call sees what it put there itself, so a test that reads the text has to override the
    // entry or clear the buffer first.
    float BuildBattleLogText(ELogBuilder, const SMessageSubjects&, char*, std::size_t) override { return 0.0f; }
    int BuildSpeechLine(ESpeechBuilder, const SMessageSubjects&, SOfficerLine&) override { return 0; }
    std::int32_t GetSpeakerRank(const COfficer*) const override { return 0; }
};
