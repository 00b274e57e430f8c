/*
 * Logs each call and otherwise keeps a single started bit: the fade and elapsed times passed in
 * have no effect. The use of data taken in the constructor, which needs a non-null data, is given
 * back in Destroy.
 */
#include "game/sound/ambient/ambient_sound_zone.h"

#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"
#include "game/sound/ambient_set_data.h"

CAmbientSoundZone::CAmbientSoundZone(zuno::IMemoryAllocator* allocator, zuno::CSoundDevice* device,
                                     zuno::CSoundEffectManager* effects, CAmbientSetData* data)
    : allocator(allocator), device(device), effects(effects), data(data) {
    data->AddRef();
}

void CAmbientSoundZone::Destroy() {
    RecordSeamCall("CAmbientSoundZone::Destroy");
    // Both pointers are copied out first: the members end with the destructor, before the block is
    // freed and data released.
    CAmbientSetData* held = data;
    zuno::IMemoryAllocator* owner = allocator;
    this->~CAmbientSoundZone();
    owner->Free(this);
    held->Release();
}

void CAmbientSoundZone::Start(std::int32_t /*fadeMs*/) {
    RecordSeamCall("CAmbientSoundZone::Start");
    status |= kStatusStarted;
}

void CAmbientSoundZone::Stop(std::int32_t /*fadeMs*/) {
    RecordSeamCall("CAmbientSoundZone::Stop");
    status &= ~kStatusStarted;
}

void CAmbientSoundZone::Update(std::int32_t /*elapsedMs*/) {
    RecordSeamCall("CAmbientSoundZone::Update");
}
