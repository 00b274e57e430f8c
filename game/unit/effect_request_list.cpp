/*
 * Hands out slots of a fixed array, first to last, without allocating memory.
 */
#include "game/unit/effect_request_list.h"

SEffectRequest* CEffectRequestList::Push(std::int16_t id, const zuno::S_VECTOR4* position,
                                         std::uint8_t value) {
    if (count >= kCapacity) return nullptr;
    SEffectRequest& request = entries[count++];
    // A slot may be used again, so old direction and position values are wiped first.
    request = SEffectRequest{};
    request.id = id;
    request.value = value;
    if (position != nullptr) {
        request.position = *position;
        request.word = SEffectRequest::kPlaced;
    }
    request.scale = 1.0f;
    request.link = SEffectRequest::kNoLink;
    return &request;
}
