// The game's single owner of full-screen post effects: per view 14 one-shot slots (flashes, colour
// inversions, highlight passes) that battle, unit and event code start, aged once a frame and turned into
// weights that the post-effect parameter set pushes; it renders a view's normal post chain, or the chain
// of running one-shot techniques over two alternating targets. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CDX9GraphicsDevice;
class CDX9Texture;
class CScene;
class IMemoryAllocator;
struct S_CAMERA;
}  // namespace zuno

// The five timing values a one-shot starts with.
struct SOneShotPreset {
    float weight;
    float delay;
    float fadeIn;
    float hold;  // above 600: waits in its hold until released
    float fadeOut;
};

// One-shot post-effect slot; running while remaining >= 0.
struct COneShotPostEffectSlot {
    static constexpr float kHoldUntilReleased = 600.0f;

    // The slot's weight now (0 outside its run and before its delay ends).
    float CurrentWeight() const;
    bool IsRunning() const { return remaining >= 0.0f; }
    // Cuts a running slot's remaining time down to its fade-out, so that it fades out from now.
    void Release();

    std::int32_t agingEnabled;
    std::int32_t drawingEnabled;
    float weight;
    float delay;
    float fadeIn;
    float hold;
    float fadeOut;
    float applyWeight;
    float applyWeightIn;
    float applyWeightOut;
    float texPos[2];
    zuno::S_VECTOR4 vector;
    float remaining;
};

class CPostEffectController {
public:
    static constexpr std::int32_t kViewCount = 2;
    static constexpr std::int32_t kSlotsPerView = 14;
    static constexpr std::int32_t kNoTechnique = -1;
    // The paired move runs its screen effect in this slot; the screen-point effect in slot 4.
    static constexpr std::int32_t kPairedMoveSlot = 7;
    static constexpr std::int32_t kScreenPointSlot = 4;

    // None when a controller exists. Otherwise makes it (technique 17, slots cleared), stores it and sets it
    // up; a failed set-up destroys it again. The controller, or none.
    static CPostEffectController* Create(zuno::IMemoryAllocator* allocator);
    // Needs the scene render settings and makes the parameter set; stops every slot and sets technique 0.
    bool Setup();
    // After a load step or a device restore released the parameter set's system: sets it up again, loads
    // its effect and resets its records, then enables every slot and ends every run. Always true.
    bool Initialize();
    // Destroys the parameter set and the controller.
    void Destroy();

    // Ages and weighs the view's slots and fills the view's parameter record from the scene.
    void UpdateView(float step, std::int32_t view, zuno::CScene* scene);
    // The view's normal chain over the target; nothing without one.
    bool RenderView(std::int32_t view, zuno::CDX9Texture* target);
    // View 0's running one-shot techniques from the source, through the spare, into the current target.
    void RenderOneShots(zuno::CDX9GraphicsDevice* device, zuno::CDX9Texture* source, zuno::CDX9Texture* spare);
    // Whether a drawing slot of view 0 that has a technique runs.
    bool AnyOneShotRunning() const;

    void SetAllEnabled(std::int32_t value);
    void StopAll();
    // Views above 1 and slots outside 0 to 13 change nothing.
    void StartSlot(std::int32_t view, std::int32_t slot, const SOneShotPreset& record);
    void StartPresetSlot(std::int32_t view, std::int32_t slot);
    void StartSlot8(std::int32_t view);
    void StartSlot9(std::int32_t view);
    void StartSlot10(std::int32_t view);
    void StartSlot11(std::int32_t view);
    // Ends the slot at once (remaining -1).
    void StopSlot(std::int32_t view, std::int32_t slot);
    // Fades slot 9 (the long one-shot) of the view out from now.
    void ReleaseOneShot(std::int32_t view);
    // Slot 9's weight while it runs before its fade-out (x 0.8 on stages 5, 7, 8, 9 and 10); zero otherwise.
    zuno::S_VECTOR4 GetSlot9Weight(std::int32_t view) const;
    // Slot 4 of view 0 at the point's place on the screen; nothing with post effects set off or a point
    // outside the camera's view.
    void StartScreenPointEffect(const zuno::S_CAMERA& camera, const zuno::S_VECTOR4& point, float weight, float fadeIn,
                                float hold, float fadeOut);
    // The tone reversal's centre and radius in view 0's record, while slot 11 of view 0 runs.
    void SetToneReversal(float centerX, float centerY, float radius);
    zuno::S_VECTOR4 GetSlotWeight(std::int32_t view, std::int32_t slot) const;
    // The two blend values are brought back within their limits.
    void ClampBlends();

    COneShotPostEffectSlot* GetSlot(std::int32_t view, std::int32_t slot);

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::CDX9Texture* sourceTarget = nullptr;  // only during a render call
    std::int32_t normalTechnique = 17;
    COneShotPostEffectSlot slots[kViewCount][kSlotsPerView] = {};
    float blends[2] = {};
    float blendLimits[2] = {1.0f, 1.0f};
};

// The technique of each slot; kNoTechnique for slots 9 and 13.
std::int32_t GetOneShotSlotTechnique(std::int32_t slot);
// Row `row` (0 to 13) of the one-shot preset table; zeros beyond it.
SOneShotPreset GetOneShotPostEffectPreset(std::int32_t row);

CPostEffectController* GetPostEffectController();
// Where Create stores the controller. Tests of code that only starts and reads one-shot slots install a
// controller of their own here (no parameter set: nothing is drawn) and clear it again.
CPostEffectController*& PostEffectControllerSlot();
