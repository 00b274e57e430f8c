// Resource pool files, little-endian. A model file is a count n + 1, the offset of its info block, then n
// part offsets (0: no part); the info block is a word count (at most kModelInfoWords) and that many words,
// the parts "_M1G" models (engine/scene/model_format.h). A motion pack is a count n and n offsets of "_A1G"
// or "_A2G" motions (engine/scene/motion_format.h; 0: the motion shares motion 0). A model pair file is a
// count n + 1, the offset of a "GT1G" texture image, then n model offsets.
#pragma once

#include <cstdint>

// Model files and model pair files.
struct SPoolFileLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kLeadingOffset = 4;
    static constexpr std::uint32_t kOffsets = 8;
};
struct SMotionPackLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kOffsets = 4;
};
inline constexpr int kModelInfoWords = 256;

inline constexpr std::uint32_t kNoPoolFile = 0xFFFFFFFF;

// Texture slots 0 to 712 are files 1479 + s, slot 713 file 2194.
constexpr std::uint32_t GetTextureSlotFileId(std::int32_t slot) {
    constexpr std::int32_t kLastPlainSlot = 712;
    if (slot < 0 || slot > kLastPlainSlot + 1) return kNoPoolFile;
    return slot <= kLastPlainSlot ? 1479 + static_cast<std::uint32_t>(slot) : 2194;
}
// Model slots 0 to 641 are files 745 + s, slot 642 file 1389.
constexpr std::uint32_t GetModelSlotFileId(std::int32_t slot) {
    constexpr std::int32_t kLastPlainSlot = 641;
    if (slot < 0 || slot > kLastPlainSlot + 1) return kNoPoolFile;
    return slot <= kLastPlainSlot ? 745 + static_cast<std::uint32_t>(slot) : 1389;
}
// Motion slots 0 to 86 are files 1390 + s, slots 87 and 88 files 1476 and 1477.
constexpr std::uint32_t GetMotionSlotFileId(std::int32_t slot) {
    constexpr std::int32_t kLastPlainSlot = 86;
    if (slot < 0 || slot > kLastPlainSlot + 2) return kNoPoolFile;
    if (slot <= kLastPlainSlot) return 1390 + static_cast<std::uint32_t>(slot);
    return slot == kLastPlainSlot + 1 ? 1476 : 1477;
}
// Model pair slot 0 is file 1373; slot 1 is file 0.
constexpr std::uint32_t GetModelPairSlotFileId(std::int32_t slot) {
    if (slot == 0) return 1373;
    return slot == 1 ? 0 : kNoPoolFile;
}

// Rows 628 to 641 are shared by every battle and use texture slots 699 to 712.
inline constexpr std::int32_t kFirstSharedRow = 628;
inline constexpr std::int32_t kLastSharedRow = 641;
inline constexpr std::int32_t kSharedRowTextureOffset = 71;

// Character images: 76 per interface language (English and any other, French, Italian, German, Spanish)
// from these files; the shared kind's two images are files 4812 and 4811.
inline constexpr std::uint32_t kCharacterImageFiles[5] = {4813, 4889, 4965, 5041, 5117};
inline constexpr std::int32_t kCharacterImageCount = 76;
inline constexpr std::uint32_t kSharedCharacterImageFiles[2] = {4812, 4811};
