// The stage scene builder: per frame and per view, seven steps, three of them inputs
// that the main thread hands over (camera, light, frame inputs) and four jobs of the stage thread pool
// (grid spans, instance list, part list, render items). The main thread kicks a pass, hands the inputs
// over, waits for the results in the stage pass and ends the pass with FinishFrame.
// The steps advance in sweeps, one thread at a time: the builder thread sweeps when an input arrives, and
// a pool worker sweeps in its job's notification, so that the job's completion starts the view's next job
// on that same worker without waking anybody. Hand-overs are wake events that never make their setter wait
// for the woken thread, and the main thread is woken only when all views of the pass have a result it
// waits for, or the pass has ended.
// Lock order: a job's signal lock (held around its notification), then the sweep lock (only ever tried,
// but by Destroy, which holds nothing else), then the idle signal's outer lock before its inner lock; the
// work lock is taken alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/camera.h"
#include "game/camera/camera_mode.h"
#include "game/stage/stage_signal.h"
#include "game/stage/stage_thread_pool.h"
#include "platform/win32/win32_types.h"

namespace zuno {
class CDX9SimpleThread;
class IMemoryAllocator;
}  // namespace zuno

struct StageRenderContext;
struct StageJobList;

// The view's clipping planes; a point is inside a plane when a x + b y + c z + d >= 0.
struct StageCullingVolume {
    static constexpr std::int32_t kMaxPlanes = 14;
    float planes[kMaxPlanes][4];
    std::uint32_t planeFlags[kMaxPlanes];
    std::uint32_t lightWord;
    std::uint32_t planeCount;
};

// The six view planes of a view-projection matrix (left, right, bottom, top, near, far; not normalised).
// Every plane takes the view test; with a light, all but the far plane take the light test too.
StageCullingVolume MakeStageCullingVolume(const zuno::S_MATRIX44& viewProjection, std::uint32_t lightWord);

// The light record the main thread hands over for a view; only present lights carry the rest.
struct StageViewLight {
    float direction[4];
    std::uint32_t present;
    float range;
    float doubleRange;
};

// What the step-5 focus is made from: the view's camera set (when it has one) with the unit it follows, and
// whether the eye stands in a blocked cell or in area 2.
struct SStageFocusSource {
    std::int32_t hasCameraSet;
    ECameraMode cameraMode;
    std::int32_t pullFlag;
    // 1 when the set follows a unit whose position counts (not a remote player's view online).
    std::int32_t followsUnit;
    float unitPosition[3];
    float unitReferenceHeight;
    std::int32_t eyeBlocked;
};

// The focus point the part list job sees and its flags (16: the occlusion fade is on; 8: view mode 2).
struct SStageFocus {
    float point[3];
    std::uint32_t flags;
};

SStageFocus PrepareStageFocus(const zuno::S_CAMERA& camera, const SStageFocusSource& source, std::uint32_t viewMode);

// A job step's record: where it takes its slot, the slot it holds, and the list its job fills.
struct StageJobStep {
    CStageJobSystem* jobSystem;
    CStageSceneJob* slot;
    StageJobList* list;
};

class CStageSceneBuilder : public IStageJobNotify {
public:
    static constexpr std::int32_t kViewCount = 2;
    static constexpr std::int32_t kStepCount = 7;
    static constexpr std::uint32_t kInputSteps = 0x7;  // steps 0 to 2 run from the kick
    static constexpr std::uint32_t kJobSteps = 0x78;   // steps 3 to 6 wait for their prerequisites
    static constexpr std::uint32_t kCancelableSteps = 0x3;

    // Null when memory or the thread could not be had.
    static CStageSceneBuilder* Create(zuno::IMemoryAllocator* allocator);
    // Stops and joins the thread, destroys the signals and frees the builder.
    static void Destroy(CStageSceneBuilder* builder);

    // Job notification; called on a pool worker, under the job's signal lock. Sweeps on that worker
    // unless another thread is sweeping, which then looks again.
    void Notify(CStageSceneJob* job) override;

    // Main thread. 1 when a pass started; 0 when the builder was still busy (nothing changes).
    int Kick(StageRenderContext* context, std::uint32_t viewMask);
    void SetViewCamera(std::int32_t view, const zuno::S_CAMERA& camera);
    void SetViewLight(std::int32_t view, const StageViewLight& light);
    // The frame's inputs are complete for both views.
    void SetFrameInputsComplete();
    // Wait until each view of the pass has its instance list / its part list and visibility, or until the
    // builder is idle.
    void WaitForDrawLists();
    void WaitForVisibility();
    // Gives up the camera and light steps that never got their input and waits until the pass has ended.
    void FinishFrame();

    bool IsIdle();
    // The step masks of a view in the current or last pass (read them while the builder is idle).
    std::uint32_t GetDoneSteps(std::int32_t view) const { return doneMask[view]; }
    std::uint32_t GetSkippedSteps(std::int32_t view) const { return skippedMask[view]; }

private:
    CStageSceneBuilder() = default;
    ~CStageSceneBuilder() override = default;

    static std::uint32_t ThreadRoutine(zuno::CDX9SimpleThread* thread, void* userData);
    void Run();
    // Sweeps until nothing changes, on this thread when no other sweeps, else leaves the other a look more.
    void Advance();
    // Under the sweep lock: one look at every view's steps; true when any step changed.
    bool Sweep();
    bool HasStepsLeft() const;
    // Under the sweep lock: the pass has ended; sets the idle signal and wakes the main thread.
    void EndPass();
    // Closes the wake events and deletes the work lock.
    void ReleaseWakes();
    void WakeBuilder();
    // Sets the view's ready flag and wakes the main thread once every view of the pass has it.
    void PublishReady(std::atomic<std::int32_t>* flags, std::int32_t view);
    void WaitForFlags(const std::atomic<std::int32_t>* flags);
    // Copies the view's data of the context's stage object into the context (nothing without them).
    void SelectView(std::int32_t view);
    bool TestStep(std::int32_t view, std::int32_t step);
    void StartStep(std::int32_t view, std::int32_t step);
    bool TestJob(std::int32_t view, std::int32_t step);
    void BuildCullingVolume(std::int32_t view);
    void StartPartListStep(std::int32_t view);

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CDX9SimpleThread* thread = nullptr;
    std::atomic<std::int32_t> quitFlag{0};
    win32::CRITICAL_SECTION sweepLock{};       // one sweeping thread at a time
    std::atomic<std::int32_t> sweepWanted{0};  // a look more for whoever holds, or next takes, the sweep lock
    // Set by the kick (once the step masks are written), cleared under the sweep lock at the end of a pass.
    std::atomic<bool> passActive{false};
    win32::CRITICAL_SECTION workLock{};  // guards the camera and light hand-overs
    win32::HANDLE workWake = nullptr;    // auto-reset: everything that may let a step advance sets it
    win32::HANDLE mainWake = nullptr;    // auto-reset: a result the main thread waits for, or the pass's end
    CStageSignal idleSignal;             // manual; set from the end of a pass to the next kick

    zuno::S_CAMERA cameraSlot[kViewCount] = {};
    // What the view's step-5 focus is made from, taken with its camera: the camera set and the unit it
    // follows go on changing on the main thread while the pass runs.
    SStageFocusSource focusSlot[kViewCount] = {};
    StageViewLight lightSlot[kViewCount] = {};
    StageCullingVolume cullingVolume[kViewCount] = {};
    StageJobStep jobSteps[kViewCount][4] = {};  // steps 3 to 6
    // Every job slot the builder has submitted, in any pass, so that Destroy can wait until each job's
    // notification, which may be sweeping, has returned. Written under the sweep lock.
    static constexpr std::int32_t kMaxUsedJobs = CStageJobSystem::kKindCount * CStageJobSystem::kSlotsPerKind;
    CStageSceneJob* usedJobs[kMaxUsedJobs] = {};
    std::int32_t usedJobCount = 0;

    // Handed over under the work lock.
    std::int32_t cameraReady[kViewCount] = {};
    std::int32_t lightReady[kViewCount] = {};
    // Written by one thread just before it sets the work wake, read by the builder's next sweep.
    std::atomic<std::int32_t> frameInputsComplete{0};
    std::atomic<std::uint32_t> cancelMask[kViewCount] = {};
    // Set by the builder's completion tests, read by the main thread's waits.
    std::atomic<std::int32_t> drawListsReady[kViewCount] = {};
    std::atomic<std::int32_t> visibilityReady[kViewCount] = {};
    StageRenderContext* context = nullptr;
    std::uint32_t viewMask = 0;
    std::uint32_t pendingMask[kViewCount] = {};
    std::uint32_t runningMask[kViewCount] = {};
    std::uint32_t doneMask[kViewCount] = {};
    std::uint32_t skippedMask[kViewCount] = {};
};
