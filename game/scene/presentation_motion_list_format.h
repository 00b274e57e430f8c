// The presentation's motion list: a keyed table of 24-byte model records (the keyed-table head, then one
// record per model keyed by its model id) and a run of 12-byte attachment records that name each model's
// attached models and its draw priority. All fields little-endian.
#pragma once

#include <cstdint>

struct SMotionModelRecordLayout {
    static constexpr std::uint32_t kBytes = 24;
    static constexpr std::uint32_t kModelId = 0;        // u16, the table key
    static constexpr std::uint32_t kPartTable = 2;      // u16; kNoPartTable: the model has no part table
    static constexpr std::uint32_t kAddColumn = 4;      // u16, added to a part-table add index
    static constexpr std::uint32_t kRemoveColumn = 6;   // u16, added to a part-table remove index
    static constexpr std::uint32_t kSpeed = 8;          // f32, the body loop speed
    static constexpr std::uint32_t kCameraHeight = 12;  // f32
    static constexpr std::uint16_t kNoPartTable = 999;
};

struct SMotionAttachmentRecordLayout {
    static constexpr std::uint32_t kBytes = 12;
    static constexpr std::uint32_t kModelId = 0;  // u16 each
    static constexpr std::uint32_t kBone1 = 2;
    static constexpr std::uint32_t kModel1 = 4;
    static constexpr std::uint32_t kBone2 = 6;
    static constexpr std::uint32_t kModel2 = 8;
    static constexpr std::uint32_t kDrawPriority = 10;
};
