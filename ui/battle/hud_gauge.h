// A HUD gauge: one bar-like gauge of kind 0 to 7 (0 health bar, 1 partner bar, 2 stock bar, 3 party bar, 4
// party arc, 5 and 6 segmented gauges, 7 long gauge). The owner writes the pending fields, then Update
// records them into a frame slot (running the trail and the full-bar event) and Draw draws a recorded slot.
// Fills end at their fraction through a depth mask on the 2D layer. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudGauge : public CHudWidget {
public:
    // Frame record of a slot.
    struct SFrame {
        float value;
        float max;
        std::int32_t flag;
    };
    // Kinds 0 and 1: the falling trail; kind 2: the previous state, whose flag is the dim flag.
    struct STrail {
        float timer;
        float value;
        std::int32_t flag;
    };
    // Kind 2's extra bar.
    struct SExtra {
        std::int32_t flag;
        float value;
        float max;
    };

    explicit CHudGauge(std::int32_t kind);
    ~CHudGauge() override;

    // 0 when slotCount is 0, when already initialised or when a ring cannot be allocated.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    std::int32_t Kind() const { return kind; }
    // Recorded state of a slot; null past the rings.
    const SFrame* FrameAt(std::int32_t slot) const;
    const STrail* TrailAt(std::int32_t slot) const;

    // Written by the owner before Update; reloaded from the recorded slot after it.
    SFrame pending = {};
    SExtra pendingExtra = {};
    std::int32_t pendingPulse = 0;
    std::int32_t pendingSecondStage = 0;
    std::int32_t pendingSegment = 0;
    std::int32_t pendingDim = 0;

private:
    void ClearPending();
    void FreeRings();
    void RecordTrail(float dt, std::int32_t slot, std::int32_t previous);
    void RecordStock(std::int32_t slot, std::int32_t previous);
    void DrawHealth(std::int32_t slot);
    void DrawPartner(std::int32_t slot);
    void DrawStock(std::int32_t slot);
    void DrawPartyBar(std::int32_t slot);
    void DrawPartyArc(std::int32_t slot);
    void DrawSegmented(std::int32_t slot);
    void DrawLong(std::int32_t slot);

    std::int32_t kind;
    // The value recorded by the latest Update (truncated), for the stock bar's full event.
    std::int32_t lastValue = 0;
    SFrame* frames = nullptr;
    STrail* trails = nullptr;
    SExtra* extras = nullptr;
    // Kind 3 pulse, kind 4 second stage, kinds 5 and 6 segment index.
    std::int32_t* kindInts = nullptr;
};
