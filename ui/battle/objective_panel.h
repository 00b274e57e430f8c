// The battle HUD's objective panel (HUD slot 20): up to four objective texts that mission actions add and
// remove, one shown at a time in a strip that slides in, stays and, with two or more, rotates every six
// seconds, with counters of what is left to do and the portrait of the objective's target officer. Beside
// it the objective state block (HUD slot 19), a plain record that keeps which mission event entry each
// objective slot belongs to and the shown objective's index, which the battle map reads. Both have an image
// in the HUD's save section. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/battle/hud_widget.h"

// The panel's state: the live one and one copy per frame slot.
struct SObjectiveRecord {
    static constexpr std::int32_t kSlots = 4;
    static constexpr std::int32_t kSides = 3;
    static constexpr std::size_t kTextBytes = 512;
    static constexpr std::int32_t kStateOpening = 0;
    static constexpr std::int32_t kStateShown = 1;
    static constexpr std::int32_t kStateClosing = 2;
    static constexpr std::int32_t kStateChooseNext = 3;
    static constexpr std::int32_t kStateInitial = 4;
    static constexpr std::int32_t kNoIndex = -1;
    static constexpr std::int32_t kNoIcon = -1;

    std::int32_t state;
    // At most 511 bytes, zero-terminated; an empty objective text is a free slot.
    char currentText[kTextBytes];
    char texts[kSlots][kTextBytes];
    // The mission event group and entry that added each slot.
    std::int32_t group[kSlots];
    std::int32_t entry[kSlots];
    // 0..3, kNoIndex.
    std::int32_t currentIndex;
    float stateTime;
    // 0..100 design units to the right.
    std::int32_t slide;
    // 0 opaque .. 255.
    std::int32_t transparency;
    std::int32_t officerIcon;
    float iconTime;
    // Per slot: show the area counters of sides 0, 1 and 2.
    std::int32_t counterFlags[kSlots][kSides];
    float arrowTime;
};
static_assert(sizeof(SObjectiveRecord) == 2672);
static_assert(offsetof(SObjectiveRecord, group) == 2564 && offsetof(SObjectiveRecord, arrowTime) == 2668);

class CHudObjectivePanelWidget : public CHudWidget {
public:
    static constexpr std::uint32_t kSaveMarker = 0x11223344;
    // Marker, the record, 8 zero bytes and the trailing int.
    static constexpr std::size_t kImageBytes = 2688;
    static constexpr std::size_t kImageRecordOffset = 4;
    static constexpr std::size_t kImageTrailingOffset = 2684;

    CHudObjectivePanelWidget();
    ~CHudObjectivePanelWidget() override;

    // Places the panel ((876, 433), or (357, 332) in split screen) and allocates the ring once; 0 when it
    // cannot be had or slotCount is not positive.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    // Frees the ring and empties every text (state closing, no current index).
    void Release() override;
    // Advances the live record by dt through frame slot `slot`: the slide, the rotation and the portrait.
    void Update(float dt, std::int32_t slot) override;
    // Draws frame slot `slot`: the strip, its arrows, the text, the counters and the portrait.
    void Draw(std::int32_t slot) override;

    // Stores the text in the first free slot (0..3), glyphs remapped and cut to 511 bytes on a character,
    // with the group and entry that added it; the slot's area counters follow the target's area list. With
    // showNow of 0 or more it is shown at once and its slot is answered; with a negative showNow it only
    // waits in the rotation and the answer is -1. -1 and nothing stored when all four are taken.
    std::int32_t AddText(std::int32_t group, std::int32_t entry, const char* text, std::int32_t showNow);
    // Empties a slot; the shown one starts closing. Slots outside 0..3 are ignored.
    void RemoveText(std::int32_t slot);

    const SObjectiveRecord& GetRecord() const { return live; }
    std::int32_t GetCurrentIndex() const { return live.currentIndex; }
    const SObjectiveRecord* GetRing() const { return ring; }
    // The recorded state of a frame slot; null past the ring.
    const SObjectiveRecord* RecordAt(std::int32_t slot) const;

    // Saving sets the marker; the image copies it from here.
    std::uint32_t saveMarker = 0;
    SObjectiveRecord live = {};
    std::int32_t trailing = 0;

private:
    SObjectiveRecord* ring = nullptr;
};

// HUD slot 19: a plain record, no widget.
struct SObjectiveStateBlock {
    static constexpr std::uint32_t kSaveMarker = 0x12345678;
    static constexpr std::int32_t kOfficers = 200;
    // The image is the block without its last word.
    static constexpr std::size_t kImageBytes = 464;

    struct SEntry {
        std::int32_t used;
        std::int32_t group;
        std::int32_t entry;
    };

    std::uint32_t saveMarker;
    SEntry entries[SObjectiveRecord::kSlots];
    std::int32_t currentIndex;
    std::uint32_t reserved0;
    // Bit i of byte n: objective slot i names officer n; the second table: and counts the officer himself.
    std::uint8_t officerSlots[kOfficers];
    std::uint8_t officerSelfSlots[kOfficers];
    std::uint8_t reserved1[4];
    std::uint32_t reserved2;
};
static_assert(sizeof(SObjectiveStateBlock) == 468);
static_assert(offsetof(SObjectiveStateBlock, currentIndex) == 52 &&
              offsetof(SObjectiveStateBlock, officerSlots) == 60 &&
              offsetof(SObjectiveStateBlock, officerSelfSlots) == 260 &&
              offsetof(SObjectiveStateBlock, reserved2) == 464);

// Every entry free (group and entry -1), no current index, the tables zero.
void InitObjectiveStateBlock(SObjectiveStateBlock* block);

// The objective texts of mission actions: the panel's AddText, with the state block's entry and officer
// tables for a text shown at once; -1 without a block or a panel, or when the battle mission has no such
// event group. RemoveObjectiveText frees the slot in both.
std::int32_t AddObjectiveText(CHudObjectivePanelWidget* panel, SObjectiveStateBlock* block,
                              std::int32_t group, std::int32_t entry, const char* text, std::int32_t showNow);
void RemoveObjectiveText(CHudObjectivePanelWidget* panel, SObjectiveStateBlock* block, std::int32_t slot);

// The HUD save section's objective images, written field by field at position and read from position with
// `end` the end of the data; the section pads to 16 around each. Each save sets the marker and answers the
// end of the image (the block's bytes past its tables are zero). A restore answers the end of the image and
// copies it in only when its marker is right (the values it holds are brought into range); null, with
// nothing changed, when the image runs past `end`.
std::uint8_t* SaveObjectiveStateBlock(SObjectiveStateBlock* block, std::uint8_t* position);
std::uint8_t* SaveObjectivePanelState(CHudObjectivePanelWidget* panel, std::uint8_t* position);
const std::uint8_t* RestoreObjectiveStateBlock(SObjectiveStateBlock* block, const std::uint8_t* position,
                                               const std::uint8_t* end);
const std::uint8_t* RestoreObjectivePanelState(CHudObjectivePanelWidget* panel, const std::uint8_t* position,
                                               const std::uint8_t* end);
