// Least form: only the record's counters, phase, effects, images and current officer, and its reset; the
// cut-in panels' layout and name plates are not here, no paired move runs, and no panel is drawn.
// The one presentation block of the players' paired moves, shared by both players.
#pragma once

#include <cstdint>

class C2DCanvas;
class CEffectInstance;
class CUnit;

class CPairedMoveState {
public:
    static constexpr std::int32_t kPhaseIdle = 8;

    // Counters 0, a step may count, the idle phase, a role just changed and no effects, images or officer.
    void Reset();

    // The shared 2D canvas the panels are drawn with.
    C2DCanvas* canvas = nullptr;
    // The next officer to perform, and the officer steps counted so far.
    std::uint8_t partnerStep = 0;
    std::uint8_t extraCount = 0;
    // A step ended and the next one may count.
    std::uint8_t stepPending = 0;
    // 1 while a background effect exists; the battle reads it as its view-environment flag.
    std::uint8_t effectsShown = 0;
    // Per player: the closing voice line was linked this sequence.
    std::uint8_t voiceLinked[2] = {};
    float namePlateAlpha = 0.0f;
    std::uint16_t leaderPlateWidth = 0;
    std::uint16_t partnerPlateWidth = 0;
    std::int32_t phase = 0;
    // Seconds in the phase, and frames since the role last changed (-1: just changed).
    float time = 0.0f;
    std::int32_t frame = 0;
    CEffectInstance* effectA = nullptr;
    CEffectInstance* effectB = nullptr;
    const void* panelTextures = nullptr;
    const void* namePlateTexture = nullptr;
    const void* leaderImage = nullptr;
    const void* partnerImage = nullptr;
    CUnit* currentOfficer = nullptr;

    // The cut-in panels of the running paired move, in the battle's 2D step.
    void DrawCutInPanels();
};
