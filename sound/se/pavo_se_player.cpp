#include "sound/se/pavo_se_player.h"

CPavoSePlayer::CPavoSePlayer() {
    win32::InitializeCriticalSection(&lock);
}

CPavoSePlayer::~CPavoSePlayer() {
    win32::DeleteCriticalSection(&lock);
}

void CPavoSePlayer::ApplyPendingAll() {
    win32::CCriticalSectionLock held(&lock);
    ++applyCount;
}

void CPavoSePlayer::Tick() {
    win32::CCriticalSectionLock held(&lock);
    ++tickCount;
}
