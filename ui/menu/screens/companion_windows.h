// The companion windows: one companion's portrait, name and bond tier (CCharacterInfoWindow); the companions
// grouped by bond tier, eight to a row, with a member cursor (CCompanionListWindow over CCompanionList); and
// one companion's rewards, each labelled with the tier that unlocks it, with a stamp-by-stamp reveal of those
// newly reached (CUnlockRowsWindow). The companion screen and the bond result page embed them by value,
// place, fill and forward to them. Main thread only.
#pragma once

#include <cstdint>

#include "ui/list_view.h"
#include "ui/menu_window.h"
#include "ui/widgets/character_status_window.h"

struct SCollectionKey;

inline constexpr std::int32_t kCompanionCount = 64;
// "None" wherever a companion index is asked for or answered.
inline constexpr std::int32_t kNoCompanion = 64;
inline constexpr std::int32_t kCompanionTierCount = 5;
// Gains are compared with both values held to this.
inline constexpr std::uint32_t kBondValueCap = 7000;

// The bond tier 0..4 of a value: 1,000, 3,000, 5,000 and 7,000 begin tiers 1 to 4.
std::int32_t GetBondTier(std::uint32_t value);

// What the companion windows read of a companion row: its entry id and the three record-slot equipment
// entries (255: empty; 100 or more ends the list), and its milestone flag byte. All "none" for an index
// outside the 64 rows.
struct SCompanionRow {
    static constexpr std::uint8_t kEmptySlot = 255;
    static constexpr std::int32_t kSlotCount = 3;

    static std::uint32_t EntryId(std::int32_t companion);
    static std::int32_t SlotEntry(std::int32_t companion, std::int32_t slot);
    static std::uint8_t MilestoneFlags(std::int32_t companion);
    // The bond value in the live record; 0 without one.
    static std::uint32_t BondValue(std::int32_t companion);
    static bool IsMet(std::int32_t companion);
    // The name: the character name of the last of entry rows 0..73 keyed by the companion; "" when none.
    static const char* Name(std::int32_t companion);
    // The first of the 206 entry rows keyed by the companion; -1 when none.
    static std::int32_t KeyedEntryRow(std::int32_t companion);
    // Where the record book's grid shows the companion. No table of the database orders them, so the
    // grid follows the companion rows.
    static std::int32_t DisplayPosition(std::int32_t companion) { return companion; }
};

// The menu pointer (the UI atlas's entry 12) over a 32 x 32 rectangle; turned, by half a turn.
void DrawCompanionPointer(const SWindowRect& rect, bool turned, std::uint32_t colour, std::int32_t layer,
                          std::int32_t additive);

class CCharacterInfoWindow final : public CMenuWindow {
public:
    static constexpr std::uint32_t kTierCaptionText = 368;

    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    std::int32_t OnUpdate(float /*step*/) override { return 0; }
    // Nothing for a companion index of 64 or more.
    void OnDraw(std::int32_t layer) override;

    std::int32_t companionIndex = kNoCompanion;
    // The tier shown; -1: the tier of the companion's value in the record.
    std::int32_t tier = -1;
};

class CCompanionList final : public CListView {
public:
    static constexpr std::int32_t kColumns = 8;
    static constexpr std::int32_t kMaxRows = 32;
    static constexpr std::int32_t kMaxRowsPerTier = 16;
    static constexpr std::int32_t kMaxVisible = 6;
    static constexpr std::int32_t kRowHeight = 74;
    static constexpr std::uint8_t kNoBadge = 255;
    // A row not in use.
    static constexpr std::int32_t kUnusedTier = 5;

    struct SRow {
        std::int32_t tier;
        std::int32_t subRow;
        std::int32_t memberCount;
    };

    CCompanionList();

    // The status window made with the list; the rows stay as filled.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // While fully active: rows up and down, members left and right (wrapping only on a fresh press); then
    // the status window and the blink clock.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t drawLayer) override;
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    void DrawForeground(std::int32_t drawLayer) override;
    std::int32_t GetRowCount() override { return builtRows; }
    std::int32_t GetVisibleRows() override { return builtRows < kMaxVisible ? builtRows : kMaxVisible; }

    // Every companion whose value is not 0.
    void FillFromProgress(const SCollectionKey* records);
    // Only the companions whose value, both held to 7,000, grew; with badges (64 values, low byte used)
    // badge mode. Null records list nobody.
    void FillGained(const SCollectionKey* current, const SCollectionKey* previous, std::int32_t ignored,
                    const std::int32_t* badgeValues);
    // The cursor on the companion's row and column, the row brought into view; answers the top row. Nothing
    // changes for a companion not listed.
    std::int32_t SelectCompanion(std::int32_t index);
    // Whether the companion is listed; its row and column when it is.
    bool FindCompanion(std::int32_t index, std::int32_t* row, std::int32_t* column) const;
    // The companion under the cursor; kNoCompanion without rows.
    std::int32_t GetSelected() const;
    // 32 x 32 rectangles of the cursor and its arrow; false while the cursor is above the top row.
    bool GetCursorRect(SWindowRect* out) const;
    bool GetArrowRect(SWindowRect* out) const;

    std::int32_t memberCount = 0;
    std::int32_t tierCount[kCompanionTierCount] = {};
    std::int32_t members[kCompanionTierCount][kCompanionCount] = {};
    std::int32_t tierHeaderDrawn[kCompanionTierCount] = {};
    std::int32_t memberCursor = 0;
    std::int32_t showStatus = 1;
    std::uint8_t badges[kCompanionCount] = {};
    std::int32_t badgeMode = 0;
    std::int32_t showCursor = 1;
    CCharacterStatusWindow statusWindow;
    SRow rowTable[kMaxRows] = {};
    std::int32_t builtRows = 0;
    // Seconds, 0..1.
    float blinkClock = 0.0f;

private:
    // Steps 2 and 3 of a fill: the rows from tier 4 down, counts, cursor and top row 0.
    void BuildRows();
    void ClearMembers();
    void Append(std::int32_t companion, std::uint32_t value);
    // The companion at a column of a row; kNoCompanion outside.
    std::int32_t MemberAt(std::int32_t row, std::int32_t column) const;
};

class CCompanionListWindow final : public CMenuWindow {
public:
    // The list made and attached.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    std::int32_t OnUpdate(float /*step*/) override { return 0; }
    void OnDraw(std::int32_t /*layer*/) override {}

    // The list made again, driven by player 0, filled with the gains.
    void Fill(const SCollectionKey* current, const SCollectionKey* previous, std::int32_t ignored,
              const std::int32_t* badgeValues);
    // kNoCompanion when there is no list or no row.
    std::int32_t GetSelected() const;

    CCompanionList list;
    std::int32_t listCreated = 0;
};

class CUnlockRowsWindow final : public CListView {
public:
    static constexpr std::int32_t kMaxRows = 24;
    static constexpr std::int32_t kVisible = 5;
    static constexpr std::int32_t kRowHeight = 66;
    static constexpr std::int32_t kNoTier = 5;
    // Kinds 0..3: the milestones of tiers 1..4.
    static constexpr std::int32_t kKindItem = 4;
    static constexpr std::int32_t kKindEntry = 5;
    static constexpr std::int32_t kKindNone = 6;
    // Frames each stamp takes, and the timer value the reveal ends at.
    static constexpr float kStampFrames = 30.0f;
    static constexpr float kRevealDone = 150.0f;

    struct SRow {
        std::int32_t tier;
        std::int32_t kind;
        std::int32_t id;
        std::int32_t level;
        std::int32_t unlocked;
    };

    CUnlockRowsWindow();

    std::int32_t OnCreate() override;
    // The reveal while it runs (no input then), else the list's moves.
    std::int32_t OnUpdate(float step) override;
    void DrawBackground(std::int32_t drawLayer) override;
    void DrawRow(std::int32_t drawLayer, std::int32_t visibleIndex) override;
    void DrawForeground(std::int32_t drawLayer) override;
    std::int32_t GetRowCount() override { return rowCount; }
    std::int32_t GetVisibleRows() override { return rowCount < kVisible ? rowCount : kVisible; }

    // The rows of the companion, cursor on its current tier; indices of 64 or more change nothing.
    void SetCompanion(std::int32_t index);
    // In reveal mode: the rows above previousTier up to the new tier; whether there is any.
    bool StartReveal(std::int32_t newTier);
    bool IsRevealing() const;
    // When the first revealed row is an equipment entry not yet unlocked: which of the companion's three
    // slots it is (entry and level matching); 1 then, else 0.
    std::int32_t GetRevealedEntrySlot(std::int32_t* slot) const;
    bool GetCursorRect(SWindowRect* out) const;
    bool GetArrowRect(SWindowRect* out) const;
    // The row's text into a buffer of kMessageLimit bytes; "" outside the rows.
    void FormatRowText(std::int32_t row, char* out) const;

    std::int32_t companionIndex = kNoCompanion;
    std::int32_t showCursor = 1;
    std::int32_t rowCount = 0;
    SRow rowTable[kMaxRows] = {};
    std::int32_t revealMode = 0;
    std::int32_t previousTier = -1;
    std::int32_t revealFirst = 0;
    std::int32_t revealIndex = 0;
    std::int32_t revealCount = 0;
    float revealTimer = 0.0f;

private:
    void ClearRows();
    void AddRow(std::int32_t tier, std::int32_t kind, std::int32_t id, std::int32_t level, std::int32_t unlocked);
};
