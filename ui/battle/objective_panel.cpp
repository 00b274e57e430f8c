#include "ui/battle/objective_panel.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "math/byte_reader.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "ui/ui_system.h"

// The images are written with the host's byte order.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::int32_t kSingleX = 876;
constexpr std::int32_t kSingleY = 433;
constexpr std::int32_t kSplitX = 357;
constexpr std::int32_t kSplitY = 332;
constexpr std::int32_t kSlideOut = 100;
constexpr std::int32_t kTransparent = 255;
constexpr std::int32_t kNoGroup = -1;
// The record's image ends 8 zero bytes before the trailing int.
constexpr std::size_t kRecordImageEnd =
    CHudObjectivePanelWidget::kImageRecordOffset + sizeof(SObjectiveRecord);
static_assert(kRecordImageEnd + 8 == CHudObjectivePanelWidget::kImageTrailingOffset);
static_assert(CHudObjectivePanelWidget::kImageTrailingOffset + 4 == CHudObjectivePanelWidget::kImageBytes);

bool IsSplitScreen() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0 &&
           (record->battle.progressFlags & kProgressFlagNetwork) == 0;
}

bool IsSlot(std::int32_t slot) {
    return slot >= 0 && slot < SObjectiveRecord::kSlots;
}

void CopyText(char* out, const char* text) {
    const std::size_t length = strnlen(text, SObjectiveRecord::kTextBytes - 1);
    std::memcpy(out, text, length);
    std::memset(out + length, 0, SObjectiveRecord::kTextBytes - length);
}

// A saved text keeps at most 511 bytes and always ends.
void TerminateText(char* text) {
    text[SObjectiveRecord::kTextBytes - 1] = '\0';
}

float FiniteOr(float value, float fallback) {
    return value == value && value - value == 0.0f ? value : fallback;
}

// A record read from a save: every value back in the range the panel works in.
void BringIntoRange(SObjectiveRecord& record) {
    if (record.state < SObjectiveRecord::kStateOpening || record.state > SObjectiveRecord::kStateInitial)
        record.state = SObjectiveRecord::kStateChooseNext;
    TerminateText(record.currentText);
    for (char* text : record.texts) TerminateText(text);
    if (!IsSlot(record.currentIndex)) record.currentIndex = SObjectiveRecord::kNoIndex;
    record.stateTime = FiniteOr(record.stateTime, 0.0f);
    record.slide = std::clamp(record.slide, 0, kSlideOut);
    record.transparency = std::clamp(record.transparency, 0, kTransparent);
    record.iconTime = std::clamp(FiniteOr(record.iconTime, 0.0f), 0.0f, 1.0f);
    record.arrowTime = FiniteOr(record.arrowTime, 0.0f);
}

SObjectiveRecord EmptyRecord(std::int32_t state) {
    SObjectiveRecord record = {};
    record.state = state;
    for (std::int32_t i = 0; i < SObjectiveRecord::kSlots; ++i) {
        record.group[i] = kNoGroup;
        record.entry[i] = kNoGroup;
    }
    record.currentIndex = SObjectiveRecord::kNoIndex;
    record.slide = kSlideOut;
    record.transparency = kTransparent;
    record.officerIcon = SObjectiveRecord::kNoIcon;
    return record;
}

bool Fits(const std::uint8_t* position, const std::uint8_t* end, std::size_t bytes) {
    return position != nullptr && end != nullptr && position <= end &&
           static_cast<std::size_t>(end - position) >= bytes;
}

}  // namespace

CHudObjectivePanelWidget::CHudObjectivePanelWidget() : live(EmptyRecord(SObjectiveRecord::kStateInitial)) {}

CHudObjectivePanelWidget::~CHudObjectivePanelWidget() {
    FreeUiMemory(ring);
}

int CHudObjectivePanelWidget::Init(std::int32_t slots, std::int32_t owner) {
    if (slots <= 0) return 0;
    const bool split = IsSplitScreen();
    x = split ? kSplitX : kSingleX;
    y = split ? kSplitY : kSingleY;
    alpha = 1.0f;
    player = owner;
    if (ring == nullptr) {
        ring = static_cast<SObjectiveRecord*>(
            AllocUiMemory(static_cast<std::int32_t>(sizeof(SObjectiveRecord)) * slots));
        if (ring == nullptr) return 0;
        std::fill_n(ring, slots, live);
        slotCount = slots;
    }
    return 1;
}

void CHudObjectivePanelWidget::Release() {
    FreeUiMemory(ring);
    ring = nullptr;
    slotCount = 0;
    for (char* text : live.texts) text[0] = '\0';
    live.currentText[0] = '\0';
    live.state = SObjectiveRecord::kStateClosing;
    live.currentIndex = SObjectiveRecord::kNoIndex;
}

std::int32_t CHudObjectivePanelWidget::AddText(std::int32_t group, std::int32_t entry, const char* text,
                                               std::int32_t showNow) {
    RecordSeamCall("CHudObjectivePanelWidget::AddText");
    if (text == nullptr) text = "";
    std::int32_t slot = 0;
    while (slot < SObjectiveRecord::kSlots && live.texts[slot][0] != '\0') ++slot;
    if (slot == SObjectiveRecord::kSlots) return -1;
    CopyText(live.texts[slot], text);
    live.group[slot] = group;
    live.entry[slot] = entry;
    if (showNow < 0) return -1;
    live.stateTime = 0.0f;
    live.slide = kSlideOut;
    live.transparency = kTransparent;
    live.state = SObjectiveRecord::kStateOpening;
    std::memcpy(live.currentText, live.texts[slot], SObjectiveRecord::kTextBytes);
    live.currentIndex = slot;
    return slot;
}

void CHudObjectivePanelWidget::RemoveText(std::int32_t slot) {
    RecordSeamCall("CHudObjectivePanelWidget::RemoveText");
    if (!IsSlot(slot)) return;
    live.texts[slot][0] = '\0';
    live.group[slot] = kNoGroup;
    live.entry[slot] = kNoGroup;
    if (slot == live.currentIndex) live.state = SObjectiveRecord::kStateClosing;
}

void InitObjectiveStateBlock(SObjectiveStateBlock* block) {
    if (block == nullptr) return;
    *block = {};
    for (SObjectiveStateBlock::SEntry& entry : block->entries) entry = {0, kNoGroup, kNoGroup};
    block->currentIndex = SObjectiveRecord::kNoIndex;
}

std::int32_t AddObjectiveText(CHudObjectivePanelWidget* panel, SObjectiveStateBlock* block,
                              std::int32_t group, std::int32_t entry, const char* text,
                              std::int32_t showNow) {
    if (panel == nullptr || block == nullptr) return -1;
    const std::int32_t slot = panel->AddText(group, entry, text, showNow);
    if (IsSlot(slot)) block->entries[slot] = {1, group, entry};
    return slot;
}

void RemoveObjectiveText(CHudObjectivePanelWidget* panel, SObjectiveStateBlock* block, std::int32_t slot) {
    if (!IsSlot(slot)) return;
    if (block != nullptr && block->entries[slot].used != 0) {
        const auto keep = static_cast<std::uint8_t>(~(1u << slot));
        for (std::uint8_t& bits : block->officerSlots) bits &= keep;
        for (std::uint8_t& bits : block->officerSelfSlots) bits &= keep;
        block->entries[slot] = {0, kNoGroup, kNoGroup};
    }
    if (panel != nullptr) panel->RemoveText(slot);
}

std::uint8_t* SaveObjectiveStateBlock(SObjectiveStateBlock* block, std::uint8_t* position) {
    if (block == nullptr || position == nullptr) return position;
    block->saveMarker = SObjectiveStateBlock::kSaveMarker;
    std::memcpy(position, block, SObjectiveStateBlock::kImageBytes);
    return position + SObjectiveStateBlock::kImageBytes;
}

std::uint8_t* SaveObjectivePanelState(CHudObjectivePanelWidget* panel, std::uint8_t* position) {
    if (panel == nullptr || position == nullptr) return position;
    panel->saveMarker = CHudObjectivePanelWidget::kSaveMarker;
    std::memset(position, 0, CHudObjectivePanelWidget::kImageBytes);
    std::memcpy(position, &panel->saveMarker, sizeof(panel->saveMarker));
    std::memcpy(position + CHudObjectivePanelWidget::kImageRecordOffset, &panel->live,
                sizeof(SObjectiveRecord));
    std::memcpy(position + CHudObjectivePanelWidget::kImageTrailingOffset, &panel->trailing,
                sizeof(panel->trailing));
    return position + CHudObjectivePanelWidget::kImageBytes;
}

const std::uint8_t* RestoreObjectiveStateBlock(SObjectiveStateBlock* block, const std::uint8_t* position,
                                               const std::uint8_t* end) {
    if (!Fits(position, end, SObjectiveStateBlock::kImageBytes)) return nullptr;
    if (block != nullptr && zuno::LoadU32(position) == SObjectiveStateBlock::kSaveMarker) {
        SObjectiveStateBlock image = {};
        std::memcpy(&image, position, SObjectiveStateBlock::kImageBytes);
        for (SObjectiveStateBlock::SEntry& entry : image.entries) {
            if (entry.used == 0)
                entry = {0, kNoGroup, kNoGroup};
            else
                entry.used = 1;
        }
        if (!IsSlot(image.currentIndex)) image.currentIndex = SObjectiveRecord::kNoIndex;
        image.reserved0 = 0;
        *block = image;
    }
    return position + SObjectiveStateBlock::kImageBytes;
}

const std::uint8_t* RestoreObjectivePanelState(CHudObjectivePanelWidget* panel, const std::uint8_t* position,
                                               const std::uint8_t* end) {
    if (!Fits(position, end, CHudObjectivePanelWidget::kImageBytes)) return nullptr;
    if (panel != nullptr && zuno::LoadU32(position) == CHudObjectivePanelWidget::kSaveMarker) {
        SObjectiveRecord record;
        std::memcpy(&record, position + CHudObjectivePanelWidget::kImageRecordOffset, sizeof(record));
        BringIntoRange(record);
        panel->saveMarker = CHudObjectivePanelWidget::kSaveMarker;
        panel->live = record;
        panel->trailing = zuno::LoadS32(position + CHudObjectivePanelWidget::kImageTrailingOffset);
    }
    return position + CHudObjectivePanelWidget::kImageBytes;
}
