// The collection's two menu screens: the collection top (51), which leads to the record lists, the replays,
// the music player, the submenu, the character viewer and the collection list, and its submenu (56) with
// the catalogue and the character records. Both are one cursor list of icon items with the collection's
// completion box on the top screen. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/menu_screen.h"
#include "ui/menu_list.h"

class CCollectionMenuScreenBase : public CMenuScreen {
public:
    // One item of a screen's table: its icon, its caption and the screen it opens.
    struct SItem {
        std::int32_t icon;
        std::int32_t caption;
        std::int32_t target;
    };
    static constexpr std::int32_t kItemX = 101;
    static constexpr std::int32_t kItemY = 170;
    static constexpr std::int32_t kItemSpacing = 65;

    ~CCollectionMenuScreenBase() override;

    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    // 0 when the menu cannot be made.
    std::int32_t Create() override;
    void Destroy() override;

    // The items of the table, laid out down from the item origin.
    void BuildMenu();

    CCursorList menu;
    // Left forward to a child screen.
    std::int32_t openedChild = 0;
    // From the first UpdateEnter until Create or Destroy.
    std::int32_t drawEnabled = 0;

protected:
    CCollectionMenuScreenBase(std::int32_t id, const SItem* items, std::int32_t itemCount,
                              std::int32_t titleIcon, std::int32_t helpLine)
        : CMenuScreen(id), items(items), itemCount(itemCount), titleIcon(titleIcon), helpLine(helpLine) {}

    // What a screen adds on entering, on a confirm without an active item, and to its drawing.
    virtual void OnEnterExtra(const std::int32_t* /*words*/) {}
    virtual void OnConfirmWithoutItem() {}
    // 1 when the screen's own buttons took the frame.
    virtual std::int32_t UpdateExtraButtons(std::uint32_t /*pressed*/) { return 0; }
    virtual void DrawExtra() {}

private:
    const SItem* items;
    std::int32_t itemCount;
    std::int32_t titleIcon;
    std::int32_t helpLine;
};

// Screen 51.
class CCollectionTopScreen final : public CCollectionMenuScreenBase {
public:
    static constexpr std::int32_t kId = 51;
    // [$RU] opens the general list screen.
    static constexpr std::int32_t kListScreen = 47;
    static constexpr std::uint32_t kCompletionLabel = 123;

    CCollectionTopScreen();

protected:
    void OnEnterExtra(const std::int32_t* words) override;
    void OnConfirmWithoutItem() override;
    std::int32_t UpdateExtraButtons(std::uint32_t pressed) override;
    void DrawExtra() override;
};

// Screen 56.
class CCollectionMenuScreen final : public CCollectionMenuScreenBase {
public:
    static constexpr std::int32_t kId = 56;

    CCollectionMenuScreen();

protected:
    void OnEnterExtra(const std::int32_t* words) override;
};
