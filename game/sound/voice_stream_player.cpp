#include "game/sound/voice_stream_player.h"

#include "game/seams/seam_log.h"

int CVoiceStreamPlayer::Init() {
    RecordSeamCall("CVoiceStreamPlayer::Init");
    return 1;
}

void CVoiceStreamPlayer::Shutdown() {
    RecordSeamCall("CVoiceStreamPlayer::Shutdown");
}

void CVoiceStreamPlayer::Update() {}

void CVoiceStreamPlayer::PollStatus() {}
