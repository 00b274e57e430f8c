/*
 * Shows two startup pictures one after the other, then the opening movie, and leaves through the
 * menu loader to the title. Update is a step machine that mostly waits for the running fade before
 * it moves on, and Draw picks its tint by the same step number. File buffers live in files until
 * ShowPicture turns them into the one current picture; Leave and the destructor release whatever
 * remains.
 */
#include "flow/state_startup_logos.h"

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "flow/scene_state_manager.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

constexpr std::int32_t kFirstRecord = 0;
constexpr std::int32_t kSecondRecord = 2;
constexpr std::int32_t kPictureLayer = 2;
constexpr std::uint32_t kTintWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kTintBlack = 0xFF000000u;
constexpr std::uint8_t kWhite = 255;

// Without a screen effect manager no fade counts as busy, so the steps still advance and the
// sequence cannot hang on a missing fade.
bool IsFadeBusy() {
    const CScreenFxManager* fx = GetScreenFxManager();
    return fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1);
}

void FadeOutToWhite() {
    if (CScreenFxManager* fx = GetScreenFxManager())
        fx->FadeOutToColor(CStateStartupLogos::kFadeSeconds, kWhite, kWhite, kWhite);
}

void FadeInFromWhite() {
    if (CScreenFxManager* fx = GetScreenFxManager())
        fx->FadeInFromColor(CStateStartupLogos::kFadeSeconds, kWhite, kWhite, kWhite);
}

void FadeOutToBlack() {
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->FadeOutTimed(CStateStartupLogos::kFadeSeconds);
}

}  // namespace

CStateStartupLogos::~CStateStartupLogos() {
    FreeFiles();
    ReleasePicture();
}

void CStateStartupLogos::Start() {
    timer = 0.0f;
    if (CScreenFxManager* fx = GetScreenFxManager()) {
        fx->SetCovered();
        fx->StartFadeIn();
    }
    pictureRect[0] = 0.0f;
    pictureRect[1] = 0.0f;
    pictureRect[2] = 1280.0f;
    pictureRect[3] = 720.0f;
}

std::int32_t CStateStartupLogos::Update(float /*frameStep*/) {
    const float seconds = GetApplication().stepSeconds;
    switch (step) {
        case 0: {
            // Both pictures are read at once here: a failed batch frees only its failed buffers without
            // saying which, so the other could neither be kept nor freed safely.
            zuno::IMemoryAllocator* pool = GetPool(11);
            std::uint32_t size = 0;
            files[kFirstRecord].image = LoadFileById(kStartupPictureFirst, pool, &size);
            files[kFirstRecord].size = static_cast<std::int32_t>(size);
            size = 0;
            files[kSecondRecord].image = LoadFileById(kStartupPictureSecond, pool, &size);
            files[kSecondRecord].size = static_cast<std::int32_t>(size);
            readFailed = files[kFirstRecord].image == nullptr || files[kSecondRecord].image == nullptr;
            if (CScreenFxManager* fx = GetScreenFxManager()) fx->ClearFade();
            FadeOutToWhite();
            step = 2;
            break;
        }
        case 2:
            if (IsFadeBusy()) break;
            ReleasePicture();
            // A failed read skips both pictures and the movie: a buffer that was read is freed,
            // the screen fades to black and step 14 goes on to the title.
            if (readFailed) {
                FreeFiles();
                FadeOutToBlack();
                step = 14;
                break;
            }
            ShowPicture(kFirstRecord);
            FadeInFromWhite();
            step = 3;
            break;
        case 3:
        case 7:
            if (IsFadeBusy()) break;
            // The hold time counts only after the fade has ended. Step 3 then leads to 4 and step
            // 7 to 8, and the timer is back at zero for the second picture.
            timer += seconds;
            if (timer > kHoldSeconds) {
                if (step == 3)
                    FadeOutToWhite();
                else
                    FadeOutToBlack();
                timer = 0.0f;
                step += 1;
            }
            break;
        case 4:
            if (IsFadeBusy()) break;
            // The fade to white has ended here, so the swap is hidden. The release must come
            // before ShowPicture, which overwrites the pointer without releasing it.
            ReleasePicture();
            step = 6;
            break;
        case 6:
            if (IsFadeBusy()) break;
            ShowPicture(kSecondRecord);
            FadeInFromWhite();
            step = 7;
            break;
        case 8:
            if (IsFadeBusy()) break;
            // The screen comes back from black without a logo, since Draw has no case for step 11.
            if (CScreenFxManager* fx = GetScreenFxManager()) fx->StartFadeIn();
            step = 11;
            break;
        case 11: {
            CSceneStateManager& manager = GetSceneStateManager();
            manager.RequestPush(kMovieId);
            manager.CommitTransition(kOpeningMovie, 0, 0, 0);
            // Set together with the push, so that the movie is pushed once and later updates
            // continue with the way out.
            step = 14;
            break;
        }
        case 14: {
            if (IsFadeBusy()) break;
            ReleasePicture();
            CSceneStateManager& manager = GetSceneStateManager();
            // Commits only when RequestReplace returns kSceneStateNone; otherwise the step stays
            // at 14 and the next update asks again.
            if (manager.RequestReplace(kMenuLoadId) == kSceneStateNone)
                manager.CommitTransition(kTitleId, 0, 0, 0);
            break;
        }
        default:
            break;
    }
    return 0;
}

void CStateStartupLogos::Draw() {
    switch (step) {
        case 2:
            tint = kTintBlack;
            break;
        case 3:
        case 4:
        case 7:
        case 8:
            tint = kTintWhite;
            break;
        default:
            return;
    }
    if (picture == nullptr) return;
    const S2DRect rect = {pictureRect[0], pictureRect[1], pictureRect[2], pictureRect[3]};
    const float texRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    DrawSpriteUV(picture, rect, texRect, &tint, kPictureLayer, 0, 1);
}

void CStateStartupLogos::Leave() {
    FreeFiles();
    ReleasePicture();
}

void CStateStartupLogos::ReleasePicture() {
    if (picture == nullptr) return;
    picture->Release();
    picture = nullptr;
}

// Uses up the record: the buffer goes back to pool 11, where it was loaded, and the cleared record
// keeps FreeFiles from freeing it twice. The image must be present, which readFailed has settled
// before this is called.
void CStateStartupLogos::ShowPicture(std::int32_t record) {
    SFileRecord& file = files[record];
    picture = CreateTextureFromFileImage(file.image, static_cast<std::uint32_t>(file.size), 0);
    GetPool(11)->Free(file.image);
    file = {};
}

// Clearing each record lets this run repeatedly, as it does when Leave is followed by the
// destructor.
void CStateStartupLogos::FreeFiles() {
    for (SFileRecord& file : files) {
        if (file.image != nullptr) GetPool(11)->Free(file.image);
        file = {};
    }
}
