#include "sound/stream/pavo_stream_player.h"

CPavoStreamPlayer::CPavoStreamPlayer() {
    win32::InitializeCriticalSection(&lock);
}

CPavoStreamPlayer::~CPavoStreamPlayer() {
    win32::DeleteCriticalSection(&lock);
}

void CPavoStreamPlayer::SubmitPendingCommand() {
    win32::CCriticalSectionLock held(&lock);
    ++submitCount;
}
