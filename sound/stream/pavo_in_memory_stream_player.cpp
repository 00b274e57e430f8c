#include "sound/stream/pavo_in_memory_stream_player.h"

CPavoInMemoryStreamPlayer::CPavoInMemoryStreamPlayer() {
    win32::InitializeCriticalSection(&lock);
}

CPavoInMemoryStreamPlayer::~CPavoInMemoryStreamPlayer() {
    win32::DeleteCriticalSection(&lock);
}

void CPavoInMemoryStreamPlayer::TickSlots() {
    win32::CCriticalSectionLock held(&lock);
    ++slotTickCount;
}

void CPavoInMemoryStreamPlayer::Tick() {
    win32::CCriticalSectionLock held(&lock);
    ++tickCount;
}
