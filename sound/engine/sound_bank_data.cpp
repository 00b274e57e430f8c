#include "sound/engine/sound_bank_data.h"

#include "engine/core/memory_allocator.h"

namespace zuno {

void CSoundBankPayload::Destroy() {
    IMemoryAllocator* owner = allocator;
    // The object heads its own allocation: end it as whichever file it is, then free the block.
    this->~CSoundBankPayload();
    owner->Free(this);
}

}  // namespace zuno
