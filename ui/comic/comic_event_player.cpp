#include "ui/comic/comic_event_player.h"

#include "game/seams/seam_log.h"
#include "draw2d/ui_memory.h"

namespace {

CComicEventPlayer* g_player = nullptr;

}  // namespace

CComicEventPlayer* GetComicEventPlayer() {
    return g_player;
}

std::int32_t CComicEventPlayer::Create() {
    RecordSeamCall("CComicEventPlayer::Create");
    if (g_player == nullptr) g_player = NewUiObject<CComicEventPlayer>();
    return g_player != nullptr ? 1 : 0;
}

void CComicEventPlayer::Destroy() {
    if (g_player == nullptr) return;
    g_player->Unload();
    DeleteUiObject(g_player);
}

std::int32_t CComicEventPlayer::Load() {
    RecordSeamCall("CComicEventPlayer::Load");
    comicIndex = kNoComic;
    return 1;
}

std::int32_t CComicEventPlayer::Start(std::int32_t comic) {
    RecordSeamCall("CComicEventPlayer::Start");
    if (comic < 0 || comic >= kComicCount) return 0;
    comicIndex = comic;
    loaded = 1;
    return 1;
}

void CComicEventPlayer::Begin() {
    if (loaded != 0) running = 1;
}

std::int32_t CComicEventPlayer::Update(float /*seconds*/) {
    RecordSeamCall("CComicEventPlayer::Update");
    running = 0;
    return 0;
}

void CComicEventPlayer::Draw() {}

void CComicEventPlayer::Skip() {
    RecordSeamCall("CComicEventPlayer::Skip");
    running = 0;
}

void CComicEventPlayer::Unload() {
    comicIndex = kNoComic;
    running = 0;
    loaded = 0;
}

void ApplyComicFinalMusic(std::int32_t /*comic*/) {
    RecordSeamCall("ApplyComicFinalMusic");
}
