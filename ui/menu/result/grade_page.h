// Result page 28: the stage's three criteria with the player's value and level, then the overall grade, each
// stamped in turn over 1.2 s, with a voice line of the player's character chosen by the grade. It reads the
// battle progress and writes nothing. In a two-player battle it runs again for the second player.
#pragma once

#include <cstdint>

#include "ui/menu/result/menu_page_screen.h"
#include "ui/system_dialog.h"

class CGradePage final : public CMenuPageScreen {
public:
    static constexpr std::int32_t kCriteria = 3;
    static constexpr std::int32_t kTimerCount = 8;
    static constexpr std::int32_t kPresentationTimer = 0;
    static constexpr std::int32_t kVoiceTimer = 5;
    static constexpr std::int32_t kFadeTimer = 7;
    static constexpr float kPresentationSeconds = 1.2f;
    static constexpr float kFadeSeconds = 0.3f;
    static constexpr float kEventStart = 600.0f;
    static constexpr std::int32_t kDialogText = 112;
    static constexpr std::int32_t kStampSound = 85;
    static constexpr std::int32_t kConfirmSound = 2;

    struct SCriterion {
        std::uint32_t kind;
        std::uint32_t value;
        std::uint32_t level;
    };
    struct STimer {
        std::int32_t active;
        float remaining;
    };

    CGradePage() : CMenuPageScreen(kGrade) {}
    ~CGradePage() override;

    std::int32_t Create() override;
    void Destroy() override;
    void OnEnter(const std::int32_t* params) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // The shown player: the online player index in an online battle, else the page's player.
    std::uint32_t ShownPlayer() const;
    // The voice line of a grade: 1 for grade 0, 2 for grades 1 and 2, 3 for the rest.
    static std::int32_t VoiceLineOf(std::uint32_t grade);

    std::int32_t player = 0;
    SCriterion criteria[kCriteria] = {};
    std::uint32_t grade = 0;
    STimer timers[kTimerCount] = {};
    bool closing = false;
    float cycle = 0.0f;
    bool firstFrame = false;
    bool voiceStarted = false;
    float alpha = 1.0f;
    COkDialog dialog;

private:
    void Evaluate();
    void StartPresentation();
    void StartTimers();
    void StartVoice();
    bool PresentationRunning() const { return timers[kPresentationTimer].active != 0; }
    // Reveal progress 0..1 of part k (the three rows, the grade, the closing part).
    float Progress(std::int32_t part) const;
};
