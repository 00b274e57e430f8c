// Screen 57 of the collection: a grid of character portraits, the highlighted character standing as a model
// in the character preview beside it, and a small menu that opens the character's voice list (62) or detail
// screen (61); where the character has several variants, the variant list changes the model shown.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/grid_view.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu_list.h"

// What the viewer uses of the variant list window of the character choice windows: its fills from a key
// row or an entry, its items and its cursor, and the window itself, which the viewer creates and destroys with
// its own windows.
class IViewerVariantList {
public:
    struct SItem {
        std::int32_t entry;
        std::int32_t column;
        std::int32_t variant;
    };

    virtual ~IViewerVariantList() = default;
    // Both answer the item count.
    virtual std::int32_t FillFromKeyRow(std::int32_t row) = 0;
    virtual std::int32_t FillFromEntry(std::int32_t entry) = 0;
    virtual std::int32_t GetItemCount() const = 0;
    virtual std::int32_t GetCursor() const = 0;
    virtual void SetCursor(std::int32_t item) = 0;
    // False for an item outside the list.
    virtual bool GetItem(std::int32_t item, SItem* out) const = 0;
    virtual CMenuWindow& Window() = 0;
};

// The portraits: one cell per viewer row, five to a row, four rows shown.
class CViewerGrid final : public CGridView {
public:
    static constexpr std::int32_t kColumns = 5;
    static constexpr std::int32_t kVisibleRows = 4;

    void DrawBackground(std::int32_t layer) override;
    void DrawCell(std::int32_t layer, std::int32_t cell) override;
    void DrawForeground(std::int32_t layer) override;
    std::int32_t GetItemCount() override;
    std::int32_t GetVisibleRows() override { return kVisibleRows; }
    std::int32_t GetColumns() override { return kColumns; }

    // The chosen column and variant of the rows and entries shown, the screen's.
    const std::uint8_t* columnOfRow = nullptr;
    const std::uint8_t* variantOfEntry = nullptr;
};

class CCharacterViewerScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 57;
    static constexpr std::int32_t kRowCount = 64;
    // Rows below this are also the key rows of the character choice windows.
    static constexpr std::int32_t kKeyRows = 37;
    static constexpr std::int32_t kEntryCount = 74;
    static constexpr std::int32_t kVoiceScreen = 62;
    static constexpr std::int32_t kDetailScreen = 61;
    static constexpr std::uint32_t kLockedNameText = 32;
    static constexpr std::uint32_t kCompletionLabel = 301;
    enum EMode : std::int32_t { kGrid = 0, kMenu = 1, kVariants = 2 };

    CCharacterViewerScreen();
    ~CCharacterViewerScreen() override;

    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    // The preview's scene.
    void PreDraw() override;
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    std::int32_t Create() override;
    void Destroy() override;

    // The entry row a viewer row shows with its chosen column; 0xFFFF for a row outside the table.
    std::uint32_t EntryOfRow(std::int32_t viewerRow) const;
    bool IsRowUnlocked(std::int32_t viewerRow) const;
    // Over the 64 rows' counted flag bits: 100 only when all are unlocked, 0 only when none is.
    static std::int32_t ComputeViewerPercent();

    std::int32_t mode = kGrid;
    std::int32_t row = 0;
    std::int32_t entry = 0;
    std::int32_t previousRow = -1;
    std::int32_t variantCount = 0;
    std::int32_t pendingVariant = 0;
    std::int32_t pendingEntry = 0;
    std::uint8_t variantOfEntry[kEntryCount] = {};
    std::uint8_t columnOfRow[kRowCount] = {};
    std::int32_t rowUnlocked = 0;
    CViewerGrid grid;
    CCursorList menu;
    // None: no variant list is offered.
    IViewerVariantList* variantList = nullptr;
    // The list the viewer was made with, on the UI allocator; freed with the viewer.
    IViewerVariantList* ownVariantList = nullptr;
    std::int32_t lastMenuItem = 0;
    std::int32_t openedChild = 0;
    std::int32_t drawEnabled = 0;

private:
    void OpenMenu();
    void CloseMenu();
    void RefillVariants();
    void UpdateGrid(float step);
    void UpdateMenu();
    void UpdateVariants(float step);
    void UpdatePreview();
    std::int32_t HelpLine() const;
};
