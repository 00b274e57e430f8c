// Every entry of the battle HUD and its battle map that game code calls, which the HUD in ui/battle/
// implements above the game; the composition root registers it at start-up. An entry a game Part comes to
// call joins this class, forwarding to the HUD's own function of the same purpose.
#pragma once

#include <cstddef>
#include <cstdint>

class CAreaGate;
class CBattleArea;
class COfficer;
class CUnit;

class IBattleHudService {
public:
    // The unit icon kind of a level-up, and the value that shows no number with it.
    static constexpr std::int32_t kUnitIconLevelUp = 6;
    // The unit icon kind of regained health.
    static constexpr std::int32_t kUnitIconHeal = 0;
    static constexpr std::int32_t kUnitIconNoNumber = 0x7fffffff;

    // The HUD's section of the mid-battle image at a 16-aligned start: its end, or null when it does not fit
    // before limit.
    virtual std::uint8_t* WriteHudImage(std::uint8_t* start, std::uint8_t* limit) = 0;
    // A label of the kind over the unit on the HUD's unit icon widget (CHudUnitIconWidget::AttachIcon): 1
    // when placed, 0 without the widget or when no group or label was free.
    virtual int AttachUnitIcon(std::int32_t kind, const CUnit* unit, std::int32_t value,
                               std::int32_t alternate) = 0;
    // The battle message data of the mode: loaded at mission reset, freed at release.
    virtual void LoadBattleMessageData(int mode) = 0;
    virtual void FreeBattleMessageData() = 0;
    // Whether the notice box shows a notice (an id of 0 or more, fully open): pad control keeps the button
    // that would close it from the unit.
    virtual bool IsNoticeShown() const = 0;
    // The battle map's icons of the officer are built anew from its state (its effects included).
    virtual void RefreshOfficerMapIcons(const COfficer* officer) = 0;
    // A blinking icon on the 2,500-unit map cell for this frame.
    virtual void PlaceMapCellIcon(std::int32_t cellX, std::int32_t cellZ) = 0;
    // The officer's own icon for this frame.
    virtual void PlaceOfficerMapIcon(const COfficer* officer) = 0;
    // Takes the battle map's icon of the kind with the key (a squad index, an area id) off the map.
    virtual void RemoveMapIcon(std::int32_t kind, std::int32_t key) = 0;
    // Takes the battle map's icon of the kind at the world point (x, z) off the map.
    virtual void RemoveMapIconAt(std::int32_t kind, float x, float z) = 0;
    // The battle map's alert of the kind for the officer (its own index and team), shown at its position
    // when the map takes it as a new alert.
    virtual void AlertOfficerOnMap(std::int32_t kind, const COfficer* officer) = 0;
    // A banner of the kind with a value on the HUD banner widget of local slot 0 or 1, when that widget
    // exists (CHudBannerWidget::PostBanner).
    virtual void PostBanner(std::int32_t slot, std::uint32_t kind, std::uint32_t value) = 0;
    // The battle map's blink at the 500-unit cell (CBattleMap::BlinkCell): endless, or a few flashes.
    virtual void BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) = 0;
    // The battle map's pinned cell at the 500-unit cell (CBattleMap::PinCell): an endless kind-38 blink,
    // kept by the mid-battle save.
    virtual void PinMapCell(std::int32_t cellX, std::int32_t cellZ) = 0;
    // An area event on the battle map (NotifyBattleMapOfArea): 9 captured (side: the capturing team), 13 low
    // health (side: the owner).
    virtual void NotifyMapOfArea(std::int32_t area, std::int32_t eventKind, std::int32_t side) = 0;
    // The area's map icon, a blink of kind 15 (CBattleMap::AddAreaBlink), endless when endless is non-zero.
    virtual void BlinkAreaOnMap(std::int32_t area, std::int32_t endless) = 0;
    // Whether the battle map takes a new alert of the kind for the area (CMapIconLayers::AddAlertMarker).
    virtual bool AlertAreaOnMap(std::int32_t kind, std::int32_t area, std::int32_t priority) = 0;
    // A gate went over after its keeper was beaten: the map's sign of kind 16 for the winner and an alert at
    // the gate (NotifyBattleMapOfGate).
    virtual void NotifyMapOfGate(const CAreaGate* gate, std::int32_t team) = 0;
    // A line in the battle log window (CHudBattleLogWindow::Post): the text, its colour code and icon from
    // the kind prefix, the display time in seconds, and flag 1 for a line that opens the window.
    virtual void PostBattleLogLine(const char* text, std::int32_t colour, std::int32_t icon, float displayTime,
                                   std::int32_t flag) = 0;
    // A line in the speech window (CHudSpeechWindow::Post); showPosition marks the speaker on the map. The
    // window keeps neither the team nor the flag (1 for a line the log does not keep).
    virtual void PostSpeechLine(const char* text, std::uint16_t nameIndex, std::uint8_t portrait,
                                std::uint8_t portraitVariant, std::uint8_t style, std::uint8_t team,
                                std::uint16_t voiceId, std::int32_t flag, const COfficer* officer,
                                std::int32_t showPosition) = 0;

    // A character's portrait cut-in of the kind (0, 1 an objective's, 2 joined, 3 left) on the HUD's cut-in
    // queue (EnqueueCutIn): nothing in split screen, without the queue or when five wait.
    virtual void EnqueueCutIn(std::int32_t /*kind*/, std::int32_t /*entryRow*/, std::int32_t /*portrait*/) {}

    // ---- objectives, notices and officer lines of the mission events ----
    // Whether the objective panel's state block and the first player's banner exist: the objective actions
    // post nothing without them.
    virtual bool HasObjectiveHud() const = 0;
    // The objective text into the panel, announced by a character's portrait (PostObjectiveText): the panel
    // entry, -1 when none was free.
    virtual std::int32_t PostObjectiveText(std::int32_t group, std::int32_t objective, const char* text,
                                           std::int32_t portrait, std::int32_t character,
                                           std::int32_t value) = 0;
    // The objective text into a free panel entry (AddObjectiveText): the entry, -1 when full or without a
    // panel.
    virtual std::int32_t AddObjectiveText(std::int32_t group, std::int32_t objective, const char* text) = 0;
    // Frees a panel entry (0 to 3).
    virtual void RemoveObjectiveText(std::int32_t entry) = 0;
    // The HUD remembers the objective as the latest one, when the battle map exists.
    virtual void SetLatestObjective(std::int32_t group, std::int32_t objective) = 0;
    // The battle map alerts at the officer's cell, or the area, and blinks it (endless, or a few flashes).
    virtual void BlinkOfficerOnMap(const COfficer* officer, std::int32_t endless) = 0;
    // The officer's guide on the battle map, replacing its earlier one: a route to the world point (x, z)
    // with the officer's alert (ShowOfficerRouteOnBattleMap), or a line to another officer
    // (CBattleMap::AddOfficerLink).
    virtual void ShowOfficerRouteOnMap(const COfficer* officer, float x, float z) = 0;
    virtual void LinkOfficersOnMap(const COfficer* officer, const COfficer* target) = 0;
    // The notice box: a text with its id for a display time (0 or below: until closed), its closing, and its
    // colour mask with the highlighted style.
    virtual void ShowNotice(const char* text, std::int32_t id, float displayTime) = 0;
    virtual void CloseNotice() = 0;
    virtual void SetNoticeColours(std::uint32_t mask) = 0;
    // The unlock notice tells of a collection entry.
    virtual void ShowUnlockNotice(std::int32_t entry, std::int32_t kind) = 0;
    // An officer's battle message of a column of its character's message block (BuildOfficerLine): 1 with
    // the line filled, 0 when there is none or the officer may not speak (ignoreMute lifts mute and rank).
    struct SOfficerLine {
        static constexpr std::size_t kTextBytes = 512;
        char text[kTextBytes];
        std::uint16_t voiceId;
        std::uint8_t style;
        const COfficer* speaker;
        // The speaker's name, portrait (117 for a hidden identity) with its variant, and the team value the
        // builder gives.
        std::uint16_t nameIndex;
        std::uint16_t portrait;
        std::uint8_t team;
        std::uint8_t portraitVariant;
    };
    virtual int BuildOfficerLine(SOfficerLine& line, std::int32_t column, const COfficer* officer,
                                 std::int32_t team, std::int32_t ignoreMute) = 0;

    // ---- the battle map's point and gates for the mission events ----
    // The map point at the 500-unit cell (CBattleMap::SetTargetCell): a brief blink there with an alert, and
    // the pulse moves to it.
    virtual void SetMapPointMarker(std::int32_t cellX, std::int32_t cellZ) = 0;
    // The map point's pulse finishes (it fades out).
    virtual void ReleaseMapPoint() = 0;
    // The 500-unit cell under the middle of the gate marker on side 0..3 of the 2,500-unit block
    // (CMapIconLayers::FindGateMarker): 1 with the cell, 0 without a map or such a marker.
    virtual int FindGateMarkerCell(std::int32_t blockX, std::int32_t blockZ, std::int32_t side,
                                   std::int32_t* cellX, std::int32_t* cellZ) = 0;

    // ---- the battle map's zone, pointer, rectangle and cell icons and its objective focus ----
    // Each of these answers 0 without a battle map, else 1.
    // A zone icon: an arrow from 500-unit cell (x0, z0) toward cell (x1, z1) that starts again until it is
    // taken off (CBattleMap::AddLoopingCellArrow).
    virtual int AddMapZoneIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) = 0;
    // The same arrow drawn once (CMapIconLayers::AddCellArrow).
    virtual int AddMapCellArrow(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) = 0;
    // A flashing rectangle over the 2,500-unit cells (x0, z0) to (x1, z1) (CMapIconLayers::AddRectBlink).
    virtual int AddMapRectIcon(std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) = 0;
    // Every blink icon of the type goes: 13 the rectangles, 14 the arrows.
    virtual int RemoveMapIconsOfType(std::int32_t type) = 0;
    // A marked 2,500-unit cell (CMapIconLayers::AddCellGimmickMarker), and its removal.
    virtual int AddMapCellMarker(std::int32_t cellX, std::int32_t cellZ) = 0;
    virtual int RemoveMapCellMarker(std::int32_t cellX, std::int32_t cellZ) = 0;
    // A pointer icon in the team's colour: a line from the officer's cell, or 500-unit cell (cellX, cellZ)
    // for officer -1, to the follow officer's cell, or cell (toX, toZ) for -1 (CBattleMap::AddLinkLine).
    virtual int AddMapPointerIcon(std::int32_t team, std::int32_t officer, std::int32_t cellX,
                                  std::int32_t cellZ, std::int32_t follow, std::int32_t toX,
                                  std::int32_t toZ) = 0;
    // Both map windows focus the objective key: briefly, shrinking onto it (CBattleMap::SetFocus), or held
    // for 1.5 seconds while name plates slide onto the map (held non-zero).
    virtual int FocusMapObjective(std::int32_t key, std::int32_t held) = 0;

    // ---- the message windows ----
    // Whether a speech or battle log window (the HUD's own or the second pair's) shows or waits to show a
    // line: the mission's task queue waits while one does.
    virtual int AreMessageWindowsBusy() const = 0;
    // The battle's end: the speech windows go idle at once.
    virtual void ClearSpeechWindows() = 0;
    // ---- the battle message generators' texts ----
    // The weight of a generator kind from the battle message file (0..127; 0 without one).
    virtual std::int32_t GetMessageKindWeight(std::uint32_t kind) const = 0;
    // The battle's opening line of line class c (8: any team) from a speaker picked among those who may say
    // it, of the player's side when playerSide is set: 1 with the line and the speaker's officer index, 0
    // when nobody can say it.
    virtual int BuildOpeningLine(SOfficerLine& line, std::int32_t lineClass, std::int32_t playerSide,
                                 std::int32_t* speaker) = 0;
    // An officer of any team but the opener's answers the opening: 1 with the line, 0 when nobody can.
    virtual int BuildOpeningReplyLine(SOfficerLine& line, const COfficer* opener, std::int32_t reply) = 0;

    // ---- the generators' log texts and speech lines ----
    // What a builder is told: its officers and area (null: none) and the values each builder names.
    // The builders move the officers' rotating line counters and addressed-players bits.
    struct SMessageSubjects {
        COfficer* officer;
        COfficer* other;
        const CBattleArea* area;
        std::int32_t team;
        std::int32_t otherTeam;
        // A count, state type, cause, form or line class.
        std::int32_t value;
        std::int32_t flag;
        std::int32_t flag2;
        std::int32_t cellX;
        std::int32_t cellZ;
    };
    // The battle log builders; their subjects (officer, other, area, team, otherTeam, value, flag, cell):
    //   kill count: officer, team, value the count          defeat: officer the defeated of team, other the
    //   killer of otherTeam, cell, flag                     area capture: area of team, other the officer of
    //   otherTeam                                           decided: none
    //   battle end: value the cause, officer                squad strength: officer, value the form (0, 1), flag
    //   relief: officer the relieved, other the relieving   area officer / area captain: area, officer
    //   area danger / area hold: area                       encounter: officer A, other B
    //   special state: officer, value the state type        special state end: officer
    enum class ELogBuilder : std::int32_t {
        kKillCount, kDefeat, kAreaCapture, kDecided, kBattleEnd, kSquadStrength, kRelief, kAreaOfficer,
        kAreaDanger, kAreaCaptain, kEncounter, kAreaHold, kSpecialState, kSpecialStateEnd
    };
    // The speech builders; their subjects:
    //   milestone, big milestone, capture, area post: officer, team      last words: officer, team, flag, flag2
    //   rival: officer the enemy B of team, other the player's officer A  squad strength: officer, value the form
    //   thanks: officer the relieved (speaking), other the relieving      area danger: none
    //   decided: value the class        battle end: value the cause, officer the player's
    //   special state: officer          ally reply: officer the subject, team
    //   ally cheer: officer, team, flag other side: officer, team its team, otherTeam the team asked (255 any)
    //   victor: officer the killer, team, other the defeated
    enum class ESpeechBuilder : std::int32_t {
        kMilestone, kBigMilestone, kLastWords, kCapture, kAreaPost, kRival, kSquadStrength, kThanks,
        kAreaDanger, kDecided, kBattleEnd, kSpecialState, kAllyReply, kAllyCheer, kOtherSide, kVictor
    };
    // A log line into out (its size): the display seconds, 0 with nothing written when a required subject or
    // the text is missing. The builder marks the map.
    virtual float BuildBattleLogText(ELogBuilder builder, const SMessageSubjects& subjects, char* out,
                                     std::size_t size) = 0;
    // A speech line: 1 with the line filled, 0 when nobody can say one.
    virtual int BuildSpeechLine(ESpeechBuilder builder, const SMessageSubjects& subjects, SOfficerLine& line) = 0;
    // The speaker rank of the officer's entry row (0 without one).
    virtual std::int32_t GetSpeakerRank(const COfficer* officer) const = 0;

protected:
    ~IBattleHudService() = default;
};

// The registered service, or null: the game then runs without a HUD (its image section stays empty and
// no icon is attached). Main thread.
void SetBattleHudService(IBattleHudService* service);
IBattleHudService* GetBattleHudService();
