/*
 * Runs a slideshow from two texture slots, A for the picture on show and B for the one after it.
 * OnUpdate advances a display timer, moves B into A once the last breakpoint has passed and then
 * asks for another picture; OnDraw turns the timer into two alphas and draws A's texture twice.
 * LoadPictureJob fills a slot on the background reader, with the atomic texture pointer as the
 * meeting point of the two threads. Restart and teardown therefore call WaitForPictures before
 * they empty the slots.
 */
#include "ui/menu/screens/main_menu_backdrop.h"

#include <algorithm>
#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/progress_record.h"
#include "draw2d/sprite_drawing.h"
#include "ui/menu/screens/main_menu_list.h"

namespace {

constexpr std::uint8_t kStageCleared = 0x20;
constexpr std::uint8_t kJobPriority = 5;
constexpr std::int32_t kSlotA = 0;
constexpr std::int32_t kSlotB = 1;
constexpr float kHoldFrames = 480.0f;
constexpr float kEndFrames = 600.0f;

// The pictures a cleared story stage adds, in list order.
struct SStagePictures {
    std::uint32_t stage;
    std::int32_t first;
    std::int32_t second;  // -1: none
};
// Names the pictures 1 to 8 once each; with picture 0 the list can reach nine entries, and
// pictures must have room for them.
constexpr SStagePictures kStagePictures[] = {{0, 1, -1}, {2, 3, -1}, {3, 4, -1}, {4, 2, -1},
                                             {6, 5, -1}, {11, 6, 7}, {13, 8, -1}};

std::int32_t LoadPictureJob(S_BACK_READ_ARGS* arguments) {
    auto* slot = reinterpret_cast<CMainMenuBackdrop::SSlot*>(arguments->words[2]);
    const auto picture = static_cast<std::uint32_t>(arguments->words[3]);
    zuno::CDX9TexContext* made = LoadPictureFile(kMainMenuPictureBase + picture);
    // The release store pairs with the acquire loads in OnUpdate and OnDraw: whoever sees the
    // pointer also sees the finished texture.
    slot->texture.store(made, std::memory_order_release);
    return made != nullptr ? 1 : 0;
}

// Clamped before the cast, so times outside the span give 0 or 255. t = 90 between 60 and 120
// gives 0.5, cut to 127.
std::uint8_t Rise(float t, float from, float to) {
    return static_cast<std::uint8_t>(std::clamp((t - from) / (to - from), 0.0f, 1.0f) * 255.0f);
}

}  // namespace

std::int32_t CMainMenuBackdrop::OnCreate() {
    // Has to precede the releases, or a job still running could store its texture into a slot just
    // emptied.
    WaitForPictures();
    ReleaseSlot(slots[kSlotA]);
    ReleaseSlot(slots[kSlotB]);
    closing = 0;
    done = 0;
    fadeTimer = 0.0f;
    BuildPictureList(GetProgressRecord());
    listPosition = 0;
    loadPending = 1;
    displayTimer = 0.0f;
    return 1;
}

void CMainMenuBackdrop::OnDestroy() {
    WaitForPictures();
    ReleaseSlot(slots[kSlotA]);
    ReleaseSlot(slots[kSlotB]);
}

void CMainMenuBackdrop::WaitForPictures() {
    if (CBackReadMgr* reader = GetBackReadMgr()) {
        reader->CancelJobs(kPictureJobKey);
        reader->WaitIdle(true);
        // Under a reset the wait above returns at once, while a running picture job still writes into
        // the slots that are given back next.
        reader->WaitForRunningJob();
    }
}

void CMainMenuBackdrop::BuildPictureList(const CProgressRecord* record) {
    pictureCount = 0;
    pictures[pictureCount++] = 0;
    if (record != nullptr) {
        for (const SStagePictures& stage : kStagePictures) {
            if ((record->contentFlags.stageEntries[stage.stage][0] & kStageCleared) == 0) continue;
            pictures[pictureCount++] = stage.first;
            if (stage.second >= 0) pictures[pictureCount++] = stage.second;
        }
    }
    if (pictureCount < 2) return;
    const auto count = static_cast<std::uint32_t>(pictureCount);
    for (std::int32_t swap = 0; swap < kShuffleSwaps; ++swap) {
        const std::uint32_t a = ((StepRandom() >> 16) % 65535u) % count;
        const std::uint32_t b = ((StepRandom() >> 16) % 65535u) % count;
        if (a != b) std::swap(pictures[a], pictures[b]);
    }
}

std::int32_t CMainMenuBackdrop::TakeNextPicture() {
    if (pictureCount <= 0) return 0;
    // Steps before it reads: starting at 0, a list of three yields entries 1, 2, 0, and a list of
    // one yields entry 0 every time.
    listPosition = (listPosition + 1) % pictureCount;
    return pictures[listPosition];
}

void CMainMenuBackdrop::LoadSlot(SSlot& slot, std::int32_t picture) {
    ReleaseSlot(slot);
    // Means asked for, not arrived, and keeps OnUpdate from queueing B again each frame while its
    // texture is null. The job holds the slot's address, so the slot must outlive it.
    slot.loaded = 1;
    slot.picture = picture;
    CBackReadMgr* reader = GetBackReadMgr();
    if (reader == nullptr) return;
    S_BACK_READ_ARGS arguments = {};
    arguments.words[S_BACK_READ_ARGS::kKeyWord] = kPictureJobKey;
    arguments.words[2] = reinterpret_cast<std::uintptr_t>(&slot);
    arguments.words[3] = static_cast<std::uintptr_t>(picture);
    CBackReadJob job;
    job.Init(&LoadPictureJob, nullptr, &arguments, kJobPriority);
    reader->AddJob(job);
}

void CMainMenuBackdrop::ReleaseSlot(SSlot& slot) {
    if (zuno::CDX9TexContext* texture = slot.texture.exchange(nullptr, std::memory_order_acq_rel))
        texture->Release();
    slot.loaded = 0;
    slot.picture = kNoPicture;
}

std::int32_t CMainMenuBackdrop::OnUpdate(float step) {
    SSlot& a = slots[kSlotA];
    SSlot& b = slots[kSlotB];
    if (loadPending != 0) {
        loadPending = 0;
        LoadSlot(a, TakeNextPicture());
    }
    if (closing != 0) fadeTimer += step;
    if (a.texture.load(std::memory_order_acquire) != nullptr) {
        displayTimer += step;
        const bool nextReady = b.texture.load(std::memory_order_acquire) != nullptr;
        // Waits at 480, where both alphas are still full, until the next picture is there. A list
        // of one picture rests here until closing lets the timer run on.
        if (displayTimer > kHoldFrames && !nextReady && closing == 0) displayTimer = kHoldFrames;
        if (displayTimer > kEndFrames) {
            if (closing != 0) {
                done = 1;
            } else {
                // Reached only with B's texture present, since the hold above stops the timer
                // otherwise, so no job is writing to B during the move. The exchange passes the
                // texture on and leaves B null, so a later release of B can't hit it.
                ReleaseSlot(a);
                a.loaded = b.loaded;
                a.picture = b.picture;
                a.texture.store(b.texture.exchange(nullptr, std::memory_order_acq_rel),
                                std::memory_order_release);
                b.loaded = 0;
                b.picture = kNoPicture;
                displayTimer = 0.0f;
            }
        }
    }
    if (b.loaded == 0 && done == 0) {
        const std::int32_t next = TakeNextPicture();
        // The two are equal when the list has a single entry; B then stays empty.
        if (next != a.picture) LoadSlot(b, next);
    }
    return 0;
}

// The two results are layers of one picture, not the two slots. At t = 510 layer A is still 255
// and B is halfway down, 255 - 127 = 128; from 600 on both are 0.
void CMainMenuBackdrop::ComputeFade(float t, std::uint8_t* outA, std::uint8_t* outB) {
    const float* k = kBreakpoints;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    if (t < k[1]) {
        a = Rise(t, k[0], k[1]);
    } else if (t < k[2]) {
        a = 255;
        b = Rise(t, k[1], k[2]);
    } else if (t < k[3]) {
        a = 255;
        b = 255;
    } else if (t < k[4]) {
        a = 255;
        b = static_cast<std::uint8_t>(255 - Rise(t, k[3], k[4]));
    } else if (t < k[5]) {
        a = static_cast<std::uint8_t>(255 - Rise(t, k[4], k[5]));
    }
    *outA = a;
    *outB = b;
}

void CMainMenuBackdrop::StartFadeOut() {
    fadeTimer = 0.0f;
    closing = 1;
    ComputeFade(displayTimer, &alphaA, &alphaB);
}

void CMainMenuBackdrop::OnDraw(std::int32_t drawLayer) {
    if (done != 0) return;
    const zuno::CDX9TexContext* texture = slots[kSlotA].texture.load(std::memory_order_acquire);
    if (texture == nullptr) return;
    ComputeFade(displayTimer, &alphaA, &alphaB);
    float dim = 1.0f;
    // Scales both layers on top of their timed alphas: 5 of the 15 frames in, dim is about 0.67
    // and a full alpha drops to about 170.
    if (closing != 0) dim = std::clamp(1.0f - fadeTimer / kFadeOutFrames, 0.0f, 1.0f);
    const std::uint32_t colourA = MainMenuWhite(static_cast<float>(alphaA) * dim);
    const std::uint32_t colourB = MainMenuWhite(static_cast<float>(alphaB) * dim);
    DrawSprite(texture, {573.0f, 33.0f, 1213.0f, 673.0f}, {0, 0, 640, 640}, &colourA, drawLayer, 0, 1);
    DrawSprite(texture, {368.0f, 0.0f, 1280.0f, 720.0f}, {0, 0, 912, 720}, &colourB, drawLayer, 0, 1);
}
