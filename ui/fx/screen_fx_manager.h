// The screen effect layers: one manager owns the six effects and four slots that say which of them run.
// Every frame the render step updates the slots, calls the running effects' first draw pass before the 2D
// pass and their second draw pass after the first 2D flush. Game code starts and stops effects only
// through the manager's operations, each of which resets the effect's record and geometry, places it in its
// slot and runs one start operation. Main thread only.
#pragma once

#include <cstdint>

#include "game/render/screen_fade_service.h"
#include "ui/fx/screen_fade.h"
#include "ui/fx/screen_fx.h"
#include "ui/fx/screen_panel_transition.h"
#include "ui/fx/screen_wipe.h"

namespace zuno {
class IMemoryAllocator;
}

class CScreenFxManager {
public:
    static constexpr std::int32_t kSlotCount = 4;
    static constexpr std::int32_t kEffectCount = 6;
    // Effect ids: the records' order.
    static constexpr std::int32_t kFade1 = 0;
    static constexpr std::int32_t kFade2 = 1;
    static constexpr std::int32_t kPanels = 2;
    static constexpr std::int32_t kWipe1 = 3;
    static constexpr std::int32_t kInstant = 4;
    static constexpr std::int32_t kWipe2 = 5;

    struct SSlot {
        CScreenFx* effect;
        std::int32_t mode;
    };
    struct SRecord {
        CScreenFx* effect;
        std::int32_t slot;
        std::int32_t mode;
    };

    CScreenFxManager();
    CScreenFxManager(const CScreenFxManager&) = delete;
    CScreenFxManager& operator=(const CScreenFxManager&) = delete;

    // Empties the four slots.
    void ClearSlots();
    // The effect of an id; null outside 0 to 5.
    CScreenFx* GetEffect(std::int32_t id) const;

    // True when the effect may start in the slot. Mode 0 empties every slot; mode 1 (shared) takes only an
    // effect that may share, drops the slots of other modes and refuses an effect already shared in another
    // slot. The caller starts the effect and stores it in the slot.
    bool SetSlot(CScreenFx* effect, std::int32_t slot, std::int32_t mode);

    // Fade 1: slot 0, shared, the design screen scaled to the back buffer, 0.5 s, black.
    void ResetLayout();
    void StartFadeOut();
    void StartFadeIn();
    void SetCovered();
    void ClearFade();
    void FadeOutTimed(float seconds);
    void FadeInTimed(float seconds);
    void FadeOutToColor(float seconds, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void FadeInFromColor(float seconds, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void CoverWhite(float seconds);
    // Fade 2: as fade 1, white.
    void StartFade2Out();
    void StartFade2In();
    void SetFade2Covered();
    void ClearFade2();
    // The panel transition: slot 0, alone, the screen.
    void StartPanelsIn();
    void StartPanelsOut();
    void SetPanelsCovered();
    // The wipes: slot 1, alone, the screen.
    void StartWipe();
    void StartWipeReverse(float seconds);
    void StartWipe2Reverse();
    // Wipe 2 covers the screen at once, for a reveal that runs it in reverse later.
    void SetWipe2Covered();

    // Step in seconds; a slot whose effect is idle afterwards is emptied.
    void Update(float seconds);
    void DrawFirstPass();
    void DrawSecondPass();
    // True while the effect of the id sits in a slot and runs forward or in reverse.
    bool IsSlotBusy(std::int32_t id) const;
    // True when the effect of the entry exists and sits in one of the four slots, running or not.
    bool IsSlotEffectActive(std::int32_t entry) const;
    // Shuts every effect down and empties the slots.
    void Shutdown();

    SSlot slots[kSlotCount] = {};
    SRecord records[kEffectCount] = {};
    CScreenFade fade1;
    CScreenFade fade2;
    CScreenPanelTransition panels;
    CScreenInstantFx instant;
    CScreenWipe wipe1;
    CScreenWipe wipe2;

private:
    using Operation = void (CScreenFx::*)();
    // The record's slot and mode, the effect's rectangle and duration.
    void Arrange(std::int32_t id, std::int32_t slot, std::int32_t mode, const std::int32_t* rect,
                 float seconds);
    void ArrangeFade(CScreenFade& fade, std::int32_t id, float seconds, std::uint32_t rgb);
    void ArrangeScreen(std::int32_t id, std::int32_t slot, std::int32_t mode, float seconds);
    // Places the effect of the id with its record's slot and mode and runs the operation when it is taken.
    void Place(std::int32_t id, Operation operation);
};

// The fade layer (fade 1) for the game's fades and the battle's opening; nothing without a manager.
class CScreenFadeLayerService final : public IScreenFadeService {
public:
    void SetFadeLayerCovered(int covered) override;
    void StartFadeLayer(float seconds, int toOpaque) override;
    void StartFadeOut() override;
    bool IsSlotEffectActive(std::int32_t entry) const override;
};

// Null until CreateScreenFxManager made it.
CScreenFxManager* GetScreenFxManager();
// Makes the manager on the allocator; 1 when it exists (a second call does nothing), 0 without memory.
int CreateScreenFxManager(zuno::IMemoryAllocator* allocator);
// Frees it back to that allocator; nothing when it was not made.
void ReleaseScreenFxManager();
