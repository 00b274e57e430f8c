// The fifteen process-wide UI resource sets: arrays of texture files allocated empty at UI start-up, filled
// on demand by the scene states and screens that draw them (one file per item, or one texture pack for all
// items, some by interface language), read by drawing code and emptied again. Above them, the five UI
// resource group sets that the menu-loading worker loads per scene state.
//
// Builds of members 2, 12 and 0 run on the background reader while the main thread draws: the builder
// raises `reloading` around them, and every slot is published atomically, so GetItem never sees a slot half
// made.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CUiResourceSet {
public:
    static constexpr std::int32_t kMemberCount = 15;

    virtual ~CUiResourceSet() = default;

    // Creates the empty item array (UI pool); 0 when it exists already, the count cannot be learnt or the
    // pool has no room.
    virtual int Allocate() = 0;
    // 1 when item i shows something the current progress and party need.
    virtual int IsNeeded(std::uint32_t index) const;
    // Fills every empty slot (only the needed ones when onlyNeeded is non-zero); a file that fails leaves its
    // slot empty. 0 only when a pack cannot be read. The second word is not read.
    virtual int Build(std::int32_t onlyNeeded, std::int32_t unused) = 0;
    // Drops every item.
    virtual void Release();
    // The item, or none while the set is reloading or past its count. Any thread.
    virtual zuno::CDX9TexContext* GetItem(std::uint32_t index) const;
    // At UI shutdown: Release, then the array goes back to the UI pool.
    void Destroy();

    // Raised around a rebuild by its builder; GetItem answers none meanwhile.
    void SetReloading(bool on) { reloading.store(on ? 1 : 0, std::memory_order_release); }
    std::uint32_t GetCount() const { return count; }
    bool IsAllocated() const { return items != nullptr; }

    // What decides which items the current progress and party need.
    enum class ENeed : std::uint8_t {
        Always,
        CardPicture,      // member 0: the second variant key of an active player
        VariantImage,     // members 2, 12: the first variant key
        CharacterGroup,   // member 3: the key table's group byte of an active player's character
        CharacterId,      // member 5: the entry's character id
        StageArea,        // member 6: the area row of the current stage, and 30 on
        StageAreaImage,   // member 7: that row's image key, and 30 on
        BattleCharacter,  // members 11, 13: the battle character table
        BattleOrNeutral,  // member 10: the battle character table, and item 81
    };

protected:
    explicit CUiResourceSet(ENeed need) : need(need) {}

    int AllocateItems(std::uint32_t itemCount);
    zuno::CDX9TexContext* Slot(std::uint32_t index) const;
    void Publish(std::uint32_t index, zuno::CDX9TexContext* texture);

private:
    zuno::CDX9TexContext** items = nullptr;
    std::uint32_t count = 0;
    std::atomic<std::int32_t> reloading{0};
    ENeed need;
};

// Members that read one file per item: file base + i, the base chosen by language where there are five.
class CUiFileResourceSet : public CUiResourceSet {
public:
    CUiFileResourceSet(std::uint32_t itemCount, const std::uint32_t (&bases)[5], ENeed need)
        : CUiResourceSet(need), fixedCount(itemCount), languageBases(bases) {}

    int Allocate() override;
    int Build(std::int32_t onlyNeeded, std::int32_t unused) override;
    // Loads item i when its slot is empty; the caller keeps i below the count. 1.
    int LoadItem(std::uint32_t index);

private:
    std::uint32_t fixedCount;
    const std::uint32_t (&languageBases)[5];
};

// Members that read one texture pack for all items. A fixed count of 0 takes the pack's own count; members
// 6 and 7 keep 31 and a loaded flag that group set 3 reads.
class CUiPackResourceSet : public CUiResourceSet {
public:
    CUiPackResourceSet(const std::uint32_t (&packIds)[5], ENeed need, std::uint32_t fixedCount = 0)
        : CUiResourceSet(need), fixedCount(fixedCount), languagePacks(packIds) {}

    int Allocate() override;
    int Build(std::int32_t onlyNeeded, std::int32_t unused) override;
    void Release() override;
    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }

private:
    std::uint32_t fixedCount;
    const std::uint32_t (&languagePacks)[5];
    std::atomic<std::int32_t> loaded{0};
};

// Member 9, the stage images: read by stage row rather than by item. A stage row whose mode byte is at most 1
// shows the image the progress record selects; any other row, and a row past the stage table, the last item.
class CStageImageResourceSet : public CUiPackResourceSet {
public:
    explicit CStageImageResourceSet(const std::uint32_t (&packIds)[5])
        : CUiPackResourceSet(packIds, ENeed::Always) {}

    // Only the item the current stage shows.
    int IsNeeded(std::uint32_t index) const override;
    // The item that stage row shows, or none as GetItem answers it.
    zuno::CDX9TexContext* GetItem(std::uint32_t stageRow) const override;
    // The item index that stage row shows; 0, past every item, when the set is empty.
    std::uint32_t ChooseItem(std::uint32_t stageRow) const;
};

CUiResourceSet& GetUiResourceSet(std::int32_t member);
CUiFileResourceSet& GetCardPictureSet();  // member 0, which screens fill one item at a time

// Start-up: Allocate on every member in the order 11, 10, 14, 13, 12, 2, 1, 0, 5, 4, 3, 8, 9, 7, 6; 0 at the
// first failure.
int AllocateUiResourceSets();
// Shutdown: Destroy on every member in that order.
void DestroyUiResourceSets();

// The group sets' masks per scene state id 0 to 42.
inline constexpr std::int32_t kUiResourceGroupStates = 43;
inline constexpr std::int32_t kUiResourceGroupCount = 5;
inline constexpr std::int32_t kAllUiResourceSets = -1;
inline std::int32_t UiResourceGroupMasks[kUiResourceGroupStates] = {};
// States 9, 16, 23, 24, 31 and 35 need every group set, state 32 the menu background only.
void InitUiResourceGroupMasks();
// 1 when every group set of the mask is loaded.
int AreUiResourceSetsLoaded(std::int32_t mask);
// Loads the group sets the state needs that are not loaded, in index order; 0 at the first that fails or
// once the application quits. On the "CStateMenuLoad" worker thread.
int IsUiResourceGroupLoaded(std::int32_t sceneState);
// Group set 0 to 4's load; 1 for any other index.
int LoadUiResourceSet(std::int32_t index);
// Releases the group sets of the mask in index order; a set that is not loaded is left alone.
void ReleaseUiResourceSets(std::int32_t mask);
