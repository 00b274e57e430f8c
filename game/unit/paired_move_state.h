// Least form: LoadImages takes no panel textures, plate texture or plate images (no character data names
// them yet), so the cut-in draws its panels untextured and no plate image.
// The players' paired moves: a player's unit (the leader) brings a chosen officer (the partner) beside it,
// every other officer of its group performs in turn while the battle around stands still, leader and partner
// strike together and all take their closing pose. One presentation block, shared by both players, also
// builds the cut-in screen of the local main player: the battle shrunk into framed windows, slanted picture
// panels around them, and a name plate with the performers' plate images. Main thread only.
#pragma once

#include <cstdint>

#include "draw2d/canvas_2d.h"

class CEffectInstance;
class CUnit;
struct SOfficerBlock;

namespace zuno {
class CDX9TexContext;
struct S_TEXTURE_RECORD;
}  // namespace zuno

// A slanted picture panel of the cut-in screen, in screen pixels.
struct SCutInPanel {
    float rect[4];
    float texCoords[4];
    std::uint32_t flags;
    std::int32_t strips;
    std::int32_t gap;
    // Entry k of the panel set; null (drawn untextured) when the set is shorter.
    const zuno::S_TEXTURE_RECORD* texture;
};

// A name-plate rectangle {x, y, w, h} and its texture rectangle.
struct SPlateRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
    std::int32_t tex[4];
};

class CPairedMoveState {
public:
    static constexpr std::int32_t kPhaseIdle = 8;
    static constexpr std::int32_t kBackgrounds = 2;
    static constexpr std::int32_t kWindows = 3;
    static constexpr std::int32_t kPanels = 10;
    // pairedRole.
    static constexpr std::int32_t kRoleNone = 0;
    static constexpr std::int32_t kRoleRequested = 1;
    static constexpr std::int32_t kRolePartnerSummoned = 2;
    static constexpr std::int32_t kRoleOpening = 5;
    static constexpr std::int32_t kRoleWaiting = 6;
    static constexpr std::int32_t kRolePerforming = 8;
    static constexpr std::int32_t kRoleFinalStrike = 11;
    static constexpr std::int32_t kRoleClosing = 13;
    // Actions asked of the performers.
    static constexpr std::int32_t kActionPerform = 181;
    static constexpr std::int32_t kActionFinalStrike = 182;
    static constexpr std::int32_t kActionClosing = 183;
    // The step sounds of bank 0.
    static constexpr std::int32_t kSoundStep = 96;
    static constexpr std::int32_t kSoundPartnerTurn = 97;
    static constexpr std::int32_t kSoundFinalStrike = 98;

    // Counters 0, a step may count, the idle phase, a role just changed and no layout, effects, images or
    // officer.
    void Reset();

    // One frame of `leader`'s paired move (its pairedRole is not 0); `partner` is its companion.
    void Update(float dt, CUnit* leader, CUnit* partner);
    // Ends `leader`'s paired move at once.
    void Abort(CUnit* leader);

    // The cut-in lists for `phase` and `time`, scaled to the back buffer.
    void LayoutPanels();
    // The name plate and its images for `phase` and `time`; draws two random values a frame while it shakes.
    void AnimateNamePlate();
    // The backgrounds, windows and panels, in the battle's 2D step.
    void DrawPanels();
    void DrawNamePlate();
    // The plate presets: to the right or left of the screen, or the banner along the bottom with both images.
    void SetNamePlateRight();
    void SetNamePlateLeft();
    void SetNamePlateBanner(std::int32_t dy);
    // The banner's images while it grows with `e` from 0 to 1.
    void ScaleNamePlateBanner(float e);
    // The panel and plate textures, and the plate images of `leader` and of the performer `unit`.
    void LoadImages(const CUnit* leader, const CUnit* unit);

    // The shared 2D canvas the panels are drawn with.
    C2DCanvas* canvas = nullptr;
    SCanvasBackdrop backgrounds[kBackgrounds] = {};
    std::int32_t backgroundCount = 0;
    SCanvasWindow windows[kWindows] = {};
    std::int32_t windowCount = 0;
    SCutInPanel panels[kPanels] = {};
    std::int32_t panelCount = 0;
    // The next officer to perform, and the officer steps counted so far (its parity mirrors the layouts).
    std::uint8_t partnerStep = 0;
    std::uint8_t extraCount = 0;
    // A step ended and the next one may count.
    std::uint8_t stepPending = 1;
    // 1 while a background effect exists; the battle reads it as its view-environment flag.
    std::uint8_t effectsShown = 0;
    // Per player: the closing voice line was linked this sequence.
    std::uint8_t voiceLinked[2] = {};
    SPlateRect plate = {};
    SPlateRect leaderImageRect = {};
    SPlateRect partnerImageRect = {};
    float namePlateAlpha = 0.0f;
    std::uint16_t leaderPlateWidth = 0;
    std::uint16_t partnerPlateWidth = 0;
    std::int32_t phase = kPhaseIdle;
    // Seconds in the phase, and frames since the role last changed (-1: just changed).
    float time = 0.0f;
    std::int32_t frame = -1;
    // Leader side and partner side.
    CEffectInstance* effectA = nullptr;
    CEffectInstance* effectB = nullptr;
    const zuno::CDX9TexContext* panelTextures = nullptr;
    const zuno::CDX9TexContext* namePlateTexture = nullptr;
    const zuno::CDX9TexContext* leaderImage = nullptr;
    const zuno::CDX9TexContext* partnerImage = nullptr;
    CUnit* currentOfficer = nullptr;

private:
    void NextOfficer(CUnit* leader, CUnit* partner);
    void Finish(CUnit* leader, CUnit* partner);
    void SpawnBackgroundEffects(CUnit* leader);
    void StopBackgroundEffects(bool fadeUnkept);
    // Nothing shown: lists empty, counters back, idle phase.
    void ClearPresentation();
};

// The step sound for step `step` of `unit`'s player: 97 at its officer count, 98 one past it, else 96.
std::int32_t PairStepSound(std::int32_t step, std::int32_t officerCount);
// Every officer of the leader's list but the partner, set in the 3 x 5 formation ahead of the midpoint of
// leader and partner, and the partner beside the leader.
void PlaceGroup(CUnit* leader, CUnit* partner);
