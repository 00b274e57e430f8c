#include "sound/engine/sound_bank_data.h"

#include "engine/core/memory_allocator.h"

namespace zuno {

void CSoundBankHeaderData::Destroy() {
    IMemoryAllocator* owner = allocator;
    this->~CSoundBankHeaderData();
    owner->Free(this);
}

void CSoundBankData::Destroy() {
    IMemoryAllocator* owner = allocator;
    this->~CSoundBankData();
    owner->Free(this);
}

}  // namespace zuno
