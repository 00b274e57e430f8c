// Least form: no stage loads a motion table yet, so no model has a motion record.
// The stage's motion table: one 64-byte motion record per animated model, found by model id.
#pragma once

#include <cstdint>

struct SMapObjectMotionRecordLayout {
    static constexpr std::uint32_t kBytes = 64;
    static constexpr std::uint32_t kFlags = 0;  // u8, computed at load
    static constexpr std::uint8_t kMoves = 0x1;
    static constexpr std::uint8_t kSwings = 0x2;
};

// The motion record of a model; null when there is no table, the id lies past its models or the model has
// none. Callers that move the object also require the record's kMoves flag.
const std::uint8_t* FindMotion(std::uint32_t modelId);
