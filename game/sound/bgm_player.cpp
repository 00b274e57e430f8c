#include "game/sound/bgm_player.h"

#include "game/seams/seam_log.h"

int CBgmPlayer::Init() {
    RecordSeamCall("CBgmPlayer::Init");
    return 1;
}

void CBgmPlayer::Shutdown() {
    RecordSeamCall("CBgmPlayer::Shutdown");
}

void CBgmPlayer::Update(float /*step*/) {}
