/*
 * Turns the items a battle yielded into growth points and animates the points flying to their
 * slots. OnEnter copies after into target and working for both players; Answer then adds the
 * battle's items to target, and AssignEntries claims one entry for each point by which target is
 * ahead of working, as far as the items reach. Update steps through reveal, arrival, question and
 * gathering, then the track, special and slot phases, where StepItems or ApplyRest moves the
 * points into working for the growth window to show. Player 1 gets a re-entry that keeps the table
 * and records.
 */
#include "ui/menu/result/growth_item_page.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "app/text_format.h"
#include "draw2d/text/text_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/battle/hud_draw_routines.h"
#include "ui/menu/screens/material_icons.h"
#include "ui/result_frame.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

constexpr std::int32_t kWindowX = 616;
constexpr std::int32_t kWindowY = 142;
constexpr std::int32_t kTextKind = 2;
constexpr std::int32_t kQuestionHelp = 55;
constexpr std::int32_t kResultHelp = 54;
constexpr std::int32_t kTrackLayout = 4;
constexpr std::int32_t kSpecialLayout = 5;
constexpr std::int32_t kSlotLayout = 6;
constexpr std::int32_t kSlotColumn[CGrowthPage::kKindCount] = {239, 239, 239, 239, 239, 408, 408, 408, 5};
constexpr std::int32_t kSlotRow[CGrowthPage::kKindCount] = {0, 0, 0, 0, 0, 43, 43, 43, 40};
// The item table's type byte: non-zero kinds supply kMostPerKind instances.
constexpr std::uint32_t kItemTypeByte = 2;
constexpr std::int32_t kGatherX = 269;
constexpr std::int32_t kGatherY = 446;
constexpr std::uint32_t kUnmarkedTitle = 246;
constexpr std::uint32_t kMarkedTitle = 247;
constexpr std::uint32_t kOverflowText = 342;
constexpr std::int32_t kLandingSprite = 16;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// kNobody and kNoKind mark an entry no player has claimed. AssignEntries takes only entries with
// kNoKind, and the phase loops skip an entry whose player is not the current one.
constexpr CGrowthItemPage::SGrowthEntry kEmptyEntry = {
    CGrowthItemPage::kEmptyItem, 0, CGrowthItemPage::kWaiting, {0, 0}, {0, 0}, {0, 0}, -1, 0,
    CGrowthItemPage::kNobody, CGrowthItemPage::kNoKind, -1};

bool ConfirmPressed() {
    return (GetPadState(0).pressed & static_cast<std::uint32_t>(ConfirmButtonSetting)) != 0;
}

void Play(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

void SetHelp(std::int32_t line) {
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(line);
}

// The record is built in zeroed heap memory with placement new, so it has to be released through
// FreeRecord and not with delete. A null result means the allocation failed.
CCharacterProgress* NewRecord() {
    void* memory = GetMasterHeap()->AllocateZeroed(static_cast<std::int32_t>(sizeof(CCharacterProgress)), &kGameAllocInfo);
    return memory != nullptr ? ::new (memory) CCharacterProgress() : nullptr;
}

void FreeRecord(CCharacterProgress*& record) {
    // The memory goes back without a destructor call, so CCharacterProgress must not come to own
    // anything that needs one. Taking the pointer by reference lets it be nulled, which turns a
    // second call into a no-op.
    if (record != nullptr) GetMasterHeap()->Free(record);
    record = nullptr;
}

// The tier a page kind's track is at in the record (the count once complete; 1 or 0 for the others).
std::int32_t TierOf(const CCharacterProgress& record, std::int32_t kind) {
    switch (kind) {
        case 0:
            return static_cast<std::int32_t>(record.GetTrack0Tier());
        case 1:
            return static_cast<std::int32_t>(record.GetTrack1Tier());
        case 2:
            return static_cast<std::int32_t>(record.GetTrack2Tier());
        case 3:
            return static_cast<std::int32_t>(record.GetTrack3Tier());
        case 4:
            return static_cast<std::int32_t>(record.GetTrack4Tier());
        case CGrowthPage::kExtraKind:
            return record.IsExtraMaxed();
        case CGrowthPage::kSlotKind:
            return record.AreAllSlotsMaxed();
        // The remaining special kinds report 0 before and after a point, so ApplyPoint does not
        // see a tier rise for them.
        default:
            return 0;
    }
}

std::uint32_t AddTrackPoint(CCharacterProgress& record, std::int32_t kind, std::uint32_t tier, std::uint32_t slot) {
    switch (kind) {
        case 0:
            return record.AddTrack0Points(tier, slot, 1);
        case 1:
            return record.AddTrack1Points(tier, slot, 1);
        case 2:
            return record.AddTrack2Points(tier, slot, 1);
        case 3:
            return record.AddTrack3Points(tier, slot, 1);
        default:
            return record.AddTrack4Points(tier, slot, 1);
    }
}

// The points of a slot of a page kind in a record at the track's tier (special entries: their flag).
std::int32_t SlotPoints(const CCharacterProgress& record, std::int32_t kind, std::uint32_t tier, std::uint32_t slot) {
    if (kind < CGrowthPage::kExtraKind)
        return static_cast<std::int32_t>(record.GetTrackSlotPoints(static_cast<std::uint32_t>(kind), tier, slot));
    if (kind == CGrowthPage::kExtraKind)
        return slot == 0 ? static_cast<std::int32_t>(record.GetLimitSlotPoints(CCharacterProgress::kExtraSlot)) : 0;
    if (kind == CGrowthPage::kSlotKind) return static_cast<std::int32_t>(record.GetLimitSlotPoints(slot));
    const std::uint8_t* flag =
        slot == 0 ? record.GetGrowthRewardFlag(static_cast<std::uint32_t>(kind - CGrowthPage::kFirstSpecialKind), nullptr)
                  : nullptr;
    // A reward flag counts as a single point, so one granted in target and absent in working shows
    // up as a difference of 1, the same way as track points.
    return flag != nullptr && (*flag & 1) != 0 ? 1 : 0;
}

// Follows the same split by kind as SlotPoints, so a change to one needs the other. A single-slot
// kind answers kNoGroup for a slot other than 0.
std::uint32_t SlotGroup(const CCharacterProgress& record, std::int32_t kind, std::uint32_t tier, std::uint32_t slot) {
    if (kind < CGrowthPage::kExtraKind) return record.GetTrackSlotGroup(static_cast<std::uint32_t>(kind), tier, slot);
    if (kind == CGrowthPage::kExtraKind)
        return slot == 0 ? record.GetLimitSlotGroup(CCharacterProgress::kExtraSlot) : CCharacterProgress::kNoGroup;
    if (kind == CGrowthPage::kSlotKind) return record.GetLimitSlotGroup(slot);
    std::uint32_t group = CCharacterProgress::kNoGroup;
    if (slot != 0 ||
        record.GetGrowthRewardFlag(static_cast<std::uint32_t>(kind - CGrowthPage::kFirstSpecialKind), &group) == nullptr)
        return CCharacterProgress::kNoGroup;
    return group;
}

std::uint32_t SlotCapacity(std::int32_t kind) {
    if (kind < CGrowthPage::kExtraKind) return CCharacterProgress::kSlotsPerTier;
    return kind == CGrowthPage::kSlotKind ? CCharacterProgress::kSlotCounterCount : 1;
}

float Lerp(float a, float b, float t) {
    // The clamp matters to callers whose timer can lie outside the run: the gathering starts at
    // -0.1, which holds the icons at a.
    return a + (b - a) * std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

CGrowthItemPage::~CGrowthItemPage() {
    Destroy();
}

// A record that already exists is kept, so a Create repeated after a failure allocates just the
// missing ones. On a failure the earlier allocations stay for Destroy to release.
std::int32_t CGrowthItemPage::Create() {
    for (std::int32_t p = 0; p < 2; ++p) {
        if (target[p] == nullptr) target[p] = NewRecord();
        if (working[p] == nullptr) working[p] = NewRecord();
        if (target[p] == nullptr || working[p] == nullptr) return 0;
    }
    growth.x = kWindowX;
    growth.y = kWindowY;
    if (growth.Create() == 0) return 0;
    question.Close();
    question.LayoutYesNo(1, 0);
    textWindow.Reset(kTextKind, 0);
    std::fill(std::begin(entries), std::end(entries), kEmptyEntry);
    entryUsed = 0;
    return 1;
}

void CGrowthItemPage::Destroy() {
    question.Close();
    growth.Destroy();
    // target and working are owned by the page; after is only read, so it is left alone.
    for (std::int32_t p = 0; p < 2; ++p) {
        FreeRecord(target[p]);
        FreeRecord(working[p]);
    }
}

std::int32_t CGrowthItemPage::HasContent() const {
    for (std::int32_t p = 0; p < 2; ++p) {
        if (target[p] == nullptr || working[p] == nullptr) return 0;
    }
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 0;
    const auto& obtained = record->battle.itemsObtained;
    return std::any_of(std::begin(obtained), std::end(obtained), [](std::uint8_t count) { return count != 0; }) ? 1 : 0;
}

bool CGrowthItemPage::TakesPart(std::int32_t p) const {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->battle.IsPlayerActive(static_cast<std::uint32_t>(p)) &&
           target[p] != nullptr && working[p] != nullptr && after[p] != nullptr;
}

void CGrowthItemPage::TargetOf(std::int32_t kind, std::int32_t slot, std::int16_t (&out)[2]) {
    const bool slots = kind == CGrowthPage::kSlotKind;
    const std::int32_t column = slot % CGrowthPage::kSlotsPerRow;
    std::int32_t y = kWindowY + kSlotRow[kind];
    if (kind < CGrowthPage::kExtraKind) y += 96 * kind;
    else if (kind < CGrowthPage::kSlotKind) y += 146 * (kind - CGrowthPage::kExtraKind);
    else if (slot >= CGrowthPage::kSlotsPerRow) y += 84;
    // Kind 2, slot 0 lands at x = 616 + 0 + 239 = 855 and y = 142 + 0 + 96 * 2 = 334. The slot
    // kind starts at x 539 and drops by 84 for its second row.
    out[0] = static_cast<std::int16_t>((slots ? 534 : kWindowX) + column * (slots ? 84 : 90) + kSlotColumn[kind]);
    out[1] = static_cast<std::int16_t>(y);
}

void CGrowthItemPage::BuildEntries() {
    // The table is cleared once when the page is made; after that only what the last build used needs
    // clearing, and nothing reads past the entries in use.
    std::fill_n(entries, entryUsed, kEmptyEntry);
    const SGrowthEntry empty = kEmptyEntry;
    std::fill(std::begin(kindFirst), std::end(kindFirst), 0);
    std::fill(std::begin(kindCount), std::end(kindCount), 0);
    entryUsed = 0;
    batchCount = 0;
    unmarkedBatches = 0;
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    if (record == nullptr || database == nullptr) return;
    const auto& obtained = record->battle.itemsObtained;
    // The kinds are counted first because the marked batches are numbered after the unmarked ones
    // and the row shift depends on the total.
    std::int32_t unmarked = 0;
    std::int32_t marked = 0;
    for (std::int32_t item = 0; item < kItemKinds; ++item) {
        if (obtained[item] == 0) continue;
        (database->file12854Table1[item][kItemTypeByte] != 0 ? marked : unmarked) += 1;
    }
    const std::int32_t all = unmarked + marked;
    // Rounds up, so a part-filled batch counts as one and no kinds at all give 0.
    unmarkedBatches = (unmarked + kKindsPerBatch - 1) / kKindsPerBatch;
    batchCount = unmarkedBatches + (marked + kKindsPerBatch - 1) / kKindsPerBatch;
    // Pulls the rows together when there are many. With 45 kinds, 44 / 10 / 2 = 2 gives -24, and
    // the shift grows with the row: row 4 lands at 198 + 256 - 120 = 334 and not 454. Up to 20
    // kinds there is no shift.
    const std::int32_t shift = all > 0 ? -12 * std::min(((all - 1) / 10) / 2, 3) : 0;
    std::int32_t numberUnmarked = 0;
    std::int32_t numberMarked = 0;
    std::int32_t number = 0;
    for (std::int32_t item = 0; item < kItemKinds; ++item) {
        if (obtained[item] == 0) continue;
        const bool isMarked = database->file12854Table1[item][kItemTypeByte] != 0;
        // k numbers the kind within its own group and sets the batch and start cell; c numbers it
        // across both groups and sets the landing cell.
        const std::int32_t k = isMarked ? numberMarked++ : numberUnmarked++;
        const std::int32_t c = number++;
        const std::int32_t j = k % kKindsPerBatch;
        SGrowthEntry kind = empty;
        kind.item = static_cast<std::uint16_t>(item);
        kind.marked = isMarked ? 1 : 0;
        kind.batch = static_cast<std::int16_t>(k / kKindsPerBatch + (isMarked ? unmarkedBatches : 0));
        kind.start[0] = static_cast<std::int16_t>(698 + 96 * (j % 5));
        kind.start[1] = static_cast<std::int16_t>(211 + 112 * (j / 5));
        kind.landed[0] = static_cast<std::int16_t>(170 + 32 * (c % 10));
        kind.landed[1] = static_cast<std::int16_t>(198 + 64 * (c / 10) + shift * (1 + c / 10));
        kind.target[0] = kind.landed[0];
        kind.target[1] = kind.landed[1];
        // A marked kind supplies kMostPerKind entries however many were obtained; an unmarked one
        // supplies its own count up to that limit. entries therefore needs room for kMostPerKind
        // times the number of kinds obtained.
        const std::int32_t count = isMarked ? kMostPerKind : std::min<std::int32_t>(obtained[item], kMostPerKind);
        // A kind's entries form one unbroken run, which AssignEntries searches and DrawEntries
        // reads the head of.
        kindFirst[item] = entryUsed;
        kindCount[item] = count;
        std::fill_n(entries + entryUsed, count, kind);
        entryUsed += count;
    }
}

void CGrowthItemPage::AssignEntries() {
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr) return;
    // Player 0 is served first, so where a material is short player 1 gets what remains.
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!TakesPart(p)) continue;
        const CCharacterProgress& gained = *target[p];
        const CCharacterProgress& shown = *working[p];
        for (std::int32_t kind = 0; kind < CGrowthPage::kKindCount; ++kind) {
            // TierOf returns the number of tiers once a track is complete, which is past the last
            // tier, so it is limited to 2 for kind 3, 4 for the other tracks and 0 for the rest.
            // Both records are compared at the tier working is in.
            const auto tier = static_cast<std::uint32_t>(
                std::min(TierOf(shown, kind), kind == 3 ? 2 : kind < CGrowthPage::kExtraKind ? 4 : 0));
            for (std::uint32_t slot = 0; slot < SlotCapacity(kind); ++slot) {
                // 4 points in target against 1 in working make 3 wanted, and so up to 3 entries
                // claimed.
                std::int32_t wanted = SlotPoints(gained, kind, tier, slot) - SlotPoints(shown, kind, tier, slot);
                const std::uint32_t group = SlotGroup(shown, kind, tier, slot);
                if (wanted <= 0 || group >= std::size(database->file12854Table2)) continue;
                for (const std::int16_t material : database->file12854Table2[group]) {
                    // A negative material ends the group's list; one past the item range is passed
                    // over.
                    if (wanted <= 0 || material < 0) break;
                    if (material >= kItemKinds) continue;
                    SGrowthEntry* first = entries + kindFirst[material];
                    for (SGrowthEntry* entry = first; entry != first + kindCount[material] && wanted > 0; ++entry) {
                        if (entry->kind != kNoKind) continue;
                        entry->player = static_cast<std::uint8_t>(p);
                        entry->kind = static_cast<std::uint8_t>(kind);
                        entry->slot = static_cast<std::int8_t>(slot);
                        TargetOf(kind, static_cast<std::int32_t>(slot), entry->target);
                        --wanted;
                    }
                }
            }
        }
    }
}

void CGrowthItemPage::OnEnter(const std::int32_t* params) {
    CMenuPageScreen::OnEnter(params);
    player = params != nullptr && params[0] == 1 ? 1 : 0;
    // Reenter passes the track phase here, so player 1 skips the reveal and the question. The
    // clamp keeps an odd value within the known phases.
    phase = params != nullptr ? std::clamp(params[1], kPhaseReveal, kPhaseEnd) : kPhaseReveal;
    subState = 0;
    timer = 0.0f;
    pulsePending = -1;
    ending = 0;
    batchesRevealed = 0;
    question.Close();
    // Player 0's pass sets up both players. Repeating it for player 1 would wipe the target gains
    // and claimed entries that Answer made.
    if (player == 0) {
        for (std::int32_t p = 0; p < 2; ++p) {
            if (after[p] == nullptr || target[p] == nullptr || working[p] == nullptr) continue;
            target[p]->CopyFrom(*after[p]);
            working[p]->CopyFrom(*after[p]);
        }
        BuildEntries();
    } else {
        growth.Destroy();
        growth.x = kWindowX;
        growth.y = kWindowY;
        growth.Create();
    }
    growth.player = static_cast<std::uint8_t>(Slot());
    if (working[Slot()] != nullptr) growth.SetProgress(*working[Slot()]);
    growth.SetLayoutType(kTrackLayout);
    textWindow.Reset(kTextKind, player);
}

void CGrowthItemPage::ShowWorking() {
    CCharacterProgress* record = working[Slot()];
    if (record == nullptr) return;
    record->Recalculate(0);
    growth.SetProgress(*record);
}

// Both ends are inclusive. The special phase covers kExtraKind together with the reward kinds
// before kSlotKind.
void CGrowthItemPage::PhaseKinds(std::int32_t* first, std::int32_t* last) const {
    switch (phase) {
        case kPhaseTracks:
            *first = 0;
            *last = 4;
            break;
        case kPhaseSpecials:
            *first = CGrowthPage::kExtraKind;
            *last = CGrowthPage::kSlotKind - 1;
            break;
        default:
            *first = CGrowthPage::kSlotKind;
            *last = CGrowthPage::kSlotKind;
            break;
    }
}

bool CGrowthItemPage::HasEntriesOfKinds(std::int32_t first, std::int32_t last) const {
    for (std::int32_t i = 0; i < entryUsed; ++i) {
        const SGrowthEntry& entry = entries[i];
        if (entry.player == player && entry.kind >= first && entry.kind <= last) return true;
    }
    return false;
}

bool CGrowthItemPage::ApplyPoint(SGrowthEntry& entry) {
    // Marked before the record check, so callers looking for unapplied entries move past it even
    // when nothing could be added.
    entry.state = kApplied;
    CCharacterProgress* record = working[entry.player < 2 ? entry.player : 0];
    if (record == nullptr) return false;
    const std::int32_t kind = entry.kind;
    // The tier is read at this moment and not when the entry was claimed, so a point goes to the
    // tier the track has reached by now. Reading it again afterwards tells the caller whether this
    // point raised the tier.
    const std::int32_t before = TierOf(*record, kind);
    const auto slot = static_cast<std::uint32_t>(entry.slot < 0 ? 0 : entry.slot);
    if (kind < CGrowthPage::kExtraKind) {
        AddTrackPoint(*record, kind, static_cast<std::uint32_t>(before), slot);
    } else if (kind == CGrowthPage::kExtraKind) {
        record->AddExtraPoints(1);
    } else if (kind == CGrowthPage::kSlotKind) {
        record->AddSlotPoints(slot, 1);
    } else if (kind < CGrowthPage::kSlotKind) {
        if (std::uint8_t* flag = record->GetGrowthRewardFlag(static_cast<std::uint32_t>(kind - CGrowthPage::kFirstSpecialKind), nullptr))
            *flag |= 1;
    }
    return TierOf(*record, kind) != before;
}

void CGrowthItemPage::StepItems(float step) {
    std::int32_t first = 0;
    std::int32_t last = 0;
    PhaseKinds(&first, &last);
    std::int32_t flashing = -1;
    if (growth.IsTierFlashRunning(&flashing)) {
        // The pulse follows the flash: it is held at its start while the flash runs.
        if (pulsePending >= 0) growth.StartPulse(pulsePending);
        return;
    }
    // Reached once the flash is over. The pulse released by it must finish as well before the next
    // entry moves.
    pulsePending = -1;
    if (growth.IsPulseRunning(nullptr)) return;
    // Entries go from the end of the table, one at a time. Each call does one thing at most: it
    // starts a waiting entry, advances the flying one or applies it, then returns, so the single
    // timer serves whichever entry is in flight.
    for (std::int32_t i = entryUsed - 1; i >= 0; --i) {
        SGrowthEntry& entry = entries[i];
        if (entry.player != player || entry.kind < first || entry.kind > last || entry.state == kApplied) continue;
        if (entry.state == kWaiting) {
            entry.state = kFlying;
            timer = 0.0f;
            return;
        }
        timer += step;
        if (timer < kFlyFrames) return;
        const bool rose = ApplyPoint(entry);
        ShowWorking();
        if (rose) {
            Play(kTierSound);
            growth.StartTierFlash(entry.kind);
            if (entry.kind < CGrowthPage::kExtraKind) pulsePending = entry.kind;
        } else {
            Play(kPointSound);
        }
        return;
    }
    // Reached when no entry of the phase is left, and the checks above mean the last flash and
    // pulse have ended too.
    subState = 2;
}

void CGrowthItemPage::ApplyRest() {
    std::int32_t first = 0;
    std::int32_t last = 0;
    PhaseKinds(&first, &last);
    // Takes in the entry in flight as well as the waiting ones, without a sound or flash for each,
    // and refreshes the window once at the end.
    for (std::int32_t i = entryUsed - 1; i >= 0; --i) {
        SGrowthEntry& entry = entries[i];
        if (entry.player != player || entry.kind < first || entry.kind > last || entry.state == kApplied) continue;
        ApplyPoint(entry);
    }
    ShowWorking();
}

void CGrowthItemPage::Answer(bool use) {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    CBattleProgress& battle = record->battle;
    // Declining clears the growth flag for both players and sets ending, which makes Update return
    // 1.
    if (!use) {
        for (SBattlePlayerBlock& block : battle.players) block.flags &= ~kBlockFlagGrowth;
        ending = 1;
    } else {
        SetHelp(kResultHelp);
        for (std::int32_t p = 0; p < 2; ++p) {
            if (TakesPart(p)) battle.players[p].flags |= kBlockFlagGrowth;
        }
        if (working[Slot()] != nullptr) growth.SetProgress(*working[Slot()]);
        growth.SetLayoutType(kTrackLayout);
    }
    // Applying the items spends the battle's material counts; declined, they stay whole for the money tally
    // and the commit, which would otherwise lose what the target copies took.
    std::uint8_t counts[kBattleItemCount];
    std::copy(std::begin(battle.itemsUntyped), std::end(battle.itemsUntyped), counts);
    // Both targets draw on the same battle counts, player 0 first. This runs for either answer.
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!TakesPart(p)) continue;
        target[p]->DistributeItemPoints(battle);
        target[p]->GrantGrowthRewards(battle, 0);
        target[p]->Recalculate(0);
    }
    if (!use) std::copy(std::begin(counts), std::end(counts), battle.itemsUntyped);
    // Has to follow the target changes, because it works from the difference between target and
    // working.
    AssignEntries();
}

// Tracks need no layout change, since OnEnter and Answer have already set it.
void CGrowthItemPage::EnterItemPhase(std::int32_t next) {
    phase = next;
    subState = 0;
    if (next == kPhaseSpecials) growth.SetLayoutType(kSpecialLayout);
    if (next == kPhaseSlots) growth.SetLayoutType(kSlotLayout);
}

void CGrowthItemPage::Reenter() {
    const std::int32_t params[kParamCount] = {1, kPhaseTracks, 0, 0, 0};
    OnEnter(params);
}

std::int32_t CGrowthItemPage::Update(float step) {
    growth.Update(step);
    if (textWindow.HasText()) {
        textWindow.Update(step);
        return 0;
    }
    const CProgressRecord* record = GetProgressRecord();
    const bool twoPlayers = record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
    switch (phase) {
        case kPhaseReveal:
            if (ConfirmPressed()) {
                Play(kConfirmSound);
                phase = kPhaseArrive;
                timer = 0.0f;
            }
            return 0;
        case kPhaseArrive:
            timer += step;
            if (timer < kArriveFrames) return 0;
            for (std::int32_t i = 0; i < entryUsed; ++i) {
                // The batch in flight has the index batchesRevealed. With two batches, the first
                // arrival reveals batch 0 and returns to kPhaseReveal, and the second reveals
                // batch 1 and moves on to the question.
                if (entries[i].batch <= batchesRevealed) entries[i].revealed = 1;
            }
            batchesRevealed = std::min(batchesRevealed + 1, batchCount);
            if (batchesRevealed < batchCount) {
                phase = kPhaseReveal;
            } else if (batchCount == 0) {
                phase = kPhaseEnd;
            } else {
                phase = kPhaseQuestion;
                const CCharacterProgress* character = working[Slot()];
                const STextArg args[] = {
                    STextArg::String(character != nullptr ? GetCharacterNameText(character->entryRow, 0, 0) : "")};
                FormatText(questionText, GetDialogText(kQuestionText), args, std::size(args));
                question.Close();
                question.LayoutYesNo(1, 0);
                question.SetText(questionText, CSystemDialog::kWrapWidth);
                question.Open();
            }
            return 0;
        case kPhaseQuestion:
            SetHelp(kQuestionHelp);
            // The dialog is closed below on the tick it is answered, so for an accepted offer this
            // branch runs one tick later.
            if (question.GetState() == CSystemDialog::kStateClosed) {
                if (ending != 0) return 1;
                phase = kPhaseGather;
                timer = -0.1f;
                Play(kConfirmSound);
                return 0;
            }
            question.UpdateYesNo(step);
            if (question.GetState() == CSystemDialog::kStateAnswered) {
                Answer(question.IsAnsweredWithChoice0());
                question.Close();
                if (ending != 0) return 1;
            }
            return 0;
        case kPhaseGather:
            timer += step;
            if (timer < kGatherFrames) return 0;
            Play(kPointSound);
            EnterItemPhase(kPhaseTracks);
            return 0;
        case kPhaseTracks:
        case kPhaseSpecials:
        case kPhaseSlots:
            break;
        default:
            // Player 0 reaches this after the last item phase or straight from an empty item list;
            // in a two-player battle the second pass starts from here.
            if (twoPlayers && player == 0) {
                Reenter();
                return 0;
            }
            return 1;
    }
    // Shared by the three item phases: 0 waits for a press, 1 moves the points, 2 leads on to the
    // next phase. A press during 1 applies the rest at once.
    switch (subState) {
        case 0:
            if (ConfirmPressed()) {
                timer = -0.1f;
                subState = 1;
            }
            return 0;
        case 1:
            if (ConfirmPressed()) {
                Play(kConfirmSound);
                ApplyRest();
                subState = 2;
                return 0;
            }
            StepItems(step);
            return 0;
        default:
            break;
    }
    if (phase == kPhaseSlots) {
        // With a second player still to come, the last phase hands over without a press.
        if (twoPlayers && player == 0) {
            Reenter();
            return 0;
        }
        if (!ConfirmPressed()) return 0;
        Play(kConfirmSound);
        return 1;
    }
    if (!ConfirmPressed()) return 0;
    Play(kConfirmSound);
    // Phases without entries for the player are skipped. The special phase is tried from the
    // tracks only, or it would lead back into itself.
    if (phase == kPhaseTracks && HasEntriesOfKinds(CGrowthPage::kExtraKind, CGrowthPage::kSlotKind - 1)) {
        EnterItemPhase(kPhaseSpecials);
    } else if (HasEntriesOfKinds(CGrowthPage::kSlotKind, CGrowthPage::kSlotKind)) {
        EnterItemPhase(kPhaseSlots);
    } else {
        phase = kPhaseEnd;
    }
    return 0;
}

void CGrowthItemPage::DrawEntries(std::int32_t layer) const {
    // One icon per kind: every entry of a kind shares its positions until the item phases.
    for (std::int32_t item = 0; item < kItemKinds; ++item) {
        if (kindCount[item] == 0) continue;
        // Entries are claimed from the head of the run, so the first one is unclaimed just when
        // the whole run is. That is why its kind can decide the gathering move below.
        const SGrowthEntry& entry = entries[kindFirst[item]];
        float x = entry.landed[0];
        float y = entry.landed[1];
        if (entry.revealed == 0) {
            // Of the unrevealed batches just the next one is drawn, at its start cells while
            // waiting and on its way during the arrival.
            if (phase > kPhaseArrive || entry.batch != batchesRevealed) continue;
            const float t = phase == kPhaseArrive ? timer / kArriveFrames : 0.0f;
            x = Lerp(entry.start[0], entry.landed[0], t);
            y = Lerp(entry.start[1], entry.landed[1], t);
        } else if (phase == kPhaseGather && entry.kind == kNoKind) {
            // Unclaimed items glide to (269, 446), while claimed ones hold their landing cells.
            x = Lerp(entry.landed[0], kGatherX, timer / kGatherFrames);
            y = Lerp(entry.landed[1], kGatherY, timer / kGatherFrames);
        }
        if (phase == kPhaseReveal && entry.batch == batchesRevealed && entry.revealed == 0) {
            const CProgressRecord* record = GetProgressRecord();
            const std::int32_t count = record != nullptr ? record->battle.itemsObtained[item] : 0;
            if (entry.marked != 0) {
                DrawMaterialIconNumbered(item, entry.start[0], entry.start[1], 1.0f, kWhite, layer, 0);
            } else {
                DrawMaterialIconWithCount(item, count, entry.start[0], entry.start[1], 1.0f, layer);
            }
            // The numbered or counted icon has been drawn at the start cell, so the plain icon
            // below must not be drawn over it.
            continue;
        }
        DrawMaterialIcon(item, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 1.0f, kWhite, layer, 0);
    }
    // The items flying to their slots, and those arrived.
    if (phase < kPhaseTracks) return;
    for (std::int32_t i = 0; i < entryUsed; ++i) {
        const SGrowthEntry& entry = entries[i];
        if (entry.player != player || entry.state == kWaiting) continue;
        const float t = entry.state == kApplied ? 1.0f : timer / kFlyFrames;
        DrawMaterialIcon(entry.item, static_cast<std::int32_t>(Lerp(entry.landed[0], entry.target[0], t)),
                         static_cast<std::int32_t>(Lerp(entry.landed[1], entry.target[1], t)), 1.0f, kWhite, layer, 0);
    }
}

void CGrowthItemPage::Draw(std::int32_t layer) {
    if (HasContent() == 0) return;
    if (phase <= kPhaseQuestion) {
        DrawFramedWindow(674, 142, 528, 421, nullptr, layer, 0);
        // Marked batches are shown after the unmarked ones, so the title changes when
        // batchesRevealed reaches unmarkedBatches.
        const bool marked = batchesRevealed >= unmarkedBatches;
        CTextDrawParams params;
        InitTextDrawParams(&params);
        params.glyphWidth = 28;
        params.glyphHeight = 28;
        params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight;
        params.layer = layer;
        DrawText(698, 159, GetSystemText(marked ? kMarkedTitle : kUnmarkedTitle), &params);
    } else {
        DrawResultSprite(kLandingSprite, 154, 385, 320, 288, 255, layer);
        growth.Draw(layer);
    }
    DrawEntries(layer);
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr) {
        std::int32_t overflow = 0;
        for (const std::uint8_t count : record->battle.itemExcess) overflow += count;
        if (overflow > 0) {
            DrawResultFrame(78, 496, 480, 172, 255, layer);
            DrawLabelledNumber(158, 544, GetSystemText(kOverflowText), overflow, GetLabelTextParams(), 255, 0, 0,
                               nullptr, 0);
        }
    }
    if (textWindow.HasText()) textWindow.DrawText();
    if (question.GetState() != CSystemDialog::kStateClosed) question.DrawYesNo();
}
