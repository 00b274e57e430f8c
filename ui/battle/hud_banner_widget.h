// The battle HUD's banners (HUD slots 23 and 24, one per local player): the large announcements in the
// middle of a player's view. Other parts of the game post a banner by kind and value; the widget keeps one
// pending banner per kind, shows them one at a time, lowest kind first, each through its kind's timeline,
// and after an outcome banner (kinds 0 and 1) accepts nothing more for the rest of the battle. A battle
// result page keeps a banner of its own through the same class. Drawn in screen pixels. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudBannerWidget : public CHudWidget {
public:
    static constexpr std::int32_t kKindCount = 12;
    static constexpr std::int32_t kNoKind = 12;
    static constexpr std::int32_t kNoValue = -1;
    static constexpr std::int32_t kPhaseIdle = 4;
    // The outcome banners, then the first number banner.
    static constexpr std::int32_t kKindVictory = 0;
    static constexpr std::int32_t kKindDefeat = 1;
    static constexpr std::int32_t kFirstNumberKind = 9;

    struct SPending {
        std::int32_t kind;
        std::int32_t value;
        std::int32_t hold;
        std::int32_t spare0;
        // 1 once an outcome banner's cue played for this post.
        std::int32_t cuePlayed;
        std::int32_t spare1;
    };

    struct SRecord {
        std::int32_t kind;
        std::int32_t value;
        SPending pending[kKindCount];
        std::int32_t phase;
        // Seconds since the phase began (outcome banners: since the banner began).
        float time;
        // Screen pixels added to the picture's top and bottom.
        std::int32_t yOffset;
        // 0 opaque .. 255 invisible.
        std::int32_t transparency;
        float scale;
        float rotation;
        float xScale;
        float yScale;
        float glowScale;
        std::int32_t glowAlpha;
    };

    CHudBannerWidget() = default;
    ~CHudBannerWidget() override;

    // Idle with no pending banner; in split screen a quarter screen above (player 0) or below (player 1) the
    // middle at scale 0.7. Allocates the ring once. 1.
    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    // Keeps the banner of the kind (0..11; others are ignored) with its value as that kind's pending banner,
    // unless an outcome banner was posted before.
    void PostBanner(std::int32_t kind, std::int32_t value);
    // The ring's record of the slot; null without a ring or outside it.
    const SRecord* RecordAt(std::int32_t slot) const;
    // No banner runs and none waits.
    bool IsIdle() const;

    SRecord* ring = nullptr;
    // While set, a picture banner that has finished its show phase holds.
    std::int32_t hold = 0;
    std::int32_t latched = 0;
    // The current record's phase after the last update; the milestone counter reads it.
    std::int32_t currentPhase = kPhaseIdle;
    SPending pending[kKindCount] = {};

private:
    void EmptyPending();
    void AdvanceOutcome(SRecord& r, float dt);
    void AdvancePicture(SRecord& r, float dt);
    void AdvanceSlide(SRecord& r, float dt);
    void AdvanceSpin(SRecord& r, float dt);
    void AdvanceNumber(SRecord& r, float dt);
    void PlayOutcomeCue(SRecord& r);
    void DrawOutcome(const SRecord& r);
    void DrawPicture(const SRecord& r) const;
    void DrawNumber(const SRecord& r) const;

    // The slide banner's drop, in back-buffer pixels, fixed at Init.
    float slideDrop = 0.0f;
};

// The banner widget of local player 0 or 1 (HUD slot 23 or 24); null without a HUD or for any other player.
CHudBannerWidget* GetHudBannerWidget(std::int32_t slot);
