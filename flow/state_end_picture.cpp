/*
 * Shows one picture for a fixed number of updates, then hands over to another state. Enter
 * silences what was playing, zeroes the counter and loads the picture; Update starts the sound and
 * counts; Draw works from what those two left behind.
 */
#include "flow/state_end_picture.h"

#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/progress_record.h"
#include "flow/menu_state_common.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

constexpr S2DBox kSource = {0, 0, 416, 512};
constexpr S2DRect kDestination = {432.0f, 104.0f, 848.0f, 616.0f};
constexpr std::int32_t kLayer = 5;

}  // namespace

CStateEndPicture::~CStateEndPicture() {
    ReleasePicture();
}

void CStateEndPicture::ReleasePicture() {
    // Clearing the pointer lets Enter, Leave and the destructor all come through here without
    // releasing the same picture twice.
    if (picture != nullptr) picture->Release();
    picture = nullptr;
}

void CStateEndPicture::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    CSoundSystem::GetBgmPlayer().Stop(kMusicFadeMs);
    GetSeManager().GetRequestPool().FadeOutAll(kVoiceFadeFrames, 0);
    done = 0;
    frameCount = 0;
    ReleasePicture();
    picture = LoadPictureFile(kPictureFile);
    if (CScreenFxManager* fx = GetScreenFxManager()) fx->ClearFade();
}

std::int32_t CStateEndPicture::Update(float /*step*/) {
    if (done != 0) return 0;
    if (frameCount == 0) GetSeManager().PlaySe(0, kSound, 1);
    // The counter goes on past 150, so this equality holds on one update and the replacement is
    // requested once. Covering the screen first keeps the change of state hidden.
    if (++frameCount == kShownUpdates) {
        if (CScreenFxManager* fx = GetScreenFxManager()) fx->SetCovered();
        ReplaceMenuState(kSessionEndId, 0, 0, 0, 0);
    }
    return 0;
}

void CStateEndPicture::Draw() {
    if (done == 0 && picture != nullptr) DrawSprite(picture, kDestination, kSource, nullptr, kLayer, 0, 1);
}

void CStateEndPicture::Leave() {
    if (CProgressRecord* record = GetProgressRecord()) record->battle.restoredFromSnapshot = 0;
    ReleasePicture();
}
