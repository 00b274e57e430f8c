// The player panel's indicators beside the vitals: the special gauges (three or four parts, or one long
// gauge, of the unit's special resource), the move-name label with the partners taking part in the move, and
// the icons of the three timed effects, which blink faster as their time runs out. The panel places each at
// its anchor and drives it with its own frame slot. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudGauge;

class CHudSpecialGauges : public CHudWidget {
public:
    static constexpr std::int32_t kThreeParts = 3;
    static constexpr std::int32_t kFourParts = 4;
    struct SRecord {
        std::int32_t threePart;
        std::int32_t fourPart;
        std::int32_t longGauge;
    };

    ~CHudSpecialGauges() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;
    const CHudGauge* ThreePart(std::int32_t i) const { return three[i]; }
    const CHudGauge* FourPart(std::int32_t i) const { return four[i]; }
    const CHudGauge* LongGauge() const { return longGauge; }

private:
    void FreeAll();

    SRecord* ring = nullptr;
    CHudGauge* three[kThreeParts] = {};
    CHudGauge* four[kFourParts] = {};
    CHudGauge* longGauge = nullptr;
};

class CHudMoveNameLabel : public CHudWidget {
public:
    static constexpr std::int32_t kMaxPartners = 16;
    static constexpr std::int32_t kHidden = 0;
    static constexpr std::int32_t kName = 1;
    static constexpr std::int32_t kPartners = 2;
    struct SRecord {
        std::int32_t state;
        std::int32_t shownName;
        float nameTimer;
        std::int32_t partnerCount;
        std::int32_t partners[kMaxPartners];
        float rowTimer;
    };

    ~CHudMoveNameLabel() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

private:
    void DrawName(const SRecord& record) const;
    void DrawPartners(const SRecord& record) const;

    SRecord* ring = nullptr;
};

class CHudEffectTimerIcons : public CHudWidget {
public:
    static constexpr std::int32_t kIcons = 3;
    struct SIcon {
        float alpha;
        float remaining;
    };
    struct SRecord {
        SIcon icons[kIcons];
    };

    ~CHudEffectTimerIcons() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

private:
    SRecord* ring = nullptr;
    // The blink cycles of the last 5 s and of the 10 s before them, and a third that drives nothing.
    float cycles[3] = {};
};

// The lock icon beside the player panel: shown while the player's camera holds the lock-on view and the
// mission has a target for the player, its timer running up to 0.1 s while shown.
class CHudLockIconWidget : public CHudWidget {
public:
    static constexpr float kTimerLimit = 0.1f;
    struct SRecord {
        std::int32_t shown;
        float timer;
    };

    ~CHudLockIconWidget() override;
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    const SRecord* RecordAt(std::int32_t slot) const;

private:
    SRecord* ring = nullptr;
};
