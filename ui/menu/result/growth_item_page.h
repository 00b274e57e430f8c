// Result page 31: the items the battle obtained arrive in batches of 15 kinds, the player is asked whether the
// character uses them, and then each usable item flies into the growth slot it feeds, one point at a time,
// with a tier-up effect when it completes a growth tier. The page works on copies of the players' records;
// the answer goes into bit 1 of the battle blocks' flag bytes, which the result state's commit reads. It runs
// for the first player and, in a two-player battle, for the second from the item phases on.
#pragma once

#include <cstdint>

#include "game/data/character_progress.h"
#include "ui/menu/result/menu_page_screen.h"
#include "ui/menu/screens/paged_row_list_window.h"
#include "ui/system_dialog.h"
#include "ui/text_window.h"

class CGrowthItemPage final : public CMenuPageScreen {
public:
    static constexpr std::int32_t kItemKinds = 301;
    static constexpr std::int32_t kEmptyItem = 301;
    static constexpr std::int32_t kMostPerKind = 99;
    static constexpr std::int32_t kEntryCount = kItemKinds * kMostPerKind;
    static constexpr std::int32_t kKindsPerBatch = 15;
    static constexpr std::int32_t kNobody = 9;
    static constexpr std::int32_t kNoKind = 9;
    // Entry states.
    static constexpr std::uint8_t kWaiting = 0;
    static constexpr std::uint8_t kFlying = 1;
    static constexpr std::uint8_t kApplied = 2;
    // Phases: batches waiting for confirm, a batch arriving, the question, the items gathering, the item
    // phases of kinds 0 to 4, 5 to 7 and 8, and the end.
    static constexpr std::int32_t kPhaseReveal = 0;
    static constexpr std::int32_t kPhaseArrive = 1;
    static constexpr std::int32_t kPhaseQuestion = 2;
    static constexpr std::int32_t kPhaseGather = 3;
    static constexpr std::int32_t kPhaseTracks = 4;
    static constexpr std::int32_t kPhaseSpecials = 5;
    static constexpr std::int32_t kPhaseSlots = 6;
    static constexpr std::int32_t kPhaseEnd = 7;
    static constexpr float kArriveFrames = 21.0f;
    static constexpr float kGatherFrames = 30.0f;
    static constexpr float kFlyFrames = 24.0f;
    static constexpr std::int32_t kQuestionText = 191;
    static constexpr std::int32_t kConfirmSound = 2;
    static constexpr std::int32_t kPointSound = 43;
    static constexpr std::int32_t kTierSound = 48;

    // One obtained item instance. Positions are design pixels.
    struct SGrowthEntry {
        std::uint16_t item;
        std::uint8_t marked;
        std::uint8_t state;
        std::int16_t start[2];
        std::int16_t landed[2];
        std::int16_t target[2];
        std::int16_t batch;
        std::uint8_t revealed;
        std::uint8_t player;
        std::uint8_t kind;
        std::int8_t slot;
    };

    CGrowthItemPage() : CMenuPageScreen(kGrowthItems) {}
    ~CGrowthItemPage() override;

    // The four record copies on the safe allocator and the growth window; 0 when a copy cannot be had (those
    // made stay until Destroy).
    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* params) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    // The phase.
    std::int32_t GetMode() const override { return phase; }
    // 1 when the battle obtained an item and the record copies are there.
    std::int32_t HasContent() const override;

    // Clears every entry and builds those of the battle's obtained items.
    void BuildEntries();
    // Gives the unassigned entries whose item feeds a slot to the slots that the target records gained on
    // the working records.
    void AssignEntries();
    // The screen position of a slot of a growth page kind.
    static void TargetOf(std::int32_t kind, std::int32_t slot, std::int16_t (&out)[2]);

    std::int32_t player = 0;
    std::int32_t phase = kPhaseReveal;
    std::int32_t subState = 0;
    float timer = 0.0f;
    std::int32_t pulsePending = -1;
    std::int32_t ending = 0;
    // Null until Create has them.
    CCharacterProgress* target[2] = {};
    CCharacterProgress* working[2] = {};
    CPagedRowListWindow growth;
    CYesNoDialog question;
    CTextWindow textWindow;
    char questionText[1024] = {};
    std::int32_t entryUsed = 0;
    std::int32_t batchesRevealed = 0;
    std::int32_t batchCount = 0;
    std::int32_t unmarkedBatches = 0;
    // Where each item kind's entries begin and how many it has.
    std::int32_t kindFirst[kItemKinds] = {};
    std::int32_t kindCount[kItemKinds] = {};
    SGrowthEntry entries[kEntryCount];

private:
    bool TakesPart(std::int32_t p) const;
    void EnterItemPhase(std::int32_t next);
    // The phase's kinds: first and last page kind.
    void PhaseKinds(std::int32_t* first, std::int32_t* last) const;
    bool HasEntriesOfKinds(std::int32_t first, std::int32_t last) const;
    // One point of the entry into the working record; whether the page's tier rose.
    bool ApplyPoint(SGrowthEntry& entry);
    void ShowWorking();
    void StepItems(float step);
    void ApplyRest();
    void Answer(bool use);
    void Reenter();
    void DrawEntries(std::int32_t layer) const;
    std::uint32_t Slot() const { return player == 1 ? 1u : 0u; }
};
