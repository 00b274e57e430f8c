#include "game/stage/stage_scene_builder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "game/stage/stage_jobs.h"
#include "game/stage/stage_object.h"
#include "platform/win32/win32_sync.h"

namespace {

constexpr std::uint32_t kThreadStack = 1024;
constexpr std::int32_t kThreadLevel = 3;
constexpr std::int32_t kFirstJobStep = 3;

// Prerequisite masks of steps 0 to 6.
constexpr std::uint32_t kPrerequisites[CStageSceneBuilder::kStepCount] = {0, 0, 0, 0x3, 0xC, 0x10, 0x20};

// A job step's list holds what its job stored, never more than its room.
void ClampList(StageJobList* list) {
    if (list != nullptr && list->count > list->capacity) list->count = list->capacity;
}

}  // namespace

CStageSceneBuilder* CStageSceneBuilder::Create(zuno::IMemoryAllocator* allocator) {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    void* memory = allocator != nullptr
                       ? allocator->AllocateZeroed(sizeof(CStageSceneBuilder), &kGameAllocInfo)
                       : nullptr;
    if (memory == nullptr) return nullptr;
    auto* builder = ::new (memory) CStageSceneBuilder();
    builder->allocator = allocator;
    win32::InitializeCriticalSection(&builder->workLock);
    win32::InitializeCriticalSection(&builder->sweepLock);
    builder->workWake = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    builder->mainWake = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    const bool idleSignal = builder->idleSignal.Create(true, true) != 0;
    if (builder->workWake == nullptr || builder->mainWake == nullptr || !idleSignal) {
        if (idleSignal) builder->idleSignal.Destroy();
        builder->ReleaseWakes();
        builder->~CStageSceneBuilder();
        allocator->Free(builder);
        return nullptr;
    }
    builder->thread =
        system->CreateThread(&ThreadRoutine, builder, kThreadStack, kThreadLevel, "CStageSceneBuilder");
    if (builder->thread == nullptr) {
        Destroy(builder);
        return nullptr;
    }
    // The thread waits for its work wake from the start: the kick and every hand-over set it.
    win32::SetEvent(builder->thread->GetStartEvent());
    return builder;
}

void CStageSceneBuilder::Destroy(CStageSceneBuilder* builder) {
    if (builder == nullptr) return;
    if (builder->thread != nullptr) {
        builder->quitFlag.store(1);
        // The thread may wait for work in a pass, or for the next kick after one.
        builder->WakeBuilder();
        win32::WaitForSingleObject(builder->thread->GetHandle(), win32::INFINITE);
        builder->thread->Release();
        builder->thread = nullptr;
    }
    // A sweep under way ends before the builder goes; later ones see the quit flag and start nothing.
    win32::EnterCriticalSection(&builder->sweepLock);
    win32::LeaveCriticalSection(&builder->sweepLock);
    // Jobs may still run on the pool's workers, reading the builder's inputs, and a notification may still
    // be leaving its sweep, even one of a pass that has ended: the builder waits for every job it ever
    // submitted, and for its notification, before it goes.
    for (std::int32_t i = 0; i < builder->usedJobCount; ++i) builder->usedJobs[i]->WaitUntilFinished();
    builder->idleSignal.Destroy();
    builder->ReleaseWakes();
    zuno::IMemoryAllocator* owner = builder->allocator;
    builder->~CStageSceneBuilder();
    owner->Free(builder);
}

void CStageSceneBuilder::ReleaseWakes() {
    if (workWake != nullptr) win32::CloseHandle(workWake);
    if (mainWake != nullptr) win32::CloseHandle(mainWake);
    workWake = nullptr;
    mainWake = nullptr;
    win32::DeleteCriticalSection(&workLock);
    win32::DeleteCriticalSection(&sweepLock);
}

void CStageSceneBuilder::WakeBuilder() {
    win32::SetEvent(workWake);
}

void CStageSceneBuilder::Notify(CStageSceneJob* /*job*/) {
    Advance();
}

bool CStageSceneBuilder::IsIdle() {
    idleSignal.EnterOuter();
    const bool idle = idleSignal.IsSet();
    idleSignal.LeaveOuter();
    return idle;
}

int CStageSceneBuilder::Kick(StageRenderContext* renderContext, std::uint32_t mask) {
    win32::CCriticalSectionLock lock(idleSignal.GetOuterLock());
    if (!idleSignal.IsSet()) return 0;
    context = renderContext;
    viewMask = mask;
    frameInputsComplete.store(0);
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        if ((mask & (1u << v)) == 0) continue;
        cameraReady[v] = 0;
        lightReady[v] = 0;
        cancelMask[v].store(0);
        drawListsReady[v].store(0);
        visibilityReady[v].store(0);
        pendingMask[v] = kJobSteps;
        runningMask[v] = kInputSteps;
        doneMask[v] = 0;
        skippedMask[v] = 0;
        for (StageJobStep& step : jobSteps[v]) {
            step.jobSystem = renderContext != nullptr ? renderContext->jobSystem : nullptr;
            step.slot = nullptr;
            step.list = nullptr;
        }
    }
    // Busy before any sweep may see the pass: a pass that ends at once sets the idle signal after this.
    // Nothing can advance before an input arrives, and every hand-over and FinishFrame wake the builder.
    idleSignal.Reset();
    passActive.store(true);
    return 1;
}

void CStageSceneBuilder::SetViewCamera(std::int32_t view, const zuno::S_CAMERA& camera) {
    if (view < 0 || view >= kViewCount) return;
    const SStageFocusSource source = GetStageFocusSource(context, view, camera);
    bool lightIn = false;
    {
        win32::CCriticalSectionLock lock(&workLock);
        cameraSlot[view] = camera;
        focusSlot[view] = source;
        cameraReady[view] = 1;
        lightIn = lightReady[view] != 0;
    }
    // The view's first job needs both its camera and its light: the second of them wakes the builder.
    if (lightIn) WakeBuilder();
}

void CStageSceneBuilder::SetViewLight(std::int32_t view, const StageViewLight& light) {
    if (view < 0 || view >= kViewCount) return;
    bool cameraIn = false;
    {
        win32::CCriticalSectionLock lock(&workLock);
        StageViewLight& slot = lightSlot[view];
        slot.present = light.present;
        if (light.present != 0) {
            for (int i = 0; i < 4; ++i) slot.direction[i] = light.direction[i];
            slot.range = light.range;
            slot.doubleRange = light.doubleRange;
        }
        lightReady[view] = 1;
        cameraIn = cameraReady[view] != 0;
    }
    if (cameraIn) WakeBuilder();
}

void CStageSceneBuilder::SetFrameInputsComplete() {
    frameInputsComplete.store(1);
    WakeBuilder();
}

void CStageSceneBuilder::PublishReady(std::atomic<std::int32_t>* flags, std::int32_t view) {
    flags[view].store(1);
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        if ((viewMask & (1u << v)) != 0 && flags[v].load() == 0) return;
    }
    win32::SetEvent(mainWake);
}

void CStageSceneBuilder::WaitForFlags(const std::atomic<std::int32_t>* flags) {
    // Only the main thread waits on its wake, so this wait never takes a wake-up that the builder needs; a
    // wake left over from an earlier wait only makes the loop look once more.
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        if ((viewMask & (1u << v)) == 0) continue;
        while (flags[v].load() == 0) {
            if (IsIdle()) return;
            win32::WaitForSingleObject(mainWake, win32::INFINITE);
        }
    }
}

void CStageSceneBuilder::WaitForDrawLists() {
    WaitForFlags(drawListsReady);
}

void CStageSceneBuilder::WaitForVisibility() {
    WaitForFlags(visibilityReady);
}

void CStageSceneBuilder::FinishFrame() {
    // The frame inputs are given up too: a frame that forgot them ends its pass instead of hanging.
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        if ((viewMask & (1u << v)) != 0) cancelMask[v].store(kCancelableSteps | 0x4);
    }
    // A pass that has ended needs no look at the cancel masks.
    if (!IsIdle()) WakeBuilder();
    win32::CCriticalSectionLock lock(idleSignal.GetOuterLock());
    while (!idleSignal.IsSet()) idleSignal.Wait();
}

std::uint32_t CStageSceneBuilder::ThreadRoutine(zuno::CDX9SimpleThread* /*thread*/, void* userData) {
    static_cast<CStageSceneBuilder*>(userData)->Run();
    return 0;
}

void CStageSceneBuilder::Run() {
    while (quitFlag.load() == 0) {
        win32::WaitForSingleObject(workWake, win32::INFINITE);
        if (quitFlag.load() == 0) Advance();
    }
}

void CStageSceneBuilder::Advance() {
    sweepWanted.store(1);
    // The holder of the sweep lock looks at sweepWanted once more after it has left the lock, so a thread
    // that fails to take the lock may leave its look to that holder.
    while (sweepWanted.load() != 0) {
        if (win32::TryEnterCriticalSection(&sweepLock) == win32::FALSE) return;
        while (sweepWanted.exchange(0) != 0) {
            if (quitFlag.load() != 0 || !passActive.load()) continue;
            // A sweep that changed a step may let another start or end at once: look again.
            while (Sweep()) {
            }
            if (!HasStepsLeft()) EndPass();
        }
        win32::LeaveCriticalSection(&sweepLock);
    }
}

void CStageSceneBuilder::EndPass() {
    passActive.store(false);
    {
        win32::CCriticalSectionLock lock(idleSignal.GetOuterLock());
        idleSignal.Signal();
    }
    // After the idle signal, so that a main-thread wait that wakes here finds the builder idle.
    win32::SetEvent(mainWake);
}

bool CStageSceneBuilder::HasStepsLeft() const {
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        if ((viewMask & (1u << v)) != 0 && (pendingMask[v] | runningMask[v]) != 0) return true;
    }
    return false;
}

bool CStageSceneBuilder::Sweep() {
    bool changed = false;
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        if ((viewMask & (1u << v)) == 0 || (pendingMask[v] | runningMask[v]) == 0) continue;
        SelectView(v);
        for (std::int32_t k = 0; k < kStepCount; ++k) {
            const std::uint32_t b = 1u << k;
            if ((runningMask[v] & b) != 0) {
                // The cancel mask is read before the test: an input handed over before FinishFrame gave
                // it up is then always seen, however the sweep and the main thread interleave.
                const bool cancelled = (cancelMask[v].load() & b) != 0;
                if (TestStep(v, k)) {
                    doneMask[v] |= b;
                    runningMask[v] &= ~b;
                    changed = true;
                    // After the masks, so that a main thread that sees the flag finds the step done.
                    if (k == 4) PublishReady(drawListsReady, v);
                    if (k == 5) PublishReady(visibilityReady, v);
                } else if (cancelled) {
                    skippedMask[v] |= b;
                    runningMask[v] &= ~b;
                    changed = true;
                }
            } else if ((pendingMask[v] & b) != 0) {
                if ((kPrerequisites[k] & skippedMask[v]) != 0) {
                    skippedMask[v] |= b;
                    pendingMask[v] &= ~b;
                    changed = true;
                } else if ((kPrerequisites[k] & ~doneMask[v]) == 0) {
                    StartStep(v, k);
                    runningMask[v] |= b;
                    pendingMask[v] &= ~b;
                    changed = true;
                }
            }
        }
    }
    return changed;
}

SStageFocus PrepareStageFocus(const zuno::S_CAMERA& camera, const SStageFocusSource& source,
                              std::uint32_t viewMode) {
    SStageFocus focus = {{camera.target.x, camera.target.y, camera.target.z}, 0};
    if (source.hasCameraSet != 0 && source.followsUnit != 0) {
        switch (source.cameraMode) {
            case kCameraModeFollow:
            case kCameraModeUnitShot:
            case kCameraModeSpareLine6:
            case kCameraModeSpareLine7:
            case kCameraModeTableFollow:
            case kCameraModeTableEvent:
                focus.point[0] = source.unitPosition[0];
                focus.point[1] = std::max(source.unitPosition[1], source.unitReferenceHeight + 80.0f);
                focus.point[2] = source.unitPosition[2];
                break;
            default:
                break;
        }
    }
    if (source.eyeBlocked != 0) {
        focus.flags = 16;
    } else if (source.hasCameraSet != 0 && source.pullFlag != 0) {
        focus.flags = 16;
        const float dx = camera.eye.x - focus.point[0];
        const float dy = camera.eye.y - focus.point[1];
        const float dz = camera.eye.z - focus.point[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance > 200.00002f) {
            const float step = 200.0f / distance;
            focus.point[0] += dx * step;
            focus.point[1] += dy * step;
            focus.point[2] += dz * step;
        }
    }
    if (viewMode == 2) focus.flags |= 8;
    return focus;
}

void CStageSceneBuilder::SelectView(std::int32_t view) {
    CStageObject* object = context != nullptr ? context->stageObject : nullptr;
    CStageViewData* data = object != nullptr ? object->views[view] : nullptr;
    if (data != nullptr) data->Select();
}

bool CStageSceneBuilder::TestStep(std::int32_t view, std::int32_t step) {
    switch (step) {
        case 0: {
            win32::CCriticalSectionLock lock(&workLock);
            return cameraReady[view] != 0;
        }
        case 1: {
            win32::CCriticalSectionLock lock(&workLock);
            return lightReady[view] != 0;
        }
        case 2:
            return frameInputsComplete.load() != 0;
        default:
            return TestJob(view, step);
    }
}

bool CStageSceneBuilder::TestJob(std::int32_t view, std::int32_t step) {
    StageJobStep& record = jobSteps[view][step - kFirstJobStep];
    if (record.slot != nullptr) {
        if (!record.slot->IsFinished()) return false;
        ClampList(record.list);
        record.jobSystem->ReturnSlot(record.slot);
        record.slot = nullptr;
    }
    // The visibility is published (by the sweep) only once the map objects have taken it.
    if (step == 5) UpdateStageViewVisibility(context, view);
    return true;
}

void CStageSceneBuilder::StartStep(std::int32_t view, std::int32_t step) {
    StageJobStep& record = jobSteps[view][step - kFirstJobStep];
    switch (step) {
        case 3:
            BuildCullingVolume(view);
            record.slot =
                record.jobSystem != nullptr ? record.jobSystem->TakeSlot(kStageJobGridSpans) : nullptr;
            if (record.slot != nullptr) {
                auto* input = static_cast<StageGridSpanJobInput*>(record.slot->GetInput());
                input->volume = cullingVolume[view];
                if (context != nullptr && context->viewGrid != nullptr)
                    context->viewGrid->FillGridSpanInput(input);
                record.slot->Submit(this);
            }
            break;
        case 4:
            FillInstanceListInput(&record, context, cameraSlot[view], cullingVolume[view], this);
            break;
        case 5:
            StartPartListStep(view);
            break;
        default:
            FillRenderItemInput(&record, context, this);
            break;
    }
    const bool known = std::find(usedJobs, usedJobs + usedJobCount, record.slot) != usedJobs + usedJobCount;
    if (record.slot != nullptr && !known && usedJobCount < kMaxUsedJobs) usedJobs[usedJobCount++] = record.slot;
}

StageCullingVolume MakeStageCullingVolume(const zuno::S_MATRIX44& viewProjection, std::uint32_t lightWord) {
    const float(&m)[4][4] = viewProjection.m;
    StageCullingVolume volume{};
    volume.lightWord = lightWord;
    // Columns combined over rows 0 to 3: left, right, bottom, top, near, far; not normalised.
    constexpr int kColumnA[6] = {0, 3, 1, 3, 2, 3};
    constexpr int kColumnB[6] = {3, 0, 3, 1, -1, 2};
    constexpr float kSignB[6] = {1.0f, -1.0f, 1.0f, -1.0f, 0.0f, -1.0f};
    for (int p = 0; p < 6; ++p) {
        for (int r = 0; r < 4; ++r) {
            const float b = kColumnB[p] >= 0 ? m[r][kColumnB[p]] : 0.0f;
            volume.planes[p][r] = m[r][kColumnA[p]] + kSignB[p] * b;
        }
        // Bit 0: the view test; bit 1, the light test, only with a light, and never on the far plane.
        volume.planeFlags[p] = (lightWord != 0 && p < 5) ? 3u : 1u;
    }
    volume.planeCount = 6;
    return volume;
}

void CStageSceneBuilder::BuildCullingVolume(std::int32_t view) {
    cullingVolume[view] = MakeStageCullingVolume(cameraSlot[view].viewProjection, lightSlot[view].present);
}

void CStageSceneBuilder::StartPartListStep(std::int32_t view) {
    const zuno::S_CAMERA& camera = cameraSlot[view];
    const std::uint32_t viewMode = context != nullptr ? context->viewMode : 0;
    const SStageFocus focus = PrepareStageFocus(camera, focusSlot[view], viewMode);
    // The job sees the adjusted focus; the camera slot keeps the one it was given.
    const zuno::S_VECTOR4 target = cameraSlot[view].target;
    cameraSlot[view].target.x = focus.point[0];
    cameraSlot[view].target.y = focus.point[1];
    cameraSlot[view].target.z = focus.point[2];
    FillPartListInput(&jobSteps[view][2], context, cameraSlot[view], viewMode == 0 ? 1u : 0u, focus.flags,
                      view, cullingVolume[view], this);
    cameraSlot[view].target = target;
}
