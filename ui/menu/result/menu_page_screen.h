// The battle result's pages (screen ids 28 to 35): the result state owns them, makes them with
// CreateResultPage when it starts, runs the one it shows once a frame until that page is finished and frees
// them when it ends. They never go through the screen manager. Main thread only.
#pragma once

#include <cstdint>

#include "ui/screen_manager.h"

class CCharacterProgress;
class CCollectionArea;
struct SCollectionKey;

class CMenuPageScreen : public CHubScreen {
public:
    static constexpr std::int32_t kGrade = 28;
    static constexpr std::int32_t kExperience = 29;
    static constexpr std::int32_t kBonds = 30;
    static constexpr std::int32_t kGrowthItems = 31;
    static constexpr std::int32_t kRecordSlots = 32;
    static constexpr std::int32_t kMoneyTally = 33;
    static constexpr std::int32_t kCompletion = 34;
    static constexpr std::int32_t kOnlinePoints = 35;
    static constexpr std::int32_t kParamCount = 5;

    explicit CMenuPageScreen(std::int32_t id) : id(id) {}

    std::int32_t GetId() const override { return id; }
    // 1 when the page could be made.
    std::int32_t Create() override { return 1; }
    void Destroy() override {}
    // Starts the page over with its kParamCount parameters.
    void OnEnter(const std::int32_t* params) override;
    // Non-zero once the page is finished; a page without steps of its own is finished at once.
    std::int32_t Update(float /*step*/) override { return 1; }
    void Draw(std::int32_t /*layer*/) override {}
    // The sub-state the help popups and the help text follow.
    virtual std::int32_t GetMode() const { return mode; }
    // 0 when the page has nothing to show: the result state passes it over.
    virtual std::int32_t HasContent() const { return 1; }

    // The players' characters before and after the battle's experience, kept by the result state; valid
    // from OnEnter to the page's end, null for a player not taking part.
    const CCharacterProgress* before[2] = {};
    const CCharacterProgress* after[2] = {};
    // The 64 companion records before and after the battle, kept by the result state likewise.
    const SCollectionKey* companionsBefore = nullptr;
    const SCollectionKey* companionsAfter = nullptr;
    // The whole collection area before the battle (the companions' record slots among it), kept likewise.
    const CCollectionArea* collectionsBefore = nullptr;
    // The 30 completion boards' 9 cell flags before the battle, kept likewise; the live record holds after.
    const std::uint8_t (*boardsBefore)[9] = nullptr;

protected:
    std::int32_t mode = 0;

private:
    std::int32_t id;
};

// The result page of an id (each id its own class), on the UI allocator: page 31's item table
// takes some 660 KB of it, which the UI pool has free at the result while the safe allocator's reserve has not.
// Null for an id outside 28 to 35 or when there is no room.
CMenuPageScreen* CreateResultPage(std::int32_t id);
// Destroys a page of CreateResultPage, gives its memory back where it came from and sets the pointer to null.
void DeleteResultPage(CMenuPageScreen*& page);
