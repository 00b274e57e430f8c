// What the battle HUD benchmarks share: the UI rig with the sample HUD packs and a progress record set for
// split screen, the HUD made and destroyed around the frames, the battle state's HUD frame, and the count of
// allocations the HUD's frames make.
#pragma once

#include <cstdint>

#include "bench/support/new_call_counter.h"
#include "bench/support/ui_rig.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tools/content/sample_hud.h"
#include "ui/battle/battle_hud.h"

class CHudBenchRig : public CUiBenchRig {
public:
    CHudBenchRig() : CUiBenchRig(64 << 20) {}

    // The module's own words, which hold no widget.
    static bool IsModuleWord(std::int32_t slot) {
        return slot == kHudMessageFlag || slot == kHudObjectiveState || slot == kHudFlagWordSlot ||
               slot == kHudSpare;
    }

    // The UI on the sample files with the HUD packs, and a progress record for two players in split screen.
    bool StartSplitScreenUi() {
        content::ArchiveContent archives;
        content::AddSampleHud(archives);
        if (!StartUi(archives) || CProgressRecord::Create(GetPool(1)) != 1) return false;
        GetProgressRecord()->battle.progressFlags |= kProgressFlagTwoViews;
        GetProgressRecord()->hudMode = 0;
        return true;
    }

    bool MakeHud() {
        hudMade = CreateBattleHud(content::kSampleMapNumber) == 1;
        return hudMade;
    }

    void StopHud() {
        if (hudMade) DestroyBattleHud();
        hudMade = false;
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        StopUi();
    }

    // The battle state's frame: the HUD's update, its first pass and, after the stage overlay, its late pass.
    void HudFrame(float step = 1.0f / 60.0f) {
        BattleHudWords.previousUpdate = BattleHudWords.updated;
        BattleHudWords.updated = 0;
        UpdateBattleHud(step);
        DrawBattleHud();
        DrawBattleHudLate();
    }

    struct SAllocations {
        std::uint64_t engine = 0;
        std::uint64_t newCalls = 0;
    };

    // The engine allocator's and operator new's counts over `frames` presented HUD frames.
    SAllocations CountHudFrameAllocations(int frames) {
        SAllocations counted;
        for (int i = 0; i < frames; ++i) {
            Frame([&] {
                const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
                const std::uint64_t newBefore = CountNewCalls();
                HudFrame();
                counted.engine += zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore;
                counted.newCalls += CountNewCalls() - newBefore;
            });
        }
        return counted;
    }

private:
    bool hudMade = false;
};
